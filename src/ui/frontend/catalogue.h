// The catalogue of levels, campaigns and saved games: the two catalogue files
// of 256-byte entries, the 0x30000-byte block they are gathered into (also the
// form a network host sends), and the rows the catalogue page lists.
#pragma once

#include <cstdint>

#include "platform/result.h"
#include "resources/string_tables.h"

constexpr uint32_t CATALOGUE_ENTRY_BYTES = 0x100;
constexpr uint32_t GAME_CATALOGUE_BYTES = 0x30000;
constexpr uint32_t CATALOGUE_REFERENCE_BYTES = 4;  // room per entry behind each list
constexpr uint32_t CATALOGUE_SLOT_BYTES = CATALOGUE_ENTRY_BYTES + CATALOGUE_REFERENCE_BYTES;
constexpr uint32_t CATALOGUE_ENTRY_NAME_UNITS = 32;  // the name ends in its 64 bytes

// The block's head.
enum : uint32_t {
  GC_LEVEL_LIST = 0x00,
  GC_CAMPAIGN_LIST = 0x04,
  GC_SAVE_LIST = 0x08,
  GC_LEVEL_COUNT = 0x0c,
  GC_CAMPAIGN_COUNT = 0x10,
  GC_SAVE_COUNT = 0x14,
  GC_ENTRIES = 0x18,
};
constexpr uint32_t CATALOGUE_ENTRY_LIMIT = (GAME_CATALOGUE_BYTES - GC_ENTRIES) / CATALOGUE_SLOT_BYTES;
static_assert(CATALOGUE_ENTRY_LIMIT == 756);

// A level entry of "level\level.dat". The 12 bytes behind each number take,
// in memory, a parameter item naming the looked-up text.
enum : uint32_t {
  LCE_NAME = 0x00,
  LCE_SHORT_A = 0x40,  // 8-byte texts: fourth and fifth columns
  LCE_SHORT_B = 0x48,
  LCE_CLASS_P = 0x50,  // second column: 0x220a + p
  LCE_CLASS_Q = 0x60,  // 0x2200 + q, prepared, not shown
  LCE_LEVEL = 0x70,    // title 0x2230 + n, description 0x230010 + 16 n
  LCE_CLASS_R = 0x80,  // third column: 0x2205 + r
};
// A campaign entry of "level\campagne.dat".
enum : uint32_t { CCE_NAME = 0x00, CCE_SHORT_A = 0x40, CCE_SHORT_B = 0x48, CCE_CAMPAIGN = 0x50 };
// A saved game's entry: bytes 0x100 to 0x1ff of its header.
enum : uint32_t {
  SCE_NAME = 0x00,
  SCE_LEVEL = 0x70,     // a title text id once catalogued
  SCE_CAMPAIGN = 0x90,  // a title text id, or negative
  SCE_STAMP_TEXT = 0xc0,
  SCE_DATE = 0xf0,  // the sort key: date high, time low
  SCE_TIME = 0xf4,
};
constexpr uint32_t SAVE_ENTRY_AT = 0x100;
constexpr uint32_t SHORT_TEXT_UNITS = 4;
constexpr uint32_t PARAMETER_ITEM_AT = 4;  // behind each number

// Text ids of the entries.
constexpr StringId LEVEL_CLASS_Q_BASE = 0x2200, LEVEL_CLASS_R_BASE = 0x2205, LEVEL_CLASS_P_BASE = 0x220a;
constexpr StringId CAMPAIGN_TITLE_BASE = 0x2220, LEVEL_TITLE_BASE = 0x2230;
constexpr StringId CAMPAIGN_DESCRIPTION_BASE = 0x230000, LEVEL_DESCRIPTION_BASE = 0x230010;
constexpr StringId LEVEL_BRIEFING_BASE = 0x230017;
// A saved game whose header cannot be read has no level title.
constexpr uint32_t SAVE_NO_LEVEL = 0xffffffffu;

// A text id made from a number out of a file: the base plus the offset while
// it stays in the table the base names; past it, the empty text.
constexpr StringId CatalogueTextId(StringId base, uint64_t offset) {
  const uint64_t id = base + offset;
  const uint64_t end = base < 0x10000 ? 0x10000 : (uint64_t(base >> 16) + 1) << 16;
  return id < end ? StringId(id) : EMPTY_STRING_ID;
}
static_assert(CatalogueTextId(LEVEL_TITLE_BASE, 1) == 0x2231 && CatalogueTextId(LEVEL_TITLE_BASE, 0xe000) == EMPTY_STRING_ID);
static_assert(CatalogueTextId(LEVEL_DESCRIPTION_BASE, 16 * 4094) == 0x23fff0 &&
              CatalogueTextId(LEVEL_DESCRIPTION_BASE, 16 * 4095) == EMPTY_STRING_ID);

enum CatalogueList : uint32_t { CATALOGUE_SAVES = 0, CATALOGUE_LEVELS = 1, CATALOGUE_CAMPAIGNS = 2 };

extern uint8_t* GameCatalogue;  // null until built
// The file name (without folder) each saved-game entry was read from: the
// save is opened by it, not by the name its header holds.
constexpr uint32_t SAVE_FILE_UNITS = 64;
extern char16_t (*CatalogueSaveFiles)[SAVE_FILE_UNITS];

// Frees the old block, builds a new one: the two catalogue files, then every
// "save\*.sve". A missing catalogue file lists nothing; a save that cannot be
// read lists its file name without a level.
Status BuildGameCatalogue();
void FreeGameCatalogue();

// Appends the entries of a catalogue file image (kind levels or campaigns) to
// the block's list, moving the lists behind it: entries whose name is not
// bare inside its 64 bytes are left out, and nothing past the block's limit
// is listed. The list's lists after it must still be empty.
void AppendCatalogueEntries(uint8_t* catalogue, CatalogueList list, const uint8_t* file, uint32_t size);
// Appends a saved game's entry from its first `size` header bytes.
void AppendSaveEntry(uint8_t* catalogue, const uint8_t* header, uint32_t size, const char16_t* fileName);
// Head of an empty block.
void ResetGameCatalogue(uint8_t* catalogue);
// A block from outside (a host) checked: offsets 0x18 + 0x104 x the counts
// before, the used size inside.
bool CheckGameCatalogue(const uint8_t* catalogue, uint32_t size);

uint32_t CatalogueCount(const uint8_t* catalogue, CatalogueList list);
uint8_t* CatalogueEntry(uint8_t* catalogue, CatalogueList list, uint32_t index);
const uint8_t* CatalogueEntry(const uint8_t* catalogue, CatalogueList list, uint32_t index);
uint32_t CatalogueUsedSize(const uint8_t* catalogue);
