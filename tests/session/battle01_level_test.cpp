// The battle level battle01 in-process with the real simulation step: two
// armies across a ridge, player 3 at peace with player 1. Guns turn and fire,
// hits and kills count, artillery lobs over the ridge, friendly fire breaks
// the peace only after a quiet spell, research upgrades the tanks, and the
// state hash repeats.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "session/game_command.h"
#include "session/game_session.h"
#include "session/state_hash.h"
#include "shared/session_values.h"
#include "support/level_start.h"
#include "world/diplomacy.h"
#include "world/drives.h"
#include "world/module_instances.h"
#include "world/path_grid.h"
#include "world/player_economy.h"
#include "world/research.h"
#include "world/shots.h"
#include "world/terrain_queries.h"
#include "world/unit_orders.h"
#include "world/weapons.h"

namespace {

constexpr uint32_t ARMY_TANK = 0x011, ARMY_ARTILLERY = 0x014, ARMY_LAB = 0x138;
constexpr uint32_t SHOT_ARTILLERY = 3;
constexpr int32_t RIDGE_X = 50000, RIDGE_HEIGHT = 1500;
constexpr uint32_t TECHNOLOGY_ARMOUR = 1;
constexpr uint32_t MODULE_ARMOURED_HULL = 0x108;

std::vector<uint32_t>* Films = nullptr;

class Battle01Level : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallTerrainQueries();
    InstallDriveRoutines();
    InstallUnitOrderRoutines();
    InstallShotRoutines();
    InstallWeaponRoutines();
    savedVideo_ = EconomyCalls.QueueVideoMessage;  // the rest stays as the session installed it
    Films = &films;
    EconomyCalls.QueueVideoMessage = [](uint32_t film, uint32_t, int32_t, int32_t, int32_t, int32_t, uint32_t,
                                        uint32_t) { Films->push_back(film); };
    GameTickCounter = 1;  // as the level start sets it before the load stamps the peace
    level = test_support::StartTestLevel("battle01");
    ASSERT_TRUE(level.ok);
    view = level.view;
    LocalPlayer = 1;
    ASSERT_TRUE(AllocPathGrids(view->Field).Ok());
    BuildStaticPassability(view);
    RebuildDynamicOccupancy(view->VisibleList);
  }
  void TearDown() override {
    for (uint32_t i = 0; UnitPool != nullptr && i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0) DestroyUnit(view, &UnitPool[i]);
    UnloadLevel(view);
    EconomyCalls.QueueVideoMessage = savedVideo_;
    Films = nullptr;
  }
  static std::vector<UnitRecord*> Units(uint32_t player, uint32_t army) {
    std::vector<UnitRecord*> out;
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0 && UnitPool[i].Player == player && UnitPool[i].ArmyId == army)
        out.push_back(&UnitPool[i]);
    return out;
  }
  static ModuleInstance* Root(const UnitRecord* u) { return ModuleAt(u->RootModule); }
  static ModuleInstance* Gun(const UnitRecord* u) { return Root(u)->Slots[0].Module; }
  static int32_t MaxHitPoints(const UnitRecord* u) { return Root(u)->Type->Signed(MT_MAX_HIT_POINTS); }
  static const WorldObject* Body(const UnitRecord* u) { return Root(u)->Object; }
  static UnitRecord* Nearest(const std::vector<UnitRecord*>& units, const UnitRecord* to) {
    UnitRecord* best = nullptr;
    int64_t bestD = INT64_MAX;
    for (UnitRecord* u : units) {
      const int64_t dx = int64_t(Body(u)->Transform.t[0]) - Body(to)->Transform.t[0];
      const int64_t dy = int64_t(Body(u)->Transform.t[1]) - Body(to)->Transform.t[1];
      if (dx * dx + dy * dy < bestD) {
        bestD = dx * dx + dy * dy;
        best = u;
      }
    }
    return best;
  }
  // A shell of the attacker's gun fired from just west of the target at it, flown to its end.
  void HitWith(UnitRecord* attacker, UnitRecord* target) {
    const WorldObject* o = Body(target);
    const int32_t z = o->Transform.t[2] + 100;
    CreateShot(Root(target), attacker, z, o->Transform.t[1], o->Transform.t[0], z, o->Transform.t[1],
               o->Transform.t[0] - 1500, Gun(attacker)->Type->Shot, view);
    ShotInstance* shot = nullptr;
    for (uint32_t i = 0; i < SHOT_POOL_CAPACITY && shot == nullptr; ++i)
      if (ShotPool[i].Object != 0 && ShotPool[i].Age == 0 && ShotPool[i].Shooter == UnitReference(attacker))
        shot = &ShotPool[i];
    ASSERT_NE(shot, nullptr);
    const int32_t before = Root(target)->HitPoints;
    const auto hits = AttackMatrix[target->Player][attacker->Player];
    for (uint32_t i = 0; i < 20 && shot->Object != 0; ++i) ShotObjectUpdate(view, &view->ObjectPool[shot->Object - 1]);
    EXPECT_LT(Root(target)->HitPoints, before);
    EXPECT_GT(AttackMatrix[target->Player][attacker->Player], hits);
  }
  static uint32_t ShotsInFlight() {
    uint32_t n = 0;
    for (uint32_t i = 0; ShotPool != nullptr && i < SHOT_POOL_CAPACITY; ++i) n += ShotPool[i].Object != 0;
    return n;
  }
  static void Steps(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) test_support::RunOneStep();
  }

  test_support::StartedLevel level;
  WorldView* view = nullptr;
  std::vector<uint32_t> films;
  decltype(EconomyUpcalls::QueueVideoMessage) savedVideo_ = nullptr;
};

