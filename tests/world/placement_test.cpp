#include <vector>

#include "graphics/models.h"
#include "world/damage.h"
#include "world/path_fixture.h"
#include "world/placement.h"
#include "world/sight_sweeps.h"

namespace path_test {
namespace {

enum : uint32_t {
  ARMY_DEPOT = 80,      // kind 10, build radius 8000, radius 1500
  ARMY_HUT = 81,        // kind 10, radius 1000, needs 500 of reach
  ARMY_BUILDER = 82,    // kind 18, build radius 8000, scaffold effect 1
  ARMY_SPAWNER = 83,    // kind 13, exit 3000 ahead
  ARMY_EXTRACT_A = 84,  // kind 14 on resource A
  ARMY_EXTRACT_B = 85,  // kind 14 on resource B
  ARMY_SHED = 86,       // as the hut, ground not flattened (flag 0x20)
};
constexpr uint32_t kRow = 9;
constexpr uint8_t kKnown = 0x09;  // known to the path grid and explored
inline bool EditorOn = false;

class PlacementTest : public PathWorldTest {
 protected:
  void SetUp() override {
    PathWorldTest::SetUp();
    WriteModel("gate", 14, "point 1 5 3000 0 0\n");
    ASSERT_EQ(Load(TypeFileKind::Module,
                   "module 210\n  kind 10\n  shot 1\n  hit-points 100\n  size-class 2\n  build-radius 8000\n"
                   "  tree\n    node gfx\\modelle\\base\n"
                   "module 211\n  kind 10\n  shot 1\n  hit-points 100\n  size-class 0\n  needed-reach 500\n"
                   "  tree\n    node gfx\\modelle\\base\n"
                   "module 212\n  kind 18\n  shot 1\n  hit-points 100\n  size-class 0\n  terrain-class 4\n"
                   "  movement-class 2\n  build-radius 8000\n  parameter-2 1\n  tree\n    node gfx\\modelle\\hull\n"
                   "module 213\n  kind 13\n  shot 1\n  hit-points 100\n  size-class 2\n"
                   "  tree\n    node gfx\\modelle\\gate\n"
                   "module 214\n  kind 14\n  shot 1\n  hit-points 100\n  size-class 0\n  parameter-1 0\n"
                   "  tree\n    node gfx\\modelle\\base\n"
                   "module 215\n  kind 14\n  shot 1\n  hit-points 100\n  size-class 0\n  parameter-1 1\n"
                   "  tree\n    node gfx\\modelle\\base\n"
                   "module 216\n  kind 10\n  shot 1\n  hit-points 100\n  size-class 0\n  flags 0x20\n"
                   "  tree\n    node gfx\\modelle\\base\n")
                  .error,
              0u);
    ASSERT_TRUE(Load(TypeFileKind::Army,
                     "army 80\n  tree\n    place 210\narmy 81\n  tree\n    place 211\n"
                     "army 82\n  tree\n    place 212\narmy 83\n  tree\n    place 213\n"
                     "army 84\n  tree\n    place 214\narmy 85\n  tree\n    place 215\n"
                     "army 86\n  tree\n    place 216\n")
                    .Ok());
    InstallPlacementRoutines();
    savedLinks_ = PlacementLinks;
    EditorOn = false;
    PlacementLinks.EditorMode = [] { return EditorOn; };
    PlacementRefusalCount = 0;
    for (uint32_t r = 0; r < kSide; ++r)
      for (uint32_t c = 0; c < kSide; ++c) Cell(c, r).Visibility[1] = kKnown;
  }
  void TearDown() override {
    PlacementLinks = savedLinks_;
    PathWorldTest::TearDown();
  }
  UnitRecord* At(uint32_t army, uint32_t column, uint32_t player = 1, uint32_t flags = 0) {
    const Result<UnitRecord*> unit =
        CreateUnit(flags, 0, VertexY(kRow), VertexX(column, kRow), player, army, &view);
    EXPECT_TRUE(unit.Ok()) << unit.error;
    return unit.Ok() ? unit.value : nullptr;
  }
  // The army's root-type test at a point on the ground.
  Result<int32_t> Test(uint32_t army, int32_t x, int32_t y, uint32_t flags = 0, int32_t extra = 0,
                       uint32_t player = 1, int32_t angle = 0) {
    const ModuleType* type = ModuleTypeById(FindArmyType(army).value->Root().ModuleId(0));
    return ModuleKindTable.TestPlacement[type->Kind()](flags, extra, angle, 0, y, x, type, player, &view);
  }
  Result<int32_t> TestAt(uint32_t army, uint32_t column, uint32_t flags = 0, int32_t extra = 0, uint32_t player = 1) {
    return Test(army, VertexX(column, kRow), VertexY(kRow), flags, extra, player);
  }

