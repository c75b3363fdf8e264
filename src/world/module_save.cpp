// "modul.hex": the module pool in its stored layout, record by record.
#include <cstring>
#include <vector>

#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/world_objects.h"

namespace {

// The words that are numbers in both forms, at their stored offsets; one list
// serves both directions.
template <class Exchange>
void ExchangePlainWords(ModuleInstance& m, const Exchange& word) {
  // Each field is passed on as a uint32_t reference, so signed values keep their bit pattern. A
  // field listed here must be exactly four bytes wide, or loading would overwrite its neighbour.
  const auto at = [&word](uint32_t offset, auto& field) { word(offset, reinterpret_cast<uint32_t&>(field)); };
  at(0x010, m.Speed);
  at(0x014, m.TurnRate);
  at(0x018, m.PitchRate);
  for (uint32_t i = 0; i < 5; ++i) at(0x01C + 4 * i, m.MountState[i]);
  for (uint32_t i = 0; i < 2; ++i) at(0x030 + 4 * i, m.Unused030[i]);
  at(MS_HIT_POINTS, m.HitPoints);
  for (uint32_t i = 0; i < MODULE_DYING_STAGES; ++i) at(0x040 + 4 * i, m.DyingCountdowns[i]);
  // The kind's save hooks run after this exchange in both directions, so a hook can replace these
  // words with its own form.
  for (uint32_t i = 0; i < MODULE_KIND_STATE_WORDS; ++i) at(0x060 + 4 * i, m.KindState[i]);
  at(0x0E0, m.EmissionPointCounter);
  at(0x0E4, m.PeriodicShotCountdown);
  at(0x0E8, m.EmissionCountdown);
  at(MS_FLAGS, m.Flags);
  at(0x0F4, m.PowerDemand);
  at(0x0F8, m.RepairDelay);
  at(0x0FC, m.RecycleCountdown);
  at(0x100, m.ResearchTechnology);
  at(0x104, m.ResearchDuration);
  at(0x108, m.ResearchProgress);
  at(0x10C, m.ResearchPower);
  at(0x110, m.ResearchCost);
  at(0x114, m.SmokeCountdown);
  at(0x118, m.SmokePointIndex);
  for (uint32_t i = 0; i < 9; ++i) at(0x11C + 4 * i, m.Unused11C[i]);
  // The plain words of all slots are exchanged, whatever ChildCount says. The slot's module and
  // parent object are pointers and are converted by the callers, for the first ChildCount slots.
  for (uint32_t n = 0; n < MODULE_CHILD_SLOTS; ++n) {
    ModuleChildSlot& slot = m.Slots[n];
    const uint32_t base = MS_CHILD_SLOTS + n * MS_SLOT_SIZE;
    at(base + MS_SLOT_NODE_INDEX, slot.NodeIndex);
    for (uint32_t a = 0; a < 3; ++a) at(base + MS_SLOT_REST_ANGLES + 4 * a, slot.RestAngles[a]);
    at(base + 0x1C, slot.Unused1C);
  }
}

// Turns a pointer into a one-based pool index: the first object gives 1. Null and pointers outside
// the pool give 0, which loads again as null.
uint32_t ObjectReference(const WorldView* view, const WorldObject* object) {
  if (object == nullptr || object < view->ObjectPool || object >= view->ObjectPool + view->PoolCapacity) return 0;
  return uint32_t(object - view->ObjectPool) + 1;
}
// The inverse of ObjectReference. As references are one-based, a reference equal to PoolCapacity
// is still valid and names the last object.
WorldObject* ObjectAt(WorldView* view, uint32_t reference) {
  return reference != 0 && reference <= view->PoolCapacity ? &view->ObjectPool[reference - 1] : nullptr;
}

const uint8_t* SavedRecord(const uint8_t* in, uint32_t index) { return in + size_t(index) * MODULE_SAVE_RECORD_SIZE; }

// The reference must not be 0, since reference - 1 would wrap to a huge index; the callers test
// for that first. A record counts as used when its object reference is not 0.
bool SavedModuleUsed(const uint8_t* in, uint32_t reference) {
  return reference <= MODULE_POOL_CAPACITY && ReadU32(SavedRecord(in, reference - 1) + MS_OBJECT) != 0;
}

// Checks ranges and references of one used record while the pool is still untouched.
// CheckSavedTrees and the load loop use the child count and the child references without testing
// them again, so this must have passed for every used record before they run.
bool CheckSavedRecord(const WorldView* view, const uint8_t* in, const uint8_t* r) {
  if (ReadU32(r + MS_OBJECT) > view->PoolCapacity || ReadU32(r + MS_UNIT) > UNIT_POOL_CAPACITY) return false;
  const uint32_t count = ReadU32(r + MS_CHILD_COUNT);
  if (count > MODULE_CHILD_SLOTS) return false;
  for (const uint32_t offset : {uint32_t(MS_DESTROYED_MARKER), uint32_t(MS_CONTACT)}) {
    const uint32_t module = ReadU32(r + offset);
    if (module != 0 && !SavedModuleUsed(in, module)) return false;
  }
  for (uint32_t n = 0; n < count; ++n) {
    const uint8_t* slot = r + MS_CHILD_SLOTS + n * MS_SLOT_SIZE;
    const uint32_t child = ReadU32(slot + MS_SLOT_MODULE);
    if (child != 0 && !SavedModuleUsed(in, child)) return false;
    if (ReadU32(slot + MS_SLOT_PARENT_OBJECT) > view->PoolCapacity) return false;
  }
  return true;
}

// Every module is the child of at most one slot, and walking up from any
// module reaches a root within the deepest tree a type file allows.
bool CheckSavedTrees(const uint8_t* in) {
  // One entry more than the pool, because references are one-based; entry 0 stays unused and 0
  // means no parent.
  std::vector<uint32_t> parent(MODULE_POOL_CAPACITY + 1, 0);
  for (uint32_t i = 0; i < MODULE_POOL_CAPACITY; ++i) {
    const uint8_t* r = SavedRecord(in, i);
    if (ReadU32(r + MS_OBJECT) == 0) continue;
    const uint32_t count = ReadU32(r + MS_CHILD_COUNT);
    for (uint32_t n = 0; n < count; ++n) {
      const uint32_t child = ReadU32(r + MS_CHILD_SLOTS + n * MS_SLOT_SIZE + MS_SLOT_MODULE);
      if (child == 0) continue;
      // A second parent is refused, which leaves one clear path upward for the walk below.
      if (parent[child] != 0) return false;
      parent[child] = i + 1;
    }
  }
  for (uint32_t m = 1; m <= MODULE_POOL_CAPACITY; ++m) {
    uint32_t up = m;
    for (uint32_t depth = 0; parent[up] != 0; ++depth) {
      // A module with exactly TYPE_MAX_TREE_DEPTH ancestors passes, one more fails. The limit also
      // ends the walk in a cycle, where no entry without a parent is ever reached.
      if (depth == TYPE_MAX_TREE_DEPTH) return false;
      up = parent[up];
    }
  }
  return true;
}

// A freed module must leave no reference behind: its unit's root, the slots
// and contacts of the other modules.
void ForgetModule(ModuleInstance* gone) {
  for (uint32_t i = 0; i < MODULE_POOL_CAPACITY; ++i) {
    ModuleInstance& m = ModulePool[i];
    if (m.Object == nullptr && m.Type == nullptr) continue;
    if (m.Contact == gone) m.Contact = nullptr;
    if (m.DestroyedMarker == gone) m.DestroyedMarker = nullptr;
    for (ModuleChildSlot& slot : m.Slots)
      if (slot.Module == gone) slot.Module = nullptr;
  }
  // The unit loses its root only if that root is this very module; removing a child module leaves
  // the unit's reference alone.
  if (UnitRecord* unit = gone->Unit; unit != nullptr && unit->RootModule == ModuleReference(gone)) unit->RootModule = 0;
}

// Frees the attached objects first, then unlinks this object from its parent, then frees it. A
// child clears its own entry in Attachments during the recursion, so the loop goes by slot index
// and tests each entry again.
void FreeLoadedObjects(WorldObject* object) {
  for (uint32_t i = 0; i < AttachmentSlots(object); ++i)
    if (WorldObject* child = object->Attachments[i]; child != nullptr && (child->Flags & OBJECT_IN_USE) != 0)
      FreeLoadedObjects(child);
  if (WorldObject* parent = object->Parent) {
    for (uint32_t i = 0; i < AttachmentSlots(parent); ++i)
      if (parent->Attachments[i] == object) parent->Attachments[i] = nullptr;
  }
  // An object that is no longer in use is unlinked but not freed a second time.
  if ((object->Flags & OBJECT_IN_USE) != 0) FreeWorldObject(object);
}

void MarkTree(ModuleInstance* module, std::vector<bool>& drop, uint32_t depth) {
  const ModuleRef reference = ModuleReference(module);
  if (reference == 0 || drop[reference - 1] || depth > MODULE_POOL_CAPACITY) return;
  drop[reference - 1] = true;
  for (uint32_t n = 0; n < module->ChildCount; ++n)
    if (module->Slots[n].Module != nullptr) MarkTree(module->Slots[n].Module, drop, depth + 1);
}

}  // namespace

