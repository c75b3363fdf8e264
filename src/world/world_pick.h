// The cursor pick: which listed object lies under a screen point, by the
// projected boxes of the objects drawn in the last frame.
#pragma once

#include <cstdint>

#include "shared/world_object.h"
#include "world/type_layouts.h"

struct PickResult {
  WorldObject* object;  // null when none
  int32_t depth;        // VIEW_NO_DEPTH when none
};

// Screen points in pixels.
PickResult PickObjectAtCursor(WorldView* view, int32_t x, int32_t y);
PickResult IsPointOverProjectedBox(WorldView* view, WorldObject* object, int32_t x, int32_t y);

// The pick priority of a listed object; the module code installs the routine
// that looks up its root module's kind. Until then every object answers 0.
extern int32_t (*ObjectPickPriority)(const WorldObject* object);
