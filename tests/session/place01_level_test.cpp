// The placement level place01 in-process: the placement list's and the map
// view's commands take and place a bought building; fog and reach refuse a
// site and the editor accepts it; the first building beside the trees crushes
// them, levels its ground and uses up the lone builder, whose scaffold turns it
// into its depot; the placement preview's tests change no shared state.
#include <gtest/gtest.h>

#include "graphics/models.h"
#include "session/game_command.h"
#include "session/state_hash.h"
#include "support/level_start.h"
#include "world/army_types.h"
#include "world/drives.h"
#include "world/effects.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/path_grid.h"
#include "world/placement.h"
#include "world/terrain_queries.h"

namespace {

int32_t VertexX(int32_t column, int32_t row) { return column * FIELD_COLUMN_STEP + row * FIELD_ROW_SHIFT; }
int32_t VertexY(int32_t row) { return -row * FIELD_ROW_STEP; }
constexpr uint32_t ARMY_BUILDER = 0x018, ARMY_TREE = 0x0F1, ARMY_PLANT = 0x136, ARMY_FACTORY = 0x12D;

class Place01Level : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallTerrainQueries();
    InstallArmyTypeLinks();
    savedKinds_ = ModuleKindTable;
    InstallDriveRoutines();
    InstallPlacementRoutines();
    InstallEffectRoutines();
    level = test_support::StartTestLevelWithPlayers("place01", 1);
    ASSERT_TRUE(level.ok);
    view = level.view;
    // The level start does not load the effect graphics yet.
    if (EffectPool == nullptr) {
      ASSERT_EQ(LoadEffectGraphics(u"gfx\\effekt").error, 0u);
      ownEffects_ = true;
    }
    ASSERT_TRUE(ResolveEffectReferences().Ok());
    ASSERT_TRUE(AllocPathGrids(view->Field).Ok());
    BuildStaticPassability(view);
    RebuildDynamicOccupancy(view->VisibleList);
  }
  void TearDown() override {
    GameFlags = 0;
    for (uint32_t i = 0; UnitPool != nullptr && i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0) DestroyUnit(view, &UnitPool[i]);
    if (ownEffects_) FreeEffectGraphics();
    UnloadLevel(view);
    ModuleKindTable = savedKinds_;
  }
  static uint32_t Count(uint32_t army, uint32_t player) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i)
      n += UnitPool[i].Object != 0 && UnitPool[i].ArmyId == army && UnitPool[i].Player == player;
    return n;
  }
  static UnitRecord* First(uint32_t army) {
    for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i)
      if (UnitPool[i].Object != 0 && UnitPool[i].ArmyId == army) return &UnitPool[i];
    return nullptr;
  }
  static const WorldObject* Body(const UnitRecord* u) { return ModuleAt(u->RootModule)->Object; }
  // What the placement list's button and the map view's press post.
  static void Take(uint32_t army) {
    PlayerRecord& record = PlayerRecords[1];
    record.PlacementList[record.PlacementCount++] = PlayerLinks.FindArmyType(army);
    IssueCommand(1, army, 0, CMD_TAKE_PLACEMENT_ITEM);
  }
  static void Place(int32_t x, int32_t y) { IssueCommand(uint32_t(x), uint32_t(y), 0, CMD_PLACE_HELD_ITEM); }
  static void Fog(uint32_t column, uint32_t row) {
    FieldCellAt(EconomyLinks.MapView()->Field, column, row).Visibility[1] = 0;
  }

  test_support::StartedLevel level;
  WorldView* view = nullptr;

 private:
  ModuleKindRoutines savedKinds_{};
  bool ownEffects_ = false;
};

