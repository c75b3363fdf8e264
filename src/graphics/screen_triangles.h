// Whether a screen point lies in a projected triangle.
#pragma once

#include <cstdint>

// Points in 20.12 screen units; the triangle may wind either way. Points on
// an edge are inside. A degenerate triangle contains nothing.
bool IsPointInScreenTriangle(int32_t px, int32_t py, int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t cx,
                             int32_t cy);
