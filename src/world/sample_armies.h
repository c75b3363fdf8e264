// Until the level session: the sample armies for the placeholder world view.
#pragma once

#include <cstdint>

#include "platform/result.h"

struct WorldView;

// Loads the sample type files and sets one unit of every sample army down
// around (x, y): module trees built from their army types, roots listed.
Status SetDownSampleArmies(WorldView* view, int32_t x, int32_t y);
