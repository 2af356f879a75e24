// The stage pipeline's two promises, whatever the threads' timing: a stage
// takes a block only after the stage before it is done with the block and
// the stage after it is done with the block two back (two buffers between
// stages), and the first exception of a stage comes out of waitFor.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "encoder/stage_pipeline.h"

namespace onesetup {
namespace {

TEST(StagePipeline, EachBlockPassesTheStagesInOrderTwoBuffersApart) {
  constexpr uint32_t kBlocks = 9;
  std::mutex mutex;
  std::vector<std::pair<size_t, uint32_t>> log;  // (stage, block) as each starts
  auto note = [&](size_t stage, uint32_t b) {
    std::lock_guard<std::mutex> lock(mutex);
    log.emplace_back(stage, b);
  };
  {
    Stages stages;
    stages.start([&](uint32_t b) { note(0, b); }, kBlocks);
    stages.start([&](uint32_t b) { note(1, b); }, kBlocks);
    for (uint32_t b = 0; b < kBlocks; ++b) {
      stages.waitFor(1, b);
      note(2, b);
      stages.done(2, b);
    }
  }
  ASSERT_EQ(log.size(), 3 * kBlocks);
  auto at = [&](size_t stage, uint32_t b) {
    return std::find(log.begin(), log.end(), std::make_pair(stage, b)) - log.begin();
  };
  for (size_t stage = 0; stage < 3; ++stage) {
    for (uint32_t b = 0; b < kBlocks; ++b) {
      if (stage > 0) {
        EXPECT_LT(at(stage - 1, b), at(stage, b)) << "stage " << stage << " block " << b;
      }
      // A stage starts a block only when the next one has finished the block
      // two back, so it started that one before.
      if (stage < 2 && b >= 2) {
        EXPECT_LT(at(stage + 1, b - 2), at(stage, b)) << "stage " << stage << " block " << b;
      }
    }
  }
}

TEST(StagePipeline, TheFirstErrorComesOutOfWaitFor) {
  Stages stages;
  stages.start([](uint32_t) {}, 5);
  stages.start(
      [](uint32_t b) {
        if (b == 2) throw std::runtime_error("block 2 failed");
      },
      5);
  stages.waitFor(1, 0);
  stages.done(2, 0);
  stages.waitFor(1, 1);
  stages.done(2, 1);
  try {
    stages.waitFor(1, 2);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "block 2 failed");
  }
  // Going out of scope stops and joins the threads left.
}

}  // namespace
}  // namespace onesetup
