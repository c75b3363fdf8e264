// The DirectDraw display driver: the lists of display devices and modes, the
// mode set that opens a device in exclusive full-screen mode and fills the
// depth-dependent drawing slots, and the lock of the back buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/graphics_vectors.h"
#include "host/d3d.h"
#include "host/ddraw.h"
#include "platform/result.h"

constexpr uint32_t ERROR_NO_DISPLAY_DEVICE = 0x17;
constexpr uint32_t ERROR_NO_DISPLAY_MODE = 0x18;
constexpr uint32_t ERROR_DIRECTDRAW_OPEN = 0x19;
constexpr uint32_t ERROR_DISPLAY_MODE_SET = 0x1a;
constexpr uint32_t ERROR_DISPLAY_SURFACE = 0x1b;
constexpr uint32_t ERROR_DISPLAY_PIXEL_FORMAT = 0x1c;
constexpr uint32_t ERROR_DIRECT3D_OPEN = 0x1d;
constexpr uint32_t ERROR_DEPTH_BUFFER = 0x1e;
constexpr uint32_t ERROR_DIRECT3D_DEVICE = 0x1f;
constexpr uint32_t ERROR_DIRECT3D_VIEWPORT = 0x20;
constexpr uint32_t ERROR_TEXTURE_FORMAT = 0x21;

constexpr uint32_t DISPLAY_NAME_UNITS = 20;  // 40 bytes with the terminator
constexpr uint32_t MIN_MODE_WIDTH = 640;
constexpr uint32_t MIN_MODE_HEIGHT = 480;

// The kind of a device: the first dword of its 3D device field.
constexpr uint32_t DEVICE_KIND_SOFTWARE = 0;  // DirectDraw; scenes by the software rasterizer
constexpr uint32_t DEVICE_KIND_GLIDE = 1;     // anything else: a Direct3D device

struct DisplayDeviceEntry {
  uint8_t Identity[16];  // the DirectDraw driver's GUID; zero for the primary driver; first dword 1 = Glide
  uint8_t Device3D[16];  // first dword: the device kind
  char16_t DisplayName[DISPLAY_NAME_UNITS];
  uint16_t Reserved1;
  char16_t Device3DName[DISPLAY_NAME_UNITS];
  uint16_t Reserved2;
  uint32_t TextureUnits;  // Glide only
  // Direct3D only: the copies of the hardware and the emulation descriptions.
  void* HardwareDescription;
  void* EmulationDescription;
};
static_assert(offsetof(DisplayDeviceEntry, Device3D) == 0x10 && offsetof(DisplayDeviceEntry, DisplayName) == 0x20 &&
              offsetof(DisplayDeviceEntry, Device3DName) == 0x4a &&
              offsetof(DisplayDeviceEntry, TextureUnits) == 0x74 &&
              offsetof(DisplayDeviceEntry, HardwareDescription) == 0x78);

struct DisplayModeEntry {
  uint32_t Width;
  uint32_t Height;
  uint32_t BitsPerPixel;  // 16 or 32
  uint32_t DeviceIndex;
};
static_assert(sizeof(DisplayModeEntry) == 16);

uint32_t DeviceKindOf(const DisplayDeviceEntry& entry);
// The kind of the current device; DEVICE_KIND_SOFTWARE while there is none.
uint32_t CurrentDeviceKind();
constexpr uint32_t DEVICE_KIND_DIRECT3D = 2;  // what CurrentDeviceClass gives for every Direct3D GUID
// 0 software, 1 Glide, 2 Direct3D.
uint32_t CurrentDeviceClass();
// Makes the device the current one (NO_DISPLAY_DEVICE for none) and puts the
// scene slots of its class in place: Glide's, Direct3D's, or the software
// rasterizer's for a DirectDraw device without 3D and for no device.
void SelectDisplayDevice(int32_t deviceIndex);
// The description the driver looks at: the hardware one when its colour
// model is valid and RGB, else the emulation one; null without a device.
const host::D3DDEVICEDESC* CurrentDeviceDescription();
// The hardware description's colour model (0: a software device).
uint32_t CurrentHardwareColourModel();

// The driver's objects, each null when absent. A surface's third interface is
// held beside it, as each is released on its own.
struct DirectDrawObjectSet {
  host::IDirectDraw* DirectDraw;
  host::IDirectDraw2* DirectDraw2;
  host::IDirectDrawSurface* Primary;
  host::IDirectDrawSurface3* Primary3;
  host::IDirectDrawSurface* Back;
  host::IDirectDrawSurface3* Back3;
  host::IDirect3D2* Direct3D;
  host::IDirectDrawSurface* Depth;
  host::IDirectDrawSurface3* Depth3;
  host::IDirect3DDevice2* Device;
  host::IDirect3DViewport2* Viewport;
};
extern DirectDrawObjectSet DisplayObjects;

extern SetVideoModeRoutine PreviousSetVideoMode;
// Raised by the texture converters while they hold a texture surface locked.
extern uint32_t TextureConversionDepth;
extern bool AcceptAllDirect3DDevices;  // the switch "D3DALL"

Status InitDisplayDriver();
Status SetVideoModeDirectDraw(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t deviceIndex);
void SuspendDisplay();
Status LockBackBuffer();
void UnlockBackBuffer();
void ShutdownDisplayDriver();

// Enumeration callbacks; each lets the enumeration go on.
bool AddDirectDrawDevice(host::GUID* guid, const char* description, const char* name, void* context);
host::HRESULT AddDisplayMode(host::DDSURFACEDESC* description, void* context);
host::HRESULT AddDirect3DDevice(host::GUID* guid, const char* description, const char* name,
                                host::D3DDEVICEDESC* hardware, host::D3DDEVICEDESC* emulation, void* context);

// The display's routines of the program entry's hooks (main.cpp fills them):
// the mode set, the suspend and the device count through the vectors as they
// stand at the call.
Status SetVideoModeThroughVectors(uint32_t width, uint32_t height, uint32_t depth, uint32_t device);
void SuspendThroughVectors();
uint32_t CountDisplayDevices();
// Sets the current mode again (activation); a failure is reported, and the
// display lock is let go so that the display does not stay frozen.
Status ReapplyVideoMode();

// For tests: the driver back to its start (lists forgotten with the arena).
void ResetDisplayDriver();
