/*
 * Compiles short text definitions of armies, modules, effects and shots into file images, loads
 * them and checks the returned status, the first error parameter and the type tables. Some cases
 * overwrite words of the compiled image before loading it. Records refer to one another by id, so
 * the tests load effects before shots, shots before modules and modules before the armies placed
 * from them; LoadBasics supplies effect 1 and shot 1. The tables are shared by the whole process,
 * and the fixture empties them around each test.
 */
#include <gtest/gtest.h>

#include <functional>

#include "world/type_fixture.h"

namespace {

using test_support::TypeFileTest;

constexpr uint32_t R = TYPE_RECORDS_OFFSET;  // the first record

// Counts the slots holding a record across the four tables, so one number shows whether a failed
// load left anything behind.
uint32_t UsedSlots() {
  uint32_t used = 0;
  for (const ArmyType& t : ArmyTypeTable) used += t.Record != nullptr;
  for (const ModuleType& t : ModuleTypeTable) used += t.Record != nullptr;
  for (const EffectType& t : EffectTypeTable) used += t.Record != nullptr;
  for (const ShotType& t : ShotTypeTable) used += t.Record != nullptr;
  return used;
}

// Builds a tree with one child per level by indenting each line one space more than the last. A
// depth of 2 gives the line at 4 spaces and again at 5, the second being the child of the first.
std::string Chain(const std::string& line, uint32_t depth) {
  std::string text = "  tree\n";
  for (uint32_t i = 0; i < depth; ++i) text += std::string(4 + i, ' ') + line + "\n";
  return text;
}

const char kModule[] =
    "module 100\n  kind 2\n  shot 1\n  hit-points 500\n  size-class 2\n  terrain-class 5\n"
    "  tree\n    node gfx\\modelle\\hull\n      attach\n";
const char kArmy[] = "army 50\n  flags 1\n  tree\n    place 100\n      place 100\n";

TEST_F(TypeFileTest, AWrongVersionFailsWithTheHeaderErrorNamingTheFile) {
  std::vector<uint8_t> bytes = Compile(kArmy);
  WriteU32(bytes.data() + RH_VERSION, 0x00020007);
  const Status loaded = LoadBytes(TypeFileKind::Army, bytes);
  // Module 100 is not loaded here, so getting the header error also shows that the version is
  // refused before the missing module is reported.
  EXPECT_EQ(loaded.error, ERROR_ARMY_TYPE_HEADER);
  EXPECT_EQ(Parameter0(), u"test.arm");
}

// Every damaged file fails with its kind's header error before anything registers.
TEST_F(TypeFileTest, DamagedFilesFailWholeAndRegisterNothing) {
  // A case either names a source that is already bad, with a null damage, or a good source whose
  // compiled bytes damage then changes in place.
  struct Case {
    const char* what;
    TypeFileKind kind;
    std::string source;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // The returned function captures offset and value by copy, because it runs long after this call
  // has ended.
  const auto word = [](uint32_t offset, uint32_t value) {
    return [=](std::vector<uint8_t>& b) { WriteU32(b.data() + offset, value); };
  };
  // The root lies directly behind the fixed part of the first record. Links are offsets from the
  // start of the file, so writing node into its own first child link makes it its own child.
  const uint32_t node = R + MT_FIXED_SIZE;  // the module's root node
  const uint32_t place = R + AT_FIXED_SIZE;  // the army's root place
  const std::string module = kModule, army = kArmy;
  // Several values sit just past a limit: size class 8 and movement class 5 fail here, while 7 and
  // 4 load in the registration test at the end. Terrain class 1 is not bad in itself either, as it
  // loads there together with movement class 1. The unterminated node name is made by replacing
  // the last 16-bit character of the image, so the name runs to the end of the file without a
  // zero.
  const Case cases[] = {
      {"short header", TypeFileKind::Module, module, [](std::vector<uint8_t>& b) { b.resize(0x1FF); }},
      {"tag", TypeFileKind::Module, module, word(RH_TAG, TAG_ARM)},
      {"count past the file", TypeFileKind::Module, module, word(RH_COUNT, 2)},
      {"record below its fixed part", TypeFileKind::Module, module, word(R + MT_SIZE, MT_FIXED_SIZE - 4)},
      {"record past the file", TypeFileKind::Module, module, word(R + MT_SIZE, 0x10000)},
      {"kind 24", TypeFileKind::Module, module, word(R + MT_KIND, 24)},
      {"movement class 5", TypeFileKind::Module, module, word(R + MT_MOVEMENT_CLASS, 5)},
      {"size class 8", TypeFileKind::Module, module, word(R + MT_SIZE_CLASS, 8)},
      {"size class -2", TypeFileKind::Module, module, word(R + MT_SIZE_CLASS, uint32_t(-2))},
      {"terrain class outside its row", TypeFileKind::Module, module, word(R + MT_TERRAIN_CLASS, 1)},
      {"research bit 256", TypeFileKind::Module, module, word(R + MT_RESEARCH_BIT, 256)},
      {"granted technology 256", TypeFileKind::Module, module, word(R + MT_GRANTED_TECHNOLOGY, 256)},
      {"researchable 256", TypeFileKind::Module, module, word(R + MT_RESEARCHABLE + 4 * 27, 256)},
      {"node in the fixed part", TypeFileKind::Module, module, word(R + MT_MODEL_ROOT, R + MT_SIZE_CLASS)},
      {"node past the record", TypeFileKind::Module, module, word(R + MT_MODEL_ROOT, 0x8000)},
      {"seven children", TypeFileKind::Module, module, word(node + MN_CHILD_COUNT, 7)},
      {"node reached twice", TypeFileKind::Module, module, word(node + MN_CHILDREN, node)},
      {"65 levels", TypeFileKind::Module, "module 100\n  shot 1\n" + Chain("attach", 65), nullptr},
      {"name climbing out", TypeFileKind::Module, "module 100\n  tree\n    node gfx\\..\\hull\n", nullptr},
      {"absolute name", TypeFileKind::Module, "module 100\n  tree\n    node \\hull\n", nullptr},
      {"name unterminated", TypeFileKind::Module, "module 100\n  tree\n    node abc\n",
       [](std::vector<uint8_t>& b) { WriteU16(b.data() + b.size() - 2, 'a'); }},
      {"army: six children", TypeFileKind::Army, army, word(place + AN_CHILD_COUNT, 6)},
      {"army: place in the fixed part", TypeFileKind::Army, army, word(R + AT_ROOT_NODE, R + AT_PRODUCTS)},
      {"army: no tree", TypeFileKind::Army, "army 50\n", nullptr},
      {"army: place reached twice", TypeFileKind::Army, army, word(place + AN_CHILDREN, place)},
      {"army: 65 levels", TypeFileKind::Army, "army 50\n" + Chain("place 100", 65), nullptr},
      {"effect: count past the file", TypeFileKind::Effect, "effect 1\n  model blast\n  frames 1\n", word(RH_COUNT, 2)},
      {"effect: name unterminated", TypeFileKind::Effect, "effect 1\n  model blast\n  frames 1\n",
       [](std::vector<uint8_t>& b) {
         // Fills the name field to the end of the record, two bytes at a time, so that no
         // terminating zero is left inside it.
         for (uint32_t o = R + ET_MODEL_NAME; o < R + ET_RECORD_SIZE; o += 2) WriteU16(b.data() + o, 'a');
       }},
      {"effect: empty name", TypeFileKind::Effect, "effect 1\n  frames 1\n", nullptr},
      {"effect: no frames", TypeFileKind::Effect, "effect 1\n  model blast\n  frames 0\n", nullptr},
      {"effect: frame length below 0", TypeFileKind::Effect, "effect 1\n  model blast\n  frames 1\n  frame-length -1\n",
       nullptr},
      {"shot: version", TypeFileKind::Shot, "shot 1\n  model bullet\n", word(RH_VERSION, VERSION_EFF)},
      {"shot: character outside the set", TypeFileKind::Shot, "shot 1\n  model bul:let\n", nullptr},
      {"shot: no lifetime", TypeFileKind::Shot, "shot 1\n  model bullet\n  lifetime 0\n", nullptr},
      {"shot: ballistic without gravity", TypeFileKind::Shot, "shot 1\n  model bullet\n  flight-class 1\n", nullptr},
  };
  // Indexed by the value of TypeFileKind in the loop below, so the order here has to follow that
  // enum.
  const uint32_t errors[] = {ERROR_ARMY_TYPE_HEADER, ERROR_MODULE_TYPE_HEADER, ERROR_EFFECT_TYPE_HEADER,
                             ERROR_SHOT_TYPE_HEADER};
  for (const Case& c : cases) {
    // Compiled anew for each case, so one case's damage never carries over into the next.
    std::vector<uint8_t> bytes = Compile(c.source);
    if (c.damage) c.damage(bytes);
    const Status loaded = LoadBytes(c.kind, bytes);
    EXPECT_TRUE(loaded.Failed()) << c.what;
    EXPECT_EQ(loaded.error, errors[uint32_t(c.kind)]) << c.what;
    EXPECT_EQ(Parameter0().substr(0, 5), u"test.") << c.what;
    // Checked inside the loop, so a leftover record is blamed on the case that caused it. The
    // module sources name shot 1, which is not loaded here; the header check has to fail before
    // that is looked up.
    EXPECT_EQ(UsedSlots(), 0u) << c.what;
  }
  // 64 levels are fine (the check, not the registration, is under test here).
  EXPECT_TRUE(CheckTypeFile(TypeFileKind::Army, Keep(Compile("army 50\n" + Chain("place 100", 64))), u"a").Ok());
}

TEST_F(TypeFileTest, DuplicateIdsAndAFullTableReportTheirNumbers) {
  LoadBasics();
  WriteModel("hull", 1);
  ASSERT_TRUE(Load(TypeFileKind::Module, kModule).Ok());
  // One file holds armies 50, 51 and 50 again. The load fails at the repeated id, yet the two
  // records registered before it stay in the table.
  const Status twice = Load(TypeFileKind::Army, std::string(kArmy) + "army 51\n  tree\n    place 100\n" + kArmy);
  EXPECT_EQ(twice.error, ERROR_ARMY_TYPE_TWICE);
  EXPECT_EQ(Parameter0(), u"50");
  EXPECT_TRUE(FindArmyType(50).Ok());
  EXPECT_TRUE(FindArmyType(51).Ok());

  std::string many;
  // Armies 50 and 51 already take two slots, so 766 more, ids 1000 to 1765, fill the table exactly
  // and the next load must fail.
  for (uint32_t id = 1000; id < 1000 + ARMY_TYPE_SLOTS - 2; ++id)
    many += "army " + std::to_string(id) + "\n  tree\n    place 100\n";
  ASSERT_TRUE(Load(TypeFileKind::Army, many).Ok());  // 768 now
  EXPECT_EQ(Load(TypeFileKind::Army, "army 9999\n  tree\n    place 100\n").error, ERROR_ARMY_TYPE_TABLE_FULL);
  EXPECT_EQ(Parameter0(), u"768");
  const Result<const ArmyType*> missing = FindArmyType(9999);
  EXPECT_EQ(missing.error, ERROR_ARMY_TYPE_UNKNOWN);
  EXPECT_EQ(Parameter0(), u"9999");
  // Ids are unique within a kind only: effect 1 and shot 1 exist side by side, but a second record
  // of the same kind and id is refused.
  EXPECT_EQ(Load(TypeFileKind::Effect, "effect 1\n  model gfx\\modelle\\blast\n  frames 1\n").error, ERROR_EFFECT_TYPE_TWICE);
  EXPECT_EQ(Load(TypeFileKind::Shot, "shot 1\n  model gfx\\modelle\\bullet\n").error, ERROR_SHOT_TYPE_TWICE);
  EXPECT_EQ(Load(TypeFileKind::Module, kModule).error, ERROR_MODULE_TYPE_TWICE);
  EXPECT_EQ(Parameter0(), u"100");
}

TEST_F(TypeFileTest, RegistrationSumsTheTreeAndReportsAnUnknownModuleAfterTheWalk) {
  LoadBasics();
  WriteModel("hull", 1);
  ASSERT_TRUE(Load(TypeFileKind::Module,
                   "module 100\n  shot 1\n  build-time 10\n  cost 100\n  build-power 1\n"
                   "module 101\n  shot 1\n  build-time 20\n  cost 200\n  build-power 2\n"
                   "module 102\n  shot 1\n  build-time 40\n  cost 400\n  build-power 4\n")
                  .Ok());
  // The improvements (102 in the root place) do not count: only first ids.
  ASSERT_TRUE(Load(TypeFileKind::Army, "army 50\n  tree\n    place 100 102\n      place 101\n      place 101\n").Ok());
  const ArmyType* army = FindArmyType(50).value;
  // Module 100 counts once and 101 twice, since it is placed twice: 10 + 20 + 20 = 50, cost 100 +
  // 200 + 200 = 500, power 1 + 2 + 2 = 5. Counting the improvement 102 would make the build time
  // 90.
  EXPECT_EQ(army->Word(AT_BUILD_TIME), 50u);
  EXPECT_EQ(army->Word(AT_COST), 500u);
  EXPECT_EQ(army->Word(AT_PRODUCTION_POWER), 5u);

  const Status unknown = Load(TypeFileKind::Army, "army 60\n  tree\n    place 100\n      place 777\n      place 778\n      place 102\n");
  EXPECT_EQ(unknown.error, ERROR_MODULE_TYPE_UNKNOWN);
  EXPECT_EQ(Parameter0(), u"777");  // the first one, though the walk went on
  const Result<const ArmyType*> kept = FindArmyType(60);
  ASSERT_TRUE(kept.Ok());
  // Module 102 stands after both unknown ids, so 10 + 40 = 50 proves that the walk continued. The
  // army stays registered although its load returned an error.
  EXPECT_EQ(kept.value->Word(AT_BUILD_TIME), 50u);
}

TEST_F(TypeFileTest, TheBestResearchedModuleIsTheLastResearchedImprovement) {
  LoadBasics();
  ASSERT_TRUE(Load(TypeFileKind::Module,
                   "module 1\n  shot 1\n  research-bit 10\n  hit-points 100\n"
                   "module 2\n  shot 1\n  research-bit 11\n  hit-points 200\n"
                   "module 3\n  shot 1\n  research-bit 12\n  hit-points 300\n")
                  .Ok());
  ASSERT_TRUE(Load(TypeFileKind::Army, "army 50\n  tree\n    place 1 2 3\n").Ok());
  const ArmyType* army = FindArmyType(50).value;
  EXPECT_EQ(PickBestResearchedModuleId(2, army->Root()), 1u);  // none researched: the first
  // The first module is only a fallback when nothing is researched; being picked does not make it
  // count as researched.
  EXPECT_FALSE(IsArmyFullyResearched(2, army));
  Research(2, 12);
  // Technology 12 alone is enough to pick module 3. The missing technologies 10 and 11 of the
  // earlier modules do not hold it back.
  EXPECT_EQ(PickBestResearchedModuleId(2, army->Root()), 3u);
  EXPECT_EQ(PickBestResearchedModule(2, army->Root())->Id, 3u);
  EXPECT_EQ(ArmyMaxHitPoints(2, army), 300u);
  EXPECT_EQ(PickBestResearchedModuleId(3, army->Root()), 1u);  // per player
  Research(2, 10);
  // Technology 11 is still missing, so a fully researched army does not need every improvement in
  // the place.
  EXPECT_TRUE(IsArmyFullyResearched(2, army));
}

TEST_F(TypeFileTest, PowerDemandCountsChildrenOnlyBelowPoweringModules) {
  LoadBasics();
  ASSERT_TRUE(Load(TypeFileKind::Module,
                   "module 1\n  shot 1\n  power-demand 100\n"
                   "module 2\n  shot 1\n  power-demand 20\n  flags 0x80\n"
                   "module 3\n  shot 1\n  power-demand 3\n")
                  .Ok());
  ASSERT_TRUE(Load(TypeFileKind::Army,
                   "army 50\n  tree\n    place 1\n      place 3\n"
                   "army 51\n  tree\n    place 2\n      place 3\n      place 1\n        place 3\n")
                  .Ok());
  // Module 2 alone has flag 0x80, which makes the demand of its children count. Army 50 stops at
  // module 1 and needs 100. Army 51 adds 20 for module 2, 3 and 100 for its two children, and
  // leaves out the module 3 below module 1, giving 123.
  EXPECT_EQ(ArmyPowerDemand(1, FindArmyType(50).value), 100u);
  EXPECT_EQ(ArmyPowerDemand(1, FindArmyType(51).value), 20u + 3u + 100u);
}

TEST_F(TypeFileTest, ProductsAndTheProductionList) {
  LoadBasics();
  ASSERT_TRUE(Load(TypeFileKind::Module, "module 1\n  shot 1\n  research-bit 5\n").Ok());
  ASSERT_TRUE(Load(TypeFileKind::Army,
                   "army 50\n  flags 1\n  products 0 51 52\n  tree\n    place 1\n"
                   "army 51\n  flags 0x09\n  tree\n    place 1\n"
                   "army 52\n  flags 0x08\n  tree\n    place 1\n")
                  .Ok());
  // Records take slots in file order, so army 51, the second one, is in slot 1. The table is used
  // directly because FindArmyType returns a const pointer and the icon has to be set.
  ArmyType* product = &ArmyTypeTable[1];
  ASSERT_EQ(product->Id, 51u);
  const ArmyType* factory = FindArmyType(50).value;
  EXPECT_FALSE(HasBuildableProduct(1, ARMY_FROM_FACTORY, factory));  // no icon, not researched
  int icon = 0;
  product->LargeIcon = &icon;
  EXPECT_FALSE(HasBuildableProduct(1, ARMY_FROM_FACTORY, factory));
  Research(1, 5);
  // The product now has both its icon and its researched module. The 0 at the head of the product
  // list does not end the search, as 51 behind it is still found. The same product does not pass
  // for ARMY_IN_SUPPLY_LIST.
  EXPECT_TRUE(HasBuildableProduct(1, ARMY_FROM_FACTORY, factory));
  EXPECT_FALSE(HasBuildableProduct(1, ARMY_IN_SUPPLY_LIST, factory));
  // Type 52 has neither flag bit 0x01 nor an icon. Type 53 is not registered at all, and that too
  // reads as not buildable instead of failing.
  EXPECT_TRUE(IsArmyTypeNotBuildable(52));
  EXPECT_TRUE(IsArmyTypeNotBuildable(53));
  EXPECT_FALSE(IsArmyTypeNotBuildable(51));

  EXPECT_FALSE(IsArmyAvailableToPlayer(1, product));
  // The list holds references, not pointers, and an entry only counts when its index is below
  // ProductionCount. With the count still 0, entry 0 is ignored.
  PlayerRecords[1].ProductionList[0] = ArmyTypeReference(product);
  EXPECT_FALSE(IsArmyAvailableToPlayer(1, product));  // past the count
  PlayerRecords[1].ProductionCount = 1;
  EXPECT_TRUE(IsArmyAvailableToPlayer(1, product));
  EXPECT_FALSE(IsArmyAvailableToPlayer(2, product));

  // The player records' save forms find the types through their links.
  const PlayerRecordLinks saved = PlayerLinks;
  // Replaces the global PlayerLinks, which is why the old value is saved before and put back at
  // the end. An unknown id gives reference 0, and a reference beyond the table gives id 0.
  InstallArmyTypeLinks();
  EXPECT_EQ(PlayerLinks.FindArmyType(51), ArmyTypeReference(product));
  EXPECT_EQ(PlayerLinks.FindArmyType(53), 0u);
  EXPECT_EQ(PlayerLinks.ArmyTypeId(ArmyTypeReference(product)), 51u);
  EXPECT_EQ(PlayerLinks.ArmyTypeId(ARMY_TYPE_SLOTS + 1), 0u);
  PlayerLinks = saved;
}

TEST_F(TypeFileTest, ModelsAreSharedAndFreedOnlyByTheRecordThatLoadedThem) {
  WriteModel("blast", 900);
  WriteModel("hull", 1);
  WriteModel("hull2", 1);  // another file with the same model id
  ASSERT_TRUE(Load(TypeFileKind::Effect, "effect 1\n  model gfx\\modelle\\blast\n  frames 1\neffect 2\n  model gfx\\modelle\\blast\n  frames 1\n").Ok());
  // The first record to need a model loads it and owns it; the second finds it already listed and
  // only borrows it. loadedItself records which one may free it.
  EXPECT_TRUE(EffectTypeTable[0].Model.loadedItself);
  EXPECT_FALSE(EffectTypeTable[1].Model.loadedItself);
  EXPECT_EQ(EffectTypeTable[0].Model.model, EffectTypeTable[1].Model.model);
  // Id 0 means no effect: the lookup succeeds with a null pointer, whereas an unregistered id such
  // as 3 is an error.
  EXPECT_EQ(FindEffectType(0).value, nullptr);
  EXPECT_TRUE(FindEffectType(0).Ok());
  EXPECT_EQ(FindEffectType(3).error, ERROR_EFFECT_TYPE_UNKNOWN);

  // A shot resolves its effects; an unknown one fails it and loads nothing.
  WriteModel("bullet", 901);
  // Effects have to be resolved before the model is loaded, or this failure would leave model 901
  // in the list.
  EXPECT_EQ(Load(TypeFileKind::Shot, "shot 1\n  model gfx\\modelle\\bullet\n  trail-effect 7\n").error,
            ERROR_EFFECT_TYPE_UNKNOWN);
  EXPECT_EQ(FindModelById(901), nullptr);
  ASSERT_TRUE(Load(TypeFileKind::Shot, "shot 1\n  model gfx\\modelle\\bullet\n  launch-effect 2\n  ground-effects 0 1\n").Ok());
  const ShotType* shot = FindShotType(1).value;
  EXPECT_EQ(shot->LaunchEffect, &EffectTypeTable[1]);
  // The position in the list is kept: the leading 0 leaves entry 0 null, and effect 1 goes into
  // entry 1.
  EXPECT_EQ(shot->GroundEffects[1], &EffectTypeTable[0]);
  EXPECT_EQ(shot->GroundEffects[0], nullptr);
  EXPECT_EQ(FindShotType(2).error, ERROR_SHOT_TYPE_UNKNOWN);

  ASSERT_TRUE(Load(TypeFileKind::Module,
                   "module 100\n  shot 1\n  tree\n    node gfx\\modelle\\hull\n"
                   "module 101\n  shot 1\n  tree\n    node gfx\\modelle\\hull2\n")
                  .Ok());
  const ModelTreeNode* first = ModelNodeAt(FindModuleType(100).value->RootNode);
  const ModelTreeNode* second = ModelNodeAt(FindModuleType(101).value->RootNode);
  EXPECT_TRUE(first->Model.loadedItself);
  EXPECT_FALSE(second->Model.loadedItself);
  EXPECT_EQ(first->Model.model, second->Model.model);
  // Both modules point at the same model, but only module 100 loaded it. Freeing by owner releases
  // it once and leaves the effect's model alone.
  FreeModulePool();
  EXPECT_EQ(FindModelById(1), nullptr);  // freed once, and off the list
  EXPECT_NE(FindModelById(900), nullptr);
  FreeEffectTypes();  // the first listed model goes: the list closes up behind it
  EXPECT_EQ(FindModelById(900), nullptr);
  EXPECT_EQ(FindModelById(901), shot->Model.model);
  FreeShotTypes();
  EXPECT_EQ(FindModelById(901), nullptr);
}

TEST_F(TypeFileTest, ModuleRegistrationResolvesAndFillsItsLimits) {
  LoadBasics();
  EXPECT_EQ(Load(TypeFileKind::Module, "module 100\n  shot 2\n").error, ERROR_SHOT_TYPE_UNKNOWN);
  EXPECT_EQ(Parameter0(), u"2");
  // The first number after dying is the entry and the second the effect id: here entry 3 names the
  // missing effect 5, while in module 100 below entry 2 gets effect 1.
  EXPECT_EQ(Load(TypeFileKind::Module, "module 100\n  shot 1\n  dying 3 5 10\n").error, ERROR_EFFECT_TYPE_UNKNOWN);
  EXPECT_EQ(Load(TypeFileKind::Module, "module 100\n  tree\n    node gfx\\modelle\\missing\n  shot 1\n").error,
            ERROR_FILE_OPEN);
  EXPECT_EQ(UsedSlots(), 2u);  // nothing of the failed records stayed
  ASSERT_TRUE(Load(TypeFileKind::Module,
                   "module 100\n  shot 1\n  dying 2 1 30\n  smoke-effect 1\n  size-class 7\n"
                   "  movement-class 4\n  terrain-class 2\n"
                   "module 101\n  shot 1\n  periodic-shot 1\n  movement-class 1\n  terrain-class 1\n"
                   "module 102\n  shot 1\n  terrain-class 6\n")
                  .Ok());
  const ModuleType* a = FindModuleType(100).value;
  EXPECT_EQ(a->DyingEffects[2], &EffectTypeTable[0]);
  EXPECT_EQ(a->SmokeEffect, &EffectTypeTable[0]);
  EXPECT_EQ(a->PeriodicShot, nullptr);
  EXPECT_EQ(a->Shot, &ShotTypeTable[0]);
  // The source text gives none of these limits; registration fills them in from the record's
  // classes. Size class 7 yields 4100 in both footprint words, and module 101, without a size
  // class, gets 0.
  EXPECT_EQ(a->Signed(MT_FOOTPRINT_RADIUS), 4100);
  EXPECT_EQ(a->Signed(MT_FOOTPRINT_COPY), 4100);
  EXPECT_EQ(a->Signed(MT_LOW_PITCH), 10500);
  EXPECT_EQ(a->Signed(MT_SECOND_SLOPE), 15000);
  const ModuleType* b = FindModuleType(101).value;
  EXPECT_EQ(b->PeriodicShot, &ShotTypeTable[0]);
  EXPECT_EQ(b->Signed(MT_LIFT_TOP), 11500);
  EXPECT_EQ(b->Signed(MT_FOOTPRINT_RADIUS), 0);  // no size class
  const ModuleType* c = FindModuleType(102).value;
  EXPECT_EQ(c->Signed(MT_SAFE_WATER_DEPTH), 500);
  EXPECT_EQ(c->Signed(MT_SECOND_SLOPE), 14500);
  const Result<ModuleTypeStats> stats = GetModuleTypeStats(555);
  EXPECT_EQ(stats.error, ERROR_MODULE_TYPE_UNKNOWN);
  EXPECT_EQ(Parameter0(), u"555");
}

}  // namespace
