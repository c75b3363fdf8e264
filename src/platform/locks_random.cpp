/*
 * Offers spin locks built on one atomic exchange, and two random generators that share one step
 * formula but keep separate states. RandomVector picks which generator its callers draw from, and
 * switching it changes neither state. The locks are not recursive: a thread that acquires one it
 * already holds spins for ever.
 */
#include "platform/locks_random.h"

#include "host/kernel.h"

namespace {

constexpr uint32_t LOCK_HELD = 0xffffffffu;
constexpr uint32_t RANDOM_MULTIPLIER = 33;
constexpr uint32_t RANDOM_INCREMENT = 101;

struct RandomStep {
  uint32_t nextState;
  uint32_t result;
};

// Two steps of s * 33 + 101 (modulo 2^32); the result mixes both.
constexpr RandomStep StepRandom(uint32_t state) {
  // State 0 gives s1 = 101 and s2 = 3434, so the result is (101 << 14) ^ 858 = 1655642 and 3434 is
  // the next state.
  const uint32_t s1 = state * RANDOM_MULTIPLIER + RANDOM_INCREMENT;
  const uint32_t s2 = s1 * RANDOM_MULTIPLIER + RANDOM_INCREMENT;
  return {s2, (s1 << 14) ^ (s2 >> 2)};
}

}  // namespace

void AcquireSpinLock(SpinLockWord* lock) {
  if (!lock) return;
  while (lock->exchange(LOCK_HELD, std::memory_order_acquire) != 0) {
  }
}

bool TryAcquireSpinLock(SpinLockWord* lock) {
  return !lock || lock->exchange(LOCK_HELD, std::memory_order_acquire) == 0;
}

void ReleaseSpinLock(SpinLockWord* lock) {
  // Pairs with the acquire exchange, so that what this holder wrote is visible to the next one.
  if (lock) lock->store(0, std::memory_order_release);
}

void ReleaseSpinLockAndCall(void (*routine)(), SpinLockWord* lock) {
  if (!lock) return;
  lock->store(0, std::memory_order_release);
  if (routine) routine();
}

std::atomic<uint32_t> LocalRandomState{LOCAL_RANDOM_INITIAL_STATE};
uint32_t SharedRandomState = 0;
RandomRoutine RandomVector = NextLocalRandom;

uint32_t NextLocalRandom() {
  // One draw is one state change, even when both threads draw at once.
  uint32_t state = LocalRandomState.load(std::memory_order_relaxed);
  RandomStep step = StepRandom(state);
  // A failed exchange reloads state, so the step must be computed again from the fresh value.
  while (!LocalRandomState.compare_exchange_weak(state, step.nextState, std::memory_order_relaxed))
    step = StepRandom(state);
  return step.result;
}

uint32_t NextSystemRandom() {
  uint32_t word = 0;
  if (host::SystemRandomBytes(&word, sizeof word)) return word;
  return NextLocalRandom();  // no source: the local generator still varies with use
}

uint32_t NextSharedRandom() {
  const RandomStep step = StepRandom(SharedRandomState);
  SharedRandomState = step.nextState;
  return step.result;
}

void SeedRandom(uint32_t seed) {
  LocalRandomState.store(seed, std::memory_order_relaxed);
  SharedRandomState = seed;
}

uint32_t GetSharedRandomState() { return SharedRandomState; }
void UseSharedRandom() { RandomVector = NextSharedRandom; }
void UseLocalRandom() { RandomVector = NextLocalRandom; }
