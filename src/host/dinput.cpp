/*
 * Turns mouse movement, buttons and wheel steps into queued entries that each device hands out on
 * request. SDL events and script lines both go through the Feed functions into Append, which
 * copies an entry to every acquired device with a buffer, and GetDeviceData drains that buffer.
 * The devices share one hub, whose mutex guards their state as well as its own lists. A device
 * needs SetDataFormat before Acquire succeeds, and a buffer size above 0 before it receives
 * entries. Changes to SDL's relative mode are only noted under the mutex and carried out later by
 * a pump hook.
 */
#include "host/dinput.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "host/input_script.h"

namespace host {

// The 16 data bytes are three 4-byte axes and four 1-byte buttons, which also makes the 7 objects.
const DIDATAFORMAT c_dfDIMouse = {24, 16, 2, 16, 7};
const GUID GUID_SysMouse = {0x6f1d2b60, 0xd5a0, 0x11cf, {0xbf, 0xc7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

struct MouseDeviceState {
  bool formatSet = false;
  uint32_t level = 0;
  uint32_t bufferSize = 0;
  bool acquired = false;
  bool lostReported = true;  // a loss is told once, at the next read
  bool overflowed = false;
  std::deque<DIDEVICEOBJECTDATA> buffer;
};

namespace {

// The device pointers are not owned here: IDirectInputDevice::Release removes its state from the
// list before deleting it.
struct MouseHub {
  std::mutex mutex;
  std::vector<MouseDeviceState*> devices;
  // The one physical mouse: what a released device had not yet delivered goes
  // to the next device acquired, so re-creating the device loses no input.
  std::deque<DIDEVICEOBJECTDATA> unread;
  bool active = true;
  uint32_t sequence = 0;
  bool hooksAdded = false;
  // -1 means there is nothing to apply, 0 turns relative mode off and 1 turns it on.
  std::atomic<int> relativeWanted{-1};  // applied to SDL on the main thread
};

MouseHub& Hub() {
  static MouseHub hub;
  return hub;
}

// The foreground flag alone decides, whether access is exclusive or not.
bool ForegroundExclusive(const MouseDeviceState& s) { return (s.level & DISCL_FOREGROUND) != 0; }

// Under the hub mutex.
void UpdateRelativeMode(MouseHub& hub) {
  bool any = false;
  for (const MouseDeviceState* s : hub.devices) any |= s->acquired && (s->level & DISCL_EXCLUSIVE) != 0;
  hub.relativeWanted = any ? 1 : 0;
}

void Append(uint32_t offset, uint32_t data) {
  MouseHub& hub = Hub();
  std::lock_guard lock(hub.mutex);
  // Counted once per event, before the loop, so that all devices see the same number for it;
  // events that no device takes still use one up.
  const uint32_t sequence = ++hub.sequence;
  for (MouseDeviceState* s : hub.devices) {
    if (!s->acquired || s->bufferSize == 0) continue;
    if (s->buffer.size() >= s->bufferSize) {
      s->overflowed = true;  // the newest entries are dropped
      continue;
    }
    s->buffer.push_back({offset, data, HostTickMs(), sequence});
  }
}

void OnActivation(bool active) {
  MouseHub& hub = Hub();
  std::lock_guard lock(hub.mutex);
  hub.active = active;
  // Cleared in both directions, so that input from before a switch is not delivered after it.
  hub.unread.clear();
  if (active) return;
  for (MouseDeviceState* s : hub.devices)
    if (s->acquired && ForegroundExclusive(*s)) {
      s->acquired = false;
      // Arms the single DIERR_INPUTLOST of GetDeviceData. The device stays unacquired on
      // reactivation until the program calls Acquire again.
      s->lostReported = false;
      s->buffer.clear();
    }
  UpdateRelativeMode(hub);
}

void ApplyRelativeMode() {
  // Taking the value and leaving -1 in one step applies each request once, and a request stored
  // meanwhile waits for the next pump.
  const int wanted = Hub().relativeWanted.exchange(-1);
  if (wanted >= 0 && HasRealDisplay()) SDL_SetRelativeMouseMode(wanted ? SDL_TRUE : SDL_FALSE);
}

uint32_t ButtonOf(uint8_t sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return 3;
  }
}

void OnSdlEvent(const void* raw) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
  switch (e.type) {
    case SDL_MOUSEMOTION: FeedMouseMotion(e.motion.xrel, e.motion.yrel); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: FeedMouseButton(ButtonOf(e.button.button), e.type == SDL_MOUSEBUTTONDOWN); break;
    // SDL reverses the sign for a flipped wheel; negating it keeps "away from the user" positive.
    case SDL_MOUSEWHEEL: FeedMouseWheel(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y); break;
    default: break;
  }
}

bool OnScriptEvent(const ScriptEvent& e) {
  const auto arg = [&](int i) { return e.argCount > i ? e.args[i] : 0; };
  if (e.name == "move") FeedMouseMotion(arg(0), arg(1));
  else if (e.name == "down") FeedMouseButton(uint32_t(arg(0)), true);
  else if (e.name == "up") FeedMouseButton(uint32_t(arg(0)), false);
  else if (e.name == "wheel") FeedMouseWheel(arg(0));
  else return false;
  return true;
}

void AddHooks() {
  MouseHub& hub = Hub();
  std::lock_guard lock(hub.mutex);
  // The hooks serve the whole process; adding them again for a second IDirectInput would enter
  // each event twice.
  if (hub.hooksAdded) return;
  hub.hooksAdded = true;
  AddActivationObserver(OnActivation);
  AddSdlEventSink(OnSdlEvent);
  AddPumpHook(ApplyRelativeMode);
  AddScriptEventSink(OnScriptEvent);
}

}  // namespace

// A diagonal movement becomes two entries with their own sequence numbers, and an axis that did
// not move gives none. The cast keeps the sign bits: -3 is stored as 0xFFFFFFFD.
void FeedMouseMotion(int32_t dx, int32_t dy) {
  if (dx) Append(DIMOFS_X, uint32_t(dx));
  if (dy) Append(DIMOFS_Y, uint32_t(dy));
}

void FeedMouseButton(uint32_t button, bool pressed) {
  if (button > 3) return;
  Append(DIMOFS_BUTTON0 + button, pressed ? DIBUTTON_PRESSED : 0);
}

void FeedMouseWheel(int32_t steps) {
  if (steps) Append(DIMOFS_Z, uint32_t(steps * WHEEL_DELTA));
}

HRESULT IDirectInputDevice::SetDataFormat(const DIDATAFORMAT* format) {
  if (!format || format->dwDataSize != c_dfDIMouse.dwDataSize) return DIERR_INVALIDPARAM;
  std::lock_guard lock(Hub().mutex);
  state_->formatSet = true;
  return DI_OK;
}

HRESULT IDirectInputDevice::SetCooperativeLevel(HWND window, uint32_t flags) {
  // Exactly one flag of each pair must be set: exclusive with foreground (0x5) passes, exclusive
  // with nonexclusive (0x3) fails.
  const bool oneMode = ((flags & DISCL_EXCLUSIVE) != 0) != ((flags & DISCL_NONEXCLUSIVE) != 0);
  const bool oneScope = ((flags & DISCL_FOREGROUND) != 0) != ((flags & DISCL_BACKGROUND) != 0);
  if (!window || !oneMode || !oneScope) return DIERR_INVALIDPARAM;
  std::lock_guard lock(Hub().mutex);
  state_->level = flags;
  return DI_OK;
}

HRESULT IDirectInputDevice::SetProperty(uint32_t property, const DIPROPHEADER* header) {
  if (property != DIPROP_BUFFERSIZE || !header || header->dwSize != sizeof(DIPROPDWORD) ||
      header->dwHow != DIPH_DEVICE)
    return DIERR_INVALIDPARAM;
  // The cast relies on the dwSize check above and on the header being the first member of
  // DIPROPDWORD.
  const uint32_t size = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
  if (size > DIMOUSE_BUFFER_LIMIT) return DIERR_INVALIDPARAM;
  std::lock_guard lock(Hub().mutex);
  state_->bufferSize = size;
  return DI_OK;
}

HRESULT IDirectInputDevice::Acquire() {
  MouseHub& hub = Hub();
  std::lock_guard lock(hub.mutex);
  if (!state_->formatSet) return DIERR_INVALIDPARAM;
  if (ForegroundExclusive(*state_) && !hub.active) return DIERR_OTHERAPPHASPRIO;
  state_->acquired = true;
  state_->lostReported = true;
  // The oldest undelivered entries move over first. What does not fit is dropped below, so with a
  // buffer size of 0 nothing is carried over.
  while (!hub.unread.empty() && state_->buffer.size() < state_->bufferSize) {
    state_->buffer.push_back(hub.unread.front());
    hub.unread.pop_front();
  }
  hub.unread.clear();
  UpdateRelativeMode(hub);
  return DI_OK;
}

HRESULT IDirectInputDevice::Unacquire() {
  MouseHub& hub = Hub();
  std::lock_guard lock(hub.mutex);
  state_->acquired = false;
  // Giving the device up is no loss, so the next read returns DIERR_NOTACQUIRED, not
  // DIERR_INPUTLOST.
  state_->lostReported = true;
  state_->buffer.clear();
  UpdateRelativeMode(hub);
  return DI_OK;
}

HRESULT IDirectInputDevice::GetDeviceData(uint32_t objectDataSize, DIDEVICEOBJECTDATA* data, uint32_t* count,
                                          uint32_t) {
  if (objectDataSize != sizeof(DIDEVICEOBJECTDATA) || !count || (!data && *count)) return DIERR_INVALIDPARAM;
  std::lock_guard lock(Hub().mutex);
  if (!state_->acquired) {
    *count = 0;
    if (!state_->lostReported) {
      state_->lostReported = true;
      return DIERR_INPUTLOST;
    }
    return DIERR_NOTACQUIRED;
  }
  const uint32_t taken = std::min<uint32_t>(*count, uint32_t(state_->buffer.size()));
  for (uint32_t i = 0; i < taken; ++i) {
    data[i] = state_->buffer.front();
    state_->buffer.pop_front();
  }
  *count = taken;
  // The overflow is told once, together with the entries taken by this call.
  if (state_->overflowed) {
    state_->overflowed = false;
    return DI_BUFFEROVERFLOW;
  }
  return DI_OK;
}

uint32_t IDirectInputDevice::Release() {
  MouseHub& hub = Hub();
  {
    std::lock_guard lock(hub.mutex);
    // Once the state is off the list, Append can no longer reach it, so it can be deleted outside
    // the lock.
    hub.devices.erase(std::remove(hub.devices.begin(), hub.devices.end(), state_), hub.devices.end());
    if (state_->acquired) hub.unread.insert(hub.unread.end(), state_->buffer.begin(), state_->buffer.end());
    UpdateRelativeMode(hub);
  }
  delete state_;
  delete this;
  return 0;
}

HRESULT IDirectInput::CreateDevice(const GUID& device, IDirectInputDevice** created, void*) {
  if (!created) return DIERR_INVALIDPARAM;
  *created = nullptr;
  if (!(device == GUID_SysMouse)) return DIERR_DEVICENOTREG;
  auto* d = new IDirectInputDevice;
  d->state_ = new MouseDeviceState;
  {
    std::lock_guard lock(Hub().mutex);
    Hub().devices.push_back(d->state_);
  }
  *created = d;
  return DI_OK;
}

// Devices hold no pointer to this object and go on working after it is gone.
uint32_t IDirectInput::Release() {
  delete this;
  return 0;
}

HRESULT DirectInputCreateA(HINSTANCE, uint32_t version, IDirectInput** object, void*) {
  if (!object) return DIERR_INVALIDPARAM;
  *object = nullptr;
  if (version < DIRECTINPUT_VERSION_3) return DIERR_OLDDIRECTINPUTVERSION;
  AddHooks();
  *object = new IDirectInput;
  return DI_OK;
}

}  // namespace host
