/*
 * Reads the system mouse through DirectInput and turns its buffered entries into events for the
 * main thread. A timer calls the poll, which moves a clamped live position and puts events into a
 * ring; GetMouseEvent takes them out one at a time, finds double clicks and publishes the position
 * of the event taken. Live values therefore run ahead of the published ones until the ring is
 * drained. MouseBusy keeps the poll apart from code that moves the cursor, flushes the ring or
 * replaces the device. InitInputDriver must succeed before the flush and position slots of
 * MouseVectors do anything.
 */
#include "platform/mouse_input.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "host/dinput.h"
#include "platform/clock_locale.h"
#include "platform/error_vectors.h"
#include "platform/keyboard_input.h"
#include "platform/libraries.h"
#include "platform/program_entry.h"
#include "platform/startup_services.h"

std::atomic<int32_t> MouseX{0};
std::atomic<int32_t> MouseY{0};
std::atomic<int32_t> MouseWheel{0};
std::atomic<uint32_t> MouseButtons{0};
std::atomic<int32_t> MouseLiveX{0};
std::atomic<int32_t> MouseLiveY{0};
std::atomic<int32_t> MouseOvershoot[4] = {};
std::atomic<uint32_t> MouseTickCount{0};
SpinLockWord MouseBusy{0};
std::atomic<uint32_t> MouseEventsDropped{0};

CursorShapeRecord* CursorShapeTable = nullptr;
uint32_t CursorCount = 0;
std::atomic<uint32_t> CursorIndex{0};
std::atomic<int32_t> CursorShowCount{-1};
std::atomic<uint32_t> CursorAtEventPosition{0};
std::atomic<uint32_t> MouseRedrawCount{0};

