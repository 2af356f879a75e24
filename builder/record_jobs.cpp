// The calling thread hands out jobs in package order to a queue that the
// workers take from, and waits for the oldest one; so records are written in
// package order however the workers are timed, and the bytes out are those
// of a single-thread run.
#include "builder/record_jobs.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "builder/jc_encoder.h"

namespace onesetup {

namespace {

class Workers {
 public:
  Workers(const RecordJobs& jobs) : jobs_(jobs), done_(jobs.count, 0), errors_(jobs.count) {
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

  // Waits for job i; rethrows what it threw.
  void wait(size_t i) {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return done_[i] != 0; });
    if (errors_[i]) std::rethrow_exception(errors_[i]);
  }

 private:
  void work() {
    JcEncoder encoder;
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
      try {
        jobs_.make(i, encoder);
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        done_[i] = 1;
        errors_[i] = error;
      }
      finished_.notify_all();
    }
  }

  const RecordJobs& jobs_;
  std::mutex mutex_;
  std::condition_variable wake_;      // a job was queued, or stop
  std::condition_variable finished_;  // a job is done
  std::deque<size_t> queue_;
  std::vector<char> done_;
  std::vector<std::exception_ptr> errors_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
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
  const size_t maxInFlight = size_t(jobs.threads) * 2;
  size_t started = 0;
  uint64_t inFlightCost = 0;
  for (size_t next = 0; next < jobs.count; ++next) {
    while (started < jobs.count && started - next < maxInFlight &&
           (started == next || inFlightCost + jobs.cost(started) <= jobs.budget)) {
      inFlightCost += jobs.cost(started);
      workers.start(started++);
    }
    workers.wait(next);
    jobs.take(next);
    inFlightCost -= jobs.cost(next);
  }
}

}  // namespace onesetup
