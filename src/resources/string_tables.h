// String tables ('str') and FormattedText: every text the user sees, with its
// control items for colours, fonts, breaks, inline images and parameters
// (their encoding and the 8-bit conversions are platform/text_conversion.h).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/result.h"
#include "platform/text_conversion.h"

constexpr uint32_t ERROR_STRING_TABLE = 0x33;

// A text number: (slot << 8) | index when bits 16-23 are 0, else
// (slot << 16) | index with a 16-bit index. EMPTY_STRING_ID names EmptyText.
using StringId = uint32_t;
constexpr StringId EMPTY_STRING_ID = 0xffffffffu;

constexpr uint32_t STRING_TABLE_SLOT_COUNT = 256;
constexpr uint32_t STRING_TABLE_ERRORS = 0;
constexpr uint32_t STRING_TABLE_WINDOW = 1;
constexpr uint32_t STRING_TABLE_HELP = 0x18;
constexpr uint32_t STRING_TABLE_HILFE = 0x20;
constexpr uint32_t STRING_TABLE_MENU = 0x21;
constexpr uint32_t STRING_TABLE_LEVEL = 0x22;
constexpr uint32_t STRING_TABLE_CONTENTS = 0x23;
constexpr uint32_t STRING_TABLE_KEYBOARD = 0x24;
constexpr uint32_t STRING_TABLE_TECHNOLOGY = 0x30;
constexpr uint32_t STRING_TABLE_NETWORK_ERRORS = 0xff;

// Section layout of a 'str' resource (offsets from the section start).
constexpr uint32_t STR_SECTION_SIZE = 0x00;
constexpr uint32_t STR_SECTION_COUNT = 0x04;
constexpr uint32_t STR_SECTION_COUNTRY = 0x08;
constexpr uint32_t STR_SECTION_OFFSETS = 0x10;
constexpr uint32_t STR_FALLBACK_COUNTRY = 44;

struct StringTableSlot {
  char16_t* section = nullptr;  // the chosen section inside the block
  uint8_t* block = nullptr;     // the loaded file block
};
extern StringTableSlot StringTableSlots[STRING_TABLE_SLOT_COUNT];

// EmptyText has two units so that a caller who writes a colour item into the
// first unit of the text it got still leaves an end mark behind it.
extern char16_t EmptyText[2];
extern char16_t DefaultParameterText[2];

// Loads the named table into the slot; a table already there is freed once the
// new one is in place, and stays when loading fails.
Status LoadStringTable(uint32_t slot, const char16_t* fileName);
// Registers a table already in memory (an arena block, owned from now on; freed
// on failure too). The named load ends here.
Status LoadStringTableBlock(uint32_t slot, uint8_t* block, uint32_t size);
void FreeStringTable(uint32_t slot);
Result<uint32_t> IsStringTable(const uint8_t* resource, uint32_t size);
Result<char16_t*> GetString(StringId id);

// Parameter binding: texts are shared templates, bound right before use.
void SetTextParameter(uint32_t id, const char16_t* value, char16_t* text);
void SetTextImageSet(const void* imageSet, char16_t* text);
void SetAllTextParameters(const char16_t* value, char16_t* text);
void SetTextImages(uint32_t frame, const void* imageSet, char16_t* text);
bool SetTextStateItemValue(uint32_t index, uint32_t value, char16_t* text);  // false: no such item
void SetAllTextStateValues(uint32_t value, char16_t* text);
bool SetTextStateItem(uint32_t index, uint32_t value, char16_t* text);  // false: no such item
std::optional<uint32_t> GetTextStateItem(uint32_t index, const char16_t* text);

// Expansion; capacities in bytes. On overflow the output is
// ended inside the capacity and the call fails with ERROR_TABLE_FULL.
Result<uint32_t> ExpandFormattedText(uint32_t capacity, char16_t* destination, const char16_t* text);

// The error texts of the fatal-error exit. FormatErrorText gives the 8-bit text
// of error n (or of a ready text) with parameters 0 to 3 bound to
// ErrorParameterTexts, cut to fit; false when the number has no text.
// LoadErrorTexts loads "texte\\error.str" into slot 0. Both are the routines
// of the error vectors' ErrorTextHooks.
bool FormatErrorText(const Status& outcome, char* destination, uint32_t capacity);
Status LoadErrorTexts();
