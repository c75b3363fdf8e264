// Periodic routines on the multimedia timer thread, and the message pump.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/kernel_vectors.h"

constexpr uint32_t TIMER_SLOT_COUNT = 32;

struct TimerSlot {
  std::atomic<TimerRoutine> routine;  // null: free; read by the timer thread
  uint32_t timerId;
};

extern TimerSlot TimerSlots[TIMER_SLOT_COUNT];

void StartTimer(uint32_t rateHz, TimerRoutine routine);
void StopTimer(TimerRoutine routine);
void PumpMessages();
void DispatchTimerCallback(uint32_t timerId, uint32_t message, uintptr_t user, uintptr_t reserved1,
                           uintptr_t reserved2);

// The period a rate gets: 1000 / rate milliseconds, rounded down.
constexpr uint32_t TimerPeriodMs(uint32_t rateHz) { return rateHz == 0 ? 0 : 1000 / rateHz; }
