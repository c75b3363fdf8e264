/*
 * Keeps DirectDraw surfaces as plain byte buffers and shows the primary one through SDL and, if
 * asked, as PNG files. A write to the shown primary raises a sequence counter in the one shared
 * Display; the presenter thread compares it with the value it last showed and copies the pixels
 * when they differ. That thread is the first to call DirectDrawCreate. A caller must take the
 * exclusive level, set a mode and then create the primary, because each step checks what the one
 * before left behind. The Display mutex guards the mode and the surface list, while each surface
 * has its own lock for its pixels.
 */
#include "host/ddraw.h"

#include "host/virtual_clock.h"

#include "host/d3d.h"

#include <SDL.h>
#include <png.h>

#include <algorithm>
#include <string>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

namespace host {

const GUID IID_IDirectDraw2 = {0xb3a6f3e0, 0x2b43, 0x11cf, {0xa2, 0xde, 0x00, 0xaa, 0x00, 0xb9, 0x33, 0x56}};
const GUID IID_IDirectDrawSurface3 = {0xda044e00, 0x69b2, 0x11d0, {0xa1, 0xd5, 0x00, 0xaa, 0x00, 0xb8, 0xdf, 0xbb}};
const GUID IID_IDirect3D2 = {0x6aae1ec1, 0x662a, 0x11d0, {0x88, 0x9d, 0x00, 0xaa, 0x00, 0xbb, 0xb7, 0x6a}};

// Compares all 16 bytes, which is sound because the GUID layout (4 + 2 + 2 + 8) leaves no padding
// between the fields.
bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// The state behind one surface handle. Handle and state are made and destroyed together, and the
// reference count lives here.
struct SurfaceMemory {
  std::atomic<uint32_t> references{1};
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytesPerPixel = 0;
  uint32_t pitch = 0;
  uint32_t caps = 0;
  // Restore compares these with the current mode, so a video surface from another mode stays lost.
  uint32_t modeWidth = 0, modeHeight = 0, modeBits = 0;  // the display mode it was made in
  // Holds pitch * height bytes. Flip swaps this vector with the back buffer's, so a pixel pointer
  // kept across a flip then belongs to the other surface.
  std::vector<uint8_t> store;
  // Atomic because drawing calls read it without the Display mutex. Losing a surface sets only
  // this flag; the bytes stay allocated.
  std::atomic<bool> lost{false};
  // Owns the reference the back buffer was created with; Release gives it back. The front pointer
  // in the other direction is not counted.
  IDirectDrawSurface* attached = nullptr;  // the back buffer of a flip chain
  IDirectDrawSurface* front = nullptr;     // for that back buffer: its primary
  IDirectDrawSurface* depth = nullptr;     // for that back buffer: its depth buffer
  DDPIXELFORMAT format{};
  // Stays 0 for surfaces that are not charged, so Release can subtract it without a test.
  uint32_t videoTextureBytes = 0;          // what it takes of the texture budget
  // The surface lock: held from Lock to Unlock, by one thread at a time.
  std::mutex lockMutex;
  std::condition_variable lockReleased;
  // A flag and not a held mutex, because Lock and Unlock are separate calls. lockMutex is held
  // only while these fields are read or changed.
  bool locked = false;
  bool writeLocked = false;
  std::thread::id owner;
};

struct SurfaceAccess {
  // Passes null through, so callers check the result once instead of checking the handle first.
  static SurfaceMemory* Of(IDirectDrawSurface* s) { return s ? s->memory_ : nullptr; }
  static IDirectDrawSurface* Make(SurfaceMemory* m) {
    auto* s = new IDirectDrawSurface;
    s->memory_ = m;
    return s;
  }
  static void Destroy(IDirectDrawSurface* s) {
    delete s->memory_;
    delete s;
  }
};

namespace {

struct Mode {
  uint32_t width, height, bits;
};

constexpr uint32_t kFixedSizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};
constexpr uint32_t kDefaultFramesEvery = 10;
// Rows are padded beyond the pixels, so that code that ignores the pitch shows.
constexpr uint32_t kRowPadding = 32;
// 4,194,304 bytes: room for 32 textures of 256x256 at 16 bits, which take 131,072 bytes each.
constexpr uint32_t kDefaultTextureMemory = 4u << 20;

// A presented frame as its surface held it, rows packed.
struct RawFrame {
  uint32_t width = 0, height = 0, bytesPerPixel = 0;
  std::vector<uint8_t> bytes;
};

struct Display {
  std::mutex mutex;  // the fields below, except where noted
  bool active = true;
  IDirectDraw* exclusiveOwner = nullptr;
  // While false, mode means nothing and CreateSurface refuses every surface.
  bool modeSet = false;
  Mode mode{0, 0, 0};
  std::vector<SurfaceMemory*> surfaces;
  IDirectDrawSurface* primary = nullptr;  // the shown surface
  // Starts equal to presentedSequence, so nothing is presented until a primary is created and
  // raises it.
  std::atomic<uint64_t> contentSequence{0};
  std::atomic<uint32_t> liveSurfaces{0};
  uint32_t textureBudget = kDefaultTextureMemory;
  uint32_t textureBytes = 0;
  // Presenter (main thread only).
  std::atomic<std::thread::id> presenterThread{};
  uint64_t presentedSequence = 0;
  uint32_t presentedCount = 0;
  RawFrame last;  // kept as shown; converted to RGB only when read
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  // The size and depth the SDL texture was made for; a frame that differs makes ShowOnScreen build
  // a new one.
  Mode textureMode{0, 0, 0};
  bool framesRead = false;
  std::string framesFolder;
  uint32_t framesEvery = kDefaultFramesEvery;
  bool framesWriteReported = false;  // a failed frame write is said once, not every frame
};

Display& TheDisplay() {
  static Display display;
  return display;
}

// When set, Modes returns an empty list: enumeration calls nobody back and SetDisplayMode fails
// with DDERR_INVALIDMODE.
std::atomic<bool> noDisplayModes{false};

// Lists each size at 16 bits first, then each at 32. With a 1920x1080 desktop that is five sizes
// and ten modes; with an 800x600 desktop, already in the table, it is four sizes and eight modes.
std::vector<Mode> Modes() {
  std::vector<Mode> modes;
  if (noDisplayModes.load()) return modes;
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  for (const auto& s : kFixedSizes) sizes.push_back({s[0], s[1]});
  const auto desktop = std::make_pair(uint32_t(GetSystemMetrics(SM_CXSCREEN)), uint32_t(GetSystemMetrics(SM_CYSCREEN)));
  if (desktop.first > 0 && desktop.second > 0 && std::find(sizes.begin(), sizes.end(), desktop) == sizes.end())
    sizes.push_back(desktop);
  for (const uint32_t bits : {16u, 32u})
    for (const auto& [w, h] : sizes) modes.push_back({w, h, bits});
  return modes;
}

// Only 16 is told apart: it gives 5-6-5 masks, and any other depth gets the 8-8-8 masks.
DDPIXELFORMAT FormatOf(uint32_t bits) {
  DDPIXELFORMAT f{};
  f.dwSize = sizeof f;
  f.dwFlags = DDPF_RGB;
  f.dwRGBBitCount = bits;
  if (bits == 16) {
    f.dwRBitMask = 0xf800;
    f.dwGBitMask = 0x07e0;
    f.dwBBitMask = 0x001f;
  } else {
    f.dwRBitMask = 0xff0000;
    f.dwGBitMask = 0x00ff00;
    f.dwBBitMask = 0x0000ff;
  }
  return f;
}

// Reads the environment once per process, so later changes to the variables have no effect.
void ReadFrameSettings(Display& d) {
  if (d.framesRead) return;
  d.framesRead = true;
  if (const char* dir = std::getenv("VOSTRAK_HOST_FRAMES"); dir && *dir) {
    d.framesFolder = dir;
    std::error_code error;
    std::filesystem::create_directories(d.framesFolder, error);  // a failure shows at the first write
  }
  if (const char* every = std::getenv("VOSTRAK_HOST_FRAMES_EVERY"); every && *every) {
    const long n = std::strtol(every, nullptr, 10);
    // strtol gives 0 for text that is not a number, so such a value leaves the default. Keeping
    // zero out also matters because framesEvery is the divisor in a modulo.
    if (n > 0) d.framesEvery = uint32_t(n);
  }
}

// Takes the surface lock for the calling thread. A thread that already holds it gets
// DDERR_SURFACEBUSY even with wait set, since it would otherwise wait for itself forever.
HRESULT TakeSurface(SurfaceMemory& m, bool wait, bool write) {
  std::unique_lock lock(m.lockMutex);
  if (m.locked && (m.owner == std::this_thread::get_id() || !wait)) return DDERR_SURFACEBUSY;
  // The condition is tested again after each wakeup, because another waiter may have taken the
  // surface first.
  m.lockReleased.wait(lock, [&] { return !m.locked; });
  m.locked = true;
  m.writeLocked = write;
  m.owner = std::this_thread::get_id();
  return DD_OK;
}

// Does not check the owner, so a caller must know that it holds the lock; Unlock makes that check
// before coming here.
void GiveSurface(SurfaceMemory& m) {
  {
    std::lock_guard lock(m.lockMutex);
    m.locked = false;
  }
  // Notifies after lockMutex is released, so a woken thread does not at once block on it.
  m.lockReleased.notify_all();
}

// Takes the Display mutex, which is not recursive, so it must not be called by a thread that
// already holds it.
bool IsShownPrimary(const SurfaceMemory* m) {
  Display& d = TheDisplay();
  std::lock_guard lock(d.mutex);
  return d.primary && SurfaceAccess::Of(d.primary) == m;
}

void MarkChanged() { TheDisplay().contentSequence.fetch_add(1); }

// False on every thread until DirectDrawCreate has run, since a default thread id matches no
// running thread.
bool OnPresenterThread() { return std::this_thread::get_id() == TheDisplay().presenterThread.load(); }

// Turns a 5-6-5 pixel into 0x00RRGGBB. The top bits of each channel are repeated in its low bits,
// so full intensity becomes 255 and not 248. For example 0x8410 has r=16, g=32, b=16 and gives
// 0x848284.
uint32_t Expand565(uint32_t v) {
  const uint32_t r = (v >> 11) & 0x1f, g = (v >> 5) & 0x3f, b = v & 0x1f;
  return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

// Copies row by row to drop the padding. For 640 pixels at 16 bits, 1280 bytes are kept out of
// each 1312-byte row.
void KeepFrame(RawFrame& frame, uint32_t width, uint32_t height, uint32_t bytesPerPixel, const uint8_t* pixels,
               uint32_t pitch) {
  frame.width = width;
  frame.height = height;
  frame.bytesPerPixel = bytesPerPixel;
  const size_t rowBytes = size_t(width) * bytesPerPixel;
  frame.bytes.resize(rowBytes * height);
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(frame.bytes.data() + y * rowBytes, pixels + size_t(y) * pitch, rowBytes);
}

PresentedFrame ToRgb(const RawFrame& raw) {
  PresentedFrame frame;
  frame.width = raw.width;
  frame.height = raw.height;
  const size_t count = size_t(raw.width) * raw.height;
  frame.rgb.resize(count);
  const uint8_t* p = raw.bytes.data();
  if (raw.bytesPerPixel == 2) {
    // Joins the low byte and then the high byte, so the result does not depend on the byte order
    // of the machine.
    for (size_t i = 0; i < count; ++i) frame.rgb[i] = Expand565(uint32_t(p[2 * i]) | uint32_t(p[2 * i + 1]) << 8);
  } else {
    for (size_t i = 0; i < count; ++i)
      frame.rgb[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16;
  }
  return frame;
}

// Only prepares the renderer and fills the texture; the callers clear, copy and present. The
// renderer is made at the first frame, when a window exists.
void ShowOnScreen(Display& d, const RawFrame& m) {
  if (!HasRealDisplay()) return;
  SDL_Window* window = static_cast<SDL_Window*>(SdlWindowOf(MainHostWindow()));
  if (!window) return;
  if (!d.renderer) {
    d.renderer = SDL_CreateRenderer(window, -1, 0);
    if (!d.renderer) return;
  }
  const Mode mode{m.width, m.height, m.bytesPerPixel * 8};
  // SDL fixes a texture's size and format at creation, so a mode change needs a new one. A null
  // texture also passes this test, so a failed creation is tried again with the next frame.
  if (!d.texture || d.textureMode.width != mode.width || d.textureMode.height != mode.height ||
      d.textureMode.bits != mode.bits) {
    if (d.texture) SDL_DestroyTexture(d.texture);
    d.texture = SDL_CreateTexture(d.renderer, mode.bits == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888,
                                  SDL_TEXTUREACCESS_STREAMING, int(mode.width), int(mode.height));
    d.textureMode = mode;
    SDL_RenderSetLogicalSize(d.renderer, int(mode.width), int(mode.height));  // aspect kept
    if (!d.texture) return;
  }
  // The kept frame has no row padding, so its pitch is exactly width times bytes per pixel.
  SDL_UpdateTexture(d.texture, nullptr, m.bytes.data(), int(m.width * m.bytesPerPixel));
}

// Writes the last kept frame, not the live surface. Does nothing when no folder is set or no frame
// has been kept yet.
void WriteFrameFile(Display& d, const char* name) {
  ReadFrameSettings(d);
  if (d.framesFolder.empty() || d.last.bytes.empty()) return;
  const std::string path = d.framesFolder + "/" + name;
  if (!WritePng(path, ToRgb(d.last)) && !d.framesWriteReported) {
    d.framesWriteReported = true;
    std::fprintf(stderr, "VOSTRAK_HOST_FRAMES: cannot write %s (later failed writes are not reported)\n", path.c_str());
  }
}

// Copies the shown primary when it changed; under its surface lock.
void PresentNow() {
  // Must be entered without the Display mutex, which is taken below just long enough to read the
  // primary and is free again before the wait for the surface lock.
  Display& d = TheDisplay();
  ReadFrameSettings(d);
  IDirectDrawSurface* primary;
  {
    std::lock_guard lock(d.mutex);
    primary = d.primary;
  }
  SurfaceMemory* m = SurfaceAccess::Of(primary);
  if (!m || m->lost.load()) return;
  // Read before the copy on purpose. A change made during or after the copy raises the counter
  // past this value and is shown next time; reading it afterwards could mark an unseen change as
  // shown.
  const uint64_t sequence = d.contentSequence.load();
  if (sequence == d.presentedSequence) return;
  if (TakeSurface(*m, true, false) != DD_OK) return;  // this thread holds it: next time
  KeepFrame(d.last, m->width, m->height, m->bytesPerPixel, m->store.data(), m->pitch);
  // Given back before the slow screen and file work, so drawing threads wait only for the copy.
  GiveSurface(*m);
  ShowOnScreen(d, d.last);
  d.presentedSequence = sequence;
  ++d.presentedCount;
  if (VirtualTimeOn()) VirtualWait(VirtualFrameMs());  // a shown frame waits one refresh
  if (d.renderer && d.texture) {
    SDL_SetRenderDrawColor(d.renderer, 0, 0, 0, 255);
    SDL_RenderClear(d.renderer);
    SDL_RenderCopy(d.renderer, d.texture, nullptr, nullptr);
    SDL_RenderPresent(d.renderer);
  }
  // With framesEvery at 10, frames 1, 11, 21 and so on are written, the first as frame-000001.png.
  if ((d.presentedCount - 1) % d.framesEvery == 0) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06u.png", d.presentedCount);
    WriteFrameFile(d, name);
  }
}

// Becoming active again does not bring surfaces back; the lost flag stays until Restore clears it.
// System memory surfaces are never touched here.
void OnActivation(bool active) {
  Display& d = TheDisplay();
  std::lock_guard lock(d.mutex);
  d.active = active;
  if (active) return;
  // Leaving the program takes the display away: video surfaces are lost.
  for (SurfaceMemory* m : d.surfaces)
    if ((m->caps & DDSCAPS_SYSTEMMEMORY) == 0) m->lost = true;
}

// The caller must hold the Display mutex, which guards the list.
void Register(SurfaceMemory* m) {
  Display& d = TheDisplay();
  d.surfaces.push_back(m);
  d.liveSurfaces.fetch_add(1);
}

// Under the display mutex.
IDirectDrawSurface* NewSurface(Display& d, uint32_t width, uint32_t height, uint32_t bits, uint32_t caps) {
  auto* m = new SurfaceMemory;
  m->width = width;
  m->height = height;
  m->bytesPerPixel = bits / 8;
  // Rounds the row up to 16 bytes and then adds the padding. A width of 641 at 16 bits needs 1282
  // bytes, which becomes 1296 and then 1328.
  m->pitch = ((width * m->bytesPerPixel + 15) & ~15u) + kRowPadding;
  m->caps = caps;
  m->modeWidth = d.mode.width;
  m->modeHeight = d.mode.height;
  m->modeBits = d.mode.bits;
  m->store.assign(size_t(m->pitch) * height, 0);
  m->format = FormatOf(bits);
  Register(m);
  return SurfaceAccess::Make(m);
}

}  // namespace

struct DirectDrawState {
  std::atomic<uint32_t> references{1};
  bool direct3D = false;  // the Direct3D display
  HWND window = nullptr;
  uint32_t level = 0;
};

// --- surfaces ---

HRESULT IDirectDrawSurface::QueryInterface(const GUID& iid, void** object) {
  // The texture interface is offered only by surfaces made with DDSCAPS_TEXTURE. The other
  // accepted interface is this same object, so it shares the one reference count.
  if (!object) return DDERR_INVALIDPARAMS;
  *object = nullptr;
  if (iid == IID_IDirect3DTexture2) {
    if ((memory_->caps & DDSCAPS_TEXTURE) == 0) return E_NOINTERFACE;
    *object = NewDirect3DTexture(this);
    return DD_OK;
  }
  if (!(iid == IID_IDirectDrawSurface3)) return E_NOINTERFACE;
  AddRef();
  *object = this;
  return DD_OK;
}

uint32_t IDirectDrawSurface::AddRef() { return memory_->references.fetch_add(1) + 1; }

// The last release shows and saves the final picture, unlinks the surface from the shared state,
// and only then frees it. Each stage needs what the next one removes.
uint32_t IDirectDrawSurface::Release() {
  const uint32_t left = memory_->references.fetch_sub(1) - 1;
  if (left != 0) return left;
  Display& d = TheDisplay();
  bool wasShown = false;
  {
    std::lock_guard lock(d.mutex);
    wasShown = d.primary == this;
  }
  if (wasShown) {
    // Must come before d.primary is cleared, because PresentNow finds the surface through it. On
    // another thread last.png holds the frame last presented.
    if (OnPresenterThread()) PresentNow();
    WriteFrameFile(d, "last.png");
  }
  // Saved now because Destroy frees memory_, and these references are released after that.
  IDirectDrawSurface* back = memory_->attached;
  IDirectDrawSurface* depth = memory_->depth;
  {
    std::lock_guard lock(d.mutex);
    if (wasShown) d.primary = nullptr;
    d.textureBytes -= memory_->videoTextureBytes;
    d.surfaces.erase(std::remove(d.surfaces.begin(), d.surfaces.end(), memory_), d.surfaces.end());
    d.liveSurfaces.fetch_sub(1);
    // Both directions of the chain are cut, so whichever surface goes first leaves no dangling
    // pointer in the other.
    if (back) SurfaceAccess::Of(back)->front = nullptr;
    if (memory_->front) SurfaceAccess::Of(memory_->front)->attached = nullptr;
  }
  SurfaceAccess::Destroy(this);
  // Runs outside the Display mutex, because the nested Release takes it again.
  if (back) back->Release();  // the chain's own reference
  if (depth) depth->Release();
  return 0;
}

// Locks the whole surface only; a rectangle is refused. Without DDLOCK_READONLY the lock counts as
// a write, which later makes Unlock report a change to the primary.
HRESULT IDirectDrawSurface::Lock(const RECT* rect, DDSURFACEDESC* description, uint32_t flags, void*) {
  if (rect != nullptr || description == nullptr) return DDERR_INVALIDPARAMS;
  if (memory_->lost.load()) return DDERR_SURFACELOST;
  const HRESULT taken = TakeSurface(*memory_, (flags & DDLOCK_WAIT) != 0, (flags & DDLOCK_READONLY) == 0);
  if (taken != DD_OK) return taken;
  description->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_LPSURFACE | DDSD_PIXELFORMAT | DDSD_CAPS;
  description->dwWidth = memory_->width;
  description->dwHeight = memory_->height;
  // Callers must step rows by this value and not by width times pixel size, since rows are padded.
  description->lPitch = int32_t(memory_->pitch);
  description->lpSurface = memory_->store.data();
  description->ddpfPixelFormat = memory_->format;
  description->ddsCaps.dwCaps = memory_->caps;
  return DD_OK;
}

HRESULT IDirectDrawSurface::Unlock(void*) {
  bool wrote;
  {
    std::lock_guard lock(memory_->lockMutex);
    if (!memory_->locked || memory_->owner != std::this_thread::get_id()) return DDERR_NOTLOCKED;
    // Copied while the surface is still held, because the next thread to take it overwrites the
    // flag.
    wrote = memory_->writeLocked;
  }
  GiveSurface(*memory_);
  // Unlike BltFast and Flip, this only marks the change; the picture appears when the presenter
  // next looks, for instance through PresentDisplay.
  if (wrote && IsShownPrimary(memory_)) MarkChanged();
  return DD_OK;
}

HRESULT IDirectDrawSurface::BltFast(uint32_t x, uint32_t y, IDirectDrawSurface* source, const RECT* sourceRect,
                                    uint32_t flags) {
  SurfaceMemory* src = SurfaceAccess::Of(source);
  // Source and target must differ, since a thread cannot hold the same surface lock twice.
  if (!src || src == memory_) return DDERR_INVALIDPARAMS;
  if (memory_->lost.load() || src->lost.load()) return DDERR_SURFACELOST;
  if (src->bytesPerPixel != memory_->bytesPerPixel) return DDERR_INVALIDPARAMS;
  // A null rectangle means the whole source. Right and bottom are exclusive, so a rectangle from 0
  // to 640 covers 640 pixels.
  const RECT r = sourceRect ? *sourceRect : RECT{0, 0, int32_t(src->width), int32_t(src->height)};
  if (r.left < 0 || r.top < 0 || r.right > int32_t(src->width) || r.bottom > int32_t(src->height) ||
      r.left >= r.right || r.top >= r.bottom)
    return DDERR_INVALIDPARAMS;
  const uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
  // Nothing is clipped: a copy that does not fit is refused. The sum is 64-bit because an x of
  // 0xFFFFFFFF plus a width of 2 would wrap to 1 in 32 bits and pass.
  if (uint64_t(x) + w > memory_->width || uint64_t(y) + h > memory_->height) return DDERR_INVALIDPARAMS;
  const bool wait = (flags & DDBLTFAST_WAIT) != 0;
  if (HRESULT t = TakeSurface(*memory_, wait, true); t != DD_OK) return t;
  if (HRESULT t = TakeSurface(*src, wait, false); t != DD_OK) {
    // The target is already held at this point and would stay locked if the source could not be
    // taken.
    GiveSurface(*memory_);
    return t;
  }
  const uint32_t bpp = memory_->bytesPerPixel;
  // Each side uses its own pitch. In a 640-wide 16-bit target, x=10, y=2 starts at byte 2 * 1312 +
  // 20 = 2644.
  for (uint32_t row = 0; row < h; ++row)
    std::memcpy(memory_->store.data() + size_t(y + row) * memory_->pitch + size_t(x) * bpp,
                src->store.data() + size_t(uint32_t(r.top) + row) * src->pitch + size_t(r.left) * bpp,
                size_t(w) * bpp);
  GiveSurface(*src);
  GiveSurface(*memory_);
  // Comes after both locks are given back: PresentNow must take the primary's lock and gives up if
  // this thread still holds it.
  if (IsShownPrimary(memory_)) {
    MarkChanged();
    if (OnPresenterThread()) PresentNow();
  }
  return DD_OK;
}

// Only the two-surface chain built by CreateSurface can flip, and a named target is refused.
HRESULT IDirectDrawSurface::Flip(IDirectDrawSurface* target, uint32_t flags) {
  SurfaceMemory* back = SurfaceAccess::Of(memory_->attached);
  if (target != nullptr || !back || (memory_->caps & DDSCAPS_FLIP) == 0) return DDERR_NOTFLIPPABLE;
  if (memory_->lost.load() || back->lost.load()) return DDERR_SURFACELOST;
  const bool wait = (flags & DDFLIP_WAIT) != 0;
  if (HRESULT t = TakeSurface(*memory_, wait, true); t != DD_OK) return t;
  if (HRESULT t = TakeSurface(*back, wait, true); t != DD_OK) {
    GiveSurface(*memory_);
    return t;
  }
  // Swaps the buffers and not the handles, so the program keeps drawing to the same back buffer
  // object, which now holds the old front picture. Both have the same size and depth, as they were
  // made from one mode.
  memory_->store.swap(back->store);
  GiveSurface(*back);
  GiveSurface(*memory_);
  if (IsShownPrimary(memory_)) {
    MarkChanged();
    if (OnPresenterThread()) PresentNow();
  }
  return DD_OK;
}

HRESULT IDirectDrawSurface::GetAttachedSurface(const DDSCAPS* caps, IDirectDrawSurface** attached) {
  if (!caps || !attached) return DDERR_INVALIDPARAMS;
  *attached = nullptr;
  if ((caps->dwCaps & DDSCAPS_BACKBUFFER) == 0 || !memory_->attached) return DDERR_NOTFOUND;
  // The caller gets its own reference and must release it. A depth buffer is not found this way,
  // only the back buffer.
  memory_->attached->AddRef();
  *attached = memory_->attached;
  return DD_OK;
}

// Accepts one depth buffer per 3D target, and only of the same size. The reference taken here is
// released with the target.
HRESULT IDirectDrawSurface::AddAttachedSurface(IDirectDrawSurface* depth) {
  SurfaceMemory* z = SurfaceAccess::Of(depth);
  if (!z || (z->caps & DDSCAPS_ZBUFFER) == 0 || (memory_->caps & DDSCAPS_3DDEVICE) == 0 || memory_->depth ||
      z->width != memory_->width || z->height != memory_->height)
    return DDERR_INVALIDPARAMS;
  depth->AddRef();
  memory_->depth = depth;
  return DD_OK;
}

HRESULT IDirectDrawSurface::GetPixelFormat(DDPIXELFORMAT* format) {
  if (!format) return DDERR_INVALIDPARAMS;
  *format = memory_->format;
  return DD_OK;
}

// Fills in raw pointers without taking the surface lock or a reference, so the view is good only
// while the surface lives and no flip swaps its buffer. Lost is the value at the moment of the
// call.
bool ViewSurface(IDirectDrawSurface* surface, SurfaceView& view) {
  SurfaceMemory* m = SurfaceAccess::Of(surface);
  if (!m) return false;
  view.Pixels = m->store.data();
  view.Width = m->width;
  view.Height = m->height;
  view.Pitch = m->pitch;
  view.BytesPerPixel = m->bytesPerPixel;
  view.Caps = m->caps;
  view.Format = m->format;
  view.Depth = m->depth;
  view.Lost = m->lost.load();
  return true;
}

// Frees nothing already made; the new budget is applied when CreateSurface next makes a video
// texture.
void SetTextureVideoMemory(uint32_t bytes) {
  Display& d = TheDisplay();
  std::lock_guard lock(d.mutex);
  d.textureBudget = bytes;
}

uint32_t TextureVideoMemoryUsed() {
  Display& d = TheDisplay();
  std::lock_guard lock(d.mutex);
  return d.textureBytes;
}

HRESULT IDirectDrawSurface::IsLost() { return memory_->lost.load() ? DDERR_SURFACELOST : DD_OK; }

// Clears the flag without touching pixels, since the bytes were kept. It fails while the program
// is inactive, and for video surfaces whose mode differs from the current one.
HRESULT IDirectDrawSurface::Restore() {
  Display& d = TheDisplay();
  std::lock_guard lock(d.mutex);
  const bool modeChanged = d.mode.width != memory_->modeWidth || d.mode.height != memory_->modeHeight ||
                           d.mode.bits != memory_->modeBits;
  if (!d.active || ((memory_->caps & DDSCAPS_SYSTEMMEMORY) == 0 && modeChanged)) return DDERR_WRONGMODE;
  memory_->lost = false;
  // The back buffer comes back with its primary; otherwise Flip would still report a lost surface.
  if (memory_->attached) SurfaceAccess::Of(memory_->attached)->lost = false;
  // Makes the presenter show the primary again even though no pixel has changed.
  if (d.primary == this) d.contentSequence.fetch_add(1);
  return DD_OK;
}

// --- the DirectDraw object ---

HRESULT IDirectDraw::QueryInterface(const GUID& iid, void** object) {
  if (!object) return DDERR_INVALIDPARAMS;
  *object = nullptr;
  if (iid == IID_IDirect3D2) {
    // Direct3D is available only from an object created with DIRECT3D_DISPLAY_GUID.
    if (!state_->direct3D) return E_NOINTERFACE;
    *object = NewDirect3D();
    return DD_OK;
  }
  if (!(iid == IID_IDirectDraw2)) return E_NOINTERFACE;
  AddRef();
  *object = this;
  return DD_OK;
}

uint32_t IDirectDraw::AddRef() { return state_->references.fetch_add(1) + 1; }

uint32_t IDirectDraw::Release() {
  const uint32_t left = state_->references.fetch_sub(1) - 1;
  if (left != 0) return left;
  Display& d = TheDisplay();
  {
    std::lock_guard lock(d.mutex);
    if (d.exclusiveOwner == this) {
      d.exclusiveOwner = nullptr;
      d.modeSet = false;  // the desktop comes back
      // Surfaces hold no reference to this object and outlive it, but those in video memory are
      // lost with the mode.
      for (SurfaceMemory* m : d.surfaces)
        if ((m->caps & DDSCAPS_SYSTEMMEMORY) == 0) m->lost = true;
    }
  }
  delete state_;
  delete this;
  return 0;
}

// One object at a time can hold the exclusive level, and asking again from the holder succeeds.
// Exclusive needs both a window and DDSCL_FULLSCREEN; asking for normal gives the level up.
HRESULT IDirectDraw::SetCooperativeLevel(HWND window, uint32_t flags) {
  Display& d = TheDisplay();
  std::lock_guard lock(d.mutex);
  const bool exclusive = (flags & DDSCL_EXCLUSIVE) != 0;
  if (exclusive) {
    if (!window || (flags & DDSCL_FULLSCREEN) == 0) return DDERR_INVALIDPARAMS;
    if (d.exclusiveOwner && d.exclusiveOwner != this) return DDERR_EXCLUSIVEMODEALREADYSET;
    d.exclusiveOwner = this;
  } else if ((flags & DDSCL_NORMAL) == 0) {
    return DDERR_INVALIDPARAMS;
  } else if (d.exclusiveOwner == this) {
    d.exclusiveOwner = nullptr;
  }
  state_->window = window;
  state_->level = flags;
  return DD_OK;
}

HRESULT IDirectDraw::EnumDisplayModes(uint32_t, const DDSURFACEDESC*, void* context, LPDDENUMMODESCALLBACK callback) {
  if (!callback) return DDERR_INVALIDPARAMS;
  for (const Mode& mode : Modes()) {
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
    desc.dwWidth = mode.width;
    desc.dwHeight = mode.height;
    // The unpadded row size, 1280 for 640 pixels at 16 bits. A real surface has a larger pitch,
    // which Lock reports.
    desc.lPitch = int32_t(mode.width * mode.bits / 8);
    desc.dwRefreshRate = 60;
    desc.ddpfPixelFormat = FormatOf(mode.bits);
    if (callback(&desc, context) == DDENUMRET_CANCEL) break;
  }
  return DD_OK;
}

// VOSTRAK_HOST_REFUSE_MODES=WxHxD,...: listed modes the display refuses to set.
static bool RefusedMode(uint32_t width, uint32_t height, uint32_t bits) {
  const char* list = std::getenv("VOSTRAK_HOST_REFUSE_MODES");
  if (list == nullptr) return false;
  const std::string wanted = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(bits);
  std::string item;
  for (const char* c = list;; ++c) {
    // The closing zero is handled like a comma, so the last item is compared too. Items must match
    // exactly, as in 640x480x16; a space makes one miss.
    if (*c == ',' || *c == 0) {
      if (item == wanted) return true;
      item.clear();
      if (*c == 0) return false;
    } else {
      item += *c;
    }
  }
}

HRESULT IDirectDraw::SetDisplayMode(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t, uint32_t) {
  const std::vector<Mode> modes = Modes();
  const bool known = std::any_of(modes.begin(), modes.end(), [&](const Mode& m) {
    return m.width == width && m.height == height && m.bits == bitsPerPixel;
  });
  if (!known || RefusedMode(width, height, bitsPerPixel)) return DDERR_INVALIDMODE;
  Display& d = TheDisplay();
  {
    std::lock_guard lock(d.mutex);
    if (d.exclusiveOwner != this) return DDERR_NOEXCLUSIVEMODE;
    // Setting the mode that is already active loses no surfaces; any difference in size or depth
    // loses those outside system memory.
    const bool changed = !d.modeSet || d.mode.width != width || d.mode.height != height || d.mode.bits != bitsPerPixel;
    d.mode = {width, height, bitsPerPixel};
    d.modeSet = true;
    if (changed)
      for (SurfaceMemory* m : d.surfaces)
        if ((m->caps & DDSCAPS_SYSTEMMEMORY) == 0) m->lost = true;
  }
  // Done after the mutex is released, and only on the presenter thread, as with the other SDL
  // window work.
  const char* windowed = std::getenv("VOSTRAK_WINDOWED");
  if (windowed && std::strcmp(windowed, "1") == 0 && OnPresenterThread())
    if (SDL_Window* w = static_cast<SDL_Window*>(SdlWindowOf(MainHostWindow())))
      SDL_SetWindowSize(w, int(width), int(height));
  return DD_OK;
}

// Handles three kinds in turn: primary with an optional back buffer, depth buffer, and plain or
// texture surface. The Display mutex is held throughout, as NewSurface requires.
HRESULT IDirectDraw::CreateSurface(const DDSURFACEDESC* description, IDirectDrawSurface** surface, void*) {
  if (!description || !surface) return DDERR_INVALIDPARAMS;
  *surface = nullptr;
  if ((description->dwFlags & DDSD_CAPS) == 0) return DDERR_INVALIDPARAMS;
  const uint32_t caps = description->ddsCaps.dwCaps;
  Display& d = TheDisplay();
  std::lock_guard lock(d.mutex);
  if (!d.modeSet) return DDERR_NOEXCLUSIVEMODE;
  if (caps & DDSCAPS_PRIMARYSURFACE) {
    if (d.exclusiveOwner != this) return DDERR_NOEXCLUSIVEMODE;
    if (d.primary) return DDERR_PRIMARYSURFACEALREADYEXISTS;
    const bool chain = (caps & DDSCAPS_FLIP) != 0;
    // A flip chain needs exactly one back buffer and DDSCAPS_COMPLEX.
    if (chain && ((description->dwFlags & DDSD_BACKBUFFERCOUNT) == 0 || description->dwBackBufferCount != 1 ||
                  (caps & DDSCAPS_COMPLEX) == 0))
      return DDERR_INVALIDCAPS;
    // Size and depth come from the mode; the description's own size is not looked at.
    IDirectDrawSurface* primary = NewSurface(d, d.mode.width, d.mode.height, d.mode.bits, caps | DDSCAPS_VIDEOMEMORY);
    if (chain) {
      IDirectDrawSurface* back =
          NewSurface(d, d.mode.width, d.mode.height, d.mode.bits,
                     (caps & ~(DDSCAPS_PRIMARYSURFACE)) | DDSCAPS_BACKBUFFER | DDSCAPS_VIDEOMEMORY);
      SurfaceAccess::Of(primary)->attached = back;
      SurfaceAccess::Of(back)->front = primary;
    }
    d.primary = primary;
    d.contentSequence.fetch_add(1);
    *surface = primary;
    return DD_OK;
  }
  // The limit of 16384 per side keeps the byte count below within 32 bits: 16384 * 16384 * 4 is
  // 2^30.
  if ((description->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT) ||
      description->dwWidth == 0 || description->dwHeight == 0 || description->dwWidth > 0x4000 ||
      description->dwHeight > 0x4000)
    return DDERR_INVALIDPARAMS;
  if (caps & DDSCAPS_ZBUFFER) {
    if ((description->dwFlags & DDSD_ZBUFFERBITDEPTH) == 0 || description->dwZBufferBitDepth != 16)
      return DDERR_INVALIDPARAMS;
    *surface = NewSurface(d, description->dwWidth, description->dwHeight, 16, caps);
    // NewSurface filled in an RGB format from the bit count, so it is replaced with a depth
    // format.
    SurfaceAccess::Of(*surface)->format = DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_ZBUFFER, 0, 16, 0, 0, 0, 0};
    return DD_OK;
  }
  const bool texture = (caps & DDSCAPS_TEXTURE) != 0;
  if (texture && (description->dwFlags & DDSD_PIXELFORMAT) == 0) return DDERR_INVALIDPARAMS;
  const uint32_t bits = (description->dwFlags & DDSD_PIXELFORMAT) ? description->ddpfPixelFormat.dwRGBBitCount
                                                                  : d.mode.bits;
  if (bits != 16 && bits != 32) return DDERR_INVALIDPARAMS;
  const bool video = (caps & DDSCAPS_SYSTEMMEMORY) == 0;
  const uint32_t bytes = description->dwWidth * description->dwHeight * (bits / 8);
  // Written as a subtraction so that the sum cannot overflow; the first test keeps the subtraction
  // from going below zero. With 4,194,304 allowed and 131,072 wanted, up to 4,063,232 may already
  // be in use.
  if (texture && video && (bytes > d.textureBudget || d.textureBytes > d.textureBudget - bytes))
    return DDERR_OUTOFVIDEOMEMORY;
  *surface = NewSurface(d, description->dwWidth, description->dwHeight, bits,
                        video ? caps | DDSCAPS_VIDEOMEMORY : caps);
  SurfaceMemory* m = SurfaceAccess::Of(*surface);
  // The caller's masks are kept as given; only the bit count decides how the pixels are stored.
  if (description->dwFlags & DDSD_PIXELFORMAT) m->format = description->ddpfPixelFormat;
  if (texture && video) {
    // Remembers exactly what was charged, without row padding, so Release returns the same amount.
    m->videoTextureBytes = bytes;
    d.textureBytes += bytes;
  }
  return DD_OK;
}