TEST_F(Place01Level, FogReachTheEditorAndTheBuildersFirstBuilding) {
  ASSERT_EQ(Count(ARMY_BUILDER, 1), 1u);
  const uint32_t trees = Count(ARMY_TREE, 0);
  ASSERT_EQ(trees, 8u);
  UnitRecord* builder = First(ARMY_BUILDER);

  // In reach but hidden: refused, the item stays held.
  Fog(19, 17);
  Take(ARMY_PLANT);
  EXPECT_NE(GameFlags & GAME_ITEM_HELD, 0u);
  Place(VertexX(19, 17), VertexY(17));
  EXPECT_EQ(Count(ARMY_PLANT, 1), 0u);
  // Seen but beyond the builder's reach: refused.
  Place(VertexX(30, 20), VertexY(20));
  EXPECT_EQ(Count(ARMY_PLANT, 1), 0u);
  EXPECT_NE(GameFlags & GAME_ITEM_HELD, 0u);
  // The editor places anywhere on fit ground; the builder is not needed.
  GameFlags |= GAME_EDITOR;
  Place(VertexX(30, 20), VertexY(20));
  EXPECT_EQ(Count(ARMY_PLANT, 1), 1u);
  EXPECT_EQ(GameFlags & GAME_ITEM_HELD, 0u);
  GameFlags &= ~GAME_EDITOR;
  EXPECT_EQ(ModuleAt(builder->RootModule)->Flags & MODULE_OUT_OF_ACTION, 0u);

  // The preview's tests, a hundred frames of them, change no shared state.
  const uint64_t before = ComputeStateHash();
  for (int32_t i = 0; i < 100; ++i) {
    const int32_t x = VertexX(10 + i % 20, 20), y = VertexY(10 + i / 10);
    (void)FindPlacementNear(0, 0, y, x, ARMY_PLANT, 1, view);
  }
  EXPECT_EQ(ComputeStateHash(), before);

  // Beside the trees on the rise, 1000 east of vertex (21, 20).
  const int32_t sx = VertexX(21, 20) + 1000, sy = VertexY(20);
  FieldMap* field = view->Field;
  uint32_t column = 0, row = 0;
  ASSERT_TRUE(FindNearestVertexIndex(field, sx, sy, column, row));
  const int32_t heightBefore = FieldCellAt(field, column, row).GroundHeight;
  const uint32_t placedBefore = PlayerRecords[1].BuildingsPlaced;
  Take(ARMY_PLANT);
  Place(sx, sy);
  ASSERT_EQ(Count(ARMY_PLANT, 1), 2u);
  EXPECT_EQ(PlayerRecords[1].BuildingsPlaced, placedBefore + 1);
  // Levelled to the plant's ground (interpolated on the slope).
  const UnitRecord* plant = nullptr;
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i)
    if (UnitPool[i].Object != 0 && UnitPool[i].ArmyId == ARMY_PLANT && Body(&UnitPool[i])->Transform.t[0] == sx)
      plant = &UnitPool[i];
  ASSERT_NE(plant, nullptr);
  const WorldObject* body = Body(plant);
  const int32_t ground = body->Transform.t[2] - (body->Model != nullptr ? body->Model->BaseHeight : 0);
  EXPECT_NE(heightBefore, ground);
  EXPECT_EQ(FieldCellAt(field, column, row).GroundHeight, ground);
  // The touching trees are down; the builder is used up, its scaffold on it.
  uint32_t down = 0;
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) {
    const UnitRecord& u = UnitPool[i];
    if (u.Object != 0 && u.ArmyId == ARMY_TREE) down += ModuleAt(u.RootModule)->HitPoints <= 0;
  }
  EXPECT_EQ(down, 4u);
  EXPECT_NE(ModuleAt(builder->RootModule)->Flags & MODULE_OUT_OF_ACTION, 0u);
  bool scaffold = false;
  for (uint32_t i = 0; i < EFFECT_POOL_CAPACITY; ++i)
    scaffold = scaffold || (EffectPool[i].Object != 0 && EffectPool[i].ReferenceKind == EFFECT_REFERENCE_UNIT &&
                            EffectPool[i].Reference == UnitReference(builder));
  EXPECT_TRUE(scaffold);

  // The scaffold plays out: the builder becomes its depot, the trees tip and go.
  for (uint32_t s = 0; s < 3000 && (Count(ARMY_BUILDER, 1) != 0 || Count(ARMY_TREE, 0) != trees - 4); ++s)
    test_support::RunOneStep();
  EXPECT_EQ(Count(ARMY_BUILDER, 1), 0u);
  EXPECT_EQ(Count(ARMY_FACTORY, 1), 1u);
  EXPECT_EQ(Count(ARMY_TREE, 0), trees - 4);
}

}  // namespace
