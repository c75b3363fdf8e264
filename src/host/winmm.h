// Stand-in for the multimedia timers: periodic callbacks on one timer thread.
#pragma once

#include <cstdint>

namespace host {

using TIMECALLBACK = void (*)(uint32_t timerId, uint32_t message, uintptr_t user, uintptr_t reserved1,
                              uintptr_t reserved2);

constexpr uint32_t TIME_ONESHOT = 0;
constexpr uint32_t TIME_PERIODIC = 1;

// Starts a timer that calls `callback` every `periodMs` (at least 1) on the timer
// thread; returns its id, 0 on failure.
uint32_t timeSetEvent(uint32_t periodMs, uint32_t resolution, TIMECALLBACK callback, uintptr_t user,
                      uint32_t flags);
// Stops a timer. When its callback is running on the timer thread, waits until
// it has returned (unless called from that callback itself). 0 = done.
uint32_t timeKillEvent(uint32_t timerId);
// Resolved by the game at start-up and never called.
uint32_t mciSendCommandA(uint32_t device, uint32_t message, uintptr_t flags, uintptr_t parameters);

// For tests: is the calling thread the timer thread; how many timers run.
bool OnTimerThread();
uint32_t ActiveTimerCount();

}  // namespace host
