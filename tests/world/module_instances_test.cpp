/*
 * Builds module trees from small model and type files and checks the links between modules, world
 * objects and units through creation, destruction, saving and loading. The fixture sets up the
 * object, unit and module pools first, then writes the models, then loads module types and the
 * armies that place them. Build makes a root and its children as the game's records expect them.
 * The save tests compare raw pool bytes, so a single stale link is enough to fail them.
 */
#include <gtest/gtest.h>

#include <functional>

#include "world/type_fixture.h"
#include "world/world_objects.h"

namespace {

class ModuleTreeTest : public test_support::TypeFileTest {
 protected:
  void SetUp() override {
    TypeFileTest::SetUp();
    objects.assign(256, WorldObject{});
    // The view keeps a pointer into the vector, so it must not be resized after this.
    SetViewObjectPool(&view, objects.data(), uint32_t(objects.size()));
    units.assign(UNIT_POOL_CAPACITY, UnitRecord{});
    UnitPool = units.data();
    ASSERT_TRUE(AllocModulePool().Ok());
    LoadBasics();
    // A point line gives the attachment's index, its kind and then its position, so the turret
    // hangs at x 10, z 100 of the hull.
    WriteModel("hull", 1, "point 0 0 10 0 100\n");
    WriteModel("turret", 2, "point 0 2 50 0 0\n");
    // Points for children 0 and 2 only (kinds 0 and 1), and one with seven.
    WriteModel("gap", 3, "point 0 0 1 0 0\npoint 2 1 3 0 0\n");
    std::string seven;
    WriteModel("sub", 5, "point 0 0 0 0 0\npoint 1 0 0 0 0\n");
    for (int i = 0; i < 6; ++i) seven += "point " + std::to_string(i) + " 0 " + std::to_string(i) + " 0 0\n";
    WriteModel("seven", 4, seven);
    ASSERT_EQ(Load(TypeFileKind::Module,
                     "module 100\n  kind 2\n  shot 1\n  hit-points 500\n  sight 3000\n  power-demand 7\n"
                     "  dying 0 1 40\n  tree\n    node gfx\\modelle\\hull\n      attach 1 2 3\n"
                     "module 101\n  kind 7\n  shot 1\n  hit-points 200\n  sight 5000\n  radar 900\n  flags 0x160\n"
                     "  tree\n    node gfx\\modelle\\turret\n"
                     "module 102\n  shot 1\n  tree\n    node gfx\\modelle\\gap\n      attach\n      attach\n      attach\n"
                     "module 103\n  shot 1\n  tree\n    node gfx\\modelle\\seven\n" +
                         SevenAttachments())
                    .error, 0u);
    // Armies name modules by id and are therefore loaded after them. Army 50 is a hull with one
    // turret; army 51 puts two turrets on the model with the missing point.
    ASSERT_TRUE(Load(TypeFileKind::Army,
                     "army 50\n  tree\n    place 100\n      place 101\n"
                     "army 51\n  tree\n    place 102\n      place 101\n      place 101\n")
                    .Ok());
  }
  void TearDown() override {
    // The global pointed into this fixture's vector, which is about to be destroyed.
    UnitPool = nullptr;
    TypeFileTest::TearDown();
  }
  // Five attachments beside a part that holds two more: the seventh is one too many.
  static std::string SevenAttachments() {
    std::string text;
    for (int i = 0; i < 5; ++i) text += "      attach\n";
    return text + "      node gfx\\modelle\\sub\n        attach\n        attach\n";
  }

  // A unit of an army: the root module and its children.
  ModuleInstance* Build(uint32_t unitIndex, uint32_t armyId, uint32_t player) {
    UnitRecord* unit = &units[unitIndex];
    unit->Player = player;
    const ArmyType* army = FindArmyType(armyId).value;
    const Result<ModuleInstance*> root =
        CreateModuleInstance(nullptr, nullptr, unit, PickBestResearchedModuleId(player, army->Root()), &view);
    EXPECT_TRUE(root.Ok());
    unit->RootModule = ModuleReference(root.value);
    // Object references in a unit are the pool index plus one, which leaves 0 free to mean none.
    unit->Object = uint32_t(root.value->Object - objects.data()) + 1;
    // The children come last because they hang on the root's object and raise values in a unit
    // that must already be linked to it.
    EXPECT_TRUE(CreateChildModules(player, nullptr, nullptr, root.value, army->Root(), &view).Ok());
    return root.value;
  }
  uint32_t ObjectsInUse() const {
    uint32_t used = 0;
    for (const WorldObject& o : objects) used += (o.Flags & OBJECT_IN_USE) != 0;
    return used;
  }
  std::vector<uint8_t> Save() {
    // Filled with 0xEE so that a byte the writer skips cannot pass for a zero in a free slot.
    std::vector<uint8_t> bytes(MODULE_SAVE_SIZE, 0xEE);
    EXPECT_TRUE(ModulePoolToSaveForm(&view, bytes.data(), uint32_t(bytes.size())).Ok());
    return bytes;
  }
  // A raw copy that includes pointers. Comparing two of them makes sense within one test, while
  // the pools stay where they are.
  std::vector<uint8_t> PoolImage() const {
    const auto* p = reinterpret_cast<const uint8_t*>(ModulePool);
    return std::vector<uint8_t>(p, p + MODULE_POOL_CAPACITY * sizeof(ModuleInstance));
  }

