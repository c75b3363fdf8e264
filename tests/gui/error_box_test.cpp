// The window system over the real host layer: the main window with its
// window procedure, the timers, the input driver fed by a script, the sample
// game folder's fonts, window graphics and texts. A click on a button posts
// its message; its handler reports an error; the error box shows the error's
// text until Enter closes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "graphics/blitters.h"
#include "graphics/fonts.h"
#include "graphics/graphics_vectors.h"
#include "graphics/mouse_cursor.h"
#include "gui/error_box.h"
#include "gui/frame_loop.h"
#include "host/ddraw.h"
#include "host/window.h"
#include "platform/error_vectors.h"
#include "platform/mouse_input.h"
#include "platform/program_entry.h"
#include "platform/startup_services.h"
#include "resources/string_tables.h"
#include "support/start_folder.h"
#include "support/temp_folder.h"

namespace {

constexpr MessageId CLICK_MESSAGE = MakeMessageId(0x20, 0);
bool clickHandled = false;
Status reported;
uint32_t closeCountAfterBox = 0;

void OnClick(uintptr_t) {
  std::u16string name = u"test.dat";
  std::copy(name.begin(), name.end(), ErrorParameterTexts[0]);
  ErrorParameterTexts[0][name.size()] = 0;
  reported = ReportErrorVector(Failure(ERROR_FILE_READ));
  closeCountAfterBox = ErrorBoxCloseCount;
  clickHandled = true;
}

// The last frame presented while the error box was open.
host::PresentedFrame boxFrame;
void CapturingPresent(PixelSurface* surface) {
  if (TopScreen != &ErrorBoxRecord->Box.Window || surface == nullptr || surface->Pixels == nullptr) return;
  boxFrame.width = surface->RowLength;
  boxFrame.height = surface->Height;
  boxFrame.rgb.resize(size_t(boxFrame.width) * boxFrame.height);
  const auto* pixels = reinterpret_cast<const uint32_t*>(surface->Pixels);
  for (size_t i = 0; i < boxFrame.rgb.size(); ++i) boxFrame.rgb[i] = pixels[i] & 0xffffff;
}

std::u16string Expanded(const char16_t* text) {
  char16_t buffer[512];
  if (ExpandFormattedText(sizeof buffer, buffer, text).Failed()) return u"";
  return buffer;
}

// The test screen: a full-screen root with one push button.
struct TestScreenRecord {
  ScreenRootRecord Root;
  PushButtonRecord Button;
};

TEST(ErrorBoxOverTheHost, ClickReportsAnErrorThatEnterCloses) {
  const test_support::CurrentFolderChange inGameFolder(VOSTRAK_GAME_DIR);
  test_support::TempFolder scratch;
  // The mouse starts in the middle of the display; the button lies 40 pixels
  // right of it. Enter comes well after the box has been drawn.
  const std::string script = scratch.Join("input.txt");
  std::ofstream(script) << "1000 move -1000 -1000\n100 move 360 240\n100 down 0\n50 up 0\n"
                           "1500 key 0x0d\n50 keyup 0x0d\n";
  setenv("VOSTRAK_HOST_INPUT", script.c_str(), 1);
  const ProgramHookTable savedHooks = ProgramHooks;
  const InputHookTable savedInputHooks = InputHooks;

  InitMemoryManager();
  InitKernelServices();
  InitLocaleServices();
  ErrorTextHooks = {.LoadErrorTexts = LoadErrorTexts, .FormatErrorText = FormatErrorText};
  InitFatalErrorExit();
  ASSERT_TRUE(ResolveStaticImports().Ok());
  InitTimerService();
  host::WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.lpszClassName = MAIN_WINDOW_CLASS;
  ASSERT_NE(host::RegisterClassA(&windowClass), 0);
  MainWindow = host::CreateWindowExA(0, MAIN_WINDOW_CLASS, MAIN_WINDOW_TITLE, host::WS_POPUP, 0, 0, 640, 480,
                                     nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(MainWindow, nullptr);
  ASSERT_TRUE(InitInputDriver().Ok());
  ASSERT_TRUE(StartMouseCursor().Ok());

  // A 32-bit software back buffer that the test reads, set through the slot:
  // the input driver's hook learns the display size there.
  SetPixelChannelMasks(0xff0000, 0xff00, 0xff);
  InstallDrawingRoutines32();
  ScreenWidth = 640;
  ScreenHeight = 480;
  const Result<PixelSurface*> surface = CreateSurface(640, 480, 4);
  ASSERT_TRUE(surface.Ok());
  DisplaySurface = surface.value;
  ASSERT_TRUE(GraphicsVectors.SetVideoMode(640, 480, 32, 0).Ok());
  GraphicsVectors.Present = CapturingPresent;

  InitWindowSystem();
  ASSERT_EQ(ErrorVectors.ReportErrorVector, ShowErrorBox);
  static const GuiMessageHandler table[] = {OnClick};
  IgnoreFailure(RegisterMessageGroup(0x20, table));

  static TestScreenRecord screen{};
  screen.Root.Window.Class = &ScreenRoot;
  screen.Root.Window.RightAnchor = screen.Root.Window.BottomAnchor = ANCHOR_FULL;
  screen.Root.Window.State = SCREEN_ROOT_BACKGROUND;
  screen.Root.Window.FirstChild = &screen.Button.Window;
  screen.Button.Window.Class = &PushButton;
  screen.Button.Window.Parent = &screen.Root.Window;
  screen.Button.Window.LeftOffset = 340;
  screen.Button.Window.TopOffset = 220;
  screen.Button.Window.RightOffset = 420;
  screen.Button.Window.BottomOffset = 260;
  screen.Button.Message = CLICK_MESSAGE;
  screen.Button.Label = ERROR_BOX_OK_LABEL;
  OpenScreen(&screen.Root.Window, nullptr);

  const uint32_t deadline = host::HostTickMs() + 15000;
  while (!clickHandled && host::HostTickMs() < deadline) {
    RunGuiFrame();
    host::WaitForMessages(5);
  }
  ASSERT_TRUE(clickHandled) << "the click on the button never posted its message";

  // The caller sees its failure unchanged; Enter closed the box once.
  EXPECT_TRUE(reported.Failed());
  EXPECT_EQ(reported.error, ERROR_FILE_READ);
  EXPECT_EQ(closeCountAfterBox, 1u);
  EXPECT_EQ(TopScreen, &screen.Root.Window);
  EXPECT_EQ(Expanded(ErrorBoxRecord->Text.Text), u"Read error in the file test.dat.");

  // The written frame: the box sits at 5/8 of the display, grown upward by
  // its text; the text window holds the light pixels of the glyphs on the
  // dark box.
  ASSERT_EQ(boxFrame.width, 640u);
  const WindowRecord& text = ErrorBoxRecord->Text.Window;
  EXPECT_EQ(ErrorBoxRecord->Box.Window.Bottom, 344);
  EXPECT_LT(ErrorBoxRecord->Box.Window.Top, 300);
  EXPECT_EQ(ErrorBoxRecord->Ok.Window.Right, 560 - 12 + 2);  // the default button's rim
  uint32_t textPixels = 0;
  for (int32_t y = text.Top; y < text.Bottom; ++y)
    for (int32_t x = text.Left; x < text.Right; ++x) {
      const uint32_t p = boxFrame.rgb[size_t(y) * 640 + x];
      textPixels += ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) > 450;
    }
  EXPECT_GT(textPixels, 40u) << "no text drawn in the box";
  if (const char* keep = std::getenv("VOSTRAK_GUI_FRAME")) host::WritePng(keep, boxFrame);

  ShutdownWindowSystem();
  StopMouseCursor();
  ShutdownInputDriver();
  StopAllTimers();
  host::DestroyWindow(MainWindow);
  MainWindow = nullptr;
  ResetErrorBox();
  ProgramHooks = savedHooks;
  InputHooks = savedInputHooks;
  ResetWindowState();
  ResetGraphicsVectors();
  ShutdownMemoryManager();
  unsetenv("VOSTRAK_HOST_INPUT");
}

}  // namespace
