// The stored layouts of the four type files: 'arm' (army types), 'mdl'
// (module types), 'eff' (effect types) and 'sht' (shot types). Every field is
// a 32-bit little-endian word at a fixed offset of its record; the loaders
// and the type compiler (tools/typetool) share these constants.
#pragma once

#include <cstdint>

#include "platform/resource_header.h"

// The common header: the resource header with the record count at RH_COUNT;
// the records follow from TYPE_RECORDS_OFFSET, back to back.
constexpr uint32_t TYPE_RECORDS_OFFSET = RESOURCE_HEADER_SIZE;
constexpr uint32_t TYPE_RECORD_ID = 0x008;  // every record's id

constexpr uint32_t VERSION_ARM = 0x00020008;
constexpr uint32_t VERSION_MDL = 0x0008000A;
constexpr uint32_t VERSION_EFF = 0x00040007;
constexpr uint32_t VERSION_SHT = 0x00060006;

constexpr uint32_t TYPE_MAX_TREE_DEPTH = 64;

// 'arm': variable-size records, the first word the size.
enum : uint32_t {
  AT_SIZE = 0x00,
  AT_NAME = 0x04,
  AT_ID = 0x08,
  AT_ROOT_NODE = 0x0C,  // offset from the start of the file image
  AT_CATEGORY = 0x10,
  AT_FLAGS = 0x14,
  AT_SMALL_ICON = 0x18,
  AT_LARGE_ICON = 0x1C,
  AT_BUILD_TIME = 0x24,  // the three sums, zero in the file
  AT_COST = 0x28,
  AT_PRODUCTION_POWER = 0x2C,
  AT_PRODUCTS = 0x30,  // 16 army ids
  AT_MISSION_WEIGHTS = 0x70,  // exploration, defence, attack
  AT_FIXED_SIZE = 0x7C,
};
constexpr uint32_t ARMY_PRODUCT_COUNT = 16;
constexpr uint32_t ARMY_MISSION_WEIGHT_COUNT = 3;

// A node of an army's module tree (64 bytes).
enum : uint32_t {
  AN_CHILD_COUNT = 0x08,
  AN_CHILDREN = 0x0C,   // 5 offsets from the start of the file image
  AN_MODULE_IDS = 0x20,  // 8 ids: the module, then its researched improvements
  AN_SIZE = 0x40,
};
constexpr uint32_t ARMY_NODE_MAX_CHILDREN = 5;
constexpr uint32_t ARMY_NODE_MODULE_IDS = 8;

// ArmyType flags.
enum : uint32_t {
  ARMY_ORDERABLE = 0x01,
  ARMY_FROM_FACTORY = 0x08,
  ARMY_IN_SUPPLY_LIST = 0x10,
  ARMY_PRODUCT_CLASSES = 0xFE,  // bits 1 to 7: icons are made
  ARMY_BUILD_LIST_CLASSES = 0xEE,
};

