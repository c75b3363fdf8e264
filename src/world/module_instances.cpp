/*
 * Creates and destroys the modules that units are built of, in a fixed pool where a null Object
 * marks a free slot. CreateModuleInstance fills a slot from its type and has BuildRenderObjectTree
 * turn the type's model nodes into linked render objects; attachment nodes met on that walk become
 * child slots, which CreateChildModule fills later. DestroyModuleTree works from the leaves up,
 * removing references before it clears a slot, and ends the unit when its root module goes.
 * AllocModulePool has to run first: without a pool, creation fails and references resolve to
 * nothing.
 */
#include "world/module_instances.h"

#include <cstring>
#include <vector>

#include "graphics/models.h"
#include "platform/memory_manager.h"
#include "world/module_kinds.h"
#include "world/units.h"
#include "world/world_objects.h"

// 0x140 + 6 * 0x20 = 0x200: the child slots must end exactly where the 512-byte record does, so a
// changed slot count or size stops the build.
static_assert(MS_CHILD_SLOTS + MODULE_CHILD_SLOTS * MS_SLOT_SIZE == MODULE_SAVE_RECORD_SIZE);

ModuleInstance* ModulePool = nullptr;

namespace {

void DropUnitContacts(WorldObject* object, ModuleInstance* module);
void NoDrop(WorldObject*, ModuleInstance*) {}

const ModelPoint* AttachmentPointOf(const ModelResource* model, uint32_t child) {
  if (model == nullptr) return nullptr;
  const ModelPoint* point = FindModelPointEntry(child, 0, model);
  return point != nullptr ? point : FindModelPointEntry(child, 1, model);
}

// Children first, then the object leaves its parent's list and its slot.
void FreeObjectTree(WorldObject* object) {
  for (uint32_t i = 0; i < AttachmentSlots(object); ++i)
    if (object->Attachments[i] != nullptr) FreeObjectTree(object->Attachments[i]);
  if (WorldObject* parent = object->Parent) {
    for (uint32_t i = 0; i < AttachmentSlots(parent); ++i)
      if (parent->Attachments[i] == object) parent->Attachments[i] = nullptr;
  }
  FreeWorldObject(object);
}

// The range check in ModuleReference turns an owner outside the pool, or any owner while there is
// no pool, into null.
ModuleInstance* OwnerModule(const WorldObject* object) {
  auto* module = static_cast<ModuleInstance*>(object->Owner);
  return ModuleReference(module) != 0 ? module : nullptr;
}

template <class Visit>
void ForEachModuleInTree(ModuleInstance* module, const Visit& visit) {
  // The visit runs before the slots are read, so a visitor may null a slot of this module and the
  // walk will not enter it. DestroyModuleTree depends on this when it clears the dying module's
  // slot.
  visit(module);
  for (uint32_t n = 0; n < module->ChildCount && n < MODULE_CHILD_SLOTS; ++n)
    if (module->Slots[n].Module != nullptr) ForEachModuleInTree(module->Slots[n].Module, visit);
}

// Pool slots are reused, so a Contact left behind would later point at an unrelated module.
void DropUnitContacts(WorldObject* object, ModuleInstance* module) {
  ModuleInstance* root = OwnerModule(object);
  if (root == nullptr) return;
  ForEachModuleInTree(root, [module](ModuleInstance* m) {
    if (m->Contact == module) m->Contact = nullptr;
  });
}

struct DropVisit {
  ModuleInstance* module;
};

void DropReferencesFromObject(void* argument, WorldObject* object) {
  // The bound matches the size of the drop table; objects of higher classes are passed over.
  if (object->Class < 3) ModuleReferenceDrops[object->Class](object, static_cast<DropVisit*>(argument)->module);
}

// The attachment points of the slots, in the order the creation walk finds them.
void CollectAttachmentPoints(uint32_t nodeReference, ModuleInstance* module) {
  const ModelTreeNode* node = ModelNodeAt(nodeReference);
  if (node == nullptr || node->IsAttachment()) return;
  // The tests and their order must match BuildRenderObjectTree. If one walk counted a slot that
  // the other skipped, all later slots would get their neighbour's point.
  for (uint32_t i = 0; i < node->ChildCount; ++i) {
    const ModelPoint* point = AttachmentPointOf(node->Model.model, i);
    const ModelTreeNode* child = ModelNodeAt(node->Children[i]);
    if (point == nullptr || child == nullptr) continue;
    if (!child->IsAttachment()) {
      CollectAttachmentPoints(node->Children[i], module);
    } else if (module->ChildCount < MODULE_CHILD_SLOTS) {
      module->Slots[module->ChildCount++].AttachmentPoint = point;
    }
  }
}

}  // namespace

