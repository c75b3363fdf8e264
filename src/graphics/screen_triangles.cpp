/*
 * Finds on which side of each of the three edges the point lies and accepts it unless the sides
 * disagree.
 */
#include "graphics/screen_triangles.h"

namespace {

// Twice the signed area of (a, b, p), exact in 64 bits for 32-bit points.
int64_t Cross(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t px, int64_t py) {
  // Differences of 32-bit coordinates need 33 bits, so their products can pass 64. Only the sign
  // is returned.
  const __int128 v = static_cast<__int128>(bx - ax) * (py - ay) - static_cast<__int128>(by - ay) * (px - ax);
  return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

}  // namespace

bool IsPointInScreenTriangle(int32_t px, int32_t py, int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t cx,
                             int32_t cy) {
  // Three equal corners would otherwise give 0 on every edge and accept any point.
  if (Cross(ax, ay, bx, by, cx, cy) == 0) return false;
  const int64_t d1 = Cross(ax, ay, bx, by, px, py);
  const int64_t d2 = Cross(bx, by, cx, cy, px, py);
  const int64_t d3 = Cross(cx, cy, ax, ay, px, py);
  const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
  const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
  return !(negative && positive);
}
