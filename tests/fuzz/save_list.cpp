// Fuzz target: saved-game headers as the save page lists them. The input is
// cut into 256-byte entries (the last one short), each parsed as the bytes a
// file holds from offset 256; every row must end inside its buffer and name
// only texts of the level and campaign tables. Seeds: a header as the save
// writer leaves it, one of a campaign level, and damaged ones.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ui/ingame/save_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t offset = 0;
  do {
    const size_t left = size - offset;
    const uint32_t length = uint32_t(left < SAVE_ENTRY_BYTES ? left : SAVE_ENTRY_BYTES);
    SaveListRow row;
    ParseSaveListEntry(data + offset, length, u"fuzz.sve", row);
    uint32_t n = 0;
    while (n <= SAVE_ROW_UNITS && row.Text[n] != 0) ++n;
    if (n > SAVE_ROW_UNITS || row.Text != row.Shown) std::abort();
    for (uint32_t i = 0; i < n; ++i)
      if (row.Text[i] < 0x20 || row.Text[i] >= 0x8000) std::abort();
    if (row.LevelText != EMPTY_STRING_ID && (row.LevelText < 0x2230 || row.LevelText > 0x22ff)) std::abort();
    if (row.CampaignText != EMPTY_STRING_ID && (row.CampaignText < 0x2220 || row.CampaignText > 0x222f)) std::abort();
    offset += length;
  } while (offset < size);
  return 0;
}
