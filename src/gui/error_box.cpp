#include "gui/error_box.h"

#include <cstddef>
#include <cstdio>

#include "graphics/fonts.h"
#include "gui/frame_loop.h"
#include "gui/gui_messages.h"
#include "platform/error_vectors.h"
#include "platform/keyboard_input.h"
#include "platform/mouse_input.h"
#include "resources/string_tables.h"

ErrorBoxTemplateRecord* ErrorBoxRecord = nullptr;
uint32_t ErrorBoxCloseCount = 0;

namespace {

// Every edge of the box sits at 0.625 of the display; the box grows upward
// from its fixed bottom by the height of its text.
constexpr uint32_t ANCHOR_FIVE_EIGHTHS = 0x50000000u;
constexpr uint32_t ERROR_BOX_FRAME_STYLE = 0x3;
constexpr uint32_t ERROR_BOX_TEXT_STATE = 0x15;
constexpr uint32_t ERROR_BOX_OK_STATE = 0x0c;  // default and cancel: Enter and Esc press it

const ErrorBoxTemplateRecord ErrorBoxTemplate = {
    .Box = {.Window = {.NextSibling = TEMPLATE_NO_LINK,
                       .FirstChild = TemplateLink(offsetof(ErrorBoxTemplateRecord, Text)),
                       .Parent = TEMPLATE_NO_LINK,
                       .Class = &ScreenRoot,
                       .Left = 0, .Top = 0, .Right = 0, .Bottom = 0,
                       .LeftOffset = -160, .TopOffset = 0, .RightOffset = 160, .BottomOffset = 44,
                       .LeftAnchor = ANCHOR_FIVE_EIGHTHS, .TopAnchor = ANCHOR_FIVE_EIGHTHS,
                       .RightAnchor = ANCHOR_FIVE_EIGHTHS, .BottomAnchor = ANCHOR_FIVE_EIGHTHS,
                       .Width = TEMPLATE_UNRELOCATED, .Height = TEMPLATE_UNRELOCATED,
                       .Flags = 0, .State = ERROR_BOX_FRAME_STYLE},
            .Callbacks = nullptr,
            .ScreenBelow = nullptr},
    .Text = {.Window = {.NextSibling = TemplateLink(offsetof(ErrorBoxTemplateRecord, Ok)),
                        .FirstChild = TEMPLATE_NO_LINK,
                        .Parent = TemplateLink(0),
                        .Class = &TextBox,
                        .Left = 0, .Top = 0, .Right = 0, .Bottom = 0,
                        .LeftOffset = 6, .TopOffset = 6, .RightOffset = -6, .BottomOffset = -38,
                        .LeftAnchor = 0, .TopAnchor = 0, .RightAnchor = ANCHOR_FULL, .BottomAnchor = ANCHOR_FULL,
                        .Width = TEMPLATE_UNRELOCATED, .Height = TEMPLATE_UNRELOCATED,
                        .Flags = 0, .State = ERROR_BOX_TEXT_STATE},
             .WrapWidth = 0,
             .Text = nullptr,
             .StyleOverride = 0},
    .Ok = {.Window = {.NextSibling = TEMPLATE_NO_LINK,
                      .FirstChild = TEMPLATE_NO_LINK,
                      .Parent = TemplateLink(0),
                      .Class = &PushButton,
                      .Left = 0, .Top = 0, .Right = 0, .Bottom = 0,
                      .LeftOffset = -12 - 96, .TopOffset = -6 - 26, .RightOffset = -12, .BottomOffset = -6,
                      .LeftAnchor = ANCHOR_FULL, .TopAnchor = ANCHOR_FULL, .RightAnchor = ANCHOR_FULL,
                      .BottomAnchor = ANCHOR_FULL,
                      .Width = TEMPLATE_UNRELOCATED, .Height = TEMPLATE_UNRELOCATED,
                      .Flags = WINDOW_FOCUS_FIRST, .State = ERROR_BOX_OK_STATE},
           .Message = MESSAGE_ERROR_BOX_OK,
           .Label = ERROR_BOX_OK_LABEL,
           .StyleOverride = 0,
           .ClickSample = nullptr},
};

// Swallows every press outside the box, and keeps the hover from the screens below.
Status SwallowClickOutside(WindowRecord*) { return Status{true, 0, nullptr}; }
int32_t KeepHoverOutside(WindowRecord*) { return 0; }
const ScreenCallbacks ErrorBoxCallbacks = {nullptr, nullptr, SwallowClickOutside, nullptr, KeepHoverOutside};

// The text shown when the error number has no text of its own: the fatal
// exit's form of the message.
char16_t FallbackText[ERROR_MESSAGE_BYTES];

const char16_t* ErrorText(const Status& outcome) {
  if (outcome.text) return outcome.text;
  if (outcome.error < 256) {
    if (const Result<char16_t*> text = GetString(StringId(outcome.error)); text.Ok()) {
      for (uint32_t i = 0; i < ERROR_PARAMETER_COUNT; ++i) SetTextParameter(i, ErrorParameterTexts[i], text.value);
      return text.value;
    }
  }
  char message[ERROR_MESSAGE_BYTES];
  FormatErrorMessage(outcome, message, sizeof message);
  IgnoreFailure(AnsiToWide(sizeof FallbackText, FallbackText, message));
  return FallbackText;
}

bool ErrorBoxIsOpen() {
  for (WindowRecord* screen = TopScreen; screen; screen = ScreenBelow(screen))
    if (screen == &ErrorBoxRecord->Box.Window) return true;
  return false;
}

}  // namespace

