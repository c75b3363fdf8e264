/*
 * Turns numbers, dates and times into 16-bit text by the user's locale, and answers small system
 * queries such as packed clock values and processor features. InitLocaleServices publishes the
 * routines in KernelVectors.ClockVectors and then fills the shared Locale record, which the date
 * and time routines read. Those routines build their text through a TextWriter and pass each
 * number to FormatNumber, which takes its digits, signs and separators from
 * KernelVectors.NumberFormatTexts. That table is not filled here, so it must be ready before a
 * number is formatted. Until the locale has been read, Locale holds usable defaults.
 */
#include "platform/clock_locale.h"

#include <algorithm>
#include <cstring>

#include "host/cpu.h"
#include "host/locale.h"
#include "platform/startup_services.h"

// The default stands until ReadComputerName in the file services replaces it, and it remains when
// the host cannot name the computer.
char16_t ComputerName[COMPUTER_NAME_UNITS] = u"Computer";

namespace {

constexpr uint32_t LOCALE_TEXT_UNITS = 8;  // 7 characters and a NUL
// Enough for the largest 32-bit value, 4294967295.
constexpr uint32_t MAX_DECIMAL_DIGITS = 10;
constexpr uint32_t THOUSANDS_GROUP = 3;

enum : uint32_t { DATE_ORDER_MDY = 0, DATE_ORDER_DMY = 1 };

// The locale's order, separators and clock form, read once at start-up.
struct LocaleValues {
  // 0 puts the month first and 1 the day; FormatDate takes any other value as year, month, day.
  uint32_t dateOrder = DATE_ORDER_MDY;
  char16_t dateSeparator[LOCALE_TEXT_UNITS] = u"/";
  char16_t timeSeparator[LOCALE_TEXT_UNITS] = u":";
  // Any value but 0 selects the 24-hour form; 0 selects the 12-hour form with amText or pmText
  // behind it.
  uint32_t clock24 = 1;
  char16_t amText[LOCALE_TEXT_UNITS] = u"AM";
  char16_t pmText[LOCALE_TEXT_UNITS] = u"PM";
};
LocaleValues Locale;

// Appends units to a destination the caller sized for the result.
struct TextWriter {
  char16_t* destination;
  // Counts 16-bit units, not bytes, and doubles as the index of the next free unit.
  uint32_t units = 0;

  void Put(char16_t unit) { destination[units++] = unit; }
  void Put(const char16_t* text, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) Put(text[i]);
  }
  void Put(const CountedText& text) { Put(text.text, text.length); }
  void PutText(const char16_t* text) {
    while (*text) Put(*text++);
  }
  // The NUL goes behind the text without being counted, so a later write to the same place
  // replaces it. Five units give a result of 10 bytes with or without the NUL.
  uint32_t Finish(bool terminate) {
    if (terminate) destination[units] = 0;
    return units * 2;
  }
};

// Leading zero bytes are skipped but digits come in pairs: 0x1234 gives 1234, 0x5 gives 05, and 0
// still gives 00 because the lowest byte is always written.
void WriteHex(TextWriter& out, uint32_t value, const NumberFormatTextTable& texts) {
  int top = 3;
  while (top > 0 && ((value >> (top * 8)) & 0xff) == 0) --top;
  out.Put(texts.hexPrefix);
  for (int byte = top; byte >= 0; --byte) {
    const uint32_t bits = (value >> (byte * 8)) & 0xff;
    out.Put(texts.digits.text[bits >> 4]);
    out.Put(texts.digits.text[bits & 0xf]);
  }
  out.Put(texts.hexSuffix);
}

