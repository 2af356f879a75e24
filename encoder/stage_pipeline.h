// A pipeline of stages over the blocks of a stream, one thread per stage
// but the last, which runs on the calling thread. The encoder runs its
// head-table lookups, chain walks and parse this way; nothing here knows
// what a stage does.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace onesetup {

// Threads that run one stage each over the blocks of a stream, stage s on
// block b once stage s - 1 is done with it and stage s + 1 with block
// b - 2 (two buffers between stages); the last stage runs on the calling
// thread. The first exception of any stage is thrown from waitFor; every
// thread is stopped and joined when the object goes.
class Stages {
 public:
  Stages() = default;
  Stages(const Stages&) = delete;
  Stages& operator=(const Stages&) = delete;
  ~Stages() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Starts the next stage on a thread of its own: `run(b)` for each block.
  template <typename Run>
  void start(Run run, uint32_t blocks) {
    const size_t stage = threads_.size();
    if (stage + 2 > kMaxStages) throw std::logic_error("too many stages");
    threads_.emplace_back([this, run, blocks, stage] {
      try {
        for (uint32_t b = 0; b < blocks; ++b) {
          if (!waitTurn(stage, b)) return;
          run(b);
          done(stage, b);
        }
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!error_) error_ = std::current_exception();
        changed_.notify_all();
      }
    });
  }

  // Waits until `stage` is done with block b.
  void waitFor(size_t stage, uint32_t b) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return error_ || done_[stage] > b; });
    if (error_) std::rethrow_exception(error_);
  }

  void done(size_t stage, uint32_t b) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_[stage] = b + 1;
    }
    changed_.notify_all();
  }

 private:
  // Whether `stage` may go on to block b; false when it is to stop.
  bool waitTurn(size_t stage, uint32_t b) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(
        lock, [&] { return stop_ || error_ || ((stage == 0 || done_[stage - 1] > b) && done_[stage + 1] + 2 > b); });
    return !stop_ && !error_;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  static constexpr size_t kMaxStages = 3;
  uint32_t done_[kMaxStages] = {};  // per stage: blocks done
  bool stop_ = false;
  std::exception_ptr error_;
  std::vector<std::thread> threads_;
};

}  // namespace onesetup
