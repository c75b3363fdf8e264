// Video messages: short films that announce events to the local player in the
// side panel's video window, queued four deep by priority and played one frame
// a tick by a 10 Hz clock; and the score that picks the level music fitting
// the player's situation.
//
// Threads: the 10 Hz timer only counts due ticks (an atomic word). The ticks
// run on the main thread, holding GameLock, at the start of each game-window
// frame, so the queue, the window fields, the movie player and the file
// services' error texts are only ever touched by the main thread.
#pragma once

#include <atomic>
#include <cstdint>

struct GfxResource;
struct ModuleType;
struct WorldView;

constexpr uint32_t VIDEO_QUEUE_SLOTS = 4;
constexpr uint32_t VIDEO_TICK_HZ = 10;
constexpr uint32_t VIDEO_HIDE_TICKS = 640;        // the jump stays offered 64 s after its film
constexpr uint32_t VIDEO_FILM_TICKS_PER_FRAME = 10;  // a late frame catches up at most one second of film
constexpr uint32_t VIDEO_FILM_LIMIT = 999;        // three digits in the file name
constexpr uint32_t VIDEO_PANEL_FRAME = 0x25;      // the panel picture shown while no film plays
constexpr uint32_t VIDEO_START_FILMS = 5;
constexpr uint32_t VIDEO_START_PRIORITY = 1;      // only the level start queues at this priority

// Cursor shapes of the video window.
constexpr int32_t VIDEO_CURSOR_NONE = 0;
constexpr int32_t VIDEO_CURSOR_JUMP_OFFERED = 7;
constexpr int32_t VIDEO_CURSOR_AT_EVENT = 0x1B;

// Jump kinds of a message.
enum : uint32_t {
  VIDEO_JUMP_NONE = 0,
  VIDEO_JUMP_CAMERA = 1,
  VIDEO_JUMP_SELECT_BUILDING = 2,
  VIDEO_JUMP_CAMERA_STORED = 3,  // as a camera jump, and the place becomes the last event position
};

struct VideoMessage {
  uint32_t Film;
  uint32_t Priority;  // higher is more urgent; 0 = empty slot
  int32_t EventX, EventY;
  int32_t Yaw;        // the camera yaw the jump looks with
  int32_t Pitch;      // carried, not used by the jump
  uint32_t Reserved;
  uint32_t JumpKind;
};
static_assert(sizeof(VideoMessage) == 32);

// Words 3 to 8 of the message most recently started.
struct CurrentVideoMessage {
  int32_t EventX, EventY;
  int32_t Yaw, Pitch;
  uint32_t Reserved;
  uint32_t JumpKind;
};

struct VideoWindowRecord {
  VideoMessage Queue[VIDEO_QUEUE_SLOTS];  // most urgent first, empty slots trail
  CurrentVideoMessage Current;
  int32_t LastEventX, LastEventY;
  bool CameraSaved;  // a jump of this level saved the camera to return to
  // What the window shows: the movie image (frame 0) while a film plays, else
  // PanelImage at VIDEO_PANEL_FRAME (Image stays null then: the screen draws
  // its own panel picture).
  bool FilmShown;
  uint32_t Film;  // the number of the film shown, 0 while none plays
  GfxResource* Image;
  uint32_t Frame;
  int32_t CursorShape;
  // The level start's films that wait for room in the queue, head first.
  uint32_t StartFilms[VIDEO_START_FILMS];
  uint32_t StartFilmCount;
};
extern VideoWindowRecord VideoWindow;
extern uint32_t VideoHideCountdown;
extern std::atomic<uint32_t> VideoTicksDue;

// Inserted before the first slot of strictly lower priority; the last slot
// falls off. Film 0, priority 0 and films past 999 are not queued.
void QueueVideoMessage(uint32_t film, uint32_t priority, int32_t x, int32_t y, int32_t yaw, int32_t pitch,
                       uint32_t reserved, uint32_t kind);
// The level start's five films n to n + 4 (none for 0), fed into the queue
// whenever its last slot is free, so none is dropped.
void QueueLevelStartFilms(uint32_t first);
// One tick of the video window (main thread, GameLock held).
void VideoMessageTick();
// The 10 Hz timer routine: counts a due tick, nothing else.
void OnVideoMessageTimer();
// The ticks counted since the last call: the hide countdown counts every one,
// films advance by at most VIDEO_FILM_TICKS_PER_FRAME.
void RunVideoMessageTicks();
// Queue, window and countdown cleared (level start and load).
void ResetVideoMessages();
// The timer from the end of the level's loading; stopping it also closes a
// film still playing, so that the end movie can open.
void StartVideoMessageTimer();
void StopVideoMessageTimer();

// The delivery film of a producer for the view's player: the root type's
// first-time film on its first delivery, its repeat film afterwards.
void QueueDeliveryFilm(const ModuleType* root, uint32_t priority, int32_t x, int32_t y, int32_t heading,
                       uint32_t kind);

// How well music number n fits the view player's forces (0 for n = 0).
int32_t ScoreMusicTrack(uint32_t musicNumber, WorldView* view);
// The first of the level's four music numbers with the highest score above
// 0, or -1 when none scores above 0.
int32_t PickMusicTrack(const uint32_t numbers[4], WorldView* view);

// Fills the economy's, the producers' and the level session's calls.
void InstallVideoMessageRoutines();
