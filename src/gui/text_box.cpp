/*
 * Draws a block of wrapped text taken from a direct pointer or looked up by string id, as a State
 * bit chooses, with EmptyText when neither yields one. A record whose pointer is still a template
 * offset must be relocated before it is drawn.
 */
#include "gui/text_box.h"

#include "graphics/fonts.h"
#include "gui/buttons.h"

namespace {

TextBoxRecord* AsTextBox(WindowRecord* window) { return reinterpret_cast<TextBoxRecord*>(window); }

void TextBoxRelocate(WindowRecord* window, uint8_t* base) {
  TextBoxRecord* box = AsTextBox(window);
  const uint32_t both = TEXT_BOX_TEXT_REFERENCE | TEXT_BOX_TEMPLATE_OFFSET;
  // Clearing the offset bit afterwards keeps a second relocation from adding the base twice.
  if ((window->State & both) == both) {
    box->Text = reinterpret_cast<const char16_t*>(base + reinterpret_cast<uintptr_t>(box->Text));
    window->State &= ~TEXT_BOX_TEMPLATE_OFFSET;
  }
  WindowRelocate(window, base);
}

void TextBoxDraw(WindowRecord* window, ClipRect clip) {
  TextBoxRecord* box = AsTextBox(window);
  // Refreshed on each draw so that the wrapping follows a resized window.
  if ((window->State & TEXT_BOX_KEEP_WRAP_WIDTH) == 0) box->WrapWidth = window->Right - window->Left;
  const char16_t* text = EmptyText;
  if (window->State & TEXT_BOX_TEXT_REFERENCE) {
    if (box->Text) text = box->Text;
  } else if (const Result<char16_t*> found = GetString(box->TextId); found.Ok()) {
    text = found.value;
  }
  if (GraphicsVectors.Lock().Ok()) {
    DrawTextBlock(DisplaySurface, clip, TextBoxStyle(window), text, box->WrapWidth, {window->Left, window->Top});
    GraphicsVectors.Unlock();
  }
  WindowDraw(window, clip);
}

constexpr WindowClassTable MakeTextBoxClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Relocate = TextBoxRelocate;
  t.Draw = TextBoxDraw;
  return t;
}

}  // namespace

const WindowClassTable TextBox = MakeTextBoxClass();

uint32_t TextBoxStyle(const WindowRecord* window) {
  const TextBoxRecord* box = reinterpret_cast<const TextBoxRecord*>(window);
  // The mask clears the low 16 bits: 0x12345678 becomes 0x12340000.
  return OverrideTextStyle(WindowStyle.NormalTextStyle, window->State, box->StyleOverride) & 0xffff0000u;
}
