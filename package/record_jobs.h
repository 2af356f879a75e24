// Making the data records of a package on several threads while they are
// written one after the other in package order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace onesetup {

class JcEncoder;

struct RecordJobs {
  size_t count = 0;      // jobs 0 .. count - 1, in package order
  unsigned threads = 1;  // 1: everything on the calling thread
  // Estimated memory of job i while it waits to run and runs, and how much
  // the jobs in flight (started, not yet taken) may take together. A job
  // that alone is over the budget runs alone.
  std::function<uint64_t(size_t)> cost;
  uint64_t budget = 0;
  // Memory that job i holds once made, until it is taken (its record); at
  // most cost(i). Called on the worker thread right after make(i). Unset:
  // cost(i).
  std::function<uint64_t(size_t)> kept;
  // Makes job i's record, on a worker thread with that thread's encoder.
  std::function<void(size_t, JcEncoder&)> make;
  // Takes job i (writes and frees its record), on the calling thread, in
  // order of i.
  std::function<void(size_t)> take;
  // Whether job i is made in its turn rather than ahead: on the calling
  // thread, once every job before it is taken, right before it is taken
  // itself; so it may write its record as it makes it instead of holding
  // it. It is charged cost(i) from when it could have started until it is
  // taken. Unset: no job is.
  std::function<bool(size_t)> inTurn;
};

// Runs every job. Jobs start in package order, except that while a job
// waits for memory (a large file beside another) later jobs that fit may
// run ahead of it, as long as the memory they keep until their turn leaves
// room for every job passed over. So the jobs in flight never take more
// than the budget (but for a job over the budget on its own, which runs
// alone), and the workers stay busy beside a large file. At most 2 x
// threads jobs wait or run at once. An exception from make(i) is thrown
// here when job i's turn to be taken comes, so the first failure in package
// order is the one reported whatever the timing; the jobs still running are
// finished and the rest dropped before it leaves. A job made in its turn
// runs with an encoder of the calling thread's, which from two threads on
// may take helper threads.
void runRecordJobs(const RecordJobs& jobs);

// The number of jobs run at once when nothing is asked for: the processors
// online, at least 1.
unsigned defaultRecordThreads();

}  // namespace onesetup
