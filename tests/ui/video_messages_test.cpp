// The video-message queue and its clock with the sample films (two seconds,
// 20 frames each) as loose files of a fresh program folder, and the music
// score on an empty force and on test01's player 1.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/keyboard_input.h"
#include "platform/sound_driver.h"
#include "resources/movie_player.h"
#include "session/game_main.h"
#include "support/level_start.h"
#include "support/start_folder.h"
#include "ui/ingame/game_screen.h"
#include "ui/ingame/video_messages.h"
#include "resources/archives.h"
#include "shared/session_values.h"
#include "ui/ingame/event_jump.h"
#include "ui/ingame/key_bindings.h"
#include "world/drives.h"
#include "world/path_grid.h"
#include "world/shots.h"
#include "world/terrain_queries.h"
#include "world/unit_orders.h"
#include "world/module_types.h"
#include "world/type_layouts.h"
#include "world/unit_records.h"
#include "world/weapons.h"
#include "world/world_view_camera.h"
#include "world/units.h"

namespace {

constexpr uint32_t kFilmFrames = 20;

std::vector<uint32_t> Priorities() {
  std::vector<uint32_t> out;
  for (const VideoMessage& m : VideoWindow.Queue) out.push_back(m.Priority);
  return out;
}

std::vector<uint32_t> Films() {
  std::vector<uint32_t> out;
  for (const VideoMessage& m : VideoWindow.Queue) out.push_back(m.Film);
  return out;
}

void Queue(uint32_t film, uint32_t priority, uint32_t kind = VIDEO_JUMP_NONE, int32_t x = 0, int32_t y = 0) {
  QueueVideoMessage(film, priority, x, y, 0x1234, -0x2000, 0, kind);
}

TEST(VideoMessageQueue, KeepsTheFourMostUrgentInOrderOfPriorityThenArrival) {
  VideoWindow = {};
  for (const uint32_t p : {3u, 5u, 3u, 8u, 1u}) Queue(300 + p, p);
  EXPECT_EQ(Priorities(), (std::vector<uint32_t>{8, 5, 3, 3}));
  Queue(302, 2);  // finds no lower slot
  EXPECT_EQ(Priorities(), (std::vector<uint32_t>{8, 5, 3, 3}));
  Queue(304, 4);  // the last 3 falls off
  EXPECT_EQ(Priorities(), (std::vector<uint32_t>{8, 5, 4, 3}));
  EXPECT_EQ(Films(), (std::vector<uint32_t>{308, 305, 304, 303}));  // the first 3 stays ahead of the second
}

TEST(VideoMessageQueue, IgnoresFilmZeroPriorityZeroAndFilmsWithoutAThreeDigitName) {
  VideoWindow = {};
  Queue(0, 5);
  Queue(301, 0);
  Queue(1000, 5);
  EXPECT_EQ(Priorities(), (std::vector<uint32_t>{0, 0, 0, 0}));
  Queue(999, 5);
  EXPECT_EQ(Films()[0], 999u);
}

TEST(VideoMessageQueue, StartFilmsWaitForRoomAndOnePushedOutGoesBackToTheHeadOfTheList) {
  VideoWindow = {};
  QueueLevelStartFilms(100);
  EXPECT_EQ(Films(), (std::vector<uint32_t>{100, 101, 102, 103}));
  ASSERT_EQ(VideoWindow.StartFilmCount, 1u);
  EXPECT_EQ(VideoWindow.StartFilms[0], 104u);
  Queue(301, 7);
  EXPECT_EQ(Films(), (std::vector<uint32_t>{301, 100, 101, 102}));
  ASSERT_EQ(VideoWindow.StartFilmCount, 2u);
  EXPECT_EQ(VideoWindow.StartFilms[0], 103u);
  EXPECT_EQ(VideoWindow.StartFilms[1], 104u);
  // A message of priority 2 pushing out a start film is not lost either.
  Queue(512, 2);
  EXPECT_EQ(Films(), (std::vector<uint32_t>{301, 512, 100, 101}));
  EXPECT_EQ(VideoWindow.StartFilmCount, 3u);
}

TEST(VideoMessageQueue, ADeliveryShowsTheTypesFirstFilmOnceAndItsRepeatFilmAfterwards) {
  VideoWindow = {};
  std::vector<uint8_t> record(MT_DELIVERIES + 4, 0);
  WriteU32(record.data() + MT_FIRST_FILM, 120);
  WriteU32(record.data() + MT_LATER_FILM, 121);
  ModuleType type{};
  type.Record = record.data();
  QueueDeliveryFilm(&type, 3, 100, 200, 0x18800, VIDEO_JUMP_CAMERA);
  QueueDeliveryFilm(&type, 3, 100, 200, 0x8800, VIDEO_JUMP_CAMERA);
  QueueDeliveryFilm(&type, 3, 100, 200, 0x8800, VIDEO_JUMP_NONE);
  EXPECT_EQ(Films(), (std::vector<uint32_t>{120, 121, 121, 0}));
  EXPECT_EQ(VideoWindow.Queue[0].Yaw, 0x8800);  // the heading as a 16-bit angle
  EXPECT_EQ(VideoWindow.Queue[0].JumpKind, uint32_t(VIDEO_JUMP_CAMERA));
  EXPECT_EQ(VideoWindow.Queue[2].JumpKind, uint32_t(VIDEO_JUMP_NONE));
  EXPECT_EQ(ReadU32(record.data() + MT_DELIVERIES), 3u);
}

// The films of the sample data as loose files of the program folder, and a
// sound driver stand-in that records the level each film's track starts at.
class VideoMessageClock : public test_support::StartFolderTest {
 protected:
  void SetUp() override {
    StartFolderTest::SetUp();
    std::filesystem::create_directories(folder_.Join("flm"));
    for (const uint32_t n : {100u, 101u, 102u, 103u, 104u, 300u, 301u, 512u}) CopyFilm(n, n);
    savedSound_ = SoundVectors;
    SoundVectors.LoadSample = [](const uint8_t*, uint32_t) -> Result<SampleHandle*> {
      return reinterpret_cast<SampleHandle*>(&FakeSample());
    };
    SoundVectors.FreeSample = [](SampleHandle*) {};
    SoundVectors.StopVoice = [](SoundVoice) {};
    SoundVectors.PlaySample = [](RightLevel right, LeftLevel, SampleHandle*) -> Result<SoundVoice> {
      TrackLevels().push_back(right.value);
      return SoundVoice{};
    };
    TrackLevels().clear();
    ResetVideoMessages();
  }
  void TearDown() override {
    ResetVideoMessages();
    SoundVectors = savedSound_;
    StartFolderTest::TearDown();
  }
  void CopyFilm(uint32_t from, uint32_t as) {
    std::filesystem::copy_file(std::string(VOSTRAK_BINARY_DIR) + "/movies/movie" + std::to_string(from) + ".flm",
                               folder_.Join("flm/movie" + std::to_string(as) + ".flm"));
  }
  static int& FakeSample() {
    static int sample = 0;
    return sample;
  }
  static std::vector<uint32_t>& TrackLevels() {
    static std::vector<uint32_t> levels;
    return levels;
  }
  // Ticks until the window shows no film and the queue is empty; the films in
  // the order they started.
  static std::vector<uint32_t> PlayAll(uint32_t limit) {
    std::vector<uint32_t> started;
    for (uint32_t i = 0; i < limit && (VideoWindow.FilmShown || VideoWindow.Queue[0].Priority != 0); ++i) {
      const bool wasShown = VideoWindow.FilmShown;
      const uint32_t head = VideoWindow.Queue[0].Film;
      VideoMessageTick();
      if (!wasShown && VideoWindow.FilmShown) started.push_back(head);
    }
    return started;
  }

