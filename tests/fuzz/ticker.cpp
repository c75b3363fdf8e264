// Fuzzed peer texts (names, chat) bound as parameters of announcement texts
// and passed through the ticker: lines stay bounded and terminated.
// Seeds: peer names and chat lines, and texts with control units.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/memory_manager.h"
#include "resources/string_tables.h"
#include "resources/text_compiler.h"
#include "session/message_ticker.h"

namespace {

constexpr uint32_t FUZZ_ARENA_SIZE = 0x400000;
constexpr uint32_t SLOT = 1;
char16_t Lines[TICKER_LINES][TICKER_LINE_UNITS];

bool LoadTemplates() {
  // 0: a join line with a name, 1: a chat line with name and text.
  const std::string source = "#<#!X#@0000 joined the game.#>#<#!X#@0000: #!X#@0001#>#.";
  const Result<CompiledStringTable> table =
      CompileTextSource(reinterpret_cast<const uint8_t*>(source.data()), uint32_t(source.size()));
  return table.Ok() && LoadStringTableBlock(SLOT, table.value.block, table.value.size).Ok();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = InitMemoryManagerSized(FUZZ_ARENA_SIZE) && LoadTemplates();
  if (!ready || size > 0x10000) return 0;
  TickerMessages = Lines;
  // The input: its first byte sets the clock's high bits, the rest are two
  // peer texts split at the middle.
  if (size > 0) TickerClock = uint32_t(data[0]) << 24 | 1;
  std::u16string raw;
  for (size_t i = 1; i + 1 < size; i += 2) raw.push_back(char16_t(data[i] | data[i + 1] << 8));
  char16_t name[64], chat[512];
  CopyPlainPeerText(name, 64, raw.substr(0, raw.size() / 2).c_str());
  CopyPlainPeerText(chat, 512, raw.substr(raw.size() / 2).c_str());
  for (uint32_t id = 0; id < 2; ++id) {
    const Result<char16_t*> text = GetString((SLOT << 16) | id);
    if (text.Failed()) std::abort();
    SetTextParameter(0, name, text.value);
    SetTextParameter(1, chat, text.value);
    AddTickerMessage(text.value);
    const RecentTickerMessages recent = GetRecentTickerMessages(data[0] % 9);
    for (uint32_t i = 0; i < recent.Count; ++i) {
      const char16_t* line = recent.Lines[i];
      // Compared as addresses: the lines must lie inside the ticker's own table.
      const uintptr_t at = reinterpret_cast<uintptr_t>(line), first = reinterpret_cast<uintptr_t>(&Lines);
      if (at < first || at >= first + sizeof(Lines)) std::abort();
      if (std::char_traits<char16_t>::length(line) >= TICKER_LINE_UNITS) std::abort();
    }
    if (TickerClock == 0) std::abort();
  }
  DropOldestTickerMessage();
  return 0;
}
