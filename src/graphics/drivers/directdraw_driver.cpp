/*
 * Finds the displays, their Direct3D devices and their modes, then sets, locks, suspends and tears
 * down a video mode on one of them. InitDisplayDriver fills the device and mode lists through the
 * enumeration callbacks and puts this driver's routines into GraphicsVectors, so it must run
 * before a mode is set. SetVideoModeDirectDraw releases what the old mode held, opens or keeps the
 * DirectDraw object, builds surfaces and, for a 3D device, the Direct3D objects, and ends in
 * Publish. These objects live in the shared DisplayObjects, while CurrentDisplayDevice decides
 * which scene routines are installed and whether a call goes to Glide.
 */
#include "graphics/drivers/directdraw_driver.h"

#include <cstring>

#include "graphics/blitters.h"
#include "graphics/drivers/direct3d_scene.h"
#include "graphics/drivers/direct3d_textures.h"
#include "graphics/drivers/glide_driver.h"
#include "graphics/drivers/glide_frame.h"
#include "graphics/drivers/presentation.h"
#include "graphics/mouse_cursor.h"
#include "graphics/rasterizer.h"
#include "graphics/scene.h"
#include "platform/bytes.h"
#include "platform/clock_locale.h"
#include "platform/error_vectors.h"
#include "platform/libraries.h"
#include "platform/mouse_input.h"
#include "platform/program_entry.h"
#include "resources/string_tables.h"

// Each non-null pointer owns one COM reference. Null means not held, so the release routines can
// run after a setup that stopped halfway.
DirectDrawObjectSet DisplayObjects = {};
// The routine that Publish calls at the end of a mode set. InitDisplayDriver replaces this default
// with whatever GraphicsVectors held before.
SetVideoModeRoutine PreviousSetVideoMode = InitPixelFormat;
// While this is nonzero, LockBackBuffer refuses to lock the DirectDraw back buffer.
uint32_t TextureConversionDepth = 0;
// Set by the D3DALL switch. It skips the capability check and gives every Direct3D device an entry
// of its own instead of letting the first one take over the display's entry.
bool AcceptAllDirect3DDevices = false;

