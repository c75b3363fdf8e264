// Spin locks on dword lock words, and the local and shared random generators.
#pragma once

#include <cstdint>

#include "platform/kernel_vectors.h"

void AcquireSpinLock(SpinLockWord* lock);
Status TryAcquireSpinLock(SpinLockWord* lock);  // fails (no number) when held; null succeeds
void ReleaseSpinLock(SpinLockWord* lock);
void ReleaseSpinLockAndCall(void (*routine)(), SpinLockWord* lock);

using RandomRoutine = uint32_t (*)();
extern RandomRoutine RandomVector;

uint32_t NextLocalRandom();
uint32_t NextSharedRandom();
void SeedRandom(uint32_t seed);
uint32_t GetSharedRandomState();
void UseSharedRandom();
void UseLocalRandom();
