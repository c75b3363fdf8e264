// The menu window's pages on a live window tree: what each option page shows
// from the settings, what its controls write back and enable, the display
// page's choice against the mode list, the room hidden on a narrow screen,
// and the chat line's commands.
#include "ui/frontend/option_pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "graphics/drivers/directdraw_driver.h"
#include "graphics/graphics_vectors.h"
#include "gui/gui_fixture.h"
#include "gui/screen_root.h"
#include "platform/bytes.h"
#include "platform/kernel_vectors.h"
#include "platform/settings.h"
#include "resources/movie_player.h"
#include "session/game_main.h"
#include "session/game_session.h"
#include "session/message_ticker.h"
#include "session/net/lockstep_turns.h"
#include "ui/frontend/menu_commands.h"
#include "ui/frontend/menu_window.h"
#include "world/world_sound.h"

namespace {

// Lays a screen root and a menu window out as one block of memory, opens the block as a live
// window tree and drives the pages without a mouse or a message loop. A test stores settings by
// byte offset, shows a page and reads the page's control records; for a click it changes the box's
// state and calls the handler whose number the box carries. Handlers write into the same settings
// block, so Stored shows what a control wrote back. The settings pointer, the mode list and the
// room hook are process globals: SetUp points them at the fixture before a page is shown, and
// TearDown takes them back before the fixture's memory goes.
struct TestScreen {
  ScreenRootRecord Root;
  MenuWindowRecord Menu;
};

// The handler numbers the tests use, such as 0x0e and 0x4b, index a table of this size and must
// stay below it.
constexpr uint32_t kEntries = 0x60;
// Holds the last value the menu passed to its room hook. It outlives a single test, which is why
// SetUp sets it to true again.
bool RoomShown = true;
void NoteRoom(bool shown) { RoomShown = shown; }

class OptionPagesTest : public test_support::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    std::memset(&settings_, 0, sizeof settings_);
    savedSettings_ = KernelVectors.Settings;
    KernelVectors.Settings = &settings_;
    // Reports a whole block as read although nothing came from disk; the block was zeroed above,
    // so a test starts from zeros plus what it stores.
    KernelVectors.SettingsBytesRead = SETTINGS_BLOCK_SIZE;
    savedModes_ = DisplayModeList;
    savedModeCount_ = DisplayModeCount;
    // Two sizes at two depths on device 0, and a single mode on device 1.
    SetModes({{640, 480, 16, 0}, {800, 600, 16, 0}, {640, 480, 32, 0}, {800, 600, 32, 0}, {1024, 768, 32, 1}});
    Store(0x00, 0);
    // Together with the 0 at 0x00 this makes 640 x 480 at 16 bits on device 0 the current mode,
    // which is the first entry of the list. The display page compares its choice with it to decide
    // whether Apply is enabled.
    Store(0x04, 640);
    Store(0x08, 480);
    Store(0x0c, 16);
    screen_ = std::make_unique<TestScreen>();
    auto* base = reinterpret_cast<uint8_t*>(screen_.get());
    WindowRecord& root = screen_->Root.Window;
    root = WindowRecord{};
    root.Class = &ScreenRoot;
    root.Width = root.Height = TEMPLATE_UNRELOCATED;
    root.NextSibling = root.Parent = TEMPLATE_NO_LINK;
    root.RightAnchor = root.BottomAnchor = ANCHOR_FULL;
    root.Flags = WINDOW_ACTIVE;
    // In a template a link is an offset from the start of the block, not a pointer, so the child
    // is named by its place inside TestScreen.
    root.FirstChild = TemplateLink(offsetof(TestScreen, Menu));
    BuildMenuWindowTemplate(base, screen_->Menu, 0, ~size_t(0));
    OpenScreen(&root, nullptr);
    MenuRoomShown = NoteRoom;
    RoomShown = true;
    BindMenuWindow(&screen_->Menu, nullptr);
    FillMenuWindowHandlers(table_, kEntries);
    ResetMenuCommands();
  }
  void TearDown() override {
    // The menu is unbound and the hook removed while the window records still exist; screen_ owns
    // them and is released only after the screen is closed.
    BindMenuWindow(nullptr, nullptr);
    MenuRoomShown = nullptr;
    IgnoreFailure(CloseScreen(&screen_->Root.Window));
    screen_.reset();
    KernelVectors.Settings = savedSettings_;
    DisplayModeList = savedModes_;
    DisplayModeCount = savedModeCount_;
    // The chat test makes this process a host and leaves the reset to this line.
    NetRoleFlags = 0;
    ResetMenuCommands();
    GuiTest::TearDown();
  }
  void SetModes(std::vector<DisplayModeEntry> modes) {
    // DisplayModeList points into the vector, so the fixture has to keep it for as long as pages
    // may read the list. A second call replaces the modes and sets pointer and count anew.
    modes_ = std::move(modes);
    DisplayModeList = modes_.data();
    DisplayModeCount = uint32_t(modes_.size());
  }
  static void Store(uint32_t offset, uint32_t value) { SetSettingDword(value, SettingOffset{offset}); }
  // 0xdead is no value the tests store or expect, so if it comes back it cannot pass for a stored
  // setting, least of all for a stored 0.
  static uint32_t Stored(uint32_t offset) { return GetSettingDword(0xdead, SettingOffset{offset}); }
  // A click as the box gets it: its state flips (or is set, for a radio box) and it posts.
  void Click(WindowRecord& box) {
    if ((box.State & BUTTON_TOGGLE) != 0)
      box.State ^= BUTTON_PRESSED;
    else
      box.State |= BUTTON_PRESSED;
    // The low byte of the first class field is the handler's number, and the handler receives the
    // record's address. The disabled flag is not looked at, so a test can also click a disabled
    // box, as the sound test does with the swap box.
    table_[*FirstClassField(&box) & 0xff](reinterpret_cast<uintptr_t>(&box));
  }
  static bool Disabled(const WindowRecord& w) { return (w.Flags & WINDOW_DISABLED) != 0; }
  static bool Checked(const WindowRecord& w) { return (w.State & BUTTON_PRESSED) != 0; }
  MenuWindowRecord& Menu() { return screen_->Menu; }

  SettingsBlock settings_;
  SettingsBlock* savedSettings_ = nullptr;
  DisplayModeEntry* savedModes_ = nullptr;
  uint32_t savedModeCount_ = 0;
  std::vector<DisplayModeEntry> modes_;
  std::unique_ptr<TestScreen> screen_;
  GuiMessageHandler table_[kEntries] = {};
};

