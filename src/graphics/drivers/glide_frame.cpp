/*
 * Gives 2D code CPU access to the Glide back buffer and finishes, shows and captures frames.
 * Drawing is bracketed: a successful lock keeps the display lock and publishes the pixels and
 * pitch through BackBufferSurface and DisplayPitchBytes, and the unlock withdraws the pixels and
 * frees the display lock. Presenting draws the cursor through that same bracket before it swaps
 * buffers. Capture bypasses the bracket and copies a region straight from the back buffer into a
 * newly allocated image. Glide calls depend on GlideOpen, since the entry slots are null while the
 * library is not loaded.
 */
#include "graphics/drivers/glide_frame.h"

#include <algorithm>
#include <cstring>

#include "graphics/drivers/glide_driver.h"
#include "graphics/drivers/presentation.h"
#include "graphics/images.h"
#include "graphics/mouse_cursor.h"
#include "platform/bytes.h"
#include "platform/clock_locale.h"
#include "platform/mouse_input.h"
#include "platform/resource_header.h"

host::GrLfbInfo GlideWriteLockInfo = {};
host::GrLfbInfo GlideReadLockInfo = {};
uint8_t* GlideReadPointer = nullptr;
intptr_t GlideReadOffset = 0;

namespace {

// The frame record starts at 0x200 and holds eight 32-bit words, so the pixels follow at 0x200 +
// 0x20 = 0x220.
constexpr uint32_t CAPTURE_HEADER_BYTES = 0x220;
constexpr uint32_t CAPTURE_FRAME_TABLE = 0x200;
constexpr uint32_t LOCK_FLAGS_WRITE = host::GR_LFB_WRITE_ONLY | host::GR_LFB_NOIDLE;
constexpr uint32_t LOCK_FLAGS_READ = host::GR_LFB_READ_ONLY | host::GR_LFB_NOIDLE;

bool TakeLock(uint32_t type, host::GrLfbInfo& info) {
  info = {};
  info.size = sizeof info;
  return Glide.grLfbLock(type, host::GR_BUFFER_BACKBUFFER, host::GR_LFBWRITEMODE_565, host::GR_ORIGIN_UPPER_LEFT,
                         host::FXFALSE, &info) != host::FXFALSE;
}

// One 5-6-5 field widened to 8 bits with its top bits repeated, so white stays white.
uint32_t Widen(uint32_t field, uint32_t bits) { return (field << (8 - bits)) | (field >> (2 * bits - 8)); }

// Red is not masked, so the pixel must fit 16 bits. For example, 0xf800 has red 31, widened to 248
// | 7 = 255, giving 0xffff0000.
uint32_t Argb565(uint32_t pixel) {
  const uint32_t r = Widen(pixel >> 11, 5), g = Widen((pixel >> 5) & 0x3f, 6), b = Widen(pixel & 0x1f, 5);
  return 0xff000000u | r << 16 | g << 8 | b;
}

void WriteCaptureHeader(uint8_t* bytes, uint32_t total, uint32_t width, uint32_t height) {
  WriteResourceHeader(bytes, TAG_GFX, total, 0);
  WriteU32(bytes + GFX_FRAME_COUNT, 1);
  WriteU32(bytes + GFX_PALETTE_COUNT, 0);
  WriteU32(bytes + GFX_FRAME_TABLE_OFFSET, CAPTURE_FRAME_TABLE);
  uint8_t* frame = bytes + CAPTURE_FRAME_TABLE;
  WriteU32(frame + 0x00, width);
  WriteU32(frame + 0x04, height);
  WriteU32(frame + 0x08, uint32_t(GFX_PALETTE_ARGB));
  WriteU32(frame + 0x0c, CAPTURE_HEADER_BYTES);
  WriteU32(frame + 0x10, 0);
  WriteU32(frame + 0x14, 0);
  WriteU32(frame + 0x18, width);
  WriteU32(frame + 0x1c, height);
}

}  // namespace

