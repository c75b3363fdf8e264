/*
 * Builds and maintains a skewed grid of path cells, whose flag word holds, from low to high, the
 * players who know the cell, hard and soft footprints by size class, and closed terrain classes,
 * besides border and closed marks. RebuildPathGrids shows the order of setup: allocate zeroed
 * blocks, derive terrain bits from the field and the units' places, then let each unit's module
 * kind stamp its footprint. After that, footprints are stamped and cleared singly, newly known
 * cells are added and cell queries answered. Fills leave their marks in these same flag words, and
 * the change log borrows the spare grid for its entries, so those uses must not overlap.
 * InstallFootprintRoutines has to run before occupancy is rebuilt.
 */
#include "world/path_grid.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel_vectors.h"
#include "resources/field_map.h"
#include "shared/world_object.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/player_economy.h"
#include "world/terrain_queries.h"
#include "world/units.h"
#include "world/world_objects.h"

// StaticMask compares these inclusively: the high half of a normal at or below its limit closes
// the class, and for the land classes so does a water depth of 500 or more. Raising a slope limit
// therefore closes more ground.
const TerrainClassLimitTable TerrainClassLimits = {
    .Class0Depth = 0,
    .Class0Elevation = 11500,
    .WaterSlope = {10500, 10500, 10500},
    .LandDepth = {500, 500, 500},
    .LandSlope = {10500, 10500, 10500},
    .DriveLimits = {14000, 15000, 15500, 12500, 13500, 14500},
};

PathCell* PathGrid = nullptr;
PathCell* SparePathGrid = nullptr;
uint32_t* PathWorkBuffer = nullptr;
uint32_t PathGridWidth = 0, PathGridHeight = 0;
// Turned false by every fill, by a swap, and by allocating or freeing the grids, since each can
// leave closed marks or costs that a search must not take for a fresh start.
bool PathScratchClean = false;

