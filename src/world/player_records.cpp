/*
 * Holds the per-player records, the statistics table, the attack matrix and the units carried
 * between levels, and resets, saves, loads and hashes them. Loading first parses into scratch
 * storage and copies to the live globals only once the checks have passed. Army types are live
 * references in memory but ids in a save, so both directions translate them through PlayerLinks,
 * whose slots have to be filled before real data passes through. The statistics table is a heap
 * block that is replaced whole, while the other state is static.
 */
#include "world/player_records.h"

#include <atomic>
#include <bit>
#include <cstring>

#include "platform/bytes.h"
#include "platform/memory_manager.h"
#include "resources/resource_files.h"

PlayerRecordsImage PlayerRecordsStore;
// Cleared by a reset and by a load, and part of the state hash.
uint32_t AttackMatrix[PLAYER_COUNT][PLAYER_COUNT];
// Null until the first reset or load. ReplaceStatistics frees the old block, so a pointer into the
// table must not be kept across either.
PlayerStatisticsRow* PlayerStatistics = nullptr;
uint32_t CarriedUnitCount = 0;
CarriedUnitEntry CarriedUnitStore[CARRIED_UNIT_CAPACITY];
uint32_t CampaignCarryRecord[PLAYER_COUNT][TECHNOLOGY_WORDS];

