#include "world/world_step_stubs.h"

void EvaluateLevelTriggers() {}
void SpreadWaterForward() {}
void SpreadWaterBackward() {}
void FadeTerrainFog(WorldView*) {}
void ClearCurrentVisibility(WorldView*) {}
void UpdateKnownGridCells() {}
void BuildStaticPassability() {}
void RebuildDynamicOccupancy() {}
