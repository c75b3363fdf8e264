/*
 * Draws the terrain lattice of a field for one view. RenderTerrain first gets a span of columns
 * per row by cutting the full rows with the frustum planes, then transforms and shades the cells
 * inside the spans, then emits two triangles per quad. The steps talk through the cells: screen
 * positions, shaded colours and flag bits are stored there and read back at emission, so
 * transforming has to be finished before emitting starts. While view and field are unchanged, the
 * spans and ground positions are reused, and a cheaper pass moves just the water drawn earlier and
 * shades again.
 */
#include "world/terrain_render.h"

#include "graphics/lights.h"
#include "graphics/primitive_list.h"
#include "graphics/scene.h"
#include "platform/kernel_vectors.h"
#include "shared/terrain_tables.h"
#include "shared/world_object.h"
#include "world/terrain_graphics.h"
#include "world/terrain_queries.h"
#include "world/world_view.h"
#include "world/world_sound.h"

namespace {

// Each bit says that a projected vertex is on the inner side of one edge of the clip rectangle.
// The bits of three corners are ORed together, so a bit missing from the union means that the
// whole triangle lies beyond that edge.
enum : uint32_t {
  GROUND_INSIDE_LEFT = 0x20000,
  GROUND_INSIDE_TOP = 0x40000,
  GROUND_INSIDE_RIGHT = 0x80000,
  GROUND_INSIDE_BOTTOM = 0x100000,
  WATER_INSIDE_LEFT = 0x400000,
  WATER_INSIDE_TOP = 0x800000,
  WATER_INSIDE_RIGHT = 0x1000000,
  WATER_INSIDE_BOTTOM = 0x2000000,
  // Includes CELL_WATER_ANIMATED, so a full transform also forgets which cells had water drawn;
  // EmitWater marks them again.
  TRANSFORM_BITS = CELL_GROUND_EDGE_MASK | CELL_GROUND_NEAR | CELL_WATER_EDGE_MASK | CELL_WATER_NEAR |
                   CELL_WATER_ANIMATED,
  // Leaves out the ground bits and CELL_WATER_ANIMATED, which a cached frame still needs after the
  // water has moved.
  WATER_TRANSFORM_BITS = CELL_WATER_EDGE_MASK | CELL_WATER_NEAR,
};
constexpr uint32_t OVERLAY_FLAGS = 0x10020000;
constexpr uint32_t SECOND_OVERLAY_FLAGS = 0x20020000;
constexpr int32_t COLUMN_SCALE = 0x1C6E9C;  // 4096 / 2305 in 2^-20
constexpr int32_t HALF_COLUMN = 0x800;      // the row shift of 1152 units in 20.12 columns
// Bounds boundary columns and plane positions, so the rounding constants added afterwards cannot
// overflow 64 bits.
constexpr int64_t SPAN_LIMIT = int64_t(1) << 40;
constexpr uint32_t FOG_FULL = 255;

int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Grows the buffer but never shrinks it. The new block is allocated before the old one is freed,
// so a failed allocation leaves the old spans and their count as they were.
bool EnsureSpanCapacity(uint32_t rows) {
  if (TerrainRowSpans.Capacity >= rows) return true;
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(rows * uint32_t(sizeof(TerrainRowSpan)));
  if (block.Failed()) return false;
  FreeTerrainRowSpans();
  // Count stays 0 until ComputeTerrainRowSpans has filled the rows, so RenderTerrain does not take
  // the fresh block for a cached result.
  TerrainRowSpans = {static_cast<TerrainRowSpan*>(block.value), rows, 0};
  return true;
}

// The boundary column (20.12) of row `row` where the plane nx x + ny y = k
// crosses it: x = (k + 1999 ny row) / nx, column = x 4096 / 2305 - row / 2.
// Formed in 128 bits so that planes nearly parallel to the rows (tiny nx)
// keep their exact trace instead of overflowing.
int64_t BoundaryColumn(int64_t k, int32_t nx, int32_t ny, int64_t row) {
  const __int128 x = (static_cast<__int128>(k) + static_cast<__int128>(ny) * FIELD_ROW_STEP * row) / nx;
  // The scale truncates slightly: x = 2305 at row 0 gives 4095, just under one whole column of
  // 4096, and at row 2 the shift takes off 4096 and leaves -1. The callers' rounding margin
  // absorbs this.
  const __int128 column = ((x * COLUMN_SCALE) >> 20) - static_cast<__int128>(row) * HALF_COLUMN;
  return int64_t(column < -SPAN_LIMIT ? -SPAN_LIMIT : column > SPAN_LIMIT ? SPAN_LIMIT : column);
}

// The plane through the eye meets the ground somewhere between height 0 and
// the camera's height; the bound is taken at whichever of the two lets more
// of the lattice in, so it stays conservative whichever way the plane leans.
void NarrowByPlane(const Vector3& n, const FieldMap* field) {
  TerrainRowSpan* spans = TerrainRowSpans.Rows;
  const int64_t ex = SceneState.CameraX, ey = SceneState.CameraY, ez = SceneState.CameraZ;
  const int64_t height = field->Height, width = field->Width;
  // With z = CameraZ the plane equation reduces to nx x + ny y = atEye, and with z = 0 the term nz
  // CameraZ is added. These are the two traces on the ground that are compared for each row.
  if (n.x != 0) {
    const int64_t atEye = n.x * ex + n.y * ey;
    const int64_t atGround = atEye + n.z * ez;
    for (int64_t r = 0; r < height; ++r) {
      const int64_t b1 = BoundaryColumn(atEye, n.x, n.y, r), b2 = BoundaryColumn(atGround, n.x, n.y, r);
      // The kept side is the one the normal points away from: a positive nx limits the columns
      // from above and a negative one from below. Spans only shrink here, so the order of the
      // planes does not matter.
      if (n.x > 0) {
        // Rounds up and adds one, because End is exclusive and the first column past the boundary
        // is kept. A boundary at 5.5 columns (0x5800) gives 0x77FF >> 12 = 7, so column 6 is the
        // last one.
        const int64_t end = Clamp64((((b1 > b2 ? b1 : b2) + 0x1FFF) >> 12), 0, width);
        if (end < spans[r].End) spans[r].End = int32_t(end);
      } else {
        // Rounds down and takes one column more: a boundary at 5.5 columns gives 0x4800 >> 12 = 4.
        const int64_t first = Clamp64((((b1 < b2 ? b1 : b2) - 0x1000) >> 12), 0, width);
        if (first > spans[r].First) spans[r].First = int32_t(first);
      }
    }
    return;
  }
  // A plane with neither an x nor a y part does not cut the lattice into sides, so the spans stay
  // as they are.
  if (n.y == 0) return;
  const int64_t t1 = Clamp64(ey, -SPAN_LIMIT, SPAN_LIMIT);
  // Solving the plane for y at height 0 gives CameraY + CameraZ nz / ny; t1 is the same at the
  // camera's own height.
  const int64_t t2 = Clamp64(ey + (ez * n.z) / n.y, -SPAN_LIMIT, SPAN_LIMIT);
  // Rows of world y = t, whole (rows grow towards negative y).
  const int64_t row1 = -t1 / FIELD_ROW_STEP, row2 = -t2 / FIELD_ROW_STEP;
  // A negative ny keeps the larger y values, which are the lower row numbers. The margins make up
  // for the truncating divisions: with both traces at row 10, this branch empties rows from 13 on,
  // the other one rows 0 to 8. End = 0 is enough to empty a row, as First is never negative.
  if (n.y < 0) {
    const int64_t row = row1 > row2 ? row1 : row2;
    for (int64_t r = Clamp64(row + 3, 0, height); r < height; ++r) spans[r].End = 0;
  } else {
    const int64_t row = row1 < row2 ? row1 : row2;
    for (int64_t r = 0; r < Clamp64(row - 1, 0, height); ++r) spans[r].End = 0;
  }
}

// Narrowing can push First past End, so crossed spans count as empty too.
bool Empty(const TerrainRowSpan& s) { return s.End <= s.First; }

// Works in place, with `previous` holding the untouched span of the row above so that growth does
// not spread further than one row. Spans {0,0}, {4,9}, {6,12} become {4,9}, {4,12}, {4,12}. Needs
// at least one row, since spans[0] is read at once.
void UniteNeighbourRows(uint32_t rows) {
  TerrainRowSpan* spans = TerrainRowSpans.Rows;
  // A quad of row r uses the vertices of row r + 1 too: every row takes in
  // its neighbours' spans as they were before this step.
  TerrainRowSpan previous = spans[0];
  for (uint32_t i = 1; i < rows; ++i) {
    const TerrainRowSpan current = spans[i];
    const auto unite = [](TerrainRowSpan& into, const TerrainRowSpan& from) {
      if (Empty(from)) return;
      if (Empty(into)) {
        into = from;
        return;
      }
      if (from.First < into.First) into.First = from.First;
      if (from.End > into.End) into.End = from.End;
    };
    unite(spans[i - 1], current);
    unite(spans[i], previous);
    previous = current;
  }
  // Crossed spans such as {7,3} are brought to the one form that readers of the buffer may expect
  // for an empty row.
  for (uint32_t i = 0; i < rows; ++i)
    if (Empty(spans[i])) spans[i] = {0, 0};
}

// Left and top edges belong to the rectangle, right and bottom do not: a point at x = ClipX2 is
// outside. The result is ORed into the flags by the callers, which must have cleared the old bits.
uint32_t InsideBits(const ScreenPoint& p, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
  uint32_t bits = 0;
  if (p.x >= SceneState.ClipX1) bits |= left;
  if (p.y >= SceneState.ClipY1) bits |= top;
  if (p.x < SceneState.ClipX2) bits |= right;
  if (p.y < SceneState.ClipY2) bits |= bottom;
  return bits;
}

uint8_t Saturate(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Lit colour times tint per channel (alpha included), the dynamic lights
// added first when the vertex is fully visible.
uint32_t ShadeVertexColour(uint32_t lit, uint32_t tint, uint32_t fogShade, const Vector3& camera) {
  ColourWords l = WidenColour(lit, 6);
  // The lights are added before the tint is multiplied in, so the tint colours their contribution
  // too. A fog shade of 254 already gets none.
  if (fogShade == FOG_FULL) ApplyPointLightsToPoint(&camera, &l);
  const ColourWords t = WidenColour(tint, 2);
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) out |= uint32_t(Saturate((l.w[i] * t.w[i]) >> 16)) << (8 * i);
  return out;
}

// The clamp is needed because EmitGround subtracts a share of the water depth: a fog shade of 100
// less 300 would index at -200 and uses entry 0 instead.
uint32_t ScaleByIntensity(uint32_t colour, int32_t index) {
  if (index < 0) index = 0;
  if (index >= int32_t(INTENSITY_RAMP_SIZE)) index = INTENSITY_RAMP_SIZE - 1;
  const ColourWords c = WidenColour(colour, 4);
  const ColourWords& f = IntensityRampTable[uint32_t(index)];
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) out |= uint32_t(Saturate((c.w[i] * f.w[i]) >> 16)) << (8 * i);
  return out;
}

