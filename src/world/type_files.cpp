/*
 * Validates type files of four kinds and keeps the effect and shot types in fixed tables. A load
 * checks the whole image first, then walks its records and registers each one with its model and,
 * for shots, its effects. Table entries point into the image, so the image has to outlive them.
 * Shots point into the effect table, so effects are loaded before the shots that name them. Models
 * may be shared between types, and just the type that loaded one releases it.
 */
#include "world/type_files.h"

#include <vector>

#include "graphics/models.h"
#include "platform/clock_locale.h"
#include "platform/error_vectors.h"
#include "platform/file_services.h"
#include "resources/resource_files.h"
#include "world/player_records.h"

// A slot is free while its Record is null. Entries are never moved, which lets ShotType keep plain
// pointers to them.
EffectType EffectTypeTable[EFFECT_TYPE_SLOTS];
ShotType ShotTypeTable[SHOT_TYPE_SLOTS];

namespace {

struct KindLayout {
  uint32_t tag;
  uint32_t version;
  uint32_t headerError;
  uint32_t fixedSize;   // the smallest record (variable sizes) or the record size
  bool variableSize;
};

KindLayout LayoutOf(TypeFileKind kind) {
  switch (kind) {
    case TypeFileKind::Army: return {TAG_ARM, VERSION_ARM, ERROR_ARMY_TYPE_HEADER, AT_FIXED_SIZE, true};
    case TypeFileKind::Module: return {TAG_MDL, VERSION_MDL, ERROR_MODULE_TYPE_HEADER, MT_FIXED_SIZE, true};
    case TypeFileKind::Effect: return {TAG_EFF, VERSION_EFF, ERROR_EFFECT_TYPE_HEADER, ET_RECORD_SIZE, false};
    case TypeFileKind::Shot: break;
  }
  return {TAG_SHT, VERSION_SHT, ERROR_SHOT_TYPE_HEADER, ST_RECORD_SIZE, false};
}

// Leaves out the colon, the forward slash and the space, so a name cannot carry a drive or use
// another separator.
bool PlainNameUnit(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
         c == u'-' || c == u'.' || c == u'\\';
}

// A model name: terminated before `end`, not empty, short enough to take an
// extension in a path buffer, of the characters the data uses, relative and
// never climbing out of its folder.
bool PlainModelName(const uint8_t* name, const uint8_t* end) {
  uint32_t length = 0;
  // Any start value other than a dot will do, as `previous` is compared with nothing else.
  char16_t previous = u'\\';
  for (const uint8_t* p = name;; p += 2, ++length) {
    // Tested before each read, so a name without a terminator fails at the end of its record
    // instead of running into the next one.
    if (end - p < 2) return false;
    const char16_t c = ReadU16(p);
    if (c == 0) break;
    if (!PlainNameUnit(c)) return false;
    // Refuses two dots in a row wherever they stand, so "a..b" fails along with a step to the
    // parent folder.
    if (c == u'.' && previous == u'.') return false;
    if (c == u'\\' && length == 0) return false;
    previous = c;
  }
  // Five units are held back for the extension that LoadTypeModel sets and for the terminator.
  return length > 0 && length + 5 <= FILE_PATH_UNITS;
}

// Walks a tree inside one record: every node inside the record behind its
// fixed part with room for the node, its child count within the limit, no
// node reached twice, no deeper than TYPE_MAX_TREE_DEPTH.
class TreeCheck {
 public:
  // Keeps one mark per byte of the record, so a node's distance from the record start is its
  // index. Needs recordEnd to be no less than recordStart.
  TreeCheck(const uint8_t* image, uint32_t recordStart, uint32_t recordEnd, uint32_t firstNode)
      : image_(image), start_(recordStart), end_(recordEnd), first_(firstNode), seen_(recordEnd - recordStart) {}

