/*
 * Puts finished frames on the display with the mouse cursor composed into them, and copies screen
 * regions into new image resources. CursorSaveA and CursorSaveSurfaces entry 0 describe the buffer
 * on show, so the timer's redraw can take the cursor out of the primary surface; the B record and
 * entry 2 go with the other buffer of a flip chain. DrawCursor fills the A record and HideCursor
 * uses it, so the two work as a pair. PresentFrame holds DisplayLock throughout, and the timer
 * thread must hold it around RedrawCursorOnPrimary.
 */
#include "graphics/drivers/presentation.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "graphics/drivers/directdraw_driver.h"
#include "graphics/images.h"
#include "graphics/mouse_cursor.h"
#include "platform/bytes.h"
#include "platform/clock_locale.h"
#include "platform/error_vectors.h"
#include "platform/mouse_input.h"
#include "platform/resource_header.h"

CursorSaveRecord CursorSaveA{CURSOR_NOT_SAVED, 0, 0};
CursorSaveRecord CursorSaveB{CURSOR_NOT_SAVED, 0, 0};

namespace {

constexpr uint32_t LOCK_HELD_FOR_MODE_SET = 0xffffffffu;
// The frame table offset plus one frame entry of 0x20 bytes; the pixels follow directly.
constexpr uint32_t CAPTURE_HEADER_BYTES = 0x220;
constexpr uint32_t CAPTURE_FRAME_TABLE = 0x200;
// The step number goes into the error text and tells a failed 16-bit capture from a 32-bit one.
constexpr uint32_t CAPTURE_STEP_16 = 100;
constexpr uint32_t CAPTURE_STEP_32 = 101;

// Set by the timer thread's cursor redraw from before it tries the lock until
// after it has let go of it.
std::atomic<uint32_t> CursorRedrawActive{0};

// The part of a save surface at x, y that lies on the screen.
struct CopyRect {
  uint32_t SaveX, SaveY;  // first column and row inside the save surface
  uint32_t ScreenX, ScreenY;
  uint32_t Width, Height;
};

// A 32 x 32 save at (-10, 20) on a 640 x 480 screen gives save column 10, row 0, screen position
// (0, 20) and size 22 x 32. Sums are 64-bit so that extreme positions do not overflow. False means
// nothing is visible.
bool ClipToScreen(int32_t x, int32_t y, const PixelSurface& save, CopyRect& out) {
  int64_t left = x, top = y, right = int64_t(x) + save.RowLength, bottom = int64_t(y) + save.Height;
  const int64_t clippedLeft = std::max<int64_t>(left, 0), clippedTop = std::max<int64_t>(top, 0);
  right = std::min<int64_t>(right, ScreenWidth);
  bottom = std::min<int64_t>(bottom, ScreenHeight);
  if (clippedLeft >= right || clippedTop >= bottom) return false;
  out = {uint32_t(clippedLeft - left), uint32_t(clippedTop - top), uint32_t(clippedLeft), uint32_t(clippedTop),
         uint32_t(right - clippedLeft), uint32_t(bottom - clippedTop)};
  return true;
}

// Locks the DirectDraw surface whole, restoring it first when lost; false when
// it cannot, or when it is smaller or of another depth than the copy needs.
bool LockWhole(host::IDirectDrawSurface3* surface, uint32_t flags, host::DDSURFACEDESC& desc) {
  if (surface == nullptr) return false;
  if (surface->IsLost() != host::DD_OK && surface->Restore() != host::DD_OK) return false;
  desc = {};
  // DirectDraw requires the structure's size to be filled in before the call.
  desc.dwSize = sizeof desc;
  return surface->Lock(nullptr, &desc, host::DDLOCK_WAIT | flags, nullptr) == host::DD_OK;
}

// Usable only after a successful Lock, which fills the description. Right and bottom are exclusive
// edges.
bool Covers(const host::DDSURFACEDESC& desc, uint32_t right, uint32_t bottom, uint32_t bytesPerPixel) {
  return desc.dwWidth >= right && desc.dwHeight >= bottom && desc.ddpfPixelFormat.dwRGBBitCount == bytesPerPixel * 8;
}

enum class Direction { ToSave, ToScreen };

void CopyUnderCursor(host::IDirectDrawSurface3* surface, int32_t x, int32_t y, PixelSurface* save, Direction dir) {
  if (save == nullptr || save->Pixels == nullptr || (save->BytesPerPixel != 2 && save->BytesPerPixel != 4)) return;
  CopyRect r;
  if (!ClipToScreen(x, y, *save, r)) return;
  host::DDSURFACEDESC desc;
  const uint32_t flags = dir == Direction::ToSave ? host::DDLOCK_READONLY : host::DDLOCK_WRITEONLY;
  if (!LockWhole(surface, flags, desc)) return;
  const uint32_t bpp = save->BytesPerPixel;
  // A mismatch skips only the copy; the surface is locked by now and must still reach the Unlock
  // below.
  if (Covers(desc, r.ScreenX + r.Width, r.ScreenY + r.Height, bpp)) {
    auto* screen = static_cast<uint8_t*>(desc.lpSurface);
    for (uint32_t row = 0; row < r.Height; ++row) {
      // Screen rows are lPitch bytes apart, which can be more than the visible width, while save
      // rows are packed at RowLength pixels.
      uint8_t* onScreen = screen + size_t(r.ScreenY + row) * uint32_t(desc.lPitch) + size_t(r.ScreenX) * bpp;
      uint8_t* saved = save->Pixels + (size_t(r.SaveY + row) * save->RowLength + r.SaveX) * bpp;
      if (dir == Direction::ToSave) std::memcpy(saved, onScreen, size_t(r.Width) * bpp);
      else std::memcpy(onScreen, saved, size_t(r.Width) * bpp);
    }
  }
  surface->Unlock(desc.lpSurface);
}

bool CursorSavesExist() {
  return CursorSaveSurfaces[0] != nullptr && CursorSaveSurfaces[1] != nullptr && CursorSaveSurfaces[2] != nullptr;
}

bool PrimaryUsable(host::IDirectDrawSurface3* primary) {
  return primary->IsLost() == host::DD_OK || primary->Restore() == host::DD_OK;
}

uint32_t ExpandChannel(uint32_t pixel, uint32_t channel) {
  // The value moves to the top of the byte and the low bits stay zero: a full 5-bit channel gives
  // 31 << 3 = 248. Widths of 0 or above 8 give 0, which keeps the shift from going negative.
  const uint32_t bits = PixelChannelBits[channel];
  if (bits == 0 || bits > 8) return 0;
  return ((pixel & PixelChannelMasks[channel]) >> PixelChannelShifts[channel]) << (8 - bits);
}

Result<GfxResource*> CaptureScreen(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t bytesPerPixel,
                                   uint32_t failureStep) {
  const auto fail = [&] {
    KernelVectors.FormatNumber(FORMAT_TERMINATE, 0, 10, 1, NumberValue{failureStep}, ErrorParameterTexts[0]);
    return Failure(ERROR_DISPLAY_SURFACE);
  };
  // Only a region of the screen can be read.
  if (x < 0 || y < 0 || width <= 0 || height <= 0 || int64_t(x) + width > int64_t(ScreenWidth) ||
      int64_t(y) + height > int64_t(ScreenHeight))
    return fail();
  // 640 x 480 takes 1228800 bytes of pixels plus 544 of header. The sum is 64-bit because the
  // product can exceed the 32-bit size that the allocator and the resource header take.
  const uint64_t total = uint64_t(width) * uint64_t(height) * 4 + CAPTURE_HEADER_BYTES;
  if (total > 0xffffffffu) return Failure(ERROR_OUT_OF_MEMORY);
  Result<void*> block = KernelVectors.MemoryVectors.Allocate(uint32_t(total));
  if (block.Failed()) return Status(block);
  auto* bytes = static_cast<uint8_t*>(block.value);
  std::memset(bytes, 0, size_t(total));
  WriteResourceHeader(bytes, TAG_GFX, uint32_t(total), 0);
  WriteU32(bytes + GFX_FRAME_COUNT, 1);
  WriteU32(bytes + GFX_PALETTE_COUNT, 0);
  WriteU32(bytes + GFX_FRAME_TABLE_OFFSET, CAPTURE_FRAME_TABLE);
  uint8_t* frame = bytes + CAPTURE_FRAME_TABLE;
  WriteU32(frame + 0x00, uint32_t(width));
  WriteU32(frame + 0x04, uint32_t(height));
  WriteU32(frame + 0x08, uint32_t(GFX_PALETTE_ARGB));
  // The pixel offset of the frame; it must agree with where `out` starts below.
  WriteU32(frame + 0x0c, CAPTURE_HEADER_BYTES);
  WriteU32(frame + 0x10, 0);
  WriteU32(frame + 0x14, 0);
  WriteU32(frame + 0x18, uint32_t(width));
  WriteU32(frame + 0x1c, uint32_t(height));

  host::DDSURFACEDESC desc;
  // From here on each failure has to free the block, and once the lock has succeeded, unlock the
  // surface as well.
  if (!LockWhole(DisplayObjects.Back3, host::DDLOCK_READONLY, desc)) {
    IgnoreFailure(KernelVectors.MemoryVectors.Free(block.value));
    return fail();
  }
  if (!Covers(desc, uint32_t(x + width), uint32_t(y + height), bytesPerPixel)) {
    DisplayObjects.Back3->Unlock(desc.lpSurface);
    IgnoreFailure(KernelVectors.MemoryVectors.Free(block.value));
    return fail();
  }
  const auto* screen = static_cast<const uint8_t*>(desc.lpSurface);
  uint8_t* out = bytes + CAPTURE_HEADER_BYTES;
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* in = screen + size_t(y + row) * uint32_t(desc.lPitch) + size_t(x) * bytesPerPixel;
    for (int32_t col = 0; col < width; ++col, out += 4) {
      uint32_t argb;
      if (bytesPerPixel == 2) {
        const uint32_t pixel = ReadU16(in + size_t(col) * 2);
        argb = 0xff000000u | ExpandChannel(pixel, CHANNEL_RED) << 16 | ExpandChannel(pixel, CHANNEL_GREEN) << 8 |
               ExpandChannel(pixel, CHANNEL_BLUE);
      } else {
        // Alpha is forced to full, so the picture is opaque whatever the surface's top byte held.
        argb = ReadU32(in + size_t(col) * 4) | 0xff000000u;
      }
      WriteU32(out, argb);
    }
  }
  DisplayObjects.Back3->Unlock(desc.lpSurface);
  // The block passes to the caller, who has to free it.
  return reinterpret_cast<GfxResource*>(bytes);
}

}  // namespace

