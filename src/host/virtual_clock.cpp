#include "host/virtual_clock.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace host {
namespace {

constexpr uint32_t DEFAULT_FRAME_MS = 10;

struct VirtualClock {
  std::once_flag read;
  bool on = false;
  uint32_t frameMs = DEFAULT_FRAME_MS;
  std::atomic<uint64_t> nowMs{0};
  VirtualDueQuery nextDue = nullptr;
  VirtualRunDue runDue = nullptr;
};
VirtualClock Clock;

void ReadSwitches() {
  std::call_once(Clock.read, [] {
    const char* on = std::getenv("VOSTRAK_HOST_VIRTUAL_TIME");
    Clock.on = on != nullptr && std::strcmp(on, "1") == 0;
    if (const char* frame = std::getenv("VOSTRAK_HOST_FRAME_MS"); frame != nullptr) {
      const long ms = std::strtol(frame, nullptr, 10);
      if (ms > 0 && ms <= 1000) Clock.frameMs = uint32_t(ms);
    }
  });
}

}  // namespace

bool VirtualTimeOn() {
  ReadSwitches();
  return Clock.on;
}

uint64_t VirtualNowMs() { return Clock.nowMs.load(); }

uint32_t VirtualFrameMs() {
  ReadSwitches();
  return Clock.frameMs;
}

void SetVirtualTimerHooks(VirtualDueQuery nextDue, VirtualRunDue runDue) {
  Clock.nextDue = nextDue;
  Clock.runDue = runDue;
}

void VirtualWait(uint32_t ms) {
  uint64_t end = Clock.nowMs.load() + ms;
  uint64_t due = 0;
  // The clock stops at the next due timer, never going back.
  if (Clock.nextDue != nullptr && Clock.nextDue(due) && due < end) end = std::max(due, Clock.nowMs.load());
  Clock.nowMs.store(end);
  if (Clock.runDue != nullptr) Clock.runDue(end);
}

}  // namespace host
