// The real binary headless on duel01 in virtual time, unattended: the two
// computer players take their turns and buy at their supplies while player 1,
// who owns nothing, falls at the first trigger pass; two runs at 10 and 100 ms
// a frame write the same state hashes and the same dump. The whole game to its
// outcome is scripts/duel01-soak.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "support/run_game.h"

namespace {

#if defined(VOSTRAK_E2E_SHORT_FORMS) || defined(__SANITIZE_ADDRESS__)
constexpr int kSteps = 90;  // the short form: the first turns of both players
#else
constexpr int kSteps = 130;  // past both phases of both computer players
#endif

std::string PlayerLine(const std::string& dump, int player) {
  const std::string key = "\nplayer " + std::to_string(player) + " ";
  const size_t at = dump.find(key);
  return at == std::string::npos ? "" : dump.substr(at + 1, dump.find('\n', at + 1) - at - 1);
}

long StockA(const std::string& line) {
  const size_t at = line.find(" stock ");
  if (at == std::string::npos) return -1;
  std::istringstream in(line.substr(at + 7));
  long stock = -1;
  in >> stock;
  return stock;
}

TEST(Duel01EndToEnd, TwoComputerPlayersPlayAloneAndTwoRunsAgree) {
#ifdef VOSTRAK_E2E_SHORT_FORMS
  // The large field's load and every frame checked: past CTest's limit under
  // the thread checker; the plain and the address-checked builds play it.
  GTEST_SKIP() << "long form only";
#endif
  const test_support::LevelRunPair run = test_support::RunLevelAtTwoFrameRates("duel01", kSteps);
  ASSERT_EQ(run.a.exitCode, 0) << run.a.output;
  ASSERT_EQ(run.b.exitCode, 0) << run.b.output;
  EXPECT_EQ(std::count(run.hashesA.begin(), run.hashesA.end(), '\n'), kSteps);
  EXPECT_EQ(run.hashesA, run.hashesB);
  EXPECT_EQ(run.dumpA, run.dumpB);
  const std::string& dump = run.dumpA;
  EXPECT_NE(PlayerLine(dump, 1).find(" state 3 "), std::string::npos) << dump;  // fallen: it watches
  for (const int p : {2, 3}) {
    const std::string line = PlayerLine(dump, p);
    EXPECT_NE(line.find(" state 1 "), std::string::npos) << line;
    const long stock = StockA(line);
    EXPECT_GE(stock, 0) << line;
    EXPECT_LT(stock, 12000) << line;  // paid for a building at its supply
  }
  EXPECT_NE(dump.find("ending 0 "), std::string::npos);  // the duel goes on
}

}  // namespace
