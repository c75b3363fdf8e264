/*
 * Finds the next waypoint for a unit by flooding costs outward from the goal and walking down them
 * from the start. FindPath lifts the mover's own marks, then tries an escape to a free cell, a
 * straight line, and last the flood with its fallbacks. The step it picks goes through
 * ArrangeMoversOnPath, which plans nearby units on a scratch state of the grid and may change that
 * step. The searches share the grid's costs, the work buffer and PathMasks, so the masks must be
 * set and old costs cleared before a flood starts.
 */
#include "world/path_search.h"

#include <algorithm>

#include "shared/world_object.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/terrain_queries.h"
#include "world/unit_orders.h"
#include "world/units.h"

// Masks of the unit being planned right now. PlanLocalMove overwrites them for each unit it
// handles, so after an arrangement they may belong to another unit than the one FindPath was
// called for.
MoverMasks PathMasks{};
// True arranges on a full copy of the grid swapped into place; false works in the real grid under
// the change log. Either way the marks are taken back before the arrangement returns.
bool PathArrangeOnCopy = false;

namespace {

// Visible units past this many are left out of an arrangement. If the mover itself is among them,
// its waypoint comes back unchanged.
constexpr uint32_t ARRANGE_CAPACITY = 32;
constexpr int32_t FREE_CELL_REACH = 16;
// World units. A stretch no longer than this on both axes gets one stamp, at its far end.
constexpr int32_t RESERVE_PIECE = 576;
constexpr uint32_t RESERVE_PENDING = 64;

struct ArrangeEntry {
  ModuleInstance* mover;
  uint32_t priority;
  UnitPoint footprint;  // where the unit's mark lies in the real grid
};

// The region fill's scratch.
struct NearestFill {
  GridCellPoint goal;
  int32_t bestDistance;
  GridCellPoint best;
};

// The cells the last wave gave a cost, all of them in the queue's first
// `WaveQueued` entries, and the grid they belong to.
uint32_t WaveQueued = 0;
// Guards the undo list: its entries are plain indices, so they mean nothing once PathGrid points
// at other memory.
const PathCell* WaveGrid = nullptr;

// ResetPathCosts's result for the cost and scratch bit of every cell, by
// undoing only the last wave when nothing else touched them since.
void ResetSearchScratch() {
  // The list is trusted only while no one else wrote costs or marks; otherwise every cell is
  // reset.
  if (!PathScratchClean || WaveGrid != PathGrid) {
    ResetPathCosts();
    return;
  }
  for (uint32_t i = 0; i < WaveQueued; ++i) {
    // The queue jumps around the grid, so cells are fetched for writing 16 entries early.
    if (i + 16 < WaveQueued) __builtin_prefetch(PathGrid + PathWorkBuffer[i + 16], 1);
    // A cell queued twice is simply reset twice, with the same result.
    PathCell& cell = PathGrid[PathWorkBuffer[i]];
    cell.Flags &= ~GRID_CLOSED;
    cell.Cost = PATH_COST_UNREACHED;
  }
  WaveQueued = 0;
}

// Has no bounds check: the point must have passed Inside or been clamped before.
PathCell& At(GridCellPoint p) { return PathGrid[GridIndex(p.row, p.column)]; }
bool Inside(GridCellPoint p) { return IsGridCellInside(p.row, p.column); }

// Keeps a point off the outermost rows and columns so that its six neighbours exist. With 100
// columns, column -5 becomes 1 and column 120 becomes 98.
GridCellPoint ClampToInnerRing(GridCellPoint p) {
  const int32_t lastRow = int32_t(PathGridHeight) - 2, lastColumn = int32_t(PathGridWidth) - 2;
  return {p.row < 1 ? 1 : p.row > lastRow ? lastRow : p.row,
          p.column < 1 ? 1 : p.column > lastColumn ? lastColumn : p.column};
}

GridWorldPoint Position(const ModuleInstance* module) {
  return {module->Object->Transform.t[0], module->Object->Transform.t[1]};
}
GridWorldPoint Centre(GridCellPoint p) { return GridCellCentre(p.row, p.column); }

// A null module is accepted because FindPath passes the mover's contact without a test. The kind
// is checked since it indexes the routine table.
void Occupy(ModuleInstance* module) {
  if (module == nullptr || module->Type == nullptr || module->Type->Kind() >= MODULE_KIND_COUNT) return;
  ModuleKindTable.OccupyGrid[module->Type->Kind()](module);
}
void Vacate(ModuleInstance* module) {
  if (module == nullptr || module->Type == nullptr || module->Type->Kind() >= MODULE_KIND_COUNT) return;
  ModuleKindTable.VacateGrid[module->Type->Kind()](module);
}

// The wave's neighbour order and the walk's, as row and column steps.
constexpr int32_t WAVE_ORDER[6][2] = {{-1, 0}, {-1, 1}, {0, 1}, {0, -1}, {1, -1}, {1, 0}};
// Differs from the wave's order in trying the lower column first. The walk takes a neighbour only
// when it is strictly cheaper, so among equal costs the earlier entry wins.
constexpr int32_t WALK_ORDER[6][2] = {{-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}};

// A costed neighbour is enough, because the start cell itself may be blocked for this mover and
// then never takes a cost. The start must be inside the grid.
bool StartReached(GridCellPoint start) {
  if (At(start).Cost < PATH_COST_UNREACHED) return true;
  for (const auto& d : WAVE_ORDER) {
    const GridCellPoint n{start.row + d[0], start.column + d[1]};
    if (Inside(n) && At(n).Cost < PATH_COST_UNREACHED) return true;
  }
  return false;
}

// Soft marks and unknown ground do not matter here, and hard marks count even in cells the player
// does not know.
bool IsFreeCell(GridCellPoint p) {
  return Inside(p) && (At(p).Flags & (PathMasks.hard | GRID_BORDER)) == 0;
}

// Stricter than the wave: an unknown cell fails, so straight moves cross only known ground while
// the wave may pass through unknown cells.
bool IsLinePassable(GridCellPoint p, uint32_t extraMask) {
  if (!Inside(p)) return false;
  const uint32_t f = At(p).Flags;
  return (f & GRID_BORDER) == 0 && (f & PathMasks.known) != 0 && (f & (PathMasks.hard | extraMask)) == 0;
}

// Takes a 64-bit difference so that distant coordinates cannot overflow, and caps the result at
// INT32_MAX.
int32_t Magnitude(int64_t v) {
  const int64_t m = v < 0 ? -v : v;
  return m > INT32_MAX ? INT32_MAX : int32_t(m);
}
// The sum is formed in 64 bits, and the shift rounds down: -3 and 0 give -2.
int32_t Midpoint(int32_t a, int32_t b) { return int32_t((int64_t(a) + b) >> 1); }

// Stamps the mover's footprint along the way to the target, piece by piece.
void ReserveWay(GridWorldPoint from, GridWorldPoint to, int32_t radius) {
  struct Piece {
    GridWorldPoint from, to;
  };
  // An explicit stack of stretches still to split. Each split takes one and adds two, and a 32-bit
  // span falls below the piece size after about 23 halvings, well before the stack fills.
  Piece pending[RESERVE_PENDING];
  uint32_t count = 0;
  pending[count++] = {from, to};
  while (count > 0) {
    const Piece piece = pending[--count];
    const bool small = Magnitude(int64_t(piece.to.x) - piece.from.x) <= RESERVE_PIECE &&
                       Magnitude(int64_t(piece.to.y) - piece.from.y) <= RESERVE_PIECE;
    if (small || count + 2 > RESERVE_PENDING) {
      // Only the end is stamped, not the starting position. A way from x 0 to 2000 is split into
      // four stretches of 500 and stamped at 500, 1000, 1500 and 2000.
      StampFootprint(radius, piece.to.y, piece.to.x);
      continue;
    }
    const GridWorldPoint mid{Midpoint(piece.from.x, piece.to.x), Midpoint(piece.from.y, piece.to.y)};
    pending[count++] = {mid, piece.to};
    // The near half is pushed last and so popped first, which makes the stamps run from the mover
    // toward the target.
    pending[count++] = {piece.from, mid};
  }
}

// Lower values are planned first and so reserve their way first: held units, then other players'
// units, then units already moving, then the rest from slow to fast. The value 1 also tells the
// arrangement loop to leave the unit where it is, so the speeds are offset by 2 to stay clear of
// it.
uint32_t ArrangePriority(const ModuleInstance* module, uint32_t player) {
  const UnitRecord* unit = module->Unit;
  if ((unit->OrderFlags & UNIT_ORDER_HELD) != 0) return 0;
  if (unit->Player != player) return 1;
  if ((unit->OrderFlags & UNIT_ORDER_MOVING) != 0) return 2;
  return 2 + module->Type->Word(MT_SPEED);
}

// Restores the largest-on-top order below root within [root, end), assuming both subtrees already
// have it.
void SiftDown(ArrangeEntry* entries, uint32_t root, uint32_t end) {
  while (2 * root + 1 < end) {
    uint32_t child = 2 * root + 1;
    if (child + 1 < end && entries[child].priority < entries[child + 1].priority) ++child;
    if (!(entries[root].priority < entries[child].priority)) return;
    const ArrangeEntry t = entries[root];
    entries[root] = entries[child];
    entries[child] = t;
    root = child;
  }
}

// Sorts by rising priority in place: 5, 0, 2 becomes 0, 2, 5. Entries of equal priority may change
// their order.
void HeapSort(ArrangeEntry* entries, uint32_t count) {
  for (uint32_t i = count / 2; i-- > 0;) SiftDown(entries, i, count);
  for (uint32_t end = count; end > 1; --end) {
    const ArrangeEntry t = entries[0];
    entries[0] = entries[end - 1];
    entries[end - 1] = t;
    SiftDown(entries, 0, end - 1);
  }
}

// A module of the shared game that takes part in the arrangement.
ModuleInstance* ArrangeableRoot(WorldObject* object) {
  UnitRecord* unit = UnitOfObject(object);
  if (unit == nullptr || IsTemporaryUnit(unit)) return nullptr;
  ModuleInstance* root = ModuleAt(unit->RootModule);
  if (root == nullptr || root->Type == nullptr || root->Object == nullptr) return nullptr;
  // A type without acceleration cannot be sent aside, so it is not planned and its marks stay in
  // the grid as they are.
  return root->Type->Word(MT_ACCELERATION) != 0 ? root : nullptr;
}

}  // namespace