TEST_F(OptionPagesTest, TheFirstTwoViewOptionsExcludeEachOtherAndTheThirdShowsItsBit) {
  // Bits 1 and 4 check the first and third box, and the first being on disables the second.
  // Clearing it leaves 4; the second box then adds 2, giving 6, and in turn disables the first.
  Store(0x5c, 0x1 | 0x4);
  ShowGameOptionsPage();
  GameOptionsPageRecord& p = Menu().GameOptions;
  EXPECT_EQ(ShownMenuPage(), uint32_t(MENU_PAGE_GAME_OPTIONS));
  EXPECT_TRUE(Checked(p.ViewBoxes[0].Window));
  EXPECT_TRUE(Disabled(p.ViewBoxes[1].Window));
  EXPECT_TRUE(Checked(p.ViewBoxes[2].Window));
  Click(p.ViewBoxes[0].Window);  // cleared
  EXPECT_EQ(Stored(0x5c), 0x4u);
  EXPECT_FALSE(Disabled(p.ViewBoxes[1].Window));
  Click(p.ViewBoxes[1].Window);
  EXPECT_EQ(Stored(0x5c), 0x6u);
  EXPECT_TRUE(Disabled(p.ViewBoxes[0].Window));
  // The panel's bits and the scroll speed.
  Click(p.PanelBoxes[1].Window);
  Click(p.TickerBox.Window);
  // The setting began at 0, so the two boxes own the bits 2 and 4 between them, and the second
  // click kept what the first had written.
  EXPECT_EQ(Stored(0x40), 0x6u);
  p.ScrollSpeed.Value = 77;
  // The scroll control is no button, so its value is set in the record and its handler called
  // directly; the value is stored unscaled.
  table_[0x4b](reinterpret_cast<uintptr_t>(&p.ScrollSpeed));
  EXPECT_EQ(Stored(0x48), 77u);
}

