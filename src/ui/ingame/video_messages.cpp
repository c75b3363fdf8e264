/*
 * Turns a small priority queue of films into frames, cursor shapes and the picture of the side
 * panel's window. QueueVideoMessage adds messages; StepFilm opens the head of the queue, then
 * fetches one frame per tick until the movie player has no more. State gathers in VideoWindow, and
 * ShowInVideoWindow copies it to the game screen's button, so changes to the record show after the
 * next copy. Music scoring here is separate and reads the world's units. Other modules reach these
 * routines through the tables that InstallVideoMessageRoutines fills.
 */
#include "ui/ingame/video_messages.h"

#include <algorithm>

#include "platform/bytes.h"
#include "platform/kernel_vectors.h"
#include "resources/movie_player.h"
#include "session/game_main.h"
#include "session/level_session.h"
#include "shared/session_values.h"
#include "ui/ingame/game_screen.h"
#include "world/army_supply.h"
#include "world/army_types.h"
#include "world/module_types.h"
#include "world/player_economy.h"
#include "world/type_layouts.h"
#include "world/units.h"
#include "world/world_objects.h"

VideoWindowRecord VideoWindow{};
uint32_t VideoHideCountdown = 0;
std::atomic<uint32_t> VideoTicksDue{0};

namespace {

constexpr char16_t FILM_NAME_PATTERN[] = u"flm\\movie000.flm";
constexpr uint32_t FILM_DIGITS_AT = 9;  // after "flm\movie"
constexpr uint32_t FILM_DIGITS = 3;

// Guards both ends: a second start does not register the routine again, and a stop without a start
// leaves the kernel's timers alone.
bool TimerRunning = false;

bool PlaysAtMessageVolume(uint32_t film) {
  return (film >= 100 && film <= 299) || (film >= 700 && film <= 899);
}

// The side panel's video window shows what the record holds: the film's
// frame while one plays, stretched over the window (the larger panel sets'
// windows are larger than the films), else the panel picture; and offers the
// jump by its cursor.
void ShowInVideoWindow() {
  if (GameScreen == nullptr) return;
  ImageButtonRecord& window = GameScreen->VideoWindow;
  const bool film = VideoWindow.Image != nullptr;
  window.Images = film ? VideoWindow.Image : GameScreenImages[PANEL_IMAGE];
  window.Frame = film ? VideoWindow.Frame : VIDEO_PANEL_FRAME;
  // Only the stretch bit changes, so the button's other state bits survive each tick.
  window.Window.State = film ? window.Window.State | IMAGE_BUTTON_STRETCH : window.Window.State & ~IMAGE_BUTTON_STRETCH;
  window.CursorShape = VideoWindow.CursorShape;
}

// Does not close the movie; callers do that first. CursorShape and Current stay as they are, so
// the jump of a finished film can still be offered under the panel picture.
void ShowPanelPicture() {
  VideoWindow.FilmShown = false;
  VideoWindow.Film = 0;
  VideoWindow.Image = nullptr;
  VideoWindow.Frame = VIDEO_PANEL_FRAME;
  ShowInVideoWindow();
}

void RemoveFirstMessage() {
  VideoMessage* q = VideoWindow.Queue;
  std::copy(q + 1, q + VIDEO_QUEUE_SLOTS, q);
  q[VIDEO_QUEUE_SLOTS - 1] = {};
}

// The level start's films wait here until the queue's last slot is free:
// queued all at once, the fifth would find no room.
void FeedStartFilms() {
  VideoWindowRecord& w = VideoWindow;
  while (w.StartFilmCount != 0 && w.Queue[VIDEO_QUEUE_SLOTS - 1].Priority == 0) {
    const uint32_t film = w.StartFilms[0];
    // The film leaves the list before it is queued, so the count falls on each pass and the loop
    // ends even if the number is past the limit and gets refused.
    std::copy(w.StartFilms + 1, w.StartFilms + w.StartFilmCount, w.StartFilms);
    w.StartFilms[--w.StartFilmCount] = 0;
    QueueVideoMessage(film, VIDEO_START_PRIORITY, 0, 0, 0, 0, 0, VIDEO_JUMP_NONE);
  }
}

// A start film pushed out of the last slot goes back to the head of its list.
void ReturnStartFilm(uint32_t film) {
  VideoWindowRecord& w = VideoWindow;
  if (w.StartFilmCount == VIDEO_START_FILMS) return;  // cannot happen: it came from this list
  // The ranges overlap to the right, hence the copy from the back: {12, 13} with 11 returned
  // becomes {11, 12, 13}.
  std::copy_backward(w.StartFilms, w.StartFilms + w.StartFilmCount, w.StartFilms + w.StartFilmCount + 1);
  w.StartFilms[0] = film;
  ++w.StartFilmCount;
}

void StepHideCountdown() {
  if (VideoHideCountdown == 0) return;
  if (--VideoHideCountdown == 0 && VideoWindow.CursorShape == VIDEO_CURSOR_JUMP_OFFERED)
    VideoWindow.CursorShape = VIDEO_CURSOR_NONE;
}

void EndFilm() {
  CloseMovie();
  VideoHideCountdown = VIDEO_HIDE_TICKS;
  ShowPanelPicture();
}

// Opens and shows the first queued film; false when it cannot be played.
bool StartFilm(const VideoMessage& message) {
  char16_t name[std::size(FILM_NAME_PATTERN)];
  std::copy(std::begin(FILM_NAME_PATTERN), std::end(FILM_NAME_PATTERN), name);
  // Digits are written from the right: film 42 puts 2, 4 and 0 at places 11, 10 and 9, giving
  // movie042.flm. The queue's limit of 999 keeps a fourth digit from being lost.
  for (uint32_t i = 0, n = message.Film; i < FILM_DIGITS; ++i, n /= 10)
    name[FILM_DIGITS_AT + FILM_DIGITS - 1 - i] = char16_t(u'0' + n % 10);
  if (OpenMovie(MOVIE_SKIP_FOLDER, name).Failed()) return false;
  SetMovieVolume(PlaysAtMessageVolume(message.Film) ? VideoMessageVolume : MovieVolume.load());
  const Result<GfxResource*> frame = GetNextMovieFrame();
  if (frame.Failed()) {
    CloseMovie();  // a film without a frame must not hold the player
    return false;
  }
  VideoWindowRecord& w = VideoWindow;
  w.FilmShown = true;
  w.Film = message.Film;
  w.Image = frame.value;
  w.Frame = 0;
  // The message leaves the queue right after the start, so what its jump needs is kept here.
  w.Current = {message.EventX, message.EventY, message.Yaw, message.Pitch, message.Reserved, message.JumpKind};
  if (w.CursorShape == VIDEO_CURSOR_JUMP_OFFERED) w.CursorShape = VIDEO_CURSOR_NONE;
  // A countdown left from the previous film would otherwise withdraw this film's jump while it
  // plays.
  VideoHideCountdown = 0;
  if (message.JumpKind != VIDEO_JUMP_NONE) w.CursorShape = VIDEO_CURSOR_JUMP_OFFERED;
  return true;
}

void StepFilm() {
  VideoWindowRecord& w = VideoWindow;
  if (w.FilmShown) {
    const Result<GfxResource*> frame = GetNextMovieFrame();
    if (frame.Failed()) EndFilm();
    else w.Image = frame.value;
    return;
  }
  if (w.Queue[0].Priority == 0) return;
  (void)StartFilm(w.Queue[0]);  // a film that cannot play is dropped without a word
  // Removed whether or not the film started, since a broken one left at the head would be retried
  // each tick and block the rest. It must follow StartFilm, which reads the message in place.
  RemoveFirstMessage();
  FeedStartFilms();
}

struct MusicSums {
  WorldView* view;
  uint32_t S, D, A, P;  // 32-bit wrapping sums
};

void AddUnitToMusicSums(void* argument, WorldObject* object) {
  auto& sums = *static_cast<MusicSums*>(argument);
  const UnitRecord* unit = UnitOfObject(object);
  if (unit == nullptr || unit->Player != sums.view->ViewPlayer) return;
  const Result<const ArmyType*> army = FindArmyType(unit->ArmyId);
  if (army.Failed()) return;
  const ArmyType& type = *army.value;
  constexpr uint32_t SUPPLY_SCORE = 50;
  constexpr uint32_t ATTACKING_UNIT = 1;
  if ((type.Flags() & ARMY_IN_SUPPLY_LIST) != 0) sums.S += SUPPLY_SCORE;
  sums.D += type.Word(AT_MISSION_WEIGHTS + 4);
  const uint32_t attack = type.Word(AT_MISSION_WEIGHTS + 8);
  sums.A += (unit->AttackState & ATTACKING_UNIT) != 0 ? 3 * attack : attack;
  sums.P += type.Word(AT_MISSION_WEIGHTS);
}

}  // namespace

