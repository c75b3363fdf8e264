#include "resources/string_tables.h"

#include "platform/bytes.h"
#include "platform/error_vectors.h"
#include "platform/kernel_vectors.h"
#include "platform/resource_header.h"
#include "resources/resource_files.h"

StringTableSlot StringTableSlots[STRING_TABLE_SLOT_COUNT];

char16_t EmptyText[2] = {0, 0};
char16_t DefaultParameterText[2] = {u'-', 0};

namespace {

char16_t* Units(uint8_t* bytes) { return reinterpret_cast<char16_t*>(bytes); }

// Steps over one unit or item of a text without entering parameters.
const char16_t* NextItem(const char16_t* p) { return p + TextItemUnits(*p); }
char16_t* NextItem(char16_t* p) { return p + TextItemUnits(*p); }

bool IsStateItem(char16_t unit) {
  const uint32_t code = TextCodeOf(unit);
  return IsTextControl(unit) && code >= TEXT_STATE_FIRST && code <= TEXT_STATE_LAST;
}
bool IsValueItem(char16_t unit) {
  const uint32_t code = TextCodeOf(unit);
  return IsTextControl(unit) && (code == TEXT_PARAMETER || code == TEXT_CONTINUATION);
}
bool IsImageItem(char16_t unit) { return IsTextControl(unit) && TextCodeOf(unit) == TEXT_IMAGE; }

char16_t* FindStateItem(uint32_t index, char16_t* text) {
  for (char16_t* p = text; *p; p = NextItem(p))
    if (IsStateItem(*p) && index-- == 0) return p;
  return nullptr;
}

// The id or frame of a stored item: four decimal digit units, low 4 bits each.
uint32_t StoredDigits(const char16_t* item) {
  return (item[1] & 0xf) * 1000u + (item[2] & 0xf) * 100u + (item[3] & 0xf) * 10u + (item[4] & 0xf);
}

// A text extent inside a section, in units from the section start.
struct TextExtent {
  uint32_t start;
  uint32_t end;  // one past the end mark
};

// Walks a stored text without changing it; fails when an item or the end mark
// would lie past the section.
bool MeasureStoredText(const char16_t* section, uint32_t sectionUnits, uint32_t start, TextExtent& out) {
  uint32_t position = start;
  while (position < sectionUnits) {
    const char16_t unit = section[position];
    if (unit == 0) {
      out = {start, position + 1};
      return true;
    }
    const uint32_t units = TextItemUnits(unit);
    if (units > sectionUnits - position) return false;
    position += units;
  }
  return false;
}

// Gives each parameter its default value and id, each image its frame.
void PrepareStoredText(char16_t* text) {
  for (char16_t* p = text; *p; p = NextItem(p)) {
    if (!IsTextControl(*p)) continue;
    const uint32_t code = TextCodeOf(*p);
    if (code < TEXT_PARAMETER || code > TEXT_IMAGE) continue;
    const uint32_t number = StoredDigits(p);
    SetTextItemReference(p, code == TEXT_PARAMETER ? DefaultParameterText : nullptr);
    SetTextItemNumber(p, number);
  }
}

struct SectionChoice {
  uint32_t offset;
  uint32_t size;
};

// Walks the section headers, each checked against the block, and picks the
// user's language, else 44, else the first section.
Status ChooseSection(const uint8_t* block, uint32_t size, SectionChoice& out) {
  const ByteView view{block, size};
  uint32_t tag = 0, count = 0;
  if (!view.U32(RH_TAG, tag) || tag != TAG_STR || !view.U32(RH_COUNT, count) || count == 0)
    return Failure(ERROR_STRING_TABLE);
  const uint32_t wanted = KernelVectors.LanguageOverride != 0 ? KernelVectors.LanguageOverride
                                                              : KernelVectors.ClockVectors.GetUserCountryCode();
  bool haveWanted = false, haveFallback = false;
  SectionChoice first{}, fallback{}, chosen{};
  uint32_t offset = RESOURCE_HEADER_SIZE;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t sectionSize = 0, textCount = 0, country = 0;
    if (!view.U32(offset + STR_SECTION_SIZE, sectionSize) || !view.U32(offset + STR_SECTION_COUNT, textCount) ||
        !view.U32(offset + STR_SECTION_COUNTRY, country))
      return Failure(ERROR_STRING_TABLE);
    if (sectionSize < STR_SECTION_OFFSETS || sectionSize % 4 != 0 || sectionSize > size - offset ||
        textCount > (sectionSize - STR_SECTION_OFFSETS) / 4)
      return Failure(ERROR_STRING_TABLE);
    const SectionChoice here{offset, sectionSize};
    if (i == 0) first = here;
    if (!haveWanted && country == wanted) {
      chosen = here;
      haveWanted = true;
    }
    if (!haveFallback && country == STR_FALLBACK_COUNTRY) {
      fallback = here;
      haveFallback = true;
    }
    offset += sectionSize;
  }
  out = haveWanted ? chosen : haveFallback ? fallback : first;
  return Success();
}

