// The list bar's lists: the icon grid and the button orders, the filters of
// the build and supply lists over a type table, and on lab01 with the real
// panel art the four pop-ups: entries, grids, frames, tabs and the players
// page's rows.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "session/net/lockstep_turns.h"
#include "session/net/net_peers.h"
#include "support/lab01_screen.h"
#include "ui/ingame/game_screen.h"
#include "ui/ingame/panel_lists.h"
#include "ui/ingame/selection.h"
#include "ui/ingame/side_panel_commands.h"
#include "world/army_types.h"
#include "world/type_fixture.h"
#include "world/units.h"

namespace {

TEST(IconGrid, GrowsToFourColumnsThenToTheRowsThenWider) {
  const struct {
    uint32_t rows, count, columns, gridRows;
  } cases[] = {{6, 0, 0, 1}, {6, 3, 3, 1},  {6, 4, 4, 1},  {6, 5, 4, 2},  {6, 24, 4, 6},
               {6, 25, 5, 5}, {6, 48, 8, 6}, {7, 28, 4, 7}, {7, 42, 6, 7}, {7, 29, 5, 6}};
  for (const auto& c : cases) {
    const IconGrid grid = LayoutIconGrid(c.rows, c.count);
    EXPECT_EQ(grid.Columns, c.columns) << c.rows << " rows, " << c.count;
    EXPECT_EQ(grid.Rows, c.gridRows) << c.rows << " rows, " << c.count;
  }
}

TEST(ListButtonOrders, EntriesFillRowsFromTheBottomRightAndEveryOrderNamesEveryButton) {
  // Five entries in four columns: four in the bottom row from the right (the
  // template's buttons 0 to 3), the fifth at the right end of the row above.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ListButtonOrder(LIST_BUILD, 4, i), i);
  EXPECT_EQ(ListButtonOrder(LIST_BUILD, 4, 4), 4u);
  // In five columns the fifth entry takes the first button of the columns on the left.
  EXPECT_EQ(ListButtonOrder(LIST_BUILD, 5, 4), 24u);
  EXPECT_EQ(ListButtonOrder(LIST_BUILD, 5, 5), 4u);
  EXPECT_EQ(ListButtonOrder(LIST_SUPPLY, 6, 5), 35u);  // the supply list's columns hold seven rows
  const uint32_t sizes[PANEL_LIST_COUNT] = {BUILD_LIST_BUTTONS, SUPPLY_LIST_BUTTONS, PLACEMENT_LIST_BUTTONS};
  const uint32_t columns[PANEL_LIST_COUNT] = {8, 6, 4};
  for (uint32_t l = 0; l < PANEL_LIST_COUNT; ++l)
    for (uint32_t c = 1; c <= columns[l]; ++c) {
      std::set<uint32_t> seen;
      for (uint32_t i = 0; i < sizes[l]; ++i) seen.insert(ListButtonOrder(l, c, i));
      EXPECT_EQ(seen.size(), sizes[l]) << "list " << l << ", " << c << " columns";
      EXPECT_EQ(*seen.rbegin(), sizes[l] - 1);
    }
}

class ListFilters : public test_support::TypeFileTest {};

TEST_F(ListFilters, TheBuildAndSupplyListsOverATypeTable) {
  LoadBasics();
  ASSERT_TRUE(Load(TypeFileKind::Module, "module 1\n  shot 1\nmodule 2\n  shot 1\n  research-bit 5\n").Ok());
  ASSERT_TRUE(Load(TypeFileKind::Army,
                   "army 50\n  flags 0x09\n  tree\n    place 1\n"                  // a factory's product
                   "army 51\n  flags 0x08\n  tree\n    place 1\n"                  // not orderable
                   "army 52\n  flags 0x01\n  tree\n    place 1\n"                  // no product class
                   "army 53\n  flags 0x09\n  tree\n    place 1\n"                  // no icon
                   "army 54\n  flags 0x09\n  tree\n    place 2\n"                  // needs research
                   "army 55\n  flags 0x43\n  tree\n    place 1\n"                  // a spawner's class
                   "army 56\n  flags 0x0B\n  products 50\n  tree\n    place 1\n"   // its product is buildable
                   "army 57\n  flags 0x11\n  tree\n    place 1\n")                 // offered by supplies
                  .Ok());
  int icon = 0;
  for (ArmyType& type : ArmyTypeTable)
    if (type.Record != nullptr && type.Id != 53) type.LargeIcon = &icon;
  Research(1, 0);  // everybody owns technology 0
  Research(2, 0);
  const auto ids = [](const ArmyType* const* entries, uint32_t count) {
    std::string out;
    for (uint32_t i = 0; i < count; ++i) out += std::to_string(entries[i]->Id) + " ";
    return out;
  };
  const ArmyType* entries[BUILD_LIST_BUTTONS] = {};
  EXPECT_EQ(ids(entries, CollectBuildListTypes(1, 0x08, entries, BUILD_LIST_BUTTONS)), "50 ");
  EXPECT_EQ(ids(entries, CollectBuildListTypes(1, 0x40, entries, BUILD_LIST_BUTTONS)), "55 ");
  EXPECT_EQ(ids(entries, CollectBuildListTypes(1, 0x48, entries, BUILD_LIST_BUTTONS)), "50 55 ");
  EXPECT_EQ(CollectBuildListTypes(1, 0, entries, BUILD_LIST_BUTTONS), 0u);
  Research(1, 5);
  EXPECT_EQ(ids(entries, CollectBuildListTypes(1, 0x08, entries, BUILD_LIST_BUTTONS)), "50 54 ");
  EXPECT_EQ(ids(entries, CollectBuildListTypes(2, 0x08, entries, BUILD_LIST_BUTTONS)), "50 ") << "research is per player";
  // A type whose product is buildable shows only once it is queued.
  PlayerRecords[1].ProductionList[0] = ArmyTypeReference(FindArmyType(56).value);
  PlayerRecords[1].ProductionCount = 1;
  EXPECT_EQ(ids(entries, CollectBuildListTypes(1, 0x08, entries, BUILD_LIST_BUTTONS)), "50 54 56 ");
  EXPECT_EQ(ids(entries, CollectBuildListTypes(1, 0x08, entries, 2)), "50 54 ") << "the capacity ends the list";
  EXPECT_EQ(ids(entries, CollectSupplyListTypes(1, entries, SUPPLY_LIST_BUTTONS)), "57 ");
  for (ArmyType& type : ArmyTypeTable) type.LargeIcon = nullptr;
}

class PanelPopUps : public test_support::Lab01Screen {
 protected:
  static ListButtonPage& Tab(uint32_t k) { return GameScreen->ListTabs[k]; }
  static uint32_t RowPage(uint32_t r) {
    return GetPageIndex(reinterpret_cast<WindowRecord*>(&GameScreen->PlayerRows[r].Stack)).value_or(99);
  }
  static void SetRelation(uint32_t from, uint32_t towards, uint32_t value) {
    uint32_t& nibbles = PlayerRecords[from].RelationNibbles;
    nibbles = (nibbles & ~(0xFu << (4 * towards))) | (value << (4 * towards));
  }
};

TEST_F(PanelPopUps, TheBuildListShowsTheSpawnersProductInOneCellOfTheSizedFrame) {
  RefreshBuildList(nullptr);
  ASSERT_NE(BuildListEntries[0], nullptr);
  EXPECT_EQ(BuildListEntries[0]->Id, 0x171u);  // the only type with the spawner's flag
  EXPECT_EQ(BuildListEntries[1], nullptr);
  EXPECT_EQ(BuildListColumns, 1u);
  EXPECT_FALSE(Disabled(Tab(1).Tab.Window));
  const CommandButtonRecord& shown = GameScreen->BuildList[0];
  EXPECT_FALSE(Disabled(shown.Game.Button.Window));
  EXPECT_EQ(shown.Cost, BuildListEntries[0]->Word(AT_COST));
  EXPECT_EQ(static_cast<const void*>(shown.Game.Button.Images), static_cast<const void*>(&icon));
  for (uint32_t k = 1; k < BUILD_LIST_BUTTONS; ++k) {
    EXPECT_TRUE(Disabled(GameScreen->BuildList[k].Game.Button.Window)) << k;
    EXPECT_EQ(GameScreen->BuildList[k].Cost, 0u) << k;
  }
  // One cell and the frame's edges, its corner 31 and 71 pixels in from the bar's (below 800 wide).
  const PanelMetricsRecord& m = PanelMetrics;
  const WindowRecord& frame = Tab(1).Frame.Window;
  EXPECT_EQ(frame.RightOffset, -31);
  EXPECT_EQ(frame.BottomOffset, -71);
  EXPECT_EQ(frame.RightOffset - frame.LeftOffset, m.W[34] + m.W[27] + m.W[28]);
  EXPECT_EQ(frame.BottomOffset - frame.TopOffset, m.H[34] + m.H[26] + m.H[31]);
  // The hovered button names its army for the info panel.
  uint32_t table = 0;
  EXPECT_EQ(GameWidgetCalls.CommandButtonArmy(&shown.Game.Button.Window, &table), 0x171u);
  EXPECT_EQ(table, 2u);
}

TEST_F(PanelPopUps, WithoutASupplyTheSupplyTabIsOffAndThePlacementTabFollowsThePlacementList) {
  RefreshSupplyList(nullptr);
  RefreshPlacementList(nullptr);
  EXPECT_TRUE(Disabled(Tab(2).Tab.Window));
  EXPECT_TRUE(Disabled(Tab(3).Tab.Window));
  EXPECT_TRUE(Disabled(Tab(3).Frame.Window));
  PlayerRecord& record = PlayerRecords[1];
  record.PlacementList[0] = ArmyTypeReference(FindArmyType(0x170).value);
  record.PlacementCount = 1;
  RefreshSupplyList(nullptr);
  RefreshPlacementList(nullptr);
  EXPECT_TRUE(Disabled(Tab(2).Tab.Window));
  EXPECT_FALSE(Disabled(Tab(3).Tab.Window));
  EXPECT_FALSE(Disabled(Tab(3).Frame.Window));
  ASSERT_NE(PlacementListEntries[0], nullptr);
  EXPECT_EQ(PlacementListEntries[0]->Id, 0x170u);
  EXPECT_EQ(GameWidgetCalls.BuildButtonArmy(&GameScreen->PlacementList[0].Button.Window), 0x170u);
  // While input is blocked the list holds nothing.
  GameFlags |= GAME_INPUT_BLOCKED;
  RefreshPlacementList(nullptr);
  EXPECT_EQ(PlacementListEntries[0], nullptr);
  EXPECT_TRUE(Disabled(Tab(3).Frame.Window));
}

TEST_F(PanelPopUps, ThePlayersPageFillsItsRowsFromTheBottomInPlayerOrder) {
  GameCountersRecord.PlayerCount = 5;
  PlayerSlotFlags[3] = PlayerSlotFlags[5] = 1;
  PlayerSlotFlags[4] = 2;  // defeated: not listed
  PlayerRecords[3].ColourIndex = 4;
  LayoutPlayersPage(nullptr);
  EXPECT_FALSE(Disabled(Tab(0).Tab.Window));
  const uint32_t shown[] = {2, 3, 5};
  for (uint32_t r = 0; r < 3; ++r) {
    EXPECT_EQ(PlayersPageRowPlayers[r], shown[r]);
    EXPECT_EQ(RowPage(r), 0u);
    EXPECT_EQ(GameScreen->PlayerRows[r].Name.TextId, 0x2190 + shown[r]);
  }
  EXPECT_EQ(GameScreen->PlayerRows[1].State.TextId, 0x2173u + 4);
  EXPECT_EQ(GameScreen->PlayerRows[0].Third.TextId, 0x21A3u + 1);  // hostile, the start value
  for (uint32_t r = 3; r < PLAYERS_PAGE_ROWS; ++r) EXPECT_EQ(RowPage(r), 1u) << r;
  const PanelMetricsRecord& m = PanelMetrics;
  const WindowRecord& frame = Tab(0).Frame.Window;
  EXPECT_EQ(frame.BottomOffset, -100);
  EXPECT_EQ(frame.BottomOffset - frame.TopOffset, 3 * m.H[32] + m.H[18] + m.H[23]);
}

TEST_F(PanelPopUps, TheDiplomacyButtonsFrameAndTheLevelsRelationRules) {
  const struct {
    uint32_t levelFlags, relation;
    bool disabled;
    uint32_t frame;
  } cases[] = {{0, 0, false, 0xA9}, {0, 4, false, 0xAA}, {0, 7, false, 0xA9}, {0, 8, false, 0xAB},
               {1, 4, false, 0xAA}, {1, 8, true, 0xAB},  {3, 3, false, 0xA9}, {3, 4, true, 0xAA},
               {7, 0, true, 0xA9}};
  for (const auto& c : cases) {
    GameCountersRecord.LevelFlags = c.levelFlags;
    SetRelation(1, 2, c.relation);
    LayoutPlayersPage(nullptr);
    const AnimButtonRecord& button = GameScreen->PlayerRows[0].Diplomacy.Button;
    EXPECT_EQ(Disabled(button.Window), c.disabled) << c.levelFlags << " " << c.relation;
    EXPECT_EQ(button.NormalFirstFrame, c.frame) << c.relation;
    // Bit 2 forbids every change: the whole tab is off.
    EXPECT_EQ(Disabled(Tab(0).Tab.Window), (c.levelFlags & 4) != 0);
  }
  GameCountersRecord.LevelFlags = 0;
  PlayerSlotFlags[2] = 3;  // the only other player is out
  LayoutPlayersPage(nullptr);
  EXPECT_TRUE(Disabled(Tab(0).Tab.Window));
  EXPECT_EQ(RowPage(0), 1u);
}

TEST_F(PanelPopUps, APeersNameOnThePlayersPageLosesItsControlUnits) {
  const uint32_t roles = NetRoleFlags;
  const uint32_t setups = PlayerSetupCount.load();
  NetRoleFlags = NET_ROLE_HOST;
  PlayerSetupCount.store(2);
  PlayerSetupTable[1].PlayerNumber = 2;
  const char16_t name[] = {u'A', 0x8001, u'n', u'a', 0};
  std::copy(std::begin(name), std::end(name), PlayerSetupTable[1].Name);
  LayoutPlayersPage(nullptr);
  NetRoleFlags = roles;
  PlayerSetupCount.store(setups);
  EXPECT_EQ(std::u16string(GameScreen->PlayerRows[0].Fourth.Text), u"Ana");
}

}  // namespace
