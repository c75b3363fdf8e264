/*
 * Fills the call table with host routines at definition, so no start routine must run first;
 * entries have to follow the struct's member order.
 */
#include "platform/system_vectors.h"

#include "host/window.h"

SystemVectorTable SystemVectors = {
    .CreateThread = host::CreateThread,
    .CreateSemaphoreA = host::CreateSemaphoreA,
    .ReleaseSemaphore = host::ReleaseSemaphore,
    .MsgWaitForMultipleObjects = host::MsgWaitForMultipleObjects,
    .CloseHandle = host::CloseHandle,
    .GetCurrentProcess = host::GetCurrentProcess,
    .SetPriorityClass = host::SetPriorityClass,
    .WaitForMessages = host::WaitForMessages,
};
