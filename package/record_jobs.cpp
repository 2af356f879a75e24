// The calling thread hands out jobs to a queue that the workers take from,
// and writes the records in package order as they come in; so the bytes out
// are those of a single-thread run however the workers are timed.
//
// Memory: every job in flight is charged its estimate while it waits and
// runs, and what it keeps once made until it is taken. A job that does not
// fit beside the ones in flight is passed over (a gap) and later jobs go on,
// but only while each gap could still start once everything before it is
// taken: the jobs charged after a gap, the gap itself and the one to start
// must fit the budget together. So no gap waits for memory that only jobs
// after it could give back.
#include "package/record_jobs.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "encoder/jc_encoder.h"

namespace onesetup {

namespace {

class Workers {
 public:
  Workers(const RecordJobs& jobs) : jobs_(jobs), kept_(jobs.count, 0), errors_(jobs.count) {
    for (unsigned t = 0; t < jobs.threads; ++t) threads_.emplace_back([this] { work(); });
  }

  // Lets the running jobs finish, drops the queued ones.
  ~Workers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void start(size_t i) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(i);
    }
    wake_.notify_one();
  }

  // Waits until at least one job has been made since the last call and
  // returns those that have.
  std::vector<size_t> waitFinished() {
    std::vector<size_t> out;
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return !newlyDone_.empty(); });
    out.swap(newlyDone_);
    return out;
  }

  // For a job that waitFinished returned: what it keeps, and what it threw.
  uint64_t kept(size_t i) const { return kept_[i]; }
  void rethrowIfFailed(size_t i) const {
    if (errors_[i]) std::rethrow_exception(errors_[i]);
  }

 private:
  void work() {
    JcEncoder encoder;
    // A large file keeps more processors busy where nothing else is left to
    // run beside it.
    encoder.allowHelperThreads(true);
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        i = queue_.front();
        queue_.pop_front();
      }
      std::exception_ptr error;
      uint64_t kept = 0;
      try {
        jobs_.make(i, encoder);
        kept = jobs_.kept ? jobs_.kept(i) : jobs_.cost(i);
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        kept_[i] = kept;
        errors_[i] = error;
        newlyDone_.push_back(i);
      }
      finished_.notify_all();
    }
  }

  const RecordJobs& jobs_;
  std::mutex mutex_;
  std::condition_variable wake_;      // a job was queued, or stop
  std::condition_variable finished_;  // a job is done
  std::deque<size_t> queue_;
  std::vector<uint64_t> kept_;
  std::vector<std::exception_ptr> errors_;
  std::vector<size_t> newlyDone_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// The calling thread's view of the jobs in flight.
class Schedule {
 public:
  explicit Schedule(const RecordJobs& jobs) : jobs_(jobs), charge_(jobs.count, 0) {}

  // Starts every job that may start now: passed-over ones first, oldest
  // first, then new ones in package order.
  void startWhatFits(Workers& workers) {
    for (size_t k = 0; k < gaps_.size() && active_ < maxActive();) {
      const size_t g = gaps_[k].job;
      if (!fits(g)) {
        ++k;
        continue;
      }
      gaps_.erase(gaps_.begin() + ptrdiff_t(k));
      start(g, workers);
    }
    while (frontier_ < jobs_.count && active_ < maxActive()) {
      if (fits(frontier_)) {
        start(frontier_, workers);
      } else if (gaps_.size() < kMaxGaps) {
        gaps_.push_back({frontier_, jobs_.cost(frontier_), 0});
      } else {
        break;
      }
      ++frontier_;
    }
  }

  // Job i has been made: from now on it is charged what it keeps.
  void made(size_t i, uint64_t kept) {
    --active_;
    recharge(i, kept);
  }

  // The oldest job not taken, which is to be taken next.
  size_t oldestUntaken() const { return taken_; }

  // That job has been taken: it is charged nothing any more.
  void taken() { recharge(taken_++, 0); }

  // The jobs to be made in their turn that have started since the last
  // call: they are charged and wait for their turn.
  std::vector<size_t> startedInTurn() { return std::move(startedInTurn_); }

 private:
  struct Gap {
    size_t job;
    uint64_t cost;
    uint64_t after;  // charged to jobs in flight after it
  };

  static constexpr size_t kMaxGaps = 16;

  size_t maxActive() const { return size_t(jobs_.threads) * 2; }

  // Whether job j may start beside the jobs in flight.
  bool fits(size_t j) const {
    // The oldest job not taken always may: every gap passed over it keeps
    // room for it, or when it is over the budget alone nothing passed it.
    if (j == oldestUntaken()) return true;
    const uint64_t c = jobs_.cost(j);
    if (inFlight_ + c > jobs_.budget) return false;
    for (const Gap& g : gaps_)
      if (g.job < j && g.after + c + g.cost > jobs_.budget) return false;
    return true;
  }

  void start(size_t j, Workers& workers) {
    const uint64_t c = jobs_.cost(j);
    recharge(j, c);
    if (jobs_.inTurn && jobs_.inTurn(j)) {
      startedInTurn_.push_back(j);
      return;
    }
    ++active_;
    workers.start(j);
  }

  void recharge(size_t i, uint64_t c) {
    inFlight_ = inFlight_ - charge_[i] + c;
    for (Gap& g : gaps_)
      if (g.job < i) g.after = g.after - charge_[i] + c;
    charge_[i] = c;
  }

  const RecordJobs& jobs_;
  std::vector<uint64_t> charge_;
  std::vector<Gap> gaps_;  // in package order
  std::vector<size_t> startedInTurn_;
  size_t taken_ = 0;     // jobs before this one are taken
  size_t frontier_ = 0;  // jobs from here on have not been looked at
  size_t active_ = 0;    // started, not yet made
  uint64_t inFlight_ = 0;
};

}  // namespace

unsigned defaultRecordThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

void runRecordJobs(const RecordJobs& jobs) {
  if (jobs.threads <= 1) {
    JcEncoder encoder;
    for (size_t i = 0; i < jobs.count; ++i) {
      jobs.make(i, encoder);
      jobs.take(i);
    }
    return;
  }
  Workers workers(jobs);
  Schedule schedule(jobs);
  std::vector<char> made(jobs.count, 0);  // or, made in its turn, started
  std::unique_ptr<JcEncoder> own;         // for the jobs made in their turn
  while (schedule.oldestUntaken() < jobs.count) {
    schedule.startWhatFits(workers);
    for (size_t i : schedule.startedInTurn()) made[i] = 1;
    // The oldest job, when not made in its turn, is running or queued.
    if (!made[schedule.oldestUntaken()]) {
      for (size_t i : workers.waitFinished()) {
        made[i] = 1;
        schedule.made(i, workers.kept(i));
      }
    }
    for (size_t next; (next = schedule.oldestUntaken()) < jobs.count && made[next]; schedule.taken()) {
      if (jobs.inTurn && jobs.inTurn(next)) {
        if (!own) {
          own.reset(new JcEncoder);
          own->allowHelperThreads(true);
        }
        jobs.make(next, *own);
      } else {
        workers.rethrowIfFailed(next);
      }
      jobs.take(next);
    }
  }
}

}  // namespace onesetup
