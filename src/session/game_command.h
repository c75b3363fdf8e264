// A game command: 16 bytes, the same in memory and on the wire.
#pragma once

#include <cstdint>

#include "platform/bytes.h"
#include "world/player_records.h"

constexpr uint32_t GAME_COMMAND_BYTES = 16;

struct GameCommand {
  uint32_t Word;  // command id << 8 | participant index of the poster
  uint32_t A, B, C;
};
static_assert(sizeof(GameCommand) == GAME_COMMAND_BYTES);

inline uint32_t CommandId(const GameCommand& c) { return c.Word >> 8; }
inline uint32_t CommandParticipant(const GameCommand& c) { return c.Word & 0xff; }

inline GameCommand ReadGameCommand(const uint8_t* p) {
  return {ReadU32(p), ReadU32(p + 4), ReadU32(p + 8), ReadU32(p + 12)};
}
inline void WriteGameCommand(uint8_t* p, const GameCommand& c) {
  WriteU32(p, c.Word);
  WriteU32(p + 4, c.A);
  WriteU32(p + 8, c.B);
  WriteU32(p + 12, c.C);
}

// The queue of commands this machine posted for the next turns.
constexpr uint32_t GAME_COMMAND_QUEUE_CAPACITY = 16;
struct GameCommandQueueRecord {
  GameCommand Commands[GAME_COMMAND_QUEUE_CAPACITY];
  uint32_t End;
};
extern GameCommandQueueRecord GameCommandQueue;

// Appends {id << 8 | LocalPlayerIndex, a, b, c}; a full queue drops it.
void PostCommand(uint32_t a, uint32_t b, uint32_t c, uint32_t id);
// The oldest command into a turn entry's 16 bytes; word 0 when none is queued.
void PopCommand(uint8_t* destination);
// Network games: a queued command of this machine with the id carries the value.
bool IsCommandQueued(uint32_t id, uint32_t value);
// Emptied at level start and end, so no command outlives its level.
void ClearCommandQueue();

// The posting rule: queued in a network game, else executed at once for the
// local participant.
void IssueCommand(uint32_t a, uint32_t b, uint32_t c, uint32_t id);
// Runs the handler of the command's id for its participant. Unknown ids,
// participants without a state record and arguments the participant may not
// use do nothing.
void ExecuteGameCommand(const GameCommand& command);
using GameCommandHandler = void (*)(uint32_t a, uint32_t b, uint32_t c, uint32_t participant);
// The handler of an id, null when the id has none.
GameCommandHandler FindCommandHandler(uint32_t id);
// The ids whose bodies belong to the user interface (selection, orders, the
// editor) get their handlers from it at start-up; false for an id not in the table.
bool InstallCommandHandler(uint32_t id, GameCommandHandler handler);

// Command ids.
enum : uint32_t {
  CMD_PLAYER_QUIT = 0x150,
  CMD_CHANGE_GAME_FLAGS = 0x310,
  CMD_SET_LAG_FLAG = 0x340,
  CMD_TOGGLE_PAUSE_VOTE = 0x370,
  CMD_CHANGE_GAME_SPEED = 0x3f0,
  CMD_PLAYER_DONE = 0x470,
  CMD_PLAYER_READY = 0x550,
  CMD_ADVANCE_RELATION = 0x660,
  CMD_REVERT_RELATION = 0x7e0,
  CMD_SELECT_ALL_FACTORIES = 0x8f0,
  CMD_SELECT_UNIT = 0x9a0,
  CMD_CONTROL_GROUP = 0xbe0,
  CMD_QUEUE_PRODUCTION = 0xfe0,
  CMD_CANCEL_PRODUCTION = 0x1030,
  CMD_TAKE_PLACEMENT_ITEM = 0x12d0,
  CMD_PLACE_HELD_ITEM = 0x13a0,
  CMD_RETURN_HELD_ITEM = 0x14f0,
  CMD_SELL_PLACEMENT_ITEM = 0x1570,
  CMD_SELECT_BUILDING = 0x1620,
  CMD_FOCUS_MODULE = 0x16b0,
  CMD_START_RESEARCH = 0x1700,
  CMD_SET_MESSAGE_RECIPIENTS = 0x1770,
  CMD_APPEND_MESSAGE_TEXT = 0x17a0,
  CMD_DELIVER_MESSAGE = 0x1810,
  CMD_TOGGLE_EDITOR_MODE = 0x18c0,
};

// Mode bits of CMD_PLAYER_QUIT.
constexpr uint32_t QUIT_GIVE_UP = 1;
constexpr uint32_t QUIT_GAME_ENDS = 2;

// Bodies the computer player calls directly, without the participant checks.
void AdvanceRelation(uint32_t x, uint32_t y);
void RevertRelation(uint32_t x, uint32_t y);
void QueueProduction(uint32_t player, uint32_t armyId, uint32_t count);
void CancelProduction(uint32_t player, uint32_t armyId, uint32_t count);

// What the commands tell the user interface and the later parts of the
// session; the defaults do nothing.
struct CommandUpcalls {
  void (*RefreshInfoPanel)();
  void (*RefreshBuildList)();
  void (*RefreshPlacementList)();
  void (*ShowPlacementPreview)(uint32_t armyId);  // 0 ends the preview
  void (*EnableCommand)(uint32_t command, bool enabled);
  void (*ShowResearchPage)();
  void (*AddMessageLogText)(uint32_t textId, const char16_t* parameter0, const char16_t* parameter1);
  void (*LeaveNetworkPlay)();
  void (*FreeCampaignImage)();
};
extern CommandUpcalls CommandCalls;

constexpr uint32_t CONTINUE_COMMAND = 0x101b;
constexpr uint32_t TEXT_PLAYER_LEFT = 0xff08;
constexpr uint32_t TEXT_CHAT_MESSAGE = 0xff07;
