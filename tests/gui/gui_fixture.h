// A window-system test: the arena, the message queue with group 0, a 640 x 480
// display, and helpers that build small live window trees.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "graphics/graphics_vectors.h"
#include "gui/frame_loop.h"
#include "gui/gui_messages.h"
#include "gui/window_records.h"
#include "support/arena.h"

namespace test_support {

// Base for tests that need live windows without drawing. The window state, message groups and
// screen size are globals that outlast a test, so SetUp resets them and TearDown puts them back.
class GuiTest : public ArenaTest {
 protected:
  void SetUp() override {
    ArenaTest::SetUp();
    ResetWindowState();
    ClearMessageGroups();
    ASSERT_TRUE(AllocateGuiMessageQueue().Ok());
    IgnoreFailure(RegisterMessageGroup(WINDOW_SYSTEM_GROUP, WindowSystemGroup));
    // Saved before the overwrite below; TearDown restores these values.
    savedWidth_ = ScreenWidth;
    savedHeight_ = ScreenHeight;
    ScreenWidth = 640;
    ScreenHeight = 480;
    // A lock or hook left over from another test would otherwise take part in the frames run here.
    GuiLock = nullptr;
    GuiIdleHook = nullptr;
  }
  void TearDown() override {
    // Undone in reverse: the queue goes first and the arena last.
    FreeGuiMessageQueue();
    ClearMessageGroups();
    ResetWindowState();
    ScreenWidth = savedWidth_;
    ScreenHeight = savedHeight_;
    ArenaTest::TearDown();
  }

  // A live window (already relocated) placed by pixel offsets from its
  // parent's top-left corner.
  static void Place(WindowRecord& w, const WindowClassTable* windowClass, int32_t left, int32_t top,
                    int32_t right, int32_t bottom, uint32_t flags = 0, uint32_t state = 0) {
    // Wipes the links too, so a window must be placed before it is attached or given children.
    w = WindowRecord{};
    w.Class = windowClass;
    w.LeftOffset = left;
    w.TopOffset = top;
    w.RightOffset = right;
    w.BottomOffset = bottom;
    w.Flags = flags;
    w.State = state;
  }
  // Appends the child behind its siblings. Walking the links themselves lets an empty list and a
  // filled one be handled alike. The child must not be in this parent's list yet, or it would end
  // up linked to itself.
  static void Attach(WindowRecord& parent, WindowRecord& child) {
    child.Parent = &parent;
    child.NextSibling = nullptr;
    WindowRecord** link = &parent.FirstChild;
    while (*link) link = &(*link)->NextSibling;
    *link = &child;
  }
  static void PlaceRoot(ScreenRootRecord& root, int32_t left, int32_t top, int32_t right, int32_t bottom,
                        const WindowClassTable* windowClass = &WindowClass) {
    Place(root.Window, windowClass, left, top, right, bottom);
    root.Callbacks = nullptr;
    // The root stands alone until OpenScreen puts it on the screen stack.
    root.ScreenBelow = nullptr;
  }

 private:
  uint32_t savedWidth_ = 0, savedHeight_ = 0;
};

// A class whose every input operation writes "<operation> <window name>" to a log.
struct CallLog {
  // Shared by the whole program and not cleared by GuiTest, so a test using the log has to empty
  // it first.
  static inline std::vector<std::string> calls;
  static inline std::map<const WindowRecord*, std::string> names;
  static void Add(const char* operation, const WindowRecord* w) {
    // A window without an entry in names gets an empty one, which leaves the line ending in a
    // space.
    calls.push_back(std::string(operation) + " " + names[w]);
  }
};

// Starts from the default class, so operations not replaced here keep their default behaviour. The
// lambdas capture nothing, which lets them convert to plain function pointers.
inline const WindowClassTable RecordingClass = [] {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.ButtonDown = [](WindowRecord* w, int32_t, int32_t, int32_t) { CallLog::Add("down", w); };
  t.ButtonUp = [](WindowRecord* w, int32_t, int32_t, int32_t) { CallLog::Add("up", w); };
  t.MiddleDown = [](WindowRecord* w, int32_t, int32_t, int32_t) { CallLog::Add("mdown", w); };
  t.MiddleUp = [](WindowRecord* w, int32_t, int32_t, int32_t) { CallLog::Add("mup", w); };
  t.Drag = [](WindowRecord* w, int32_t, int32_t, int32_t) { CallLog::Add("drag", w); };
  t.MiddleDrag = [](WindowRecord* w, int32_t, int32_t, int32_t) { CallLog::Add("mdrag", w); };
  t.Hover = [](WindowRecord* w, int32_t, int32_t) {
    CallLog::Add("hover", w);
    return 0;
  };
  t.Wheel = [](WindowRecord* w, int32_t, int32_t, int32_t) { CallLog::Add("wheel", w); };
  t.Tick = [](WindowRecord* w) { CallLog::Add("tick", w); };
  return t;
}();

}  // namespace test_support
