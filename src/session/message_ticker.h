// The message ticker: eight one-line messages (joins, leaves, chat,
// announcements) that fade by age. Lines live in the start-up buffer
// TickerMessages; each has a stamp of the ticker's own clock, 0 for empty.
// Main thread only.
#pragma once

#include <cstdint>

#include "session/game_main.h"

struct RecentTickerMessages {
  uint32_t Count = 0;
  const char16_t* Lines[TICKER_LINES] = {};  // newest first
};

// A line stays listed for this many reads of the recent lines.
constexpr uint32_t TICKER_LINE_LIFETIME = 256;

extern uint32_t TickerStamps[TICKER_LINES];
// Advanced at every read; starts at 1 and never holds 0, so no line is ever
// stamped "empty".
extern uint32_t TickerClock;

// Empties every line and restarts the clock.
void ResetTicker();
// Expands a formatted text (parameters bound) into the line with the smallest
// stamp, the last of equal ones; a longer text is cut at 256 bytes.
void AddTickerMessage(const char16_t* text);
// The recent lines newest first, at most max; lines past their time or past
// max are forgotten. Advances the clock.
RecentTickerMessages GetRecentTickerMessages(uint32_t max);
void SwapTickerMessages(uint32_t a, uint32_t b);
void DropOldestTickerMessage();

// The game screen's message log refresh; empty until a screen installs one.
extern void (*RefreshMessageLogRoutine)();
// An in-game announcement: the ticker, then the message log.
void AddMessageLine(const char16_t* text);

// A text from a peer made safe to bind as a parameter: units >= 0x8000 (which
// the text walk reads as control items) are dropped; cut to capacity units
// with the terminator.
void CopyPlainPeerText(char16_t* destination, uint32_t capacityUnits, const char16_t* text);
