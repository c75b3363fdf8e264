// The display settings dialog over the host's headless display: the real
// DirectDraw driver and its mode list, the sample game folder's window
// graphics, fonts and texts, input through the frame's dispatch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "graphics/blitters.h"
#include "graphics/drivers/directdraw_driver.h"
#include "gui/display_settings.h"
#include "gui/frame_loop.h"
#include "gui_fixture.h"
#include "host/ddraw.h"
#include "platform/error_vectors.h"
#include "platform/libraries.h"
#include "platform/mouse_input.h"
#include "platform/program_entry.h"
#include "platform/startup_services.h"
#include "resources/archives.h"
#include "support/start_folder.h"

namespace {

using test_support::GuiTest;

// Filled by the two handlers below, which stand in the error vectors during a test. Both hand the
// status back unchanged, so the caller goes on with the same failure it raised.
std::vector<Status> fatal, reported;
Status RecordFatal(const Status& s) {
  fatal.push_back(s);
  return s;
}
Status RecordReport(const Status& s) {
  reported.push_back(s);
  return s;
}

// Brings up graphics, fonts and texts at 640x480 in 16 bits before each test. A failed ASSERT in
// SetUp skips the test body but TearDown still runs, so TearDown has to cope with a half-finished
// start.
class DisplaySettingsTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // Comes before the loading below, whose file names are relative to the current folder.
    inGameFolder_.emplace(VOSTRAK_GAME_DIR);
    InitKernelServices();
    ResetGraphicsVectors();
    ResetDisplayDriver();
    ResetMouseInput();
    // The vectors are global: the copy is taken before they are replaced, and TearDown puts it
    // back for later tests.
    savedErrors_ = ErrorVectors;
    ErrorVectors.FatalErrorVector = RecordFatal;
    ErrorVectors.ReportErrorVector = RecordReport;
    fatal.clear();
    reported.clear();
    // The address of a member serves as a window handle that is not null.
    MainWindow = reinterpret_cast<host::HWND>(&fakeWindow_);
    ASSERT_TRUE(ResolveStaticImports().Ok());
    ASSERT_TRUE(InitDisplayDriver().Ok());
    ASSERT_TRUE(GraphicsVectors.SetVideoMode(640, 480, 16, 0).Ok());
    ASSERT_TRUE(LoadFonts().Ok());
    const Result<GfxResource*> win = GraphicsVectors.LoadGfxFile(u"engine\\win.gfx");
    ASSERT_TRUE(win.Ok());
    WinGfx = win.value;
    ASSERT_TRUE(LoadStringTable(STRING_TABLE_WINDOW, u"texte\\winclass.str").Ok());
  }
  void TearDown() override {
    while (TopScreen) ASSERT_TRUE(CloseScreen(TopScreen).Ok());
    // Texts and graphics go only after the last screen that shows them has been closed.
    FreeStringTable(STRING_TABLE_WINDOW);
    // The main archive's directory lies in this test's arena.
    if (MainArchive) IgnoreFailure(CloseArchive(MainArchive));
    // These globals outlive the fixture; cleared, they cannot lead the next test to this one's
    // resources.
    WinGfx = nullptr;
    FontImageSets[0] = FontImageSets[1] = nullptr;
    ShutdownDisplayDriver();
    ResetDisplayDriver();
    ResetMouseInput();
    FreeAllLibraries();
    MainWindow = nullptr;
    ErrorVectors = savedErrors_;
    ResetGraphicsVectors();
    inGameFolder_.reset();
    GuiTest::TearDown();
  }

  // The class of the top screen decides whether the cast is valid. Null means that no screen is
  // open or that another kind, such as the keep box, is on top.
  DisplaySettingsDialogRecord* Dialog() const {
    return TopScreen && TopScreen->Class == &DialogFrame ? reinterpret_cast<DisplaySettingsDialogRecord*>(TopScreen)
                                                          : nullptr;
  }
  KeepModeBoxRecord* KeepBox() const {
    return TopScreen && TopScreen->Class == &ScreenRoot ? reinterpret_cast<KeepModeBoxRecord*>(TopScreen) : nullptr;
  }
  static void ClickAt(int32_t x, int32_t y) {
    DispatchMouseEvent(MOUSE_BUTTON0_DOWN, MOUSE_BIT_BUTTON0, x, y, 0);
    DispatchMouseEvent(MOUSE_BUTTON0_UP, 0, x, y, 0);
  }
  static void ClickBox(const CheckBoxRecord& box) { ClickAt(box.Window.Left + 6, box.Window.Top + 6); }
  static void ClickButton(const PushButtonRecord& b) {
    ClickAt((b.Window.Left + b.Window.Right) / 2, (b.Window.Top + b.Window.Bottom) / 2);
  }
  // The count is set again before each dispatch, so Tick(20) is twenty separate ticks and not one
  // dispatch that covers twenty.
  static void Tick(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      GuiTickCount = 1;
      DispatchGuiTicks(0);
    }
  }
  // A frame drawn and presented; written as <dir>/<name>.png with VOSTRAK_TEST_FRAMES.
  static host::PresentedFrame Frame(const char* name) {
    // Drawing and presenting come first, because the picture read back is the last one presented.
    RunGuiFrame();
    host::PresentDisplay();
    host::PresentedFrame frame = host::LastPresentedFrame();
    // An unset variable and an empty one both mean that no picture is written.
    if (const char* dir = std::getenv("VOSTRAK_TEST_FRAMES"); dir && *dir) {
      std::filesystem::create_directories(dir);
      host::WritePng(std::string(dir) + "/" + name + ".png", frame);
    }
    return frame;
  }
  // The box at index k belongs to the value at index k. For resolutions the second array must
  // match at the same index too, since one width can be listed with several heights. Null when
  // nothing matches.
  template <uint32_t N>
  static const CheckBoxRecord* BoxWith(const CheckBoxRecord (&boxes)[N], const int32_t (&values)[N], int32_t v,
                                       const int32_t* second = nullptr, int32_t v2 = 0) {
    for (uint32_t k = 0; k < N; ++k)
      if (values[k] == v && (second == nullptr || second[k] == v2)) return &boxes[k];
    return nullptr;
  }
  // Goes through the dialog as a user would: depth, resolution, Apply. Each click is followed by a
  // dispatch, so its message has been handled before the next click. A failed ASSERT leaves only
  // this helper and the calling test goes on, which is why callers check the keep box themselves.
  void PickAndApply(int32_t depth, int32_t width, int32_t height) {
    DisplaySettingsDialogRecord* d = Dialog();
    ASSERT_NE(d, nullptr);
    const CheckBoxRecord* depthBox = BoxWith(d->DepthBox, d->Depths, depth);
    ASSERT_NE(depthBox, nullptr);
    ClickBox(*depthBox);
    DispatchMessages();
    const CheckBoxRecord* resolution =
        BoxWith(d->ResolutionBox, d->ResolutionWidths, width, d->ResolutionHeights, height);
    ASSERT_NE(resolution, nullptr);
    ClickBox(*resolution);
    DispatchMessages();
    EXPECT_EQ(d->Selection, (DisplayMode{width, height, depth, 0}));
    ClickButton(d->Apply);
    DispatchMessages();
  }

  int fakeWindow_ = 0;
  ErrorVectorTable savedErrors_{};
  // Optional, so that the folder change begins in SetUp and ends in TearDown and not with the life
  // of the object.
  std::optional<test_support::CurrentFolderChange> inGameFolder_;
};

