#include "session/state_hash.h"

#include <cinttypes>
#include <cstdio>

#include "platform/locks_random.h"
#include "platform/state_output.h"
#include "session/game_session.h"
#include "shared/session_values.h"
#include "world/player_economy.h"
#include "world/player_records.h"
#include "world/shots.h"
#include "shared/world_object.h"
#include "world/units.h"

namespace {

constexpr uint64_t HASH_BASIS = 0xcbf29ce484222325ull;
constexpr uint64_t HASH_PRIME = 0x100000001B3ull;

uint64_t HashWord(uint64_t hash, uint32_t word) {
  for (int i = 0; i < 4; ++i) hash = (hash ^ ((word >> (8 * i)) & 0xFF)) * HASH_PRIME;
  return hash;
}

// Everything but the editor's buffers, which are the editing machine's.
uint64_t HashPlayerStates(uint64_t hash) {
  for (uint32_t p = 0; p < PARTICIPANT_COUNT; ++p) {
    const PlayerStateRecord* s = PlayerStates[p];
    hash = HashWord(hash, s != nullptr ? 1 : 0);
    if (s == nullptr) continue;
    for (const UnitRef unit : s->Selection.Units) hash = HashWord(hash, unit);
    for (const uint32_t word : {s->PlayerNumber, s->PlacingUnit, s->HeldItem, s->MessageRecipients, s->FocusedModule,
                                s->FocusParked, s->StatusBits, s->ChosenSpeed})
      hash = HashWord(hash, word);
    for (const uint8_t byte : s->OutgoingMessage) hash = HashWord(hash, byte);
    for (const char16_t unit : s->Name) hash = HashWord(hash, unit);
  }
  return hash;
}

uint64_t HashSessionWords(uint64_t hash) {
  hash = HashWord(hash, GameFlags & ~GAME_LOCAL_FLAGS);
  hash = HashWord(hash, uint32_t(GameSpeed));
  return HashWord(hash, SharedRandomState);
}

// The units with their module trees and their objects' places and angles;
// the shots in flight with theirs.
uint64_t HashMapViewUnits(uint64_t hash) { return HashUnits(hash, EconomyLinks.MapView()); }
uint64_t HashMapViewShots(uint64_t hash) { return HashShots(hash, EconomyLinks.MapView()); }

StateHashSource Sources[STATE_HASH_SOURCE_CAPACITY] = {
    {"players", HashPlayerRecords},  // with the counters and the attack matrix
    {"units", HashMapViewUnits},
    {"participants", HashPlayerStates},
    {"session", HashSessionWords},
    {"shots", HashMapViewShots},
};
uint32_t SourceCount = 5;

}  // namespace

bool AddStateHashSource(StateHashSource source) {
  if (SourceCount >= STATE_HASH_SOURCE_CAPACITY) return false;
  Sources[SourceCount++] = source;
  return true;
}

uint64_t ComputeStateHash() {
  uint64_t hash = HASH_BASIS;
  for (uint32_t i = 0; i < SourceCount; ++i) hash = Sources[i].hash(hash);
  return hash;
}

void RecordStepStateHash() {
  // A test run that has its steps quits the level, as the quit key would.
  if (StateHashOutputWanted() && OutputStateHash(GameTickCounter, ComputeStateHash())) GameFlags |= GAME_QUIT;
}

std::string DescribeStateHash() {
  std::string text;
  char line[160];
  std::snprintf(line, sizeof(line), "step %" PRIu32 "\nflags %08" PRIx32 "\nspeed %" PRId32 "\nrandom %08" PRIx32 "\n",
                GameTickCounter, GameFlags & ~GAME_LOCAL_FLAGS, GameSpeed, SharedRandomState);
  text += line;
  for (uint32_t player = 0; player < PLAYER_COUNT; ++player) {
    const PlayerRecord& r = PlayerRecords[player];
    std::snprintf(line, sizeof(line),
                  "player %" PRIu32 " state %u stock %" PRIu32 " %" PRIu32 " relations %08" PRIx32
                  " peace %08" PRIx32 " production %" PRIu32 " placement %" PRIu32 "\n",
                  player, unsigned(PlayerSlotFlags[player]), r.StockA, r.StockB, r.RelationNibbles, r.PeaceMask,
                  r.ProductionCount, r.PlacementCount);
    text += line;
  }
  const WorldView* view = EconomyLinks.MapView();
  for (uint32_t i = 0; UnitPool != nullptr && i < UNIT_POOL_CAPACITY; ++i) {
    const UnitRecord& unit = UnitPool[i];
    const WorldObject* object = unit.Object != 0 && !IsTemporaryUnit(&unit) ? UnitObject(view, &unit) : nullptr;
    if (object == nullptr) continue;
    std::snprintf(line, sizeof(line), "unit %" PRIu32 " army %03" PRIx32 " owner %" PRIu32 " at %" PRId32 " %" PRId32 " attack %" PRIx32
                  " ground %" PRId32 " %" PRId32 "\n",
                  i + 1, unit.ArmyId, unit.Player, object->Transform.t[0], object->Transform.t[1], unit.AttackState,
                  unit.GroundTarget[0], unit.GroundTarget[1]);
    text += line;
  }
  for (uint32_t p = 0; p < PARTICIPANT_COUNT; ++p) {
    const PlayerStateRecord* s = PlayerStates[p];
    if (s == nullptr) continue;
    std::snprintf(line, sizeof(line), "selection %" PRIu32 ":", p);
    text += line;
    for (const UnitRef unit : s->Selection.Units) {
      if (unit == 0) continue;
      std::snprintf(line, sizeof(line), " %" PRIu32, unit);
      text += line;
    }
    text += "\n";
  }
  for (uint32_t i = 0; i < SourceCount; ++i) {
    std::snprintf(line, sizeof(line), "%s %016" PRIx64 "\n", Sources[i].name, Sources[i].hash(HASH_BASIS));
    text += line;
  }
  std::snprintf(line, sizeof(line), "hash %016" PRIx64 "\n", ComputeStateHash());
  return text + line;
}

void WriteStateDumpIfWanted() {
  if (StateDumpOutputWanted()) OutputStateDump(DescribeStateHash());
}
