// Process entry: fills the tables through which the lower subsystems call the
// higher ones, hands the command line to the host and runs the program entry.
// This is the one place where those tables are filled.
#include "graphics/drivers/directdraw_driver.h"
#include "graphics/graphics_vectors.h"
#include "graphics/mouse_cursor.h"
#include "gui/frame_loop.h"
#include "host/kernel.h"
#include "platform/error_vectors.h"
#include "platform/mouse_input.h"
#include "platform/program_entry.h"
#include "resources/string_tables.h"
#include "world/terrain_queries.h"

namespace {

// Until the front end exists no screen shows the cursor; the game main shows
// it before the window system's frames (this goes when the front end comes).
void GameMain() {
  CursorShowCount.store(0);
  WindowSystemGameMain();
}

void FillImportTables() {
  // The fatal exit shows the error table's texts.
  ErrorTextHooks = {.LoadErrorTexts = LoadErrorTexts, .FormatErrorText = FormatErrorText};
  // The display driver, the software cursor, the window system and the game
  // main that the program entry starts, stops and runs.
  ProgramHooks = {
      .StartDisplayDriver = InitDisplayDriver,
      .ShutdownDisplayDriver = ShutdownDisplayDriver,
      .SetVideoMode = SetVideoModeThroughVectors,
      .DisplayDeviceCount = CountDisplayDevices,
      .ReapplyVideoMode = ReapplyVideoMode,
      .SuspendDisplay = SuspendThroughVectors,
      .DisplayLock = &DisplayLock,
      .StartMouseCursor = StartMouseCursor,
      .StopMouseCursor = StopMouseCursor,
      .InitWindowSystem = InitWindowSystem,
      .ShutdownWindowSystem = ShutdownWindowSystem,
      .GameMain = GameMain,
  };
  // The ground the models and shadows stand on.
  InstallTerrainQueries();
}

}  // namespace

int main(int argc, char** argv) {
  host::SetProcessArguments(argc, argv);
  FillImportTables();
  vostrakMain();
}