namespace {

// One pending run of the scanline fill: its row and columns, and how far the
// visit of the rows above (steps 0 .. n) and below (n + 1 .. 2n + 1) has come.
struct FillFrame {
  int32_t row, first, last, step;
};
FillFrame* FillStack = nullptr;
uint32_t FillStackCapacity = 0;

// The change log: one bit per cell once its flags are kept, and the entries.
struct LoggedCell {
  uint32_t index, flags;
};
// The log writes its entries into the spare grid through a cast. One entry per cell fits exactly
// only while both sizes agree.
static_assert(sizeof(LoggedCell) == sizeof(PathCell));
uint8_t* LoggedBits = nullptr;
uint32_t LoggedCount = 0;
bool LogRunning = false;

// Keeps the flags from before a cell's first change and ignores later ones. That bounds the log by
// the cell count, so it cannot outgrow the spare grid, and lets the undo restore entries in any
// order.
void LogCell(uint32_t index) {
  uint8_t& bits = LoggedBits[index >> 3];
  const uint8_t bit = uint8_t(1u << (index & 7));
  if ((bits & bit) != 0) return;
  bits |= bit;
  reinterpret_cast<LoggedCell*>(SparePathGrid)[LoggedCount++] = {index, PathGrid[index].Flags};
}

constexpr uint32_t CELLS_PER_LOOP = 16;
constexpr uint32_t KNOWN_VISIBILITY_BITS = 0xF9;
constexpr uint32_t CLASS0_BIT = 0x01000000;
constexpr uint32_t LAND_CLASS_BITS = 0x70000000;        // classes 4 to 6
constexpr uint32_t AMPHIBIOUS_CLASS_BITS = 0x0E000000;  // classes 1 to 3
constexpr uint32_t MOVEMENT_CLASS_NAVAL = 1;

void FreeBlock(void*& block) {
  if (block != nullptr) (void)KernelVectors.MemoryVectors.Free(block);
  block = nullptr;
}

// Every cell flag AND `keep`, sixteen cells a step (the cell count is a
// multiple of 16 since W and H are multiples of 4).
void MaskAllCells(uint32_t keep) {
  const size_t count = size_t(PathGridWidth) * PathGridHeight;
  for (size_t i = 0; i < count; i += CELLS_PER_LOOP)
    for (uint32_t k = 0; k < CELLS_PER_LOOP; ++k) PathGrid[i + k].Flags &= keep;
}

uint32_t Elevation(uint32_t normal) { return normal >> 16; }

// Players 1 to 7 map to flag bits 1 to 7, and player 0 gets no bit. A visibility of 0x06 counts as
// unknown because the mask 0xF9 leaves nothing of it, while 0x08 for player 3 yields flag 0x08.
uint32_t KnownBits(const FieldCell& cell) {
  uint32_t bits = 0;
  for (uint32_t p = 1; p < 8; ++p)
    if ((cell.Visibility[p] & KNOWN_VISIBILITY_BITS) != 0) bits |= 1u << p;
  return bits;
}

// A set bit closes the cell to that class. With depth 500 and both elevations 12000, class 0 stays
// open (500 > 0, 12000 > 11500), classes 1 to 3 stay open (12000 > 10500), and classes 4 to 6
// close because 500 reaches their depth limit, giving 0x70000000 plus the known bits.
uint32_t StaticMask(const FieldCell& cell) {
  const TerrainClassLimitTable& limits = TerrainClassLimits;
  uint32_t m = KnownBits(cell);
  const uint32_t ground = Elevation(cell.GroundNormal);
  const uint32_t water = Elevation(cell.WaterNormal);
  if (cell.WaterDepth <= limits.Class0Depth || water <= limits.Class0Elevation) m |= CLASS0_BIT;
  // A negative depth means the ground decides the slope for classes 1 to 3; at zero or above, the
  // water surface does.
  const uint32_t e = cell.WaterDepth < 0 ? ground : water;
  for (uint32_t t = 0; t < 3; ++t) {
    if (e <= limits.WaterSlope[t]) m |= 0x02000000u << t;
    if (cell.WaterDepth >= limits.LandDepth[t] || ground <= limits.LandSlope[t]) m |= 0x10000000u << t;
  }
  if ((cell.Flags & CELL_BLOCKED_MASK) != 0) m |= GRID_BORDER;
  return m;
}

// The 42 cells a lattice vertex covers, by row offset: first and last column offset.
struct PatchRow {
  int32_t dr, first, last;
};
constexpr PatchRow PATCH_ROWS[] = {{-2, 2, 4}, {-1, 1, 5}, {0, 0, 5},   {1, -1, 5},
                                   {2, -2, 4}, {3, -2, 3}, {4, -2, 2},  {5, -1, 1}};

// ORs `bits` into the vertex's patch, leaving out the parts beyond the map
// that the vertex's border flags name (and anything outside the grid).
void OrIntoPatch(uint32_t column, uint32_t row, uint32_t cellFlags, uint32_t bits) {
  // Patches of neighbouring vertices overlap, so bits are only ever ORed and a closed vertex also
  // closes cells nearer to its neighbours. At four cells per vertex, column 2 and row 1 give c0 =
  // 8 and r0 = 4, and the first patch row covers row 2, columns 10 to 12.
  const int32_t r0 = int32_t(row * GRID_CELLS_PER_VERTEX), c0 = int32_t(column * GRID_CELLS_PER_VERTEX);
  for (const PatchRow& line : PATCH_ROWS) {
    if ((cellFlags & CELL_BORDER_FIRST_ROW) != 0 && line.dr < 0) continue;
    if ((cellFlags & CELL_BORDER_LAST_ROW) != 0 && line.dr >= 4) continue;
    for (int32_t dc = line.first; dc <= line.last; ++dc) {
      if ((cellFlags & CELL_BORDER_FIRST_COLUMN) != 0 && dc < 0 && line.dr >= 1) continue;
      if ((cellFlags & CELL_BORDER_LAST_COLUMN) != 0 && dc >= 4) continue;
      const int32_t r = r0 + line.dr, c = c0 + dc;
      if (IsGridCellInside(r, c)) PathGrid[GridIndex(r, c)].Flags |= bits;
    }
  }
}

// The outermost ring is always border, whatever the field's flags say: the
// wave steps to neighbours by index and relies on it.
void MarkGridRing() {
  const uint32_t w = PathGridWidth, h = PathGridHeight;
  for (uint32_t c = 0; c < w; ++c) {
    PathGrid[c].Flags |= GRID_BORDER;
    PathGrid[size_t(h - 1) * w + c].Flags |= GRID_BORDER;
  }
  for (uint32_t r = 0; r < h; ++r) {
    PathGrid[size_t(r) * w].Flags |= GRID_BORDER;
    PathGrid[size_t(r) * w + w - 1].Flags |= GRID_BORDER;
  }
}

bool CellHas(int32_t row, int32_t column, uint32_t bits) {
  return IsGridCellInside(row, column) && (PathGrid[GridIndex(row, column)].Flags & bits) != 0;
}

// Class 0 keeps one lattice step away from its blocked cells.
void WidenClass0() {
  // GRID_CLOSED serves as a temporary mark here. Writing CLASS0_BIT directly would let later cells
  // of the same scan read widened cells as blocked ones, and the closure would creep across the
  // map. The second pass turns the marks into the class bit and removes them, so no closed marks
  // may exist on entry.
  constexpr int32_t D = int32_t(GRID_CELLS_PER_VERTEX);
  static constexpr int32_t kFar[6][2] = {{-D, 0}, {-D, D}, {0, -D}, {0, D}, {D, -D}, {D, 0}};
  for (int32_t r = 0; r < int32_t(PathGridHeight); ++r)
    for (int32_t c = 0; c < int32_t(PathGridWidth); ++c) {
      PathCell& cell = PathGrid[GridIndex(r, c)];
      if ((cell.Flags & GRID_BORDER) != 0) continue;
      bool widen = (cell.Flags & CLASS0_BIT) != 0;
      for (const auto& n : kFar) widen = widen || CellHas(r + n[0], c + n[1], CLASS0_BIT);
      if (widen) cell.Flags |= GRID_CLOSED;
    }
  const size_t count = size_t(PathGridWidth) * PathGridHeight;
  for (size_t i = 0; i < count; ++i)
    if ((PathGrid[i].Flags & GRID_CLOSED) != 0) PathGrid[i].Flags = (PathGrid[i].Flags & ~GRID_CLOSED) | CLASS0_BIT;
}

bool EnterUnstopped(const void* context, const PathCell& cell) {
  return (cell.Flags & *static_cast<const uint32_t*>(context)) == 0;
}

struct IslandContext {
  WorldView* view;
  uint32_t stop;
};

// Fills from the cell under every non-naval unit of a player other than 0.
void FillFromUnits(WorldView* view, uint32_t stop) {
  // The entry test must refuse closed cells as well, or runs would overlap. It also makes a second
  // unit in an already filled region cost almost nothing.
  IslandContext context{view, stop | GRID_CLOSED};
  ForEachWorldObject(
      view,
      [](void* argument, WorldObject* object) {
        const auto* c = static_cast<const IslandContext*>(argument);
        const UnitRecord* unit = UnitOfObject(object);
        if (unit == nullptr || unit->Player == 0 || IsTemporaryUnit(unit)) return;
        const ModuleInstance* root = ModuleAt(unit->RootModule);
        if (root == nullptr || root->Type == nullptr || root->Type->Word(MT_MOVEMENT_CLASS) == MOVEMENT_CLASS_NAVAL)
          return;
        const GridCellPoint cell = WorldToGridCell(object->Transform.t[0], object->Transform.t[1]);
        if (!IsGridCellInside(cell.row, cell.column)) return;
        // The start cell is tested only for border and closed marks, not for the stop bits, so a
        // unit standing on closed terrain still spreads the fill to open neighbours.
        FillGridRegion({.enter = EnterUnstopped, .run = nullptr, .context = const_cast<uint32_t*>(&c->stop)},
                       cell.row, cell.column);
      },
      &context);
}

// Closes open ground that no fill reached. Cells that already carry one of the class bits keep
// exactly those bits, because the fill stops at them whether or not a unit is near. With no unit
// to fill from, all fully open cells become closed.
void CloseUnfilled(uint32_t classBits) {
  const size_t count = size_t(PathGridWidth) * PathGridHeight;
  for (size_t i = 0; i < count; ++i) {
    PathCell& cell = PathGrid[i];
    if ((cell.Flags & (GRID_CLOSED | classBits)) == 0) cell.Flags |= classBits;
  }
}

// One column walk of a footprint: marks while the sample point lies within a
// layer's limit, two rows a step. Returns the marked count the walk reports.
struct FootprintWalk {
  int32_t x, y;
  uint64_t limits[SIZE_CLASS_COUNT];
  uint64_t narrowest, widest;  // the least and the greatest limit
  uint32_t layerShift;  // 8 hard, 16 soft
  bool set;
};

constexpr uint32_t ALL_LAYERS = (1u << SIZE_CLASS_COUNT) - 1;

uint32_t WalkColumn(const FootprintWalk& w, int32_t row, int32_t column, int32_t px, int32_t py, bool upward) {
  // The grid's globals in locals: the stores to the cells and the log would
  // otherwise make every test of the loop reload them.
  PathCell* const grid = PathGrid;
  const uint32_t width = PathGridWidth, height = PathGridHeight;
  const auto inside = [&](int32_t r, int32_t c) {
    return grid != nullptr && r >= 0 && c >= 0 && uint32_t(r) < height && uint32_t(c) < width;
  };
  const bool logging = LogRunning;
  // Distances are squared in 64 bits, as world coordinates would overflow 32 bits when multiplied.
  const int64_t dx = int64_t(px) - w.x;
  const uint64_t dx2 = uint64_t(dx * dx);
  // Two rows up shift x by about -576 and one column right by +576, so the walk stays at the same
  // x while y grows by about 999. That is why dx2 can be computed once.
  const int32_t stepY = upward ? 999 : -999, stepRow = upward ? -2 : 2, stepColumn = upward ? 1 : -1;
  uint32_t marked = 0;
  while (inside(row, column)) {
    const int64_t dy = int64_t(py) - w.y;
    const uint64_t d = dx2 + uint64_t(dy * dy);
    if (d > w.widest) return marked;
    uint32_t layers = ALL_LAYERS;
    // Within the smallest limit all layers apply, so the test per layer is needed only in the
    // outer band between the smallest and greatest limits.
    if (d > w.narrowest) {
      layers = 0;
#pragma GCC unroll 8
      for (int32_t k = 0; k < SIZE_CLASS_COUNT; ++k) layers |= uint32_t(d <= w.limits[k]) << k;
    }
    const uint32_t index = uint32_t(row) * width + uint32_t(column);
    // Has to come before the write, because the log reads the flags from the grid itself.
    if (logging) LogCell(index);
    PathCell& cell = grid[index];
    if (w.set) cell.Flags |= layers << w.layerShift;
    else cell.Flags &= ~(layers << w.layerShift);
    ++marked;
    py += stepY;
    row += stepRow;
    column += stepColumn;
    // Border cells after the start end the walk unmarked. The result is then one less than the
    // cells marked, so a column with a single mark beside the border reports 0 and stops
    // MarkFootprint's sideways walk there.
    if (!inside(row, column) || (grid[uint32_t(row) * width + uint32_t(column)].Flags & GRID_BORDER) != 0)
      return marked - 1;
  }
  return marked;
}

void MarkFootprint(int32_t radius, int32_t y, int32_t x, uint32_t layerShift, bool set) {
  FootprintWalk w{.x = x, .y = y, .limits = {}, .narrowest = 0, .widest = 0, .layerShift = layerShift, .set = set};
  for (int32_t k = 0; k < SIZE_CLASS_COUNT; ++k) {
    // A layer reaches as far as a mover of that size class must keep its centre away, plus about
    // one row spacing. A radius of 1000 and a class radius of 500 would give 1999.
    const int64_t reach = int64_t(radius) + SizeClassRadius[k] + 499;
    w.limits[k] = uint64_t(reach * reach);
  }
  w.narrowest = *std::min_element(w.limits, w.limits + SIZE_CLASS_COUNT);
  w.widest = *std::max_element(w.limits, w.limits + SIZE_CLASS_COUNT);
  const GridCellPoint centre = WorldToGridCell(x, y);
  const int32_t r = centre.row, c = centre.column;
  // A centre off the grid or on the border marks nothing at all, even if the footprint would reach
  // inside.
  if (!IsGridCellInside(r, c) || (PathGrid[GridIndex(r, c)].Flags & GRID_BORDER) != 0) return;
  // Columns lie 576 apart in x. Both directions start at the centre column and both walks at the
  // centre row, so some cells are visited twice, which does no harm since setting and clearing are
  // repeatable.
  const GridWorldPoint p = GridCellCentre(r, c);
  // The centre row, both ways; each column walks up and down.
  for (const int32_t step : {-1, 1})
    for (int32_t col = c, px = p.x;; col += step, px += 576 * step)
      if (WalkColumn(w, r, col, px, p.y, true) == 0 || WalkColumn(w, r, col, px, p.y, false) == 0) break;
  // The rows between: up from the row above, down from the row below.
  struct OddStart {
    int32_t dr, dc, dx, dy, step;
    bool upward;
  };
  // The offsets follow GridCellCentre: one row up moves the centre by about -288 in x and +499 in
  // y, and the next column adds 576, giving +288. The two starts per row divide it into a left and
  // a right half.
  static constexpr OddStart kOdd[] = {{-1, 0, -288, 499, -1, true},
                                      {-1, 1, 288, 499, 1, true},
                                      {1, 0, 288, -500, 1, false},
                                      {1, -1, -288, -500, -1, false}};
  for (const OddStart& s : kOdd)
    for (int32_t col = c + s.dc, px = p.x + s.dx;; col += s.step, px += 576 * s.step)
      if (WalkColumn(w, r + s.dr, col, px, p.y + s.dy, s.upward) == 0) break;
}

struct ObjectPosition {
  int32_t x, y;
};
ObjectPosition RootPosition(const ModuleInstance* module) {
  return {module->Object->Transform.t[0], module->Object->Transform.t[1]};
}

// A module that may mark the grid: a root with a type, an object and a
// footprint, of a unit that belongs to the shared game.
bool MarksGrid(const ModuleInstance* module) {
  if (module == nullptr || module->Type == nullptr || module->Object == nullptr) return false;
  if (module->Unit != nullptr && IsTemporaryUnit(module->Unit)) return false;
  return module->Type->Signed(MT_FOOTPRINT_RADIUS) != 0;
}

}  // namespace

