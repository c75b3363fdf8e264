// Stand-in for the kernel's locale and local time queries, over the POSIX
// locale environment (LC_ALL, LC_MESSAGES / LC_TIME, LANG) and the local clock.
// (GetComputerNameA is with the file stand-ins, in host/files.h.)
#pragma once

#include <cstdint>

namespace host {

using LCID = uint32_t;

// Locale items the game reads; each answer is text, numbers as decimal digits.
constexpr uint32_t LOCALE_SDATE = 0x1d;  // date separator
constexpr uint32_t LOCALE_STIME = 0x1e;  // time separator
constexpr uint32_t LOCALE_IDATE = 0x21;  // short date order: 0 M-D-Y, 1 D-M-Y, 2 Y-M-D
constexpr uint32_t LOCALE_ITIME = 0x23;  // 0 = 12-hour, 1 = 24-hour
constexpr uint32_t LOCALE_S1159 = 0x28;  // morning designator
constexpr uint32_t LOCALE_S2359 = 0x29;  // afternoon designator

// Primary language in the low ten bits, sublanguage above.
LCID GetUserDefaultLCID();

// Answers for the user's locale whatever the id. Copies the item's text with
// its NUL (8-bit, Latin-1) and returns the characters written with the NUL;
// capacity 0 returns the size needed; 0 for an unknown item or a short buffer.
int GetLocaleInfoA(LCID locale, uint32_t item, char* data, int capacity);

struct SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;
  uint16_t wDayOfWeek;
  uint16_t wDay;
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};
void GetLocalTime(SYSTEMTIME* time);

// For tests: a locale in place of the user's (texts as GetLocaleInfoA gives
// them; the record must outlive its use), and a fixed local time. Null
// returns to the host's own.
struct LocaleOverride {
  LCID lcid;
  const char* dateOrder;
  const char* dateSeparator;
  const char* timeSeparator;
  const char* timeFormat;
  const char* amText;
  const char* pmText;
};
void SetLocaleOverride(const LocaleOverride* locale);
void SetLocalTimeOverride(const SYSTEMTIME* time);

}  // namespace host
