/*
 * Checks number, date and time formatting, locale and processor detection, and small text helpers
 * by comparing exact text, byte counts and untouched guard cells. Locale values pass from an
 * override or the POSIX environment through the host layer into InitLocaleServices, which keeps
 * them for the formatters until it runs again. Overrides, environment variables and KernelVectors
 * are shared by the whole process, so the fixtures put them back after each test.
 */
#include "platform/clock_locale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/cpu.h"
#include "host/locale.h"
#include "platform/startup_services.h"

namespace {

// Fills output buffers before a call; a cell that still holds it afterwards was not written.
constexpr char16_t kSentinel = 0xAAAA;

std::u16string Text(const char16_t* text) { return text; }

// ---- FormatNumber ----------------------------------------------------------------

struct NumberCase {
  const char* name;
  // Bits as the cases use them: 0x01 signed, 0x02 hexadecimal, 0x04 fill the decimals, 0x08 zero
  // padding, 0x10 blank padding, 0x20 plus sign (needs 0x01), 0x40 write a NUL, 0x80 thousands
  // separators.
  uint32_t flags;
  // The most digits written after the comma. Further digits are cut, not rounded: 10 / 3 with 4
  // decimals gives 3,3333.
  uint32_t decimals;
  // Counts integer digits only, without sign or separators: -5 zero padded to width 3 gives -005.
  // A number with more digits keeps its leading ones, so 12345 at width 3 gives 123.
  uint32_t width;
  // The value is divided by this before it is written, and 0 acts as 1. With 1 no comma appears
  // unless flag 0x04 asks for filled decimals.
  uint32_t divisor;
  uint32_t value;
  const char16_t* expected;
};

// Without flag 0x04 the decimals stop once the remainder is zero, but at least one is written: 8 /
// 2 gives 4,0 and with the flag 4,00. Padding stops at 17 digits even for width 20. The divisor
// 0xffffffff leaves a remainder of 0xfffffffe, and ten times that needs more than 32 bits, so a
// 32-bit product would give wrong decimals.
const NumberCase numberCases[] = {
    // Plain and padded integers.
    {"plain", 0x40, 0, 10, 1, 4294967295u, u"4294967295"},
    {"zero", 0x40, 0, 10, 1, 0, u"0"},
    {"zero width still one digit", 0x40, 0, 0, 1, 0, u"0"},
    {"width keeps leading digits", 0x40, 0, 3, 1, 12345, u"123"},
    {"zero padded", 0x48, 0, 4, 1, 7, u"0007"},
    {"blank padded", 0x50, 0, 5, 1, 42, u"   42"},
    {"zero pad wins over blank", 0x58, 0, 5, 1, 42, u"00042"},
    {"pad no wider than the run", 0x48, 0, 20, 1, 1, u"00000000000000001"},
    // Signs.
    {"signed negative padded", 0x49, 0, 3, 1, uint32_t(-5), u"-005"},
    {"blank pad after the sign", 0x51, 0, 5, 1, uint32_t(-42), u"-   42"},
    {"signed minus one", 0x41, 0, 10, 1, 0xffffffffu, u"-1"},
    {"signed most negative", 0x41, 0, 10, 1, 0x80000000u, u"-2147483648"},
    {"unsigned ignores the sign bit", 0x40, 0, 10, 1, 0x80000000u, u"2147483648"},
    {"plus sign", 0x61, 0, 10, 1, 5, u"+5"},
    {"plus sign on zero", 0x61, 0, 10, 1, 0, u"+0"},
    {"plus needs signed", 0x60, 0, 10, 1, 5, u"5"},
    // Thousands separators: every group of three.
    {"separators 1234567", 0xc0, 0, 10, 1, 1234567, u"1.234.567"},
    {"separators largest", 0xc0, 0, 10, 1, 4294967295u, u"4.294.967.295"},
    {"separator 1234", 0xc0, 0, 10, 1, 1234, u"1.234"},
    {"no separator below 1000", 0xc0, 0, 10, 1, 999, u"999"},
    {"separators over the kept digits", 0xc0, 0, 5, 1, 1234567, u"12.345"},
    {"separators with zero padding", 0xc8, 0, 6, 1, 1234, u"001.234"},
    {"separators with sign", 0xc1, 0, 10, 1, uint32_t(-1234567), u"-1.234.567"},
    // Divisors and decimals.
    {"half", 0x40, 2, 10, 2, 7, u"3,5"},
    {"exact half stops at the first zero", 0x40, 2, 10, 2, 8, u"4,0"},
    {"exact half filled", 0x44, 2, 10, 2, 8, u"4,00"},
    {"divisor one filled", 0x44, 2, 10, 1, 5, u"5,00"},
    {"divisor one without fill", 0x40, 2, 10, 1, 5, u"5"},
    {"divisor one, fill, no decimals", 0x44, 0, 10, 1, 5, u"5,"},
    {"thirds cut at the decimals", 0x40, 4, 10, 3, 10, u"3,3333"},
    {"eighth", 0x40, 3, 10, 8, 1, u"0,125"},
    {"eighth filled", 0x44, 5, 10, 8, 1, u"0,12500"},
    {"signed with decimals", 0x41, 1, 10, 2, uint32_t(-7), u"-3,5"},
    {"remainder times ten past 32 bits", 0x40, 3, 10, 0xffffffffu, 0xfffffffeu, u"0,999"},
    {"zero divisor counts as one", 0x40, 2, 10, 0, 7, u"7"},
    // Hexadecimal.
    {"hex zero", 0x42, 0, 10, 1, 0, u"0x00"},
    {"hex one byte", 0x42, 0, 10, 1, 5, u"0x05"},
    {"hex two bytes", 0x42, 0, 10, 1, 0x1234, u"0x1234"},
    {"hex inner zero byte kept", 0x42, 0, 10, 1, 0x10000, u"0x010000"},
    {"hex four bytes upper case", 0x42, 0, 10, 1, 0xdeadbeef, u"0xDEADBEEF"},
    {"hex ignores sign, width, pad, decimals", 0x5f, 3, 2, 7, 0xfffffff0u, u"0xFFFFFFF0"},
    {"hex with separators flag", 0xc2, 0, 10, 1, 0x123456, u"0x123456"},
};

class FormatNumberCase : public ::testing::TestWithParam<NumberCase> {};

TEST_P(FormatNumberCase, WritesTheExpectedText) {
  const NumberCase& c = GetParam();
  std::vector<char16_t> out(64, kSentinel);
  const uint32_t bytes = FormatNumber(c.flags, c.decimals, c.width, c.divisor, NumberValue{c.value}, out.data());
  const size_t length = std::char_traits<char16_t>::length(c.expected);
  // The result counts bytes, two per char16_t, and leaves out the NUL.
  EXPECT_EQ(bytes, 2 * length);
  EXPECT_EQ(std::u16string(out.data(), length), std::u16string(c.expected));
  EXPECT_EQ(out[length], char16_t(0));  // flag 0x40: the NUL, not counted
  // The cell after the NUL must keep the sentinel, which catches a write one unit too far.
  EXPECT_EQ(out[length + 1], kSentinel);
}

INSTANTIATE_TEST_SUITE_P(Flags, FormatNumberCase, ::testing::ValuesIn(numberCases),
                         [](const ::testing::TestParamInfo<NumberCase>& info) {
                           // GoogleTest allows only letters, digits and underscores in a parameter
                           // name, so other characters become underscores: "zero padded" turns
                           // into zero_padded. Names must also stay distinct after this change.
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST(FormatNumber, WithoutTerminateFlagWritesNoNul) {
  char16_t out[8] = {kSentinel, kSentinel, kSentinel, kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};
  // Flag 0x08 without 0x40: 42 at width 3 becomes 042, which is 6 bytes, and the fourth cell stays
  // untouched.
  EXPECT_EQ(FormatNumber(0x08, 0, 3, 1, NumberValue{42}, out), 6u);
  EXPECT_EQ(std::u16string(out, 3), u"042");
  EXPECT_EQ(out[3], kSentinel);
  EXPECT_EQ(KernelVectors.FormatNumber, &FormatNumber);
}

// ---- Locale: date and time texts -----------------------------------------------------

const host::LocaleOverride german24 = {0x0407, "1", ".", ":", "1", "", ""};
const host::LocaleOverride english12 = {0x0409, "0", "/", ":", "0", "AM", "PM"};
// An order text that starts with neither 0 nor 1 tests the year-first fallback, and the ten-letter
// separator tests the cut at seven characters.
const host::LocaleOverride longTexts = {0x0411, "2x", "abcdefghij", "::", "1", "morning-long", "evening"};

class LocaleTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Both overrides must be cleared before InitLocaleServices runs, or it would read the test's
    // values again and leave them for later tests.
    host::SetLocaleOverride(nullptr);
    host::SetLocalTimeOverride(nullptr);
    InitLocaleServices();
  }
  // Setting the override alone does not change the formatters; InitLocaleServices has to follow,
  // because they work from the values it read.
  static void Use(const host::LocaleOverride& locale) {
    host::SetLocaleOverride(&locale);
    InitLocaleServices();
  }
  static std::u16string Date(uint32_t year, uint32_t month, uint32_t day) {
    char16_t out[64];
    const uint32_t bytes = FormatDate(year, month, day, out);
    // Ties the returned byte count to the NUL-terminated text, so each caller checks both at once.
    EXPECT_EQ(bytes, 2 * std::char_traits<char16_t>::length(out));
    return out;
  }
  static std::u16string Time(uint32_t hour, uint32_t minute) {
    char16_t out[64];
    const uint32_t bytes = FormatTime(hour, minute, out);
    EXPECT_EQ(bytes, 2 * std::char_traits<char16_t>::length(out));
    return out;
  }
};

TEST_F(LocaleTest, DayMonthYearWith24Hours) {
  Use(german24);
  EXPECT_EQ(Date(2024, 3, 7), u"7.3.2024");
  EXPECT_EQ(Date(1999, 12, 31), u"31.12.1999");
  EXPECT_EQ(Time(9, 5), u"09:05");
  EXPECT_EQ(Time(0, 0), u"00:00");
  EXPECT_EQ(Time(23, 59), u"23:59");
  EXPECT_EQ(Time(125, 7), u"125:07");  // elapsed play time keeps every hour digit
  EXPECT_EQ(GetUserCountryCode(), 49u);
}

TEST_F(LocaleTest, MonthDayYearWith12Hours) {
  Use(english12);
  EXPECT_EQ(Date(2024, 3, 7), u"3/7/2024");
  EXPECT_EQ(Time(0, 5), u"0:05AM");
  EXPECT_EQ(Time(11, 59), u"11:59AM");
  // The 12-hour form writes the hour modulo 12 without a leading zero, so noon is 0:00PM and 13:30
  // is 1:30PM. Minutes keep two digits.
  EXPECT_EQ(Time(12, 0), u"0:00PM");
  EXPECT_EQ(Time(13, 30), u"1:30PM");
  EXPECT_EQ(GetUserCountryCode(), 44u);
}

TEST_F(LocaleTest, OtherOrdersAreYearFirstAndLongTextsKeepSeven) {
  Use(longTexts);
  // The separator abcdefghij is cut to abcdefg at both places. The time separator "::" is short
  // enough to stay whole.
  EXPECT_EQ(Date(2024, 3, 7), u"2024abcdefg3abcdefg7");
  EXPECT_EQ(Time(8, 1), u"08::01");
  EXPECT_EQ(GetUserCountryCode(), 0u);
}

TEST_F(LocaleTest, ValuesAreReadOnceAtStart) {
  Use(german24);
  host::SetLocaleOverride(&english12);  // a later change of the user's settings
  EXPECT_EQ(Date(2024, 3, 7), u"7.3.2024");
  EXPECT_EQ(Time(13, 30), u"13:30");
}

TEST_F(LocaleTest, CurrentDateAndTimeComeFromTheLocalClock) {
  Use(german24);
  // SYSTEMTIME holds the day of the week between month and day: here 2 is Tuesday and 31 is the
  // day of the month.
  const host::SYSTEMTIME fixed = {2024, 12, 2, 31, 23, 59, 58, 500};
  host::SetLocalTimeOverride(&fixed);
  char16_t out[64];
  // Ten characters at two bytes each; the NUL is not counted.
  EXPECT_EQ(FormatCurrentDate(out), 20u);
  EXPECT_EQ(Text(out), u"31.12.2024");
  EXPECT_EQ(FormatCurrentTime(out), 10u);
  EXPECT_EQ(Text(out), u"23:59");
  // Year, month and day sit in descending order of weight, so a later date is also a larger
  // number. The packed time puts hour, minute and second in the same places.
  EXPECT_EQ(GetPackedDate(), (2024u << 16) | (12u << 8) | 31u);
  EXPECT_EQ(GetPackedTime(), (23u << 16) | (59u << 8) | 58u);

  // With the real clock only ranges can be checked, and the first one needs a machine whose clock
  // stands in 2024 or later.
  host::SetLocalTimeOverride(nullptr);
  const uint32_t date = GetPackedDate();
  EXPECT_GE(date >> 16, 2024u);
  EXPECT_GE((date >> 8) & 0xff, 1u);
  EXPECT_LE((date >> 8) & 0xff, 12u);
  EXPECT_LT(GetPackedTime() >> 16, 24u);
}

TEST_F(LocaleTest, CountryCodeFromThePrimaryLanguage) {
  const struct {
    host::LCID lcid;
    uint32_t code;
  } cases[] = {{0x0409, 44}, {0x0809, 44}, {0x0407, 49}, {0x0807, 49}, {0x040c, 33},
               {0x0410, 39}, {0x0c0a, 34}, {0x0413, 0},  {0x0109, 0}};
  for (const auto& c : cases) {
    const host::LocaleOverride locale = {c.lcid, "1", ".", ":", "1", "", ""};
    host::SetLocaleOverride(&locale);
    // InitLocaleServices is not called here, so the country code follows the host locale at the
    // time of the call, unlike the date and time texts.
    EXPECT_EQ(GetUserCountryCode(), c.code) << std::hex << c.lcid;
    // Cleared before the loop's own locale goes out of scope, since the host was given its
    // address.
    host::SetLocaleOverride(nullptr);
  }
}

TEST_F(LocaleTest, InitFillsTheClockSlots) {
  // Emptied first, so the pointers found below can only come from this call.
  KernelVectors.ClockVectors = {};
  InitLocaleServices();
  const ClockVectorTable& v = KernelVectors.ClockVectors;
  EXPECT_EQ(v.FormatDate, &FormatDate);
  EXPECT_EQ(v.FormatCurrentTime, &FormatCurrentTime);
  EXPECT_EQ(v.GetComputerNameText, &GetComputerNameText);
  EXPECT_EQ(v.DetectCpuFeatures, &DetectCpuFeatures);
}

// ---- The host's own locale, from the POSIX environment ------------------------------

class HostLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      // The value is copied before unsetenv, because the pointer from getenv may not survive a
      // change of the environment. nullopt keeps "not set" apart from "set to nothing".
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    // saved_ runs parallel to kVariables, so the same index restores the same variable.
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) setenv(kVariables[i], saved_[i]->c_str(), 1);
      else unsetenv(kVariables[i]);
    }
  }
  static std::string Item(uint32_t item) {
    char text[64];
    // A failed query returns a text that no expected value equals, so the comparison fails
    // visibly.
    return host::GetLocaleInfoA(host::GetUserDefaultLCID(), item, text, sizeof text) > 0 ? text : "<failed>";
  }
  static constexpr const char* kVariables[] = {"LC_ALL", "LC_MESSAGES", "LC_TIME", "LANG"};
  std::vector<std::optional<std::string>> saved_;
};