// Checks every text of the chosen section and prepares it in place. Texts lie
// one after another (an index may repeat the text before it); a text that
// overlaps another would let binding one change the shape of the other.
Status PrepareSection(uint8_t* sectionBytes, uint32_t sectionSize) {
  const uint32_t count = ReadU32(sectionBytes + STR_SECTION_COUNT);
  const uint32_t textArea = STR_SECTION_OFFSETS + 4 * count;
  char16_t* section = Units(sectionBytes);
  const uint32_t sectionUnits = sectionSize / 2;
  TextExtent previous{0, textArea / 2};
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = ReadU32(sectionBytes + STR_SECTION_OFFSETS + 4 * i);
    if (offset % 2 != 0 || offset < textArea || offset >= sectionSize) return Failure(ERROR_STRING_TABLE);
    const uint32_t start = offset / 2;
    if (i > 0 && start == previous.start) continue;
    if (start < previous.end) return Failure(ERROR_STRING_TABLE);
    TextExtent extent{};
    if (!MeasureStoredText(section, sectionUnits, start, extent)) return Failure(ERROR_STRING_TABLE);
    previous = extent;
  }
  // Only a table whose every text is sound is changed.
  uint32_t last = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t start = ReadU32(sectionBytes + STR_SECTION_OFFSETS + 4 * i) / 2;
    if (i > 0 && start == last) continue;
    PrepareStoredText(section + start);
    last = start;
  }
  return Success();
}

void FreeBlockMemory(uint8_t* block) {
  if (block) IgnoreFailure(KernelVectors.MemoryVectors.Free(block));
}

}  // namespace

Status LoadStringTableBlock(uint32_t slot, uint8_t* block, uint32_t size) {
  if (slot >= STRING_TABLE_SLOT_COUNT) {
    FreeBlockMemory(block);
    return Failure(ERROR_STRING_TABLE);
  }
  SectionChoice choice{};
  Status status = ChooseSection(block, size, choice);
  if (status.Ok()) status = PrepareSection(block + choice.offset, choice.size);
  if (status.Failed()) {
    FreeBlockMemory(block);
    return status;
  }
  uint8_t* old = StringTableSlots[slot].block;
  StringTableSlots[slot] = {Units(block + choice.offset), block};
  if (old != block) FreeBlockMemory(old);
  return Success();
}

Status LoadStringTable(uint32_t slot, const char16_t* fileName) {
  // The archive lookup lower-cases the name in place, so it works on a copy.
  uint32_t length = 0;
  while (fileName[length] && length + 1 < FILE_PATH_UNITS) ++length;
  if (fileName[length] != 0) return Failure(ERROR_FILE_OPEN);  // too long for a path
  const Result<LoadedFile> file = LoadFileAllocSized(fileName);
  if (file.Failed()) return file;
  return LoadStringTableBlock(slot, static_cast<uint8_t*>(file.value.data), file.value.size);
}

void FreeStringTable(uint32_t slot) {
  if (slot >= STRING_TABLE_SLOT_COUNT) return;
  FreeBlockMemory(StringTableSlots[slot].block);
  StringTableSlots[slot] = {};
}

Result<uint32_t> IsStringTable(const uint8_t* resource, uint32_t size) {
  const ByteView view{resource, resource ? size : 0};
  uint32_t tag = 0, count = 0;
  if (!view.U32(RH_TAG, tag) || tag != TAG_STR || !view.U32(RH_COUNT, count)) return Failure(ERROR_STRING_TABLE);
  return count;
}

Result<char16_t*> GetString(StringId id) {
  if (id == EMPTY_STRING_ID) {
    EmptyText[0] = EmptyText[1] = 0;
    return EmptyText;
  }
  const bool wide = ((id >> 16) & 0xff) != 0;
  const uint32_t slot = wide ? id >> 16 : id >> 8;
  const uint32_t index = wide ? id & 0xffff : id & 0xff;
  if (slot >= STRING_TABLE_SLOT_COUNT || !StringTableSlots[slot].section) return Failure(ERROR_STRING_TABLE);
  auto* section = reinterpret_cast<uint8_t*>(StringTableSlots[slot].section);
  if (index >= ReadU32(section + STR_SECTION_COUNT)) return Failure(ERROR_STRING_TABLE);
  return Units(section + ReadU32(section + STR_SECTION_OFFSETS + 4 * index));
}

