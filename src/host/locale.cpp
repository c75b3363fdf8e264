/*
 * Answers locale and local time queries from the C library, or from override records when these
 * are set. GetLocaleInfoA gets its text from ItemText, which gathers the whole set of items anew
 * on each call: from the override, from the strftime formats of the installed locale, or from
 * built-in defaults when that locale cannot be opened. The language id is worked out from the
 * environment's locale name alone, so it does not need the locale to be installed. Overrides are
 * kept as atomic pointers to the caller's records, not as copies.
 */
#include "host/locale.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace host {
namespace {

// Sublanguage 1, placed above the ten bits of the primary language.
constexpr LCID SUBLANG_DEFAULT = 1u << 10;
constexpr uint32_t LANG_NEUTRAL = 0x00;
constexpr uint32_t LANG_GERMAN = 0x07;
constexpr uint32_t LANG_ENGLISH = 0x09;
constexpr uint32_t LANG_SPANISH = 0x0a;
constexpr uint32_t LANG_FRENCH = 0x0c;
constexpr uint32_t LANG_ITALIAN = 0x10;

struct LanguageCode {
  const char* code;
  uint32_t primary;
};
const LanguageCode languages[] = {
    {"en", LANG_ENGLISH}, {"de", LANG_GERMAN}, {"fr", LANG_FRENCH}, {"it", LANG_ITALIAN}, {"es", LANG_SPANISH},
};

std::atomic<const LocaleOverride*> localeOverride{nullptr};
std::atomic<const SYSTEMTIME*> timeOverride{nullptr};

// The locale name that governs a category, as the C library resolves it.
const char* EnvironmentLocale(const char* category) {
  // The first non-empty variable wins: LC_ALL overrides the category, and LANG is the fallback. A
  // variable set to empty text counts as unset.
  for (const char* variable : {"LC_ALL", category, "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return "C";
}

struct LocaleName {
  std::string language;   // lower case
  std::string territory;  // upper case
};

// language[_territory][.codeset][@modifier]
LocaleName ParseLocaleName(const char* name) {
  std::string s = name;
  // With neither mark present the search gives npos, which min turns into the full length.
  // "de_AT.UTF-8" is cut to "de_AT", then split into "de" and "AT".
  s.resize(std::min(s.find_first_of(".@"), s.size()));
  const size_t underscore = s.find('_');
  LocaleName result;
  result.language = s.substr(0, underscore);
  if (underscore != std::string::npos) result.territory = s.substr(underscore + 1);
  // The cast matters because tolower and toupper are undefined for negative char values other than
  // EOF.
  for (char& c : result.language) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : result.territory) c = char(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// Expects the lower-case form from ParseLocaleName, so "C.UTF-8" arrives as "c" and counts as
// English. A language outside the table gives LANG_NEUTRAL.
uint32_t PrimaryLanguage(const std::string& language) {
  // An unset or C locale is the English of a fresh system.
  if (language.empty() || language == "c" || language == "posix") return LANG_ENGLISH;
  for (const LanguageCode& entry : languages)
    if (language == entry.code) return entry.primary;
  return LANG_NEUTRAL;
}

struct TimeItems {
  std::string dateOrder;
  std::string dateSeparator;
  std::string timeSeparator;
  std::string timeFormat;
  std::string amText;
  std::string pmText;
};

// When the user's locale is not installed: the usual forms of the languages
// the game knows, otherwise those of the C locale.
TimeItems DefaultTimeItems(const LocaleName& name) {
  // The braces fill TimeItems in member order: date order, date separator, time separator, hour
  // format, morning and afternoon text. English without a territory, which includes the C locale,
  // is treated as US; "en_GB" gets day first and 24 hours.
  switch (PrimaryLanguage(name.language)) {
    case LANG_ENGLISH:
      if (name.territory.empty() || name.territory == "US") return {"0", "/", ":", "0", "AM", "PM"};
      return {"1", "/", ":", "1", "AM", "PM"};
    case LANG_GERMAN:
      return {"1", ".", ":", "1", "", ""};
    case LANG_FRENCH:
    case LANG_ITALIAN:
    case LANG_SPANISH:
      return {"1", "/", ":", "1", "", ""};
    default:
      return {"0", "/", ":", "1", "AM", "PM"};
  }
}

// Walks the conversions of a strftime format: calls field(c) for each
// conversion character and literal(c) for each literal character.
template <class Field, class Literal>
void WalkFormat(const char* format, Field field, Literal literal) {
  for (const char* p = format; *p;) {
    if (*p != '%') {
      literal(*p++);
      continue;
    }
    // The test of *p in the loop below must come before strchr, which also finds the terminating
    // NUL and would let the scan run past the end.
    ++p;
    while (*p && std::strchr("EO-_0^#", *p)) ++p;  // modifiers and flags
    // A '%' with no conversion after it ends the walk. "%%" is reported to field as '%', not to
    // literal.
    if (!*p) break;
    field(*p++);
  }
}

// Reduces a date format to the order of its fields and the text between the first two. "%d.%m.%Y"
// gives order "DMY", hence "1", and separator ".". Conversions other than day, month and year
// leave the order unchanged.
void ParseDateFormat(const char* format, TimeItems* items) {
  std::string order;
  std::string separator;
  WalkFormat(
      format,
      [&](char c) {
        switch (c) {
          case 'd': case 'e': order += 'D'; break;
          case 'm': order += 'M'; break;
          case 'y': case 'Y': order += 'Y'; break;
          // A composite conversion stands for the whole date, so it sets order and separator
          // together, and only if no field came before it. With three letters in the order, later
          // literals are not collected.
          case 'D': if (order.empty()) { order = "MDY"; separator = "/"; } break;  // %m/%d/%y
          case 'F': if (order.empty()) { order = "YMD"; separator = "-"; } break;  // %Y-%m-%d
          default: break;
        }
      },
      [&](char c) {
        // Exactly one field seen means this literal stands between the first and second, the one
        // place the separator is taken from.
        if (order.size() == 1) separator += c;
      });
  // Only the first field decides; a format without any date field counts as month first.
  items->dateOrder = order.empty() || order[0] == 'M' ? "0" : order[0] == 'D' ? "1" : "2";
  items->dateSeparator = separator.empty() ? "/" : separator;
}

// Finds the hour conversion and the literal text right after it. "%H:%M:%S" gives "1" and ":",
// while "%I:%M:%S %p" gives "0" and ":".
void ParseTimeFormat(const char* format, TimeItems* items) {
  bool hourSeen = false;
  bool collecting = false;
  bool twelveHour = false;
  std::string separator;
  WalkFormat(
      format,
      [&](char c) {
        // Any conversion ends the separator, so the second colon of "%H:%M:%S" is not added to the
        // first.
        collecting = false;
        if (hourSeen) return;
        if (c == 'H' || c == 'k' || c == 'I' || c == 'l') {
          hourSeen = collecting = true;
          twelveHour = c == 'I' || c == 'l';
        } else if (c == 'T' || c == 'R' || c == 'r') {
          // These conversions contain the whole time, so no literal separator can follow the hour
          // and the colon is supplied here. Only %r is a 12-hour form.
          hourSeen = true;
          twelveHour = c == 'r';
          separator = ":";
        }
      },
      [&](char c) {
        if (collecting) separator += c;
      });
  items->timeFormat = twelveHour ? "0" : "1";
  items->timeSeparator = separator.empty() ? ":" : separator;
}

// Valid UTF-8 becomes Latin-1 (code points above 0xff as '?'); other text
// is taken to be 8-bit already.
std::string ToLatin1(const char* text) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
    // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot start a
    // sequence.
    int follow = *p < 0x80 ? 0 : (*p & 0xe0) == 0xc0 ? 1 : (*p & 0xf0) == 0xe0 ? 2 : (*p & 0xf8) == 0xf0 ? 3 : -1;
    // One malformed sequence makes the function return the whole input unchanged, dropping what
    // was already converted, so the result does not mix encodings.
    if (follow < 0) return text;
    // The mask keeps the lead byte's payload: 0x1f, 0x0f or 0x07 for one, two or three following
    // bytes. For C3 A9, 0xc3 gives 3, and (3 << 6) | 0x29 is 0xe9.
    uint32_t code = follow == 0 ? *p : *p & (0x3f >> follow);
    for (int i = 1; i <= follow; ++i) {
      // The terminating NUL fails this test too, so a sequence cut short at the end is not read
      // past it.
      if ((p[i] & 0xc0) != 0x80) return text;
      code = (code << 6) | (p[i] & 0x3f);
    }
    out += code <= 0xff ? char(code) : '?';
    p += follow + 1;
  }
  return out;
}

TimeItems HostTimeItems() {
  // The empty name makes newlocale follow the environment. The separate locale object leaves the
  // process's global locale untouched; null means the locale could not be opened.
  locale_t locale = newlocale(LC_TIME_MASK, "", locale_t(nullptr));
  if (!locale) return DefaultTimeItems(ParseLocaleName(EnvironmentLocale("LC_TIME")));
  TimeItems items;
  ParseDateFormat(nl_langinfo_l(D_FMT, locale), &items);
  ParseTimeFormat(nl_langinfo_l(T_FMT, locale), &items);
  // The separators were gathered byte by byte, so they are converted only now that multi-byte
  // characters are complete.
  items.dateSeparator = ToLatin1(items.dateSeparator.c_str());
  items.timeSeparator = ToLatin1(items.timeSeparator.c_str());
  items.amText = ToLatin1(nl_langinfo_l(AM_STR, locale));
  items.pmText = ToLatin1(nl_langinfo_l(PM_STR, locale));
  // nl_langinfo_l's texts may not be used after this call; by now everything needed has been
  // copied into strings.
  freelocale(locale);
  return items;
}

bool ItemText(uint32_t item, std::string* text) {
  TimeItems items;
  // The pointer is loaded once, so the items all come from one record even if another thread
  // changes the override meanwhile.
  if (const LocaleOverride* o = localeOverride.load()) {
    // Null texts become empty ones, since a std::string must not be built from a null pointer.
    auto s = [](const char* t) { return std::string(t ? t : ""); };
    items = {s(o->dateOrder), s(o->dateSeparator), s(o->timeSeparator), s(o->timeFormat), s(o->amText),
             s(o->pmText)};
  } else {
    items = HostTimeItems();
  }
  switch (item) {
    case LOCALE_IDATE: *text = items.dateOrder; return true;
    case LOCALE_SDATE: *text = items.dateSeparator; return true;
    case LOCALE_STIME: *text = items.timeSeparator; return true;
    case LOCALE_ITIME: *text = items.timeFormat; return true;
    case LOCALE_S1159: *text = items.amText; return true;
    case LOCALE_S2359: *text = items.pmText; return true;
    default: return false;
  }
}

}  // namespace

LCID GetUserDefaultLCID() {
  if (const LocaleOverride* o = localeOverride.load()) return o->lcid;
  // A German locale gives 0x400 | 0x07 = 0x407. An override's id is returned as it stands.
  return SUBLANG_DEFAULT | PrimaryLanguage(ParseLocaleName(EnvironmentLocale("LC_MESSAGES")).language);
}

int GetLocaleInfoA(LCID, uint32_t item, char* data, int capacity) {
  std::string text;
  if (!ItemText(item, &text)) return 0;
  // The NUL is counted, so "/" needs 2. The size query comes before the check of data, which may
  // then be null. A short buffer is left untouched, with no partial copy.
  const int needed = int(text.size()) + 1;
  if (capacity == 0) return needed;
  if (!data || capacity < needed) return 0;
  std::memcpy(data, text.c_str(), size_t(needed));
  return needed;
}

void GetLocalTime(SYSTEMTIME* time) {
  if (const SYSTEMTIME* fixed = timeOverride.load()) {
    *time = *fixed;
    return;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // localtime_r fills this local record, so threads do not share the static buffer that localtime
  // uses.
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // tm counts years from 1900 and months from 0, so 100 and 0 become 2000 and 1. The weekday
  // already starts with Sunday as 0 in both forms.
  time->wYear = uint16_t(local.tm_year + 1900);
  time->wMonth = uint16_t(local.tm_mon + 1);
  time->wDayOfWeek = uint16_t(local.tm_wday);
  time->wDay = uint16_t(local.tm_mday);
  time->wHour = uint16_t(local.tm_hour);
  time->wMinute = uint16_t(local.tm_min);
  time->wSecond = uint16_t(std::min(local.tm_sec, 59));  // no leap second
  // Division truncates, so 999999999 ns gives 999 and the value stays below 1000.
  time->wMilliseconds = uint16_t(now.tv_nsec / 1000000);
}

// Only the pointer is stored, so a later change to the record shows in the next query.
void SetLocaleOverride(const LocaleOverride* locale) { localeOverride.store(locale); }
void SetLocalTimeOverride(const SYSTEMTIME* time) { timeOverride.store(time); }

}  // namespace host
