// The eight player records and the game counters behind them. Together they are
// one 0x3A20-byte memory image that the saved game stores as "daten.hex"; every
// field is a 32-bit little-endian word at a fixed offset, so the in-memory
// record is the stored layout. References held in the records are 32-bit
// numbers, never host addresses: army types as ArmyTypeRef, units as UnitRef.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/result.h"

constexpr uint32_t PLAYER_COUNT = 8;
constexpr uint32_t PLAYER_RECORD_SIZE = 1856;
constexpr uint32_t GAME_COUNTERS_SIZE = 32;
constexpr uint32_t PLAYER_RECORDS_IMAGE_SIZE = PLAYER_COUNT * PLAYER_RECORD_SIZE + GAME_COUNTERS_SIZE;  // 0x3A20

constexpr uint32_t ARMY_LIST_CAPACITY = 64;
constexpr uint32_t CONTROL_GROUP_COUNT = 8;
constexpr uint32_t CONTROL_GROUP_SLOTS = 32;
constexpr uint32_t TECHNOLOGY_COUNT = 256;
constexpr uint32_t TECHNOLOGY_WORDS = TECHNOLOGY_COUNT / 32;
constexpr uint32_t THREAT_CATEGORY_COUNT = 8;
constexpr uint32_t KEPT_WISH_WORDS = 6;  // three wishes of 8 bytes

// An army type as the records hold it: the one-based slot of the army-type
// table, 0 = none. The save form holds the army id in its place.
using ArmyTypeRef = uint32_t;
// A unit as the records hold it: the one-based slot of the unit pool (the same
// number the saved game and the commands carry), 0 = none.
using UnitRef = uint32_t;

