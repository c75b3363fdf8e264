#include "platform/locks_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "host/winmm.h"

namespace {

// ---- Spin locks ------------------------------------------------------------

TEST(SpinLock, TryTakesAFreeLockAndFailsOnAHeldOne) {
  SpinLockWord lock{0};
  EXPECT_TRUE(TryAcquireSpinLock(&lock));
  EXPECT_NE(lock.load(), 0u);

  EXPECT_FALSE(TryAcquireSpinLock(&lock));
  EXPECT_NE(lock.load(), 0u);

  ReleaseSpinLock(&lock);
  EXPECT_EQ(lock.load(), 0u);
  AcquireSpinLock(&lock);
  EXPECT_NE(lock.load(), 0u);
}

std::atomic<int> routineCalls{0};
SpinLockWord* observedLock = nullptr;
uint32_t lockSeenByRoutine = 0;
void RecordCall() {
  ++routineCalls;
  if (observedLock) lockSeenByRoutine = observedLock->load();
}

TEST(SpinLock, ReleaseAndCallRunsTheRoutineAfterReleasing) {
  SpinLockWord lock{0xffffffffu};
  observedLock = &lock;
  lockSeenByRoutine = 1;
  routineCalls = 0;
  ReleaseSpinLockAndCall(RecordCall, &lock);
  EXPECT_EQ(routineCalls.load(), 1);
  EXPECT_EQ(lockSeenByRoutine, 0u);

  lock = 0xffffffffu;
  ReleaseSpinLockAndCall(nullptr, &lock);  // a null routine only releases
  EXPECT_EQ(lock.load(), 0u);
  observedLock = nullptr;
}

TEST(SpinLock, NullLockMeansNoLock) {
  routineCalls = 0;
  AcquireSpinLock(nullptr);
  EXPECT_TRUE(TryAcquireSpinLock(nullptr));
  ReleaseSpinLock(nullptr);
  ReleaseSpinLockAndCall(RecordCall, nullptr);  // not even the call
  EXPECT_EQ(routineCalls.load(), 0);
}

// Several rounds, since the threads overlap only while both are scheduled.
TEST(SpinLock, KeepsTwoThreadsOutOfEachOthersData) {
  constexpr int kIncrements = 100000;
  for (int round = 0; round < 8; ++round) {
    SpinLockWord lock{0};
    int counter = 0;  // deliberately plain: only the lock orders the two threads
    std::atomic<int> ready{0};
    auto work = [&] {
      ++ready;
      while (ready.load() < 2) {
      }
      for (int i = 0; i < kIncrements; ++i) {
        AcquireSpinLock(&lock);
        ++counter;
        ReleaseSpinLock(&lock);
      }
    };
    std::thread other(work);
    work();
    other.join();
    ASSERT_EQ(counter, 2 * kIncrements) << "round " << round;
    EXPECT_EQ(lock.load(), 0u);
  }
}

// The timer thread only tries the lock and skips its work when it is held.
SpinLockWord timerLock{0};
int sharedCounter = 0;
std::atomic<int> timerTaken{0};
std::atomic<int> timerSkipped{0};
void TryFromTimer(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
  if (!TryAcquireSpinLock(&timerLock)) {
    ++timerSkipped;
    return;
  }
  ++sharedCounter;
  ReleaseSpinLock(&timerLock);
  ++timerTaken;
}

TEST(SpinLock, TimerThreadTriesWhileTheMainThreadHolds) {
  sharedCounter = 0;
  timerTaken = 0;
  timerSkipped = 0;
  const uint32_t timer = host::timeSetEvent(1, 0, TryFromTimer, 0, host::TIME_PERIODIC);
  ASSERT_NE(timer, 0u);
  int mainIncrements = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((timerTaken < 20 || mainIncrements < 20000) && std::chrono::steady_clock::now() < deadline) {
    AcquireSpinLock(&timerLock);
    ++sharedCounter;
    ++mainIncrements;
    ReleaseSpinLock(&timerLock);
    if (mainIncrements % 64 == 0) std::this_thread::yield();
  }
  host::timeKillEvent(timer);  // waits for a running callback
  EXPECT_GE(timerTaken.load(), 20);
  EXPECT_EQ(sharedCounter, mainIncrements + timerTaken.load());
}

// ---- Random numbers ----------------------------------------------------------

class RandomTest : public ::testing::Test {
 protected:
  void SetUp() override { Restore(); }
  void TearDown() override { Restore(); }
  static void Restore() {
    LocalRandomState = LOCAL_RANDOM_INITIAL_STATE;
    SharedRandomState = 0;
    UseLocalRandom();
  }
};

// Worked by hand: s1 = s * 33 + 101, s2 = s1 * 33 + 101, result (s1 << 14) ^ (s2 >> 2).
// s = 6543:    s1 = 216020 (0x34BD4), s2 = 7128761;  0xD2F50000 ^ 0x001B31AE = 0xD2EE31AE
// s = 7128761: s1 = 235249214, s2 = 7763224163 mod 2^32 = 3468256867 -> 0x5421D998
TEST_F(RandomTest, LocalGeneratorStartsFromItsFixedState) {
  EXPECT_EQ(RandomVector, &NextLocalRandom);
  EXPECT_EQ(NextLocalRandom(), 0xD2EE31AEu);
  EXPECT_EQ(NextLocalRandom(), 0x5421D998u);
  EXPECT_EQ(LocalRandomState.load(), 3468256867u);
  EXPECT_EQ(GetSharedRandomState(), 0u);  // untouched by local draws
}

// s = 12345:    s1 = 407486 (0x637BE), s2 = 13447139; 0x8DEF8000 ^ 0x00334BF8 = 0x8DDCCBF8
// s = 13447139: s1 = 443755688, s2 = 1759035917 -> 0xD11C3083
// s = 1759035917 -> 0x4180E1AD, state 34703031
TEST_F(RandomTest, SeededSharedSequenceIgnoresLocalDraws) {
  SeedRandom(12345);
  EXPECT_EQ(GetSharedRandomState(), 12345u);
  EXPECT_EQ(NextLocalRandom(), 0x8DDCCBF8u);  // the local state was seeded too
  EXPECT_EQ(NextSharedRandom(), 0x8DDCCBF8u);
  for (int i = 0; i < 7; ++i) NextLocalRandom();
  EXPECT_EQ(NextSharedRandom(), 0xD11C3083u);
  EXPECT_EQ(GetSharedRandomState(), 1759035917u);
  EXPECT_EQ(NextSharedRandom(), 0x4180E1ADu);
  EXPECT_EQ(GetSharedRandomState(), 34703031u);
}

TEST_F(RandomTest, RandomVectorSelectsTheGenerator) {
  SeedRandom(12345);
  UseSharedRandom();
  EXPECT_EQ(RandomVector(), 0x8DDCCBF8u);
  EXPECT_EQ(GetSharedRandomState(), 13447139u);
  EXPECT_EQ(LocalRandomState.load(), 12345u);
  UseLocalRandom();
  EXPECT_EQ(RandomVector(), 0x8DDCCBF8u);
  EXPECT_EQ(LocalRandomState.load(), 13447139u);
  EXPECT_EQ(GetSharedRandomState(), 13447139u);
}

// Draws from two threads at once are exactly the single-threaded sequence,
// shared out: none lost, none repeated. Several rounds, since the threads
// overlap only while both are scheduled.
TEST_F(RandomTest, LocalDrawsFromTwoThreadsLoseNoStep) {
  constexpr int kDraws = 100000;
  constexpr int kRounds = 10;
  std::vector<uint32_t> expected;
  for (int i = 0; i < 2 * kDraws; ++i) expected.push_back(NextLocalRandom());
  std::sort(expected.begin(), expected.end());
  const uint32_t endState = LocalRandomState.load();

  for (int round = 0; round < kRounds; ++round) {
    Restore();
    std::atomic<int> ready{0};
    auto draw = [&](std::vector<uint32_t>& into) {
      into.reserve(kDraws);
      ++ready;
      while (ready.load() < 2) {
      }
      for (int i = 0; i < kDraws; ++i) into.push_back(NextLocalRandom());
    };
    std::vector<uint32_t> mine, theirs;
    std::thread other(draw, std::ref(theirs));
    draw(mine);
    other.join();

    ASSERT_EQ(LocalRandomState.load(), endState) << "round " << round;
    mine.insert(mine.end(), theirs.begin(), theirs.end());
    std::sort(mine.begin(), mine.end());
    ASSERT_TRUE(mine == expected) << "round " << round;  // no dump of the values
  }
}

}  // namespace
