// The merge level merge01 in-process: a human player 1 and a computer player
// 2, allied, each with a laboratory; player 3 hostile to both. Merges, the
// technology trade between allies, research tests, control groups and
// friendly fire between allies.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/locks_random.h"
#include "session/game_session.h"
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
#include "world/unit_services.h"
#include "world/weapons.h"

namespace {

constexpr uint32_t ARMY_TANK = 0x011, ARMY_LAB = 0x138;
uint32_t HumanPlayers = 0;  // bit p: a participant controls player p
// The replaced random routine returns this value, so a test fixes the draw that decides a merge
// when the participants do not.
uint32_t DrawValue = 0;

// Loads a fresh merge01 for each test, with the world routines installed and two hooks under the
// test's control: who counts as human, and what the random routine returns. SetUp saves the old
// random routine and the video message hook, and TearDown puts them back after the level is gone.
// The helpers read and write the global pools and player records directly, so they are valid only
// between SetUp and TearDown.
class Merge01Level : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallTerrainQueries();
    InstallDriveRoutines();
    InstallUnitOrderRoutines();
    InstallShotRoutines();
    InstallWeaponRoutines();
    savedVideo_ = EconomyCalls.QueueVideoMessage;  // the rest stays as the session installed it
    savedRandom_ = RandomVector;
    // The lambdas capture nothing because they are stored as plain function pointers, which is why
    // their inputs are globals. With HumanPlayers = 0b010, player 1 gives 0b010 >> 1 & 1 = 1, and
    // player 2 gives 0.
    EconomyCalls.IsPlayerControlledByParticipant = [](uint32_t p) { return (HumanPlayers >> p & 1) != 0; };
    RandomVector = [] { return DrawValue; };
    GameTickCounter = 1;
    level = test_support::StartTestLevel("merge01");
    ASSERT_TRUE(level.ok);
    view = level.view;
    LocalPlayer = 1;
    // A failed allocation leaves SetUp here, so the two builders below run only once the grids
    // exist.
    ASSERT_TRUE(AllocPathGrids(view->Field).Ok());
    BuildStaticPassability(view);
    RebuildDynamicOccupancy(view->VisibleList);
  }
  void TearDown() override {
    // Units are destroyed while the level is still loaded, because DestroyUnit works on the view.
    // The null test makes the loop do nothing when there is no unit pool.
    for (uint32_t i = 0; UnitPool != nullptr && i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0) DestroyUnit(view, &UnitPool[i]);
    UnloadLevel(view);
    EconomyCalls.QueueVideoMessage = savedVideo_;
    RandomVector = savedRandom_;
  }
  // Lists the used pool slots of a player in pool order; army 0 matches every army. The pointers
  // lead into the pool itself, so a list taken before units are destroyed or the level is reloaded
  // must not be used afterwards.
  static std::vector<UnitRecord*> Units(uint32_t player, uint32_t army = 0) {
    std::vector<UnitRecord*> out;
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0 && UnitPool[i].Player == player && (army == 0 || UnitPool[i].ArmyId == army))
        out.push_back(&UnitPool[i]);
    return out;
  }
  static ModuleInstance* Root(const UnitRecord* u) { return ModuleAt(u->RootModule); }
  // Replaces the player's whole set, since the bits are cleared first. Technology 37 would land in
  // word 37 >> 5 = 1, bit 37 & 31 = 5.
  static void SetTechnologies(uint32_t player, std::initializer_list<uint32_t> list) {
    std::memset(PlayerRecords[player].TechnologyBits, 0, sizeof(PlayerRecords[player].TechnologyBits));
    for (const uint32_t t : list) PlayerRecords[player].TechnologyBits[t >> 5] |= 1u << (t & 31);
  }
  // Walks the numbers upward, so the result is sorted and can be compared directly with a list
  // written in ascending order.
  static std::vector<uint32_t> Technologies(uint32_t player) {
    std::vector<uint32_t> out;
    for (uint32_t t = 0; t < TECHNOLOGY_COUNT; ++t)
      if (HasTechnology(t, player)) out.push_back(t);
    return out;
  }

  test_support::StartedLevel level;
  WorldView* view = nullptr;
  decltype(EconomyUpcalls::QueueVideoMessage) savedVideo_ = nullptr;
  RandomRoutine savedRandom_ = nullptr;
};

TEST_F(Merge01Level, TheLevelStartsWithTheAlliance) {
  EXPECT_EQ(GetRelation(1, 2), RELATION_ALLIANCE);
  EXPECT_EQ(GetRelation(2, 1), RELATION_ALLIANCE);
  EXPECT_EQ(GetRelation(3, 1), RELATION_HOSTILE);
}

