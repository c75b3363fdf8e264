// Saved games: one 'pck' container under "save" with the members that restore
// a running single-player level, written beside the old save and renamed over
// it, and the checks every member passes before any of it reaches a live table.
#pragma once

#include <cstdint>

#include "platform/file_services.h"
#include "platform/result.h"

struct WorldView;

constexpr uint32_t WORLD_OBJECT_SAVE_RECORD = 256;
constexpr uint32_t LIGHT_SAVE_SIZE = 0x4000;
constexpr uint32_t SAVE_NAME_UNITS = 32;  // the name as typed, without folder and extension

// The saved-game fields of the container's header.
enum : uint32_t {
  SAVE_HEADER_NAME = 0x100,  // the name as typed (16-bit text)
  SAVE_HEADER_LEVEL = 0x170,
  SAVE_HEADER_CAMPAIGN = 0x190,  // -1 none
  SAVE_HEADER_STAMP_TEXT = 0x1c0,
  SAVE_HEADER_DATE = 0x1f0,
  SAVE_HEADER_TIME = 0x1f4,
};
constexpr uint32_t SAVE_HEADER_STAMP_UNITS = (SAVE_HEADER_DATE - SAVE_HEADER_STAMP_TEXT) / 2;

// "widget.hex": the view's object pool, 256 bytes an object.
enum : uint32_t {
  WS_PREVIOUS = 0x00,
  WS_NEXT = 0x04,
  WS_VIEW = 0x08,
  WS_PALETTE = 0x30,
  WS_SPRITES = 0x34,  // unit objects: the owner's player number
  WS_MODEL = 0x40,    // the model's id
  WS_OWNER = 0x48,    // module, shot or effect reference by class
  WS_FLAGS = 0x4c,
  WS_LIGHT = 0x5c,    // one-based light slot
  WS_CLASS = 0xa4,
  WS_PARENT = 0xc4,
  WS_CHILD_COUNT = 0xc8,
  WS_CHILDREN = 0xcc,
};
static_assert(WS_CHILDREN + 13 * 4 == WORLD_OBJECT_SAVE_RECORD);

// "session.hex": the shared state the other members lack, so that a loaded
// game goes on exactly as the game it was saved from.
constexpr uint32_t SESSION_SAVE_SIZE = 0x200;
enum : uint32_t {
  SS_VERSION = 0x000,
  SS_RANDOM = 0x004,
  SS_SPEED = 0x008,
  SS_FLAGS = 0x00c,
  SS_ATTACK_MATRIX = 0x010,  // 8 x 8 dwords
  SS_PARTICIPANT = 0x110,    // participant 0's shared fields but its selection
  SS_PLACING_UNIT = SS_PARTICIPANT,
  SS_RECIPIENTS = SS_PARTICIPANT + 0x04,
  SS_FOCUS = SS_PARTICIPANT + 0x08,
  SS_FOCUS_PARKED = SS_PARTICIPANT + 0x0c,
  SS_STATUS = SS_PARTICIPANT + 0x10,
  SS_CHOSEN_SPEED = SS_PARTICIPANT + 0x14,
  SS_MESSAGE = SS_PARTICIPANT + 0x18,  // 48 bytes
  SS_NAME = SS_PARTICIPANT + 0x48,     // 20 units
};
static_assert(SS_NAME + 40 <= SESSION_SAVE_SIZE);
constexpr uint32_t SESSION_SAVE_VERSION = 1;

// Writes the running level to `path` ("save\name.sve"): the members into
// "save\name.tmp", renamed over the old save when complete. A failure removes
// the side file and leaves the old save as it was; the live tables never
// leave their live form.
Status WriteSaveGame(WorldView* view, const char16_t* path);
// "save\" + name + ".sve"; false when the name is empty, too long or not a
// bare name (no folder, no dot, no character a file name may not hold).
bool SaveGamePath(const char16_t* name, char16_t* path);

// The save forms, each into a buffer of its own.
Status WorldObjectsToSaveForm(const WorldView* view, uint8_t* out, uint32_t capacity);
void LightsToSaveForm(uint8_t* out);
// "field.hex" is the view's field as it stands, its own total size long.
struct FieldSaveImage {
  const void* data;
  uint32_t size;
};
FieldSaveImage FieldToSaveForm(const WorldView* view);
void SessionToSaveForm(uint8_t* out);
// The local player's camera into its block of LevelHeaderCopy.
Status LevelToSaveForm(WorldView* view);

// The checks of the members that reach pointers: "widget.hex" against the
// view's pool and the module, shot and effect members it names (any of those
// may be null when the level has no such pool); "light.hex". Error 6.
struct SavedPoolMembers {
  const uint8_t* units;    // UNIT_SAVE_SIZE bytes
  const uint8_t* modules;  // MODULE_SAVE_SIZE bytes
  const uint8_t* shots;    // SHOT_SAVE_SIZE
  const uint8_t* effects;  // EFFECT_SAVE_SIZE
};
Status CheckWorldObjectMember(const WorldView* view, const uint8_t* in, uint32_t size, const SavedPoolMembers& pools);
Status CheckLightMember(const uint8_t* in, uint32_t size);
Status CheckSessionMember(const uint8_t* in, uint32_t size);

// The loads, each of a member that passed its check.
void WorldObjectsFromSaveForm(WorldView* view, const uint8_t* in, const SavedPoolMembers& pools);
void LightsFromSaveForm(const uint8_t* in);
void SessionFromSaveForm(const uint8_t* in);
// Without "session.hex": the defaults a level start gives.
void SessionDefaultsForSave();

// The open container of the saved game being loaded (null outside a load)
// and its members.
extern FileHandle SavedGameArchive;
// A member of the open container, whole, in a new block; error 6 with the
// member's name when it is missing (or `optional` and missing: a null block).
struct SaveMember {
  uint8_t* data = nullptr;
  uint32_t size = 0;
};
Result<SaveMember> ReadSaveMember(const char16_t* name, bool optional);
void FreeSaveMember(SaveMember& member);
// The level image "level.hex" checked as a level header: a copy whose total
// size is the member's and that has no placements, its own name bare.
Status CheckSavedLevelHeader(uint8_t* level, uint32_t size);
// The title of a save: the typed name at 0x100 of the header, at most 31 units,
// empty without a terminator within 36.
void SavedGameTitle(const uint8_t header[512], char16_t* title, uint32_t units);

// The host's save steps (VOSTRAK_HOST_SAVE_STEPS): after a step the host names,
// "save\stepN.sve" is written, as the save dialog would. Called under GameLock.
void SaveAtHostStepIfWanted();
// The path grids of a loaded game as the saved game had them: the static
// passability and the occupancy, each vehicle's soft footprint where it was
// last stamped.
Status RebuildGridsAfterLoad(WorldView* view);
