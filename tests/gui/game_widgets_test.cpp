/*
 * Drives three game widgets through the function pointers of their class tables and checks the
 * messages, numbers and pixels that come out. A press makes a widget queue a message; Posted then
 * dispatches the queue, the registered handlers append to the shared posts vector, and the test
 * compares what it took. The gauge calculations need no window system, so they run as plain tests
 * on values or on a zeroed record. The last test opens a real display and compares pixel regions,
 * because the look of a box can't be read from its record.
 */
#include "gui/game_widgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "platform/keyboard_input.h"

namespace {

using test_support::GuiTest;

std::vector<uintptr_t> posts;
void RecordLeft(uintptr_t argument) { posts.push_back(argument); }
// Adds 1 so that a middle press can be told from a left press carrying the same argument.
void RecordMiddle(uintptr_t argument) { posts.push_back(argument + 1); }
constexpr MessageId LEFT = MakeMessageId(0x21, 0), MIDDLE = MakeMessageId(0x21, 1);

struct GameWidgetTest : GuiTest {
  void SetUp() override {
    // The base set-up clears the message groups, so registering group 0x21 has to come after it.
    GuiTest::SetUp();
    posts.clear();
    static const GuiMessageHandler table[] = {RecordLeft, RecordMiddle};
    IgnoreFailure(RegisterMessageGroup(0x21, table));
  }
  // Runs the queued messages and hands over what the handlers recorded since the last call.
  // Because it empties posts, each check sees only its own presses.
  static std::vector<uintptr_t> Posted() {
    DispatchMessages();
    std::vector<uintptr_t> taken = posts;
    posts.clear();
    return taken;
  }
};

// The button posts its own address, so self is expected for the left message and self + 1 for the
// middle one. Without a state flag Tab is used up but posts nothing and a letter is declined; with
// IMAGE_BUTTON_ANY_KEY the letter acts like a left press.
TEST_F(GameWidgetTest, ImageButtonPostsByButtonAndTakesKeysByState) {
  ImageButtonRecord b{};
  Place(b.Window, &ImageButton, 0, 0, 100, 50);
  b.LeftMessage = LEFT;
  b.MiddleMessage = MIDDLE;
  b.CursorShape = 7;
  const auto self = reinterpret_cast<uintptr_t>(&b);
  ImageButton.ButtonDown(&b.Window, 5, 5, 0);
  EXPECT_EQ(Posted(), std::vector<uintptr_t>{self});
  ImageButton.MiddleDown(&b.Window, 5, 5, 0);
  EXPECT_EQ(Posted(), std::vector<uintptr_t>{self + 1});
  EXPECT_EQ(ImageButton.Hover(&b.Window, 5, 5), 7);

  EXPECT_EQ(ImageButton.KeyPress(&b.Window, KEY_TAB, 0), KEY_USED);
  EXPECT_EQ(ImageButton.KeyPress(&b.Window, 'a', 0), KEY_DECLINED);
  EXPECT_TRUE(Posted().empty());
  b.Window.State = IMAGE_BUTTON_ANY_KEY;
  EXPECT_EQ(ImageButton.KeyPress(&b.Window, 'a', 0), KEY_USED);
  EXPECT_EQ(Posted(), std::vector<uintptr_t>{self});
}

TEST_F(GameWidgetTest, FrameBoxWithoutLinesIsNeitherHitNorPosts) {
  FrameBoxRecord box{};
  Place(box.Window, &FrameBox, 16, 0, 432, 58);
  // The message is set from the start, so only the missing lines can explain why nothing is
  // posted.
  box.Message = LEFT;
  EXPECT_EQ(FrameBox.HitTest(&box.Window, 20, 10), nullptr);
  FrameBox.ButtonDown(&box.Window, 20, 10, 0);
  EXPECT_TRUE(Posted().empty());
  box.LineCount = 1;
  box.Lines[0] = u"joined";
  EXPECT_EQ(FrameBox.HitTest(&box.Window, 20, 10), &box.Window);
  FrameBox.ButtonDown(&box.Window, 20, 10, 0);
  EXPECT_EQ(Posted().size(), 1u);
}

// The set rises with the share in state 0: 79 of 100 gives 3, 80 gives 6, 96 gives 18. State 1
// warns at both ends: 7 of 100 and 94 of 100 both give 18, while 40 to 85 give the quiet set 3.
// The rows sit in pairs on either side of the limits.
TEST(ValueGaugeTest, FillColourSetsByShareOfTheRange) {
  const struct {
    uint32_t value, maximum, second, state, set;
  } cases[] = {
      {0, 100, 0, 0, 3},     {79, 100, 0, 0, 3},    {80, 100, 0, 0, 6},    {95, 100, 0, 0, 15},
      {96, 100, 0, 0, 18},   {500, 100, 0, 0, 18},  {7, 100, 0, 1, 18},    {8, 100, 0, 1, 15},
      {39, 100, 0, 1, 6},    {40, 100, 0, 1, 3},    {85, 100, 0, 1, 3},    {86, 100, 0, 1, 6},
      {93, 100, 0, 1, 15},   {94, 100, 0, 1, 18},
      {45, 100, 50, 2, 12},  // against the smaller second value: 90 %
      {45, 100, 200, 2, 3},  // a larger second value leaves the maximum
      {1, 0, 0, 0, 18},      // no range: full
      {0, 0, 0, 1, 18},      // nothing of nothing: empty, the low warning
      {0xFFFFFFFF, 0xFFFFFFFE, 0, 0, 18},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GaugeColourSet(c.value, c.maximum, c.second, c.state), c.set)
        << c.value << " " << c.maximum << " " << c.second << " " << c.state;
}

// The scale is the base times the smallest power of four that covers the larger of value and
// maximum. With base 100, a maximum of 100 still fits, but 101 needs 400.
TEST(ValueGaugeTest, ScaleGrowsByFoursFromTheBase) {
  ValueGaugeRecord g{};
  g.BaseScale = 100;
  g.Value = 50;
  g.Maximum = 100;
  EXPECT_EQ(GaugeScale(&g), 100u);
  g.Maximum = 101;
  EXPECT_EQ(GaugeScale(&g), 400u);
  g.SecondValue = 5000;
  EXPECT_EQ(GaugeScale(&g), 400u);  // the second value counts only when shown
  g.Window.State = GAUGE_SECOND_VALUE;
  // 5000 now counts: 100, 400 and 1600 are too small, so the result is 6400.
  EXPECT_EQ(GaugeScale(&g), 6400u);
  // A base of 0 works as 1. The value can't be covered, so growth ends at 4^15 = 2^30.
  g.BaseScale = 0;
  g.Value = 0xFFFFFFFF;
  EXPECT_EQ(GaugeScale(&g), 1ull << 30);  // stops below 2^31
  g.BaseScale = 3;
  // 3 * 4^14 is below 2^31, and one more step would pass it.
  EXPECT_EQ(GaugeScale(&g), 3ull << 28);
  g.BaseScale = 1000;
  g.Value = 5000;
  g.Maximum = 3000;
  g.Window.State = 0;
  // The value counts even above the maximum: 4000 is less than 5000, so the scale is 16000.
  EXPECT_EQ(GaugeScale(&g), 16000u);
  EXPECT_EQ(GaugeColourSet(g.Value, g.Maximum, 0, 0), 18u);
}

}  // namespace

