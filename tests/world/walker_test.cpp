/*
 * Drives a two-legged walker one module step at a time and checks where its feet, body and heading
 * end up. The fixture writes the leg models, loads a module type and an army that places it, and
 * poses the unit; each test then writes or issues a move order and steps the module tree. Nearly
 * all checks read the module's KindState words, where foot points, planned points and swing
 * progress are kept per foot, index 0 for the left and 1 for the right. The pose and leg routines
 * are global pointers, so they are saved before the walker's own are installed and put back
 * afterwards.
 */
#include "world/walker.h"

#include <cstdlib>
#include <vector>

#include "graphics/models.h"
#include "world/module_instances.h"
#include "world/path_fixture.h"

namespace path_test {
namespace {

enum : uint32_t { ARMY_WALKER = 76 };
// kHalfSpacing has to match the 200 of the two hip points in the body model, and kStride goes into
// the type as parameter-1. Angles run 0x10000 to the full turn, so kLargestTurn is a sixteenth of
// one.
constexpr int32_t kHalfSpacing = 200, kStride = 300, kLargestTurn = 0x1000;

// Only speed and stride vary, so that a test can also build types the loader must refuse. Each leg
// is a chain hip, knee, ankle, foot below the body, the first one being the left. With thigh and
// shin 200 each, a ground height of 350 is less than the 400 of a stretched leg, so a standing
// walker has bent knees.
std::string WalkerModule(int32_t speed, int32_t stride) {
  return "module 210\n  kind 3\n  shot 1\n  hit-points 100\n  size-class 0\n  terrain-class 4\n"
         "  movement-class 3\n  speed " +
         std::to_string(speed) + "\n  acceleration 2\n  parameter-1 " + std::to_string(stride) +
         "\n  parameter-2 60\n  parameter-3 " + std::to_string(kLargestTurn) +
         "\n  ground-height 350\n  dry-emission 1\n  emission-interval 1\n"
         "  tree\n    node gfx\\modelle\\body\n"
         "      node gfx\\modelle\\hip\n        node gfx\\modelle\\knee\n          node gfx\\modelle\\ankle\n"
         "            node gfx\\modelle\\foot\n"
         "      node gfx\\modelle\\hip\n        node gfx\\modelle\\knee\n          node gfx\\modelle\\ankle\n"
         "            node gfx\\modelle\\foot\n";
}

class WalkerTest : public PathWorldTest {
 protected:
  void SetUp() override {
    PathWorldTest::SetUp();
    // Taken before anything that can fail: TearDown also runs after a failed ASSERT here and would
    // otherwise put back null pointers.
    savedPose_ = InitWalkerPoseRoutine;
    savedLegs_ = SolveWalkerLegsRoutine;
    // Hips 200 to each side of the body; thigh and shin 200 each.
    WriteModel("body", 30, "point 0 0 0 200 0\npoint 1 0 0 -200 0\n");
    WriteModel("hip", 31, "point 0 0 0 0 -200\n");
    WriteModel("knee", 32, "point 0 0 0 0 -200\n");
    WriteModel("ankle", 33, "point 0 0 0 0 0\n");
    WriteModel("foot", 34);
    // The module comes before the army, because the army's tree places type 210 by number.
    ASSERT_EQ(Load(TypeFileKind::Module, WalkerModule(40, kStride)).error, 0u);
    ASSERT_TRUE(Load(TypeFileKind::Army, "army 76\n  tree\n    place 210\n").Ok());
    InstallWalkerRoutines();
  }
  void TearDown() override {
    InitWalkerPoseRoutine = savedPose_;
    SolveWalkerLegsRoutine = savedLegs_;
    PathWorldTest::TearDown();
  }