// Shifts the lowest bit of each flag group by the mover's class. Player 3, size class 2 and
// terrain class 4 give known 0x8, hard 0x400 | 0x10000000 and soft 0x40000.
MoverMasks MakeMoverMasks(const ModuleInstance* mover) {
  const uint32_t size = mover->Type->Word(MT_SIZE_CLASS) & 7, terrain = mover->Type->Word(MT_TERRAIN_CLASS) & 7;
  const uint32_t player = mover->Unit != nullptr ? mover->Unit->Player & 7 : 0;
  return {1u << player, (0x100u << size) | (0x1000000u << terrain), 0x10000u << size};
}

void ResetPathCosts() {
  if (PathGrid == nullptr) return;
  const size_t count = size_t(PathGridWidth) * PathGridHeight;
  // Cells are written in blocks of 16, so the grid's memory must reach to the end of the last
  // block.
  for (size_t i = 0; i < count; i += 16)
    for (size_t k = 0; k < 16; ++k) {
      PathGrid[i + k].Flags &= ~GRID_CLOSED;
      PathGrid[i + k].Cost = PATH_COST_UNREACHED;
    }
  // Every cell is now unreached, so the next reset may go back to undoing only what a wave queued.
  PathScratchClean = true;
  WaveGrid = PathGrid;
  WaveQueued = 0;
}

