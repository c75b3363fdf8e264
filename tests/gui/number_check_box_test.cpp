#include <gtest/gtest.h>

#include "gui/buttons.h"
#include "widget_fixture.h"

namespace {

using test_support::WidgetTest;

// The label "#!X#@0000 x #!X#@0001" with 640 and 480 reads "640 x 480": every
// digit of both numbers, not only the first.
TEST_F(WidgetTest, NumberCheckBoxWritesWholeNumbers) {
  AtBothDepths([&] {
    NumberCheckBoxRecord box{};
    Place(box.Box.Window, &NumberCheckBox, 100, 100, 300, 116, 0, BUTTON_TOGGLE);
    box.Box.Label = 0x107;
    box.Numbers[0] = 640;
    box.Numbers[1] = 480;
    Attach(root.Window, box.Box.Window);
    Open();
    display.Clear();
    NumberCheckBox.Draw(&box.Box.Window, display.All());
    display.Dump("number_check_box");
    const uint64_t drawn = display.Hash({100, 100, 300, 116});
    // The same box with the plain text as its label.
    display.Clear();
    CheckBox.Draw(&box.Box.Window, display.All());
    const ImageSize mark = WinGfxPieceSize(FRAME_CHECK_BOX);
    display.Clear();
    GraphicsVectors.DrawImage(DisplaySurface, WinGfx, FRAME_CHECK_BOX, 100, 100, display.All());
    const TextSize size = MeasureText(WindowStyle.NormalTextStyle, u"640 x 480");
    DrawTextAligned(DisplaySurface, display.All(), WindowStyle.NormalTextStyle, u"640 x 480",
                    {100 + mark.Width + 6, 100 + ((mark.Height - size.Height) >> 1)});
    EXPECT_EQ(display.Hash({100, 100, 300, 116}), drawn);
    ASSERT_TRUE(CloseScreen(&root.Window).Ok());
    root.Window.FirstChild = nullptr;
  });
}

}  // namespace