void TransformWater(FieldCell& cell) {
  // The mask keeps the index inside the table and reaches each entry only if WATER_WAVE_COUNT is a
  // power of two.
  const WaterWaveEntry& wave = WaterWaveTable[cell.WaveEntry & (WATER_WAVE_COUNT - 1)];
  // The water surface lies WaterDepth above the ground, moved by the wave. The sums are unsigned
  // so that extreme values wrap instead of being undefined signed overflow.
  const Vector3 world{int32_t(uint32_t(cell.WorldX) + uint32_t(wave.OffsetX)),
                      int32_t(uint32_t(cell.WorldY) + uint32_t(wave.OffsetY)),
                      int32_t(uint32_t(cell.GroundHeight) + uint32_t(cell.WaterDepth) + uint32_t(wave.OffsetZ))};
  Vector3 camera;
  TransformPoint(&camera, &world, &SceneState.ViewMatrix);
  cell.WaterCameraX = camera.x;
  cell.WaterCameraY = camera.y;
  cell.WaterCameraZ = camera.z;
  // Assumed too near until proven otherwise. If the test below fails, the screen position keeps
  // its old value, and this bit is what stops EmitTerrainTriangle from using it.
  cell.Flags |= CELL_WATER_NEAR;
  if (camera.z > SceneState.NearDistance) {
    const ScreenPoint p = ProjectPoint(&camera);
    cell.WaterScreenX = p.x;
    cell.WaterScreenY = p.y;
    cell.Flags = (cell.Flags & ~uint32_t(CELL_WATER_NEAR)) |
                 InsideBits(p, WATER_INSIDE_LEFT, WATER_INSIDE_TOP, WATER_INSIDE_RIGHT, WATER_INSIDE_BOTTOM);
  }
  // Water starts from AmbientColour where the ground uses LitColour, and point lights are measured
  // from the displaced surface.
  cell.ShadedWaterColour = ShadeVertexColour(cell.AmbientColour, cell.TintColour, cell.FogShade, camera);
}

