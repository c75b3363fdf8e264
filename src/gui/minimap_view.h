// MinimapView: the side panel's map picture. The world's minimap routines
// set its picture and view; a press becomes a lattice point for its owner.
#pragma once

#include <cstdint>

#include "gui/window_records.h"

struct GfxResource;

// State of the owner's flag word: a view value to reset (the minimap options).
struct MinimapViewRecord {
  WindowRecord Window;
  uint32_t MessageId;
  int32_t CentreX, CentreY;  // 20.12 lattice column and row
  int32_t Scale;
  int32_t Angle;             // 16-bit angle
  uint32_t OwnerFlags;
  int32_t PressX, PressY;    // the last press, in the units of the centre
  GfxResource* Image;        // frame 0 is drawn; null draws nothing
};

extern const WindowClassTable MinimapView;

// The lattice point under the window point (x, y) for the view's centre,
// scale and angle; Draw samples the picture by the same mapping.
struct MinimapPoint {
  int32_t x, y;
};
MinimapPoint MinimapPointAt(const MinimapViewRecord* view, int32_t x, int32_t y);
