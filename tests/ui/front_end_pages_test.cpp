// The catalogue, player slots and briefing pages of a single player over the
// sample game folder: the lists' orders and choices, the slot rows by the
// level's slot counts, the strength group, and the sample campaign's chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gui/gui_fixture.h"
#include "gui/lists.h"
#include "host/kernel.h"
#include "platform/error_vectors.h"
#include "platform/program_entry.h"
#include "platform/text_conversion.h"
#include "platform/bytes.h"
#include "platform/keyboard_input.h"
#include "resources/string_tables.h"
#include "session/game_session.h"
#include "session/level_files.h"
#include "session/level_session.h"
#include "session/net/lockstep_turns.h"
#include "support/memory_display.h"
#include "ui/frontend/briefing.h"
#include "session/campaign.h"
#include "ui/frontend/catalogue.h"
#include "ui/frontend/catalogue_page.h"
#include "ui/frontend/front_end.h"
#include "ui/frontend/level_transfer.h"
#include "ui/frontend/hq_room.h"
#include "ui/frontend/page_commands.h"
#include "ui/frontend/player_slots.h"
#include "world/player_records.h"
#include "world/world_objects.h"
#include "world/world_view.h"

namespace {

constexpr uint32_t kGroupEntries = 0x72;
GuiMessageHandler FrontEndTable[kGroupEntries] = {};

class PagesTest : public test_support::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    display.Open(32);
    for (const auto& [slot, name] : {std::pair{STRING_TABLE_MENU, u"texte\\menue.str"},
                                     std::pair{STRING_TABLE_LEVEL, u"texte\\level.str"},
                                     std::pair{STRING_TABLE_CONTENTS, u"texte\\inhalt.str"}})
      ASSERT_TRUE(LoadStringTable(slot, name).Ok());
    RegisterCataloguePageHandlers(FrontEndTable, kGroupEntries);
    RegisterPlayerSlotsHandlers(FrontEndTable, kGroupEntries);
    RegisterBriefingHandlers(FrontEndTable, kGroupEntries);
    ASSERT_TRUE(RegisterMessageGroup(0x20, FrontEndTable).Ok());
    NetRoleFlags = 0;
    LocalPlayerIndex = 0;
    PlayerSetupCount.store(1);
    FrontEndAction = ACTION_IDLE;
    FrontEndAfterGame = 0;
    LevelPath[0] = 0;
    ResetLevelSwitch();
    // The pages are left by the hotspots of the game's own room, opened at the catalogue's.
    FrontEndPendingAction = ACTION_IDLE;
    FlightTargetRoom.store(0);
    ASSERT_TRUE(OpenRoomFile().Ok());
    view_.PitchMinimum = -0x4000;
    view_.PitchMaximum = 0x4000;
    pool_.assign(ROOM_OBJECT_POOL_CAPACITY, WorldObject{});
    ASSERT_TRUE(OpenRoomView(&view_, pool_.data(), uint32_t(pool_.size()), nullptr, ROOM_CATALOGUE).Ok());
  }
  void TearDown() override {
    CloseRoomView();
    FreeRoomFile();
    FlightTargetRoom.store(0);
    ClosePageScreens();
    FreeGameCatalogue();
    FreeCampaign();
    FreeSelectedLevel();
    for (uint32_t slot : {STRING_TABLE_MENU, STRING_TABLE_LEVEL, STRING_TABLE_CONTENTS}) FreeStringTable(slot);
    display.Close();
    GuiTest::TearDown();
  }
  static std::u16string Plain(const char16_t* text) {
    char16_t expanded[256];
    if (text == nullptr || ExpandFormattedText(sizeof expanded, expanded, text).Failed()) return u"";
    std::u16string plain;
    for (const char16_t* c = expanded; *c != 0; ++c)
      if (*c < 0x8000) plain += *c;
    return plain;
  }
  static std::vector<uint8_t> Level(uint32_t humanSlots, uint32_t players) {
    std::vector<uint8_t> level(LEVEL_HEADER_MIN, 0);
    WriteU32(level.data() + LEV_HUMAN_SLOTS, humanSlots);
    WriteU32(level.data() + LEV_PLAYERS, players);
    WriteU32(level.data() + LEV_LEVEL_NUMBER, 1);
    // The field the player slots page loads when it is left.
    constexpr uint32_t FIELD_NAME_AT = 0x600;
    const std::u16string field = u"level\\test01.fld";
    WriteU32(level.data() + LEV_FIELD_NAME, FIELD_NAME_AT);
    for (size_t i = 0; i < field.size(); ++i) WriteU16(level.data() + FIELD_NAME_AT + 2 * i, field[i]);
    return level;
  }
  // Steps the running flight until the camera arrives and the room takes its action.
  static void Fly() {
    for (uint32_t t = 0; t < 8192 && FlightTargetRoom.load() != 0; t += 16) {
      FlightClock.store(t);
      StepFrontEndFlight();
    }
  }
  test_support::MemoryDisplay display;
  std::vector<WorldObject> pool_;
  WorldView view_{};
};

