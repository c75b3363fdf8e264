/*
 * Checks what one update of a module does to its state: repair, recycling, dying, research, power,
 * smoke, emission and sound. A test makes a unit through the fixture, takes its root module, sets
 * the fields that matter by hand and calls Step or the function under test. It then reads the
 * result from the module, the player's stock or the effects list, where requested effects pile up
 * until cleared. GameSpeed multiplies the work of a step, so expected counts are steps times
 * speed. The sound test also replaces global sound state and has to put it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/bytes.h"
#include "world/fog_visibility.h"
#include "world/unit_fixture.h"
#include "world/world_sound.h"

namespace {

using unit_test::ARMY_FREE;
using unit_test::ARMY_RADAR;
using unit_test::ARMY_TINY;

class ModuleUpdateTest : public unit_test::UnitWorldTest {
 protected:
  // Each call makes another unit, so a table case starts from a fresh module. Tests that also need
  // the UnitRecord call Make themselves.
  ModuleInstance* Radar(uint32_t player = 1) { return Root(Make(ARMY_RADAR, player)); }
};

// Maximum 1600: three quarters is 1200; repair rate 50.
TEST_F(ModuleUpdateTest, SelfRepairMovesTowardThreeQuartersOnly) {
  struct Case {
    int32_t hitPoints;
    bool unpowered;
    uint32_t extraFlags;
    int32_t after;
  };
  // A step moves hit points by 50 but stops at 1200: 1190 + 50 would be 1240 and 1210 - 50 would
  // be 1160, and both end at 1200. At 0 hit points nothing is repaired.
  const Case cases[] = {
      {1200, false, 0, 1200}, {1190, false, 0, 1200}, {1000, false, 0, 1050},
      {1400, false, 0, 1400},  // above the limit: never lowered while powered
      {1000, false, MODULE_NO_SELF_REPAIR, 1000},
      {1200, true, 0, 1200},  {1300, true, 0, 1250},  {1210, true, 0, 1200},
      {1000, true, 0, 1000},  // below the limit: never raised while unpowered
      {0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hitPoints << (c.unpowered ? " unpowered" : " powered"));
    ModuleInstance* m = Radar();
    m->HitPoints = c.hitPoints;
    m->Flags |= (c.unpowered ? uint32_t(MODULE_UNPOWERED) : 0u) | c.extraFlags;
    // With no delay left, the repair falls due in this very step. The delay then restarts at 4 in
    // every case, even where the hit points stay put.
    m->RepairDelay = 0;
    Step(m);
    EXPECT_EQ(m->HitPoints, c.after);
    EXPECT_EQ(m->RepairDelay, 4);
  }
}

TEST_F(ModuleUpdateTest, AModuleHitLessThan512SpeedUnitsAgoDoesNotRepair) {
  ModuleInstance* m = Radar();
  m->HitPoints = 1000;
  m->RepairDelay = 0x200;  // as a hit leaves it
  GameSpeed = 2;
  // At speed 2, 256 steps use up exactly the 512 units of delay, so the repair comes one step
  // later.
  Step(m, 256);
  EXPECT_EQ(m->HitPoints, 1000);
  Step(m);
  EXPECT_EQ(m->HitPoints, 1050);
}

TEST_F(ModuleUpdateTest, RecyclingRefundsHalfTheCostOverSixteenWrapsThenTheModuleIsGone) {
  UnitRecord* unit = Make(ARMY_RADAR);
  ModuleInstance* m = Root(unit);
  PlayerRecords[1].StockA = 0;
  RecycleUnit(&view, unit);
  EXPECT_EQ(m->Flags & 0x418u, 0x418u);
  uint32_t steps = 0;
  // The bound of 1000 ends the loop if the module never goes; the step count below then fails
  // instead of the test hanging.
  while ((m->Flags & MODULE_GONE) == 0 && steps < 1000) {
    Step(m);
    ++steps;
    if (steps == 1 || steps == 2) {
      EXPECT_EQ(PlayerRecords[1].StockA, 3200u / 32);  // the first wrap, none between wraps
    }
  }
  // The first wrap comes in step 1 and the other fifteen 12 steps apart, 181 steps in all. Sixteen
  // payments of 3200 / 32 = 100 make the 1600 refunded.
  EXPECT_EQ(steps, 1u + 15u * 12u);
  EXPECT_EQ(PlayerRecords[1].StockA, 1600u);
  EXPECT_EQ(m->HitPoints, 0);
  EXPECT_EQ(m->Flags & (MODULE_RECYCLING | MODULE_RECYCLED | MODULE_GONE), MODULE_RECYCLED | MODULE_GONE);
  ASSERT_EQ(effects.size(), 1u);  // the recycle effect, attached to the module
  EXPECT_EQ(effects[0].referenceKind, EFFECT_REFERENCE_MODULE);
  EXPECT_EQ(effects[0].reference, m);
  // A gone module runs no dying stages.
  m->DestroyedMarker = m;
  Step(m, 10);
  EXPECT_EQ(effects.size(), 1u);
}

TEST_F(ModuleUpdateTest, RecyclingWithoutCostOrMaximumNeverEndsAndATinyMaximumStillEnds) {
  ModuleInstance* free = Root(Make(ARMY_FREE));
  ModuleInstance* tiny = Root(Make(ARMY_TINY, 1, 0, 3, 3));
  ModuleInstance* noMaximum = Radar();
  WriteU32(noMaximum->Type->Record + MT_MAX_HIT_POINTS, 0);  // its type, shared: only this test looks
  for (ModuleInstance* m : {free, tiny, noMaximum}) m->Flags |= MODULE_RECYCLING;
  // 400 steps are more than twice the 181 that a full recycling takes, so a module still present
  // afterwards is not merely slow.
  Step(free, 400);
  Step(tiny, 400);
  Step(noMaximum, 400);
  EXPECT_EQ(free->Flags & MODULE_GONE, 0u);
  EXPECT_EQ(noMaximum->Flags & MODULE_GONE, 0u);
  EXPECT_NE(tiny->Flags & MODULE_GONE, 0u);  // ten wraps of at least 1
  // The maximum lives in the type's record, not in the module, so it is put back for other users
  // of that type.
  WriteU32(noMaximum->Type->Record + MT_MAX_HIT_POINTS, 1600);
}

TEST_F(ModuleUpdateTest, AtSpeedFiveEachDyingStageFiresExactlyOnce) {
  ModuleInstance* m = Radar();
  const auto stages = [this] {
    return std::count_if(effects.begin(), effects.end(),
                         [](const unit_test::EffectRequest& e) { return e.referenceKind == EFFECT_REFERENCE_MODULE; });
  };
  m->HitPoints = 0;
  m->DestroyedMarker = m;
  GameSpeed = 5;
  Step(m);  // stage 0's countdown of 3 passes 0 within the five runs
  // The countdown runs on below 0 to -2. A stage fires on the passage, so the three later steps,
  // fifteen more runs, add no second effect.
  EXPECT_EQ(m->DyingCountdowns[0], 3 - 5);
  EXPECT_EQ(stages(), 1);  // one effect point of kind 3, index 0 (the rest is damage smoke)
  Step(m, 3);
  EXPECT_EQ(stages(), 1);
}

TEST_F(ModuleUpdateTest, ResearchAdvancesOnlyWhilePoweredAndAPaidResearchWaitsForPower) {
  ModuleInstance* m = Radar();
  PlayerRecords[1].StockA = 50;
  m->Flags |= MODULE_RESEARCH_UNPAID | MODULE_UNPOWERED;
  m->ResearchCost = 100;
  m->ResearchDuration = 6;
  m->ResearchPower = 0x40;
  // Paying adds ResearchPower to the demand even while the module is unpowered, and the grant
  // takes it off again, so the starting value is kept for both checks.
  const uint32_t demand = m->PowerDemand;
  Step(m);
  EXPECT_NE(m->Flags & MODULE_RESEARCH_UNPAID, 0u);  // not enough stock
  PlayerRecords[1].StockA = 100;
  Step(m);
  EXPECT_EQ(PlayerRecords[1].StockA, 0u);
  EXPECT_EQ(m->Flags & (MODULE_RESEARCH_UNPAID | MODULE_RESEARCHING), uint32_t(MODULE_RESEARCHING));
  EXPECT_EQ(m->PowerDemand, demand + 0x40);
  Step(m, 5);
  EXPECT_EQ(m->ResearchProgress, 0u);  // paid, but unpowered
  m->Flags &= ~MODULE_UNPOWERED;
  GameSpeed = 2;
  // Two steps at speed 2 give 4 of the 6 units; the third reaches the duration and grants the
  // research.
  Step(m, 2);
  EXPECT_EQ(m->ResearchProgress, 4u);
  Step(m);
  EXPECT_EQ(m->Flags & MODULE_RESEARCHING, 0u);  // granted
  EXPECT_EQ(m->PowerDemand, demand);
}

TEST_F(ModuleUpdateTest, DamageSmokeComesBelowTheThresholdAndNeverWhileRecycling) {
  struct Case {
    int32_t hitPoints;
    uint32_t flags;
    size_t smoke;
  };
  // The threshold is half the maximum and strict: 800 of 1600 gives no smoke, 799 does.
  const Case cases[] = {{800, 0, 0}, {1600, 0, 0}, {799, 0, 1}, {100, 0, 1},
                        {100, MODULE_RECYCLING, 0}, {100, MODULE_RECYCLED, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hitPoints);
    effects.clear();
    ModuleInstance* m = Radar();
    m->HitPoints = c.hitPoints;
    m->Flags |= c.flags;
    EmitDamageSmoke(&view, m);
    EXPECT_EQ(effects.size(), c.smoke);
  }
}

TEST_F(ModuleUpdateTest, TheIdleBuildingTurnsItsDishOnlyWhilePowered) {
  UnitRecord* unit = Make(ARMY_RADAR);
  ModuleInstance* m = Root(unit);
  WorldObject* dish = m->Object->Attachments[0];
  ASSERT_NE(dish, nullptr);
  const int32_t rest = dish->LocalYaw;
  GameSpeed = 3;
  Step(m);
  EXPECT_EQ(dish->LocalYaw, (rest + 3 * 0x100) & 0xFFFF);
  m->Flags |= MODULE_UNPOWERED;
  // A planted value, so that the 0 below can only come from a recomputation.
  unit->SightRange = 1234;
  Step(m, 4);
  EXPECT_EQ(dish->LocalYaw, (rest + 3 * 0x100) & 0xFFFF);
  EXPECT_NE(m->Flags & MODULE_UNPOWERED_APPLIED, 0u);
  EXPECT_EQ(unit->SightRange, 0u);  // the ranges were recomputed
  m->Flags &= ~MODULE_UNPOWERED;
  Step(m);
  EXPECT_EQ(m->Flags & MODULE_UNPOWERED_APPLIED, 0u);
}

TEST_F(ModuleUpdateTest, ANewModuleEmitsAtOnceThenEveryInterval) {
  ModuleInstance* m = Root(Make(unit_test::ARMY_EMITTER));
  Step(m);
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0].referenceKind, EFFECT_REFERENCE_NONE);
  EXPECT_EQ(effects[0].type, m->Type->DryEmission);
  // The interval is ten steps: nine pass silently after the first emission and the tenth emits
  // again.
  Step(m, 9);
  EXPECT_EQ(effects.size(), 1u);
  Step(m);
  EXPECT_EQ(effects.size(), 2u);
  EXPECT_EQ(m->EmissionPointCounter, 2u);
}

TEST_F(ModuleUpdateTest, ChildrenInheritTheDestroyedFlagAndKeepIt) {
  UnitRecord* tank = Make(unit_test::ARMY_TANK);
  ModuleInstance* parent = Root(tank);
  // A second module hung by hand in the parent's first slot stands for a turret.
  ModuleInstance* child = Radar(1);
  parent->ChildCount = 1;
  parent->Slots[0].Module = child;
  parent->Flags |= MODULE_OUT_OF_ACTION;
  // Only the parent is passed to Step, so the flag reaches the child through the slot. Clearing it
  // on the parent later does not clear it on the child.
  Step(parent);
  EXPECT_NE(child->Flags & MODULE_OUT_OF_ACTION, 0u);
  parent->Flags &= ~MODULE_OUT_OF_ACTION;
  Step(parent);
  EXPECT_NE(child->Flags & MODULE_OUT_OF_ACTION, 0u);
  // The child is still the root of a unit of its own, so the borrowed link is cut before the test
  // ends.
  parent->Slots[0].Module = nullptr;
  parent->ChildCount = 0;
}

}  // namespace

// Sound ids of a module type are slots of the level's looping table; a one-shot
// plays the slot's own sample, a loop sets that slot's levels.
namespace sound_test {
std::vector<const SampleHandle*> Played;
// RecordPlay only notes the pointer, so these buffers serve as two distinct addresses.
uint8_t SampleBytes[2][sizeof(SampleHandle)];
Result<SoundVoice> RecordPlay(RightLevel, LeftLevel, SampleHandle* sample) {
  Played.push_back(sample);
  return static_cast<SoundVoice>(nullptr);
}
}  // namespace sound_test

TEST_F(ModuleUpdateTest, ModuleSoundsPlayTheirSlotsSampleOnlyWhereTheViewSees) {
  const SoundVectorTable saved = SoundVectors;
  ASSERT_TRUE(AllocLoopingSoundTable().Ok());
  SoundVectors.PlaySample = sound_test::RecordPlay;
  WorldSoundVolume = WORLD_SOUND_FULL;
  SetSoundListener(VertexX(5, 5), VertexY(5), 0, 0x4000, 0);
  auto* first = reinterpret_cast<SampleHandle*>(sound_test::SampleBytes[0]);
  auto* second = reinterpret_cast<SampleHandle*>(sound_test::SampleBytes[1]);
  LoopingSoundTable[3].Sample = first;
  LoopingSoundTable[7].Sample = second;
  ModuleInstance* m = Radar();
  WriteU32(m->Type->Record + MT_SOUND_VOLUME, 0x8000);
  WriteU32(m->Type->Record + MT_SOUND_RANGE, 40000);
  struct Case {
    uint32_t sound;
    bool seen;
    const SampleHandle* played;  // null: silent
  };
  // LOOPING_SOUND_SLOTS is the first index past the table and must be as silent as 0.
  const Case cases[] = {{7, true, second}, {3, true, first}, {7, false, nullptr},
                        {5, true, nullptr},  // a slot without a sample
                        {0, true, nullptr}, {LOOPING_SOUND_SLOTS, true, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sound);
    sound_test::Played.clear();
    // Levels left by the case before would otherwise pass for this one's.
    for (uint32_t i = 0; i < LOOPING_SOUND_SLOTS; ++i) LoopingSoundTable[i].Left = LoopingSoundTable[i].Right = 0;
    Cell(5, 5).Visibility[1] = c.seen ? VISIBILITY_REVEALED : 0;
    WriteU32(m->Type->Record + MT_EVENT_SOUND_1, c.sound);
    WriteU32(m->Type->Record + MT_WORK_SOUND, c.sound);
    // Both sound fields hold the same id: this call should reach RecordPlay, while the loop call
    // after it should only set the slot's levels.
    PlayModuleSoundOnce(m, MT_EVENT_SOUND_1, &view);
    AnimateBuildingLoop(&view, m);
    if (c.played == nullptr) {
      EXPECT_TRUE(sound_test::Played.empty());
      for (uint32_t i = 0; i < LOOPING_SOUND_SLOTS; ++i) EXPECT_EQ(LoopingSoundTable[i].Left, 0u) << i;
      continue;
    }
    ASSERT_EQ(sound_test::Played.size(), 1u);
    EXPECT_EQ(sound_test::Played[0], c.played);
    EXPECT_GT(LoopingSoundTable[c.sound].Left + LoopingSoundTable[c.sound].Right, 0u);
  }
  // Emptied first, so that freeing the table meets no pointer into SampleBytes.
  for (uint32_t i = 0; i < LOOPING_SOUND_SLOTS; ++i) LoopingSoundTable[i] = {};
  FreeLoopingSoundTable();
  SoundVectors = saved;
}