// A flip exchanges the save of the buffer shown with the one drawn into.
void ExchangeCursorSaves() {
  // Surfaces and records must change places together, or a background would be restored at the
  // other buffer's position. Entry 1 belongs to neither buffer and stays.
  std::swap(CursorSaveSurfaces[0], CursorSaveSurfaces[2]);
  // Separate loads and stores, not one atomic step, so the exchange relies on the display lock
  // being held.
  const int32_t shown = CursorSaveA.Shown.load();
  CursorSaveA.Shown = CursorSaveB.Shown.load();
  CursorSaveB.Shown = shown;
  std::swap(CursorSaveA.X, CursorSaveB.X);
  std::swap(CursorSaveA.Y, CursorSaveB.Y);
}

void MarkCursorSavesEmpty() {
  // The positions are left as they are, since they are read only when Shown is not negative.
  CursorSaveA.Shown = CURSOR_NOT_SAVED;
  CursorSaveB.Shown = CURSOR_NOT_SAVED;
}

bool TryTakeDisplayLock() {
  uint32_t expected = 0;
  return DisplayLock.compare_exchange_strong(expected, 1);
}

void ReleaseDisplayLock() {
  uint32_t expected = 1;
  DisplayLock.compare_exchange_strong(expected, 0);
}

bool BeginCursorRedraw() {
  // Raised before the attempt: if it came after, HoldDisplayLock could see 0 and return while the
  // redraw was already using the surfaces.
  CursorRedrawActive.store(1);
  if (TryTakeDisplayLock()) return true;
  CursorRedrawActive.store(0);
  return false;
}