void QueueVideoMessage(uint32_t film, uint32_t priority, int32_t x, int32_t y, int32_t yaw, int32_t pitch,
                       uint32_t reserved, uint32_t kind) {
  if (film == 0 || film > VIDEO_FILM_LIMIT) return;
  VideoMessage* q = VideoWindow.Queue;
  // Equal priorities are passed over, so messages of one priority play in the order they came: 3
  // added to 5, 3, 1, 0 goes to slot 2 and gives 5, 3, 3, 1.
  uint32_t slot = 0;
  while (slot < VIDEO_QUEUE_SLOTS && q[slot].Priority >= priority) ++slot;
  if (slot == VIDEO_QUEUE_SLOTS) return;  // also every message of priority 0
  // Saved before the shift overwrites it. A start film is put back on its list; any other message
  // pushed out is lost.
  const VideoMessage fallen = q[VIDEO_QUEUE_SLOTS - 1];
  std::copy_backward(q + slot, q + VIDEO_QUEUE_SLOTS - 1, q + VIDEO_QUEUE_SLOTS);
  q[slot] = {film, priority, x, y, yaw, pitch, reserved, kind};
  if (fallen.Priority == VIDEO_START_PRIORITY) ReturnStartFilm(fallen.Film);
}

void QueueLevelStartFilms(uint32_t first) {
  if (first == 0) return;
  VideoWindowRecord& w = VideoWindow;
  for (uint32_t i = 0; i < VIDEO_START_FILMS && w.StartFilmCount < VIDEO_START_FILMS; ++i)
    w.StartFilms[w.StartFilmCount++] = first + i;
  FeedStartFilms();
}