// Floods costs from the goal in queue order, queueing a cell again whenever a cheaper way to it
// turns up. True means only that the queue filled up; false covers both a finished flood and one
// stopped at a chunk boundary, so callers ask StartReached for the outcome. Costs must have been
// reset before.
bool SpreadPathWave(uint32_t chunks, GridCellPoint start, GridCellPoint goal) {
  if (PathGrid == nullptr || !Inside(goal)) return false;
  // The goal lies inside the outer ring and only cells off the ring (never
  // border) are queued after it, so every neighbour index stays in the grid.
  const int32_t w = int32_t(PathGridWidth);
  // The steps of WAVE_ORDER as index offsets: with a width of 100 they are -100, -99, 1, -1, 99
  // and 100.
  const int32_t steps[6] = {-w, -w + 1, 1, -1, w - 1, w};
  // Locals: the compiler cannot keep globals in registers across the stores.
  PathCell* const grid = PathGrid;
  uint32_t* const queue = PathWorkBuffer;
  const uint32_t known = PathMasks.known, hard = PathMasks.hard, soft = PathMasks.soft;
  uint32_t read = 0, write = 0, limit = PATH_WAVE_CHUNK;
  // The goal takes cost 0 without a look at its flags, so a goal under a blocking mark can still
  // be approached.
  At(goal).Cost = 0;
  PathWorkBuffer[write++] = GridIndex(goal.row, goal.column);
  // Every cell that takes a cost is queued: the queue is the list to undo,
  // unless an earlier wave's list is overwritten before its undo.
  if (WaveQueued != 0 || WaveGrid != PathGrid) PathScratchClean = false;
  // The destructor runs on every way out of the function, and the reference gives it the final
  // count, so the undo list is right after an early return too.
  struct NoteQueued {
    const uint32_t& write;
    ~NoteQueued() {
      WaveQueued = write;
      WaveGrid = PathGrid;
    }
  } note{write};
  while (read < write) {
    // Looks for the start only once per 65536 cells read. FindPath passes 6 chunks, as many as the
    // buffer holds, so there the queue's end is met before the chunks run out.
    if (read == limit) {
      limit += PATH_WAVE_CHUNK;
      if (StartReached(start) || --chunks == 0) return false;
    }
    // The cells a few entries ahead are fetched early: the front of the wave
    // is spread over the whole grid, far beyond the caches.
    if (read + 8 < write) {
      const PathCell* ahead = grid + queue[read + 8];
      __builtin_prefetch(ahead - w);
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + w);
    }
    const uint32_t index = queue[read++];
    // The cost is read now rather than when the cell was queued, so a cell waiting twice spreads
    // its best cost both times and the second pass improves nothing.
    const PathCell cell = grid[index];
    if ((cell.Flags & GRID_CLOSED) != 0) continue;
    for (const int32_t step : steps) {
      const uint32_t n = uint32_t(int32_t(index) + step);
      PathCell& next = grid[n];
      const uint32_t flags = next.Flags;
      if ((flags & GRID_BORDER) != 0) continue;
      uint32_t cost;
      // Hard marks in an unknown cell are ignored, so the search does not give away what the
      // player has not seen. Such a cell costs 4, a known open one 3, and a known one with a soft
      // mark 12.
      if ((flags & known) == 0) {
        cost = cell.Cost + 4;
      } else {
        if ((flags & hard) != 0) continue;
        cost = cell.Cost + 3 + ((flags & soft) != 0 ? 9 : 0);
      }
      // Strictly cheaper only, or cells of equal cost would queue each other forever.
      if (cost < next.Cost) {
        if (write < PATH_WORK_ENTRIES) {
          next.Cost = cost;
          queue[write++] = n;
        } else {
          // A full queue takes no entry and so no cell a cost: what the wave
          // would still do changes nothing.
          return true;
        }
      }
    }
  }
  return false;
}

