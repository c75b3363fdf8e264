// The info panel on test01 with the real panel art: the page by the
// selection and by the army type under the cursor, what the one-unit and
// own-units pages hold, and the mouse move that clears the picked type.
#include <gtest/gtest.h>

#include "gui/game_classes.h"

#include <string>

#include "gui/frame_loop.h"
#include "support/level_start.h"
#include "ui/ingame/game_screen.h"
#include "ui/ingame/info_panel.h"
#include "ui/ingame/selection.h"
#include "world/army_supply.h"
#include "resources/string_tables.h"
#include "world/army_types.h"
#include "world/factory.h"
#include "world/module_instances.h"
#include "world/module_types.h"
#include "world/type_layouts.h"
#include "world/units.h"

namespace {

// Each test changes CurrentSelection, PickedArmyType or a module's state, has the panel refreshed,
// and then reads the page index, the slot records and InfoPanelTexts. The tests call
// RefreshInfoPanel themselves, except after the mouse move, where the refresh comes from the
// event. The screen, the selection and the picked type are globals shared by all tests, so SetUp
// starts from a fresh level and screen. TearDown takes the screen down before it destroys the
// units and unloads the level.
enum : UnitRef { kTankA = 1, kScoutB = 2, kEnemyE = 6 };

class InfoPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    level = test_support::StartTestLevel("test01");
    ASSERT_TRUE(level.ok);
    InstallSelectionRoutines();
    ResetSelections();
    const GameScreenRecord& source = GameScreenTemplate();
    // The screen is built in a private copy of the template. The size passed is that of the whole
    // game screen record, not of its leading window, because the result is cast back to
    // GameScreenRecord below.
    const Result<WindowRecord*> copy = CopyScreenTemplate(&source, sizeof(source));
    ASSERT_TRUE(copy.Ok());
    GameScreen = reinterpret_cast<GameScreenRecord*>(copy.value);
    ASSERT_TRUE(BuildGameScreen(GameScreen, 640, 480).Ok());
    ScreenWidth = 640;
    ScreenHeight = 480;
    OpenScreen(&GameScreen->Root.Window, nullptr);
    // Units A and B belong to player 1 and unit 6 to player 2, so this choice of viewer decides
    // which selections count as own units.
    GameScreen->MapView.ViewPlayer = 1;
    PickedArmyType = 0;
    GameWidgetCalls.RefreshInfoPanel = RefreshInfoPanel;
  }
  void TearDown() override {
    PickedArmyType = 0;
    // TearDown runs even when an ASSERT in SetUp ended it early, so the screen may not exist yet;
    // the UnitPool test below covers a level that failed to start.
    if (GameScreen != nullptr) {
      IgnoreFailure(CloseScreen(&GameScreen->Root.Window));
      FreeTemplateCopy(&GameScreen->Root.Window);
      GameScreen = nullptr;
    }
    FreeGameScreenImages();
    ResetWindowState();
    ClearSelection(CurrentSelection);
    for (uint32_t i = 0; UnitPool != nullptr && i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0) DestroyUnit(level.view, &UnitPool[i]);
    UnloadLevel(level.view);
  }
  // A failed lookup becomes 99, so it shows up as a wrong page number in the comparison.
  static uint32_t Page() {
    return GetPageIndex(reinterpret_cast<WindowRecord*>(&GameScreen->SelectionInfoStack)).value_or(99);
  }
  static std::u16string Text(uint32_t k) { return InfoPanelTexts[k]; }
  // Widens plain ASCII digits one by one, without sign, padding or separators: 250 becomes u"250".
  static std::u16string Decimal(uint32_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
  }

  test_support::StartedLevel level;
};

TEST_F(InfoPanel, PagesFollowTheSelection) {
  RefreshInfoPanel();
  EXPECT_EQ(Page(), INFO_PAGE_NONE);

  UnitRecord* tank = UnitAt(kTankA);
  AddUnitToSelection(tank, CurrentSelection);
  RefreshInfoPanel();
  EXPECT_EQ(Page(), INFO_PAGE_ONE_UNIT);
  EXPECT_EQ(GameScreen->OneUnitSlot.Unit, tank);
  EXPECT_EQ(Text(INFO_HIT_POINTS), Decimal(UnitHitPoints(tank)));
  EXPECT_EQ(GameScreen->OneUnitText.TextId, INFO_TEXT_ONE_UNIT);

  AddUnitToSelection(UnitAt(kScoutB), CurrentSelection);
  RefreshInfoPanel();
  EXPECT_EQ(Page(), INFO_PAGE_OWN_UNITS);
  // Each filled slot adds 1, so the count also fails if slots beyond the two selected units keep a
  // unit.
  uint32_t filled = 0;
  for (const UnitSlotRecord& slot : GameScreen->OwnUnitSlots) filled += slot.Unit != nullptr;
  EXPECT_EQ(filled, 2u);

  // Another player's unit alone shows nothing.
  ClearSelection(CurrentSelection);
  AddUnitToSelection(UnitAt(kEnemyE), CurrentSelection);
  RefreshInfoPanel();
  EXPECT_EQ(Page(), INFO_PAGE_NONE);
}

