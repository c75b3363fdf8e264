#include "host/winmm.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "host/virtual_clock.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
  uint32_t periodMs;
  TIMECALLBACK callback;
  uintptr_t user;
  bool periodic;
  Clock::time_point due;
};

// Never destroyed: the timer thread may outlive static destruction at exit.
struct TimerService {
  std::mutex mutex;
  std::condition_variable changed;    // timers added or removed
  std::condition_variable callbackDone;
  std::map<uint32_t, Timer> timers;   // ordered by id: deterministic order on a tie
  uint32_t nextId = 1;
  uint32_t runningId = 0;             // timer whose callback runs now
  std::thread thread;
  std::thread::id threadId;
  uint32_t generation = 0;           // a thread runs while its generation is current
};

TimerService& Service() {
  static TimerService* service = new TimerService;
  return *service;
}

void TimerThread(uint32_t generation) {
  TimerService& s = Service();
  std::unique_lock lock(s.mutex);
  while (s.generation == generation) {
    if (s.timers.empty()) {
      s.changed.wait(lock);
      continue;
    }
    auto next = s.timers.begin();
    for (auto it = s.timers.begin(); it != s.timers.end(); ++it)
      if (it->second.due < next->second.due) next = it;
    const Clock::time_point due = next->second.due;
    if (Clock::now() < due) {
      s.changed.wait_until(lock, due);
      continue;
    }
    const uint32_t id = next->first;
    Timer timer = next->second;
    if (timer.periodic) {
      // Keep the period's phase; after a long stall, skip the missed calls.
      next->second.due += std::chrono::milliseconds(timer.periodMs);
      if (next->second.due < Clock::now()) next->second.due = Clock::now() + std::chrono::milliseconds(timer.periodMs);
    } else {
      s.timers.erase(next);
    }
    s.runningId = id;
    lock.unlock();
    timer.callback(id, 0, timer.user, 0, 0);
    lock.lock();
    s.runningId = 0;
    s.callbackDone.notify_all();
  }
}

// Virtual time: the timers wait in the same map with virtual due times and
// run on the thread that waits; no timer thread is started.
std::chrono::milliseconds VirtualDue(uint32_t periodMs) {
  return std::chrono::milliseconds(VirtualNowMs() + periodMs);
}

bool NextVirtualDue(uint64_t& dueMs) {
  TimerService& s = Service();
  std::lock_guard lock(s.mutex);
  if (s.timers.empty()) return false;
  Clock::time_point first = s.timers.begin()->second.due;
  for (const auto& [id, timer] : s.timers)
    if (timer.due < first) first = timer.due;
  dueMs = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(first.time_since_epoch()).count());
  return true;
}

void RunVirtualDue(uint64_t nowMs) {
  TimerService& s = Service();
  const Clock::time_point now{std::chrono::milliseconds(nowMs)};
  std::unique_lock lock(s.mutex);
  for (;;) {
    auto next = s.timers.end();
    for (auto it = s.timers.begin(); it != s.timers.end(); ++it)
      if (it->second.due <= now && (next == s.timers.end() || it->second.due < next->second.due)) next = it;
    if (next == s.timers.end() || s.runningId != 0) return;
    const uint32_t id = next->first;
    Timer timer = next->second;
    if (timer.periodic) {
      next->second.due += std::chrono::milliseconds(timer.periodMs);
    } else {
      s.timers.erase(next);
    }
    s.runningId = id;
    s.threadId = std::this_thread::get_id();
    lock.unlock();
    timer.callback(id, 0, timer.user, 0, 0);
    lock.lock();
    s.runningId = 0;
    s.threadId = {};
  }
}

}  // namespace

uint32_t timeSetEvent(uint32_t periodMs, uint32_t, TIMECALLBACK callback, uintptr_t user, uint32_t flags) {
  if (callback == nullptr || periodMs == 0) return 0;
  TimerService& s = Service();
  if (VirtualTimeOn()) {
    std::lock_guard lock(s.mutex);
    SetVirtualTimerHooks(NextVirtualDue, RunVirtualDue);
    const uint32_t id = s.nextId++;
    if (s.nextId == 0) s.nextId = 1;
    s.timers[id] = Timer{periodMs, callback, user, (flags & TIME_PERIODIC) != 0, Clock::time_point{VirtualDue(periodMs)}};
    return id;
  }
  std::lock_guard lock(s.mutex);
  if (!s.thread.joinable()) {
    s.thread = std::thread(TimerThread, ++s.generation);
    s.threadId = s.thread.get_id();
  }
  const uint32_t id = s.nextId++;
  if (s.nextId == 0) s.nextId = 1;
  s.timers[id] = Timer{periodMs, callback, user, (flags & TIME_PERIODIC) != 0,
                       Clock::now() + std::chrono::milliseconds(periodMs)};
  s.changed.notify_all();
  return id;
}

uint32_t timeKillEvent(uint32_t timerId) {
  TimerService& s = Service();
  std::thread finished;
  {
    std::unique_lock lock(s.mutex);
    const bool known = s.timers.erase(timerId) != 0;
    if (!known && s.runningId != timerId) return 97;  // no such timer
    const bool fromTimerThread = std::this_thread::get_id() == s.threadId;
    if (VirtualTimeOn()) return 0;  // callbacks run on the waiting thread: none runs now elsewhere
    if (!fromTimerThread) s.callbackDone.wait(lock, [&] { return s.runningId != timerId; });
    // The last timer gone: let the thread end, so no thread outlives its use.
    if (s.timers.empty() && !fromTimerThread && s.runningId == 0 && s.thread.joinable()) {
      ++s.generation;
      s.changed.notify_all();
      finished = std::move(s.thread);
    } else {
      s.changed.notify_all();
    }
  }
  if (finished.joinable()) finished.join();
  return 0;
}

uint32_t mciSendCommandA(uint32_t, uint32_t, uintptr_t, uintptr_t) { return 0; }

bool OnTimerThread() { return std::this_thread::get_id() == Service().threadId; }

uint32_t ActiveTimerCount() {
  TimerService& s = Service();
  std::lock_guard lock(s.mutex);
  return uint32_t(s.timers.size());
}

}  // namespace host
