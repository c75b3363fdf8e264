// Sample levels in-process, through whole simulation steps and the commands
// the build list and the map view post. base01: three aircraft ordered and built, the
// hangar selected, a rally of all categories on player 2's base: each takes
// off through the door and lift, flies its attack run dropping seven salvos
// centred on the rally point and lands home again, so the at-home count is
// whole once more. target01: the repair unit heals its damaged tank.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "session/game_command.h"
#include "shared/session_values.h"
#include "support/level_start.h"
#include "ui/ingame/selection.h"
#include "world/ai/ai_parameters.h"
#include "world/ai/ai_turn.h"
#include "world/ai/ai_wishes.h"
#include "world/army_supply.h"
#include "world/army_types.h"
#include "world/drives.h"
#include "world/economy_buildings.h"
#include "world/effects.h"
#include "world/factory.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/path_grid.h"
#include "world/placement.h"
#include "world/research.h"
#include "world/shots.h"
#include "world/terrain_queries.h"
#include "world/unit_orders.h"
#include "world/units.h"
#include "world/walker.h"
#include "world/weapons.h"
#include "world/wrecks_gates.h"

namespace {

constexpr uint32_t ARMY_HANGAR = 0x180;
constexpr uint32_t AIRCRAFT[3] = {0x0F0, 0x0F2, 0x0F4};
constexpr int32_t TARGET_X = 184375, TARGET_Y = -99950;  // by player 2's power plant

// Every salvo an aircraft drops, with the muzzle and where it falls from.
struct Salvo {
  uint32_t muzzle;
  int32_t x, y;
};
// The link table holds a plain function pointer with no room for a test object, so the hook finds
// the running test's list through this global. It is null outside a test, and then nothing is
// recorded.
std::vector<Salvo>* Salvos = nullptr;
AircraftLinkTable RealAircraftLinks{};
// Notes the muzzle and the aircraft's position at the moment of firing, then passes the arguments
// on unchanged, so the flight and its shots go on as without the hook.
void CountSalvo(ModuleInstance* target, int32_t z, int32_t y, int32_t x, uint32_t muzzle, const ShotType* shot,
                WorldObject* object, const ModelTreeNode* node, WorldView* view) {
  if (Salvos != nullptr) Salvos->push_back({muzzle, object->Transform.t[0], object->Transform.t[1]});
  RealAircraftLinks.FireShotSalvo(target, z, y, x, muzzle, shot, object, node, view);
}

// Plays a level on the program's real global tables, which the fixture changes and TearDown puts
// back. Each test calls Start with its level's name. An ASSERT that fails in Start returns only
// from Start, so a test must check HasFatalFailure before it touches the level.
class WholeStepLevel : public ::testing::Test {
 protected:
  void Start(const char* name) {
    // Taken before the Install calls, so that TearDown restores the table as it stood before the
    // test.
    savedKinds_ = ModuleKindTable;
    InstallTerrainQueries();
    InstallArmyTypeLinks();
    InstallUnitRoutines();
    InstallDriveRoutines();
    InstallPlacementRoutines();
    InstallEconomyBuildingRoutines();
    InstallWreckAndGateRoutines();
    InstallArmySupplyRoutines();
    InstallSpawnerRoutines();
    InstallFactoryRoutines();
    InstallWalkerRoutines();
    InstallUnitOrderRoutines();
    InstallEffectRoutines();
    InstallShotRoutines();
    InstallWeaponRoutines();
    InstallAiRoutines();
    InstallSelectionRoutines();
    // The copy must come after the Install calls and before the hook goes in. Taken later it would
    // hold CountSalvo itself, which would then call itself without end.
    RealAircraftLinks = AircraftLinks;
    AircraftLinks.FireShotSalvo = CountSalvo;
    Salvos = &salvos;
    started_ = true;
    level = test_support::StartTestLevel(name);
    ASSERT_TRUE(level.ok);
    view = level.view;
    ASSERT_TRUE(InitAi().Ok());
    savedCommands_ = AiCommands;
    AiCommands.QueueProduction = QueueProduction;
    // Effect graphics that are already loaded are used as they are; ownEffects_ records that this
    // fixture loaded them and so has to free them.
    if (EffectPool == nullptr) {
      ASSERT_EQ(LoadEffectGraphics(u"gfx\\effekt").error, 0u);
      ownEffects_ = true;
    }
    ASSERT_TRUE(ResolveEffectReferences().Ok());
    // The grids are made for the loaded level's field, so this cannot come earlier, and they must
    // exist before passability and occupancy are worked out for the first step.
    ASSERT_TRUE(AllocPathGrids(view->Field).Ok());
    BuildStaticPassability(view);
    RebuildDynamicOccupancy(view->VisibleList);
  }
  void TearDown() override {
    if (!started_) return;
    GameFlags = 0;
    // Units go first, while the effect graphics and the level they stand in still exist.
    for (uint32_t i = 0; UnitPool != nullptr && i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0) DestroyUnit(view, &UnitPool[i]);
    if (ownEffects_) FreeEffectGraphics();
    UnloadLevel(view);
    AiCommands = savedCommands_;
    ModuleKindTable = savedKinds_;
    AircraftLinks = RealAircraftLinks;
    // The list is a member of the fixture and dies with it, so the global must not keep pointing
    // at it.
    Salvos = nullptr;
  }
  // Returns the match in the lowest pool slot, or null if there is none. Object 0 marks a free
  // slot, whose other fields are not to be relied on.
  static UnitRecord* First(uint32_t army, uint32_t player) {
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0 && UnitPool[i].ArmyId == army && UnitPool[i].Player == player) return &UnitPool[i];
    return nullptr;
  }
  // Counts aircraft of the three types for all players. One at home is only an army id in a hangar
  // slot and not a unit, so the count falls to 0 when the last has landed.
  static uint32_t AircraftOut() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i)
      for (const uint32_t army : AIRCRAFT) n += UnitPool[i].Object != 0 && UnitPool[i].ArmyId == army;
    return n;
  }
  static void Command(uint32_t id, uint32_t a, uint32_t b, uint32_t c) { ExecuteGameCommand({id << 8 | 0, a, b, c}); }

  test_support::StartedLevel level;
  WorldView* view = nullptr;
  std::vector<Salvo> salvos;

 private:
  ModuleKindRoutines savedKinds_{};
  AiCommandTable savedCommands_{};
  bool ownEffects_ = false;
  bool started_ = false;
};