TEST_F(InfoPanel, APickedArmyTypeWinsUntilTheMouseMoves) {
  // The tank stays selected while the scout's type is picked, so both pages have a claim and the
  // test shows which one wins.
  AddUnitToSelection(UnitAt(kTankA), CurrentSelection);
  const Result<const ArmyType*> type = FindArmyType(UnitAt(kScoutB)->ArmyId);
  ASSERT_TRUE(type.Ok());
  PickedArmyType = UnitAt(kScoutB)->ArmyId;
  RefreshInfoPanel();
  EXPECT_EQ(Page(), INFO_PAGE_HELD_ITEM);
  // The panel shows a sixteenth of the stored cost, rounded down: a stored 1000 would show as 62.
  const uint32_t cost = type.value->Word(AT_COST) / 16;
  EXPECT_EQ(Text(INFO_COST), Decimal(cost));
  EXPECT_EQ(GameScreen->HeldItemText.TextId, INFO_TEXT_ARMY_TYPE);
  // The mouse-move stage forgets the type and refreshes the panel.
  DispatchMouseEvent(MOUSE_MOVE, 0, 10, 10, 0);
  EXPECT_EQ(PickedArmyType, 0u);
  EXPECT_EQ(Page(), INFO_PAGE_ONE_UNIT);
}

// The one-unit page names what a hangar builds and what an extractor takes;
// an idle hangar names nothing.
TEST_F(InfoPanel, TheOneUnitPageShowsAHangarsProductAndAnExtractorsRate) {
  constexpr uint32_t kExtractor = 0x14A, kHangar = 0x180, kScout = 0x010;
  constexpr uint32_t kHelpTable = 0x18;  // the module names
  // The hangar's product is a text from this table, so it must be loaded before the refresh that
  // names it.
  ASSERT_TRUE(LoadStringTable(kHelpTable, u"texte\\help.str").Ok());
  const Result<UnitRecord*> extractor = CreateUnit(0, 0, -45000, 60000, 1, kExtractor, level.view);
  const Result<UnitRecord*> hangar = CreateUnit(0, 0, -52000, 70000, 1, kHangar, level.view);
  ASSERT_TRUE(extractor.Ok() && hangar.Ok());

  AddUnitToSelection(extractor.value, CurrentSelection);
  RefreshInfoPanel();
  ASSERT_EQ(Page(), INFO_PAGE_ONE_UNIT);
  const ModuleInstance* drill = ModuleAt(extractor.value->RootModule);
  ASSERT_NE(drill, nullptr);
  // Only the low byte of the parameter is shown: 0x0205 would read as 5.
  EXPECT_EQ(Text(INFO_PRODUCT), Decimal(drill->Type->Word(MT_KIND_PARAMETER_3) & 0xFF));

  ClearSelection(CurrentSelection);
  AddUnitToSelection(hangar.value, CurrentSelection);
  ModuleInstance* bay = ModuleAt(hangar.value->RootModule);
  ASSERT_NE(bay, nullptr);
  RefreshInfoPanel();
  // The extractor's number was in this text a moment ago, so the refresh must also clear what the
  // last unit left.
  EXPECT_EQ(Text(INFO_PRODUCT), u"");
  // Production is faked by writing the module's state directly, so no order or game turn is
  // needed. The busy state and the army id are set together before the refresh.
  bay->KindState[FACTORY_PRODUCTION] = PRODUCER_BUSY;
  bay->KindState[PRODUCER_ARMY] = kScout;
  RefreshInfoPanel();
  const Result<const ArmyType*> scout = FindArmyType(kScout);
  ASSERT_TRUE(scout.Ok());
  // The expected name is a module's, not the army type's: the best module player 1 has researched,
  // starting from the scout's root module, offset by MODULE_NAME_TEXT_BASE.
  const Result<char16_t*> name =
      GetString(StringId(MODULE_NAME_TEXT_BASE + PickBestResearchedModuleId(1, scout.value->Root())));
  ASSERT_TRUE(name.Ok());
  EXPECT_EQ(Text(INFO_PRODUCT), std::u16string(name.value));
  // Two empty strings would also pass the comparison above.
  EXPECT_FALSE(Text(INFO_PRODUCT).empty());
  FreeStringTable(kHelpTable);
}

}  // namespace
