#include "session/net/lockstep_session.h"

bool ClientTurnGate() { return false; }
bool HostTurnGate() { return false; }
void ExecuteTurn() {}
