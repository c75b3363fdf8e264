// FormattedText, the 16-bit text of every component: characters below 0x8000
// and control items for colours, fonts, breaks, inline images and parameters;
// and the conversions between it and 8-bit text at the host boundary.
#pragma once

#include <cstdint>

#include "platform/result.h"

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

// Output of the expansion walks: room for each piece and the end mark.
template <class Unit>
struct BoundedOutput {
  Unit* destination;
  uint32_t capacityUnits;
  uint32_t written = 0;

  bool Fits(uint32_t units) const { return capacityUnits > 0 && units <= capacityUnits - 1 - written; }
  void Put(Unit unit) { destination[written++] = unit; }
  Result<uint32_t> Overflow() {
    if (capacityUnits > 0) destination[written] = 0;
    return Failure(ERROR_TABLE_FULL);
  }
  void End() { destination[written] = 0; }
};

// Conversions; capacities in bytes. On overflow the output is ended inside the
// capacity and the call fails with ERROR_TABLE_FULL.
Result<uint32_t> WideToAnsi(uint32_t capacity, char* destination, const char16_t* text);
Result<uint32_t> AnsiToWide(uint32_t capacity, char16_t* destination, const char* text);