TEST_F(DisplaySettingsTest, OpensOnTheCurrentModeWithTheListedModesInTheBoxes) {
  ASSERT_GT(DisplayModeCount, 1u);
  ASSERT_TRUE(OpenDisplaySettingsDialog().Ok());
  DisplaySettingsDialogRecord* d = Dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Selection, (DisplayMode{640, 480, 16, 0}));
  EXPECT_EQ(d->Depths[0], 16);
  EXPECT_EQ(d->Depths[1], 32);
  // Only two depths are listed; the third box gets the marker value and is disabled.
  EXPECT_EQ(d->Depths[2], NO_MODE_VALUE);
  EXPECT_EQ(d->ResolutionWidths[0], 640);
  EXPECT_EQ(d->ResolutionWidths[1], 800);
  EXPECT_NE(d->DepthBox[0].Window.State & BUTTON_PRESSED, 0u);
  EXPECT_EQ(d->DepthBox[1].Window.State & BUTTON_PRESSED, 0u);
  EXPECT_NE(d->DepthBox[2].Window.Flags & WINDOW_DISABLED, 0u);
  // Nothing differs from the current mode yet, so there is nothing to apply and the focus lies on
  // Cancel.
  EXPECT_NE(d->Apply.Window.Flags & WINDOW_DISABLED, 0u);
  EXPECT_EQ(FocusWindow, &d->Cancel.Window);
  Frame("display_dialog_640x480x16");
}