// Installed or not (then the usual forms stand in), each locale answers alike.
TEST_F(HostLocaleTest, ItemsFollowTheEnvironment) {
  // The "C" locale answers with the English id and month-first order but a 24-hour clock, while
  // en_US has the 12-hour one.
  const struct {
    const char* locale;
    host::LCID lcid;
    const char* order;
    const char* dateSeparator;
    const char* clock24;
  } cases[] = {
      {"C", 0x0409, "0", "/", "1"},
      {"de_DE.UTF-8", 0x0407, "1", ".", "1"},
      {"en_US.UTF-8", 0x0409, "0", "/", "0"},
      {"fr_FR.UTF-8", 0x040c, "1", "/", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // LC_ALL outranks the category variables and LANG, so setting it alone decides every item
    // queried here.
    setenv("LC_ALL", c.locale, 1);
    EXPECT_EQ(host::GetUserDefaultLCID(), c.lcid);
    EXPECT_EQ(Item(host::LOCALE_IDATE), c.order);
    EXPECT_EQ(Item(host::LOCALE_SDATE), c.dateSeparator);
    EXPECT_EQ(Item(host::LOCALE_ITIME), c.clock24);
    EXPECT_EQ(Item(host::LOCALE_STIME), ":");
  }
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(Item(host::LOCALE_S1159), "AM");
  EXPECT_EQ(Item(host::LOCALE_S2359), "PM");
}

TEST_F(HostLocaleTest, LanguageComesFromTheMessagesCategory) {
  // Each step sets a stronger variable while the weaker ones stay set: LC_MESSAGES beats LANG, and
  // LC_ALL beats both. The it_IT step also shows that a name without a character set is
  // understood.
  setenv("LANG", "fr_FR.UTF-8", 1);
  EXPECT_EQ(host::GetUserDefaultLCID(), 0x040cu);
  setenv("LC_MESSAGES", "de_DE.UTF-8", 1);
  EXPECT_EQ(host::GetUserDefaultLCID(), 0x0407u);
  setenv("LC_ALL", "it_IT", 1);
  EXPECT_EQ(host::GetUserDefaultLCID(), 0x0410u);
  setenv("LC_ALL", "nl_NL.UTF-8", 1);
  EXPECT_EQ(GetUserCountryCode(), 0u);
}

TEST_F(HostLocaleTest, LocaleInfoReportsSizeAndRefusesShortBuffers) {
  setenv("LC_ALL", "C", 1);
  char text[2] = {'x', 'x'};
  // A size of 0 asks for the space needed: "AM" and its NUL make 3. The two-byte buffer below is
  // therefore refused with 0 and left as it was.
  EXPECT_EQ(host::GetLocaleInfoA(0, host::LOCALE_S1159, nullptr, 0), 3);
  EXPECT_EQ(host::GetLocaleInfoA(0, host::LOCALE_S1159, text, 2), 0);
  EXPECT_EQ(text[0], 'x');
  EXPECT_EQ(host::GetLocaleInfoA(0, 0x9999, text, 2), 0);
}

// ---- Processor features --------------------------------------------------------------

class CpuFeatureTest : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv("VOSTRAK_HOST_CPU_FEATURES");
    host::ClearStandardFeatureOverride();
    DetectCpuFeatures();
  }
};

