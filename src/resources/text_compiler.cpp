#include "resources/text_compiler.h"

#include <cstring>

#include "platform/bytes.h"
#include "platform/kernel_vectors.h"
#include "platform/resource_header.h"
#include "resources/string_tables.h"

namespace {

constexpr uint32_t PAGE_CONTROL = 0x7fc0;  // "#!": bytes 0x40-0x5f give control units 0x8000-0x801f
constexpr uint32_t PAGE_STEP = 128;        // "#" + b: page (b - 0x40) x 128
constexpr uint32_t TEXT_ENTRY_BYTES = 8;   // start in the work block, language code
constexpr uint32_t PLACED = 0xffffffffu;   // language mark of a text already in a section

bool IsLineEnd(uint8_t b) { return b == '\r' || b == '\n'; }
bool IsDigit(uint8_t b) { return b >= '0' && b <= '9'; }
bool IsTextByte(uint8_t b) { return (b >= 32 && b <= 126) || (b >= 128 && b <= 254); }

// The work block holds the units of the texts from its start and the list of
// opened texts from its end downward, entry 0 topmost.
struct Compiler {
  uint8_t* work = nullptr;
  uint32_t capacity = 0;
  uint32_t used = 0;
  uint32_t textCount = 0;
  uint32_t language = 0;
  uint32_t page = 0;
  bool open = false;
  bool afterCarriageReturn = false;

  uint32_t ListBytes() const { return textCount * TEXT_ENTRY_BYTES; }
  uint8_t* Entry(uint32_t k) const { return work + capacity - (k + 1) * TEXT_ENTRY_BYTES; }