  // Offsets in the tree count from the start of the image, not of the record. The caller's
  // nodeSize must take in the count and maxChildren child places, since these are read with no
  // further bounds test.
  template <class NodeCheck>
  bool Walk(uint32_t node, uint32_t depth, uint32_t nodeSize, uint32_t countOffset, uint32_t childrenOffset,
            uint32_t maxChildren, const NodeCheck& check) {
    if (depth > TYPE_MAX_TREE_DEPTH) return false;
    // The order matters: with node > end_ ruled out, the unsigned subtraction cannot wrap. A node
    // at 96 in a record ending at 100 has 4 bytes and fails for a size of 8.
    if (node < first_ || node > end_ || end_ - node < nodeSize) return false;
    // Catches loops and also two parents sharing a child, so the work is bounded by the size of
    // the record.
    if (seen_[node - start_]) return false;
    seen_[node - start_] = true;
    const uint32_t count = ReadU32(image_ + node + countOffset);
    // The count has to be checked before the loop trusts it to read child places.
    if (count > maxChildren || !check(node)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t child = ReadU32(image_ + node + childrenOffset + 4 * i);
      if (child == 0) continue;  // an empty child place
      if (!Walk(child, depth + 1, nodeSize, countOffset, childrenOffset, maxChildren, check)) return false;
    }
    return true;
  }

