// The real binary headless on target01 in virtual time, unattended: whom the
// towers and the repair unit choose, from the state dump's targets and hit
// points; two runs write the same state hashes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/run_game.h"
#include "support/temp_folder.h"

namespace {

// target01's units by pool reference, as the level places them.
enum : uint32_t { kTower = 1, kTank = 2, kScout = 3, kOwnTank = 4, kRepair = 5, kRidgeTower = 6, kHiddenTank = 7 };

struct UnitLine {
  uint32_t target = 0, hits = 0;
};
struct Result {
  test_support::GameRun run;
  std::map<uint32_t, UnitLine> units;
  std::string hashes, dump;
};

using test_support::ReadText;

Result Play(const test_support::TempFolder& folder, const std::string& name, uint32_t steps) {
  test_support::GameOptions options;
  options.arguments = {"-NOINTRO", "-KARTE=target01"};
  options.environment["VOSTRAK_HOST_VIRTUAL_TIME"] = "1";
  options.environment["VOSTRAK_HOST_FRAME_MS"] = "100";
  options.environment["VOSTRAK_HOST_STATE_HASH"] = folder.Join(name + ".hash");
  options.environment["VOSTRAK_HOST_STATE_STEPS"] = std::to_string(steps);
  options.environment["VOSTRAK_HOST_STATE_DUMP"] = folder.Join(name + ".dump");
  const std::string frames = folder.Join(name + "-frames");
  std::filesystem::create_directories(frames);
  options.environment["VOSTRAK_HOST_FRAMES"] = frames;
  options.environment["VOSTRAK_HOST_FRAMES_EVERY"] = "20";
  options.timeoutMs = 300000;
  Result out;
  out.run = test_support::RunGame(options);
  out.hashes = ReadText(folder.Join(name + ".hash"));
  out.dump = ReadText(folder.Join(name + ".dump"));
  std::istringstream dump(out.dump);
  std::string line;
  while (std::getline(dump, line)) {
    std::istringstream words(line);
    std::string word;
    uint32_t ref = 0;
    if (!(words >> word >> ref) || word != "unit") continue;
    while (words >> word) {
      if (word == "target") words >> out.units[ref].target;
      if (word == "hits") words >> out.units[ref].hits;
    }
  }
  if (const char* keep = std::getenv("VOSTRAK_E2E_KEEP_FRAMES"))
    std::filesystem::copy(frames, std::string(keep) + "/" + name,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  return out;
}

TEST(Target01EndToEnd, TowersChooseTheArmedTankAndTheRidgeShieldsTheOther) {
#ifdef VOSTRAK_E2E_SHORT_FORMS
  // Hundreds of checked frames a run: past CTest's limit under the thread
  // checker; the plain and the address-checked builds play it.
  GTEST_SKIP() << "long form only";
#endif
  test_support::TempFolder folder;
  const Result start = Play(folder, "start", 2);
  const Result first = Play(folder, "first", 120);
  const Result second = Play(folder, "second", 120);
  ASSERT_EQ(first.run.exitCode, 0) << first.run.output;
  ASSERT_EQ(second.run.exitCode, 0) << second.run.output;
  ASSERT_FALSE(first.hashes.empty());
  EXPECT_EQ(first.hashes, second.hashes);
  for (const uint32_t ref : {kTower, kTank, kScout, kOwnTank, kRepair, kRidgeTower, kHiddenTank})
    ASSERT_TRUE(start.units.count(ref) && first.units.count(ref)) << ref << "\n" << first.dump.substr(0, 3000);
  const auto& at = first.units;
  const auto full = [&](uint32_t ref) { return start.units.at(ref).hits; };
  // The armed tank, not the nearer harmless scout, is under the tower's fire.
  EXPECT_EQ(at.at(kTower).target, uint32_t(kTank));
  EXPECT_LT(at.at(kTank).hits, full(kTank));
  EXPECT_EQ(at.at(kScout).hits, full(kScout));
  // Behind the ridge: whatever the tower aims, nothing reaches the tank.
  EXPECT_EQ(at.at(kHiddenTank).hits, full(kHiddenTank));
  // The repair unit never aims at itself, nor at a unit that is whole.
  EXPECT_NE(at.at(kRepair).target, uint32_t(kRepair));
  if (const uint32_t healed = at.at(kRepair).target; healed != 0 && start.units.count(healed)) {
    EXPECT_LT(at.at(healed).hits, full(healed));
  }
}

}  // namespace
