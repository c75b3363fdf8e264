// Virtual time for tests (VOSTRAK_HOST_VIRTUAL_TIME=1): the host's clock and
// timers stand still until the host waits (a message wait, an empty message
// pump, a presented frame = one refresh of VOSTRAK_HOST_FRAME_MS, default 10).
// A wait moves the clock to the earlier of its end and the next due timer;
// the due timer callbacks run on the waiting thread. Real time is the default.
// VOSTRAK_HOST_VIRTUAL_TIME=shared:<name>: several instances of one test keep
// their virtual clocks within 100 ms of each other (network games).
#pragma once

#include <cstdint>

namespace host {

bool VirtualTimeOn();
// Milliseconds since the host started, on the virtual clock.
uint64_t VirtualNowMs();
// The host waits `ms`: the clock moves on and the callbacks that fell due run.
void VirtualWait(uint32_t ms);
uint32_t VirtualFrameMs();

// The timers' side (winmm): the next due time, and running what is due.
using VirtualDueQuery = bool (*)(uint64_t& dueMs);  // false: no timer
using VirtualRunDue = void (*)(uint64_t nowMs);
void SetVirtualTimerHooks(VirtualDueQuery nextDue, VirtualRunDue runDue);

}  // namespace host
