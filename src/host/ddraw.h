// Stand-in for DirectDraw: one primary display with its modes (16-bit 5-6-5 and
// 32-bit), exclusive full-screen mode, memory surfaces with a pitch, flip
// chains of one back buffer, fast blits, and surfaces lost while the program
// is inactive.
//
// The primary surface is what a person sees: the presenter on the main thread
// uploads it into the SDL window, scaled with its aspect kept (full-screen
// desktop; VOSTRAK_WINDOWED=1 gives a window of the mode's size), whenever its
// contents changed: at blits and flips on the main thread and at every pump of
// the message queue, so that drawing from another thread shows too.
// VOSTRAK_HOST_FRAMES=dir writes every Nth presented frame as a PNG picture
// (VOSTRAK_HOST_FRAMES_EVERY=N, default 10), and the last one as "last.png"
// when the primary surface goes away.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/window.h"

namespace host {

using HRESULT = int32_t;

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);
bool operator==(const GUID& a, const GUID& b);

extern const GUID IID_IDirectDraw2;
extern const GUID IID_IDirectDrawSurface3;
extern const GUID IID_IDirect3D2;

constexpr HRESULT DD_OK = 0;
constexpr HRESULT E_NOINTERFACE = int32_t(0x80004002u);
constexpr HRESULT DDERR_GENERIC = int32_t(0x80004005u);
constexpr HRESULT DDERR_INVALIDPARAMS = int32_t(0x80070057u);
constexpr HRESULT DDERR_OUTOFMEMORY = int32_t(0x8007000eu);
constexpr HRESULT DDERR_INVALIDCAPS = int32_t(0x88760064u);
constexpr HRESULT DDERR_INVALIDMODE = int32_t(0x88760078u);
constexpr HRESULT DDERR_INVALIDOBJECT = int32_t(0x88760082u);
constexpr HRESULT DDERR_NOEXCLUSIVEMODE = int32_t(0x887600e1u);
constexpr HRESULT DDERR_NOTFOUND = int32_t(0x887600ffu);
constexpr HRESULT DDERR_SURFACEBUSY = int32_t(0x887601aeu);
constexpr HRESULT DDERR_SURFACELOST = int32_t(0x887601c2u);
constexpr HRESULT DDERR_NOTFLIPPABLE = int32_t(0x8876024cu);
constexpr HRESULT DDERR_EXCLUSIVEMODEALREADYSET = int32_t(0x88760245u);
constexpr HRESULT DDERR_NOTLOCKED = int32_t(0x88760248u);
constexpr HRESULT DDERR_PRIMARYSURFACEALREADYEXISTS = int32_t(0x88760234u);
constexpr HRESULT DDERR_WRONGMODE = int32_t(0x8876024bu);

constexpr uint32_t DDSCL_FULLSCREEN = 0x01;
constexpr uint32_t DDSCL_NORMAL = 0x08;
constexpr uint32_t DDSCL_EXCLUSIVE = 0x10;

constexpr uint32_t DDSD_CAPS = 0x1;
constexpr uint32_t DDSD_HEIGHT = 0x2;
constexpr uint32_t DDSD_WIDTH = 0x4;
constexpr uint32_t DDSD_PITCH = 0x8;
constexpr uint32_t DDSD_BACKBUFFERCOUNT = 0x20;
constexpr uint32_t DDSD_ZBUFFERBITDEPTH = 0x40;
constexpr uint32_t DDSD_LPSURFACE = 0x800;
constexpr uint32_t DDSD_PIXELFORMAT = 0x1000;
constexpr uint32_t DDSD_REFRESHRATE = 0x40000;

constexpr uint32_t DDSCAPS_BACKBUFFER = 0x4;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8;
constexpr uint32_t DDSCAPS_FLIP = 0x10;
constexpr uint32_t DDSCAPS_OFFSCREENPLAIN = 0x40;
constexpr uint32_t DDSCAPS_PRIMARYSURFACE = 0x200;
constexpr uint32_t DDSCAPS_SYSTEMMEMORY = 0x800;
constexpr uint32_t DDSCAPS_3DDEVICE = 0x2000;
constexpr uint32_t DDSCAPS_VIDEOMEMORY = 0x4000;
constexpr uint32_t DDSCAPS_ZBUFFER = 0x20000;

constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_ALPHA = 0x2;
constexpr uint32_t DDPF_PALETTEINDEXED4 = 0x8;
constexpr uint32_t DDPF_PALETTEINDEXEDTO8 = 0x10;
constexpr uint32_t DDPF_PALETTEINDEXED8 = 0x20;
constexpr uint32_t DDPF_RGB = 0x40;
constexpr uint32_t DDPF_YUV = 0x200;
constexpr uint32_t DDPF_ZBUFFER = 0x400;
constexpr uint32_t DDPF_PALETTEINDEXED1 = 0x800;
constexpr uint32_t DDPF_PALETTEINDEXED2 = 0x1000;
constexpr uint32_t DDPF_ZPIXELS = 0x2000;

constexpr uint32_t DDLOCK_WAIT = 0x1;
constexpr uint32_t DDLOCK_READONLY = 0x10;
constexpr uint32_t DDLOCK_WRITEONLY = 0x20;
constexpr uint32_t DDBLTFAST_WAIT = 0x10;
constexpr uint32_t DDFLIP_WAIT = 0x1;

constexpr HRESULT DDENUMRET_CANCEL = 0;
constexpr HRESULT DDENUMRET_OK = 1;

struct RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

