/*
 * Queues the front end's menu commands and carries them out, so that in a network game a player's
 * choice runs through the lobby instead of acting at once. RunMenuCommand posts a command in a
 * network game and runs its handler directly otherwise. Queued commands leave through
 * PopMenuCommand and come back to ExecuteMenuCommand, which checks whether their sender may give
 * them. The handlers record each player's progress in PlayerSetupTable, load or request the chosen
 * images, and start the room's hotspots.
 */
#include "ui/frontend/menu_commands.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"
#include "platform/error_vectors.h"
#include "platform/kernel_vectors.h"
#include "platform/text_conversion.h"
#include "resources/movie_player.h"
#include "resources/resource_files.h"
#include "resources/string_tables.h"
#include "session/game_main.h"
#include "session/game_session.h"
#include "session/level_files.h"
#include "session/level_session.h"
#include "session/net/lobby_protocol.h"
#include "session/net/lockstep_turns.h"
#include "session/net/net_transport.h"
#include "ui/frontend/front_end.h"
#include "ui/frontend/front_end_page.h"
#include "ui/frontend/menu_links.h"
#include "ui/frontend/menu_window.h"
#include "ui/frontend/hq_room.h"
#include "ui/frontend/page_commands.h"
#include "world/player_records.h"

MenuCommandQueueRecord MenuCommandQueue = {};
MenuChatBuffer MenuChatBuffers[MAX_PARTICIPANTS] = {};
uint32_t BriefingStrengthPercent = STRENGTH_PERCENT_MAX;