struct PlayerRecord {
  uint32_t StockA;             // 0x000 sixteenths
  uint32_t CapacityA;          // 0x004
  uint32_t IncomeA;            // 0x008 this economy step, before the game speed
  uint32_t TotalIncomeA;       // 0x00C since the level start, after the game speed
  uint32_t StockB;             // 0x010
  uint32_t CapacityB;          // 0x014
  uint32_t IncomeB;            // 0x018
  uint32_t TotalIncomeB;       // 0x01C
  uint32_t PowerBaseSupply;    // 0x020 power available without paying resource B
  uint32_t PowerCapacity;      // 0x024
  uint32_t PowerUsed;          // 0x028 granted this economy step
  uint32_t PowerUnmet;         // 0x02C refused this economy step
  uint32_t PlacementCount;     // 0x030
  uint32_t ProductionCount;    // 0x034
  uint32_t ColourIndex;        // 0x038
  uint32_t PeaceMask;          // 0x03C bit q: not hostile towards player q
  uint32_t RelationNibbles;    // 0x040 bits 4q..4q+3: relation towards player q
  uint32_t Reserved044;        // 0x044
  uint32_t HarvestRate;        // 0x048 0x100 = normal
  uint32_t AlertCountdown;     // 0x04C local to the machine of the view player
  int32_t BuildingAttackX;     // 0x050
  int32_t BuildingAttackY;     // 0x054
  int32_t BuildingAttackCooldown;  // 0x058 economy steps
  int32_t UnitAttackX;         // 0x05C
  int32_t UnitAttackY;         // 0x060
  int32_t UnitAttackCooldown;  // 0x064
  int32_t CapacityMessageCooldown;  // 0x068 local
  int32_t SupplyMessageCooldown;    // 0x06C local
  uint32_t ComputerFlags;      // 0x070 bit 0: the player has had a base
  int32_t LargestSeenStrength;  // 0x074
  uint32_t Reserved078[4];     // 0x078
  int32_t EconomyScore;        // 0x088
  int32_t ArmyValue;           // 0x08C
  int32_t DevelopmentScore;    // 0x090
  int32_t CombatScore;         // 0x094
  uint32_t ExploredPercent;    // 0x098
  uint32_t TechnologyScore;    // 0x09C technologies owned less 5, not below 0
  int32_t TotalIncomeAShifted;  // 0x0A0
  int32_t TotalIncomeBShifted;  // 0x0A4
  uint32_t UnitsProduced;      // 0x0A8
  uint32_t BuildingsPlaced;    // 0x0AC
  uint32_t UnitsLost;          // 0x0B0
  uint32_t BuildingsLost;      // 0x0B4
  uint32_t UnitsDestroyed;     // 0x0B8
  uint32_t BuildingsDestroyed;  // 0x0BC
  uint32_t KeptWishes[KEPT_WISH_WORDS];  // 0x0C0
  uint32_t KeptWishCount;      // 0x0D8
  uint32_t RetryMark;          // 0x0DC
  ArmyTypeRef ProductionList[ARMY_LIST_CAPACITY];  // 0x0E0
  ArmyTypeRef PlacementList[ARMY_LIST_CAPACITY];   // 0x1E0
  UnitRef ControlGroups[CONTROL_GROUP_COUNT][CONTROL_GROUP_SLOTS];  // 0x2E0
  uint32_t TechnologyBits[TECHNOLOGY_WORDS];       // 0x6E0 bit t of word t >> 5
  uint32_t LastRelationChange[PLAYER_COUNT];       // 0x700 GameTickCounter per other player
  int32_t SeenStrength[THREAT_CATEGORY_COUNT];     // 0x720 by threat category
};
static_assert(sizeof(PlayerRecord) == PLAYER_RECORD_SIZE);
static_assert(offsetof(PlayerRecord, StockB) == 0x010);
static_assert(offsetof(PlayerRecord, PowerBaseSupply) == 0x020);
static_assert(offsetof(PlayerRecord, PlacementCount) == 0x030);
static_assert(offsetof(PlayerRecord, ProductionCount) == 0x034);
static_assert(offsetof(PlayerRecord, ColourIndex) == 0x038);
static_assert(offsetof(PlayerRecord, PeaceMask) == 0x03C);
static_assert(offsetof(PlayerRecord, RelationNibbles) == 0x040);
static_assert(offsetof(PlayerRecord, HarvestRate) == 0x048);
static_assert(offsetof(PlayerRecord, AlertCountdown) == 0x04C);
static_assert(offsetof(PlayerRecord, BuildingAttackX) == 0x050);
static_assert(offsetof(PlayerRecord, BuildingAttackCooldown) == 0x058);
static_assert(offsetof(PlayerRecord, UnitAttackX) == 0x05C);
static_assert(offsetof(PlayerRecord, UnitAttackCooldown) == 0x064);
static_assert(offsetof(PlayerRecord, CapacityMessageCooldown) == 0x068);
static_assert(offsetof(PlayerRecord, SupplyMessageCooldown) == 0x06C);
static_assert(offsetof(PlayerRecord, ComputerFlags) == 0x070);
static_assert(offsetof(PlayerRecord, LargestSeenStrength) == 0x074);
static_assert(offsetof(PlayerRecord, Reserved078) == 0x078);
static_assert(offsetof(PlayerRecord, EconomyScore) == 0x088);
static_assert(offsetof(PlayerRecord, ArmyValue) == 0x08C);
static_assert(offsetof(PlayerRecord, DevelopmentScore) == 0x090);
static_assert(offsetof(PlayerRecord, CombatScore) == 0x094);
static_assert(offsetof(PlayerRecord, ExploredPercent) == 0x098);
static_assert(offsetof(PlayerRecord, TechnologyScore) == 0x09C);
static_assert(offsetof(PlayerRecord, TotalIncomeAShifted) == 0x0A0);
static_assert(offsetof(PlayerRecord, TotalIncomeBShifted) == 0x0A4);
static_assert(offsetof(PlayerRecord, UnitsProduced) == 0x0A8);
static_assert(offsetof(PlayerRecord, BuildingsDestroyed) == 0x0BC);
static_assert(offsetof(PlayerRecord, KeptWishes) == 0x0C0);
static_assert(offsetof(PlayerRecord, KeptWishCount) == 0x0D8);
static_assert(offsetof(PlayerRecord, RetryMark) == 0x0DC);
static_assert(offsetof(PlayerRecord, ProductionList) == 0x0E0);
static_assert(offsetof(PlayerRecord, PlacementList) == 0x1E0);
static_assert(offsetof(PlayerRecord, ControlGroups) == 0x2E0);
static_assert(offsetof(PlayerRecord, TechnologyBits) == 0x6E0);
static_assert(offsetof(PlayerRecord, LastRelationChange) == 0x700);
static_assert(offsetof(PlayerRecord, SeenStrength) == 0x720);