  UnitRecord* PutWalker(int32_t x, int32_t y, int32_t heading) {
    UnitRecord* unit = Put(ARMY_WALKER, x, y);
    if (unit == nullptr) return nullptr;
    // The heading is set before the pose, which lays the feet out across it; the legs are solved
    // last, from the foot points the pose has recorded.
    RootObject(unit)->Yaw = heading;
    InitWalkerPose(RootObject(unit), &view);
    SolveWalkerLegs(RootObject(unit), &view);
    return unit;
  }
  static int32_t W(const ModuleInstance* m, uint32_t index) { return int32_t(m->KindState[index]); }
  static uint32_t Stepping(const ModuleInstance* m) {
    return m->KindState[WALKER_GAIT] & (GAIT_LEFT_STEPPING | GAIT_RIGHT_STEPPING);
  }
  // Steps the walker once; the foot that landed in it (0 left, 1 right) or -1.
  int32_t StepOnce(UnitRecord* unit) {
    const uint32_t before = Stepping(RootOf(unit));
    UpdateModuleTree(&view, RootOf(unit));
    const uint32_t after = Stepping(RootOf(unit));
    if ((before & GAIT_LEFT_STEPPING) != 0 && (after & GAIT_LEFT_STEPPING) == 0) return 0;
    if ((before & GAIT_RIGHT_STEPPING) != 0 && (after & GAIT_RIGHT_STEPPING) == 0) return 1;
    return -1;
  }
  // The direction from the right foot to the left one, against the heading's left: near 0 when square.
  static int32_t Across(const ModuleInstance* m) {
    const int32_t dx = W(m, WALKER_FOOT_X) - W(m, WALKER_FOOT_X + 1);
    const int32_t dy = W(m, WALKER_FOOT_Y) - W(m, WALKER_FOOT_Y + 1);
    // Masked to 16 bits, so a slight turn to the other side wraps to just below 0x10000 and
    // callers have to test both ends. At heading 0 with the left foot 400 further along y, the
    // angle is 0x4000 and the result 0.
    return int32_t(uint32_t(XYToPolar(dy, dx).angle - m->Object->Yaw - 0x4000) & 0xFFFF);
  }
  // The squared distance, in 64 bits so that feet far apart cannot overflow it. Side by side the
  // feet are 400 apart, which gives 160000.
  static int64_t FootGap(const ModuleInstance* m) {
    const int64_t dx = W(m, WALKER_FOOT_X) - W(m, WALKER_FOOT_X + 1);
    const int64_t dy = W(m, WALKER_FOOT_Y) - W(m, WALKER_FOOT_Y + 1);
    return dx * dx + dy * dy;
  }
  // Every foot object stands on its recorded (or swinging) point.
  void ExpectFeetWhereRecorded(const ModuleInstance* m) {
    for (uint32_t f = 0; f < 2; ++f) {
      const WorldObject* foot =
          m->Object->Attachments[f]->Attachments[0]->Attachments[0]->Attachments[0];
      // Progress runs from 0 to 0x1000 over a swing and moves the expected point in a straight
      // line from the old foothold to the planned one: from 1000 to 1600 at 0x800 it is 1300. A
      // resting foot has progress 0 and stays on its recorded point.
      const int64_t p = W(m, WALKER_PROGRESS + f);
      const int64_t x = W(m, WALKER_FOOT_X + f) + (W(m, WALKER_PLANNED_X + f) - W(m, WALKER_FOOT_X + f)) * p / 0x1000;
      const int64_t y = W(m, WALKER_FOOT_Y + f) + (W(m, WALKER_PLANNED_Y + f) - W(m, WALKER_FOOT_Y + f)) * p / 0x1000;
      EXPECT_NEAR(foot->Transform.t[0], x, 24) << "foot " << f;
      EXPECT_NEAR(foot->Transform.t[1], y, 24) << "foot " << f;
      // Height is compared only for a resting foot, since a swinging one is lifted above the line
      // between its footholds.
      if (p == 0) {
        EXPECT_NEAR(foot->Transform.t[2], W(m, WALKER_FOOT_Z + f), 24) << "foot " << f;
      }
    }
  }

