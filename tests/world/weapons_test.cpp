#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../../tools/gfxtool/gfx_writer.h"
#include "graphics/models.h"
#include "world/diplomacy.h"
#include "world/player_records.h"
#include "world/shots.h"
#include "world/unit_fixture.h"
#include "world/unit_orders.h"
#include "world/weapons.h"

namespace {

// Armies of the fixture: a wheeled hull (kind 1) with two slots.
enum : uint32_t {
  ARMY_GUN = 70,        // gun (kind 7) in slot 0
  ARMY_TWIN = 71,       // twin gun (kind 8) in slot 0
  ARMY_MULTI = 72,      // launcher (kind 9) in slot 0, muzzles for tubes 0, 1, 2 and 4
  ARMY_SECONDARY = 73,  // a passive mount (kind 5) in slot 0, the gun in slot 1
  ARMY_TOWER = 74,      // weapon building (kind 20)
  ARMY_DEPOT = 75,      // plain building (kind 10)
  ARMY_TARGET = 76,     // a bare hull
};
constexpr uint32_t SHOT_GUN = 20, SHOT_TOWER = 21;
constexpr int32_t UPRIGHT = 0x4000;
constexpr uint32_t LEVEL_NORMAL = 0x40000000;  // elevation 0x4000, azimuth 0

// The object ray meets the attacked unit's object just before the aim point.
WorldObject* RayTarget = nullptr;
ObjectRayHit RayToTarget(WorldView*, int32_t x, int32_t y, int32_t, int32_t, int32_t, int32_t length,
                         const WorldObject*) {
  if (RayTarget == nullptr) return {RAY_NO_HIT, nullptr};
  const int64_t dx = int64_t(RayTarget->Transform.t[0]) - x, dy = int64_t(RayTarget->Transform.t[1]) - y;
  const int32_t d = int32_t(SquareRoot64(uint64_t(dx * dx + dy * dy)));
  return d - 50 <= length ? ObjectRayHit{std::max(d - 50, 0), RayTarget} : ObjectRayHit{RAY_NO_HIT, nullptr};
}

class WeaponTest : public unit_test::UnitWorldTest {
 protected:
  void SetUp() override {
    UnitWorldTest::SetUp();
    InstallShotRoutines();
    InstallWeaponRoutines();
    savedCalls_ = ShotCalls;
    ShotCalls.TraceRayToObjects = RayToTarget;
    RayTarget = nullptr;
    gfxwriter::ImageSet set;
    set.Palettes.push_back(gfxwriter::Palette{});
    set.Frames.push_back(gfxwriter::Frame::Indexed(4, 4, 0, std::vector<uint8_t>(16, 1)));
    const std::vector<uint8_t> gfx = gfxwriter::WriteGfx(set), pal = gfxwriter::WritePal({0xFFFFFFFF});
    folder_.Write("gfx/schuss.gfx", std::string(gfx.begin(), gfx.end()));
    folder_.Write("gfx/schuss.pal", std::string(pal.begin(), pal.end()));
    ASSERT_EQ(LoadShotGraphics(u"gfx\\schuss").error, 0u);
    WriteModel("chassis", 20, "point 0 0 0 0 100\npoint 1 0 0 150 100\n");
    WriteModel("turret", 21, "point 0 1 40 0 60\n");
    WriteModel("cradle", 22, "point 0 1 60 -30 0\npoint 1 1 60 30 0\n");
    // The barrel lies along its up axis, so that its yaw rolls it.
    WriteModel("barrel", 23, "point 0 2 0 0 200\n");
    WriteModel("tubes", 24, "point 0 2 100 -20 0\npoint 1 2 100 20 0\npoint 2 2 100 0 20\npoint 4 2 100 0 -20\n");
    WriteModel("tower", 25, "point 0 2 0 0 400\n");
    ASSERT_EQ(Load(TypeFileKind::Shot,
                   "shot 20\n  flight-class 3\n  model gfx\\modelle\\bullet\n  speed 200\n  lifetime 60\n"
                   "  damage all 10\n  hit-effects all 1\n"
                   "shot 21\n  flight-class 3\n  model gfx\\modelle\\bullet\n  speed 200\n  lifetime 60\n"
                   "  range 6000\n  damage all 10\n  hit-effects all 1\n")
                  .error,
              0u);
    const std::string mount =
        "  shot 20\n  hit-points 100\n  turn-rate 0x300\n  turn-acceleration 0x100\n  track-scroll 0x200\n"
        "  pitch-acceleration 0x100\n  low-pitch -0x800\n  high-pitch 0x1800\n  reload 30\n  barrel-roll 0x100\n"
        "  recoil 10\n  recoil-return 4\n  jolt-ticks 6\n  jolt-amplitude 20\n";
    const std::string turret = "  tree\n    node gfx\\modelle\\turret 0 0x4000 0\n"
                               "      node gfx\\modelle\\cradle 0 0x4000 0\n";
    ASSERT_EQ(Load(TypeFileKind::Module,
                   "module 300\n  kind 1\n  shot 20\n  hit-points 500\n  speed 10\n  movement-class 2\n"
                   "  tree\n    node gfx\\modelle\\chassis 0 0x4000 0\n      attach 0 0x4000 0\n"
                   "      attach 0 0x4000 0\n"
                   "module 301\n  kind 7\n" + mount + turret + "        node gfx\\modelle\\barrel 0 0 0\n"
                   "module 302\n  kind 8\n" + mount + turret + "        node gfx\\modelle\\barrel 0 0 0\n"
                   "        node gfx\\modelle\\barrel 0 0 0\n"
                   "module 303\n  kind 9\n" + mount + turret + "        node gfx\\modelle\\tubes 0 0x4000 0\n"
                   "module 304\n  kind 5\n  shot 20\n  hit-points 100\n  tree\n    node gfx\\modelle\\turret 0 0x4000 0\n"
                   "module 305\n  kind 20\n  shot 21\n  hit-points 900\n  reload 40\n"
                   "  tree\n    node gfx\\modelle\\tower 0 0x4000 0\n"
                   "module 306\n  kind 10\n  shot 20\n  hit-points 900\n  tree\n    node gfx\\modelle\\base\n")
                  .error,
              0u);
    ASSERT_TRUE(Load(TypeFileKind::Army,
                     "army 70\n  tree\n    place 300\n      place 301\n"
                     "army 71\n  tree\n    place 300\n      place 302\n"
                     "army 72\n  tree\n    place 300\n      place 303\n"
                     "army 73\n  tree\n    place 300\n      place 304\n      place 301\n"
                     "army 74\n  tree\n    place 305\n"
                     "army 75\n  tree\n    place 306\n"
                     "army 76\n  tree\n    place 300\n")
                    .Ok());
    std::memset(&PlayerRecordsStore, 0, sizeof(PlayerRecordsStore));
    // Level ground, for placements that follow the ground's slope.
    for (uint32_t row = 0; row < unit_test::kFieldSide; ++row)
      for (uint32_t column = 0; column < unit_test::kFieldSide; ++column) Cell(column, row).GroundNormal = LEVEL_NORMAL;
  }
  void TearDown() override {
    ShotCalls = savedCalls_;
    RayTarget = nullptr;
    FreeShotGraphics();
    UnitWorldTest::TearDown();
  }

