// The saved-game container: its writer, the world-object, light and session
// members, and the checks of every member that names a pooled record.
#include "session/save_game.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/lights.h"
#include "graphics/models.h"
#include "platform/bytes.h"
#include "platform/kernel_vectors.h"
#include "platform/resource_header.h"
#include "platform/state_output.h"
#include "resources/archive_packing.h"
#include "resources/archives.h"
#include "resources/field_map.h"
#include "resources/resource_files.h"
#include "platform/error_vectors.h"
#include "session/game_command.h"
#include "session/game_session.h"
#include "session/level_files.h"
#include "session/level_session.h"
#include "session/net/net_peers.h"
#include "shared/session_values.h"
#include "world/effects.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/module_types.h"
#include "world/player_economy.h"
#include "world/path_grid.h"
#include "world/player_records.h"
#include "world/shots.h"
#include "world/terrain_queries.h"
#include "world/type_files.h"
#include "world/type_layouts.h"
#include "world/units.h"
#include "world/world_objects.h"

// The archive ReadSaveMember searches. While it is null no entry is found, so a required member
// reads as damaged and an optional one as empty. WriteSaveGame works on a handle of its own and
// leaves this one alone.
FileHandle SavedGameArchive = nullptr;

namespace {

// Bounds the walks up the parent links. RootOf gives up after 64 steps, and CheckWorldObjectMember
// accepts a chain of 64 links but refuses one of 65.
constexpr uint32_t TREE_DEPTH_LIMIT = 64;
// Byte offset in a light slot of the one dword that is saved as its bitwise complement; writer and
// reader both invert it.
constexpr uint32_t LIGHT_INVERTED_WORD = 0x3c;
// 2^24 keeps the 64-bit arithmetic in LightsFromSaveForm from overflowing: the radius times a
// 32-bit fade progress stays within 2^55, and its square within 2^48.
constexpr int64_t LIGHT_RADIUS_LIMIT = int64_t(1) << 24;
// Byte offsets into the saved shot and effect records. The object dword does two jobs: nonzero
// marks the record as used, and its value is the 1-based reference of the object.
constexpr uint32_t SHOT_OBJECT_OFFSET = 0x10;
constexpr uint32_t EFFECT_TYPE_OFFSET = 0x00;
constexpr uint32_t EFFECT_OBJECT_OFFSET = 0x04;
constexpr uint32_t TITLE_SCAN_UNITS = 36;
// Beyond the largest member a level can have (the module pool, a 255-column field).
constexpr uint32_t SAVE_MEMBER_LIMIT = 0x2000000;
// The flags a loaded game takes over; the rest belong to the running session.
constexpr uint32_t SAVED_GAME_FLAGS = GAME_EDITOR | GAME_CHEAT_MODE | GAME_CHEAT_USED | GAME_FAST_PRODUCTION;

// Gives the same error code for whatever check failed and leaves the member's name as the error
// parameter, so the report can say which part of the save is bad.
Status Damaged(const char16_t* member) {
  SetErrorParameterName(member);
  return Failure(ERROR_FILE_READ);
}

// Pointers are saved as pool index plus one, which leaves 0 free for none: the object at index 2
// becomes reference 3. A pointer outside the pool also becomes 0, so a caller that needs a real
// object must test for that.
uint32_t ObjectRef(const WorldView* view, const WorldObject* object) {
  if (object == nullptr || object < view->ObjectPool || object >= view->ObjectPool + view->PoolCapacity) return 0;
  return uint32_t(object - view->ObjectPool) + 1;
}
// The inverse of ObjectRef. 0 and numbers beyond the pool give null instead of a pointer past the
// end.
WorldObject* ObjectAtRef(WorldView* view, uint32_t reference) {
  return reference != 0 && reference <= view->PoolCapacity ? &view->ObjectPool[reference - 1] : nullptr;
}

// The depth limit ends the walk even if the parent links form a ring; the result is then merely
// the object reached after 64 steps, not a root.
const WorldObject* RootOf(const WorldObject* object) {
  for (uint32_t depth = 0; object->Parent != nullptr && depth < TREE_DEPTH_LIMIT; ++depth) object = object->Parent;
  return object;
}

// Objects that are this machine's alone or belong to a record no save keeps
// (a temporary unit, a local marker effect, a freed shot) stay out of the member.
bool RootIsSaved(const WorldObject* root) {
  switch (root->Class) {
    case WORLD_CLASS_UNIT: {
      const auto* module = static_cast<const ModuleInstance*>(root->Owner);
      // ModuleReference is tested first, so a null or foreign owner ends the expression before
      // module->Unit is read.
      return ModuleReference(module) != 0 && module->Unit != nullptr && !IsTemporaryUnit(module->Unit);
    }
    case WORLD_CLASS_SHOT: {
      const auto* shot = static_cast<const ShotInstance*>(root->Owner);
      // The pointer is compared with the bounds of the pool before shot->Object is read, and the
      // pool itself may not exist yet.
      return ShotPool != nullptr && shot >= ShotPool && shot < ShotPool + SHOT_POOL_CAPACITY && shot->Object != 0;
    }
    case WORLD_CLASS_EFFECT: {
      const auto* effect = static_cast<const EffectInstance*>(root->Owner);
      return EffectPool != nullptr && effect >= EffectPool && effect < EffectPool + EFFECT_POOL_CAPACITY &&
             effect->Object != 0 && !IsLocalEffect(effect);
    }
  }
  // A root of another class is not saved, and neither is anything attached to it. OwnerFits
  // refuses such classes on the way back in.
  return false;
}

// Turns the owner pointer into a 1-based reference into the pool that belongs to the class. The
// shot and effect cases subtract the pool base without a range test, so the owner must point into
// that pool.
uint32_t OwnerRef(const WorldObject* object) {
  if (object->Owner == nullptr) return 0;
  switch (object->Class) {
    case WORLD_CLASS_UNIT:
      return ModuleReference(static_cast<const ModuleInstance*>(object->Owner));
    case WORLD_CLASS_SHOT:
      return uint32_t(static_cast<const ShotInstance*>(object->Owner) - ShotPool) + 1;
    case WORLD_CLASS_EFFECT:
      return uint32_t(static_cast<const EffectInstance*>(object->Owner) - EffectPool) + 1;
  }
  return 0;
}

uint32_t LightRef(const LightSlot* light) {
  if (light == nullptr || light < LightSlots || light >= LightSlots + LIGHT_SLOT_COUNT) return 0;
  return uint32_t(light - LightSlots) + 1;
}

// The words of the record that are numbers in both forms.
template <class Exchange>
void ExchangePlainWords(WorldObject& o, const Exchange& word) {
  // Hands each field over as a raw dword, whatever its type, so bit patterns survive unchanged and
  // one list serves both saving and loading. A field added here must be four bytes wide, and its
  // offset becomes part of the save format.
  const auto at = [&word](uint32_t offset, auto& field) { word(offset, reinterpret_cast<uint32_t&>(field)); };
  at(0x0c, o.UpAzimuth);
  at(0x10, o.UpElevation);
  at(0x14, o.Yaw);
  at(0x18, o.AttachmentOffset.x);
  at(0x1c, o.AttachmentOffset.y);
  at(0x20, o.AttachmentOffset.z);
  at(0x24, o.LocalUpAzimuth);
  at(0x28, o.LocalUpElevation);
  at(0x2c, o.LocalYaw);
  at(0x38, o.Renderer38[0]);
  at(0x3c, o.Renderer38[1]);
  at(0x44, o.PartMask);
  at(WS_FLAGS, o.Flags);
  at(0x50, o.FrameOffset);
  at(0x54, o.Radius);
  at(0x58, o.Colour);
  at(0x60, o.Renderer60);
  at(0x64, o.ScrollFrame1);
  at(0x68, o.ScrollU1);
  at(0x6c, o.ScrollV1);
  // Nine dwords row by row: row 1, column 2 lies at 0x70 + 4 * 5 = 0x84. The translation follows
  // directly at 0x94.
  for (uint32_t r = 0; r < 3; ++r)
    for (uint32_t c = 0; c < 3; ++c) at(0x70 + 4 * (3 * r + c), o.Transform.R[r][c]);
  for (uint32_t i = 0; i < 3; ++i) at(0x94 + 4 * i, o.Transform.t[i]);
  at(0xa0, o.RoomLod);
  at(WS_CLASS, o.Class);
  at(0xa8, o.ScrollFrame2);
  at(0xac, o.ScrollU2);
  at(0xb0, o.ScrollV2);
  at(0xb4, o.BandMaskX);
  at(0xb8, o.BandMaskY);
  at(0xbc, o.HeightExtension);
  at(0xc0, o.Scale);
  at(WS_CHILD_COUNT, o.AttachmentCount);
}

// The reference must not be 0, since reference - 1 would wrap to a huge index. Callers holding an
// untested number from the file go through SavedObjectUsed first.
const uint8_t* SavedObject(const uint8_t* in, uint32_t reference) {
  return in + size_t(reference - 1) * WORLD_OBJECT_SAVE_RECORD;
}
uint32_t ObjectWord(const uint8_t* in, uint32_t reference, uint32_t offset) {
  return ReadU32(SavedObject(in, reference) + offset);
}
bool SavedObjectUsed(const uint8_t* in, uint32_t count, uint32_t reference) {
  // The range tests stand before the read, because references come straight from the file and may
  // hold any value.
  return reference != 0 && reference <= count && (ObjectWord(in, reference, WS_FLAGS) & OBJECT_IN_USE) != 0;
}
// The last dword of the member is the head of the list, not a child.
uint32_t SavedChild(const uint8_t* in, uint32_t count, uint32_t reference, uint32_t slot) {
  // For that one slot the answer is no child. Nothing is lost by it, as WorldObjectsToSaveForm
  // refuses to write a level whose last object has something attached there.
  if (reference == count && slot == WORLD_OBJECT_ATTACHMENT_SLOTS - 1) return 0;
  return ObjectWord(in, reference, WS_CHILDREN + 4 * slot);
}
// Needs a count above 0; the check of the member and the writer both refuse an empty pool before
// it matters.
uint32_t ListHead(const uint8_t* in, uint32_t count) {
  return ReadU32(in + size_t(count) * WORLD_OBJECT_SAVE_RECORD - 4);
}

bool SavedRecordUsed(const uint8_t* member, uint32_t recordSize, uint32_t objectOffset, uint32_t capacity,
                     uint32_t reference) {
  // The capacity test bounds the read. Reference 3 in a pool of 20-byte records would look at byte
  // 40 plus the object offset.
  return reference != 0 && reference <= capacity &&
         ReadU32(member + size_t(reference - 1) * recordSize + objectOffset) != 0;
}

// The saved owner of a class is a used record of its pool that names this object.
bool OwnerFits(const uint8_t* in, uint32_t reference, const SavedPoolMembers& pools) {
  // For shots and effects both directions of the link are compared here. For units just the
  // existence of the module is tested, and ModuleObjectsFit compares the link from the module's
  // side. A used object with another class, or one whose pool member was not supplied, does not
  // fit.
  const uint32_t owner = ObjectWord(in, reference, WS_OWNER);
  switch (ObjectWord(in, reference, WS_CLASS)) {
    case WORLD_CLASS_UNIT:
      return pools.modules != nullptr &&
             SavedRecordUsed(pools.modules, MODULE_SAVE_RECORD_SIZE, MS_OBJECT, MODULE_POOL_CAPACITY, owner);
    case WORLD_CLASS_SHOT:
      return pools.shots != nullptr &&
             SavedRecordUsed(pools.shots, SHOT_RECORD_SIZE, SHOT_OBJECT_OFFSET, SHOT_POOL_CAPACITY, owner) &&
             ReadU32(pools.shots + size_t(owner - 1) * SHOT_RECORD_SIZE + SHOT_OBJECT_OFFSET) == reference;
    case WORLD_CLASS_EFFECT:
      return pools.effects != nullptr &&
             SavedRecordUsed(pools.effects, EFFECT_RECORD_SIZE, EFFECT_OBJECT_OFFSET, EFFECT_POOL_CAPACITY, owner) &&
             ReadU32(pools.effects + size_t(owner - 1) * EFFECT_RECORD_SIZE + EFFECT_OBJECT_OFFSET) == reference;
  }
  return false;
}

// Every object a saved module names (its render object, the parents of its
// child slots) is a used unit object of the member.
bool ModuleObjectsFit(const uint8_t* in, uint32_t count, const uint8_t* modules) {
  // Empty module records are skipped by their zero object dword. For the others both directions
  // must agree: the record at index 4 names an object whose owner word is 5.
  for (uint32_t i = 0; i < MODULE_POOL_CAPACITY; ++i) {
    const uint8_t* r = modules + size_t(i) * MODULE_SAVE_RECORD_SIZE;
    const uint32_t object = ReadU32(r + MS_OBJECT);
    if (object == 0) continue;
    const auto unitObject = [&](uint32_t reference) {
      return SavedObjectUsed(in, count, reference) && ObjectWord(in, reference, WS_CLASS) == WORLD_CLASS_UNIT;
    };
    if (!unitObject(object) || ObjectWord(in, object, WS_OWNER) != i + 1) return false;
    // The count is a number from the file; clamping it to the slots a record has keeps the loop
    // from reading into the next record.
    const uint32_t slots = std::min(ReadU32(r + MS_CHILD_COUNT), MODULE_CHILD_SLOTS);
    for (uint32_t n = 0; n < slots; ++n) {
      const uint32_t parent = ReadU32(r + MS_CHILD_SLOTS + n * MS_SLOT_SIZE + MS_SLOT_PARENT_OBJECT);
      // A slot without a parent object is fine. One that names an object must name a used unit
      // object, or loading would link the module to an unrelated or empty slot.
      if (parent != 0 && !unitObject(parent)) return false;
    }
  }
  return true;
}

// Every saved unit's object is a used root unit object whose owner is the
// unit's root module, and that module names the unit.
bool UnitObjectsFit(const uint8_t* in, uint32_t count, const uint8_t* units, const uint8_t* modules) {
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) {
    const uint8_t* u = units + size_t(i) * UNIT_RECORD_SIZE;
    const uint32_t object = ReadU32(u + offsetof(UnitRecord, Object));
    if (object == 0) continue;
    const uint32_t root = ReadU32(u + offsetof(UnitRecord, RootModule));
    // The root module number is bounded in this test because the lines below index the module
    // member with root - 1; 0 would wrap and a number above the pool would read past its end.
    if (!SavedObjectUsed(in, count, object) || ObjectWord(in, object, WS_CLASS) != WORLD_CLASS_UNIT ||
        ObjectWord(in, object, WS_PARENT) != 0 || ObjectWord(in, object, WS_OWNER) != root || root == 0 ||
        root > MODULE_POOL_CAPACITY)
      return false;
    const uint8_t* m = modules + size_t(root - 1) * MODULE_SAVE_RECORD_SIZE;
    // Closes the ring from unit to object to module and back to the unit. The unit at index 0 must
    // be named as 1 in its module.
    if (ReadU32(m + MS_OBJECT) != object || ReadU32(m + MS_UNIT) != i + 1) return false;
  }
  return true;
}

