// The trigger and outcome tables of a level (or of a host's level) as they
// stand: any bytes, evaluated over many passes and forecast for every player.
// The first 16 bytes set the players' slot bytes and relations, the rest is
// the tables (cut or padded with zeros), over a small field whose visibility
// bytes come from the input too.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "resources/field_map.h"
#include "shared/session_values.h"
#include "shared/world_object.h"
#include "world/level_triggers.h"
#include "world/player_records.h"

namespace {
constexpr uint32_t TABLES = LEVEL_TRIGGER_TABLES_END - LEVEL_TRIGGERS_AT;
constexpr uint32_t PREFIX = 16;
constexpr uint32_t SIDE = 8;
constexpr uint32_t PASSES = 64;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < PREFIX) return 0;
  std::memset(static_cast<void*>(&PlayerRecordsStore), 0, sizeof(PlayerRecordsStore));
  for (uint32_t p = 0; p < PLAYER_COUNT; ++p) {
    PlayerSlotFlags[p] = data[p] & 3;
    PlayerRecords[p].RelationNibbles = uint32_t(data[8 + p]) * 0x01010101u;
    PlayerRecords[p].StockA = uint32_t(data[p]) << 8;
    PlayerRecords[p].CapacityA = uint32_t(data[8 + p]) << 6;
  }
  GameSpeed = 1 + data[0] % 5;
  std::vector<uint8_t> tables(TABLES, 0);
  std::copy(data + PREFIX, data + std::min<size_t>(size, PREFIX + TABLES), tables.begin());

  std::vector<uint8_t> storage(sizeof(FieldMap) + SIDE * SIDE * sizeof(FieldCell), 0);
  FieldMap* field = reinterpret_cast<FieldMap*>(storage.data());
  field->Width = SIDE;
  field->Height = data[1] % (SIDE + 1);  // an empty field too
  FieldCell* cells = reinterpret_cast<FieldCell*>(field + 1);
  for (uint32_t i = 0; i < SIDE * SIDE; ++i) cells[i].Visibility[i % PLAYER_COUNT] = tables[i % TABLES];
  WorldView view;
  std::memset(static_cast<void*>(&view), 0, sizeof(view));
  view.Field = field;
  view.ViewPlayer = data[2] % 9;

  uint32_t endings = 0;
  static uint32_t* Endings;
  Endings = &endings;
  LevelTriggerCalls.EndLevel = [](uint32_t, uint32_t result) {
    if (result > 0xff) std::abort();
    ++*Endings;
  };
  for (uint32_t pass = 0; pass < PASSES; ++pass) {
    EvaluateTriggerTables(tables.data(), &view);
    for (uint32_t p = 0; p < PLAYER_COUNT; ++p)
      if (PlayerSlotFlags[p] > 3) std::abort();
    for (uint32_t player = 0; player < 9; ++player)
      (void)PredictTriggerTables(tables.data(), player, uint32_t(data[3 + pass % 8]) << 1);
  }
  if (endings > OUTCOME_SLOTS) std::abort();  // each outcome fires once
  return 0;
}
