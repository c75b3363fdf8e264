// The host's process, thread and message calls that the subsystems above
// platform use (the movie reader's thread and semaphore, the priority class
// around its stop, the idle wait of a frame loop): they reach the host only
// through this table, filled with the host's routines at definition.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/kernel.h"
#include "host/threads.h"

struct SystemVectorTable {
  host::SyncHandle (*CreateThread)(void* attributes, size_t stackSize, host::LPTHREAD_START_ROUTINE routine,
                                   void* parameter, uint32_t flags, uint32_t* threadId);
  host::SyncHandle (*CreateSemaphoreA)(void* attributes, int32_t initialCount, int32_t maximumCount,
                                       const char* name);
  bool (*ReleaseSemaphore)(host::SyncHandle semaphore, int32_t releaseCount, int32_t* previousCount);
  uint32_t (*MsgWaitForMultipleObjects)(uint32_t count, const host::SyncHandle* handles, bool waitAll,
                                        uint32_t milliseconds, uint32_t wakeMask);
  bool (*CloseHandle)(host::SyncHandle object);
  host::HANDLE (*GetCurrentProcess)();
  bool (*SetPriorityClass)(host::HANDLE process, uint32_t priorityClass);
  void (*WaitForMessages)(uint32_t maxMs);  // idle until input may be waiting
};
extern SystemVectorTable SystemVectors;