// Writes one fixed-size record per pool entry at the entry's own index, so a module reference
// means the same in the file as in memory. The buffer must hold MODULE_SAVE_SIZE bytes.
Status ModulePoolToSaveForm(const WorldView* view, uint8_t* out, uint32_t capacity) {
  if (ModulePool == nullptr || out == nullptr || capacity < MODULE_SAVE_SIZE) return Failure(ERROR_FILE_WRITE);
  // Clearing first makes skipped modules and slots read as 0, and an object reference of 0 is what
  // marks a record as unused on loading.
  std::memset(out, 0, MODULE_SAVE_SIZE);
  for (uint32_t i = 0; i < MODULE_POOL_CAPACITY; ++i) {
    ModuleInstance& m = ModulePool[i];
    if (m.Object == nullptr) continue;
    uint8_t* r = out + size_t(i) * MODULE_SAVE_RECORD_SIZE;
    WriteU32(r + MS_TYPE, m.Type != nullptr ? m.Type->Id : 0);
    WriteU32(r + MS_OBJECT, ObjectReference(view, m.Object));
    WriteU32(r + MS_UNIT, UnitReference(m.Unit));
    WriteU32(r + MS_CHILD_COUNT, m.ChildCount);
    WriteU32(r + MS_DESTROYED_MARKER, ModuleReference(m.DestroyedMarker));
    WriteU32(r + MS_CONTACT, ModuleReference(m.Contact));
    ExchangePlainWords(m, [r](uint32_t offset, uint32_t& field) { WriteU32(r + offset, field); });
    // The second bound keeps the loop inside the slot array even if ChildCount is larger.
    for (uint32_t n = 0; n < m.ChildCount && n < MODULE_CHILD_SLOTS; ++n) {
      uint8_t* slot = r + MS_CHILD_SLOTS + n * MS_SLOT_SIZE;
      WriteU32(slot + MS_SLOT_MODULE, ModuleReference(m.Slots[n].Module));
      WriteU32(slot + MS_SLOT_PARENT_OBJECT, ObjectReference(view, m.Slots[n].ParentObject));
    }
    // Runs last, so the hook sees a filled record and may change words in it. It needs a type,
    // because the row is indexed by the type's kind.
    if (m.Type != nullptr) ModuleKindTable.ToSaveForm[m.Type->Kind()](&m, r);
  }
  return Success();
}