TEST_F(Battle01Level, TurretsTurnAndFireShellsHitAndKillsCount) {
  std::vector<int32_t> startYaw;
  for (UnitRecord* u : Units(1, ARMY_TANK)) startYaw.push_back(Gun(u)->Object->LocalYaw);
  uint32_t most = 0;
  bool recoiled = false, overTheRidge = false;
  for (uint32_t s = 0; s < 900; ++s) {
    test_support::RunOneStep();
    most = std::max(most, ShotsInFlight());
    for (UnitRecord* u : Units(1, ARMY_TANK)) recoiled = recoiled || Gun(u)->MountState[MOUNT_RECOIL] != 0;
    for (uint32_t i = 0; i < SHOT_POOL_CAPACITY; ++i) {
      const ShotInstance& shot = ShotPool[i];
      if (shot.Object == 0 || ShotTypeOf(&shot)->Id != SHOT_ARTILLERY) continue;
      const WorldObject& o = view->ObjectPool[shot.Object - 1];
      // Above the ridge's crest, high over it.
      overTheRidge = overTheRidge || (std::abs(o.Transform.t[0] - RIDGE_X) < 1500 && o.Transform.t[2] > RIDGE_HEIGHT + 800);
    }
  }
  EXPECT_GT(most, 4u);
  EXPECT_TRUE(recoiled);
  EXPECT_TRUE(overTheRidge);
  // Player 1's tanks faced east and turned their guns onto their targets.
  uint32_t turned = 0;
  const std::vector<UnitRecord*> tanks = Units(1, ARMY_TANK);
  for (size_t i = 0; i < tanks.size() && i < startYaw.size(); ++i) turned += Gun(tanks[i])->Object->LocalYaw != startYaw[i];
  EXPECT_GT(turned, 0u);
  // Both sides took hits.
  for (uint32_t p : {1u, 2u}) {
    int64_t lostHitPoints = 0;
    for (UnitRecord* u : Units(p, ARMY_TANK)) lostHitPoints += MaxHitPoints(u) - Root(u)->HitPoints;
    EXPECT_GT(lostHitPoints, 0) << p;
  }
  // Every kill counted a loss for one player and a kill for another.
  uint32_t lost = 0, destroyed = 0;
  for (uint32_t p = 1; p <= 3; ++p) {
    lost += PlayerRecords[p].UnitsLost;
    destroyed += PlayerRecords[p].UnitsDestroyed;
  }
  EXPECT_GT(lost, 0u);
  EXPECT_EQ(lost, destroyed);
}

TEST_F(Battle01Level, FriendlyFireBreaksThePeaceOnlyAfterAQuietSpell) {
  ASSERT_EQ(GetRelation(3, 1), RELATION_PEACE);
  UnitRecord* bystander = Units(3, ARMY_TANK)[0];
  UnitRecord* attacker = Nearest(Units(1, ARMY_TANK), bystander);
  // A bystander of player 3 hit by a tank of player 1 that attacks player 2: nothing changes.
  Steps(60);
  UnitRecord* enemy = Units(2, ARMY_TANK)[0];
  OrderAttackUnit(enemy, attacker);
  HitWith(attacker, bystander);
  EXPECT_EQ(GetRelation(3, 1), RELATION_PEACE);
  EXPECT_EQ(GetRelation(1, 3), RELATION_PEACE);
  EXPECT_TRUE(std::find(films.begin(), films.end(), 511u) == films.end());

  // Ordered onto the player 3 unit: its hit makes war both ways and shows film 511 here.
  OrderAttackUnit(bystander, attacker);
  attacker->AttackState |= UNIT_ATTACK_PLAYER;
  HitWith(attacker, bystander);
  EXPECT_EQ(GetRelation(3, 1), RELATION_WAR);
  EXPECT_EQ(GetRelation(1, 3), RELATION_WAR);
  EXPECT_TRUE(std::find(films.begin(), films.end(), 511u) != films.end());
}

