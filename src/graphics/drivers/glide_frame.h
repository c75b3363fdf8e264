// The frame operations of a Glide mode: the back buffer made addressable for
// 2D drawing through the linear frame-buffer locks, the viewport clear of the
// 3D passes, the buffer swap with the cursor drawn into the finished frame,
// and screen capture into a new 'gfx' image.
#pragma once

#include <cstdint>

#include "graphics/graphics_vectors.h"
#include "host/glide.h"
#include "platform/result.h"

extern host::GrLfbInfo GlideWriteLockInfo;
extern host::GrLfbInfo GlideReadLockInfo;
extern uint8_t* GlideReadPointer;  // null when no usable read lock is held
// Read address minus write address of the same pixel while both locks are
// held, else 0. Kept as an integer: the two mappings are different objects.
extern intptr_t GlideReadOffset;

Status LockGlideFrameBuffer();
void UnlockGlideFrameBuffer();
void ClearViewportGlide(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
Status BeginSceneGlide();
void EndSceneGlide();
void PresentFrameGlide(PixelSurface* surface);
Result<GfxResource*> CaptureScreenGlide(int32_t x, int32_t y, int32_t width, int32_t height);
void HideCursorGlide(void* surface);
void DrawCursorGlide(uint32_t which);

// The pixel under a write address, read through the read mapping.
inline uint8_t* GlideReadAddress(uint8_t* writeAddress) {
  return reinterpret_cast<uint8_t*>(reinterpret_cast<intptr_t>(writeAddress) + GlideReadOffset);
}

void ResetGlideFrameBuffer();
