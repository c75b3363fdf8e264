// The turn exchange inside the simulation step and the end sequence (client:
// wait for the host's turn at a boundary; host: gather, broadcast and execute
// turns), the monitors that drop silent participants or a lost host, and the
// lines they add to the message log.
#pragma once

#include <cstdint>

#include "session/net/net_transport.h"

constexpr uint32_t TEXT_PARTICIPANT_DROPPED = 0xff00;
constexpr uint32_t TEXT_HOST_LOST = 0xff01;

// Client: false = no step now. Sets the pacing countdown itself.
bool ClientTurnGate();
// Host, after the pacing passed: false = the boundary repeats at the next pacing.
bool HostTurnGate();
// Executes the commands of the last turn packet built (the host's).
void ExecuteTurn();
// Client: true = a new turn was executed, stop reading for this step.
bool ClientHandleTurnMessage(const NetReceivedPacket& message);
// Every game-window tick: the host drops silent clients, a client notices a
// lost host and plays on alone.
void HostNetMonitor();
void ClientNetMonitor();
void RunNetMonitors();
// The end film's idle hook and timer: turns go on while it plays.
void EndSequenceNetPump();
// This machine leaves network play: roles cleared, socket closed, provider released.
void LeaveNetworkPlay();
// The commands' upcalls for leaving network play and the message log lines
// (a stand-in on the error output until the message ticker exists).
void InstallNetSessionRoutines();
