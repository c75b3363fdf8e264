// Module instances: the pool of 8192 modules that units are built of, their
// render-object trees, their destruction and the save member "modul.hex".
// In memory a module holds host pointers; the save form is its 512-byte
// stored layout with pool references (one-based, 0 = none) in their place.
#pragma once

#include <cstdint>

#include "platform/result.h"
#include "world/module_types.h"
#include "world/unit_records.h"

struct ModelPoint;
struct PalResource;
struct TextureSet;
struct WorldObject;
struct WorldView;

constexpr uint32_t MODULE_POOL_CAPACITY = 8192;
constexpr uint32_t MODULE_CHILD_SLOTS = 6;
constexpr uint32_t MODULE_KIND_STATE_WORDS = 32;
constexpr uint32_t MODULE_SAVE_RECORD_SIZE = 512;
constexpr uint32_t MODULE_SAVE_SIZE = MODULE_POOL_CAPACITY * MODULE_SAVE_RECORD_SIZE;

// Module flags.
enum : uint32_t {
  MODULE_UNPOWERED = 0x001,
  MODULE_PISTON_UP = 0x002,
  MODULE_UNPOWERED_APPLIED = 0x004,
  MODULE_OUT_OF_ACTION = 0x008,
  MODULE_RECYCLING = 0x010,
  MODULE_GONE = 0x020,
  MODULE_RESEARCHING = 0x040,
  MODULE_RESEARCH_UNPAID = 0x080,
  MODULE_BUSY = 0x100,
  MODULE_RECYCLED = 0x200,
  MODULE_NO_SELF_REPAIR = 0x400,
  MODULE_TARGET_SET = 0x800,
};

// Offsets of the stored layout.
enum : uint32_t {
  MS_TYPE = 0x000,  // the type's id
  MS_OBJECT = 0x004,
  MS_UNIT = 0x008,
  MS_CHILD_COUNT = 0x00C,
  MS_DESTROYED_MARKER = 0x038,
  MS_HIT_POINTS = 0x03C,
  MS_FLAGS = 0x0EC,
  MS_CONTACT = 0x0F0,
  MS_CHILD_SLOTS = 0x140,  // 6 x 0x20
  MS_SLOT_MODULE = 0x00,
  MS_SLOT_POINT = 0x04,  // rebuilt after loading; 0 in the file
  MS_SLOT_PARENT_OBJECT = 0x08,
  MS_SLOT_NODE_INDEX = 0x0C,
  MS_SLOT_REST_ANGLES = 0x10,
  MS_SLOT_SIZE = 0x20,
};

struct ModuleInstance;

struct ModuleChildSlot {
  ModuleInstance* Module;
  const ModelPoint* AttachmentPoint;
  WorldObject* ParentObject;  // the object the child hangs on
  uint32_t NodeIndex;         // child number of the parent object
  int32_t RestAngles[3];
  uint32_t Unused1C;
};

struct ModuleInstance {
  const ModuleType* Type;
  WorldObject* Object;              // root render object; null = free slot
  UnitRecord* Unit;
  uint32_t ChildCount;              // 0x00C
  int32_t Speed;                    // 0x010
  int32_t TurnRate;                 // 0x014
  int32_t PitchRate;                // 0x018
  uint32_t MountState[5];           // 0x01C
  uint32_t Unused030[2];            // 0x030
  ModuleInstance* DestroyedMarker;  // 0x038
  int32_t HitPoints;                // 0x03C
  int32_t DyingCountdowns[MODULE_DYING_STAGES];  // 0x040
  uint32_t KindState[MODULE_KIND_STATE_WORDS];    // 0x060
  uint32_t EmissionPointCounter;    // 0x0E0
  int32_t PeriodicShotCountdown;    // 0x0E4
  int32_t EmissionCountdown;        // 0x0E8
  uint32_t Flags;                   // 0x0EC
  ModuleInstance* Contact;          // 0x0F0
  uint32_t PowerDemand;             // 0x0F4
  int32_t RepairDelay;              // 0x0F8
  int32_t RecycleCountdown;         // 0x0FC
  uint32_t ResearchTechnology;      // 0x100
  uint32_t ResearchDuration;        // 0x104
  uint32_t ResearchProgress;        // 0x108
  uint32_t ResearchPower;           // 0x10C
  uint32_t ResearchCost;            // 0x110
  int32_t SmokeCountdown;           // 0x114
  uint32_t SmokePointIndex;         // 0x118
  uint32_t Unused11C[9];            // 0x11C
  ModuleChildSlot Slots[MODULE_CHILD_SLOTS];  // 0x140
};

extern ModuleInstance* ModulePool;  // null outside a level
inline ModuleInstance* ModuleAt(ModuleRef reference) {
  return ModulePool != nullptr && reference != 0 && reference <= MODULE_POOL_CAPACITY ? &ModulePool[reference - 1]
                                                                                       : nullptr;
}
inline ModuleRef ModuleReference(const ModuleInstance* module) {
  if (ModulePool == nullptr || module < ModulePool || module >= ModulePool + MODULE_POOL_CAPACITY) return 0;
  return ModuleRef(module - ModulePool) + 1;
}

Status AllocModulePool();
// Frees the pool and the module types with the models their nodes loaded.
void FreeModulePool();

Result<ModuleInstance*> CreateModuleInstance(PalResource* palette, TextureSet* spriteSet, UnitRecord* unit,
                                             uint32_t moduleTypeId, WorldView* view);
// The module of a parent's child slot; a slot index past the parent's slots
// does nothing (null module, success).
Result<ModuleInstance*> CreateChildModule(PalResource* palette, TextureSet* spriteSet, uint32_t slotIndex,
                                          uint32_t moduleTypeId, ModuleInstance* parent, WorldView* view);
// The object of one model node with its children; null for an attachment node.
Result<WorldObject*> BuildRenderObjectTree(PalResource* palette, TextureSet* spriteSet, ModuleInstance* module,
                                           uint32_t node, WorldView* view);
void DestroyModuleTree(WorldView* view, ModuleInstance* module);
// Finds the slots' attachment points again, as the creation walk did (after a load).
void RebuildAttachmentPoints(ModuleInstance* module);

// What the destruction of a module drops from objects of each class; the
// unit column clears contacts, the effect, aircraft and shot code add theirs.
using ModuleReferenceDrop = void (*)(WorldObject* object, ModuleInstance* module);
extern ModuleReferenceDrop ModuleReferenceDrops[3];

// "modul.hex": writes MODULE_SAVE_SIZE bytes; object references are slots of
// the view's object pool.
Status ModulePoolToSaveForm(const WorldView* view, uint8_t* out, uint32_t capacity);
// Checks the whole member first (error 6, the live pool unchanged). A record
// whose type is no longer registered is freed with its render objects, its
// descendants and every reference to them.
Status ModulePoolFromSaveForm(WorldView* view, const uint8_t* in, uint32_t size);