// Works from the camera position stored by TransformTerrainVertex, so a cached frame can renew the
// ground colours without transforming the vertex again.
void ShadeGround(FieldCell& cell) {
  const Vector3 camera{cell.GroundCameraX, cell.GroundCameraY, cell.GroundCameraZ};
  cell.ShadedGroundColour = ShadeVertexColour(cell.LitColour, cell.TintColour, cell.FogShade, camera);
}

const TerrainTriangleTemplate NO_TEMPLATE = {};

// The type is not checked against the table here; EmitTerrainTriangle has turned away types of
// TERRAIN_TYPE_COUNT and above before this is reached.
const TerrainTriangleTemplate* GroundEntry(const FieldCell& cell, uint32_t entry) {
  if (TerrainGraphics.Ground == nullptr) return &NO_TEMPLATE;
  const uint32_t type = cell.Flags & CELL_TERRAIN_MASK;
  const uint32_t variant = (cell.Flags & CELL_VARIANT_MASK) >> 8;
  // The offsets inside the cast are in bytes, while `entry` is added after it and so steps in
  // whole templates.
  return reinterpret_cast<const TerrainTriangleTemplate*>(TerrainGraphics.Ground + TERRAIN_TABLE_HEADER +
                                                          type * GROUND_TYPE_BLOCK + variant * GROUND_VARIANT_BLOCK) +
         entry;
}