  // Units outside a text are dropped, as plain bytes there are ignored.
  bool PutUnit(uint32_t unit) {
    if (!open) return true;
    if (capacity - ListBytes() - used < 2) return false;
    WriteU16(work + used, uint16_t(unit));
    used += 2;
    return true;
  }
  bool OpenText() {
    if (open || capacity - ListBytes() - used < TEXT_ENTRY_BYTES) return false;
    WriteU32(Entry(textCount), used);
    WriteU32(Entry(textCount) + 4, language);
    ++textCount;
    open = true;
    return true;
  }
  bool CloseText() {
    if (!open) return false;
    if (!PutUnit(0)) return false;
    while (used % 4 != 0)
      if (!PutUnit(0)) return false;
    open = false;
    return true;
  }
};

void FreeArena(void* block) {
  if (block) IgnoreFailure(KernelVectors.MemoryVectors.Free(block));
}

// Lays out the sections: languages in order of first appearance, each
// language's texts in source order. `list` holds the entries, entry k at
// list + (count - 1 - k) x 8.
Result<CompiledStringTable> BuildTable(const uint8_t* units, uint32_t unitBytes, uint8_t* list, uint32_t count) {
  auto entry = [&](uint32_t k) { return list + (count - 1 - k) * TEXT_ENTRY_BYTES; };
  auto start = [&](uint32_t k) { return ReadU32(entry(k)); };
  auto length = [&](uint32_t k) { return (k + 1 < count ? start(k + 1) : unitBytes) - start(k); };

  const Result<LargestBlock> largest = KernelVectors.MemoryVectors.AllocateLargest();
  if (largest.Failed()) return Failure(ERROR_TABLE_FULL);
  uint8_t* out = static_cast<uint8_t*>(largest.value.address);
  const uint32_t capacity = largest.value.size;
  if (capacity <= RESOURCE_HEADER_SIZE) {
    FreeArena(out);
    return Failure(ERROR_TABLE_FULL);
  }
  std::memset(out, 0, RESOURCE_HEADER_SIZE);
  uint32_t position = RESOURCE_HEADER_SIZE;
  uint32_t sections = 0;
  for (uint32_t first = 0; first < count; ++first) {
    const uint32_t language = ReadU32(entry(first) + 4);
    if (language == PLACED) continue;
    uint64_t size = STR_SECTION_OFFSETS;
    uint32_t texts = 0;
    for (uint32_t k = first; k < count; ++k)
      if (ReadU32(entry(k) + 4) == language) {
        size += 4 + uint64_t(length(k));
        ++texts;
      }
    if (size > capacity - position) {
      FreeArena(out);
      return Failure(ERROR_TABLE_FULL);
    }
    uint8_t* section = out + position;
    WriteU32(section + STR_SECTION_SIZE, uint32_t(size));
    WriteU32(section + STR_SECTION_COUNT, texts);
    WriteU32(section + STR_SECTION_COUNTRY, language);
    WriteU32(section + 0x0c, 0);
    uint32_t textOffset = STR_SECTION_OFFSETS + 4 * texts;
    uint32_t index = 0;
    for (uint32_t k = first; k < count; ++k) {
      if (ReadU32(entry(k) + 4) != language) continue;
      std::memcpy(section + textOffset, units + start(k), length(k));
      WriteU32(section + STR_SECTION_OFFSETS + 4 * index++, textOffset);
      WriteU32(entry(k) + 4, PLACED);
      textOffset += length(k);
    }
    position += uint32_t(size);
    ++sections;
  }
  IgnoreFailure(KernelVectors.MemoryVectors.Shrink(position, out));
  WriteResourceHeader(out, TAG_STR, position, 0);
  WriteU32(out + RH_COUNT, sections);
  return CompiledStringTable{out, position};
}

// Reads the source up to "#."; false on any fault, with `offset` at it.
bool ReadSource(Compiler& c, const uint8_t* source, uint32_t size, uint32_t& offset) {
  uint32_t i = 0;
  for (;;) {
    offset = i;
    if (i >= size) return false;
    const uint8_t b = source[i++];
    if (b == '#') {
      c.afterCarriageReturn = false;
      if (i >= size) return false;
      const uint8_t command = source[i++];
      bool ok = true;
      if (command == '#') {
        ok = c.PutUnit('#' + c.page);
      } else if (command == '<') {
        ok = c.OpenText();
      } else if (command == '>') {
        ok = c.CloseText();
      } else if (IsDigit(command)) {
        if (size - i < 2 || !IsDigit(source[i]) || !IsDigit(source[i + 1])) return false;
        c.language = (command - '0') * 100u + (source[i] - '0') * 10u + (source[i + 1] - '0');
        i += 2;
      } else if (command == '!') {
        c.page = PAGE_CONTROL;
      } else if (command == '-') {
        ok = c.PutUnit(TextControlUnit(TEXT_SOFT_HYPHEN));
      } else if (IsLineEnd(command)) {
        while (i < size && IsLineEnd(source[i])) ++i;
      } else if (command == '.') {
        offset = i - 2;
        return c.textCount > 0 && !c.open;
      } else if (command >= 0x40 && command <= 0x7e) {
        c.page = (command - 0x40u) * PAGE_STEP;
      } else {
        return false;
      }
      if (!ok) return false;
    } else if (b == '\r') {
      if (!c.PutUnit(TextControlUnit(TEXT_LINE_BREAK))) return false;
      c.afterCarriageReturn = true;
    } else if (b == '\n') {
      // A line feed alone ends a line too; after a carriage return it is the
      // second half of the same line end.
      if (!c.afterCarriageReturn && !c.PutUnit(TextControlUnit(TEXT_LINE_BREAK))) return false;
      c.afterCarriageReturn = false;
    } else if (IsTextByte(b)) {
      if (!c.PutUnit(b + c.page)) return false;
      c.afterCarriageReturn = false;
    } else {
      return false;
    }
  }
}

}  // namespace

Result<CompiledStringTable> CompileTextSource(const uint8_t* source, uint32_t size, uint32_t* errorOffset) {
  uint32_t offset = 0;
  auto fail = [&]() -> Result<CompiledStringTable> {
    if (errorOffset) *errorOffset = offset;
    return Failure(ERROR_TABLE_FULL);
  };
  if (!source) return fail();
  const Result<LargestBlock> largest = KernelVectors.MemoryVectors.AllocateLargest();
  if (largest.Failed()) return fail();
  Compiler c;
  c.work = static_cast<uint8_t*>(largest.value.address);
  c.capacity = largest.value.size;
  if (!ReadSource(c, source, size, offset)) {
    FreeArena(c.work);
    return fail();
  }
  // Close the gap between the units and the list, then give the rest back.
  const uint32_t listBytes = c.ListBytes();
  std::memmove(c.work + c.used, c.work + c.capacity - listBytes, listBytes);
  IgnoreFailure(KernelVectors.MemoryVectors.Shrink(c.used + listBytes, c.work));
  Result<CompiledStringTable> table = BuildTable(c.work, c.used, c.work + c.used, c.textCount);
  FreeArena(c.work);
  if (table.Failed()) return fail();
  return table;
}
