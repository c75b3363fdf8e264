// Module types: the records of the 'mdl' files, registered into
// ModuleTypeTable with their model trees, shots and effects resolved.
#pragma once

#include <cstdint>

#include "platform/result.h"
#include "world/type_files.h"

struct ModelResource;

// A node of a module type's model tree, built at registration from the
// checked node in the file image.
struct ModelTreeNode {
  uint32_t Flags;
  int32_t RestAngles[3];
  uint32_t ChildCount;
  uint32_t Children[MODEL_NODE_MAX_CHILDREN];  // one-based in ModelTreeNodes, 0 = none
  TypeModel Model;                             // none for an attachment node

  bool IsAttachment() const { return (Flags & MODEL_NODE_ATTACHMENT_MASK) != 0; }
};

// The nodes of all registered module types; emptied with the type table.
constexpr uint32_t MODEL_TREE_NODE_CAPACITY = 8192;
extern ModelTreeNode ModelTreeNodes[MODEL_TREE_NODE_CAPACITY];
inline const ModelTreeNode* ModelNodeAt(uint32_t reference) {
  return reference != 0 && reference <= MODEL_TREE_NODE_CAPACITY ? &ModelTreeNodes[reference - 1] : nullptr;
}

struct ModuleType {
  uint8_t* Record;  // in the file image; null = free slot
  uint32_t Id;
  uint32_t RootNode;  // one-based in ModelTreeNodes, 0 = no model
  const ShotType* Shot;
  const EffectType* DyingEffects[MODULE_DYING_STAGES];
  const ShotType* PeriodicShot;
  const EffectType* DryEmission;
  const EffectType* WaterEmission;
  const EffectType* RecycleEffect;
  const EffectType* SmokeEffect;

  uint32_t Word(uint32_t offset) const { return RecordWord(Record, offset); }
  int32_t Signed(uint32_t offset) const { return RecordSigned(Record, offset); }
  uint32_t Kind() const { return Word(MT_KIND); }
  uint32_t Flags() const { return Word(MT_FLAGS); }
};

extern ModuleType ModuleTypeTable[MODULE_TYPE_SLOTS];

// Footprint radius by size class.
extern const int32_t SizeClassFootprints[SIZE_CLASS_COUNT];

Status LoadModuleTypes(const TypeFileImage& image, const char16_t* name);
// A record of a checked file: on failure nothing of it stays registered or loaded.
Status RegisterModuleType(uint8_t* record, uint8_t* image);
Result<const ModuleType*> FindModuleType(uint32_t id);
// The same look-up for callers that only ask: null, and no error parameter written.
const ModuleType* ModuleTypeById(uint32_t id);

struct ModuleTypeStats {
  uint32_t buildTime;
  uint32_t cost;
  uint32_t buildPower;
};
Result<ModuleTypeStats> GetModuleTypeStats(uint32_t id);

// Frees the models that type nodes loaded themselves and empties the table.
void FreeModuleTypes();

// Research of module types: registered and its research bit set in `bits`
// (a player's 256 technology bits).
bool IsModuleResearched(const uint32_t* technologyBits, uint32_t moduleTypeId);
// Grants the technology a type names to a player; the research code fills it in.
void StartModuleTechnology(uint32_t player, uint32_t moduleTypeId);
