/*
 * Turns the records of a module type file into entries of ModuleTypeTable. Loading checks the
 * whole file first and then registers it record by record: the model tree is copied into
 * ModelTreeNodes, shot and effect ids become pointers, and movement limits are written back into
 * the record itself. Types keep pointers into the file image, so the image must outlive their use.
 * Nodes are stacked in one shared array: a failed registration cuts it back to where it began, and
 * freeing the types empties it.
 */
#include "world/module_types.h"

#include <utility>

#include "platform/file_services.h"

#include "resources/resource_files.h"
#include "world/factory.h"
#include "world/module_kinds.h"
#include "world/path_grid.h"
#include "world/type_files.h"
#include "world/walker.h"
#include "world/player_records.h"

ModuleType ModuleTypeTable[MODULE_TYPE_SLOTS];
ModelTreeNode ModelTreeNodes[MODEL_TREE_NODE_CAPACITY];
const int32_t SizeClassFootprints[SIZE_CLASS_COUNT] = {1000, 1250, 1500, 1600, 1920, 2240, 2600, 4100};

namespace {

// Nodes are added at the end and removed from the end, so the entries from this index on are free.
uint32_t ModelTreeNodesUsed = 0;

// Nodes from `first` on belong to a registration that failed: their models go.
void DropNodesFrom(uint32_t first) {
  // A node whose model failed to load is still empty here, because BuildNode stores a node after
  // its model has loaded. Attachment nodes pass through as well, with an empty model.
  for (uint32_t i = first; i < ModelTreeNodesUsed; ++i) {
    ReleaseTypeModel(ModelTreeNodes[i].Model);
    ModelTreeNodes[i] = ModelTreeNode{};
  }
  ModelTreeNodesUsed = first;
}

Result<TypeModel> LoadNodeModel(const uint8_t* name) {
  char16_t text[FILE_PATH_UNITS];
  uint32_t n = 0;
  // Copies 16-bit units until a zero or until one place is left for the terminator; a longer name
  // is cut to FILE_PATH_UNITS - 1 units.
  for (; n + 1 < FILE_PATH_UNITS && ReadU16(name + 2 * n) != 0; ++n) text[n] = ReadU16(name + 2 * n);
  text[n] = 0;
  return LoadTypeModel(text);
}

// Builds the node at `offset` and its children depth first; the result is
// the node's one-based reference.
Result<uint32_t> BuildNode(const uint8_t* image, uint32_t offset) {
  if (ModelTreeNodesUsed == MODEL_TREE_NODE_CAPACITY)
    return FailWithNumber(ERROR_MODULE_TYPE_TABLE_FULL, MODEL_TREE_NODE_CAPACITY);
  const uint8_t* bytes = image + offset;
  // The index is claimed before the children are built, so a parent precedes them: a root with two
  // leaves in an empty array takes indices 0, 1 and 2 and references 1, 2 and 3.
  const uint32_t index = ModelTreeNodesUsed++;
  ModelTreeNode node{};
  node.Flags = ReadU32(bytes + MN_FLAGS);
  for (uint32_t a = 0; a < 3; ++a) node.RestAngles[a] = ReadS32(bytes + MN_REST_ANGLES + 4 * a);
  node.ChildCount = ReadU32(bytes + MN_CHILD_COUNT);
  if (!node.IsAttachment()) {
    const Result<TypeModel> model = LoadNodeModel(bytes + MN_MODEL_NAME);
    if (model.Failed()) return Status(model);
    node.Model = model.value;
  }
  // Stored before the recursion, so that DropNodesFrom finds and releases this model if a child
  // fails. The children are therefore written into the array entry and not into the local copy.
  ModelTreeNodes[index] = node;
  for (uint32_t i = 0; i < node.ChildCount; ++i) {
    const uint32_t child = ReadU32(bytes + MN_CHILDREN + 4 * i);
    // An empty child keeps its position, so Children[i] still stands for slot i.
    if (child == 0) continue;
    const Result<uint32_t> built = BuildNode(image, child);
    if (built.Failed()) return built;
    ModelTreeNodes[index].Children[i] = built.value;
  }
  return index + 1;
}

Status ResolveEffect(const ModuleType& type, uint32_t offset, const EffectType*& out) {
  const Result<const EffectType*> effect = FindEffectType(type.Word(offset));
  out = effect.value;
  return effect;
}

// Looks up shots and effects by id, so these must be registered before the module types that name
// them. It stops at the first failure, having written to the caller's local type and not to the
// table.
Status ResolveReferences(ModuleType& type) {
  const Result<const ShotType*> shot = FindShotType(type.Word(MT_SHOT));
  if (shot.Failed()) return shot;
  type.Shot = shot.value;
  for (uint32_t i = 0; i < MODULE_DYING_STAGES; ++i) {
    const Status dying = ResolveEffect(type, MT_DYING_STAGES + 8 * i, type.DyingEffects[i]);
    if (dying.Failed()) return dying;
  }
  // With -1 the look-up is skipped and PeriodicShot stays null.
  if (type.Signed(MT_PERIODIC_SHOT) != -1) {
    const Result<const ShotType*> periodic = FindShotType(type.Word(MT_PERIODIC_SHOT));
    if (periodic.Failed()) return periodic;
    type.PeriodicShot = periodic.value;
  }
  for (const auto& [offset, target] : {std::pair{MT_DRY_EMISSION, &type.DryEmission},
                                       std::pair{MT_WATER_EMISSION, &type.WaterEmission},
                                       std::pair{MT_RECYCLE_EFFECT, &type.RecycleEffect},
                                       std::pair{MT_SMOKE_EFFECT, &type.SmokeEffect}}) {
    const Status effect = ResolveEffect(type, offset, *target);
    if (effect.Failed()) return effect;
  }
  return Success();
}

void WriteWord(uint8_t* record, uint32_t offset, int32_t value) { WriteU32(record + offset, uint32_t(value)); }

// Footprint and movement limits, written into the record as numbers. A
// terrain class outside its movement class's group writes no limits.
void FillLimits(uint8_t* record) {
  // A size class out of range leaves both footprint words as the file has them.
  const int32_t sizeClass = ReadS32(record + MT_SIZE_CLASS);
  if (sizeClass >= 0 && sizeClass < SIZE_CLASS_COUNT) {
    WriteWord(record, MT_FOOTPRINT_RADIUS, SizeClassFootprints[sizeClass]);
    WriteWord(record, MT_FOOTPRINT_COPY, SizeClassFootprints[sizeClass]);
  }
  const int32_t terrain = ReadS32(record + MT_TERRAIN_CLASS);
  const TerrainClassLimitTable& limits = TerrainClassLimits;
  switch (ReadU32(record + MT_MOVEMENT_CLASS)) {
    case 1: {
      static constexpr int32_t kLiftTops[] = {0, 11500, 10500};
      if (terrain < 0 || terrain > 2) return;
      WriteWord(record, MT_LIFT_TOP, kLiftTops[terrain]);
      // Movement class 1 takes the first water slope whatever its terrain class; the terrain class
      // chooses the lift top.
      WriteWord(record, MT_LOW_PITCH, int32_t(limits.WaterSlope[0]));
      break;
    }
    case 4:
      if (terrain < 1 || terrain > 3) return;
      WriteWord(record, MT_LOW_PITCH, int32_t(limits.WaterSlope[terrain - 1]));
      WriteWord(record, MT_SECOND_SLOPE, limits.DriveLimits[terrain - 1]);
      break;
    default:
      if (terrain < 4 || terrain > 6) return;
      WriteWord(record, MT_SAFE_WATER_DEPTH, limits.LandDepth[terrain - 4]);
      WriteWord(record, MT_LOW_PITCH, int32_t(limits.LandSlope[terrain - 4]));
      // DriveLimits runs across both terrain groups, while the land tables start at class 4.
      // Terrain class 5 reads LandDepth[1] and LandSlope[1], but DriveLimits[4].
      WriteWord(record, MT_SECOND_SLOPE, limits.DriveLimits[terrain - 1]);
      break;
  }
}

}  // namespace

