// The one-line edit fields: TextEdit, and its variants NumberEdit (a number
// in decimal or hexadecimal) and FileNameEdit (tells whether its text is a
// valid file name).
#pragma once

#include <cstdint>

#include "gui/gui_messages.h"
#include "gui/window_records.h"

struct SampleHandle;

constexpr uint32_t EDIT_FILLED = 0x1;  // NumberEdit: within range; FileNameEdit: a valid name
constexpr uint32_t NUMBER_SIGNED = 0x2;
constexpr uint32_t NUMBER_HEX = 0x4;
constexpr uint32_t FILE_NAME_MODE_BITS = 0x6;  // the ValidateFileName mode
constexpr uint32_t EDIT_FRAMED = 0x8;
constexpr uint32_t EDIT_CARET_SHOWN = 0x10;
constexpr uint32_t EDIT_OVERWRITE = 0x20;
constexpr uint32_t EDIT_SELECTING = 0x40;
constexpr uint32_t EDIT_READ_ONLY = 0x80;
constexpr uint32_t EDIT_BACKGROUND = 0x100;
constexpr uint32_t EDIT_POST_ON_ENTER = 0x200;
constexpr uint32_t EDIT_CLICK_SAMPLE = 0x400;
constexpr uint32_t EDIT_ESC_CLEARS = 0x800;
constexpr uint32_t EDIT_BLINK_SHIFT = 24;  // the caret blink countdown in the top byte

constexpr uint32_t FRAME_EDIT_FRAME_SET = 0x6a;
constexpr uint32_t FRAME_EDIT_BACKGROUND = 0x7a;
constexpr uint32_t FRAME_CARET = 0x8a;
constexpr uint32_t FRAME_SELECTION = 0x8b;

// The fields every edit class shares; the text follows right behind them.
struct EditFieldHead {
  WindowRecord Window;
  MessageId Message;
  int32_t ScrollOffset;  // pixels
  union {
    uint32_t Capacity;  // in 16-bit units, the terminating 0 included
    int32_t Number;     // NumberEdit
  };
  uint32_t Caret;
  uint32_t SelectionStart;
  uint32_t SelectionEnd;
  SampleHandle* ClickSample;
};

template <uint32_t Units>
struct TextEditRecord {
  EditFieldHead Head;
  char16_t Text[Units];
};

constexpr uint32_t NUMBER_EDIT_UNITS = 12;  // "-2147483648" and the 0
struct NumberEditRecord {
  EditFieldHead Head;
  char16_t Text[NUMBER_EDIT_UNITS];
  int32_t Minimum;
  int32_t Maximum;
};

inline char16_t* EditText(WindowRecord* window) {
  return reinterpret_cast<char16_t*>(reinterpret_cast<EditFieldHead*>(window) + 1);
}

extern const WindowClassTable TextEdit;
extern const WindowClassTable NumberEdit;
extern const WindowClassTable FileNameEdit;

void UpdateEditFilledFlag(WindowRecord* edit);