TEST_F(WholeStepLevel, Base01ThreeAircraftBuiltLaunchedOnARallyFlyTheirRunsAndLandHome) {
  Start("base01");
  if (HasFatalFailure()) return;
  UnitRecord* hangarUnit = First(ARMY_HANGAR, 1);
  ASSERT_NE(hangarUnit, nullptr);
  ModuleInstance* hangar = ModuleAt(hangarUnit->RootModule);
  GameFlags |= RESEARCH_FAST_OPTION;
  PlayerRecords[1].StockA = 0x100000;
  for (const uint32_t army : AIRCRAFT) Command(CMD_QUEUE_PRODUCTION, 1, army, 1);
  uint32_t steps = 0;
  for (; steps < 2000 && hangar->KindState[FACTORY_FILLED] < 3; ++steps) test_support::RunOneStep();
  ASSERT_EQ(hangar->KindState[FACTORY_FILLED], 3u) << "after " << steps << " steps";
  EXPECT_EQ(hangar->KindState[FACTORY_AT_HOME], 3u);
  // A multiset leaves the order of the slots open but still counts duplicates, so three aircraft
  // of one type would not pass.
  std::multiset<uint32_t> built;
  for (uint32_t i = 0; i < 3; ++i) built.insert(hangar->KindState[FACTORY_SLOT_FIRST + i]);
  EXPECT_EQ(built, (std::multiset<uint32_t>{AIRCRAFT[0], AIRCRAFT[1], AIRCRAFT[2]}));

  // The map view's click on the hangar, then its rally of all three categories.
  Command(CMD_SELECT_UNIT, UnitReference(hangarUnit), 0, 0);
  // The negative y travels as its 32-bit pattern: -99950 becomes 4294867346, which is the same
  // value again once read as signed.
  Command(RallyCommandTable[7], uint32_t(TARGET_X), uint32_t(TARGET_Y), 0x4000);
  // Lift and flight states come and go during the run, so they are gathered after every step. The
  // sets show that a state occurred, not in which order.
  std::set<uint32_t> liftStates, flightStates;
  uint32_t mostOut = 0;
  bool back = false;
  for (steps = 0; steps < 6000 && !back; ++steps) {
    test_support::RunOneStep();
    liftStates.insert(hangar->KindState[FACTORY_LIFT]);
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) {
      const UnitRecord& u = UnitPool[i];
      if (u.Object == 0 || u.Player != 1 || (u.ArmyId != AIRCRAFT[0] && u.ArmyId != AIRCRAFT[1] && u.ArmyId != AIRCRAFT[2]))
        continue;
      flightStates.insert(ModuleAt(u.RootModule)->KindState[AIRCRAFT_STATE]);
    }
    mostOut = std::max(mostOut, AircraftOut());
    // In the first steps no aircraft is out yet and the lift may still be closed, which looks just
    // like the end. Asking for mostOut == 3 rules that out, and also requires all three to be in
    // the air in the same step at some point.
    back = mostOut == 3 && AircraftOut() == 0 && hangar->KindState[FACTORY_LIFT] == LIFT_CLOSED;
  }
  EXPECT_TRUE(back) << "after " << steps << " steps";
  EXPECT_EQ(mostOut, 3u);
  for (const uint32_t state : {LIFT_DOOR_OPENING, LIFT_RISING, LIFT_UP, LIFT_LOWERING, LIFT_DOOR_CLOSING})
    EXPECT_TRUE(liftStates.count(state)) << "lift state " << state;
  for (const uint32_t state : {FLIGHT_WAITING, FLIGHT_LANDING, FLIGHT_TAKING_OFF, FLIGHT_ATTACK, FLIGHT_RETURNING})
    EXPECT_TRUE(flightStates.count(state)) << "flight state " << state;
  EXPECT_EQ(hangar->KindState[FACTORY_AT_HOME], 3u);
  EXPECT_EQ(hangar->KindState[FACTORY_FILLED], 3u);
  EXPECT_EQ(hangar->KindState[FACTORY_OUT], 0u);
  // Seven salvos each, from muzzles 1 to 7 in turn, the fourth over the target.
  ASSERT_EQ(salvos.size(), 21u);
  // Indices 0 to 6 must give muzzles 1 to 7, and index 7 starts again at 1. This also demands that
  // one aircraft finishes its seven salvos before the next one begins.
  for (size_t i = 0; i < salvos.size(); ++i) {
    EXPECT_EQ(salvos[i].muzzle, uint32_t(i % 7 + 1)) << i;
    // Muzzle 4 has three salvos before it and three after, so it marks the centre of the run. Its
    // x may lie from 183975 to 184775.
    if (salvos[i].muzzle == 4) {
      EXPECT_LE(std::abs(salvos[i].x - TARGET_X), 400) << salvos[i].x;
      EXPECT_LE(std::abs(salvos[i].y - TARGET_Y), 400) << salvos[i].y;
    }
  }
}

}  // namespace