void WriteText(uint8_t* at, const char16_t* text, uint32_t units) {
  // Stops after writing the terminator and leaves the rest of the field as it was, so the caller
  // clears the field beforehand. Null text writes a single 0; a text as long as the field or
  // longer is cut and gets no terminator.
  for (uint32_t i = 0; i < units; ++i) {
    const char16_t c = text != nullptr ? text[i] : 0;
    WriteU16(at + 2 * i, c);
    if (c == 0) break;
  }
}

// "save\name.sve" -> the typed name and the side file "save\name.tmp".
bool SplitSavePath(const char16_t* path, char16_t* name, char16_t* side) {
  uint32_t length = 0;
  while (length < FILE_PATH_UNITS && path[length] != 0) ++length;
  // Five units are the least that work: one character of name and four of extension. Only the
  // place of the dot is tested, not the letters after it.
  if (length < 5 || length >= FILE_PATH_UNITS || path[length - 4] != u'.') return false;
  uint32_t start = 0;
  for (uint32_t i = 0; i < length; ++i)
    if (path[i] == u'\\' || path[i] == u'/') start = i + 1;
  // For "save\abc.sve" the length is 12 and start is 5, so 12 - 4 - 5 = 3 units of name remain.
  const uint32_t units = length - 4 - start;
  if (units == 0 || units >= SAVE_NAME_UNITS + 1) return false;
  for (uint32_t i = 0; i < units; ++i) name[i] = path[start + i];
  name[units] = 0;
  // Copies up to and including the dot, 9 units of "save\abc.sve", and puts the new extension
  // behind it. The side file thus lies in the same folder as the save it is renamed to.
  for (uint32_t i = 0; i < length - 3; ++i) side[i] = path[i];
  side[length - 3] = u't';
  side[length - 2] = u'm';
  side[length - 1] = u'p';
  side[length] = 0;
  return true;
}