TEST_F(Merge01Level, MergeKeepsTheParticipantsPlayerElseTheDrawDecides) {
  struct Case {
    uint32_t humans, draw, survivor;
  };
  // SetRelation(.., b = 1, a = 2): with the draw's bit 0x2000 b survives.
  const Case cases[] = {
      {0b010, 0x2000, 1},  // the computer player 2 goes into the human's player 1
      {0b010, 0, 1},
      {0b100, 0x2000, 2},  // the human is player 2 this time
      {0b000, 0x2000, 1},
      {0b000, 0xDFFF, 2},
      {0b110, 0x2000, 1},
  };
  for (const Case& c : cases) {
    // A merge empties one player for good, so each case reloads the level by hand. The calls stay
    // paired: the framework's SetUp comes before the first TearDown, and its TearDown follows the
    // last SetUp.
    TearDown();
    SetUp();
    HumanPlayers = c.humans;
    DrawValue = c.draw;
    // Players 1 and 2 add up to 3, so this gives the other one.
    const uint32_t gone = 3 - c.survivor;
    // The view and the local player start on the side that vanishes; otherwise the checks below
    // could not show that both move to the survivor.
    view->ViewPlayer = gone;
    LocalPlayer = gone;
    const size_t units = Units(1).size() + Units(2).size();
    SetTechnologies(1, {0, 1});
    SetTechnologies(2, {0, 4});
    PlayerRecords[1].StockA = 100;
    PlayerRecords[2].StockA = 50;
    // Together 40 + 30 = 70 placements, more than one list holds, so joining them must stop at the
    // capacity.
    PlayerRecords[gone].PlacementCount = 40;
    PlayerRecords[c.survivor].PlacementCount = 30;
    FieldCells(view->Field)[7].Visibility[gone] = 0x10;
    SetRelation(0, 0, RELATION_MERGE, RELATION_MERGE, 1, 2);
    EXPECT_EQ(Units(c.survivor).size(), units) << c.humans << " " << c.draw;
    EXPECT_TRUE(Units(gone).empty());
    EXPECT_EQ(PlayerSlotFlags[gone], 0);
    EXPECT_EQ(PlayerSlotFlags[c.survivor], 1);
    EXPECT_EQ(Technologies(c.survivor), (std::vector<uint32_t>{0, 1, 4}));
    EXPECT_EQ(PlayerRecords[c.survivor].StockA, 150u);
    EXPECT_EQ(PlayerRecords[c.survivor].PlacementCount, ARMY_LIST_CAPACITY);  // the rest is dropped
    EXPECT_NE(FieldCells(view->Field)[7].Visibility[c.survivor] & 0x10, 0);
    EXPECT_EQ(view->ViewPlayer, c.survivor);
    EXPECT_EQ(LocalPlayer, c.survivor);
    if (gone == 1) {
      EXPECT_EQ(ParticipantPlayer(0), 2u) << "the participant follows its player";
    }
  }
}

// Each round moves one technology each way. First player 1 gives 1 and gets 4, then gives 2 and
// gets 6. In the third round player 1 could still give 5, but player 2 has nothing to offer in
// return, so neither set changes.
TEST_F(Merge01Level, AlliesTradeTheLowestTechnologyEachLacksWhileBothHaveOne) {
  SetTechnologies(1, {0, 1, 2, 5});
  SetTechnologies(2, {0, 4, 6});
  SetTechnologies(3, {0, 7});  // hostile: no trade
  ShareTechnologyWithAllies();
  EXPECT_EQ(Technologies(1), (std::vector<uint32_t>{0, 1, 2, 4, 5}));
  EXPECT_EQ(Technologies(2), (std::vector<uint32_t>{0, 1, 4, 6}));
  ShareTechnologyWithAllies();
  EXPECT_EQ(Technologies(1), (std::vector<uint32_t>{0, 1, 2, 4, 5, 6}));
  EXPECT_EQ(Technologies(2), (std::vector<uint32_t>{0, 1, 2, 4, 6}));
  ShareTechnologyWithAllies();  // player 2 has nothing left to give
  EXPECT_EQ(Technologies(1), (std::vector<uint32_t>{0, 1, 2, 4, 5, 6}));
  EXPECT_EQ(Technologies(2), (std::vector<uint32_t>{0, 1, 2, 4, 6}));
  EXPECT_EQ(Technologies(3), (std::vector<uint32_t>{0, 7}));
}

