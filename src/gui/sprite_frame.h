// SpriteFrame: a frame drawn from consecutive frames of its own image set,
// in its own piece order (corners and edges interleaved, unlike WinGfx sets),
// with a tiled inside.
#pragma once

#include <cstdint>

#include "gui/window_records.h"

// Pieces from the first frame f: f top-left, f + 1 top-right, f + 2 top edge,
// f + 3 left edge, f + 4 right edge, f + 5 bottom-left, f + 6 bottom-right,
// f + 7 bottom edge.
struct SpriteFrameRecord {
  WindowRecord Window;
  GfxResource* Images;  // written by the owner
  uint32_t FirstFrame;
  uint32_t FillFrame;
};

extern const WindowClassTable SpriteFrame;