 private:
  PlacementLinkTable savedLinks_{};
};

TEST_F(PlacementTest, BuildReachByDepotsAndBuilders) {
  // The site lies (column - 4) x 2305 from the provider; reach 8000 + extra + 500.
  struct Case {
    uint32_t provider, column, flags;
    int32_t extra;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {
      {ARMY_DEPOT, 7, 0, 0, true, 0},        // 6915 inside
      {ARMY_DEPOT, 8, 0, 0, false, 0},       // 9220 beyond 8500
      {ARMY_DEPOT, 8, 0, 1000, true, 0},     // the extra reach widens it
      {ARMY_DEPOT, 7, 2, 0, true, 0},        // inside the plain radius
      {ARMY_DEPOT, 8, 2, 1000, true, 720},   // 9220 - 8000 - 500
      {ARMY_DEPOT, 7, 1, 0, true, 0},        // flag 1 only drops builders
      {ARMY_BUILDER, 7, 0, 0, true, 0},      // a lone builder gives reach
      {ARMY_BUILDER, 7, 1, 0, false, 0},     // ... but not with flag 1
      {ARMY_BUILDER, 7, 3, 0, false, 0},
  };
  for (const Case& c : cases) {
    UnitRecord* provider = At(c.provider, 4);
    const Result<int32_t> r = TestAt(ARMY_HUT, c.column, c.flags, c.extra);
    EXPECT_EQ(r.Ok(), c.ok) << c.provider << " " << c.column << " " << c.flags;
    if (r.Ok()) {
      EXPECT_EQ(r.value, c.value) << c.column << " " << c.flags;
    }
    DestroyUnit(&view, provider);
  }
  // A destroyed or recycling builder gives none.
  UnitRecord* builder = At(ARMY_BUILDER, 4);
  for (const uint32_t flag : {MODULE_OUT_OF_ACTION, MODULE_RECYCLING}) {
    RootOf(builder)->Flags = flag;
    EXPECT_FALSE(TestAt(ARMY_HUT, 7).Ok());
  }
  RootOf(builder)->Flags = 0;
  // Reach is the player's own: player 2 sees the ground but has no provider.
  for (uint32_t r = 0; r < kSide; ++r)
    for (uint32_t c = 0; c < kSide; ++c) Cell(c, r).Visibility[2] = kKnown;
  EXPECT_FALSE(TestAt(ARMY_HUT, 7, 0, 0, 2).Ok());
  // A temporary depot (a computer player's test) gives reach too.
  UnitRecord* test = At(ARMY_DEPOT, 10, 2, CREATE_UNIT_TEMPORARY);
  EXPECT_TRUE(TestAt(ARMY_HUT, 12, 0, 0, 2).Ok());
  DestroyUnit(&view, test);
}

TEST_F(PlacementTest, FogBlockingAndTheEditor) {
  At(ARMY_DEPOT, 4);
  // Hidden from the player: refused, but the editor lifts fog and reach.
  Cell(7, kRow).Visibility[1] = 0;
  EXPECT_FALSE(TestAt(ARMY_HUT, 7).Ok());
  EXPECT_FALSE(TestAt(ARMY_HUT, 14).Ok());  // out of reach
  EditorOn = true;
  EXPECT_TRUE(TestAt(ARMY_HUT, 7).Ok());
  EXPECT_TRUE(TestAt(ARMY_HUT, 14).Ok());
  EXPECT_TRUE(TestAt(ARMY_HUT, 7, 0, 0, 3).Ok());  // a player with nothing at all
  EXPECT_TRUE(TestAt(ARMY_ROVER, 7, 0, 0, 3).Ok());
  // ... not blocked or unfit ground.
  EXPECT_FALSE(TestAt(ARMY_HUT, 4).Ok());
  Cell(12, kRow).WaterDepth = 500;
  EXPECT_FALSE(TestAt(ARMY_HUT, 12).Ok());
  EditorOn = false;
  Cell(7, kRow).Visibility[1] = kKnown;
  EXPECT_FALSE(TestAt(ARMY_ROVER, 7, 0, 0, 3).Ok());  // fog for vehicles too

  // Obstacles and wrecks never block; a vehicle blocks unless flag 4.
  UnitRecord* tree = At(ARMY_OBSTACLE, 7);
  EXPECT_TRUE(TestAt(ARMY_HUT, 7).Ok());
  DestroyUnit(&view, tree);
  UnitRecord* wreck = At(unit_test::ARMY_WRECK, 7);
  EXPECT_TRUE(TestAt(ARMY_HUT, 7).Ok());
  DestroyUnit(&view, wreck);
  UnitRecord* rover = At(ARMY_ROVER, 7);
  EXPECT_FALSE(TestAt(ARMY_HUT, 7).Ok());
  EXPECT_TRUE(TestAt(ARMY_HUT, 7, PLACEMENT_BUILDINGS_BLOCK).Ok());
  EXPECT_FALSE(TestAt(ARMY_ROVER, 7).Ok());  // vehicles overlap each other
  DestroyUnit(&view, rover);
  EXPECT_TRUE(TestAt(ARMY_ROVER, 7).Ok());
  // A temporary unit (a preview) blocks nothing.
  UnitRecord* preview = At(ARMY_HUT, 7, 1, CREATE_UNIT_TEMPORARY);
  EXPECT_TRUE(TestAt(ARMY_HUT, 7).Ok());
  DestroyUnit(&view, preview);
  // The circles: radii 1500 + 1000 against 2305 overlap; two steps do not.
  EXPECT_FALSE(TestAt(ARMY_HUT, 5).Ok());
  EXPECT_TRUE(TestAt(ARMY_HUT, 6).Ok());
}

TEST_F(PlacementTest, ASpawnersExitKeepsItsAreaFree) {
  UnitRecord* spawner = At(ARMY_SPAWNER, 9);
  const WorldObject* o = RootObject(spawner);
  const Vector3 exit = TransformModelPoint(FindModelPointEntry(1, 5, o->Model), o);
  ASSERT_NE(exit.x, X(spawner));
  // Edge at radius + 0xC00 from the exit: accepted; one nearer: refused, counted.
  const int32_t edge = 1000 + SPAWNER_EXIT_RADIUS;
  EXPECT_FALSE(IsSiteBlocked(0, 1000, exit.y - edge, exit.x, &view));
  EXPECT_EQ(PlacementRefusalCount, 0u);
  EXPECT_TRUE(IsSiteBlocked(0, 1000, exit.y - edge + 1, exit.x, &view));
  EXPECT_EQ(PlacementRefusalCount, 1u);
  EXPECT_TRUE(IsSpawnerExitNear(1000, exit.y - edge + 1, exit.x, RootOf(spawner)));
  EXPECT_FALSE(IsSpawnerExitNear(1000, exit.y - edge, exit.x, RootOf(spawner)));
  EXPECT_TRUE(IsStandBlockedByRadius(nullptr, exit.y - edge + 2, exit.x, 1000, &view));  // radius + 1
  EXPECT_FALSE(IsStandBlockedByRadius(o, exit.y - edge + 2, exit.x, 1000, &view));       // its own object

  // A new spawner's exit, turned by its angle, must find free ground.
  const int32_t dx = exit.x - X(spawner), dy = exit.y - Y(spawner);
  DestroyUnit(&view, spawner);
  ASSERT_TRUE(CreateUnit(0, 0, VertexY(kRow + 3), VertexX(5, kRow + 3), 1, ARMY_DEPOT, &view).Ok());
  const int32_t sx = VertexX(5, kRow), sy = VertexY(kRow);
  EXPECT_TRUE(Test(ARMY_SPAWNER, sx, sy).Ok());
  UnitRecord* hut = nullptr;
  {
    const Result<UnitRecord*> made = CreateUnit(0, 0, sy + dy, sx + dx, 1, ARMY_HUT, &view);
    ASSERT_TRUE(made.Ok());
    hut = made.value;
  }
  PlacementRefusalCount = 0;
  EXPECT_FALSE(Test(ARMY_SPAWNER, sx, sy).Ok());
  EXPECT_GE(PlacementRefusalCount, 1u);
  EXPECT_TRUE(Test(ARMY_SPAWNER, sx, sy, 0, 0, 1, 0x8000).Ok());  // turned away from the hut
  DestroyUnit(&view, hut);
}

TEST_F(PlacementTest, AnExtractorNeedsItsResource) {
  At(ARMY_DEPOT, 4);
  Cell(7, kRow).Flags |= CELL_RESOURCE_A;
  Cell(8, kRow).Flags |= CELL_RESOURCE_B;
  struct Case {
    uint32_t army, column;
    bool ok;
  };
  for (const Case& c : {Case{ARMY_EXTRACT_A, 7, true}, Case{ARMY_EXTRACT_B, 7, false}, Case{ARMY_EXTRACT_A, 8, false},
                        Case{ARMY_EXTRACT_B, 8, true}, Case{ARMY_EXTRACT_A, 6, false}, Case{ARMY_EXTRACT_B, 6, false}}) {
    PlacementRefusalCount = 0;
    EXPECT_EQ(TestAt(c.army, c.column, 0, 5000).Ok(), c.ok) << c.army << " " << c.column;
    EXPECT_EQ(PlacementRefusalCount, c.ok ? 0u : 1u);
  }
  // Standing: the same at its own point.
  UnitRecord* extractor = At(ARMY_EXTRACT_A, 7);
  EXPECT_TRUE(TestUnitStandHere(extractor, &view));
  Cell(7, kRow).Flags &= ~CELL_RESOURCE_A;
  EXPECT_FALSE(TestUnitStandHere(extractor, &view));
}

TEST_F(PlacementTest, StandTestsOfBuildingsAndVehicles) {
  UnitRecord* depot = At(ARMY_DEPOT, 4);
  UnitRecord* hut = At(ARMY_HUT, 7);
  EXPECT_TRUE(TestUnitStandHere(hut, &view));
  EXPECT_TRUE(TestUnitStandHere(depot, &view));  // its own reach
  MoveObject(hut, X(depot) + 2000, Y(depot));
  UpdateObjectBandMasks(RootObject(hut), 1000);
  EXPECT_FALSE(TestUnitStandHere(hut, &view));  // on the depot
  MoveObject(hut, VertexX(12, kRow), VertexY(kRow));
  UpdateObjectBandMasks(RootObject(hut), 1000);
  EXPECT_FALSE(TestUnitStandHere(hut, &view));  // out of reach
  EditorOn = true;
  EXPECT_TRUE(TestUnitStandHere(hut, &view));
  EditorOn = false;

  UnitRecord* rover = At(ARMY_ROVER, 10);
  Build();
  EXPECT_TRUE(TestUnitStandHere(rover, &view));
  Cell(10, kRow).Visibility[1] = 0;
  EXPECT_FALSE(TestUnitStandHere(rover, &view));
  Cell(10, kRow).Visibility[1] = kKnown;
  UnitRecord* other = At(ARMY_ROVER, 10);
  EXPECT_FALSE(TestUnitStandHere(rover, &view));
  RootOf(rover)->Contact = RootOf(other);  // contact pairs pass
  EXPECT_TRUE(TestUnitStandHere(rover, &view));
}

TEST_F(PlacementTest, ThePlacedHookCrushesFlattensAndUsesUpALoneBuilder) {
  UnitRecord* builder = At(ARMY_BUILDER, 4);
  // Touching: within the sum of both radius copies (1000 + 1000; the wreck has none).
  const int32_t hx = VertexX(7, kRow), hy = VertexY(kRow);
  UnitRecord* near = CreateUnit(0, 0, hy, hx + 1999, 1, ARMY_OBSTACLE, &view).value;
  UnitRecord* wreck = CreateUnit(0, 0, hy + 999, hx, 0, unit_test::ARMY_WRECK, &view).value;
  UnitRecord* far = CreateUnit(0, 0, hy, hx - 2000, 1, ARMY_OBSTACLE, &view).value;
  ASSERT_TRUE(near != nullptr && wreck != nullptr && far != nullptr);
  // Raised ground around the site, within the land test's tolerance.
  for (const uint32_t c : {6u, 8u}) Cell(c, kRow).GroundHeight = 600;
  UnitRecord* hut = At(ARMY_HUT, 7);
  RunOnPlacedHook(hut, &view);
  EXPECT_EQ(RootOf(near)->HitPoints, 0);  // destroyed
  EXPECT_NE(RootOf(near)->Flags & MODULE_OUT_OF_ACTION, 0u);
  EXPECT_NE(RootOf(wreck)->Flags & MODULE_OUT_OF_ACTION, 0u);
  EXPECT_EQ(RootOf(far)->Flags & MODULE_OUT_OF_ACTION, 0u);
  // 1000 radius flattens the two raised neighbours to the site's ground.
  const int32_t ground = RootObject(hut)->Transform.t[2] - RootObject(hut)->Model->BaseHeight;
  EXPECT_LT(ground, 600);
  EXPECT_EQ(Cell(6, kRow).GroundHeight, ground);
  EXPECT_EQ(Cell(8, kRow).GroundHeight, ground);
  // The builder alone made it possible: flagged destroyed, its scaffold started on it.
  EXPECT_NE(RootOf(builder)->Flags & MODULE_OUT_OF_ACTION, 0u);
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0].referenceKind, 3u);
  EXPECT_EQ(effects[0].reference, builder);
  EXPECT_NE(effects[0].type, nullptr);