const TerrainTriangleTemplate* WaterEntry(uint32_t tile) {
  if (TerrainGraphics.WaterTiles == nullptr) return &NO_TEMPLATE;
  // Wraps the tile number into a table of 2^WaterTileBits entries: with 3 bits, tile 13 uses entry
  // 5.
  const uint32_t index = tile & ((1u << TerrainGraphics.WaterTileBits) - 1);
  return reinterpret_cast<const TerrainTriangleTemplate*>(TerrainGraphics.WaterTiles + TERRAIN_TABLE_HEADER) + index;
}

// The cursor pick against one screen triangle: the world point under the
// cursor when P3 is nearer than the best so far.
void PickTriangle(WorldView* view, const FieldCell* p1, const FieldCell* p2, const FieldCell* p3, bool water) {
  const PointXY a = water ? PointXY{p1->WaterScreenX, p1->WaterScreenY} : PointXY{p1->GroundScreenX, p1->GroundScreenY};
  const PointXY b = water ? PointXY{p2->WaterScreenX, p2->WaterScreenY} : PointXY{p2->GroundScreenX, p2->GroundScreenY};
  const PointXY c = water ? PointXY{p3->WaterScreenX, p3->WaterScreenY} : PointXY{p3->GroundScreenX, p3->GroundScreenY};
  const PointXY cursor{view->CursorX, view->CursorY};
  const int32_t depth = water ? p3->WaterCameraZ : p3->GroundCameraZ;
  // The depth of P3 stands for the whole triangle, and testing it first saves the weights for
  // triangles that cannot win. At equal depth the earlier triangle keeps the pick.
  if (depth >= view->GroundDepth) return;
  const TriangleWeights w = TriangleWeightsAt(&a, &b, &c, &cursor);
  if (!w.ok) return;
  // Weights are fractions of 4096, multiplied in 64 bits. With P3 at x = 1000, P1 at 3305 and
  // weightA = 2048, P1 adds 2048 x 2305 >> 12 = 1152, giving 2152 when weightB is 0.
  const auto along = [](int32_t weight, int32_t to, int32_t from) {
    return int32_t((int64_t(weight) * (int64_t(to) - from)) >> 12);
  };
  view->GroundDepth = depth;
  view->GroundX = p3->WorldX + along(w.weightB, p2->WorldX, p3->WorldX) + along(w.weightA, p1->WorldX, p3->WorldX);
  view->GroundY = p3->WorldY + along(w.weightB, p2->WorldY, p3->WorldY) + along(w.weightA, p1->WorldY, p3->WorldY);
}