void SetTextParameter(uint32_t id, const char16_t* value, char16_t* text) {
  for (char16_t* p = text; *p; p = NextItem(p))
    if (IsValueItem(*p) && TextItemNumber(p) == id) SetTextItemReference(p, value);
}

void SetTextImageSet(const void* imageSet, char16_t* text) {
  for (char16_t* p = text; *p; p = NextItem(p))
    if (IsImageItem(*p)) SetTextItemReference(p, imageSet);
}

void SetAllTextParameters(const char16_t* value, char16_t* text) {
  for (char16_t* p = text; *p; p = NextItem(p))
    if (IsValueItem(*p)) SetTextItemReference(p, value);
}

void SetTextImages(uint32_t frame, const void* imageSet, char16_t* text) {
  for (char16_t* p = text; *p; p = NextItem(p))
    if (IsImageItem(*p)) {
      SetTextItemReference(p, imageSet);
      SetTextItemNumber(p, frame);
    }
}

bool SetTextStateItemValue(uint32_t index, uint32_t value, char16_t* text) {
  char16_t* item = FindStateItem(index, text);
  if (!item) return false;
  item[1] = char16_t(value);
  item[2] = char16_t(value >> 16);
  return true;
}

void SetAllTextStateValues(uint32_t value, char16_t* text) {
  for (char16_t* p = text; *p; p = NextItem(p))
    if (IsStateItem(*p)) {
      p[1] = char16_t(value);
      p[2] = char16_t(value >> 16);
    }
}

bool SetTextStateItem(uint32_t index, uint32_t value, char16_t* text) {
  // Bits 2 and 4 of a state item's code stay set, so only bits 0 and 1 choose
  // the state; bit 3 of the value is kept out, as it would turn the item into
  // a code without operands and break the walk of the text.
  constexpr char16_t CLEARED_BITS = 0x7feb;
  constexpr uint32_t KEPT_OUT = 0x0008;
  char16_t* item = FindStateItem(index, text);
  if (!item) return false;
  item[0] = char16_t((item[0] & ~CLEARED_BITS) | (value & 0xffff & ~KEPT_OUT));
  item[1] = char16_t(item[1] | (value >> 16));
  return true;
}

std::optional<uint32_t> GetTextStateItem(uint32_t index, const char16_t* text) {
  for (const char16_t* p = text; *p; p = NextItem(p))
    if (IsStateItem(*p) && index-- == 0) return TextCodeOf(*p) - TEXT_STATE_FIRST;
  return std::nullopt;
}

Result<uint32_t> ExpandFormattedText(uint32_t capacity, char16_t* destination, const char16_t* text) {
  BoundedOutput<char16_t> out{destination, capacity / 2};
  FormattedTextReader reader(text);
  while (const char16_t* item = reader.Next()) {
    const uint32_t units = TextItemUnits(*item);
    if (!out.Fits(units)) return out.Overflow();
    if (units == 1 && IsTextControl(*item))
      out.Put(TextControlUnit(TextCodeOf(*item)));
    else
      for (uint32_t i = 0; i < units; ++i) out.Put(item[i]);
  }
  if (out.capacityUnits == 0) return Failure(ERROR_TABLE_FULL);
  out.End();
  return out.written * 2;
}

bool FormatErrorText(const Status& outcome, char* destination, uint32_t capacity) {
  if (capacity == 0) return false;
  // The text is bound in a copy, so a ready text stays untouched and the table
  // keeps its template.
  constexpr uint32_t COPY_UNITS = 1024;
  char16_t copy[COPY_UNITS];
  const char16_t* source = outcome.text;
  if (!source && outcome.error < STRING_TABLE_SLOT_COUNT) {
    const Result<char16_t*> found = GetString(outcome.error);
    if (found.Ok()) source = found.value;
  }
  if (!source) return false;
  uint32_t used = 0;
  for (const char16_t* p = source; *p; p = NextItem(p)) {
    const uint32_t units = TextItemUnits(*p);
    if (units > COPY_UNITS - 1 - used) break;
    for (uint32_t i = 0; i < units; ++i) copy[used++] = p[i];
  }
  copy[used] = 0;
  for (uint32_t i = 0; i < ERROR_PARAMETER_COUNT; ++i) SetTextParameter(i, ErrorParameterTexts[i], copy);
  IgnoreFailure(WideToAnsi(capacity, destination, copy));  // a longer text is cut
  return true;
}

Status LoadErrorTexts() { return LoadStringTable(STRING_TABLE_ERRORS, u"texte\\error.str"); }