 private:
  const uint8_t* image_;
  uint32_t start_, end_, first_;
  std::vector<bool> seen_;
};

bool CheckArmyRecord(const uint8_t* image, uint32_t start, uint32_t end) {
  // An army needs a tree: a root of 0 lies before the first allowed node and fails, while a module
  // may do without one.
  TreeCheck tree(image, start, end, start + AT_FIXED_SIZE);
  return tree.Walk(ReadU32(image + start + AT_ROOT_NODE), 1, AN_SIZE, AN_CHILD_COUNT, AN_CHILDREN,
                   ARMY_NODE_MAX_CHILDREN, [](uint32_t) { return true; });
}

// The terrain classes that a movement class fills limits for.
bool TerrainClassFits(uint32_t movementClass, int32_t terrainClass) {
  // -1 is accepted for each movement class.
  if (terrainClass == -1) return true;
  switch (movementClass) {
    case 1: return terrainClass >= 0 && terrainClass <= 2;
    case 4: return terrainClass >= 1 && terrainClass <= 3;
    // Takes in the movement classes 0, 2 and 3, as CheckModuleRecord has refused those above 4.
    // Classes 1 and 4 overlap: terrain class 2 fits both, 0 fits only class 1.
    default: return terrainClass >= 4 && terrainClass <= 6;
  }
}

// Reads the fixed fields without bounds tests, which holds because CheckWhole has made sure that
// the record is at least MT_FIXED_SIZE long.
bool CheckModuleRecord(const uint8_t* image, uint32_t start, uint32_t end) {
  const uint8_t* r = image + start;
  const uint32_t movementClass = ReadU32(r + MT_MOVEMENT_CLASS);
  const int32_t sizeClass = ReadS32(r + MT_SIZE_CLASS);
  if (ReadU32(r + MT_KIND) >= MODULE_KIND_COUNT || movementClass > 4) return false;
  if (sizeClass < -1 || sizeClass >= SIZE_CLASS_COUNT) return false;
  if (!TerrainClassFits(movementClass, ReadS32(r + MT_TERRAIN_CLASS))) return false;
  if (ReadU32(r + MT_RESEARCH_BIT) >= TECHNOLOGY_COUNT || ReadU32(r + MT_GRANTED_TECHNOLOGY) >= TECHNOLOGY_COUNT)
    return false;
  for (uint32_t i = 0; i < MODULE_RESEARCHABLE_SLOTS; ++i)
    if (ReadU32(r + MT_RESEARCHABLE + 4 * i) >= TECHNOLOGY_COUNT) return false;
  const uint32_t root = ReadU32(r + MT_MODEL_ROOT);
  // A module without a model tree is complete.
  if (root == 0) return true;
  TreeCheck tree(image, start, end, start + MT_FIXED_SIZE);
  // The node size is the offset of the name, so it covers the part before the name. The name has
  // no fixed length and is measured against the record end by PlainModelName.
  return tree.Walk(root, 1, MN_MODEL_NAME, MN_CHILD_COUNT, MN_CHILDREN, MODEL_NODE_MAX_CHILDREN,
                   [image, end](uint32_t node) {
                     // The name of an attachment node is not examined.
                     if ((ReadU32(image + node + MN_FLAGS) & MODEL_NODE_ATTACHMENT_MASK) != 0) return true;
                     return PlainModelName(image + node + MN_MODEL_NAME, image + end);
                   });
}

// An effect lives at least one frame, and a frame never runs backwards.
bool CheckEffectRecord(const uint8_t* image, uint32_t start, uint32_t end) {
  const uint8_t* r = image + start;
  if (ReadS32(r + ET_FRAMES) < 1 || ReadS32(r + ET_FRAME_LENGTH) < 0) return false;
  // The name may use what is left of the record but must end inside it.
  return PlainModelName(r + ET_MODEL_NAME, image + end);
}

// A shot lives at least one tick, and a ballistic one falls.
bool CheckShotRecord(const uint8_t* image, uint32_t start, uint32_t end) {
  const uint8_t* r = image + start;
  if (ReadS32(r + ST_LIFETIME) < 1) return false;
  if (ReadU32(r + ST_FLIGHT_CLASS) == 1 && ReadS32(r + ST_GRAVITY) == 0) return false;
  return PlainModelName(r + ST_MODEL_NAME, image + end);
}

bool CheckRecord(TypeFileKind kind, const uint8_t* image, uint32_t start, uint32_t end) {
  switch (kind) {
    case TypeFileKind::Army: return CheckArmyRecord(image, start, end);
    case TypeFileKind::Module: return CheckModuleRecord(image, start, end);
    case TypeFileKind::Effect: return CheckEffectRecord(image, start, end);
    case TypeFileKind::Shot: break;
  }
  return CheckShotRecord(image, start, end);
}

bool CheckWhole(TypeFileKind kind, const TypeFileImage& image) {
  const KindLayout layout = LayoutOf(kind);
  if (!HasResourceHeader(image.bytes, image.size)) return false;
  const ResourceHeaderView header{image.bytes};
  if (header.Tag() != layout.tag || header.Version() != layout.version) return false;
  const uint32_t count = header.Count();
  uint32_t offset = TYPE_RECORDS_OFFSET;
  for (uint32_t i = 0; i < count; ++i) {
    // Does not wrap from one record to the next, since each accepted size was at most what was
    // left.
    const uint32_t left = image.size - offset;
    // The size word is read only if four bytes are there. Otherwise the fixed size is used, and
    // the next line refuses it as larger than the rest.
    const uint32_t size = layout.variableSize && left >= 4 ? ReadU32(image.bytes + offset) : layout.fixedSize;
    // The lower bound also refuses a size of 0, which would test the same place again for each
    // count, and it covers the fixed fields that CheckRecord reads.
    if (size < layout.fixedSize || size > left) return false;
    if (!CheckRecord(kind, image.bytes, offset, offset + size)) return false;
    offset += size;
  }
  return true;
}

// The record offsets of a checked file, in file order.
template <class Visit>
Status ForEachRecord(const TypeFileImage& image, uint32_t fixedSize, bool variableSize, const Visit& visit) {
  const uint32_t count = ResourceHeaderView{image.bytes}.Count();
  uint32_t offset = TYPE_RECORDS_OFFSET;
  for (uint32_t i = 0; i < count; ++i) {
    const Status registered = visit(image.bytes + offset);
    if (registered.Failed()) return registered;
    // Read after the visit, so a visitor must leave the size word of its record alone.
    offset += variableSize ? ReadU32(image.bytes + offset) : fixedSize;
  }
  return Success();
}

template <class Type, uint32_t Slots>
Result<Type*> TakeSlot(Type (&table)[Slots], uint32_t id, uint32_t twiceError, uint32_t fullError) {
  Type* free = nullptr;
  // Goes through the whole table even after finding a free slot, because the same id may sit
  // further on. The slot is not reserved: it stays free until the caller writes a Record, so a
  // caller that fails has nothing to undo.
  for (Type& slot : table) {
    if (slot.Record != nullptr && slot.Id == id) return FailWithNumber(twiceError, id);
    if (slot.Record == nullptr && free == nullptr) free = &slot;
  }
  if (free == nullptr) return FailWithNumber(fullError, Slots);
  return free;
}

template <class Type, uint32_t Slots>
Result<const Type*> FindType(const Type (&table)[Slots], uint32_t id, uint32_t unknownError) {
  for (const Type& slot : table)
    if (slot.Record != nullptr && slot.Id == id) return &slot;
  return FailWithNumber(unknownError, id);
}

Result<TypeModel> LoadRecordModel(const uint8_t* name) {
  char16_t text[FILE_PATH_UNITS];
  uint32_t n = 0;
  // Copies unit by unit because the record is raw bytes, and stops one unit early to leave room
  // for the terminator.
  for (; n + 1 < FILE_PATH_UNITS && ReadU16(name + 2 * n) != 0; ++n) text[n] = ReadU16(name + 2 * n);
  text[n] = 0;
  return LoadTypeModel(text);
}

}  // namespace

