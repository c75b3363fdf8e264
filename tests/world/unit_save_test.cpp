/*
 * Checks the byte form in which the unit pool is saved, and the hash over the units. Save writes
 * the live pool into a buffer; a test then changes the pool or the bytes and loads them back with
 * UnitPoolFromSaveForm. A load either replaces the pool or fails with ERROR_FILE_READ and leaves
 * it untouched. References between units, and from units to modules and objects, are checked
 * against the live pools, so modules and objects have to be in place before the units are loaded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "world/unit_fixture.h"

namespace {

using unit_test::ARMY_RADAR;
using unit_test::ARMY_TANK;

class UnitSaveTest : public unit_test::UnitWorldTest {
 protected:
  std::vector<uint8_t> Save() {
    // The filler 0xEE makes any byte that the save leaves unwritten show up in the comparisons.
    std::vector<uint8_t> bytes(UNIT_SAVE_SIZE, 0xEE);
    EXPECT_TRUE(UnitPoolToSaveForm(&view, bytes.data(), uint32_t(bytes.size())).Ok());
    return bytes;
  }
  static void Put(std::vector<uint8_t>& bytes, UnitRef unit, size_t offset, uint32_t value) {
    // Unit references count from 1, with 0 for none, so the record of reference 1 starts at byte
    // 0.
    WriteU32(bytes.data() + size_t(unit - 1) * UNIT_RECORD_SIZE + offset, value);
  }
};

TEST_F(UnitSaveTest, ALevelWithoutUnitsSavesAsZeros) {
  const std::vector<uint8_t> bytes = Save();
  // The plain number pins the size of the save form, so a change to the record's size or the
  // pool's capacity fails here.
  EXPECT_EQ(bytes.size(), 294912u);
  EXPECT_EQ(size_t(std::count(bytes.begin(), bytes.end(), 0)), bytes.size());
}

TEST_F(UnitSaveTest, TheSaveFormComesBackAsTheSamePoolAndHash) {
  UnitRecord* radar = Make(ARMY_RADAR, 2);
  UnitRecord* tank = Make(ARMY_TANK, 1, 0, 3, 3);
  tank->Target = UnitReference(radar);
  // Eight is the largest count a load accepts; nine is refused in a later test.
  tank->QueuedWaypointCount = 8;
  const uint64_t hash = HashUnits(0, &view);
  const std::vector<uint8_t> bytes = Save();
  // The live pool is changed after saving, so the old values can only come from the bytes.
  tank->Target = 0;
  radar->Player = 5;
  ASSERT_TRUE(UnitPoolFromSaveForm(&view, bytes.data(), uint32_t(bytes.size())).Ok());
  EXPECT_EQ(tank->Target, UnitReference(radar));
  EXPECT_EQ(radar->Player, 2u);
  EXPECT_EQ(HashUnits(0, &view), hash);
  EXPECT_EQ(Save(), bytes);
}

TEST_F(UnitSaveTest, TheHashFollowsTheSharedState) {
  UnitRecord* radar = Make(ARMY_RADAR, 2);
  const uint64_t hash = HashUnits(0, &view);
  Root(radar)->HitPoints -= 1;
  EXPECT_NE(HashUnits(0, &view), hash);
  // The hit point is given back first, so the next difference comes from the yaw alone.
  Root(radar)->HitPoints += 1;
  Object(radar)->Attachments[0]->LocalYaw += 1;  // the dish's turn is game state
  EXPECT_NE(HashUnits(0, &view), hash);
}

TEST_F(UnitSaveTest, ABadMemberIsRefusedAndTheLivePoolStays) {
  UnitRecord* radar = Make(ARMY_RADAR, 2);
  UnitRecord* tank = Make(ARMY_TANK, 1, 0, 3, 3);
  const UnitRef r = UnitReference(radar), t = UnitReference(tank);
  const std::vector<uint8_t> good = Save();
  struct Case {
    const char* name;
    UnitRef unit;
    size_t offset;
    uint32_t value;
  };
  // Each case breaks one field of a good save. References equal to the capacity are still in range
  // because they count from 1, so capacity + 1 is the first bad one. Slots 900 and 901 are in
  // range but hold no unit.
  const Case cases[] = {
      {"player 8", r, offsetof(UnitRecord, Player), 8},
      {"object past the view's pool", r, offsetof(UnitRecord, Object), 100000},
      {"root past the module pool", r, offsetof(UnitRecord, RootModule), MODULE_POOL_CAPACITY + 1},
      {"target past the pool", t, offsetof(UnitRecord, Target), UNIT_POOL_CAPACITY + 1},
      {"target on a free slot", t, offsetof(UnitRecord, Target), 900},
      {"ordered target on a free slot", t, offsetof(UnitRecord, OrderedTarget), 901},
      {"nine queued waypoints", t, offsetof(UnitRecord, QueuedWaypointCount), 9},
  };
  const std::vector<UnitRecord> live(UnitPool, UnitPool + UNIT_POOL_CAPACITY);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    Put(bad, c.unit, c.offset, c.value);
    EXPECT_EQ(UnitPoolFromSaveForm(&view, bad.data(), uint32_t(bad.size())).error, uint32_t(ERROR_FILE_READ));
    // The whole pool is compared, so a load that wrote some records before finding the bad one
    // would fail here.
    EXPECT_EQ(std::memcmp(live.data(), UnitPool, UNIT_SAVE_SIZE), 0);
  }
  EXPECT_EQ(UnitPoolFromSaveForm(&view, good.data(), uint32_t(good.size() - 1)).error, uint32_t(ERROR_FILE_READ));
  EXPECT_EQ(std::memcmp(live.data(), UnitPool, UNIT_SAVE_SIZE), 0);
}

TEST_F(UnitSaveTest, AUnitWhoseRootWasDroppedGoesAndNothingNamesIt) {
  UnitRecord* radar = Make(ARMY_RADAR, 2);
  UnitRecord* tank = Make(ARMY_TANK, 1, 0, 3, 3);
  tank->OrderedTarget = UnitReference(radar);
  std::vector<uint8_t> bytes = Save();
  // The module load dropped the radar's root: its slot is free now.
  ModuleInstance* root = Root(radar);
  // The saved radar still names this root. With the slot empty, the load drops the radar and
  // clears the tank's order against it instead of refusing the save.
  std::memset(static_cast<void*>(root), 0, sizeof(ModuleInstance));
  ASSERT_TRUE(UnitPoolFromSaveForm(&view, bytes.data(), uint32_t(bytes.size())).Ok());
  EXPECT_EQ(radar->Object, 0u);
  EXPECT_EQ(tank->OrderedTarget, 0u);
  EXPECT_NE(tank->Object, 0u);
}

}  // namespace
