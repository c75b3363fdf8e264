// Stand-ins for the catalogue, player slots and briefing pages until they
// exist: the level list is the level folder's bare-named files, the slots
// page takes the level's players 1 to n at once and continues, the briefing
// starts at once with the strength of the settings. Each routine goes when
// its page lands.
#include <cstring>

#include "platform/bytes.h"
#include "platform/error_vectors.h"
#include "platform/file_services.h"
#include "platform/kernel_vectors.h"
#include "platform/settings.h"
#include "session/game_session.h"
#include "session/level_files.h"
#include "session/net/lockstep_turns.h"
#include "session/net/net_peers.h"
#include "ui/frontend/front_end.h"
#include "ui/frontend/front_end_page.h"
#include "ui/frontend/menu_commands.h"
#include "ui/frontend/menu_links.h"
#include "world/player_records.h"

namespace {

constexpr uint32_t LISTED_LEVELS = 96;
constexpr SettingOffset SETTING_COMPUTER_STRENGTH{0x44};

bool IsBareUnit(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
}

// The name of the `row`th bare-named "*.lev" of the level folder, in listing order.
bool StandInLevelName(uint32_t row, char16_t name[CATALOGUE_NAME_UNITS]) {
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(LISTED_LEVELS * LISTING_RECORD_BYTES);
  if (block.Failed()) return false;
  auto* records = static_cast<char16_t*>(block.value);
  const ListingResult listing =
      ListDirectory(LIST_FILES, 0, LISTED_LEVELS * LISTING_RECORD_BYTES, records, u"level\\*.lev");
  uint32_t seen = 0;
  bool found = false;
  for (uint32_t i = 0; i < listing.count && !found; ++i) {
    const char16_t* file = records + i * LISTING_RECORD_UNITS;
    uint32_t n = 0;
    while (n + 1 < CATALOGUE_NAME_UNITS && IsBareUnit(file[n])) ++n;
    if (n == 0 || file[n] != u'.' || KernelVectors.CompareWideNoCase(file + n + 1, u"lev") != 0) continue;
    if (seen++ != row) continue;
    std::memcpy(name, file, n * sizeof(char16_t));
    name[n] = 0;
    found = true;
  }
  IgnoreFailure(KernelVectors.MemoryVectors.Free(block.value));
  return found;
}

}  // namespace

void MenuCmdShowSaves(uint32_t, uint32_t, uint32_t, uint32_t) {}
void MenuCmdShowLevels(uint32_t, uint32_t, uint32_t, uint32_t) {}
void MenuCmdShowCampaigns(uint32_t, uint32_t, uint32_t, uint32_t) {}
void MenuCmdSaveDetails(uint32_t, uint32_t, uint32_t, uint32_t) {}
void MenuCmdLevelDetails(uint32_t, uint32_t, uint32_t, uint32_t) {}
void MenuCmdCampaignDetails(uint32_t, uint32_t, uint32_t, uint32_t) {}

bool CatalogueLevelName(uint32_t row, char16_t name[CATALOGUE_NAME_UNITS]) { return StandInLevelName(row, name); }
bool CatalogueCampaignName(uint32_t, char16_t[CATALOGUE_NAME_UNITS]) { return false; }
uint32_t CatalogueLevelIndex(uint32_t row) { return row; }

Status LoadCampaignRecord(const char16_t*) { return Failure(ERROR_FILE_OPEN); }
bool CampaignCurrentLevelPath(char16_t*) { return false; }

// The level session loads the field the level names.
Status LoadChosenField() { return Success(); }
void ClearChosenField() {}
void ServeLevelBlock() {}
void ServeFieldBlock() {}
void ServeCampaignBlock() {}

void AssignLevelSlots() {
  const uint32_t players = SelectedLevelImage != nullptr ? ReadU32(SelectedLevelImage + LEV_PLAYERS) : 0;
  for (uint32_t p = 1; p < PLAYER_COUNT; ++p) PlayerSlotFlags[p] = p <= players ? 1 : 0;
  PlayerSetupTable[0].PlayerId = 0;
  PlayerSetupTable[0].PlayerNumber = 1;
  GameCountersRecord.ComputerStrength =
      GetSettingDword(COMPUTER_STRENGTH_DEFAULT, SETTING_COMPUTER_STRENGTH) * COMPUTER_STRENGTH_SCALE >> 16;
}

void RefreshSlotsPage() {}
bool SlotTakeBoxInactive(uint32_t) { return false; }
void ChooseSlotTakeBox(uint32_t) {}
void SetSlotOptionText(uint32_t, uint32_t) {}
void EnableSlotsContinue(bool) {}
void EnableBriefingStart(bool) {}
void SetStrengthSlider(uint32_t) {}

void ShowCataloguePage() { ShowMenuPage(); }

void ShowPlayerSlotsPage() {
  AssignLevelSlots();
  RunMenuCommand(MENU_CMD_SEND_FIELD);
}

// After a game the page waits for the player; a fresh choice starts at once.
void ShowBriefingPage() {
  if (FrontEndAfterGame != 0) return ShowMenuPage();
  if ((NetRoleFlags & NET_ROLE_CLIENT) == 0)
    RunMenuCommand(MENU_CMD_SET_STRENGTH, GetSettingDword(COMPUTER_STRENGTH_DEFAULT, SETTING_COMPUTER_STRENGTH));
  RunMenuCommand(MENU_CMD_LEAVE_BRIEFING, 1);
}