// A host's levels tab: a title in colour 0 while every client has the level
// (bit i of its mask for the host's entry i), colour 1 while one lacks it.
TEST_F(PagesTest, AHostsLevelTitlesShowWhetherEveryClientHasTheLevel) {
  ShowCataloguePage();
  ASSERT_NE(GameCatalogue, nullptr);
  NetRoleFlags = 0x2;
  PlayerSetupCount.store(3);
  const auto colourOf = [](uint32_t entry) {
    const uint8_t* e = CatalogueEntry(GameCatalogue, CATALOGUE_LEVELS, entry);
    return GetString(CatalogueTextId(LEVEL_TITLE_BASE, ReadU32(e + LCE_LEVEL))).value[0];
  };
  PlayerSetupTable[1].LevelMask[0] = 0x3;
  PlayerSetupTable[2].LevelMask[0] = 0x1;
  ColourCatalogueTitles();
  EXPECT_EQ(colourOf(0), char16_t(0x8000));
  EXPECT_EQ(colourOf(1), char16_t(0x8001));  // the third participant lacks it
  PlayerSetupTable[2].LevelMask[0] = 0x3;
  ColourCatalogueTitles();
  EXPECT_EQ(colourOf(1), char16_t(0x8000));
  for (uint32_t r : {1u, 2u}) PlayerSetupTable[r].LevelMask[0] = 0;
  PlayerSetupCount.store(1);
  NetRoleFlags = 0;
}

TEST_F(PagesTest, TheLevelsAreListedByTitleAndADoubleClickChoosesTheRowAtOnce) {
  ShowCataloguePage();
  const CataloguePageView view = CurrentCataloguePage();
  EXPECT_EQ(view.Tab, CATALOGUE_LEVELS);  // the levels while "KARTE=" was unused
  EXPECT_TRUE(view.LevelSwitchUsed);
  ASSERT_EQ(view.Rows, 23u);
  std::vector<std::u16string> titles;
  for (uint32_t row = 0; row < view.Rows; ++row) titles.push_back(Plain(CatalogueRowTitle(row)));
  EXPECT_EQ(titles.front(), u"Allies");
  EXPECT_TRUE(std::is_sorted(titles.begin(), titles.end()));
  // The title starts with colour item 1 once the tab is filled.
  const char16_t* item = CatalogueRowTitle(0);
  EXPECT_EQ(static_cast<const char16_t*>(TextItemReference(item))[0], char16_t(0x8001));
  EXPECT_EQ(view.DescriptionId, LEVEL_DESCRIPTION_BASE + 16 * 306);  // row 0's level, trig_allies
  ColourCatalogueTitles();
  EXPECT_EQ(static_cast<const char16_t*>(TextItemReference(item))[0], char16_t(0x8001));  // alone: as filled

  // A plain selection shows the row's description; a double click chooses it.
  const uint32_t valley = uint32_t(std::find(titles.begin(), titles.end(), u"Valley Crossing") - titles.begin());
  ASSERT_LT(valley, titles.size());
  RunPageCommand(PAGE_CMD_LEVEL_DETAILS, valley);
  EXPECT_EQ(CurrentCataloguePage().DescriptionId, LEVEL_DESCRIPTION_BASE + 16 * 1);
  EXPECT_EQ(FrontEndAction, ACTION_IDLE);
  WindowRecord* list = nullptr;  // the shown page's list
  for (WindowRecord* w = NextInTreeOrder(TopScreen); w != TopScreen; w = NextInTreeOrder(w))
    if (w->Class == &TextList) list = w;
  ASSERT_NE(list, nullptr);
  SelectTextListRow(list, valley);
  list->State |= LIST_CONFIRMED;
  FrontEndTable[0x3a](reinterpret_cast<uintptr_t>(list));
  Fly();
  EXPECT_EQ(FrontEndAction, ACTION_PLAYER_SLOTS);
  EXPECT_EQ(std::u16string(LevelPath), u"level\\test01.lev");
  ASSERT_NE(SelectedLevelImage, nullptr);
  EXPECT_EQ(ReadU32(SelectedLevelImage + LEV_LEVEL_NUMBER), 1u);
}

