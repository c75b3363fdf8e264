/*
 * Turns script text into events with absolute due times, passes single events to registered sinks,
 * and keeps a 64-bit set of marks. Parsing uses local state alone, so it can run before any sink
 * is registered. The sink table is a plain array, while the marks sit in one atomic word that
 * threads can set and take without a lock.
 */
#include "host/input_script.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace host {
namespace {
constexpr int kMaxSinks = 8;
ScriptEventSink sinks[kMaxSinks];
int sinkCount = 0;
constexpr uint32_t kMarks = 64;
std::atomic<uint64_t> notedMarks{0};

// Base 0 lets strtoll read decimal, 0x hexadecimal and leading-zero octal, so "010" gives 8. The
// whole word must be consumed: "12x" is refused.
bool ParseNumber(const std::string& word, int32_t& out) {
  if (word.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(word.c_str(), &end, 0);
  if (end == nullptr || *end != '\0') return false;
  out = int32_t(v);
  return true;
}
}  // namespace

std::vector<ScriptEvent> ParseInputScript(const std::string& text) {
  std::vector<ScriptEvent> events;
  std::istringstream lines(text);
  std::string line;
  uint32_t clock = 0;
  int lineNumber = 0;
  while (std::getline(lines, line)) {
    ++lineNumber;
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string delayWord;
    if (!(words >> delayWord)) continue;
    ScriptEvent event;
    int32_t delay = 0;
    if (!ParseNumber(delayWord, delay) || delay < 0 || !(words >> event.name)) {
      std::fprintf(stderr, "input script line %d: expected '<delay ms> <event>'\n", lineNumber);
      continue;
    }
    bool ok = true;
    std::string word;
    while (words >> word) {
      // The count is tested first, so a fifth argument is refused before args[4] could be written.
      if (event.argCount == 4 || !ParseNumber(word, event.args[event.argCount])) {
        ok = false;
        break;
      }
      ++event.argCount;
    }
    if (!ok) {
      std::fprintf(stderr, "input script line %d: bad argument '%s'\n", lineNumber, word.c_str());
      continue;
    }
    // The clock moves only for accepted lines, so a malformed line adds no delay. Delays of 100
    // and 50 give due times 100 and 150.
    clock += uint32_t(delay);
    event.dueMs = clock;
    events.push_back(event);
  }
  return events;
}

void AddScriptEventSink(ScriptEventSink sink) {
  // A sink already in the table is not added twice; a new one is ignored once the table is full.
  for (int i = 0; i < sinkCount; ++i)
    if (sinks[i] == sink) return;
  if (sinkCount < kMaxSinks) sinks[sinkCount++] = sink;
}

bool OfferScriptEvent(const ScriptEvent& event) {
  // Sinks are asked in registration order and the first to accept ends the search.
  for (int i = 0; i < sinkCount; ++i)
    if (sinks[i](event)) return true;
  return false;
}

void NoteScriptMark(uint32_t mark) {
  if (mark < kMarks) notedMarks.fetch_or(uint64_t(1) << mark);
}

bool ScriptMarkNoted(uint32_t mark) { return mark < kMarks && (notedMarks.load() >> mark & 1) != 0; }

bool TakeScriptMark(uint32_t mark) {
  if (mark >= kMarks) return false;
  const uint64_t bit = uint64_t(1) << mark;
  // fetch_and returns the word as it was before clearing, so of several threads taking one mark
  // only one gets true.
  return (notedMarks.fetch_and(~bit) & bit) != 0;
}

}  // namespace host