  SoundVectorTable savedSound_{};
};

TEST_F(VideoMessageClock, TheFiveStartFilmsPlayInOrderAfterAMoreUrgentMessage) {
  QueueLevelStartFilms(100);
  VideoMessageTick();  // 100 starts
  Queue(301, 7, VIDEO_JUMP_CAMERA_STORED, 1000, 2000);
  EXPECT_EQ(PlayAll(2000), (std::vector<uint32_t>{301, 101, 102, 103, 104}));
  EXPECT_EQ(VideoWindow.StartFilmCount, 0u);
}

TEST_F(VideoMessageClock, AFilmWithoutAFileIsDroppedInItsTickAndTheNextStartsATickLater) {
  Queue(377, 5);  // no such film
  Queue(300, 4);
  VideoMessageTick();
  EXPECT_FALSE(VideoWindow.FilmShown);
  EXPECT_EQ(Films()[0], 300u);
  VideoMessageTick();
  EXPECT_TRUE(VideoWindow.FilmShown);
  EXPECT_NE(VideoWindow.Image, nullptr);
  EXPECT_EQ(VideoWindow.Image, MovieImage.load());
  EXPECT_EQ(VideoWindow.Frame, 0u);
}

TEST_F(VideoMessageClock, TheJumpStaysOfferedFor640TicksAfterTheFilmAndANewerMessageWithdrawsIt) {
  Queue(301, 7, VIDEO_JUMP_CAMERA_STORED, 11000, -22000);
  VideoMessageTick();
  EXPECT_EQ(VideoWindow.CursorShape, VIDEO_CURSOR_JUMP_OFFERED);
  EXPECT_EQ(VideoWindow.Current.EventX, 11000);
  EXPECT_EQ(VideoWindow.Current.EventY, -22000);
  EXPECT_EQ(VideoWindow.Current.Yaw, 0x1234);
  EXPECT_EQ(VideoWindow.Current.JumpKind, VIDEO_JUMP_CAMERA_STORED);
  for (uint32_t i = 1; i < kFilmFrames; ++i) VideoMessageTick();
  EXPECT_TRUE(VideoWindow.FilmShown);  // the twentieth frame shows
  VideoMessageTick();
  EXPECT_FALSE(VideoWindow.FilmShown);
  EXPECT_EQ(VideoWindow.Frame, VIDEO_PANEL_FRAME);
  EXPECT_EQ(MovieImage.load(), nullptr);
  EXPECT_EQ(VideoHideCountdown, VIDEO_HIDE_TICKS);
  for (uint32_t i = 1; i < VIDEO_HIDE_TICKS; ++i) VideoMessageTick();
  EXPECT_EQ(VideoWindow.CursorShape, VIDEO_CURSOR_JUMP_OFFERED);
  VideoMessageTick();
  EXPECT_EQ(VideoWindow.CursorShape, VIDEO_CURSOR_NONE);

  // Offered again, then a technology message without a place starts.
  Queue(301, 7, VIDEO_JUMP_CAMERA, 5, 5);
  (void)PlayAll(kFilmFrames + 1);
  EXPECT_EQ(VideoWindow.CursorShape, VIDEO_CURSOR_JUMP_OFFERED);
  Queue(512, 5);
  VideoMessageTick();
  EXPECT_EQ(VideoWindow.CursorShape, VIDEO_CURSOR_NONE);
  EXPECT_EQ(VideoHideCountdown, 0u);
}

// The side panel's window shows each frame of the film as it is decoded and
// the panel picture before and after it, with the jump's cursor.
TEST_F(VideoMessageClock, TheSidePanelsVideoWindowShowsTheFilmThenThePanelPicture) {
  static GameScreenRecord screen{};
  int panelStandIn = 0;
  GameScreenRecord* const savedScreen = GameScreen;
  GfxResource* const savedPanel = GameScreenImages[PANEL_IMAGE];
  GameScreen = &screen;
  GameScreenImages[PANEL_IMAGE] = reinterpret_cast<GfxResource*>(&panelStandIn);
  ResetVideoMessages();
  EXPECT_EQ(screen.VideoWindow.Images, GameScreenImages[PANEL_IMAGE]);
  EXPECT_EQ(screen.VideoWindow.Frame, VIDEO_PANEL_FRAME);

  Queue(301, 7, VIDEO_JUMP_CAMERA, 5, 5);
  for (uint32_t i = 0; i < kFilmFrames; ++i) {
    VideoMessageTick();
    ASSERT_TRUE(VideoWindow.FilmShown) << "tick " << i;
    EXPECT_EQ(screen.VideoWindow.Images, MovieImage.load()) << "tick " << i;
    EXPECT_EQ(screen.VideoWindow.Frame, 0u);
    EXPECT_NE(screen.VideoWindow.Window.State & IMAGE_BUTTON_STRETCH, 0u);
    EXPECT_EQ(screen.VideoWindow.CursorShape, VIDEO_CURSOR_JUMP_OFFERED);
  }
  VideoMessageTick();
  EXPECT_EQ(screen.VideoWindow.Images, GameScreenImages[PANEL_IMAGE]);
  EXPECT_EQ(screen.VideoWindow.Frame, VIDEO_PANEL_FRAME);
  EXPECT_EQ(screen.VideoWindow.Window.State & IMAGE_BUTTON_STRETCH, 0u);  // the panel's art as it is
  EXPECT_EQ(screen.VideoWindow.CursorShape, VIDEO_CURSOR_JUMP_OFFERED);  // still offered after the film

  // Stopping the clock mid-film puts the panel picture back at once: the film's image is gone.
  Queue(300, 8, VIDEO_JUMP_CAMERA, 5, 5);
  VideoMessageTick();
  ASSERT_EQ(screen.VideoWindow.Images, MovieImage.load());
  StopVideoMessageTimer();
  EXPECT_EQ(screen.VideoWindow.Images, GameScreenImages[PANEL_IMAGE]);

  GameScreen = savedScreen;
  GameScreenImages[PANEL_IMAGE] = savedPanel;
}

TEST_F(VideoMessageClock, FilmsOfTheMessageRangesPlayAtTheMessageVolumeOthersAtTheMovieVolume) {
  const uint32_t savedMessage = VideoMessageVolume, savedMovie = MovieVolume.load();
  VideoMessageVolume = 0x1111;
  MovieVolume.store(0x2222);
  Queue(100, 5);
  (void)PlayAll(kFilmFrames + 2);
  Queue(300, 5);
  (void)PlayAll(kFilmFrames + 2);
  VideoMessageVolume = savedMessage;
  MovieVolume.store(savedMovie);
  EXPECT_EQ(TrackLevels(), (std::vector<uint32_t>{0x1111, 0x2222}));
}

TEST_F(VideoMessageClock, AFrameRunsEveryDueTickOfTheCountdownButAtMostTenOfAFilm) {
  Queue(300, 5);
  VideoTicksDue.store(1);
  RunVideoMessageTicks();
  ASSERT_TRUE(VideoWindow.FilmShown);
  VideoTicksDue.store(kFilmFrames - 1 - VIDEO_FILM_TICKS_PER_FRAME + 25);  // a long stall
  RunVideoMessageTicks();
  EXPECT_TRUE(VideoWindow.FilmShown);  // ten frames on: nine still to come
  VideoTicksDue.store(VIDEO_FILM_TICKS_PER_FRAME);
  RunVideoMessageTicks();
  EXPECT_FALSE(VideoWindow.FilmShown);
  EXPECT_EQ(VideoHideCountdown, VIDEO_HIDE_TICKS);
  VideoTicksDue.store(300);
  RunVideoMessageTicks();
  EXPECT_EQ(VideoHideCountdown, VIDEO_HIDE_TICKS - 300);
}

TEST_F(VideoMessageClock, StoppingTheTimerClosesAPlayingFilm) {
  StartVideoMessageTimer();
  Queue(301, 7);
  VideoMessageTick();
  ASSERT_NE(MovieImage.load(), nullptr);
  StopVideoMessageTimer();
  EXPECT_EQ(MovieImage.load(), nullptr);
  EXPECT_FALSE(VideoWindow.FilmShown);
}

// The timer thread only counts; the main thread queues and runs the ticks.
// Run under ThreadSanitizer this proves they share nothing else.
TEST_F(VideoMessageClock, TheTimerThreadCountsWhileTheMainThreadQueuesAndTicks) {
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> counted{0};
  std::thread timer([&] {
    while (!stop.load()) {
      OnVideoMessageTimer();
      counted.fetch_add(1);
      std::this_thread::yield();
    }
  });
  uint32_t ran = 0;
  for (uint32_t i = 0; i < 400; ++i) {
    Queue(i % 2 == 0 ? 300 : 301, 1 + i % 8, i % 4, int32_t(i), int32_t(i));
    const uint32_t before = VideoTicksDue.load();
    RunVideoMessageTicks();
    ran += before;  // at least these were taken
  }
  stop.store(true);
  timer.join();
  RunVideoMessageTicks();
  EXPECT_EQ(VideoTicksDue.load(), 0u);
  EXPECT_LE(ran, counted.load());
  for (uint32_t i = 1; i < VIDEO_QUEUE_SLOTS; ++i)
    EXPECT_TRUE(VideoWindow.Queue[i].Priority <= VideoWindow.Queue[i - 1].Priority);
}

TEST(MusicScore, APlayerWithoutUnitsScoresTheCalmRangeAlone) {
  static WorldView view;
  view = {};
  view.ViewPlayer = 1;
  const struct {
    uint32_t number;
    int32_t score;
  } cases[] = {{0, 0}, {1, 0}, {19, 0}, {20, 0x32000}, {49, 0x32000}, {50, 0}, {69, 0}, {70, 0}, {0xFFFFFFFF, 0}};
  for (const auto& c : cases) EXPECT_EQ(ScoreMusicTrack(c.number, &view), c.score) << c.number;
  const uint32_t numbers[4] = {1, 50, 20, 20};
  EXPECT_EQ(PickMusicTrack(numbers, &view), 2);
  const uint32_t none[4] = {0, 1, 70, 0};
  EXPECT_EQ(PickMusicTrack(none, &view), -1);
}

// test01: player 1's tank, scouts and factory, and player 2's forces.
class MusicPick : public ::testing::Test {
 protected:
  void SetUp() override {
    level_ = test_support::StartTestLevel("test01");
    ASSERT_TRUE(level_.ok);
  }
  void TearDown() override {
    for (uint32_t i = 0; UnitPool != nullptr && i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0) DestroyUnit(level_.view, &UnitPool[i]);
    UnloadLevel(level_.view);
  }
  test_support::StartedLevel level_;
};

TEST_F(MusicPick, CalmPicksTheQuietPieceAndAFightTheBattlePiece) {
  // Player 1 with an armoured company: test01's units and sixteen more tanks.
  constexpr uint32_t kTank = 0x011, kCreatePlaced = 6;
  const WorldObject* first = UnitObject(level_.view, UnitAt(1));
  ASSERT_NE(first, nullptr);
  for (int32_t i = 0; i < 16; ++i)
    ASSERT_TRUE(CreateUnit(kCreatePlaced, 0, first->Transform.t[1] - 3000 * (i / 4), first->Transform.t[0] + 3000 * (i % 4),
                           1, kTank, level_.view)
                    .Ok());
  const auto setAttacking = [](uint32_t player, bool on) {
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0 && UnitPool[i].Player == player)
        UnitPool[i].AttackState = on ? UnitPool[i].AttackState | 1u : UnitPool[i].AttackState & ~1u;
  };
  const uint32_t numbers[4] = {20, 1, 0, 0};
  EXPECT_EQ(PickMusicTrack(numbers, level_.view), 0);
  setAttacking(1, true);
  EXPECT_EQ(PickMusicTrack(numbers, level_.view), 1);
  // Another player's fight is not player 1's music.
  setAttacking(1, false);
  setAttacking(2, true);
  EXPECT_EQ(PickMusicTrack(numbers, level_.view), 0);
}

