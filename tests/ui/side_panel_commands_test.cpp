// The side panel's commands on lab01: the list presses with their Ctrl
// forms, the diplomacy and control-group buttons and the blocked rule, the
// message log, the research page (its tabs, the first listed wins, start and
// stop) and the results page's tabs, views and buttons.
#include <gtest/gtest.h>

#include <algorithm>

#include "gui/game_classes.h"
#include "platform/keyboard_input.h"
#include "session/game_command.h"
#include "session/message_ticker.h"
#include "support/lab01_screen.h"
#include "ui/ingame/in_game_dialogs.h"
#include "ui/ingame/later_stubs.h"
#include "ui/ingame/panel_lists.h"
#include "ui/ingame/research_page.h"
#include "world/diplomacy.h"
#include "world/module_instances.h"
#include "world/research.h"
#include "world/world_view.h"

namespace {

// Plays the part of the side panel's controls by calling the screen's event handlers directly,
// then checks player records, module state and window state. A press first stores its qualifiers
// in the button record, because the handler gets nothing but the control's address, and then calls
// the table entry for that event. Lists and pages must be filled by their refresh or layout call,
// or by the event that opens them, before their buttons have something to act on. Page changes are
// observed through the index of the window stacks.
enum : UnitRef { kLab = 2, kSpawner = 3, kTank = 4, kEnemyPlant = 5 };
constexpr uint32_t kRunner = 0x171;

class SidePanel : public test_support::Lab01Screen {
 protected:
  static void Post(uint32_t index, void* control) {
    // The handler takes one integer argument, so the control's address is passed as such; index
    // and control type must match, as the cast hides a mismatch from the compiler.
    GameScreenEventTable[index](reinterpret_cast<uintptr_t>(control));
  }
  static void Press(GameAnimButtonRecord& button, uint32_t index, uint32_t qualifiers) {
    // Written on every press, so a Ctrl left from an earlier press can't leak into a plain one.
    button.Qualifiers = qualifiers;
    Post(index, &button);
  }
  static uint32_t Queued(uint32_t army) {
    const PlayerRecord& r = PlayerRecords[1];
    // The lookup result is used unchecked, so the army must be one the level defines.
    const ArmyTypeRef ref = ArmyTypeReference(FindArmyType(army).value);
    return uint32_t(std::count(r.ProductionList, r.ProductionList + r.ProductionCount, ref));
  }
  static uint32_t Page(void* stack) {
    // If the stack yields no index, 99 makes the comparison fail with a recognisable number.
    return GetPageIndex(reinterpret_cast<WindowRecord*>(stack)).value_or(99);
  }
  static ModuleInstance* LabModule() { return ModuleAt(UnitAt(kLab)->RootModule); }
  static void SelectLab() {
    // Cleared first so that the lab is the sole selected unit, whatever the test selected before.
    ClearSelection(CurrentSelection);
    AddUnitToSelection(UnitAt(kLab), CurrentSelection);
  }
  static void PressTab(uint32_t k) {
    CheckBoxRecord& tab = GameScreen->BuildingPage.Tabs[k].Box;
    // The window's own press handler runs first, at a point one pixel inside its corner, and then
    // the event of that tab is sent: tab 2 sends 0x16. With seven tabs the events end at 0x1a,
    // just below 0x1b of the results page.
    tab.Window.Class->ButtonDown(&tab.Window, tab.Window.Left + 1, tab.Window.Top + 1, 0);
    Post(0x14 + k, &tab);
  }
  static bool MapViewDisabled() { return Disabled(*ViewWindow(&GameScreen->MapView)); }
};

TEST_F(SidePanel, TheBuildListQueuesCtrlCancelsAndNothingWhileBlocked) {
  // Fills the list first, which ties button 0 to the runner; the later presses rely on that.
  RefreshBuildList(nullptr);
  GameAnimButtonRecord& button = GameScreen->BuildList[0].Game;
  Press(button, 0x0b, 0);
  Press(button, 0x0b, KEY_SHIFT);
  EXPECT_EQ(Queued(kRunner), 2u);
  // Ctrl takes back one entry and not all of them: two queued become one.
  Press(button, 0x0b, KEY_CTRL);
  EXPECT_EQ(Queued(kRunner), 1u);
  for (const uint32_t blocked : {uint32_t(GAME_PAUSED), uint32_t(GAME_INPUT_BLOCKED)}) {
    GameFlags = blocked;
    Press(button, 0x0b, 0);
    EXPECT_EQ(Queued(kRunner), 1u) << blocked;
  }
  // Unblocked again, so the next press is refused for lacking an entry and not because of the
  // flags.
  GameFlags = 0;
  Press(GameScreen->BuildList[1].Game, 0x0b, 0);  // a button without an entry
  // Counts entries of every type, so a different army queued by mistake would show too.
  EXPECT_EQ(PlayerRecords[1].ProductionCount, 1u);
}

TEST_F(SidePanel, APlacementPressTakesTheItemAndWithCtrlSellsIt) {
  InstallArmyTypeLinks();  // the sale's price
  const ArmyType* lab = FindArmyType(0x170).value;
  PlayerRecord& record = PlayerRecords[1];
  // Two entries of one type, so the first press can sell one and the second still finds one to
  // take.
  record.PlacementList[0] = record.PlacementList[1] = ArmyTypeReference(lab);
  record.PlacementCount = 2;
  RefreshPlacementList(nullptr);
  const uint32_t stock = record.StockA;
  Press(GameScreen->PlacementList[0], 0x01, KEY_CTRL);
  EXPECT_EQ(record.PlacementCount, 1u);
  // Seven eighths of the cost in integers, multiplied before dividing: a cost of 100 returns 87,
  // while dividing first would give 84.
  EXPECT_EQ(record.StockA, stock + lab->Word(AT_COST) * 7 / 8);
  Press(GameScreen->PlacementList[0], 0x01, 0);
  EXPECT_EQ(record.PlacementCount, 0u);
  EXPECT_EQ(ParticipantState(LocalPlayerIndex)->HeldItem, ArmyTypeReference(lab));
}

TEST_F(SidePanel, TheDiplomacyButtonStepsTheRelationUpAndCtrlBack) {
  LayoutPlayersPage(nullptr);
  // The row-to-player table is filled by the layout call. The button acts on its row's player, so
  // row 0 must be player 2 for the relation checks to mean anything.
  ASSERT_EQ(PlayersPageRowPlayers[0], 2u);
  GameAnimButtonRecord& button = GameScreen->PlayerRows[0].Diplomacy;
  ASSERT_EQ(GetRelation(2, 1), RELATION_HOSTILE);
  Press(button, 0x12, 0);
  EXPECT_EQ(GetRelation(2, 1), 2u) << "player 1 proposes peace";
  Press(button, 0x12, KEY_CTRL);
  // Requires just that the proposal is gone, without fixing which relation replaces it.
  EXPECT_NE(GetRelation(2, 1), 2u) << "and takes it back";
}

TEST_F(SidePanel, AControlGroupPressRecallsEvenAForeignSelectionButDoesNotStoreIt) {
  AddUnitToSelection(UnitAt(kTank), CurrentSelection);
  // One foreign unit among own ones is enough to refuse adding and storing.
  AddUnitToSelection(UnitAt(kEnemyPlant), CurrentSelection);
  GameAnimButtonRecord& group = GameScreen->ControlGroupButtons[0];
  Press(group, 0x0a, KEY_SHIFT);   // adding: refused for another player's unit
  Press(group, 0x0a, QUALIFIER_MIDDLE);  // storing: refused too
  // Had the Shift press been treated as a plain recall, the empty group would have replaced the
  // set and the tank would be gone.
  EXPECT_TRUE(IsUnitSelected(UnitAt(kTank)));
  EXPECT_EQ(PlayerRecords[1].ControlGroups[0][0], 0u);
  // Recall has no ownership condition: it replaces the mixed set with the group's contents, here
  // nothing.
  Press(group, 0x0a, 0);  // the empty group recalled
  EXPECT_FALSE(IsUnitSelected(UnitAt(kTank)));
  EXPECT_FALSE(IsUnitSelected(UnitAt(kEnemyPlant)));
  AddUnitToSelection(UnitAt(kTank), CurrentSelection);
  Press(group, 0x0a, QUALIFIER_MIDDLE);  // the own tank stored
  EXPECT_EQ(PlayerRecords[1].ControlGroups[0][0], kTank);
}

TEST_F(SidePanel, APressOnTheLogLeavesAtMostThreeOfItsLines) {
  char16_t lines[TICKER_LINES][TICKER_LINE_UNITS] = {};
  char16_t (*const saved)[TICKER_LINE_UNITS] = TickerMessages;
  // Points the ticker at a buffer on this stack frame, so it must be restored before the test
  // returns. The loop uses EXPECT because a failing ASSERT would leave early with the pointer
  // dangling.
  TickerMessages = lines;
  const struct {
    uint32_t lines, left;
  } cases[] = {{1, 0}, {4, 3}, {6, 3}};
  for (const auto& c : cases) {
    ResetTicker();
    for (uint32_t i = 0; i < c.lines; ++i) AddTickerMessage(u"line");
    GameScreen->MessageLogBox.LineCount = std::min(c.lines, 8u);
    Post(0x0f, &GameScreen->MessageLogBox);
    EXPECT_EQ(GetRecentTickerMessages(8).Count, c.left) << c.lines;
  }
  // Reset while the pointer still addresses the local buffer, then put the saved one back.
  ResetTicker();
  TickerMessages = saved;
}

TEST_F(SidePanel, TheResearchPageOffersTheFirstListedOfEachTabAndStartsTheChoice) {
  // The page opens for the selected lab's root module, which becomes the participant's focused
  // module below.
  SelectLab();
  Post(0x10, &GameScreen->ResearchButton);
  EXPECT_EQ(Page(&GameScreen->DialogStack), uint32_t(DIALOG_PAGE_BUILDING));
  EXPECT_TRUE(MapViewDisabled());
  EXPECT_EQ(ParticipantState(LocalPlayerIndex)->FocusedModule, ModuleReference(LabModule()));
  // Nine technologies on seven tabs: tab 0 holds 5 and 12, tab 1 holds 6 and 13.
  const uint32_t offered[TECH_TABS] = {5, 6, 7, 8, 9, 10, 11};
  for (uint32_t k = 0; k < TECH_TABS; ++k) {
    EXPECT_FALSE(Disabled(GameScreen->BuildingPage.Tabs[k].Box.Window)) << k;
    // An icon's frame number equals its technology number, so the frame reveals which one the tab
    // offers.
    EXPECT_EQ(GameScreen->BuildingPage.TabIcons[k].Frame, offered[k]) << k;
    EXPECT_NE(GameScreen->BuildingPage.Tabs[k].Box.Window.Flags & WINDOW_HAS_TOOLTIP, 0u);
  }
  EXPECT_EQ(ResearchChoice, 0u);
  EXPECT_TRUE(Disabled(GameScreen->BuildingPage.Start.Window)) << "nothing chosen, nothing parked";
  PressTab(0);
  EXPECT_EQ(ResearchChoice, 5u);
  EXPECT_EQ(GameScreen->BuildingPage.Start.Label, StringId(0x217e));
  EXPECT_FALSE(Disabled(GameScreen->BuildingPage.Start.Window));
  // Changing the choice before starting checks that the last tab pressed wins and that the earlier
  // one is released.
  PressTab(2);
  EXPECT_EQ(ResearchChoice, 7u);
  EXPECT_EQ(std::count_if(std::begin(GameScreen->BuildingPage.Tabs), std::end(GameScreen->BuildingPage.Tabs),
                          [](const ResearchTabRecord& t) { return (t.Box.Window.State & BUTTON_PRESSED) != 0; }),
            1);
  Post(0x13, &GameScreen->BuildingPage.Start);
  EXPECT_EQ(Page(&GameScreen->DialogStack), uint32_t(DIALOG_PAGE_NONE));
  EXPECT_FALSE(MapViewDisabled());
  // The module takes the choice at once, with the unpaid flag showing that its cost is still to be
  // settled.
  EXPECT_EQ(LabModule()->ResearchTechnology, 7u);
  EXPECT_NE(LabModule()->Flags & MODULE_RESEARCH_UNPAID, 0u);
  // Reopened, the page shows the running research on its tab, start disabled.
  Post(0x10, &GameScreen->ResearchButton);
  // The choice is rebuilt from the module's running technology, 7, and not from a fresh tab press.
  EXPECT_NE(GameScreen->BuildingPage.Tabs[2].Box.Window.State & BUTTON_PRESSED, 0u);
  EXPECT_EQ(ResearchChoice, 7u);
  EXPECT_TRUE(Disabled(GameScreen->BuildingPage.Start.Window));
  // Stop: the research is given up (parked payment kept with the module).
  Post(0x11, &GameScreen->BuildingPage.Stop);
  EXPECT_EQ(Page(&GameScreen->DialogStack), uint32_t(DIALOG_PAGE_NONE));
}

TEST_F(SidePanel, AnOwnedTechnologyLeavesItsTabToTheNextListed) {
  // Technology n is bit n of the first word, so this marks 5 as owned. It is set before the page
  // opens, since the offers are worked out then.
  PlayerRecords[1].TechnologyBits[0] |= 1u << 5;
  SelectLab();
  Post(0x10, &GameScreen->ResearchButton);
  EXPECT_EQ(GameScreen->BuildingPage.TabIcons[0].Frame, 12u);
  PressTab(0);
  EXPECT_EQ(ResearchChoice, 12u);
}

TEST_F(SidePanel, WithNoUnitSelectedStartAndStopOnlyCloseThePage) {
  for (const uint32_t button : {0x13u, 0x11u}) {
    // Opens the page directly rather than through event 0x10, and does so again for each button
    // because each press closes it.
    SelectPage(reinterpret_cast<WindowRecord*>(&GameScreen->DialogStack), DIALOG_PAGE_BUILDING);
    Post(button, &GameScreen->BuildingPage.Start);
    EXPECT_EQ(Page(&GameScreen->DialogStack), uint32_t(DIALOG_PAGE_NONE)) << button;
    // Zero means no research, so neither button touched the lab although the page was open.
    EXPECT_EQ(LabModule()->ResearchTechnology, 0u);
  }
}

TEST_F(SidePanel, TheResultsTabsAndViewsCheckOneAndTheButtonsLeave) {
  Post(0x1c, &GameScreen->ResultsTabs[2]);
  EXPECT_EQ(Page(&GameScreen->StatisticsStack), 2u);
  Post(0x1c, &GameScreen->ResultsTabs[1]);
  EXPECT_EQ(Page(&GameScreen->StatisticsStack), 1u);
  // The tabs act as a radio group: pressing tab 1 must also release tab 2, pressed just before.
  for (uint32_t k = 0; k < 3; ++k)
    EXPECT_EQ((GameScreen->ResultsTabs[k].Window.State & BUTTON_PRESSED) != 0, k == 1) << k;
  Post(0x26, &GameScreen->ResultsViews[1]);
  // The view applies to every panel at once, not just those on the visible page, and the
  // background frame moves by one with it.
  for (const StatPanelRecord& panel : GameScreen->StatPanels)
    EXPECT_NE(panel.Window.State & STAT_PANEL_CHART, 0u);
  EXPECT_EQ(GameScreen->ResultsContent.Frame, RESULTS_BACKGROUND_FRAME + 1);
  Post(0x26, &GameScreen->ResultsViews[0]);
  for (const StatPanelRecord& panel : GameScreen->StatPanels) EXPECT_EQ(panel.Window.State & STAT_PANEL_CHART, 0u);
  EXPECT_EQ(GameScreen->ResultsViews[1].Window.State & BUTTON_PRESSED, 0u);

  GameFlags = GAME_LEVEL_OVER;
  Post(0x09, &GameScreen->ResultsPage);  // a press ends the end film
  EXPECT_EQ(GameFlags & GAME_LEVEL_OVER, 0u);
  Post(0x1b, &GameScreen->ResultsDone);  // single player: done for everybody
  EXPECT_NE(GameFlags & GAME_RESULTS_DONE, 0u);
  // Cleared so that the equality below proves Continue sets the done flag and no other.
  GameFlags = 0;
  Post(0x25, &GameScreen->ResultsContinue);  // this machine's page alone
  EXPECT_EQ(GameFlags, uint32_t(GAME_RESULTS_DONE));
}

}  // namespace
