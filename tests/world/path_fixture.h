// A world for the path grid, search, orders and drives: the unit fixture on a
// 19 x 19 field of flat dry land known to player 1, with the path grids
// allocated and movers of the three terrain groups.
#pragma once

#include "world/drives.h"
#include "world/path_grid.h"
#include "world/path_search.h"
#include "world/player_economy.h"
#include "world/unit_orders.h"
#include "world/unit_fixture.h"

namespace path_test {

// Army n places module n + 130 in the texts SetUp loads, so 70 uses module 200 and 75 uses module
// 205. A new entry needs a module block and an army block there.
enum : uint32_t {
  ARMY_ROVER = 70,     // kind 1, size 0, land (terrain 4)
  ARMY_BLOCK = 71,     // kind 10 building, size 0 (radius 1000)
  ARMY_BOAT = 72,      // kind 19, terrain 0, naval
  ARMY_HOVER = 73,     // kind 1, terrain 1, amphibious
  ARMY_HEAVY = 74,     // kind 2, size 7
  ARMY_OBSTACLE = 75,  // kind 0, size 0
};
// Cells per side of the field. The path grid is four times as fine, 4 x 19 = 76 cells a side, so
// field and path coordinates must not be mixed.
constexpr uint32_t kSide = 19;
constexpr uint32_t kLevel = 0x4000u << 16;  // normal elevation of level ground
// Global because the MapView hook is a plain function pointer, and its lambda cannot capture the
// fixture's view.
inline WorldView* CurrentView = nullptr;

class PathWorldTest : public unit_test::UnitWorldTest {
 protected:
  void SetUp() override {
    UnitWorldTest::SetUp();
    // One zeroed block holds the header and its 361 cells. The zeros matter: border flags are
    // or-ed in below, and the other players' visibility stays 0.
    fieldBytes.assign(sizeof(FieldMap) + kSide * kSide * sizeof(FieldCell), 0);
    Field()->Tag = TAG_FLD;
    Field()->Width = kSide;
    Field()->Height = kSide;
    view.Field = Field();
    for (uint32_t r = 0; r < kSide; ++r)
      for (uint32_t c = 0; c < kSide; ++c) {
        FieldCell& cell = Cell(c, r);
        // Minus 100 lies under the 500 from which water closes land, and it closes the field to
        // naval class 0.
        cell.WaterDepth = -100;
        cell.GroundNormal = kLevel;
        cell.WaterNormal = kLevel;
        cell.Visibility[1] = 0x01;
        if (r == 0) cell.Flags |= CELL_BORDER_FIRST_ROW;
        if (c == 0) cell.Flags |= CELL_BORDER_FIRST_COLUMN;
        if (r == kSide - 1) cell.Flags |= CELL_BORDER_LAST_ROW;
        if (c == kSide - 1) cell.Flags |= CELL_BORDER_LAST_COLUMN;
      }
    ASSERT_EQ(Load(TypeFileKind::Module,
                   "module 200\n  kind 1\n  shot 1\n  hit-points 100\n  size-class 0\n  terrain-class 4\n"
                   "  movement-class 2\n  speed 40\n  acceleration 10\n  turn-rate 0x400\n  turn-acceleration 0x100\n"
                   "  parameter-1 0x800\n  parameter-2 0x2000\n  parameter-3 0x400\n  water-damage 128\n"
                   "  tree\n    node gfx\\modelle\\hull\n"
                   "module 205\n  kind 0\n  shot 1\n  hit-points 100\n  size-class 0\n  tree\n    node gfx\\modelle\\base\n"
                   "module 201\n  kind 10\n  shot 1\n  hit-points 100\n  size-class 0\n"
                   "  tree\n    node gfx\\modelle\\base\n"
                   "module 202\n  kind 19\n  shot 1\n  hit-points 100\n  size-class 0\n  terrain-class 0\n"
                   "  movement-class 1\n  speed 40\n  acceleration 10\n  turn-rate 0x400\n  turn-acceleration 0x100\n"
                   "  parameter-1 0x800\n  parameter-2 0x2000\n  parameter-3 0x400\n  tree\n    node gfx\\modelle\\hull\n"
                   "module 203\n  kind 1\n  shot 1\n  hit-points 100\n  size-class 0\n  terrain-class 1\n"
                   "  movement-class 4\n  speed 40\n  acceleration 10\n  turn-rate 0x400\n  turn-acceleration 0x100\n"
                   "  parameter-1 0x800\n  parameter-2 0x2000\n  parameter-3 0x400\n  tree\n    node gfx\\modelle\\hull\n"
                   "module 204\n  kind 2\n  shot 1\n  hit-points 100\n  size-class 7\n  terrain-class 4\n"
                   "  movement-class 2\n  speed 40\n  acceleration 10\n  tree\n    node gfx\\modelle\\hull\n")
                  .error,
              0u);
    ASSERT_TRUE(Load(TypeFileKind::Army,
                     "army 70\n  tree\n    place 200\narmy 71\n  tree\n    place 201\n"
                     "army 72\n  tree\n    place 202\narmy 73\n  tree\n    place 203\n"
                     "army 74\n  tree\n    place 204\narmy 75\n  tree\n    place 205\n")
                    .Ok());
    // Takes the grid's size from the field, so Width and Height must be set by now.
    ASSERT_TRUE(AllocPathGrids(Field()).Ok());
    InstallTerrainQueries();
    // Copied before the drive routines go in; a later copy would make TearDown restore the test's
    // own table.
    savedKinds_ = ModuleKindTable;
    InstallDriveRoutines();
    CurrentView = &view;
    savedMapView_ = EconomyLinks.MapView;
    EconomyLinks.MapView = [] { return CurrentView; };
  }
  // Undoes SetUp backwards: the hook is put back before CurrentView turns null, so it cannot hand
  // out a null view, and the base fixture goes last.
  void TearDown() override {
    EconomyLinks.MapView = savedMapView_;
    ModuleKindTable = savedKinds_;
    CurrentView = nullptr;
    FreePathGrids();
    UnitWorldTest::TearDown();
  }