  // An attacker at (2, 5) facing +x, and its visible, standing target further east.
  UnitRecord* Attacker(uint32_t army) { return Make(army, 1, 0, 2, 5); }
  UnitRecord* TargetAt(uint32_t column, uint32_t player = 2, uint32_t army = ARMY_TARGET) {
    UnitRecord* target = Make(army, player, 0, column, 5);
    target->VisibilityPairs = ~0u;
    target->OrderFlags |= UNIT_ORDER_STILL;  // aimed at directly, without a lead
    RayTarget = Object(target);
    return target;
  }
  static ModuleInstance* Weapon(const UnitRecord* unit, uint32_t slot = 0) { return Root(unit)->Slots[slot].Module; }
  static uint32_t ShotsInFlight() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < SHOT_POOL_CAPACITY; ++i) n += ShotPool[i].Object != 0;
    return n;
  }
  // Start points of the shots in flight, in pool order.
  std::vector<Vector3> ShotStarts() {
    std::vector<Vector3> starts;
    for (uint32_t i = 0; i < SHOT_POOL_CAPACITY; ++i)
      if (ShotPool[i].Object != 0) {
        const WorldObject& o = objects[ShotPool[i].Object - 1];
        starts.push_back({o.Transform.t[0], o.Transform.t[1], o.Transform.t[2]});
      }
    return starts;
  }
  void ClearShots() {
    for (uint32_t i = 0; i < SHOT_POOL_CAPACITY; ++i)
      if (ShotPool[i].Object != 0) FreeShot(&view, &ShotPool[i]);
  }
  // Steps the weapon until it has fired `shots` in all or `limit` steps passed; the steps taken.
  uint32_t StepUntilShots(ModuleInstance* weapon, uint32_t shots, uint32_t limit = 200) {
    uint32_t steps = 0;
    while (ShotsInFlight() < shots && steps < limit) {
      UpdateModuleTree(&view, weapon);
      ++steps;
    }
    return steps;
  }

  ShotRoutines savedCalls_{};
};