  WorldView view{};
  std::vector<WorldObject> objects;
  std::vector<UnitRecord> units;
};

TEST_F(ModuleTreeTest, ATankHangsItsTurretOnTheHullsAttachmentPoint) {
  ModuleInstance* hull = Build(0, 50, 1);
  ASSERT_EQ(hull->ChildCount, 1u);
  ModuleInstance* turret = hull->Slots[0].Module;
  ASSERT_NE(turret, nullptr);
  WorldObject* body = hull->Object;
  WorldObject* gun = turret->Object;
  EXPECT_EQ(gun->Parent, body);
  EXPECT_EQ(body->Attachments[0], gun);
  EXPECT_EQ(gun->AttachmentOffset.x, 10);
  EXPECT_EQ(gun->AttachmentOffset.z, 100);
  EXPECT_EQ(gun->LocalUpAzimuth, 1);  // the attachment node's rest angles
  EXPECT_EQ(gun->LocalYaw, 3);
  EXPECT_EQ(body->Owner, hull);
  EXPECT_EQ(gun->Owner, turret);
  EXPECT_EQ(body->Flags, OBJECT_IN_USE | OBJECT_TRANSFORM_CHANGED | OBJECT_PICKABLE | OBJECT_CASTS_SHADOW);
  // Type flags 0x20 and 0x40: early pass, no shadow; 0x100: never hit by rays.
  EXPECT_EQ(gun->Flags & (OBJECT_EARLY_PASS | OBJECT_CASTS_SHADOW | OBJECT_NO_RAY_HIT), OBJECT_EARLY_PASS | OBJECT_NO_RAY_HIT);
  EXPECT_EQ(hull->HitPoints, 500);
  EXPECT_EQ(hull->DyingCountdowns[0], 40);
  EXPECT_EQ(hull->PowerDemand, 7u);
  EXPECT_EQ(hull->EmissionCountdown, 1);
  // The hull alone sees 3000 and the turret 5000; the unit keeps the larger value and not the sum.
  EXPECT_EQ(units[0].SightRange, 5000u);  // raised to the turret's
  EXPECT_EQ(units[0].RadarRange, 900u);
  EXPECT_EQ(turret->Unit, &units[0]);
  // The neutral player's modules are not pickable.
  EXPECT_EQ(Build(1, 50, 0)->Object->Flags & OBJECT_PICKABLE, 0u);
}

TEST_F(ModuleTreeTest, ASlotLeftByAnotherModuleIsClearedFirst) {
  // A null Object is what marks a slot as free, so creation takes this one first, and whatever
  // else it holds must not leak into the new module.
  std::memset(static_cast<void*>(&ModulePool[0]), 0x5A, sizeof(ModuleInstance));
  ModulePool[0].Object = nullptr;  // free, but full of a temporary unit's state
  const Result<ModuleInstance*> created = CreateModuleInstance(nullptr, nullptr, &units[0], 101, &view);
  ASSERT_TRUE(created.Ok());
  ASSERT_EQ(created.value, &ModulePool[0]);
  EXPECT_EQ(created.value->KindState[5], 0u);
  EXPECT_EQ(created.value->ResearchTechnology, 0u);
  EXPECT_EQ(created.value->SmokeCountdown, 0);
  EXPECT_EQ(created.value->Flags, 0u);
  EXPECT_EQ(CreateModuleInstance(nullptr, nullptr, &units[0], 999, &view).error, ERROR_MODULE_TYPE_UNKNOWN);
}

TEST_F(ModuleTreeTest, AMissingPointSkipsItsChildAndTheNextKeepsItsIndex) {
  ModuleInstance* root = Build(0, 51, 1);
  ASSERT_EQ(root->ChildCount, 2u);
  EXPECT_EQ(root->Slots[0].NodeIndex, 0u);
  // A slot's place and its attachment index are separate: the missing point 1 uses up no slot, so
  // slot 1 belongs to attachment 2.
  EXPECT_EQ(root->Slots[1].NodeIndex, 2u);
  ASSERT_NE(root->Slots[1].Module, nullptr);
  EXPECT_EQ(root->Object->Attachments[2], root->Slots[1].Module->Object);
  EXPECT_EQ(root->Object->Attachments[1], nullptr);
  EXPECT_EQ(root->Slots[1].Module->Object->AttachmentOffset.x, 3);
  // Rebuilt after a load, slot 1 finds the same point.
  const ModelPoint* point = root->Slots[1].AttachmentPoint;
  ASSERT_TRUE(ModulePoolFromSaveForm(&view, Save().data(), MODULE_SAVE_SIZE).Ok());
  EXPECT_EQ(root->ChildCount, 2u);
  EXPECT_EQ(root->Slots[1].AttachmentPoint, point);
  EXPECT_EQ(root->Slots[1].NodeIndex, 2u);
  // A slot index past the slots does nothing.
  const Result<ModuleInstance*> past = CreateChildModule(nullptr, nullptr, 2, 101, root, &view);
  EXPECT_TRUE(past.Ok());
  EXPECT_EQ(past.value, nullptr);
}

TEST_F(ModuleTreeTest, ASeventhAttachmentIsIgnored) {
  const Result<ModuleInstance*> created = CreateModuleInstance(nullptr, nullptr, &units[0], 103, &view);
  ASSERT_TRUE(created.Ok());
  // The five plain attachments fill slots 0 to 4. The part occupies attachment 5 of the body but
  // no slot, and its first attachment takes the last slot.
  EXPECT_EQ(created.value->ChildCount, MODULE_CHILD_SLOTS);
  EXPECT_EQ(created.value->Slots[4].NodeIndex, 4u);
  // The sixth slot is the part's first attachment; its second finds no slot.
  EXPECT_EQ(created.value->Slots[5].NodeIndex, 0u);
  EXPECT_EQ(created.value->Slots[5].ParentObject, created.value->Object->Attachments[5]);
}

TEST_F(ModuleTreeTest, DestroyingFreesTheObjectsAndEveryReference) {
  ModuleInstance* tank = Build(0, 50, 1);
  ModuleInstance* other = Build(1, 50, 2);
  // Puts the root on the visible list, so that destroying it later also proves that it is
  // unlinked.
  LinkWorldObject(other->Object);
  // A reference from one unit into another, which destroying the turret must find and clear
  // although the two trees are not connected.
  other->Slots[0].Module->Contact = tank->Slots[0].Module;
  ASSERT_EQ(ObjectsInUse(), 4u);

  ModuleInstance* turret = tank->Slots[0].Module;
  // Destroying a child frees its own branch alone: four objects become three, and the hull stays
  // in place.
  DestroyModuleTree(&view, turret);
  EXPECT_EQ(ObjectsInUse(), 3u);
  EXPECT_EQ(tank->Slots[0].Module, nullptr);
  EXPECT_EQ(tank->Object->Attachments[0], nullptr);
  EXPECT_EQ(other->Slots[0].Module->Contact, nullptr);
  EXPECT_EQ(turret->Object, nullptr);  // the slot is free

  // Destroying the root takes its turret along, so three objects become one and the unit no longer
  // refers to a module.
  DestroyModuleTree(&view, other);
  EXPECT_EQ(ObjectsInUse(), 1u);
  EXPECT_EQ(units[1].RootModule, 0u);
  EXPECT_EQ(view.VisibleList, nullptr);
  EXPECT_EQ(units[0].RootModule, ModuleReference(tank));
}

TEST_F(ModuleTreeTest, SaveAndLoadGiveTheSamePool) {
  ModuleInstance* tank = Build(0, 50, 1);
  ModuleInstance* scout = Build(3, 51, 2);
  tank->HitPoints = 123;
  tank->Flags = MODULE_UNPOWERED | MODULE_RESEARCHING;
  tank->KindState[7] = 0xABCD;
  scout->Contact = tank;
  // A module that names itself must survive the round trip as well as a link to another module.
  scout->DestroyedMarker = scout;
  scout->Slots[0].Module->ResearchProgress = 55;
  const std::vector<uint8_t> before = PoolImage();
  const std::vector<uint8_t> saved = Save();
  // Free slots are zero; the type travels as its id, references as slots.
  const uint8_t* free = saved.data() + 10 * MODULE_SAVE_RECORD_SIZE;
  EXPECT_TRUE(std::all_of(free, saved.data() + MODULE_SAVE_SIZE, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(ReadU32(saved.data() + MS_TYPE), 100u);
  // Units are saved as index plus one, so unit 0 is stored as 1.
  EXPECT_EQ(ReadU32(saved.data() + MS_UNIT), 1u);
  EXPECT_EQ(ReadU32(saved.data() + MS_CHILD_SLOTS + MS_SLOT_POINT), 0u);  // no host address
  ASSERT_TRUE(ModulePoolFromSaveForm(&view, saved.data(), uint32_t(saved.size())).Ok());
  EXPECT_EQ(PoolImage(), before);
  EXPECT_EQ(Save(), saved);
}

TEST_F(ModuleTreeTest, ADamagedSaveFailsAndLeavesThePool) {
  Build(0, 50, 1);
  Build(1, 51, 1);
  const std::vector<uint8_t> good = Save();
  const std::vector<uint8_t> before = PoolImage();
  // Slot 0 is the first hull, slot 1 its turret, and slots 2 to 4 belong to the second unit.
  const uint32_t second = 1 * MODULE_SAVE_RECORD_SIZE;  // the turret of the first unit
  struct Case {
    const char* what;
    uint32_t offset;
    uint32_t value;
  };
  // References are one-based, so with 256 objects 257 is the first bad value. Contact 100 means
  // slot 99, which is free. Value 1 in the first record names that record itself, and value 2 in
  // the third record claims the turret that the first hull already holds.
  const Case cases[] = {
      {"object past the pool", MS_OBJECT, 257},
      {"unit past the pool", MS_UNIT, UNIT_POOL_CAPACITY + 1},
      {"seven children", MS_CHILD_COUNT, 7},
      {"contact names a free slot", second + MS_CONTACT, 100},
      {"destroyed marker past the pool", MS_DESTROYED_MARKER, MODULE_POOL_CAPACITY + 1},
      {"child names a free slot", MS_CHILD_SLOTS + MS_SLOT_MODULE, 99},
      {"parent object past the pool", MS_CHILD_SLOTS + MS_SLOT_PARENT_OBJECT, 1000},
      {"a module its own child", MS_CHILD_SLOTS + MS_SLOT_MODULE, 1},
      {"a child in two slots", 2 * MODULE_SAVE_RECORD_SIZE + MS_CHILD_SLOTS + MS_SLOT_MODULE, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    WriteU32(bad.data() + c.offset, c.value);
    EXPECT_EQ(ModulePoolFromSaveForm(&view, bad.data(), uint32_t(bad.size())).error, ERROR_FILE_READ) << c.what;
    // The pool must be untouched after each failure, so a load has to check the whole save before
    // it changes anything.
    EXPECT_EQ(PoolImage(), before) << c.what;
  }
  // One byte short is refused as well, even though the contents are good.
  EXPECT_EQ(ModulePoolFromSaveForm(&view, good.data(), MODULE_SAVE_SIZE - 1).error, ERROR_FILE_READ);
  EXPECT_EQ(PoolImage(), before);
}

TEST_F(ModuleTreeTest, AModuleWhoseTypeIsGoneIsFreedWithItsObjectsAndReferences) {
  ModuleInstance* tank = Build(0, 50, 1);
  ModuleInstance* scout = Build(1, 51, 1);
  scout->Contact = tank->Slots[0].Module;
  const std::vector<uint8_t> saved = Save();
  // The turret type is no longer registered.
  ModuleType* turretType = &ModuleTypeTable[1];
  ASSERT_EQ(turretType->Id, 101u);
  // A type without its record counts as missing, which stands in for a save made with type files
  // that no longer define it.
  turretType->Record = nullptr;
  // A missing type is not treated as damage: the load succeeds and drops the modules concerned.
  ASSERT_TRUE(ModulePoolFromSaveForm(&view, saved.data(), uint32_t(saved.size())).Ok());
  EXPECT_EQ(tank->Slots[0].Module, nullptr);
  EXPECT_EQ(tank->Object->Attachments[0], nullptr);
  EXPECT_EQ(scout->Slots[0].Module, nullptr);
  EXPECT_EQ(scout->Slots[1].Module, nullptr);
  EXPECT_EQ(scout->Contact, nullptr);
  // Five objects existed before the load: a hull with one turret and a root with two. The three
  // turrets are gone.
  EXPECT_EQ(ObjectsInUse(), 2u);  // the two roots
  EXPECT_EQ(units[0].RootModule, ModuleReference(tank));
  // No slot may stay in use without a type, since a used slot is expected to have one.
  for (uint32_t i = 0; i < MODULE_POOL_CAPACITY; ++i)
    if (ModulePool[i].Object != nullptr) {
      EXPECT_NE(ModulePool[i].Type, nullptr);
    }
}

}  // namespace