TEST_F(PagesTest, SavedGamesAreNewestFirstAndOpenByTheirFileName) {
  ASSERT_TRUE(BuildGameCatalogue().Ok());
  ResetGameCatalogue(GameCatalogue);  // the lists of this test only
  struct Save {
    std::u16string name, file;
    uint32_t date, time;
  } saves[] = {{u"Zebra", u"zebra.sve", 0x5000, 1}, {u"Alpha", u"ALPHA.SVE", 0x5001, 0}, {u"Mid", u"mid.sve", 0x5000, 9}};
  for (const Save& s : saves) {
    std::vector<uint8_t> header(0x200, 0);
    for (size_t i = 0; i < s.name.size(); ++i) WriteU16(header.data() + 0x100 + 2 * i, s.name[i]);
    WriteU32(header.data() + 0x100 + SCE_LEVEL, 1);
    WriteU32(header.data() + 0x100 + SCE_CAMPAIGN, uint32_t(-1));
    WriteU32(header.data() + 0x100 + SCE_DATE, s.date);
    WriteU32(header.data() + 0x100 + SCE_TIME, s.time);
    AppendSaveEntry(GameCatalogue, header.data(), uint32_t(header.size()), s.file.c_str());
  }
  ShowCataloguePage();
  RunPageCommand(PAGE_CMD_SHOW_SAVES);
  RunPageCommand(PAGE_CMD_SAVE_DETAILS, 0);
  const CataloguePageView view = CurrentCataloguePage();
  ASSERT_EQ(view.Tab, CATALOGUE_SAVES);
  ASSERT_EQ(view.Rows, 3u);
  EXPECT_EQ(Plain(CatalogueRowTitle(0)), u"Alpha");
  EXPECT_EQ(Plain(CatalogueRowTitle(1)), u"Mid");
  EXPECT_EQ(Plain(CatalogueRowTitle(2)), u"Zebra");
  EXPECT_EQ(view.DescriptionId, 0u);  // the level title itself
  EXPECT_TRUE(view.ChooseEnabled);
  FrontEndTable[0x38](0);
  EXPECT_EQ(std::u16string(LevelPath), u"save\\ALPHA.SVE");
  EXPECT_EQ(FrontEndAction, ACTION_LOAD_SAVE);
}

