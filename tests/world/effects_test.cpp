/*
 * Plays effects in a small unit world one sub-step at a time and checks how long they live, how
 * they look, what they act on, and what enters their hash and save form. The fixture loads effect,
 * module and army types from text, reveals the map to player 1 and swaps the crater routine for
 * one that records its calls. A test makes an effect, which takes a slot in the global EffectPool
 * and an object in the fixture's objects vector, and then steps it. A slot whose Object is 0 is
 * free, and many checks rest on that. Lights and the crater routine are global too, so the fixture
 * clears or restores them around each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../../tools/gfxtool/gfx_writer.h"
#include "graphics/lights.h"
#include "platform/locks_random.h"
#include "world/effects.h"
#include "world/fog_visibility.h"
#include "world/unit_fixture.h"

namespace {

using unit_test::ARMY_FREE;
using unit_test::ARMY_TANK;

// Effect types of the fixture.
enum : uint32_t {
  FX_PLAIN = 10,     // 10 frames of 16, opaque at once, with a light at its light point
  FX_SLOW = 11,      // frame length 40
  FX_FADING = 12,    // fade-in 4, fade-out 4 over 8 frames, scaled 0x800 to 0x2000, tinted
  FX_REMOVER = 13,   // shooting, acts on its reference after 2 frames
  // Speed 100; its elevation is drawn towards 0x4000 by a 64th of the gap per sub-step.
  FX_FLYING = 14,
  // Stays opaque while it falls and then loses 64 alpha per sub-step. Its 1000 frames keep age
  // from ending it before the fall does.
  FX_TIPPING = 15,
  FX_FOLLOWING = 16, // a follow-up after 2 frames, random yaw
  // The light comes after 2 frames, stays for 4 and then fades over 3.
  FX_LATE_LIGHT = 17,
  FX_SHORT = 18,     // frame length 4: a total below one sub-step per frame
};
constexpr uint32_t ARMY_BUILDER = 70;
constexpr uint32_t ARMY_DEPOT = 71;
constexpr uint32_t ARMY_DYING_TANK = 72;  // its one dying stage is the remover

// The arguments of one call to the crater routine, in its parameter order but without the map.
struct Crater {
  int32_t x, y, depth, radius, variant;
};
// The recording lambda captures nothing, so it reaches the running test's vector through this
// pointer. SetUp points it at the fixture's member and TearDown sets it back to null.
std::vector<Crater>* Craters = nullptr;

class EffectTest : public unit_test::UnitWorldTest {
 protected:
  void SetUp() override {
    UnitWorldTest::SetUp();
    InstallEffectRoutines();
    // One 4 by 4 frame and one palette are enough here. The loader gets the path without an
    // extension, so both files must share the base name.
    gfxwriter::ImageSet set;
    set.Palettes.push_back(gfxwriter::Palette{});
    set.Frames.push_back(gfxwriter::Frame::Indexed(4, 4, 0, std::vector<uint8_t>(16, 1)));
    const std::vector<uint8_t> gfx = gfxwriter::WriteGfx(set), pal = gfxwriter::WritePal({0xFFFFFFFF});
    folder_.Write("gfx/effekt.gfx", std::string(gfx.begin(), gfx.end()));
    folder_.Write("gfx/effekt.pal", std::string(pal.begin(), pal.end()));
    ASSERT_EQ(LoadEffectGraphics(u"gfx\\effekt").error, 0u);
    // The first point, at z 80, is the light point that the light test checks.
    WriteModel("fx", 950, "point 0 4 0 0 80\npoint 0 3 0 0 120\npoint 0 2 50 0 10\npoint 1 2 -50 0 10\n");
    // At speed 1 a sub-step covers 16 units of frame length, so types with frame-length 16 pass
    // one frame per sub-step and the tests can count frames by counting sub-steps.
    ASSERT_EQ(Load(TypeFileKind::Effect,
                   "effect 10\n  model gfx\\modelle\\fx\n  frames 10\n  frame-length 16\n  tint 0xFFFFFFFF\n"
                   "  scale-start 0x1000\n  scale-end 0x1000\n  light-colour 0x04FF8040\n"
                   "effect 11\n  model gfx\\modelle\\fx\n  frames 4\n  frame-length 40\n  tint 0xFFFFFFFF\n"
                   "effect 12\n  model gfx\\modelle\\fx\n  frames 8\n  frame-length 16\n  fade-in 4\n"
                   "  fade-out 4\n  tint 0x80FF0000\n  scale-start 0x800\n  scale-end 0x2000\n"
                   "effect 13\n  behaviour 1\n  model gfx\\modelle\\fx\n  frames 20\n  frame-length 16\n"
                   "  act-frames 2\n  shot-interval 3\n  shot 1\n  tint 0xFFFFFFFF\n"
                   "effect 14\n  behaviour 2\n  model gfx\\modelle\\fx\n  frames 20\n  frame-length 16\n"
                   "  speed 100\n  tint 0xFFFFFFFF\n"
                   "effect 15\n  behaviour 4\n  model gfx\\modelle\\fx\n  frames 1000\n  frame-length 16\n"
                   "  tipping 4\n  alpha-loss 64\n  fade-in 2\n  tint 0xFFFFFFFF\n"
                   "effect 16\n  model gfx\\modelle\\fx\n  frames 10\n  frame-length 16\n  flags 1\n"
                   "  follow-delay 2\n  follow-effect 10\n  tint 0xFFFFFFFF\n"
                   "effect 17\n  model gfx\\modelle\\fx\n  frames 10\n  frame-length 16\n"
                   "  light-colour 0x04FF8040\n  light-delay 2\n  light-duration 4\n  light-fade 3\n"
                   "effect 18\n  model gfx\\modelle\\fx\n  frames 4\n  frame-length 3\n  fade-out 3\n"
                   "  scale-start 0x800\n  scale-end 0x2000\n")
                  .error,
              0u);
    // Loading an effect does not check that its follow-effect exists; this call does. It therefore
    // has to come after the load that holds both effect 16 and the effect 10 it names.
    ASSERT_TRUE(ResolveEffectReferences().Ok());
    // Module 110 builds army 71, whose module has 1600 hit points against the builder's 400, so a
    // share of health carried over can be told from a plain copy. Module 112 has effect 13 as its
    // dying stage and leaves a wreck.
    ASSERT_TRUE(Load(TypeFileKind::Module,
                     "module 110\n  kind 18\n  shot 1\n  hit-points 400\n  builds 71\n  tree\n    node gfx\\modelle\\hull\n"
                     "module 111\n  kind 10\n  shot 1\n  hit-points 1600\n  tree\n    node gfx\\modelle\\base\n"
                     "module 112\n  kind 2\n  shot 1\n  hit-points 800\n  leave-behind 60\n  dying 0 13 0\n"
                     "  tree\n    node gfx\\modelle\\base\n")
                    .Ok());
    ASSERT_TRUE(Load(TypeFileKind::Army,
                     "army 70\n  tree\n    place 110\narmy 71\n  tree\n    place 111\narmy 72\n  tree\n    place 112\n")
                    .Ok());
    Craters = &craters;
    savedCrater_ = EffectCraterBlast;
    EffectCraterBlast = [](FieldMap*, int32_t x, int32_t y, int32_t depth, int32_t radius, int32_t variant) {
      Craters->push_back({x, y, depth, radius, variant});
      return true;
    };
    // An effect the view player cannot see is drawn with alpha 0, so without this the colour
    // checks on objects would fail for a reason unrelated to age.
    RevealMapForPlayer(Field(), 1);
    ClearLights();
  }
  void TearDown() override {
    EffectCraterBlast = savedCrater_;
    FreeEffectGraphics();
    Craters = nullptr;
    ClearLights();
    UnitWorldTest::TearDown();
  }

  static const EffectType* Type(uint32_t id) { return FindEffectType(id).value; }
  // Makes every effect at vertex (5, 5), which is where the crater test expects its blast. The
  // name hides the base fixture's Make, so tests write UnitWorldTest::Make to get a unit.
  EffectInstance* Make(uint32_t id, uint32_t kind = 0, void* reference = nullptr) {
    return CreateEffect(kind, reference, 0x1000, 0x4000, 0, 0, VertexY(5), VertexX(5, 5), Type(id), &view);
  }
  // Object references count from 1 so that 0 can mean none. The effect must still be live, because
  // 0 would index before the start of the vector.
  WorldObject* Object(const EffectInstance* e) { return &objects[e->Object - 1]; }
  // Stops early once the effect has been freed, since its object can no longer be looked up. Only
  // this effect is stepped: follow-ups and other effects stay at the age they had.
  void SubSteps(EffectInstance* e, uint32_t times) {
    for (uint32_t i = 0; i < times && e->Object != 0; ++i) EffectObjectUpdate(&view, Object(e));
  }
  // Scans the whole pool instead of trusting a counter, so it also holds after a test has wiped or
  // reloaded the pool directly.
  static uint32_t UsedEffects() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < EFFECT_POOL_CAPACITY; ++i) n += EffectPool[i].Object != 0;
    return n;
  }
  // The buffer has exactly the size the save form demands; the loader refuses one that is a byte
  // shorter.
  std::vector<uint8_t> Saved() {
    std::vector<uint8_t> member(EFFECT_SAVE_SIZE);
    EXPECT_TRUE(EffectPoolToSaveForm(&view, member.data(), uint32_t(member.size())).Ok());
    return member;
  }

  std::vector<Crater> craters;
  CraterBlastRoutine savedCrater_ = nullptr;
};

TEST_F(EffectTest, AnEffectLivesItsFramesInSubSteps) {
  struct Case {
    uint32_t type;
    int32_t speed;
    uint32_t steps;
  };
  // At speed 5 a sub-step passes five frames, so 10 frames take 2. Four frames of 40 are 160
  // units, which is 10 sub-steps of 16. Four frames of length 3 still take 4 sub-steps, not one,
  // so a short frame does not let several pass at once.
  for (const Case c : {Case{FX_PLAIN, 1, 10}, Case{FX_PLAIN, 5, 2}, Case{FX_SLOW, 1, 10}, Case{FX_SHORT, 1, 4}}) {
    GameSpeed = c.speed;
    EffectInstance* e = Make(c.type);
    ASSERT_NE(e, nullptr);
    // Kept now because freeing clears e->Object, and the last check needs to find the object that
    // was given back.
    const WorldObjectRef slot = e->Object;
    SubSteps(e, c.steps - 1);
    EXPECT_NE(e->Object, 0u) << c.type << " at speed " << c.speed;
    SubSteps(e, 1);
    EXPECT_EQ(e->Object, 0u) << c.type << " at speed " << c.speed;
    EXPECT_EQ(objects[slot - 1].Flags & OBJECT_IN_USE, 0u);
  }
  GameSpeed = 1;
  // Frames of length 40 pass at the 3rd, 5th, 8th and 10th sub-step.
  EffectInstance* e = Make(FX_SLOW);
  std::vector<int32_t> frames;
  for (uint32_t i = 0; i < 9; ++i) {
    SubSteps(e, 1);
    frames.push_back(Object(e)->FrameOffset);
  }
  // A frame passes once the 16 units per sub-step reach its end: 40 needs 3 sub-steps (48), 80
  // needs 5, and 120 needs 8 (128). The tenth sub-step would free the effect, so only nine are
  // read.
  EXPECT_EQ(frames, (std::vector<int32_t>{0, 0, 1, 1, 2, 2, 2, 3, 3}));
}

TEST_F(EffectTest, AlphaAndScaleFollowTheAgeAndTheViewPlayersSight) {
  EffectInstance* plain = Make(FX_PLAIN);
  EXPECT_EQ(Object(plain)->Flags & OBJECT_SCALED, 0u);  // both scales 1
  SubSteps(plain, 1);
  EXPECT_EQ(Object(plain)->Colour, 0xFFFFFFFFu);  // fade-in 0: opaque from the first sub-step

  EffectInstance* e = Make(FX_FADING);
  ASSERT_NE(Object(e)->Flags & OBJECT_SCALED, 0u);
  std::vector<uint32_t> alphas;
  std::vector<int32_t> scales;
  // The eighth sub-step would free the effect, so the loop reads the seven during which it lives.
  for (uint32_t i = 0; i < 7; ++i) {
    SubSteps(e, 1);
    alphas.push_back(e->Colour >> 24);
    scales.push_back(Object(e)->Scale);
  }
  // Sub-step n shows age n - 1. Fading in gives age * 255 / 4 rounded down, so 63 at age 1 and 255
  // at age 4; the fade-out over the last four frames mirrors it.
  EXPECT_EQ(alphas, (std::vector<uint32_t>{0, 63, 127, 191, 255, 191, 127}));
  // The scale grows by (0x2000 - 0x800) / 8 = 0x300 per frame of age.
  EXPECT_EQ(scales, (std::vector<int32_t>{0x800, 0xB00, 0xE00, 0x1100, 0x1400, 0x1700, 0x1A00}));
  // The effect keeps the alpha from its age and the object gets the product with the tint: 127
  // halved by the tint's 0x80 is 63, or 0x3F, and the tint also supplies the red.
  EXPECT_EQ(Object(e)->Colour, 0x3FFF0000u);  // times the tint

  // A frame shorter than a sub-step gives a total of 0: the end values.
  EffectInstance* brief = Make(FX_SHORT);
  SubSteps(brief, 1);
  EXPECT_EQ(brief->Colour >> 24, 0u);
  EXPECT_EQ(Object(brief)->Scale, 0x2000);

  // Nobody of the view player sees the area: drawn transparent until seen.
  for (uint32_t i = 0; i < unit_test::kFieldSide * unit_test::kFieldSide; ++i) FieldCells(Field())[i].Visibility[1] = 0;
  EffectInstance* unseen = Make(FX_PLAIN);
  SubSteps(unseen, 1);
  EXPECT_EQ(Object(unseen)->Colour >> 24, 0u);
  RevealMapForPlayer(Field(), 1);
  // Refreshing brings the object's colour up to date without ageing the effect, so it appears as
  // soon as the area is seen and need not wait for its next sub-step.
  EffectObjectRefreshVisibility(&view, Object(unseen));
  EXPECT_EQ(Object(unseen)->Colour, 0xFFFFFFFFu);
  SubSteps(unseen, 1);
  EXPECT_EQ(Object(unseen)->Colour, 0xFFFFFFFFu);
}

TEST_F(EffectTest, LightsComeAtTheirPointAndDelayAndGoWithTheirDuration) {
  EffectInstance* e = Make(FX_PLAIN);
  LightSlot* light = Object(e)->Light;
  ASSERT_NE(light, nullptr);
  // Both values come from light-colour 0x04FF8040: the low three bytes are the colour and the top
  // byte 4 gives a radius of 0x400.
  EXPECT_EQ(light->Colour, 0xFF8040u);
  EXPECT_EQ(light->Radius, 0x400);
  EXPECT_EQ(light->Position.z, 80);  // the light point
  SubSteps(e, 10);
  EXPECT_EQ(light->Colour, 0u);  // freed with the effect (no fade-out time)

  EffectInstance* late = Make(FX_LATE_LIGHT);
  EXPECT_EQ(Object(late)->Light, nullptr);
  SubSteps(late, 2);
  // The slot is kept because the object lets go of its light when the duration ends, while the
  // light itself lives on to fade.
  LightSlot* made = Object(late)->Light;
  ASSERT_NE(made, nullptr);
  SubSteps(late, 4);
  EXPECT_EQ(Object(late)->Light, nullptr);
  EXPECT_LT(made->FadeLength, 0);  // fading out over its three steps
}

TEST_F(EffectTest, KindsMoveTipAndFollowUp) {
  EffectInstance* flying = Make(FX_FLYING);
  Object(flying)->UpElevation = 0x3000;
  const int32_t z = Object(flying)->Transform.t[2];
  SubSteps(flying, 1);
  EXPECT_GT(Object(flying)->Transform.t[2], z);
  // The new elevation is 63 parts old and one part 0x4000: 0x3000 becomes 0x3040, a 64th of the
  // gap of 0x1000.
  EXPECT_EQ(Object(flying)->UpElevation, (0x3000 * 63 + 0x4000) >> 6);

  for (uint32_t i = 0; i < unit_test::kFieldSide * unit_test::kFieldSide; ++i)
    FieldCells(Field())[i].GroundNormal = 0x40000000;  // level ground
  EffectInstance* tree = Make(FX_TIPPING);
  int32_t pitch = Object(tree)->UpElevation;
  SubSteps(tree, 3);
  EXPECT_LT(Object(tree)->UpElevation, pitch);
  EXPECT_EQ(tree->Colour >> 24, 255u);  // shown while it falls
  uint32_t steps = 3;
  // Stops at the first sub-step that lowers the alpha, leaving in pitch the elevation from just
  // before it. The limit of 200 keeps a tree that never lands from hanging the test.
  while (tree->Object != 0 && (tree->Colour >> 24) == 255 && steps < 200) {
    pitch = Object(tree)->UpElevation;
    SubSteps(tree, 1);
    ++steps;
  }
  ASSERT_NE(tree->Object, 0u);
  EXPECT_GE(pitch, 0);  // lying on the ground, it fades
  EXPECT_EQ(tree->Colour >> 24, 191u);
  // 191 falls to 127 and then 63; the third loss of 64 would go below zero, and the effect is
  // freed instead.
  SubSteps(tree, 3);
  EXPECT_EQ(tree->Object, 0u);

  const uint32_t before = UsedEffects();
  EffectInstance* parent = Make(FX_FOLLOWING);
  SubSteps(parent, 2);
  // The parent and its follow-up. The follow-up is never stepped here and the parent lives 10
  // frames, so neither can expire and hide a second follow-up in the next check.
  EXPECT_EQ(UsedEffects(), before + 2);
  SubSteps(parent, 4);
  EXPECT_EQ(UsedEffects(), before + 2);  // once
}

TEST_F(EffectTest, ReferenceActionsActOnTheirModuleCraterAndBuilder) {
  // Kind 1: the module tree goes.
  UnitRecord* unit = UnitWorldTest::Make(ARMY_FREE);
  ModuleInstance* root = Root(unit);
  EffectInstance* remover = Make(FX_REMOVER, EFFECT_REFERENCE_MODULE, root);
  // act-frames is 2, so the first sub-step must leave the module alone and the second must remove
  // it.
  SubSteps(remover, 1);
  EXPECT_NE(root->Object, nullptr);
  SubSteps(remover, 1);
  EXPECT_EQ(root->Object, nullptr);
  EXPECT_EQ(unit->Object, 0u);
  EXPECT_EQ(remover->ShotPoint, 0u);
  // Six sub-steps have now passed. With a shot-interval of 3 the point moves on at the third and
  // the sixth, and the countdown has just been set back to 3.
  SubSteps(remover, 4);
  EXPECT_EQ(remover->ShotPoint, 2u);  // every third frame the next point
  EXPECT_EQ(remover->ShotCountdown, 3);

  // Kind 2: a crater with the values of the class hit; none without a radius.
  std::vector<uint8_t> shot = Compile("shot 2\n  model gfx\\modelle\\bullet\n  crater-depths all 40\n"
                                      "  crater-radii 0 300 0\n  crater-variants 0 7\n");
  ASSERT_TRUE(LoadBytes(TypeFileKind::Shot, shot).Ok());
  // Class 1 has radius 300 and class 2 has radius 0, so two blasts must leave exactly one recorded
  // crater.
  for (const uint32_t terrainClass : {1u, 2u}) {
    CraterReference hit{FindShotType(2).value, terrainClass};
    EffectInstance* blast = Make(FX_REMOVER, EFFECT_REFERENCE_CRATER, &hit);
    EXPECT_EQ(blast->CraterClass, terrainClass);
    SubSteps(blast, 2);
  }
  ASSERT_EQ(craters.size(), 1u);
  EXPECT_EQ(craters[0].x, VertexX(5, 5));
  EXPECT_EQ(craters[0].depth, 40);
  EXPECT_EQ(craters[0].radius, 300);
  EXPECT_EQ(craters[0].variant, 7);

  // Kind 3: the builder becomes its depot, keeping its share of health, and
  // leaves no wreck; another unit is left alone.
  UnitRecord* builder = UnitWorldTest::Make(ARMY_BUILDER, 2);
  // 100 of 400 is a quarter, so the depot with its maximum of 1600 has to start at 400.
  Root(builder)->HitPoints = 100;  // a quarter
  UnitRecord* tank = UnitWorldTest::Make(ARMY_TANK, 2, 0, 3, 3);
  const uint32_t unitsBefore = [] {
    uint32_t n = 0;
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) n += UnitPool[i].Object != 0;
    return n;
  }();
  EffectInstance* scaffold = Make(FX_REMOVER, EFFECT_REFERENCE_UNIT, builder);
  EffectInstance* ignored = Make(FX_REMOVER, EFFECT_REFERENCE_UNIT, tank);
  SubSteps(scaffold, 2);
  SubSteps(ignored, 2);
  EXPECT_EQ(tank->Object != 0, true);
  UnitRecord* depot = nullptr;
  uint32_t unitsAfter = 0;
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) {
    if (UnitPool[i].Object == 0) continue;
    ++unitsAfter;
    if (UnitPool[i].ArmyId == ARMY_DEPOT) depot = &UnitPool[i];
  }
  ASSERT_NE(depot, nullptr);
  EXPECT_EQ(unitsAfter, unitsBefore);  // one in, one out, no wreck
  EXPECT_EQ(depot->Player, 2u);
  EXPECT_EQ(Root(depot)->HitPoints, 400);
}

TEST_F(EffectTest, ADestroyedUnitsDyingStageRemovesItAndLeavesItsWreck) {
  UnitRecord* tank = UnitWorldTest::Make(ARMY_DYING_TANK);
  ModuleInstance* root = Root(tank);
  // Sets up a destroyed unit by hand: no hit points left and the root marked as the destroyed
  // module. The next update then starts its dying stage.
  root->HitPoints = 0;
  root->DestroyedMarker = root;
  RunWorldObjectOperation(&view, OBJECT_OP_UPDATE);
  ASSERT_EQ(UsedEffects(), 1u);  // the remover at the hull's effect point
  EXPECT_EQ(EffectPool[0].ReferenceKind, EFFECT_REFERENCE_MODULE);
  // The remover acts at its second frame, so four updates leave room to spare while staying well
  // below its 20 frames. That is why the effect must still be in use afterwards.
  for (uint32_t step = 0; step < 4 && tank->Object != 0; ++step) RunWorldObjectOperation(&view, OBJECT_OP_UPDATE);
  EXPECT_EQ(tank->Object, 0u);
  uint32_t wrecks = 0;
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) wrecks += UnitPool[i].Object != 0 && UnitPool[i].ArmyId == unit_test::ARMY_WRECK;
  EXPECT_EQ(wrecks, 1u);
  EXPECT_EQ(UsedEffects(), 1u);  // the blast plays on
}

TEST_F(EffectTest, FreedModulesAndUnitsAreDroppedFromEffects) {
  UnitRecord* unit = UnitWorldTest::Make(ARMY_FREE);
  UnitRecord* other = UnitWorldTest::Make(ARMY_FREE, 1, 0, 3, 3);
  EffectInstance* onModule = Make(FX_REMOVER, EFFECT_REFERENCE_MODULE, Root(unit));
  EffectInstance* onUnit = Make(FX_REMOVER, EFFECT_REFERENCE_UNIT, unit);
  EffectInstance* onOther = Make(FX_REMOVER, EFFECT_REFERENCE_UNIT, other);
  DestroyUnit(&view, unit);
  // Destroying a unit has to clear both kinds of reference to it, the one to the unit and the one
  // to its module. A reference left behind would point at whatever takes the slot next.
  for (const EffectInstance* e : {onModule, onUnit}) {
    EXPECT_EQ(e->ReferenceKind, EFFECT_REFERENCE_NONE);
    EXPECT_EQ(e->Reference, 0u);
  }
  EXPECT_EQ(onOther->Reference, UnitReference(other));
  // A new unit in the freed slot is not acted on.
  UnitRecord* reused = UnitWorldTest::Make(ARMY_FREE);
  SubSteps(onUnit, 2);
  EXPECT_NE(reused->Object, 0u);
}

TEST_F(EffectTest, CreationWithoutTypeOrRoomMakesNothing) {
  EXPECT_EQ(CreateEffect(0, nullptr, 0, 0, 0, 0, 0, 0, nullptr, &view), nullptr);
  EXPECT_EQ(UsedEffects(), 0u);
  // More objects than effects, so the effect pool is what runs out. The view must be given the
  // vector again after each assign, because its storage may have moved.
  objects.assign(EFFECT_POOL_CAPACITY + 64, WorldObject{});
  SetViewObjectPool(&view, objects.data(), uint32_t(objects.size()));
  while (Make(FX_PLAIN) != nullptr) {
  }
  EXPECT_EQ(UsedEffects(), EFFECT_POOL_CAPACITY);
  FreeEffect(&view, &EffectPool[7]);
  EXPECT_EQ(UsedEffects(), EFFECT_POOL_CAPACITY - 1);
  // The object pool can run out first.
  objects.assign(16, WorldObject{});
  SetViewObjectPool(&view, objects.data(), 16);
  // The old effects still refer to objects in the larger vector, far beyond the new 16, so the
  // pool is wiped instead of freeing them one by one.
  std::memset(static_cast<void*>(EffectPool), 0, EFFECT_SAVE_SIZE);
  for (uint32_t i = 0; i < 16; ++i) ASSERT_NE(Make(FX_PLAIN), nullptr);
  EXPECT_EQ(Make(FX_PLAIN), nullptr);
  // The failed seventeenth creation must not keep the effect slot it could have taken.
  EXPECT_EQ(UsedEffects(), 16u);
}

TEST_F(EffectTest, LocalEffectsDrawLocallyAndStayOutOfTheSharedState) {
  EffectInstance* shared = Make(FX_FOLLOWING);
  SubSteps(shared, 1);
  const uint64_t hash = HashEffects(0, &view);
  const std::vector<uint8_t> member = Saved();
  // With the shared generator selected, a local effect that drew from it would change
  // SharedRandomState. FX_FOLLOWING is used because its random yaw needs a draw.
  UseSharedRandom();  // as the step draws
  const uint32_t sharedBefore = SharedRandomState;
  EffectInstance* marker = CreateLocalEffect(0, 0x4000, 0, 0, VertexY(5), VertexX(5, 5), Type(FX_FOLLOWING), &view);
  ASSERT_NE(marker, nullptr);
  SubSteps(marker, 3);  // its follow-up is local too
  EXPECT_EQ(SharedRandomState, sharedBefore);
  // Whatever source the local effect used for its own draws, the shared one must be selected again
  // afterwards.
  EXPECT_EQ(RandomVector, &NextSharedRandom);
  EXPECT_EQ(HashEffects(0, &view), hash);
  EXPECT_EQ(Saved(), member);

  // The type has no light of its own, so one is attached by hand to show that freeing a local
  // effect releases its light as well as its object.
  Object(marker)->Light = AddLight(0, 0, 0, 0xFFFFFF, 0x100, 0);
  LightSlot* light = Object(marker)->Light;
  const WorldObjectRef slot = marker->Object;
  FreeEffect(&view, marker);
  EXPECT_EQ(marker->Object, 0u);
  EXPECT_EQ(light->Colour, 0u);
  EXPECT_EQ(objects[slot - 1].Flags & OBJECT_IN_USE, 0u);
}

TEST_F(EffectTest, TheHashFollowsThePlayOutNotTheColour) {
  EffectInstance* e = Make(FX_FADING);
  const uint64_t first = HashEffects(0, &view);
  EXPECT_EQ(HashEffects(0, &view), first);
  // The object's colour depends on what the view player sees, so it must not reach the hash; the
  // same is asked of VisibilityPairs. The sub-step below changes the age, which does count.
  Object(e)->Colour = 0x12345678;
  e->VisibilityPairs = 0xFF;
  EXPECT_EQ(HashEffects(0, &view), first);
  SubSteps(e, 1);
  EXPECT_NE(HashEffects(0, &view), first);
}

TEST_F(EffectTest, TheSaveFormRoundTripsWithItsReferences) {
  // The first record free: its age word is still written inverted.
  EXPECT_EQ(ReadU32(Saved().data() + 0x3C), 0xFFFFFFFFu);
  ASSERT_TRUE(LoadBytes(TypeFileKind::Shot, Compile("shot 2\n  model gfx\\modelle\\bullet\n  crater-radii all 300\n")).Ok());
  UnitRecord* unit = UnitWorldTest::Make(ARMY_FREE);
  // Class 30 is the highest that loading accepts; 31 is used below as the first one refused.
  CraterReference hit{FindShotType(2).value, 30};
  EffectInstance* crater = Make(FX_REMOVER, EFFECT_REFERENCE_CRATER, &hit);
  EffectInstance* onModule = Make(FX_REMOVER, EFFECT_REFERENCE_MODULE, Root(unit));
  EffectInstance* onUnit = Make(FX_REMOVER, EFFECT_REFERENCE_UNIT, unit);
  SubSteps(crater, 1);
  // A byte copy of the whole pool, so that the comparison after loading also covers the free
  // records and not just the three in use.
  const std::vector<EffectInstance> live(EffectPool, EffectPool + EFFECT_POOL_CAPACITY);
  const uint64_t hash = HashEffects(0, &view);
  std::vector<uint8_t> member = Saved();
  // The crater effect was made first, so its record starts the member and the offsets need no
  // base. Pointers cannot be saved, so types go out as ids.
  EXPECT_EQ(ReadU32(member.data() + 0x00), uint32_t(FX_REMOVER));  // the id
  EXPECT_EQ(ReadU32(member.data() + 0x1C), 2u);                    // the shot type's id
  EXPECT_EQ(ReadU32(member.data() + 0x30), 30u);
  EXPECT_EQ(ReadU32(member.data() + 0x3C), ~crater->Age);
  // Only the effect pool is wiped. The objects stay as they were, since loading has to find them
  // in use and link them to their effects again.
  std::memset(static_cast<void*>(EffectPool), 0, EFFECT_SAVE_SIZE);
  ASSERT_TRUE(EffectPoolFromSaveForm(&view, member.data(), uint32_t(member.size())).Ok());
  EXPECT_EQ(std::memcmp(EffectPool, live.data(), EFFECT_SAVE_SIZE), 0);
  EXPECT_EQ(HashEffects(0, &view), hash);
  EXPECT_EQ(Object(onModule)->Owner, onModule);
  EXPECT_EQ(onUnit->Reference, UnitReference(unit));

  // Bad members: the wrong size changes nothing.
  EXPECT_EQ(EffectPoolFromSaveForm(&view, member.data(), EFFECT_SAVE_SIZE - 1).error, uint32_t(ERROR_FILE_READ));
  EXPECT_EQ(std::memcmp(EffectPool, live.data(), EFFECT_SAVE_SIZE), 0);

  // Per slot: which damage frees it (with its object) and which drops the reference.
  struct Case {
    uint32_t offset, value;
    bool slotKept;
    uint32_t kind;
  };
  const uint32_t second = EFFECT_RECORD_SIZE;  // onModule's record
  const WorldObjectRef object = onModule->Object;
  // An unknown type id costs the whole slot, while a module reference that is out of range or
  // leads to no module costs only the reference and the effect plays on.
  for (const Case c : {Case{0x00, 99, false, 0}, Case{0x24, 4, false, 0}, Case{0x04, 60000, false, 0},
                       Case{0x1C, MODULE_POOL_CAPACITY + 1, true, 0}, Case{0x1C, 900, true, 0}}) {
    std::vector<uint8_t> bad = member;
    WriteU32(bad.data() + second + c.offset, c.value);
    ASSERT_TRUE(EffectPoolFromSaveForm(&view, bad.data(), uint32_t(bad.size())).Ok());
    EXPECT_EQ(EffectPool[1].Object != 0, c.slotKept) << c.offset;
    EXPECT_EQ(EffectPool[1].ReferenceKind, c.kind) << c.offset;
    if (!c.slotKept && c.offset != 0x04) {
      EXPECT_EQ(objects[object - 1].Flags & OBJECT_IN_USE, 0u) << c.offset;
    }
    // Restore the objects the case freed for the next one.
    objects[object - 1].Flags |= OBJECT_IN_USE;
    objects[object - 1].Class = WORLD_CLASS_EFFECT;
  }
  // A crater reference to an unknown shot type or a class above 30 is dropped.
  for (const auto& [offset, value] : {std::pair{0x1Cu, 77u}, std::pair{0x30u, 31u}}) {
    std::vector<uint8_t> bad = member;
    WriteU32(bad.data() + offset, value);
    ASSERT_TRUE(EffectPoolFromSaveForm(&view, bad.data(), uint32_t(bad.size())).Ok());
    EXPECT_NE(EffectPool[0].Object, 0u);
    EXPECT_EQ(EffectPool[0].ReferenceKind, EFFECT_REFERENCE_NONE) << offset;
  }
}

TEST_F(EffectTest, AFollowUpMustBeRegistered) {
  // The load itself succeeds although effect 43 does not exist. Only resolving finds the gap, and
  // it reports the missing id as text in parameter 0.
  ASSERT_TRUE(Load(TypeFileKind::Effect, "effect 42\n  model gfx\\modelle\\fx\n  frames 2\n  follow-delay 1\n  follow-effect 43\n").Ok());
  EXPECT_EQ(ResolveEffectReferences().error, uint32_t(ERROR_EFFECT_TYPE_UNKNOWN));
  EXPECT_EQ(Parameter0(), u"43");
}

}  // namespace