HRESULT DirectDrawEnumerateA(LPDDENUMCALLBACKA callback, void* context) {
  if (!callback) return DDERR_INVALIDPARAMS;
  // A zero result from the callback ends the listing before the second display.
  if (callback(nullptr, "Primary Display", "display", context)) {
    // Lives only until this function returns, so a callback that needs the GUID later must copy
    // it.
    GUID guid = DIRECT3D_DISPLAY_GUID;
    callback(&guid, "Direct3D Display", "display3d", context);
  }
  return DD_OK;
}

HRESULT DirectDrawCreate(const GUID* guid, IDirectDraw** object, void*) {
  if (!object) return DDERR_INVALIDPARAMS;
  *object = nullptr;
  static const GUID none{};
  const bool direct3D = guid && *guid == DIRECT3D_DISPLAY_GUID;
  if (guid && !(*guid == none) && !direct3D) return DDERR_INVALIDOBJECT;
  Display& d = TheDisplay();
  {
    std::lock_guard lock(d.mutex);
    // A default id means that no presenter is set. The first creating thread becomes it for good,
    // and the two hooks are registered once however many objects follow.
    if (d.presenterThread.load() == std::thread::id()) {
      d.presenterThread = std::this_thread::get_id();
      AddActivationObserver(OnActivation);
      AddPumpHook(PresentDisplay);
    }
  }
  auto* dd = new IDirectDraw;
  dd->state_ = new DirectDrawState;
  dd->state_->direct3D = direct3D;
  *object = dd;
  return DD_OK;
}

