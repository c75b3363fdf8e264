/*
 * Runs units through the module update and checks how drives turn, speed up, arrive, take water
 * damage and collide. The fixture replaces both damage links with functions that record each hit,
 * so a test reads collisions from the hit list instead of from the struck unit. Tests either issue
 * a move order or write yaw, speed, order flags and waypoint directly, then advance step by step.
 * The last test updates whole unit objects instead and rebuilds the dynamic occupancy every eight
 * steps.
 */
#include <vector>

#include "world/module_update.h"
#include "world/path_fixture.h"

namespace path_test {
namespace {

// An angle of -1 marks damage that came through the link that carries no direction.
struct Hit {
  int32_t angle, damage;
  ModuleInstance* module;
};
// The replacement links capture nothing, so they find the running test's list through this
// pointer; it is set only between SetUp and TearDown.
inline std::vector<Hit>* Hits = nullptr;

class DriveTest : public PathWorldTest {
 protected:
  void SetUp() override {
    PathWorldTest::SetUp();
    saved_ = DriveLinks;
    Hits = &hits;
    DriveLinks.DamageModule = [](int32_t damage, ModuleInstance* m) { Hits->push_back({-1, damage, m}); };
    DriveLinks.DamageModuleByAttacker = [](int32_t angle, int32_t damage, ModuleInstance* m) {
      Hits->push_back({angle, damage, m});
    };
  }
  void TearDown() override {
    DriveLinks = saved_;
    Hits = nullptr;
    PathWorldTest::TearDown();
  }
  void Drive(UnitRecord* unit, uint32_t steps = 1) {
    for (uint32_t i = 0; i < steps; ++i) UpdateModuleTree(&view, RootOf(unit));
  }
  // The squares need 64 bits: a gap of 50000 units already gives 2500000000, past the signed
  // 32-bit range.
  static int64_t Distance2(const UnitRecord* a, const UnitRecord* b) {
    const int64_t dx = int64_t(X(a)) - X(b), dy = int64_t(Y(a)) - Y(b);
    return dx * dx + dy * dy;
  }
  std::vector<Hit> hits;