// Checks the whole save before changing the pool, so a refused one leaves the current modules as
// they were. Objects and units should be loaded before this call: object flags are read here and
// unit root references may be cleared. An unknown module type does not fail the load; that module
// is removed at the end.
Status ModulePoolFromSaveForm(WorldView* view, const uint8_t* in, uint32_t size) {
  if (ModulePool == nullptr || in == nullptr || size != MODULE_SAVE_SIZE) return Failure(ERROR_FILE_READ);
  for (uint32_t i = 0; i < MODULE_POOL_CAPACITY; ++i) {
    const uint8_t* r = SavedRecord(in, i);
    if (ReadU32(r + MS_OBJECT) != 0 && !CheckSavedRecord(view, in, r)) return Failure(ERROR_FILE_READ);
  }
  // Needs the record checks above, because it uses child references as indices.
  if (!CheckSavedTrees(in)) return Failure(ERROR_FILE_READ);
  std::memset(static_cast<void*>(ModulePool), 0, MODULE_POOL_CAPACITY * sizeof(ModuleInstance));
  std::vector<bool> drop(MODULE_POOL_CAPACITY);
  for (uint32_t i = 0; i < MODULE_POOL_CAPACITY; ++i) {
    const uint8_t* r = SavedRecord(in, i);
    if (ReadU32(r + MS_OBJECT) == 0) continue;
    ModuleInstance& m = ModulePool[i];
    const Result<const ModuleType*> type = FindModuleType(ReadU32(r + MS_TYPE));
    drop[i] = type.Failed();
    m.Type = type.value;
    m.Object = ObjectAt(view, ReadU32(r + MS_OBJECT));
    m.Unit = UnitAt(ReadU32(r + MS_UNIT));
    // Module references become pool addresses at once, even when the record they name has not been
    // read yet.
    m.DestroyedMarker = ModuleAt(ReadU32(r + MS_DESTROYED_MARKER));
    m.Contact = ModuleAt(ReadU32(r + MS_CONTACT));
    ExchangePlainWords(m, [r](uint32_t offset, uint32_t& field) { field = ReadU32(r + offset); });
    const uint32_t count = ReadU32(r + MS_CHILD_COUNT);
    for (uint32_t n = 0; n < count; ++n) {
      const uint8_t* slot = r + MS_CHILD_SLOTS + n * MS_SLOT_SIZE;
      m.Slots[n].Module = ModuleAt(ReadU32(slot + MS_SLOT_MODULE));
      m.Slots[n].ParentObject = ObjectAt(view, ReadU32(slot + MS_SLOT_PARENT_OBJECT));
    }
    m.ChildCount = count;  // for the marking walk; the points set it anew
  }
  for (uint32_t i = 0; i < MODULE_POOL_CAPACITY; ++i)
    if (drop[i]) MarkTree(&ModulePool[i], drop, 0);
  for (uint32_t i = 0; i < MODULE_POOL_CAPACITY; ++i) {
    ModuleInstance& m = ModulePool[i];
    // A module marked for dropping may have no type, so it must be skipped before Kind() is read.
    if (m.Object == nullptr || drop[i]) continue;
    // A separate pass, so a kind's hook finds the references of every loaded module already
    // resolved.
    ModuleKindTable.FromSaveForm[m.Type->Kind()](&m, SavedRecord(in, i));
    RebuildAttachmentPoints(&m);
  }
  for (uint32_t i = 0; i < MODULE_POOL_CAPACITY; ++i) {
    if (!drop[i]) continue;
    ModuleInstance& m = ModulePool[i];
    // The object may already have been freed together with the tree of a module dropped earlier.
    if (m.Object != nullptr && (m.Object->Flags & OBJECT_IN_USE) != 0) FreeLoadedObjects(m.Object);
    // Must come before the clearing below, because it reads the module's unit.
    ForgetModule(&m);
    std::memset(static_cast<void*>(&m), 0, sizeof(ModuleInstance));
  }
  return Success();
}
