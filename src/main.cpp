// Process entry: hands the command line to the host and runs the program entry.
#include "graphics/drivers/directdraw_driver.h"
#include "gui/frame_loop.h"
#include "host/kernel.h"
#include "platform/program_entry.h"
#include "resources/string_tables.h"
#include "session/net/net_transport.h"
#include "world/terrain_queries.h"

int main(int argc, char** argv) {
  host::SetProcessArguments(argc, argv);
  InstallErrorTextHooks();  // the fatal exit shows the error table's texts
  InstallWindowSystemHooks();  // window-system start, stop and the frame loop
  InstallNetTransportHooks();  // the cipher key and the receive poll, before the window system starts
  InstallDisplayHooks();       // display driver hooks; wraps the game main
  InstallTerrainQueries();     // the ground the models and shadows stand on
  vostrakMain();
}