TEST_F(WeaponTest, TurningAcceleratesSnapsAndStopsBeforeReversing) {
  UnitRecord* unit = Attacker(ARMY_GUN);
  ModuleInstance* gun = Weapon(unit);
  WorldObject* turret = gun->Object;
  struct Case {
    const char* name;
    int32_t yaw, rate, target, speed;
    int32_t yawAfter, rateAfter;
    bool aimed;
  };
  const Case cases[] = {
      {"at rest it only picks up speed", 0, 0, 0x2000, 1, 0, 0x100, false},
      {"a running turn moves and accelerates", 0, 0x100, 0x2000, 1, 0x100, 0x200, false},
      {"the game speed multiplies the step and the acceleration", 0, 0x100, 0x2000, 2, 0x200, 0x300, false},
      {"acceleration stops at the maximum", 0, 0x300, 0x2000, 1, 0x300, 0x300, false},
      {"within one step it snaps and stops", 0x1F00, 0x200, 0x2000, 1, 0x2000, 0, true},
      {"turning the wrong way stops first", 0, -0x100, 0x2000, 1, 0, 0, false},
      {"the short way round crosses zero", 0x100, 0, 0xF000, 1, 0x100, -0x100, false},
      {"backwards it snaps as well", 0xF100, -0x200, 0xF000, 1, 0xF000, 0, true},
      {"near enough counts as aimed", 0x1D00, 0x100, 0x2000, 1, 0x1E00, 0x200, true},
  };
  for (const Case& c : cases) {
    GameSpeed = c.speed;
    turret->LocalYaw = c.yaw;
    gun->TurnRate = c.rate;
    EXPECT_EQ(TurnModuleTowards(turret, gun, c.target), c.aimed) << c.name;
    EXPECT_EQ(turret->LocalYaw, c.yawAfter) << c.name;
    EXPECT_EQ(gun->TurnRate, c.rateAfter) << c.name;
  }
  // The pitch is clamped into the type's range and does not wrap.
  GameSpeed = 1;
  WorldObject* cradle = turret->Attachments[0];
  gun->PitchRate = 0x4000;
  const PitchStep high = TurnModuleTowardsAlt(cradle, gun, 0x7000);
  EXPECT_EQ(high.pitch, 0x1800);
  EXPECT_EQ(cradle->LocalUpElevation, UPRIGHT + 0x1800);
  gun->PitchRate = -0x4000;
  EXPECT_EQ(TurnModuleTowardsAlt(cradle, gun, -0x7000).pitch, -0x800);
}

