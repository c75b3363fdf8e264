// The save page: the saved games of "save\" listed newest first with a row
// for a new one, the name check, writing and deleting. A row shows what the
// file's header says only when the header is whole; otherwise the file's
// own name, so that a damaged or crafted file shows nothing it names and
// changes no other file.
#pragma once

#include <cstdint>

#include "resources/string_tables.h"

struct GameScreenRecord;
struct WindowRecord;

// The 256 bytes of a saved game from file offset 256: name, level, campaign, stamp.
constexpr uint32_t SAVE_ENTRY_FILE_OFFSET = 0x100;
constexpr uint32_t SAVE_ENTRY_BYTES = 0x100;
constexpr uint32_t SAVE_ENTRY_NAME_BYTES = 0x70;
constexpr uint32_t SAVE_ENTRY_LEVEL = 0x70, SAVE_ENTRY_CAMPAIGN = 0x90, SAVE_ENTRY_DATE = 0xf0, SAVE_ENTRY_TIME = 0xf4;
constexpr uint32_t SAVE_ROW_UNITS = SAVE_ENTRY_NAME_BYTES / 2;
constexpr uint32_t SAVE_FILE_NAME_UNITS = 64;  // the listed file's name, "name.sve"
constexpr uint32_t SAVE_TYPED_NAME_UNITS = 32;  // what the name field may hold
constexpr StringId TEXT_SAVE_LEVEL_BASE = 0x2230, TEXT_SAVE_CAMPAIGN_BASE = 0x2220;
constexpr uint32_t SAVE_CAMPAIGN_COUNT = 16;

struct SaveListRow {
  const char16_t* Text;  // the list's column: Shown
  uint32_t Date, Time;   // newest first
  StringId LevelText;    // EMPTY_STRING_ID: none
  StringId CampaignText;
  bool IsFile;           // false for the row of a new saved game
  char16_t FileName[SAVE_FILE_NAME_UNITS];
  char16_t Shown[SAVE_ROW_UNITS + 1];
};

// The row of one listed file from the `size` bytes read at file offset 256
// (fewer than 256 when the file is shorter). `fileName` is the listed name.
void ParseSaveListEntry(const uint8_t* entry, uint32_t size, const char16_t* fileName, SaveListRow& row);
// "name.sve" (any letter case) with a name the file service takes, no folder.
bool IsListedSaveFile(const char16_t* fileName);
// The name field's check: not empty, within the field, none of * . \ ? < > : " | /
// and no unit below 0x20.
bool IsSaveNameAcceptable(const char16_t* name, uint32_t capacityUnits);

// The rows of the open list, the new-game row last; null before the first fill.
SaveListRow* const* SaveListRows();
uint32_t SaveListRowCount();

// Builds the list and shows the save page (0x120e, and F2).
void FillSaveListPage(GameScreenRecord* s);
// Frees the list's table (the level's end).
void FreeSaveList();
void InstallSaveListHandlers();
