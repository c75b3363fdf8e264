// ScreenRoot: the root class of most screens, drawing an optional tiled
// background and an eight-piece frame from the window graphics.
#pragma once

#include "gui/window_records.h"

constexpr uint32_t SCREEN_ROOT_BACKGROUND = 0x1;
constexpr uint32_t SCREEN_ROOT_FRAME = 0x2;
constexpr uint32_t SCREEN_ROOT_DARK = 0x200;  // the dark frame set and background

constexpr uint32_t FRAME_SCREEN_BACKGROUND = 0x00;
constexpr uint32_t FRAME_SCREEN_DARK_BACKGROUND = 0x2c;
constexpr uint32_t FRAME_SCREEN_FRAME_SET = 0x10;
constexpr uint32_t FRAME_SCREEN_DARK_FRAME_SET = 0x24;

extern const WindowClassTable ScreenRoot;