// The six neighbours are one row or column away, or one of each with opposite signs. Steps of
// opposite sign therefore combine: (-2, 3) is 3 away, while (2, 3) is 5.
int32_t GridHexDistance(int32_t dr, int32_t dc) {
  if (dr >= 0 && dc >= 0) return dr + dc;
  if (dr < 0 && dc < 0) return -dr - dc;
  const int32_t ar = dr < 0 ? -dr : dr, ac = dc < 0 ? -dc : dc;
  return ar > ac ? ar : ac;
}

GridCellPoint WorldToGridCell(int32_t x, int32_t y) {
  // In 64 bits: a point far off the map must not wrap onto it.
  const WideTerrainGridPoint g = WorldToTerrainGridWide(x, y);
  // The shift rounds down, so a coordinate just before the first cell gives -1 and fails the
  // inside test: -2049 + 2048 = -1, shifted to -1. Plain division would give cell 0.
  return {int32_t((g.row + 0x800) >> 10), int32_t((g.column + 0x800) >> 10)};
}

GridWorldPoint GridCellCentre(int32_t row, int32_t column) {
  // The offset undoes the 0x800 of WorldToGridCell and adds half a cell of 0x200. Row 2, column 2
  // gives 512 for both, hence x = 432 and y = -250.
  const int64_t c12 = int64_t(column) * 1024 - 0x600, r12 = int64_t(row) * 1024 - 0x600;
  return {int32_t((2305 * (2 * c12 + r12)) >> 13), int32_t((-1999 * r12) >> 12)};
}

