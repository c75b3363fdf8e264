#include "graphics/drivers/directdraw_driver.h"

#include <cstring>

#include "graphics/blitters.h"
#include "graphics/drivers/presentation.h"
#include "platform/bytes.h"
#include "platform/clock_locale.h"
#include "platform/error_vectors.h"
#include "platform/libraries.h"
#include "platform/mouse_input.h"
#include "platform/program_entry.h"
#include "resources/string_tables.h"

DirectDrawObjectSet DisplayObjects = {};
SetVideoModeRoutine PreviousSetVideoMode = InitPixelFormat;
uint32_t TextureConversionDepth = 0;
bool AcceptAllDirect3DDevices = false;

namespace {

constexpr uint32_t SWITCH_D3DALL_LENGTH = 7;  // "D3DALL" and its NUL
constexpr uint32_t EXCLUDED_PIXEL_FORMATS = host::DDPF_PALETTEINDEXED1 | host::DDPF_PALETTEINDEXED2 |
                                            host::DDPF_PALETTEINDEXED4 | host::DDPF_PALETTEINDEXED8 |
                                            host::DDPF_PALETTEINDEXEDTO8 | host::DDPF_ZBUFFER |
                                            host::DDPF_ZPIXELS | host::DDPF_ALPHA | host::DDPF_ALPHAPIXELS |
                                            host::DDPF_YUV;

using DirectDrawCreateRoutine = host::HRESULT (*)(const host::GUID* guid, host::IDirectDraw** object, void* outer);
using DirectDrawEnumerateRoutine = host::HRESULT (*)(host::LPDDENUMCALLBACKA callback, void* context);
DirectDrawCreateRoutine DirectDrawCreateEntry = nullptr;
DirectDrawEnumerateRoutine DirectDrawEnumerateEntry = nullptr;

template <class T>
void ReleaseObject(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// The GUID to create a device with: none for the primary driver.
const host::GUID* IdentityGuid(const DisplayDeviceEntry& entry, host::GUID& guid) {
  if (ReadU32(entry.Identity) == 0) return nullptr;
  std::memcpy(&guid, entry.Identity, sizeof guid);
  return &guid;
}

void ReleaseSurfaces() {
  MarkCursorSavesEmpty();
  ReleaseObject(DisplayObjects.Back3);
  ReleaseObject(DisplayObjects.Back);
  ReleaseObject(DisplayObjects.Primary3);
  ReleaseObject(DisplayObjects.Primary);
  BackBufferSurface.Pixels = nullptr;
}

void ReleaseDirectDraw() {
  ReleaseObject(DisplayObjects.DirectDraw2);
  ReleaseObject(DisplayObjects.DirectDraw);
}

class StepCounter {
 public:
  void Count() { ++step_; }
  Status Fail(uint32_t error) const {
    KernelVectors.FormatNumber(FORMAT_TERMINATE, 0, 10, 1, step_, ErrorParameterTexts[0]);
    return Failure(error);
  }

 private:
  uint32_t step_ = 0;
};

Status OpenDevice(const DisplayDeviceEntry& entry, StepCounter& step) {
  CurrentDisplayDevice = NO_DISPLAY_DEVICE;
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
  if (DisplayObjects.DirectDraw2->SetCooperativeLevel(MainWindow, host::DDSCL_EXCLUSIVE | host::DDSCL_FULLSCREEN) !=
      host::DD_OK)
    return step.Fail(ERROR_DIRECTDRAW_OPEN);
  step.Count();
  return Success();
}

Status QuerySurface3(host::IDirectDrawSurface* surface, host::IDirectDrawSurface3*& third) {
  void* object = nullptr;
  if (surface->QueryInterface(host::IID_IDirectDrawSurface3, &object) != host::DD_OK) return Failure(0);
  third = static_cast<host::IDirectDrawSurface3*>(object);
  return Success();
}

Status CreateSurfaces(uint32_t width, uint32_t height, StepCounter& step) {
  host::DDSURFACEDESC primary{};
  primary.dwSize = sizeof primary;
  primary.dwFlags = host::DDSD_CAPS;
  primary.ddsCaps.dwCaps = host::DDSCAPS_PRIMARYSURFACE;
  if (DisplayObjects.DirectDraw2->CreateSurface(&primary, &DisplayObjects.Primary, nullptr) != host::DD_OK)
    return step.Fail(ERROR_DISPLAY_SURFACE);
  step.Count();
  if (QuerySurface3(DisplayObjects.Primary, DisplayObjects.Primary3).Failed()) return step.Fail(ERROR_DISPLAY_SURFACE);
  step.Count();
  host::DDSURFACEDESC back{};
  back.dwSize = sizeof back;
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

Status Publish(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t deviceIndex) {
  ScreenWidth = width;
  ScreenHeight = height;
  CurrentDisplayDevice = int32_t(deviceIndex);
  const uint32_t bytesPerPixel = bitsPerPixel <= 16 ? 2 : 4;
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
  return PreviousSetVideoMode(width, height, bitsPerPixel, deviceIndex);
}

Status SetVideoModeHook(uint32_t width, uint32_t height, uint32_t depth, uint32_t device) {
  return GraphicsVectors.SetVideoMode(width, height, depth, device);
}
uint32_t CountDisplayDevices() { return DisplayDeviceCount; }
void SuspendThroughVectors() { GraphicsVectors.Suspend(); }
Status StartDisplayDriverHook() { return InitDisplayDriver(); }

// Until the front end exists no screen shows the cursor; this shows it for
// the game main installed before (it goes when the front end comes).
void (*GameMainBeforeCursor)() = nullptr;
void ShowCursorThenRunGameMain() {
  CursorShowCount.store(0);
  if (GameMainBeforeCursor) GameMainBeforeCursor();
}

}  // namespace

uint32_t DeviceKindOf(const DisplayDeviceEntry& entry) { return ReadU32(entry.Device3D); }

uint32_t CurrentDeviceKind() {
  if (CurrentDisplayDevice < 0 || uint32_t(CurrentDisplayDevice) >= DisplayDeviceCount) return DEVICE_KIND_SOFTWARE;
  return DeviceKindOf(DisplayDeviceList[CurrentDisplayDevice]);
}

bool AddDirectDrawDevice(host::GUID* guid, const char* description, const char*, void*) {
  if (DisplayDeviceCount >= MAX_DISPLAY_DEVICES) return true;
  DisplayDeviceEntry& entry = DisplayDeviceList[DisplayDeviceCount++];
  std::memset(&entry, 0, sizeof entry);
  if (guid) std::memcpy(entry.Identity, guid, sizeof *guid);
  // A name that does not fit is cut; the cut text stays terminated.
  AnsiToWide(sizeof entry.DisplayName, entry.DisplayName, description ? description : "");
  return true;
}

host::HRESULT AddDisplayMode(host::DDSURFACEDESC* description, void* context) {
  const uint32_t deviceIndex = uint32_t(reinterpret_cast<uintptr_t>(context));
  if (!description || deviceIndex >= DisplayDeviceCount) return host::DDENUMRET_OK;
  const host::DDPIXELFORMAT& format = description->ddpfPixelFormat;
  const uint32_t bits = format.dwRGBBitCount;
  if ((format.dwFlags & host::DDPF_RGB) == 0 || (format.dwFlags & EXCLUDED_PIXEL_FORMATS) != 0)
    return host::DDENUMRET_OK;
  if (DisplayModeCount >= MAX_DISPLAY_MODES) return host::DDENUMRET_OK;
  if (description->dwWidth < MIN_MODE_WIDTH || description->dwHeight < MIN_MODE_HEIGHT) return host::DDENUMRET_OK;
  if (bits != 16 && bits != 32) return host::DDENUMRET_OK;
  // Devices with 3D hardware also test their render depths; none are listed yet.
  if (DeviceKindOf(DisplayDeviceList[deviceIndex]) != DEVICE_KIND_SOFTWARE) return host::DDENUMRET_OK;
  DisplayModeList[DisplayModeCount++] = {description->dwWidth, description->dwHeight, bits, deviceIndex};
  return host::DDENUMRET_OK;
}

Status InitDisplayDriver() {
  AcceptAllDirect3DDevices = KernelVectors.FindCommandSwitch(SWITCH_D3DALL_LENGTH, "D3DALL").Ok();
  Result<void*> devices = KernelVectors.MemoryVectors.Allocate(MAX_DISPLAY_DEVICES * sizeof(DisplayDeviceEntry));
  if (devices.Failed()) return devices;
  Result<void*> modes = KernelVectors.MemoryVectors.Allocate(MAX_DISPLAY_MODES * sizeof(DisplayModeEntry));
  if (modes.Failed()) {
    KernelVectors.MemoryVectors.Free(devices.value);
    return modes;
  }
  DisplayDeviceList = static_cast<DisplayDeviceEntry*>(devices.value);
  DisplayModeList = static_cast<DisplayModeEntry*>(modes.value);
  DisplayDeviceCount = 0;
  DisplayModeCount = 0;

  Result<host::HMODULE> library = LoadTrackedLibrary("DDRAW");
  if (library.Failed()) return library;
  host::FARPROC create = nullptr, enumerate = nullptr;
  if (Status s = ResolveProcAddress(&create, library.value, "DirectDrawCreate"); s.Failed()) return s;
  if (Status s = ResolveProcAddress(&enumerate, library.value, "DirectDrawEnumerateA"); s.Failed()) return s;
  DirectDrawCreateEntry = reinterpret_cast<DirectDrawCreateRoutine>(create);
  DirectDrawEnumerateEntry = reinterpret_cast<DirectDrawEnumerateRoutine>(enumerate);

  if (DirectDrawEnumerateEntry(AddDirectDrawDevice, nullptr) != host::DD_OK || DisplayDeviceCount == 0)
    return Failure(ERROR_NO_DISPLAY_DEVICE);

  // The 3D devices of each display come with the Direct3D driver; until then
  // every DirectDraw entry stays a 2D device.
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

  PreviousSetVideoMode = GraphicsVectors.SetVideoMode;
  GraphicsVectors.SetVideoMode = SetVideoModeDirectDraw;
  GraphicsVectors.Suspend = SuspendDisplay;
  GraphicsVectors.Lock = LockBackBuffer;
  GraphicsVectors.Unlock = UnlockBackBuffer;
  return Success();
}

Status SetVideoModeDirectDraw(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t deviceIndex) {
  StepCounter step;
  if (deviceIndex >= DisplayDeviceCount) return step.Fail(ERROR_DIRECTDRAW_OPEN);
  const DisplayDeviceEntry& entry = DisplayDeviceList[deviceIndex];
  bool keepDirectDraw = false;
  if (CurrentDisplayDevice != NO_DISPLAY_DEVICE) {
    ReleaseSurfaces();
    const DisplayDeviceEntry& current = DisplayDeviceList[CurrentDisplayDevice];
    keepDirectDraw = std::memcmp(current.Identity, entry.Identity, sizeof entry.Identity) == 0 &&
                     DisplayObjects.DirectDraw2 != nullptr;
    if (!keepDirectDraw) {
      CurrentDisplayDevice = NO_DISPLAY_DEVICE;
      ReleaseDirectDraw();
    }
  }
  if (!keepDirectDraw) {
    ReleaseDirectDraw();  // what a failed open left behind
    if (Status opened = OpenDevice(entry, step); opened.Failed()) return opened;
    CurrentDisplayDevice = int32_t(deviceIndex);
  }
  if (DisplayObjects.DirectDraw2->SetDisplayMode(width, height, bitsPerPixel, 0, 0) != host::DD_OK)
    return step.Fail(ERROR_DISPLAY_MODE_SET);
  step.Count();
  if (Status s = CreateSurfaces(width, height, step); s.Failed()) return s;
  if (Status s = ReadPixelFormat(step); s.Failed()) return s;
  return Publish(width, height, bitsPerPixel, deviceIndex);
}

void SuspendDisplay() {}  // DirectDraw devices are set again on activation

Status LockBackBuffer() {
  host::IDirectDrawSurface3* back = DisplayObjects.Back3;
  if (TextureConversionDepth != 0 || back == nullptr || BackBufferSurface.BytesPerPixel == 0)
    return Status{true, 0, nullptr};
  if (back->IsLost() != host::DD_OK && back->Restore() != host::DD_OK) return Status{true, 0, nullptr};
  host::DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  if (back->Lock(nullptr, &desc, host::DDLOCK_WAIT, nullptr) != host::DD_OK) return Status{true, 0, nullptr};
  DisplayPitchBytes = uint32_t(desc.lPitch);
  BackBufferSurface.RowLength = DisplayPitchBytes / BackBufferSurface.BytesPerPixel;
  BackBufferSurface.Pixels = static_cast<uint8_t*>(desc.lpSurface);
  return Success();
}

void UnlockBackBuffer() {
  if (DisplayObjects.Back3 && BackBufferSurface.Pixels) DisplayObjects.Back3->Unlock(BackBufferSurface.Pixels);
  BackBufferSurface.Pixels = nullptr;
}

void ShutdownDisplayDriver() {
  HoldDisplayLock();  // for good
  for (PixelSurface*& save : CursorSaveSurfaces) {
    GraphicsVectors.FreeSurface(save);
    save = nullptr;
  }
  ReleaseSurfaces();
  ReleaseDirectDraw();
}

Status ReapplyVideoMode() {
  if (CurrentDisplayDevice < 0) return Success();
  const uint32_t channelBits = PixelChannelBits[CHANNEL_RED] + PixelChannelBits[CHANNEL_GREEN] +
                               PixelChannelBits[CHANNEL_BLUE];
  const uint32_t depth = (channelBits + 15) / 16 * 16;
  const Status set = GraphicsVectors.SetVideoMode(ScreenWidth, ScreenHeight, depth, uint32_t(CurrentDisplayDevice));
  if (set.Failed()) {
    FreeDisplayLock();
    return ReportErrorVector(set);
  }
  return set;
}

void InstallDisplayHooks() {
  ProgramHooks.StartDisplayDriver = StartDisplayDriverHook;
  ProgramHooks.ShutdownDisplayDriver = ShutdownDisplayDriver;
  ProgramHooks.SetVideoMode = SetVideoModeHook;
  ProgramHooks.DisplayDeviceCount = CountDisplayDevices;
  ProgramHooks.ReapplyVideoMode = ReapplyVideoMode;
  ProgramHooks.SuspendDisplay = SuspendThroughVectors;
  ProgramHooks.DisplayLock = &DisplayLock;
  GameMainBeforeCursor = ProgramHooks.GameMain;
  ProgramHooks.GameMain = ShowCursorThenRunGameMain;
}

void ResetDisplayDriver() {
  ReleaseSurfaces();
  ReleaseDirectDraw();
  PreviousSetVideoMode = InitPixelFormat;
  TextureConversionDepth = 0;
  AcceptAllDirect3DDevices = false;
  DirectDrawCreateEntry = nullptr;
  DirectDrawEnumerateEntry = nullptr;
}
