#include "world/world_step_stubs.h"

void EvaluateLevelTriggers() {}
void SpreadWaterForward() {}
void SpreadWaterBackward() {}
void FadeTerrainFog(WorldView*) {}
void ClearCurrentVisibility(WorldView*) {}
