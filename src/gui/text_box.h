// TextBox: a block of formatted text wrapped at the window's width.
#pragma once

#include "gui/window_records.h"
#include "resources/string_tables.h"

constexpr uint32_t TEXT_BOX_TEXT_REFERENCE = 0x10;  // the text field refers to a FormattedText, not a StringId
constexpr uint32_t TEXT_BOX_TEMPLATE_OFFSET = 0x20;  // with 0x10: the reference is a template offset until relocation
constexpr uint32_t TEXT_BOX_KEEP_WRAP_WIDTH = 0x40;

struct TextBoxRecord {
  WindowRecord Window;
  int32_t WrapWidth;
  union {
    StringId TextId;
    const char16_t* Text;
  };
  uint32_t StyleOverride;
};

extern const WindowClassTable TextBox;
// The style a text box draws in: NormalTextStyle with the override's bytes,
// font and colour only.
uint32_t TextBoxStyle(const WindowRecord* window);