// The members that are built in a buffer of their own, largest first.
struct BuiltMember {
  const char16_t* name;
  // Fills `out` with at most `capacity` bytes and sets `size` to the number of bytes to store.
  // WriteMembers uses the size only when the status is a success.
  Status (*build)(WorldView* view, uint8_t* out, uint32_t capacity, uint32_t& size);
};

Status BuildUnits(WorldView* view, uint8_t* out, uint32_t capacity, uint32_t& size) {
  size = UNIT_SAVE_SIZE;
  return UnitPoolToSaveForm(view, out, capacity);
}
Status BuildModules(WorldView* view, uint8_t* out, uint32_t capacity, uint32_t& size) {
  size = MODULE_SAVE_SIZE;
  return ModulePoolToSaveForm(view, out, capacity);
}
// Until a level has a shot or effect pool, its member is a zero image.
Status BuildShots(WorldView* view, uint8_t* out, uint32_t capacity, uint32_t& size) {
  size = SHOT_SAVE_SIZE;
  if (ShotPool == nullptr) return (std::memset(out, 0, size), Success());
  return ShotPoolToSaveForm(view, out, capacity);
}
Status BuildEffects(WorldView* view, uint8_t* out, uint32_t capacity, uint32_t& size) {
  size = EFFECT_SAVE_SIZE;
  if (EffectPool == nullptr) return (std::memset(out, 0, size), Success());
  return EffectPoolToSaveForm(view, out, capacity);
}
Status BuildObjects(WorldView* view, uint8_t* out, uint32_t capacity, uint32_t& size) {
  // The size depends on the capacity of this view's pool, and CheckWorldObjectMember demands
  // exactly the same product, so the save fits a view of equal capacity and no other.
  size = view->PoolCapacity * WORLD_OBJECT_SAVE_RECORD;
  return WorldObjectsToSaveForm(view, out, capacity);
}
// Makes no capacity test of its own; it relies on WriteSaveGame counting LIGHT_SAVE_SIZE into the
// size of the shared buffer.
Status BuildLights(WorldView*, uint8_t* out, uint32_t, uint32_t& size) {
  size = LIGHT_SAVE_SIZE;
  LightsToSaveForm(out);
  return Success();
}
// Like the lights, the session image is written without a capacity test and depends on
// SESSION_SAVE_SIZE being part of the buffer's size.
Status BuildSession(WorldView*, uint8_t* out, uint32_t, uint32_t& size) {
  size = SESSION_SAVE_SIZE;
  SessionToSaveForm(out);
  return Success();
}

Status AddMember(const char16_t* name, const void* data, uint32_t size, FileHandle& archive) {
  return AddArchiveEntry(ARCHIVE_METHOD_HUFFMAN_RLE, size, data, name, archive);  // method 0, as every member
}

