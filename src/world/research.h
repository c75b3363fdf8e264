// Research in a building's module (the research operations come with their
// issue; until then nothing starts).
#pragma once

#include <cstdint>

#include "world/unit_records.h"

void StartResearch(uint32_t technology, ModuleRef module);
