/*
 * Runs periodic routines from a fixed slot table and drains the main window's messages. StartTimer
 * hands its slot number to the multimedia timer, and DispatchTimerCallback uses it to find the
 * routine on the timer thread. The atomic routine pointer is both the callback target and the mark
 * of a taken slot.
 */
#include "platform/timers.h"

#include "host/window.h"
#include "host/winmm.h"
#include "platform/libraries.h"
#include "platform/program_entry.h"
#include "platform/startup_services.h"

TimerSlot TimerSlots[TIMER_SLOT_COUNT];

namespace {
host::MSG pumpMessage;  // the pump's one message record, reused
}

void InitTimerService() {
  KernelVectors.TimerVectors = {.StartTimer = StartTimer, .StopTimer = StopTimer, .PumpMessages = PumpMessages};
}

void StartTimer(uint32_t rateHz, TimerRoutine routine) {
  if (routine == nullptr || rateHz == 0 || rateHz > 1000) return;  // a period of at least 1 ms
  for (uint32_t slot = 0; slot < TIMER_SLOT_COUNT; ++slot) {
    if (TimerSlots[slot].routine.load() != nullptr) continue;
    // Stored before the event exists, so the first callback already finds its routine.
    TimerSlots[slot].routine.store(routine);
    // 60 Hz gets 16 ms, about 62.5 calls a second.
    TimerSlots[slot].timerId =
        StaticImports.timeSetEvent(TimerPeriodMs(rateHz), 0, DispatchTimerCallback, slot, host::TIME_PERIODIC);
    return;
  }
  // A full table drops the request: the routine is never called.
}

void StopTimer(TimerRoutine routine) {
  if (routine == nullptr) return;
  for (uint32_t slot = 0; slot < TIMER_SLOT_COUNT; ++slot) {
    // A routine started twice holds two slots; one stop frees the first.
    if (TimerSlots[slot].routine.load() != routine) continue;
    // The slot empties first: a callback arriving in between finds nothing.
    TimerSlots[slot].routine.store(nullptr);
    StaticImports.timeKillEvent(TimerSlots[slot].timerId);
    TimerSlots[slot].timerId = 0;
    return;
  }
}

void StopAllTimers() {
  for (uint32_t slot = 0; slot < TIMER_SLOT_COUNT; ++slot)
    if (const TimerRoutine routine = TimerSlots[slot].routine.load()) StopTimer(routine);
}

void DispatchTimerCallback(uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
  if (user >= TIMER_SLOT_COUNT) return;
  // One load serves test and call, so a StopTimer in between cannot cause a null call.
  if (const TimerRoutine routine = TimerSlots[user].routine.load()) routine();
}

void PumpMessages() {
  for (;;) {
    if (!host::PeekMessageA(&pumpMessage, MainWindow, 0, 0, host::PM_REMOVE)) {
      if (QuitRequests.load() != 0) ExitProgram(EXIT_ORDERLY);
      return;
    }
    if (QuitRequests.load() != 0 || pumpMessage.message == host::WM_QUIT) ExitProgram(EXIT_ORDERLY);
    if (InputHooks.ShouldTranslateKey(&pumpMessage)) host::TranslateMessage(&pumpMessage);
    host::DispatchMessageA(&pumpMessage);
  }
}
