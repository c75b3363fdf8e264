/*
 * Drives the order routines on one rover. A test issues orders or writes the order fields
 * directly, then asks GetUnitMoveTarget, GetAttackTargetPoint or GetLeadTargetPoint for a point
 * and checks both the answer and the record. Those getters are not plain reads: they also end
 * moves, take queued waypoints and drop targets. The order calls take y before x, while Put and
 * the point fields take x first.
 */
#include "world/path_fixture.h"

namespace path_test {
namespace {

class UnitOrdersTest : public PathWorldTest {
 protected:
  void SetUp() override {
    PathWorldTest::SetUp();
    rover = Put(ARMY_ROVER, VertexX(9, 9), VertexY(9));
    Build();
  }
  UnitRecord* rover = nullptr;
};

TEST_F(UnitOrdersTest, ArrivalCountsWithinLessThan0x40) {
  struct Case {
    int32_t offset;
    bool arrived;
  };
  // Both axes are off by the same amount. At 0x3F each the straight distance is about 0x59, yet
  // the unit has arrived, so the limit of 0x40 is not one on straight distance.
  for (const Case c : {Case{0x3F, true}, Case{0x40, false}, Case{-0x3F, true}}) {
    // Arrival clears the moving flag, so each case has to set the flags anew.
    rover->OrderFlags = UNIT_ORDER_MOVING | UNIT_ORDER_ARRIVED | UNIT_ORDER_PATH;
    rover->Destination = {X(rover) + c.offset, Y(rover) + c.offset};
    rover->Anchor = rover->Destination;
    rover->ReplanCountdown = 0;
    const UnitTargetPoint t = GetUnitMoveTarget(&view, rover);
    EXPECT_EQ(t.ok, !c.arrived) << c.offset;
    EXPECT_EQ((rover->OrderFlags & UNIT_ORDER_MOVING) != 0, !c.arrived) << c.offset;
    if (c.arrived) {
      // The answer is not ok after arrival, but its x still holds the unit's own position.
      EXPECT_EQ(t.x, X(rover));
    }
  }
}

TEST_F(UnitOrdersTest, AUnitPushedFromItsAnchorWalksBackOnlyBeyond0x1000) {
  // The limit itself still counts as near: 0x1000 leaves the unit standing, and 0x1001 makes the
  // anchor its new destination and sets the tethered flag.
  for (const auto& [offset, back] : {std::pair{0x1000, false}, {0x1001, true}}) {
    rover->OrderFlags = 0;
    rover->Anchor = {X(rover) + offset, Y(rover)};
    const UnitTargetPoint t = GetUnitMoveTarget(&view, rover);
    EXPECT_EQ(t.ok, back) << offset;
    EXPECT_EQ((rover->OrderFlags & UNIT_ORDER_TETHERED) != 0, back) << offset;
    if (back) {
      EXPECT_EQ(rover->Destination.X, rover->Anchor.X);
    }
  }
}

TEST_F(UnitOrdersTest, ReplansAtMostEvery0x40StepsUnlessMoved) {
  OrderMoveTo(VertexY(9), VertexX(14, 9), rover);
  EXPECT_EQ(rover->ReplanCountdown, ORDER_REPLAN_TICKS);
  EXPECT_EQ(rover->OrderFlags & 0x241u, 0x241u);
  rover->Waypoint = {1, 2};  // a stale plan is kept while the countdown runs
  rover->OrderFlags |= UNIT_ORDER_ARRIVED;
  UnitTargetPoint t = GetUnitMoveTarget(&view, rover);
  EXPECT_EQ(t.x, 1);
  // The flag is set again so that the second call starts like the first and the small move below
  // is what makes the difference.
  rover->OrderFlags |= UNIT_ORDER_ARRIVED;
  // A shift of 5 is enough to drop the stale plan, although the countdown has not been waited out.
  MoveObject(rover, X(rover) + 5, Y(rover));
  t = GetUnitMoveTarget(&view, rover);
  EXPECT_NE(t.x, 1);
}

TEST_F(UnitOrdersTest, QueuedWaypointsAreTakenInOrder) {
  OrderMoveTo(VertexY(9), VertexX(12, 9), rover);
  OrderAppendWaypoint(VertexY(12), VertexX(12, 12), rover);
  OrderAppendWaypoint(VertexY(5), VertexX(5, 5), rover);
  // The first move became the destination at once, so three points leave only two in the queue.
  EXPECT_EQ(rover->QueuedWaypointCount, 2u);
  // Standing on the destination with the arrived flag set is what lets the next call take a point
  // from the queue.
  MoveObject(rover, rover->Destination.X, rover->Destination.Y);
  rover->OrderFlags |= UNIT_ORDER_ARRIVED;
  const UnitTargetPoint t = GetUnitMoveTarget(&view, rover);
  EXPECT_TRUE(t.ok);
  EXPECT_EQ(rover->Destination.X, VertexX(12, 12));
  EXPECT_EQ(rover->QueuedWaypointCount, 1u);
  EXPECT_EQ(rover->QueuedWaypoints[0].X, VertexX(5, 5));
  // A ninth point replaces the eighth.
  for (int32_t i = 0; i < 9; ++i) OrderAppendWaypoint(VertexY(5), VertexX(5, 5) + i, rover);
  // One point was still queued, so the passes with i from 0 to 6 fill slots 1 to 7. The passes
  // with i = 7 and i = 8 then both overwrite slot 7, which ends with the offset 8.
  EXPECT_EQ(rover->QueuedWaypointCount, UNIT_QUEUED_WAYPOINTS);
  EXPECT_EQ(rover->QueuedWaypoints[7].X, VertexX(5, 5) + 8);
}

TEST_F(UnitOrdersTest, AHeldUnitQueuesMovesAndIgnoresStops) {
  rover->OrderFlags = UNIT_ORDER_HELD;
  const UnitPoint before = rover->Destination;
  OrderMoveTo(VertexY(12), VertexX(12, 12), rover);
  EXPECT_EQ(rover->QueuedWaypointCount, 1u);
  EXPECT_EQ(rover->QueuedWaypoints[0].X, VertexX(12, 12));
  EXPECT_EQ(rover->Destination.X, before.X);  // no plan while inside the spawner
  // The rover starts at column 9, row 9, where x is not 0, so a waypoint that was taken by mistake
  // would show.
  SetUnitWaypoint(0, 0, rover);
  EXPECT_NE(rover->Waypoint.X, 0);
  // A building takes no move order at all.
  UnitRecord* block = Put(ARMY_BLOCK, VertexX(4, 4), VertexY(4));
  OrderMoveTo(VertexY(12), VertexX(12, 12), block);
  EXPECT_EQ(block->OrderFlags, 0u);
}

TEST_F(UnitOrdersTest, TheTetheredChaseStopsAt0x2000FromTheAnchor) {
  rover->OrderFlags = 0;
  rover->ReplanCountdown = 0;
  rover->Anchor = {X(rover), Y(rover)};
  OrderTetheredMove(Y(rover), X(rover) + 0x3000, rover);
  // The target lies 0x3000 along x from the anchor and is cut back to 0x2000 on the same line. The
  // tolerance of 1 leaves room for rounding.
  EXPECT_NEAR(rover->Destination.X - rover->Anchor.X, 0x2000, 1);
  EXPECT_NEAR(rover->Destination.Y, rover->Anchor.Y, 1);
  EXPECT_EQ(rover->OrderFlags & 0xA1u, 0xA1u);
  EXPECT_EQ(rover->Anchor.X, X(rover));
}

TEST_F(UnitOrdersTest, StoppingAnAttackPausesTheTargetSelection) {
  UnitRecord* enemy = Put(ARMY_ROVER, VertexX(12, 9), VertexY(9), 2);
  rover->AttackSums[0] = 100;
  OrderAttackUnit(enemy, rover);
  EXPECT_EQ(rover->AttackState, UNIT_ATTACK_TARGET);
  OrderStop(rover);
  // A stop does not return the attack state to zero: it leaves the acknowledged state with a
  // countdown of ORDER_ACK_TICKS. The target is cleared and the destination falls back to the
  // rover's own place.
  EXPECT_EQ(rover->AttackState, UNIT_ATTACK_ACKED);
  EXPECT_EQ(rover->AttackCountdown, ORDER_ACK_TICKS);
  EXPECT_EQ(rover->Target, 0u);
  EXPECT_EQ(rover->Destination.X, X(rover));
}

TEST_F(UnitOrdersTest, AimingAtAnUnseenTargetDropsIt) {
  UnitRecord* enemy = Put(ARMY_ROVER, VertexX(12, 9), VertexY(9), 2);
  OrderAttackUnit(enemy, rover);
  // Each player has two bits, starting at bit 2 * player: the lower means explored, the upper
  // seen. For player 1 these are bits 2 and 3. The attack order before this was accepted without
  // either being set here.
  enemy->VisibilityPairs = 1u << 3;  // player 1 sees it now
  UnitTargetPoint p = GetAttackTargetPoint(rover);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.x, X(enemy));
  enemy->VisibilityPairs = 1u << 2;  // explored, not seen
  p = GetAttackTargetPoint(rover);
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(rover->Target, 0u);
  EXPECT_EQ(rover->AttackState, 0u);
}

TEST_F(UnitOrdersTest, TheLeadSurvivesAZeroShotSpeed) {
  UnitRecord* enemy = Put(ARMY_ROVER, VertexX(12, 9), VertexY(9), 2);
  enemy->VisibilityPairs = 1u << 3;
  enemy->OrderFlags = UNIT_ORDER_MOVING;
  // Waypoint and destination lie straight along y from the enemy, so a lead may change y only and
  // x must stay the enemy's.
  enemy->Waypoint = {X(enemy), Y(enemy) - 0x4000};
  enemy->Destination = {X(enemy), Y(enemy) - 0x8000};
  OrderAttackUnit(enemy, rover);
  std::vector<uint8_t> record(ST_RECORD_SIZE, 0);
  ShotType shot{};
  shot.Record = record.data();
  WriteU32(record.data() + ST_FLIGHT_CLASS, 1);
  // With speed 0 the point only has to exist and not lie behind the enemy; with speed 100 it must
  // lie at least 1000 ahead.
  for (const auto& [speed, leadsAtLeast] : {std::pair{0, 0}, {100, 1000}}) {
    WriteU32(record.data() + ST_SPEED, uint32_t(speed));
    const UnitTargetPoint p = GetLeadTargetPoint(X(rover), Y(rover), 0, &shot, rover);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.x, X(enemy));
    EXPECT_LE(p.y, Y(enemy) - leadsAtLeast) << speed;  // led along its way south
  }
  // A standing target is aimed at directly.
  enemy->OrderFlags |= UNIT_ORDER_STILL;
  // The still flag wins over the moving flag, which is still set, and over the waypoint. The shot
  // keeps speed 100 from the last pass.
  EXPECT_EQ(GetLeadTargetPoint(X(rover), Y(rover), 0, &shot, rover).y, Y(enemy));
}

}  // namespace
}  // namespace path_test