TEST_F(WeaponTest, AGunTurnsFiresRecoilsJoltsAndReloads) {
  UnitRecord* unit = Attacker(ARMY_GUN);
  UnitRecord* target = TargetAt(5);
  OrderAttackUnit(target, unit);
  ModuleInstance* gun = Weapon(unit);
  WorldObject* barrel = gun->Object->Attachments[0]->Attachments[0];
  const Vector3 rest = barrel->AttachmentOffset;
  // Turned a quarter away at the start: it has to come round first.
  gun->Object->LocalYaw = 0x4000;
  const uint32_t steps = StepUntilShots(gun, 1);
  ASSERT_EQ(ShotsInFlight(), 1u);
  EXPECT_GT(steps, 3u);
  const uint32_t yaw = uint32_t(gun->Object->LocalYaw);
  EXPECT_TRUE(yaw < 0x400 || yaw > 0xFC00) << yaw;
  EXPECT_EQ(int32_t(gun->MountState[MOUNT_RELOAD]), 30);
  EXPECT_EQ(int32_t(gun->MountState[MOUNT_RECOIL]), 10);
  EXPECT_LT(barrel->AttachmentOffset.x, rest.x - 20);  // pushed back by about recoil x return
  EXPECT_EQ(unit->JoltCountdown, 6);
  EXPECT_EQ(unit->JoltAmplitude, 20);
  // The shot starts at the muzzle, in front of the barrel and aimed at the target's root.
  const ShotInstance* shot = std::find_if(ShotPool, ShotPool + SHOT_POOL_CAPACITY,
                                          [](const ShotInstance& s) { return s.Object != 0; });
  EXPECT_EQ(shot->Target, unit->Target != 0 ? target->RootModule : 0u);
  EXPECT_EQ(shot->Shooter, UnitReference(unit));
  EXPECT_GT(ShotStarts()[0].x, Object(unit)->Transform.t[0] + 200);

  // The barrel slides home over the recoil countdown and rolls while reloading.
  const int32_t roll = barrel->LocalYaw;
  for (uint32_t i = 0; i < 10; ++i) UpdateModuleTree(&view, gun);
  EXPECT_EQ(barrel->AttachmentOffset.x, rest.x);
  EXPECT_EQ(barrel->LocalYaw, int32_t((uint32_t(roll) + 10 * 0x100) & ANGLE_MASK));
  EXPECT_EQ(ShotsInFlight(), 1u);  // still reloading
  EXPECT_EQ(StepUntilShots(gun, 2), 20u);
}

TEST_F(WeaponTest, WhatKeepsAMountFromFiring) {
  // A target far above the cradle's pitch range: tracked in yaw, never fired at.
  UnitRecord* unit = Attacker(ARMY_GUN);
  UnitRecord* target = TargetAt(4);
  OrderAttackUnit(target, unit);
  Object(target)->Transform.t[2] = 20000;
  ModuleInstance* gun = Weapon(unit);
  gun->Object->LocalYaw = 0x3000;
  EXPECT_EQ(StepUntilShots(gun, 1, 100), 100u);
  const uint32_t yaw = uint32_t(gun->Object->LocalYaw);
  EXPECT_TRUE(yaw < 0x400 || yaw > 0xFC00) << yaw;
  EXPECT_EQ(gun->Object->Attachments[0]->LocalUpElevation, UPRIGHT + 0x1800);

  // Without aim point, waypoint or running turn the mount stays where it points.
  OrderAttackUnit(nullptr, unit);
  unit->AttackState = 0;
  unit->OrderFlags &= ~UNIT_ORDER_MOVING;
  gun->TurnRate = gun->PitchRate = 0;
  gun->Object->LocalYaw = 0x2345;
  for (uint32_t i = 0; i < 20; ++i) UpdateModuleTree(&view, gun);
  EXPECT_EQ(gun->Object->LocalYaw, 0x2345);
  // An unpowered or destroyed mount neither turns nor fires.
  OrderAttackUnit(target, unit);
  Object(target)->Transform.t[2] = 0;
  for (const uint32_t flag : {uint32_t(MODULE_UNPOWERED), uint32_t(MODULE_OUT_OF_ACTION)}) {
    gun->Flags |= flag;
    for (uint32_t i = 0; i < 20; ++i) UpdateModuleTree(&view, gun);
    EXPECT_EQ(gun->Object->LocalYaw, 0x2345) << flag;
    EXPECT_EQ(ShotsInFlight(), 0u) << flag;
    gun->Flags &= ~flag;
  }
}

