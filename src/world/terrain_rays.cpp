// Rays against the terrain: the segment is walked quad by quad in lattice
// coordinates, where the ground of each triangle is a plane, so each
// triangle's test is one exact linear solve. Everything is integer (128-bit
// intermediates), so every machine finds the same hit.
#include <algorithm>

#include "platform/fixed_math.h"
#include "world/terrain_queries.h"

namespace {

using Wide = __int128;

constexpr int64_t GRID_X_FACTOR = 0x1C6E9C;
constexpr int64_t GRID_Y_FACTOR = -2148556;
constexpr int64_t QUAD = 0x1000;          // a quad's side in 20.12 lattice units
constexpr int SCALE_BITS = 32;            // ray parameter s in [0, 1] as Q32
constexpr Wide S_ONE = Wide(1) << SCALE_BITS;

enum class Surface { Ground, Water };

struct Segment {
  int64_t x0, y0, z0, dx, dy, dz;     // world: origin and end minus origin
  int64_t c0, r0, dc, dr;             // lattice 20.12: origin and end minus origin
  int64_t lowestZ;
};

void ToLattice(int64_t x, int64_t y, int64_t& column, int64_t& row) {
  const int64_t a = (x * GRID_X_FACTOR) >> 20;
  const int64_t b = (y * GRID_Y_FACTOR) >> 21;
  column = a - b;
  row = 2 * b;
}

Segment MakeSegment(int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch, int32_t length) {
  const Vector3 d = AnglesToVector(pitch, yaw, length);
  Segment s{x, y, z, d.x, d.y, d.z, 0, 0, 0, 0, 0};
  int64_t c1, r1;
  ToLattice(s.x0, s.y0, s.c0, s.r0);
  ToLattice(s.x0 + s.dx, s.y0 + s.dy, c1, r1);
  s.dc = c1 - s.c0;
  s.dr = r1 - s.r0;
  s.lowestZ = s.dz < 0 ? s.z0 + s.dz : s.z0;
  return s;
}

// Narrows [lo, hi] (Q32) to where a + s b >= 0; false when that is empty.
bool ClipHalfPlane(Wide a, Wide b, Wide& lo, Wide& hi) {
  if (b == 0) return a >= 0;
  if (b > 0) {
    const Wide num = -a * S_ONE;  // s >= num / b, rounded up
    const Wide bound = num >= 0 ? (num + b - 1) / b : -((-num) / b);
    if (bound > lo) lo = bound;
  } else {
    const Wide num = a * S_ONE;   // s <= num / -b, rounded down
    const Wide nb = -b;
    const Wide bound = num >= 0 ? num / nb : -((-num + nb - 1) / nb);
    if (bound < hi) hi = bound;
  }
  return lo <= hi;
}

struct Quad {
  int64_t column, row;     // lattice index of its first corner
  int64_t height[2][2];    // [row offset][column offset]
  uint32_t terrainType;
};

// First s in the triangle at or below its plane, or -1. The plane is given
// as 4096 H = k + ku u + kv v over the quad's local coordinates u, v.
Wide IntersectTriangle(const Segment& s, const Quad& q, bool upper) {
  const Wide u0 = Wide(s.c0) - Wide(q.column) * QUAD, v0 = Wide(s.r0) - Wide(q.row) * QUAD;
  Wide lo = 0, hi = S_ONE;
  bool inside;
  if (!upper) {  // u >= 0, v >= 0, u + v <= 4096
    inside = ClipHalfPlane(u0, s.dc, lo, hi) && ClipHalfPlane(v0, s.dr, lo, hi) &&
             ClipHalfPlane(QUAD - u0 - v0, -Wide(s.dc) - s.dr, lo, hi);
  } else {       // u <= 4096, v <= 4096, u + v >= 4096
    inside = ClipHalfPlane(QUAD - u0, -Wide(s.dc), lo, hi) && ClipHalfPlane(QUAD - v0, -Wide(s.dr), lo, hi) &&
             ClipHalfPlane(u0 + v0 - QUAD, Wide(s.dc) + s.dr, lo, hi);
  }
  if (!inside) return -1;
  const Wide h00 = q.height[0][0], h10 = q.height[0][1], h01 = q.height[1][0], h11 = q.height[1][1];
  Wide k, ku, kv;
  if (!upper) {
    k = h00 * QUAD, ku = h10 - h00, kv = h01 - h00;
  } else {
    k = (h10 + h01 - h11) * QUAD, ku = h11 - h01, kv = h11 - h10;
  }
  // 4096 (z - H) along the ray: p + q s, s real in [0, 1].
  const Wide p = Wide(s.z0) * QUAD - k - ku * u0 - kv * v0;
  const Wide slope = Wide(s.dz) * QUAD - ku * s.dc - kv * s.dr;
  const auto above = [&](Wide at) { return p * S_ONE + slope * at > 0; };
  if (!above(lo)) return lo;
  if (above(hi)) return -1;
  // The crossing lies in (lo, hi]: the smallest s with p + q s <= 0.
  const Wide num = p * S_ONE, den = -slope;  // den > 0 here
  Wide at = (num + den - 1) / den;
  if (at < lo) at = lo;
  return at > hi ? hi : at;
}

const FieldCell& ClampedCell(const FieldMap* field, int64_t c, int64_t r) {
  const int64_t cc = c < 0 ? 0 : (c >= int64_t(field->Width) ? int64_t(field->Width) - 1 : c);
  const int64_t rr = r < 0 ? 0 : (r >= int64_t(field->Height) ? int64_t(field->Height) - 1 : r);
  return FieldCellAt(field, uint32_t(cc), uint32_t(rr));
}

void LoadQuad(const FieldMap* field, int64_t c, int64_t r, Surface surface, Quad& q) {
  q.column = c, q.row = r;
  for (int dr = 0; dr < 2; ++dr)
    for (int dc = 0; dc < 2; ++dc) {
      const FieldCell& cell = ClampedCell(field, c + dc, r + dr);
      q.height[dr][dc] = int64_t(cell.GroundHeight) + (surface == Surface::Water ? int64_t(cell.WaterDepth) : 0);
    }
  q.terrainType = ClampedCell(field, c, r).Flags & CELL_TERRAIN_MASK;
}

// The s of the segment's entry into the map's quads, or -1 when it misses them.
Wide EntryIntoMap(const FieldMap* field, const Segment& s) {
  const int64_t maxC = (int64_t(field->Width) - 1) * QUAD, maxR = (int64_t(field->Height) - 1) * QUAD;
  Wide lo = 0, hi = S_ONE;
  if (!ClipHalfPlane(s.c0, s.dc, lo, hi) || !ClipHalfPlane(s.r0, s.dr, lo, hi) ||
      !ClipHalfPlane(maxC - Wide(s.c0), -Wide(s.dc), lo, hi) || !ClipHalfPlane(maxR - Wide(s.r0), -Wide(s.dr), lo, hi))
    return -1;
  return lo;
}

int64_t FloorQuad(Wide v) { return int64_t(v >= 0 ? v / QUAD : -((-v + QUAD - 1) / QUAD)); }

// Across which edge the segment leaves quad (c, r): the side test of the
// segment against the corner it heads for.
void StepRayToNextCell(const Segment& s, int64_t& c, int64_t& r) {
  const Wide edgeC = Wide(s.dc > 0 ? c + 1 : c) * QUAD - s.c0;  // distance to the column edge ahead
  const Wide edgeR = Wide(s.dr > 0 ? r + 1 : r) * QUAD - s.r0;
  const int stepC = s.dc > 0 ? 1 : -1, stepR = s.dr > 0 ? 1 : -1;
  if (s.dr == 0) { c += stepC; return; }
  if (s.dc == 0) { r += stepR; return; }
  // tC = edgeC / dc against tR = edgeR / dr, both denominators made positive.
  const Wide lhs = edgeC * stepC * (Wide(s.dr) * stepR);
  const Wide rhs = edgeR * stepR * (Wide(s.dc) * stepC);
  if (lhs <= rhs) c += stepC;
  if (rhs <= lhs) r += stepR;
}

bool QuadHoldsEnd(const Segment& s, int64_t c, int64_t r) {
  const Wide oc = Wide(s.c0) + s.dc - Wide(c) * QUAD, orr = Wide(s.r0) + s.dr - Wide(r) * QUAD;
  return oc >= 0 && oc <= QUAD && orr >= 0 && orr <= QUAD;
}

int32_t TraceRay(const FieldMap* field, int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch, int32_t length,
                 Surface surface, bool clamped, uint32_t* terrainType) {
  if (field == nullptr || length < 0 || field->Width < 2 || field->Height < 2) return RAY_NO_HIT;
  const Segment s = MakeSegment(x, y, z, yaw, pitch, length);
  int64_t c, r;
  if (clamped) {
    c = FloorQuad(s.c0), r = FloorQuad(s.r0);
  } else {
    const Wide entry = EntryIntoMap(field, s);
    if (entry < 0) return RAY_NO_HIT;
    c = FloorQuad(Wide(s.c0) + Wide(s.dc) * entry / S_ONE);
    r = FloorQuad(Wide(s.r0) + Wide(s.dr) * entry / S_ONE);
    c = c < 0 ? 0 : (c > int64_t(field->Width) - 2 ? int64_t(field->Width) - 2 : c);
    r = r < 0 ? 0 : (r > int64_t(field->Height) - 2 ? int64_t(field->Height) - 2 : r);
  }
  for (uint32_t visited = 0; visited < RAY_MAX_QUADS; ++visited) {
    const bool onMap = c >= 0 && r >= 0 && c + 1 < int64_t(field->Width) && r + 1 < int64_t(field->Height);
    if (!onMap && !clamped) return RAY_NO_HIT;  // the walk has left the map for good
    Quad q;
    LoadQuad(field, c, r, surface, q);
    const int64_t top = std::max(std::max(q.height[0][0], q.height[0][1]), std::max(q.height[1][0], q.height[1][1]));
    if (top > s.lowestZ) {
      Wide hit = IntersectTriangle(s, q, false);
      const Wide second = IntersectTriangle(s, q, true);
      if (second >= 0 && (hit < 0 || second < hit)) hit = second;
      if (hit >= 0) {
        if (terrainType != nullptr) *terrainType = q.terrainType;
        return int32_t(VectorLength3(int32_t(Wide(s.dx) * hit / S_ONE), int32_t(Wide(s.dy) * hit / S_ONE),
                                     int32_t(Wide(s.dz) * hit / S_ONE)));
      }
    }
    if (QuadHoldsEnd(s, c, r)) return RAY_NO_HIT;
    StepRayToNextCell(s, c, r);
  }
  return RAY_NO_HIT;
}

}  // namespace