// Steps 4 and 5: every member in order, then the header patch.
Status WriteMembers(WorldView* view, const char16_t* typedName, uint8_t* buffer, uint32_t capacity,
                    FileHandle& archive) {
  constexpr BuiltMember POOLS[] = {{u"army.hex", BuildUnits},     {u"modul.hex", BuildModules},
                                   {u"shot.hex", BuildShots},     {u"effect.hex", BuildEffects},
                                   {u"widget.hex", BuildObjects}, {u"light.hex", BuildLights}};
  // The members share one buffer, so each must be added to the archive before the next is built
  // over it. The first failure ends the writing, and WriteSaveGame then throws the side file away.
  for (const BuiltMember& member : POOLS) {
    uint32_t size = 0;
    if (const Status built = member.build(view, buffer, capacity, size); built.Failed()) return built;
    if (const Status added = AddMember(member.name, buffer, size, archive); added.Failed()) return added;
  }
  // This is the live field, not a copy in the buffer, so there is nothing to free afterwards. A
  // view without a field cannot be saved.
  const FieldSaveImage field = FieldToSaveForm(view);
  if (field.data == nullptr) return Failure(ERROR_FILE_WRITE);
  if (Status s = AddMember(u"field.hex", field.data, field.size, archive); s.Failed()) return s;
  // Must come before level.hex is added: it writes the current player and camera into
  // LevelHeaderCopy, the very bytes stored next.
  if (Status s = LevelToSaveForm(view); s.Failed()) return s;
  if (Status s = AddMember(u"level.hex", LevelHeaderCopy, LevelHeaderSize, archive); s.Failed()) return s;
  const PlayerSaveImage records = PlayerRecordsToSaveForm();
  if (Status s = AddMember(u"daten.hex", records.data, records.size, archive); s.Failed()) return s;
  // Outside a campaign the member is left out entirely, so a reader has to treat it as optional.
  if (CampaignImage != nullptr && CampaignImageSize != 0)
    if (Status s = AddMember(u"campagne.hex", CampaignImage, CampaignImageSize, archive); s.Failed()) return s;
  const PlayerSaveImage statistics = PlayerStatisticsToSaveForm();
  if (Status s = AddMember(u"stat.hex", statistics.data, statistics.size, archive); s.Failed()) return s;
  // The carried state: left out when there is none; its add failing is not
  // reported, as a missing member reads as nothing carried.
  std::memset(buffer, 0, CARRIED_UNITS_FILE_SIZE);
  // One image holds three parts: the unit count in the first dword, the unit store and the
  // campaign record at their own offsets. The clearing before it leaves gaps between them zero.
  WriteU32(buffer, CarriedUnitCount);
  std::memcpy(buffer + CARRIED_UNIT_STORE_OFFSET, CarriedUnitStore, sizeof(CarriedUnitStore));
  std::memcpy(buffer + CAMPAIGN_CARRY_OFFSET, CampaignCarryRecord, sizeof(CampaignCarryRecord));
  bool carried = CarriedUnitCount != 0;
  // The scan starts at the campaign record and passes over the unit store, so units left in the
  // store with a count of 0 do not cause the member to be written. One nonzero byte in the
  // campaign part is enough.
  for (uint32_t i = CAMPAIGN_CARRY_OFFSET; i < CARRIED_UNITS_FILE_SIZE && !carried; ++i) carried = buffer[i] != 0;
  if (carried) IgnoreFailure(AddMember(u"oldunit.hex", buffer, CARRIED_UNITS_FILE_SIZE, archive));
  uint32_t size = 0;
  (void)BuildSession(view, buffer, capacity, size);
  if (Status s = AddMember(u"session.hex", buffer, size, archive); s.Failed()) return s;

  uint8_t header[RESOURCE_HEADER_SIZE];
  // The header is read back from the archive, changed in the save's own fields and written over
  // itself, so what the archive code put in its other fields survives. It comes after the last
  // member is added.
  if (Status s = Status(FileVectors.SeekFile(SEEK_FROM_START, 0, archive)); s.Failed()) return s;
  if (Status s = FileVectors.ReadFileExact(RESOURCE_HEADER_SIZE, header, archive); s.Failed()) return s;
  // Clears everything from the name through the time dword in one stroke, as WriteText leaves the
  // bytes after a terminator alone. A field added to this range is cleared too.
  std::memset(header + SAVE_HEADER_NAME, 0, SAVE_HEADER_TIME + 4 - SAVE_HEADER_NAME);
  WriteText(header + SAVE_HEADER_NAME, typedName, SAVE_NAME_UNITS + 1);
  WriteU32(header + SAVE_HEADER_LEVEL, CurrentLevelNumber);
  // Without a campaign the dword holds 0xffffffff, which tells it apart from a campaign number of
  // 0.
  WriteU32(header + SAVE_HEADER_CAMPAIGN, uint32_t(CampaignImage != nullptr ? CurrentCampaignNumber : -1));
  char16_t stamp[2 * SAVE_HEADER_STAMP_UNITS] = {};
  // The returned count is halved to index 16-bit units: 20 becomes 10, so the separator takes
  // units 10 and 11 and the time starts at 12.
  uint32_t n = KernelVectors.ClockVectors.FormatCurrentDate(stamp) / 2;
  n = std::min(n, SAVE_HEADER_STAMP_UNITS - 1);
  // Once n has reached the last unit it stays there and further characters overwrite that unit,
  // which the terminator then replaces. A long date therefore shortens the text and does not run
  // past the field.
  for (const char16_t c : std::u16string_view(u", ")) stamp[n < SAVE_HEADER_STAMP_UNITS - 1 ? n++ : n] = c;
  char16_t time[SAVE_HEADER_STAMP_UNITS] = {};
  (void)KernelVectors.ClockVectors.FormatCurrentTime(time);
  for (uint32_t i = 0; time[i] != 0 && n < SAVE_HEADER_STAMP_UNITS - 1; ++i) stamp[n++] = time[i];
  stamp[n] = 0;
  WriteText(header + SAVE_HEADER_STAMP_TEXT, stamp, SAVE_HEADER_STAMP_UNITS);
  WriteU32(header + SAVE_HEADER_DATE, KernelVectors.ClockVectors.GetPackedDate());
  WriteU32(header + SAVE_HEADER_TIME, KernelVectors.ClockVectors.GetPackedTime());
  // Reading moved the file position past the header, so it has to go back to 0 before the write.
  if (Status s = Status(FileVectors.SeekFile(SEEK_FROM_START, 0, archive)); s.Failed()) return s;
  return FileVectors.WriteFileExact(RESOURCE_HEADER_SIZE, header, archive);
}

// Tries first and creates the folder only after a failure. For "save\abc.tmp" the cut is 4 and the
// folder "save". The result of making the folder is not looked at, because the second attempt
// decides. `archive` is set on success alone.
Status CreateSideArchive(const char16_t* side, FileHandle& archive) {
  Result<FileHandle> made = CreateArchive(side);
  if (made.Failed()) {
    char16_t folder[FILE_PATH_UNITS] = {};
    uint32_t cut = 0;
    for (uint32_t i = 0; side[i] != 0; ++i)
      if (side[i] == u'\\' || side[i] == u'/') cut = i;
    for (uint32_t i = 0; i < cut; ++i) folder[i] = side[i];
    if (cut != 0) IgnoreFailure(FileVectors.CreateDirectoryPath(CREATE_DIRECTORY_PARENTS, folder));
    made = CreateArchive(side);
  }
  if (made.Failed()) return made;
  archive = made.value;
  return Success();
}

}  // namespace

// Joins "save\", the name and ".sve", the form SplitSavePath takes apart again. `path` is written
// without a length and must hold SAVE_NAME_UNITS + 10 units; it stays untouched when the name is
// refused.
bool SaveGamePath(const char16_t* name, char16_t* path) {
  constexpr char16_t REFUSED[] = u"*<>\"/\\.?:|";
  uint32_t length = 0;
  for (; name[length] != 0; ++length) {
    const char16_t c = name[length];
    // The length is tested while a character is still present, so a name of exactly
    // SAVE_NAME_UNITS passes and one unit more fails. Characters above 0xff are refused along with
    // control characters.
    if (length >= SAVE_NAME_UNITS || c < 0x20 || c > 0xff) return false;
    for (const char16_t r : std::u16string_view(REFUSED))
      if (c == r) return false;
  }
  if (length == 0) return false;
  std::u16string full = u"save\\";
  full.append(name, length);
  full += u".sve";
  std::memcpy(path, full.c_str(), (full.size() + 1) * sizeof(char16_t));
  return true;
}

// Works in two passes over a zeroed image: the first threads the kept roots into a list, the
// second fills the records. Slots that are unused or left out stay zero, which
// CheckWorldObjectMember insists on.
Status WorldObjectsToSaveForm(const WorldView* view, uint8_t* out, uint32_t capacity) {
  const uint32_t count = view->PoolCapacity;
  const size_t size = size_t(count) * WORLD_OBJECT_SAVE_RECORD;
  if (count == 0 || out == nullptr || capacity < size) return Failure(ERROR_FILE_WRITE);
  std::memset(out, 0, size);
  // The list as saved: the kept roots in list order.
  uint32_t head = 0, last = 0;
  for (const WorldObject* o = view->VisibleList; o != nullptr; o = o->Next) {
    // Roots left out are bridged. With roots 1, 2 and 3 in the list and 2 not saved, record 1 gets
    // 3 as its next, record 3 gets 1 as its previous, and the head is 1.
    if (!RootIsSaved(o)) continue;
    const uint32_t reference = ObjectRef(view, o);
    if (reference == 0) return Failure(ERROR_FILE_WRITE);
    if (last == 0) head = reference;
    else WriteU32(out + size_t(last - 1) * WORLD_OBJECT_SAVE_RECORD + WS_NEXT, reference);
    WriteU32(out + size_t(reference - 1) * WORLD_OBJECT_SAVE_RECORD + WS_PREVIOUS, last);
    last = reference;
  }
  for (uint32_t i = 0; i < count; ++i) {
    // A copy, because ExchangePlainWords takes a writable object. The root is looked up from the
    // original in the pool.
    WorldObject o = view->ObjectPool[i];
    // The decision is made on the root, so a tree is saved or left out as a whole.
    if ((o.Flags & OBJECT_IN_USE) == 0 || !RootIsSaved(RootOf(&view->ObjectPool[i]))) continue;
    uint8_t* r = out + size_t(i) * WORLD_OBJECT_SAVE_RECORD;
    ExchangePlainWords(o, [r](uint32_t offset, uint32_t& field) { WriteU32(r + offset, field); });
    if (o.Class == WORLD_CLASS_UNIT) {
      const auto* module = static_cast<const ModuleInstance*>(o.Owner);
      // In place of a sprite pointer the record holds the player number of the unit, from which
      // loading picks the sprite set and palette again.
      WriteU32(r + WS_SPRITES, module != nullptr && module->Unit != nullptr ? module->Unit->Player : 0);
    }
    WriteU32(r + WS_MODEL, o.Model != nullptr ? o.Model->Id : 0);
    WriteU32(r + WS_OWNER, OwnerRef(&o));
    WriteU32(r + WS_LIGHT, LightRef(o.Light));
    WriteU32(r + WS_PARENT, ObjectRef(view, o.Parent));
    const uint32_t slots = AttachmentSlots(&o);
    // Replaces the count ExchangePlainWords has just written, so it must follow that call. Loading
    // takes this number as AttachmentCount.
    WriteU32(r + WS_CHILD_COUNT, slots);
    for (uint32_t n = 0; n < slots; ++n) {
      if (i + 1 == count && n == WORLD_OBJECT_ATTACHMENT_SLOTS - 1 && o.Attachments[n] != nullptr)
        return Failure(ERROR_TABLE_FULL);  // that dword holds the list head
      WriteU32(r + WS_CHILDREN + 4 * n, ObjectRef(view, o.Attachments[n]));
    }
  }
  // Written after the records, since the last object may have stored a 0 for its last slot in this
  // same dword.
  WriteU32(out + size - 4, head);
  return Success();
}

