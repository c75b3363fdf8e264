// Showing frames, the software cursor drawn into the display, screen capture,
// and the DisplayLock protocol between the main thread and the timer thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "graphics/graphics_vectors.h"
#include "host/ddraw.h"
#include "platform/result.h"

constexpr int32_t CURSOR_NOT_SAVED = -1;

// What one saved background under the cursor holds.
struct CursorSaveRecord {
  std::atomic<int32_t> Shown;  // the show count when it was saved; negative: nothing saved
  int32_t X;                   // screen position of its top left
  int32_t Y;
};
// A belongs to CursorSaveSurfaces entry 0, B to entry 2; entry 1 is scratch.
extern CursorSaveRecord CursorSaveA;
extern CursorSaveRecord CursorSaveB;
void MarkCursorSavesEmpty();
// Swaps the cursor saves of the two buffers of a flip chain (or swapped frame buffer).
void ExchangeCursorSaves();

// DisplayLock. Present and the cursor redraw take it only when it is free
// (compare and exchange 0 -> 1) and give back only their own 1, so a -1 put in
// meanwhile (a mode set, the shutdown) is never undone by them.
bool TryTakeDisplayLock();
void ReleaseDisplayLock();
// The cursor redraw of the timer thread: marks itself busy before it tries
// the lock, so that HoldDisplayLock can wait for it to end.
bool BeginCursorRedraw();
void EndCursorRedraw();
// Sets the lock to -1 and waits until a cursor redraw in progress has ended:
// afterwards surfaces may be freed or replaced. FreeDisplayLock sets it to 0.
void HoldDisplayLock();
void FreeDisplayLock();

void PresentFrame(PixelSurface* surface);
Result<GfxResource*> CaptureScreen16(int32_t x, int32_t y, int32_t width, int32_t height);
Result<GfxResource*> CaptureScreen32(int32_t x, int32_t y, int32_t width, int32_t height);
void DrawCursor(host::IDirectDrawSurface3* surface);
void HideCursor(host::IDirectDrawSurface3* surface);
void SaveUnderCursor(host::IDirectDrawSurface3* surface, int32_t x, int32_t y, PixelSurface* save);
void RestoreUnderCursor(host::IDirectDrawSurface3* surface, int32_t x, int32_t y, PixelSurface* save);
// The timer's redraw: the cursor out of the primary surface and in again at
// its current place. Under the display lock.
void RedrawCursorOnPrimary();
