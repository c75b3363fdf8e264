/*
 * Provides Windows-style threads and semaphores on top of pthreads and the standard library.
 * Threads and semaphores share one handle type, SyncObject, told apart by kind. Creating one
 * raises a live count and CloseHandle lowers it, so the count shows handles still open.
 */
#include "host/threads.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace host {

// A thread's object carries only its kind; count and maximum serve semaphores, with the mutex
// guarding count once the semaphore is in use.
struct SyncObject {
  enum class Kind { Thread, Semaphore } kind = Kind::Thread;
  // Semaphore state.
  std::mutex mutex;
  std::condition_variable released;
  int32_t count = 0;
  int32_t maximum = 0;
};

namespace {

std::atomic<bool> threadCreationFails{false};
std::atomic<uint32_t> liveObjects{0};
std::atomic<uint32_t> nextThreadId{1};

struct ThreadStart {
  LPTHREAD_START_ROUTINE routine;
  void* parameter;
};

void* RunThread(void* start) {
  // The new thread owns the start block: it copies it and frees it before running the routine,
  // which may run for long. It does not touch the SyncObject, so the handle can be closed while
  // the thread runs.
  const ThreadStart copy = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  copy.routine(copy.parameter);
  return nullptr;
}

SyncHandle NewObject(SyncObject::Kind kind) {
  SyncHandle object = new (std::nothrow) SyncObject;
  if (!object) return nullptr;
  object->kind = kind;
  liveObjects.fetch_add(1);
  return object;
}

}  // namespace

SyncHandle CreateThread(void*, size_t, LPTHREAD_START_ROUTINE routine, void* parameter, uint32_t,
                        uint32_t* threadId) {
  if (!routine || threadCreationFails.load()) return nullptr;
  SyncHandle handle = NewObject(SyncObject::Kind::Thread);
  auto* start = new (std::nothrow) ThreadStart{routine, parameter};
  // Either allocation may have failed. Deleting null does nothing and CloseHandle returns false
  // for it, so one path cleans up both cases.
  if (!handle || !start) {
    delete start;
    CloseHandle(handle);
    return nullptr;
  }
  pthread_t thread;
  if (pthread_create(&thread, nullptr, RunThread, start) != 0) {
    // No thread started to take over the block, so it is freed here.
    delete start;
    CloseHandle(handle);
    return nullptr;
  }
  pthread_detach(thread);  // the handle never joins: the game closes it at once
  if (threadId) *threadId = nextThreadId.fetch_add(1);
  return handle;
}

SyncHandle CreateSemaphoreA(void*, int32_t initialCount, int32_t maximumCount, const char*) {
  if (maximumCount < 1 || initialCount < 0 || initialCount > maximumCount) return nullptr;
  SyncHandle semaphore = NewObject(SyncObject::Kind::Semaphore);
  if (!semaphore) return nullptr;
  semaphore->count = initialCount;
  semaphore->maximum = maximumCount;
  return semaphore;
}

bool ReleaseSemaphore(SyncHandle semaphore, int32_t releaseCount, int32_t* previousCount) {
  if (!semaphore || semaphore->kind != SyncObject::Kind::Semaphore || releaseCount < 1) return false;
  {
    std::lock_guard guard(semaphore->mutex);
    // Written as a subtraction so that a large releaseCount cannot overflow. At count 4 of 5,
    // releasing 2 is refused and the count stays 4.
    if (releaseCount > semaphore->maximum - semaphore->count) return false;
    if (previousCount) *previousCount = semaphore->count;
    semaphore->count += releaseCount;
  }
  // Wakes all waiters because several units may have been released; those that find the count back
  // at 0 wait on.
  semaphore->released.notify_all();
  return true;
}

uint32_t MsgWaitForMultipleObjects(uint32_t count, const SyncHandle* handles, bool, uint32_t milliseconds,
                                   uint32_t wakeMask) {
  // Supports one semaphore and no message waiting; other requests fail at once.
  if (count != 1 || !handles || wakeMask != QS_NONE) return WAIT_FAILED;
  SyncHandle semaphore = handles[0];
  if (!semaphore || semaphore->kind != SyncObject::Kind::Semaphore) return WAIT_FAILED;
  std::unique_lock lock(semaphore->mutex);
  // The predicate is checked before sleeping and after each wake-up, so an earlier release is not
  // missed and a spurious wake-up is ignored. With 0 milliseconds this is a poll.
  if (!semaphore->released.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                    [semaphore] { return semaphore->count > 0; }))
    return WAIT_TIMEOUT;
  // Still under the lock, so one unit goes to one waiter.
  --semaphore->count;
  return WAIT_OBJECT_0;
}

// Deletes the object at once, so no other thread may still be using the handle.
bool CloseHandle(SyncHandle object) {
  if (!object) return false;
  delete object;
  liveObjects.fetch_sub(1);
  return true;
}

void SetThreadCreationFails(bool fails) { threadCreationFails.store(fails); }
uint32_t LiveSyncObjectCount() { return liveObjects.load(); }

}  // namespace host