TEST_F(OptionPagesTest, TheDisplayPageOffersWhatTheModeListHasAndApplyOnlyForAChange) {
  SetModes({{640, 480, 16, 0}, {800, 600, 16, 0}});
  ShowDisplayPage();
  DisplayPageRecord& p = Menu().Display;
  EXPECT_EQ(p.Depths[0].Numbers[0], 16u);
  EXPECT_FALSE(Disabled(p.Depths[0].Box.Window));
  EXPECT_TRUE(Checked(p.Depths[0].Box.Window));
  for (uint32_t k = 1; k < DISPLAY_DEPTH_BOXES; ++k) {
    // A depth box the mode list has no use for holds all bits set, read here as -1, and is
    // disabled.
    EXPECT_EQ(int32_t(p.Depths[k].Numbers[0]), -1);
    EXPECT_TRUE(Disabled(p.Depths[k].Box.Window));
  }
  EXPECT_EQ(p.Resolutions[1].Numbers[0], 800u);
  EXPECT_EQ(p.Resolutions[1].Numbers[1], 600u);
  EXPECT_TRUE(Disabled(p.Apply.Window));
  Click(p.Resolutions[1].Box.Window);
  EXPECT_EQ(DisplayChoice, (DisplayMode{800, 600, 16, 0}));
  EXPECT_FALSE(Disabled(p.Apply.Window));
  // Click changes only the box it is given, so clearing the former choice is the work of the
  // page's handler.
  EXPECT_FALSE(Checked(p.Resolutions[0].Box.Window));
  Click(p.Resolutions[0].Box.Window);
  // Going back to the stored mode leaves nothing to apply, although two clicks have happened since
  // the page was shown.
  EXPECT_TRUE(Disabled(p.Apply.Window));
  EXPECT_TRUE(Disabled(p.Devices[1].Box.Window));  // no mode on a second device
}

TEST_F(OptionPagesTest, ResolutionsAreTheTenSmallestByWidthThenHeightAndDepthsByChoice) {
  std::vector<DisplayModeEntry> modes;
  // Thirteen modes from the widest down, so that the page has to sort them; with the two below
  // there are 15 for ten boxes.
  for (uint32_t w = 1600; w >= 400; w -= 100) modes.push_back({w, 300, 32, 0});
  modes.push_back({400, 200, 32, 0});
  modes.push_back({640, 480, 16, 0});
  SetModes(modes);
  ShowDisplayPage();
  DisplayPageRecord& p = Menu().Display;
  EXPECT_EQ(p.Resolutions[0].Numbers[0], 400u);
  EXPECT_EQ(p.Resolutions[0].Numbers[1], 200u);
  EXPECT_EQ(p.Resolutions[1].Numbers[1], 300u);
  // Sorted, the ten are 400 x 200, 400 x 300, 500, 600, 640 x 480, 700, 800, 900, 1000 and 1100
  // wide; 1200 and above find no box.
  EXPECT_EQ(p.Resolutions[9].Numbers[0], 1100u);  // 640 x 480 is among them
  EXPECT_EQ(p.Depths[0].Numbers[0], 16u);
  EXPECT_EQ(p.Depths[1].Numbers[0], 32u);
  EXPECT_FALSE(Disabled(p.Depths[0].Box.Window));  // 640 x 480 has 16 bits
  EXPECT_TRUE(Disabled(p.Depths[1].Box.Window));   // but not 32
}

