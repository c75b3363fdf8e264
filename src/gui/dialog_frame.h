// DialogFrame: a movable, resizable screen root with a title bar, a close box
// and a maximise box.
#pragma once

#include <cstdint>

#include "gui/window_records.h"
#include "resources/string_tables.h"

constexpr uint32_t DIALOG_BACKGROUND = 0x1;
constexpr uint32_t DIALOG_FRAME = 0x2;
constexpr uint32_t DIALOG_TITLE_BAR = 0x4;
constexpr uint32_t DIALOG_CLOSE_BOX = 0x8;
constexpr uint32_t DIALOG_MAXIMISE_BOX = 0x10;
constexpr uint32_t DIALOG_MOVABLE = 0x20;
constexpr uint32_t DIALOG_RESIZABLE = 0x40;
constexpr uint32_t DIALOG_MAXIMISED = 0x80;
constexpr uint32_t DIALOG_CLOSE_ARMED = 0x800;
constexpr uint32_t DIALOG_MAXIMISE_ARMED = 0x1000;
constexpr uint32_t DIALOG_MOVING = 0x2000;
constexpr uint32_t DIALOG_RESIZING = 0x4000;
constexpr uint32_t DIALOG_CLOSE_PRESSED = 0x80000;
constexpr uint32_t DIALOG_MAXIMISE_PRESSED = 0x100000;
// The border being dragged, in the top byte.
constexpr uint32_t DIALOG_EDGE_TOP = 0x1000000;
constexpr uint32_t DIALOG_EDGE_TOP_RIGHT = 0x2000000;
constexpr uint32_t DIALOG_EDGE_BOTTOM_RIGHT = 0x4000000;
constexpr uint32_t DIALOG_EDGE_RIGHT = 0x8000000;
constexpr uint32_t DIALOG_EDGE_BOTTOM = 0x10000000;
constexpr uint32_t DIALOG_EDGE_LEFT = 0x20000000;
constexpr uint32_t DIALOG_EDGE_BOTTOM_LEFT = 0x40000000;
constexpr uint32_t DIALOG_EDGE_TOP_LEFT = 0x80000000;
constexpr int32_t DIALOG_MINIMUM_SIZE = 64;

constexpr uint32_t FRAME_CLOSE_BOX = 0x01;  // inactive +1, pressed +2
constexpr uint32_t FRAME_MAXIMISE_BOX = 0x04;  // inactive +1, pressed +2; +3 while maximised
constexpr uint32_t FRAME_TITLE_LEFT = 0x0a;  // inactive +1
constexpr uint32_t FRAME_TITLE_MIDDLE = 0x0c;
constexpr uint32_t FRAME_TITLE_RIGHT = 0x0e;
constexpr uint32_t FRAME_DIALOG_FRAME_SET = 0x10;

struct DialogFrameRecord {
  ScreenRootRecord Root;
  StringId Title;
  int32_t SavedLeft, SavedTop, SavedRight, SavedBottom;  // while maximised
  int32_t PressX, PressY;  // relative to the frame while moving
};

extern const WindowClassTable DialogFrame;
