// The record jobs' schedule: records are taken in package order, the jobs in
// flight stay inside the memory budget, later jobs run beside a large one
// that waits for memory, and the first failure in package order is the one
// reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "package/record_jobs.h"

namespace onesetup {
namespace {

// Runs jobs of the given costs (each keeps half its cost once made) and
// watches them: what is being made or made and not taken, which is charged
// at least what the schedule charges; `onMake` runs inside make(i).
struct Watch {
  std::vector<uint64_t> costs;
  uint64_t budget = 40;
  unsigned threads = 2;
  std::set<size_t> inTurn;  // jobs made in their turn
  std::function<void(size_t)> onMake = [](size_t) {};

  std::mutex mutex;
  std::condition_variable changed;
  std::set<size_t> inFlight, made;
  uint64_t charged = 0, maxCharged = 0;
  std::vector<size_t> takenOrder;

  void run() {
    RecordJobs jobs;
    jobs.count = costs.size();
    jobs.threads = threads;
    jobs.budget = budget;
    jobs.cost = [this](size_t i) { return costs[i]; };
    jobs.kept = [this](size_t i) { return costs[i] / 2; };
    jobs.inTurn = [this](size_t i) { return inTurn.count(i) != 0; };
    jobs.make = [this](size_t i, JcEncoder&) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        inFlight.insert(i);
        charged += costs[i];
        maxCharged = std::max(maxCharged, charged);
      }
      struct Made {  // also when onMake throws
        Watch& w;
        size_t i;
        ~Made() {
          std::lock_guard<std::mutex> lock(w.mutex);
          w.charged -= w.costs[i] - w.costs[i] / 2;
          w.made.insert(i);
          w.changed.notify_all();
        }
      } done{*this, i};
      onMake(i);
    };
    jobs.take = [this](size_t i) {
      std::lock_guard<std::mutex> lock(mutex);
      inFlight.erase(i);
      charged -= costs[i] / 2;
      takenOrder.push_back(i);
    };
    runRecordJobs(jobs);
  }

  // Waits (at most a few seconds) until job i is made.
  bool waitMade(size_t i) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return made.count(i) != 0; });
  }
};

std::vector<size_t> firstN(size_t n) {
  std::vector<size_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = i;
  return v;
}

// Two large jobs that do not fit together: the second waits, and the small
// ones after it are made while the first still runs, yet never so many that
// the second could not start once the first is taken.
TEST(RecordJobs, SmallJobsRunBesideALargeOneAndLeaveRoomForTheNext) {
  Watch w;
  // Beside the first, the small ones may keep 10 of their 16 once made, so
  // that the second finds room when the first is taken.
  w.costs = {20, 30};
  w.costs.resize(18, 2);
  bool sawLater = false;
  w.onMake = [&](size_t i) {
    if (i == 0) sawLater = w.waitMade(9);
  };
  w.run();
  EXPECT_TRUE(sawLater) << "the small jobs waited for the large ones";
  EXPECT_EQ(w.takenOrder, firstN(w.costs.size()));
  EXPECT_LE(w.maxCharged, w.budget);
}

// A job over the budget on its own runs when everything before it is taken
// and nothing after it has started.
TEST(RecordJobs, AJobOverTheBudgetRunsAlone) {
  Watch w;
  w.costs = {4, 4, 4, 100, 4, 4, 4};
  std::set<size_t> besideIt;
  w.onMake = [&](size_t i) {
    if (i != 3) return;
    std::lock_guard<std::mutex> lock(w.mutex);
    besideIt = w.inFlight;
  };
  w.run();
  EXPECT_EQ(besideIt, std::set<size_t>{3});
  EXPECT_EQ(w.takenOrder, firstN(w.costs.size()));
}

// A job made in its turn is made on the calling thread once every job
// before it is taken, and taken right after; the jobs after it that fit
// beside it are made on the workers meanwhile.
TEST(RecordJobs, AJobMadeInItsTurnFollowsTheOnesBeforeIt) {
  Watch w;
  w.costs = {4, 4, 20, 4, 4, 4, 20, 4};
  w.inTurn = {2, 6};
  const std::thread::id caller = std::this_thread::get_id();
  std::map<size_t, size_t> takenBefore;
  std::set<size_t> onCaller;
  bool sawLater = false;
  w.onMake = [&](size_t i) {
    if (!w.inTurn.count(i)) return;
    {
      std::lock_guard<std::mutex> lock(w.mutex);
      takenBefore[i] = w.takenOrder.size();
      if (std::this_thread::get_id() == caller) onCaller.insert(i);
    }
    if (i == 2) sawLater = w.waitMade(4);
  };
  w.run();
  EXPECT_EQ(takenBefore, (std::map<size_t, size_t>{{2, 2}, {6, 6}}));
  EXPECT_EQ(onCaller, w.inTurn);
  EXPECT_TRUE(sawLater) << "the jobs after it waited for it";
  EXPECT_EQ(w.takenOrder, firstN(w.costs.size()));
  EXPECT_LE(w.maxCharged, w.budget);
}

// A job after a waiting large one fails first in time; what is reported is
// still the failure of the earliest job in package order, after every job
// before it is taken.
TEST(RecordJobs, TheFirstFailureInPackageOrderIsReported) {
  Watch w;
  w.costs = {30, 30, 2, 2, 2, 2};
  w.onMake = [&](size_t i) {
    if (i == 0) w.waitMade(4);
    if (i == 1) throw std::runtime_error("job 1");
    if (i == 4) throw std::runtime_error("job 4");
  };
  try {
    w.run();
    ADD_FAILURE() << "no failure reported";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "job 1");
  }
  EXPECT_EQ(w.takenOrder, firstN(1));
}

}  // namespace
}  // namespace onesetup
