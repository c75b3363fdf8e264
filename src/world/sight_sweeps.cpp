/*
 * Walks outward over the terrain lattice from one point and applies a small rule to the cells it
 * reaches: marking sight or radar cover, testing a building site, flattening or tinting. The
 * public functions turn world coordinates and a range into a centre and a radius, and RunSweep
 * drives Sweep with a member type that supplies Visit, StartHorizon and FailsAtBorder. The two
 * build tests return the sweep's result; the other callers discard it and keep what was changed
 * along the way.
 */
#include "world/sight_sweeps.h"

#include <array>

#include "world/terrain_graphics.h"
#include "world/terrain_queries.h"

namespace {

constexpr int32_t DIRECTIONS[6][2] = {{1, 0}, {1, -1}, {0, -1}, {-1, 0}, {-1, 1}, {0, 1}};  // E NE N W SW S
constexpr int32_t LEVEL_TOLERANCE = 1024;
constexpr uint32_t WATER_BUILD_ELEVATION = 12288;
constexpr uint8_t RADAR_BIT = 0x02;

constexpr std::array<uint32_t, 256> MakeSlopeTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) t[i] = (0x8000 / (i + 4) + 1) / 2;  // round(0x4000 / (i + 4))
  return t;
}

struct Cursor {
  int32_t c, r;
};

// One sweep: the field, the radius and the member's cell rule. `Handle`
// answers false when the walk stops there; `failed` ends the whole sweep.
template <typename Member>
struct Sweep {
  FieldMap* field;
  uint32_t radius;
  Member& member;
  bool failed = false;

  FieldCell* At(Cursor p) const {
    if (p.c < 0 || p.r < 0 || uint32_t(p.c) >= field->Width || uint32_t(p.r) >= field->Height) return nullptr;
    return &FieldCellAt(field, uint32_t(p.c), uint32_t(p.r));
  }
  // Stop rule, then the action; cells beyond the array count as border cells.
  bool Handle(Cursor p, int32_t d, int64_t& horizon) {
    if (failed) return false;
    FieldCell* cell = At(p);
    // Such a cell ends only the current walk, unless the member fails at the border. When it lies
    // on the spine, the rest of that sector is dropped too.
    if (cell == nullptr || (cell->Flags & CELL_BLOCKED_MASK) != 0) {
      failed = failed || member.FailsAtBorder();
      return false;
    }
    if (!member.Visit(*cell, d, horizon, false)) {
      failed = true;
      return false;
    }
    return true;
  }
  // The horizon comes by value, so what a side walk learns about the ground never reaches the
  // spine. d counts quarter lattice steps, hence 4 per cell.
  void Straight(Cursor p, const int32_t (&dir)[2], int32_t d, int64_t horizon) {
    while (d < int32_t(radius) && Handle(p, d, horizon)) {
      p = {p.c + dir[0], p.r + dir[1]};
      d += 4;
    }
  }
  // In terms of the edge directions a and b, the spine visits a, a+b, 2a+b, 2a+2b and so on, and
  // the side walks fill in towards the edges. Edge b itself is left to the next sector, so no cell
  // is visited twice. d grows by 4 and then 3 because two steps at 60 degrees to each other cover
  // about 1.73 lattice steps, or 6.9 quarters.
  void Sector(Cursor centre, uint32_t k) {
    const int32_t(&a)[2] = DIRECTIONS[k];
    const int32_t(&b)[2] = DIRECTIONS[(k + 1) % 6];
    Cursor p{centre.c + a[0], centre.r + a[1]};
    int64_t horizon = member.StartHorizon(At(p), At({centre.c + b[0], centre.r + b[1]}));
    int32_t d = 0;
    for (;;) {
      if (d >= int32_t(radius) || !Handle(p, d, horizon)) return;
      d += 4;
      Straight({p.c + a[0], p.r + a[1]}, a, d, horizon);
      p = {p.c + b[0], p.r + b[1]};
      if (d >= int32_t(radius) || !Handle(p, d, horizon)) return;
      d += 3;
      Straight({p.c + b[0], p.r + b[1]}, b, d, horizon);
      p = {p.c + a[0], p.r + a[1]};
    }
  }
  // The centre, then the six sectors E, NE, N, W, SW, S; false when the
  // centre is off the map or a border cell, or a test failed.
  bool Run(Cursor centre) {
    FieldCell* cell = At(centre);
    if (cell == nullptr || (cell->Flags & CELL_BLOCKED_MASK) != 0) return false;
    int64_t none = 0;
    if (!member.Visit(*cell, 0, none, true)) return false;
    for (uint32_t k = 0; k < 6 && !failed; ++k) Sector(centre, k);
    return !failed;
  }
};

