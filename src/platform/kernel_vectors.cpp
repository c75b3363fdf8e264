/*
 * Defines the one table of function slots and shared state through which subsystems reach memory,
 * lock, clock, text and number services. Most entries point straight at the real routine, while
 * the timer slots start as stubs that do nothing. Every initial value is a constant, so the table
 * is usable before dynamic initialisation runs. An allocation made through it before the arena
 * exists fails with an out-of-memory error.
 */
#include "platform/kernel_vectors.h"

#include "platform/clock_locale.h"
#include "platform/locks_random.h"
#include "platform/memory_manager.h"
#include "platform/program_entry.h"

namespace {

// Accepts the routine but never calls it, so code that waits for a tick makes no progress until a
// real timer fills the slot.
void NoTimerStart(uint32_t, TimerRoutine) {}
void NoTimerStop(TimerRoutine) {}
void NoPump() {}

// Sixteen characters each: the lengths given for blankRun and zeroRun below must change together
// with these texts.
constexpr char16_t kBlanks[] = u"                ";
constexpr char16_t kZeros[] = u"0000000000000000";

}  // namespace

// Slots filled at start-up hold harmless defaults until their service starts.
KernelVectorTable KernelVectors = {
    .MemoryVectors = {.Allocate = AllocateMemory,
                      .Free = FreeMemory,
                      .AllocateLargest = AllocateLargestBlock,
                      .Shrink = ShrinkMemory,
                      .FreeTotal = GetFreeMemoryTotal,
                      .ReserveStatic = ReserveStaticMemory},
    .TimerVectors = {.StartTimer = NoTimerStart, .StopTimer = NoTimerStop, .PumpMessages = NoPump},
    .FindCommandSwitch = FindCommandSwitch,
    .FormatNumber = FormatNumber,
    .NumberFormatTexts =
        {
            .decimalSeparator = {u",", 1},
            .thousandsSeparator = {u".", 1},
            .plusSign = {u"+", 1},
            .minusSign = {u"-", 1},
            .hexPrefix = {u"0x", 2},
            .hexSuffix = {u"", 0},
            .blankRun = {kBlanks, 16},
            .zeroRun = {kZeros, 16},
            .digits = {u"0123456789ABCDEF", 16},
        },
    .LockVectors = {.AcquireSpinLock = AcquireSpinLock,
                    .TryAcquireSpinLock = TryAcquireSpinLock,
                    .ReleaseSpinLock = ReleaseSpinLock,
                    .ReleaseSpinLockAndCall = ReleaseSpinLockAndCall},
    .ClockVectors = {.FormatDate = FormatDate,
                     .FormatCurrentDate = FormatCurrentDate,
                     .GetPackedDate = GetPackedDate,
                     .FormatTime = FormatTime,
                     .FormatCurrentTime = FormatCurrentTime,
                     .GetPackedTime = GetPackedTime,
                     .GetUserCountryCode = GetUserCountryCode,
                     .GetComputerNameText = GetComputerNameText,
                     .DetectCpuFeatures = DetectCpuFeatures},
    .CompareWideNoCase = CompareWideNoCase,
    .LanguageOverride = 0,
    .CpuFeatures = 0,
    .Settings = nullptr,
    .SettingsBytesRead = 0,
    .SettingsDirtyCount = 0,
    .SettingsFileName = {},
};