// The number goes into the first shared error text, so a later failure that uses it replaces this
// one.
Status FailWithNumber(uint32_t error, uint32_t value) {
  FormatNumber(FORMAT_TERMINATE, 0, 10, 1, NumberValue{value}, ErrorParameterTexts[0]);
  return Failure(error);
}

// One error code per kind covers each cause of refusal; the file name is put into the error
// parameters so that the message can tell which file it was.
Status CheckTypeFile(TypeFileKind kind, const TypeFileImage& image, const char16_t* name) {
  if (CheckWhole(kind, image)) return Success();
  SetErrorParameterName(name);
  return Failure(LayoutOf(kind).headerError);
}

Result<TypeModel> LoadTypeModel(const char16_t* name) {
  // A copy is needed because setting the extension writes into the path.
  char16_t path[FILE_PATH_UNITS];
  uint32_t n = 0;
  for (; n + 1 < FILE_PATH_UNITS && name[n] != 0; ++n) path[n] = name[n];
  path[n] = 0;
  SetExtensionTag(TAG_SPR, path);
  const Result<LoadedFile> loaded = LoadFileAllocSized(path);
  if (loaded.Failed()) return Status(loaded);
  auto* model = static_cast<ModelResource*>(loaded.value.data);
  // Has to come before model->Id is read, as until then the block is just bytes from a file.
  const Status valid = ValidateModelLayout(static_cast<const uint8_t*>(loaded.value.data), loaded.value.size);
  if (valid.Failed()) {
    FreeBlock(model);
    return valid;
  }
  // A model with this id is already registered, so the fresh block is dropped and the existing one
  // is handed out with loadedItself false; ReleaseTypeModel then leaves it alone.
  if (ModelResource* shared = FindModelById(model->Id)) {
    FreeBlock(model);
    return TypeModel{shared, false};
  }
  // Until this succeeds the block belongs to this function, which is why the failure path frees
  // it.
  const Status registered = RegisterModelResource(model, loaded.value.size);
  if (registered.Failed()) {
    FreeBlock(model);
    return registered;
  }
  return TypeModel{model, true};
}

void ReleaseTypeModel(const TypeModel& model) {
  if (!model.loadedItself || model.model == nullptr) return;
  // Unregistered before it is freed, so the registry never holds a pointer to a freed block. Types
  // that share this model must not use it after its loader has been released.
  UnregisterModelResource(model.model);
  FreeBlock(model.model);
}

// A file that fails the check registers nothing.
Status LoadEffectTypes(const TypeFileImage& image, const char16_t* name) {
  const Status checked = CheckTypeFile(TypeFileKind::Effect, image, name);
  if (checked.Failed()) return checked;
  return ForEachRecord(image, ET_RECORD_SIZE, false, RegisterEffectType);
}