// Refusals by the checks come before anything is registered. If a later registration fails, the
// records registered before it stay in the table.
Status LoadModuleTypes(const TypeFileImage& image, const char16_t* name) {
  const Status checked = CheckTypeFile(TypeFileKind::Module, image, name);
  if (checked.Failed()) return checked;
  const uint32_t count = ResourceHeaderView{image.bytes}.Count();
  uint32_t offset = TYPE_RECORDS_OFFSET;
  // A hangar with more slots than its state holds, or a walker that cannot
  // step, is refused whole.
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* record = image.bytes + offset;
    const uint32_t kind = RecordWord(record, MT_KIND);
    if (FactoryTypeTooLarge(kind, RecordWord(record, MT_KIND_PARAMETER_2)) ||
        WalkerTypeInvalid(kind, RecordSigned(record, MT_SPEED), RecordSigned(record, MT_KIND_PARAMETER_1))) {
      SetErrorParameterName(name);
      return Failure(ERROR_MODULE_TYPE_HEADER);
    }
    // Records vary in length; the first word of each gives the distance to the next.
    offset += ReadU32(record);
  }
  offset = TYPE_RECORDS_OFFSET;
  for (uint32_t i = 0; i < count; ++i) {
    const Status registered = RegisterModuleType(image.bytes + offset, image.bytes);
    if (registered.Failed()) return registered;
    offset += ReadU32(image.bytes + offset);
  }
  return Success();
}