void EmitGround(WorldView* view, const FieldCell* p1, const FieldCell* p2, const FieldCell* p3) {
  // The top byte of this flag word chooses the surface that takes the cursor: the ground when it
  // is zero, the water in EmitWater otherwise. Testing opposite cases keeps both from competing
  // for the same pick.
  if ((TerrainEditFlags[TERRAIN_EDIT_DRY_WATER_MASK] >> 24) == 0) PickTriangle(view, p1, p2, p3, false);
  const auto colour = [](const FieldCell* p) {
    // Deeper water lowers the ground's place on the intensity ramp by half the depth: a fog shade
    // of 200 under a depth of 60 uses entry 170.
    const int32_t wet = p->WaterDepth > 0 ? p->WaterDepth / 2 : 0;
    return ScaleByIntensity(p->ShadedGroundColour, int32_t(p->FogShade & 0x1FF) - wet);
  };
  const uint32_t c1 = colour(p1), c2 = colour(p2), c3 = colour(p3);
  // The base layer takes the terrain type of P3. If it cannot be added, overlays are skipped as
  // well, since they would have nothing beneath them.
  if (AddTerrainGroundTriangle(view, p1, p2, p3, c1, c2, c3, GroundEntry(*p3, GROUND_PLAIN)) == nullptr) return;
  const uint32_t t1 = p1->Flags & CELL_TERRAIN_MASK, t2 = p2->Flags & CELL_TERRAIN_MASK,
                 t3 = p3->Flags & CELL_TERRAIN_MASK;
  // Repeats the same triangle and colours with a template of another corner's type, and marks the
  // record as an overlay.
  const auto overlay = [&](const FieldCell* owner, uint32_t entry, uint32_t flags) {
    TriangleRecord* r = AddTerrainGroundTriangle(view, p1, p2, p3, c1, c2, c3, GroundEntry(*owner, entry));
    if (r != nullptr) r->Flags |= flags;
    return r != nullptr;
  };
  if (t1 == t2 && t2 == t3) return;
  // With two types present, the one that P3 does not have is laid over the base: types 4, 4, 7
  // give a base of 7 and the edge overlay of 4. With three different types P2 comes first, and P1
  // follows only if P2's overlay was added.
  if (t3 == t2) {
    (void)overlay(p1, GROUND_OVERLAY_FIRST, OVERLAY_FLAGS);
  } else if (t3 == t1) {
    (void)overlay(p2, GROUND_OVERLAY_SECOND, OVERLAY_FLAGS);
  } else if (t2 == t1) {
    (void)overlay(p2, GROUND_OVERLAY_EDGE, OVERLAY_FLAGS);
  } else if (overlay(p2, GROUND_OVERLAY_SECOND_OF_THREE, OVERLAY_FLAGS)) {
    (void)overlay(p1, GROUND_OVERLAY_FIRST_OF_THREE, SECOND_OVERLAY_FLAGS);
  }
}

void EmitWater(WorldView* view, uint32_t tile, FieldCell* p1, FieldCell* p2, FieldCell* p3) {
  // TransformTerrainWaterVertex reads this mark in later cached frames and moves just the vertices
  // whose water was drawn.
  p1->Flags |= CELL_WATER_ANIMATED;
  p2->Flags |= CELL_WATER_ANIMATED;
  p3->Flags |= CELL_WATER_ANIMATED;
  if ((TerrainEditFlags[TERRAIN_EDIT_DRY_WATER_MASK] >> 24) != 0) PickTriangle(view, p1, p2, p3, true);
  const auto colour = [](const FieldCell* p) { return ScaleByIntensity(p->ShadedWaterColour, int32_t(p->FogShade & 0x1FF)); };
  (void)AddTerrainLayerTriangle(view, p1, p2, p3, colour(p1), colour(p2), colour(p3), WaterEntry(tile));
}