void WriteDecimal(TextWriter& out, uint32_t flags, uint32_t decimals, uint32_t width, uint32_t divisor,
                  uint32_t value, const NumberFormatTextTable& texts) {
  if (flags & FORMAT_SIGNED) {
    if (int32_t(value) < 0) {
      out.Put(texts.minusSign);
      // Negation in unsigned arithmetic also holds for the smallest value: 0x80000000 stays
      // 0x80000000, which is its magnitude 2147483648.
      value = 0u - value;
    } else if (flags & FORMAT_PLUS) {
      out.Put(texts.plusSign);
    }
  }
  if (divisor == 0) divisor = 1;
  uint32_t integer = value / divisor;
  const uint32_t remainder = value % divisor;

  char16_t digits[MAX_DECIMAL_DIGITS];
  uint32_t count = 0;
  // The digits come out lowest first and are reversed below. The do loop makes 0 yield one digit.
  do {
    digits[count++] = texts.digits.text[integer % 10];
    integer /= 10;
  } while (integer);
  std::reverse(digits, digits + count);
  // A longer integer part keeps its leading digits.
  const uint32_t written = std::min(count, std::max(width, 1u));

  // Padding follows the sign, so -5 with width 3 and zero padding becomes -005. It is cut to the
  // length of the ready-made run, whatever the width asks for.
  if (flags & (FORMAT_ZERO_PAD | FORMAT_BLANK_PAD)) {
    const CountedText& run = (flags & FORMAT_ZERO_PAD) ? texts.zeroRun : texts.blankRun;
    const uint32_t padding = width > written ? std::min(width - written, run.length) : 0;
    out.Put(run.text, padding);
  }
  for (uint32_t i = 0; i < written; ++i) {
    // Counts the digits still to come: with 1234567 a separator goes in before i = 1 (6 left) and
    // i = 4 (3 left). Padding units get no separators.
    if ((flags & FORMAT_THOUSANDS) && i > 0 && (written - i) % THOUSANDS_GROUP == 0)
      out.Put(texts.thousandsSeparator);
    out.Put(digits[i]);
  }

  // A divisor above 1 brings the decimal part even when the remainder is 0: 100 with divisor 100
  // and 2 decimals gives 1.0, or 1.00 with FORMAT_ALL_DECIMALS.
  if (!(flags & FORMAT_ALL_DECIMALS) && divisor == 1) return;
  out.Put(texts.decimalSeparator);
  uint32_t done = 0;
  uint64_t rest = remainder;  // rest * 10 needs more than 32 bits for large divisors
  // Long division, one digit a round. The rest stays below the divisor, so each quotient is 0 to 9
  // and a valid index. Digits are cut, not rounded: 2 by 3 with 2 decimals gives 0.66.
  while (done < decimals) {
    rest *= 10;
    out.Put(texts.digits.text[rest / divisor]);
    rest %= divisor;
    ++done;
    if (rest == 0) break;
  }
  if (flags & FORMAT_ALL_DECIMALS)
    for (; done < decimals; ++done) out.Put(texts.digits.text[0]);
}

uint32_t DecimalDigitCount(uint32_t value) {
  uint32_t count = 1;
  for (; value >= 10; value /= 10) ++count;
  return count;
}

// Formats straight into the writer's next free unit, then advances by the returned bytes halved to
// units.
void PutNumber(TextWriter& out, uint32_t flags, uint32_t width, uint32_t value) {
  out.units += FormatNumber(flags, 0, width, 1, NumberValue{value}, out.destination + out.units) / 2;
}

