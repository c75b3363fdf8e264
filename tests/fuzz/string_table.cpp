// Fuzzes the string-table loader with every text it accepts expanded and
// converted, and the text compiler on the same bytes as a source.
// Seeds: the compiled tables of the game folder (texte/*.str) and data/texte/*.txt.
#include <cstdint>
#include <cstring>

#include "platform/bytes.h"
#include "platform/kernel_vectors.h"
#include "platform/memory_manager.h"
#include "resources/string_tables.h"
#include "resources/text_compiler.h"

namespace {

constexpr uint32_t FUZZ_ARENA_SIZE = 0x800000;
constexpr uint32_t SLOT = 1;

void WalkEveryText() {
  const auto* section = reinterpret_cast<const uint8_t*>(StringTableSlots[SLOT].section);
  const uint32_t count = ReadU32(section + STR_SECTION_COUNT);
  char16_t wide[512];
  char narrow[512];
  for (uint32_t index = 0; index < count && index < 0x10000; ++index) {
    const Result<char16_t*> text = GetString((SLOT << 16) | index);
    if (text.Failed()) continue;
    SetAllTextParameters(text.value, text.value);  // a text bound into itself
    SetTextStateItem(0, 3, text.value);
    IgnoreFailure(ExpandFormattedText(sizeof wide, wide, text.value));
    IgnoreFailure(WideToAnsi(sizeof narrow, narrow, text.value));
    GetTextStateItem(0, text.value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = InitMemoryManagerSized(FUZZ_ARENA_SIZE);
  if (!ready || size > 0x100000) return 0;
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(uint32_t(size ? size : 1));
  if (block.Failed()) return 0;
  std::memcpy(block.value, data, size);
  if (LoadStringTableBlock(SLOT, static_cast<uint8_t*>(block.value), uint32_t(size)).Ok()) WalkEveryText();
  FreeStringTable(SLOT);

  const Result<CompiledStringTable> compiled = CompileTextSource(data, uint32_t(size));
  if (compiled.Ok()) {
    if (LoadStringTableBlock(SLOT, compiled.value.block, compiled.value.size).Ok()) WalkEveryText();
    FreeStringTable(SLOT);
  }
  return 0;
}