// The nearest vertex by the sweeps' own rule.
Cursor SweepCentre(int32_t x, int32_t y) {
  // The fractions a and b lie in 0..4095 even for negative coordinates, since the shift rounds
  // down. With a = 512 and b = 2304, 2a + b is 3328, below 4096, and a + 2b is 5120, so the vertex
  // at (c, r + 1) wins.
  const TerrainGridPoint g = WorldToTerrainGrid(x, y);
  const int32_t c = g.column >> 12, r = g.row >> 12, a = g.column & 0xFFF, b = g.row & 0xFFF;
  if (2 * a + b < 0x1000) return a + 2 * b >= 0x1000 ? Cursor{c, r + 1} : Cursor{c, r};
  if (2 * a + b > 0x2000) return a + 2 * b >= 0x2000 ? Cursor{c + 1, r + 1} : Cursor{c + 1, r};
  return a >= b ? Cursor{c + 1, r} : Cursor{c, r + 1};
}

int64_t NoHorizon(const FieldCell*, const FieldCell*) { return 0; }

struct LineOfSight {
  const uint8_t* mask;
  int32_t eye;
  bool FailsAtBorder() const { return false; }
  // A sector starts from the mean ground height of its two nearest neighbours, relative to the
  // eye; one that is off the map counts as level with it.
  int64_t StartHorizon(const FieldCell* a, const FieldCell* b) const {
    const int64_t ha = a != nullptr ? int64_t(a->GroundHeight) - eye : 0;
    const int64_t hb = b != nullptr ? int64_t(b->GroundHeight) - eye : 0;
    return (ha + hb) / 2;
  }
  bool Visit(FieldCell& cell, int32_t d, int64_t& horizon, bool centre) const {
    if (centre) {
      Mark(cell);
      return true;
    }
    const int64_t surface = int64_t(cell.GroundHeight) + (cell.WaterDepth > 0 ? cell.WaterDepth : 0);
    // Entry 4 is 2048, so a surface 500 below the eye at d = 4 has slope -250: seen if the horizon
    // was -300, which it then raises. A later cell 900 below at d = 8 gives -300 and stays hidden.
    // Hidden cells do not stop the walk, as higher ground behind them may show again.
    const int64_t slope = ((surface - eye) * int64_t(SightSlopeTable[uint32_t(d) & 0xFF])) >> 12;
    if (slope >= horizon) {
      Mark(cell);
      horizon = slope;
    }
    return true;
  }
  void Mark(FieldCell& cell) const {
    for (uint32_t p = 0; p < 8; ++p) cell.Visibility[p] |= mask[p];
  }
};

struct Radar {
  uint32_t player;
  bool FailsAtBorder() const { return false; }
  int64_t StartHorizon(const FieldCell* a, const FieldCell* b) const { return NoHorizon(a, b); }
  bool Visit(FieldCell& cell, int32_t, int64_t&, bool) const {
    cell.Visibility[player] |= RADAR_BIT;
    return true;
  }
};

struct LandTest {
  int32_t reference;
  bool FailsAtBorder() const { return true; }
  int64_t StartHorizon(const FieldCell* a, const FieldCell* b) const { return NoHorizon(a, b); }
  bool Visit(FieldCell& cell, int32_t, int64_t&, bool) const {
    const int64_t step = int64_t(cell.GroundHeight) - reference;
    return cell.WaterDepth <= 0 && step >= -LEVEL_TOLERANCE && step <= LEVEL_TOLERANCE;
  }
};

struct WaterTest {
  bool FailsAtBorder() const { return true; }
  int64_t StartHorizon(const FieldCell* a, const FieldCell* b) const { return NoHorizon(a, b); }
  bool Visit(FieldCell& cell, int32_t, int64_t&, bool centre) const {
    // The upper half of a packed normal is a signed pitch, so a larger value means a flatter
    // surface. The centre is judged by its ground normal, the other cells by their water normal.
    const uint32_t normal = centre ? cell.GroundNormal : cell.WaterNormal;
    return cell.WaterDepth >= 0 && int32_t(int16_t(normal >> 16)) >= int32_t(WATER_BUILD_ELEVATION);
  }
};

