// Spin locks on dword lock words, and the local and shared random generators.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/kernel_vectors.h"

// A null lock address means "no lock": every operation then does nothing.
void AcquireSpinLock(SpinLockWord* lock);
bool TryAcquireSpinLock(SpinLockWord* lock);  // false when held; a null lock is taken
void ReleaseSpinLock(SpinLockWord* lock);
// Frees the lock, then runs routine (when not null); with a null lock, neither.
void ReleaseSpinLockAndCall(void (*routine)(), SpinLockWord* lock);

constexpr uint32_t LOCAL_RANDOM_INITIAL_STATE = 0x198f;

// The local generator is also drawn on the timer thread, so its state is an
// atomic word; the shared one belongs to the main thread's simulation.
extern std::atomic<uint32_t> LocalRandomState;
extern uint32_t SharedRandomState;

using RandomRoutine = uint32_t (*)();
extern RandomRoutine RandomVector;

uint32_t NextLocalRandom();
// A word from the machine's own random source, for what must differ between
// machines started alike (never for anything the simulation sees).
uint32_t NextSystemRandom();
uint32_t NextSharedRandom();
void SeedRandom(uint32_t seed);
uint32_t GetSharedRandomState();
void UseSharedRandom();
void UseLocalRandom();