// The same step costs as the wave, but expanded in order of cost plus estimated distance to the
// start, so the queue is spent in the start's direction. The costs it leaves can be walked down
// just like the wave's. They must have been reset before.
bool SearchPathFromGoal(GridCellPoint start, GridCellPoint goal) {
  if (PathGrid == nullptr || !Inside(goal) || !Inside(start)) return false;
  PathScratchClean = false;  // the heap keeps no list of the cells it costed
  struct Entry {
    // The index breaks ties, so equal estimates are always expanded in the same order.
    uint32_t f, index;
    bool Before(const Entry& o) const { return f < o.f || (f == o.f && index < o.index); }
  };
  static_assert(sizeof(Entry) == 8);
  Entry* const heap = reinterpret_cast<Entry*>(PathWorkBuffer);
  // An entry takes two words of the shared buffer, which leaves room for 196608 of them.
  constexpr uint32_t capacity = PATH_WORK_ENTRIES / 2;
  uint32_t count = 0;
  PathCell* const grid = PathGrid;
  const int32_t w = int32_t(PathGridWidth);
  const int32_t steps[6] = {-w, -w + 1, 1, -1, w - 1, w};
  const uint32_t known = PathMasks.known, hard = PathMasks.hard, soft = PathMasks.soft;
  const uint32_t startIndex = GridIndex(start.row, start.column);
  // Three per step is the cheapest step: the estimate never overshoots.
  auto estimate = [&](uint32_t index) {
    // Turns an index back into row and column: with a width of 100, index 1234 is row 12, column
    // 34.
    return 3u * uint32_t(GridHexDistance(start.row - int32_t(index / uint32_t(w)),
                                         start.column - int32_t(index % uint32_t(w))));
  };
  // Moves parents down into the gap until the entry fits. There is no check for a full heap; the
  // caller makes it.
  auto push = [&](Entry e) {
    uint32_t i = count++;
    while (i > 0 && e.Before(heap[(i - 1) / 2])) {
      heap[i] = heap[(i - 1) / 2];
      i = (i - 1) / 2;
    }
    heap[i] = e;
  };
  // Refills the top with the last entry, pulling the smaller child up until that entry fits. The
  // heap must not be empty.
  auto pop = [&] {
    const Entry top = heap[0], last = heap[--count];
    uint32_t i = 0;
    for (;;) {
      uint32_t child = 2 * i + 1;
      if (child >= count) break;
      if (child + 1 < count && heap[child + 1].Before(heap[child])) ++child;
      if (!heap[child].Before(last)) break;
      heap[i] = heap[child];
      i = child;
    }
    if (count > 0) heap[i] = last;
    return top;
  };
  const uint32_t goalIndex = GridIndex(goal.row, goal.column);
  grid[goalIndex].Cost = 0;
  push({estimate(goalIndex), goalIndex});
  while (count > 0) {
    const Entry e = pop();
    const uint32_t g = grid[e.index].Cost;
    // An improved cell is pushed again while its old entry stays in the heap. If the cost fell
    // from 12 to 9, the entry built from 12 no longer matches and is dropped.
    if (e.f != g + estimate(e.index)) continue;  // a cheaper way was found since
    if (e.index == startIndex) return true;
    for (const int32_t step : steps) {
      const uint32_t n = uint32_t(int32_t(e.index) + step);
      PathCell& next = grid[n];
      const uint32_t flags = next.Flags;
      if ((flags & GRID_BORDER) != 0) continue;
      uint32_t cost;
      if ((flags & known) == 0) {
        cost = g + 4;
      } else {
        if ((flags & hard) != 0) continue;
        cost = g + 3 + ((flags & soft) != 0 ? 9 : 0);
      }
      // With a full heap the cell keeps its old cost, so another neighbour can still enter it once
      // entries have been popped.
      if (cost < next.Cost && count < capacity) {
        next.Cost = cost;
        push({cost + estimate(n), n});
      }
    }
  }
  return false;
}

