// The mouse: the buffered system mouse polled into a queue of events with an
// absolute, clamped position, double clicks, and the shapes of the game's own
// animated cursor (graphics/mouse_cursor.h draws it).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/kernel_vectors.h"
#include "platform/result.h"

constexpr uint32_t ERROR_DIRECTINPUT_STEP = 0x25;
constexpr uint32_t ERROR_CURSOR_SHAPE = 0x2d;

// Event types.
enum : uint32_t {
  MOUSE_MOVE = 0,  // also a wheel turn
  MOUSE_BUTTON0_DOWN = 1,
  MOUSE_BUTTON23_DOWN = 2,
  MOUSE_BUTTON1_DOWN = 3,
  MOUSE_BUTTON0_UP = 5,
  MOUSE_BUTTON23_UP = 6,
  MOUSE_BUTTON1_UP = 7,
};
// Button bits.
constexpr uint32_t MOUSE_BIT_BUTTON0 = 1;
constexpr uint32_t MOUSE_BIT_BUTTON23 = 2;
constexpr uint32_t MOUSE_BIT_BUTTON1 = 4;
constexpr uint32_t MOUSE_ALL_BUTTONS = 7;
constexpr uint32_t MOUSE_DOUBLE_CLICK = 0x80000000u;

constexpr uint32_t MOUSE_EVENT_RING_SIZE = 256;
constexpr uint32_t MOUSE_POLL_HZ = 64;
constexpr uint32_t DOUBLE_CLICK_TICKS = 16;
constexpr int32_t DOUBLE_CLICK_DISTANCE = 4;

struct MouseEvent {
  uint32_t Type;
  uint32_t Buttons;  // after the event
  int32_t X;
  int32_t Y;
  int32_t Wheel;  // steps of this event
  uint32_t Tick;  // MouseTickCount when it was made
};
static_assert(sizeof(MouseEvent) == 24);

// One shape of "engine\mouse.dat" (a bare array of them).
struct CursorShapeRecord {
  int32_t HotspotX;
  int32_t HotspotY;
  int32_t FirstFrame;
  int32_t LastFrame;
  int32_t FirstPressedFrame;
  int32_t LastPressedFrame;
  int32_t NormalFrame;   // current
  int32_t PressedFrame;  // current
};
static_assert(sizeof(CursorShapeRecord) == 32);

struct MouseEventTaken {
  uint32_t Type;
  uint32_t Buttons;  // with MOUSE_DOUBLE_CLICK for a double click
};

struct MouseVectorTable {
  void (*FlushMouseEvents)();
  Status (*SetMouseCursor)(uint32_t shape);
  void (*SetMousePosition)(int32_t x, int32_t y);
  std::optional<MouseEventTaken> (*GetMouseEvent)();  // none when the queue is empty
};
extern MouseVectorTable MouseVectors;

enum : uint32_t { OVERSHOOT_LEFT = 0, OVERSHOOT_RIGHT = 1, OVERSHOOT_TOP = 2, OVERSHOOT_BOTTOM = 3 };

// State read from both threads is atomic: the poll may run on the timer thread
// or the main thread, the cursor redraw on the timer thread.
extern std::atomic<int32_t> MouseX;  // published: of the last event taken
extern std::atomic<int32_t> MouseY;
extern std::atomic<int32_t> MouseWheel;
extern std::atomic<uint32_t> MouseButtons;
extern std::atomic<int32_t> MouseLiveX;  // live: of the last event polled
extern std::atomic<int32_t> MouseLiveY;
extern std::atomic<int32_t> MouseOvershoot[4];
extern std::atomic<uint32_t> MouseTickCount;
extern SpinLockWord MouseBusy;
extern std::atomic<uint32_t> MouseEventsDropped;  // events the full ring had no room for

extern CursorShapeRecord* CursorShapeTable;
extern uint32_t CursorCount;
extern std::atomic<uint32_t> CursorIndex;
extern std::atomic<int32_t> CursorShowCount;  // drawn while 0 or more
extern std::atomic<uint32_t> CursorAtEventPosition;
// Events polled since the cursor was last drawn; the cursor animation redraws
// while it is not 0 and clears it.
extern std::atomic<uint32_t> MouseRedrawCount;

std::optional<MouseEventTaken> GetMouseEvent();
void FlushMouseEvents();
Status SetMouseCursor(uint32_t shape);
void SetMousePosition(int32_t x, int32_t y);
void PollMouse();
// Advances the frames of the current shape; true when the normal frame changed.
bool AdvanceCursorFrames();
// The screen the poll clamps the position to.
void SetMouseLimits(int32_t width, int32_t height);
void RecreateMouseDevice();
void AcquireMouseDevice();
void UnacquireMouseDevice();

// Start and stop (also declared with the other start routines).
Status InitInputDriver();
void ShutdownInputDriver();

// For tests: the device made as InitInputDriver makes it (without the library
// lookup and the timers), and everything back to the start.
Status CreateMouseDevice();
void ResetMouseInput();