namespace {

constexpr uint32_t POLL_ERROR_LIMIT = 16;
constexpr uint32_t MOUSE_BUFFER_ENTRIES = 256;
constexpr uint32_t BUTTON_GROUPS = 3;

// The number of the failed step is put into the error text, so these values are visible to the
// user.
enum : uint32_t {
  STEP_CREATE = 0,
  STEP_DEVICE = 1,
  STEP_FORMAT = 2,
  STEP_COOPERATION = 3,
  STEP_BUFFER = 4,
};

using DirectInputCreateRoutine = host::HRESULT (*)(host::HINSTANCE instance, uint32_t version,
                                                   host::IDirectInput** object, void* outer);
// Has to be set before OpenDevice runs; while it is null, OpenDevice reports STEP_CREATE.
DirectInputCreateRoutine DirectInputCreateEntry = nullptr;
host::IDirectInput* DirectInput = nullptr;
host::IDirectInputDevice* MouseDevice = nullptr;

// One producer (the poll, under MouseBusy), one consumer (the main thread).
MouseEvent EventRing[MOUSE_EVENT_RING_SIZE];
// Equal indexes mean an empty ring, so one slot stays unused and the ring holds at most 255
// events.
std::atomic<uint32_t> RingWrite{0};
std::atomic<uint32_t> RingRead{0};

// Owned by the poll.
uint32_t LiveButtons = 0;
// Wheel steps of the entry polled last, 0 when that entry was not a wheel turn.
int32_t LiveWheel = 0;
// The screen the poll clamps to, written by the cursor's mode-set hook.
std::atomic<int32_t> LimitWidth{0};
std::atomic<int32_t> LimitHeight{0};

// Main thread only. Before the first release of a group no press of it may
// count as a double click.
constexpr uint32_t NO_RELEASE_YET = 0u - DOUBLE_CLICK_TICKS;
// With 16 ticks the start value is 0xFFFFFFF0, so a press at tick 0 is 16 ticks after it in
// unsigned arithmetic, just outside the double-click window.
uint32_t LastReleaseTick[BUTTON_GROUPS] = {NO_RELEASE_YET, NO_RELEASE_YET, NO_RELEASE_YET};
int32_t LastPressX = 0;
int32_t LastPressY = 0;

// Waits until the lock is free. It is not recursive: a holder that calls this again spins forever,
// so routines run under the lock, such as OpenDevice and ReleaseDevice, must not take it.
void TakeMouseBusy() {
  while (MouseBusy.exchange(1) != 0) std::this_thread::yield();
}
void FreeMouseBusy() { MouseBusy.store(0); }

Status StepFailure(uint32_t step) {
  KernelVectors.FormatNumber(FORMAT_TERMINATE, 0, 10, 1, NumberValue{step}, ErrorParameterTexts[0]);
  return Failure(ERROR_DIRECTINPUT_STEP);
}

// The device goes before the DirectInput object that made it, and both pointers become null, so a
// second call does nothing and PollMouse sees that there is no device.
void ReleaseDevice() {
  if (MouseDevice) MouseDevice->Release();
  MouseDevice = nullptr;
  if (DirectInput) DirectInput->Release();
  DirectInput = nullptr;
}

// Steps 0 to 4 of the start-up and the acquire.
Status OpenDevice() {
  if (!DirectInputCreateEntry ||
      DirectInputCreateEntry(ProgramInstance, host::DIRECTINPUT_VERSION_3, &DirectInput, nullptr) != host::DI_OK)
    return StepFailure(STEP_CREATE);
  host::IDirectInputDevice* device = nullptr;
  if (DirectInput->CreateDevice(host::GUID_SysMouse, &device, nullptr) != host::DI_OK) return StepFailure(STEP_DEVICE);
  if (device->SetDataFormat(&host::c_dfDIMouse) != host::DI_OK) {
    device->Release();
    return StepFailure(STEP_FORMAT);
  }
  if (device->SetCooperativeLevel(MainWindow, host::DISCL_EXCLUSIVE | host::DISCL_FOREGROUND) != host::DI_OK) {
    device->Release();
    return StepFailure(STEP_COOPERATION);
  }
  // DirectInput keeps no buffered entries unless a buffer size is set, and GetDeviceData in the
  // poll depends on them. The size has to be set before the device is acquired.
  host::DIPROPDWORD buffer{{sizeof(host::DIPROPDWORD), sizeof(host::DIPROPHEADER), 0, host::DIPH_DEVICE},
                           MOUSE_BUFFER_ENTRIES};
  if (device->SetProperty(host::DIPROP_BUFFERSIZE, &buffer.diph) != host::DI_OK) {
    device->Release();
    return StepFailure(STEP_BUFFER);
  }
  device->Acquire();  // fails while the program is inactive; activation acquires it
  MouseDevice = device;
  return Success();
}

// Clamps the live position to the screen and records how far it pushed past.
void ClampLivePosition(int32_t& x, int32_t& y) {
  const int32_t width = LimitWidth.load(), height = LimitHeight.load();
  int32_t overshoot[4] = {0, 0, 0, 0};
  if (x >= width - 1) {
    overshoot[OVERSHOOT_RIGHT] = x - (width - 1) + 1;
    x = width - 1;
  }
  if (y >= height - 1) {
    overshoot[OVERSHOOT_BOTTOM] = y - (height - 1) + 1;
    y = height - 1;
  }
  if (x <= 0) {
    overshoot[OVERSHOOT_LEFT] = 1 - x;
    x = 0;
  }
  if (y <= 0) {
    overshoot[OVERSHOOT_TOP] = 1 - y;
    y = 0;
  }
  for (uint32_t i = 0; i < 4; ++i) MouseOvershoot[i].store(overshoot[i]);
}

// The event of one buffered entry; false for entries that make none.
bool EventOf(const host::DIDEVICEOBJECTDATA& data, uint32_t& type, int32_t& x, int32_t& y) {
  const bool pressed = (data.dwData & host::DIBUTTON_PRESSED) != 0;
  const auto button = [&](uint32_t down, uint32_t up, uint32_t bit) {
    type = pressed ? down : up;
    LiveButtons = pressed ? (LiveButtons | bit) : (LiveButtons & ~bit);
  };
  // Cleared for each entry, so a wheel turn is carried by its own event and not repeated by the
  // moves and clicks after it.
  LiveWheel = 0;
  switch (data.dwOfs) {
    case host::DIMOFS_X: x += int32_t(data.dwData), type = MOUSE_MOVE; return true;
    case host::DIMOFS_Y: y += int32_t(data.dwData), type = MOUSE_MOVE; return true;
    // Integer division: a turn smaller than one WHEEL_DELTA makes an event with 0 steps.
    case host::DIMOFS_Z: LiveWheel = int32_t(data.dwData) / host::WHEEL_DELTA, type = MOUSE_MOVE; return true;
    case host::DIMOFS_BUTTON0: button(MOUSE_BUTTON0_DOWN, MOUSE_BUTTON0_UP, MOUSE_BIT_BUTTON0); return true;
    case host::DIMOFS_BUTTON1: button(MOUSE_BUTTON1_DOWN, MOUSE_BUTTON1_UP, MOUSE_BIT_BUTTON1); return true;
    // Both buttons share one bit and one pair of event types, so releasing either clears the bit
    // even if the other is still down.
    case host::DIMOFS_BUTTON2:
    case host::DIMOFS_BUTTON3: button(MOUSE_BUTTON23_DOWN, MOUSE_BUTTON23_UP, MOUSE_BIT_BUTTON23); return true;
    default: return false;
  }
}

// A full ring keeps the unread events and drops the new one.
void QueueEvent(const MouseEvent& event) {
  const uint32_t write = RingWrite.load(std::memory_order_relaxed);
  const uint32_t next = (write + 1) % MOUSE_EVENT_RING_SIZE;
  if (next == RingRead.load(std::memory_order_acquire)) {
    MouseEventsDropped.fetch_add(1);
    return;
  }
  EventRing[write] = event;
  // The release store comes after the event is written, so a reader that sees the new index also
  // sees the complete event.
  RingWrite.store(next, std::memory_order_release);
}

// Index into LastReleaseTick. The default takes in everything but buttons 0 and 1, so it is meant
// for button events only.
uint32_t GroupOf(uint32_t type) {
  switch (type) {
    case MOUSE_BUTTON0_DOWN:
    case MOUSE_BUTTON0_UP: return 0;
    case MOUSE_BUTTON1_DOWN:
    case MOUSE_BUTTON1_UP: return 1;
    default: return 2;
  }
}

int32_t Distance(int32_t a, int32_t b) { return a > b ? a - b : b - a; }

// The next frame of an animation running from first to last.
int32_t NextFrame(int32_t current, int32_t first, int32_t last) {
  return (current >= last || current < first) ? first : current + 1;
}

void PublishPosition(int32_t x, int32_t y, int32_t wheel) {
  MouseX.store(x);
  MouseY.store(y);
  MouseWheel.store(wheel);
}

// Stand in for the real routines until the device is open, so callers can use the table without
// testing for null.
void NoMouseFlush() {}
void NoMousePosition(int32_t, int32_t) {}

// Activation: the lock bits from the toggles, and no keys of the time before.
void RebuildKeysOnActivation() {
  if (MouseDevice == nullptr) return;
  RebuildLockKeyState();
  FlushKeyQueue();
}

}  // namespace

