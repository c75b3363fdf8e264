/*
 * Gathers the levels, campaigns and saved games into one memory block that holds three lists back
 * to back behind a small header of offsets and counts. BuildGameCatalogue fills it from two data
 * files and the save folder, and each new entry passes through OpenSlot, which moves the offsets
 * of the lists behind it. Entries themselves are not moved, so the lists must be filled in the
 * order levels, campaigns, saves. Data from files is filtered on the way in, and the file names of
 * saves go to a second array that shares the save list's index.
 */
#include "ui/frontend/catalogue.h"

#include <cstring>

#include "platform/bytes.h"
#include "platform/error_vectors.h"
#include "platform/file_services.h"
#include "platform/kernel_vectors.h"
#include "resources/resource_files.h"
#include "session/campaign.h"

uint8_t* GameCatalogue = nullptr;
// Entry i of the save list belongs to file name i here, since the shown name may come from inside
// the save and differ from its file.
char16_t (*CatalogueSaveFiles)[SAVE_FILE_UNITS] = nullptr;

namespace {

constexpr uint32_t SAVE_HEADER_BYTES = 0x200;
// More saves than this could not get a slot anyway, so the listing buffer needs no more room.
constexpr uint32_t SAVE_LISTING_RECORDS = CATALOGUE_ENTRY_LIMIT;

uint32_t ListField(CatalogueList list) {
  return list == CATALOGUE_LEVELS ? GC_LEVEL_LIST : list == CATALOGUE_CAMPAIGNS ? GC_CAMPAIGN_LIST : GC_SAVE_LIST;
}
uint32_t CountField(CatalogueList list) {
  return list == CATALOGUE_LEVELS ? GC_LEVEL_COUNT : list == CATALOGUE_CAMPAIGNS ? GC_CAMPAIGN_COUNT : GC_SAVE_COUNT;
}

uint32_t TotalEntries(const uint8_t* catalogue) {
  return ReadU32(catalogue + GC_LEVEL_COUNT) + ReadU32(catalogue + GC_CAMPAIGN_COUNT) +
         ReadU32(catalogue + GC_SAVE_COUNT);
}

// The name is copied unit by unit with its terminator before the check. A name that fills its
// field without an end is refused.
bool EntryNameBare(const uint8_t* entry) {
  char16_t name[CATALOGUE_ENTRY_NAME_UNITS];
  uint32_t n = 0;
  while (n < CATALOGUE_ENTRY_NAME_UNITS && (name[n] = char16_t(ReadU16(entry + 2 * n))) != 0) ++n;
  return n < CATALOGUE_ENTRY_NAME_UNITS && IsBareCatalogueName(name, n);
}

// Room for one more entry at the end of `list`: the lists after it move on.
uint8_t* OpenSlot(uint8_t* catalogue, CatalogueList list) {
  // The limit covers the three lists together. Saves are added last, so they are the ones left out
  // when the catalogue is full.
  if (TotalEntries(catalogue) >= CATALOGUE_ENTRY_LIMIT) return nullptr;
  const uint32_t at = ReadU32(catalogue + ListField(list)) + CATALOGUE_SLOT_BYTES * ReadU32(catalogue + CountField(list));
  for (const CatalogueList later : {CATALOGUE_LEVELS, CATALOGUE_CAMPAIGNS, CATALOGUE_SAVES}) {
    // This compares the places of the header fields, not the offsets stored in them, which are
    // equal while lists are empty. With two levels present, a first campaign goes to GC_ENTRIES
    // plus 2 slots and the save list moves on to GC_ENTRIES plus 3.
    if (ListField(later) <= ListField(list) || later == list) continue;
    WriteU32(catalogue + ListField(later), ReadU32(catalogue + ListField(later)) + CATALOGUE_SLOT_BYTES);
  }
  WriteU32(catalogue + CountField(list), ReadU32(catalogue + CountField(list)) + 1);
  std::memset(catalogue + at, 0, CATALOGUE_SLOT_BYTES);
  return catalogue + at;
}

// A short text from a file: ended within its 8 bytes, and no control items,
// which could make the list follow a reference out of the file.
void CleanShortText(uint8_t* text) {
  // A unit from 0x8000 up becomes 0 and so ends the text there. The last unit is cleared in any
  // case, so a text that fills the whole field loses its final letter.
  for (uint32_t i = 0; i < SHORT_TEXT_UNITS; ++i)
    if (ReadU16(text + 2 * i) >= 0x8000 || i + 1 == SHORT_TEXT_UNITS) WriteU16(text + 2 * i, 0);
}

void AppendFile(uint8_t* catalogue, CatalogueList list, const char16_t* path) {
  const Result<LoadedFile> file = LoadFileAllocSized(path);
  if (file.Failed()) return;  // no file: no entries
  // Entries are copied into the catalogue, which is why the file's memory can be freed straight
  // after.
  AppendCatalogueEntries(catalogue, list, static_cast<const uint8_t*>(file.value.data), file.value.size);
  IgnoreFailure(KernelVectors.MemoryVectors.Free(file.value.data));
}

// "name.sve" (extension without regard to case) whose name the file service
// takes and which stays in the save folder.
bool IsSaveFileName(const char16_t* name) {
  uint32_t n = 0;
  while (name[n] != 0 && n < SAVE_FILE_UNITS) ++n;
  // At least one letter must stand before the four of the extension: "a.sve" has 5 and passes,
  // ".sve" has 4 and does not. The upper bound leaves room for the terminator in
  // CatalogueSaveFiles.
  if (n < 5 || n >= SAVE_FILE_UNITS || name[n - 4] != u'.') return false;
  if (KernelVectors.CompareWideNoCase(name + n - 3, u"sve") != 0) return false;
  for (uint32_t i = 0; i < n; ++i)
    if (name[i] == u'\\' || name[i] == u'/') return false;
  return ValidateFileName(0, name);
}

void AppendSaves(uint8_t* catalogue) {
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(SAVE_LISTING_RECORDS * LISTING_RECORD_BYTES);
  // Without memory for the listing the save list stays empty, and the rest of the catalogue is
  // still usable.
  if (block.Failed()) return;
  auto* records = static_cast<char16_t*>(block.value);
  // The listing matches the extension without regard to case; each name is checked again.
  const ListingResult listing =
      ListDirectory(LIST_FILES, 0, SAVE_LISTING_RECORDS * LISTING_RECORD_BYTES, records, u"save\\*.sve");
  for (uint32_t i = 0; i < listing.count; ++i) {
    const char16_t* name = records + i * LISTING_RECORD_UNITS;
    if (!IsSaveFileName(name)) continue;
    char16_t path[FILE_PATH_UNITS] = u"save\\";
    uint32_t n = 5;
    for (uint32_t k = 0; name[k] != 0; ++k) path[n++] = name[k];
    path[n] = 0;
    uint8_t header[SAVE_HEADER_BYTES] = {};
    // Stays 0 unless the full header was read. A short or unreadable save is still listed then,
    // under its file name.
    uint32_t got = 0;
    if (const Result<FileHandle> opened = OpenFile(0, path); opened.Ok()) {
      const Result<uint32_t> length = GetFileLength(opened.value);
      if (length.Ok() && length.value >= SAVE_HEADER_BYTES && ReadFileExact(SAVE_HEADER_BYTES, header, opened.value).Ok())
        got = SAVE_HEADER_BYTES;
      CloseFile(opened.value);
    }
    AppendSaveEntry(catalogue, header, got, name);
  }
  IgnoreFailure(KernelVectors.MemoryVectors.Free(block.value));
}

}  // namespace

