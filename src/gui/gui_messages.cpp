/*
 * Keeps waiting messages in one fixed array, oldest at index 0, and a registry of handler tables
 * by group. Posting only appends; the handlers run later, in DispatchMessages, one at a time and
 * in posting order. AllocateGuiMessageQueue has to succeed first, since posts made while the queue
 * pointer is null are dropped.
 */
#include "gui/gui_messages.h"

#include <cstring>

#include "gui/error_box.h"
#include "gui/frame_loop.h"
#include "gui/window_records.h"
#include "platform/kernel_vectors.h"

GuiMessageQueueRecord* GuiMessageQueue = nullptr;
MessageGroupTable MessageGroupRegistry[MESSAGE_GROUP_COUNT] = {};

namespace {

void CloseScreenMessage(uintptr_t argument) {
  if (argument != 0) IgnoreFailure(CloseScreen(reinterpret_cast<WindowRecord*>(argument)));
}

}  // namespace

GuiMessageHandler WindowSystemGroup[WINDOW_SYSTEM_GROUP_ENTRIES] = {CloseScreenMessage, ErrorBoxOk};

Status RegisterMessageGroup(uint32_t group, const GuiMessageHandler* table, uint32_t count) {
  if (group >= MESSAGE_GROUP_COUNT) return Status{true, 0, nullptr};
  // A null table is stored with count 0, which leaves the group empty whatever count was passed.
  MessageGroupRegistry[group] = {table, table ? count : 0};
  return Success();
}

void QueueGuiMessage(MessageId id, uintptr_t argument) {
  if (id == NO_MESSAGE || GuiMessageQueue == nullptr) return;
  if (GuiMessageQueue->Count >= GUI_MESSAGE_QUEUE_ENTRIES) return;
  GuiMessageQueue->Entries[GuiMessageQueue->Count++] = {id, argument};
}

void DispatchMessages() {
  KernelVectors.LockVectors.AcquireSpinLock(GuiLock);
  // The count is read again after every handler, so posts made by handlers
  // are handled in this same stage, after those already waiting.
  while (GuiMessageQueue && GuiMessageQueue->Count > 0) {
    // Copied out because the shift below overwrites entry 0, and because the handler may post into
    // the queue or free it while it runs.
    const GuiMessage message = GuiMessageQueue->Entries[0];
    --GuiMessageQueue->Count;
    std::memmove(&GuiMessageQueue->Entries[0], &GuiMessageQueue->Entries[1],
                 GuiMessageQueue->Count * sizeof(GuiMessage));
    // Ids outside every table (an unregistered group, an index past its
    // table, an empty entry) are dropped.
    const uint32_t group = message.Id >> 8, index = message.Id & 0xff;
    // The id is 32 bits wide, so the group can exceed the registry: 0x10000 gives group 256 and is
    // dropped, while 0x0001 gives group 0, index 1.
    if (group >= MESSAGE_GROUP_COUNT) continue;
    const MessageGroupTable& table = MessageGroupRegistry[group];
    if (table.Handlers == nullptr || index >= table.Count || table.Handlers[index] == nullptr) continue;
    table.Handlers[index](message.Argument);
  }
  KernelVectors.LockVectors.ReleaseSpinLockAndCall(GuiIdleHook, GuiLock);
}

Status AllocateGuiMessageQueue() {
  if (GuiMessageQueue) return Success();
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(sizeof(GuiMessageQueueRecord));
  if (block.Failed()) return Status(block);
  GuiMessageQueue = static_cast<GuiMessageQueueRecord*>(block.value);
  // Entries stay unset, as only those below Count are read.
  GuiMessageQueue->Count = 0;
  return Success();
}

void FreeGuiMessageQueue() {
  if (GuiMessageQueue) IgnoreFailure(KernelVectors.MemoryVectors.Free(GuiMessageQueue));
  // Null makes later posts drop, ends a running dispatch loop and lets the queue be allocated
  // anew.
  GuiMessageQueue = nullptr;
}

void ClearMessageGroups() {
  for (MessageGroupTable& table : MessageGroupRegistry) table = {};
}