TEST_F(OptionPagesTest, ClearingTheSoundsSilencesEveryEffectVolumeAndSettingItRestoresThem) {
  // In this setting bit 1 is the sounds and bit 2 the music, so 3 has both on and clearing the
  // sounds leaves 2. Effects, movie, music and video message volumes follow at 0x24, 0x28, 0x2c
  // and 0x4c.
  Store(0x20, 3);
  Store(0x24, 0x4000);
  Store(0x28, 0x3000);
  Store(0x2c, 0x2800);
  Store(0x4c, 0x2000);
  ShowSoundPage();
  SoundPageRecord& p = Menu().Sound;
  EXPECT_TRUE(Checked(p.Sounds.Window));
  EXPECT_EQ(p.Effects.Value, 0x4000);
  EXPECT_EQ(p.MusicVolume.Value, 0x2800);
  Click(p.Sounds.Window);
  EXPECT_EQ(Stored(0x20), 2u);
  // Only the volumes in use drop to 0. The stored ones stay, which is how the second click can
  // bring back 0x4000, 0x3000 and 0x2000.
  EXPECT_EQ(WorldSoundVolume, 0u);
  EXPECT_EQ(WindowStyle.ClickVolume, 0u);
  EXPECT_EQ(MovieVolume.load(), 0u);
  EXPECT_EQ(VideoMessageVolume, 0u);
  EXPECT_TRUE(Disabled(p.Effects.Window));
  EXPECT_TRUE(Disabled(p.Video.Window));
  // The music is still on, so its volume and the channel swap keep a purpose.
  EXPECT_FALSE(Disabled(p.MusicVolume.Window));
  EXPECT_FALSE(Disabled(p.Swapped.Window));
  Click(p.Sounds.Window);
  EXPECT_EQ(WorldSoundVolume, 0x4000u);
  EXPECT_EQ(WindowStyle.ClickVolume, 0x4000u);
  EXPECT_EQ(MovieVolume.load(), 0x3000u);
  EXPECT_EQ(VideoMessageVolume, 0x2000u);
  // Music off too: the swap box has nothing left to swap.
  Click(p.Music.Window);
  Click(p.Sounds.Window);
  EXPECT_TRUE(Disabled(p.Swapped.Window));
  EXPECT_TRUE(Disabled(p.MusicVolume.Window));
  Click(p.Swapped.Window);
  EXPECT_EQ(SwapStereoChannels, ~0u);
  // The fixture does not restore this global, so the test does.
  SwapStereoChannels = 0;
}

TEST_F(OptionPagesTest, TheControlsPageShowsTheShadowSizeAndDetailOfTheSettings) {
  struct Case {
    uint32_t width, quarterHeight, box;
  };
  // At width 32 the quarter heights 8, 16 and 32 pick boxes 0 to 2, and an unlisted 4 picks box 0.
  // At width 64, 16 and 32 pick boxes 3 and 4. Width 16 ends at box 5, as 128 does.
  const Case cases[] = {{32, 8, 0}, {32, 16, 1}, {32, 32, 2}, {32, 4, 0}, {64, 16, 3}, {64, 32, 4}, {128, 32, 5}, {16, 4, 5}};
  ControlsPageRecord& p = Menu().Controls;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << 4 * c.quarterHeight);
    // The full height at 0x14 stays 0 throughout the loop, so the page must find the box from the
    // width and the quarter height alone.
    Store(0x10, c.width);
    Store(0x18, c.quarterHeight);
    ShowControlsPage();
    for (uint32_t k = 0; k < SHADOW_SIZE_BOXES; ++k) EXPECT_EQ(Checked(p.Sizes[k].Box.Window), k == c.box) << k;
  }
  // A size box writes all three settings; the detail boxes stand for 2, 1, 0.
  Click(p.Sizes[4].Box.Window);
  EXPECT_EQ(Stored(0x10), 64u);
  // The full height is four times the quarter height: 4 * 32 = 128.
  EXPECT_EQ(Stored(0x14), 128u);
  EXPECT_EQ(Stored(0x18), 32u);
  // A detail of 7, above the highest box value of 2, still checks box 0, so one box is checked in
  // each case.
  for (const auto& [detail, box] : {std::pair{0u, 2u}, {1u, 1u}, {7u, 0u}}) {
    Store(0x30, detail);
    ShowControlsPage();
    for (uint32_t k = 0; k < TEXTURE_DETAIL_BOXES; ++k) EXPECT_EQ(Checked(p.Detail[k].Window), k == box);
  }
  Click(p.Detail[1].Window);
  EXPECT_EQ(Stored(0x30), 1u);
  // Without shadows the size group is off.
  Store(0x1c, 0);
  // A setting stored behind the page's back reaches its controls only when the page is shown
  // again.
  ShowControlsPage();
  EXPECT_TRUE(Disabled(p.Sizes[0].Box.Window));
  Click(p.Shadows.Window);
  EXPECT_EQ(Stored(0x1c), 1u);
  EXPECT_FALSE(Disabled(p.Sizes[0].Box.Window));
}

TEST_F(OptionPagesTest, OnANarrowScreenAPageHidesTheRoomAndOnAWideOneItStays) {
  ShowMenuStackPage(MENU_PAGE_SOUND);
  EXPECT_FALSE(RoomShown);
  EXPECT_TRUE(MenuRoomHidden());
  ShowMenuStackPage(MENU_PAGE_NONE);
  EXPECT_TRUE(RoomShown);
  ScreenWidth = 1024;
  ShowMenuStackPage(MENU_PAGE_DISPLAY);
  EXPECT_TRUE(RoomShown);
  // The page did open, so the room stayed because of the width and not for want of a page.
  EXPECT_EQ(GetPageIndex(&Menu().MenuStack.Window), std::optional<uint32_t>(MENU_PAGE_DISPLAY));
}

