// String tables ('str') and FormattedText: every text the user sees, with its
// control items for colours, fonts, breaks, inline images and parameters, and
// the conversions between 16-bit and 8-bit text at the host boundary.
#pragma once

#include <cstdint>

#include "platform/result.h"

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

// FormattedText: units below 0x8000 are characters; a unit with bit 15 set is a
// control item whose low 5 bits are the code.
constexpr char16_t TEXT_CONTROL = 0x8000;
constexpr uint32_t TEXT_CODE_MASK = 0x1f;
enum TextCode : uint32_t {
  TEXT_COLOUR_FIRST = 0,  // 0 to 3: colour n of TextColours
  TEXT_COLOUR_LAST = 3,
  TEXT_SAVE_COLOUR = 4,
  TEXT_RESTORE_COLOUR = 5,
  TEXT_SET_COLOUR = 6,  // eight hexadecimal digit units follow
  TEXT_FONT_FIRST = 8,  // 8 to 15: font code - 8
  TEXT_FONT_LAST = 15,
  TEXT_NO_BREAK_SPACE = 16,
  TEXT_SOFT_HYPHEN = 17,
  TEXT_LINE_BREAK = 18,
  // TextStateItem: state = code - 20, a dword value follows. Code 23 is the
  // state 3 that SetTextStateItem can write, so it carries the same operands.
  TEXT_STATE_FIRST = 20,
  TEXT_STATE_LAST = 23,
  TEXT_PARAMETER = 24,     // value text, id
  TEXT_CONTINUATION = 25,  // value text, id; the rest of the text is not shown
  TEXT_IMAGE = 26,         // image set, frame
};
constexpr uint32_t TEXT_COLOUR_DIGITS = 8;
constexpr uint32_t TEXT_STATE_OPERANDS = 2;
constexpr uint32_t TEXT_REFERENCE_OPERANDS = 4;

constexpr bool IsTextControl(char16_t unit) { return (unit & TEXT_CONTROL) != 0; }
constexpr uint32_t TextCodeOf(char16_t unit) { return unit & TEXT_CODE_MASK; }
constexpr char16_t TextControlUnit(uint32_t code) { return char16_t(TEXT_CONTROL | (code & TEXT_CODE_MASK)); }

// Units a unit or item occupies: 1, plus its operand units.
constexpr uint32_t TextItemUnits(char16_t unit) {
  if (!IsTextControl(unit)) return 1;
  const uint32_t code = TextCodeOf(unit);
  if (code == TEXT_SET_COLOUR) return 1 + TEXT_COLOUR_DIGITS;
  if (code >= TEXT_STATE_FIRST && code <= TEXT_STATE_LAST) return 1 + TEXT_STATE_OPERANDS;
  if (code >= TEXT_PARAMETER && code <= TEXT_IMAGE) return 1 + TEXT_REFERENCE_OPERANDS;
  return 1;
}

// The four operand units of a parameter or image item hold, in memory, a
// reference (a value text or an image set) in their first three units and a
// 16-bit number (the parameter id or the frame) in the fourth. User-space
// addresses of this host fit in 48 bits; one that does not is stored as none.
const void* TextItemReference(const char16_t* item);
uint32_t TextItemNumber(const char16_t* item);
void SetTextItemReference(char16_t* item, const void* reference);
void SetTextItemNumber(char16_t* item, uint32_t number);
// The colour dword of a code 6 item: digits d1 to d8, bytes d1d2 .. d7d8 from the lowest byte up.
uint32_t TextItemColour(const char16_t* item);

// Walks a FormattedText item by item with its parameters expanded in place:
// a code 24 value text is entered and left again, a code 25 value text is
// entered for good (one without value ends the text). Value texts nest up to
// TEXT_PARAMETER_DEPTH deep; a deeper one is left out, so a text bound into
// itself ends instead of looping.
constexpr uint32_t TEXT_PARAMETER_DEPTH = 8;
// Texts bound into themselves (or into each other) repeat their items once per
// level of nesting, which multiplies up to the depth limit; a walk therefore
// ends after this many items, far more than any text the game shows.
constexpr uint32_t TEXT_WALK_ITEM_LIMIT = 0x10000;

class FormattedTextReader {
 public:
  explicit FormattedTextReader(const char16_t* text) : position_(text) {}
  // The next character or control item (never 24 or 25); null at the end.
  const char16_t* Next();

 private:
  const char16_t* position_;
  uint32_t itemsLeft_ = TEXT_WALK_ITEM_LIMIT;
  // Where each entered value text returns to; null for a continuation, whose
  // end is the end of the text that holds it.
  const char16_t* returns_[TEXT_PARAMETER_DEPTH] = {};
  uint32_t depth_ = 0;
};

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
Status SetTextStateItemValue(uint32_t index, uint32_t value, char16_t* text);
void SetAllTextStateValues(uint32_t value, char16_t* text);
Status SetTextStateItem(uint32_t index, uint32_t value, char16_t* text);
Result<uint32_t> GetTextStateItem(uint32_t index, const char16_t* text);

// Expansion and conversion; capacities in bytes. On overflow the output is
// ended inside the capacity and the call fails with ERROR_TABLE_FULL.
Result<uint32_t> ExpandFormattedText(uint32_t capacity, char16_t* destination, const char16_t* text);
Result<uint32_t> WideToAnsi(uint32_t capacity, char* destination, const char16_t* text);
Result<uint32_t> AnsiToWide(uint32_t capacity, char16_t* destination, const char* text);
inline Result<uint32_t> WideToAnsiForMessageBox(uint32_t capacity, char* destination, const char16_t* text) {
  return WideToAnsi(capacity, destination, text);
}
inline Result<uint32_t> AnsiToWideUnused(uint32_t capacity, char16_t* destination, const char* text) {
  return AnsiToWide(capacity, destination, text);
}

// The error texts of the fatal-error exit. FormatErrorText gives the 8-bit text
// of error n (or of a ready text) with parameters 0 to 3 bound to
// ErrorParameterTexts, cut to fit; false when the number has no text.
// LoadErrorTexts loads "texte\\error.str" into slot 0. InstallErrorTextHooks
// puts both into ErrorTextHooks; the program entry calls it before
// InitFatalErrorExit.
bool FormatErrorText(const Status& outcome, char* destination, uint32_t capacity);
Status LoadErrorTexts();
void InstallErrorTextHooks();