Status AllocPathGrids(const FieldMap* field) {
  FreePathGrids();
  const uint64_t width = uint64_t(field->Width) * GRID_CELLS_PER_VERTEX;
  const uint64_t height = uint64_t(field->Height) * GRID_CELLS_PER_VERTEX;
  const uint64_t gridBytes = width * height * sizeof(PathCell);
  // A run per two cells of a row at most; each frame names a run.
  const uint64_t frames = height * (width / 2 + 1);
  const uint64_t stackBytes = frames * sizeof(FillFrame);
  if (gridBytes == 0 || gridBytes > 0x7FFFFFFF || stackBytes > 0x7FFFFFFF) return Failure(ERROR_OUT_OF_MEMORY);
  void* blocks[5] = {};
  const uint32_t sizes[5] = {uint32_t(gridBytes), uint32_t(gridBytes), PATH_WORK_BUFFER_BYTES, uint32_t(stackBytes),
                             uint32_t((width * height + 7) / 8)};
  // The globals are assigned only after all five allocations succeed. A failure frees what was
  // obtained and leaves the module without grids, as the old ones are already gone.
  for (uint32_t i = 0; i < 5; ++i) {
    const Result<void*> block = KernelVectors.MemoryVectors.Allocate(sizes[i]);
    if (block.Failed()) {
      for (void*& b : blocks) FreeBlock(b);
      return Status(block);
    }
    blocks[i] = block.value;
    // Zeroed: a bit left in fresh memory would differ between machines.
    std::memset(blocks[i], 0, sizes[i]);
  }
  PathGrid = static_cast<PathCell*>(blocks[0]);
  SparePathGrid = static_cast<PathCell*>(blocks[1]);
  PathWorkBuffer = static_cast<uint32_t*>(blocks[2]);
  FillStack = static_cast<FillFrame*>(blocks[3]);
  FillStackCapacity = uint32_t(frames);
  LoggedBits = static_cast<uint8_t*>(blocks[4]);
  LoggedCount = 0;
  LogRunning = false;
  PathScratchClean = false;  // costs are zero, not unreached
  PathGridWidth = uint32_t(width);
  PathGridHeight = uint32_t(height);
  // Only the working grid receives its ring. The spare stays zeroed until CopyPathGrid fills it,
  // so a copy has to precede the first swap.
  MarkGridRing();
  return Success();
}

