#include "host/virtual_clock.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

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

// "shared:<name>": the instances of one test keep their clocks within
// SHARED_WINDOW_MS of each other through a small table in shared memory, so
// a peer that the machine's load holds back in real time is never late in
// virtual time by more than that (keep-alives count in seconds). A slot
// whose process is gone no longer holds the others.
constexpr uint32_t SHARED_SLOTS = 16;
constexpr uint64_t SHARED_WINDOW_MS = 100;
struct SharedSlot {
  int32_t pid;
  uint32_t unused;
  uint64_t nowMs;
};
SharedSlot* SharedTable = nullptr;
SharedSlot* OwnSlot = nullptr;

bool ProcessAlive(int32_t pid) {
  if (pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH)) return false;
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return false;
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  const char* state = read ? std::strrchr(line, ')') : nullptr;
  return state == nullptr || (state[1] == ' ' && state[2] != 'Z' && state[2] != 'X');
}

void ReleaseSharedSlot() {
  if (OwnSlot != nullptr) __atomic_store_n(&OwnSlot->pid, 0, __ATOMIC_SEQ_CST);
}

void OpenSharedClock(const char* name) {
  std::string path = "/dev/shm/vostrak-clock-";
  for (const char* c = name; *c != 0; ++c)
    path += (std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' || *c == '_') ? *c : '_';
  const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  if (fd < 0) return;
  if (ftruncate(fd, sizeof(SharedSlot) * SHARED_SLOTS) != 0) {
    close(fd);
    return;
  }
  void* map = mmap(nullptr, sizeof(SharedSlot) * SHARED_SLOTS, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return;
  SharedTable = static_cast<SharedSlot*>(map);
  const int32_t self = int32_t(getpid());
  for (uint32_t i = 0; i < SHARED_SLOTS && OwnSlot == nullptr; ++i) {
    int32_t holder = __atomic_load_n(&SharedTable[i].pid, __ATOMIC_SEQ_CST);
    if (ProcessAlive(holder)) continue;
    if (!__atomic_compare_exchange_n(&SharedTable[i].pid, &holder, self, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
      continue;
    __atomic_store_n(&SharedTable[i].nowMs, 0, __ATOMIC_SEQ_CST);
    OwnSlot = &SharedTable[i];
  }
  if (OwnSlot != nullptr) std::atexit(ReleaseSharedSlot);
}

// The furthest the own clock may go: the slowest live peer plus the window.
uint64_t SharedLimit(uint64_t wanted) {
  if (OwnSlot == nullptr) return wanted;
  for (;;) {
    uint64_t least = UINT64_MAX;
    for (uint32_t i = 0; i < SHARED_SLOTS; ++i) {
      SharedSlot& slot = SharedTable[i];
      if (&slot == OwnSlot) continue;
      const int32_t pid = __atomic_load_n(&slot.pid, __ATOMIC_SEQ_CST);
      const uint64_t peer = __atomic_load_n(&slot.nowMs, __ATOMIC_SEQ_CST);
      // Only a peer that would hold this clock back is asked whether it still lives.
      if (pid == 0 || peer >= least || (wanted > peer + SHARED_WINDOW_MS && !ProcessAlive(pid))) continue;
      least = peer;
    }
    if (least == UINT64_MAX || wanted <= least + SHARED_WINDOW_MS) return wanted;
    const uint64_t now = Clock.nowMs.load();
    if (least + SHARED_WINDOW_MS > now) return least + SHARED_WINDOW_MS;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the others catch up
  }
}

void ReadSwitches() {
  std::call_once(Clock.read, [] {
    const char* on = std::getenv("VOSTRAK_HOST_VIRTUAL_TIME");
    Clock.on = on != nullptr && (std::strcmp(on, "1") == 0 || std::strncmp(on, "shared:", 7) == 0);
    if (on != nullptr && std::strncmp(on, "shared:", 7) == 0 && on[7] != 0) OpenSharedClock(on + 7);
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
  end = std::max(SharedLimit(end), Clock.nowMs.load());
  Clock.nowMs.store(end);
  if (OwnSlot != nullptr) __atomic_store_n(&OwnSlot->nowMs, end, __ATOMIC_SEQ_CST);
  if (Clock.runDue != nullptr) Clock.runDue(end);
}

}  // namespace host
