// CaptionLabel: the one-line text label of every screen. A label can stand
// for one control (its buddy): it takes the focus, the keys and the presses
// for it, so a captioned control reacts over the whole caption.
#pragma once

#include <cstdint>

#include "gui/window_records.h"
#include "resources/string_tables.h"

constexpr uint32_t CAPTION_CENTRE_X = 0x1;
constexpr uint32_t CAPTION_ALIGN_RIGHT = 0x2;
constexpr uint32_t CAPTION_CENTRE_Y = 0x4;
constexpr uint32_t CAPTION_ALIGN_BOTTOM = 0x8;
constexpr uint32_t CAPTION_TEXT_REFERENCE = 0x10;
constexpr uint32_t CAPTION_TEMPLATE_OFFSET = 0x20;  // with 0x10: the reference is a template offset
constexpr uint32_t CAPTION_HIDDEN_DISABLED = 0x40;
constexpr uint32_t CAPTION_NO_FOCUS_BRACKET = 0x1000;
constexpr uint32_t CAPTION_SWALLOW_ALT = 0x8000;

struct CaptionLabelRecord {
  WindowRecord Window;
  WindowRecord* Buddy;  // null for none; a template offset until relocation
  union {
    StringId TextId;
    const char16_t* Text;
  };
  uint32_t StyleOverride;
};

extern const WindowClassTable CaptionLabel;