Status CheckWorldObjectMember(const WorldView* view, const uint8_t* in, uint32_t size, const SavedPoolMembers& pools) {
  constexpr const char16_t* MEMBER = u"widget.hex";
  const uint32_t count = view->PoolCapacity;
  if (count == 0 || in == nullptr || size != uint64_t(count) * WORLD_OBJECT_SAVE_RECORD) return Damaged(MEMBER);
  // parentOf holds the object that has claimed a child, which exposes a child claimed twice;
  // listed marks the roots met on the list. Both are indexed by reference, hence the one extra
  // entry.
  std::vector<uint32_t> parentOf(count + 1, 0);
  std::vector<uint8_t> listed(count + 1, 0);
  for (uint32_t ref = 1; ref <= count; ++ref) {
    if (!SavedObjectUsed(in, count, ref)) continue;
    const uint32_t children = ObjectWord(in, ref, WS_CHILD_COUNT);
    const uint32_t parent = ObjectWord(in, ref, WS_PARENT);
    const uint32_t light = ObjectWord(in, ref, WS_LIGHT);
    const uint32_t model = ObjectWord(in, ref, WS_MODEL);
    // Bounds everything WorldObjectsFromSaveForm later uses as an index or a lookup. The child
    // count is tested here, before the loop below relies on it to stay inside the record.
    if (ObjectWord(in, ref, WS_CLASS) >= WORLD_CLASS_COUNT || children > WORLD_OBJECT_ATTACHMENT_SLOTS ||
        (parent != 0 && !SavedObjectUsed(in, count, parent)) || light > LIGHT_SLOT_COUNT ||
        (model != 0 && FindModelById(model) == nullptr) || !OwnerFits(in, ref, pools))
      return Damaged(MEMBER);
    if (ObjectWord(in, ref, WS_CLASS) == WORLD_CLASS_UNIT && ObjectWord(in, ref, WS_SPRITES) >= PLAYER_COUNT)
      return Damaged(MEMBER);
    for (uint32_t n = 0; n < children; ++n) {
      const uint32_t child = SavedChild(in, count, ref, n);
      if (child == 0) continue;
      // A child must name this object as its parent and may be claimed once. The used test comes
      // first, as it also keeps the index into parentOf within range.
      if (!SavedObjectUsed(in, count, child) || ObjectWord(in, child, WS_PARENT) != ref || parentOf[child] != 0)
        return Damaged(MEMBER);
      parentOf[child] = ref;
    }
  }
  // Every chain reaches a root soon; so no walk down the children meets a cycle.
  for (uint32_t ref = 1; ref <= count; ++ref) {
    if (!SavedObjectUsed(in, count, ref)) continue;
    uint32_t up = ref;
    for (uint32_t depth = 0; ObjectWord(in, up, WS_PARENT) != 0; ++depth) {
      if (depth == TREE_DEPTH_LIMIT) return Damaged(MEMBER);
      up = ObjectWord(in, up, WS_PARENT);
    }
  }
  // The list: roots only, each once, links agreeing, the listed flag on exactly them.
  uint32_t previous = 0;
  // A ring in the list ends at the listed test when a root turns up a second time, so the loop
  // takes at most count steps. The first root must have 0 as its previous.
  for (uint32_t ref = ListHead(in, count); ref != 0; ref = ObjectWord(in, ref, WS_NEXT)) {
    if (!SavedObjectUsed(in, count, ref) || listed[ref] != 0 || ObjectWord(in, ref, WS_PARENT) != 0 ||
        ObjectWord(in, ref, WS_PREVIOUS) != previous || ObjectWord(in, ref, WS_NEXT) > count)
      return Damaged(MEMBER);
    listed[ref] = 1;
    previous = ref;
  }
  for (uint32_t ref = 1; ref <= count; ++ref) {
    const bool used = SavedObjectUsed(in, count, ref);
    const bool flagged = used && (ObjectWord(in, ref, WS_FLAGS) & OBJECT_LISTED) != 0;
    if (flagged != (listed[ref] != 0)) return Damaged(MEMBER);
    if (!used) {
      // An unused record must be zero throughout, apart from the final dword of the last one,
      // which belongs to the list head.
      for (uint32_t w = 0; w < WORLD_OBJECT_SAVE_RECORD / 4; ++w)
        if (ReadU32(SavedObject(in, ref) + 4 * w) != 0 && !(ref == count && w == WORLD_OBJECT_SAVE_RECORD / 4 - 1))
          return Damaged(MEMBER);
    }
  }
  // The other side of the links: named by the member that holds them.
  if (pools.modules != nullptr && !ModuleObjectsFit(in, count, pools.modules)) return Damaged(u"modul.hex");
  // Units cannot be judged without their modules, so a unit member supplied alone counts as
  // damaged.
  if (pools.units != nullptr && (pools.modules == nullptr || !UnitObjectsFit(in, count, pools.units, pools.modules)))
    return Damaged(u"army.hex");
  return Success();
}