// Slots 0 and 2 are filled at start-up; the window system tells the driver is
// running by slot 2.
constexpr MouseVectorTable STARTING_MOUSE_VECTORS = {
    .FlushMouseEvents = NoMouseFlush,
    .SetMouseCursor = SetMouseCursor,
    .SetMousePosition = NoMousePosition,
    .GetMouseEvent = GetMouseEvent,
};
MouseVectorTable MouseVectors = STARTING_MOUSE_VECTORS;

// The pressed frame advances only together with the normal one: when the normal frame stays the
// same, the function returns before touching it. The record fields are plain integers, so
// atomic_ref makes the accesses to them atomic.
bool AdvanceCursorFrames() {
  const uint32_t index = CursorIndex.load();
  if (CursorShapeTable == nullptr || index >= CursorCount) return false;
  CursorShapeRecord& shape = CursorShapeTable[index];
  std::atomic_ref<int32_t> normal(shape.NormalFrame), pressed(shape.PressedFrame);
  const int32_t nextNormal = NextFrame(normal.load(), shape.FirstFrame, shape.LastFrame);
  if (nextNormal == normal.load()) return false;
  normal.store(nextNormal);
  pressed.store(NextFrame(pressed.load(), shape.FirstPressedFrame, shape.LastPressedFrame));
  return true;
}

void SetMouseLimits(int32_t width, int32_t height) {
  LimitWidth.store(width);
  LimitHeight.store(height);
}

