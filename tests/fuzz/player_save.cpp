// The player-record members of a saved game: "daten.hex", "stat.hex" and
// "oldunit.hex". The first byte chooses the member; with its bit 0x80 the rest
// is cut or padded with zeros to the member's exact size, so the checks behind
// the size check are reached.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/memory_manager.h"
#include "world/player_records.h"

namespace {

ArmyTypeRef FindSomeArmies(uint32_t id) { return id != 0 && id < 40 ? id : 0; }
bool OddUnitSlots(UnitRef unit) { return (unit & 1) != 0; }

void CheckLiveRecords() {
  for (const PlayerRecord& player : PlayerRecords) {
    if (player.ProductionCount > ARMY_LIST_CAPACITY || player.PlacementCount > ARMY_LIST_CAPACITY) std::abort();
    for (const auto& group : player.ControlGroups) {
      for (const UnitRef unit : group) {
        if (unit > 1024 || (unit != 0 && !OddUnitSlots(unit))) std::abort();
      }
    }
  }
  if (CarriedUnitCount > CARRIED_UNIT_CAPACITY) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    if (!InitMemoryManagerSized(0x1000000)) return false;
    PlayerLinks.FindArmyType = FindSomeArmies;
    PlayerLinks.IsUnitSlotInUse = OddUnitSlots;
    return ResetPlayerRecords().Ok();
  }();
  if (!ready || size < 1) return 0;
  const uint8_t selector = data[0];
  static const uint32_t exactSizes[] = {PLAYER_RECORDS_IMAGE_SIZE, PLAYER_STATISTICS_SIZE, CARRIED_UNITS_FILE_SIZE};
  const uint32_t member = (selector & 0x7F) % 3;
  std::vector<uint8_t> bytes(data + 1, data + size);
  if (selector & 0x80) bytes.resize(exactSizes[member], 0);
  const uint32_t length = uint32_t(bytes.size());
  switch (member) {
    case 0: (void)PlayerRecordsFromSaveForm(bytes.data(), length); break;
    case 1: (void)PlayerStatisticsFromSaveForm(bytes.data(), length); break;
    default: (void)CarriedUnitsFromSaveForm(bytes.data(), length); break;
  }
  CheckLiveRecords();
  return 0;
}