// Expects a member that CheckWorldObjectMember accepted together with the same pools. Light,
// player and owner numbers are used as indexes here without further tests, and there is no way to
// report a failure.
void WorldObjectsFromSaveForm(WorldView* view, const uint8_t* in, const SavedPoolMembers& pools) {
  const uint32_t count = view->PoolCapacity;
  for (uint32_t ref = 1; ref <= count; ++ref) {
    WorldObject& o = view->ObjectPool[ref - 1];
    // Clears unused slots too, so nothing of the level that was in the pool before remains.
    std::memset(static_cast<void*>(&o), 0, sizeof(WorldObject));
    if (!SavedObjectUsed(in, count, ref)) continue;
    const uint8_t* r = SavedObject(in, ref);
    ExchangePlainWords(o, [r](uint32_t offset, uint32_t& field) { field = ReadU32(r + offset); });
    o.Previous = ObjectAtRef(view, ReadU32(r + WS_PREVIOUS));
    o.Next = ObjectAtRef(view, ReadU32(r + WS_NEXT));
    o.View = view;
    o.Parent = ObjectAtRef(view, ReadU32(r + WS_PARENT));
    // AttachmentCount was filled by ExchangePlainWords above and bounded by the check, so the loop
    // stays inside the attachment array.
    for (uint32_t n = 0; n < o.AttachmentCount; ++n) o.Attachments[n] = ObjectAtRef(view, SavedChild(in, count, ref, n));
    o.Model = ReadU32(r + WS_MODEL) != 0 ? FindModelById(ReadU32(r + WS_MODEL)) : nullptr;
    const uint32_t light = ReadU32(r + WS_LIGHT);
    // Points into the fixed table of slots; the light's contents come from LightsFromSaveForm.
    o.Light = light != 0 ? &LightSlots[light - 1] : nullptr;
    const uint32_t owner = ReadU32(r + WS_OWNER);
    switch (o.Class) {
      case WORLD_CLASS_UNIT: {
        const PlayerSpriteSet& sprites = PlayerSpriteSets[ReadU32(r + WS_SPRITES)];
        o.Owner = ModuleAt(owner);
        o.Textures = sprites.SpriteSet;
        o.Palette = sprites.Palette;
        break;
      }
      case WORLD_CLASS_SHOT:
        o.Owner = ShotPool != nullptr ? &ShotPool[owner - 1] : nullptr;
        o.Textures = ShotTextureSet;
        o.Palette = ShotPalette;
        break;
      case WORLD_CLASS_EFFECT: {
        o.Owner = EffectPool != nullptr ? &EffectPool[owner - 1] : nullptr;
        // The type is read from the saved bytes and not from EffectPool, so the choice of sprites
        // does not depend on the pool's records being loaded already.
        const uint32_t typeId = ReadU32(pools.effects + size_t(owner - 1) * EFFECT_RECORD_SIZE + EFFECT_TYPE_OFFSET);
        const Result<const EffectType*> type = FindEffectType(typeId);
        const bool unitSprites = type.Ok() && type.value != nullptr &&
                                 (ReadU32(type.value->Record + ET_FLAGS) & EFFECT_TYPE_UNIT_SPRITES) != 0;
        // An effect whose type cannot be found falls back to the effect sprites.
        o.Textures = unitSprites ? PlayerSpriteSets[0].SpriteSet : EffectSpriteSet;
        o.Palette = unitSprites ? PlayerSpriteSets[0].Palette : EffectPalette;
        break;
      }
    }
  }
  view->VisibleList = ObjectAtRef(view, ListHead(in, count));
  PlayerSetupTable[0].PlayerNumber = view->ViewPlayer;
}

// Returns the view's own field with its recorded size. The caller owns nothing and must use it
// before the field changes or goes away.
FieldSaveImage FieldToSaveForm(const WorldView* view) {
  if (view->Field == nullptr) return {nullptr, 0};
  return {view->Field, view->Field->TotalSize};
}

void LightsToSaveForm(uint8_t* out) {
  static_assert(sizeof(LightSlots) == LIGHT_SAVE_SIZE);
  for (uint32_t i = 0; i < LIGHT_SLOT_COUNT; ++i) {
    const auto* words = reinterpret_cast<const uint8_t*>(&LightSlots[i]);
    uint8_t* r = out + i * sizeof(LightSlot);
    for (uint32_t w = 0; w < sizeof(LightSlot); w += 4) WriteU32(r + w, ReadU32(words + w));
    // Inverted after the plain copy, so a 0 in the slot is stored as 0xffffffff. Loading inverts
    // once more and gets the first value back.
    WriteU32(r + LIGHT_INVERTED_WORD, ~ReadU32(r + LIGHT_INVERTED_WORD));
  }
}

Status CheckLightMember(const uint8_t* in, uint32_t size) {
  constexpr const char16_t* MEMBER = u"light.hex";
  if (in == nullptr || size != LIGHT_SAVE_SIZE) return Damaged(MEMBER);
  for (uint32_t i = 0; i < LIGHT_SLOT_COUNT; ++i) {
    const uint8_t* r = in + i * sizeof(LightSlot);
    const uint32_t colour = ReadU32(r + offsetof(LightSlot, Colour));
    // A freed light keeps its position (only colour, radius and fade are
    // cleared), so a free slot's other words may hold anything: it loads empty.
    if (colour == 0) continue;
    const int32_t length = ReadS32(r + offsetof(LightSlot, FadeLength));
    const int32_t progress = ReadS32(r + offsetof(LightSlot, FadeProgress));
    const int32_t radius = ReadS32(r + offsetof(LightSlot, Radius));
    // Progress runs from 0 toward the length and shares its sign: a length of 10 allows 0 to 10, a
    // length of -10 allows -10 to 0, and without a fade it must be 0.
    const bool fadeFits = length > 0   ? progress >= 0 && progress <= length
                          : length < 0 ? progress >= length && progress <= 0
                                       : progress == 0;
    if (colour > LIGHT_COLOUR_MASK || radius < 0 || radius > LIGHT_RADIUS_LIMIT || !fadeFits) return Damaged(MEMBER);
  }
  return Success();
}

// Needs a member that passed CheckLightMember, whose limits keep the radius calculation below from
// overflowing. Free slots are cleared whole, whatever the file has in them.
void LightsFromSaveForm(const uint8_t* in) {
  for (uint32_t i = 0; i < LIGHT_SLOT_COUNT; ++i) {
    const uint8_t* r = in + i * sizeof(LightSlot);
    LightSlot& slot = LightSlots[i];
    if (ReadU32(r + offsetof(LightSlot, Colour)) == 0) {
      std::memset(&slot, 0, sizeof(slot));
      continue;
    }
    auto* words = reinterpret_cast<uint8_t*>(&slot);
    for (uint32_t w = 0; w < sizeof(LightSlot); w += 4) WriteU32(words + w, ReadU32(r + w));
    WriteU32(words + LIGHT_INVERTED_WORD, ~ReadU32(r + LIGHT_INVERTED_WORD));
    // The stored square is never believed: it follows from the fade.
    const int64_t radius =
        slot.FadeLength == 0 ? slot.Radius : int64_t(slot.Radius) * slot.FadeProgress / slot.FadeLength;
    // With radius 100, length 10 and progress 4 the faded radius is 40 and its square 1600; -10
    // and -4 give the same. Without a fade the full radius counts, here 10000.
    slot.RadiusSquared = slot.Colour != 0 ? uint64_t(radius * radius) : 0;
  }
}

// Starts from a zeroed image so that unused bytes are the same in every save. The shared state
// goes in first, then the fields of the local participant if there is one.
void SessionToSaveForm(uint8_t* out) {
  std::memset(out, 0, SESSION_SAVE_SIZE);
  WriteU32(out + SS_VERSION, SESSION_SAVE_VERSION);
  WriteU32(out + SS_RANDOM, SharedRandomState);
  WriteU32(out + SS_SPEED, uint32_t(GameSpeed));
  WriteU32(out + SS_FLAGS, GameFlags & SAVED_GAME_FLAGS);
  // A row takes eight dwords: player 2 against player 3 lies 4 * (8 * 2 + 3) = 76 bytes into the
  // matrix. SessionFromSaveForm uses the same formula.
  for (uint32_t p = 0; p < PLAYER_COUNT; ++p)
    for (uint32_t q = 0; q < PLAYER_COUNT; ++q) WriteU32(out + SS_ATTACK_MATRIX + 4 * (8 * p + q), AttackMatrix[p][q]);
  const PlayerStateRecord* local = ParticipantState(LocalPlayerIndex);
  if (local == nullptr) return;
  WriteU32(out + SS_PLACING_UNIT, local->PlacingUnit);
  WriteU32(out + SS_RECIPIENTS, local->MessageRecipients);
  WriteU32(out + SS_FOCUS, local->FocusedModule);
  WriteU32(out + SS_FOCUS_PARKED, local->FocusParked);
  WriteU32(out + SS_STATUS, local->StatusBits);
  WriteU32(out + SS_CHOSEN_SPEED, local->ChosenSpeed);
  std::memcpy(out + SS_MESSAGE, local->OutgoingMessage, OUTGOING_MESSAGE_BYTES);
  for (uint32_t i = 0; i < PARTICIPANT_NAME_UNITS; ++i) WriteU16(out + SS_NAME + 2 * i, local->Name[i]);
}

