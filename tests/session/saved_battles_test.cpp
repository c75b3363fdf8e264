// Saved games in-process on the battle and trigger levels: a game saved with
// shots in flight, or between two trigger passes, and loaded goes on with
// the hash of every step of the unbroken run and ends alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>

#include "graphics/lights.h"
#include "session/game_session.h"
#include "session/save_game.h"
#include "session/state_hash.h"
#include "shared/session_values.h"
#include "support/level_start.h"
#include "support/save_load.h"
#include "world/army_types.h"
#include "world/drives.h"
#include "world/path_grid.h"
#include "world/shots.h"
#include "world/terrain_queries.h"
#include "world/unit_orders.h"
#include "world/weapons.h"

namespace {

constexpr uint32_t ARMY_FACTORY = 0x12D;

uint32_t ShotsInFlight() {
  uint32_t n = 0;
  for (uint32_t i = 0; ShotPool != nullptr && i < SHOT_POOL_CAPACITY; ++i) n += ShotPool[i].Object != 0;
  return n;
}

class SavedBattles : public ::testing::Test {
 protected:
  void Start(const char* name) {
    InstallTerrainQueries();
    InstallDriveRoutines();
    InstallUnitOrderRoutines();
    InstallShotRoutines();
    InstallWeaponRoutines();
    InstallArmyTypeLinks();
    GameTickCounter = 1;
    level_ = test_support::StartTestLevel(name);
    ASSERT_TRUE(level_.ok) << name;
    view_ = level_.view;
    LocalPlayer = 1;
    GameSpeed = 1;
    ASSERT_TRUE(RebuildPathGrids(view_).Ok());
    UseSharedRandom();
    path_ = SavePath(name);
  }
  void TearDown() override {
    if (view_ != nullptr) test_support::TearDownLevel(view_);
    std::filesystem::remove(file_);
    GameFlags = 0;
    GameSpeed = 1;
  }
  std::u16string SavePath(const std::string& level) {
    const std::string name = "b" + std::to_string(getpid()) + "_" + level;
    char16_t path[FILE_PATH_UNITS] = {};
    EXPECT_TRUE(SaveGamePath(std::u16string(name.begin(), name.end()).c_str(), path));
    file_ = std::string(VOSTRAK_GAME_DIR) + "/save/" + name + ".sve";
    return path;
  }

  // Steps until `last` or the level's end, the hash after each; `before`
  // runs ahead of every step, as a player's orders would; saved after the
  // first step `saveWhen` accepts.
  std::map<uint32_t, uint64_t> Run(uint32_t last, const std::function<void(uint32_t)>& before,
                                   const std::function<bool()>& saveWhen = nullptr) {
    std::map<uint32_t, uint64_t> hashes;
    bool saved = saveWhen == nullptr;
    while (GameTickCounter < last && (GameFlags & GAME_LEVEL_OVER) == 0) {
      before(GameTickCounter);
      test_support::RunOneStep();
      hashes[GameTickCounter] = ComputeStateHash();
      if (!saved && saveWhen()) {
        EXPECT_TRUE(WriteSaveGame(view_, path_.c_str()).Ok());
        savedAt_ = GameTickCounter;
        saved = true;
      }
    }
    return hashes;
  }
  void ExpectTheUnbrokenRunAfterLoading(uint32_t last, const std::function<void(uint32_t)>& before,
                                        const std::function<bool()>& saveWhen) {
    const std::map<uint32_t, uint64_t> unbroken = Run(last, before, saveWhen);
    ASSERT_NE(savedAt_, 0u) << "never saved";
    const std::string dump = DescribeStateHash();
    ASSERT_TRUE(test_support::LoadSaveIntoView(path_, view_).Ok());
    ASSERT_EQ(GameTickCounter, savedAt_);
    EXPECT_EQ(ComputeStateHash(), unbroken.at(savedAt_));
    const std::map<uint32_t, uint64_t> continued = Run(last, before);
    ASSERT_FALSE(continued.empty());
    EXPECT_EQ(continued.rbegin()->first, unbroken.rbegin()->first) << "ended at another step";
    for (const auto& [step, hash] : continued) ASSERT_EQ(hash, unbroken.at(step)) << "saved " << savedAt_ << ", step " << step;
    EXPECT_EQ(DescribeStateHash(), dump);
  }

  void DestroyArmy(uint32_t player, uint32_t army) {
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) {
      UnitRecord& u = UnitPool[i];
      if (u.Object != 0 && u.Player == player && u.ArmyId == army) DestroyUnit(view_, &u);
    }
  }

  test_support::StartedLevel level_;
  WorldView* view_ = nullptr;
  std::u16string path_;
  std::string file_;
  uint32_t savedAt_ = 0;
};

TEST_F(SavedBattles, Battle01SavedWithShellsInFlightGoesOnAsTheUnbrokenGame) {
  Start("battle01");
  // Well into the fight, with shells and artillery rounds on their way.
  ExpectTheUnbrokenRunAfterLoading(260, [](uint32_t) {},
                                   [] { return GameTickCounter >= 120 && ShotsInFlight() >= 3; });
  EXPECT_LT(savedAt_, 200u);
}

TEST_F(SavedBattles, TriggerLevelSavedBetweenTwoPassesEndsAsTheUnbrokenGame) {
  Start("trig_hq");
  // Player 2's headquarters falls before the save, player 3's after it: the
  // pass after the save defeats player 2, a later one ends the level.
  const auto orders = [this](uint32_t step) {
    if (step == 125) DestroyArmy(2, ARMY_FACTORY);
    if (step == 170) DestroyArmy(3, ARMY_FACTORY);
  };
  ExpectTheUnbrokenRunAfterLoading(400, orders, [] { return GameTickCounter == 130; });
  EXPECT_NE((GameFlags & GAME_LEVEL_OVER), 0u);
  EXPECT_EQ(LevelEnding, 0);
  EXPECT_EQ(LevelResult, 1u);
}

TEST_F(SavedBattles, AGameWithAFreedLightLoadsWithTheSlotFree) {
  Start("battle01");
  Run(20, [](uint32_t) {});
  // A muzzle flash's light, gone: its slot is free but keeps the position.
  LightSlot* flash = AddLight(46000, -43000, 900, 0xfff0c0, 0x1800, 0);
  ASSERT_NE(flash, nullptr);
  FadeOutLight(flash, 0);
  ASSERT_EQ(flash->Colour, 0u);
  ASSERT_NE(flash->Position.x, 0);
  ASSERT_TRUE(WriteSaveGame(view_, path_.c_str()).Ok());
  const uint64_t saved = ComputeStateHash();
  ASSERT_TRUE(test_support::LoadSaveIntoView(path_, view_).Ok());
  EXPECT_EQ(ComputeStateHash(), saved);
  EXPECT_EQ(flash->Colour, 0u);
  EXPECT_EQ(flash->Position.x, 0) << "a free slot loads empty";
  EXPECT_NE(AddLight(1, 2, 3, 0x808080, 0x100, 0), nullptr);
}

}  // namespace
