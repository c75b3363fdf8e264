/*
 * Builds the table through which module code reaches the behaviour of a kind, and holds the
 * per-kind numbers beside it. Rows are first filled with routines that do nothing, then single
 * entries are overwritten with real ones, so a caller can index a row by kind and call the entry
 * without a null test. The table is a writable global, so entries can still be replaced after
 * start-up.
 */
#include "world/module_kinds.h"

#include "world/module_update.h"
#include "world/unit_services.h"

namespace {

void EmptyViewRoutine(WorldView*, ModuleInstance*) {}
void EmptyTypeRoutine(const ModuleType*, ModuleInstance*) {}
void EmptyGridRoutine(ModuleInstance*) {}
void EmptyToSave(const ModuleInstance*, uint8_t*) {}
void EmptyFromSave(ModuleInstance*, const uint8_t*) {}
// The empty tests succeed, and the placement test yields 0, so a kind without a test of its own is
// not refused here.
Status EmptyStandTest(WorldView*, ModuleInstance*) { return Success(); }
Result<int32_t> EmptyPlacementTest(uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const ModuleType*, uint32_t,
                                   WorldView*) {
  return int32_t(0);
}

// Taking the row by array reference ties its length to MODULE_KIND_COUNT; a row of another length
// does not compile.
template <class Routine>
constexpr void Fill(Routine (&row)[MODULE_KIND_COUNT], Routine routine) {
  for (Routine& entry : row) entry = routine;
}

// Adding a kind here makes IsBuildingKind true for it. This is not the same set as
// CATEGORY_BUILDING: kind 10 is listed but carries CATEGORY_PART in KindCategoryMasks.
constexpr uint32_t STRUCTURE_KINDS[] = {4, 10, 11, 13, 14, 15, 16, 20, 22, 23};

ModuleKindRoutines EmptyKindTable() {
  ModuleKindRoutines table{};
  Fill(table.Update, EmptyViewRoutine);
  Fill(table.Animate, EmptyViewRoutine);
  Fill(table.ToSaveForm, EmptyToSave);
  Fill(table.FromSaveForm, EmptyFromSave);
  Fill(table.Init, EmptyTypeRoutine);
  Fill(table.Destroy, EmptyTypeRoutine);
  Fill(table.TestStandHere, EmptyStandTest);
  Fill(table.TestPlacement, EmptyPlacementTest);
  Fill(table.OnPlaced, EmptyViewRoutine);
  Fill(table.OccupyGrid, EmptyGridRoutine);
  Fill(table.VacateGrid, EmptyGridRoutine);
  // Must come after the Fill of OnPlaced, which would overwrite these entries.
  for (const uint32_t kind : STRUCTURE_KINDS) table.OnPlaced[kind] = StructurePlacedHook;
  // The shared routines of the module update; the other kinds' own routines
  // come with their code.
  table.Update[MODULE_KIND_OBSTACLE] = UpdateModuleCommon;
  table.Update[MODULE_KIND_POWER_PLANT] = UpdateModuleCommon;
  table.Update[MODULE_KIND_PLAIN_BUILDING] = UpdateModuleIdle;
  table.Animate[MODULE_KIND_PLAIN_BUILDING] = AnimateBuildingLoop;
  table.Animate[MODULE_KIND_EXTRACTOR] = AnimateBuildingLoop;
  table.Animate[MODULE_KIND_POWER_PLANT] = AnimateBuildingLoop;
  return table;
}

}  // namespace

ModuleKindRoutines ModuleKindTable = EmptyKindTable();

bool IsBuildingKind(uint32_t kind) {
  // The range test comes first because kind is then used as an index. Replacing a kind's OnPlaced
  // entry also changes this answer.
  return kind < MODULE_KIND_COUNT && ModuleKindTable.OnPlaced[kind] == StructurePlacedHook;
}

const uint32_t KindCategoryMasks[MODULE_KIND_COUNT] = {
    CATEGORY_PART,     CATEGORY_VEHICLE,  CATEGORY_VEHICLE,  CATEGORY_VEHICLE,  CATEGORY_BUILDING, CATEGORY_PART,
    CATEGORY_PART,     CATEGORY_PART,     CATEGORY_PART,     CATEGORY_PART,     CATEGORY_PART,     CATEGORY_BUILDING,
    CATEGORY_PART,     CATEGORY_BUILDING, CATEGORY_BUILDING, CATEGORY_BUILDING, CATEGORY_BUILDING, CATEGORY_VEHICLE,
    CATEGORY_BUILDER,  CATEGORY_VEHICLE,  CATEGORY_BUILDING, CATEGORY_VEHICLE,  CATEGORY_BUILDING, CATEGORY_BUILDING,
};
// Kind 11 with 4608 ranks before kind 14 with 4096; kinds 13 and 22 tie at 2048.
const int32_t KindPowerPriority[MODULE_KIND_COUNT] = {0,    0, 0,    0,    256, 768, 1024, 1280, 1536, 1792, 512, 4608,
                                                      0, 2048, 4096, 0, 0,   0,   0,    0,    0,    0,    2048, 256};
const int32_t KindTargetValue[MODULE_KIND_COUNT] = {0,   2048, 4096, 4096, 512, 0,    0,    0,    0,    0,   384, 256,
                                                    0, 128,  1024, 896,  768, 4096, 6144, 4096, 256, 4096, 192, 64};
const int32_t KindPickPriority[MODULE_KIND_COUNT] = {0, 2, 2, 2, 0, 2, 2, 2, 2, 2, 0, 1,
                                                     0, 1, 0, 0, 0, 2, 2, 2, 0, 0, 1, 1};

// Class 1 alone uses the water routines; the other four share the land ones.
MoveClassAreaTable MoveClassAreaRoutines = {
    .Test = {TestLandBuildArea, TestWaterBuildArea, TestLandBuildArea, TestLandBuildArea, TestLandBuildArea},
    .Tint = {TintLandArea, TintWaterArea, TintLandArea, TintLandArea, TintLandArea},
};