  // A second building: the used-up builder counts no more.
  effects.clear();
  RunOnPlacedHook(At(ARMY_HUT, 6), &view);
  EXPECT_TRUE(effects.empty());
}

TEST_F(PlacementTest, NoHookWorkInTheEditorForTemporariesOrBesideADepot) {
  UnitRecord* builder = At(ARMY_BUILDER, 4);
  At(ARMY_DEPOT, 10);
  UnitRecord* tree = CreateUnit(0, 0, VertexY(kRow), VertexX(7, kRow) + 1500, 1, ARMY_OBSTACLE, &view).value;
  Cell(6, kRow).GroundHeight = 600;
  UnitRecord* preview = At(ARMY_HUT, 7, 1, CREATE_UNIT_TEMPORARY);
  RunOnPlacedHook(preview, &view);
  EXPECT_EQ(RootOf(tree)->Flags & MODULE_OUT_OF_ACTION, 0u);
  EXPECT_EQ(Cell(6, kRow).GroundHeight, 600);
  DestroyUnit(&view, preview);
  EditorOn = true;
  RunOnPlacedHook(At(ARMY_HUT, 7), &view);
  EditorOn = false;
  EXPECT_EQ(RootOf(tree)->Flags & MODULE_OUT_OF_ACTION, 0u);  // the editor crushes nothing
  EXPECT_LT(Cell(6, kRow).GroundHeight, 600);                 // but levels the ground
  // The depot also reaches: the builder stays.
  EXPECT_EQ(RootOf(builder)->Flags & MODULE_OUT_OF_ACTION, 0u);
  EXPECT_TRUE(effects.empty());
  // Flag 0x20: no flattening.
  Cell(13, kRow).GroundHeight = 600;
  RunOnPlacedHook(At(ARMY_SHED, 12), &view);
  EXPECT_EQ(Cell(13, kRow).GroundHeight, 600);
}

TEST_F(PlacementTest, AVehiclesSoftFootprintIsClearedWhereItWasStamped) {
  UnitRecord* rover = At(ARMY_ROVER, 7);
  ModuleInstance* root = RootOf(rover);
  const GridCellPoint before = CellOf(rover);
  ModuleKindTable.OccupyGrid[root->Type->Kind()](root);
  EXPECT_NE(Flags(before.row, before.column) & 0x00FF0000, 0u);
  MoveObject(rover, VertexX(11, kRow), VertexY(kRow));
  ModuleKindTable.VacateGrid[root->Type->Kind()](root);
  EXPECT_EQ(Flags(before.row, before.column) & 0x00FF0000, 0u);
}

}  // namespace
}  // namespace path_test