// Indexed by object class. NoDrop fills the unused entries, so the caller needs no null test.
ModuleReferenceDrop ModuleReferenceDrops[3] = {DropUnitContacts, NoDrop, NoDrop};

void RebuildAttachmentPoints(ModuleInstance* module) {
  // Only the count and the points are rebuilt; the modules, parent objects and angles already in
  // the slots stay.
  module->ChildCount = 0;
  if (module->Type != nullptr) CollectAttachmentPoints(module->Type->RootNode, module);
}

Status AllocModulePool() {
  if (ModulePool != nullptr) return Success();
  const Result<void*> block = AllocateMemory(uint32_t(MODULE_POOL_CAPACITY * sizeof(ModuleInstance)));
  if (block.Failed()) return block;
  // Zeroed memory makes each slot's Object null, which is what marks it free.
  std::memset(block.value, 0, MODULE_POOL_CAPACITY * sizeof(ModuleInstance));
  ModulePool = static_cast<ModuleInstance*>(block.value);
  return Success();
}

void FreeModulePool() {
  if (ModulePool != nullptr) IgnoreFailure(FreeMemory(ModulePool));
  ModulePool = nullptr;
  FreeModuleTypes();
}

// Makes one world object per model node, depth first. Slots are appended to the module, so its
// ChildCount must be 0 before the outermost call; CreateModuleInstance ensures that by clearing
// the module.
Result<WorldObject*> BuildRenderObjectTree(PalResource* palette, TextureSet* spriteSet, ModuleInstance* module,
                                           uint32_t nodeReference, WorldView* view) {
  const ModelTreeNode* node = ModelNodeAt(nodeReference);
  if (node == nullptr || node->IsAttachment()) return static_cast<WorldObject*>(nullptr);
  const Result<WorldObject*> taken = AllocWorldObject(view);
  if (taken.Failed()) return taken;
  WorldObject* object = taken.value;
  const uint32_t typeFlags = module->Type->Flags();
  object->Class = WORLD_CLASS_UNIT;
  object->LocalUpAzimuth = node->RestAngles[0];
  object->LocalUpElevation = node->RestAngles[1];
  object->LocalYaw = node->RestAngles[2];
  object->PartMask = 0xFFFFFFFF;
  object->Owner = module;
  object->Flags |= OBJECT_TRANSFORM_CHANGED;
  if (module->Unit != nullptr && module->Unit->Player != 0) object->Flags |= OBJECT_PICKABLE;
  if (typeFlags & MODULE_TYPE_RENDER_10) object->Flags |= OBJECT_REMEMBERED_CLEAR;
  if (typeFlags & MODULE_TYPE_EARLY_PASS) object->Flags |= OBJECT_EARLY_PASS;
  if (!(typeFlags & MODULE_TYPE_NO_SHADOW)) object->Flags |= OBJECT_CASTS_SHADOW;
  object->Colour = 0xFFFFFFFF;
  object->Palette = palette;
  object->Textures = spriteSet;
  object->Model = node->Model.model;
  object->Radius = node->Model.model != nullptr ? uint32_t(node->Model.model->Radius) : 0;
  object->AttachmentCount = node->ChildCount;
  // The child number i is also the attachment index. With an attachment node as child 0 and a
  // model node as child 1, the model goes to Attachments[1] and the slot records NodeIndex 0,
  // leaving Attachments[0] for the child module's object.
  for (uint32_t i = 0; i < node->ChildCount; ++i) {
    const ModelPoint* point = AttachmentPointOf(node->Model.model, i);
    const ModelTreeNode* child = ModelNodeAt(node->Children[i]);
    if (point == nullptr || child == nullptr) continue;
    if (child->IsAttachment()) {
      if (module->ChildCount < MODULE_CHILD_SLOTS) {
        ModuleChildSlot& slot = module->Slots[module->ChildCount++];
        slot = ModuleChildSlot{nullptr, point, object, i, {}, 0};
        for (uint32_t a = 0; a < 3; ++a) slot.RestAngles[a] = child->RestAngles[a];
      }
      continue;
    }
    const Result<WorldObject*> built = BuildRenderObjectTree(palette, spriteSet, module, node->Children[i], view);
    // The failed child has already freed its own part, so this releases the object and the
    // siblings built so far. The module's slots may still name freed objects, which is why
    // CreateModuleInstance clears it on failure.
    if (built.Failed()) {
      FreeObjectTree(object);
      return built;
    }
    built.value->Parent = object;
    built.value->AttachmentOffset = point->Position;
    object->Attachments[i] = built.value;
  }
  return object;
}

