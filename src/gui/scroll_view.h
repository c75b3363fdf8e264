// ScrollView: a viewport onto one larger child (its content) with optional
// frames and scroll bars, scrolled by the bars, the wheel, middle-button
// panning and ScrollIntoView.
#pragma once

#include <cstdint>

#include "gui/window_records.h"

constexpr uint32_t SCROLL_H_TOP = 0x1;  // horizontal bar shown at the top
constexpr uint32_t SCROLL_H_BOTTOM = 0x2;
constexpr uint32_t SCROLL_V_LEFT = 0x4;
constexpr uint32_t SCROLL_V_RIGHT = 0x8;
constexpr uint32_t SCROLL_ALLOW_H_TOP = 0x10;
constexpr uint32_t SCROLL_ALLOW_H_BOTTOM = 0x20;
constexpr uint32_t SCROLL_ALLOW_V_LEFT = 0x40;
constexpr uint32_t SCROLL_ALLOW_V_RIGHT = 0x80;
constexpr uint32_t SCROLL_BACKGROUND_EDIT = 0x100;  // viewport tiled with piece 0x7a
constexpr uint32_t SCROLL_BACKGROUND_PLAIN = 0x200;  // without 0x100: with piece 0
constexpr uint32_t SCROLL_FRAME_OUTER = 0x400;  // pieces 0x6a to 0x71
constexpr uint32_t SCROLL_FRAME_INNER = 0x800;  // pieces 0x72 to 0x79
constexpr uint32_t SCROLL_MIDDLE_HELD = 0x1000;
constexpr uint32_t SCROLL_ARROW_HELD = 0x2000;
constexpr uint32_t SCROLL_PANNING = 0x4000;
constexpr uint32_t SCROLL_LEFT_ARROW = 0x10000;
constexpr uint32_t SCROLL_TRACK_LEFT = 0x20000;
constexpr uint32_t SCROLL_H_THUMB = 0x40000;
constexpr uint32_t SCROLL_TRACK_RIGHT = 0x80000;
constexpr uint32_t SCROLL_RIGHT_ARROW = 0x100000;
constexpr uint32_t SCROLL_UP_ARROW = 0x1000000;
constexpr uint32_t SCROLL_TRACK_UP = 0x2000000;
constexpr uint32_t SCROLL_V_THUMB = 0x4000000;
constexpr uint32_t SCROLL_TRACK_DOWN = 0x8000000;
constexpr uint32_t SCROLL_DOWN_ARROW = 0x10000000;
constexpr uint32_t SCROLL_PRESS_BITS = SCROLL_ARROW_HELD | SCROLL_LEFT_ARROW | SCROLL_TRACK_LEFT | SCROLL_H_THUMB |
                                       SCROLL_TRACK_RIGHT | SCROLL_RIGHT_ARROW | SCROLL_UP_ARROW | SCROLL_TRACK_UP |
                                       SCROLL_V_THUMB | SCROLL_TRACK_DOWN | SCROLL_DOWN_ARROW;

struct ScrollViewRecord {
  WindowRecord Window;
  int32_t ViewportWidth, ViewportHeight;
  int32_t ContentWidth, ContentHeight;
  int32_t InsetX, InsetY;    // where the viewport starts inside the window
  int32_t OffsetX, OffsetY;  // 0 or negative
  int32_t PressX, PressY;    // panning: the press point; thumb dragging: the grab offset
  int32_t ThumbLeft, ThumbTop, ThumbRight, ThumbBottom;  // relative to the window
  int32_t ArrowStepX, ArrowStepY;
};

extern const WindowClassTable ScrollView;

void ScrollViewLayout(WindowRecord* view);
void ScrollViewReposition(WindowRecord* view);
// A rectangle in content coordinates; nothing happens for a window that is not a ScrollView.
void ScrollIntoView(WindowRecord* window, int32_t left, int32_t top, int32_t right, int32_t bottom);
ImageSize GetScrollViewportSize(const WindowRecord* window);
