// The real binary headless on the battle level battle01 in virtual time: the
// armies fight from the first steps, and two runs at different frame rates
// write the same state hash file and the same state dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/run_game.h"

namespace {

#ifdef VOSTRAK_E2E_SHORT_FORMS
constexpr int kSteps = 60;  // the short form
#else
constexpr int kSteps = 300;
#endif

TEST(BattleEndToEnd, TwoRunsOfBattle01WriteTheSameStateHashes) {
  const test_support::LevelRunPair run = test_support::RunLevelAtTwoFrameRates("battle01", kSteps);
  ASSERT_EQ(run.a.exitCode, 0) << run.a.output;
  ASSERT_EQ(run.b.exitCode, 0) << run.b.output;
  EXPECT_EQ(std::count(run.hashesA.begin(), run.hashesA.end(), '\n'), kSteps);
  EXPECT_EQ(run.hashesA, run.hashesB);
  const std::string& dumpA = run.dumpA;
  EXPECT_EQ(dumpA, run.dumpB);
  EXPECT_NE(dumpA.find("player 3 state 1"), std::string::npos) << dumpA;
}

}  // namespace