Result<ModuleInstance*> CreateModuleInstance(PalResource* palette, TextureSet* spriteSet, UnitRecord* unit,
                                             uint32_t moduleTypeId, WorldView* view) {
  ModuleInstance* module = nullptr;
  for (uint32_t i = 0; ModulePool != nullptr && i < MODULE_POOL_CAPACITY && module == nullptr; ++i)
    if (ModulePool[i].Object == nullptr) module = &ModulePool[i];
  if (module == nullptr) return Failure(ERROR_TABLE_FULL);
  // Looked up before the slot is touched, so an unknown type leaves the pool unchanged.
  const Result<const ModuleType*> found = FindModuleType(moduleTypeId);
  if (found.Failed()) return Status(found);
  const ModuleType* type = found.value;
  // Cleared whole: kind, research and smoke state must not come from the
  // slot's last module (a temporary unit's, say, which only one machine made).
  std::memset(static_cast<void*>(module), 0, sizeof(ModuleInstance));
  module->Type = type;
  module->Unit = unit;
  module->HitPoints = type->Signed(MT_MAX_HIT_POINTS);
  if (unit != nullptr) {
    // A unit keeps the largest range among its modules: 5, 9, then 7 leaves 9.
    if (type->Word(MT_SIGHT_RANGE) > unit->SightRange) unit->SightRange = type->Word(MT_SIGHT_RANGE);
    if (type->Word(MT_RADAR_RANGE) > unit->RadarRange) unit->RadarRange = type->Word(MT_RADAR_RANGE);
  }
  // Each stage takes 8 bytes in the type and its countdown is the second word, so stage 2 is read
  // at MT_DYING_STAGES + 20.
  for (uint32_t i = 0; i < MODULE_DYING_STAGES; ++i)
    module->DyingCountdowns[i] = type->Signed(MT_DYING_STAGES + 8 * i + 4);
  module->EmissionCountdown = 1;
  module->PeriodicShotCountdown = 1;
  module->PowerDemand = type->Word(MT_POWER_DEMAND);
  if (type->RootNode != 0) {
    const Result<WorldObject*> root = BuildRenderObjectTree(palette, spriteSet, module, type->RootNode, view);
    if (root.Failed()) {
      std::memset(static_cast<void*>(module), 0, sizeof(ModuleInstance));
      return Status(root);
    }
    module->Object = root.value;
    if (root.value != nullptr) {
      ComputeObjectRadius(root.value);
      UpdateObjectTransform(root.value);
      if (type->Flags() & MODULE_TYPE_RAY_PROOF) root.value->Flags |= OBJECT_NO_RAY_HIT;
    }
  }
  // Last, so the kind's own setup sees the common fields and the render objects in place.
  ModuleKindTable.Init[type->Kind()](type, module);
  return module;
}