void EndCursorRedraw() {
  // The lock goes first. With the flag lowered earlier, the lock could be held, freed and taken by
  // someone else in between, and this late release would undo their 1.
  ReleaseDisplayLock();
  CursorRedrawActive.store(0);
}

void HoldDisplayLock() {
  // Stored before the wait, so a redraw that starts now fails to get the lock and the wait ends.
  // Calling this from inside a cursor redraw would wait for ever.
  DisplayLock.store(LOCK_HELD_FOR_MODE_SET);
  while (CursorRedrawActive.load() != 0) std::this_thread::yield();
}

void FreeDisplayLock() { DisplayLock.store(0); }

void SaveUnderCursor(host::IDirectDrawSurface3* surface, int32_t x, int32_t y, PixelSurface* save) {
  CopyUnderCursor(surface, x, y, save, Direction::ToSave);
}

void RestoreUnderCursor(host::IDirectDrawSurface3* surface, int32_t x, int32_t y, PixelSurface* save) {
  CopyUnderCursor(surface, x, y, save, Direction::ToScreen);
}

void DrawCursor(host::IDirectDrawSurface3* surface) {
  const int32_t shown = CursorShowCount.load();
  CursorPlacement place;
  if (shown < 0 || !CursorSavesExist() || !CurrentCursorPlacement(place)) {
    // Marks the buffer as having no cursor, so a following HideCursor leaves it alone.
    CursorSaveA.Shown = CURSOR_NOT_SAVED;
    return;
  }
  // The position is recorded because the mouse can move on; HideCursor must restore at this place,
  // not at the current one.
  CursorSaveA.Shown = shown;
  CursorSaveA.X = place.X;
  CursorSaveA.Y = place.Y;
  // Entry 1 is a working copy that the cursor image is drawn into, and entry 0 keeps the clean
  // background. The surface then receives background and cursor in a single copy.
  SaveUnderCursor(surface, place.X, place.Y, CursorSaveSurfaces[1]);
  SaveUnderCursor(surface, place.X, place.Y, CursorSaveSurfaces[0]);
  GraphicsVectors.DrawImage(CursorSaveSurfaces[1], CursorImageSet, place.Frame, 0, 0,
                            ClipRect{0, 0, int32_t(ScreenWidth), int32_t(ScreenHeight)});
  RestoreUnderCursor(surface, place.X, place.Y, CursorSaveSurfaces[1]);
}

