// DragItem: a pop-up tab. A press on its picture picks it up, which makes its
// children (the drop targets) visible and live; a release over one of them
// gives that child an ordinary press and release. A press released without
// moving leaves the tab held open until the next press.
#pragma once

#include <cstdint>

#include "gui/gui_messages.h"
#include "gui/window_records.h"

struct SampleHandle;

constexpr uint32_t DRAG_TARGETS_LIVE = 0x1;
constexpr uint32_t DRAG_PICKED_UP = 0x2;
constexpr uint32_t DRAG_CLICK_SAMPLE = 0x20;
constexpr uint32_t DRAG_ONLY_PICKED_FRAME = 0x40;  // hit-tested and drawn only by the picked-up frame
constexpr uint32_t DRAG_MIDDLE_SEEN = 0x100;
constexpr uint32_t DRAG_NOT_MOVED = 0x200;  // picked up by the current press and not yet moved
constexpr uint32_t DRAG_HELD = 0x400;       // sticky on the cursor: HeldDragItem
constexpr uint32_t DRAG_THIS_PRESS = 0x800;  // picked up by the current press
// Where a child is told to press or release without acting.
constexpr int32_t DRAG_FAR_POINT = 0x70000000;
constexpr int32_t DRAG_CURSOR_SHAPE = 8;

struct DragItemRecord {
  WindowRecord Window;
  MessageId Message;  // templates hold NO_MESSAGE: the item itself posts nothing
  GfxResource* Images;
  uint32_t RestFrame;
  uint32_t Unused;
  uint32_t PickedFrame;
  WindowRecord* Target;  // the current drop target, a child; null for none
  SampleHandle* ClickSample;
};

extern const WindowClassTable DragItem;