TEST_F(Battle01Level, FriendlyFireInTheFirstTicksAfterTheLevelStartIsForgiven) {
  // The peace was made at the level start: its stamps are fresh.
  UnitRecord* bystander = Units(3, ARMY_TANK)[0];
  UnitRecord* attacker = Nearest(Units(1, ARMY_TANK), bystander);
  OrderAttackUnit(bystander, attacker);
  HitWith(attacker, bystander);
  EXPECT_EQ(GetRelation(1, 3), RELATION_PEACE);
}

TEST_F(Battle01Level, ResearchWaitsForPaymentAndPowerAndUpgradesTheTanks) {
  // A cease-fire, so that only the upgrade changes hit points.
  SetRelation(0, 0, RELATION_PEACE, RELATION_PEACE, 2, 1);
  SetRelation(0, 0, RELATION_PEACE, RELATION_PEACE, 3, 2);
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i)
    if (UnitPool[i].Object != 0) OrderAttackUnit(nullptr, &UnitPool[i]);
  UnitRecord* lab = Units(1, ARMY_LAB)[0];
  ModuleInstance* labModule = Root(lab);
  PlayerRecords[1].StockA = 10;
  PlayerRecords[1].PowerCapacity = 0;
  GameFlags |= GAME_FAST_PRODUCTION;  // 600 ticks become 38
  ExecuteGameCommand({CMD_START_RESEARCH << 8, ModuleReference(labModule), TECHNOLOGY_ARMOUR, 0});
  ASSERT_NE(labModule->Flags & MODULE_RESEARCH_UNPAID, 0u);
  Steps(20);
  EXPECT_NE(labModule->Flags & MODULE_RESEARCH_UNPAID, 0u);  // 400 not there to pay
  PlayerRecords[1].StockA = 100000;
  Steps(20);
  EXPECT_NE(labModule->Flags & MODULE_RESEARCHING, 0u);
  EXPECT_LT(PlayerRecords[1].StockA, 100000u);
  EXPECT_NE(labModule->Flags & MODULE_UNPOWERED, 0u);  // no capacity for its demand
  EXPECT_EQ(labModule->ResearchProgress, 0u);

  // Power: it runs its time and grants; every tank of player 1 gets the armoured
  // hull at the health fraction it had.
  std::vector<std::pair<UnitRecord*, int64_t>> fractions;
  for (UnitRecord* u : Units(1, ARMY_TANK)) {
    Root(u)->HitPoints = MaxHitPoints(u) / 2;
    fractions.push_back({u, int64_t(Root(u)->HitPoints) * 1000 / MaxHitPoints(u)});
  }
  PlayerRecords[1].PowerCapacity = 100000;
  PlayerRecords[1].PowerBaseSupply = 100000;
  for (uint32_t s = 0; s < 80 && !HasTechnology(TECHNOLOGY_ARMOUR, 1); ++s) test_support::RunOneStep();
  ASSERT_TRUE(HasTechnology(TECHNOLOGY_ARMOUR, 1));
  for (const auto& [u, fraction] : fractions) {
    if (u->Object == 0) continue;
    EXPECT_EQ(Root(u)->Type->Id, MODULE_ARMOURED_HULL);
    EXPECT_NEAR(int64_t(Root(u)->HitPoints) * 1000 / MaxHitPoints(u), fraction, 30);
  }
  for (UnitRecord* u : Units(2, ARMY_TANK)) EXPECT_NE(Root(u)->Type->Id, MODULE_ARMOURED_HULL);
}

TEST_F(Battle01Level, TheStateHashRepeats) {
  const auto run = [&] {
    std::vector<uint64_t> hashes;
    for (uint32_t s = 0; s < 300; ++s) {
      test_support::RunOneStep();
      if (s % 25 == 0) hashes.push_back(ComputeStateHash());
    }
    return hashes;
  };
  const std::vector<uint64_t> first = run();
  TearDown();
  SetUp();
  EXPECT_EQ(run(), first);
}

}  // namespace