// target01's units by pool reference: player 1's tank and its repair unit.
TEST_F(WholeStepLevel, Target01TheRepairUnitHealsItsDamagedTankNeverAWholeOneOrItself) {
  constexpr UnitRef kOwnTank = 4, kRepair = 5;
  Start("target01");
  if (HasFatalFailure()) return;
  ModuleInstance* tank = ModuleAt(UnitAt(kOwnTank)->RootModule);
  ModuleInstance* repair = ModuleAt(UnitAt(kRepair)->RootModule);
  // Read before the first step, these are the full hit points that the later checks measure
  // against.
  const int32_t whole = tank->HitPoints, own = repair->HitPoints;
  bool aimedAtWhole = false;
  for (uint32_t step = 0; step < 40; ++step) {  // whole: nothing to heal
    test_support::RunOneStep();
    aimedAtWhole |= UnitAt(kRepair)->Target != 0;
  }
  EXPECT_FALSE(aimedAtWhole);
  // The repair unit is damaged as well, so that it would itself be a target worth healing. Were it
  // whole, never aiming at itself would prove little.
  tank->HitPoints = whole / 2;
  repair->HitPoints = own / 2;
  bool aimedAtTank = false, aimedAtItself = false;
  // Stops as soon as the tank is whole, or after 300 steps. The check below asks only for some
  // gain over half, not for a complete repair.
  for (uint32_t step = 0; step < 300 && tank->HitPoints < whole; ++step) {
    test_support::RunOneStep();
    aimedAtTank |= UnitAt(kRepair)->Target == kOwnTank;
    aimedAtItself |= UnitAt(kRepair)->Target == kRepair;
  }
  EXPECT_TRUE(aimedAtTank);
  EXPECT_FALSE(aimedAtItself);
  EXPECT_GT(tank->HitPoints, whole / 2);
  EXPECT_LE(repair->HitPoints, own / 2);  // no beam on itself (the types repair nothing by themselves)
}
