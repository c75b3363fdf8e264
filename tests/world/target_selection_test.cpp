// Target selection over a small world: an armed tower, tanks, a harmless
// scout and a repair unit, with the order and aiming routines recorded.
#include <gtest/gtest.h>

#include <set>

#include "world/target_selection.h"
#include "world/unit_fixture.h"

namespace {

using unit_test::UnitWorldTest;

enum : uint32_t { ARMY_TOWER = 70, ARMY_ARMED_TANK = 71, ARMY_SCOUT = 72, ARMY_REPAIR = 73, ARMY_BARE_TOWER = 74 };
constexpr uint32_t kTowerArmour = 3, kTankArmour = 1, kScoutArmour = 0;
constexpr int32_t kTankAimHeight = 300;
constexpr uint32_t kSeenByAll = 0xAAAAAAAA;

struct OrderCall {
  UnitRecord* target;
  UnitRecord* unit;
};
std::vector<OrderCall>* Orders = nullptr;
std::set<int32_t>* Unreachable = nullptr;  // target x positions the aiming cannot hit
std::vector<Vector3>* AimPoints = nullptr;

void RecordOrder(UnitRecord* target, UnitRecord* unit) {
  Orders->push_back({target, unit});
  unit->Target = UnitReference(target);
  if (target != nullptr) unit->AttackState |= UNIT_ATTACK_TARGET;
  else unit->AttackState &= ~UNIT_ATTACK_TARGET;
}
bool AimUnlessListed(int32_t z, int32_t y, int32_t x, WorldView*, ModuleInstance*) {
  AimPoints->push_back({x, y, z});
  return Unreachable->count(x) == 0;
}

class TargetSelectionTest : public UnitWorldTest {
 protected:
  void SetUp() override {
    UnitWorldTest::SetUp();
    saved_ = TargetSelectionCalls;
    Orders = &orders;
    Unreachable = &unreachable;
    AimPoints = &aimPoints;
    TargetSelectionCalls.OrderAttackUnit = RecordOrder;
    TargetSelectionCalls.BallisticAim = AimUnlessListed;
    for (uint32_t p = 0; p < PLAYER_COUNT; ++p) PlayerRecords[p].PeaceMask = OwnPeace(p);
    WriteModel("chassis", 20, "point 0 0 0 0 50\n");
    ASSERT_EQ(Load(TypeFileKind::Module,
                   "module 120\n  kind 20\n  shot 1\n  armour 3\n  hit-points 1000\n"
                   "  tree\n    node gfx\\modelle\\base\n      attach\n"
                   "module 121\n  kind 2\n  shot 1\n  armour 1\n  hit-points 800\n  acceleration 5\n"
                   "  aim-height 300\n  tree\n    node gfx\\modelle\\chassis\n      attach\n"
                   "module 122\n  kind 1\n  shot 1\n  armour 0\n  hit-points 100\n  acceleration 5\n"
                   "  tree\n    node gfx\\modelle\\hull\n"
                   "module 123\n  kind 1\n  shot 1\n  armour 0\n  hit-points 300\n  acceleration 5\n"
                   "  tree\n    node gfx\\modelle\\chassis\n      attach\n")
                  .error,
              0u);
    ASSERT_TRUE(Load(TypeFileKind::Army,
                     "army 70\n  tree\n    place 120\n      place 103\n"
                     "army 71\n  tree\n    place 121\n      place 103\n"
                     "army 72\n  tree\n    place 122\n"
                     "army 73\n  tree\n    place 123\n      place 103\n"
                     "army 74\n  tree\n    place 120\n")
                    .Ok());
  }
  void TearDown() override {
    TargetSelectionCalls = saved_;
    Orders = nullptr;
    Unreachable = nullptr;
    AimPoints = nullptr;
    UnitWorldTest::TearDown();
  }

  // A unit seen by every player, with uniform attack sums and a weapon range.
  UnitRecord* Place(uint32_t army, uint32_t player, uint32_t column, uint32_t row, int32_t attack = 0,
                    uint32_t range = 20000) {
    UnitRecord* unit = Make(army, player, 0, column, row);
    if (unit == nullptr) return nullptr;
    for (int32_t& sum : unit->AttackSums) sum = attack;
    unit->WeaponRange = range;
    unit->VisibilityPairs = kSeenByAll;
    return unit;
  }
  // As the records start a level: at peace with itself and with player 0.
  static uint32_t OwnPeace(uint32_t player) { return 1u << player | 1u; }
  static void Damage(UnitRecord* unit, int32_t hitPoints) { Root(unit)->HitPoints = hitPoints; }
  int32_t X(const UnitRecord* unit) { return Object(unit)->Transform.t[0]; }