// Answers true with the given cell itself even when only a neighbour is free: the mover can step
// out without help. Otherwise it gives the nearest free cell in the window, or the given cell if
// there is none, which the caller recognises by comparing.
FreeCellAnswer FindFreeGridCellNear(GridCellPoint cell) {
  if (IsFreeCell(cell)) return {true, cell};
  for (const auto& d : WAVE_ORDER)
    if (IsFreeCell({cell.row + d[0], cell.column + d[1]})) return {true, cell};
  // The window leaves out its upper end: around row 100 it covers rows 84 to 115.
  const int32_t firstRow = cell.row - FREE_CELL_REACH < 0 ? 0 : cell.row - FREE_CELL_REACH;
  const int32_t endRow = cell.row + FREE_CELL_REACH > int32_t(PathGridHeight) ? int32_t(PathGridHeight)
                                                                               : cell.row + FREE_CELL_REACH;
  const int32_t firstColumn = cell.column - FREE_CELL_REACH < 0 ? 0 : cell.column - FREE_CELL_REACH;
  const int32_t endColumn = cell.column + FREE_CELL_REACH > int32_t(PathGridWidth) ? int32_t(PathGridWidth)
                                                                                    : cell.column + FREE_CELL_REACH;
  GridCellPoint best = cell;
  int32_t bestDistance = INT32_MAX;
  for (int32_t r = firstRow; r < endRow; ++r)
    for (int32_t c = firstColumn; c < endColumn; ++c) {
      if (!IsFreeCell({r, c})) continue;
      const int32_t d = GridHexDistance(r - cell.row, c - cell.column);
      // Among cells at equal distance the first in row order wins.
      if (d < bestDistance) {
        bestDistance = d;
        best = {r, c};
      }
    }
  return {false, best};
}