// battle01 played in-process with the sample films from the movie archive:
// the armies fight on their own, and the first hit on one of player 1's
// units announces itself with film 301 and offers the jump there.
class AttackMessage : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallTerrainQueries();
    InstallDriveRoutines();
    InstallUnitOrderRoutines();
    InstallShotRoutines();
    InstallWeaponRoutines();
    savedFilms_ = EconomyCalls.QueueVideoMessage;
    GameTickCounter = 1;
    level_ = test_support::StartTestLevel("battle01");
    ASSERT_TRUE(level_.ok);
    view_ = level_.view;
    LocalPlayer = 1;
    ASSERT_TRUE(AllocPathGrids(view_->Field).Ok());
    BuildStaticPassability(view_);
    RebuildDynamicOccupancy(view_->VisibleList);
    const Result<FileHandle> films = OpenArchive(u"filme.pck");
    ASSERT_TRUE(films.Ok());
    films_ = films.value;
    InstallVideoMessageRoutines();
    ResetVideoMessages();
  }
  void TearDown() override {
    ResetVideoMessages();
    if (films_ != 0) IgnoreFailure(CloseArchive(films_));
    for (uint32_t i = 0; UnitPool != nullptr && i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0) DestroyUnit(view_, &UnitPool[i]);
    FreePathGrids();
    UnloadLevel(view_);
    EconomyCalls.QueueVideoMessage = savedFilms_;
  }
  // Twenty steps and ten message ticks a second, as the game paces them;
  // the film that starts in this step's tick, 0 for none.
  uint32_t Step() {
    test_support::RunOneStep();
    const bool wasShown = VideoWindow.FilmShown;
    const uint32_t head = VideoWindow.Queue[0].Film;
    if (GameTickCounter % 2 == 0) OnVideoMessageTimer();
    RunVideoMessageTicks();
    return !wasShown && VideoWindow.FilmShown ? head : 0;
  }

  test_support::StartedLevel level_;
  WorldView* view_ = nullptr;
  FileHandle films_ = 0;
  decltype(EconomyCalls.QueueVideoMessage) savedFilms_ = nullptr;
};

