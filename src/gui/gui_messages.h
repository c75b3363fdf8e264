// GUI messages: widgets never call their owners. They post a MessageId and an
// argument (normally themselves); the message stage of the frame looks the id
// up in the registry of message groups, high byte the group, low byte the
// handler, and calls the handler with the argument.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/result.h"

using MessageId = uint32_t;
constexpr MessageId NO_MESSAGE = 0xffffffffu;
constexpr uint32_t MESSAGE_GROUP_COUNT = 256;
constexpr uint32_t GUI_MESSAGE_QUEUE_ENTRIES = 16;

constexpr MessageId MakeMessageId(uint32_t group, uint32_t index) { return (group << 8) | (index & 0xff); }

struct GuiMessage {
  MessageId Id;
  uintptr_t Argument;  // the posting window, or a number
};

struct GuiMessageQueueRecord {
  GuiMessage Entries[GUI_MESSAGE_QUEUE_ENTRIES];
  uint32_t Count;
};
// Allocated by AllocateGuiMessageQueue; null before the window system starts.
extern GuiMessageQueueRecord* GuiMessageQueue;

using GuiMessageHandler = void (*)(uintptr_t argument);

// A group's table of handlers with its length, so that an index past the end
// or an empty entry is dropped instead of being called.
struct MessageGroupTable {
  const GuiMessageHandler* Handlers;
  uint32_t Count;
};
extern MessageGroupTable MessageGroupRegistry[MESSAGE_GROUP_COUNT];

// The window system's own group 0: 0 closes the argument's screen, 1 is the
// error box's OK routine.
constexpr uint32_t WINDOW_SYSTEM_GROUP = 0;
constexpr MessageId MESSAGE_CLOSE_SCREEN = MakeMessageId(WINDOW_SYSTEM_GROUP, 0);
constexpr MessageId MESSAGE_ERROR_BOX_OK = MakeMessageId(WINDOW_SYSTEM_GROUP, 1);
constexpr uint32_t WINDOW_SYSTEM_GROUP_ENTRIES = 2;
extern GuiMessageHandler WindowSystemGroup[WINDOW_SYSTEM_GROUP_ENTRIES];

// Fails (no error number, nothing stored) for a group of 256 or more. A later
// registration of a group replaces the earlier one.
Status RegisterMessageGroup(uint32_t group, const GuiMessageHandler* table, uint32_t count);
template <uint32_t N>
Status RegisterMessageGroup(uint32_t group, const GuiMessageHandler (&table)[N]) {
  return RegisterMessageGroup(group, table, N);
}

// Appends a message; NO_MESSAGE is ignored, and with 16 pending the new one
// is dropped without a report.
void QueueGuiMessage(MessageId id, uintptr_t argument);
template <class T>
void QueueGuiMessage(MessageId id, T* argument) {
  QueueGuiMessage(id, reinterpret_cast<uintptr_t>(argument));
}

// Removes every waiting message whose argument lies in [block, block + size):
// the block is about to be freed, and its handlers would read freed memory.
void DropGuiMessagesInto(const void* block, size_t size);

// Frame stage 4: handles every waiting message, including those the handlers
// post meanwhile, then lets go of the GuiLock.
void DispatchMessages();

Status AllocateGuiMessageQueue();
void FreeGuiMessageQueue();
// For tests: every group empty.
void ClearMessageGroups();