// Directly behind the eight records (offsets within the image: 0x3A00 on).
struct GameCounters {
  uint32_t PlayerCount;        // 0x3A00
  uint8_t PlayerSlotFlags[PLAYER_COUNT];  // 0x3A04 state per player, 0 = not in the game
  uint32_t GameTickCounter;    // 0x3A0C
  uint32_t GameFrameCounter;   // 0x3A10 local
  uint32_t PlayTime80Hz;       // 0x3A14 local
  uint32_t ComputerStrength;   // 0x3A18 harvest rate of computer players
  uint32_t LevelFlags;         // 0x3A1C diplomacy restrictions
};
static_assert(sizeof(GameCounters) == GAME_COUNTERS_SIZE);

constexpr uint32_t GAME_COUNTERS_OFFSET = PLAYER_COUNT * PLAYER_RECORD_SIZE;
static_assert(GAME_COUNTERS_OFFSET == 0x3A00);
static_assert(PLAYER_RECORDS_IMAGE_SIZE == 0x3A20);
static_assert(GAME_COUNTERS_OFFSET + offsetof(GameCounters, PlayerSlotFlags) == 0x3A04);
static_assert(GAME_COUNTERS_OFFSET + offsetof(GameCounters, GameTickCounter) == 0x3A0C);
static_assert(GAME_COUNTERS_OFFSET + offsetof(GameCounters, GameFrameCounter) == 0x3A10);
static_assert(GAME_COUNTERS_OFFSET + offsetof(GameCounters, PlayTime80Hz) == 0x3A14);
static_assert(GAME_COUNTERS_OFFSET + offsetof(GameCounters, ComputerStrength) == 0x3A18);
static_assert(GAME_COUNTERS_OFFSET + offsetof(GameCounters, LevelFlags) == 0x3A1C);

// The one static image: the records, then the counters.
struct PlayerRecordsImage {
  PlayerRecord Players[PLAYER_COUNT];
  GameCounters Counters;
};
static_assert(sizeof(PlayerRecordsImage) == PLAYER_RECORDS_IMAGE_SIZE);
static_assert(offsetof(PlayerRecordsImage, Counters) == GAME_COUNTERS_OFFSET);

extern PlayerRecordsImage PlayerRecordsStore;
// The names the other subsystems use.
inline PlayerRecord (&PlayerRecords)[PLAYER_COUNT] = PlayerRecordsStore.Players;
inline GameCounters& GameCountersRecord = PlayerRecordsStore.Counters;
inline uint32_t& GameTickCounter = PlayerRecordsStore.Counters.GameTickCounter;
inline uint32_t& PlayTime80Hz = PlayerRecordsStore.Counters.PlayTime80Hz;
inline uint8_t (&PlayerSlotFlags)[PLAYER_COUNT] = PlayerRecordsStore.Counters.PlayerSlotFlags;

// Hits between players: row = attacked player, column = attacker. Not saved.
extern uint32_t AttackMatrix[PLAYER_COUNT][PLAYER_COUNT];

// Statistics: 4096 rows, one per 128 simulation steps; a row holds, for players
// 1 to 7, the economy score and the army value (signed, not below 0).
constexpr uint32_t STATISTICS_ROWS = 4096;
constexpr uint32_t STATISTICS_PLAYERS = 7;
struct PlayerStatisticsEntry {
  int32_t EconomyScore;
  int32_t ArmyValue;
};
struct PlayerStatisticsRow {
  PlayerStatisticsEntry Players[STATISTICS_PLAYERS];  // players 1 to 7
};
static_assert(sizeof(PlayerStatisticsRow) == 56);
constexpr uint32_t PLAYER_STATISTICS_SIZE = STATISTICS_ROWS * sizeof(PlayerStatisticsRow);
static_assert(PLAYER_STATISTICS_SIZE == 229376);
// From the memory arena; replaced by each reset and load. Null before the first.
extern PlayerStatisticsRow* PlayerStatistics;

// The units carried over from one campaign level to the next, as read back
// from a saved game; the level start fills and applies them.
constexpr uint32_t CARRIED_UNIT_CAPACITY = 512;
struct CarriedUnitEntry {
  uint32_t ArmyId;
  uint32_t Player;
  int32_t OffsetX;
  int32_t OffsetY;
  int32_t Angle;
  uint32_t Zero[3];
};
static_assert(sizeof(CarriedUnitEntry) == 32);
constexpr uint32_t CARRIED_UNIT_STORE_OFFSET = 4;
constexpr uint32_t CAMPAIGN_CARRY_OFFSET = CARRIED_UNIT_STORE_OFFSET + CARRIED_UNIT_CAPACITY * sizeof(CarriedUnitEntry);
constexpr uint32_t CARRIED_UNITS_FILE_SIZE = CAMPAIGN_CARRY_OFFSET + PLAYER_COUNT * TECHNOLOGY_WORDS * 4;
static_assert(CAMPAIGN_CARRY_OFFSET == 16388);
static_assert(CARRIED_UNITS_FILE_SIZE == 16644);
extern uint32_t CarriedUnitCount;
extern CarriedUnitEntry CarriedUnitStore[CARRIED_UNIT_CAPACITY];
extern uint32_t CampaignCarryRecord[PLAYER_COUNT][TECHNOLOGY_WORDS];