void PresentDisplay() {
  if (OnPresenterThread()) PresentNow();
}

// Shows a 16-bit 5-6-5 picture that does not come from a surface. It shares the kept frame, the
// counter and the file numbering with PresentNow but leaves the sequence alone. The presenter
// fields have no lock, so call it on the presenter thread.
void PresentForeignFrame(uint32_t width, uint32_t height, uint32_t pitchBytes, const uint16_t* pixels) {
  // The pitch is in bytes and may include padding, but must cover a full row of two-byte pixels.
  if (pixels == nullptr || width == 0 || height == 0 || pitchBytes < width * 2) return;
  Display& d = TheDisplay();
  ReadFrameSettings(d);
  KeepFrame(d.last, width, height, 2, reinterpret_cast<const uint8_t*>(pixels), pitchBytes);
  ShowOnScreen(d, d.last);
  ++d.presentedCount;
  if (d.renderer && d.texture) {
    SDL_SetRenderDrawColor(d.renderer, 0, 0, 0, 255);
    SDL_RenderClear(d.renderer);
    SDL_RenderCopy(d.renderer, d.texture, nullptr, nullptr);
    SDL_RenderPresent(d.renderer);
  }
  if ((d.presentedCount - 1) % d.framesEvery == 0) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06u.png", d.presentedCount);
    WriteFrameFile(d, name);
  }
}