void FreePathGrids() {
  void* blocks[5] = {PathGrid, SparePathGrid, PathWorkBuffer, FillStack, LoggedBits};
  // FreeBlock clears only the local copies, so the globals are reset by hand below. A null
  // PathGrid or FillStack is what later calls test for.
  for (void*& b : blocks) FreeBlock(b);
  LoggedBits = nullptr;
  LoggedCount = 0;
  LogRunning = false;
  PathScratchClean = false;
  PathGrid = SparePathGrid = nullptr;
  PathWorkBuffer = nullptr;
  FillStack = nullptr;
  FillStackCapacity = 0;
  PathGridWidth = PathGridHeight = 0;
}

// Overwrites any log entries, since they live in the spare grid; it must not be called between
// BeginGridChangeLog and UndoGridChanges.
void CopyPathGrid() {
  if (PathGrid == nullptr) return;
  std::memcpy(SparePathGrid, PathGrid, size_t(PathGridWidth) * PathGridHeight * sizeof(PathCell));
}

void SwapPathGrids() {
  PathScratchClean = false;
  PathCell* const current = PathGrid;
  PathGrid = SparePathGrid;
  SparePathGrid = current;
}

void BeginGridChangeLog() {
  if (PathGrid == nullptr) return;
  // The per-cell bits are not cleared here but by UndoGridChanges. A log must be undone before the
  // next one begins, otherwise cells still marked would not be recorded.
  LoggedCount = 0;
  LogRunning = true;
}

