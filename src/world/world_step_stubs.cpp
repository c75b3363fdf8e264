/*
 * Provides an empty level-trigger evaluation, so calling it changes nothing.
 */
#include "world/world_step_stubs.h"

void EvaluateLevelTriggers() {}
