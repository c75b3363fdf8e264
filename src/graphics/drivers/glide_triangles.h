// The 3D scene on a Glide board: each record of a sorted primitive list as
// three Glide vertices, with only the state changes since the previous
// triangle (texture, combine, blend, depth writes) given to Glide.
#pragma once

#include <cstdint>

#include "graphics/drivers/glide_driver.h"
#include "graphics/primitive_list.h"

extern GlideVertex GlideVertices[3];

constexpr int32_t GLIDE_SCREEN_LIMIT = 0x7f0000;  // +-2032.0 pixels in 20.12

// The clip rectangle is not used: the clip window of the last viewport clear holds.
void DrawTrianglesGlide(int32_t x1, int32_t y1, int32_t x2, int32_t y2, PrimitiveList* list);

// The blend form and depth writes of a record by its flags.
uint32_t GlideBlendFormOf(uint32_t flags);
bool GlideDepthWriteOf(uint32_t flags);