void VideoMessageTick() {
  StepHideCountdown();
  StepFilm();
  ShowInVideoWindow();
}

void OnVideoMessageTimer() { VideoTicksDue.fetch_add(1, std::memory_order_relaxed); }

void RunVideoMessageTicks() {
  // Reading and clearing in one atomic step keeps a tick that arrives meanwhile for the next
  // frame.
  const uint32_t due = VideoTicksDue.exchange(0, std::memory_order_relaxed);
  for (uint32_t i = 0; i < due; ++i) {
    StepHideCountdown();
    // With 25 ticks due, the countdown drops by 25 but the film moves 10 steps; the other 15 are
    // not made up later.
    if (i < VIDEO_FILM_TICKS_PER_FRAME) StepFilm();
  }
  ShowInVideoWindow();
}

void ResetVideoMessages() {
  if (VideoWindow.FilmShown) CloseMovie();
  // This empties the list of start films too, so it must come before they are queued. The film is
  // closed first because FilmShown, the note that one is open, is lost here.
  VideoWindow = {};
  ShowPanelPicture();
  VideoHideCountdown = 0;
  VideoTicksDue.store(0);
}

void StartVideoMessageTimer() {
  if (TimerRunning) return;
  VideoTicksDue.store(0);
  KernelVectors.TimerVectors.StartTimer(VIDEO_TICK_HZ, OnVideoMessageTimer);
  TimerRunning = true;
}

void StopVideoMessageTimer() {
  if (TimerRunning) KernelVectors.TimerVectors.StopTimer(OnVideoMessageTimer);
  TimerRunning = false;
  VideoTicksDue.store(0);
  if (VideoWindow.FilmShown) {
    CloseMovie();
    ShowPanelPicture();
  }
}

void QueueDeliveryFilm(const ModuleType* root, uint32_t priority, int32_t x, int32_t y, int32_t heading,
                       uint32_t kind) {
  if (root == nullptr || root->Record == nullptr) return;
  // The counter lives in the loaded type record: this machine's alone, anew each level.
  const uint32_t deliveries = root->Word(MT_DELIVERIES) + 1;
  WriteU32(root->Record + MT_DELIVERIES, deliveries);
  // A counter of 0 becomes 1 and picks the first film; later deliveries pick the other. A film
  // number of 0 in the type is counted but not queued.
  const uint32_t film = root->Word(deliveries == 1 ? MT_FIRST_FILM : MT_LATER_FILM);
  const WorldView* view = LevelMapView();
  QueueVideoMessage(film, priority, x, y, int32_t(uint32_t(heading) & 0xFFFF), view != nullptr ? view->Pitch : 0, 0,
                    kind);
}

int32_t ScoreMusicTrack(uint32_t musicNumber, WorldView* view) {
  if (musicNumber == 0 || view == nullptr) return 0;
  MusicSums sums{view, 0, 0, 0, 0};
  ForEachWorldObject(view, AddUnitToMusicSums, &sums);
  const uint32_t S = sums.S, D = sums.D, A = sums.A, P = sums.P;
  uint32_t score;
  if (musicNumber < 20) score = 128 * S + 256 * D + 640 * A + 256 * P;
  else if (musicNumber < 50) score = 0x32000 - 256 * S + 64 * D + 16 * A + 128 * P;
  else if (musicNumber < 70) score = 128 * S + 256 * D + 32 * A + 768 * P;
  else score = 256 * S + 512 * D + 384 * A + 16 * P;
  return int32_t(score);  // the sums wrap in 32 bits, as the score does
}

int32_t PickMusicTrack(const uint32_t numbers[4], WorldView* view) {
  int32_t best = -1, bestScore = 0;
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t score = ScoreMusicTrack(numbers[i], view);
    // The strict comparison keeps the earlier of equal scores and passes over scores that wrapped
    // to negative. With no units counted, numbers {0, 5, 25, 60} score 0, 0, 204800, 0, so index 2
    // is returned.
    if (score > bestScore) {
      best = i;
      bestScore = score;
    }
  }
  return best;
}

void InstallVideoMessageRoutines() {
  EconomyCalls.QueueVideoMessage = QueueVideoMessage;
  ProductionLinks.QueueDeliveryFilm = QueueDeliveryFilm;
  LevelPlayHooks.LevelLoaded = ResetVideoMessages;
  LevelPlayHooks.LevelPlaying = [](uint32_t firstFilm) {
    StartVideoMessageTimer();
    QueueLevelStartFilms(firstFilm);
  };
  LevelPlayHooks.LevelStopping = StopVideoMessageTimer;
  LevelPlayHooks.FrameStarted = RunVideoMessageTicks;
}