void UndoGridChanges() {
  if (!LogRunning) return;
  LogRunning = false;
  const LoggedCell* entries = reinterpret_cast<const LoggedCell*>(SparePathGrid);
  for (uint32_t i = 0; i < LoggedCount; ++i) {
    // Restores the whole flag word, so other changes made to a logged cell since then are reverted
    // too. Changes to cells no footprint walk touched remain.
    PathGrid[entries[i].index].Flags = entries[i].flags;
    // Clearing the whole byte is enough, because each bit set in it belongs to an entry of this
    // same log.
    LoggedBits[entries[i].index >> 3] = 0;
  }
  LoggedCount = 0;
}

namespace {

// The fill with its entry test and run sink inlined: the search's cut-off
// test fills the whole region of a mover, a million cells on a large map.
template <class Enter, class Run>
void FillRegion(const Enter& enter, const Run& run, int32_t row, int32_t column) {
  if (FillStack == nullptr) return;
  PathScratchClean = false;
  uint32_t depth = 0;
  PathCell* const grid = PathGrid;
  const int32_t width = int32_t(PathGridWidth);
  FillFrame* const stack = FillStack;
  const uint32_t capacity = FillStackCapacity;
  // Starts a run at (r, c) unless the cell is border or marked.
  auto begin = [&](int32_t r, int32_t c) {
    PathCell* line = grid + size_t(r) * uint32_t(width);
    // When the stack is full, the cell is left unmarked and the fill simply does not continue
    // there.
    if ((line[c].Flags & (GRID_BORDER | GRID_CLOSED)) != 0 || depth >= capacity) return;
    line[c].Flags |= GRID_CLOSED;
    int32_t first = c, last = c;
    while (first > 0 && enter(line[first - 1])) line[--first].Flags |= GRID_CLOSED;
    while (last + 1 < width && enter(line[last + 1])) line[++last].Flags |= GRID_CLOSED;
    // The run is reported once, at its full extent, before its neighbouring rows are visited.
    run(r, first, last);
    stack[depth++] = {r, first, last, 0};
  };
  if (!IsGridCellInside(row, column)) return;
  begin(row, column);
  while (depth > 0) {
    FillFrame& f = stack[depth - 1];
    // Each cell touches two cells in either neighbouring row: same column and one right above,
    // same column and one left below. A run over columns 5 to 7 has span 4, visiting 5 to 8 above
    // and 4 to 7 below in steps 0 to 7.
    const int32_t span = f.last - f.first + 2;  // columns visited per neighbouring row
    if (f.step >= 2 * span) {
      --depth;
      continue;
    }
    const bool above = f.step < span;
    const int32_t r = above ? f.row - 1 : f.row + 1;
    const int32_t c = above ? f.first + f.step : f.first - 1 + (f.step - span);
    ++f.step;
    if (IsGridCellInside(r, c) && enter(grid[size_t(r) * uint32_t(width) + uint32_t(c)])) begin(r, c);
  }
}

}  // namespace