// With no entries the three lists share one start, a state that CheckGameCatalogue accepts.
void ResetGameCatalogue(uint8_t* catalogue) {
  for (const uint32_t field : {GC_LEVEL_LIST, GC_CAMPAIGN_LIST, GC_SAVE_LIST}) WriteU32(catalogue + field, GC_ENTRIES);
  for (const uint32_t field : {GC_LEVEL_COUNT, GC_CAMPAIGN_COUNT, GC_SAVE_COUNT}) WriteU32(catalogue + field, 0);
}

uint32_t CatalogueCount(const uint8_t* catalogue, CatalogueList list) {
  return catalogue == nullptr ? 0 : ReadU32(catalogue + CountField(list));
}

// Neither the catalogue pointer nor the index is checked: callers keep the index below
// CatalogueCount. An appended entry can shift later lists, so addresses are best fetched anew
// after one.
uint8_t* CatalogueEntry(uint8_t* catalogue, CatalogueList list, uint32_t index) {
  return catalogue + ReadU32(catalogue + ListField(list)) + CATALOGUE_SLOT_BYTES * index;
}

const uint8_t* CatalogueEntry(const uint8_t* catalogue, CatalogueList list, uint32_t index) {
  return catalogue + ReadU32(catalogue + ListField(list)) + CATALOGUE_SLOT_BYTES * index;
}

