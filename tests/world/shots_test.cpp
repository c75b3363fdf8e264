/*
 * Tests shots from launch to impact, and the damage, repair and capability rules of module trees.
 * The shot fixture loads one shot type for each flight behaviour and replaces the object ray with
 * a stub, so a test decides what a shot meets and where. Hits then run through the real damage
 * code, and the tests read hit points, kill counts, the attack matrix and the recorded relation
 * calls. The later fixture links three modules by hand, which makes the flow of damage between
 * parent and children easy to compute.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../../tools/gfxtool/gfx_writer.h"
#include "graphics/lights.h"
#include "world/damage.h"
#include "world/fog_visibility.h"
#include "world/player_records.h"
#include "world/shots.h"
#include "world/unit_fixture.h"

namespace {

using unit_test::ARMY_FREE;
using unit_test::ARMY_TANK;

// Shot types of the fixture.
enum : uint32_t {
  SH_SHELL = 10,    // straight, speed 100, 40 damage to every armour class
  SH_PASSING = 11,  // as the shell without a hit effect for armour class 0
  SH_BEAM = 12,     // speed 100 over 7 ticks, 100 damage
  SH_ROCKET = 13,   // boost 10, pitch offset 0x800
  SH_DROP = 14,     // rise and drop: boost 4, rise 6
  SH_LOB = 15,      // ballistic, speed 400, gravity 12
  SH_REPAIR = 16,   // -50 to every armour class
  SH_FAST_LOB = 17, // ballistic, speed 0x100000, gravity 1: v^4 needs 128 bits
};

// The object ray: meets `RayObject` at x = RayStartX + RayDistance when that
// lies ahead within the length.
WorldObject* RayObject = nullptr;
int32_t RayStartX = 0;
int32_t RayDistance = 0;
// Measures along x only. A shell of speed 100 facing a distance of 150 finds nothing in its first
// tick, since 150 is more than 100, and has 50 left in the second. A point already passed gives a
// negative distance and no hit, and the ignored object is never reported.
ObjectRayHit StubRay(WorldView*, int32_t x, int32_t, int32_t, int32_t, int32_t, int32_t length,
                     const WorldObject* ignore) {
  const int32_t distance = RayStartX + RayDistance - x;
  if (RayObject == nullptr || RayObject == ignore || distance < 0 || distance > length) return {RAY_NO_HIT, nullptr};
  return {distance, RayObject};
}
struct RelationCall {
  uint32_t value1, value2, victim, attacker;
};
// The recording hooks have no captures and write through these pointers, which are valid between
// SetUp and TearDown.
std::vector<RelationCall>* Relations = nullptr;
std::vector<UnitRecord*>* Cancels = nullptr;

class ShotTest : public unit_test::UnitWorldTest {
 protected:
  void SetUp() override {
    UnitWorldTest::SetUp();
    InstallShotRoutines();
    // Saved after the real routines are installed, so TearDown brings those back. The stubs below
    // replace three of them and the rest stay real.
    savedCalls_ = ShotCalls;
    ShotCalls.TraceRayToObjects = StubRay;
    ShotCalls.SetRelation = [](uint32_t a, uint32_t b, uint32_t, uint32_t, uint32_t v, uint32_t at) {
      Relations->push_back({a, b, v, at});
    };
    ShotCalls.OrderCancelAttack = [](UnitRecord* unit) { Cancels->push_back(unit); };
    Relations = &relations;
    Cancels = &cancels;
    RayObject = nullptr;
    // The same point that Fire uses as its muzzle, so RayDistance counts from where the shot
    // starts.
    RayStartX = VertexX(5, 5);
    // A graphic of one 4 by 4 frame with one palette is enough for the loader to accept the files.
    gfxwriter::ImageSet set;
    set.Palettes.push_back(gfxwriter::Palette{});
    set.Frames.push_back(gfxwriter::Frame::Indexed(4, 4, 0, std::vector<uint8_t>(16, 1)));
    const std::vector<uint8_t> gfx = gfxwriter::WriteGfx(set), pal = gfxwriter::WritePal({0xFFFFFFFF});
    folder_.Write("gfx/schuss.gfx", std::string(gfx.begin(), gfx.end()));
    folder_.Write("gfx/schuss.pal", std::string(pal.begin(), pal.end()));
    ASSERT_EQ(LoadShotGraphics(u"gfx\\schuss").error, 0u);
    ASSERT_EQ(Load(TypeFileKind::Shot,
                   "shot 10\n  flight-class 3\n  model gfx\\modelle\\bullet\n  speed 100\n  lifetime 50\n"
                   "  hit-effects all 1\n  damage all 40\n  colour 0xFFFFFFFF\n"
                   "shot 11\n  flight-class 3\n  model gfx\\modelle\\bullet\n  speed 100\n  lifetime 50\n"
                   "  hit-effects 0 1 1 1 1 1 1 1\n  damage all 40\n"
                   "shot 12\n  flight-class 0\n  model gfx\\modelle\\bullet\n  speed 100\n  lifetime 7\n"
                   "  hit-effects all 1\n  damage all 100\n"
                   "shot 13\n  flight-class 3\n  model gfx\\modelle\\bullet\n  speed 120\n  lifetime 100\n"
                   "  boost 10\n  pitch-offset 0x800\n"
                   "shot 14\n  flight-class 2\n  model gfx\\modelle\\bullet\n  speed 50\n  lifetime 100\n"
                   "  boost 4\n  rise 6\n  range 0x27C\n"
                   "shot 15\n  flight-class 1\n  model gfx\\modelle\\bullet\n  speed 400\n  gravity 12\n"
                   "  lifetime 160\n"
                   "shot 16\n  flight-class 3\n  model gfx\\modelle\\bullet\n  speed 100\n  lifetime 50\n"
                   "  hit-effects all 1\n  damage all -50\n"
                   "shot 17\n  flight-class 1\n  model gfx\\modelle\\bullet\n  speed 0x100000\n  gravity 1\n"
                   "  lifetime 10\n")
                  .error,
              0u);
    RevealMapForPlayer(Field(), 1);
    ClearLights();
    std::memset(AttackMatrix, 0, sizeof(AttackMatrix));
    // Kill counts, losses and relations start from zero, since the tests compare exact numbers.
    std::memset(&PlayerRecordsStore, 0, sizeof(PlayerRecordsStore));
  }
  void TearDown() override {
    ShotCalls = savedCalls_;
    Relations = nullptr;
    Cancels = nullptr;
    RayObject = nullptr;
    FreeShotGraphics();
    ClearLights();
    UnitWorldTest::TearDown();
  }

  static const ShotType* Type(uint32_t id) { return FindShotType(id).value; }
  // Fired level along +x from the middle of the field, 200 above the ground.
  ShotInstance* Fire(uint32_t id, UnitRecord* shooter = nullptr, ModuleInstance* target = nullptr) {
    const int32_t x = VertexX(5, 5), y = VertexY(5);
    // Positions are passed as z, y, x, the aim point first and the muzzle second.
    CreateShot(target, shooter, 200, y, x + 1000, 200, y, x, Type(id), &view);
    // The shot is looked up by its type and an age of 0, so an earlier shot of the same type that
    // has already flown is not mistaken for it. The result is null if no shot was created.
    for (uint32_t i = 0; i < SHOT_POOL_CAPACITY; ++i)
      if (ShotPool[i].Object != 0 && ShotPool[i].Age == 0 && ShotTypeOf(&ShotPool[i]) == Type(id)) return &ShotPool[i];
    return nullptr;
  }
  using UnitWorldTest::Object;
  // Object references count from 1 and 0 means none, hence the - 1. The shot must still be alive.
  WorldObject* Object(const ShotInstance* s) { return &objects[s->Object - 1]; }
  void Steps(ShotInstance* s, uint32_t times) {
    // Stops once the shot is freed, because its object reference is then 0 and Object could not
    // resolve it.
    for (uint32_t i = 0; i < times && s->Object != 0; ++i) ShotObjectUpdate(&view, Object(s));
  }
  static uint32_t UsedShots() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < SHOT_POOL_CAPACITY; ++i) n += ShotPool[i].Object != 0;
    return n;
  }

  std::vector<RelationCall> relations;
  std::vector<UnitRecord*> cancels;
  ShotRoutines savedCalls_{};
};

TEST_F(ShotTest, LaunchVectorsAndRanges) {
  struct Case {
    const char* name;
    uint32_t type;
    int32_t dz, dx;
    bool steep;  // pitch above 70 degrees
  };
  const Case cases[] = {
      {"lob near the muzzle's height takes the flat path", SH_LOB, 0, 3000, false},
      {"lob just below the limit", SH_LOB, 0xFFF, 3000, false},
      {"lob 0x1000 above takes the high path", SH_LOB, 0x1000, 3000, true},
      {"lob 0x1000 below takes the high path", SH_LOB, -0x1000, 3000, true},
      {"a fast lob stays flat and needs no more than 128 bits", SH_FAST_LOB, 0, 8000, false},
  };
  for (const Case& c : cases) {
    // Again z, y, x of the aim point, followed by the muzzle at the origin. With y equal on both
    // sides the heading has to be 0.
    const LaunchVector v = ShotLaunchVector(c.dz, 0, c.dx, 0, 0, 0, Type(c.type));
    EXPECT_EQ(v.heading, 0) << c.name;
    // 0x4000 is a right angle, so 0x3200 is 12800 / 16384 * 90, a little over 70 degrees. The
    // cases pin the switch between the flat and the high path at a height difference of exactly
    // 0x1000, up or down.
    EXPECT_EQ(v.pitch > 0x3200, c.steep) << c.name << " pitch " << v.pitch;
  }
  // A rise-and-drop shot leaves straight up, wherever its aim point lies.
  EXPECT_EQ(ShotLaunchVector(0, 0, 1000, 0, 0, 0, Type(SH_DROP)).pitch, 0x4000);
  // The rocket's pitch offset raises the direct pitch, capped at straight up.
  EXPECT_EQ(ShotLaunchVector(0, 0, 1000, 0, 0, 0, Type(SH_ROCKET)).pitch, 0x800);
  // The aim point is almost overhead, so the direct pitch plus 0x800 would go past straight up
  // without the cap.
  EXPECT_EQ(ShotLaunchVector(1000, 0, 1, 0, 0, 0, Type(SH_ROCKET)).pitch, 0x4000);

  // Corner to corner of the coordinate range: out of reach, and no overflow on the way.
  for (const uint32_t id : {SH_LOB, SH_FAST_LOB, SH_ROCKET}) {
    // The differences here reach 2^32 - 1, more than 32 bits with a sign can hold, so they have to
    // be formed in a wider type.
    const LaunchVector v = ShotLaunchVector(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MIN, Type(id));
    EXPECT_LE(v.pitch, 0x4000) << id;
  }

  // Integer steps from left to right: 160000 / 12 = 13333, times 9 is 119997, divided by 8 is
  // 14999. Another order would round differently.
  EXPECT_EQ(ShotRange(Type(SH_LOB)), 400 * 400 / 12 * 9 / 8);
  EXPECT_EQ(ShotRange(Type(SH_DROP)), 0x27C);
  EXPECT_EQ(ShotRange(Type(SH_SHELL)), 100 * 50);
  // The shift rounds downwards: -27300 >> 12 is -7, not -6. That leaves 93 full ticks and a range
  // of 120 * 93 = 11160.
  EXPECT_EQ(ShotRange(Type(SH_ROCKET)), 120 * (100 + ((-0xAAA * 10) >> 12)));
  // A beam reports the largest speed, which makes the flight time for leading a target practically
  // zero.
  EXPECT_EQ(ShotLeadSpeed(Type(SH_BEAM)), 0x7FFFFFFF);
  EXPECT_EQ(ShotLeadSpeed(Type(SH_SHELL)), 100);
  // 1710 >> 8 gives 6.
  EXPECT_EQ(ShotBoostAllowance(Type(SH_ROCKET)), (10 * 0xAB) >> 8);
  EXPECT_EQ(ShotBoostAllowance(Type(SH_SHELL)), 0);
}

TEST_F(ShotTest, AProjectileHitsOnceInAnyTickAndDamagesByTheTable) {
  // One update now runs three ticks, so the hit falls inside the step and a third tick would still
  // follow.
  GameSpeed = 3;
  UnitRecord* shooter = Make(ARMY_FREE, 1, 0, 2, 2);
  UnitRecord* tank = Make(ARMY_TANK, 2);
  ASSERT_NE(tank, nullptr);
  RayObject = Object(tank);
  RayDistance = 150;  // met in the second tick of the step
  ShotInstance* s = Fire(SH_SHELL, shooter);
  ASSERT_NE(s, nullptr);
  const size_t effectsBefore = effects.size();
  Steps(s, 1);
  EXPECT_EQ(s->Object, 0u);  // the slot is free
  EXPECT_EQ(UsedShots(), 0u);
  // Damaged once, although a tick was left in the step after the hit.
  EXPECT_EQ(Root(tank)->HitPoints, 800 - 40);
  // The first index is the player hit and the second the shooter's player.
  EXPECT_EQ(AttackMatrix[2][1], 0x100u);
  ASSERT_EQ(effects.size(), effectsBefore + 1);  // the hit effect
  EXPECT_EQ(effects.back().type, FindEffectType(1).value);
}

TEST_F(ShotTest, AShotFliesThroughArmourItHasNoHitEffectFor) {
  UnitRecord* tank = Make(ARMY_TANK, 2);
  RayObject = Object(tank);
  RayDistance = 50;
  ShotInstance* s = Fire(SH_PASSING);
  const int32_t x0 = Object(s)->Transform.t[0];
  Steps(s, 3);
  // The tank was met in the first tick at 50, yet the shot lives on and covers its full 3 * 100.
  EXPECT_NE(s->Object, 0u);
  EXPECT_EQ(Object(s)->Transform.t[0], x0 + 300);
  EXPECT_EQ(Root(tank)->HitPoints, 800);
}

TEST_F(ShotTest, ADeadShootersShotKillsForPlayerZero) {
  UnitRecord* shooter = Make(ARMY_FREE, 1, 0, 2, 2);
  UnitRecord* tank = Make(ARMY_TANK, 2);
  Root(tank)->HitPoints = 10;
  RayObject = Object(tank);
  RayDistance = 50;
  ShotInstance* s = Fire(SH_SHELL, shooter);
  // Destroying the shooter clears the reference in the flying shot, so the slot's next user cannot
  // be credited with the kill.
  DestroyUnit(&view, shooter);
  EXPECT_EQ(s->Shooter, 0u);
  Steps(s, 1);
  // 10 - 40 stops at 0 and does not go negative.
  EXPECT_EQ(Root(tank)->HitPoints, 0);
  EXPECT_EQ(PlayerRecords[2].UnitsLost, 1u);
  // Without a shooter the kill is booked to player 0, while the loss still counts for the victim.
  EXPECT_EQ(PlayerRecords[0].UnitsDestroyed, 1u);
  EXPECT_EQ(PlayerRecords[1].UnitsDestroyed, 0u);
  EXPECT_EQ(AttackMatrix[2][1], 0u);  // no shooter: no report
}

TEST_F(ShotTest, ATargetsDestructionClearsTheShotsTarget) {
  UnitRecord* tank = Make(ARMY_TANK, 2);
  ShotInstance* s = Fire(SH_DROP, nullptr, Root(tank));
  // Checked first, since a target that was never stored would let the last line pass without
  // testing anything.
  EXPECT_NE(s->Target, 0u);
  DestroyUnit(&view, tank);
  EXPECT_EQ(s->Target, 0u);
}

TEST_F(ShotTest, ABeamDealsItsDamageSpreadOverItsLife) {
  UnitRecord* tank = Make(ARMY_TANK, 2);
  RayObject = Object(tank);
  RayDistance = 300;
  ShotInstance* s = Fire(SH_BEAM);
  const size_t effectsBefore = effects.size();
  Steps(s, 10);
  EXPECT_EQ(s->Object, 0u);
  // Six ticks hit before the seventh ends it, each 100 / 7.
  EXPECT_EQ(Root(tank)->HitPoints, 800 - 6 * (100 / 7));
  EXPECT_EQ(effects.size(), effectsBefore + 1);  // the impact effect once
}

TEST_F(ShotTest, ARocketRampsUpAndSettlesItsNose) {
  ShotInstance* s = Fire(SH_ROCKET);
  EXPECT_EQ(s->Speed, 0);
  // The elevation without the offset is the true aim. It has to stay the same while the offset
  // fades, so both must be changed by equal amounts.
  const int32_t aimed = Object(s)->UpElevation - s->PitchOffset;
  Steps(s, 10);
  // Ten boost ticks bring the speed from 0 to 120. The offset falls from 0x800 to 0x400 in the
  // same time and reaches 0 after ten more.
  EXPECT_EQ(s->Speed, 120);
  EXPECT_EQ(s->PitchOffset, 0x400);
  EXPECT_EQ(Object(s)->UpElevation - s->PitchOffset, aimed);
  Steps(s, 10);
  EXPECT_EQ(s->PitchOffset, 0);
  EXPECT_EQ(Object(s)->UpElevation, aimed);
}

TEST_F(ShotTest, ALobComesDownOnItsAimPoint) {
  // Fired from 2000 up at points level with the muzzle, near and far: where the
  // stepped flight sinks back through the muzzle's height is the aim point, to
  // within what the angles' rounding takes from each step (a step's gravity
  // too many or too few would miss by several hundred).
  const int32_t x = VertexX(1, 5), y = VertexY(5);
  // All three lie inside the lob's reach of 14999.
  for (const int32_t distance : {3000, 8000, 12000}) {
    CreateShot(nullptr, nullptr, 2000, y, x + distance, 2000, y, x, Type(SH_LOB), &view);
    // Relies on an empty pool, which is why a shot still flying is freed at the end of each round.
    ShotInstance* s = &ShotPool[0];
    ASSERT_NE(s->Object, 0u);
    WorldObject* o = Object(s);
    // 0 means not crossed yet and also keeps the loop running.
    int32_t crossedAt = 0;
    for (uint32_t i = 0; i < 200 && s->Object != 0 && crossedAt == 0; ++i) {
      const int32_t before = o->Transform.t[2], beforeX = o->Transform.t[0];
      ShotObjectUpdate(&view, o);
      // The flight starts exactly at 2000, so the first step is left out and only the way down
      // counts as a crossing.
      if (s->Object != 0 && before >= 2000 && o->Transform.t[2] < 2000 && i > 0) {
        // Between the two positions of the step, where it met the height.
        const int64_t dz = before - o->Transform.t[2];
        // A straight line between the two positions. Going from z 2010 at x 5000 to z 1980 at x
        // 5300 gives 5000 + 300 * 10 / 30 = 5100.
        crossedAt = int32_t(beforeX + (int64_t(o->Transform.t[0]) - beforeX) * (before - 2000) / dz);
      }
    }
    EXPECT_NEAR(crossedAt - x, distance, 160) << distance;
    if (s->Object != 0) FreeShot(&view, s);
  }
}

TEST_F(ShotTest, ARiseAndDropShotDropsOnItsTargetOrEnds) {
  ShotInstance* lost = Fire(SH_DROP);
  Steps(lost, 5);
  EXPECT_NE(lost->Object, 0u);
  // The sixth step ends the rise. Without a target there is nothing to drop on, and the shot is
  // freed.
  Steps(lost, 1);
  EXPECT_EQ(lost->Object, 0u);

  UnitRecord* tank = Make(ARMY_TANK, 2, 0, 7, 7);
  ShotInstance* s = Fire(SH_DROP, nullptr, Root(tank));
  Steps(s, 6);
  ASSERT_NE(s->Object, 0u);
  // With a target, the same sixth step moves the shot over the tank and points it straight down.
  EXPECT_EQ(Object(s)->UpElevation, -0x4000);
  EXPECT_EQ(Object(s)->Transform.t[0], Object(tank)->Transform.t[0]);
  EXPECT_EQ(Object(s)->Transform.t[1], Object(tank)->Transform.t[1]);
}

// ReportHit is called directly, without a flight, so the shot serves only to name the shooter.
// Player 1 attacks and player 3 is hit.
TEST_F(ShotTest, FriendlyFireTurnsPlayersHostileOnlyAfterAQuietSpell) {
  struct Case {
    const char* name;
    bool peace;
    uint32_t relation;  // of the attacker towards the victim
    uint32_t tick, stamps;
    uint32_t attackedPlayer;  // of the shooter's target unit, 0 = no unit attack
    uint32_t film;            // 0 = no relation change
  };
  // The spell is 50 ticks: 100 - 50 turns the players hostile and 100 - 51 = 49 does not. Hitting
  // a bystander while attacking another player changes nothing, even after 100 quiet ticks.
  const Case cases[] = {
      {"at peace, quiet for 50 ticks", true, 0, 100, 50, 0, 11},
      {"allied, quiet for 50 ticks", true, 8, 100, 50, 0, 12},
      {"at peace, fire 49 ticks ago", true, 0, 100, 51, 0, 0},
      {"at peace, attacking the victim", true, 0, 100, 0, 3, 11},
      {"at peace, a bystander hit while attacking another player", true, 0, 100, 0, 2, 0},
      {"hostile: the stamps move", false, 0, 100, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::memset(&PlayerRecordsStore, 0, sizeof(PlayerRecordsStore));
    relations.clear();
    UnitRecord* shooter = Make(ARMY_FREE, 1, 0, 2, 2);
    UnitRecord* victim = Make(ARMY_TANK, 3);
    UnitRecord* other = Make(ARMY_TANK, 2, 0, 8, 8);
    if (c.peace) PlayerRecords[1].PeaceMask = 1u << 3;
    // Each player has four bits, so a shift by 12 reaches player 3. A relation of 8 becomes
    // 0x8000.
    PlayerRecords[1].RelationNibbles = c.relation << 12;
    GameTickCounter = c.tick;
    // Both directions get the same stamp, so the result does not depend on which of the two is
    // read.
    PlayerRecords[1].LastRelationChange[3] = PlayerRecords[3].LastRelationChange[1] = c.stamps;
    if (c.attackedPlayer != 0) {
      shooter->AttackState = 1;
      shooter->Target = UnitReference(c.attackedPlayer == 3 ? victim : other);
    }
    ShotInstance* s = Fire(SH_SHELL, shooter);
    ReportHit(Root(victim), s);
    if (c.film != 0) {
      ASSERT_EQ(relations.size(), 1u) << c.name;
      EXPECT_EQ(relations[0].value1, c.film) << c.name;
      EXPECT_EQ(relations[0].value2, c.film) << c.name;
      EXPECT_EQ(relations[0].victim, 3u) << c.name;
      EXPECT_EQ(relations[0].attacker, 1u) << c.name;
    } else {
      EXPECT_TRUE(relations.empty()) << c.name;
    }
    if (!c.peace) {
      // Between players already hostile each hit renews the stamp, so the quiet spell starts again
      // from the latest fire.
      EXPECT_EQ(PlayerRecords[3].LastRelationChange[1], c.tick) << c.name;
    }
    // The cases place their units on the same cells, so shot and units have to go before the next
    // one.
    FreeShot(&view, s);
    for (UnitRecord* u : {shooter, victim, other}) DestroyUnit(&view, u);
  }
}

TEST_F(ShotTest, ARepairShotEndsTheRepairOfAWholeUnit) {
  UnitRecord* repairer = Make(ARMY_FREE, 1, 0, 2, 2);
  UnitRecord* tank = Make(ARMY_TANK, 1);
  repairer->AttackState = 1;
  repairer->Target = UnitReference(tank);
  Root(tank)->HitPoints = 700;
  ShotInstance* s = Fire(SH_REPAIR, repairer);
  ReportHit(Root(tank), s);
  // At 700 of 800 hit points the tank still needs repair, so the order goes on. At 800 the next
  // hit cancels it.
  EXPECT_TRUE(cancels.empty());
  Root(tank)->HitPoints = 800;
  ReportHit(Root(tank), s);
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(repairer->AttackCountdown, 1);
  // A repair among a player's own units is not reported as an attack.
  EXPECT_EQ(AttackMatrix[1][1], 0u);
}

TEST_F(ShotTest, TheLineOfFireFollowsTheFriendOrFoeRule) {
  UnitRecord* gunner = Make(ARMY_TANK, 1, 0, 2, 2);
  ModuleInstance* gun = Root(gunner);
  const ShotType* saved = gun->Type->Shot;
  // The type is shared by all modules built from it, so this changes the other tanks too and is
  // undone at the end of the test.
  const_cast<ModuleType*>(gun->Type)->Shot = Type(SH_LOB);
  WriteU32(gun->Type->Record + MT_HIGH_PITCH, 0x4000);
  UnitRecord* friendUnit = Make(ARMY_TANK, 1, 0, 4, 4);
  UnitRecord* enemy = Make(ARMY_TANK, 2, 0, 6, 6);
  const int32_t* p = Object(gunner)->Transform.t;
  RayStartX = p[0];
  RayDistance = 100;
  struct Case {
    UnitRecord* met;
    // The sign tells a weapon from a repairer. With damage, a friend in the way blocks and an
    // enemy does not. With a negative sum it is the other way round.
    int32_t firstSum;
    bool clear;
  };
  const Case cases[] = {{nullptr, 10, true}, {friendUnit, 10, false}, {enemy, 10, true},
                        {friendUnit, -10, true}, {enemy, -10, false}};
  for (const Case& c : cases) {
    RayObject = c.met != nullptr ? Object(c.met) : nullptr;
    gunner->AttackSums[0] = c.firstSum;
    EXPECT_EQ(BallisticAim(p[2], p[1], p[0] + 4000, &view, gun), c.clear) << c.firstSum;
  }
  // The target unit itself never blocks.
  gunner->Target = UnitReference(friendUnit);
  // The same friend blocked this positive sum in the table above, so the clear line now comes from
  // being the target.
  gunner->AttackSums[0] = 10;
  RayObject = Object(friendUnit);
  EXPECT_TRUE(BallisticAim(p[2], p[1], p[0] + 4000, &view, gun));
  // Beyond the reach the discriminant is negative.
  EXPECT_FALSE(BallisticAim(p[2], p[1], p[0] + 400 * 400 / 12 * 2, &view, gun));
  // The checks above do not leave the test on a failure, so this line is reached either way.
  const_cast<ModuleType*>(gun->Type)->Shot = saved;
}

TEST_F(ShotTest, TheSaveMemberRoundTripsAndDropsWhatItCannotRestore) {
  UnitRecord* shooter = Make(ARMY_FREE, 1, 0, 2, 2);
  UnitRecord* tank = Make(ARMY_TANK, 2);
  ShotInstance* a = Fire(SH_ROCKET, shooter, Root(tank));
  a->TrailCountdown = 0x1234;
  ShotInstance* b = Fire(SH_SHELL, shooter);
  // Two steps of flight give the second shot values that differ from a newly fired one.
  Steps(b, 2);
  std::vector<uint8_t> member(SHOT_SAVE_SIZE);
  ASSERT_TRUE(ShotPoolToSaveForm(&view, member.data(), SHOT_SAVE_SIZE).Ok());
  // The save form holds the complement of this countdown, while the live value stays plain. The
  // first word holds the type's id in place of the pointer, which would mean nothing in another
  // run.
  EXPECT_EQ(ReadU32(member.data() + 0x3C), ~0x1234u);
  EXPECT_EQ(ReadU32(member.data()), uint32_t(SH_ROCKET));
  // Compared byte by byte below, so that fields the test does not name are covered as well.
  std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(ShotPool),
                              reinterpret_cast<uint8_t*>(ShotPool) + SHOT_SAVE_SIZE);

  // A wrong size: error 6, the pool unchanged.
  EXPECT_EQ(ShotPoolFromSaveForm(&view, member.data(), SHOT_SAVE_SIZE - 1).error, ERROR_FILE_READ);
  EXPECT_EQ(std::memcmp(ShotPool, before.data(), SHOT_SAVE_SIZE), 0);
  ASSERT_TRUE(ShotPoolFromSaveForm(&view, member.data(), SHOT_SAVE_SIZE).Ok());
  EXPECT_EQ(std::memcmp(ShotPool, before.data(), SHOT_SAVE_SIZE), 0);
  // Loading also ties the world object back to its shot record.
  EXPECT_EQ(Object(a)->Owner, a);

  // An unknown type frees record and object; a free shooter slot becomes 0.
  std::vector<uint8_t> broken = member;
  // The second shot sits in the second record, and its first word is the type id.
  WriteU32(broken.data() + SHOT_RECORD_SIZE, 99);
  // Has to be noted before the load, which sets the reference in the record to 0.
  const WorldObjectRef objectB = b->Object;
  // The saved bytes still name this unit, so the load itself has to notice that the slot is free.
  DestroyUnit(&view, shooter);
  ASSERT_TRUE(ShotPoolFromSaveForm(&view, broken.data(), SHOT_SAVE_SIZE).Ok());
  EXPECT_EQ(b->Object, 0u);
  EXPECT_EQ(objects[objectB - 1].Flags & OBJECT_IN_USE, 0u);
  EXPECT_EQ(a->Shooter, 0u);
  EXPECT_NE(a->Target, 0u);
  EXPECT_EQ(a->TrailCountdown, 0x1234);
}

TEST_F(ShotTest, CraterVariantsMustBeLoadedTerrainVariants) {
  EXPECT_TRUE(ValidateShotDamageTables([](uint32_t) { return true; }).Ok());
  ASSERT_TRUE(Load(TypeFileKind::Shot, "shot 20\n  model gfx\\modelle\\bullet\n  crater-variants 5\n").Ok());
  // The predicate knows variant 5 alone, so this passes only if the number from the type text is
  // what gets asked for.
  EXPECT_TRUE(ValidateShotDamageTables([](uint32_t v) { return v == 5; }).Ok());
  EXPECT_EQ(ValidateShotDamageTables([](uint32_t) { return false; }).error, ERROR_SHOT_CRATER_VARIANT);
  ASSERT_TRUE(Load(TypeFileKind::Shot, "shot 21\n  model gfx\\modelle\\bullet\n  crater-variants 3 26\n").Ok());
  // Refused although the predicate accepts everything, so the validation has a limit of its own
  // besides the question to the terrain.
  EXPECT_EQ(ValidateShotDamageTables([](uint32_t) { return true; }).error, ERROR_SHOT_CRATER_VARIANT);
}

// A root with two children, built by hand: maxima 100 (root), 100, 50.
class DamageTreeTest : public unit_test::UnitWorldTest {
 protected:
  void SetUp() override {
    UnitWorldTest::SetUp();
    std::memset(&PlayerRecordsStore, 0, sizeof(PlayerRecordsStore));
    ASSERT_TRUE(Load(TypeFileKind::Module,
                     "module 120\n  kind 2\n  shot 1\n  hit-points 100\n"
                     "module 121\n  kind 7\n  shot 1\n  hit-points 50\n"
                     "module 122\n  kind 10\n  shot 1\n  hit-points 100\n")
                    .Ok());
    // Unit and modules are taken from fixed pool places without the usual creation calls, so
    // nothing else fills in their links.
    unit = &UnitPool[10];
    unit->Object = 1;
    unit->Player = 2;
    for (uint32_t i = 0; i < 3; ++i) {
      m[i] = &ModulePool[100 + i];
      *m[i] = ModuleInstance{};
      m[i]->Object = &treeObjects[i];
      treeObjects[i] = WorldObject{};
      treeObjects[i].Owner = m[i];
      m[i]->Unit = unit;
    }
    m[0]->Type = FindModuleType(120).value;
    m[1]->Type = FindModuleType(120).value;
    m[2]->Type = FindModuleType(121).value;
    m[0]->ChildCount = 2;
    m[0]->Slots[0].Module = m[1];
    m[0]->Slots[1].Module = m[2];
    // The tree needs both directions: down through the module slots, and up through the objects'
    // parents and their owners.
    treeObjects[1].Parent = treeObjects[2].Parent = &treeObjects[0];
    unit->RootModule = ModuleReference(m[0]);
    for (ModuleInstance* x : m) x->HitPoints = x->Type->Signed(MT_MAX_HIT_POINTS);
  }
  void TearDown() override {
    // Clears the links into treeObjects before the base fixture takes down the pools.
    for (ModuleInstance* x : m) *x = ModuleInstance{};
    *unit = UnitRecord{};
    UnitWorldTest::TearDown();
  }
  UnitRecord* unit = nullptr;
  ModuleInstance* m[3] = {};
  WorldObject treeObjects[3];
};

TEST_F(DamageTreeTest, DamageFlowsUpAndRepairSpillsDown) {
  // Exactly the remaining hit points: destroyed with excess 0, the parent's repair delay restarts.
  DamageModule(100, m[1]);
  EXPECT_EQ(m[1]->HitPoints, 0);
  EXPECT_NE(m[1]->Flags & MODULE_OUT_OF_ACTION, 0u);
  EXPECT_EQ(m[1]->DestroyedMarker, m[1]);
  // The 100 damage used up exactly the child's 100 hit points, so nothing was left to pass on to
  // the root.
  EXPECT_EQ(m[0]->HitPoints, 100);
  EXPECT_EQ(m[0]->RepairDelay, DAMAGE_REPAIR_DELAY);
  // A large hit on the other child passes the excess up and destroys the root too.
  DamageModuleTree(0x1234, 1, 170, m[2]);
  // 170 less the child's 50 leaves 120, which is more than the root's 100.
  EXPECT_EQ(m[2]->HitPoints, 0);
  EXPECT_EQ(m[0]->HitPoints, 0);
  EXPECT_EQ(PlayerRecords[2].UnitsLost, 1u);
  EXPECT_EQ(PlayerRecords[1].UnitsDestroyed, 0u);  // the root fell through DamageModule
}

TEST_F(DamageTreeTest, HealingGoesToTheRootAndTheFirstDamagedChild) {
  m[0]->HitPoints = 70;
  m[1]->HitPoints = 50;
  m[2]->HitPoints = 30;
  // Negative damage heals. The root takes 30 of the 100 and the other 70 go to the first damaged
  // child, not to the module that was hit.
  DamageModuleTree(0, 1, -100, m[2]);
  EXPECT_EQ(m[0]->HitPoints, 100);
  EXPECT_EQ(m[1]->HitPoints, 100);  // got the surplus 70, clamped
  EXPECT_EQ(m[2]->HitPoints, 30);   // the rest is lost
}

TEST_F(DamageTreeTest, KillsAndLossesCountByPlayer) {
  struct Case {
    uint32_t victim, attacker;
    uint32_t lost, destroyed;
  };
  // Losses of player 0 count for nobody, neither as a loss nor as a kill. As an attacker, player 0
  // is credited like any other.
  for (const Case c : {Case{2, 1, 1, 1}, Case{2, 0, 1, 1}, Case{0, 1, 0, 0}}) {
    std::memset(&PlayerRecordsStore, 0, sizeof(PlayerRecordsStore));
    unit->Player = c.victim;
    m[0]->HitPoints = 10;
    // Removes the destroyed mark of the case before, so that the root can fall again.
    m[0]->Flags = 0;
    DamageModuleTree(0, c.attacker, 20, m[0]);
    EXPECT_EQ(PlayerRecords[c.victim].UnitsLost, c.victim == 0 ? 0u : c.lost);
    EXPECT_EQ(PlayerRecords[c.attacker].UnitsDestroyed, c.destroyed) << c.victim << " by " << c.attacker;
  }
}

TEST_F(DamageTreeTest, DamageUnitSplitsBetweenModuleAndParent) {
  DamageUnit(0, 1, 41, m[1]);
  // An odd amount is not lost: 41 splits into 20 for the module and 21 for its parent. The root
  // has no parent and takes the full 41, which leaves 38.
  EXPECT_EQ(m[1]->HitPoints, 100 - 20);
  EXPECT_EQ(m[0]->HitPoints, 100 - 21);
  DamageUnit(0, 1, 41, m[0]);
  EXPECT_EQ(m[0]->HitPoints, 100 - 21 - 41);
}

TEST_F(DamageTreeTest, HealthRatioAndCapabilities) {
  // 0x1000 stands for full health. Half the hit points on one child give it 0x800, and the tree
  // then comes to 0x2800 / 3 = 3413.
  EXPECT_EQ(ModuleTreeHealthRatio(m[0]).ratio, 0x1000);
  m[2]->HitPoints = 25;
  // Root: 100 x (0x1000 + 0x1000 + 0x800) / (3 x 100).
  EXPECT_EQ(ModuleTreeHealthRatio(m[0]).ratio, (0x1000 + 0x1000 + 0x800) / 3);
  // A maximum of 0 counts as whole; a wide product does not overflow.
  ASSERT_TRUE(Load(TypeFileKind::Module, "module 123\n  shot 1\n  hit-points 0\n"
                                         "module 124\n  shot 1\n  hit-points 0x7FFFFFFF\n").Ok());
  m[2]->Type = FindModuleType(123).value;
  EXPECT_EQ(ModuleTreeHealthRatio(m[2]).ratio, 0x1000);
  m[2]->Type = FindModuleType(124).value;
  // Multiplying this by 0x1000 needs about 43 bits, so a 32-bit product would give a wrong ratio.
  m[2]->HitPoints = 0x7FFFFFFF;
  EXPECT_EQ(ModuleTreeHealthRatio(m[2]).ratio, 0x1000);

  // A reach height below the root never wins; the weapon adds its shot's damage.
  treeObjects[1].Transform.t[2] = -500;
  treeObjects[2].Transform.t[2] = 300;
  ASSERT_TRUE(Load(TypeFileKind::Shot, "shot 30\n  model gfx\\modelle\\bullet\n  flight-class 3\n  speed 10\n"
                                       "  lifetime 20\n  damage all 7\n").Ok());
  ASSERT_TRUE(Load(TypeFileKind::Module, "module 125\n  shot 30\n  reload 5\n  hit-points 10\n  sight 900\n").Ok());
  m[2]->Type = FindModuleType(125).value;
  ResetUnitCapabilities(unit);
  EXPECT_EQ(unit->ViewHeight, 300);
  // Speed 10 over a lifetime of 20 ticks gives the range of 200.
  EXPECT_EQ(unit->WeaponRange, 200u);
  EXPECT_EQ(unit->AttackSums[0], 7);
  EXPECT_EQ(unit->SightRange, 900u);
  treeObjects[2].Transform.t[2] = -300;
  // Computed afresh from the tree, so the earlier 300 does not linger. With both children below
  // the root, the root's own height of 0 remains.
  ResetUnitCapabilities(unit);
  EXPECT_EQ(unit->ViewHeight, 0);
}

}  // namespace