void FillGridRegion(const GridFill& fill, int32_t row, int32_t column) {
  FillRegion([&](const PathCell& cell) { return fill.enter(fill.context, cell); },
             [&](int32_t r, int32_t first, int32_t last) {
               if (fill.run != nullptr) fill.run(fill.context, r, first, last);
             },
             row, column);
}

void FillUnreachedRegion(uint32_t known, uint32_t hard, GridRunSink run, void* context, int32_t row,
                         int32_t column) {
  FillRegion(
      [known, hard](const PathCell& cell) {
        if (cell.Cost != PATH_COST_UNREACHED || (cell.Flags & (GRID_BORDER | GRID_CLOSED)) != 0) return false;
        // A cell stops the fill only if it is both known and blocked. An obstacle on unknown
        // ground counts as open.
        return (cell.Flags & known) == 0 || (cell.Flags & hard) == 0;
      },
      [run, context](int32_t r, int32_t first, int32_t last) { run(context, r, first, last); }, row, column);
}

void BuildStaticPassability(WorldView* view) {
  if (PathGrid == nullptr || view == nullptr || view->Field == nullptr) return;
  const FieldMap* field = view->Field;
  // Keeps the hard and soft footprint bits, so terrain can be rebuilt without stamping the units
  // again. Known and class bits start from nothing.
  MaskAllCells(0x00FFFF00);
  for (uint32_t row = 0; row < field->Height; ++row)
    for (uint32_t column = 0; column < field->Width; ++column) {
      const FieldCell& cell = FieldCellAt(field, column, row);
      OrIntoPatch(column, row, cell.Flags, StaticMask(cell));
    }
  // Puts the ring back after the mask above removed it, before anything steps to neighbours or
  // fills.
  MarkGridRing();
  WidenClass0();
  FillFromUnits(view, LAND_CLASS_BITS | GRID_BORDER);
  CloseUnfilled(LAND_CLASS_BITS);
  // The marks of the land fill must go before the second one. Otherwise they would stop it, and
  // CloseUnfilled would spare cells that only land movers reached.
  MaskAllCells(~GRID_CLOSED);
  FillFromUnits(view, AMPHIBIOUS_CLASS_BITS | GRID_BORDER);
  CloseUnfilled(AMPHIBIOUS_CLASS_BITS);
}

// Only adds bits: a cell that loses its visibility stays known until BuildStaticPassability starts
// over.
void UpdateKnownGridCells(const FieldMap* field) {
  if (PathGrid == nullptr || field == nullptr) return;
  for (uint32_t row = 0; row < field->Height; ++row)
    for (uint32_t column = 0; column < field->Width; ++column) {
      const FieldCell& cell = FieldCellAt(field, column, row);
      if ((cell.Flags & CELL_BLOCKED_MASK) == 0) OrIntoPatch(column, row, 0, KnownBits(cell));
    }
}

void RebuildDynamicOccupancy(WorldObject* first) {
  if (PathGrid == nullptr) return;
  // Drops both footprint layers and keeps the known, terrain and border bits.
  MaskAllCells(0xFF0000FF);
  for (WorldObject* object = first; object != nullptr; object = object->Next) {
    if (object->Class != WORLD_CLASS_UNIT) continue;
    const UnitRecord* unit = UnitOfObject(object);
    ModuleInstance* root = unit != nullptr ? ModuleAt(unit->RootModule) : nullptr;
    if (root == nullptr || root->Type == nullptr) continue;
    const uint32_t kind = root->Type->Kind();
    // The table entry is called without a null test, so it must be installed for each kind a
    // unit's root can have.
    if (kind < MODULE_KIND_COUNT) ModuleKindTable.OccupyGrid[kind](root);
  }
}