TEST_F(Merge01Level, ResearchNeedsThePrerequisitesAndNoModuleOnIt) {
  SetTechnologies(1, {0});
  EXPECT_TRUE(CanResearchTechnology(1, 1));
  EXPECT_FALSE(CanResearchTechnology(2, 1));  // requires 1
  GrantTechnology(0, 0, 1, 1);
  EXPECT_FALSE(CanResearchTechnology(1, 1));  // owned
  EXPECT_TRUE(CanResearchTechnology(2, 1));
  ModuleInstance* lab = Root(Units(1, ARMY_LAB)[0]);
  lab->Flags |= MODULE_RESEARCHING;
  // The flag and the number together mark technology 2 as being researched, which must block a
  // second start by the same player.
  lab->ResearchTechnology = 2;
  EXPECT_FALSE(CanResearchTechnology(2, 1));
  EXPECT_FALSE(CanResearchTechnology(2, 2));  // player 2 lacks technology 1
  // ResearchTechnology still holds 2 here, so this shows that the number counts only while the
  // flag is set.
  lab->Flags &= ~MODULE_RESEARCHING;
  EXPECT_TRUE(CanResearchTechnology(2, 1));
  // Technology numbers past the table (a file's or a command's) are nobody's.
  for (const uint32_t t : {256u, 300u, 0xFFFFFFFFu}) {
    // The number must be checked before it is used as an index: 0xFFFFFFFF >> 5 would otherwise
    // address a word far outside the player's bits.
    GrantTechnology(0, 0, t, 1);
    EXPECT_FALSE(HasTechnology(t, 1));
    EXPECT_FALSE(CanResearchTechnology(t, 1));
  }
  // The set is compared as a whole to show that none of the refused grants set a bit under another
  // number.
  EXPECT_EQ(Technologies(1), (std::vector<uint32_t>{0, 1}));
}

TEST_F(Merge01Level, AUnitReportsTheFirstGroupThatHoldsIt) {
  UnitRecord* tank = Units(1, ARMY_TANK)[0];
  // A reference is the pool index plus one, which leaves 0 free to mean no unit. The highest valid
  // one is therefore UNIT_POOL_CAPACITY, and the check below with one more lies just past the
  // pool.
  const UnitRef ref = UnitRef(tank - UnitPool) + 1;
  EXPECT_EQ(FindUnitControlGroup(ref), 0u);
  // Group 4 is written before group 2 to show that the group's index decides and not the order of
  // assignment. The answer counts from one, so index 2 is reported as 3 and 0 means no group.
  PlayerRecords[1].ControlGroups[4][7] = ref;
  PlayerRecords[1].ControlGroups[2][31] = ref;
  PlayerRecords[2].ControlGroups[0][0] = ref;  // another player's group does not count
  EXPECT_EQ(FindUnitControlGroup(ref), 3u);
  EXPECT_EQ(FindUnitControlGroup(0), 0u);
  EXPECT_EQ(FindUnitControlGroup(UNIT_POOL_CAPACITY + 1), 0u);
}

TEST_F(Merge01Level, FriendlyFireBetweenAlliesIsWarNeverAMerge) {
  for (uint32_t i = 0; i < 60; ++i) test_support::RunOneStep();
  UnitRecord* attacker = Units(1, ARMY_TANK)[0];
  UnitRecord* victim = Units(2, ARMY_TANK)[0];
  OrderAttackUnit(victim, attacker);
  attacker->AttackState |= UNIT_ATTACK_PLAYER;
  const WorldObject* o = Root(victim)->Object;
  const int32_t z = o->Transform.t[2] + 100;
  // Coordinates are passed in the order z, y, x. The two points share z and y and lie 1500 apart
  // in x.
  CreateShot(Root(victim), attacker, z, o->Transform.t[1], o->Transform.t[0], z, o->Transform.t[1],
             o->Transform.t[0] - 1500, Root(attacker)->Slots[0].Module->Type->Shot, view);
  for (uint32_t i = 0; i < 40; ++i) test_support::RunOneStep();
  EXPECT_EQ(GetRelation(1, 2), RELATION_WAR);
  EXPECT_EQ(GetRelation(2, 1), RELATION_WAR);
  // A merge would have cleared the slot flag of the player that went and left it no units, as the
  // merge test above expects, so these two checks tell war from a merge.
  EXPECT_EQ(PlayerSlotFlags[2], 1);
  EXPECT_FALSE(Units(2).empty());
}

}  // namespace
