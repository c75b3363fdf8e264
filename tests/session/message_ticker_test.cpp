/*
 * Checks the on-screen message ticker: adding lines, listing them newest first, expiry by age and
 * the drop of the oldest. A line is stamped with TickerClock when it is added, and each read
 * through GetRecentTickerMessages moves that clock on by one, so reading is what makes lines age.
 * The tests therefore control time by the number of reads or by setting the clock directly. The
 * fixture points the global line storage at its own buffer and resets the ticker before and after
 * each test.
 */
#include "session/message_ticker.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class TickerTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = TickerMessages;
    TickerMessages = lines_;
    ResetTicker();
  }
  void TearDown() override {
    ResetTicker();
    TickerMessages = saved_;
  }
  static std::u16string Line(const RecentTickerMessages& recent, uint32_t i) { return recent.Lines[i]; }
  static void Add(const std::u16string& text) { AddTickerMessage(text.c_str()); }
  // Gives one digit only, so it serves for 0 to 9.
  static std::u16string Number(int i) { return u"m" + std::u16string(1, char16_t(u'0' + i)); }

  char16_t lines_[TICKER_LINES][TICKER_LINE_UNITS] = {};
  char16_t (*saved_)[TICKER_LINE_UNITS] = nullptr;
};

TEST_F(TickerTest, ClockStartsAtOneSoAFirstLineShows) {
  EXPECT_EQ(TickerClock, 1u);
  Add(u"first");
  EXPECT_EQ(TickerStamps[TICKER_LINES - 1], 1u);  // the last of the equal empty slots
  const RecentTickerMessages recent = GetRecentTickerMessages(8);
  ASSERT_EQ(recent.Count, 1u);
  EXPECT_EQ(Line(recent, 0), u"first");
  EXPECT_EQ(TickerClock, 2u);
}

TEST_F(TickerTest, NinthMessageReplacesTheOldest) {
  for (int i = 0; i < 9; ++i) {
    Add(Number(i));
    (void)GetRecentTickerMessages(8);  // one read between adds: distinct stamps
  }
  const RecentTickerMessages recent = GetRecentTickerMessages(8);
  ASSERT_EQ(recent.Count, 8u);
  // The newest line comes first: m8 at index 0 down to m1 at index 7, with m0 replaced.
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(Line(recent, i), Number(8 - int(i)));
}

TEST_F(TickerTest, MaxListsTheNewestAndForgetsTheRest) {
  for (int i = 0; i < 5; ++i) {
    Add(Number(i));
    // Moves the clock by hand because a read would do more than give distinct stamps: it could
    // also forget lines.
    TickerClock += 1;
  }
  RecentTickerMessages recent = GetRecentTickerMessages(3);
  ASSERT_EQ(recent.Count, 3u);
  EXPECT_EQ(Line(recent, 0), u"m4");
  EXPECT_EQ(Line(recent, 2), u"m2");
  recent = GetRecentTickerMessages(8);
  EXPECT_EQ(recent.Count, 3u);  // m1 and m0 were forgotten
  recent = GetRecentTickerMessages(0);
  EXPECT_EQ(recent.Count, 0u);
  EXPECT_EQ(GetRecentTickerMessages(8).Count, 0u);
}

TEST_F(TickerTest, LineListedUntilTheClockPassesItsStampPlusLifetime) {
  const struct {
    uint32_t start;
  } cases[] = {{1}, {1000}, {0x7fffff80u}, {0x80000000u}};  // the start, and across the sign bit
  for (const auto& c : cases) {
    ResetTicker();
    TickerClock = c.start;
    Add(u"x");
    // The loop counts successful reads. A line stamped 1 is listed at clocks 1 to 257, which makes
    // 257 reads, one more than the lifetime of 256.
    uint32_t reads = 0;
    while (GetRecentTickerMessages(8).Count == 1) ++reads;
    EXPECT_EQ(reads, TICKER_LINE_LIFETIME + 1) << c.start;  // clock c to c + 256
    EXPECT_NE(TickerClock, 0u);
  }
}

TEST_F(TickerTest, ClockSkipsZeroWhenItWraps) {
  TickerClock = 0xffffffffu;
  (void)GetRecentTickerMessages(8);
  EXPECT_EQ(TickerClock, 1u);
}

TEST_F(TickerTest, SortStopsAtFirstEmptyAndDropOldestTakesLastOfEquals) {
  Add(u"a");  // slot 7
  Add(u"b");  // slot 6, same stamp
  TickerClock = 5;
  Add(u"c");  // slot 5
  DropOldestTickerMessage();  // smallest non-empty: slots 6 and 7 share it, 7 goes
  const RecentTickerMessages recent = GetRecentTickerMessages(8);
  ASSERT_EQ(recent.Count, 2u);
  EXPECT_EQ(Line(recent, 0), u"c");
  EXPECT_EQ(Line(recent, 1), u"b");
}

TEST_F(TickerTest, LongTextsAreCutAndPeerTextsLoseControlUnits) {
  // One unit of the line is kept for the terminator, so TICKER_LINE_UNITS - 1 characters survive.
  Add(std::u16string(300, u'w'));
  RecentTickerMessages recent = GetRecentTickerMessages(8);
  ASSERT_EQ(recent.Count, 1u);
  EXPECT_EQ(Line(recent, 0), std::u16string(TICKER_LINE_UNITS - 1, u'w'));

  char16_t plain[4];
  const char16_t peer[] = {u'a', 0x8001, u'b', 0xffff, u'c', u'd', 0};
  // The capacity of 4 includes the terminator. The units 0x8001 and 0xffff are skipped without
  // using up room, so a, b and c fit and d is cut.
  CopyPlainPeerText(plain, 4, peer);
  EXPECT_EQ(std::u16string(plain), u"abc");
}

TEST_F(TickerTest, MessageLineRefreshesTheLog) {
  // Static, because a lambda stored as a plain function pointer cannot capture a local. It is set
  // to 0 again below since its value outlives one run of the test.
  static int refreshed = 0;
  refreshed = 0;
  RefreshMessageLogRoutine = [] { ++refreshed; };
  AddMessageLine(u"announced");
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(Line(GetRecentTickerMessages(8), 0), u"announced");
  // The game screen closed: the line is kept, nothing is refreshed.
  RefreshMessageLogRoutine = nullptr;
  AddMessageLine(u"after the screen");
  // Leaves a routine that does nothing, so the hook neither stays null nor keeps counting after
  // this test.
  RefreshMessageLogRoutine = [] {};
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(Line(GetRecentTickerMessages(8), 0), u"after the screen");
}

}  // namespace
