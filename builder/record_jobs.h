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
  // Estimated memory of job i from its start until it is taken, and how
  // much the jobs in flight may take together. A job that alone is over the
  // budget runs alone.
  std::function<uint64_t(size_t)> cost;
  uint64_t budget = 0;
  // Makes job i's record, on a worker thread with that thread's encoder.
  std::function<void(size_t, JcEncoder&)> make;
  // Takes job i (writes and frees its record), on the calling thread, in
  // order of i.
  std::function<void(size_t)> take;
};

// Runs every job; at most 2 x threads of them are in flight (made or being
// made, not yet taken). An exception from make(i) is thrown here when job
// i's turn to be taken comes, so the first failure in package order is the
// one reported whatever the timing; the jobs still running are finished
// and the rest dropped before it leaves.
void runRecordJobs(const RecordJobs& jobs);

// The number of jobs run at once when nothing is asked for: the processors
// online, at least 1.
unsigned defaultRecordThreads();

}  // namespace onesetup
