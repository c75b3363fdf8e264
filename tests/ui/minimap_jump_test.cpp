// A press on the game screen's minimap, through the window system: the
// widget posts 0x1000, the game screen's handler jumps the map view to the
// pressed lattice point and moves its eye along; presses of other widgets
// move nothing.
#include <gtest/gtest.h>

#include "gui/gui_messages.h"
#include "gui/minimap_view.h"
#include "support/lab01_screen.h"
#include "ui/frontend/camera_flight.h"
#include "world/world_view.h"

namespace {

class MinimapJump : public test_support::Lab01Screen {
 protected:
  void SetUp() override {
    Lab01Screen::SetUp();
    ASSERT_TRUE(AllocateGuiMessageQueue().Ok());
    InstallGameScreenRoutines();
    ASSERT_TRUE(RegisterGameScreenGroup().Ok());
    WorldView& view = GameScreen->MapView;
    view.TargetX = 40000, view.TargetY = -30000;
    view.EyeX = 40000 + 700, view.EyeY = -30000 - 9000, view.EyeZ = 12000;
  }
  void TearDown() override {
    ClearMessageGroups();
    FreeGuiMessageQueue();
    Lab01Screen::TearDown();
  }
  static void Press(MinimapViewRecord& minimap, int32_t x, int32_t y) {
    minimap.Window.Class->ButtonDown(&minimap.Window, x, y, 0);
    DispatchMessages();
  }
};

TEST_F(MinimapJump, APressMovesTheTargetToThePointAndTheEyeByTheSameOffset) {
  MinimapViewRecord& minimap = GameScreen->MinimapWidget;
  const WindowRecord& w = minimap.Window;
  ASSERT_GT(w.Right - w.Left, 8);
  minimap.CentreX = 60 << 12, minimap.CentreY = 40 << 12;
  minimap.Scale = 7500, minimap.Angle = 0x2000;
  // A corner of the widget: away from the centre, so the point is not the old one.
  const int32_t x = w.Left + 3, y = w.Top + 3;
  const MinimapPoint point = MinimapPointAt(&minimap, x, y);
  ASSERT_NE(point.x, minimap.CentreX);
  Press(minimap, x, y);
  EXPECT_EQ(minimap.PressX, point.x);
  EXPECT_EQ(minimap.CentreX, point.x);
  EXPECT_EQ(minimap.CentreY, point.y);
  const WorldView& view = GameScreen->MapView;
  const int64_t worldX = ((2 * int64_t(point.x) + point.y) * 2305) >> 13;
  const int64_t worldY = (-1999 * int64_t(point.y)) >> 12;
  EXPECT_EQ(view.TargetX, worldX);
  EXPECT_EQ(view.TargetY, worldY);
  EXPECT_EQ(view.EyeX, worldX + 700);
  EXPECT_EQ(view.EyeY, worldY - 9000);
  EXPECT_EQ(view.EyeZ, 12000);
}

TEST_F(MinimapJump, AnotherWidgetAsTheArgumentMovesNothing) {
  QueueGuiMessage(GameScreenMessage(0x00), &GameScreen->MapView);
  DispatchMessages();
  EXPECT_EQ(GameScreen->MapView.TargetX, 40000);
  EXPECT_EQ(GameScreen->MapView.EyeY, -39000);
}

}  // namespace
