/*
 * Runs the timer service on real time: routines are started at a rate, counted through atomics as
 * the timer thread calls them, and stopped again. The slots in TimerSlots and the host's count of
 * active timers show what started. InitTimerService has to follow the resolving of imports, and
 * each fixture case must end with no host timer left.
 */
#include "platform/timers.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "host/winmm.h"
#include "platform/startup_services.h"

namespace {

using namespace std::chrono_literals;

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ResolveStaticImports().Ok());
    InitTimerService();
  }
  void TearDown() override {
    StopAllTimers();
    EXPECT_EQ(host::ActiveTimerCount(), 0u);
  }
};

// One counter per routine. A routine takes no argument that could tell timers apart, so the
// template makes 40 separate functions with 40 addresses, more than there are slots.
std::array<std::atomic<int>, 40> calls;
template <size_t N>
void Count() {
  calls[N].fetch_add(1);
}
template <size_t... N>
constexpr std::array<TimerRoutine, sizeof...(N)> MakeRoutines(std::index_sequence<N...>) {
  return {Count<N>...};
}
constexpr auto routines = MakeRoutines(std::make_index_sequence<40>());

// Polls for about two seconds at most, so a slow machine delays a test instead of failing it.
bool WaitFor(const std::atomic<int>& counter, int atLeast) {
  for (int i = 0; i < 400 && counter.load() < atLeast; ++i) std::this_thread::sleep_for(5ms);
  return counter.load() >= atLeast;
}

TEST(TimerPeriod, IsAThousandDividedByTheRateRoundedDown) {
  // 1000 / 64 is 15.6 and gives 15; 1000 / 80 is 12.5 and gives 12.
  const std::pair<uint32_t, uint32_t> cases[] = {{10, 100}, {20, 50}, {64, 15}, {80, 12},
                                                 {125, 8},  {256, 3}, {1000, 1}, {1, 1000}};
  for (const auto& [rate, period] : cases) EXPECT_EQ(TimerPeriodMs(rate), period) << rate << " Hz";
}

TEST_F(TimerTest, RoutinesRunOnTheTimerThread) {
  // Static because a lambda with captures does not convert to a plain function pointer.
  static std::atomic<bool> onTimerThread{false};
  static std::atomic<int> ticks{0};
  ticks = 0;
  KernelVectors.TimerVectors.StartTimer(500, [] {
    onTimerThread = host::OnTimerThread();
    ticks.fetch_add(1);
  });
  ASSERT_TRUE(WaitFor(ticks, 3));
  EXPECT_TRUE(onTimerThread.load());
}

TEST_F(TimerTest, ThirtyThirdTimerDoesNotStartAndTheOthersKeepRunning) {
  for (auto& c : calls) c = 0;
  // The first 32 starts fill the slots in order; the 33rd finds none free and is dropped without a
  // report.
  for (uint32_t i = 0; i < 33; ++i) StartTimer(1000, routines[i]);
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(TimerSlots[i].routine.load(), routines[i]);
  ASSERT_TRUE(WaitFor(calls[31], 3));
  ASSERT_TRUE(WaitFor(calls[0], 3));
  EXPECT_EQ(calls[32].load(), 0);
  EXPECT_EQ(host::ActiveTimerCount(), 32u);
}

TEST_F(TimerTest, StoppingAnUnknownRoutineChangesNothing) {
  for (auto& c : calls) c = 0;
  StartTimer(1000, routines[0]);
  StopTimer(routines[1]);
  EXPECT_EQ(TimerSlots[0].routine.load(), routines[0]);
  EXPECT_TRUE(WaitFor(calls[0], 2));
}

TEST_F(TimerTest, TheSameRoutineTwiceTakesTwoSlotsAndStopEndsTheFirst) {
  StartTimer(100, routines[5]);
  StartTimer(100, routines[5]);
  StopTimer(routines[5]);
  // The first slot is left empty and the second does not move down.
  EXPECT_EQ(TimerSlots[0].routine.load(), nullptr);
  EXPECT_EQ(TimerSlots[1].routine.load(), routines[5]);
  EXPECT_EQ(host::ActiveTimerCount(), 1u);
}

TEST_F(TimerTest, StopWaitsForARunningCallback) {
  static std::atomic<bool> inside{false};
  static std::atomic<bool> finished{false};
  inside = false;
  finished = false;
  const TimerRoutine slow = [] {
    inside = true;
    std::this_thread::sleep_for(150ms);
    finished = true;
  };
  StartTimer(1000, slow);
  // StopTimer must meet a callback that is already inside its sleep; otherwise there would be
  // nothing to wait for.
  for (int i = 0; i < 400 && !inside.load(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(inside.load());
  StopTimer(slow);
  EXPECT_TRUE(finished.load());  // the callback ended before StopTimer returned
  finished = false;
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(finished.load());  // and it is never called again
}

TEST_F(TimerTest, RatesOutsideOneToAThousandAreDropped) {
  // A rate of 0 has no period, and 1000 / 1001 rounds down to a period of 0 ms.
  StartTimer(0, routines[2]);
  StartTimer(1001, routines[2]);
  EXPECT_EQ(TimerSlots[0].routine.load(), nullptr);
  EXPECT_EQ(host::ActiveTimerCount(), 0u);
}

}  // namespace