namespace {

TEST(ValueGaugeTest, DrawWritesTheNumbersTheTooltipShows) {
  ValueGaugeRecord g{};
  g.Window.Class = &ValueGauge;
  g.Value = 1234;
  g.Maximum = 5000;
  g.SecondValue = 77;
  ValueGauge.Draw(&g.Window, ClipRect{0, 0, 0, 0});  // no image set: only the numbers
  EXPECT_EQ(std::u16string(g.Texts[0]), u"1234");
  EXPECT_EQ(std::u16string(g.Texts[1]), u"5000");
  EXPECT_EQ(g.Texts[2][0], 0);  // the second value only when shown
  g.Window.State = GAUGE_SECOND_VALUE;
  // The largest 32-bit value checks that all ten digits fit and that the number is written as
  // unsigned.
  g.Value = 4294967295u;
  ValueGauge.Draw(&g.Window, ClipRect{0, 0, 0, 0});
  EXPECT_EQ(std::u16string(g.Texts[0]), u"4294967295");
  EXPECT_EQ(std::u16string(g.Texts[2]), u"77");
}

}  // namespace

#include "widget_fixture.h"

namespace {

using FrameBoxDrawTest = test_support::WidgetTest;

TEST_F(FrameBoxDrawTest, BoxesDrawTheirFrameAndLinesInsideOnly) {
  display.Open(32);
  display.Clear();
  {
    // Read before anything is drawn, so it is the colour of an untouched pixel.
    const uint32_t background = display.Pixel(0, 0);
    FrameBoxRecord log{}, box{};
    Place(log.Window, &FrameBox, 16, 0, 432, 58);
    Place(box.Window, &FrameBox, 100, 200, 300, 300);
    Attach(root.Window, log.Window);
    Attach(root.Window, box.Window);
    Open();
    const char16_t* lines[] = {u"newest line", u"second", u"third", u"fourth", u"fifth, not shown"};
    log.LineCount = 5;
    box.LineCount = 2;
    for (uint32_t i = 0; i < 5; ++i) log.Lines[i] = lines[i];
    box.Lines[0] = u"line 0";
    box.Lines[1] = u"line 1";
    display.DrawScreens();
    display.Dump("frame_boxes");
    uint32_t drawn = 0;
    for (int32_t y = 0; y < 58; ++y)
      for (int32_t x = 16; x < 432; ++x) drawn += display.Pixel(x, y) != background;
    // The frame and its filling must cover more than half of the 416 x 58 box.
    EXPECT_GT(drawn, 416u * 58u / 2);
    // The newest line stays in sight at the bottom of the log, whole: the
    // text's pixels (against the same box with empty lines) end above the
    // bottom edge.
    std::vector<uint32_t> withText;
    for (int32_t y = 0; y < 58; ++y)
      for (int32_t x = 16; x < 432; ++x) withText.push_back(display.Pixel(x, y));
    // LineCount stays 5, so the frame is drawn again and only the text can differ.
    for (uint32_t i = 0; i < 5; ++i) log.Lines[i] = u"";
    display.Clear();
    display.DrawScreens();
    // Start values outside the result range: if no pixel differs, lowestText stays -1 and the
    // first check below fails.
    int32_t lowestText = -1, firstText = 58;
    for (int32_t y = 0; y < 58; ++y)
      for (int32_t x = 16; x < 432; ++x)
        if (display.Pixel(x, y) != withText[size_t(y) * 416 + size_t(x - 16)]) {
          lowestText = std::max(lowestText, y);
          firstText = std::min(firstText, y);
        }
    EXPECT_GT(lowestText, 40);
    EXPECT_LT(lowestText, 52);  // not cut by the bottom edge
    EXPECT_GT(firstText, 0);
    // The right and bottom edges are exclusive, so x = 432 and y = 58 are already outside, as is x
    // = 15.
    EXPECT_EQ(display.Pixel(15, 30), background);
    EXPECT_EQ(display.Pixel(432, 30), background);
    EXPECT_EQ(display.Pixel(200, 58), background);
    // The second region has the same size but lies 120 pixels lower, where nothing is drawn, so it
    // serves as the blank sample.
    EXPECT_NE(display.Hash({100, 200, 300, 300}), display.Hash({100, 320, 300, 420}));
    box.LineCount = 0;  // an empty box draws nothing
    display.Clear();
    display.DrawScreens();
    EXPECT_EQ(display.Hash({100, 200, 300, 300}), display.Hash({100, 320, 300, 420}));
  }
}

}  // namespace
