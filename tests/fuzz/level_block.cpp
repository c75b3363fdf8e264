// A block a network host serves before a game, as a client places it: byte 0
// chooses the kind (catalogue, level, field, campaign with level and field,
// level and field), the rest is the block. Every part is checked and freed;
// a part that passed is read whole once, so a size that outgrew its
// allocation is caught.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/memory_manager.h"
#include "ui/frontend/level_transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool arena = InitMemoryManagerSized(0x4000000);
  if (!arena) std::abort();
  if (size < 1 || size > (4u << 20)) return 0;
  const std::vector<uint8_t> block(data + 1, data + size);  // exactly sized, so a read past it is caught
  PlacedBlock placed{};
  if (PlaceTransferBlock(data[0] % 6, block.data(), uint32_t(block.size()), placed).Failed()) return 0;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < placed.LevelSize; ++i) sum += placed.Level[i];
  for (uint32_t i = 0; i < placed.FieldSize; ++i) sum += placed.Field[i];
  for (uint32_t i = 0; i < placed.CampaignSize; ++i) sum += placed.Campaign[i];
  FreePlacedBlock(placed);
  return sum == 0xdeadbeef ? 1 : 0;
}
