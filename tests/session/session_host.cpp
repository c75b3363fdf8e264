// The host and window system under an in-process level session.
#include "session/session_host.h"

#include <cstdlib>

#include "graphics/blitters.h"
#include "graphics/graphics_vectors.h"
#include "graphics/mouse_cursor.h"
#include "gui/frame_loop.h"
#include "host/window.h"
#include "platform/error_vectors.h"
#include "platform/libraries.h"
#include "platform/memory_manager.h"
#include "platform/mouse_input.h"
#include "platform/program_entry.h"
#include "platform/settings.h"
#include "platform/startup_services.h"
#include "resources/string_tables.h"

namespace test_support {

bool StartSessionHost(const char* runtimeFolder) {
  setenv("XDG_RUNTIME_DIR", runtimeFolder, 1);  // its own single-instance lock
  InitMemoryManager();
  InitKernelServices();
  InitLocaleServices();
  LoadSettingsFile();  // the game folder's defaults; tests may change them in memory
  ErrorTextHooks = {.LoadErrorTexts = LoadErrorTexts, .FormatErrorText = FormatErrorText};
  InitFatalErrorExit();
  if (ResolveStaticImports().Failed()) return false;
  InitTimerService();
  // The one window of the process: a second host of the same test binary
  // takes the window the first made (the class registers once per process)
  // and hooks the cursor into the mode change as the first found it.
  static const auto unhookedSetVideoMode = GraphicsVectors.SetVideoMode;
  if (MainWindow != nullptr) {
    StopMouseCursor();
    GraphicsVectors.SetVideoMode = unhookedSetVideoMode;
  }
  if (MainWindow == nullptr) {
    host::WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.lpszClassName = MAIN_WINDOW_CLASS;
    if (host::RegisterClassA(&windowClass) == 0) return false;
    MainWindow = host::CreateWindowExA(0, MAIN_WINDOW_CLASS, MAIN_WINDOW_TITLE, host::WS_POPUP, 0, 0, 640, 480,
                                       nullptr, nullptr, nullptr, nullptr);
  }
  if (MainWindow == nullptr || InitInputDriver().Failed() || StartMouseCursor().Failed()) return false;
  SetPixelChannelMasks(0xff0000, 0xff00, 0xff);
  InstallDrawingRoutines32();
  ScreenWidth = 640;
  ScreenHeight = 480;
  const Result<PixelSurface*> surface = CreateSurface(640, 480, 4);
  if (surface.Failed()) return false;
  DisplaySurface = surface.value;
  if (GraphicsVectors.SetVideoMode(640, 480, 32, 0).Failed()) return false;
  InitWindowSystem();
  return true;
}

}  // namespace test_support
