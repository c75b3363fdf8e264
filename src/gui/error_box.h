// The in-game error box: a modal screen with the error's text and an OK
// button, shown by ReportErrorVector once the window system runs.
#pragma once

#include <cstdint>

#include "gui/buttons.h"
#include "gui/screen_root.h"
#include "gui/text_box.h"

struct ErrorBoxTemplateRecord {
  ScreenRootRecord Box;
  TextBoxRecord Text;
  PushButtonRecord Ok;
};

// The box's record (a copy of the template made for every error), null until
// InitErrorBox; and how often the OK routine closed it.
extern ErrorBoxTemplateRecord* ErrorBoxRecord;
extern uint32_t ErrorBoxCloseCount;

constexpr int32_t ERROR_BOX_TEXT_WIDTH = 320 - 12;
constexpr StringId ERROR_BOX_OK_LABEL = STRING_TABLE_WINDOW << 8;

// Message 0x0001: closes the box's screen and raises the close count.
void ErrorBoxOk(uintptr_t argument);
// For tests: back to no box, the fatal exit behind ReportErrorVector.
void ResetErrorBox();
