#include "gui/game_widgets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_fixture.h"
#include "platform/keyboard_input.h"

namespace {

using test_support::GuiTest;

std::vector<uintptr_t> posts;
void RecordLeft(uintptr_t argument) { posts.push_back(argument); }
void RecordMiddle(uintptr_t argument) { posts.push_back(argument + 1); }
constexpr MessageId LEFT = MakeMessageId(0x21, 0), MIDDLE = MakeMessageId(0x21, 1);

struct GameWidgetTest : GuiTest {
  void SetUp() override {
    GuiTest::SetUp();
    posts.clear();
    static const GuiMessageHandler table[] = {RecordLeft, RecordMiddle};
    IgnoreFailure(RegisterMessageGroup(0x21, table));
  }
  static std::vector<uintptr_t> Posted() {
    DispatchMessages();
    std::vector<uintptr_t> taken = posts;
    posts.clear();
    return taken;
  }
};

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
  EXPECT_EQ(GaugeScale(&g), 6400u);
  g.BaseScale = 0;
  g.Value = 0xFFFFFFFF;
  EXPECT_EQ(GaugeScale(&g), 1ull << 32);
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
  g.Value = 4294967295u;
  ValueGauge.Draw(&g.Window, ClipRect{0, 0, 0, 0});
  EXPECT_EQ(std::u16string(g.Texts[0]), u"4294967295");
  EXPECT_EQ(std::u16string(g.Texts[2]), u"77");
}

}  // namespace