namespace {

constexpr uint32_t UNIT_REFERENCE_LIMIT = 1024;  // the unit pool's slots

ArmyTypeRef NoArmyType(uint32_t) { return 0; }
uint32_t NoArmyValue(ArmyTypeRef) { return 0; }
bool AnyUnitSlot(UnitRef) { return true; }

constexpr uint32_t RELATIONS_AT_RESET = 0x1111111F;  // 15 towards oneself, 1 towards the others
constexpr uint32_t STARTING_CAPACITY = 4000;
constexpr uint32_t STARTING_POWER = 0x280;
constexpr uint32_t NORMAL_HARVEST_RATE = 0x100;
constexpr uint32_t ALERT_COUNTDOWN_READY = 0x11;
constexpr int32_t NO_ATTACK_X = -0xC000;

uint8_t SaveImageBuffer[PLAYER_RECORDS_IMAGE_SIZE];

Status DamagedSave() { return Failure(ERROR_FILE_READ); }

// Turns a list of army ids back into references; the first id that is no
// longer registered empties the list.
// Entries past the count are zeroed, so the loaded list is the saved one.
void ListFromIds(ArmyTypeRef* list, uint32_t& count) {
  for (uint32_t i = 0; i < count; ++i) {
    const ArmyTypeRef army = PlayerLinks.FindArmyType(list[i]);
    if (army == 0) {
      count = 0;
      break;
    }
    list[i] = army;
  }
  // After an unknown id the count is 0, so this also wipes the references converted before it.
  for (uint32_t i = count; i < ARMY_LIST_CAPACITY; ++i) list[i] = 0;
}

void ListToIds(ArmyTypeRef* list, uint32_t count) {
  // Overwrites the references in place, so it must run on a copy of the records, never on the live
  // ones.
  for (uint32_t i = 0; i < ARMY_LIST_CAPACITY; ++i) list[i] = i < count ? PlayerLinks.ArmyTypeId(list[i]) : 0;
}

// Every caller fills the whole block before handing it to ReplaceStatistics.
Result<PlayerStatisticsRow*> NewStatistics() {
  const Result<void*> block = AllocateMemory(PLAYER_STATISTICS_SIZE);
  if (block.Failed()) return Status(block);
  return static_cast<PlayerStatisticsRow*>(block.value);
}

// Takes ownership of `fresh`, which has to be complete already because it goes live here.
void ReplaceStatistics(PlayerStatisticsRow* fresh) {
  if (PlayerStatistics != nullptr) (void)FreeMemory(PlayerStatistics);
  PlayerStatistics = fresh;
}

struct CarriedUnits {
  uint32_t count;
  CarriedUnitEntry units[CARRIED_UNIT_CAPACITY];
  uint32_t technologies[PLAYER_COUNT][TECHNOLOGY_WORDS];
};

// Accepts only the exact file size. Every slot is read, but the player number is checked only in
// the first `count` slots, since the rest are unused. On failure `out` may be partly filled, so
// callers pass scratch storage.
bool ParseCarriedUnits(const uint8_t* data, uint32_t size, CarriedUnits& out) {
  const ByteView view{data, size};
  if (size != CARRIED_UNITS_FILE_SIZE || !view.U32(0, out.count) || out.count > CARRIED_UNIT_CAPACITY) return false;
  for (uint32_t i = 0; i < CARRIED_UNIT_CAPACITY; ++i) {
    if (!view.Record(CARRIED_UNIT_STORE_OFFSET + i * sizeof(CarriedUnitEntry), out.units[i])) return false;
    if (i < out.count && out.units[i].Player >= PLAYER_COUNT) return false;
  }
  return view.Record(CAMPAIGN_CARRY_OFFSET, out.technologies);
}

void TakeCarriedUnits(const CarriedUnits& in) {
  CarriedUnitCount = in.count;
  std::memcpy(CarriedUnitStore, in.units, sizeof(CarriedUnitStore));
  std::memcpy(CampaignCarryRecord, in.technologies, sizeof(CampaignCarryRecord));
}

void EmptyCarriedUnits() {
  CarriedUnitCount = 0;
  std::memset(CarriedUnitStore, 0, sizeof(CarriedUnitStore));
  std::memset(CampaignCarryRecord, 0, sizeof(CampaignCarryRecord));
}

// One member of the open save, or failure with the loader's error.
struct Member {
  LoadedFile file{};
  // Frees the file on every way out of the loading function, early failures included, so whatever
  // is kept must be copied out of Bytes() first.
  ~Member() {
    if (file.data != nullptr) FreeBlock(file.data);
  }
  Status Load(const char16_t* name) {
    char16_t buffer[32] = {};
    // Copies at most 31 characters; the zeroed buffer supplies the terminator.
    for (uint32_t i = 0; name[i] != 0 && i + 1 < 32; ++i) buffer[i] = name[i];
    const Result<LoadedFile> loaded = LoadFileAllocSized(buffer);
    if (loaded.Failed()) return loaded;
    file = loaded.value;
    return Success();
  }
  const uint8_t* Bytes() const { return static_cast<const uint8_t*>(file.data); }
};


// Checks and converts a "daten.hex" image into `out`.
Status ParsePlayerRecords(const uint8_t* data, uint32_t size, PlayerRecordsImage& out) {
  if (size != PLAYER_RECORDS_IMAGE_SIZE || !ReadRecord(data, size, out)) return DamagedSave();
  // All counts and references are checked before anything is converted, because ListFromIds
  // indexes its list up to the count.
  for (PlayerRecord& player : out.Players) {
    if (player.ProductionCount > ARMY_LIST_CAPACITY || player.PlacementCount > ARMY_LIST_CAPACITY) {
      return DamagedSave();
    }
    for (const auto& group : player.ControlGroups) {
      for (const UnitRef unit : group) {
        // 0 marks an empty slot and 1024 itself is accepted, so valid references run from 1 to
        // 1024.
        if (unit > UNIT_REFERENCE_LIMIT) return DamagedSave();
      }
    }
  }
  for (PlayerRecord& player : out.Players) {
    ListFromIds(player.ProductionList, player.ProductionCount);
    ListFromIds(player.PlacementList, player.PlacementCount);
    for (auto& group : player.ControlGroups) {
      for (UnitRef& unit : group) {
        // An in-range reference to a slot no longer in use is cleared rather than failing the
        // load, so the unit pool must already be in its final state here.
        if (unit != 0 && !PlayerLinks.IsUnitSlotInUse(unit)) unit = 0;
      }
    }
  }
  return Success();
}

}  // namespace

// With these defaults FindArmyType finds nothing, so a load would empty every army list, while
// AnyUnitSlot keeps every in-range unit reference.
PlayerRecordLinks PlayerLinks = {
    .FindArmyType = NoArmyType,
    .ArmyTypeId = NoArmyValue,
    .ArmyPowerFlag = NoArmyValue,
    .ArmyCost = NoArmyValue,
    .IsUnitSlotInUse = AnyUnitSlot,
};

