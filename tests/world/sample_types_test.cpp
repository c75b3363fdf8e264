/*
 * Loads the type files of the game folder and builds the module tree of each army found in them.
 * Effects come first, then shots, modules and armies, because the later kinds refer to the earlier
 * ones. The loaded file blocks stay allocated until the type tables have been cleared.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "resources/resource_files.h"
#include "support/arena.h"
#include "world/shots.h"
#include "world/type_fixture.h"
#include "world/world_objects.h"

namespace {

// The type files of the game folder load in the level's order and every army
// builds its whole module tree.
class SampleTypesTest : public test_support::ArenaTest {
 protected:
  void SetUp() override {
    ArenaTest::SetUp();
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(VOSTRAK_GAME_DIR);
    InitKernelServices();
    test_support::ClearTypeTables();
  }
  void TearDown() override {
    // The tables go before the file blocks, so no type is left that could lead into freed memory.
    test_support::ClearTypeTables();
    for (void* block : files_) FreeBlock(block);
    UnitPool = nullptr;
    std::filesystem::current_path(saved_);
    ArenaTest::TearDown();
  }
  Status Load(const char16_t* name, Status (*loader)(const TypeFileImage&, const char16_t*)) {
    char16_t path[FILE_PATH_UNITS] = {};
    // The buffer starts zeroed and the copy stops one unit short of its end, so the path is
    // terminated even if the name is too long.
    std::u16string(name).copy(path, FILE_PATH_UNITS - 1);
    const Result<LoadedFile> file = LoadFileAllocSized(path);
    if (file.Failed()) return file;
    // Noted before the loader runs, so the block is freed even when its content is refused.
    files_.push_back(file.value.data);
    return loader({static_cast<uint8_t*>(file.value.data), file.value.size}, name);
  }

  std::vector<void*> files_;
  std::filesystem::path saved_;
};

TEST_F(SampleTypesTest, TheSampleTypesLoadAndEveryArmyBuildsItsTree) {
  ASSERT_EQ(Load(u"typen\\effekte.eff", LoadEffectTypes).error, 0u);
  ASSERT_EQ(Load(u"typen\\schuesse.sht", LoadShotTypes).error, 0u);
  // One shot of every flight class, each a crater painter only of real variants.
  for (uint32_t id = 1; id <= 8; ++id) EXPECT_TRUE(FindShotType(id).Ok()) << id;
  EXPECT_TRUE(ValidateShotDamageTables(nullptr).Ok());
  ASSERT_EQ(Load(u"typen\\module.mdl", LoadModuleTypes).error, 0u);
  ASSERT_EQ(Load(u"typen\\armeen.arm", LoadArmyTypes).error, 0u);
  for (const uint32_t id : {0x010u, 0x011u, 0x12Du, 0x136u, 0x14Au, 0x14Bu, 0x154u, 0x1B0u, 0x0F1u, 0x1B2u, 0x0F0u, 0x0F2u, 0x0F4u, 0x180u})
    EXPECT_TRUE(FindArmyType(id).Ok()) << id;

  std::vector<WorldObject> objects(1024);
  WorldView view{};
  SetViewObjectPool(&view, objects.data(), uint32_t(objects.size()));
  std::vector<UnitRecord> units(UNIT_POOL_CAPACITY);
  // Points into a local vector, which is why TearDown sets the pool to null.
  UnitPool = units.data();
  ASSERT_TRUE(AllocModulePool().Ok());
  uint32_t index = 0;
  for (const ArmyType& army : ArmyTypeTable) {
    // Table places without a record hold no army.
    if (army.Record == nullptr) continue;
    UnitRecord* unit = &units[index++];
    unit->Player = 1;
    const Result<ModuleInstance*> root =
        CreateModuleInstance(nullptr, nullptr, unit, PickBestResearchedModuleId(1, army.Root()), &view);
    ASSERT_TRUE(root.Ok()) << army.Id;
    ASSERT_TRUE(CreateChildModules(1, nullptr, nullptr, root.value, army.Root(), &view).Ok()) << army.Id;
    EXPECT_NE(root.value->Object, nullptr) << army.Id;
    const ArmyNode place = army.Root();
    // Children have to sit in the slots in the order of the army's nodes, each with its object
    // attached to the root's object.
    for (uint32_t i = 0; i < place.ChildCount(); ++i) {
      ASSERT_LT(i, root.value->ChildCount) << army.Id;
      const ModuleInstance* child = root.value->Slots[i].Module;
      ASSERT_NE(child, nullptr) << army.Id;
      EXPECT_EQ(child->Object->Parent, root.value->Object) << army.Id;
    }
  }
  const ArmyType* tank = FindArmyType(0x011).value;
  // The stored cost is one total, 3200 + 800 = 4000. The power demand is summed in the same way to
  // 48.
  EXPECT_EQ(tank->Word(AT_COST), 3200u + 800u);
  EXPECT_EQ(ArmyPowerDemand(1, FindArmyType(0x154).value), 32u + 16u);
}

}  // namespace