int32_t TraceRayToGround(const FieldMap* field, int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch,
                         int32_t length, uint32_t* terrainType) {
  return TraceRay(field, x, y, z, yaw, pitch, length, Surface::Ground, false, terrainType);
}

int32_t TraceRayToWater(const FieldMap* field, int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch,
                        int32_t length, uint32_t* terrainType) {
  return TraceRay(field, x, y, z, yaw, pitch, length, Surface::Water, false, terrainType);
}

int32_t TraceRayToGroundClamped(const FieldMap* field, int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch,
                                int32_t length, uint32_t* terrainType) {
  return TraceRay(field, x, y, z, yaw, pitch, length, Surface::Ground, true, terrainType);
}

int32_t TraceRayToGround(const FieldMap* field, int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch,
                         int32_t length) {
  return TraceRayToGround(field, x, y, z, yaw, pitch, length, nullptr);
}

int32_t TraceRayToWater(const FieldMap* field, int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch,
                        int32_t length) {
  return TraceRayToWater(field, x, y, z, yaw, pitch, length, nullptr);
}

int32_t TraceRayToGroundClamped(const FieldMap* field, int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch,
                                int32_t length) {
  return TraceRayToGroundClamped(field, x, y, z, yaw, pitch, length, nullptr);
}
