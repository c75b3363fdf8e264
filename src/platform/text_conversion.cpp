/*
 * Reads and writes the operand units of FormattedText items and converts whole texts to and from
 * 8-bit. WideToAnsi takes its items from FormattedTextReader::Next, so parameters are already
 * expanded when it sees them. Both conversions write through BoundedOutput, which holds back one
 * unit for the end mark.
 */
#include "platform/text_conversion.h"

namespace {

constexpr uint64_t REFERENCE_MASK = (uint64_t(1) << 48) - 1;

// Steps over one unit or item of a text without entering parameters.
const char16_t* NextItem(const char16_t* p) { return p + TextItemUnits(*p); }

bool IsValueItem(char16_t unit) {
  const uint32_t code = TextCodeOf(unit);
  return IsTextControl(unit) && (code == TEXT_PARAMETER || code == TEXT_CONTINUATION);
}

}  // namespace

const void* TextItemReference(const char16_t* item) {
  const uint64_t bits = uint64_t(item[1]) | (uint64_t(item[2]) << 16) | (uint64_t(item[3]) << 32);
  return reinterpret_cast<const void*>(uintptr_t(bits));
}
uint32_t TextItemNumber(const char16_t* item) { return item[4]; }
void SetTextItemReference(char16_t* item, const void* reference) {
  static_assert(sizeof(uintptr_t) <= 8);
  uint64_t bits = uint64_t(uintptr_t(reference));
  // Next treats a null reference as a missing value: a parameter is skipped, a continuation ends
  // the walk.
  if ((bits & ~REFERENCE_MASK) != 0) bits = 0;
  item[1] = char16_t(bits);
  item[2] = char16_t(bits >> 16);
  item[3] = char16_t(bits >> 32);
}
void SetTextItemNumber(char16_t* item, uint32_t number) { item[4] = char16_t(number); }

uint32_t TextItemColour(const char16_t* item) {
  uint32_t colour = 0;
  // Each digit is the low four bits of its unit: digits 1 to 8 in order give 0x78563412.
  for (uint32_t byte = 0; byte < 4; ++byte) {
    const uint32_t high = item[1 + 2 * byte] & 0xf, low = item[2 + 2 * byte] & 0xf;
    colour |= ((high << 4) | low) << (8 * byte);
  }
  return colour;
}

const char16_t* FormattedTextReader::Next() {
  for (;;) {
    if (!position_) return nullptr;
    // The budget also pays for end marks and parameter items, so nested empty texts use it up too.
    if (itemsLeft_ == 0) {
      position_ = nullptr;
      return nullptr;
    }
    --itemsLeft_;
    const char16_t unit = *position_;
    if (unit == 0) {
      // End of a value text: back into the text that holds it; a continuation
      // has nothing to come back to, so its holder ends with it.
      const char16_t* back = nullptr;
      while (depth_ > 0 && !back) back = returns_[--depth_];
      position_ = back;
      continue;
    }
    const char16_t* item = position_;
    position_ = NextItem(position_);
    if (!IsValueItem(unit)) return item;
    const auto* value = static_cast<const char16_t*>(TextItemReference(item));
    const bool continuation = TextCodeOf(unit) == TEXT_CONTINUATION;
    if (depth_ == TEXT_PARAMETER_DEPTH) {
      if (continuation) position_ = nullptr;
      continue;
    }
    if (!value) {
      if (continuation) position_ = nullptr;  // a continuation without value ends the text
      continue;
    }
    // If A holds parameter B and B continues into C, the stack is {rest of A, null}; the end of C
    // pops the null, then resumes A.
    returns_[depth_++] = continuation ? nullptr : position_;
    position_ = value;
  }
}

Result<uint32_t> WideToAnsi(uint32_t capacity, char* destination, const char16_t* text) {
  BoundedOutput<char> out{destination, capacity};
  FormattedTextReader reader(text);
  while (const char16_t* item = reader.Next()) {
    const char16_t unit = *item;
    if (!IsTextControl(unit)) {
      if (unit > 0xff) continue;
      if (!out.Fits(1)) return out.Overflow();
      out.Put(char(unit));
    } else if (TextCodeOf(unit) == TEXT_NO_BREAK_SPACE) {
      if (!out.Fits(1)) return out.Overflow();
      out.Put(' ');
    } else if (TextCodeOf(unit) == TEXT_LINE_BREAK) {
      // Room is checked for the pair, so an overflow never leaves a lone carriage return.
      if (!out.Fits(2)) return out.Overflow();
      out.Put('\r');
      out.Put('\n');
    }
  }
  // An empty text gets here without a Fits call, and End would write outside a zero capacity.
  if (out.capacityUnits == 0) return Failure(ERROR_TABLE_FULL);
  out.End();
  return out.written + 1;
}

Result<uint32_t> AnsiToWide(uint32_t capacity, char16_t* destination, const char* text) {
  // Capacity is in bytes: 7 bytes make 3 units, two characters and the end mark.
  BoundedOutput<char16_t> out{destination, capacity / 2};
  for (const char* p = text; *p; ++p) {
    if (!out.Fits(1)) return out.Overflow();
    // Without the uint8_t step a signed char 0xE9 would widen to 0xFFE9, a control item.
    out.Put(char16_t(uint8_t(*p)));
  }
  if (out.capacityUnits == 0) return Failure(ERROR_TABLE_FULL);
  out.End();
  return (out.written + 1) * 2;
}
