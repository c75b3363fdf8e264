#include "world/research.h"

void StartResearch(uint32_t, ModuleRef) {}