void SetNoDisplayModes(bool none) { noDisplayModes.store(none); }

uint32_t PresentedFrameCount() { return TheDisplay().presentedCount; }
// Converts anew at each call and returns a separate copy.
PresentedFrame LastPresentedFrame() { return ToRgb(TheDisplay().last); }
uint32_t LiveSurfaceCount() { return TheDisplay().liveSurfaces.load(); }

// Splits each 0x00RRGGBB value into three bytes, so 0x123456 becomes 12 34 56. A pixel count that
// does not match the size is refused, since the writer would read past the end.
bool WritePng(const std::string& path, const PresentedFrame& frame) {
  if (frame.width == 0 || frame.height == 0 || frame.rgb.size() != size_t(frame.width) * frame.height) return false;
  std::vector<uint8_t> bytes(frame.rgb.size() * 3);
  for (size_t i = 0; i < frame.rgb.size(); ++i) {
    bytes[i * 3] = uint8_t(frame.rgb[i] >> 16);
    bytes[i * 3 + 1] = uint8_t(frame.rgb[i] >> 8);
    bytes[i * 3 + 2] = uint8_t(frame.rgb[i]);
  }
  return WriteRgbPng(path, frame.width, frame.height, bytes.data());
}

bool WriteRgbPng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgb) {
  if (width == 0 || height == 0 || rgb == nullptr) return false;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  // Written beside and renamed, so a reader never sees half a picture.
  const std::string partial = path + ".part";
  // A row stride of 0 tells libpng that the rows are tightly packed.
  const bool ok = png_image_write_to_file(&image, partial.c_str(), 0, rgb, 0, nullptr) != 0;
  png_image_free(&image);
  return ok && std::rename(partial.c_str(), path.c_str()) == 0;
}

// Any PNG that libpng can read is converted to 8-bit RGB. The frame is changed only after the
// whole read succeeds, so on failure it keeps its old content.
bool ReadPng(const std::string& path, PresentedFrame& frame) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Must be set between the two read calls and before PNG_IMAGE_SIZE, which works out the buffer
  // size from it.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  frame.width = image.width;
  frame.height = image.height;
  frame.rgb.resize(size_t(image.width) * image.height);
  for (size_t i = 0; i < frame.rgb.size(); ++i)
    frame.rgb[i] = uint32_t(bytes[i * 3]) << 16 | uint32_t(bytes[i * 3 + 1]) << 8 | bytes[i * 3 + 2];
  return true;
}

}  // namespace host