Status LockGlideFrameBuffer() {
  if (!TryTakeDisplayLock()) return Status{true, 0, nullptr};
  // After a suspend the library is not loaded: the callers skip their drawing.
  if (GlideOpen == 0) {
    ReleaseDisplayLock();
    return Status{true, 0, nullptr};
  }
  // The locks are taken with GR_LFB_NOIDLE and do not wait for the hardware, so queued rendering
  // has to finish here first.
  Glide.grFinish();
  if (!TakeLock(LOCK_FLAGS_WRITE, GlideWriteLockInfo) || GlideWriteLockInfo.lfbPtr == nullptr ||
      GlideWriteLockInfo.strideInBytes < ScreenWidth * 2) {
    if (GlideWriteLockInfo.lfbPtr != nullptr) Glide.grLfbUnlock(host::GR_LFB_WRITE_ONLY, host::GR_BUFFER_BACKBUFFER);
    ReleaseDisplayLock();
    return Status{true, 0, nullptr};
  }
  auto* write = static_cast<uint8_t*>(GlideWriteLockInfo.lfbPtr);
  DisplayPitchBytes = GlideWriteLockInfo.strideInBytes;
  // The row length counts 16-bit pixels, not bytes: a stride of 2048 bytes gives 1024.
  BackBufferSurface.RowLength = DisplayPitchBytes / 2;
  BackBufferSurface.Pixels = write;
  const bool read = TakeLock(LOCK_FLAGS_READ, GlideReadLockInfo);
  // A single offset translates every write address, which holds on all rows only if both mappings
  // have the same stride. Without a usable read mapping the lock still succeeds, and the zero
  // offset makes GlideReadAddress return the write address itself.
  if (read && GlideReadLockInfo.lfbPtr != nullptr && GlideReadLockInfo.strideInBytes == DisplayPitchBytes) {
    GlideReadPointer = static_cast<uint8_t*>(GlideReadLockInfo.lfbPtr);
    GlideReadOffset = reinterpret_cast<intptr_t>(GlideReadPointer) - reinterpret_cast<intptr_t>(write);
  } else {
    if (read) Glide.grLfbUnlock(host::GR_LFB_READ_ONLY, host::GR_BUFFER_BACKBUFFER);
    GlideReadPointer = nullptr;
    GlideReadOffset = 0;
  }
  return Success();
}

// Call this only after LockGlideFrameBuffer succeeded, because it releases the display lock
// unconditionally; the failing paths there have already released it.
void UnlockGlideFrameBuffer() {
  if (GlideOpen != 0) {
    if (GlideReadPointer != nullptr) Glide.grLfbUnlock(host::GR_LFB_READ_ONLY, host::GR_BUFFER_BACKBUFFER);
    Glide.grLfbUnlock(host::GR_LFB_WRITE_ONLY, host::GR_BUFFER_BACKBUFFER);
  }
  GlideReadPointer = nullptr;
  GlideReadOffset = 0;
  BackBufferSurface.Pixels = nullptr;
  ReleaseDisplayLock();
}

void ClearViewportGlide(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (GlideOpen == 0 || x2 < x1 || y2 < y1) return;
  // The depth clear takes effect only with depth writes enabled, and GlideDepthWrite must keep
  // matching the mask set in the library.
  if (!GlideDepthWrite) {
    Glide.grDepthMask(host::FXTRUE);
    GlideDepthWrite = true;
  }
  Glide.grViewport(x1, y1, x2 - x1, y2 - y1);
  // The right and bottom edges are exclusive. The clip window takes unsigned values, so a negative
  // edge such as -5 becomes 0 instead of wrapping to a huge number.
  Glide.grClipWindow(uint32_t(std::max(x1, 0)), uint32_t(std::max(y1, 0)), uint32_t(std::max(x2, 0)),
                     uint32_t(std::max(y2, 0)));
  Glide.grBufferClear(0, 0, 0);  // black, and the depth at its farthest under GR_CMP_GEQUAL
}