TEST_F(CpuFeatureTest, EnvironmentStandsInForTheProcessor) {
  const struct {
    const char* edx;
    uint32_t features;
  } cases[] = {{"0", 0}, {"0x800000", CPU_FEATURE_MMX}, {"0x7fffff", 0}, {"4294967295", CPU_FEATURE_MMX}};
  for (const auto& c : cases) {
    setenv("VOSTRAK_HOST_CPU_FEATURES", c.edx, 1);
    // A junk value proves that detection replaces the whole field, also when the result is 0.
    KernelVectors.CpuFeatures = 0xdead;
    DetectCpuFeatures();
    EXPECT_EQ(KernelVectors.CpuFeatures, c.features) << c.edx;
  }
}

TEST_F(CpuFeatureTest, SetterOverridesTheEnvironment) {
  setenv("VOSTRAK_HOST_CPU_FEATURES", "0x800000", 1);
  // An override of 0 counts as set, so it hides the environment's 0x800000 until it is cleared.
  host::SetStandardFeatureOverride(0);
  InitLocaleServices();
  EXPECT_EQ(KernelVectors.CpuFeatures, 0u);  // the program entry stops with ERROR_NO_MMX
  host::ClearStandardFeatureOverride();
  DetectCpuFeatures();
  EXPECT_EQ(KernelVectors.CpuFeatures, CPU_FEATURE_MMX);
}

