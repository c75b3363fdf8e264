// A small world for the unit and module-update tests: sample types compiled
// in the test, a view with its object pool over an 11 x 11 field, the unit
// and module pools, the unit routines installed and every effect request
// counted.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "shared/session_values.h"
#include "world/module_kinds.h"
#include "world/module_update.h"
#include "world/terrain_queries.h"
#include "world/world_pick.h"
#include "world/type_fixture.h"
#include "world/unit_services.h"
#include "world/units.h"
#include "world/world_objects.h"

namespace unit_test {

struct EffectRequest {
  uint32_t referenceKind;
  void* reference;
  const EffectType* type;
};
// Points at the running test's own list from SetUp to TearDown, because a plain function such as
// RecordEffect cannot reach a fixture member. It is null outside that span, and RecordEffect does
// not check it.
inline std::vector<EffectRequest>* Effects = nullptr;

// Takes the place of EffectCreation during a test. It keeps the reference kind, the reference and
// the type, drops the six integers and the view, and returns null, so the requesting code gets no
// effect instance to work with.
inline EffectInstance* RecordEffect(uint32_t kind, void* reference, int32_t, int32_t, int32_t, int32_t, int32_t,
                                    int32_t, const EffectType* type, WorldView*) {
  Effects->push_back({kind, reference, type});
  return nullptr;
}

// Armies of the fixture.
enum : uint32_t {
  ARMY_RADAR = 50,      // kind 10 with a turning dish, demand 0x100, cost 3200
  ARMY_TANK = 51,       // kind 2, leaves a wreck
  ARMY_PART = 52,       // a gun (kind 7) as a root
  ARMY_FREE = 53,       // kind 10 without cost
  ARMY_TINY = 54,       // kind 10 with 10 hit points
  ARMY_EMITTER = 55,    // a power plant (kind 16) emitting every 10 steps
  ARMY_WRECK = 60,
};
constexpr uint32_t kFieldSide = 11;

// SetUp builds the world in order: routines and effect hook first, then the object pool and field,
// then the unit and module pools, and the sample types last. Make, Root, Object and Step then work
// on that one world. The hook and the game speed are globals, so TearDown puts them back for the
// next test.
class UnitWorldTest : public test_support::TypeFileTest {
 protected:
  void SetUp() override {
    TypeFileTest::SetUp();
    InstallUnitRoutines();
    Effects = &effects;
    savedEffect_ = EffectCreation;
    EffectCreation = RecordEffect;
    objects.assign(2200, WorldObject{});
    // The view is given a raw pointer into the vector, so objects must not grow or be reassigned
    // after this call.
    SetViewObjectPool(&view, objects.data(), uint32_t(objects.size()));
    // The field is one zeroed block, a FieldMap header followed by 11 x 11 = 121 cells, so every
    // cell starts with no flags and no visibility.
    fieldBytes.assign(sizeof(FieldMap) + kFieldSide * kFieldSide * sizeof(FieldCell), 0);
    Field()->Tag = TAG_FLD;
    Field()->Width = kFieldSide;
    Field()->Height = kFieldSide;
    view.Field = Field();
    // Player 1 is also the default owner in Make, so a unit made without a player belongs to the
    // view's player.
    view.ViewPlayer = 1;
    ASSERT_TRUE(AllocUnitPool().Ok());
    ASSERT_TRUE(AllocModulePool().Ok());
    LoadBasics();
    WriteModel("base", 10, "point 0 0 0 0 100\npoint 0 3 10 0 50\n");
    WriteModel("dish", 11);
    WriteModel("hull", 12);
    WriteModel("wreck", 13);
    // Army and module numbers do not run in step: army 52 places module 103, while 102 is the
    // wreck placed by army 60. The "leave-behind 60" of module 101 names an army, not a module,
    // and that army is loaded only in the next call.
    ASSERT_EQ(Load(TypeFileKind::Module,
                   "module 100\n  kind 10\n  shot 1\n  hit-points 1600\n  cost 3200\n  power-demand 0x100\n"
                   "  self-repair 50\n  smoke-health 50\n  smoke-effect 1\n  turn-rate 0x100\n  recycle-effect 1\n"
                   "  dying 0 1 3\n  tree\n    node gfx\\modelle\\base\n      node gfx\\modelle\\dish 0 0x4000 0\n"
                   "module 101\n  kind 2\n  shot 1\n  hit-points 800\n  leave-behind 60\n  movement-class 2\n"
                   "  tree\n    node gfx\\modelle\\hull\n"
                   "module 102\n  kind 12\n  shot 1\n  hit-points 100\n  tree\n    node gfx\\modelle\\wreck\n"
                   "module 103\n  kind 7\n  shot 1\n  hit-points 100\n  tree\n    node gfx\\modelle\\hull\n"
                   "module 104\n  kind 10\n  shot 1\n  hit-points 1600\n  tree\n    node gfx\\modelle\\base\n"
                   "module 105\n  kind 10\n  shot 1\n  hit-points 10\n  cost 100\n"
                   "  tree\n    node gfx\\modelle\\base\n"
                   "module 106\n  kind 16\n  shot 1\n  hit-points 100\n  dry-emission 1\n  emission-interval 10\n"
                   "  tree\n    node gfx\\modelle\\base\n")
                  .error,
              0u);
    ASSERT_TRUE(Load(TypeFileKind::Army,
                     "army 50\n  missions 3 4 5\n  category 2\n  tree\n    place 100\n"
                     "army 51\n  tree\n    place 101\n"
                     "army 52\n  tree\n    place 103\n"
                     "army 53\n  tree\n    place 104\n"
                     "army 54\n  tree\n    place 105\n"
                     "army 55\n  tree\n    place 106\n"
                     "army 60\n  tree\n    place 102\n")
                    .Ok());
    savedSpeed_ = GameSpeed;
  }
  void TearDown() override {
    GameSpeed = savedSpeed_;
    EffectCreation = savedEffect_;
    Effects = nullptr;
    FreeUnitGraphics();
    TypeFileTest::TearDown();
  }