struct DDPIXELFORMAT {
  uint32_t dwSize;
  uint32_t dwFlags;
  uint32_t dwFourCC;
  uint32_t dwRGBBitCount;
  uint32_t dwRBitMask;
  uint32_t dwGBitMask;
  uint32_t dwBBitMask;
  uint32_t dwRGBAlphaBitMask;
};

struct DDSCAPS {
  uint32_t dwCaps;
};

struct DDSURFACEDESC {
  uint32_t dwSize;
  uint32_t dwFlags;
  uint32_t dwHeight;
  uint32_t dwWidth;
  int32_t lPitch;
  uint32_t dwBackBufferCount;
  uint32_t dwZBufferBitDepth;
  uint32_t dwRefreshRate;
  void* lpSurface;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS ddsCaps;
};

class IDirectDraw;
struct SurfaceMemory;

// One surface; its IDirectDrawSurface3 interface is the same object (taken
// with QueryInterface, which counts a reference).
class IDirectDrawSurface {
 public:
  HRESULT QueryInterface(const GUID& iid, void** object);
  uint32_t AddRef();
  uint32_t Release();
  // The whole surface only (`rect` null). Waits while another thread holds
  // it with DDLOCK_WAIT, else fails with DDERR_SURFACEBUSY.
  HRESULT Lock(const RECT* rect, DDSURFACEDESC* description, uint32_t flags, void* event);
  HRESULT Unlock(void* pixels);
  HRESULT BltFast(uint32_t x, uint32_t y, IDirectDrawSurface* source, const RECT* sourceRect, uint32_t flags);
  HRESULT Flip(IDirectDrawSurface* target, uint32_t flags);
  HRESULT GetAttachedSurface(const DDSCAPS* caps, IDirectDrawSurface** attached);
  // A depth buffer (DDSCAPS_ZBUFFER) to the back buffer of a 3D flip chain.
  HRESULT AddAttachedSurface(IDirectDrawSurface* depth);
  HRESULT GetPixelFormat(DDPIXELFORMAT* format);
  HRESULT IsLost();
  HRESULT Restore();

 private:
  friend class IDirectDraw;
  friend struct SurfaceAccess;
  IDirectDrawSurface() = default;
  ~IDirectDrawSurface() = default;
  SurfaceMemory* memory_ = nullptr;
};
using IDirectDrawSurface3 = IDirectDrawSurface;

using LPDDENUMCALLBACKA = bool (*)(GUID* guid, const char* description, const char* name, void* context);
using LPDDENUMMODESCALLBACK = HRESULT (*)(DDSURFACEDESC* description, void* context);

struct DirectDrawState;

// The DirectDraw object; IDirectDraw2 is the same object.
class IDirectDraw {
 public:
  HRESULT QueryInterface(const GUID& iid, void** object);
  uint32_t AddRef();
  uint32_t Release();
  HRESULT SetCooperativeLevel(HWND window, uint32_t flags);
  HRESULT EnumDisplayModes(uint32_t flags, const DDSURFACEDESC* pattern, void* context,
                           LPDDENUMMODESCALLBACK callback);
  HRESULT SetDisplayMode(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t refreshRate,
                         uint32_t flags);
  HRESULT CreateSurface(const DDSURFACEDESC* description, IDirectDrawSurface** surface, void* outer);

 private:
  friend HRESULT DirectDrawCreate(const GUID* guid, IDirectDraw** object, void* outer);
  IDirectDraw() = default;
  ~IDirectDraw() = default;
  DirectDrawState* state_ = nullptr;
};
using IDirectDraw2 = IDirectDraw;

// The memory of a surface for the Direct3D stand-in (main thread, no lock).
struct SurfaceView {
  uint8_t* Pixels = nullptr;
  uint32_t Width = 0, Height = 0, Pitch = 0, BytesPerPixel = 0, Caps = 0;
  DDPIXELFORMAT Format{};
  IDirectDrawSurface* Depth = nullptr;  // the attached depth buffer
  bool Lost = false;
};
bool ViewSurface(IDirectDrawSurface* surface, SurfaceView& view);

// The primary display driver, without a GUID, then the Direct3D display.
HRESULT DirectDrawEnumerateA(LPDDENUMCALLBACKA callback, void* context);
// `guid` null or all zero: the primary display driver.
HRESULT DirectDrawCreate(const GUID* guid, IDirectDraw** object, void* outer);

// Shows the primary surface when it changed since it was last shown. The pump
// calls it; tests may too.
void PresentDisplay();

// Shows a finished frame of another display library (Glide's swapped
// buffer): 5-6-5 pixels, `pitchBytes` apart. Recorded and written to the frame
// folder like a presented primary surface.
void PresentForeignFrame(uint32_t width, uint32_t height, uint32_t pitchBytes, const uint16_t* pixels);

// For tests.
struct PresentedFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> rgb;  // 0x00RRGGBB per pixel, row after row
};
uint32_t PresentedFrameCount();
// A display that offers no mode at all (true) or its usual modes (false).
void SetNoDisplayModes(bool none);
PresentedFrame LastPresentedFrame();
uint32_t LiveSurfaceCount();
// Writes a frame as an 8-bit RGB PNG picture.
bool WritePng(const std::string& path, const PresentedFrame& frame);
// Writes width x height pixels of R, G, B bytes, row after row, as a PNG picture.
bool WriteRgbPng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgb);
// Reads an RGB or RGBA PNG picture written by WritePng (or any 8-bit one).
bool ReadPng(const std::string& path, PresentedFrame& frame);

}  // namespace host