 private:
  DriveLinkTable saved_{};
};

TEST_F(DriveTest, ATankTurnsAcceleratesAndStopsOnItsDestination) {
  UnitRecord* rover = Put(ARMY_ROVER, VertexX(6, 9), VertexY(9));
  RootObject(rover)->Yaw = 0x4000;  // facing north; the goal lies east
  Build();
  const int32_t goalX = VertexX(12, 9), goalY = VertexY(9);
  OrderMoveTo(goalY, goalX, rover);
  ASSERT_EQ(rover->Destination.X, goalX);
  Drive(rover, 2);
  EXPECT_LT(RootObject(rover)->Yaw, 0x4000);  // turning right toward the east
  EXPECT_EQ(RootOf(rover)->Speed, 0);         // outside the aiming cone: waits
  int32_t fastest = 0;
  // Ends when the moving flag is cleared, or after 600 steps if the rover gets stuck.
  for (uint32_t i = 0; i < 600 && (rover->OrderFlags & UNIT_ORDER_MOVING) != 0; ++i) {
    Drive(rover);
    fastest = std::max(fastest, RootOf(rover)->Speed);
  }
  EXPECT_EQ(fastest, 40);
  EXPECT_EQ(X(rover), goalX);
  EXPECT_EQ(Y(rover), goalY);
  Drive(rover);
  EXPECT_EQ(RootOf(rover)->Speed, 0);
  EXPECT_NE(rover->OrderFlags & UNIT_ORDER_STILL, 0u);
  EXPECT_EQ(RootObject(rover)->Yaw, 0);
}

TEST_F(DriveTest, ADriveOnItsWaypointKeepsItsHeadingAndArrives) {
  UnitRecord* rover = Put(ARMY_ROVER, VertexX(6, 9), VertexY(9));
  RootObject(rover)->Yaw = 0x1234;
  rover->OrderFlags = UNIT_ORDER_MOVING;
  // With the waypoint on the rover's own position there is no direction to turn to, so the old
  // heading must stand and the order end in the first step.
  rover->Waypoint = rover->Destination = rover->Anchor = {X(rover), Y(rover)};
  const int32_t x = X(rover);
  Drive(rover);
  EXPECT_EQ(RootObject(rover)->Yaw, 0x1234);
  EXPECT_EQ(X(rover), x);
  EXPECT_NE(rover->OrderFlags & UNIT_ORDER_ARRIVED, 0u);
}

TEST_F(DriveTest, ATurnReversalFirstStopsTheTurnForAStep) {
  UnitRecord* rover = Put(ARMY_ROVER, VertexX(6, 9), VertexY(9));
  ModuleInstance* root = RootOf(rover);
  RootObject(rover)->Yaw = 0;
  root->TurnRate = 0x200;  // turning left
  rover->OrderFlags = UNIT_ORDER_MOVING;
  // The waypoint lies to the right (bearing -0x2000).
  rover->Waypoint = rover->Destination = {X(rover) + 3000, Y(rover) - 3000};
  Drive(rover);
  EXPECT_EQ(root->TurnRate, 0);
  EXPECT_EQ(RootObject(rover)->Yaw, 0);
  Drive(rover);
  EXPECT_LT(root->TurnRate, 0);
  Drive(rover);
  // Yaw wraps within 0x10000, so a turn of 0x100 to the right of 0 reads 0xFF00 and not a negative
  // value.
  EXPECT_EQ(RootObject(rover)->Yaw, 0x10000 - 0x100);
}

TEST_F(DriveTest, GroundDrivesTakeWaterDamageAndNavalDrivesDoNot) {
  for (uint32_t r = 0; r < kSide; ++r)
    for (uint32_t c = 0; c < kSide; ++c) Cell(c, r).WaterDepth = 1000;
  UnitRecord* rover = Put(ARMY_ROVER, VertexX(6, 9), VertexY(9));
  UnitRecord* boat = Put(ARMY_BOAT, VertexX(12, 9), VertexY(9));
  Drive(rover, 3);
  Drive(boat, 3);
  // Three steps each but three hits in total: one for each rover step and none from the boat.
  ASSERT_EQ(hits.size(), 3u);
  for (const Hit& h : hits) {
    EXPECT_EQ(h.module, RootOf(rover));
    EXPECT_EQ(h.damage, 1000);  // depth x 128 >> 7
  }
}

TEST_F(DriveTest, ObstaclesAreCrushedAndContactPairsPassThrough) {
  UnitRecord* rover = Put(ARMY_ROVER, VertexX(6, 9), VertexY(9));
  UnitRecord* rock = Put(ARMY_OBSTACLE, VertexX(6, 9) + 2100, VertexY(9));
  RootObject(rover)->Yaw = 0;
  RootOf(rover)->Speed = 40;
  rover->OrderFlags = UNIT_ORDER_MOVING;
  rover->Waypoint = rover->Destination = {VertexX(12, 9), VertexY(9)};
  // At 40 a step the distance to the rock falls from 2100 to 2020; one more step would make it
  // 1980.
  Drive(rover, 2);
  const int32_t before = X(rover);
  Drive(rover);  // the third step would enter the rock's circle
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits[0].damage, 0x100000);
  EXPECT_EQ(hits[0].module, RootOf(rock));
  EXPECT_EQ(hits[0].angle, 0);  // from the drive toward the rock
  // The blocked step is not taken: the position stays, the speed drops to 0 and the order counts
  // as arrived.
  EXPECT_EQ(X(rover), before);
  EXPECT_EQ(RootOf(rover)->Speed, 0);
  EXPECT_NE(rover->OrderFlags & UNIT_ORDER_ARRIVED, 0u);
  // Each other's contact while overlapping: they pass.
  hits.clear();
  MoveObject(rock, before + 1500, Y(rover));
  UpdateObjectBandMasks(RootObject(rock), 1000);
  // At 1500 apart the two are closer than at the hit above, so it is the contact set on both sides
  // that keeps the drive from striking the rock again.
  RootOf(rover)->Contact = RootOf(rock);
  RootOf(rock)->Contact = RootOf(rover);
  Drive(rover, 5);
  EXPECT_TRUE(hits.empty());
  EXPECT_GT(X(rover), before);
}

// Head-on and nearly so: they never overlap, and they get past each other to
// where they were sent.
TEST_F(DriveTest, TwoCrossingUnitsDoNotStopInsideEachOther) {
  // Each rover is sent to the other's start. The offset shifts b's row, so the cases run from
  // exactly head-on to 1200 units aside.
  for (const int32_t offsetY : {0, 300, -300, 1200}) {  // of b's row, world units
    SCOPED_TRACE(testing::Message() << "offset " << offsetY);
    UnitRecord* a = Put(ARMY_ROVER, VertexX(5, 9), VertexY(9));
    UnitRecord* b = Put(ARMY_ROVER, VertexX(13, 9), VertexY(9) + offsetY);
    RootObject(b)->Yaw = 0x8000;
    Build();
    OrderMoveTo(VertexY(9) + offsetY, VertexX(13, 9), a);
    OrderMoveTo(VertexY(9), VertexX(5, 9), b);
    for (uint32_t i = 0; i < 3000; ++i) {
      UnitObjectUpdate(&view, RootObject(a));
      UnitObjectUpdate(&view, RootObject(b));
      if (i % 8 == 0) RebuildDynamicOccupancy(view.VisibleList);
      // Checked after both have moved, in each step, so a brief overlap fails too; comparing
      // squares avoids a root.
      ASSERT_GE(Distance2(a, b), int64_t(2000) * 2000) << "step " << i;
    }
    EXPECT_EQ(a->OrderFlags & UNIT_ORDER_MOVING, 0u);
    EXPECT_EQ(b->OrderFlags & UNIT_ORDER_MOVING, 0u);
    // Arrival is accepted within 0x400, or 1024 units, and is checked along X only.
    EXPECT_LT(std::abs(X(a) - VertexX(13, 9)), 0x400);
    EXPECT_LT(std::abs(X(b) - VertexX(5, 9)), 0x400);
    // Both are removed so that the next offset starts without them in the way.
    DestroyUnit(&view, a);
    DestroyUnit(&view, b);
  }
}

}  // namespace
}  // namespace path_test