#if defined(__x86_64__)
TEST_F(CpuFeatureTest, ProcessorReportsMmx) {
  DetectCpuFeatures();
  EXPECT_EQ(KernelVectors.CpuFeatures, CPU_FEATURE_MMX);
}
#endif

// ---- Text helpers ---------------------------------------------------------------------

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(CompareWideNoCase, CaseFoldsAsciiLettersOnly) {
  EXPECT_EQ(CompareWideNoCase(u"abc", u"ABC"), 0);
  EXPECT_EQ(CompareWideNoCase(u"aBc", u"AbC"), 0);
  EXPECT_EQ(CompareWideNoCase(u"", u""), 0);
  // The sign is the reverse of strcmp: a positive result means that the first text sorts before
  // the second.
  EXPECT_GT(CompareWideNoCase(u"ab", u"abc"), 0);  // abc sorts after ab
  EXPECT_LT(CompareWideNoCase(u"abc", u"ab"), 0);
  EXPECT_GT(CompareWideNoCase(u"", u"a"), 0);
  EXPECT_GT(CompareWideNoCase(u"Apple", u"banana"), 0);
  EXPECT_NE(CompareWideNoCase(u"\u00c4", u"\u00e4"), 0);  // beyond ASCII: by code
  // Letters fold to lower case, so the underscore sorts before both A and a.
  EXPECT_GT(CompareWideNoCase(u"_", u"A"), 0);
  EXPECT_GT(CompareWideNoCase(u"_", u"a"), 0);
  EXPECT_EQ(KernelVectors.CompareWideNoCase, &CompareWideNoCase);
}