namespace {

constexpr uint32_t HOST_ID = 0;
constexpr uint32_t SLOT_OPTIONS = 7;
constexpr uint32_t TEXT_CHAT_LINE = 0xff07;
// 100 percent gives 16777200, which shifted right by 16 is 255; 50 percent gives 127. The product
// stays far below 32 bits.
constexpr uint32_t STRENGTH_SCALE = 0x28f5c;  // percent to 16.16 of 255
constexpr uint32_t HOTSPOT_CAMPAIGN_CHOSEN = 3;
constexpr uint32_t HOTSPOT_AFTER_DROP = 2;
constexpr uint32_t CHAT_TEXT_UNITS = MENU_CHAT_TEXT_BYTES + 1;

// Lobby pages 2 and 3 list the players of the lobby, not the start phase's table.
constexpr uint32_t LOBBY_PAGE_HOST = 2, LOBBY_PAGE_CLIENT = 3;

// Numbers the slot takings in the order they run; the number goes into the taker's ReadyCount.
uint32_t TakeOrderCounter = 0;

bool NetworkGame() { return NetRoleFlags != 0; }
bool IsHost() { return (NetRoleFlags & NET_ROLE_HOST) != 0; }
bool IsClient() { return (NetRoleFlags & NET_ROLE_CLIENT) != 0; }
// Limited to the table's size, so loops over the records cannot run past its end.
uint32_t RecordsInUse() { return std::min(PlayerSetupCount.load(), MAX_PARTICIPANTS); }

// The record of the command's player; outside a network game the only one.
PlayerSetupRecord* RecordOf(uint32_t player) {
  if (!NetworkGame()) return &PlayerSetupTable[0];
  for (uint32_t i = 0; i < RecordsInUse(); ++i)
    if (PlayerSetupTable[i].PlayerId == player) return &PlayerSetupTable[i];
  return nullptr;
}

// A player without a record is ignored, so a stray command marks nobody.
void MarkRecord(uint32_t player, uint32_t flags) {
  if (PlayerSetupRecord* record = RecordOf(player)) record->LobbyFlags[0] |= flags;
}

// True only when all the given bits are set in each record in use; with no record in use it is
// true as well.
bool EveryRecordHas(uint32_t flags) {
  for (uint32_t i = 0; i < RecordsInUse(); ++i)
    if ((PlayerSetupTable[i].LobbyFlags[0] & flags) != flags) return false;
  return true;
}

// Level 37 is bit 5 of word 1. An index beyond the mask counts as not present, so such a level is
// transferred.
bool HasLevel(const PlayerSetupRecord& record, uint32_t index) {
  return index < MENU_LEVEL_MASK_BITS && (record.LevelMask[index / 32] >> (index % 32) & 1) != 0;
}

void EndOpeningWait() {
  FrontEndWaitFlags &= ~FRONT_END_WAITING;
  FrontEndTickCount = 0;
}

// "level\" + name + extension; the catalogue's level names end in their dot.
void FolderPath(char16_t* path, const char16_t* name, const char16_t* extension) {
  uint32_t n = 0;
  for (const char16_t* part : {u"level\\", name})
    for (uint32_t i = 0; part[i] != 0 && n + 1 < LEVEL_PATH_UNITS; ++i) path[n++] = part[i];
  if (n > 0 && path[n - 1] == u'.') --n;
  for (uint32_t i = 0; extension[i] != 0 && n + 1 < LEVEL_PATH_UNITS; ++i) path[n++] = extension[i];
  path[n] = 0;
}

// Back to the room: no menu page and no page screen stays open.
void LeavePages() {
  ShowMenuStackPage(0);
  ClosePageScreens();
}

// LevelPath into SelectedLevelImage, checked whole.
Status LoadSelectedLevel() {
  // The old level and its field go first, so after a failure no level is selected.
  // MenuCmdChooseLevel relies on this when it falls back to receiving the level.
  FreeSelectedLevel();
  const Result<LoadedFile> file = LoadFileAllocSized(LevelPath);
  if (file.Failed()) return file;
  auto* level = static_cast<uint8_t*>(file.value.data);
  if (const Status checked = CheckLevelFile(level, file.value.size, LevelPath); checked.Failed()) {
    IgnoreFailure(KernelVectors.MemoryVectors.Free(level));
    return checked;
  }
  SelectedLevelImage = level;
  SelectedLevelSize = file.value.size;
  return Success();
}

// The colour value of slot `slot`'s player block in the chosen level.
uint8_t* SlotColour(uint32_t slot) {
  // Slots count from 0 and player blocks from 1. The image's size is tested for the whole 4-byte
  // value, so a short level yields null instead of a read past its end.
  const uint32_t at = PlayerBlockOffset(slot + 1) + LPB_COLOUR;
  if (SelectedLevelImage == nullptr || SelectedLevelSize < at + 4) return nullptr;
  return SelectedLevelImage + at;
}

// A chat buffer by the player's place in the table the lobby shows.
MenuChatBuffer* ChatBufferOf(uint32_t player) {
  const bool lobby = LobbyPageState == LOBBY_PAGE_HOST || LobbyPageState == LOBBY_PAGE_CLIENT;
  // Both tables are read from PlayerSetupTable; the page only decides which count applies.
  const uint32_t count = std::min(lobby ? LobbyPlayerCount.load() : PlayerSetupCount.load(), MAX_PARTICIPANTS);
  if (!NetworkGame()) return &MenuChatBuffers[0];
  for (uint32_t i = 0; i < count; ++i)
    if (PlayerSetupTable[i].PlayerId == player) return &MenuChatBuffers[i];
  return nullptr;
}

using MenuHandler = void (*)(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
struct MenuHandlerEntry {
  uint32_t Code;
  MenuHandler Handler;
  // True for commands that AllowedFrom accepts from the host alone.
  bool HostOnly;
};

constexpr MenuHandlerEntry MENU_HANDLERS[] = {
    {MENU_CMD_FRONT_END_READY, MenuCmdFrontEndReady, false},
    {MENU_CMD_BRIEFING_READY, MenuCmdBriefingReady, false},
    {MENU_CMD_LEAVE_BRIEFING, MenuCmdLeaveBriefing, false},  // a = 1 is the host's alone: see below
    {MENU_CMD_SET_STRENGTH, MenuCmdSetStrength, true},
    {MENU_CMD_DROP_CAMPAIGN, MenuCmdDropCampaign, false},
    {MENU_CMD_FIELD_RECEIVED, MenuCmdFieldReceived, false},
    {MENU_CMD_TOGGLE_SLOT_OPTIONS, MenuCmdToggleSlotOptions, false},
    {MENU_CMD_LEVEL_RECEIVED, MenuCmdLevelReceived, false},
    {MENU_CMD_SEND_FIELD, MenuCmdSendField, true},
    {MENU_CMD_CYCLE_SLOT_OPTION, MenuCmdCycleSlotOption, false},
    {MENU_CMD_TOGGLE_SLOT, MenuCmdToggleSlot, true},
    {MENU_CMD_TAKE_SLOT, MenuCmdTakeSlot, false},
    {MENU_CMD_SLOTS_READY, MenuCmdSlotsReady, false},
    {MENU_CMD_LEVEL_IMAGE_RECEIVED, MenuCmdLevelImageReceived, false},
    {MENU_CMD_CHOOSE_LEVEL, MenuCmdChooseLevel, true},
    {MENU_CMD_CHOOSE_CAMPAIGN, MenuCmdChooseCampaign, true},
    {MENU_CMD_RETURN_TO_MAIN_PAGE, MenuCmdReturnToMainPage, true},
    {MENU_CMD_CATALOGUE_COMPARED, MenuCmdCatalogueCompared, false},
    {MENU_CMD_SHOW_SAVES, MenuCmdShowSaves, true},
    {MENU_CMD_SHOW_LEVELS, MenuCmdShowLevels, true},
    {MENU_CMD_SHOW_CAMPAIGNS, MenuCmdShowCampaigns, true},
    {MENU_CMD_SAVE_DETAILS, MenuCmdSaveDetails, true},
    {MENU_CMD_LEVEL_DETAILS, MenuCmdLevelDetails, true},
    {MENU_CMD_CAMPAIGN_DETAILS, MenuCmdCampaignDetails, true},
    {MENU_CMD_SKIP_FLIGHT, MenuCmdSkipFlight, true},
    {MENU_CMD_ACTIVATE_HOTSPOT, MenuCmdActivateHotspot, true},
    {MENU_CMD_CHAT_BEGIN, MenuCmdChatBegin, false},
    {MENU_CMD_CHAT_PIECE, MenuCmdChatPiece, false},
    {MENU_CMD_CHAT_END, MenuCmdChatEnd, false},
    {MENU_CMD_BEGIN_PICTURE_RECEPTION, MenuCmdBeginPictureReception, true},
    {MENU_CMD_PICTURES_RECEIVED, MenuCmdPicturesReceived, false},
};

// Null for an unknown code, which the callers treat as a command to ignore.
const MenuHandlerEntry* HandlerOf(uint32_t code) {
  for (const MenuHandlerEntry& entry : MENU_HANDLERS)
    if (entry.Code == code) return &entry;
  return nullptr;
}

// Whether a command of another participant than the host may run: the host's
// own decisions and a slot option of someone else's slot never come from them.
bool AllowedFrom(uint32_t player, const MenuHandlerEntry& entry, const GameCommand& command) {
  if (player == HOST_ID) return true;
  if (entry.HostOnly) return false;
  if (entry.Code == MENU_CMD_LEAVE_BRIEFING && command.A == 1) return false;
  if (entry.Code == MENU_CMD_CYCLE_SLOT_OPTION) {
    const PlayerSetupRecord* record = RecordOf(player);
    // Slots count from 0 and player numbers from 1, so the player numbered 3 may change slot 2 and
    // no other.
    return record != nullptr && record->PlayerNumber == command.A + 1;
  }
  return true;
}

// Fits the lobby's two-argument call to the queue; the other arguments are sent as zero.
void LobbyPost(uint32_t code, uint32_t a) { PostMenuCommand(code, a, 0, 0); }

}  // namespace

// The first word holds the code above the low 8 bits and the sending player in them: code 0x13e0
// from player 2 becomes 0x13e002. When the queue is full the command is dropped without a report.
void PostMenuCommand(uint32_t code, uint32_t a, uint32_t b, uint32_t c) {
  if (MenuCommandQueue.Count >= MENU_QUEUE_CAPACITY) return;
  MenuCommandQueue.Entries[MenuCommandQueue.Count++] = {code << 8 | (LocalPlayerIndex & 0xff), a, b, c};
}

// Takes the oldest command, so commands leave in the order they were posted. An empty queue writes
// only a zero first word, and the rest of the destination keeps its old bytes.
void PopMenuCommand(uint8_t* destination) {
  if (MenuCommandQueue.Count == 0) {
    WriteU32(destination, 0);
    return;
  }
  WriteGameCommand(destination, MenuCommandQueue.Entries[0]);
  // Moves the remaining entries one place forward; copying from the front is what makes the
  // overlap harmless.
  std::copy(MenuCommandQueue.Entries + 1, MenuCommandQueue.Entries + MenuCommandQueue.Count, MenuCommandQueue.Entries);
  --MenuCommandQueue.Count;
}

// Does not ask who may give the command. It serves the direct path of RunMenuCommand; commands
// taken from the network belong in ExecuteMenuCommand.
void DispatchMenuCommand(uint32_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t player) {
  if (const MenuHandlerEntry* entry = HandlerOf(code)) entry->Handler(a, b, c, player);
}

// The sender is read from the command's first word and checked before the handler runs. Unknown
// and refused commands are dropped silently.
void ExecuteMenuCommand(const GameCommand& command) {
  const MenuHandlerEntry* entry = HandlerOf(CommandId(command));
  const uint32_t player = CommandParticipant(command);
  if (entry == nullptr || !AllowedFrom(player, *entry, command)) return;
  entry->Handler(command.A, command.B, command.C, player);
}

// In a network game the handler has not yet run when this returns, while in single player it has.
// A caller must not count on the effect either way.
void RunMenuCommand(uint32_t code, uint32_t a, uint32_t b, uint32_t c) {
  if (NetworkGame())
    PostMenuCommand(code, a, b, c);
  else
    DispatchMenuCommand(code, a, b, c, LocalPlayerIndex);
}

// Connects the queue and the checked execution to the lobby, which calls them through these
// pointers.
void InstallMenuCommandRoutines() {
  LobbyCalls.PopMenuCommand = PopMenuCommand;
  LobbyCalls.ExecuteMenuCommand = ExecuteMenuCommand;
  LobbyCalls.PostMenuCommand = LobbyPost;
}

void ResetMenuCommands() {
  MenuCommandQueue = {};
  // The write position starts at MENU_CHAT_START, not at zero; MenuCmdChatPiece refuses positions
  // below it.
  for (MenuChatBuffer& buffer : MenuChatBuffers) buffer = {MENU_CHAT_START, {}};
  BriefingStrengthPercent = STRENGTH_PERCENT_MAX;
  TakeOrderCounter = 0;
}

// --- the opening handshake and the briefing

void MenuCmdFrontEndReady(uint32_t, uint32_t, uint32_t, uint32_t player) {
  if (!NetworkGame()) return EndOpeningWait();
  PlayerSetupRecord* record = RecordOf(player);
  if (record != nullptr) ++record->ReadyCount;
  if (IsClient()) {
    if (record != nullptr && record->PlayerId == HOST_ID && record->ReadyCount >= 2) EndOpeningWait();
    return;
  }
  for (uint32_t i = 0; i < RecordsInUse(); ++i)
    if (PlayerSetupTable[i].ReadyCount == 0) return;
  const uint32_t hostCount = PlayerSetupTable[0].ReadyCount;
  // The wait is not ended here, because the host's own count rises only when the second command
  // runs.
  if (hostCount < 2) PostMenuCommand(MENU_CMD_FRONT_END_READY, 0, 0, 0);
  if (hostCount >= 2) EndOpeningWait();
}

// On a client only its own command matters, and it switches that client's start button off. The
// host collects the marks and enables its button when each other record is ready. Outside a
// network game nothing happens.
void MenuCmdBriefingReady(uint32_t, uint32_t, uint32_t, uint32_t player) {
  if (IsClient()) {
    if (player == LocalPlayerIndex) EnableBriefingStart(false);
    return;
  }
  if (!IsHost()) return;
  if (PlayerSetupRecord* record = RecordOf(player)) record->ReadyCount = 1;
  // Starts at 1 because the host does not wait for itself.
  for (uint32_t i = 1; i < RecordsInUse(); ++i)
    if (PlayerSetupTable[i].ReadyCount == 0) return;
  EnableBriefingStart(true);
}

void MenuCmdLeaveBriefing(uint32_t a, uint32_t, uint32_t, uint32_t player) {
  CloseBriefingFilm();
  // The percentage is turned into the game's scale only here, so the slider can move freely until
  // the briefing is left.
  GameCountersRecord.ComputerStrength = BriefingStrengthPercent * STRENGTH_SCALE >> 16;
  // `a` is passed on as the hotspot to trigger, which is why AllowedFrom looks at its value for
  // this command.
  MenuCmdReturnToMainPage(a, 0, 0, player);
}

void MenuCmdSetStrength(uint32_t a, uint32_t, uint32_t, uint32_t) {
  // Clamped here, as the value comes from the command and is scaled later without another check.
  BriefingStrengthPercent = std::min(a, STRENGTH_PERCENT_MAX);
  SetStrengthSlider(BriefingStrengthPercent);
}

void MenuCmdDropCampaign(uint32_t, uint32_t, uint32_t, uint32_t player) {
  FreeCampaign();
  FrontEndAfterGame = 0;
  MenuCmdReturnToMainPage(HOTSPOT_AFTER_DROP, 0, 0, player);
}

// --- transfer bookkeeping

void MenuCmdFieldReceived(uint32_t, uint32_t, uint32_t, uint32_t player) { MarkRecord(player, LOBBY_BRIEFING_FIELD); }
void MenuCmdLevelReceived(uint32_t, uint32_t, uint32_t, uint32_t player) { MarkRecord(player, LOBBY_BRIEFING_LEVEL); }
void MenuCmdLevelImageReceived(uint32_t, uint32_t, uint32_t, uint32_t player) {
  MarkRecord(player, LOBBY_LEVEL_PRESENT);
}

void MenuCmdToggleSlotOptions(uint32_t a, uint32_t, uint32_t, uint32_t player) {
  // Only the eighth option's bit can be switched; other bits in `a` have no effect.
  if (PlayerSetupRecord* record = RecordOf(player)) record->LobbyFlags[1] ^= a & LOBBY_EIGHTH_OPTION;
}

// Receives what the transfer code found when it compared the catalogues. The three words are the
// level mask that HasLevel reads when a level is chosen.
void MenuCmdCatalogueCompared(uint32_t a, uint32_t b, uint32_t c, uint32_t player) {
  PlayerSetupRecord* record = RecordOf(player);
  if (record == nullptr) return;
  record->LobbyFlags[0] |= LOBBY_CATALOGUE_COMPARED;
  record->LevelMask[0] = a;
  record->LevelMask[1] = b;
  record->LevelMask[2] = c;
}

void MenuCmdSendField(uint32_t, uint32_t, uint32_t, uint32_t player) {
  // If each record already has the field, only the return to the room is left. The test must come
  // before record 0 is marked: with one record in use, marking first would make it pass and skip
  // the load.
  if (!EveryRecordHas(LOBBY_BRIEFING_FIELD)) {
    PlayerSetupTable[0].LobbyFlags[0] |= LOBBY_BRIEFING_FIELD;
    if (IsClient()) {
      const PlayerSetupRecord* own = RecordOf(LocalPlayerIndex);
      // This flag was set by MenuCmdChooseLevel for players whose mask lists the level; they read
      // the field from their own disk and expect no transfer.
      if (own != nullptr && (own->LobbyFlags[0] & LOBBY_ON_DISK) != 0) {
        FatalErrorVector(LoadChosenField());
      } else {
        ClearChosenField();
        NetTransferBeginReceive();
        FrontEndTransferKind = TRANSFER_KIND_FIELD;
      }
    } else {
      FatalErrorVector(LoadChosenField());
      if (IsHost()) ServeTransferBlock(TRANSFER_KIND_FIELD);
    }
    // Those with the level on their disk have its field too: nothing is sent to them.
    for (uint32_t i = 1; i < RecordsInUse(); ++i) {
      PlayerSetupRecord& record = PlayerSetupTable[i];
      if ((record.LobbyFlags[0] & LOBBY_ON_DISK) == 0) continue;
      record.LobbyFlags[0] |= LOBBY_BRIEFING_FIELD;
      record.TransferProgress.store(TRANSFER_NOTHING_TO_SEND);
    }
  }
  MenuCmdReturnToMainPage(1, 0, 0, player);
}

// --- player slots

void MenuCmdCycleSlotOption(uint32_t a, uint32_t, uint32_t, uint32_t player) {
  const PlayerSetupRecord* record = RecordOf(player);
  // Also null when the level is too short to hold the slot's value, and then nothing is changed.
  uint8_t* colour = a < MENU_SLOTS ? SlotColour(a) : nullptr;
  if (record == nullptr || colour == nullptr) return;
  // The number of options follows the record of the player who gave the command: seven, or eight
  // with that player's extra option switched on.
  const uint32_t options = SLOT_OPTIONS + ((record->LobbyFlags[1] & LOBBY_EIGHTH_OPTION) != 0 ? 1 : 0);
  // The button shows 0x2173 + player number + colour value = 0x2174 + option.
  // A level's colour value is outside data: counted wide, so none overflows.
  const int64_t option = int64_t(a) + ReadS32(colour);
  // With seven options, slot 2 and a stored value of 4, the option is 6; the next would be 7, so
  // it wraps to 0 and -2 is stored. A negative option from the level also starts again at 0.
  const bool wraps = option + 1 >= int64_t(options) || option < 0;
  const int64_t next = wraps ? 0 : option + 1;
  // The level stores the option relative to the slot, so the slot is subtracted again before
  // writing.
  WriteU32(colour, uint32_t(int32_t(next - int64_t(a))));
  SetSlotOptionText(a, SLOT_OPTION_TEXT + uint32_t(next));
}

void MenuCmdToggleSlot(uint32_t a, uint32_t, uint32_t, uint32_t) {
  if (a >= MENU_SLOTS) return;
  // A slot that a player has taken cannot be switched; only free slots reach the change below.
  for (uint32_t i = 0; i < RecordsInUse(); ++i)
    if (PlayerSetupTable[i].PlayerNumber == a + 1) return;
  uint8_t& flag = PlayerSlotFlags[a + 1];
  // Any value other than 1 becomes 1, so the first switch also settles a flag that held something
  // else.
  flag = flag == 1 ? 0 : 1;
  RefreshSlotsPage();
}

void MenuCmdTakeSlot(uint32_t a, uint32_t, uint32_t, uint32_t player) {
  if (a >= MENU_SLOTS || SlotTakeBoxInactive(a)) return;
  // The box is marked only on the machine whose player gave the command; the others see the change
  // through the refreshed page.
  if (player == LocalPlayerIndex) ChooseSlotTakeBox(a);
  PlayerSetupRecord* record = RecordOf(player);
  // Outside a network game the one record plays; a stranger's command takes nothing.
  if (record == nullptr) return;
  record->PlayerNumber = a + 1;
  // ReadyCount serves here as the order of taking, with a later taking getting a higher number.
  // The opening handshake and the briefing use the same field as a count or mark, so its meaning
  // depends on the phase.
  record->ReadyCount = ++TakeOrderCounter;
  RefreshSlotsPage();
}

void MenuCmdSlotsReady(uint32_t a, uint32_t, uint32_t, uint32_t player) {
  if (PlayerSetupRecord* record = RecordOf(player)) record->SlotsReadyMark = a != 0 ? 2 : 0;
  uint32_t all = ~0u;
  // Ready marks are 2 and others 0, so a single player who is not ready clears the result. At
  // least one record is read; otherwise the starting value, with all bits set, would count as
  // everybody ready.
  for (uint32_t i = 0; i < std::max(RecordsInUse(), 1u); ++i) all &= PlayerSetupTable[i].SlotsReadyMark;
  if (all == 0)
    EnableSlotsContinue(false);
  else if (IsHost())
    EnableSlotsContinue(true);
  RefreshSlotsPage();
}

// --- level and campaign

void MenuCmdChooseLevel(uint32_t a, uint32_t, uint32_t, uint32_t) {
  char16_t name[CATALOGUE_NAME_UNITS] = {};
  if (!CatalogueLevelName(a, name)) return;
  FolderPath(LevelPath, name, u".lev");
  LeavePages();
  TriggerRoomHotspot(1);
  FreeSelectedLevel();
  ClearChosenField();
  PlayerSetupTable[0].LobbyFlags[0] |= LOBBY_LEVEL_PRESENT;
  // The mask bits follow the level's index in the catalogue, so the command's argument is
  // converted before HasLevel is asked.
  const uint32_t index = CatalogueLevelIndex(a);
  if (!IsClient()) {
    FatalErrorVector(LoadSelectedLevel());
    if (IsHost()) ServeTransferBlock(TRANSFER_KIND_LEVEL);
  } else {
    const PlayerSetupRecord* own = RecordOf(LocalPlayerIndex);
    // The file is tried only when the mask lists the level. If it cannot be loaded or fails its
    // check, the client asks for the transfer instead of stopping.
    const bool onDisk = own != nullptr && HasLevel(*own, index) && LoadSelectedLevel().Ok();
    if (!onDisk) {
      NetTransferBeginReceive();
      FrontEndTransferKind = TRANSFER_KIND_LEVEL;
    }
  }
  // Players who hold the level are marked as supplied at once, so they are not waited for.
  // LOBBY_ON_DISK is remembered for MenuCmdSendField.
  for (uint32_t i = 1; i < RecordsInUse(); ++i) {
    PlayerSetupRecord& record = PlayerSetupTable[i];
    if (!HasLevel(record, index)) continue;
    record.LobbyFlags[0] |= LOBBY_LEVEL_PRESENT | LOBBY_ON_DISK;
    record.TransferProgress.store(TRANSFER_NOTHING_TO_SEND);
  }
  // A client that is still receiving has no image yet, so the slots are not assigned here.
  if (SelectedLevelImage != nullptr) AssignLevelSlots();
}

// The host or single player loads the campaign, its current level and that level's field; a client
// loads nothing and takes all three from one block. The order of the loads is fixed, as each takes
// its file name from the one before.
void MenuCmdChooseCampaign(uint32_t a, uint32_t, uint32_t, uint32_t) {
  char16_t name[CATALOGUE_NAME_UNITS] = {};
  if (!CatalogueCampaignName(a, name)) return;
  PlayerSetupTable[0].LobbyFlags[0] |= LOBBY_BRIEFING_LEVEL;
  if (!IsClient()) {
    // LevelPath first holds the campaign's own path; CampaignCurrentLevelPath then replaces it
    // with the path of the level, which LoadSelectedLevel reads.
    FolderPath(LevelPath, name, u".cgn");
    FatalErrorVector(LoadCampaignRecord(LevelPath));
    if (!CampaignCurrentLevelPath(LevelPath)) {
      // A campaign whose first level names no entry of its own is refused.
      std::memcpy(ErrorParameterTexts[0], LevelPath, sizeof(char16_t) * std::min(LEVEL_PATH_UNITS, ERROR_PARAMETER_UNITS));
      ErrorParameterTexts[0][ERROR_PARAMETER_UNITS - 1] = 0;
      FatalErrorVector(Failure(ERROR_LEVEL_DAMAGED));
    }
    FatalErrorVector(LoadSelectedLevel());
    IgnoreFailure(LoadChosenField());  // a campaign level's field is looked for again at the start
    if (IsHost()) ServeTransferBlock(TRANSFER_KIND_CAMPAIGN);
    AssignLevelSlots();
  } else {
    NetTransferBeginReceive();
    FrontEndTransferKind = TRANSFER_KIND_CAMPAIGN;
  }
  LeavePages();
  ResetCampaignState();
  TriggerRoomHotspot(HOTSPOT_CAMPAIGN_CHOSEN);
}

// Despite its name it triggers whichever hotspot `a` gives, after closing the pages. Other
// handlers use it for their last step.
void MenuCmdReturnToMainPage(uint32_t a, uint32_t, uint32_t, uint32_t) {
  LeavePages();
  TriggerRoomHotspot(a);
}

// --- chat

void MenuCmdChatBegin(uint32_t, uint32_t, uint32_t, uint32_t player) {
  if (MenuChatBuffer* buffer = ChatBufferOf(player)) buffer->WritePosition = MENU_CHAT_START;
}

// Appends the 12 bytes of the three arguments. Pieces must follow a MenuCmdChatBegin to start a
// new text, as the end of a message does not move the write position back.
void MenuCmdChatPiece(uint32_t a, uint32_t b, uint32_t c, uint32_t player) {
  MenuChatBuffer* buffer = ChatBufferOf(player);
  // The lower bound is tested first so that the unsigned subtraction cannot wrap. A piece that
  // would not fit whole is refused, not shortened.
  if (buffer == nullptr || buffer->WritePosition < MENU_CHAT_START ||
      buffer->WritePosition - MENU_CHAT_START + MENU_CHAT_PIECE_BYTES > MENU_CHAT_TEXT_BYTES)
    return;  // a piece past the buffer is dropped
  uint8_t* at = buffer->Text + (buffer->WritePosition - MENU_CHAT_START);
  WriteU32(at, a);
  WriteU32(at + 4, b);
  WriteU32(at + 8, c);
  buffer->WritePosition += MENU_CHAT_PIECE_BYTES;
}

// Turns the collected bytes into a line for the front end's message display. A failed conversion,
// lookup or expansion drops the message quietly, since the text comes from another player and is
// no reason to stop.
void MenuCmdChatEnd(uint32_t, uint32_t, uint32_t, uint32_t player) {
  MenuChatBuffer* buffer = ChatBufferOf(player);
  const PlayerSetupRecord* record = RecordOf(player);
  if (buffer == nullptr || record == nullptr) return;
  // The text ends at its first zero or at the buffer's end.
  char ansi[MENU_CHAT_TEXT_BYTES + 1] = {};
  // With a write position below the start the subtraction wraps, but the minimum caps it and the
  // copy below then takes zero bytes. The array's extra byte keeps the text terminated when the
  // buffer is full.
  const uint32_t filled = std::min(buffer->WritePosition - MENU_CHAT_START, MENU_CHAT_TEXT_BYTES);
  std::memcpy(ansi, buffer->Text, buffer->WritePosition >= MENU_CHAT_START ? filled : 0);
  char16_t message[CHAT_TEXT_UNITS] = {};
  if (AnsiToWide(sizeof message, message, ansi).Failed()) return;
  char16_t name[PLAYER_NAME_UNITS] = {};
  uint32_t n = 0;
  for (uint32_t i = 0; i + 1 < PLAYER_NAME_UNITS && record->Name[i] != 0; ++i)
    if (record->Name[i] < 0x8000) name[n++] = record->Name[i];
  const Result<char16_t*> text = GetString(TEXT_CHAT_LINE);
  if (text.Failed()) return;
  // The name and the message must be set before the expansion, which puts them into the chat
  // line's text.
  SetTextParameter(0, name, text.value);
  SetTextParameter(1, message, text.value);
  char16_t line[TICKER_LINE_UNITS];
  if (ExpandFormattedText(sizeof line, line, text.value).Ok()) PostFrontEndMessage(line);
}

// --- pictures of the start phase

void MenuCmdBeginPictureReception(uint32_t, uint32_t, uint32_t, uint32_t) {
  if (IsClient()) NetTransferBeginReceive();
}

// Marks the sender's record, which the catalogue exchange waits for. The host keeps the combined
// picture block until each record in use has its mark, because a client without one may still be
// receiving it.
void MenuCmdPicturesReceived(uint32_t, uint32_t, uint32_t, uint32_t player) {
  PlayerSetupRecord* record = RecordOf(player);
  if (record == nullptr || !NetworkGame()) return;
  record->PictureFlags |= PICTURE_BLOCK_READY;
  if (!IsHost()) return;
  for (uint32_t i = 0; i < RecordsInUse(); ++i)
    if ((PlayerSetupTable[i].PictureFlags & PICTURE_BLOCK_READY) == 0) return;
  ReleaseCombinedPictureBlock();
}