Status CheckSessionMember(const uint8_t* in, uint32_t size) {
  constexpr const char16_t* MEMBER = u"session.hex";
  if (in == nullptr || size != SESSION_SAVE_SIZE || ReadU32(in + SS_VERSION) != SESSION_SAVE_VERSION)
    return Damaged(MEMBER);
  const uint32_t speed = ReadU32(in + SS_SPEED);
  const uint32_t chosen = ReadU32(in + SS_CHOSEN_SPEED);
  const uint32_t focus = ReadU32(in + SS_FOCUS);
  // A flag outside the saved set makes the member damaged; it is not masked off. The bounds on
  // focus and placed unit are what SessionFromSaveForm depends on when it looks those numbers up
  // in the pools.
  if (speed < GAME_SPEED_MIN || speed > GAME_SPEED_MAX || chosen < GAME_SPEED_MIN || chosen > GAME_SPEED_MAX ||
      (ReadU32(in + SS_FLAGS) & ~SAVED_GAME_FLAGS) != 0 || focus > MODULE_POOL_CAPACITY ||
      ReadU32(in + SS_PLACING_UNIT) > UNIT_POOL_CAPACITY ||
      (ReadU32(in + SS_RECIPIENTS) & 0xff) > OUTGOING_MESSAGE_BYTES)
    return Damaged(MEMBER);
  return Success();
}

// Runs after units and modules are loaded, since it looks at the live records to decide which
// references to keep. It expects a member CheckSessionMember has accepted.
void SessionFromSaveForm(const uint8_t* in) {
  SharedRandomState = ReadU32(in + SS_RANDOM);
  GameSpeed = int32_t(ReadU32(in + SS_SPEED));
  // Adds the saved flags and clears none, so flags of the running session stay, including one of
  // the saved kinds that was already set.
  GameFlags |= ReadU32(in + SS_FLAGS);
  for (uint32_t p = 0; p < PLAYER_COUNT; ++p)
    for (uint32_t q = 0; q < PLAYER_COUNT; ++q) AttackMatrix[p][q] = ReadU32(in + SS_ATTACK_MATRIX + 4 * (8 * p + q));
  PlayerStateRecord* local = ParticipantState(LocalPlayerIndex);
  if (local == nullptr) return;
  // References to records the load dropped become none.
  const UnitRef placing = ReadU32(in + SS_PLACING_UNIT);
  local->PlacingUnit = placing != 0 && UnitPool != nullptr && UnitPool[placing - 1].Object != 0 ? placing : 0;
  local->MessageRecipients = ReadU32(in + SS_RECIPIENTS);
  const uint32_t focus = ReadU32(in + SS_FOCUS);
  local->FocusedModule = focus != 0 && ModuleAt(focus) != nullptr && ModuleAt(focus)->Object != nullptr ? focus : 0;
  // Parking has a meaning only together with a focus, so it is dropped when the focused module is
  // gone.
  local->FocusParked = local->FocusedModule != 0 ? ReadU32(in + SS_FOCUS_PARKED) : 0;
  // Two of the status bits are taken over; the others start at 0.
  local->StatusBits = ReadU32(in + SS_STATUS) & (PARTICIPANT_PAUSE_VOTE | PARTICIPANT_LAGGING);
  local->ChosenSpeed = ReadU32(in + SS_CHOSEN_SPEED);
  std::memcpy(local->OutgoingMessage, in + SS_MESSAGE, OUTGOING_MESSAGE_BYTES);
  // The last unit is not taken from the file but set to 0, so the name is terminated whatever the
  // member holds.
  for (uint32_t i = 0; i + 1 < PARTICIPANT_NAME_UNITS; ++i) local->Name[i] = char16_t(ReadU16(in + SS_NAME + 2 * i));
  local->Name[PARTICIPANT_NAME_UNITS - 1] = 0;
}

// Sets the speed to 1 and clears the attack matrix. The random state, the flags and the
// participant's fields keep their values.
void SessionDefaultsForSave() {
  GameSpeed = 1;
  std::memset(AttackMatrix, 0, sizeof(AttackMatrix));
}

// Changes LevelHeaderCopy itself, which WriteMembers then stores as level.hex. Must run again for
// each save, as the camera moves in between.
Status LevelToSaveForm(WorldView* view) {
  if (LevelHeaderCopy == nullptr || LevelHeaderSize < LEVEL_HEADER_MIN) return Failure(ERROR_FILE_WRITE);
  WriteU32(LevelHeaderCopy + LEV_LOCAL_PLAYER, view->ViewPlayer);
  // A player number without a block in the header is no error: the number is saved and the camera
  // is left as the header had it.
  if (view->ViewPlayer < 1 || view->ViewPlayer > LEVEL_PLAYER_BLOCKS) return Success();
  uint8_t* block = LevelHeaderCopy + PlayerBlockOffset(view->ViewPlayer);
  WriteU32(block + LPB_EYE_X, uint32_t(view->EyeX));
  WriteU32(block + LPB_EYE_Y, uint32_t(view->EyeY));
  WriteU32(block + LPB_EYE_Z, uint32_t(view->EyeZ));
  WriteU32(block + LPB_DISTANCE, uint32_t(view->NearDistance));  // the loader's lens distance
  // Yaw takes the low half and pitch the high half: 0x1234 and 0x0010 give 0x00101234. Yaw is
  // masked so that a negative one does not spill into the pitch.
  WriteU32(block + LPB_ANGLES, (uint32_t(view->Yaw) & 0xffff) | uint32_t(view->Pitch) << 16);
  return Success();
}

// Writes a side file and renames it over the save at the end. After the path is split, a step runs
// only if `outcome` is still a success, and the single exit releases the buffer and lowers
// SaveWriteDepth on failure as well.
Status WriteSaveGame(WorldView* view, const char16_t* path) {
  SaveWriteDepth.fetch_add(1);
  // No save holds an item in someone's hand.
  for (uint32_t p = 0; p < PARTICIPANT_COUNT; ++p)
    if (PlayerStates[p] != nullptr) ExecuteGameCommand({CMD_RETURN_HELD_ITEM << 8 | p, 0, 0, 0});
  char16_t typedName[SAVE_NAME_UNITS + 1] = {};
  char16_t side[FILE_PATH_UNITS] = {};
  Status outcome = view != nullptr && SplitSavePath(path, typedName, side) ? Success() : Failure(ERROR_FILE_OPEN);
  // The largest of the images built in the shared buffer. A new member that is built there must be
  // added to this list, as some of the builders do not test the capacity.
  const uint32_t capacity = std::max({MODULE_SAVE_SIZE, UNIT_SAVE_SIZE, SHOT_SAVE_SIZE, EFFECT_SAVE_SIZE,
                                      view != nullptr ? view->PoolCapacity * WORLD_OBJECT_SAVE_RECORD : 0u,
                                      CARRIED_UNITS_FILE_SIZE, SESSION_SAVE_SIZE, LIGHT_SAVE_SIZE});
  // Starts as a failure, so the release at the end does nothing when the allocation was not
  // reached.
  Result<void*> buffer = Failure(ERROR_OUT_OF_MEMORY);
  if (outcome.Ok()) {
    buffer = KernelVectors.MemoryVectors.Allocate(capacity);
    outcome = buffer;
  }
  FileHandle archive = nullptr;
  if (outcome.Ok()) outcome = CreateSideArchive(side, archive);
  if (outcome.Ok()) {
    outcome = WriteMembers(view, typedName, static_cast<uint8_t*>(buffer.value), capacity, archive);
    // The archive is closed before the rename and also after a failed write, since the file is
    // next renamed or deleted by name.
    IgnoreFailure(CloseArchive(archive));
    if (outcome.Ok()) outcome = FileVectors.RenameFileByName(side, path);
    // A side file that did not become the save goes; the old save stays as it was.
    if (outcome.Failed()) IgnoreFailure(FileVectors.DeleteFileByName(side));
  }
  if (buffer.Ok()) IgnoreFailure(KernelVectors.MemoryVectors.Free(buffer.value));
  SaveWriteDepth.fetch_sub(1);
  return outcome;
}