void InitErrorBox() {
  if (ErrorBoxRecord == nullptr) {
    const Result<void*> block = KernelVectors.MemoryVectors.Allocate(sizeof(ErrorBoxTemplateRecord));
    if (block.Failed()) return;  // the fatal exit stays in place
    ErrorBoxRecord = static_cast<ErrorBoxTemplateRecord*>(block.value);
  }
  ErrorVectors.ReportErrorVector = ShowErrorBox;
}

Status ShowErrorBox(const Status& outcome) {
  if (!outcome.failed) return outcome;
  if (ErrorBoxRecord == nullptr) return FatalErrorExit(outcome);
  // An error raised while the box is up: the box already holds the user; its
  // record cannot be copied over while it is open.
  if (ErrorBoxIsOpen()) return outcome;

  const char16_t* text = ErrorText(outcome);
  // The error output keeps what the box said: a headless run has no other trace of it.
  char logged[ERROR_MESSAGE_BYTES];
  FormatErrorMessage(outcome, logged, sizeof logged);
  std::fprintf(stderr, "error box 0x%02x: %s\n", unsigned(outcome.error), logged);
  std::fflush(stderr);
  *ErrorBoxRecord = ErrorBoxTemplate;
  ErrorBoxRecord->Text.Text = text;
  const int32_t textHeight = MeasureTextBlock(TextBoxStyle(&ErrorBoxRecord->Text.Window), text,
                                              ERROR_BOX_TEXT_WIDTH).Height;
  ErrorBoxRecord->Box.Window.TopOffset -= textHeight;

  OpenScreen(&ErrorBoxRecord->Box.Window, &ErrorBoxCallbacks);
  MouseVectors.FlushMouseEvents();
  KeyboardVectors.FlushKeyQueue();
  IgnoreFailure(MouseVectors.SetMouseCursor(0));
  ErrorBoxCloseCount = 0;
  while (ErrorBoxCloseCount == 0) {
    InvalidateAllScreens();
    RunGuiFrameUnlocked();
  }
  return outcome;
}

void ErrorBoxOk(uintptr_t) {
  if (ErrorBoxRecord) IgnoreFailure(CloseScreen(&ErrorBoxRecord->Box.Window));
  ++ErrorBoxCloseCount;
}

void ResetErrorBox() {
  if (ErrorBoxRecord) IgnoreFailure(KernelVectors.MemoryVectors.Free(ErrorBoxRecord));
  ErrorBoxRecord = nullptr;
  ErrorBoxCloseCount = 0;
  ErrorVectors.ReportErrorVector = FatalErrorExit;
}
