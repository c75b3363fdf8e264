// Type files: the level loader reads one file image per file and registers
// its records into fixed tables by id. The images stay loaded for the level
// and are read in place; a file is checked whole before its first record
// registers, so every offset the tables follow later is known to be inside
// its record. What registration resolves to a host address (models, the
// types a record names) lives in the tables' own records, never in an image.
#pragma once

#include <cstdint>

#include "platform/result.h"
#include "world/type_layouts.h"

struct ModelResource;

// Header errors, and per kind: id not registered, id twice, table full.
enum : uint32_t {
  ERROR_MODULE_TYPE_HEADER = 0x3D,
  ERROR_MODULE_TYPE_UNKNOWN = 0x3E,
  ERROR_MODULE_TYPE_TABLE_FULL = 0x3F,
  ERROR_ARMY_TYPE_HEADER = 0x40,
  ERROR_ARMY_TYPE_UNKNOWN = 0x41,
  ERROR_ARMY_TYPE_TABLE_FULL = 0x42,
  ERROR_SHOT_TYPE_HEADER = 0x43,
  ERROR_SHOT_TYPE_UNKNOWN = 0x44,
  ERROR_SHOT_TYPE_TABLE_FULL = 0x45,
  ERROR_EFFECT_TYPE_HEADER = 0x47,
  ERROR_EFFECT_TYPE_UNKNOWN = 0x48,
  ERROR_EFFECT_TYPE_TABLE_FULL = 0x49,
  ERROR_MODULE_TYPE_TWICE = 0x4B,
  ERROR_ARMY_TYPE_TWICE = 0x4C,
  ERROR_SHOT_TYPE_TWICE = 0x4D,
  ERROR_EFFECT_TYPE_TWICE = 0x4E,
};

constexpr uint32_t ARMY_TYPE_SLOTS = 768;
constexpr uint32_t MODULE_TYPE_SLOTS = 768;
constexpr uint32_t EFFECT_TYPE_SLOTS = 256;
constexpr uint32_t SHOT_TYPE_SLOTS = 256;

enum class TypeFileKind : uint8_t { Army, Module, Effect, Shot };

// A file image and its size, as the loaders take it.
struct TypeFileImage {
  uint8_t* bytes;
  uint32_t size;
};

// Checks the header, every record and every tree of a type file of the given
// kind. Failure: the kind's header error with `name` in error parameter 0.
Status CheckTypeFile(TypeFileKind kind, const TypeFileImage& image, const char16_t* name);

// A registered record's words.
inline uint32_t RecordWord(const uint8_t* record, uint32_t offset) { return ReadU32(record + offset); }
inline int32_t RecordSigned(const uint8_t* record, uint32_t offset) { return ReadS32(record + offset); }

// Loads the model a record names (the name's extension becomes 'spr'): an
// already registered model of the same id is shared and the loaded copy
// freed; otherwise the loaded model is registered and `loadedItself` set.
struct TypeModel {
  ModelResource* model;
  bool loadedItself;
};
Result<TypeModel> LoadTypeModel(const char16_t* name);
// Frees a model that a record loaded itself, after taking it off the model list.
void ReleaseTypeModel(const TypeModel& model);

// Error parameter 0 as a decimal number.
Status FailWithNumber(uint32_t error, uint32_t value);

// Effect and shot types: registration, the model and the look-ups. Their
// behaviour, pools and the effect-to-shot resolution are those of the effect
// and shot code.
struct ShotType;
struct EffectType {
  uint8_t* Record;  // 192 bytes in the file image; null = free slot
  uint32_t Id;
  TypeModel Model;
  const EffectType* FollowEffect;  // after ResolveEffectReferences
  const ShotType* Shot;
};

struct ShotType {
  uint8_t* Record;  // 736 bytes in the file image; null = free slot
  uint32_t Id;
  TypeModel Model;
  const EffectType* WaterEffect;
  const EffectType* GroundEffects[SHOT_TERRAIN_CLASSES];
  const EffectType* HitEffects[SHOT_ARMOUR_CLASSES];
  const EffectType* LaunchEffect;
  const EffectType* TrailEffect;
};

extern EffectType EffectTypeTable[EFFECT_TYPE_SLOTS];
extern ShotType ShotTypeTable[SHOT_TYPE_SLOTS];

Status LoadEffectTypes(const TypeFileImage& image, const char16_t* name);
Status RegisterEffectType(uint8_t* record);
// Id 0 is "none": a null type and no error.
Result<const EffectType*> FindEffectType(uint32_t id);
// Frees the models the effect types loaded and empties the table.
void FreeEffectTypes();

Status LoadShotTypes(const TypeFileImage& image, const char16_t* name);
Status RegisterShotType(uint8_t* record);
Result<const ShotType*> FindShotType(uint32_t id);
void FreeShotTypes();
