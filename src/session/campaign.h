// The 'cgn' campaign record: a resource header, the first level id, and one
// entry per level with the next level id for each outcome, the end films, the
// carry circles and masks and the level's file name. Every image is checked
// whole before an entry is looked up, so no lookup reads past it.
#pragma once

#include <cstdint>

#include "platform/result.h"

enum : uint32_t {
  CGN_FIRST_LEVEL = 0x0b4,
  CGN_ENTRY_COUNT = 0x0b8,
  CGN_CURRENT_LEVEL = 0x0c4,  // in memory: the level being played
  CGN_ENTRIES = 0x200,
};
constexpr uint32_t CAMPAIGN_ENTRY_BYTES = 0x180;
constexpr uint32_t CAMPAIGN_OUTCOMES = 8;
constexpr uint32_t CAMPAIGN_ENTRY_LIMIT = 256;  // what a network host may send

// A campaign entry.
enum : uint32_t {
  CE_NEXT_LEVEL = 0x000,    // 8 ids by outcome; negative: the campaign ends
  CE_FILM_RESULT = 0x020,   // 8 end films by outcome when the result is not 0
  CE_FILM_ZERO = 0x040,     // 8 end films by outcome when the result is 0
  CE_CIRCLE_X = 0x060,      // 8 per player
  CE_CIRCLE_Y = 0x080,
  CE_CIRCLE_RADIUS = 0x0a0,
  CE_TARGET_X = 0x0c0,
  CE_TARGET_Y = 0x0e0,
  CE_LEVEL_ID = 0x100,
  CE_CARRY_MASK = 0x104,
  CE_KEEP_MASK = 0x108,
  CE_FILE_NAME = 0x10c,  // 16-bit, without folder and extension
};
constexpr uint32_t CE_FILE_NAME_UNITS = (CAMPAIGN_ENTRY_BYTES - CE_FILE_NAME) / 2;  // 58, the end included
static_assert(CGN_ENTRIES + CAMPAIGN_ENTRY_BYTES * 2 == 0x500);
static_assert(CE_FILE_NAME + 2 * CE_FILE_NAME_UNITS == CAMPAIGN_ENTRY_BYTES);

constexpr uint32_t ERROR_CAMPAIGN_DAMAGED = 0x06;  // the read error, naming the file

// Tag, at least one entry, the entries inside, every file name ending in its
// field and bare, and an entry for the first level id. Failure: error 6 with
// `name` as parameter 0.
Status CheckCampaignRecord(const uint8_t* image, uint32_t size, const char16_t* name);

// The entry whose level id is `level`, in a checked image; null when none.
const uint8_t* FindCampaignEntry(const uint8_t* image, uint32_t size, int32_t level);
// The entry's next level id for an outcome; -1 for outcomes it does not list.
int32_t CampaignNextLevel(const uint8_t* entry, int32_t outcome);
// "level\" + the entry's file name + ".lev" into a path buffer of
// FILE_PATH_UNITS; false when the name is not a bare name inside its field.
bool CampaignEntryLevelPath(const uint8_t* entry, char16_t* path);

// A bare name as catalogues and campaigns carry them: letters, digits, '_'
// and '-', optionally ended by one dot (the level lists' names are).
bool IsBareCatalogueName(const char16_t* name, uint32_t units);

// The 'cgn' file at `path` loaded and checked as CampaignImage (the old one
// freed once the new one passed); its current level := its first level id.
Status LoadCampaignRecord(const char16_t* path);
// The path of the running campaign's current level ("level\name.lev" in a
// path buffer); false without a campaign or an entry for that level.
bool CampaignCurrentLevelPath(char16_t* path);
