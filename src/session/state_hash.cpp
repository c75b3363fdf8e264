#include "session/state_hash.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/bytes.h"
#include "platform/locks_random.h"
#include "platform/state_output.h"
#include "session/game_session.h"
#include "session/level_session.h"
#include "world/level_triggers.h"
#include "shared/session_values.h"
#include "world/player_economy.h"
#include "world/player_records.h"
#include "world/shots.h"
#include "shared/world_object.h"
#include "world/units.h"
#include "world/effects.h"
#include "world/world_view.h"
#include "world/terrain_queries.h"

namespace {

constexpr uint64_t HASH_BASIS = 0xcbf29ce484222325ull;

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

// The shared part of the field: ground and water (craters, levelling), the
// flags the simulation reads, and every player's visibility bytes (seen now,
// the explored trail). The revealed bit comes from this machine's
// cheat and editor only, the radar bit is marked for the view player's allies
// only (what the fog shows); tiles, variants, waves, fog shades and the
// renderer's words are pictures.
constexpr uint32_t CELL_SHARED_FLAGS = 0xE80078FF;
constexpr uint64_t VISIBILITY_SHARED = 0xFCFCFCFCFCFCFCFCull;
uint64_t HashMapViewField(uint64_t hash) {
  const WorldView* view = EconomyLinks.MapView();
  const FieldMap* field = view != nullptr ? view->Field : nullptr;
  if (field == nullptr) return HashWord(hash, 0);
  const FieldCell* cells = FieldCells(field);
  const size_t count = size_t(field->Width) * field->Height;
  hash = HashWord(hash, field->Width);
  hash = HashWord(hash, field->Height);
  // Eight lanes over the cells in turn, so that the multiplies of
  // neighbouring cells overlap; two 64-bit words a cell.
  constexpr uint64_t MULTIPLIER = 0x9E3779B97F4A7C15ull, SPREAD = 0xC2B2AE3D27D4EB4Full;
  constexpr uint32_t LANES = 8;
  uint64_t lane[LANES];
  for (uint32_t k = 0; k < LANES; ++k) lane[k] = hash ^ k;
  const auto mix = [&](uint64_t& h, const FieldCell& c) {
    uint64_t visibility = 0;
    std::memcpy(&visibility, c.Visibility, sizeof(visibility));
    const uint64_t heights = uint64_t(uint32_t(c.GroundHeight)) | uint64_t(uint32_t(c.WaterDepth)) << 32;
    const uint64_t rest = (visibility & VISIBILITY_SHARED) * SPREAD ^ (c.Flags & CELL_SHARED_FLAGS);
    h = (h ^ heights) * MULTIPLIER;
    h = (h ^ (h >> 29) ^ rest) * MULTIPLIER;
  };
  size_t i = 0;
  for (; i + LANES <= count; i += LANES) {
    if (i + 5 * LANES <= count)  // the cells far beyond the caches, a few rounds ahead
      for (uint32_t k = 0; k < LANES; ++k) __builtin_prefetch(&cells[i + 4 * LANES + k].GroundHeight);
#pragma GCC unroll 8
    for (uint32_t k = 0; k < LANES; ++k) mix(lane[k], cells[i + k]);
  }
  for (; i < count; ++i) mix(lane[i % LANES], cells[i]);
  for (const uint64_t h : lane) {
    hash = HashWord(hash, uint32_t(h));
    hash = HashWord(hash, uint32_t(h >> 32));
  }
  return hash;
}

uint64_t HashMapViewEffects(uint64_t hash) { return HashEffects(hash, EconomyLinks.MapView()); }

// The level's trigger bits, countdowns and outcome states.
uint64_t HashLevelTriggers(uint64_t hash) {
  if (LevelHeaderCopy == nullptr || LevelHeaderSize < LEVEL_TRIGGER_TABLES_END) return HashWord(hash, 0);
  for (uint32_t at = LEVEL_TRIGGERS_AT; at < LEVEL_TRIGGER_TABLES_END; at += 4)
    hash = HashWord(hash, ReadU32(LevelHeaderCopy + at));
  return hash;
}

StateHashSource Sources[STATE_HASH_SOURCE_CAPACITY] = {
    {"players", HashPlayerRecords},  // with the counters and the attack matrix
    {"units", HashMapViewUnits},
    {"participants", HashPlayerStates},
    {"session", HashSessionWords},
    {"shots", HashMapViewShots},
    {"effects", HashMapViewEffects},
    {"field", HashMapViewField},
    {"triggers", HashLevelTriggers},
};
uint32_t SourceCount = 8;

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
  std::snprintf(line, sizeof(line), "ending %" PRId32 " result %" PRIu32 "\n", LevelEnding, LevelResult);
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
  for (uint32_t player = 1; player < PLAYER_COUNT; ++player) {
    if (PlayerSlotFlags[player] == 0) continue;
    std::snprintf(line, sizeof(line), "technologies %" PRIu32 ":", player);
    text += line;
    for (uint32_t t = 1; t < TECHNOLOGY_WORDS * 32; ++t)
      if ((PlayerRecords[player].TechnologyBits[t >> 5] >> (t & 31) & 1) != 0) {
        std::snprintf(line, sizeof(line), " %" PRIu32, t);
        text += line;
      }
    text += "\n";
  }
  const WorldView* view = EconomyLinks.MapView();
  for (uint32_t i = 0; UnitPool != nullptr && i < UNIT_POOL_CAPACITY; ++i) {
    const UnitRecord& unit = UnitPool[i];
    const WorldObject* object = unit.Object != 0 && !IsTemporaryUnit(&unit) ? UnitObject(view, &unit) : nullptr;
    if (object == nullptr) continue;
    std::snprintf(line, sizeof(line), "unit %" PRIu32 " army %03" PRIx32 " owner %" PRIu32 " at %" PRId32 " %" PRId32 " attack %" PRIx32
                  " ground %" PRId32 " %" PRId32 " target %" PRIu32 " hits %" PRIu32 "\n",
                  i + 1, unit.ArmyId, unit.Player, object->Transform.t[0], object->Transform.t[1], unit.AttackState,
                  unit.GroundTarget[0], unit.GroundTarget[1], unit.Target, UnitHitPoints(&unit));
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