uint32_t CatalogueUsedSize(const uint8_t* catalogue) { return GC_ENTRIES + CATALOGUE_SLOT_BYTES * TotalEntries(catalogue); }

// A partial record at the end of the file is ignored by the division. Names are tested before a
// slot is opened, so a refused entry leaves no gap; once the catalogue is full the remaining
// records are dropped.
void AppendCatalogueEntries(uint8_t* catalogue, CatalogueList list, const uint8_t* file, uint32_t size) {
  for (uint32_t i = 0; i < size / CATALOGUE_ENTRY_BYTES; ++i) {
    const uint8_t* source = file + i * CATALOGUE_ENTRY_BYTES;
    if (!EntryNameBare(source)) continue;
    uint8_t* entry = OpenSlot(catalogue, list);
    if (entry == nullptr) return;
    std::memcpy(entry, source, CATALOGUE_ENTRY_BYTES);
    CleanShortText(entry + LCE_SHORT_A);
    CleanShortText(entry + LCE_SHORT_B);
  }
}

void AppendSaveEntry(uint8_t* catalogue, const uint8_t* header, uint32_t size, const char16_t* fileName) {
  // Taken before OpenSlot raises the count, so it is the index of the new entry and of its file
  // name.
  const uint32_t index = CatalogueCount(catalogue, CATALOGUE_SAVES);
  if (index >= CATALOGUE_ENTRY_LIMIT) return;
  uint8_t* entry = OpenSlot(catalogue, CATALOGUE_SAVES);
  if (entry == nullptr) return;
  if (CatalogueSaveFiles != nullptr) {
    uint32_t n = 0;
    for (; fileName[n] != 0 && n + 1 < SAVE_FILE_UNITS; ++n) CatalogueSaveFiles[index][n] = fileName[n];
    CatalogueSaveFiles[index][n] = 0;
  }
  // The header must reach to the end of the stored entry; a size of 0 leads straight to the file
  // name below.
  bool named = size >= SAVE_ENTRY_AT + CATALOGUE_ENTRY_BYTES;
  if (named) {
    std::memcpy(entry, header + SAVE_ENTRY_AT, CATALOGUE_ENTRY_BYTES);
    uint32_t n = 0;
    while (n < CATALOGUE_ENTRY_NAME_UNITS && ReadU16(entry + SCE_NAME + 2 * n) != 0) ++n;
    named = n > 0 && n < CATALOGUE_ENTRY_NAME_UNITS;
    for (uint32_t i = 0; i < n && named; ++i)  // no control items from a file
      if (ReadU16(entry + 2 * i) < 0x20 || ReadU16(entry + 2 * i) >= 0x8000) named = false;
    // A control item in the stamp text just cuts it short, whereas a bad name makes the whole
    // stored entry be given up.
    for (uint32_t i = 0; i < CATALOGUE_ENTRY_NAME_UNITS && named; ++i) {
      const uint16_t c = ReadU16(entry + SCE_STAMP_TEXT + 2 * i);
      if (c == 0) break;
      if (c >= 0x8000 || i + 1 == CATALOGUE_ENTRY_NAME_UNITS) WriteU16(entry + SCE_STAMP_TEXT + 2 * i, 0);
    }
  }
  if (!named) {
    // The file name without its extension, and no level or campaign.
    std::memset(entry, 0, CATALOGUE_ENTRY_BYTES);
    uint32_t n = 0;
    while (fileName[n] != 0 && n + 1 < CATALOGUE_ENTRY_NAME_UNITS) ++n;
    // The last dot found is the cut, so "a.b.sve" is shown as "a.b". The cleared entry supplies
    // the terminator.
    uint32_t end = n;
    for (uint32_t i = 0; i < n; ++i)
      if (fileName[i] == u'.') end = i;
    for (uint32_t i = 0; i < end; ++i) WriteU16(entry + SCE_NAME + 2 * i, fileName[i]);
    WriteU32(entry + SCE_LEVEL, SAVE_NO_LEVEL);
    WriteU32(entry + SCE_CAMPAIGN, uint32_t(-1));
    return;
  }
  // The stored numbers become text ids of the titles: level 12 turns into LEVEL_TITLE_BASE + 12. A
  // negative campaign means none and is kept as it is.
  WriteU32(entry + SCE_LEVEL, LEVEL_TITLE_BASE + ReadU32(entry + SCE_LEVEL));
  const int32_t campaign = ReadS32(entry + SCE_CAMPAIGN);
  if (campaign >= 0) WriteU32(entry + SCE_CAMPAIGN, CAMPAIGN_TITLE_BASE + uint32_t(campaign));
}