Status BeginSceneGlide() { return Success(); }
void EndSceneGlide() {}
void HideCursorGlide(void*) {}

void DrawCursorGlide(uint32_t which) {
  const int32_t shown = CursorShowCount.load();
  // The count is recorded even when the cursor is hidden and nothing gets drawn.
  CursorSaveA.Shown = shown;
  if (shown < 0 || which != 1) return;
  CursorPlacement place;
  if (!CurrentCursorPlacement(place)) return;
  if (LockGlideFrameBuffer().Failed()) return;
  GraphicsVectors.DrawImage(DisplaySurface, CursorImageSet, place.Frame, place.X, place.Y,
                            ClipRect{0, 0, int32_t(ScreenWidth), int32_t(ScreenHeight)});
  UnlockGlideFrameBuffer();
}

void PresentFrameGlide(PixelSurface*) {
  ExchangeCursorSaves();
  DrawCursorGlide(1);
  // DrawCursorGlide has released the display lock by now, so it is taken afresh for the swap. If
  // that fails, the frame is not swapped, but the second cursor exchange still runs.
  if (TryTakeDisplayLock()) {
    if (GlideOpen != 0) {
      Glide.grFinish();
      Glide.grBufferSwap(1);  // at the next vertical retrace
    }
    ReleaseDisplayLock();
  }
  ExchangeCursorSaves();
}

Result<GfxResource*> CaptureScreenGlide(int32_t x, int32_t y, int32_t width, int32_t height) {
  // A region off the screen reads as black (Glide refuses the read); a size
  // that cannot be allocated fails.
  if (width <= 0 || height <= 0) return Failure(ERROR_OUT_OF_MEMORY);
  // The size is computed in 64 bits: 40000 by 40000 pixels need about 6.4 billion bytes, which
  // would wrap in 32 bits and pass the check.
  const uint64_t pixels = uint64_t(width) * uint64_t(height);
  const uint64_t total = pixels * 4 + CAPTURE_HEADER_BYTES;
  if (total > 0xffffffffu) return Failure(ERROR_OUT_OF_MEMORY);
  Result<void*> block = KernelVectors.MemoryVectors.Allocate(uint32_t(total));
  if (block.Failed()) return Status(block);
  auto* bytes = static_cast<uint8_t*>(block.value);
  // Zeroed pixels convert to 0xff000000, so an area that was never read comes out opaque black.
  std::memset(bytes, 0, size_t(total));
  uint8_t* area = bytes + CAPTURE_HEADER_BYTES;
  // The 16-bit pixels land in the upper half; the conversion then runs forward in place.
  uint8_t* upper = area + size_t(pixels) * 2;
  if (GlideOpen != 0) {
    Glide.grFinish();
    if (x >= 0 && y >= 0)
      Glide.grLfbReadRegion(host::GR_BUFFER_BACKBUFFER, uint32_t(x), uint32_t(y), uint32_t(width),
                            uint32_t(height), uint32_t(width) * 2, upper);
  }
  WriteCaptureHeader(bytes, uint32_t(total), uint32_t(width), uint32_t(height));
  // Writing never overtakes reading. With 4 pixels the source starts at byte 8: pixel 2 is read
  // from byte 12 and written at 8, and the last is read from 14 before bytes 12 to 15 are
  // overwritten.
  for (size_t i = 0; i < size_t(pixels); ++i) WriteU32(area + i * 4, Argb565(ReadU16(upper + i * 2)));
  return reinterpret_cast<GfxResource*>(bytes);
}

// This only clears the records and releases no lock, so none should be held when it runs.
void ResetGlideFrameBuffer() {
  GlideWriteLockInfo = {};
  GlideReadLockInfo = {};
  GlideReadPointer = nullptr;
  GlideReadOffset = 0;
}
