#include "session/message_ticker.h"

#include "resources/string_tables.h"

uint32_t TickerStamps[TICKER_LINES] = {};
uint32_t TickerClock = 1;

namespace {

void EmptyRoutine() {}

// Slot of the smallest non-empty stamp (or of any, when allowEmpty), the last
// of equal ones; TICKER_LINES when none.
uint32_t OldestSlot(bool allowEmpty) {
  uint32_t found = TICKER_LINES;
  for (uint32_t i = 0; i < TICKER_LINES; ++i) {
    if (!allowEmpty && TickerStamps[i] == 0) continue;
    if (found == TICKER_LINES || TickerStamps[i] <= TickerStamps[found]) found = i;
  }
  return found;
}

}  // namespace

void (*RefreshMessageLogRoutine)() = EmptyRoutine;

void ResetTicker() {
  for (uint32_t& stamp : TickerStamps) stamp = 0;
  TickerClock = 1;
  if (TickerMessages != nullptr)
    for (uint32_t i = 0; i < TICKER_LINES; ++i) TickerMessages[i][0] = 0;
}

void AddTickerMessage(const char16_t* text) {
  if (TickerMessages == nullptr || text == nullptr) return;
  const uint32_t slot = OldestSlot(true);
  TickerStamps[slot] = TickerClock;
  // On overflow the expansion ends the line inside its 256 bytes: the cut
  // line is kept.
  IgnoreFailure(ExpandFormattedText(TICKER_LINE_UNITS * 2, TickerMessages[slot], text));
}

RecentTickerMessages GetRecentTickerMessages(uint32_t max) {
  RecentTickerMessages recent;
  if (TickerMessages == nullptr) return recent;
  for (uint32_t i = 0; i + 1 < TICKER_LINES; ++i)
    for (uint32_t j = i + 1; j < TICKER_LINES; ++j)
      if (TickerStamps[i] < TickerStamps[j]) SwapTickerMessages(i, j);
  const uint32_t oldest = TickerClock - TICKER_LINE_LIFETIME;
  uint32_t i = 0;
  for (; i < TICKER_LINES && TickerStamps[i] != 0; ++i) {
    // Age by the signed difference, so the clock's wrap does not expire
    // every line at once.
    if (int32_t(TickerStamps[i] - oldest) < 0 || recent.Count >= max) break;
    recent.Lines[recent.Count++] = TickerMessages[i];
  }
  for (; i < TICKER_LINES; ++i) TickerStamps[i] = 0;
  if (++TickerClock == 0) TickerClock = 1;
  return recent;
}

void SwapTickerMessages(uint32_t a, uint32_t b) {
  if (TickerMessages == nullptr || a >= TICKER_LINES || b >= TICKER_LINES || a == b) return;
  const uint32_t stamp = TickerStamps[a];
  TickerStamps[a] = TickerStamps[b];
  TickerStamps[b] = stamp;
  for (uint32_t k = 0; k < TICKER_LINE_UNITS; ++k) {
    const char16_t unit = TickerMessages[a][k];
    TickerMessages[a][k] = TickerMessages[b][k];
    TickerMessages[b][k] = unit;
  }
}

void DropOldestTickerMessage() {
  const uint32_t slot = OldestSlot(false);
  if (slot < TICKER_LINES) TickerStamps[slot] = 0;
}

void AddMessageLine(const char16_t* text) {
  AddTickerMessage(text);
  // None while no game screen is open (a drop notice can come after it closed).
  if (RefreshMessageLogRoutine != nullptr) RefreshMessageLogRoutine();
}

void CopyPlainPeerText(char16_t* destination, uint32_t capacityUnits, const char16_t* text) {
  if (capacityUnits == 0) return;
  uint32_t n = 0;
  for (const char16_t* c = text; c != nullptr && *c != 0 && n + 1 < capacityUnits; ++c)
    if (*c < 0x8000) destination[n++] = *c;
  destination[n] = 0;
}