// Tests the layout, not the entries: the lists must follow each other without gaps and end within
// size. With 2 levels and 1 campaign the saves must begin 3 slots after GC_ENTRIES. The counts are
// widened to 64 bits so that huge ones cannot wrap round to a fitting size.
bool CheckGameCatalogue(const uint8_t* catalogue, uint32_t size) {
  if (catalogue == nullptr || size < GC_ENTRIES || size > GAME_CATALOGUE_BYTES) return false;
  const uint64_t levels = ReadU32(catalogue + GC_LEVEL_COUNT), campaigns = ReadU32(catalogue + GC_CAMPAIGN_COUNT),
                 saves = ReadU32(catalogue + GC_SAVE_COUNT);
  if (ReadU32(catalogue + GC_LEVEL_LIST) != GC_ENTRIES) return false;
  if (ReadU32(catalogue + GC_CAMPAIGN_LIST) != GC_ENTRIES + CATALOGUE_SLOT_BYTES * levels) return false;
  if (ReadU32(catalogue + GC_SAVE_LIST) != GC_ENTRIES + CATALOGUE_SLOT_BYTES * (levels + campaigns)) return false;
  return GC_ENTRIES + CATALOGUE_SLOT_BYTES * (levels + campaigns + saves) <= size;
}

// Clearing both pointers makes a second call harmless. Entry pointers obtained earlier are invalid
// afterwards, also after a rebuild.
void FreeGameCatalogue() {
  if (GameCatalogue != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(GameCatalogue));
  if (CatalogueSaveFiles != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(CatalogueSaveFiles));
  GameCatalogue = nullptr;
  CatalogueSaveFiles = nullptr;
}

// A failed allocation here goes to the fatal error vector, while absent data files or saves just
// give empty lists.
Status BuildGameCatalogue() {
  FreeGameCatalogue();
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(GAME_CATALOGUE_BYTES);
  FatalErrorVector(block);
  GameCatalogue = static_cast<uint8_t*>(block.value);
  std::memset(GameCatalogue, 0, GAME_CATALOGUE_BYTES);
  // Must exist before AppendSaves runs, because AppendSaveEntry leaves out the file names while
  // this array is null.
  const Result<void*> names = KernelVectors.MemoryVectors.Allocate(CATALOGUE_ENTRY_LIMIT * SAVE_FILE_UNITS * 2);
  FatalErrorVector(names);
  CatalogueSaveFiles = static_cast<char16_t(*)[SAVE_FILE_UNITS]>(names.value);
  std::memset(CatalogueSaveFiles, 0, CATALOGUE_ENTRY_LIMIT * SAVE_FILE_UNITS * 2);
  ResetGameCatalogue(GameCatalogue);
  AppendFile(GameCatalogue, CATALOGUE_LEVELS, u"level\\level.dat");
  AppendFile(GameCatalogue, CATALOGUE_CAMPAIGNS, u"level\\campagne.dat");
  AppendSaves(GameCatalogue);
  return Success();
}
