// Placeholder services until locks, random numbers, clock and locale land.
#include <atomic>
#include <cstring>

#include "platform/clock_locale.h"
#include "platform/locks_random.h"
#include "platform/startup_services.h"

char16_t ComputerName[COMPUTER_NAME_UNITS] = u"Computer";

// The word is 0 when free. The exchange returns the previous value, so the one caller that reads 0
// owns the lock. It does not nest: a holder that acquires again spins forever.
void AcquireSpinLock(SpinLockWord* lock) {
  if (lock)
    while (lock->exchange(0xffffffffu) != 0) {
    }
}
// A null lock counts as acquired. A held one gives a failed Status with neither number nor text,
// meaning just "busy".
Status TryAcquireSpinLock(SpinLockWord* lock) {
  if (!lock || lock->exchange(0xffffffffu) == 0) return Success();
  return Status{true, 0, nullptr};
}
void ReleaseSpinLock(SpinLockWord* lock) {
  if (lock) lock->store(0);
}
// The lock is free before the routine runs, so the routine may take it again. With a null lock the
// routine is not called.
void ReleaseSpinLockAndCall(void (*routine)(), SpinLockWord* lock) {
  if (!lock) return;
  lock->store(0);
  if (routine) routine();
}

namespace {
uint32_t localState = 0x198f;
uint32_t sharedState = 0;
// Advances the state two steps and mixes both. From 0, s1 is 101 and s2 is 3434, so the result is
// (101 << 14) ^ 858 = 1655642.
uint32_t Next(uint32_t& s) {
  const uint32_t s1 = s * 33 + 101;
  const uint32_t s2 = s1 * 33 + 101;
  s = s2;
  return (s1 << 14) ^ (s2 >> 2);
}
}  // namespace
RandomRoutine RandomVector = NextLocalRandom;
uint32_t NextLocalRandom() { return Next(localState); }
uint32_t NextSharedRandom() { return Next(sharedState); }
void SeedRandom(uint32_t seed) { localState = sharedState = seed; }
uint32_t GetSharedRandomState() { return sharedState; }
void UseSharedRandom() { RandomVector = NextSharedRandom; }
void UseLocalRandom() { RandomVector = NextLocalRandom; }

// Digits come out lowest first and are then reversed; the do loop makes 0 print as "0". The result
// is a byte count without the terminator: 1234 with divisor 10 writes "123" and returns 6. The
// terminator is written only with flag 0x40.
uint32_t FormatNumber(uint32_t flags, uint32_t, uint32_t, uint32_t divisor, uint32_t value, char16_t* destination) {
  if (divisor) value /= divisor;
  char16_t digits[16];
  int n = 0;
  do {
    digits[n++] = char16_t(u'0' + value % 10);
    value /= 10;
  } while (value);
  uint32_t out = 0;
  while (n) destination[out++] = digits[--n];
  if (flags & 0x40) destination[out] = 0;
  return out * 2;
}
uint32_t FormatDate(uint32_t, uint32_t, uint32_t, char16_t* d) { d[0] = 0; return 0; }
uint32_t FormatCurrentDate(char16_t* d) { d[0] = 0; return 0; }
uint32_t GetPackedDate() { return 0; }
uint32_t FormatTime(uint32_t, uint32_t, char16_t* d) { d[0] = 0; return 0; }
uint32_t FormatCurrentTime(char16_t* d) { d[0] = 0; return 0; }
uint32_t GetPackedTime() { return 0; }
uint32_t GetUserCountryCode() { return 44; }
void GetComputerNameText(char16_t* d) { std::memcpy(d, ComputerName, sizeof ComputerName); }
void DetectCpuFeatures() { KernelVectors.CpuFeatures = CPU_FEATURE_MMX; }
int CompareWideNoCase(const char16_t* a, const char16_t* b) {
  while (*a && *a == *b) ++a, ++b;
  return int(*b) - int(*a);
}
uint32_t CopyWideString(char16_t* d, const char16_t* s) {
  uint32_t n = 0;
  while ((d[n] = s[n]) != 0) ++n;
  return n * 2;
}
// Clears whole dwords only: a size of 10 clears 8 bytes.
void ZeroMemoryDwords(uint32_t size, void* address) { std::memset(address, 0, size / 4 * 4); }
void InitLocaleServices() { DetectCpuFeatures(); }
