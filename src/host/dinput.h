// Stand-in for DirectInput: the system mouse as a buffered device of relative
// data, one entry per axis movement, wheel turn or button change, 256 entries
// deep at most. Its input comes from SDL's mouse events and from the input
// script:
//   move DX DY     relative movement in mickeys (screen pixels)
//   down BUTTON    press of button 0 (left), 1 (right), 2 (middle) or 3
//   up BUTTON      its release
//   wheel STEPS    wheel turn, one step = 120 units, away from the user positive
// An acquired device that is exclusive and foreground loses the mouse when the
// program is deactivated and cannot be acquired again while it is inactive.
#pragma once

#include <cstdint>

#include "host/ddraw.h"
#include "host/window.h"

namespace host {

constexpr HRESULT DI_OK = 0;
constexpr HRESULT DI_BUFFEROVERFLOW = 1;
constexpr HRESULT DIERR_INVALIDPARAM = int32_t(0x80070057u);
constexpr HRESULT DIERR_OTHERAPPHASPRIO = int32_t(0x80070005u);
constexpr HRESULT DIERR_NOTACQUIRED = int32_t(0x8007000cu);
constexpr HRESULT DIERR_INPUTLOST = int32_t(0x8007001eu);
constexpr HRESULT DIERR_DEVICENOTREG = int32_t(0x80040154u);
constexpr HRESULT DIERR_OLDDIRECTINPUTVERSION = int32_t(0x8007047eu);

constexpr uint32_t DIRECTINPUT_VERSION_3 = 0x300;

constexpr uint32_t DISCL_EXCLUSIVE = 0x1;
constexpr uint32_t DISCL_NONEXCLUSIVE = 0x2;
constexpr uint32_t DISCL_FOREGROUND = 0x4;
constexpr uint32_t DISCL_BACKGROUND = 0x8;

constexpr uint32_t DIPH_DEVICE = 0;
constexpr uint32_t DIPROP_BUFFERSIZE = 1;
constexpr uint32_t DIMOUSE_BUFFER_LIMIT = 256;

// Offsets of the standard mouse data format.
constexpr uint32_t DIMOFS_X = 0;
constexpr uint32_t DIMOFS_Y = 4;
constexpr uint32_t DIMOFS_Z = 8;
constexpr uint32_t DIMOFS_BUTTON0 = 12;
constexpr uint32_t DIMOFS_BUTTON1 = 13;
constexpr uint32_t DIMOFS_BUTTON2 = 14;
constexpr uint32_t DIMOFS_BUTTON3 = 15;
constexpr uint32_t DIBUTTON_PRESSED = 0x80;
constexpr int32_t WHEEL_DELTA = 120;

struct DIDEVICEOBJECTDATA {
  uint32_t dwOfs;
  uint32_t dwData;  // axis delta (signed) or button state
  uint32_t dwTimeStamp;
  uint32_t dwSequence;
};

struct DIDATAFORMAT {
  uint32_t dwSize;
  uint32_t dwObjSize;
  uint32_t dwFlags;
  uint32_t dwDataSize;
  uint32_t dwNumObjs;
};
extern const DIDATAFORMAT c_dfDIMouse;  // relative axes, four buttons

struct DIPROPHEADER {
  uint32_t dwSize;
  uint32_t dwHeaderSize;
  uint32_t dwObj;
  uint32_t dwHow;
};
struct DIPROPDWORD {
  DIPROPHEADER diph;
  uint32_t dwData;
};

extern const GUID GUID_SysMouse;

struct MouseDeviceState;

class IDirectInputDevice {
 public:
  HRESULT SetDataFormat(const DIDATAFORMAT* format);
  HRESULT SetCooperativeLevel(HWND window, uint32_t flags);
  HRESULT SetProperty(uint32_t property, const DIPROPHEADER* header);
  HRESULT Acquire();
  HRESULT Unacquire();
  // Takes up to *count entries (of objectDataSize bytes each) from the buffer;
  // *count becomes the number taken.
  HRESULT GetDeviceData(uint32_t objectDataSize, DIDEVICEOBJECTDATA* data, uint32_t* count, uint32_t flags);
  uint32_t Release();

 private:
  friend class IDirectInput;
  IDirectInputDevice() = default;
  ~IDirectInputDevice() = default;
  MouseDeviceState* state_ = nullptr;
};

class IDirectInput {
 public:
  HRESULT CreateDevice(const GUID& device, IDirectInputDevice** created, void* outer);
  uint32_t Release();

 private:
  friend HRESULT DirectInputCreateA(HINSTANCE instance, uint32_t version, IDirectInput** object, void* outer);
  IDirectInput() = default;
  ~IDirectInput() = default;
};

HRESULT DirectInputCreateA(HINSTANCE instance, uint32_t version, IDirectInput** object, void* outer);

// The mouse's own input, as SDL and the script deliver it (also for tests).
void FeedMouseMotion(int32_t dx, int32_t dy);
void FeedMouseButton(uint32_t button, bool pressed);
void FeedMouseWheel(int32_t steps);

}  // namespace host