  // Takes the path row before the path column, whereas Cell takes column before row.
  static uint32_t Flags(int32_t row, int32_t column) { return PathGrid[GridIndex(row, column)].Flags; }
  // A unit at a world point.
  UnitRecord* Put(uint32_t army, int32_t x, int32_t y, uint32_t player = 1) {
    // CreateUnit wants y before x. A failure is recorded but does not end the test, and the caller
    // then gets null.
    const Result<UnitRecord*> unit = CreateUnit(0, 0, y, x, player, army, &view);
    EXPECT_TRUE(unit.Ok()) << unit.error;
    return unit.Ok() ? unit.value : nullptr;
  }
  UnitRecord* PutAtCell(uint32_t army, int32_t row, int32_t column, uint32_t player = 1) {
    const GridWorldPoint p = GridCellCentre(row, column);
    return Put(army, p.x, p.y, player);
  }
  // Units that should keep land open must exist before this call, since the static step closes
  // land regions without a land unit. Footprints then go on top.
  void Build() {
    BuildStaticPassability(&view);
    RebuildDynamicOccupancy(view.VisibleList);
  }
  static int32_t X(const UnitRecord* unit) { return RootObject(unit)->Transform.t[0]; }
  static int32_t Y(const UnitRecord* unit) { return RootObject(unit)->Transform.t[1]; }
  static WorldObject* RootObject(const UnitRecord* unit) { return ModuleAt(unit->RootModule)->Object; }
  static ModuleInstance* RootOf(const UnitRecord* unit) { return ModuleAt(unit->RootModule); }
  static GridCellPoint CellOf(int32_t x, int32_t y) { return WorldToGridCell(x, y); }
  static GridCellPoint CellOf(const UnitRecord* unit) { return WorldToGridCell(X(unit), Y(unit)); }
  // Changes the position alone. The footprint already stamped in the grid stays behind, which lets
  // tests check that it is cleared where it was put.
  static void MoveObject(const UnitRecord* unit, int32_t x, int32_t y) {
    RootObject(unit)->Transform.t[0] = x;
    RootObject(unit)->Transform.t[1] = y;
  }

 private:
  WorldView* (*savedMapView_)() = nullptr;
  ModuleKindRoutines savedKinds_{};
};

}  // namespace path_test