// The leading digits of a locale text as a number.
uint32_t LeadingNumber(const char* text) {
  uint32_t value = 0;
  // Nine digits at most keep the value below 2 to the power of 32. A text that does not start with
  // a digit gives 0.
  for (uint32_t i = 0; i < 9 && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + uint32_t(text[i] - '0');
  return value;
}

// A failed query keeps the default; a longer text keeps its first 7 characters.
bool QueryLocale(host::LCID lcid, uint32_t item, char (&text)[256]) {
  return host::GetLocaleInfoA(lcid, item, text, int(sizeof text)) > 0;
}

void ReadLocaleText(host::LCID lcid, uint32_t item, char16_t (&destination)[LOCALE_TEXT_UNITS]) {
  char text[256];
  if (!QueryLocale(lcid, item, text)) return;
  uint32_t i = 0;
  // The step through unsigned char keeps bytes from 0x80 up at 0x80 to 0xff; a signed char would
  // widen to 0xff80 and above.
  for (; i + 1 < LOCALE_TEXT_UNITS && text[i]; ++i) destination[i] = char16_t(static_cast<unsigned char>(text[i]));
  destination[i] = 0;
}

void ReadLocaleNumber(host::LCID lcid, uint32_t item, uint32_t* destination) {
  char text[256];
  if (QueryLocale(lcid, item, text)) *destination = LeadingNumber(text);
}

void ReadLocaleValues() {
  // Starts from the defaults again, so a query that fails on a repeated call does not leave an
  // older locale's value behind.
  Locale = LocaleValues{};
  const host::LCID lcid = host::GetUserDefaultLCID();
  ReadLocaleNumber(lcid, host::LOCALE_IDATE, &Locale.dateOrder);
  ReadLocaleText(lcid, host::LOCALE_SDATE, Locale.dateSeparator);
  ReadLocaleText(lcid, host::LOCALE_STIME, Locale.timeSeparator);
  ReadLocaleNumber(lcid, host::LOCALE_ITIME, &Locale.clock24);
  ReadLocaleText(lcid, host::LOCALE_S1159, Locale.amText);
  ReadLocaleText(lcid, host::LOCALE_S2359, Locale.pmText);
}

host::SYSTEMTIME LocalTime() {
  host::SYSTEMTIME now{};
  host::GetLocalTime(&now);
  return now;
}

}  // namespace

uint32_t FormatNumber(uint32_t flags, uint32_t decimals, uint32_t width, uint32_t divisor, NumberValue value,
                      char16_t* destination) {
  const NumberFormatTextTable& texts = KernelVectors.NumberFormatTexts;
  TextWriter out{destination};
  if (flags & FORMAT_HEX) WriteHex(out, value.bits, texts);
  else WriteDecimal(out, flags, decimals, width, divisor, value.bits, texts);
  return out.Finish(flags & FORMAT_TERMINATE);
}

uint32_t FormatDate(uint32_t year, uint32_t month, uint32_t day, char16_t* destination) {
  const uint32_t mdy[3] = {month, day, year};
  const uint32_t dmy[3] = {day, month, year};
  const uint32_t ymd[3] = {year, month, day};
  const uint32_t* fields = Locale.dateOrder == DATE_ORDER_MDY   ? mdy
                           : Locale.dateOrder == DATE_ORDER_DMY ? dmy
                                                                : ymd;
  TextWriter out{destination};
  for (uint32_t i = 0; i < 3; ++i) {
    if (i > 0) out.PutText(Locale.dateSeparator);
    // Width 10 lets all digits through and, without a padding flag, adds nothing. The NUL written
    // after each field is overwritten by the next separator.
    PutNumber(out, FORMAT_TERMINATE, 10, fields[i]);
  }
  return out.Finish(true);
}

uint32_t FormatCurrentDate(char16_t* destination) {
  // One clock reading supplies all three fields, so they cannot come from both sides of midnight.
  const host::SYSTEMTIME now = LocalTime();
  return FormatDate(now.wYear, now.wMonth, now.wDay, destination);
}

uint32_t GetPackedDate() {
  const host::SYSTEMTIME now = LocalTime();
  return (uint32_t(now.wYear) << 16) | (uint32_t(now.wMonth) << 8) | now.wDay;
}