  std::vector<OrderCall> orders;
  std::set<int32_t> unreachable;
  std::vector<Vector3> aimPoints;

 private:
  TargetSelectionRoutines saved_{};
};

TEST_F(TargetSelectionTest, TheTowerFiresAtTheArmedTankNotTheScout) {
  UnitRecord* tower = Place(ARMY_TOWER, 1, 5, 5, 100);
  UnitRecord* scout = Place(ARMY_SCOUT, 2, 6, 5);        // nearer, harmless
  UnitRecord* tank = Place(ARMY_ARMED_TANK, 2, 8, 5, 80);  // further, armed
  ASSERT_TRUE(tower && scout && tank);

  UpdateTarget(&view, tower);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].target, tank);
  EXPECT_EQ(tower->Target, UnitReference(tank));
  EXPECT_EQ(tower->AttackState & UNIT_ATTACK_FIRING, UNIT_ATTACK_FIRING);
  EXPECT_EQ(tower->AttackCountdown, TARGET_NEW_TICKS);
  // The aim point is the tank raised by its aim height.
  ASSERT_FALSE(aimPoints.empty());
  EXPECT_EQ(aimPoints.back().z, Object(tank)->Transform.t[2] + kTankAimHeight);

  // Busy with the attack while the countdown runs: no new selection.
  UpdateTarget(&view, tower);
  EXPECT_EQ(orders.size(), 1u);
  // Then the same best target only renews the countdown.
  tower->AttackCountdown = 0;
  UpdateTarget(&view, tower);
  EXPECT_EQ(orders.size(), 1u);
  EXPECT_EQ(tower->AttackCountdown, TARGET_KEEP_TICKS);

  // The tank out of action: the harmless scout, with the short countdown.
  Root(tank)->Flags |= MODULE_OUT_OF_ACTION;
  tower->AttackCountdown = 0;
  UpdateTarget(&view, tower);
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[1].target, scout);
  EXPECT_EQ(tower->AttackCountdown, TARGET_NEW_HARMLESS_TICKS);
}

TEST_F(TargetSelectionTest, SkipsWhatItMayNotAttack) {
  UnitRecord* tower = Place(ARMY_TOWER, 1, 5, 5, 100);
  UnitRecord* other = Place(ARMY_ARMED_TANK, 2, 7, 5, 80);
  ASSERT_TRUE(tower && other);
  const struct {
    const char* name;
    void (*change)(UnitRecord* candidate);
  } cases[] = {
      {"own player", [](UnitRecord* u) { u->Player = 1; }},
      {"neutral", [](UnitRecord* u) { u->Player = 0; }},
      {"not seen now by player 1", [](UnitRecord* u) { u->VisibilityPairs = kSeenByAll & ~(2u << 2); }},
      {"destroyed", [](UnitRecord* u) { Root(u)->Flags |= MODULE_OUT_OF_ACTION; }},
      {"temporary", [](UnitRecord* u) { u->Reserved010[0] |= UNIT_MARK_TEMPORARY; }},
      {"at peace", [](UnitRecord*) { PlayerRecords[1].PeaceMask |= 1u << 2; }},
  };
  for (const auto& c : cases) {
    const UnitRecord saved = *other;
    const uint32_t savedFlags = Root(other)->Flags;
    c.change(other);
    EXPECT_EQ(SelectBestTarget(&view, tower).best, nullptr) << c.name;
    *other = saved;
    Root(other)->Flags = savedFlags;
    PlayerRecords[1].PeaceMask = OwnPeace(1);
  }
  EXPECT_EQ(SelectBestTarget(&view, tower).best, other);
}