// On success the block belongs to the caller, who returns it with FreeSaveMember. Optional covers
// a missing member only: it gives an empty result, while one that is present but unreadable is
// still damaged.
Result<SaveMember> ReadSaveMember(const char16_t* name, bool optional) {
  const std::optional<const uint8_t*> entry =
      SavedGameArchive != nullptr ? FindEntryInArchive(name, SavedGameArchive) : std::nullopt;
  if (!entry.has_value()) {
    if (optional) return SaveMember{};
    return Damaged(name);
  }
  const uint32_t size = EntryField(*entry, AE_UNPACKED_SIZE);
  // The size is a number from the file, so it is bounded before it is used for an allocation.
  if (size > SAVE_MEMBER_LIMIT) return Damaged(name);
  // At least 4 bytes, so that a member of size 0 still has a block and differs from a missing one,
  // whose data is null. A failed allocation is passed on as it is and not blamed on the member.
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(std::max<uint32_t>(size, 4));
  if (block.Failed()) return block;
  if (const Status read = ReadArchiveEntry(block.value, *entry, SavedGameArchive); read.Failed()) {
    IgnoreFailure(KernelVectors.MemoryVectors.Free(block.value));
    return Damaged(name);
  }
  return SaveMember{static_cast<uint8_t*>(block.value), size};
}

// Empties the member after freeing it, so a second call finds null and does nothing.
void FreeSaveMember(SaveMember& member) {
  if (member.data != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(member.data));
  member = {};
}

// Tests a level header as it stands in a save. It changes the caller's bytes on the way, even when
// it then refuses them.
Status CheckSavedLevelHeader(uint8_t* level, uint32_t size) {
  constexpr const char16_t* MEMBER = u"level.hex";
  // In a save the placements would begin just where the member ends, so their offset has to equal
  // its size.
  if (level == nullptr || size < LEVEL_HEADER_MIN || ReadU32(level + LEV_PLACEMENTS) != size) return Damaged(MEMBER);
  // Makes the header describe a level without placements, which lets CheckLevelFile apply its
  // ordinary rules to it.
  WriteU32(level + LEV_TOTAL_SIZE, size);
  WriteU32(level + LEV_PLACEMENT_COUNT, 0);
  if (CheckLevelFile(level, size, MEMBER).Failed()) return Damaged(MEMBER);
  const char16_t* own = LevelName(level, LEV_OWN_NAME);
  if (own == nullptr) return Damaged(MEMBER);
  uint32_t length = 0;
  while (ReadU16(reinterpret_cast<const uint8_t*>(own) + 2 * length) != 0) ++length;
  // The name is read byte-wise and copied because its place in the member need not be aligned for
  // char16_t.
  std::vector<char16_t> name(length + 1, 0);
  for (uint32_t i = 0; i < length; ++i) name[i] = char16_t(ReadU16(reinterpret_cast<const uint8_t*>(own) + 2 * i));
  // Refuses a header whose own name is not a bare data name, before the rest of the load can use
  // it.
  if (!IsBareDataName(name.data(), length)) return Damaged(MEMBER);
  return Success();
}

// `units` must be at least 1, as units - 1 is the room for text. A title of 12 units in a buffer
// of 10 is cut to 9 and a terminator.
void SavedGameTitle(const uint8_t header[RESOURCE_HEADER_SIZE], char16_t* title, uint32_t units) {
  title[0] = 0;
  uint32_t length = 0;
  while (length < TITLE_SCAN_UNITS && ReadU16(header + SAVE_HEADER_NAME + 2 * length) != 0) ++length;
  // No terminator within the scanned range means the field holds no usable title; the result stays
  // the empty text set at the start.
  if (length == TITLE_SCAN_UNITS) return;
  const uint32_t kept = std::min(length, units - 1);
  for (uint32_t i = 0; i < kept; ++i) title[i] = char16_t(ReadU16(header + SAVE_HEADER_NAME + 2 * i));
  title[kept] = 0;
}

void SaveAtHostStepIfWanted() {
  if (!SaveStepWanted(GameTickCounter)) return;
  WorldView* view = LevelMapView();
  if (view == nullptr) return;
  // At tick 1200 the name is "step1200" and the path "save\step1200.sve". The digits are plain
  // ASCII, so widening them one by one is enough.
  const std::string digits = std::to_string(GameTickCounter);
  const std::u16string name = u"step" + std::u16string(digits.begin(), digits.end());
  char16_t path[FILE_PATH_UNITS] = {};
  if (!SaveGamePath(name.c_str(), path)) return;
  // A failed save is reported, but the game step goes on.
  IgnoreFailure(ReportErrorVector(WriteSaveGame(view, path)));
}

Status RebuildGridsAfterLoad(WorldView* view) {
  // The footprint points are noted before the rebuild, which stamps afresh and so overwrites them.
  std::vector<UnitPoint> stamped(UNIT_POOL_CAPACITY);
  for (uint32_t i = 0; UnitPool != nullptr && i < UNIT_POOL_CAPACITY; ++i) stamped[i] = UnitPool[i].FootprintPoint;
  if (const Status grids = RebuildPathGrids(view); grids.Failed()) return grids;
  if (UnitPool == nullptr || PathGrid == nullptr) return Success();
  // A vehicle's soft footprint stands where it was last stamped, not where the
  // vehicle is now: the rebuild stamped every one afresh, so all move back.
  std::vector<ModuleInstance*> vehicles(UNIT_POOL_CAPACITY, nullptr);
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) {
    ModuleInstance* root = UnitPool[i].Object != 0 ? ModuleAt(UnitPool[i].RootModule) : nullptr;
    // Picks out units in use whose root module occupies the grid as a vehicle. The kind is bounded
    // before it indexes the table.
    if (root == nullptr || root->Type == nullptr || root->Type->Kind() >= MODULE_KIND_COUNT ||
        ModuleKindTable.OccupyGrid[root->Type->Kind()] != StampVehicleFootprint)
      continue;
    vehicles[i] = root;
    // The fresh footprints are cleared in a pass of their own, so no clearing runs over an old
    // footprint that has already been put back.
    ClearVehicleFootprint(root);
  }
  for (uint32_t i = 0; i < UNIT_POOL_CAPACITY; ++i) {
    if (vehicles[i] == nullptr) continue;
    // The record must again name the place that is really stamped, because a later clearing has to
    // find the same cells.
    UnitPool[i].FootprintPoint = stamped[i];
    // Note the order of the arguments: Y comes before X.
    StampSoftFootprint(vehicles[i]->Type->Signed(MT_FOOTPRINT_RADIUS), stamped[i].Y, stamped[i].X);
  }
  return Success();
}