TEST_F(OptionPagesTest, AChatLineTravelsAsBeginFourPiecesAndEnd) {
  NetRoleFlags = NET_ROLE_HOST;
  auto& line = Menu().ChatLine;
  // 48 characters fill the four pieces of 12 bytes exactly; the short text still travels as four
  // pieces, so both make six commands.
  for (const std::u16string& text : {std::u16string(48, u'x'), std::u16string(u"kurz")}) {
    SCOPED_TRACE(text.size());
    std::memcpy(line.Text, text.data(), 2 * text.size());
    line.Head.Caret = uint32_t(text.size());
    SendChatLine(reinterpret_cast<uintptr_t>(&line));
    EXPECT_EQ(line.Text[0], 0);
    EXPECT_EQ(line.Head.Caret, 0u);
    // The queue is indexed up to entry 5 below, so a wrong count has to end the test here.
    ASSERT_EQ(MenuCommandQueue.Count, 6u);
    EXPECT_EQ(CommandId(MenuCommandQueue.Entries[0]), uint32_t(MENU_CMD_CHAT_BEGIN));
    std::string sent;
    for (uint32_t i = 1; i <= 4; ++i) {
      const GameCommand& piece = MenuCommandQueue.Entries[i];
      EXPECT_EQ(CommandId(piece), uint32_t(MENU_CMD_CHAT_PIECE));
      uint8_t bytes[12];
      // Undoes the packing: each piece carries 12 characters, one byte apiece, in three words.
      // Only the text's own length is compared afterwards, not the filling behind it.
      WriteU32(bytes, piece.A);
      WriteU32(bytes + 4, piece.B);
      WriteU32(bytes + 8, piece.C);
      sent.append(reinterpret_cast<const char*>(bytes), 12);
    }
    EXPECT_EQ(sent.substr(0, text.size()), std::string(text.begin(), text.end()));
    EXPECT_EQ(CommandId(MenuCommandQueue.Entries[5]), uint32_t(MENU_CMD_CHAT_END));
    // Empties the queue by hand, so that the next text is again counted from 0.
    MenuCommandQueue.Count = 0;
  }
  SendChatLine(reinterpret_cast<uintptr_t>(&line));  // an empty line sends nothing
  EXPECT_EQ(MenuCommandQueue.Count, 0u);
}

TEST_F(OptionPagesTest, AClickOnTheTickerBoxDropsTheOldestAndTwoWhileItIsFull) {
  char16_t lines[TICKER_LINES][TICKER_LINE_UNITS] = {};
  char16_t (*saved)[TICKER_LINE_UNITS] = TickerMessages;
  // The ticker writes into this local array, so the former pointer has to be back before the
  // function ends.
  TickerMessages = lines;
  ResetTicker();
  for (char16_t i = 0; i < 6; ++i) {
    const char16_t text[] = {u'm', char16_t(u'0' + i), 0};
    AddTickerMessage(text);
    (void)GetRecentTickerMessages(TICKER_LINES);  // one read between adds: distinct stamps
  }
  RefreshTickerBox();
  FrameBoxRecord& box = Menu().TickerBox;
  // Of m0 to m5 the box takes the five newest, so m0 is gone and m1 stands first.
  ASSERT_EQ(box.LineCount, 5u);
  EXPECT_EQ(std::u16string(box.Lines[0]), u"m1");
  EXPECT_EQ(std::u16string(box.Lines[4]), u"m5");  // the newest last
  // Showing five forgot the sixth; the full box loses two.
  table_[0x0e](reinterpret_cast<uintptr_t>(&box.Window));
  ASSERT_EQ(box.LineCount, 3u);
  EXPECT_EQ(std::u16string(box.Lines[0]), u"m3");
  table_[0x0e](reinterpret_cast<uintptr_t>(&box.Window));
  // With three lines the box is no longer full, so this click drops only m3; the one before took
  // m1 and m2.
  ASSERT_EQ(box.LineCount, 2u);
  EXPECT_EQ(std::u16string(box.Lines[0]), u"m4");
  TickerMessages = saved;
}

}  // namespace