// 'mdl': variable-size records, the first word the size.
enum : uint32_t {
  MT_SIZE = 0x000,
  MT_NAME = 0x004,
  MT_ID = 0x008,
  MT_SPEED = 0x00C,
  MT_TURN_RATE = 0x010,
  MT_TRACK_SCROLL = 0x014,
  MT_ACCELERATION = 0x018,
  MT_TURN_ACCELERATION = 0x01C,
  MT_PITCH_ACCELERATION = 0x020,
  MT_LOW_PITCH = 0x024,  // also the first slope limit
  MT_HIGH_PITCH = 0x028,
  MT_SHOT = 0x02C,
  MT_RELOAD = 0x030,
  MT_BARREL_ROLL = 0x034,
  MT_RECOIL = 0x038,
  MT_RECOIL_RETURN = 0x03C,
  MT_JOLT_TICKS = 0x040,
  MT_JOLT_AMPLITUDE = 0x044,
  MT_SIGHT_RANGE = 0x048,
  MT_KIND = 0x04C,
  MT_AIM_HEIGHT = 0x050,
  MT_GROUND_HEIGHT = 0x054,
  MT_WATER_EMISSION = 0x058,
  MT_ARMOUR_CLASS = 0x05C,
  MT_MAX_HIT_POINTS = 0x060,
  MT_MODEL_ROOT = 0x064,  // offset from the start of the file image, 0 = no model
  MT_FLAGS = 0x068,
  MT_REACH_HEIGHT = 0x070,
  MT_LEAVE_BEHIND = 0x074,  // army id, -1 = none
  MT_SOUND_VOLUME = 0x078,
  MT_SOUND_RANGE = 0x07C,
  MT_DYING_STAGES = 0x080,  // 8 x {effect id, ticks}
  MT_KIND_PARAMETER_1 = 0x0C0,
  MT_KIND_PARAMETER_2 = 0x0C4,
  MT_KIND_PARAMETER_3 = 0x0C8,
  MT_LIFT_TOP = 0x0CC,
  MT_ENGINE_SOUND = 0x0D0,
  MT_START_SOUND = 0x0D4,
  MT_TURN_SOUND = 0x0D8,
  MT_FOOTPRINT_RADIUS = 0x0DC,
  MT_BUILT_ARMY = 0x0E0,  // kind 18: the army a used-up builder becomes
  MT_FIRST_FILM = 0x160,
  MT_LATER_FILM = 0x164,
  MT_PERIODIC_SHOT = 0x168,  // -1 = none
  MT_PERIODIC_INTERVAL = 0x16C,
  MT_PERIODIC_RANDOM = 0x170,
  MT_DRY_EMISSION = 0x174,
  MT_EMISSION_INTERVAL = 0x178,
  MT_EMISSION_RANDOM = 0x17C,
  MT_BUILD_TIME = 0x180,
  MT_COST = 0x184,
  MT_BUILD_POWER = 0x188,
  MT_POWER_DEMAND = 0x18C,
  MT_RECYCLE_EFFECT = 0x190,
  MT_WATER_DAMAGE = 0x194,
  MT_SAFE_WATER_DEPTH = 0x198,
  MT_BUILD_RADIUS = 0x19C,
  MT_FOOTPRINT_COPY = 0x1A0,
  MT_UNPOWERED_SIGHT = 0x1A4,
  MT_NEEDED_REACH = 0x1A8,
  MT_WORK_SOUND = 0x1AC,
  MT_DELIVERIES = 0x1B0,
  MT_SELF_REPAIR = 0x1B4,
  MT_TRACK_SCROLL_1 = 0x1B8,
  MT_TRACK_SCROLL_2 = 0x1BC,
  MT_RESEARCH_BIT = 0x1C0,
  MT_GRANTED_TECHNOLOGY = 0x1C4,
  MT_RESEARCHABLE = 0x1C8,  // 28 technology indices
  MT_UPGRADES = 0x238,      // 6 module type ids
  MT_SMOKE_HEALTH = 0x250,
  MT_SMOKE_EFFECT = 0x254,
  MT_SMOKE_INTERVAL = 0x258,
  MT_SMOKE_RANDOM = 0x25C,
  MT_SIZE_CLASS = 0x260,
  MT_TERRAIN_CLASS = 0x264,
  MT_SECOND_SLOPE = 0x268,
  MT_EVENT_SOUND_1 = 0x26C,
  MT_EVENT_SOUND_2 = 0x270,
  MT_EVENT_SOUND_3 = 0x274,
  MT_MOVEMENT_CLASS = 0x278,
  MT_RADAR_RANGE = 0x27C,
  MT_FIXED_SIZE = 0x280,
};
constexpr uint32_t MODULE_DYING_STAGES = 8;
constexpr uint32_t MODULE_RESEARCHABLE_SLOTS = 28;
constexpr uint32_t MODULE_UPGRADE_SLOTS = 6;
constexpr uint32_t MODULE_KIND_COUNT = 24;
constexpr int32_t SIZE_CLASS_COUNT = 8;

