// World routines that the simulation step calls and whose issues are still to
// come (the level triggers). Each owner replaces its stubs.
#pragma once

void EvaluateLevelTriggers();