Status RebuildPathGrids(WorldView* view) {
  if (view == nullptr || view->Field == nullptr) return Success();  // no level, no grids
  // Allocation comes first, as it zeroes the grid, and occupancy last, as it adds to the finished
  // cells.
  if (const Status grids = AllocPathGrids(view->Field); grids.Failed()) return grids;
  BuildStaticPassability(view);
  RebuildDynamicOccupancy(view->VisibleList);
  return Success();
}

void BuildStaticPassability() { BuildStaticPassability(EconomyLinks.MapView()); }
void UpdateKnownGridCells() {
  WorldView* view = EconomyLinks.MapView();
  if (view != nullptr) UpdateKnownGridCells(view->Field);
}
void RebuildDynamicOccupancy() {
  WorldView* view = EconomyLinks.MapView();
  if (view != nullptr) RebuildDynamicOccupancy(view->VisibleList);
}

// These take y before x, unlike WorldToGridCell. A layer is one bit, not a count, so clearing a
// footprint also clears what an overlapping one of the same layer had set.
void StampFootprint(int32_t radius, int32_t y, int32_t x) { MarkFootprint(radius, y, x, 8, true); }
void ClearHardFootprint(int32_t radius, int32_t y, int32_t x) { MarkFootprint(radius, y, x, 8, false); }
void StampSoftFootprint(int32_t radius, int32_t y, int32_t x) { MarkFootprint(radius, y, x, 16, true); }
void ClearSoftFootprint(int32_t radius, int32_t y, int32_t x) { MarkFootprint(radius, y, x, 16, false); }

bool QueryGridCell(int32_t y, int32_t x, uint32_t sizeClass, uint32_t terrainClass) {
  const GridCellPoint cell = WorldToGridCell(x, y);
  if (!IsGridCellInside(cell.row, cell.column)) return false;
  // Soft footprints are left out, so vehicles do not block the answer. Size class 2 with terrain
  // class 4 tests 0x400 and 0x10000000 besides the border.
  const uint32_t blocked = GRID_BORDER | (0x100u << (sizeClass & 7)) | (0x1000000u << (terrainClass & 7));
  return (PathGrid[GridIndex(cell.row, cell.column)].Flags & blocked) == 0;
}

void StampBuildingFootprint(ModuleInstance* module) {
  if (!MarksGrid(module)) return;
  const ObjectPosition p = RootPosition(module);
  StampFootprint(module->Type->Signed(MT_FOOTPRINT_RADIUS), p.y, p.x);
}

void ClearBuildingFootprint(ModuleInstance* module) {
  if (!MarksGrid(module)) return;
  const ObjectPosition p = RootPosition(module);
  // Uses the object's present position, so the building must be cleared before it is moved.
  ClearHardFootprint(module->Type->Signed(MT_FOOTPRINT_RADIUS), p.y, p.x);
}

void StampVehicleFootprint(ModuleInstance* module) {
  if (!MarksGrid(module) || module->Unit == nullptr) return;
  const ObjectPosition p = RootPosition(module);
  // Remembered because the vehicle moves on: ClearVehicleFootprint must clear where the stamp was
  // made, not where the object is now. Stamping again without clearing loses the earlier point and
  // leaves its bits behind.
  module->Unit->FootprintPoint = {p.x, p.y};
  StampSoftFootprint(module->Type->Signed(MT_FOOTPRINT_RADIUS), p.y, p.x);
}

void ClearVehicleFootprint(ModuleInstance* module) {
  if (!MarksGrid(module) || module->Unit == nullptr) return;
  const UnitPoint p = module->Unit->FootprintPoint;
  ClearSoftFootprint(module->Type->Signed(MT_FOOTPRINT_RADIUS), p.Y, p.X);
}

void InstallFootprintRoutines() {
  // Buildings stamp the hard layer and vehicles the soft one. Kinds 5 to 9 and 21 are in neither
  // list, so their table entries stay as they were.
  static constexpr uint32_t kBuildings[] = {4, 10, 11, 12, 13, 14, 15, 16, 20, 22};
  static constexpr uint32_t kVehicles[] = {0, 1, 2, 3, 17, 18, 19, 23};
  for (const uint32_t kind : kBuildings) {
    ModuleKindTable.OccupyGrid[kind] = StampBuildingFootprint;
    ModuleKindTable.VacateGrid[kind] = ClearBuildingFootprint;
  }
  for (const uint32_t kind : kVehicles) {
    ModuleKindTable.OccupyGrid[kind] = StampVehicleFootprint;
    ModuleKindTable.VacateGrid[kind] = ClearVehicleFootprint;
  }
}
