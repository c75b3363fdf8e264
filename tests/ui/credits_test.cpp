// The credits over the menu window, on the sample game's picture: the page
// shows the grey picture between black bands with the cursor hidden, the
// transition moves on tick by tick, a click hides it again, frees what it
// held and flies the credits room home; a missing picture leaves the room.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gui/gui_fixture.h"
#include "gui/screen_root.h"
#include "platform/kernel_vectors.h"
#include "platform/mouse_input.h"
#include "support/memory_display.h"
#include "support/temp_folder.h"
#include "ui/frontend/front_end.h"
#include "ui/frontend/hq_room.h"
#include "ui/frontend/menu_commands.h"
#include "ui/frontend/menu_window.h"
#include "world/world_objects.h"
#include "world/world_view.h"

namespace {

struct TestScreen {
  ScreenRootRecord Root;
  MenuWindowRecord Menu;
};

constexpr uint32_t kEntries = 0x60;
constexpr uint32_t kCreditsRoom = 7, kHall = 1;
GuiMessageHandler Table[kEntries] = {};

class CreditsTest : public test_support::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    display_.Open(32);
    screen_ = std::make_unique<TestScreen>();
    WindowRecord& root = screen_->Root.Window;
    root = WindowRecord{};
    root.Class = &ScreenRoot;
    root.Width = root.Height = TEMPLATE_UNRELOCATED;
    root.NextSibling = root.Parent = TEMPLATE_NO_LINK;
    root.RightAnchor = root.BottomAnchor = ANCHOR_FULL;
    root.Flags = WINDOW_ACTIVE;
    root.FirstChild = TemplateLink(offsetof(TestScreen, Menu));
    BuildMenuWindowTemplate(reinterpret_cast<uint8_t*>(screen_.get()), screen_->Menu, 0, ~size_t(0));
    OpenScreen(&root, nullptr);
    BindMenuWindow(&screen_->Menu, nullptr);
    FillMenuWindowHandlers(Table, kEntries);
    ASSERT_TRUE(RegisterMessageGroup(0x20, Table).Ok());
    ResetMenuCommands();
    // The credits cabinet's room, whose hotspot 0 flies back to the hall.
    FrontEndPendingAction = ACTION_IDLE;
    FlightTargetRoom.store(0);
    ASSERT_TRUE(OpenRoomFile().Ok());
    pool_.assign(ROOM_OBJECT_POOL_CAPACITY, WorldObject{});
    view_.PitchMinimum = -0x4000;
    view_.PitchMaximum = 0x4000;
    ASSERT_TRUE(OpenRoomView(&view_, pool_.data(), uint32_t(pool_.size()), nullptr, kCreditsRoom).Ok());
    cursor_ = CursorShowCount.load();
  }
  void TearDown() override {
    CloseRoomView();
    FreeRoomFile();
    FlightTargetRoom.store(0);
    BindMenuWindow(nullptr, nullptr);
    IgnoreFailure(CloseScreen(&screen_->Root.Window));
    screen_.reset();
    ResetMenuCommands();
    display_.Close();
    GuiTest::TearDown();
  }
  MenuWindowRecord& Menu() { return screen_->Menu; }
  uint32_t TopPage() { return GetPageIndex(&Menu().TopStack.Window).value_or(99); }
  static bool Grey(uint32_t rgb) { return (rgb >> 16 & 0xff) == (rgb & 0xff) && (rgb >> 8 & 0xff) == (rgb & 0xff); }
  // A hash of the picture's area as drawn.
  uint64_t DrawnPicture() {
    display_.Clear(0x204080);
    display_.DrawScreens();
    uint64_t h = 1469598103934665603ull;
    for (int32_t y = 60; y < 420; y += 3)
      for (int32_t x = 0; x < 640; x += 3) h = (h ^ display_.Pixel(x, y)) * 1099511628211ull;
    return h;
  }
  static uint32_t FreeTotal() { return KernelVectors.MemoryVectors.FreeTotal().value; }

  test_support::MemoryDisplay display_;
  std::unique_ptr<TestScreen> screen_;
  std::vector<WorldObject> pool_;
  WorldView view_{};
  int32_t cursor_ = 0;
};

TEST_F(CreditsTest, ThePictureShowsGreyBetweenBlackBandsAndTheTransitionMovesOn) {
  const uint32_t free = FreeTotal();
  ShowCreditsPage();
  ASSERT_TRUE(CreditsShown());
  EXPECT_EQ(TopPage(), 1u);
  EXPECT_EQ(CursorShowCount.load(), cursor_ - 1);
  EXPECT_LT(FreeTotal(), free);
  const uint64_t first = DrawnPicture();
  uint32_t grey = 0, coloured = 0;
  for (int32_t x = 0; x < 640; x += 7) {
    EXPECT_EQ(display_.Pixel(x, 20), 0u) << "the top band at " << x;
    EXPECT_EQ(display_.Pixel(x, 470), 0u) << "the bottom band at " << x;
    for (int32_t y = 70; y < 410; y += 17) (Grey(display_.Pixel(x, y)) ? grey : coloured)++;
  }
  EXPECT_EQ(coloured, 0u);
  EXPECT_GT(grey, 100u);
  // The first hundred steps stay on frame 0; the next seed the first shape.
  for (uint32_t tick = 0; tick < 80; ++tick) StepCreditsPicture();
  EXPECT_EQ(DrawnPicture(), first);
  for (uint32_t tick = 0; tick < 60; ++tick) StepCreditsPicture();
  EXPECT_NE(DrawnPicture(), first);
}

TEST_F(CreditsTest, AClickHidesThePictureFreesItAndFliesTheRoomHome) {
  const uint32_t free = FreeTotal();
  ShowCreditsPage();
  ASSERT_TRUE(CreditsShown());
  MaskBlendPictureRecord& picture = Menu().Credits.Picture;
  picture.Window.Class->ButtonDown(&picture.Window, picture.Window.Left + 5, picture.Window.Top + 5, 0);
  DispatchMessages();
  EXPECT_FALSE(CreditsShown());
  EXPECT_EQ(TopPage(), 0u);
  EXPECT_EQ(CursorShowCount.load(), cursor_);
  EXPECT_EQ(FreeTotal(), free);
  EXPECT_EQ(FlightTargetRoom.load(), kHall);
  // A second click (a message still queued) does nothing more.
  CloseCreditsPage(0);
  EXPECT_EQ(CursorShowCount.load(), cursor_);
}

TEST_F(CreditsTest, ClosingTheMenuWindowDuringTheCreditsGivesTheCursorBack) {
  const uint32_t free = FreeTotal();
  ShowCreditsPage();
  ASSERT_TRUE(CreditsShown());
  BindMenuWindow(nullptr, nullptr);
  EXPECT_EQ(CursorShowCount.load(), cursor_);
  EXPECT_EQ(FreeTotal(), free);
}

TEST_F(CreditsTest, WithoutThePictureTheRoomStaysAndNothingIsReported) {
  test_support::TempFolder empty;
  test_support::CurrentFolderChange away(empty.Path());
  InitKernelServices();  // the game folder is the empty one now
  ShowCreditsPage();
  EXPECT_FALSE(CreditsShown());
  EXPECT_EQ(TopPage(), 0u);
  EXPECT_EQ(CursorShowCount.load(), cursor_);
}

}  // namespace