// Tests the cells along the line from a to b. Cell a is exempt, since the mover stands there and
// its ground may be marked.
bool IsGridLineClear(uint32_t extraMask, GridCellPoint a, GridCellPoint b) {
  GridCellPoint first = a;
  int32_t dr = b.row - a.row, dc = b.column - a.column;
  // The ends are swapped so that columns rise and only two slopes remain. The exemption compares
  // with a itself, so it survives the swap.
  if (dc < 0) {
    first = b;
    dr = -dr;
    dc = -dc;
  }
  auto test = [&](int32_t r, int32_t c) {
    const GridCellPoint p{first.row + r, first.column + c};
    return (p.row == a.row && p.column == a.column) || IsLinePassable(p, extraMask);
  };
  // Row and column grow together here, and no single hex step does that, so each column is tested
  // over a band of rows around the line. With dr 2 and dc 4 the bands are rows 0-1, 0-1, 0-2, 1-2
  // and 1-2.
  if (dr >= 0) {
    for (int32_t j = 0; j <= dc; ++j) {
      int32_t top = 0, bottom = dr;
      // A line within one column has no slope to divide by; the single pass then covers all its
      // rows.
      if (dc != 0) {
        top = j == 0 ? 0 : int32_t(int64_t(j - 1) * dr / dc);
        if (j < dc) {
          const int32_t ceil = int32_t((int64_t(j + 1) * dr + dc - 1) / dc);
          bottom = ceil < dr ? ceil : dr;
        }
      }
      for (int32_t t = top; t <= bottom; ++t)
        if (!test(t, j)) return false;
    }
    return true;
  }
  // Rows fall as columns rise: an error term picks one row or one column step at a time, and each
  // cell passed is tested. For dr -2 and dc 1 it visits (-1,0), (-1,1) and (-2,1).
  const int32_t rise = -dr;
  int32_t e = 0, r = 0, c = 0;
  // After a swap this first cell is b, which is not exempt.
  if (!test(0, 0)) return false;
  while (r != dr || c != dc) {
    if (e > rise - dc) {
      ++c;
      e -= 2 * rise;
    } else {
      --r;
      e += 2 * dc;
    }
    if (!test(r, c)) return false;
  }
  return true;
}

// Goes to the cheapest neighbour again and again and returns the farthest cell still in a clear
// straight line from the start. Costs fall strictly at each step, so the walk must end.
WaypointAnswer FindPathWaypoint(uint32_t softMask, GridCellPoint start) {
  GridCellPoint current = start;
  uint32_t mask = softMask;
  for (;;) {
    // A mover already standing in a soft mark must be able to leave it, so such marks stop
    // counting for the rest of the walk.
    if ((At(current).Flags & mask) != 0) mask = 0;
    GridCellPoint next{};
    uint32_t lowest = At(current).Cost;
    bool found = false;
    for (const auto& d : WALK_ORDER) {
      const GridCellPoint n{current.row + d[0], current.column + d[1]};
      if (Inside(n) && At(n).Cost < lowest) {
        lowest = At(n).Cost;
        next = n;
        found = true;
      }
    }
    if (!found) break;
    if (!IsGridLineClear(mask, start, next)) {
      // If even the first step fails the line test, as an unknown cell does, it is taken anyway;
      // otherwise the unit would never move into ground that the wave allowed.
      if (current.row == start.row && current.column == start.column) current = next;
      break;
    }
    current = next;
  }
  // Only the goal has cost 0, as every step adds at least 3.
  return {At(current).Cost == 0, current};
}

// Called when the wave missed the start: the unreached cells connected to the start are then where
// the mover can go, and the one nearest the goal is chosen. Without any filled run the answer is
// the start.
GridCellPoint FindNearestReachableCell(GridCellPoint goal, GridCellPoint start) {
  NearestFill scratch{goal, INT32_MAX, start};
  FillUnreachedRegion(
      PathMasks.known, PathMasks.hard,
      [](void* context, int32_t row, int32_t first, int32_t last) {
        auto* s = static_cast<NearestFill*>(context);
        // The column nearest the goal stands for the whole run: for columns 10 to 20 and a goal in
        // column 25 it is 20.
        const int32_t column = s->goal.column < first ? first : s->goal.column <= last ? s->goal.column : last;
        const int32_t d = GridHexDistance(s->goal.row - row, s->goal.column - column);
        if (d < s->bestDistance) {
          s->bestDistance = d;
          s->best = {row, column};
        }
      },
      &scratch, start.row, start.column);
  return scratch.best;
}