TEST_F(PagesTest, TheLevelSwitchChoosesOnceAndAnUnknownNameLeavesTheList) {
  struct Case {
    const char* line;
    uint32_t action;
    const char16_t* path;
  } cases[] = {{"vostrak -KARTE=\"test02\"", ACTION_PLAYER_SLOTS, u"level\\test02.lev"},
               {"vostrak -KARTE=\"test02.lev\"", ACTION_PLAYER_SLOTS, u"level\\test02.lev"},
               {"vostrak -KARTE=\"nosuch\"", ACTION_IDLE, u""},
               {"vostrak -KARTE=\"test02\"x", ACTION_IDLE, u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    host::SetCommandLineText(c.line);
    ParseCommandLine();
    ResetLevelSwitch();
    ClosePageScreens();
    LevelPath[0] = 0;
    FrontEndAction = ACTION_IDLE;
    FrontEndPendingAction = ACTION_IDLE;  // the last case's flight took its action
    ASSERT_TRUE(EnterRoom(ROOM_CATALOGUE, &view_).Ok());
    ShowCataloguePage();
    Fly();
    EXPECT_EQ(FrontEndAction, c.action);
    EXPECT_EQ(std::u16string(LevelPath), c.path);
    // A second catalogue page does not choose again.
    FrontEndAction = ACTION_IDLE;
    ShowCataloguePage();
    EXPECT_EQ(FrontEndAction, ACTION_IDLE);
  }
  host::SetCommandLineText("vostrak");
  ParseCommandLine();
}

TEST_F(PagesTest, SlotRowsFollowTheLevelsSlotCountsAndShiftInSinglePlayer) {
  std::vector<uint8_t> level = Level(2, 4);
  SelectedLevelImage = static_cast<uint8_t*>(KernelVectors.MemoryVectors.Allocate(uint32_t(level.size())).value);
  std::memcpy(SelectedLevelImage, level.data(), level.size());
  SelectedLevelSize = uint32_t(level.size());
  ASSERT_TRUE(EnterRoom(11, &view_).Ok());  // the slots room
  ShowPlayerSlotsPage();
  const SlotsPageView page = CurrentSlotsPage();
  ASSERT_TRUE(page.Shown);
  EXPECT_FALSE(page.ReadyEnabled);
  EXPECT_TRUE(page.ContinueEnabled);
  EXPECT_TRUE(page.BackEnabled);
  EXPECT_EQ(page.DescriptionId, LEVEL_DESCRIPTION_BASE + 16 + 1);  // level 1, player 1
  const std::vector<uint8_t> flags = {1, 1, 1, 1, 0, 0, 0};
  for (uint32_t s = 0; s < SLOT_ROWS; ++s) {
    SCOPED_TRACE(s);
    const SlotRowView row = CurrentSlotRow(s);
    EXPECT_EQ(PlayerSlotFlags[s + 1], flags[s]);
    EXPECT_EQ(row.Left, -280 + 96);  // single player: moved right
    if (s < 2) {  // player slots
      EXPECT_TRUE(row.LabelEnabled);
      EXPECT_FALSE(row.TakeInactive);
      EXPECT_EQ(row.TakeChecked, s == 0);
      EXPECT_TRUE(row.OptionEnabled);  // a single player sets the colours
    } else if (s < 4) {  // computer slots
      EXPECT_TRUE(row.LabelShown);
      EXPECT_FALSE(row.LabelEnabled);
      EXPECT_TRUE(row.TakeInactive);
      EXPECT_TRUE(row.OpenEnabled);
      EXPECT_EQ(row.OpenText, 0x219au);
    } else {  // not in the level
      EXPECT_FALSE(row.LabelShown);
      EXPECT_FALSE(row.NamesShown);
      EXPECT_FALSE(row.OpenEnabled);
      EXPECT_EQ(row.OpenText, 0x2199u);
      EXPECT_FALSE(row.OptionEnabled);
    }
  }
  EXPECT_EQ(CurrentSlotRow(0).OpenText, 0x2198u);  // held by the player
  EXPECT_FALSE(CurrentSlotRow(0).OpenEnabled);
  EXPECT_EQ(CurrentSlotRow(1).OptionText, 0x2173u + 2);

  // Closing a computer slot takes it out of the level; a held slot stays.
  RunPageCommand(PAGE_CMD_TOGGLE_SLOT, 3);
  EXPECT_EQ(PlayerSlotFlags[4], 0);
  EXPECT_EQ(CurrentSlotRow(3).OpenText, 0x2199u);
  EXPECT_TRUE(CurrentSlotRow(3).OptionInactive);
  RunPageCommand(PAGE_CMD_TOGGLE_SLOT, 0);
  EXPECT_EQ(PlayerSlotFlags[1], 1);
  // Taking slot 2 moves the player there; the option wraps after seven.
  RunPageCommand(PAGE_CMD_TAKE_SLOT, 1);
  EXPECT_EQ(PlayerSetupTable[0].PlayerNumber, 2u);
  EXPECT_TRUE(CurrentSlotRow(1).TakeChecked);
  EXPECT_FALSE(CurrentSlotRow(0).TakeChecked);
  for (uint32_t k = 0; k < 6; ++k) RunPageCommand(PAGE_CMD_CYCLE_SLOT_OPTION, 1);
  EXPECT_EQ(CurrentSlotRow(1).OptionText, 0x2174u);  // option 7 wrapped back to the first
  EXPECT_EQ(int32_t(ReadU32(SelectedLevelImage + PlayerBlockOffset(2) + LPB_COLOUR)), -1);
  // A take box of a computer slot does nothing.
  RunPageCommand(PAGE_CMD_TAKE_SLOT, 2);
  EXPECT_EQ(PlayerSetupTable[0].PlayerNumber, 2u);
  // Enter continues to the briefing.
  DispatchKeyEvent(KEY_ENTER, 0);
  DispatchMessages();
  Fly();
  EXPECT_EQ(FrontEndAction, ACTION_BRIEFING);
}

// The title and the colour, slot and take heads explain themselves when the
// mouse rests on them; the row label's head has nothing to say.
TEST_F(PagesTest, TheSlotsPagesTitleAndThreeHeadsCarryTheirTooltips) {
  std::vector<uint8_t> level = Level(2, 4);
  SelectedLevelImage = static_cast<uint8_t*>(KernelVectors.MemoryVectors.Allocate(uint32_t(level.size())).value);
  std::memcpy(SelectedLevelImage, level.data(), level.size());
  SelectedLevelSize = uint32_t(level.size());
  ShowPlayerSlotsPage();
  ASSERT_TRUE(CurrentSlotsPage().Shown);
  const struct {
    int32_t x, y;  // from the screen's centre
    uintptr_t tooltip;
  } cases[] = {{0, -152, 0x2190}, {-230, -118, 0}, {-120, -118, 0x218d}, {-10, -118, 0x218e}, {75, -118, 0x218f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    UpdateTooltipTarget(320 + c.x, 240 + c.y);
    const WindowRecord* target = TooltipTarget.Target;
    EXPECT_EQ(target != nullptr ? ReadTooltipWord(target) : 0, c.tooltip);
  }
}

TEST_F(PagesTest, TheStrengthGroupNeedsAComputerSlotAndTheCampaignsFirstLevel) {
  struct Case {
    const char* what;
    uint32_t h, t;
    bool campaignPastFirst;
    bool strength;
  } cases[] = {{"a computer slot", 1, 2, false, true},
               {"no computer slot", 2, 2, false, false},
               {"second campaign level", 1, 2, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClosePageScreens();
    FreeCampaign();
    if (SelectedLevelImage != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(SelectedLevelImage));
    std::vector<uint8_t> level = Level(c.h, c.t);
    SelectedLevelImage = static_cast<uint8_t*>(KernelVectors.MemoryVectors.Allocate(uint32_t(level.size())).value);
    std::memcpy(SelectedLevelImage, level.data(), level.size());
    PlayerSetupCount.store(c.h);
    AssignLevelSlots();
    if (c.campaignPastFirst) {
      ASSERT_TRUE(LoadCampaignRecord(u"level\\feldzug1.cgn").Ok());
      WriteU32(const_cast<uint8_t*>(CampaignImage) + CGN_CURRENT_LEVEL, 2);
    }
    ShowBriefingPage();
    const BriefingPageView view = CurrentBriefingPage();
    ASSERT_TRUE(view.Shown);
    EXPECT_EQ(view.StrengthEnabled, c.strength);
    EXPECT_EQ(view.SliderEnabled, c.strength);
    EXPECT_EQ(view.Strength, 100u);
    EXPECT_TRUE(view.FilmOpen);  // flm\lev0001.flm
    EXPECT_EQ(view.TextId, LEVEL_BRIEFING_BASE + 16 + 1);
    EXPECT_EQ(view.BackEnabled, !c.campaignPastFirst);
    EXPECT_EQ(view.DropEnabled, c.campaignPastFirst);
    EXPECT_TRUE(view.StartEnabled);
  }
  PlayerSetupCount.store(1);
}

TEST_F(PagesTest, TheSampleCampaignOpensTest01AndAfterItsOutcomeTest02) {
  ShowCataloguePage();
  RunPageCommand(PAGE_CMD_SHOW_CAMPAIGNS);
  RunPageCommand(PAGE_CMD_CAMPAIGN_DETAILS, 0);
  ASSERT_EQ(CurrentCataloguePage().Rows, 2u);  // feldzug1 first, by its number
  EXPECT_EQ(CurrentCataloguePage().DescriptionId, CAMPAIGN_DESCRIPTION_BASE);  // campaign 0
  FrontEndTable[0x38](0);
  Fly();
  ASSERT_EQ(FrontEndAction, ACTION_BRIEFING);
  EXPECT_EQ(std::u16string(LevelPath), u"level\\test01.lev");
  ASSERT_NE(CampaignImage, nullptr);
  ShowBriefingPage();
  EXPECT_TRUE(CurrentBriefingPage().StrengthEnabled);  // the campaign's first level
  // Start, the level, and its ending 0: the campaign moves on to test02.
  FrontEndTable[0x47](0);
  EXPECT_EQ(FrontEndAction, ACTION_START_LEVEL);
  LevelEnding = 0;
  GameFlags = 0;
  EXPECT_EQ(ChooseContinuation(), ROOM_BRIEFING);
  EXPECT_EQ(std::u16string(LevelPath), u"level\\test02.lev");
  EXPECT_EQ(ReadU32(CampaignImage + CGN_CURRENT_LEVEL), 2u);
}

TEST_F(PagesTest, ACampaignFailingItsCheckIsRefusedBeforeItIsChosen) {
  ASSERT_TRUE(BuildGameCatalogue().Ok());
  // A campaign list that names a file with no campaign in it.
  std::vector<uint8_t> entry(CATALOGUE_ENTRY_BYTES, 0);
  for (size_t i = 0; i < 6; ++i) WriteU16(entry.data() + 2 * i, u"test01"[i]);  // "level\test01.cgn" is missing
  ResetGameCatalogue(GameCatalogue);
  AppendCatalogueEntries(GameCatalogue, CATALOGUE_CAMPAIGNS, entry.data(), CATALOGUE_ENTRY_BYTES);
  uint32_t reported = 0;
  const ErrorRoutine saved = ErrorVectors.ReportErrorVector;
  static uint32_t* counter = nullptr;
  counter = &reported;
  ErrorVectors.ReportErrorVector = [](const Status& s) {
    ++*counter;
    return s;
  };
  ShowCataloguePage();
  RunPageCommand(PAGE_CMD_SHOW_CAMPAIGNS);
  FrontEndTable[0x38](0);
  ErrorVectors.ReportErrorVector = saved;
  EXPECT_EQ(reported, 1u);
  EXPECT_EQ(FrontEndAction, ACTION_IDLE);
  EXPECT_EQ(CampaignImage, nullptr);
}

}  // namespace
