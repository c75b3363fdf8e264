// Until the level session: the sample armies for the placeholder world view.
#pragma once

#include <cstdint>

#include "platform/result.h"

struct WorldView;

// Resets the players, loads the sample type files and the unit graphics and
// makes one unit of every sample army around (x, y); the view becomes the
// economy's map view.
Status SetDownSampleArmies(WorldView* view, int32_t x, int32_t y);
// One simulation step of the sample world: every listed object's Update, and
// every eighth step the economy.
void StepSampleWorld(WorldView* view);