namespace {

constexpr uint32_t SWITCH_D3DALL_LENGTH = 7;  // "D3DALL" and its NUL
constexpr uint32_t SWITCH_GLIDE_LENGTH = 6;   // "GLIDE" and its NUL
// A mode with any of these flags is dropped even if it also says RGB; palettized DirectDraw
// formats carry both kinds of flag.
constexpr uint32_t EXCLUDED_PIXEL_FORMATS = host::DDPF_PALETTEINDEXED1 | host::DDPF_PALETTEINDEXED2 |
                                            host::DDPF_PALETTEINDEXED4 | host::DDPF_PALETTEINDEXED8 |
                                            host::DDPF_PALETTEINDEXEDTO8 | host::DDPF_ZBUFFER |
                                            host::DDPF_ZPIXELS | host::DDPF_ALPHA | host::DDPF_ALPHAPIXELS |
                                            host::DDPF_YUV;

using DirectDrawCreateRoutine = host::HRESULT (*)(const host::GUID* guid, host::IDirectDraw** object, void* outer);
using DirectDrawEnumerateRoutine = host::HRESULT (*)(host::LPDDENUMCALLBACKA callback, void* context);
// Both entry points stay null until InitDisplayDriver has resolved them from the library.
DirectDrawCreateRoutine DirectDrawCreateEntry = nullptr;
DirectDrawEnumerateRoutine DirectDrawEnumerateEntry = nullptr;

// Clearing the pointer makes a second release of the same slot do nothing, which the overlapping
// teardown paths rely on.
template <class T>
void ReleaseObject(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// The GUID to create a device with: none for the primary driver.
const host::GUID* IdentityGuid(const DisplayDeviceEntry& entry, host::GUID& guid) {
  // A zero first word stands for the primary driver, because AddDirectDrawDevice leaves Identity
  // zeroed when the enumeration passes no GUID. Otherwise the result points into the caller's
  // guid, which must outlive its use.
  if (ReadU32(entry.Identity) == 0) return nullptr;
  std::memcpy(&guid, entry.Identity, sizeof guid);
  return &guid;
}

// Dropping Pixels as well keeps a later UnlockBackBuffer from unlocking memory of a surface that
// is gone.
void ReleaseSurfaces() {
  MarkCursorSavesEmpty();
  ReleaseObject(DisplayObjects.Back3);
  ReleaseObject(DisplayObjects.Back);
  ReleaseObject(DisplayObjects.Primary3);
  ReleaseObject(DisplayObjects.Primary);
  BackBufferSurface.Pixels = nullptr;
}

// Textures go first, while the device that made them still exists, then the device's parts, then
// the device. Callers run this before ReleaseSurfaces, since the depth buffer is attached to the
// back buffer and the device renders into it.
void ReleaseDirect3D() {
  ReleaseAllDirect3DTextures();
  LastViewportRect = {0, 0, 0, 0};
  ReleaseObject(DisplayObjects.Viewport);
  ReleaseObject(DisplayObjects.Depth3);
  ReleaseObject(DisplayObjects.Depth);
  ReleaseObject(DisplayObjects.Device);
  ReleaseObject(DisplayObjects.Direct3D);
}

// Last in a teardown: the surfaces and the Direct3D interface were all obtained from DirectDraw2.
void ReleaseDirectDraw() {
  ReleaseObject(DisplayObjects.DirectDraw2);
  ReleaseObject(DisplayObjects.DirectDraw);
}

// Counts the finished steps of one mode set so that an error can tell how far it got. If
// SetDisplayMode fails after a fresh open, the number is 4, from the four steps of OpenDevice;
// with a kept DirectDraw object it is 0. Adding or moving a Count call changes the numbers users
// report.
class StepCounter {
 public:
  void Count() { ++step_; }
  // Writes the count into the first error parameter text before building the failure, so the error
  // must be reported before another one overwrites that text.
  Status Fail(uint32_t error) const {
    KernelVectors.FormatNumber(FORMAT_TERMINATE, 0, 10, 1, NumberValue{step_}, ErrorParameterTexts[0]);
    return Failure(error);
  }

 private:
  uint32_t step_ = 0;
};

Status OpenDevice(const DisplayDeviceEntry& entry, StepCounter& step) {
  // Nothing is selected while the open is under way. After a failure the next mode set therefore
  // finds no current device and only has a partly opened DirectDraw object to release.
  SelectDisplayDevice(NO_DISPLAY_DEVICE);
  host::GUID guid;
  if (!DirectDrawCreateEntry || DirectDrawCreateEntry(IdentityGuid(entry, guid), &DisplayObjects.DirectDraw,
                                                      nullptr) != host::DD_OK)
    return step.Fail(ERROR_DIRECTDRAW_OPEN);
  step.Count();
  if (DisplayObjects.DirectDraw->SetCooperativeLevel(MainWindow, host::DDSCL_NORMAL) != host::DD_OK)
    return step.Fail(ERROR_DIRECTDRAW_OPEN);
  step.Count();
  void* second = nullptr;
  if (DisplayObjects.DirectDraw->QueryInterface(host::IID_IDirectDraw2, &second) != host::DD_OK)
    return step.Fail(ERROR_DIRECTDRAW_OPEN);
  DisplayObjects.DirectDraw2 = static_cast<host::IDirectDraw2*>(second);
  step.Count();
  // DirectDraw grants a flipping primary surface only to a window with exclusive full-screen
  // access, so this has to precede CreateSurfaces.
  if (DisplayObjects.DirectDraw2->SetCooperativeLevel(MainWindow, host::DDSCL_EXCLUSIVE | host::DDSCL_FULLSCREEN) !=
      host::DD_OK)
    return step.Fail(ERROR_DIRECTDRAW_OPEN);
  step.Count();
  return Success();
}

// The error code 0 is only a marker: callers test for failure and report their own error through
// the step counter. On failure the output pointer is left as it was.
Status QuerySurface3(host::IDirectDrawSurface* surface, host::IDirectDrawSurface3*& third) {
  void* object = nullptr;
  if (surface->QueryInterface(host::IID_IDirectDrawSurface3, &object) != host::DD_OK) return Failure(0);
  third = static_cast<host::IDirectDrawSurface3*>(object);
  return Success();
}

// Builds one of two layouts. A 3D device gets a primary surface with one back buffer in a flipping
// chain; any other gets a plain primary and a separate system-memory surface for the software
// rasterizer. Both leave Primary, Primary3, Back and Back3 filled.
Status CreateSurfaces(uint32_t width, uint32_t height, bool device3D, StepCounter& step) {
  host::DDSURFACEDESC primary{};
  primary.dwSize = sizeof primary;
  primary.dwFlags = host::DDSD_CAPS;
  primary.ddsCaps.dwCaps = host::DDSCAPS_PRIMARYSURFACE;
  if (device3D) {
    primary.dwFlags |= host::DDSD_BACKBUFFERCOUNT;
    primary.dwBackBufferCount = 1;
    primary.ddsCaps.dwCaps |= host::DDSCAPS_FLIP | host::DDSCAPS_COMPLEX | host::DDSCAPS_3DDEVICE;
  }
  if (DisplayObjects.DirectDraw2->CreateSurface(&primary, &DisplayObjects.Primary, nullptr) != host::DD_OK)
    return step.Fail(ERROR_DISPLAY_SURFACE);
  step.Count();
  if (QuerySurface3(DisplayObjects.Primary, DisplayObjects.Primary3).Failed()) return step.Fail(ERROR_DISPLAY_SURFACE);
  step.Count();
  if (device3D) {
    const host::DDSCAPS caps{host::DDSCAPS_BACKBUFFER};
    // The back buffer was created along with the primary, so it is fetched rather than created;
    // the call adds a reference that ReleaseSurfaces gives back.
    if (DisplayObjects.Primary->GetAttachedSurface(&caps, &DisplayObjects.Back) != host::DD_OK)
      return step.Fail(ERROR_DISPLAY_SURFACE);
    step.Count();
    // The third interface of the back buffer is the lock's; not a step of its own.
    if (QuerySurface3(DisplayObjects.Back, DisplayObjects.Back3).Failed()) return step.Fail(ERROR_DISPLAY_SURFACE);
    return Success();
  }
  host::DDSURFACEDESC back{};
  back.dwSize = sizeof back;
  // No pixel format is given, so the surface takes that of the display mode. This is why the masks
  // ReadPixelFormat takes from the primary also hold for the back buffer.
  back.dwFlags = host::DDSD_CAPS | host::DDSD_WIDTH | host::DDSD_HEIGHT;
  back.dwWidth = width;
  back.dwHeight = height;
  back.ddsCaps.dwCaps = host::DDSCAPS_OFFSCREENPLAIN | host::DDSCAPS_SYSTEMMEMORY;
  if (DisplayObjects.DirectDraw2->CreateSurface(&back, &DisplayObjects.Back, nullptr) != host::DD_OK)
    return step.Fail(ERROR_DISPLAY_SURFACE);
  step.Count();
  if (QuerySurface3(DisplayObjects.Back, DisplayObjects.Back3).Failed()) return step.Fail(ERROR_DISPLAY_SURFACE);
  step.Count();
  return Success();
}

// Takes the channel masks from the primary surface, so the display mode must already be set. The
// masks are handed on only when all three are nonzero.
Status ReadPixelFormat(StepCounter& step) {
  host::DDPIXELFORMAT format{};
  format.dwSize = sizeof format;
  if (DisplayObjects.Primary3->GetPixelFormat(&format) != host::DD_OK) return step.Fail(ERROR_DISPLAY_PIXEL_FORMAT);
  step.Count();
  for (const uint32_t mask : {format.dwRBitMask, format.dwGBitMask, format.dwBBitMask}) {
    if (mask == 0) return step.Fail(ERROR_DISPLAY_PIXEL_FORMAT);
    step.Count();
  }
  SetPixelChannelMasks(format.dwRBitMask, format.dwGBitMask, format.dwBBitMask);
  return Success();
}

host::HRESULT SetState(uint32_t state, uint32_t value) {
  return DisplayObjects.Device->SetRenderState(state, value);
}

// Brings a new device to the state the drawing code expects. The calls are chained with ||, so the
// first refusal ends the chain and the step number identifies the state that was refused.
Status SetRenderStates(StepCounter& step) {
  // The result is ignored and not counted: a device may refuse this state and still be used. The
  // depth-write state below is treated the same way.
  SetState(host::D3DRENDERSTATE_MONOENABLE, 0);
  const auto strict = [&](uint32_t state, uint32_t value) {
    if (SetState(state, value) != host::DD_OK) return false;
    step.Count();
    return true;
  };
  const Direct3DStateCacheBlock& c = Direct3DStateCache;
  if (!strict(host::D3DRENDERSTATE_SHADEMODE, host::D3DSHADE_GOURAUD) ||
      !strict(host::D3DRENDERSTATE_SPECULARENABLE, 0) || !strict(host::D3DRENDERSTATE_CULLMODE, host::D3DCULL_NONE))
    return step.Fail(ERROR_DIRECT3D_OPEN);
  // The cull mode is read back instead of trusting the successful set. FanVertexCount becomes 3
  // only if the device really reports no culling, and 4 if it reports another mode or cannot be
  // read.
  uint32_t cull = 0;
  const bool read = DisplayObjects.Device->GetRenderState(host::D3DRENDERSTATE_CULLMODE, &cull) == host::DD_OK;
  FanVertexCount = read && cull == host::D3DCULL_NONE ? 3 : 4;
  if (!strict(host::D3DRENDERSTATE_ZENABLE, 1) || !strict(host::D3DRENDERSTATE_ZFUNC, host::D3DCMP_LESSEQUAL) ||
      !strict(host::D3DRENDERSTATE_FILLMODE, host::D3DFILL_SOLID) ||
      !strict(host::D3DRENDERSTATE_TEXTUREMAPBLEND, host::D3DTBLEND_MODULATEALPHA) ||
      !strict(host::D3DRENDERSTATE_ANTIALIAS, c.Antialias) || !strict(host::D3DRENDERSTATE_TEXTUREMAG, c.Filter) ||
      !strict(host::D3DRENDERSTATE_TEXTUREMIN, c.Filter) ||
      !strict(host::D3DRENDERSTATE_TEXTUREPERSPECTIVE, c.Perspective))
    return step.Fail(ERROR_DIRECT3D_OPEN);
  // This and the blend states come from the cache, as do the filter, antialias and perspective
  // values above, so that the new device agrees with what the cache says is in effect.
  SetState(host::D3DRENDERSTATE_ZWRITEENABLE, c.DepthWrite);
  if (!strict(host::D3DRENDERSTATE_BLENDENABLE, c.BlendEnable) || !strict(host::D3DRENDERSTATE_SRCBLEND, c.SourceBlend) ||
      !strict(host::D3DRENDERSTATE_DESTBLEND, c.DestinationBlend))
    return step.Fail(ERROR_DIRECT3D_OPEN);
  // Texture handles belong to the device that issued them, so the cache and the new device both
  // start with no texture.
  Direct3DStateCache.TextureHandle = 0;
  if (!strict(host::D3DRENDERSTATE_TEXTUREHANDLE, 0)) return step.Fail(ERROR_DIRECT3D_OPEN);
  return Success();
}

// The order matters: the depth buffer is attached to the back buffer before the device is created
// on it, and the viewport is added to the device before it is made current. A failure leaves the
// objects made so far in DisplayObjects for the next release.
Status CreateDirect3DObjects(const DisplayDeviceEntry& entry, uint32_t width, uint32_t height, StepCounter& step) {
  void* object = nullptr;
  if (DisplayObjects.DirectDraw2->QueryInterface(host::IID_IDirect3D2, &object) != host::DD_OK)
    return step.Fail(ERROR_DIRECT3D_OPEN);
  DisplayObjects.Direct3D = static_cast<host::IDirect3D2*>(object);
  step.Count();
  host::DDSURFACEDESC depth{};
  depth.dwSize = sizeof depth;
  depth.dwFlags = host::DDSD_CAPS | host::DDSD_WIDTH | host::DDSD_HEIGHT | host::DDSD_ZBUFFERBITDEPTH;
  depth.dwWidth = width;
  depth.dwHeight = height;
  // Matches the 16-bit depth buffer support that Direct3DDeviceFits demands.
  depth.dwZBufferBitDepth = 16;
  depth.ddsCaps.dwCaps = host::DDSCAPS_ZBUFFER | host::DDSCAPS_3DDEVICE |
                         (CurrentHardwareColourModel() ? host::DDSCAPS_VIDEOMEMORY : host::DDSCAPS_SYSTEMMEMORY);
  if (DisplayObjects.DirectDraw2->CreateSurface(&depth, &DisplayObjects.Depth, nullptr) != host::DD_OK)
    return step.Fail(ERROR_DEPTH_BUFFER);
  step.Count();
  if (QuerySurface3(DisplayObjects.Depth, DisplayObjects.Depth3).Failed()) return step.Fail(ERROR_DEPTH_BUFFER);
  step.Count();
  if (DisplayObjects.Back->AddAttachedSurface(DisplayObjects.Depth) != host::DD_OK) return step.Fail(ERROR_DEPTH_BUFFER);
  step.Count();
  host::GUID guid;
  std::memcpy(&guid, entry.Device3D, sizeof guid);
  if (DisplayObjects.Direct3D->CreateDevice(guid, DisplayObjects.Back, &DisplayObjects.Device) != host::DD_OK)
    return step.Fail(ERROR_DIRECT3D_DEVICE);
  step.Count();
  if (DisplayObjects.Direct3D->CreateViewport(&DisplayObjects.Viewport, nullptr) != host::DD_OK)
    return step.Fail(ERROR_DIRECT3D_VIEWPORT);
  step.Count();
  if (DisplayObjects.Device->AddViewport(DisplayObjects.Viewport) != host::DD_OK)
    return step.Fail(ERROR_DIRECT3D_VIEWPORT);
  step.Count();
  if (DisplayObjects.Device->SetCurrentViewport(DisplayObjects.Viewport) != host::DD_OK)
    return step.Fail(ERROR_DIRECT3D_VIEWPORT);
  step.Count();
  // Without this, picks left from an earlier device would satisfy the two checks after the
  // enumeration.
  ClearPickedTextureFormats();
  if (DisplayObjects.Device->EnumTextureFormats(PickTextureFormat, nullptr) != host::DD_OK)
    return step.Fail(ERROR_TEXTURE_FORMAT);
  step.Count();
  if (!ColourFormatPicked) return step.Fail(ERROR_TEXTURE_FORMAT);
  step.Count();
  if (!AlphaFormatPicked) return step.Fail(ERROR_TEXTURE_FORMAT);
  step.Count();
  // The formats in use change only once both picks exist, and before Publish makes the textures
  // again from them.
  ColourTextureFormat = PickedColourFormat;
  AlphaTextureFormat = PickedAlphaFormat;
  return SetRenderStates(step);
}

// Makes a finished mode visible to the rest of the program. It runs only after every surface and
// device object exists.
Status Publish(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t deviceIndex) {
  ScreenWidth = width;
  ScreenHeight = height;
  // Needed even after OpenDevice: when the DirectDraw object was kept, the selection still names
  // the previous device.
  SelectDisplayDevice(int32_t(deviceIndex));
  // Gives 2 bytes for 16-bit modes and 4 for 32-bit ones, the only depths AddDisplayMode lists.
  const uint32_t bytesPerPixel = bitsPerPixel <= 16 ? 2 : 4;
  // Pixels stays null until LockBackBuffer supplies an address, and the row length is also set
  // there.
  BackBufferSurface = PixelSurface{width, height, bytesPerPixel, nullptr};
  DisplaySurface = &BackBufferSurface;
  GraphicsVectors.Present = PresentFrame;
  if (bytesPerPixel == 2) {
    GraphicsVectors.Capture = CaptureScreen16;
    InstallDrawingRoutines16();
  } else {
    GraphicsVectors.Capture = CaptureScreen32;
    InstallDrawingRoutines32();
  }
  if (Status s = PreviousSetVideoMode(width, height, bitsPerPixel, deviceIndex); s.Failed()) return s;
  // Comes last because it needs the selected device and the new texture formats. It is skipped if
  // the chained routine fails.
  CreateAllDirect3DTextures();
  return Success();
}

}  // namespace

Status SetVideoModeThroughVectors(uint32_t width, uint32_t height, uint32_t depth, uint32_t device) {
  return GraphicsVectors.SetVideoMode(width, height, depth, device);
}
uint32_t CountDisplayDevices() { return DisplayDeviceCount; }
void SuspendThroughVectors() { GraphicsVectors.Suspend(); }

// The first word of Device3D serves as the kind: a small constant for software and Glide, or the
// first 32 bits of a Direct3D device GUID. Compare against the constants, not against
// DEVICE_KIND_DIRECT3D; CurrentDeviceClass does that folding.
uint32_t DeviceKindOf(const DisplayDeviceEntry& entry) { return ReadU32(entry.Device3D); }

// A negative index or one past the list counts as software, so this can be called before a device
// is selected.
uint32_t CurrentDeviceKind() {
  if (CurrentDisplayDevice < 0 || uint32_t(CurrentDisplayDevice) >= DisplayDeviceCount) return DEVICE_KIND_SOFTWARE;
  return DeviceKindOf(DisplayDeviceList[CurrentDisplayDevice]);
}

// Folds every kind above DEVICE_KIND_GLIDE, which is a piece of a GUID, into the single Direct3D
// class so that callers can switch on it.
uint32_t CurrentDeviceClass() {
  const uint32_t kind = CurrentDeviceKind();
  return kind <= DEVICE_KIND_GLIDE ? kind : DEVICE_KIND_DIRECT3D;
}

namespace {

void NoSceneStep() {}

// A DirectDraw device without 3D, or none: the software rasterizer draws, and
// texture sets keep the Direct3D driver's records, which make no device
// textures here.
void InstallSoftwareSceneVectors() {
  // The whole list is built before it is assigned, so the four members that name SceneVectors
  // itself carry over their current values.
  SceneVectors = {
      .ClearViewport = ClearViewportSoftware,
      .DrawTriangleList = DrawTriangleListSoftware,
      .BeginScene = NoSceneStep,
      .EndScene = NoSceneStep,
      .ReloadTextures = ReloadAllTextures,
      .LoadTextureSetFile = SceneVectors.LoadTextureSetFile,
      .FreeTextureSetFile = SceneVectors.FreeTextureSetFile,
      .PrepareTextureSet = LoadTextureSet3D,
      .UnprepareTextureSet = FreeTextureSet3D,
      .UpdateTextureFrame = UpdateTextureFrame3D,
      .UpdateTextureFrameAlpha = UpdateTextureFrameAlpha3D,
      .SortDrawList = SceneVectors.SortDrawList,
      .RenderObjectToImage = SceneVectors.RenderObjectToImage,
  };
}

}  // namespace

// The index is stored first because the class is worked out from it. Changing CurrentDisplayDevice
// directly would leave the scene routines of the former device installed.
void SelectDisplayDevice(int32_t deviceIndex) {
  CurrentDisplayDevice = deviceIndex;
  switch (CurrentDeviceClass()) {
    case DEVICE_KIND_GLIDE: InstallGlideSceneVectors(); break;
    case DEVICE_KIND_DIRECT3D: InstallDirect3DSceneVectors(); break;
    default: InstallSoftwareSceneVectors(); break;
  }
}

// Prefers the hardware description, but only if it declares a valid RGB colour model; otherwise
// the emulation description is used. The result is null for devices that are not Direct3D.
const host::D3DDEVICEDESC* CurrentDeviceDescription() {
  if (CurrentDeviceClass() != DEVICE_KIND_DIRECT3D) return nullptr;
  const DisplayDeviceEntry& entry = DisplayDeviceList[CurrentDisplayDevice];
  const auto* hardware = static_cast<const host::D3DDEVICEDESC*>(entry.HardwareDescription);
  if (hardware && (hardware->dwFlags & host::D3DDD_COLORMODEL) && hardware->dcmColorModel == host::D3DCOLOR_RGB)
    return hardware;
  return static_cast<const host::D3DDEVICEDESC*>(entry.EmulationDescription);
}

// Zero means no hardware colour model, and CreateDirect3DObjects then puts the depth buffer in
// system memory instead of video memory.
uint32_t CurrentHardwareColourModel() {
  if (CurrentDeviceClass() != DEVICE_KIND_DIRECT3D) return 0;
  const auto* hardware = static_cast<const host::D3DDEVICEDESC*>(DisplayDeviceList[CurrentDisplayDevice].HardwareDescription);
  return hardware ? hardware->dcmColorModel : 0;
}

namespace {
// True only if all the given bits are set, not just one of them.
bool Has(uint32_t value, uint32_t bits) { return (value & bits) == bits; }

bool Direct3DDeviceFits(const host::D3DDEVICEDESC& d) {
  using namespace host;
  // The flags tell which fields of the description are filled in, so they are checked before those
  // fields are read.
  if (!Has(d.dwFlags, D3DDD_COLORMODEL | D3DDD_DEVICEZBUFFERBITDEPTH | D3DDD_DEVCAPS | D3DDD_TRICAPS)) return false;
  if (!Has(d.dwDeviceZBufferBitDepth, DDBD_16)) return false;
  if (!Has(d.dwDevCaps, D3DDEVCAPS_TLVERTEXSYSTEMMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY)) return false;
  const D3DPRIMCAPS& t = d.dpcTriCaps;
  if (!Has(t.dwZCmpCaps, D3DPCMPCAPS_LESSEQUAL) || !Has(t.dwTextureAddressCaps, D3DPTADDRESSCAPS_WRAP) ||
      !Has(t.dwTextureBlendCaps, D3DPTBLENDCAPS_MODULATE) ||
      !Has(t.dwSrcBlendCaps, D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCALPHA) ||
      !Has(t.dwDestBlendCaps, D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_INVSRCALPHA) ||
      !Has(t.dwShadeCaps, D3DPSHADECAPS_COLORGOURAUDRGB))
    return false;
  // One way of showing translucency is enough: blended alpha, stippled alpha or plain stippling.
  // Hence a test for any bit here instead of Has.
  return (t.dwShadeCaps & (D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_ALPHAGOURAUDSTIPPLED)) != 0 ||
         (t.dwRasterCaps & D3DPRASTERCAPS_STIPPLE) != 0;
}

// The render depths of a Direct3D entry, from the first valid description.
bool RendersAtDepth(const DisplayDeviceEntry& entry, uint32_t bits) {
  // The first description that states its render depths decides, even when the answer is no. If
  // the hardware lists only 16 bits and the emulation lists 32, a 32-bit mode is refused.
  const uint32_t wanted = bits == 16 ? host::DDBD_16 : host::DDBD_32;
  for (const void* p : {entry.HardwareDescription, entry.EmulationDescription}) {
    const auto* d = static_cast<const host::D3DDEVICEDESC*>(p);
    if (d && (d->dwFlags & host::D3DDD_DEVICERENDERBITDEPTH)) return (d->dwDeviceRenderBitDepth & wanted) != 0;
  }
  return false;
}
}  // namespace

// Direct3D enumeration callback; context is the entry of the display being searched. Each path
// returns DDENUMRET_OK, so a device that is skipped does not end the search.
host::HRESULT AddDirect3DDevice(host::GUID* guid, const char* description, const char* name,
                                host::D3DDEVICEDESC* hardware, host::D3DDEVICEDESC* emulation, void* context) {
  (void)description;
  auto* display = static_cast<DisplayDeviceEntry*>(context);
  if (DisplayDeviceCount >= MAX_DISPLAY_DEVICES || !guid || !hardware || !emulation || !display)
    return host::DDENUMRET_OK;
  if (!AcceptAllDirect3DDevices && !Direct3DDeviceFits(*hardware)) return host::DDENUMRET_OK;
  // One block holds both descriptions, copied because the enumeration's own structures need not
  // outlive the callback. The entry keeps pointers into it.
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(2 * sizeof(host::D3DDEVICEDESC));
  if (block.Failed()) return host::DDENUMRET_OK;
  auto* copies = static_cast<host::D3DDEVICEDESC*>(block.value);
  copies[0] = *hardware;
  copies[1] = *emulation;
  DisplayDeviceEntry* entry = display;
  // The first accepted device turns the display's own entry into a 3D one, and later ones get a
  // copy appended. A display with two fitting devices thus ends with two entries; with D3DALL its
  // software entry stays and there are three. The fields below replace everything in the copy that
  // belongs to the other device.
  if (AcceptAllDirect3DDevices || DeviceKindOf(*display) != DEVICE_KIND_SOFTWARE) {
    entry = &DisplayDeviceList[DisplayDeviceCount++];
    *entry = *display;
  }
  std::memcpy(entry->Device3D, guid, sizeof *guid);
  std::memset(entry->Device3DName, 0, sizeof entry->Device3DName);
  IgnoreFailure(AnsiToWide(sizeof entry->Device3DName, entry->Device3DName, name ? name : ""));
  entry->HardwareDescription = &copies[0];
  entry->EmulationDescription = &copies[1];
  return host::DDENUMRET_OK;
}

// Returning true continues the enumeration; once the list is full, further displays are passed
// over.
bool AddDirectDrawDevice(host::GUID* guid, const char* description, const char*, void*) {
  if (DisplayDeviceCount >= MAX_DISPLAY_DEVICES) return true;
  DisplayDeviceEntry& entry = DisplayDeviceList[DisplayDeviceCount++];
  // Zeroing marks the entry as having no 3D device and, if no GUID follows, as the primary driver.
  std::memset(&entry, 0, sizeof entry);
  if (guid) std::memcpy(entry.Identity, guid, sizeof *guid);
  // A name that does not fit is cut; the cut text stays terminated.
  IgnoreFailure(AnsiToWide(sizeof entry.DisplayName, entry.DisplayName, description ? description : ""));
  return true;
}

host::HRESULT AddDisplayMode(host::DDSURFACEDESC* description, void* context) {
  // The context is not an address but the device index, packed into the pointer by
  // InitDisplayDriver.
  const uint32_t deviceIndex = uint32_t(reinterpret_cast<uintptr_t>(context));
  if (!description || deviceIndex >= DisplayDeviceCount) return host::DDENUMRET_OK;
  const host::DDPIXELFORMAT& format = description->ddpfPixelFormat;
  const uint32_t bits = format.dwRGBBitCount;
  if ((format.dwFlags & host::DDPF_RGB) == 0 || (format.dwFlags & EXCLUDED_PIXEL_FORMATS) != 0)
    return host::DDENUMRET_OK;
  if (DisplayModeCount >= MAX_DISPLAY_MODES) return host::DDENUMRET_OK;
  if (description->dwWidth < MIN_MODE_WIDTH || description->dwHeight < MIN_MODE_HEIGHT) return host::DDENUMRET_OK;
  if (bits != 16 && bits != 32) return host::DDENUMRET_OK;
  const DisplayDeviceEntry& entry = DisplayDeviceList[deviceIndex];
  // An entry without a 3D device takes both depths, since the software rasterizer has routines for
  // each. A 3D entry takes only the depths its device can render.
  if (DeviceKindOf(entry) != DEVICE_KIND_SOFTWARE && !RendersAtDepth(entry, bits)) return host::DDENUMRET_OK;
  DisplayModeList[DisplayModeCount++] = {description->dwWidth, description->dwHeight, bits, deviceIndex};
  return host::DDENUMRET_OK;
}

Status InitDisplayDriver() {
  if (Status s = AllocateRegisteredTextures(); s.Failed()) return s;
  AcceptAllDirect3DDevices = KernelVectors.FindCommandSwitch(SWITCH_D3DALL_LENGTH, "D3DALL") != nullptr;
  Result<void*> devices = KernelVectors.MemoryVectors.Allocate(MAX_DISPLAY_DEVICES * sizeof(DisplayDeviceEntry));
  if (devices.Failed()) return devices;
  Result<void*> modes = KernelVectors.MemoryVectors.Allocate(MAX_DISPLAY_MODES * sizeof(DisplayModeEntry));
  if (modes.Failed()) {
    IgnoreFailure(KernelVectors.MemoryVectors.Free(devices.value));
    return modes;
  }
  // The lists are published only when both allocations have succeeded.
  DisplayDeviceList = static_cast<DisplayDeviceEntry*>(devices.value);
  DisplayModeList = static_cast<DisplayModeEntry*>(modes.value);
  DisplayDeviceCount = 0;
  DisplayModeCount = 0;
  // Glide boards come first; without the switch "GLIDE" a machine without Glide lists none.
  if (Status glide = ProbeGlideBoards();
      glide.Failed() && KernelVectors.FindCommandSwitch(SWITCH_GLIDE_LENGTH, "GLIDE") != nullptr)
    return glide;

  Result<host::HMODULE> library = LoadTrackedLibrary("DDRAW");
  if (library.Failed()) return library;
  host::FARPROC create = nullptr, enumerate = nullptr;
  if (Status s = ResolveProcAddress(&create, library.value, "DirectDrawCreate"); s.Failed()) return s;
  if (Status s = ResolveProcAddress(&enumerate, library.value, "DirectDrawEnumerateA"); s.Failed()) return s;
  DirectDrawCreateEntry = reinterpret_cast<DirectDrawCreateRoutine>(create);
  DirectDrawEnumerateEntry = reinterpret_cast<DirectDrawEnumerateRoutine>(enumerate);

  if (DirectDrawEnumerateEntry(AddDirectDrawDevice, nullptr) != host::DD_OK || DisplayDeviceCount == 0)
    return Failure(ERROR_NO_DISPLAY_DEVICE);

  // The count is fixed here because AddDirect3DDevice appends to the list during the loop, and the
  // appended entries must not be searched again.
  const uint32_t displays = DisplayDeviceCount;
  for (uint32_t i = 0; i < displays; ++i) {
    DisplayDeviceEntry& entry = DisplayDeviceList[i];
    if (ReadU32(entry.Identity) == DEVICE_KIND_GLIDE) continue;
    host::GUID guid;
    host::IDirectDraw* directDraw = nullptr;
    // A display that cannot be opened stays listed but gets no modes, because the second loop also
    // skips it.
    if (DirectDrawCreateEntry(IdentityGuid(entry, guid), &directDraw, nullptr) != host::DD_OK) continue;
    void* direct3D = nullptr;
    if (directDraw->QueryInterface(host::IID_IDirect3D2, &direct3D) == host::DD_OK) {
      static_cast<host::IDirect3D2*>(direct3D)->EnumDevices(AddDirect3DDevice, &entry);
      static_cast<host::IDirect3D2*>(direct3D)->Release();
    }
    directDraw->Release();
  }
  // A separate pass, for two reasons: it covers the entries the first one appended, and
  // AddDisplayMode needs each entry's final 3D device to judge the depths.
  for (uint32_t i = 0; i < DisplayDeviceCount; ++i) {
    const DisplayDeviceEntry& entry = DisplayDeviceList[i];
    if (ReadU32(entry.Identity) == DEVICE_KIND_GLIDE) continue;
    host::GUID guid;
    host::IDirectDraw* directDraw = nullptr;
    if (DirectDrawCreateEntry(IdentityGuid(entry, guid), &directDraw, nullptr) != host::DD_OK) continue;
    directDraw->EnumDisplayModes(0, nullptr, reinterpret_cast<void*>(uintptr_t(i)), AddDisplayMode);
    directDraw->Release();
  }
  if (DisplayModeCount == 0) return Failure(ERROR_NO_DISPLAY_MODE);

  // Saved before it is replaced. Running this again with the vector still in place would save this
  // driver's own routine, and Publish would call back into it.
  PreviousSetVideoMode = GraphicsVectors.SetVideoMode;
  GraphicsVectors.SetVideoMode = SetVideoModeDirectDraw;
  GraphicsVectors.Suspend = SuspendDisplay;
  GraphicsVectors.Lock = LockBackBuffer;
  GraphicsVectors.Unlock = UnlockBackBuffer;
  // The index is unchanged, but now that the lists are filled it can resolve to a real device, so
  // the scene routines are chosen again.
  SelectDisplayDevice(CurrentDisplayDevice);
  return Success();
}

// A failure is not rolled back. Objects made so far stay in DisplayObjects, and the next mode set
// or the shutdown releases them.
Status SetVideoModeDirectDraw(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t deviceIndex) {
  StepCounter step;
  if (deviceIndex >= DisplayDeviceCount) return step.Fail(ERROR_DIRECTDRAW_OPEN);
  const DisplayDeviceEntry& entry = DisplayDeviceList[deviceIndex];
  bool keepDirectDraw = false;
  if (CurrentDeviceIsGlide()) {
    CloseGlide();
    SelectDisplayDevice(NO_DISPLAY_DEVICE);
  }
  if (CurrentDisplayDevice != NO_DISPLAY_DEVICE) {
    ReleaseDirect3D();
    ReleaseSurfaces();
    const DisplayDeviceEntry& current = DisplayDeviceList[CurrentDisplayDevice];
    // Entries for different 3D devices on one display share an Identity, so switching between them
    // keeps the DirectDraw object and its exclusive access. Only surfaces and Direct3D objects are
    // rebuilt.
    keepDirectDraw = std::memcmp(current.Identity, entry.Identity, sizeof entry.Identity) == 0 &&
                     DisplayObjects.DirectDraw2 != nullptr;
    if (!keepDirectDraw) {
      SelectDisplayDevice(NO_DISPLAY_DEVICE);
      ReleaseDirectDraw();
    }
  }
  if (ReadU32(entry.Identity) == DEVICE_KIND_GLIDE) {  // what a failed mode set left, then the board
    ReleaseDirect3D();
    ReleaseSurfaces();
    ReleaseDirectDraw();
    return SetVideoModeGlide(width, height, bitsPerPixel, deviceIndex);
  }
  if (!keepDirectDraw) {
    ReleaseDirectDraw();  // what a failed open left behind
    if (Status opened = OpenDevice(entry, step); opened.Failed()) return opened;
    SelectDisplayDevice(int32_t(deviceIndex));
  }
  // The mode comes before the surfaces because the primary surface takes its size and pixel format
  // from it.
  if (DisplayObjects.DirectDraw2->SetDisplayMode(width, height, bitsPerPixel, 0, 0) != host::DD_OK)
    return step.Fail(ERROR_DISPLAY_MODE_SET);
  step.Count();
  const bool device3D = DeviceKindOf(entry) > DEVICE_KIND_GLIDE;
  if (Status s = CreateSurfaces(width, height, device3D, step); s.Failed()) return s;
  if (Status s = ReadPixelFormat(step); s.Failed()) return s;
  if (device3D)
    if (Status s = CreateDirect3DObjects(entry, width, height, step); s.Failed()) return s;
  return Publish(width, height, bitsPerPixel, deviceIndex);
}

// DirectDraw devices are set again on activation; a Glide board is closed until then.
void SuspendDisplay() {
  if (CurrentDeviceIsGlide() && GlideOpen != 0) CloseGlide();
}

Status LockBackBuffer() {
  if (CurrentDeviceIsGlide()) return LockGlideFrameBuffer();
  host::IDirectDrawSurface3* back = DisplayObjects.Back3;
  // The zero check also guards the division that turns the pitch into a row length.
  if (TextureConversionDepth != 0 || back == nullptr || BackBufferSurface.BytesPerPixel == 0)
    return Status{true, 0, nullptr};
  // Surface memory can be lost, for instance when another program takes the screen. Restore brings
  // back the memory but not the picture, so callers must draw it again.
  if (back->IsLost() != host::DD_OK && back->Restore() != host::DD_OK) return Status{true, 0, nullptr};
  host::DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  if (back->Lock(nullptr, &desc, host::DDLOCK_WAIT, nullptr) != host::DD_OK) return Status{true, 0, nullptr};
  DisplayPitchBytes = uint32_t(desc.lPitch);
  // The pitch is in bytes and can exceed the visible width: a pitch of 2048 at 2 bytes per pixel
  // gives a row length of 1024, even for a 640-pixel mode. Step between rows with RowLength, not
  // with Width.
  BackBufferSurface.RowLength = DisplayPitchBytes / BackBufferSurface.BytesPerPixel;
  BackBufferSurface.Pixels = static_cast<uint8_t*>(desc.lpSurface);
  return Success();
}

void UnlockBackBuffer() {
  if (CurrentDeviceIsGlide()) return UnlockGlideFrameBuffer();
  // Non-null Pixels marks a held lock, so an unlock after a refused lock, or a second unlock, does
  // nothing.
  if (DisplayObjects.Back3 && BackBufferSurface.Pixels) DisplayObjects.Back3->Unlock(BackBufferSurface.Pixels);
  BackBufferSurface.Pixels = nullptr;
}

void ShutdownDisplayDriver() {
  HoldDisplayLock();  // for good
  // The cursor saves are freed while the graphics vectors and surfaces are still there, and before
  // ReleaseSurfaces marks them empty.
  for (PixelSurface*& save : CursorSaveSurfaces) {
    GraphicsVectors.FreeSurface(save);
    save = nullptr;
  }
  ShutdownGlide();
  ReleaseDirect3D();
  ReleaseSurfaces();
  ReleaseDirectDraw();
}

Status ReapplyVideoMode() {
  if (CurrentDisplayDevice < 0) return Success();
  const uint32_t channelBits = PixelChannelBits[CHANNEL_RED] + PixelChannelBits[CHANNEL_GREEN] +
                               PixelChannelBits[CHANNEL_BLUE];
  // Rounds the sum of the channel widths up to a multiple of 16 to recover the mode's depth: 5+5+5
  // = 15 and 5+6+5 = 16 both give 16, and 8+8+8 = 24 gives 32.
  const uint32_t depth = (channelBits + 15) / 16 * 16;
  const Status set = GraphicsVectors.SetVideoMode(ScreenWidth, ScreenHeight, depth, uint32_t(CurrentDisplayDevice));
  // Only a failure touches the display lock here, freeing it before the error is reported.
  if (set.Failed()) {
    FreeDisplayLock();
    return ReportErrorVector(set);
  }
  return set;
}

// The objects are released before the bookkeeping is cleared: ReleaseDirect3D needs the registered
// texture records that ResetDirect3DTextures forgets.
void ResetDisplayDriver() {
  ReleaseDirect3D();
  ReleaseSurfaces();
  ReleaseDirectDraw();
  PreviousSetVideoMode = InitPixelFormat;
  TextureConversionDepth = 0;
  AcceptAllDirect3DDevices = false;
  DirectDrawCreateEntry = nullptr;
  DirectDrawEnumerateEntry = nullptr;
  ResetDirect3DTextures();
  ResetDirect3DScene();
}
