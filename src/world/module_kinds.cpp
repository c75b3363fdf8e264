#include "world/module_kinds.h"

namespace {

void EmptyViewRoutine(WorldView*, ModuleInstance*) {}
void EmptyTypeRoutine(const ModuleType*, ModuleInstance*) {}
void EmptyGridRoutine(ModuleInstance*) {}
void EmptyToSave(const ModuleInstance*, uint8_t*) {}
void EmptyFromSave(ModuleInstance*, const uint8_t*) {}
Status EmptyStandTest(WorldView*, ModuleInstance*) { return Success(); }
Result<int32_t> EmptyPlacementTest(uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const ModuleType*, uint32_t,
                                   WorldView*) {
  return int32_t(0);
}

template <class Routine>
constexpr void Fill(Routine (&row)[MODULE_KIND_COUNT], Routine routine) {
  for (Routine& entry : row) entry = routine;
}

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
  return table;
}

}  // namespace

ModuleKindRoutines ModuleKindTable = EmptyKindTable();
