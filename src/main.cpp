// Process entry: fills the tables through which the lower subsystems call the
// higher ones, hands the command line to the host and runs the program entry.
// This is the one place where those tables are filled.
#include "graphics/drivers/directdraw_driver.h"
#include "graphics/graphics_vectors.h"
#include "graphics/mouse_cursor.h"
#include "gui/frame_loop.h"
#include "gui/net_transport_buffers.h"
#include "host/kernel.h"
#include "platform/error_vectors.h"
#include "platform/mouse_input.h"
#include "platform/program_entry.h"
#include "resources/string_tables.h"
#include "platform/state_output.h"
#include "session/game_command.h"
#include "session/game_main.h"
#include "session/game_session.h"
#include "session/net/lockstep_session.h"
#include "session/net/net_cipher.h"
#include "session/net/net_transport.h"
#include "ui/editor/editor_mode.h"
#include "ui/ingame/dialogs.h"
#include "ui/ingame/game_screen.h"
#include "ui/ingame/key_bindings.h"
#include "ui/ingame/map_view_mouse.h"
#include "ui/ingame/video_messages.h"
#include "world/ai/ai_parameters.h"
#include "world/ai/ai_turn.h"
#include "world/ai/ai_wishes.h"
#include "world/army_supply.h"
#include "world/factory.h"
#include "world/walker.h"
#include "world/army_types.h"
#include "world/drives.h"
#include "world/economy_buildings.h"
#include "world/effects.h"
#include "world/placement.h"
#include "world/shots.h"
#include "world/weapons.h"
#include "world/terrain_queries.h"
#include "world/terrain_graphics.h"
#include "world/unit_orders.h"
#include "world/units.h"
#include "world/world_view_screen.h"
#include "ui/frontend/front_end.h"
#include "ui/frontend/front_end_page.h"
#include "ui/frontend/menu_commands.h"
#include "ui/frontend/network_pages.h"
#include "world/wrecks_gates.h"

namespace {

// The message groups of the front end and of the game screen.
Status RegisterInterfaceGroups() {
  if (const Status front = RegisterFrontEndGroups(); front.Failed()) return front;
  if (const Status editor = RegisterEditorPanelGroup(); editor.Failed()) return editor;
  if (const Status game = RegisterGameScreenGroup(); game.Failed()) return game;
  return RegisterGameDialogGroup();
}

// The game main; the world-view tests ask the host for the sample field with
// the sample armies in its place, shown with the cursor until a quit request.
void ProgramGameMain() {
  if (!SampleViewOutputWanted()) return GameMain();
  CursorShowCount.store(0);
  FatalErrorVector(InitAi());
  OpenWorldViewPlaceholder();
  WindowSystemGameMain();
}

// The network cipher's key is a setting, read once the registry calls are
// resolved and before the window system starts the receive poll.
void StartWindowSystem() {
  LoadNetTransportKey();
  InitWindowSystem();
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
      .InitWindowSystem = StartWindowSystem,
      .ShutdownWindowSystem = ShutdownWindowSystem,
      .GameMain = ProgramGameMain,
  };
  // The front end that the game main runs, and its message groups.
  GameMainCalls = {.RunFrontEnd = RunFrontEnd, .RegisterInterfaceGroups = RegisterInterfaceGroups};
  // The ground the models and shadows stand on.
  InstallTerrainQueries();
  // The terrain pass and the terrain light of the world view.
  InstallTerrainGraphics();
  // The session's datagram receive, run by the window system's 125 Hz poll.
  NetReceivePollRoutine.store(NetReceivePoll);
  // The player records find their army types in the type table.
  InstallArmyTypeLinks();
  // The unit object class and the units' links for the economy and records.
  InstallUnitRoutines();
  // The footprints, orders and drives of the module kinds.
  InstallDriveRoutines();
  // The placement tests and the structures' placed hook.
  InstallPlacementRoutines();
  // The economy's buildings: power plants, storages, extractors.
  InstallEconomyBuildingRoutines();
  // Sinking wrecks and gates, and the drives' links to them and to the damage.
  InstallWreckAndGateRoutines();
  // The army supply and the producers' pickup rule.
  InstallArmySupplyRoutines();
  InstallSpawnerRoutines();
  InstallFactoryRoutines();
  // The walker and the model code's walking pose.
  InstallWalkerRoutines();
  // The orders that the target selection gives.
  InstallUnitOrderRoutines();
  // The session's answers to the units (focused modules of destroyed trees)
  // and the relations that target selection asks.
  InstallSessionRoutines();
  // Leaving network play and the network monitors' message lines.
  InstallNetSessionRoutines();
  // The lobby protocol's menu-command queue and executor.
  InstallMenuCommandRoutines();
  InstallNetworkPageRoutines();
  // The effect object class, its reference drops and the units' effect creation.
  InstallEffectRoutines();
  // The shot object class, its reference drops and the target selection's line of fire.
  InstallShotRoutines();
  // The weapon mounts and weapon buildings of the module kinds.
  InstallWeaponRoutines();
  // The computer players' turns in the player upkeep, and the commands they give.
  InstallAiRoutines();
  AiCommands = {QueueProduction, AdvanceRelation, RevertRelation};
  // The selection commands and the level map view's mouse handling.
  InstallMapViewRoutines();
  // The game screen the level session opens, and its info panel's refreshes.
  InstallGameScreenRoutines();
  InstallDialogRoutines();
  // The level's keys (after the mouse: they chain its map-view hook), and the
  // video messages with every source of them.
  InstallKeyBindings();
  InstallVideoMessageRoutines();
  // The map editor's commands and mode (after the video messages: it chains
  // their level-end hook).
  InstallEditorRoutines();
}

}  // namespace

int main(int argc, char** argv) {
  host::SetProcessArguments(argc, argv);
  FillImportTables();
  vostrakMain();
}