// Plans one unit's next step against the marks now in the grid, then stamps its way so that units
// planned later keep clear of it. The target passed in counts only for the requester; another unit
// uses its own waypoint.
GridWorldPoint PlanLocalMove(int32_t targetY, int32_t targetX, ModuleInstance* requester, ModuleInstance* mover) {
  // Its own mark would otherwise block it. It is not put back here, as the reserved way takes its
  // place.
  Vacate(mover);
  UnitRecord* unit = mover->Unit;
  const GridWorldPoint position = Position(mover);
  GridWorldPoint target = mover == requester ? GridWorldPoint{targetX, targetY}
                                             : GridWorldPoint{unit->Waypoint.X, unit->Waypoint.Y};
  const GridCellPoint start = ClampToInnerRing(WorldToGridCell(position.x, position.y));
  const GridCellPoint targetCell = ClampToInnerRing(WorldToGridCell(target.x, target.y));
  PathMasks = MakeMoverMasks(mover);
  const FreeCellAnswer free = FindFreeGridCellNear(start);
  if (!free.free) target = Centre(free.cell);
  // Blocked on the copy: wait in its own cell this time.
  else if (!IsGridLineClear(0, start, targetCell)) target = Centre(start);
  ReserveWay(position, target, mover->Type->Signed(MT_FOOTPRINT_RADIUS));
  // Another unit's changed step is written to it at once, while the requester's is only returned
  // for FindPath to put in its answer.
  if (mover != requester && (target.x != unit->Waypoint.X || target.y != unit->Waypoint.Y))
    SetUnitWaypoint(target.y, target.x, unit);
  return target;
}

// Gathers the movable units around the way, plans them in priority order on scratch marks and
// returns the mover's possibly changed waypoint. The marks are undone, but new waypoints given to
// other units stay.
GridWorldPoint ArrangeMoversOnPath(int32_t waypointY, int32_t waypointX, ModuleInstance* mover, WorldView* view) {
  GridWorldPoint waypoint{waypointX, waypointY};
  if (view == nullptr) return waypoint;
  if (PathArrangeOnCopy) {
    CopyPathGrid();
    SwapPathGrids();
  } else {
    BeginGridChangeLog();
  }
  const GridWorldPoint position = Position(mover);
  // Despite its name this is the whole longer side: offsets of 1000 and 400 give 1000.
  const int32_t half = Magnitude(int64_t(waypointX) - position.x) > Magnitude(int64_t(waypointY) - position.y)
                           ? Magnitude(int64_t(waypointX) - position.x)
                           : Magnitude(int64_t(waypointY) - position.y);
  const int32_t reach = int32_t(
      std::min<int64_t>(INT32_MAX, int64_t(half) + mover->Type->Signed(MT_FOOTPRINT_RADIUS)));
  const uint32_t boxX = MakeBandMask(reach, Midpoint(position.x, waypointX));
  const uint32_t boxY = MakeBandMask(reach, Midpoint(position.y, waypointY));
  ArrangeEntry entries[ARRANGE_CAPACITY];
  uint32_t count = 0;
  const uint32_t player = mover->Unit->Player;
  for (WorldObject* object = view->VisibleList; object != nullptr && count < ARRANGE_CAPACITY;
       object = object->Next) {
    ModuleInstance* root = ArrangeableRoot(object);
    if (root == nullptr || !BandMasksOverlap(object->BandMaskX, object->BandMaskY, boxX, boxY)) continue;
    // The mark's place is saved before any stamping, because Occupy and the planning can move it.
    entries[count] = {root, ArrangePriority(root, player), root->Unit->FootprintPoint};
    ++count;
  }
  // With fewer than two units there is no one to make room for, and the waypoint stands.
  if (count >= 2) {
    HeapSort(entries, count);
    // All units are marked before the first is planned, so each sees those still waiting where
    // they stand. This also brings back the mover, whose mark FindPath had lifted.
    for (uint32_t i = 0; i < count; ++i) Occupy(entries[i].mover);
    for (uint32_t i = 0; i < count; ++i) {
      ModuleInstance* m = entries[i].mover;
      // Another player's unit is not redirected; it is stamped at its present position as an
      // obstacle.
      if (entries[i].priority == 1) {
        const GridWorldPoint p = Position(m);
        StampFootprint(m->Type->Signed(MT_FOOTPRINT_RADIUS), p.y, p.x);
      } else if (m == mover) {
        waypoint = PlanLocalMove(waypoint.y, waypoint.x, mover, mover);
      } else {
        PlanLocalMove(0, 0, mover, m);
      }
    }
  }
  if (PathArrangeOnCopy) SwapPathGrids();
  else UndoGridChanges();
  // The stamps on the scratch grid moved the stored points; the real grid
  // still holds each mark where it was, and must be cleared there.
  for (uint32_t i = 0; i < count; ++i) entries[i].mover->Unit->FootprintPoint = entries[i].footprint;
  return waypoint;
}