// Army types and units as the save forms need them; the army-type table and
// the unit pool fill these when they exist. Defaults: no army is registered,
// every unit slot counts as used.
struct PlayerRecordLinks {
  ArmyTypeRef (*FindArmyType)(uint32_t armyId);  // 0 = not registered
  uint32_t (*ArmyTypeId)(ArmyTypeRef army);
  uint32_t (*ArmyPowerFlag)(ArmyTypeRef army);  // the second mission weight
  uint32_t (*ArmyCost)(ArmyTypeRef army);
  bool (*IsUnitSlotInUse)(UnitRef unit);
};
extern PlayerRecordLinks PlayerLinks;

// Level start: every record to its starting values, a new statistics buffer,
// the play time to 0. Fails (the records reset, the old statistics kept) when
// the arena has no room.
Status ResetPlayerRecords();

// The save members. The save forms are built in a buffer of their own, so the
// live records are never converted and need no turning back.
struct PlayerSaveImage {
  const uint8_t* data;
  uint32_t size;
};
// "daten.hex": list entries as army ids; valid until the next call.
PlayerSaveImage PlayerRecordsToSaveForm();
// Checks the whole image first; on failure (error 6) nothing live changes. An
// army id that is no longer registered empties its list.
Status PlayerRecordsFromSaveForm(const uint8_t* data, uint32_t size);
// "stat.hex": the statistics buffer unchanged (empty before the first reset).
PlayerSaveImage PlayerStatisticsToSaveForm();
// Replaces the buffer with a new one holding exactly PLAYER_STATISTICS_SIZE bytes.
Status PlayerStatisticsFromSaveForm(const uint8_t* data, uint32_t size);
// "oldunit.hex" into the carried-over store.
Status CarriedUnitsFromSaveForm(const uint8_t* data, uint32_t size);
// A group slot naming a free unit becomes 0; for after the unit pool is loaded.
void DropFreeControlGroupReferences();
// Saved-game load: "daten.hex", "stat.hex" and "oldunit.hex" from the open
// archives or the disk. Either every member is taken or nothing live changes;
// a missing "oldunit.hex" empties the carried-over store.
Status LoadPlayerRecords();

// The shared part of the records for the state hash: everything but the alert
// countdown, the two power-message cooldowns, the frame counter and the play time.
uint64_t HashPlayerRecords(uint64_t hash);
// One word into the state hash: a multiply and a shift a word. Each step is
// one-to-one in the hash for a given word, so a single differing word always
// gives a different hash.
inline uint64_t HashWord(uint64_t hash, uint32_t word) {
  constexpr uint64_t HASH_MULTIPLIER = 0x9E3779B97F4A7C15ull;
  hash = (hash ^ word) * HASH_MULTIPLIER;
  return hash ^ (hash >> 29);
}
// A run of words in four interleaved lanes (their multiplies overlap), folded
// into the hash at the end; not the same value as the words one by one.
inline uint64_t HashWords(uint64_t hash, const uint32_t* words, size_t count) {
  constexpr uint64_t HASH_MULTIPLIER = 0x9E3779B97F4A7C15ull;
  uint64_t lane[4] = {hash, hash ^ 1, hash ^ 2, hash ^ 3};
  const size_t whole = count - count % 4;
  for (size_t i = 0; i < whole; i += 4)
    for (size_t k = 0; k < 4; ++k) {
      lane[k] = (lane[k] ^ words[i + k]) * HASH_MULTIPLIER;
      lane[k] ^= lane[k] >> 29;
    }
  for (size_t i = whole; i < count; ++i) lane[0] = HashWord(lane[0], words[i]);
  for (const uint64_t h : lane) hash = HashWord(HashWord(hash, uint32_t(h)), uint32_t(h >> 32));
  return hash;
}
