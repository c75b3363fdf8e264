// lab01 started in-process with its game screen built on the real 640 x 480
// panel art and open, the side panel's commands installed: the fixture of the
// list, side panel, research page and results tests.
#pragma once

#include <gtest/gtest.h>

#include "gui/frame_loop.h"
#include "support/level_start.h"
#include "ui/ingame/game_screen.h"
#include "ui/ingame/selection.h"
#include "ui/ingame/side_panel_commands.h"
#include "world/army_types.h"
#include "world/units.h"

namespace test_support {

class Lab01Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    level = test_support::StartTestLevel("lab01");
    ASSERT_TRUE(level.ok);
    InstallSelectionRoutines();
    ResetSelections();
    const GameScreenRecord& source = GameScreenTemplate();
    const Result<WindowRecord*> copy = CopyScreenTemplate(&source, sizeof(source));
    ASSERT_TRUE(copy.Ok());
    GameScreen = reinterpret_cast<GameScreenRecord*>(copy.value);
    ScreenWidth = 640;
    ScreenHeight = 480;
    ASSERT_TRUE(BuildGameScreen(GameScreen, 640, 480).Ok());
    OpenScreen(&GameScreen->Root.Window, nullptr);
    GameScreen->MapView.ViewPlayer = 1;
    InstallSidePanelCommands();
    // The level was loaded before the screen measured its icon cell: icons by hand.
    for (ArmyType& type : ArmyTypeTable)
      if (type.Record != nullptr && (type.Flags() & ARMY_PRODUCT_CLASSES) != 0) type.LargeIcon = &icon;
  }
  void TearDown() override {
    for (ArmyType& type : ArmyTypeTable)
      if (type.LargeIcon == &icon) type.LargeIcon = nullptr;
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
    GameFlags = 0;
  }
  static bool Disabled(const WindowRecord& w) { return (w.Flags & WINDOW_DISABLED) != 0; }

  test_support::StartedLevel level;
  int icon = 0;
};

}  // namespace test_support