TEST_F(DisplaySettingsTest, ApplyShowsTheKeepBoxAndNoAnswerRestoresTheModeAndTheDialog) {
  ASSERT_TRUE(OpenDisplaySettingsDialog().Ok());
  PickAndApply(32, 800, 600);
  EXPECT_EQ(CurrentDisplayMode(), (DisplayMode{800, 600, 32, 0}));
  KeepModeBoxRecord* box = KeepBox();
  ASSERT_NE(box, nullptr);
  const host::PresentedFrame frame = Frame("display_keep_box_800x600x32");
  EXPECT_EQ(frame.width, 800u);
  EXPECT_EQ(std::u16string(box->SecondsText), u"15");
  // A second is 20 ticks, so the 15 seconds last 300. After 20 ticks 14 is shown; after 299 it is
  // still 1 and the box is open; the 300th queues the return to the old mode, which happens in the
  // dispatch.
  Tick(20);
  EXPECT_EQ(std::u16string(box->SecondsText), u"14");
  Tick(279);
  EXPECT_EQ(std::u16string(box->SecondsText), u"1");
  EXPECT_EQ(KeepBox(), box);
  Tick(1);
  DispatchMessages();
  EXPECT_EQ(CurrentDisplayMode(), (DisplayMode{640, 480, 16, 0}));
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_TRUE(fatal.empty());
  Frame("display_dialog_again_640x480x16");
}

TEST_F(DisplaySettingsTest, KeepLeavesTheNewMode) {
  ASSERT_TRUE(OpenDisplaySettingsDialog().Ok());
  PickAndApply(32, 800, 600);
  ASSERT_NE(KeepBox(), nullptr);
  ClickButton(KeepBox()->Keep);
  DispatchMessages();
  EXPECT_EQ(TopScreen, nullptr);
  // More than the 300 ticks of the countdown, to show that it ended with the box and does not
  // change the mode later.
  Tick(400);
  DispatchMessages();
  EXPECT_EQ(CurrentDisplayMode(), (DisplayMode{800, 600, 32, 0}));
}

// Whichever message is queued first decides the mode, and the one behind it must do no harm
// although its box has gone by then.
TEST_F(DisplaySettingsTest, KeepAndTheLastTickInOneFrameGiveOneMode) {
  for (const bool keepFirst : {true, false}) {
    ASSERT_TRUE(OpenDisplaySettingsDialog().Ok());
    PickAndApply(32, 800, 600);
    KeepModeBoxRecord* box = KeepBox();
    ASSERT_NE(box, nullptr);
    // Leaves exactly one tick of the countdown.
    Tick(299);
    // Both the keep button's close and the countdown's revert wait in the queue.
    if (keepFirst) {
      ClickButton(box->Keep);
      Tick(1);
    } else {
      Tick(1);
      ClickButton(box->Keep);
    }
    DispatchMessages();
    EXPECT_TRUE(fatal.empty());
    if (keepFirst) {
      EXPECT_EQ(CurrentDisplayMode(), (DisplayMode{800, 600, 32, 0}));
      EXPECT_EQ(TopScreen, nullptr);
      // The next pass expects to start at 640x480 in 16 bits. The kept mode is undone by hand here
      // and the window graphics are prepared again for it; in the other branch the revert has
      // already restored the mode.
      ASSERT_TRUE(GraphicsVectors.SetVideoMode(640, 480, 16, 0).Ok());
      PrepareWindowGraphicsAgain();
    } else {
      EXPECT_EQ(CurrentDisplayMode(), (DisplayMode{640, 480, 16, 0}));
      ASSERT_NE(Dialog(), nullptr);
      ASSERT_TRUE(CloseScreen(TopScreen).Ok());
    }
  }
}