Status ResetPlayerRecords() {
  std::memset(AttackMatrix, 0, sizeof(AttackMatrix));
  // Clears only the Players array; anything else in the stored image keeps its value.
  std::memset(PlayerRecordsStore.Players, 0, sizeof(PlayerRecordsStore.Players));
  for (uint32_t p = 0; p < PLAYER_COUNT; ++p) {
    PlayerRecord& player = PlayerRecords[p];
    // Sets the player's own bit and bit 0: player 3 gets binary 1001, player 0 just 1.
    player.PeaceMask = (1u << p) | 1u;
    player.TechnologyBits[0] = 1u;
    // Rotating by whole nibbles moves the 15 to the player's own place: for player 2, 0x1111111F
    // becomes 0x11111F11.
    player.RelationNibbles = std::rotl(RELATIONS_AT_RESET, int(4 * p));
    player.BuildingAttackX = NO_ATTACK_X;
    player.UnitAttackX = NO_ATTACK_X;
    player.AlertCountdown = ALERT_COUNTDOWN_READY;
    player.PowerBaseSupply = STARTING_POWER;
    player.PowerCapacity = STARTING_POWER;
    player.CapacityA = STARTING_CAPACITY;
    player.CapacityB = STARTING_CAPACITY;
    player.HarvestRate = NORMAL_HARVEST_RATE;
  }
  const Result<PlayerStatisticsRow*> fresh = NewStatistics();
  if (fresh.Failed()) return fresh;
  std::memset(fresh.value, 0, PLAYER_STATISTICS_SIZE);
  // Has to follow the memset, which would otherwise zero this last cell again.
  fresh.value[STATISTICS_ROWS - 1].Players[STATISTICS_PLAYERS - 1].ArmyValue = -1;
  ReplaceStatistics(fresh.value);
  std::atomic_ref<uint32_t>(PlayTime80Hz).store(0);  // the 80 Hz timer may be counting it already
  return Success();
}

// Converts a copy, so the live lists keep their references. The result points to one shared buffer
// and holds only until the next call.
PlayerSaveImage PlayerRecordsToSaveForm() {
  PlayerRecordsImage image = PlayerRecordsStore;
  for (PlayerRecord& player : image.Players) {
    ListToIds(player.ProductionList, player.ProductionCount);
    ListToIds(player.PlacementList, player.PlacementCount);
  }
  (void)WriteRecord(SaveImageBuffer, sizeof(SaveImageBuffer), image);
  return {SaveImageBuffer, PLAYER_RECORDS_IMAGE_SIZE};
}

Status PlayerRecordsFromSaveForm(const uint8_t* data, uint32_t size) {
  // Shared by all calls, so two must not overlap. A rejected image leaves the live records as they
  // were.
  static PlayerRecordsImage parsed;
  const Status status = ParsePlayerRecords(data, size, parsed);
  if (status.Failed()) return status;
  PlayerRecordsStore = parsed;
  return Success();
}

// Hands out the live table itself, not a copy; the pointer goes stale when the table is replaced.
PlayerSaveImage PlayerStatisticsToSaveForm() {
  if (PlayerStatistics == nullptr) return {nullptr, 0};
  return {reinterpret_cast<const uint8_t*>(PlayerStatistics), PLAYER_STATISTICS_SIZE};
}

Status PlayerStatisticsFromSaveForm(const uint8_t* data, uint32_t size) {
  if (size != PLAYER_STATISTICS_SIZE) return DamagedSave();
  const Result<PlayerStatisticsRow*> fresh = NewStatistics();
  if (fresh.Failed()) return fresh;
  // Copied before the old table is freed, so `data` may even be the live table that
  // PlayerStatisticsToSaveForm returned.
  std::memcpy(fresh.value, data, PLAYER_STATISTICS_SIZE);
  ReplaceStatistics(fresh.value);
  return Success();
}

Status CarriedUnitsFromSaveForm(const uint8_t* data, uint32_t size) {
  static CarriedUnits parsed;
  if (!ParseCarriedUnits(data, size, parsed)) return DamagedSave();
  TakeCarriedUnits(parsed);
  return Success();
}

void DropFreeControlGroupReferences() {
  for (PlayerRecord& player : PlayerRecords) {
    for (auto& group : player.ControlGroups) {
      for (UnitRef& unit : group) {
        // The range test comes first, so the link is asked only about references 1 to 1024. Unlike
        // in a parsed save, one beyond the limit is cleared and is not an error.
        if (unit != 0 && (unit > UNIT_REFERENCE_LIMIT || !PlayerLinks.IsUnitSlotInUse(unit))) unit = 0;
      }
    }
  }
}

