// World routines that the simulation step calls and whose issues are still to
// come (triggers, water, fog). Each owner replaces its stubs.
#pragma once

#include <cstdint>

struct WorldView;

void EvaluateLevelTriggers();
void SpreadWaterForward();
void SpreadWaterBackward();
void FadeTerrainFog(WorldView* view);
void ClearCurrentVisibility(WorldView* view);
