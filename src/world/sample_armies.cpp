// Until the level session: the players reset and one unit of every sample
// army, built from the sample type files of the game folder, on the
// placeholder's field.
#include "world/sample_armies.h"

#include <iterator>

#include "graphics/models.h"
#include "resources/resource_files.h"
#include "world/army_types.h"
#include "world/effects.h"
#include "world/module_instances.h"
#include "world/fog_visibility.h"
#include "world/player_economy.h"
#include "world/player_records.h"
#include "world/units.h"
#include "world/world_objects.h"

namespace {

// The sample type files, in the order a level loads them.
struct SampleTypeFile {
  const char16_t* name;
  Status (*load)(const TypeFileImage& image, const char16_t* name);
};
constexpr SampleTypeFile SAMPLE_TYPE_FILES[] = {{u"typen\\effekte.eff", LoadEffectTypes},
                                                {u"typen\\schuesse.sht", LoadShotTypes},
                                                {u"typen\\module.mdl", LoadModuleTypes},
                                                {u"typen\\armeen.arm", LoadArmyTypes}};

Status LoadSampleTypes() {
  for (const SampleTypeFile& file : SAMPLE_TYPE_FILES) {
    char16_t path[FILE_PATH_UNITS] = {};
    for (size_t n = 0; file.name[n] != 0 && n + 1 < FILE_PATH_UNITS; ++n) path[n] = file.name[n];
    const Result<LoadedFile> loaded = LoadFileAllocSized(path);
    if (loaded.Failed()) return loaded;
    const Status registered = file.load({static_cast<uint8_t*>(loaded.value.data), loaded.value.size}, file.name);
    if (registered.Failed()) return registered;
  }
  return Success();
}

// The sample armies, each one unit standing on the field: player 1's army
// around the middle, scenery for player 0, and player 2's three radar
// stations behind the camera, where they demand more power than the reset
// gives (0x280 for three times 0x100).
struct SampleArmy {
  uint32_t id;
  int32_t dx, dy;  // from the middle of the field
  int32_t yaw;
  uint32_t player;
};
constexpr SampleArmy SAMPLE_ARMIES[] = {
    {0x011, 0, 0, 0x1800, 1},         // tank
    {0x010, -1300, -800, 0x3000, 1},  // scout
    {0x154, 2600, 1800, 0x0400, 1},    // defence tower
    {0x12D, -2500, 500, 0x0000, 1},   // factory
    {0x136, 2700, -300, 0x1000, 1},    // power plant
    {0x14A, 300, 2100, 0x0000, 1},   // extractor
    {0x14B, -700, -2200, 0x0800, 1},  // storage
    {0x0F1, -2400, 2200, 0x0000, 0},   // tree
    {0x1B2, 1800, -2000, 0x2000, 0},   // rock
    {0x137, -1800, -52000, 0x0000, 2},  // radar stations
    {0x137, 0, -52000, 0x0000, 2},
    {0x137, 1800, -52000, 0x0000, 2},
};
constexpr uint32_t SAMPLE_PLAYERS = 2;
constexpr uint32_t ECONOMY_STEP_MASK = 7;
WorldView* SampleView = nullptr;
WorldView* SampleMapView() { return SampleView; }
constexpr char16_t UNIT_GRAPHICS[] = u"gfx\\einheit";
constexpr char16_t EFFECT_GRAPHICS[] = u"gfx\\effekt";

// What the level loader will set: players 1 and 2 in the game, each with its
// own colours.
void EnterSamplePlayers() {
  GameCountersRecord.PlayerCount = SAMPLE_PLAYERS + 1;
  for (uint32_t p = 1; p <= SAMPLE_PLAYERS; ++p) {
    PlayerSlotFlags[p] = 1;
    PlayerRecords[p].ColourIndex = p;
  }
}

}  // namespace

Status SetDownSampleArmies(WorldView* view, int32_t x, int32_t y) {
  const Status loaded = LoadSampleTypes();
  if (loaded.Failed()) return loaded;
  const Status resolved = ResolveEffectReferences();
  if (resolved.Failed()) return resolved;
  const Status effects = LoadEffectGraphics(EFFECT_GRAPHICS);
  if (effects.Failed()) return effects;
  const Status pool = AllocModulePool();
  if (pool.Failed()) return pool;
  const Status demands = AllocPowerDemandList();
  if (demands.Failed()) return demands;
  SampleView = view;
  EconomyLinks.MapView = SampleMapView;
  const Status reset = ResetPlayerRecords();
  if (reset.Failed()) return reset;
  EnterSamplePlayers();
  const Status graphics = LoadUnitGraphics(UNIT_GRAPHICS, view);
  if (graphics.Failed()) return graphics;
  // Shown at once, before any sight sweep has run.
  RevealMapForPlayer(view->Field, view->ViewPlayer);
  for (const SampleArmy& army : SAMPLE_ARMIES) {
    const Result<UnitRecord*> unit = CreateUnit(0, army.yaw, y + army.dy, x + army.dx, army.player, army.id, view);
    if (unit.Failed()) return unit;
  }
  return Success();
}

void StepSampleWorld(WorldView* view) {
  RunWorldObjectOperation(view, OBJECT_OP_UPDATE);
  if ((GameTickCounter & ECONOMY_STEP_MASK) == 0) TickPlayerEconomy();
  ++GameTickCounter;
}
