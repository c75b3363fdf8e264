/*
 * Runs a hangar module and the aircraft it builds, launches and takes back, checking the slots,
 * counters and lift state it keeps in its KindState words. The fixture loads one hangar and one
 * aircraft type, places a hangar for player 1 and replaces the salvo routine with one that records
 * each drop. Tests mostly skip production by writing slots and rally orders straight into
 * KindState, then step the hangar before its aircraft. The hangar and an aircraft are tied
 * together by the aircraft's home reference, so destroying either one has to update the other.
 */
#include "world/factory.h"

#include <vector>

#include "graphics/models.h"
#include "world/army_supply.h"
#include "world/army_types.h"
#include "world/path_fixture.h"

namespace path_test {
namespace {

enum : uint32_t {
  ARMY_HANGAR = 0x1B0,  // kind 22, three slots, door 4 steps, lift 40 .. 200 by 20
  ARMY_FIGHTER = 0xF0,  // kind 21 of category 1: cost 320, 10 ticks to build
  ARMY_BOMBER = 0xF2,   // the same aircraft as category 2
};
// Ticks between two salvos, equal to the reload value of module 0x1B1.
constexpr int32_t kInterval = 4;

// One recorded salvo: the aircraft, the muzzle it used and the ticks left to the target at that
// moment, negative once it has passed.
struct Drop {
  const ModuleInstance* by;
  uint32_t muzzle;
  int32_t targetTicks;
};
// The recording lambda captures nothing and finds the current test's vector through this pointer.
inline std::vector<Drop>* Drops = nullptr;

class FactoryTest : public PathWorldTest {
 protected:
  void SetUp() override {
    PathWorldTest::SetUp();
    WriteModel("hangar", 20, "point 0 0 0 0 40\npoint 0 1 0 0 40\n");
    WriteModel("lift", 21);
    WriteModel("plane", 22, "point 0 0 0 0 0\n");
    WriteModel("body", 23);
    // parameter-2 is the number of slots and parameter-3 the lift's rise per step, up to lift-top.
    // The lift is the hangar's first child node, which is what LiftZ reads.
    ASSERT_EQ(Load(TypeFileKind::Module,
                   "module 0x1B0\n  kind 22\n  shot 1\n  hit-points 1000\n  size-class 2\n  speed 0x20000\n"
                   "  parameter-1 0x100\n  parameter-2 3\n  parameter-3 20\n  lift-top 200\n"
                   "  tree\n    node gfx\\modelle\\hangar\n      node gfx\\modelle\\lift 0 0x4000 0\n"
                   "module 0x1B1\n  kind 21\n  shot 1\n  hit-points 100\n  speed 100\n  track-scroll 1\n"
                   "  reload 4\n  parameter-1 5\n  parameter-2 10\n  parameter-3 40\n  cost 320\n  build-time 10\n"
                   "  tree\n    node gfx\\modelle\\plane\n      node gfx\\modelle\\body 0 0x4000 0\n")
                  .error,
              0u);
    ASSERT_TRUE(Load(TypeFileKind::Army,
                     "army 0x1B0\n  tree\n    place 0x1B0\n"
                     "army 0xF0\n  flags 0x08\n  tree\n    place 0x1B1\n"
                     "army 0xF2\n  flags 0x08\n  tree\n    place 0x1B1\n")
                    .Ok());
    InstallFactoryRoutines();
    // Copied after the factory routines are installed and before the stub goes in, so TearDown
    // puts back the installed table.
    savedLinks_ = AircraftLinks;
    Drops = &drops;
    AircraftLinks.FireShotSalvo = [](ModuleInstance*, int32_t, int32_t, int32_t, uint32_t muzzle, const ShotType*,
                                     WorldObject* object, const ModelTreeNode*, WorldView*) {
      // The salvo comes from a child object of the aircraft, so the module is found through the
      // parent's owner.
      const auto* m = static_cast<const ModuleInstance*>(object->Parent->Owner);
      Drops->push_back({m, muzzle, int32_t(m->KindState[AIRCRAFT_TARGET_TICKS])});
    };
    player = &PlayerRecords[1];
    *player = PlayerRecord{};
    hangar = RootOf(CreateUnit(0, 0, VertexY(9), VertexX(9, 9), 1, ARMY_HANGAR, &view).value);
    ASSERT_NE(hangar, nullptr);
  }
  void TearDown() override {
    AircraftLinks = savedLinks_;
    Drops = nullptr;
    PathWorldTest::TearDown();
  }
  static uint32_t Ref(uint32_t id) { return ArmyTypeReference(FindArmyType(id).value); }
  // A slot holds the id of the army built into it, or 0 when it is empty.
  uint32_t& Slot(uint32_t i) { return hangar->KindState[FACTORY_SLOT_FIRST + i]; }
  // Aircraft already built, all at home.
  void Fill(std::initializer_list<uint32_t> armies) {
    uint32_t i = 0;
    for (const uint32_t army : armies) Slot(i++) = army;
    hangar->KindState[FACTORY_FILLED] = hangar->KindState[FACTORY_AT_HOME] = i;
  }
  // Each category has three words for its rally point, and all categories share one word with a
  // byte each for the aircraft still to send. A count of 3 for category index 0 and 1 for index 1
  // gives 0x0103. The mask clears just the one byte, so the order of calls does not matter; counts
  // must stay below 256.
  void Rally(uint32_t category, uint32_t count, int32_t x, int32_t y) {
    hangar->KindState[FACTORY_RALLY_FIRST + 3 * category] = uint32_t(x);
    hangar->KindState[FACTORY_RALLY_FIRST + 3 * category + 1] = uint32_t(y);
    hangar->KindState[FACTORY_RALLY_FIRST + 3 * category + 2] = 0;
    uint32_t& word = hangar->KindState[FACTORY_RALLY_COUNTERS];
    word = (word & ~(0xFFu << (8 * category))) | (count << (8 * category));
  }
  uint32_t Counter(uint32_t category) const { return (hangar->KindState[FACTORY_RALLY_COUNTERS] >> (8 * category)) & 0xFF; }
  // Returns a fresh list, so StepAll can walk it even when a step frees an aircraft and its pool
  // slot.
  static std::vector<ModuleInstance*> Aircraft() {
    std::vector<ModuleInstance*> out;
    for (uint32_t i = 0; i < MODULE_POOL_CAPACITY; ++i)
      if (ModulePool[i].Object != nullptr && ModulePool[i].Type->Kind() == MODULE_KIND_SALVO_VEHICLE)
        out.push_back(&ModulePool[i]);
    return out;
  }
  // The hangar goes first, so an aircraft it launches gets its own first step in the same round.
  void StepAll(uint32_t times = 1) {
    for (uint32_t t = 0; t < times; ++t) {
      Step(hangar);
      for (ModuleInstance* a : Aircraft()) Step(a);
    }
  }
  int32_t LiftZ() const { return hangar->Object->Attachments[0]->AttachmentOffset.z; }

