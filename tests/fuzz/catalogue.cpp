// A catalogue file appended to a catalogue block as the level list and as the
// campaign list, then every listed entry read and the block checked as a
// host's block would be.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/bytes.h"
#include "ui/frontend/catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const std::vector<uint8_t> file(data, data + size);  // exactly sized, so a read past it is caught
  std::vector<uint8_t> block(GAME_CATALOGUE_BYTES, 0);
  ResetGameCatalogue(block.data());
  AppendCatalogueEntries(block.data(), CATALOGUE_LEVELS, file.data(), uint32_t(file.size()));
  AppendCatalogueEntries(block.data(), CATALOGUE_CAMPAIGNS, file.data(), uint32_t(file.size()));
  AppendSaveEntry(block.data(), file.data(), uint32_t(file.size()), u"fuzz.sve");
  if (!CheckGameCatalogue(block.data(), CatalogueUsedSize(block.data()))) std::abort();
  uint32_t sum = 0;
  for (const CatalogueList list : {CATALOGUE_LEVELS, CATALOGUE_CAMPAIGNS, CATALOGUE_SAVES})
    for (uint32_t i = 0; i < CatalogueCount(block.data(), list); ++i) {
      const uint8_t* entry = CatalogueEntry(block.data(), list, i);
      uint32_t n = 0;
      while (ReadU16(entry + 2 * n) != 0) ++n;  // every listed name ends in its field
      if (n >= CATALOGUE_ENTRY_NAME_UNITS) std::abort();
      sum += n + ReadU32(entry + LCE_LEVEL);
    }
  // A block from outside, taken as it is.
  if (size >= GC_ENTRIES && CheckGameCatalogue(file.data(), uint32_t(file.size())))
    sum += CatalogueCount(file.data(), CATALOGUE_SAVES);
  return sum == 0xdeadbeef ? 1 : 0;
}