TEST_F(TargetSelectionTest, WithNoTargetTheUnitGoesBackToItsOrderedTarget) {
  UnitRecord* tank = Place(ARMY_ARMED_TANK, 1, 2, 5, 80);
  UnitRecord* far = Place(ARMY_ARMED_TANK, 2, 9, 9, 80, 0);
  ASSERT_TRUE(tank && far);
  tank->WeaponRange = 0;  // reaches 8192 only: nothing in reach, and no division by zero
  tank->OrderedTarget = UnitReference(far);
  UpdateTarget(&view, tank);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].target, far);
  EXPECT_EQ(tank->AttackState & UNIT_ATTACK_ACKED, 0u);

  // No ordered target either: the ending bit.
  tank->OrderedTarget = 0;
  tank->AttackState = 0;
  UpdateTarget(&view, tank);
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[1].target, nullptr);
  EXPECT_EQ(tank->AttackState & UNIT_ATTACK_ACKED, UNIT_ATTACK_ACKED);
  // Ending: nothing more until the countdown clears it.
  UpdateTarget(&view, tank);
  EXPECT_EQ(orders.size(), 2u);
}

TEST_F(TargetSelectionTest, AnUnarmedUnitNeverSelects) {
  UnitRecord* scout = Place(ARMY_SCOUT, 1, 5, 5);
  UnitRecord* tank = Place(ARMY_ARMED_TANK, 2, 6, 5, 80);
  ASSERT_TRUE(scout && tank);
  scout->Target = 77;
  UpdateTarget(&view, scout);
  EXPECT_TRUE(orders.empty());
  EXPECT_EQ(scout->Target, 77u);
  EXPECT_EQ(scout->AttackState, 0u);
}

TEST_F(TargetSelectionTest, TheRepairUnitHealsDamagedOwnUnitsOnly) {
  UnitRecord* repair = Place(ARMY_REPAIR, 1, 5, 5, -40);
  UnitRecord* full = Place(ARMY_ARMED_TANK, 1, 6, 5, 80);
  UnitRecord* enemy = Place(ARMY_ARMED_TANK, 2, 4, 5, 80);
  UnitRecord* damaged = Place(ARMY_ARMED_TANK, 1, 5, 7, 80);
  ASSERT_TRUE(repair && full && enemy && damaged);
  Damage(repair, 10);
  Damage(enemy, 10);
  EXPECT_EQ(SelectBestTarget(&view, repair).best, nullptr);  // only itself and the enemy are damaged

  Damage(damaged, 400);
  const TargetChoice choice = SelectBestTarget(&view, repair);
  EXPECT_EQ(choice.best, damaged);
  EXPECT_EQ(choice.total, -40 * 8);
  // The damaged tank is armed itself: not marked harmless.
  EXPECT_FALSE(choice.harmless);

  Root(damaged)->Flags |= MODULE_NO_SELF_REPAIR;  // being recycled
  EXPECT_EQ(SelectBestTarget(&view, repair).best, nullptr);
  // Nobody to repair: the target is cleared with the ordinary countdown.
  UpdateTarget(&view, repair);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].target, nullptr);
  EXPECT_EQ(repair->AttackCountdown, TARGET_NEW_TICKS);
  EXPECT_EQ(repair->AttackState & UNIT_ATTACK_FIRING, UNIT_ATTACK_FIRING);
}

TEST_F(TargetSelectionTest, OfEqualScoresTheFirstInTheObjectListWins) {
  UnitRecord* tower = Place(ARMY_TOWER, 1, 5, 5, 100);
  UnitRecord* left = Place(ARMY_SCOUT, 2, 3, 5);
  UnitRecord* right = Place(ARMY_SCOUT, 2, 7, 5);
  ASSERT_TRUE(tower && left && right);
  ASSERT_EQ(X(right) - X(tower), X(tower) - X(left));
  const UnitRecord* first = nullptr;
  for (const WorldObject* o = view.VisibleList; o != nullptr && first == nullptr; o = o->Next) {
    const UnitRecord* u = UnitOfObject(o);
    if (u == left || u == right) first = u;
  }
  EXPECT_EQ(SelectBestTarget(&view, tower).best, first);
}

