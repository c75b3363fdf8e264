// A whole level session in-process over the host's window, timers and a
// memory back buffer: test01 started, run by window-system frames until the
// computer player's turn (the test's stand-in) raises an exit, then torn
// down. Quitting keeps the level path, a level over and leaving empty it, a
// closed screen ends the session as a failure; each exit frees the level.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/rasterizer.h"
#include "gui/frame_loop.h"
#include "platform/settings.h"
#include "gui/window_records.h"
#include "resources/resource_files.h"
#include "session/game_session.h"
#include "session/level_files.h"
#include "session/level_session.h"
#include "session/session_host.h"
#include "support/start_folder.h"
#include "support/temp_folder.h"
#include "world/army_types.h"
#include "world/drives.h"
#include "world/effects.h"
#include "world/fog_shades.h"
#include "world/player_economy.h"
#include "world/player_records.h"
#include "world/terrain_graphics.h"
#include "world/terrain_queries.h"
#include "world/unit_orders.h"
#include "world/units.h"
#include "world/world_sound.h"

namespace {

constexpr uint32_t kExitStep = 10;  // a computer player's turn: phase 2
constexpr char16_t kLevelPath[] = u"level\\test01.lev";

// What the stand-in turn does once the level has run kExitStep steps.
uint32_t ExitFlag = 0;
bool CloseTheScreen = false;
uint32_t StepAtExit = 0;

void RaiseExitWhenDue(uint32_t, WorldView*) {
  if (GameTickCounter < kExitStep || StepAtExit != 0) return;
  StepAtExit = GameTickCounter;
  if (CloseTheScreen) IgnoreFailure(CloseScreen(TopScreen));
  GameFlags |= ExitFlag;
}

void StartHost(const test_support::TempFolder& scratch) {
  ASSERT_TRUE(test_support::StartSessionHost(scratch.Path().c_str()));
  // The session is the subject, not the drawing: one raster thread.
  SetSettingDword(1, SETTING_RASTER_THREADS);
  // The tables the game main fills, as far as a level needs them.
  InstallTerrainQueries();
  InstallTerrainGraphics();
  InstallArmyTypeLinks();
  InstallUnitRoutines();
  InstallDriveRoutines();
  InstallUnitOrderRoutines();
  InstallSessionRoutines();
  InstallEffectRoutines();
  PowerDemandList = nullptr;  // any earlier one lay in an arena made before this one
  ASSERT_TRUE(AllocPowerDemandList().Ok());
  FreeFogFadeTable();
  ASSERT_TRUE(BuildFogFadeTable().Ok());
}

struct ExitCase {
  const char* name;
  uint32_t flag;
  bool closeScreen;
  bool ok;
  bool keepsLevelPath;
};

TEST(GameSessionExits, EachExitTearsTheLevelDownAndOnlyLevelOverAndLeavingEmptyTheLevelPath) {
  const test_support::CurrentFolderChange inGameFolder(VOSTRAK_GAME_DIR);
  test_support::TempFolder scratch;
  StartHost(scratch);
  if (HasFatalFailure()) return;
  char16_t path[LEVEL_PATH_UNITS] = {};
  std::memcpy(path, kLevelPath, sizeof(kLevelPath));
  const Result<LoadedFile> file = LoadFileAllocSized(path);
  ASSERT_TRUE(file.Ok());
  const std::vector<uint8_t> image(static_cast<uint8_t*>(file.value.data),
                                   static_cast<uint8_t*>(file.value.data) + file.value.size);
  FreeBlock(file.value.data);
  const uint32_t players = ReadU32(image.data() + LEV_PLAYERS);
  for (uint32_t p = 1; p < PLAYER_COUNT; ++p) PlayerSlotFlags[p] = p <= players ? 1 : 0;
  EconomyLinks.AiTick = RaiseExitWhenDue;  // player 2 is the computer's

  const ExitCase cases[] = {
      {"quit", GAME_QUIT, false, true, true},
      {"level over", GAME_LEVEL_OVER, false, true, false},
      {"leaving", GAME_ABORT, false, true, false},
      {"screen closed", 0, true, false, true},  // a failure: the front end takes it as fatal
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::memcpy(LevelPath, kLevelPath, sizeof(kLevelPath));
    ExitFlag = c.flag;
    CloseTheScreen = c.closeScreen;
    StepAtExit = 0;
    std::vector<uint8_t> level = image;  // the start writes into its image
    const Status run = RunGameSession(level.data(), uint32_t(level.size()), 0, path);
    EXPECT_EQ(run.Ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(run.error, ERROR_NO_SCREEN_LEFT);
    }
    EXPECT_EQ(StepAtExit, kExitStep);
    EXPECT_EQ(LevelPath[0] != 0, c.keepsLevelPath);
    // Torn down: nothing of the level is left, the step no longer runs.
    EXPECT_EQ(LevelMapView(), nullptr);
    EXPECT_EQ(TechnologyTable, nullptr);
    EXPECT_EQ(TerrainGraphics.Ground, nullptr);
    EXPECT_EQ(EffectPool, nullptr);
    EXPECT_EQ(LoopingSoundTable, nullptr);
    EXPECT_EQ(TopScreen, nullptr);
  }
  EconomyLinks.AiTick = [](uint32_t, WorldView*) {};
}

}  // namespace