TEST_F(AttackMessage, Film301OffersTheJumpSpaceGoesThereBackspaceReturnsAndTheOfferLapses) {
  uint32_t step = 0, started = 0;
  for (; step < 1200 && started != 301; ++step) started = Step();
  ASSERT_EQ(started, 301u) << "no attack on a unit announced in " << step << " steps";
  const CurrentVideoMessage attack = VideoWindow.Current;
  EXPECT_EQ(attack.JumpKind, uint32_t(VIDEO_JUMP_CAMERA_STORED));
  EXPECT_EQ(VideoWindow.CursorShape, VIDEO_CURSOR_JUMP_OFFERED);
  // The place is one of player 1's units, where it was hit.
  bool nearOwnUnit = false;
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) {
    const UnitRecord& u = UnitPool[i];
    const WorldObject* o = u.Object != 0 && u.Player == 1 ? UnitObject(view_, &u) : nullptr;
    nearOwnUnit = nearOwnUnit || (o != nullptr && std::abs(o->Transform.t[0] - attack.EventX) < 3000 &&
                                  std::abs(o->Transform.t[1] - attack.EventY) < 3000);
  }
  EXPECT_TRUE(nearOwnUnit);

  const int32_t eyeX = view_->EyeX, eyeY = view_->EyeY;
  EXPECT_TRUE(DispatchMapViewKey(view_, KEY_SPACE, 0));
  EXPECT_EQ(VideoWindow.CursorShape, VIDEO_CURSOR_AT_EVENT);
  const TerrainVertexPoint ground = GetNearestTerrainVertex(view_->Field, attack.EventX, attack.EventY);
  EXPECT_EQ(view_->TargetX, ground.x);
  EXPECT_EQ(view_->TargetY, ground.y);
  EXPECT_EQ(VideoWindow.LastEventX, attack.EventX);
  EXPECT_TRUE(DispatchMapViewKey(view_, KEY_BACKSPACE, 0));
  EXPECT_EQ(VideoWindow.CursorShape, VIDEO_CURSOR_NONE);
  EXPECT_EQ(view_->EyeX, eyeX);
  EXPECT_EQ(view_->EyeY, eyeY);

  // Offered again; the film ends, and 640 message ticks later the offer goes
  // (the clock alone from here: the fight would bring new alarms).
  VideoWindow.CursorShape = VIDEO_CURSOR_JUMP_OFFERED;
  const auto tick = [] {
    OnVideoMessageTimer();
    RunVideoMessageTicks();
  };
  for (uint32_t i = 0; i < 2 * kFilmFrames && VideoWindow.FilmShown; ++i) tick();
  ASSERT_FALSE(VideoWindow.FilmShown);
  uint32_t ticks = 0;
  for (; VideoWindow.CursorShape == VIDEO_CURSOR_JUMP_OFFERED && ticks < 2 * VIDEO_HIDE_TICKS; ++ticks) tick();
  EXPECT_EQ(ticks, VIDEO_HIDE_TICKS);
}

}  // namespace