Status LoadPlayerRecords() {
  Member records, statistics, carried;
  if (Status s = records.Load(u"daten.hex"); s.Failed()) return s;
  if (Status s = statistics.Load(u"stat.hex"); s.Failed()) return s;
  // This member is optional: if it can't be loaded, the carried units are emptied below. If it
  // loads but doesn't parse, the whole load fails.
  const bool haveCarried = carried.Load(u"oldunit.hex").Ok();

  static PlayerRecordsImage parsedRecords;
  static CarriedUnits parsedCarried;
  if (Status s = ParsePlayerRecords(records.Bytes(), records.file.size, parsedRecords); s.Failed()) return s;
  if (statistics.file.size != PLAYER_STATISTICS_SIZE) return DamagedSave();
  if (haveCarried && !ParseCarriedUnits(carried.Bytes(), carried.file.size, parsedCarried)) return DamagedSave();
  // The only step that can still fail comes before anything live changes.
  const Result<PlayerStatisticsRow*> fresh = NewStatistics();
  if (fresh.Failed()) return fresh;

  std::memcpy(fresh.value, statistics.Bytes(), PLAYER_STATISTICS_SIZE);
  ReplaceStatistics(fresh.value);
  // None of the three members holds the matrix, so entries from the previous game would otherwise
  // survive the load.
  std::memset(AttackMatrix, 0, sizeof(AttackMatrix));
  PlayerRecordsStore = parsedRecords;
  if (haveCarried) {
    TakeCarriedUnits(parsedCarried);
  } else {
    EmptyCarriedUnits();
  }
  return Success();
}

// Hashes the state that must agree between the machines of a network game. Values that may differ
// locally are zeroed in a copy, so the live records stay untouched.
uint64_t HashPlayerRecords(uint64_t hash) {
  constexpr uint32_t RECORD_WORDS = PLAYER_RECORD_SIZE / 4;
  // The colour only draws; player 7's comes from the level's local-player
  // dword, which differs between the machines of a network game.
  constexpr uint32_t LOCAL_WORDS[] = {offsetof(PlayerRecord, ColourIndex) / 4, offsetof(PlayerRecord, AlertCountdown) / 4,
                                      offsetof(PlayerRecord, CapacityMessageCooldown) / 4,
                                      offsetof(PlayerRecord, SupplyMessageCooldown) / 4};
  // Offsets count 32-bit words, to match the word array the record is copied into.
  constexpr uint32_t PRODUCTION_WORD = offsetof(PlayerRecord, ProductionList) / 4;
  constexpr uint32_t PLACEMENT_WORD = offsetof(PlayerRecord, PlacementList) / 4;
  for (const PlayerRecord& player : PlayerRecords) {
    uint32_t words[RECORD_WORDS];
    std::memcpy(words, &player, sizeof(words));
    for (const uint32_t local : LOCAL_WORDS) words[local] = 0;
    // Entries past a list's count are left-overs that no save keeps.
    for (uint32_t i = player.ProductionCount; i < ARMY_LIST_CAPACITY; ++i) words[PRODUCTION_WORD + i] = 0;
    // With a count of 3, entries 3 and up hash as zero, just as they would after a save and
    // reload.
    for (uint32_t i = player.PlacementCount; i < ARMY_LIST_CAPACITY; ++i) words[PLACEMENT_WORD + i] = 0;
    hash = HashWords(hash, words, RECORD_WORDS);
  }
  const GameCounters& counters = GameCountersRecord;
  // The counters are hashed one by one, so a new counter that affects the simulation has to be
  // added here by hand.
  hash = HashWord(hash, counters.PlayerCount);
  for (const uint8_t state : counters.PlayerSlotFlags) hash = HashWord(hash, state);
  hash = HashWord(hash, counters.GameTickCounter);
  hash = HashWord(hash, counters.ComputerStrength);
  hash = HashWord(hash, counters.LevelFlags);
  for (const auto& row : AttackMatrix) {
    for (const uint32_t entry : row) hash = HashWord(hash, entry);
  }
  return hash;
}
