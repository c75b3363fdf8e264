// A whole level session in-process over the host's window and timers: test01
// with the start run 100 to 104 named in its header, the films read from the
// movie archive, the video messages' 10 Hz clock counting on the timer thread
// and its ticks run by the level's frames. The five films play in order, one
// after the other; then the level is quit, and the clock stops with it. The
// session host starts once per process, as CTest runs each test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "graphics/rasterizer.h"
#include "platform/settings.h"
#include "resources/archives.h"
#include "resources/movie_player.h"
#include "resources/resource_files.h"
#include "session/game_session.h"
#include "session/level_files.h"
#include "session/level_session.h"
#include "session/session_host.h"
#include "support/start_folder.h"
#include "support/temp_folder.h"
#include "ui/ingame/video_messages.h"
#include "world/army_types.h"
#include "world/drives.h"
#include "world/effects.h"
#include "world/fog_shades.h"
#include "world/player_economy.h"
#include "world/terrain_graphics.h"
#include "world/terrain_queries.h"
#include "world/unit_orders.h"
#include "world/units.h"

namespace {

constexpr char16_t kLevelPath[] = u"level\\test01.lev";
constexpr uint32_t kFirstFilm = 100;
constexpr uint32_t kStepLimit = 600;  // thirty seconds: three times what the films need

std::vector<uint32_t>* FilmsSeen = nullptr;

// Each step (the computer player's turn): the film the window shows, noted
// when it changes; the level is quit once the window is quiet again.
void WatchTheVideoWindow(uint32_t, WorldView*) {
  std::vector<uint32_t>& seen = *FilmsSeen;
  const uint32_t film = VideoWindow.Film;
  if (film != 0 && (seen.empty() || seen.back() != film)) seen.push_back(film);
  const bool done = seen.size() >= 5 && film == 0 && VideoWindow.Queue[0].Priority == 0;
  if (done || GameTickCounter > kStepLimit) GameFlags |= GAME_QUIT;
}

TEST(LevelStartFilms, TheFiveFilmsOfTheLevelHeaderPlayInOrderAndTheQuitClosesTheClock) {
  const test_support::CurrentFolderChange inGameFolder(VOSTRAK_GAME_DIR);
  test_support::TempFolder scratch;
  ASSERT_TRUE(test_support::StartSessionHost(scratch.Path().c_str()));
  SetSettingDword(1, SETTING_RASTER_THREADS);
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
  const LevelPlayHookTable savedHooks = LevelPlayHooks;
  const auto savedFilms = EconomyCalls.QueueVideoMessage;
  InstallVideoMessageRoutines();
  const Result<FileHandle> films = OpenArchive(u"filme.pck");
  ASSERT_TRUE(films.Ok());

  char16_t path[LEVEL_PATH_UNITS] = {};
  std::memcpy(path, kLevelPath, sizeof(kLevelPath));
  const Result<LoadedFile> file = LoadFileAllocSized(path);
  ASSERT_TRUE(file.Ok());
  std::vector<uint8_t> level(static_cast<uint8_t*>(file.value.data),
                             static_cast<uint8_t*>(file.value.data) + file.value.size);
  FreeBlock(file.value.data);
  WriteU32(level.data() + LEV_FIRST_VIDEO, kFirstFilm);
  const uint32_t players = ReadU32(level.data() + LEV_PLAYERS);
  for (uint32_t p = 1; p < PLAYER_COUNT; ++p) PlayerSlotFlags[p] = p <= players ? 1 : 0;
  std::vector<uint32_t> seen;
  FilmsSeen = &seen;
  EconomyLinks.AiTick = WatchTheVideoWindow;
  std::memcpy(LevelPath, kLevelPath, sizeof(kLevelPath));
  const Status run = RunGameSession(level.data(), uint32_t(level.size()), 0, path);
  EconomyLinks.AiTick = [](uint32_t, WorldView*) {};
  FilmsSeen = nullptr;
  IgnoreFailure(CloseArchive(films.value));
  LevelPlayHooks = savedHooks;
  EconomyCalls.QueueVideoMessage = savedFilms;

  EXPECT_TRUE(run.Ok());
  EXPECT_EQ(seen, (std::vector<uint32_t>{100, 101, 102, 103, 104}));
  EXPECT_EQ(MovieImage.load(), nullptr);
  EXPECT_FALSE(VideoWindow.FilmShown);
  // The clock stopped with the level: no tick is counted any more.
  const uint32_t due = VideoTicksDue.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(350));  // three ticks of a running clock
  EXPECT_EQ(VideoTicksDue.load(), due);
}

}  // namespace
