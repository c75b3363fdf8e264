// Stand-in for the kernel's thread and semaphore calls the movie reader uses:
// create a thread, create and release a semaphore, wait on it with a timeout,
// close the handles. POSIX threads, a mutex and a condition variable underneath.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// A thread or a semaphore. Kept apart from file handles, so that closing one
// can never reach the other's table.
struct SyncObject;
using SyncHandle = SyncObject*;

using LPTHREAD_START_ROUTINE = uint32_t (*)(void* parameter);

constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 0x102;
constexpr uint32_t WAIT_FAILED = 0xffffffffu;
constexpr uint32_t QS_NONE = 0;  // wake on no message type

// Starts `routine(parameter)` on a thread of its own; null when it cannot.
// Attributes, stack size and flags are taken as the game passes them (null, 0, 0).
SyncHandle CreateThread(void* attributes, size_t stackSize, LPTHREAD_START_ROUTINE routine, void* parameter,
                        uint32_t flags, uint32_t* threadId);

// Null when the counts are invalid (initial above maximum, maximum below 1).
SyncHandle CreateSemaphoreA(void* attributes, int32_t initialCount, int32_t maximumCount, const char* name);
// False (count unchanged) when the release would pass the maximum.
bool ReleaseSemaphore(SyncHandle semaphore, int32_t releaseCount, int32_t* previousCount);

// Waits for one semaphore (count 1, waitAll ignored), taking one unit of it:
// WAIT_OBJECT_0, or WAIT_TIMEOUT after `milliseconds`. This process has no
// message queue that could wake a worker thread, so `wakeMask` must be
// QS_NONE; anything else, or another count, is WAIT_FAILED.
uint32_t MsgWaitForMultipleObjects(uint32_t count, const SyncHandle* handles, bool waitAll, uint32_t milliseconds,
                                   uint32_t wakeMask);

// Closing a thread's handle leaves the thread running. A semaphore must not be
// closed while a thread waits on it.
bool CloseHandle(SyncHandle object);

// For tests: make the next CreateThread calls fail (until cleared), and the
// number of live thread and semaphore objects.
void SetThreadCreationFails(bool fails);
uint32_t LiveSyncObjectCount();

}  // namespace host