TEST_F(WeaponTest, OnlyTheMainWeaponMovesItsUnitForALineOfFire) {
  struct Case {
    uint32_t army;
    uint32_t slot;
    bool approaches;
  };
  for (const Case c : {Case{ARMY_GUN, 0, true}, Case{ARMY_SECONDARY, 1, false}}) {
    UnitRecord* unit = Attacker(c.army);
    UnitRecord* target = TargetAt(10);  // beyond the shot's reach
    OrderAttackUnit(target, unit);
    unit->OrderFlags &= ~UNIT_ORDER_APPROACH;
    ModuleInstance* gun = Weapon(unit, c.slot);
    StepUntilShots(gun, 1, 60);
    EXPECT_EQ(ShotsInFlight(), 0u) << c.army;
    EXPECT_EQ((unit->OrderFlags & UNIT_ORDER_APPROACH) != 0, c.approaches) << c.army;
    DestroyUnit(&view, unit);
    DestroyUnit(&view, target);
  }
}

TEST_F(WeaponTest, TheTwinGunAlternatesItsBarrels) {
  UnitRecord* unit = Attacker(ARMY_TWIN);
  OrderAttackUnit(TargetAt(5), unit);
  ModuleInstance* gun = Weapon(unit);
  StepUntilShots(gun, 1);
  ASSERT_EQ(ShotsInFlight(), 1u);
  EXPECT_EQ(int32_t(gun->MountState[MOUNT_RECOIL_2]), 10);  // even count: the second barrel
  EXPECT_EQ(int32_t(gun->MountState[MOUNT_RECOIL]), 0);
  // The first shot may leave while the turret still settles; compare the next two.
  std::vector<int32_t> ys;
  for (uint32_t n = 0; n < 2; ++n) {
    ClearShots();
    StepUntilShots(gun, 1);
    ASSERT_EQ(ShotsInFlight(), 1u);
    ys.push_back(ShotStarts()[0].y);
  }
  // Odd counts fire the first barrel, even ones the second, 60 beside it (less the
  // recoil, which pushes each back along its offset before it fires).
  EXPECT_GT(ys[1] - ys[0], 20);
  EXPECT_EQ(gun->MountState[MOUNT_SHOT_COUNTER], 3u);
}

TEST_F(WeaponTest, TheLauncherFiresTubeByTubeAndSkipsTubesWithoutMuzzle) {
  UnitRecord* unit = Attacker(ARMY_MULTI);
  OrderAttackUnit(TargetAt(5), unit);
  ModuleInstance* launcher = Weapon(unit);
  // Init: tubes 3, 5, 6 and 7 have no muzzle point.
  for (uint32_t i = 0; i < GUN_MULTI_TUBES; ++i)
    EXPECT_EQ(int32_t(launcher->KindState[i]), i == 3 || i >= 5 ? -1 : 0) << i;
  WorldObject* tubes = launcher->Object->Attachments[0]->Attachments[0];
  std::vector<uint32_t> order;
  for (uint32_t step = 0; step < 26; ++step) {
    const uint32_t before = ShotsInFlight();
    UpdateModuleTree(&view, launcher);
    if (ShotsInFlight() > before)
      for (uint32_t i = 0; i < GUN_MULTI_TUBES; ++i)
        if (launcher->KindState[i] == 30u && (tubes->PartMask & (1u << i)) == 0 &&
            std::find(order.begin(), order.end(), i) == order.end())
          order.push_back(i);
  }
  // One tube per salvo gap (10 steps), missing tubes never fire.
  EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 2}));
  for (uint32_t step = 0; step < 100; ++step) UpdateModuleTree(&view, launcher);
  EXPECT_GE(ShotsInFlight(), 4u);
  for (const uint32_t missing : {3u, 5u, 6u, 7u}) EXPECT_EQ(int32_t(launcher->KindState[missing]), -1) << missing;
}