Result<ModuleInstance*> CreateChildModule(PalResource* palette, TextureSet* spriteSet, uint32_t slotIndex,
                                          uint32_t moduleTypeId, ModuleInstance* parent, WorldView* view) {
  if (parent == nullptr || slotIndex >= parent->ChildCount || slotIndex >= MODULE_CHILD_SLOTS)
    return static_cast<ModuleInstance*>(nullptr);
  const Result<ModuleInstance*> created = CreateModuleInstance(palette, spriteSet, parent->Unit, moduleTypeId, view);
  if (created.Failed()) return created;
  ModuleChildSlot& slot = parent->Slots[slotIndex];
  ModuleInstance* child = created.value;
  slot.Module = child;
  if (WorldObject* object = child->Object) {
    if (slot.ParentObject != nullptr && slot.NodeIndex < WORLD_OBJECT_ATTACHMENT_SLOTS)
      slot.ParentObject->Attachments[slot.NodeIndex] = object;
    // The attachment node's angles replace those the child took from its own root node.
    object->LocalUpAzimuth = slot.RestAngles[0];
    object->LocalUpElevation = slot.RestAngles[1];
    object->LocalYaw = slot.RestAngles[2];
    object->Parent = slot.ParentObject;
    if (slot.AttachmentPoint != nullptr) object->AttachmentOffset = slot.AttachmentPoint->Position;
  }
  return child;
}

void DestroyModuleTree(WorldView* view, ModuleInstance* module) {
  if (module == nullptr || module->Type == nullptr) return;
  UnitUpcalls.ClearFocusedModule(module);
  ModuleKindTable.Destroy[module->Type->Kind()](module->Type, module);
  // Each child clears its own slot here while this module and its objects still exist.
  for (uint32_t n = 0; n < module->ChildCount && n < MODULE_CHILD_SLOTS; ++n)
    if (module->Slots[n].Module != nullptr) DestroyModuleTree(view, module->Slots[n].Module);
  // Where a root's leave-behind will stand.
  int32_t x = 0, y = 0, heading = 0;
  if (const WorldObject* o = module->Object) x = o->Transform.t[0], y = o->Transform.t[1], heading = o->Yaw;
  DropVisit visit{module};
  if (view != nullptr) ForEachWorldObject(view, DropReferencesFromObject, &visit);
  // Read now, because the next line frees the object that holds it.
  WorldObject* parentObject = module->Object != nullptr ? module->Object->Parent : nullptr;
  if (module->Object != nullptr) FreeObjectTree(module->Object);
  // The parent's slot: through the object it hung on, or, for a child
  // without a model, through the unit's tree.
  const auto clearSlots = [module](ModuleInstance* m) {
    for (ModuleChildSlot& slot : m->Slots)
      if (slot.Module == module) slot.Module = nullptr;
  };
  if (parentObject != nullptr) {
    if (ModuleInstance* parent = OwnerModule(parentObject)) clearSlots(parent);
  }
  UnitRecord* unit = module->Unit;
  bool wasRoot = false;
  if (unit != nullptr) {
    ModuleInstance* root = ModuleAt(unit->RootModule);
    if (root == module) {
      unit->RootModule = 0;
      wasRoot = true;
    } else if (root != nullptr) {
      // The slot has to be emptied before the module is cleared, or the parent would keep a
      // pointer to a free pool entry.
      ForEachModuleInTree(root, clearSlots);
    }
  }
  // Both values are taken from the type here, since the clearing below wipes the pointer to it.
  const bool leavesNothing = (module->Flags & MODULE_GONE) != 0 || module->Type->Signed(MT_LEAVE_BEHIND) == -1;
  const uint32_t leaveBehind = module->Type->Word(MT_LEAVE_BEHIND);
  std::memset(static_cast<void*>(module), 0, sizeof(ModuleInstance));
  if (unit == nullptr || UnitReference(unit) == 0) return;
  if (!wasRoot) {
    if (parentObject != nullptr) ResetUnitCapabilities(unit);
    return;
  }
  // A wreck when the tree ends: for the scenery owner, never for a temporary unit.
  if (!leavesNothing && !IsTemporaryUnit(unit)) (void)CreateUnit(0, heading, y, x, 0, leaveBehind, view);
  // RootModule is already 0, so looking up the unit's root now gives null and cannot lead back
  // into this tree. A failed CreateUnit does not stop the old unit from going.
  DestroyUnit(view, unit);
}