constexpr uint32_t GROUND_INSIDE = GROUND_INSIDE_LEFT | GROUND_INSIDE_TOP | GROUND_INSIDE_RIGHT | GROUND_INSIDE_BOTTOM;
constexpr uint32_t WATER_INSIDE = WATER_INSIDE_LEFT | WATER_INSIDE_TOP | WATER_INSIDE_RIGHT | WATER_INSIDE_BOTTOM;

void EmitTerrainTriangle(WorldView* view, uint32_t tile, FieldCell* p1, FieldCell* p2, FieldCell* p3) {
  // One union serves two opposite tests: an inside bit is present if at least one corner has it,
  // and a near bit drops the triangle if a single corner is too near. With corners at x = -10, -5
  // and -1 and ClipX1 = 0, the left bit is missing and nothing is drawn.
  const uint32_t f = p1->Flags | p2->Flags | p3->Flags;
  if ((f & CELL_TERRAIN_MASK) == CELL_NO_GROUND) return;
  // A type past the ground table (a field that skipped the load's check) is a hole too.
  for (const FieldCell* p : {p1, p2, p3})
    if ((p->Flags & CELL_TERRAIN_MASK) >= TERRAIN_TYPE_COUNT) return;
  if ((f & GROUND_INSIDE) == GROUND_INSIDE && (f & CELL_GROUND_NEAR) == 0) EmitGround(view, p1, p2, p3);
  // Water display draws the surface even where it has no depth; otherwise one wet corner is
  // enough, so shores get their sloping triangles.
  const bool water = (view->State & VIEW_WATER_DISPLAY) != 0 || p1->WaterDepth > 0 || p2->WaterDepth > 0 ||
                     p3->WaterDepth > 0;
  if (water && (f & WATER_INSIDE) == WATER_INSIDE && (f & CELL_WATER_NEAR) == 0) EmitWater(view, tile, p1, p2, p3);
}

}  // namespace

TerrainSpanBuffer TerrainRowSpans = {nullptr, 0, 0};

// May be called repeatedly. The zero Count matches no field that RenderTerrain draws, so the next
// frame computes the spans again.
void FreeTerrainRowSpans() {
  if (TerrainRowSpans.Rows != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(TerrainRowSpans.Rows));
  TerrainRowSpans = {nullptr, 0, 0};
}

bool ComputeTerrainRowSpans(const FieldMap* field) {
  const uint32_t rows = field->Height;
  if (!EnsureSpanCapacity(rows)) return false;
  TerrainRowSpan* spans = TerrainRowSpans.Rows;
  for (uint32_t r = 0; r < rows; ++r) spans[r] = {0, int32_t(field->Width)};
  for (const Vector3& plane : SceneState.FrustumPlanes) NarrowByPlane(plane, field);
  // Has to come after the last plane: a row widened earlier would be cut back and lose vertices
  // that its neighbour's quads need.
  UniteNeighbourRows(rows);
  TerrainRowSpans.Count = rows;
  return true;
}

void TransformTerrainVertex(FieldCell& cell) {
  // Old bits must go before the early return too, and because InsideBits only adds bits.
  cell.Flags &= ~uint32_t(TRANSFORM_BITS);
  if ((cell.Flags & CELL_TERRAIN_MASK) == CELL_NO_GROUND) return;
  const Vector3 world{cell.WorldX, cell.WorldY, cell.GroundHeight};
  Vector3 camera;
  TransformPoint(&camera, &world, &SceneState.ViewMatrix);
  cell.GroundCameraX = camera.x;
  cell.GroundCameraY = camera.y;
  cell.GroundCameraZ = camera.z;
  cell.Flags |= CELL_GROUND_NEAR;
  if (camera.z > SceneState.NearDistance) {
    const ScreenPoint p = ProjectPoint(&camera);
    cell.GroundScreenX = p.x;
    cell.GroundScreenY = p.y;
    cell.Flags = (cell.Flags & ~uint32_t(CELL_GROUND_NEAR)) |
                 InsideBits(p, GROUND_INSIDE_LEFT, GROUND_INSIDE_TOP, GROUND_INSIDE_RIGHT, GROUND_INSIDE_BOTTOM);
  }
  ShadeGround(cell);
  TransformWater(cell);
}

