// Menu commands: every front-end action that the machines of a network game
// must share. Outside a network game a command's handler runs at once for the
// local player; in one it waits in the queue until the lobby protocol sends it
// in a menu turn, and every machine runs the same commands in the same order.
#pragma once

#include <cstdint>

#include "session/game_command.h"
#include "session/net/net_peers.h"

enum : uint32_t {
  MENU_CMD_FRONT_END_READY = 0x160,
  MENU_CMD_BRIEFING_READY = 0x270,
  MENU_CMD_LEAVE_BRIEFING = 0x350,
  MENU_CMD_SET_STRENGTH = 0x390,
  MENU_CMD_DROP_CAMPAIGN = 0x3b0,
  MENU_CMD_FIELD_RECEIVED = 0x3f0,
  MENU_CMD_TOGGLE_SLOT_OPTIONS = 0x440,
  MENU_CMD_LEVEL_RECEIVED = 0x4a0,
  MENU_CMD_SEND_FIELD = 0x4f0,
  MENU_CMD_CYCLE_SLOT_OPTION = 0x6e0,
  MENU_CMD_TOGGLE_SLOT = 0x780,
  MENU_CMD_TAKE_SLOT = 0x7e0,
  MENU_CMD_SLOTS_READY = 0x8b0,
  MENU_CMD_LEVEL_IMAGE_RECEIVED = 0x960,
  MENU_CMD_CHOOSE_LEVEL = 0x9b0,
  MENU_CMD_CHOOSE_CAMPAIGN = 0xc00,
  MENU_CMD_RETURN_TO_MAIN_PAGE = 0xe50,
  MENU_CMD_CATALOGUE_COMPARED = 0xe90,
  MENU_CMD_SHOW_SAVES = 0xf00,
  MENU_CMD_SHOW_LEVELS = 0xfe0,
  MENU_CMD_SHOW_CAMPAIGNS = 0x1160,
  MENU_CMD_SAVE_DETAILS = 0x1280,
  MENU_CMD_LEVEL_DETAILS = 0x1330,
  MENU_CMD_CAMPAIGN_DETAILS = 0x1380,
  MENU_CMD_SKIP_FLIGHT = 0x13d0,
  MENU_CMD_ACTIVATE_HOTSPOT = 0x13e0,
  MENU_CMD_CHAT_BEGIN = 0x15d0,
  MENU_CMD_CHAT_PIECE = 0x1640,
  MENU_CMD_CHAT_END = 0x16d0,
  MENU_CMD_BEGIN_PICTURE_RECEPTION = 0x1780,
  MENU_CMD_PICTURES_RECEIVED = 0x17a0,
};

constexpr uint32_t MENU_QUEUE_CAPACITY = 16;
constexpr uint32_t MENU_SLOTS = 7;  // player numbers 1 to 7
constexpr uint32_t MENU_LEVEL_MASK_BITS = 96;
constexpr uint32_t MENU_CHAT_TEXT_BYTES = 96;
constexpr uint32_t MENU_CHAT_START = 4;  // the write position of an empty buffer
constexpr uint32_t MENU_CHAT_LINE_BYTES = 48;
constexpr uint32_t MENU_CHAT_PIECE_BYTES = 12;
constexpr uint32_t SLOT_OPTION_TEXT = 0x2174;
constexpr uint32_t STRENGTH_PERCENT_MAX = 100;
constexpr uint32_t TRANSFER_NOTHING_TO_SEND = 0x7fffffff;

// Lobby flags (first word) the commands set.
constexpr uint32_t LOBBY_CATALOGUE_COMPARED = 0x1;
constexpr uint32_t LOBBY_ON_DISK = 0x10;
// Second word.
constexpr uint32_t LOBBY_EIGHTH_OPTION = 0x1;

struct MenuCommandQueueRecord {
  GameCommand Entries[MENU_QUEUE_CAPACITY];
  uint32_t Count;
};
extern MenuCommandQueueRecord MenuCommandQueue;

struct MenuChatBuffer {
  uint32_t WritePosition;  // counts the dword ahead of the text: 4 when empty
  uint8_t Text[MENU_CHAT_TEXT_BYTES];
};
static_assert(sizeof(MenuChatBuffer) == 100);
extern MenuChatBuffer MenuChatBuffers[MAX_PARTICIPANTS];

// The strength the briefing shows, in percent: set by 0x390 and the briefing's
// opening (not by its slider, which a local drag moves before the command runs).
extern uint32_t BriefingStrengthPercent;

// Appends {code << 8 | LocalPlayerIndex, a, b, c}; a full queue drops it.
void PostMenuCommand(uint32_t code, uint32_t a, uint32_t b, uint32_t c);
// The oldest command into the 16 bytes at `destination`, or a zero word.
void PopMenuCommand(uint8_t* destination);
// A command from a menu turn: the host-only codes from anyone but the host
// and another player's slot options are dropped, then its handler runs.
void ExecuteMenuCommand(const GameCommand& command);
// The posting rule: queued in a network game, else run at once.
void RunMenuCommand(uint32_t code, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0);
// The handler of `code` with the player of the command; an unknown code does nothing.
void DispatchMenuCommand(uint32_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t player);
// The lobby protocol's upcalls of the menu commands.
void InstallMenuCommandRoutines();
// Tests: queue, chat buffers and counters back to their start values.
void ResetMenuCommands();

// Handlers (a, b, c, the command's player); the room's 0x13d0 and 0x13e0 are in hq_room.h.
void MenuCmdFrontEndReady(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdBriefingReady(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdLeaveBriefing(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdSetStrength(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdDropCampaign(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdFieldReceived(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdToggleSlotOptions(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdLevelReceived(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdSendField(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdCycleSlotOption(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdToggleSlot(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdTakeSlot(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdSlotsReady(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdLevelImageReceived(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdChooseLevel(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdChooseCampaign(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdReturnToMainPage(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdCatalogueCompared(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdChatBegin(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdChatPiece(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdChatEnd(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdBeginPictureReception(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdPicturesReceived(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