// Must be called from the main thread, the ring's only reader. A double click is a press less than
// 16 ticks after the last release of the same group and at most 4 pixels per axis from the last
// press of any button. After a release at tick 100, a press at 115 counts and one at 116 does not.
// The unsigned difference stays right when the tick counter wraps.
std::optional<MouseEventTaken> GetMouseEvent() {
  const uint32_t read = RingRead.load(std::memory_order_relaxed);
  if (read == RingWrite.load(std::memory_order_acquire)) return std::nullopt;
  // Copied before RingRead moves on, because the poll may reuse the slot from then on.
  const MouseEvent event = EventRing[read];
  RingRead.store((read + 1) % MOUSE_EVENT_RING_SIZE, std::memory_order_release);
  uint32_t buttons = event.Buttons;
  const bool down = event.Type >= MOUSE_BUTTON0_DOWN && event.Type <= MOUSE_BUTTON1_DOWN;
  const bool up = event.Type >= MOUSE_BUTTON0_UP && event.Type <= MOUSE_BUTTON1_UP;
  if (down && event.Tick - LastReleaseTick[GroupOf(event.Type)] < DOUBLE_CLICK_TICKS &&
      Distance(event.X, LastPressX) <= DOUBLE_CLICK_DISTANCE && Distance(event.Y, LastPressY) <= DOUBLE_CLICK_DISTANCE)
    buttons |= MOUSE_DOUBLE_CLICK;
  if (up) LastReleaseTick[GroupOf(event.Type)] = event.Tick;
  PublishPosition(event.X, event.Y, event.Wheel);
  // Stores the plain button bits; the double-click flag goes only into the returned value.
  MouseButtons.store(event.Buttons);
  if (down) {
    LastPressX = event.X;
    LastPressY = event.Y;
  }
  return MouseEventTaken{event.Type, buttons};
}

// Drops the unread events by moving the read index up to the write index, and publishes the live
// position so that their motion is not lost. The lock keeps the poll from adding events in
// between.
void FlushMouseEvents() {
  TakeMouseBusy();
  PublishPosition(MouseLiveX.load(), MouseLiveY.load(), LiveWheel);
  RingRead.store(RingWrite.load(std::memory_order_acquire), std::memory_order_release);
  FreeMouseBusy();
}

Status SetMouseCursor(uint32_t shape) {
  if (shape >= CursorCount) return Failure(ERROR_CURSOR_SHAPE);
  CursorIndex.store(shape);
  return Success();
}

void SetMousePosition(int32_t x, int32_t y) {
  TakeMouseBusy();
  // Events already queued were placed from the old position; moved along with
  // the cursor, the jump itself is never read as motion. The poll that writes
  // the ring is held off by MouseBusy; the reader is this thread.
  const int32_t dx = x - MouseLiveX.load(), dy = y - MouseLiveY.load();
  const uint32_t write = RingWrite.load(std::memory_order_acquire);
  for (uint32_t i = RingRead.load(std::memory_order_relaxed); i != write; i = (i + 1) % MOUSE_EVENT_RING_SIZE) {
    EventRing[i].X += dx;
    EventRing[i].Y += dy;
  }
  MouseLiveX.store(x);
  MouseLiveY.store(y);
  LiveWheel = 0;
  PublishPosition(x, y, 0);
  FreeMouseBusy();
}

// Gives up at once when the lock is taken instead of waiting; the entries stay in the device
// buffer for the next poll.
void PollMouse() {
  if (MouseBusy.exchange(1) != 0) return;
  if (MouseDevice == nullptr) {
    FreeMouseBusy();
    return;
  }
  uint32_t taken = 0, errors = 0;
  int32_t x = MouseLiveX.load(), y = MouseLiveY.load();
  for (;;) {
    host::DIDEVICEOBJECTDATA data{};
    uint32_t count = 1;
    // Asks for one entry at a time, and flags of 0 remove it from the buffer. A buffer overflow
    // still delivers valid data, so it is handled like success.
    const host::HRESULT result = MouseDevice->GetDeviceData(sizeof data, &data, &count, 0);
    if (result != host::DI_OK && result != host::DI_BUFFEROVERFLOW) {
      // Input is lost when another program takes the foreground. A successful reacquire retries
      // without counting as an error; other failures end this poll at the sixteenth.
      if (result == host::DIERR_INPUTLOST && MouseDevice->Acquire() == host::DI_OK) continue;
      if (++errors >= POLL_ERROR_LIMIT) break;
      continue;
    }
    if (count == 0) break;
    ++taken;
    uint32_t type = MOUSE_MOVE;
    if (!EventOf(data, type, x, y)) continue;
    // x and y come back clamped, so motion away from an edge takes effect at once however far the
    // mouse was pushed beyond it.
    ClampLivePosition(x, y);
    MouseLiveX.store(x);
    MouseLiveY.store(y);
    QueueEvent(MouseEvent{type, LiveButtons, x, y, LiveWheel, MouseTickCount.load()});
  }
  // Counts every entry taken, including those that made no event.
  MouseRedrawCount.fetch_add(taken);
  FreeMouseBusy();
}