Status RegisterEffectType(uint8_t* record) {
  const uint32_t id = RecordWord(record, ET_ID);
  // Taken before the model is loaded, so a repeated id or a full table costs no file access and
  // leaves no model to release.
  const Result<EffectType*> slot =
      TakeSlot(EffectTypeTable, id, ERROR_EFFECT_TYPE_TWICE, ERROR_EFFECT_TYPE_TABLE_FULL);
  if (slot.Failed()) return slot;
  const Result<TypeModel> model = LoadRecordModel(record + ET_MODEL_NAME);
  if (model.Failed()) return model;
  *slot.value = EffectType{record, id, model.value, nullptr, nullptr};
  return Success();
}

Result<const EffectType*> FindEffectType(uint32_t id) {
  // Id 0 means no effect and succeeds with a null pointer, so callers must be ready for null;
  // other ids have to be in the table.
  if (id == 0) return static_cast<const EffectType*>(nullptr);
  return FindType(EffectTypeTable, id, ERROR_EFFECT_TYPE_UNKNOWN);
}

void FreeEffectTypes() {
  for (EffectType& type : EffectTypeTable) {
    // Empty slots have no model to release, but are reset all the same, which makes the table
    // ready for another load.
    if (type.Record != nullptr) ReleaseTypeModel(type.Model);
    type = EffectType{};
  }
}

Status LoadShotTypes(const TypeFileImage& image, const char16_t* name) {
  const Status checked = CheckTypeFile(TypeFileKind::Shot, image, name);
  if (checked.Failed()) return checked;
  // Needs the effect types in place: a shot naming an effect that is not yet registered fails with
  // ERROR_EFFECT_TYPE_UNKNOWN.
  return ForEachRecord(image, ST_RECORD_SIZE, false, RegisterShotType);
}

Status RegisterShotType(uint8_t* record) {
  const uint32_t id = RecordWord(record, ST_ID);
  const Result<ShotType*> slot = TakeSlot(ShotTypeTable, id, ERROR_SHOT_TYPE_TWICE, ERROR_SHOT_TYPE_TABLE_FULL);
  if (slot.Failed()) return slot;
  // Filled in locally and copied to the slot as the last step, so a failure on the way leaves the
  // slot free.
  ShotType type{};
  type.Record = record;
  type.Id = id;
  // Effects first: a failure then leaves no model loaded.
  struct Reference {
    const EffectType** target;
    uint32_t offset;
  };
  std::vector<Reference> references = {{&type.WaterEffect, ST_WATER_EFFECT},
                                       {&type.LaunchEffect, ST_LAUNCH_EFFECT},
                                       {&type.TrailEffect, ST_TRAIL_EFFECT}};
  // The ids lie in consecutive words: terrain class 2 is read at ST_GROUND_EFFECTS + 8.
  for (uint32_t c = 0; c < SHOT_TERRAIN_CLASSES; ++c) references.push_back({&type.GroundEffects[c], ST_GROUND_EFFECTS + 4 * c});
  for (uint32_t a = 0; a < SHOT_ARMOUR_CLASSES; ++a) references.push_back({&type.HitEffects[a], ST_HIT_EFFECTS + 4 * a});
  for (const Reference& reference : references) {
    const Result<const EffectType*> effect = FindEffectType(RecordWord(record, reference.offset));
    // One unknown effect refuses the whole shot, while an id of 0 just leaves a null pointer.
    if (effect.Failed()) return effect;
    *reference.target = effect.value;
  }
  const Result<TypeModel> model = LoadRecordModel(record + ST_MODEL_NAME);
  if (model.Failed()) return model;
  type.Model = model.value;
  *slot.value = type;
  return Success();
}

// Id 0 gets no special meaning here: it fails like another unknown id unless a shot is registered
// under it.
Result<const ShotType*> FindShotType(uint32_t id) { return FindType(ShotTypeTable, id, ERROR_SHOT_TYPE_UNKNOWN); }

void FreeShotTypes() {
  for (ShotType& type : ShotTypeTable) {
    // Releases the shot's own model; the effects it points to belong to EffectTypeTable and are
    // freed there.
    if (type.Record != nullptr) ReleaseTypeModel(type.Model);
    type = ShotType{};
  }
}
