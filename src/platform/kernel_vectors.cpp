#include "platform/kernel_vectors.h"

#include "platform/clock_locale.h"
#include "platform/locks_random.h"
#include "platform/memory_manager.h"
#include "platform/program_entry.h"

namespace {

void NoTimerStart(uint32_t, TimerRoutine) {}
void NoTimerStop(TimerRoutine) {}
void NoPump() {}

constexpr char16_t kBlanks[] = u"                ";
constexpr char16_t kZeros[] = u"0000000000000000";

}  // namespace

// Slots filled at start-up hold harmless defaults until their service starts.
KernelVectorTable KernelVectors = {
    {AllocateMemory, FreeMemory, AllocateLargestBlock, ShrinkMemory, GetFreeMemoryTotal, ReserveStaticMemory},
    {NoTimerStart, NoTimerStop, NoPump},
    FindCommandSwitch,
    FormatNumber,
    {
        {u",", 1},
        {u".", 1},
        {u"+", 1},
        {u"-", 1},
        {u"0x", 2},
        {u"", 0},
        {kBlanks, 16},
        {kZeros, 16},
        {u"0123456789ABCDEF", 16},
    },
    {AcquireSpinLock, TryAcquireSpinLock, ReleaseSpinLock, ReleaseSpinLockAndCall},
    {FormatDate, FormatCurrentDate, GetPackedDate, FormatTime, FormatCurrentTime, GetPackedTime, GetUserCountryCode,
     GetComputerNameText, DetectCpuFeatures},
    CompareWideNoCase,
    0,
    0,
    nullptr,
    0,
    0,
    {},
};