TEST_F(TargetSelectionTest, ACandidateAtReachScoresWithoutCloseness) {
  UnitRecord* tower = Place(ARMY_TOWER, 1, 5, 5, 100);
  UnitRecord* tank = Place(ARMY_ARMED_TANK, 2, 6, 5, 80);
  ASSERT_TRUE(tower && tank);
  constexpr uint32_t range = 20000;
  WorldObject* target = Object(tank);
  target->Transform.t[0] = X(tower) + int32_t(range) + TARGET_REACH_MARGIN;
  target->Transform.t[1] = Object(tower)->Transform.t[1];
  target->BandMaskX = target->BandMaskY = ~0u;
  Damage(tank, 600);
  const int64_t health = UnitHealthRatioValue(tank);
  ASSERT_LT(health, 4096);
  const int64_t kindTerm = int64_t(KindTargetValue[MODULE_KIND_TRACKED_DRIVE]) * 2048;
  const int64_t terms = kindTerm + 80 * 131072 / 4096 + 100 * 73728 / 4096 + (4096 - health) * 4352 / 4096;
  EXPECT_EQ(ScoreTargetCandidate(0, 800, ~0u, ~0u, tank, tower, &view).score, terms);
  // One unit nearer: a closeness term; one further: no candidate.
  target->Transform.t[0] -= 1;
  const int64_t reach = range + TARGET_REACH_MARGIN;
  const int64_t root = int64_t(SquareRoot64(uint64_t(reach * reach - (reach - 1) * (reach - 1))));
  EXPECT_EQ(ScoreTargetCandidate(0, 800, ~0u, ~0u, tank, tower, &view).score, terms + root * 1536 / range);
  target->Transform.t[0] += 2;
  EXPECT_EQ(ScoreTargetCandidate(0, 800, ~0u, ~0u, tank, tower, &view).score, 0);
  // Masks that do not overlap reject before anything else.
  EXPECT_EQ(ScoreTargetCandidate(0, 800, 0, ~0u, tank, tower, &view).score, 0);
  // A weapon range of 0: the closeness term is 0 and nothing divides by it.
  tower->WeaponRange = 0;
  target->Transform.t[0] = X(tower) + 100;
  EXPECT_EQ(ScoreTargetCandidate(0, 800, ~0u, ~0u, tank, tower, &view).score, terms);
  // The harmless quarter: no threat, and an unsigned shift of the rest.
  for (int32_t& sum : tank->AttackSums) sum = 0;
  const TargetScore harmless = ScoreTargetCandidate(0, 800, ~0u, ~0u, tank, tower, &view);
  EXPECT_TRUE(harmless.harmless);
  EXPECT_EQ(harmless.score, (kindTerm + 100 * 73728 / 4096 + (4096 - health) * 4352 / 4096) / 4);
}

TEST_F(TargetSelectionTest, AFailedAimZeroesAFixedGunAndQuartersAMobileOne) {
  UnitRecord* tower = Place(ARMY_TOWER, 1, 5, 5, 100);
  UnitRecord* hidden = Place(ARMY_ARMED_TANK, 2, 7, 5, 80);  // behind a ridge
  UnitRecord* open = Place(ARMY_ARMED_TANK, 2, 5, 8, 20);
  ASSERT_TRUE(tower && hidden && open);
  EXPECT_EQ(SelectBestTarget(&view, tower).best, hidden);  // the bigger threat
  unreachable.insert(X(hidden));
  EXPECT_EQ(ScoreTargetCandidate(0, 800, ~0u, ~0u, hidden, tower, &view).score, 0);
  EXPECT_EQ(SelectBestTarget(&view, tower).best, open);  // keeps looking
  unreachable.insert(X(open));
  EXPECT_EQ(SelectBestTarget(&view, tower).best, nullptr);  // holds fire

  // A tank that can move keeps a quarter of the score.
  UnitRecord* tank = Place(ARMY_ARMED_TANK, 1, 3, 3, 100);
  ASSERT_NE(tank, nullptr);
  unreachable.clear();
  const int64_t aimed = ScoreTargetCandidate(0, 800, ~0u, ~0u, hidden, tank, &view).score;
  unreachable.insert(X(hidden));
  EXPECT_EQ(ScoreTargetCandidate(0, 800, ~0u, ~0u, hidden, tank, &view).score, aimed / 4);
  // The aiming runs only for a would-be best.
  const size_t aims = aimPoints.size();
  EXPECT_EQ(ScoreTargetCandidate(aimed, 800, ~0u, ~0u, hidden, tank, &view).score, aimed);
  EXPECT_EQ(aimPoints.size(), aims);
  // Without a weapon module there is nothing to aim: the score stands.
  UnitRecord* bare = Place(ARMY_BARE_TOWER, 1, 3, 7, 100);
  ASSERT_NE(bare, nullptr);
  EXPECT_GT(ScoreTargetCandidate(0, 800, ~0u, ~0u, hidden, bare, &view).score, 0);
  EXPECT_EQ(aimPoints.size(), aims);
}

}  // namespace