uint32_t FormatTime(uint32_t hour, uint32_t minute, char16_t* destination) {
  TextWriter out{destination};
  if (Locale.clock24) {
    // The width grows with the hour because FormatNumber would cut a longer number to its leading
    // digits: 7 becomes 07, and 123 keeps its three digits.
    PutNumber(out, FORMAT_ZERO_PAD, std::max(2u, DecimalDigitCount(hour)), hour);
    out.PutText(Locale.timeSeparator);
    PutNumber(out, FORMAT_ZERO_PAD, 2, minute);
  } else {
    const bool morning = hour < 12;
    PutNumber(out, 0, 10, morning ? hour : hour - 12);
    out.PutText(Locale.timeSeparator);
    PutNumber(out, FORMAT_ZERO_PAD, 2, minute);
    // The text follows the minutes without a blank, as in 9:05AM.
    out.PutText(morning ? Locale.amText : Locale.pmText);
  }
  return out.Finish(true);
}

uint32_t FormatCurrentTime(char16_t* destination) {
  const host::SYSTEMTIME now = LocalTime();
  return FormatTime(now.wHour, now.wMinute, destination);
}

uint32_t GetPackedTime() {
  const host::SYSTEMTIME now = LocalTime();
  // The larger unit lies higher, so packed times of one day compare in clock order. 13:05:09 gives
  // 0x000d0509.
  return (uint32_t(now.wHour) << 16) | (uint32_t(now.wMinute) << 8) | now.wSecond;
}

uint32_t GetUserCountryCode() {
  constexpr uint32_t PRIMARY_LANGUAGE_MASK = 0x1ff;
  // Regional variants differ in the higher bits: 0x0407 and 0x0807 both reduce to 0x07 and give
  // 49.
  switch (host::GetUserDefaultLCID() & PRIMARY_LANGUAGE_MASK) {
    case 0x09: return 44;  // English
    case 0x07: return 49;  // German
    case 0x0c: return 33;  // French
    case 0x10: return 39;  // Italian
    case 0x0a: return 34;  // Spanish
    default: return 0;
  }
}

// Copies the whole array however short the name is, so the destination needs room for all 32
// units.
void GetComputerNameText(char16_t* destination) { std::memcpy(destination, ComputerName, sizeof ComputerName); }

void DetectCpuFeatures() {
  const host::CpuidRegisters features = host::Cpuid(host::CPUID_STANDARD_FEATURES);
  KernelVectors.CpuFeatures = (features.edx & host::CPUID_EDX_MMX) ? CPU_FEATURE_MMX : 0;
}

int CompareWideNoCase(const char16_t* first, const char16_t* second) {
  // Folding every ASCII capital (not only where the two differ in case) keeps
  // the order transitive, so sorts with it are well defined.
  auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
  for (;; ++first, ++second) {
    const char16_t a = fold(*first);
    const char16_t b = fold(*second);
    // The sign is the reverse of strcmp: "a" against "b" gives 98 - 97 = 1. At the end of the
    // shorter text its NUL counts as 0, which puts the longer text after it.
    if (a != b) return int(b) - int(a);
    if (a == 0) return 0;
  }
}

uint32_t CopyWideString(char16_t* destination, const char16_t* source) {
  uint32_t units = 0;
  while ((destination[units] = source[units]) != 0) ++units;
  return units * 2;
}

// Rounds the size down to whole dwords: a size of 10 clears 8 bytes and leaves the last 2 alone.
void ZeroMemoryDwords(uint32_t size, void* address) { std::memset(address, 0, size & ~3u); }

void InitLocaleServices() {
  DetectCpuFeatures();
  KernelVectors.ClockVectors = {.FormatDate = FormatDate,
                                .FormatCurrentDate = FormatCurrentDate,
                                .GetPackedDate = GetPackedDate,
                                .FormatTime = FormatTime,
                                .FormatCurrentTime = FormatCurrentTime,
                                .GetPackedTime = GetPackedTime,
                                .GetUserCountryCode = GetUserCountryCode,
                                .GetComputerNameText = GetComputerNameText,
                                .DetectCpuFeatures = DetectCpuFeatures};
  ReadLocaleValues();
}