void HideCursor(host::IDirectDrawSurface3* surface) {
  // The record is left unchanged. After a software present, that lets it still describe the cursor
  // that was copied to the primary surface.
  if (CursorSaveA.Shown.load() >= 0) RestoreUnderCursor(surface, CursorSaveA.X, CursorSaveA.Y, CursorSaveSurfaces[0]);
}

void RedrawCursorOnPrimary() {
  if (DisplayObjects.Primary3 == nullptr) return;
  // The old cursor goes first, or DrawCursor would save its image as background and leave a trail.
  HideCursor(DisplayObjects.Primary3);
  DrawCursor(DisplayObjects.Primary3);
}

void PresentFrame(PixelSurface* surface) {
  if (!TryTakeDisplayLock()) return;  // this frame is not shown
  host::IDirectDrawSurface3* primary = DisplayObjects.Primary3;
  host::IDirectDrawSurface3* back = DisplayObjects.Back3;
  if (surface == &BackBufferSurface && primary != nullptr && back != nullptr) {
    if (CurrentDeviceKind() == DEVICE_KIND_SOFTWARE) {
      DrawCursor(back);
      if (PrimaryUsable(primary)) {
        host::RECT whole{0, 0, int32_t(ScreenWidth), int32_t(ScreenHeight)};
        primary->BltFast(0, 0, back, &whole, host::DDBLTFAST_WAIT);
      }
      // The cursor was needed only for the copy to the primary; the back buffer gets its own
      // pixels back for further drawing.
      HideCursor(back);
    } else {
      // Comes before DrawCursor, which writes to the A record: after the flip this back buffer is
      // the one on show, and A must describe it.
      ExchangeCursorSaves();
      DrawCursor(back);
      // Without a flip the old buffer stays on show, so its save becomes A again.
      if (!PrimaryUsable(primary) || primary->Flip(nullptr, host::DDFLIP_WAIT) != host::DD_OK) ExchangeCursorSaves();
    }
  }
  ReleaseDisplayLock();
}

// The back buffer must really have this depth: a 32-bit surface makes the call fail and is not
// converted.
Result<GfxResource*> CaptureScreen16(int32_t x, int32_t y, int32_t width, int32_t height) {
  return CaptureScreen(x, y, width, height, 2, CAPTURE_STEP_16);
}

Result<GfxResource*> CaptureScreen32(int32_t x, int32_t y, int32_t width, int32_t height) {
  return CaptureScreen(x, y, width, height, 4, CAPTURE_STEP_32);
}
