// The path search: a cost wave over the path grid from the goal, a walk down
// the costs from the mover as far as a straight line stays clear, and a local
// re-arrangement of the movers nearby so that they do not plan through each
// other. Nothing is stored between calls but the changed waypoints.
#pragma once

#include <cstdint>

#include "world/path_grid.h"

struct ModuleInstance;
struct WorldView;

struct PathAnswer {
  int32_t waypointX, waypointY;
  int32_t goalX, goalY;  // the goal actually aimed for
};

// The masks of a mover (its unit's root module), for the routines below.
struct MoverMasks {
  uint32_t known, hard, soft;
};
MoverMasks MakeMoverMasks(const struct ModuleInstance* mover);
// The scratch of the current search; the routines below read its masks.
extern MoverMasks PathMasks;

// How the arrangement keeps the grid: false (the game's way) changes it in
// place and undoes the changes from a log; true works on a copy in the spare
// grid. Both leave the same grid and give the same waypoints; the copy stays
// as the reference the tests and the benchmark compare with.
extern bool PathArrangeOnCopy;

PathAnswer FindPath(int32_t goalY, int32_t goalX, struct ModuleInstance* mover, WorldView* view);

void ResetPathCosts();
// True when the queue ran full and refused an entry; the wave stops there,
// since a full queue lets it give no further cell a cost.
bool SpreadPathWave(uint32_t chunks, GridCellPoint start, GridCellPoint goal);
// The costs toward the goal again, best first and aimed at the start (A*, the
// same steps and costs as the wave, its heap in the work buffer): for a wave
// that ran out of queue. True when the start was reached.
bool SearchPathFromGoal(GridCellPoint start, GridCellPoint goal);
struct FreeCellAnswer {
  bool free;  // the cell or a neighbour is free
  GridCellPoint cell;  // when not: the nearest free cell within 16, or the given one
};
FreeCellAnswer FindFreeGridCellNear(GridCellPoint cell);
bool IsGridLineClear(uint32_t extraMask, GridCellPoint a, GridCellPoint b);
struct WaypointAnswer {
  bool reachedGoal;
  GridCellPoint cell;
};
WaypointAnswer FindPathWaypoint(uint32_t softMask, GridCellPoint start);
GridCellPoint FindNearestReachableCell(GridCellPoint goal, GridCellPoint start);
GridWorldPoint ArrangeMoversOnPath(int32_t waypointY, int32_t waypointX, struct ModuleInstance* mover,
                                   WorldView* view);
GridWorldPoint PlanLocalMove(int32_t targetY, int32_t targetX, struct ModuleInstance* requester,
                             struct ModuleInstance* mover);