struct Flatten {
  int32_t reference;
  bool FailsAtBorder() const { return false; }
  int64_t StartHorizon(const FieldCell* a, const FieldCell* b) const { return NoHorizon(a, b); }
  bool Visit(FieldCell& cell, int32_t, int64_t&, bool) const {
    // The depth moves against the ground, which keeps the surface level: ground 500 with depth
    // -200, flattened to 600, becomes depth -300, and both sums are 300.
    const int32_t delta = int32_t(uint32_t(reference) - uint32_t(cell.GroundHeight));
    cell.GroundHeight = reference;
    cell.WaterDepth = int32_t(uint32_t(cell.WaterDepth) - uint32_t(delta));
    return true;
  }
};

struct Tint {
  uint32_t mask;
  bool wet;
  bool FailsAtBorder() const { return false; }
  int64_t StartHorizon(const FieldCell* a, const FieldCell* b) const { return NoHorizon(a, b); }
  bool Visit(FieldCell& cell, int32_t, int64_t&, bool) const {
    // A depth of exactly 0 fits neither tint.
    const bool fits = wet ? cell.WaterDepth > 0 : cell.WaterDepth < 0;
    if ((cell.Flags & mask) != 0 && fits) cell.TintColour = BUILDABLE_TINT;
    return true;
  }
};

template <typename Member>
bool RunSweep(FieldMap* field, uint32_t range, Cursor centre, Member member) {
  Sweep<Member> sweep{field, SweepRadius(range), member};
  return sweep.Run(centre);
}

uint32_t Range(int32_t radius) { return radius < 0 ? 0 : uint32_t(radius); }

}  // namespace

const std::array<uint32_t, 256> SightSlopeTable = MakeSlopeTable();

// Range 5760 gives radius 10, which reaches three cells along a sector edge (d = 0, 4, 8). A range
// below one step still gives 1, so the six neighbours are visited. The cap keeps d inside the
// 256-entry slope table.
uint32_t SweepRadius(uint32_t range) {
  const uint32_t r = range / SIGHT_RANGE_STEP;
  return r == 0 ? 1 : r >= 256 ? SIGHT_MAX_RADIUS : r;
}

void RevealByLineOfSight(FieldMap* field, const uint8_t mask[8], uint32_t range, int32_t eyeZ, int32_t y, int32_t x) {
  (void)RunSweep(field, range, SweepCentre(x, y), LineOfSight{mask, eyeZ});
}

void MarkRadarArea(FieldMap* field, uint32_t player, uint32_t range, int32_t y, int32_t x) {
  if (player >= 8) return;
  const TerrainGridPoint g = WorldToTerrainGrid(x, y);
  (void)RunSweep(field, range, Cursor{g.column >> 12, g.row >> 12}, Radar{player});
}

bool TestLandBuildArea(int32_t radius, int32_t referenceHeight, int32_t y, int32_t x, FieldMap* field) {
  return RunSweep(field, Range(radius), SweepCentre(x, y), LandTest{referenceHeight});
}

bool TestWaterBuildArea(int32_t radius, int32_t, int32_t y, int32_t x, FieldMap* field) {
  return RunSweep(field, Range(radius), SweepCentre(x, y), WaterTest{});
}

void FlattenTerrainArea(FieldMap* field, int32_t x, int32_t y, int32_t referenceHeight, uint32_t range) {
  const Cursor centre = SweepCentre(x, y);
  // The sweep would reject such a centre by itself, but the depth read below needs the bounds
  // first.
  if (centre.c < 0 || centre.r < 0 || uint32_t(centre.c) >= field->Width || uint32_t(centre.r) >= field->Height) return;
  if (FieldCellAt(field, uint32_t(centre.c), uint32_t(centre.r)).WaterDepth > 0) return;
  field->ChangeFlags |= FIELD_CHANGED;
  (void)RunSweep(field, range, centre, Flatten{referenceHeight});
}

void TintLandArea(uint32_t zoneMask, int32_t radius, int32_t y, int32_t x, FieldMap* field) {
  field->ChangeFlags |= FIELD_CHANGED;
  (void)RunSweep(field, Range(radius), SweepCentre(x, y), Tint{zoneMask, false});
}

void TintWaterArea(uint32_t zoneMask, int32_t radius, int32_t y, int32_t x, FieldMap* field) {
  field->ChangeFlags |= FIELD_CHANGED;
  (void)RunSweep(field, Range(radius), SweepCentre(x, y), Tint{zoneMask, true});
}

void FillTerrainTint(FieldMap* field, uint32_t colour) {
  FieldCell* cells = FieldCells(field);
  const size_t count = size_t(field->Width) * field->Height;
  for (size_t i = 0; i < count; ++i) cells[i].TintColour = colour;
  field->ChangeFlags |= FIELD_CHANGED;
}
