// The movement map of the level: a hexagonal grid four cells per lattice step,
// with per-player known marks, terrain-class bits, occupancy by size class and
// the costs of the current search. Built at level start, refreshed by the
// simulation step, read and written by the path search and the footprints.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/result.h"
#include "world/module_types.h"

struct FieldMap;
struct ModuleInstance;
struct WorldObject;
struct WorldView;

// Cell flag bits.
enum : uint32_t {
  GRID_CLOSED = 0x00000001,
  GRID_KNOWN = 0x000000FE,
  GRID_HARD = 0x0000FF00,
  GRID_SOFT = 0x00FF0000,
  GRID_CLASS = 0x7F000000,
  GRID_BORDER = 0x80000000,
};
constexpr uint32_t PATH_COST_UNREACHED = 0x7FFFFFFF;
constexpr uint32_t PATH_WAVE_CHUNK = 65536;
constexpr uint32_t PATH_WORK_BUFFER_BYTES = 0x180000;
constexpr uint32_t PATH_WORK_ENTRIES = PATH_WORK_BUFFER_BYTES / 4;
constexpr uint32_t GRID_CELLS_PER_VERTEX = 4;

struct PathCell {
  uint32_t Flags;
  uint32_t Cost;
};
static_assert(sizeof(PathCell) == 8);

struct GridCellPoint {
  int32_t row, column;
};

// Footprint radius by size class; the module type loader copies it.
inline const int32_t (&SizeClassRadius)[SIZE_CLASS_COUNT] = SizeClassFootprints;

// The static build's limits by terrain class (world units and 16-bit normal
// elevations, 0x4000 = level ground) and the drive limits the type loader copies.
struct TerrainClassLimitTable {
  int32_t Class0Depth;
  uint32_t Class0Elevation;
  uint32_t WaterSlope[3];   // classes 1 to 3
  int32_t LandDepth[3];     // classes 4 to 6
  uint32_t LandSlope[3];    // classes 4 to 6
  int32_t DriveLimits[6];   // classes 1 to 6
};
extern const TerrainClassLimitTable TerrainClassLimits;

// The grids of the running level; null outside a level.
extern PathCell* PathGrid;
extern PathCell* SparePathGrid;
extern uint32_t* PathWorkBuffer;
extern uint32_t PathGridWidth, PathGridHeight;

inline bool IsGridCellInside(int32_t row, int32_t column) {
  return PathGrid != nullptr && row >= 0 && column >= 0 && uint32_t(row) < PathGridHeight &&
         uint32_t(column) < PathGridWidth;
}
inline uint32_t GridIndex(int32_t row, int32_t column) { return uint32_t(row) * PathGridWidth + uint32_t(column); }
// Hex distance on the sheared grid.
int32_t GridHexDistance(int32_t dr, int32_t dc);
GridCellPoint WorldToGridCell(int32_t x, int32_t y);
struct GridWorldPoint {
  int32_t x, y;
};
GridWorldPoint GridCellCentre(int32_t row, int32_t column);

// False once anything but a search's own wave may have left costs or scratch
// marks in the grid (a fresh grid, a fill, a swap): the next search then
// resets every cell instead of only the cells its last wave queued.
extern bool PathScratchClean;

Status AllocPathGrids(const FieldMap* field);
// The grids of the running level built again from the terrain and the units,
// as at level start: for a level whose objects were just restored (a loaded
// game). Fails only when memory runs out; does nothing without a field.
Status RebuildPathGrids(WorldView* view);
void FreePathGrids();
void CopyPathGrid();
void SwapPathGrids();

void BuildStaticPassability(WorldView* view);
void UpdateKnownGridCells(const FieldMap* field);
void RebuildDynamicOccupancy(WorldObject* first);
// The simulation step's forms, on the map view.
void BuildStaticPassability();
void UpdateKnownGridCells();
void RebuildDynamicOccupancy();

// A log of footprint changes: while it runs, the first change to each cell
// keeps the cell's earlier flags (in the spare grid's memory, which holds one
// entry per cell), and UndoGridChanges puts them all back, leaving the grid
// bit for bit as it was. Scratch changes to a few hundred cells then cost no
// copy of the whole grid.
void BeginGridChangeLog();
void UndoGridChanges();

// The footprint family: the marks of a disc of the radius, widened per size class.
void StampFootprint(int32_t radius, int32_t y, int32_t x);
void ClearHardFootprint(int32_t radius, int32_t y, int32_t x);
void StampSoftFootprint(int32_t radius, int32_t y, int32_t x);
void ClearSoftFootprint(int32_t radius, int32_t y, int32_t x);

// True when a mover of the classes may stand in the point's cell.
bool QueryGridCell(int32_t y, int32_t x, uint32_t sizeClass, uint32_t terrainClass);

// The hexagonal scanline fill on an explicit stack. `enter` decides whether a
// cell joins (stop bits, marks); a cell that joins gets GRID_CLOSED. `run` sees
// each filled run (row, first and last column) in the order of a recursive fill.
using GridRunSink = void (*)(void* context, int32_t row, int32_t first, int32_t last);
struct GridFill {
  bool (*enter)(const void* context, const PathCell& cell);
  GridRunSink run;  // may be null
  void* context;
};
void FillGridRegion(const GridFill& fill, int32_t row, int32_t column);
// The same fill entering the cells a wave left unreached that are not border
// and either unknown (no bit of `known`) or free of `hard`.
void FillUnreachedRegion(uint32_t known, uint32_t hard, GridRunSink run, void* context, int32_t row,
                         int32_t column);

// The OccupyGrid and VacateGrid routines of the buildings and vehicles.
void StampBuildingFootprint(struct ModuleInstance* module);
void ClearBuildingFootprint(struct ModuleInstance* module);
void StampVehicleFootprint(struct ModuleInstance* module);
void ClearVehicleFootprint(struct ModuleInstance* module);
// Fills their columns of ModuleKindTable.
void InstallFootprintRoutines();