Status RegisterModuleType(uint8_t* record, uint8_t* image) {
  const uint32_t id = RecordWord(record, MT_ID);
  ModuleType* slot = nullptr;
  for (ModuleType& entry : ModuleTypeTable) {
    // The scan goes on after a free slot is found, because the same id may stand further back in
    // the table.
    if (entry.Record != nullptr && entry.Id == id) return FailWithNumber(ERROR_MODULE_TYPE_TWICE, id);
    if (entry.Record == nullptr && slot == nullptr) slot = &entry;
  }
  if (slot == nullptr) return FailWithNumber(ERROR_MODULE_TYPE_TABLE_FULL, MODULE_TYPE_SLOTS);
  // Filled as a local and copied into the slot at the very end, so a failure leaves the slot free.
  ModuleType type{};
  type.Record = record;
  type.Id = id;
  const uint32_t firstNode = ModelTreeNodesUsed;
  const uint32_t root = RecordWord(record, MT_MODEL_ROOT);
  if (root != 0) {
    const Result<uint32_t> built = BuildNode(image, root);
    if (built.Failed()) {
      DropNodesFrom(firstNode);
      return built;
    }
    type.RootNode = built.value;
  }
  const Status resolved = ResolveReferences(type);
  if (resolved.Failed()) {
    DropNodesFrom(firstNode);
    return resolved;
  }
  // Follows the last step that can fail, so a refused record is not changed. The new numbers are
  // visible through Word() and Signed(), which read the record directly.
  FillLimits(record);
  *slot = type;
  return Success();
}

const ModuleType* ModuleTypeById(uint32_t id) {
  for (const ModuleType& entry : ModuleTypeTable)
    if (entry.Record != nullptr && entry.Id == id) return &entry;
  return nullptr;
}

Result<const ModuleType*> FindModuleType(uint32_t id) {
  if (const ModuleType* type = ModuleTypeById(id)) return type;
  return FailWithNumber(ERROR_MODULE_TYPE_UNKNOWN, id);
}

Result<ModuleTypeStats> GetModuleTypeStats(uint32_t id) {
  const Result<const ModuleType*> type = FindModuleType(id);
  if (type.Failed()) return Status(type);
  const ModuleType& t = *type.value;
  return ModuleTypeStats{t.Word(MT_BUILD_TIME), t.Word(MT_COST), t.Word(MT_BUILD_POWER)};
}

// The entries are emptied in place, so type pointers handed out earlier then point at entries with
// a null Record and must no longer be used.
void FreeModuleTypes() {
  DropNodesFrom(0);
  for (ModuleType& entry : ModuleTypeTable) entry = ModuleType{};
}

bool IsModuleResearched(const uint32_t* technologyBits, uint32_t moduleTypeId) {
  const ModuleType* type = ModuleTypeById(moduleTypeId);
  if (type == nullptr) return false;
  // The remainder keeps the word index inside the bit set. Bit 70, for example, is bit 6 of word
  // 2.
  const uint32_t bit = type->Word(MT_RESEARCH_BIT) % TECHNOLOGY_COUNT;
  return (technologyBits[bit >> 5] >> (bit & 31)) & 1;
}