TEST_F(DisplaySettingsTest, CancelRestoresTheSlidersOfTheOpening) {
  // Read before the dialog opens, as these are the values Cancel has to bring back.
  const int32_t brightness = DisplayBrightness, contrast = DisplayContrast;
  ASSERT_TRUE(OpenDisplaySettingsDialog().Ok());
  DisplaySettingsDialogRecord* d = Dialog();
  // The slider values are written directly; the tick carries them to the display, to the text and
  // to the Apply button.
  d->BrightnessSlider.Value += 0x100000;
  d->ContrastSlider.Value -= 0x4000;
  Tick(1);
  EXPECT_EQ(DisplayBrightness, brightness + 0x100000);
  EXPECT_EQ(DisplayContrast, contrast - 0x4000);
  EXPECT_EQ(d->Apply.Window.Flags & WINDOW_DISABLED, 0u);
  const std::u16string text = d->BrightnessText;  // 0.25 with the locale's separator
  EXPECT_EQ(text.size(), 4u);
  // Leaves out the character at index 1, the separator, so that 0.25 and 0,25 both give 025.
  EXPECT_EQ(text.substr(0, 1) + text.substr(2), u"025");
  ClickButton(d->Cancel);
  DispatchMessages();
  EXPECT_EQ(TopScreen, nullptr);
  EXPECT_EQ(DisplayBrightness, brightness);
  EXPECT_EQ(DisplayContrast, contrast);
}

TEST_F(DisplaySettingsTest, BrightnessAloneAppliesWithoutAModeChange) {
  ASSERT_TRUE(OpenDisplaySettingsDialog().Ok());
  DisplaySettingsDialogRecord* d = Dialog();
  // Only the brightness changes. With the mode the same, Apply has nothing to ask about and closes
  // the dialog at once.
  d->BrightnessSlider.Value = -0x200000;
  Tick(1);
  ClickButton(d->Apply);
  DispatchMessages();
  EXPECT_EQ(TopScreen, nullptr);  // no keep box
  EXPECT_EQ(DisplayBrightness, -0x200000);
  EXPECT_EQ(CurrentDisplayMode(), (DisplayMode{640, 480, 16, 0}));
}

TEST_F(DisplaySettingsTest, AResolutionOfAnotherDepthOnlyIsDisabledAndAnOutsideClickIsSwallowed) {
  ASSERT_TRUE(OpenDisplaySettingsDialog().Ok());
  DisplaySettingsDialogRecord* d = Dialog();
  // Every listed size exists at both depths here: all of them are enabled.
  for (uint32_t k = 0; k < RESOLUTION_BOXES; ++k)
    EXPECT_EQ((d->ResolutionBox[k].Window.Flags & WINDOW_DISABLED) != 0, d->ResolutionWidths[k] == NO_MODE_VALUE);
  // A mode the list lacks in 32 bits: its box follows the depth.
  d->ResolutionWidths[3] = 700;
  d->ResolutionHeights[3] = 500;
  // Works out again which boxes are enabled. No listed mode is 700 by 500, so box 3 becomes
  // disabled.
  ShowDialogSelection(d, d->Selection);
  EXPECT_NE(d->ResolutionBox[3].Window.Flags & WINDOW_DISABLED, 0u);
  // Lies outside the dialog, which must stay the top screen.
  ClickAt(5, 5);
  DispatchMessages();
  EXPECT_EQ(Dialog(), d);
}

}  // namespace