  std::vector<Drop> drops;
  PlayerRecord* player = nullptr;
  ModuleInstance* hangar = nullptr;

 private:
  AircraftLinkTable savedLinks_{};
};

TEST_F(FactoryTest, TheHangarBuildsIntoTheHighestEmptySlotAndStopsWhenFull) {
  player->StockA = 10000;
  for (uint32_t i = 0; i < 4; ++i) player->ProductionList[player->ProductionCount++] = Ref(ARMY_FIGHTER);
  Step(hangar);
  EXPECT_EQ(hangar->KindState[FACTORY_PRODUCTION], PRODUCER_BUSY);
  EXPECT_EQ(hangar->KindState[FACTORY_RALLY_FIRST], 0u);  // the pickup leaves the rally point alone
  EXPECT_TRUE(IsArmyInProduction(1, ARMY_FIGHTER));
  // Building takes 10 ticks, so 11 more steps finish the first aircraft but not the second. It
  // goes into slot 2, the highest of the three.
  Step(hangar, 11);
  EXPECT_EQ(Slot(2), ARMY_FIGHTER);
  EXPECT_EQ(Slot(1), 0u);
  EXPECT_EQ(hangar->KindState[FACTORY_FILLED], 1u);
  EXPECT_EQ(hangar->KindState[FACTORY_AT_HOME], 1u);
  EXPECT_EQ(player->UnitsProduced, 1u);
  // Long enough for a fourth aircraft as well, so the order left in the list shows that the full
  // hangar did not take it.
  Step(hangar, 60);
  EXPECT_EQ(Slot(1), ARMY_FIGHTER);
  EXPECT_EQ(Slot(0), ARMY_FIGHTER);
  EXPECT_EQ(GetFactoryQueueInfo(hangar).filled, 3u);
  EXPECT_EQ(GetFactoryQueueInfo(hangar).slots, 3u);
  EXPECT_EQ(player->ProductionCount, 1u);  // full: the fourth stays ordered
  EXPECT_EQ(FactoryCategories(hangar), 1u);
}

TEST_F(FactoryTest, AnAircraftFliesItsRunAndLandsHomeAgain) {
  Fill({ARMY_FIGHTER, ARMY_FIGHTER});
  const int32_t tx = VertexX(20, 20), ty = VertexY(20);
  Rally(0, 2, tx, ty);
  StepAll();
  ASSERT_EQ(Aircraft().size(), 1u);
  ModuleInstance* plane = Aircraft()[0];
  EXPECT_EQ(Counter(0), 1u);
  EXPECT_EQ(hangar->KindState[FACTORY_LIFT], uint32_t(LIFT_DOOR_OPENING));
  // A bit per slot: the aircraft came from slot 0. FACTORY_FILLED still counts it, since its slot
  // stays reserved while it is out.
  EXPECT_EQ(hangar->KindState[FACTORY_OUT], 1u);
  EXPECT_EQ(hangar->KindState[FACTORY_AT_HOME], 1u);
  EXPECT_EQ(plane->KindState[AIRCRAFT_HOME], ModuleReference(hangar));
  EXPECT_EQ(plane->HitPoints, 100);  // 1000 of 1000 scaled to 100
  // Door 4 steps, lift 40 -> 200 by 20: 8 more, then the aircraft goes.
  uint32_t steps = 0;
  while (plane->KindState[AIRCRAFT_STATE] == FLIGHT_WAITING && steps++ < 50) StepAll();
  EXPECT_EQ(hangar->KindState[FACTORY_LIFT], uint32_t(LIFT_UP));
  EXPECT_EQ(LiftZ(), 200);
  while (plane->KindState[AIRCRAFT_STATE] != FLIGHT_RETURNING && steps++ < 500) StepAll();
  ASSERT_EQ(plane->KindState[AIRCRAFT_STATE], uint32_t(FLIGHT_RETURNING));
  std::vector<Drop> own;
  // The second aircraft may be dropping by now too, so only this one's salvos are compared.
  for (const Drop& d : drops)
    if (d.by == plane) own.push_back(d);
  ASSERT_EQ(own.size(), 7u);
  for (uint32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(own[i].muzzle, i + 1);
    // For i from 0 to 6 this gives 12, 8, 4, 0, -4, -8 and -12 ticks.
    EXPECT_EQ(own[i].targetTicks, (3 - int32_t(i)) * kInterval);  // centred: the fourth at the target
  }
  // The second took the lift meanwhile; both land once it is closed and go back in.
  while (!Aircraft().empty() && steps++ < 3000) StepAll();
  EXPECT_TRUE(Aircraft().empty());
  EXPECT_EQ(hangar->KindState[FACTORY_AT_HOME], 2u);
  EXPECT_EQ(hangar->KindState[FACTORY_OUT], 0u);
  EXPECT_EQ(hangar->KindState[FACTORY_FILLED], 2u);
  EXPECT_EQ(Counter(0), 0u);
}

TEST_F(FactoryTest, EverySalvoDropsOnceAtAnyGameSpeed) {
  // Speed 3 does not divide the interval of 4 and speed 5 is longer than it, so a step can land
  // between salvos or pass more than one moment to drop. Each must still drop once, in order.
  for (const int32_t speed : {1, 2, 3, 4, 5}) {
    GameSpeed = speed;
    drops.clear();
    ModuleInstance* plane = RootOf(CreateUnit(0, 0, VertexY(9), VertexX(3, 9), 1, ARMY_FIGHTER, &view).value);
    plane->KindState[AIRCRAFT_TARGET_X] = uint32_t(VertexX(12, 12));
    plane->KindState[AIRCRAFT_TARGET_Y] = uint32_t(VertexY(12));
    // Starting in this state skips the hangar and lift, and no home is set.
    plane->KindState[AIRCRAFT_STATE] = FLIGHT_OFF_MAP;
    for (uint32_t i = 0; i < 200 && plane->KindState[AIRCRAFT_STATE] != FLIGHT_RETURNING; ++i) Step(plane);
    ASSERT_EQ(drops.size(), 7u) << speed;
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(drops[i].muzzle, i + 1) << speed;
    // Without a home it recycles on return.
    Step(plane);
    // Recycling may have got further than its first stage within the step, so any of the three
    // flags counts.
    EXPECT_NE(plane->Flags & (MODULE_RECYCLING | MODULE_RECYCLED | MODULE_GONE), 0u) << speed;
    DestroyUnit(&view, plane->Unit);
  }
}

TEST_F(FactoryTest, ACounterOfAircraftAllOutCountsDownAndLaunchesNothing) {
  Fill({ARMY_FIGHTER, ARMY_BOMBER});
  // Only the bit is set; no fighter module exists. The one aircraft counted below is therefore the
  // bomber.
  hangar->KindState[FACTORY_OUT] = 0x1;  // the fighter is out
  hangar->KindState[FACTORY_AT_HOME] = 1;
  Rally(0, 3, VertexX(20, 20), VertexY(20));
  Rally(1, 1, VertexX(20, 20), VertexY(20));
  // Category 1 fails; category 2 is tried the same step.
  Step(hangar);
  EXPECT_EQ(Counter(0), 2u);
  EXPECT_EQ(Counter(1), 0u);
  EXPECT_EQ(Aircraft().size(), 1u);
  // The bomber's launch has set the lift moving. Closing it by hand lets the hangar try the next
  // launch at once.
  hangar->KindState[FACTORY_LIFT] = LIFT_CLOSED;
  // The counter has to stop at 0: going below would wrap its byte and touch the neighbouring
  // category in the same word.
  for (const uint32_t expected : {1u, 0u, 0u}) {
    Step(hangar);
    EXPECT_EQ(Counter(0), expected);
  }
  EXPECT_EQ(Aircraft().size(), 1u);
}

TEST_F(FactoryTest, AnAircraftWhoseHangarIsGoneRecyclesOnReturn) {
  Fill({ARMY_FIGHTER});
  Rally(0, 1, VertexX(20, 20), VertexY(20));
  StepAll();
  ModuleInstance* plane = Aircraft().at(0);
  plane->KindState[AIRCRAFT_STATE] = FLIGHT_ATTACK;
  DestroyUnit(&view, hangar->Unit);
  // The reference must be cleared when the hangar goes, or the returning aircraft would head for
  // whatever takes that pool slot.
  EXPECT_EQ(plane->KindState[AIRCRAFT_HOME], 0u);
  plane->KindState[AIRCRAFT_STATE] = FLIGHT_RETURNING;
  Step(plane);
  EXPECT_NE(plane->Flags & (MODULE_RECYCLING | MODULE_RECYCLED | MODULE_GONE), 0u);
}

TEST_F(FactoryTest, RecyclingRefundsTheAircraftAtHomeAndRecyclesThoseOut) {
  Fill({ARMY_FIGHTER, ARMY_FIGHTER, ARMY_BOMBER});
  // Each aircraft at home is worth 320 / 32 = 10, so three give 30, and 20 remain once one has
  // left.
  EXPECT_EQ(FactoryQueueRefund(hangar), 3u * 320 / 32);
  Rally(0, 1, VertexX(20, 20), VertexY(20));
  StepAll();
  EXPECT_EQ(FactoryQueueRefund(hangar), 2u * 320 / 32);  // the one out is not refunded
  ModuleInstance* plane = Aircraft().at(0);
  hangar->Flags |= MODULE_RECYCLING;
  StepAll();
  EXPECT_NE(plane->Flags & (MODULE_RECYCLING | MODULE_RECYCLED | MODULE_GONE), 0u);
}

TEST_F(FactoryTest, AnAircraftEndingCountsAtHomeOnlyWhenItWentBackIn) {
  struct Case {
    uint32_t flags;
    uint32_t atHome, filled, slot0;
  };
  // Gone without being recycled means it landed, so its slot stays filled. Gone and recycled, or
  // destroyed with no flag at all, means it is lost and the slot is emptied. In all three cases
  // its out bit is cleared.
  for (const Case& c : {Case{MODULE_GONE, 2, 2, ARMY_FIGHTER}, Case{MODULE_GONE | MODULE_RECYCLED, 1, 1, 0},
                        Case{0, 1, 1, 0}}) {
    Fill({ARMY_FIGHTER, ARMY_FIGHTER});
    Rally(0, 1, VertexX(20, 20), VertexY(20));
    // The launch of the previous case left the lift open or moving, and the next launch needs it
    // closed.
    hangar->KindState[FACTORY_LIFT] = LIFT_CLOSED;
    Step(hangar);
    ModuleInstance* plane = Aircraft().at(0);
    plane->Flags |= c.flags;
    DestroyUnit(&view, plane->Unit);
    EXPECT_EQ(hangar->KindState[FACTORY_AT_HOME], c.atHome) << c.flags;
    EXPECT_EQ(hangar->KindState[FACTORY_FILLED], c.filled) << c.flags;
    EXPECT_EQ(Slot(0), c.slot0) << c.flags;
    EXPECT_EQ(hangar->KindState[FACTORY_OUT], 0u);
    Slot(0) = Slot(1) = 0;
  }
}

TEST_F(FactoryTest, AHangarWithMaximumZeroKeepsTheAircraftsHitPoints) {
  // The maximum is a four-byte value in the type's record, so all four bytes are cleared. The
  // aircraft's health is normally scaled by the hangar's hit points over this maximum, which would
  // divide by zero; it must start with its full 100 instead.
  const_cast<uint8_t*>(hangar->Type->Record)[MT_MAX_HIT_POINTS] = 0;
  for (uint32_t i = 1; i < 4; ++i) const_cast<uint8_t*>(hangar->Type->Record)[MT_MAX_HIT_POINTS + i] = 0;
  Fill({ARMY_FIGHTER});
  Rally(0, 1, VertexX(20, 20), VertexY(20));
  Step(hangar);
  EXPECT_EQ(Aircraft().at(0)->HitPoints, 100);
}

TEST_F(FactoryTest, BadHangarTypesAndHomesAreRefused) {
  // The load fails with 0x3D and must leave no module type 0x1B2 behind.
  EXPECT_EQ(Load(TypeFileKind::Module,
                 "module 0x1B2\n  kind 22\n  shot 1\n  hit-points 10\n  parameter-2 14\n"
                 "  tree\n    node gfx\\modelle\\hangar\n")
                .error,
            0x3Du);
  EXPECT_FALSE(FindModuleType(0x1B2).Ok());
  ModuleInstance* plane = RootOf(CreateUnit(0, 0, VertexY(9), VertexX(3, 9), 1, ARMY_FIGHTER, &view).value);
  // A home beyond the pool, one that is the aircraft itself and so no hangar, and one leading to a
  // slot without a hangar. Loading resets each to 0, which means no home, while a real hangar is
  // kept.
  for (const uint32_t home : {MODULE_POOL_CAPACITY + 1, ModuleReference(plane), MODULE_POOL_CAPACITY - 1}) {
    plane->KindState[AIRCRAFT_HOME] = home;
    SalvoVehicleFromSaveForm(plane, nullptr);
    EXPECT_EQ(plane->KindState[AIRCRAFT_HOME], 0u) << home;
  }
  plane->KindState[AIRCRAFT_HOME] = ModuleReference(hangar);
  SalvoVehicleFromSaveForm(plane, nullptr);
  EXPECT_EQ(plane->KindState[AIRCRAFT_HOME], ModuleReference(hangar));
}

}  // namespace
}  // namespace path_test