// A sort needs a consistent order: the characters between Z and a once made
// Z < _ < a < Z.
TEST(CompareWideNoCase, IsAConsistentOrder) {
  // The bracket, underscore and backquote lie between Z and a in ASCII, where mixed folding would
  // break the order. The 13 texts give 2197 triples.
  const char16_t* texts[] = {u"a", u"A", u"_", u"Z", u"z", u"[", u"`", u"ab", u"AB", u"b", u"0", u"\u00e4", u""};
  for (const char16_t* x : texts) {
    for (const char16_t* y : texts) {
      // Only the signs are compared, since the size of the result carries no meaning. Equal pairs
      // must give 0 both ways.
      EXPECT_EQ(Sign(CompareWideNoCase(x, y)), -Sign(CompareWideNoCase(y, x)));
      for (const char16_t* z : texts) {
        // x <= y and y <= z give x <= z ("second not before first").
        if (CompareWideNoCase(x, y) >= 0 && CompareWideNoCase(y, z) >= 0) {
          EXPECT_GE(CompareWideNoCase(x, z), 0);
        }
      }
    }
  }
}

TEST(TextHelpers, CopyWideStringAndZeroMemoryDwords) {
  char16_t out[6] = {kSentinel, kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};
  // Three characters count as 6 bytes without the NUL. The NUL goes to out[3], so out[4] must stay
  // untouched.
  EXPECT_EQ(CopyWideString(out, u"abc"), 6u);
  EXPECT_EQ(Text(out), u"abc");
  EXPECT_EQ(out[4], kSentinel);

  unsigned char bytes[12];
  std::memset(bytes, 0x5a, sizeof bytes);
  // The byte count comes first and is rounded down to whole dwords: 10 / 4 = 2, so bytes 8 and 9
  // keep 0x5a.
  ZeroMemoryDwords(10, bytes);  // two whole dwords
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(bytes[8], 0x5a);
  EXPECT_EQ(bytes[9], 0x5a);
}

TEST(TextHelpers, ComputerNameTextCopiesAllSixtyFourBytes) {
  EXPECT_EQ(Text(ComputerName), u"Computer");  // until the kernel services set it
  // One unit more than the name holds, as a guard cell behind the copy.
  char16_t out[COMPUTER_NAME_UNITS + 1];
  std::fill(std::begin(out), std::end(out), kSentinel);
  GetComputerNameText(out);
  // Compares the whole array, including what follows the NUL, because the copy has a fixed size
  // and does not stop at the end of the text.
  EXPECT_EQ(std::memcmp(out, ComputerName, sizeof ComputerName), 0);
  EXPECT_EQ(out[COMPUTER_NAME_UNITS], kSentinel);
}

}  // namespace
