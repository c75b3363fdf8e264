/*
 * Runs the host layer's semaphores, waits and threads against real threads. The test thread
 * releases a semaphore that a worker waits on, and both share one Handshake whose atomics carry
 * the results back. The live object count is read first and compared after each phase, so a leaked
 * handle shows up.
 */
#include "host/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct Handshake {
  host::SyncHandle semaphore;
  std::atomic<int> woken{0};
  std::atomic<bool> finished{false};
};

// A successful wait takes one count, so woken reaches 2 only if both waits succeed. finished is
// stored last, so a reader that sees it true also sees the final woken.
uint32_t WaitTwice(void* parameter) {
  auto* h = static_cast<Handshake*>(parameter);
  for (int i = 0; i < 2; ++i)
    if (host::MsgWaitForMultipleObjects(1, &h->semaphore, false, 5000, host::QS_NONE) == host::WAIT_OBJECT_0)
      h->woken.fetch_add(1);
  h->finished.store(true);
  return 0;
}

TEST(HostThreads, SemaphoreCountsUpToItsMaximumAndWaitsTimeOut) {
  EXPECT_EQ(host::CreateSemaphoreA(nullptr, 2, 1, nullptr), nullptr);
  EXPECT_EQ(host::CreateSemaphoreA(nullptr, 0, 0, nullptr), nullptr);
  host::SyncHandle semaphore = host::CreateSemaphoreA(nullptr, 0, 1, nullptr);
  ASSERT_NE(semaphore, nullptr);
  EXPECT_EQ(host::MsgWaitForMultipleObjects(1, &semaphore, false, 20, host::QS_NONE), host::WAIT_TIMEOUT);
  int32_t previous = -1;
  EXPECT_TRUE(host::ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(host::ReleaseSemaphore(semaphore, 1, nullptr)) << "past the maximum";
  // The earlier release left a count of 1, which this wait takes, so the next wait times out at
  // once.
  EXPECT_EQ(host::MsgWaitForMultipleObjects(1, &semaphore, false, 20, host::QS_NONE), host::WAIT_OBJECT_0);
  EXPECT_EQ(host::MsgWaitForMultipleObjects(1, &semaphore, false, 0, host::QS_NONE), host::WAIT_TIMEOUT);
  EXPECT_EQ(host::MsgWaitForMultipleObjects(2, &semaphore, false, 0, host::QS_NONE), host::WAIT_FAILED);
  EXPECT_EQ(host::MsgWaitForMultipleObjects(1, &semaphore, false, 0, 0xff), host::WAIT_FAILED);
  EXPECT_TRUE(host::CloseHandle(semaphore));
}

TEST(HostThreads, AThreadRunsOnAfterItsHandleIsClosedAndIsWokenByReleases) {
  const uint32_t live = host::LiveSyncObjectCount();
  Handshake h;
  h.semaphore = host::CreateSemaphoreA(nullptr, 0, 1, nullptr);
  uint32_t id = 0;
  host::SyncHandle thread = host::CreateThread(nullptr, 0, WaitTwice, &h, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_TRUE(host::CloseHandle(thread));
  // The maximum is 1, so the second release is refused until the worker has taken the first count.
  for (int i = 0; i < 2; ++i) {
    while (!host::ReleaseSemaphore(h.semaphore, 1, nullptr)) std::this_thread::sleep_for(1ms);
  }
  // The thread's handle is already closed, so its end is polled through the flag, for about 500 x
  // 10 ms = 5 s.
  for (int i = 0; i < 500 && !h.finished.load(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(h.finished.load());
  EXPECT_EQ(h.woken.load(), 2);
  host::CloseHandle(h.semaphore);
  EXPECT_EQ(host::LiveSyncObjectCount(), live);

  host::SetThreadCreationFails(true);
  EXPECT_EQ(host::CreateThread(nullptr, 0, WaitTwice, &h, 0, nullptr), nullptr);
  host::SetThreadCreationFails(false);
  EXPECT_EQ(host::LiveSyncObjectCount(), live);
}

}  // namespace
