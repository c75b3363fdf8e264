// The turn exchange inside the simulation step (client: wait for the host's
// turn at a boundary; host: gather, broadcast and execute turns). Built by
// the lockstep issue; until then a network role never steps.
#pragma once

// Client: false = no step now. Sets the pacing countdown itself.
bool ClientTurnGate();
// Host, after the pacing passed: false = the boundary repeats at the next pacing.
bool HostTurnGate();
// Executes the commands of the current turn.
void ExecuteTurn();