TEST_F(WeaponTest, ASalvoSnapsToTheBestEnemyNearItsAimPointAndGivesTheRangeBack) {
  UnitRecord* unit = Attacker(ARMY_GUN);
  UnitRecord* enemy = TargetAt(4);
  ModuleInstance* gun = Weapon(unit);
  WorldObject* barrel = gun->Object->Attachments[0]->Attachments[0];
  const ModelTreeNode* root = ModelNodeAt(gun->Type->RootNode);
  const ModelTreeNode* node = ModelNodeAt(ModelNodeAt(root->Children[0])->Children[0]);
  unit->WeaponRange = 1234;
  const WorldObject* e = Object(enemy);
  struct Case {
    int32_t dx;
    bool snaps;
  };
  for (const Case c : {Case{600, true}, Case{0x1800, false}}) {
    ClearShots();
    const int32_t aimX = e->Transform.t[0] + c.dx, aimY = e->Transform.t[1];
    FireShotSalvo(nullptr, 300, aimY, aimX, 0, gun->Type->Shot, barrel, node, &view);
    EXPECT_EQ(unit->WeaponRange, 1234u);
    ASSERT_EQ(ShotsInFlight(), 1u) << c.dx;
    const WorldObject& shot = objects[ShotPool[0].Object - 1];
    const LaunchVector toEnemy = ShotLaunchVector(e->Transform.t[2], e->Transform.t[1], e->Transform.t[0],
                                                  shot.Transform.t[2], shot.Transform.t[1], shot.Transform.t[0],
                                                  gun->Type->Shot);
    EXPECT_EQ(shot.UpElevation == toEnemy.pitch, c.snaps) << c.dx;
  }
}

TEST_F(WeaponTest, TheWeaponBuildingFiresAtBuildingsOneShotAtATime) {
  UnitRecord* tower = Make(ARMY_TOWER, 1, 0, 2, 5);
  ModuleInstance* gun = Root(tower);
  Make(ARMY_TARGET, 2, 0, 4, 5);   // a vehicle: no building module to aim at
  Make(ARMY_DEPOT, 3, 0, 3, 5);    // a building of a player at peace
  Make(ARMY_DEPOT, 2, 0, 9, 5);    // a building out of range
  SetRelation(0, 0, RELATION_PEACE, RELATION_PEACE, 3, 1);
  EXPECT_EQ(StepUntilShots(gun, 1, 50), 50u);
  EXPECT_EQ(gun->Object->PartMask & 1u, 1u);  // loaded

  UnitRecord* depot = Make(ARMY_DEPOT, 2, 0, 4, 5);
  EXPECT_EQ(StepUntilShots(gun, 1, 5), 1u);
  ASSERT_EQ(ShotsInFlight(), 1u);
  EXPECT_EQ(ShotPool[0].Target, depot->RootModule);
  EXPECT_EQ(gun->Object->PartMask & 1u, 0u);
  // Reloaded long since, but its shot is still in the air.
  for (uint32_t i = 0; i < 100; ++i) UpdateModuleTree(&view, gun);
  EXPECT_EQ(ShotsInFlight(), 1u);
  EXPECT_EQ(gun->KindState[GUN_BUILDING_TARGET], 0u);  // the step's scratch is cleared
  ClearShots();
  EXPECT_EQ(StepUntilShots(gun, 1, 5), 1u);
}

}  // namespace