// Returns the next waypoint and the final goal. A mover lacking its object, type or unit gets the
// raw goal for both; without a grid both are its own position, so it stays.
PathAnswer FindPath(int32_t goalY, int32_t goalX, ModuleInstance* mover, WorldView* view) {
  if (mover == nullptr || mover->Object == nullptr || mover->Type == nullptr || mover->Unit == nullptr)
    return {goalX, goalY, goalX, goalY};
  const GridWorldPoint position = Position(mover);
  PathAnswer answer{position.x, position.y, position.x, position.y};
  if (PathGrid == nullptr) return answer;
  const GridCellPoint start = ClampToInnerRing(WorldToGridCell(position.x, position.y));
  const GridCellPoint rawGoal = WorldToGridCell(goalX, goalY);
  GridCellPoint goal = ClampToInnerRing(rawGoal);
  // A goal off the inner ring is aimed at the cell it was clamped to.
  GridWorldPoint goalPoint{goalX, goalY};
  if (goal.row != rawGoal.row || goal.column != rawGoal.column) goalPoint = Centre(goal);
  ModuleInstance* contact = mover->Contact;
  // Both marks must be lifted before any cell is tested, or the mover would be blocked by itself
  // or by its contact. A return added between here and the matching Occupy calls would leave them
  // missing from the grid.
  Vacate(contact);
  Vacate(mover);
  PathMasks = MakeMoverMasks(mover);
  const FreeCellAnswer free = FindFreeGridCellNear(start);
  if (!free.free) {
    // If the cell found is the start itself, nothing within reach is free and the answer stays at
    // standing still.
    if (free.cell.row != start.row || free.cell.column != start.column) {
      const GridWorldPoint c = Centre(free.cell);
      const GridWorldPoint w = ArrangeMoversOnPath(c.y, c.x, mover, view);
      answer = {w.x, w.y, goalPoint.x, goalPoint.y};
    }
  } else if (IsGridLineClear(PathMasks.soft, start, goal)) {
    // The arrangement may send the mover aside or keep it in its cell for
    // others to pass: that changes the next step, never where it is going.
    const GridWorldPoint w = ArrangeMoversOnPath(goalPoint.y, goalPoint.x, mover, view);
    answer = {w.x, w.y, goalPoint.x, goalPoint.y};
  } else {
    ResetSearchScratch();
    const bool dropped = SpreadPathWave(PATH_WORK_ENTRIES / PATH_WAVE_CHUNK, start, goal);
    // A wave that ran out of queue before it came near the start proves
    // nothing about the goal: search again toward the start instead of
    // taking the goal for cut off, which would leave the unit standing.
    if (dropped && !StartReached(start)) {
      ResetSearchScratch();
      // The result is not used: a blocked start cell never counts as found, yet a costed neighbour
      // is enough for the walk, which StartReached tests next.
      SearchPathFromGoal(start, goal);
    }
    if (!StartReached(start)) {
      goal = FindNearestReachableCell(goal, start);
      goalPoint = Centre(goal);
      // Costs from the old goal and the marks of the region fill must go, since the wave does not
      // spread from closed cells.
      ResetSearchScratch();
      SpreadPathWave(PATH_WORK_ENTRIES / PATH_WAVE_CHUNK, start, goal);
    }
    // A held unit walks straight through soft marks, although the wave still charged extra for
    // them.
    const uint32_t soft = (mover->Unit->OrderFlags & UNIT_ORDER_HELD) != 0 ? 0 : PathMasks.soft;
    const WaypointAnswer walk = FindPathWaypoint(soft, start);
    if (walk.reachedGoal) {
      // The last leg aims at the exact point asked for rather than at the centre of its cell.
      const GridWorldPoint w = ArrangeMoversOnPath(goalPoint.y, goalPoint.x, mover, view);
      answer = {w.x, w.y, goalPoint.x, goalPoint.y};
    } else {
      const GridWorldPoint c = Centre(walk.cell);
      const GridWorldPoint w = ArrangeMoversOnPath(c.y, c.x, mover, view);
      answer = {w.x, w.y, goalPoint.x, goalPoint.y};
    }
  }
  // Restores the marks lifted before the search; a missing contact is skipped.
  Occupy(contact);
  Occupy(mover);
  return answer;
}
