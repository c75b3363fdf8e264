// Fuzzes the text source compiler; a table it writes must load and expand.
// Seeds: data/texte/*.txt.
#include <cstdint>

#include "platform/memory_manager.h"
#include "resources/string_tables.h"
#include "resources/text_compiler.h"

namespace {

constexpr uint32_t FUZZ_ARENA_SIZE = 0x800000;
constexpr uint32_t SLOT = 1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = InitMemoryManagerSized(FUZZ_ARENA_SIZE);
  if (!ready || size > 0x100000) return 0;
  uint32_t errorOffset = 0;
  const Result<CompiledStringTable> compiled = CompileTextSource(data, uint32_t(size), &errorOffset);
  if (compiled.Failed()) {
    if (errorOffset > size) __builtin_trap();
    return 0;
  }
  if (LoadStringTableBlock(SLOT, compiled.value.block, compiled.value.size).Failed()) __builtin_trap();
  char16_t wide[512];
  const Result<char16_t*> first = GetString(SLOT << 16);
  if (first.Ok()) static_cast<void>(ExpandFormattedText(sizeof wide, wide, first.value));  // a text too long for it fails alone
  FreeStringTable(SLOT);
  return 0;
}