// ModuleType flags.
enum : uint32_t {
  MODULE_TYPE_EMIT_IN_TURN = 0x01,
  MODULE_TYPE_RENDER_10 = 0x10,
  MODULE_TYPE_EARLY_PASS = 0x20,
  MODULE_TYPE_NO_SHADOW = 0x40,
  MODULE_TYPE_CHILDREN_POWERED = 0x80,
  MODULE_TYPE_RAY_PROOF = 0x100,
};

// A node of a module type's model tree.
enum : uint32_t {
  MN_FLAGS = 0x04,  // low four bits 0: the node has a model; else an attachment point
  MN_REST_ANGLES = 0x08,  // three angles
  MN_CHILD_COUNT = 0x14,
  MN_CHILDREN = 0x18,  // 6 offsets from the start of the file image
  MN_MODEL = 0x30,
  MN_LOADED_MODEL = 0x34,
  MN_MODEL_NAME = 0x38,  // 16-bit text
};
constexpr uint32_t MODEL_NODE_MAX_CHILDREN = 6;
constexpr uint32_t MODEL_NODE_ATTACHMENT_MASK = 0x0F;

// 'eff': 192-byte records.
enum : uint32_t {
  ET_BEHAVIOUR = 0x00,
  ET_ID = 0x08,
  ET_FRAMES = 0x0C,
  ET_FOLLOW_DELAY = 0x10,
  ET_FOLLOW_EFFECT = 0x14,
  ET_SHOT_INTERVAL = 0x18,
  ET_SHOT = 0x1C,
  ET_SPEED = 0x20,
  ET_ACT_FRAMES = 0x24,
  ET_FRAME_LENGTH = 0x28,
  ET_SOUND = 0x2C,
  ET_FLAGS = 0x30,
  ET_LIGHT_COLOUR = 0x34,  // RGB; the top byte x 256 is the radius
  ET_LIGHT_GROW = 0x38,
  ET_LIGHT_FADE = 0x3C,
  ET_LIGHT_DELAY = 0x40,
  ET_LIGHT_DURATION = 0x44,
  ET_FADE_IN = 0x50,
  ET_FADE_OUT = 0x54,
  ET_TIPPING = 0x58,
  ET_ALPHA_LOSS = 0x5C,
  ET_TINT = 0x60,
  ET_SCALE_START = 0x64,
  ET_SCALE_END = 0x68,
  ET_VOLUME = 0x6C,
  ET_SOUND_RANGE = 0x70,
  ET_MODEL = 0x74,
  ET_LOADED_MODEL = 0x78,
  ET_MODEL_NAME = 0x7C,
  ET_RECORD_SIZE = 0xC0,
};

// 'sht': 736-byte records.
enum : uint32_t {
  ST_FLIGHT_CLASS = 0x000,
  ST_ID = 0x008,
  ST_SPEED = 0x00C,
  ST_WATER_EFFECT = 0x010,
  ST_GROUND_EFFECTS = 0x014,  // 31 terrain classes
  ST_HIT_EFFECTS = 0x090,     // 8 armour classes
  ST_DAMAGE = 0x0B0,          // 8 armour classes
  ST_LIFETIME = 0x0D0,
  ST_LAUNCH_EFFECT = 0x0D4,
  ST_GRAVITY = 0x0DC,
  ST_CRATER_DEPTHS = 0x0E0,  // 31 terrain classes
  ST_CRATER_RADII = 0x160,   // 31 terrain classes
  ST_CRATER_VARIANTS = 0x1E0,  // 31 terrain classes, -1 = none
  ST_TRAIL_EFFECT = 0x268,
  ST_TRAIL_INTERVAL = 0x26C,
  ST_RANGE = 0x27C,
  ST_MODEL = 0x294,
  ST_LOADED_MODEL = 0x298,
  ST_MODEL_NAME = 0x29C,
  ST_RECORD_SIZE = 0x2E0,
};
constexpr uint32_t SHOT_TERRAIN_CLASSES = 31;
constexpr uint32_t SHOT_ARMOUR_CLASSES = 8;
