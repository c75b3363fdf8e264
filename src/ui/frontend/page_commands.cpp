#include "ui/frontend/page_commands.h"

#include <algorithm>
#include <cstring>

#include "gui/gui_messages.h"
#include "gui/window_records.h"
#include "platform/bytes.h"
#include "platform/error_vectors.h"
#include "platform/kernel_vectors.h"
#include "resources/movie_player.h"
#include "resources/resource_files.h"
#include "session/game_session.h"
#include "session/level_files.h"
#include "session/level_session.h"
#include "session/net/lobby_protocol.h"
#include "session/net/lockstep_turns.h"
#include "session/net/net_peers.h"
#include "ui/frontend/briefing.h"
#include "session/campaign.h"
#include "ui/frontend/catalogue_page.h"
#include "ui/frontend/front_end.h"
#include "ui/frontend/player_slots.h"
#include "world/player_records.h"

namespace {

void ReleaseSelectedLevel() {
  if (SelectedLevelImage != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(SelectedLevelImage));
  SelectedLevelImage = nullptr;
  SelectedLevelSize = 0;
}

// LevelPath loaded and checked as the chosen level; a failure is fatal.
void LoadChosenLevel() {
  ReleaseSelectedLevel();
  const Result<LoadedFile> file = LoadFileAllocSized(LevelPath);
  FatalErrorVector(file);
  SelectedLevelImage = static_cast<uint8_t*>(file.value.data);
  SelectedLevelSize = file.value.size;
  FatalErrorVector(CheckLevelFile(SelectedLevelImage, SelectedLevelSize, LevelPath));
}

void SetLevelPath(const char16_t* name, uint32_t tag) {
  uint32_t n = 0;
  for (const char16_t c : std::u16string_view(u"level\\")) LevelPath[n++] = c;
  for (uint32_t i = 0; name[i] != 0 && n + 5 < LEVEL_PATH_UNITS; ++i) LevelPath[n++] = name[i];
  LevelPath[n] = 0;
  (void)SetExtensionTag(tag, LevelPath);
}

// --- The single player's side of the menu commands the pages issue. The menu
// command queue runs the same commands for every machine of a network game.

void ChooseLevel(uint32_t row) {
  char16_t name[CATALOGUE_LIST_NAME_UNITS];
  if (!CatalogueLevelName(row, name)) return;
  SetLevelPath(name, TAG_LEV);
  LoadChosenLevel();
  PlayerSetupTable[0].LobbyFlags[0] |= LOBBY_LEVEL_PRESENT;
  AssignLevelSlots();
  FrontEndAction = ACTION_PLAYER_SLOTS;
}

void ChooseCampaign(uint32_t row) {
  char16_t name[CATALOGUE_LIST_NAME_UNITS];
  if (!CatalogueCampaignName(row, name)) return;
  char16_t path[LEVEL_PATH_UNITS];
  SetLevelPath(name, TAG_CGN);
  std::memcpy(path, LevelPath, sizeof(path));
  FatalErrorVector(LoadCampaignRecord(path));
  if (!CampaignCurrentLevelPath(LevelPath)) {
    FreeCampaign();
    return;
  }
  LoadChosenLevel();
  PlayerSetupTable[0].LobbyFlags[0] |= LOBBY_BRIEFING_LEVEL;
  AssignLevelSlots();
  ResetCampaignState();
  FrontEndAction = ACTION_BRIEFING;
}

// Hotspot a of the room the page belongs to.
void ReturnToMainPage(uint32_t hotspot) {
  const bool fromCatalogue = CataloguePageShown();
  ClosePageScreens();
  if (hotspot == HOTSPOT_LOAD) FrontEndAction = ACTION_LOAD_SAVE;
  else if (hotspot == HOTSPOT_ON) FrontEndAction = ACTION_BRIEFING;
  else if (!fromCatalogue) FrontEndAction = ACTION_CATALOGUE;
}

void LeaveBriefing(uint32_t hotspot) {
  CloseBriefingFilm();
  GameCountersRecord.ComputerStrength = BriefingStrength() * STRENGTH_PERCENT_SCALE >> 16;
  ClosePageScreens();
  FrontEndAction = hotspot == HOTSPOT_ON ? ACTION_START_LEVEL : ACTION_CATALOGUE;
}

void RunLocally(uint32_t code, uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t player = LocalPlayerIndex;
  switch (code) {
    case PAGE_CMD_SHOW_SAVES: return MenuCmdShowSaves(a, b, c, player);
    case PAGE_CMD_SHOW_LEVELS: return MenuCmdShowLevels(a, b, c, player);
    case PAGE_CMD_SHOW_CAMPAIGNS: return MenuCmdShowCampaigns(a, b, c, player);
    case PAGE_CMD_SAVE_DETAILS: return MenuCmdSaveDetails(a, b, c, player);
    case PAGE_CMD_LEVEL_DETAILS: return MenuCmdLevelDetails(a, b, c, player);
    case PAGE_CMD_CAMPAIGN_DETAILS: return MenuCmdCampaignDetails(a, b, c, player);
    case PAGE_CMD_CHOOSE_LEVEL: return ChooseLevel(a);
    case PAGE_CMD_CHOOSE_CAMPAIGN: return ChooseCampaign(a);
    case PAGE_CMD_RETURN_TO_MAIN_PAGE: return ReturnToMainPage(a);
    case PAGE_CMD_SEND_FIELD:  // the level session loads the field itself
      PlayerSetupTable[0].LobbyFlags[0] |= LOBBY_BRIEFING_FIELD;
      return ReturnToMainPage(HOTSPOT_ON);
    case PAGE_CMD_LEAVE_BRIEFING: return LeaveBriefing(a);
    case PAGE_CMD_SET_STRENGTH: return SetStrengthSlider(std::min(a, COMPUTER_STRENGTH_PERCENT_MAX));
    case PAGE_CMD_DROP_CAMPAIGN:
      FreeCampaign();
      FrontEndAfterGame = 0;
      ClosePageScreens();
      FrontEndAction = ACTION_CATALOGUE;
      return;
    case PAGE_CMD_TAKE_SLOT: return TakeSlot(a, player);
    case PAGE_CMD_TOGGLE_SLOT: return ToggleSlot(a);
    case PAGE_CMD_CYCLE_SLOT_OPTION: return CycleSlotOption(a, player);
    case PAGE_CMD_SLOTS_READY: return MarkSlotsReady(a, player);
    default: return;
  }
}

}  // namespace

void RunPageCommand(uint32_t code, uint32_t a, uint32_t b, uint32_t c) {
  if (NetRoleFlags != 0) return LobbyCalls.PostMenuCommand(code, a);
  RunLocally(code, a, b, c);
}

void ClosePageScreens() {
  CloseBriefingFilm();
  CloseCataloguePage();
  ClosePlayerSlotsPage();
  CloseBriefingPage();
}