 private:
  void (*savedPose_)(WorldObject*, WorldView*) = nullptr;
  void (*savedLegs_)(WorldObject*, WorldView*) = nullptr;
};

TEST_F(WalkerTest, InitGivesTheStartSpeedInIntegerOrderAndNoEmission) {
  UnitRecord* walker = PutWalker(VertexX(9, 9), VertexY(9), 0);
  ASSERT_NE(walker, nullptr);
  const ModuleInstance* m = RootOf(walker);
  // 40 x 4096 / 300 = 546; x 360 = 196560; / 300 = 655; minus 300 x 2 / 160 = 3.
  EXPECT_EQ(m->Speed, 652);
  EXPECT_EQ(W(m, WALKER_START_SPEED), 652);
  EXPECT_EQ(W(m, WALKER_HALF_SPACING), kHalfSpacing);
  // The type asks for an emission at interval 1, so the countdown has to be pushed out of reach or
  // a standing walker would emit all the time.
  EXPECT_EQ(m->EmissionCountdown, INT32_MAX);
  EXPECT_EQ(m->KindState[WALKER_GAIT], 0u);
  // The pose: feet across the heading, half spacing to each side, on the ground.
  EXPECT_EQ(W(m, WALKER_FOOT_Y), VertexY(9) + kHalfSpacing);
  EXPECT_EQ(W(m, WALKER_FOOT_Y + 1), VertexY(9) - kHalfSpacing);
  EXPECT_EQ(m->KindState[WALKER_NORMAL], 0x40000000u);
  EXPECT_EQ(m->Object->Transform.t[2], 350);
  ExpectFeetWhereRecorded(m);
  // Standing: neither a periodic emission nor a footstep.
  for (uint32_t i = 0; i < 20; ++i) StepOnce(walker);
  EXPECT_TRUE(effects.empty());
}

TEST_F(WalkerTest, AWaypointAheadIsReachedOnAlternatingFeet) {
  UnitRecord* walker = PutWalker(VertexX(4, 9), VertexY(9), 0);
  ASSERT_NE(walker, nullptr);
  Build();
  const int32_t goalX = VertexX(8, 9), goalY = VertexY(9);
  OrderMoveTo(goalY, goalX, walker);
  const ModuleInstance* m = RootOf(walker);
  std::vector<int32_t> landings;
  int32_t highestSwing = 0;
  // The step limit turns a walker that never arrives into a failed check below instead of an
  // endless loop.
  for (uint32_t i = 0; i < 3000 && (walker->OrderFlags & UNIT_ORDER_MOVING) != 0; ++i) {
    const int32_t landed = StepOnce(walker);
    if (landed >= 0) landings.push_back(landed);
    // Only the middle of the swing is sampled, 0x600 to 0xA00 of 0x1000, where the lift should
    // show clearly.
    for (uint32_t f = 0; f < 2; ++f)
      if (W(m, WALKER_PROGRESS + f) > 0x600 && W(m, WALKER_PROGRESS + f) < 0xA00)
        highestSwing = std::max(highestSwing, m->Object->Attachments[f]->Attachments[0]->Attachments[0]
                                                  ->Attachments[0]->Transform.t[2]);
    ExpectFeetWhereRecorded(m);
    // Leaves at the first bad step, so that one misplaced foot does not report again for each step
    // that follows.
    if (HasFailure()) return;
  }
  EXPECT_EQ(walker->OrderFlags & UNIT_ORDER_MOVING, 0u);
  ASSERT_GE(landings.size(), 20u);  // 9220 units at most 2 x 300 a step pair
  for (size_t i = 0; i < landings.size(); ++i) EXPECT_EQ(landings[i], int32_t(i % 2)) << i;
  EXPECT_LE(std::abs(X(walker) - goalX), 0x40);
  EXPECT_LE(std::abs(Y(walker) - goalY), 0x40);
  EXPECT_GT(highestSwing, 40);  // the moving foot is lifted on its arc
  // Each footfall left dust, and nothing else was emitted.
  EXPECT_EQ(effects.size(), landings.size());
  EXPECT_EQ(RootObject(walker)->Yaw, 0);
}

TEST_F(WalkerTest, AWaypointBehindTurnsInLimitedStepsAndSquaresTheFeet) {
  UnitRecord* walker = PutWalker(VertexX(9, 9), VertexY(9), 0);
  ASSERT_NE(walker, nullptr);
  const ModuleInstance* m = RootOf(walker);
  const int32_t goalX = X(walker) - 6000, goalY = Y(walker);
  // The order is written straight into the record with a single waypoint that is also the
  // destination, so the walker has to turn on the spot towards a point exactly behind it.
  walker->OrderFlags = UNIT_ORDER_MOVING;
  walker->Waypoint = walker->Destination = walker->Anchor = {goalX, goalY};
  int32_t heading = 0, squaringSteps = 0;
  for (uint32_t i = 0; i < 2000 && (walker->OrderFlags & UNIT_ORDER_MOVING) != 0; ++i) {
    // Read before the step, because the step itself may change the gait.
    const bool walking = (m->KindState[WALKER_GAIT] & GAIT_STRAIGHT) != 0;
    const int32_t landed = StepOnce(walker);
    const int32_t now = RootObject(walker)->Yaw;
    // The difference is taken as a signed 16-bit angle, so crossing zero counts the short way:
    // from 0 to 0xF000 it is -0x1000, not 0xF000.
    EXPECT_LE(std::abs(int16_t(uint16_t(now - heading))), kLargestTurn) << i;
    heading = now;
    // In a turn the left foot moves first and the right one closes up, so only after the right
    // landing must the feet be square. The tolerance of 4000 on the squared gap allows about 5
    // units either way around 400.
    if (landed == 1 && !walking) {
      ++squaringSteps;
      const int32_t across = Across(m);
      EXPECT_TRUE(across < 0x100 || across >= 0xFF00) << std::hex << across;
      EXPECT_NEAR(double(FootGap(m)), double(4 * kHalfSpacing * kHalfSpacing), 4000.0);
    }
    walker->OrderFlags &= ~UNIT_ORDER_ARRIVED;
  }
  // Half a turn at 0x1000 a step, the last 0x1000 within the walking cone.
  EXPECT_EQ(squaringSteps, 7);
  EXPECT_LE(std::abs(int16_t(uint16_t(RootObject(walker)->Yaw - 0x8000))), 0x100);
  EXPECT_LE(std::abs(X(walker) - goalX), 0x40);
}

TEST_F(WalkerTest, ABlockedLandingTwiceAbandonsTheStepWithTheFeetSideBySide) {
  UnitRecord* walker = PutWalker(VertexX(6, 9), VertexY(9), 0);
  ASSERT_NE(walker, nullptr);
  // The two radii leave 2100 - 2000 = 100 free units ahead, less than one stride of 300.
  Put(ARMY_BLOCK, X(walker) + 2100, Y(walker));  // radius 1000 each: the first landing point is taken
  const ModuleInstance* m = RootOf(walker);
  const int32_t startX = X(walker);
  // Assigning the flags outright also drops the arrived mark a blocked step sets, so each step
  // starts from a fresh order to a point beyond the obstacle.
  const auto aim = [&] {
    walker->OrderFlags = UNIT_ORDER_MOVING;
    walker->Waypoint = walker->Destination = walker->Anchor = {startX + 8000, Y(walker)};
  };
  aim();
  StepOnce(walker);
  EXPECT_NE(m->KindState[WALKER_GAIT] & GAIT_BLOCKED, 0u);
  // The blocked foot still takes its step, only to the place beside the other foot; standing there
  // already, it swings in place.
  EXPECT_EQ(Stepping(m), uint32_t(GAIT_LEFT_STEPPING));
  EXPECT_NE(walker->OrderFlags & UNIT_ORDER_ARRIVED, 0u);
  // Beside the other foot: where it stood.
  EXPECT_EQ(W(m, WALKER_PLANNED_X), W(m, WALKER_FOOT_X));
  EXPECT_EQ(W(m, WALKER_PLANNED_Y), W(m, WALKER_FOOT_Y));
  for (uint32_t i = 0; i < 50 && Stepping(m) != 0; ++i) {
    aim();
    StepOnce(walker);
  }
  ASSERT_EQ(Stepping(m), 0u);
  aim();
  StepOnce(walker);  // the right foot is blocked too: no step
  EXPECT_EQ(Stepping(m), 0u);
  EXPECT_NE(m->KindState[WALKER_GAIT] & GAIT_BLOCKED, 0u);
  EXPECT_EQ(X(walker), startX);
  const int32_t across = Across(m);
  EXPECT_TRUE(across < 0x1000 || across >= 0xF000) << std::hex << across;
}

TEST_F(WalkerTest, AnyStateAWalkerIsLoadedWithStepsWithoutFault) {
  UnitRecord* walker = PutWalker(VertexX(9, 9), VertexY(9), 0);
  ASSERT_NE(walker, nullptr);
  ModuleInstance* m = RootOf(walker);
  walker->OrderFlags = UNIT_ORDER_MOVING;
  walker->Waypoint = walker->Destination = {X(walker) + 5000, Y(walker)};
  // Extremes of the signed range, -1 and a plain value. Each is mixed with a different multiple
  // per word, so that no two words agree, and the state then carries on from step to step. Nothing
  // is compared: the test passes if all steps run through.
  for (const uint32_t fill : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x00012345u}) {
    for (uint32_t w = 0; w < MODULE_KIND_STATE_WORDS; ++w) m->KindState[w] = fill ^ (w * 0x9E3779B9u);
    m->KindState[WALKER_FOOT_X] = uint32_t(X(walker));  // posed, with every other word left wild
    m->Speed = int32_t(fill);
    // The sanitizer builds check the arithmetic of every step.
    for (uint32_t i = 0; i < 20; ++i) UpdateModuleTree(&view, m);
  }
}

TEST_F(WalkerTest, AWalkerTypeThatCannotStepIsRefused) {
  struct Case {
    int32_t speed, stride;
    bool refused;
  };
  for (const Case c : {Case{40, 300, false}, Case{0, 300, true}, Case{40, 0, true}, Case{-5, 300, true}}) {
    // SetUp has already loaded type 210, so the types are dropped before the same number is loaded
    // again. The stride is a divisor in the start speed, which is why zero has to be caught at
    // load time.
    FreeModuleTypes();
    const Status loaded = Load(TypeFileKind::Module, WalkerModule(c.speed, c.stride));
    EXPECT_EQ(loaded.Failed(), c.refused) << c.speed << " " << c.stride;
    if (c.refused) {
      EXPECT_EQ(loaded.error, uint32_t(ERROR_MODULE_TYPE_HEADER));
    }
  }
}

}  // namespace
}  // namespace path_test