void RecreateMouseDevice() {
  TakeMouseBusy();
  // With a button down the device is kept: LiveButtons follows the entries polled, and the release
  // has to arrive to clear the bit.
  if (LiveButtons == 0) {
    ReleaseDevice();
    IgnoreFailure(OpenDevice());  // a failure leaves no device until the next attempt
  }
  FreeMouseBusy();
}

void AcquireMouseDevice() {
  if (MouseDevice) MouseDevice->Acquire();
}

void UnacquireMouseDevice() {
  if (MouseDevice) MouseDevice->Unacquire();
}

Status CreateMouseDevice() {
  DirectInputCreateEntry = host::DirectInputCreateA;
  return OpenDevice();
}

// The order matters: OpenDevice needs the resolved entry, and the timer starts only once there is
// a device to poll. If OpenDevice fails, the timer, vectors and hooks are left as they were and
// the caller gets the step's error.
Status InitInputDriver() {
  Result<host::HMODULE> library = LoadTrackedLibrary("DINPUT");
  FatalErrorVector(library);
  host::FARPROC create = nullptr;
  FatalErrorVector(ResolveProcAddress(&create, library.value, "DirectInputCreateA"));
  DirectInputCreateEntry = reinterpret_cast<DirectInputCreateRoutine>(create);
  host::SetCursor(nullptr);
  if (Status opened = OpenDevice(); opened.Failed()) return opened;
  KernelVectors.TimerVectors.StartTimer(MOUSE_POLL_HZ, PollMouse);
  MouseVectors.FlushMouseEvents = FlushMouseEvents;
  MouseVectors.SetMousePosition = SetMousePosition;
  RebuildLockKeyState();
  InputHooks = {
      .AcquireMouse = AcquireMouseDevice,
      .UnacquireMouse = UnacquireMouseDevice,
      .RebuildLockKeyState = RebuildKeysOnActivation,
      .HandleKeyDown = HandleKeyDown,
      .HandleKeyUp = HandleKeyUp,
      .HandleCharMessage = HandleCharMessage,
      .ShouldTranslateKey = ShouldTranslateKey,
  };
  return Success();
}

// The timer stops first so that no new poll begins; taking the lock then waits for one still
// running before the device is released.
void ShutdownInputDriver() {
  KernelVectors.TimerVectors.StopTimer(PollMouse);
  TakeMouseBusy();
  ReleaseDevice();
  FreeMouseBusy();
  host::SetCursor(host::LoadCursorA(nullptr, host::IDC_ARROW));
}

// Takes no lock and clears MouseBusy itself, so no poll may be running and the timer must be
// stopped.
void ResetMouseInput() {
  ReleaseDevice();
  DirectInputCreateEntry = nullptr;
  RingWrite = RingRead = 0;
  LiveButtons = 0;
  LiveWheel = 0;
  LimitWidth = LimitHeight = 0;
  for (uint32_t& tick : LastReleaseTick) tick = NO_RELEASE_YET;
  LastPressX = LastPressY = 0;
  MouseRedrawCount = 0;
  MouseX = MouseY = MouseWheel = 0;
  MouseButtons = 0;
  MouseLiveX = MouseLiveY = 0;
  for (auto& o : MouseOvershoot) o = 0;
  MouseTickCount = 0;
  MouseBusy = 0;
  MouseEventsDropped = 0;
  CursorShapeTable = nullptr;
  CursorCount = 0;
  CursorIndex = 0;
  CursorShowCount = -1;
  CursorAtEventPosition = 0;
  MouseVectors = STARTING_MOUSE_VECTORS;
}