// The cached frame's counterpart of TransformTerrainVertex: ground positions and ground flags
// stay, while the ground colour is always shaded again.
void TransformTerrainWaterVertex(FieldCell& cell) {
  if ((cell.Flags & CELL_WATER_ANIMATED) != 0) {
    cell.Flags &= ~uint32_t(WATER_TRANSFORM_BITS);
    TransformWater(cell);
  }
  ShadeGround(cell);
}

// Needs column c + 1 and row r + 1 to exist. Both triangles share the edge from `right` to `below`
// and the tile of the upper left cell; the last corner passed gives the base terrain type and the
// pick depth.
void EmitTerrainQuad(FieldMap* field, uint32_t c, uint32_t r, WorldView* view) {
  FieldCell* here = &FieldCellAt(field, c, r);
  FieldCell* right = &FieldCellAt(field, c + 1, r);
  FieldCell* below = &FieldCellAt(field, c, r + 1);
  FieldCell* diagonal = &FieldCellAt(field, c + 1, r + 1);
  const uint32_t tile = here->WaterTile;
  EmitTerrainTriangle(view, tile, right, below, here);
  EmitTerrainTriangle(view, tile, right, diagonal, below);
}

void RenderTerrain(FieldMap* field, WorldView* view) {
  if (field->Width < 2 || field->Height < 2) return;
  // Comparing the row count as well catches a field of another height, for which the stored spans
  // would not fit.
  const bool cached = (view->State & VIEW_TERRAIN_VALID) != 0 && TerrainRowSpans.Count == field->Height;
  if (!cached) {
    if (!ComputeTerrainRowSpans(field)) return;
    const uint32_t hidden = CELL_GROUND_NEAR | CELL_WATER_NEAR;
    FieldCell* cells = FieldCells(field);
    const size_t count = size_t(field->Width) * field->Height;
    // A quad reads row r + 1 at the columns of row r's span, and these may lie outside the span of
    // row r + 1. Such cells are not transformed, so the near bits keep their stale screen
    // positions from being drawn.
    for (size_t i = 0; i < count; ++i) cells[i].Flags |= hidden;
  }
  const TerrainRowSpan* spans = TerrainRowSpans.Rows;
  // A changed field under an unchanged camera keeps its spans but has its vertices transformed
  // afresh.
  const bool full = !cached || (field->ChangeFlags & FIELD_CHANGED) != 0;
  if (full) {
    field->ChangeFlags &= ~FIELD_CHANGED;
    // The flag is cleared but not set here; the cached path needs it set again before a later
    // call.
    view->State &= ~uint32_t(VIEW_TERRAIN_VALID);
  }
  for (uint32_t r = 0; r < field->Height; ++r)
    for (int32_t c = spans[r].First; c < spans[r].End; ++c) {
      FieldCell& cell = FieldCellAt(field, uint32_t(c), r);
      if (full) TransformTerrainVertex(cell);
      else TransformTerrainWaterVertex(cell);
    }
  // The last column of a span serves just as a right edge: span {3,6} transforms columns 3 to 5
  // and emits quads 3 and 4.
  for (uint32_t r = 0; r + 1 < field->Height; ++r)
    for (int32_t c = spans[r].First; c + 1 < spans[r].End; ++c) EmitTerrainQuad(field, uint32_t(c), r, view);
}

// The world view reaches this pass through the hook table, so this must run before the hooks are
// used.
void InstallTerrainGraphics() {
  WorldViewHooks.RenderTerrain = RenderTerrain;
  WorldViewHooks.BuildTerrainLightTable = BuildTerrainLightTable;
  WorldViewHooks.SetTerrainLightDirection = SetTerrainLightDirection;
  WorldViewHooks.SetSoundListener = SetSoundListener;
}
