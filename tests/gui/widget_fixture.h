// A widget test: the window-system test state over a memory display with the
// sample window graphics and fonts, a message group 0x20 that records its
// posts, and a full-screen root to put widgets in.
#pragma once

#include <functional>
#include <vector>

#include "gui_fixture.h"
#include "platform/mouse_input.h"
#include "support/memory_display.h"

namespace test_support {

constexpr MessageId WIDGET_MESSAGE = MakeMessageId(0x20, 0);
constexpr MessageId OTHER_MESSAGE = MakeMessageId(0x20, 1);

struct Post {
  MessageId id;
  uintptr_t argument;
};

class WidgetTest : public GuiTest {
 protected:
  static inline std::vector<Post> posts;

  void SetUp() override {
    GuiTest::SetUp();
    posts.clear();
    static const GuiMessageHandler table[] = {[](uintptr_t a) { posts.push_back({WIDGET_MESSAGE, a}); },
                                              [](uintptr_t a) { posts.push_back({OTHER_MESSAGE, a}); }};
    ASSERT_TRUE(RegisterMessageGroup(0x20, table).Ok());
    PlaceRoot(root, 0, 0, 640, 480);
  }
  void TearDown() override {
    display.Close();
    GuiTest::TearDown();
  }

  // Runs the body once over a 16-bit and once over a 32-bit display.
  void AtBothDepths(const std::function<void()>& body) {
    const uint32_t width = ScreenWidth, height = ScreenHeight;
    for (uint32_t bits : {16u, 32u}) {
      display.Open(bits, width, height);
      display.Clear();
      body();
      display.Close();
      ScreenWidth = width;
      ScreenHeight = height;
    }
  }

  void Open() { OpenScreen(&root.Window, nullptr); }
  std::vector<Post> TakePosts() {
    DispatchMessages();
    std::vector<Post> taken;
    taken.swap(posts);
    return taken;
  }

  // Mouse events through the frame's dispatch.
  static void Press(int32_t x, int32_t y, bool doubleClick = false) {
    DispatchMouseEvent(MOUSE_BUTTON0_DOWN, MOUSE_BIT_BUTTON0 | (doubleClick ? MOUSE_DOUBLE_CLICK : 0), x, y, 0);
  }
  static void Move(int32_t x, int32_t y, uint32_t buttons = MOUSE_BIT_BUTTON0) {
    DispatchMouseEvent(MOUSE_MOVE, buttons, x, y, 0);
  }
  static void Release(int32_t x, int32_t y) { DispatchMouseEvent(MOUSE_BUTTON0_UP, 0, x, y, 0); }
  static void Click(int32_t x, int32_t y, bool doubleClick = false) {
    Press(x, y, doubleClick);
    Release(x, y);
  }
  static void Key(uint32_t key, uint32_t modifiers = 0) { DispatchKeyEvent(key, modifiers); }

  ScreenRootRecord root{};
  MemoryDisplay display;
};

}  // namespace test_support
