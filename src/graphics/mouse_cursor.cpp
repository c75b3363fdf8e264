/*
 * Works out which cursor frame to draw and where, and keeps the image set and save surfaces fitted
 * to the current video mode. LoadCursorFiles measures the largest frame, and the mode-set hook
 * sizes the save surfaces from it, so the files should be loaded before the first mode set. The
 * timer routine advances the shapes and redraws between BeginCursorRedraw and EndCursorRedraw,
 * which keeps it apart from a mode set that is replacing the images and surfaces.
 */
#include "graphics/mouse_cursor.h"

#include <algorithm>
#include <atomic>

#include "graphics/drivers/presentation.h"
#include "graphics/graphics_vectors.h"
#include "platform/kernel_vectors.h"
#include "resources/resource_files.h"

GfxResource* CursorImageSet = nullptr;
uint32_t CursorMaxWidth = 0;
uint32_t CursorMaxHeight = 0;

namespace {

// Timer ticks per animation step: at CURSOR_ANIMATION_HZ = 20 the shapes advance 10 times a
// second, while requested redraws are still served on every tick.
constexpr uint32_t ANIMATION_DIVIDER = 2;

SetVideoModeRoutine ReplacedSetVideoMode = nullptr;

// Timer thread only.
uint32_t AnimationDivider = ANIMATION_DIVIDER;

void FreeCursorSaveSurfaces() {
  for (PixelSurface*& save : CursorSaveSurfaces) {
    GraphicsVectors.FreeSurface(save);
    save = nullptr;
  }
}

}  // namespace

bool CurrentCursorPlacement(CursorPlacement& out) {
  // Loaded once, so that the value checked against CursorCount is also the one that indexes the
  // table.
  const uint32_t index = CursorIndex.load();
  if (CursorShapeTable == nullptr || CursorImageSet == nullptr || index >= CursorCount) return false;
  CursorShapeRecord& shape = CursorShapeTable[index];
  const bool held = (MouseButtons.load() & MOUSE_ALL_BUTTONS) != 0;
  const int32_t frame = held ? std::atomic_ref<int32_t>(shape.PressedFrame).load()
                             : std::atomic_ref<int32_t>(shape.NormalFrame).load();
  if (frame < 0) return false;
  const bool atEvent = CursorAtEventPosition.load() != 0;
  out.Frame = uint32_t(frame);
  // The hotspot is the pixel of the frame that lies on the mouse position: with the mouse at 100
  // and a hotspot of 4 the frame starts at 96. The result may be negative near the left or top
  // edge.
  out.X = (atEvent ? MouseX.load() : MouseLiveX.load()) - shape.HotspotX;
  out.Y = (atEvent ? MouseY.load() : MouseLiveY.load()) - shape.HotspotY;
  return true;
}

void AnimateMouseCursor() {
  if (CursorShowCount.load() < 0) return;
  MouseTickCount.fetch_add(1);
  bool redraw = false;
  if (--AnimationDivider == 0) {
    AnimationDivider = ANIMATION_DIVIDER;
    redraw = AdvanceCursorFrames();
  }
  if (!redraw && MouseRedrawCount.load() == 0) return;
  // The image set is replaced by mode sets, so it is looked at under the lock.
  if (!BeginCursorRedraw()) return;
  if (CursorImageSet != nullptr) {
    // Cleared before drawing, so a request raised during the redraw survives for the next tick.
    // When the lock is not obtained the count stays set and the next tick tries again.
    MouseRedrawCount.store(0);
    RedrawCursorOnPrimary();
  }
  EndCursorRedraw();
}

Status SetVideoModeWithCursor(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t deviceIndex) {
  HoldDisplayLock();  // also waits for a cursor redraw in progress
  FreeCursorSaveSurfaces();
  if (Status set = ReplacedSetVideoMode(width, height, bitsPerPixel, deviceIndex); set.Failed()) return set;
  // Made only after the mode set, because the pixel size is taken from the new DisplaySurface.
  for (PixelSurface*& save : CursorSaveSurfaces) {
    Result<PixelSurface*> made = GraphicsVectors.CreateSurface(CursorMaxWidth, CursorMaxHeight,
                                                               DisplaySurface->BytesPerPixel);
    if (made.Failed()) {
      FreeCursorSaveSurfaces();
      return made;
    }
    save = made.value;
  }
  if (CursorImageSet != nullptr) {
    Result<GfxResource*> prepared = GraphicsVectors.PrepareGfx(CursorImageSet);
    if (prepared.Failed()) return prepared;
    CursorImageSet = prepared.value;
  }
  SetMouseLimits(int32_t(ScreenWidth), int32_t(ScreenHeight));
  SetMousePosition(int32_t(width / 2), int32_t(height / 2));
  AcquireMouseDevice();
  FreeDisplayLock();
  return Success();
}

// Run this once per installed vector: a second run would save SetVideoModeWithCursor as the
// routine it replaces, and the next mode set would call itself without end.
void InstallCursorModeHook() {
  ReplacedSetVideoMode = GraphicsVectors.SetVideoMode;
  GraphicsVectors.SetVideoMode = SetVideoModeWithCursor;
}

Status LoadCursorFiles() {
  Result<GfxResource*> images = GraphicsVectors.LoadGfxFile(CURSOR_IMAGE_FILE);
  if (images.Failed()) return images;
  CursorImageSet = images.value;
  CursorMaxWidth = CursorMaxHeight = 0;
  for (uint32_t frame = 0;; ++frame) {
    const Result<ImageSize> size = GraphicsVectors.GetImageSize(CursorImageSet, frame);
    if (size.Failed()) break;
    // Negative sizes become 0 before the cast; as unsigned, -1 would turn into 4294967295 and win
    // every comparison.
    CursorMaxWidth = std::max(CursorMaxWidth, uint32_t(std::max(size.value.Width, 0)));
    CursorMaxHeight = std::max(CursorMaxHeight, uint32_t(std::max(size.value.Height, 0)));
  }
  Result<LoadedFile> table = LoadFileAllocSized(CURSOR_TABLE_FILE);
  if (table.Failed()) return table;
  CursorShapeTable = static_cast<CursorShapeRecord*>(table.value.data);
  // The division rounds down, so an incomplete record at the end of the file is not counted.
  CursorCount = table.value.size / sizeof(CursorShapeRecord);
  for (uint32_t i = 0; i < CursorCount; ++i) {
    CursorShapeTable[i].NormalFrame = CursorShapeTable[i].FirstFrame;
    CursorShapeTable[i].PressedFrame = CursorShapeTable[i].FirstPressedFrame;
  }
  return Success();
}

Status StartMouseCursor() {
  InstallCursorModeHook();
  // Ticks can come before the files are loaded; the null CursorImageSet then keeps
  // AnimateMouseCursor from drawing.
  KernelVectors.TimerVectors.StartTimer(CURSOR_ANIMATION_HZ, AnimateMouseCursor);
  return LoadCursorFiles();
}

void StopMouseCursor() { KernelVectors.TimerVectors.StopTimer(AnimateMouseCursor); }

// Drops the pointers without freeing anything and leaves the SetVideoMode vector as it is, so the
// caller has to set that vector again before another mode set.
void ResetMouseCursor() {
  ReplacedSetVideoMode = nullptr;
  AnimationDivider = ANIMATION_DIVIDER;
  CursorImageSet = nullptr;
  CursorMaxWidth = CursorMaxHeight = 0;
}