  FieldMap* Field() { return reinterpret_cast<FieldMap*>(fieldBytes.data()); }
  FieldCell& Cell(uint32_t column, uint32_t row) { return FieldCellAt(Field(), column, row); }
  // World position of a lattice vertex.
  static int32_t VertexX(uint32_t column, uint32_t row) {
    // The lattice is skewed: each row moves x by FIELD_ROW_SHIFT, so vertices of one column do not
    // share an x.
    return int32_t(column) * FIELD_COLUMN_STEP + int32_t(row) * FIELD_ROW_SHIFT;
  }
  // Rows run towards negative y, so row 5 lies at -5 * FIELD_ROW_STEP.
  static int32_t VertexY(uint32_t row) { return -int32_t(row) * FIELD_ROW_STEP; }

  // CreateUnit takes y before x. The default place is the middle of the field, so a second unit in
  // a test needs its own column and row unless sharing a point is wanted. A failed creation is
  // reported but does not end the test; the caller gets null.
  UnitRecord* Make(uint32_t army, uint32_t player = 1, uint32_t flags = 0, uint32_t column = 5, uint32_t row = 5) {
    const Result<UnitRecord*> unit = CreateUnit(flags, 0, VertexY(row), VertexX(column, row), player, army, &view);
    EXPECT_TRUE(unit.Ok()) << unit.error;
    return unit.Ok() ? unit.value : nullptr;
  }
  static ModuleInstance* Root(const UnitRecord* unit) { return ModuleAt(unit->RootModule); }
  WorldObject* Object(const UnitRecord* unit) { return UnitObject(&view, unit); }
  void Step(ModuleInstance* module, uint32_t times = 1) {
    for (uint32_t i = 0; i < times; ++i) UpdateModuleTree(&view, module);
  }

  WorldView view{};
  std::vector<WorldObject> objects;
  std::vector<uint8_t> fieldBytes;
  std::vector<EffectRequest> effects;

 private:
  CreateEffectRoutine savedEffect_ = nullptr;
  int32_t savedSpeed_ = 1;
};

}  // namespace unit_test
