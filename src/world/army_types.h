// Army types: the records of the 'arm' files, registered into ArmyTypeTable.
// Each names a tree of module places; a place lists its module type and the
// researched improvements of it. The tree is read in place from the checked
// file image.
#pragma once

#include <cstdint>

#include "platform/result.h"
#include "world/type_files.h"

struct ModuleType;
struct ModuleInstance;
struct PalResource;
struct TextureSet;
struct WorldView;

// A node of an army's module tree inside its file image.
struct ArmyNode {
  const uint8_t* image;
  uint32_t offset;

  uint32_t ChildCount() const { return ReadU32(image + offset + AN_CHILD_COUNT); }
  // Offset 0 is an empty child place.
  bool HasChild(uint32_t i) const { return ReadU32(image + offset + AN_CHILDREN + 4 * i) != 0; }
  ArmyNode Child(uint32_t i) const { return {image, ReadU32(image + offset + AN_CHILDREN + 4 * i)}; }
  uint32_t ModuleId(uint32_t k) const { return ReadU32(image + offset + AN_MODULE_IDS + 4 * k); }
};

struct ArmyType {
  uint8_t* Image;   // the file image: node offsets count from its start
  uint8_t* Record;  // null = free slot
  uint32_t Id;
  void* SmallIcon;  // images made at level start; null = none
  void* LargeIcon;

  uint32_t Word(uint32_t offset) const { return RecordWord(Record, offset); }
  uint32_t Flags() const { return Word(AT_FLAGS); }
  ArmyNode Root() const { return {Image, Word(AT_ROOT_NODE)}; }
};

extern ArmyType ArmyTypeTable[ARMY_TYPE_SLOTS];

Status LoadArmyTypes(const TypeFileImage& image, const char16_t* name);
// Adds the module types' build time, cost and production power over the tree
// (first module of each place). A place whose first module is not registered
// reports ERROR_MODULE_TYPE_UNKNOWN after the walk; the type stays registered.
Status RegisterArmyType(uint8_t* record, uint8_t* image);
Result<const ArmyType*> FindArmyType(uint32_t id);
// The one-based slot of a registered type (the reference the player records hold).
uint32_t ArmyTypeReference(const ArmyType* type);
bool IsArmyTypeNotBuildable(uint32_t id);
// Fills the army-type links of the player records (list conversions, power
// draw and cost by table slot).
void InstallArmyTypeLinks();
// Empties the table (the icons are the unit graphics' to free).
void ClearArmyTypeTable();

// The last listed module of a place that the player has researched, else the first.
uint32_t PickBestResearchedModuleId(uint32_t player, const ArmyNode& node);
const ModuleType* PickBestResearchedModule(uint32_t player, const ArmyNode& node);
bool IsArmyFullyResearched(uint32_t player, const ArmyType* type);
void ApplyResearchToUnitTree(uint32_t player, const ArmyType* type);
uint32_t ArmyMaxHitPoints(uint32_t player, const ArmyType* type);
uint32_t ArmyPowerDemand(uint32_t player, const ArmyType* type);
bool HasBuildableProduct(uint32_t player, uint32_t flagMask, const ArmyType* type);
// The type is in the player's production list or one of its producers makes it.
bool IsArmyAvailableToPlayer(uint32_t player, const ArmyType* type);
// Creates the modules of the node's children under `parent`, depth first.
Status CreateChildModules(uint32_t player, PalResource* palette, TextureSet* spriteSet, struct ModuleInstance* parent,
                          const ArmyNode& node, WorldView* view);
