/*
 * Implements one-line text editing for three window classes that share every routine and differ by
 * tests on the class address. The text buffer behind the head is what keys, drawing and measuring
 * work on; for NumberEdit, Number is written out as text on relocation and read back after each
 * change. A key goes through EditKey, which edits the text and moves the caret, and then
 * EditKeyPress scrolls, refreshes the filled bit and posts the message. The caret sits at one end
 * of the selection, and an empty selection has both ends at the caret; dragging and Shift movement
 * rely on this.
 */
#include "gui/edit_fields.h"

#include <algorithm>

#include "gui/buttons.h"
#include "platform/clock_locale.h"
#include "platform/file_services.h"
#include "platform/kernel_vectors.h"
#include "platform/keyboard_input.h"
#include "graphics/fonts.h"

namespace {

// EditTick flips the caret at 0 and reloads 7, so with seven ticks of counting down it flips on
// every eighth tick.
constexpr uint32_t BLINK_START = 7;
constexpr uint32_t EURO_SIGN_8BIT = 0x80;
// Typed even with Alt held: on the layouts that have them they come from AltGr.
constexpr char16_t ALT_GR_CHARACTERS[] = u"@|~\u00b2\u00b3{[]}\\\u00b5\u0080";

EditFieldHead* AsEdit(WindowRecord* window) { return reinterpret_cast<EditFieldHead*>(window); }
bool IsDisabled(const WindowRecord* window) { return (window->Flags & WINDOW_DISABLED) != 0; }
bool IsReadOnly(const WindowRecord* window) { return (window->State & EDIT_READ_ONLY) != 0; }
ImageSize PieceSize(uint32_t frame) { return WinGfxPieceSize(frame); }

uint32_t CapacityOf(WindowRecord* window) {
  // NumberEdit keeps its number in the union where the others keep Capacity, so its size has to
  // come from the constant.
  if (window->Class == &NumberEdit) return NUMBER_EDIT_UNITS;
  // At least 1, because callers subtract 1 for the terminating 0 and an unsigned 0 would wrap to a
  // huge limit.
  return std::max<uint32_t>(AsEdit(window)->Capacity, 1);
}

// The text's length, never beyond capacity - 1 (a template without its 0 is cut there).
uint32_t LengthOf(WindowRecord* window) {
  char16_t* text = EditText(window);
  const uint32_t limit = CapacityOf(window) - 1;
  uint32_t n = 0;
  while (n < limit && text[n]) ++n;
  // Writes even when only asked for a length. After a stop at the limit it cuts the text, so loops
  // that run to the 0, such as XOfIndex, end inside the buffer.
  text[n] = 0;
  return n;
}

uint32_t TextStyleOf(const WindowRecord* window) {
  if (IsDisabled(window)) return WindowStyle.EditTextStyleThird;
  return (window->State & EDIT_FILLED) ? WindowStyle.EditTextStyle : WindowStyle.EditTextStyleSecond;
}

// Measured with EditTextStyle in every state, so the styles TextStyleOf chooses from need equal
// glyph widths for caret and clicks to match the drawn text.
int32_t GlyphWidth(char16_t c) { return GetGlyphSizeForStyle(WindowStyle.EditTextStyle, c).Width; }

// The x of index i from the text's start.
int32_t XOfIndex(WindowRecord* window, uint32_t index) {
  const char16_t* text = EditText(window);
  int32_t x = 0;
  for (uint32_t i = 0; i < index && text[i]; ++i) x += GlyphWidth(text[i]);
  return x;
}

int32_t FrameInset(const WindowRecord* window) {
  return (window->State & EDIT_FRAMED) ? PieceSize(FRAME_EDIT_FRAME_SET).Width : 0;
}

uint32_t IndexAt(WindowRecord* window, int32_t x) {
  // Turns a screen x into an x from the text's start, the same origin XOfIndex uses.
  const int32_t at = x - window->Left - FrameInset(window) + AsEdit(window)->ScrollOffset;
  const char16_t* text = EditText(window);
  const uint32_t length = LengthOf(window);
  int32_t left = 0;
  for (uint32_t i = 0; i < length; ++i) {
    const int32_t right = left + GlyphWidth(text[i]);
    // The whole width of a glyph belongs to its own index, with no rounding at its middle: with
    // glyphs 8 wide, 7 gives index 0 and 8 gives index 1. Anything left of the text gives 0,
    // anything right of it the length.
    if (at < right) return i;
    left = right;
  }
  return length;
}

void Post(WindowRecord* window) { QueueGuiMessage(AsEdit(window)->Message, window); }
void Click(WindowRecord* window) {
  if (window->State & EDIT_CLICK_SAMPLE) PlayClickSample(AsEdit(window)->ClickSample);
}

// --- Number text.

void WriteNumber(WindowRecord* window) {
  const NumberEditRecord* n = reinterpret_cast<const NumberEditRecord*>(window);
  char16_t* text = EditText(window);
  const uint32_t state = window->State;
  uint32_t value = uint32_t(n->Head.Number);
  uint32_t at = 0;
  if ((state & NUMBER_SIGNED) && n->Head.Number < 0) {
    text[at++] = u'-';
    // Negated as unsigned, because the lowest value has no positive int32_t: -2147483648 becomes
    // 2147483648.
    value = 0u - value;
  }
  if (state & NUMBER_HEX) {
    char16_t digits[8];
    uint32_t count = 0;
    // Digits come out lowest first and are then copied in reverse, so 0x2f yields F, 2 and the
    // text "2F". The loop runs at least once, which gives "0" for zero; 32 bits need at most the 8
    // places.
    do {
      const uint32_t d = value & 0xf;
      digits[count++] = char16_t(d < 10 ? u'0' + d : u'A' + d - 10);
      value >>= 4;
    } while (value);
    while (count) text[at++] = digits[--count];
    text[at] = 0;
  } else {
    KernelVectors.FormatNumber(FORMAT_TERMINATE, 0, 10, 1, NumberValue{value}, text + at);
  }
}

bool InRange(const WindowRecord* window) {
  const NumberEditRecord* n = reinterpret_cast<const NumberEditRecord*>(window);
  // The sign bit decides how the same 32 bits compare: with limits 0 and 100, -1 is below the
  // minimum when signed and, as 4294967295, above the maximum when not.
  if (window->State & NUMBER_SIGNED) return n->Head.Number >= n->Minimum && n->Head.Number <= n->Maximum;
  const uint32_t v = uint32_t(n->Head.Number);
  return v >= uint32_t(n->Minimum) && v <= uint32_t(n->Maximum);
}

// Reads the number back; a value beyond 32 bits saturates, so parsing never overflows.
void ReadNumber(WindowRecord* window) {
  const char16_t* text = EditText(window);
  const bool hex = (window->State & NUMBER_HEX) != 0, isSigned = (window->State & NUMBER_SIGNED) != 0;
  const uint32_t base = hex ? 16 : 10;
  // The signed limit is one above the highest positive value, so that the magnitude of -2147483648
  // still fits.
  const uint64_t limit = isSigned ? 0x80000000ull : 0xffffffffull;
  bool negative = false;
  uint64_t value = 0;
  for (uint32_t i = 0; text[i]; ++i) {
    const char16_t c = text[i];
    // A minus counts only as the first character; a later one ends the number, so "12-3" reads as
    // 12. Empty text or a lone minus reads as 0.
    if (c == u'-' && i == 0) {
      negative = true;
      continue;
    }
    uint32_t digit;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    else if (hex && ToUpperAscii(c) >= u'A' && ToUpperAscii(c) <= u'F') digit = ToUpperAscii(c) - u'A' + 10;
    else break;
    // Clamped at each digit, so the product stays far below 64 bits however long the text is.
    // Unsigned "4294967296" stops at 4294967295.
    value = std::min<uint64_t>(value * base + digit, limit);
  }
  NumberEditRecord* n = reinterpret_cast<NumberEditRecord*>(window);
  if (isSigned) {
    // "-2147483648" keeps its full magnitude, while the same digits without the minus are held at
    // 2147483647. Only Number is limited; the typed text stays as it is.
    const int64_t v = negative ? -int64_t(value) : std::min<int64_t>(int64_t(value), 0x7fffffff);
    n->Head.Number = int32_t(v);
  } else {
    n->Head.Number = int32_t(uint32_t(negative ? 0 : value));
  }
}

// What a variant does after every change, with the filled bit already set.
void AfterChange(WindowRecord* window) {
  // Here the filled bit takes its special meaning, replacing the not-empty test of
  // UpdateEditFilledFlag; a plain TextEdit keeps that test's result.
  if (window->Class == &NumberEdit) {
    ReadNumber(window);
    window->State = InRange(window) ? window->State | EDIT_FILLED : window->State & ~EDIT_FILLED;
  } else if (window->Class == &FileNameEdit) {
    const bool valid = ValidateFileName(window->State & FILE_NAME_MODE_BITS, EditText(window));
    window->State = valid ? window->State | EDIT_FILLED : window->State & ~EDIT_FILLED;
  }
}

// --- Class operations.

void EditRelocate(WindowRecord* window, uint8_t* base) {
  if (window->Class == &NumberEdit) {
    // The number is the source at this point and the text is derived from it, the reverse of what
    // happens after a key.
    WriteNumber(window);
    window->State = InRange(window) ? window->State | EDIT_FILLED : window->State & ~EDIT_FILLED;
  } else {
    // The bit describes the initial text too, not only the edited one.
    UpdateEditFilledFlag(window);
    AfterChange(window);
  }
  WindowRelocate(window, base);
  if ((window->Flags & WINDOW_FOCUS_FIRST) == 0) window->Flags |= WINDOW_FOCUSABLE;
  // With the countdown at 0 and the caret hidden, the first tick that finds the field focused
  // shows the caret at once.
  window->State &= ~(EDIT_CARET_SHOWN | (0xffu << EDIT_BLINK_SHIFT));
  EditFieldHead* e = AsEdit(window);
  e->Caret = e->SelectionStart = 0;
  e->SelectionEnd = LengthOf(window);  // the whole text starts selected
}

void EditLayout(WindowRecord* window) {
  WindowLayout(window);
  EditFieldHead* e = AsEdit(window);
  const int32_t visible = window->Width - 2 * FrameInset(window);
  const int32_t caretWidth = PieceSize(FRAME_CARET).Width;
  const uint32_t length = LengthOf(window);
  // The text may have become shorter since the caret was placed.
  e->Caret = std::min(e->Caret, length);
  // Room for the caret behind the last glyph is part of the test; once everything fits, any
  // earlier scrolling is undone.
  if (XOfIndex(window, length) + caretWidth <= visible) {
    e->ScrollOffset = 0;
    return;
  }
  // One character on either side of the caret is kept in view, so the neighbour is visible before
  // the caret reaches it. With glyphs 8 wide, a caret 2 wide, 40 visible pixels, 10 characters and
  // the caret at 7, the right edge needed is 66, and an offset of 0 becomes 26.
  const int32_t before = XOfIndex(window, e->Caret > 0 ? e->Caret - 1 : 0);
  const int32_t after = XOfIndex(window, std::min(e->Caret + 1, length)) + caretWidth;
  if (before < e->ScrollOffset) e->ScrollOffset = before;
  else if (after > e->ScrollOffset + visible) e->ScrollOffset = after - visible;
  e->ScrollOffset = std::max(e->ScrollOffset, 0);
}

void EditDraw(WindowRecord* window, ClipRect clip) {
  if (GraphicsVectors.Lock().Failed()) return;
  EditFieldHead* e = AsEdit(window);
  const uint32_t state = window->State;
  const int32_t inset = FrameInset(window);
  const int32_t w = window->Right - window->Left, h = window->Bottom - window->Top;
  if (state & EDIT_FRAMED) DrawWinGfxFrameSet(window, FRAME_EDIT_FRAME_SET, FRAME_EDIT_FRAME_SET, clip);
  if (state & EDIT_BACKGROUND) TileWinGfxRect(window, inset, inset, w - inset, h - inset, FRAME_EDIT_BACKGROUND, clip);
  // Scrolled text can reach past both ends of the field; this narrower clip keeps it off the
  // frame.
  const ClipRect inner{std::max(clip.Left, window->Left + inset), std::max(clip.Top, window->Top + inset),
                       std::min(clip.Right, window->Right - inset), std::min(clip.Bottom, window->Bottom - inset)};
  const int32_t originX = window->Left + inset - e->ScrollOffset;
  const int32_t glyphHeight = GetGlyphSizeForStyle(WindowStyle.EditTextStyle, u'A').Height;
  const int32_t textY = window->Top + ((h - glyphHeight) >> 1);
  const uint32_t length = LengthOf(window);
  // Clamped for drawing only, since the stored ends may lie beyond a text that was shortened.
  const uint32_t start = std::min(e->SelectionStart, length), end = std::min(e->SelectionEnd, length);
  // Tiled before the text so the glyphs stay on top. A read-only field shows neither selection nor
  // caret.
  if (!IsReadOnly(window) && start < end)
    GraphicsVectors.TileImage(DisplaySurface, WinGfx, FRAME_SELECTION, originX + XOfIndex(window, start),
                              textY - 1, originX + XOfIndex(window, end), TileEndOneTile, inner);
  // The alignment bits are removed because originX already holds the scrolled left edge; any other
  // alignment would part the glyphs from the positions XOfIndex gives.
  DrawTextAligned(DisplaySurface, inner, TextStyleOf(window) & ~(TEXT_STYLE_RIGHT | TEXT_STYLE_CENTRE),
                  EditText(window), {originX, textY});
  if ((window->Flags & WINDOW_HAS_FOCUS) && (state & EDIT_CARET_SHOWN) && !IsReadOnly(window))
    GraphicsVectors.DrawImage(DisplaySurface, WinGfx, FRAME_CARET, originX + XOfIndex(window, e->Caret),
                              textY, inner);
  GraphicsVectors.Unlock();
}

void EditTick(WindowRecord* window) {
  // Without focus the blink stands still; the shown bit may stay set, as EditDraw asks for focus
  // as well.
  if ((window->Flags & WINDOW_HAS_FOCUS) == 0) return;
  uint32_t countdown = window->State >> EDIT_BLINK_SHIFT;
  if (countdown == 0) {
    window->State ^= EDIT_CARET_SHOWN;
    countdown = BLINK_START;
    InvalidateWindow(window);
  } else {
    --countdown;
  }
  // The low 24 bits keep the state, including the flip just made, and the top byte takes the new
  // countdown.
  window->State = (window->State & ((1u << EDIT_BLINK_SHIFT) - 1)) | (countdown << EDIT_BLINK_SHIFT);
}

void EditButtonDown(WindowRecord* window, int32_t x, int32_t, int32_t) {
  if (!IsReadOnly(window)) {
    window->State |= EDIT_SELECTING;
    EditFieldHead* e = AsEdit(window);
    // Both ends start at the caret, which gives EditDrag its fixed end.
    e->Caret = e->SelectionStart = e->SelectionEnd = IndexAt(window, x);
    InvalidateWindow(window);
  }
  Click(window);
}

void EditButtonUp(WindowRecord* window, int32_t, int32_t, int32_t) {
  window->State &= ~EDIT_SELECTING;
  Click(window);
}

void EditDrag(WindowRecord* window, int32_t x, int32_t, int32_t) {
  if ((window->State & EDIT_SELECTING) == 0) return;
  EditFieldHead* e = AsEdit(window);
  const uint32_t index = IndexAt(window, x);
  // The end the caret sits on moves and the other stays. Press at 3 and drag to 5: the start
  // becomes 5 and the swap gives 3 to 5. Going on to 1 moves the end instead, and the swap gives 1
  // to 3.
  if (e->Caret == e->SelectionStart) e->SelectionStart = index;
  else e->SelectionEnd = index;
  e->Caret = index;
  if (e->SelectionStart > e->SelectionEnd) std::swap(e->SelectionStart, e->SelectionEnd);
  // Scrolls to the new caret, so a drag past the edge brings more text into reach of the next
  // IndexAt.
  window->Class->Layout(window);
  InvalidateWindow(window);
}

// --- Editing.

void DeleteRange(WindowRecord* window, uint32_t from, uint32_t to) {
  char16_t* text = EditText(window);
  const uint32_t length = LengthOf(window);
  to = std::min(to, length);
  // Also covers Delete at the end of the text, where clamping leaves nothing to remove.
  if (from >= to) return;
  // The + 1 carries the terminating 0 along: removing 1 to 3 from "hello" leaves "hlo".
  std::copy(text + to, text + length + 1, text + from);
}

// Deletes the selection, caret to its start; false when there is none.
bool DeleteSelection(WindowRecord* window) {
  EditFieldHead* e = AsEdit(window);
  if (e->SelectionStart >= e->SelectionEnd) return false;
  DeleteRange(window, e->SelectionStart, e->SelectionEnd);
  e->Caret = e->SelectionStart;
  e->SelectionEnd = e->SelectionStart;
  return true;
}

void DropSelection(EditFieldHead* e) { e->SelectionStart = e->SelectionEnd = e->Caret; }

void TypeCharacter(WindowRecord* window, char16_t c) {
  EditFieldHead* e = AsEdit(window);
  DeleteSelection(window);
  DropSelection(e);
  char16_t* text = EditText(window);
  const uint32_t limit = CapacityOf(window) - 1;
  const uint32_t length = LengthOf(window);
  // A caret behind the last place has no room for the character, which is dropped. With a capacity
  // of 1 this also keeps limit - 1 below from wrapping.
  if (e->Caret >= limit) return;
  if ((window->State & EDIT_OVERWRITE) && e->Caret < length) {
    text[e->Caret] = c;
  } else {
    // Inserting into a full text loses its last character.
    const uint32_t kept = std::min(length, limit - 1);
    // Copied from the back because the ranges overlap towards higher addresses. With capacity 5,
    // "abcd", the caret at 1 and X typed, kept is 3, "bc" moves up one place and the result is
    // "aXbc".
    std::copy_backward(text + e->Caret, text + kept, text + kept + 1);
    text[e->Caret] = c;
    text[kept + 1] = 0;
  }
  ++e->Caret;
  DropSelection(e);
}

bool IsLetter(uint32_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Spaces before the caret are passed first, then the word: in "one two", 7 leads to 4 and 4 leads
// to 0. Only the space character separates words.
uint32_t PreviousWordStart(WindowRecord* window, uint32_t from) {
  const char16_t* text = EditText(window);
  while (from > 0 && text[from - 1] == u' ') --from;
  while (from > 0 && text[from - 1] != u' ') --from;
  return from;
}

// The mirror case lands behind the spaces, at the start of the next word: 0 in "one two" leads to
// 4.
uint32_t NextWordStart(WindowRecord* window, uint32_t from) {
  const char16_t* text = EditText(window);
  const uint32_t length = LengthOf(window);
  while (from < length && text[from] != u' ') ++from;
  while (from < length && text[from] == u' ') ++from;
  return from;
}

// Moves the caret to `to`, the selection following from its other end.
void ExtendSelection(EditFieldHead* e, uint32_t to) {
  // The anchor is the end opposite the caret. With 2 to 5 selected and the caret at 2, moving to 1
  // keeps 5 and selects 1 to 5. An empty selection is anchored at the caret itself.
  const uint32_t anchor = e->Caret == e->SelectionStart && e->SelectionStart != e->SelectionEnd ? e->SelectionEnd
                          : e->Caret == e->SelectionEnd                                          ? e->SelectionStart
                                                                                                 : e->Caret;
  e->Caret = to;
  e->SelectionStart = std::min(anchor, to);
  e->SelectionEnd = std::max(anchor, to);
}

bool AcceptsCharacter(WindowRecord* window, uint32_t c) {
  if (c < 0x20) return false;
  // FileNameEdit takes any printable character too; a bad name shows only in its filled bit.
  if (window->Class != &NumberEdit) return true;
  if (c >= u'0' && c <= u'9') return true;
  // Accepted at any position, as ReadNumber decides what a misplaced minus means.
  if (c == u'-') return (window->State & NUMBER_SIGNED) != 0;
  const uint32_t upper = ToUpperAscii(c);
  return (window->State & NUMBER_HEX) && upper >= u'A' && upper <= u'F';
}

// UsedUnchanged makes EditKeyPress skip its follow-up work. Changed also covers mere caret moves,
// which need the layout to scroll and therefore run through posting as well.
enum class KeyOutcome { Declined, UsedUnchanged, Changed };

KeyOutcome EditKey(WindowRecord* window, uint32_t key, uint32_t modifiers) {
  EditFieldHead* e = AsEdit(window);
  const bool alt = (modifiers & KEY_ALT) != 0, ctrl = (modifiers & KEY_CTRL) != 0;
  const bool shift = (modifiers & KEY_SHIFT) != 0;
  // Values below 0x10000 are characters, larger ones key codes. The search leaves out the array's
  // terminating 0, so key 0 does not match.
  const bool altGr = key < 0x10000 && std::char_traits<char16_t>::find(ALT_GR_CHARACTERS,
                                                                       std::size(ALT_GR_CHARACTERS) - 1,
                                                                       char16_t(key)) != nullptr;
  if (alt && !altGr) return KeyOutcome::Declined;
  if (key < 0x10000) {
    // Ctrl with a letter is declined rather than typed, leaving the combination to whoever handles
    // declined keys.
    if (!altGr && (ctrl || alt) && IsLetter(key)) return KeyOutcome::Declined;
    if (!AcceptsCharacter(window, key)) return KeyOutcome::Declined;
    TypeCharacter(window, char16_t(key));
    return KeyOutcome::Changed;
  }
  const uint32_t length = LengthOf(window);
  if (ctrl && (key == KEY_LEFT || key == KEY_RIGHT)) {
    const uint32_t to = key == KEY_LEFT ? PreviousWordStart(window, e->Caret) : NextWordStart(window, e->Caret);
    if (shift) {
      ExtendSelection(e, to);
    } else {
      e->Caret = to;
      DropSelection(e);
    }
    return KeyOutcome::Changed;
  }
  if (ctrl) return KeyOutcome::Declined;
  // Shift with any key not listed here falls through to the plain handling below, so
  // Shift+Backspace still deletes.
  if (shift) {
    switch (key) {
      case KEY_HOME: ExtendSelection(e, 0); return KeyOutcome::Changed;
      case KEY_END: ExtendSelection(e, length); return KeyOutcome::Changed;
      case KEY_LEFT: ExtendSelection(e, e->Caret > 0 ? e->Caret - 1 : 0); return KeyOutcome::Changed;
      case KEY_RIGHT: ExtendSelection(e, std::min(e->Caret + 1, length)); return KeyOutcome::Changed;
      default: break;
    }
  }
  switch (key) {
    case KEY_BACKSPACE:
      // A selection counts as the thing to delete; only without one does the character before the
      // caret go.
      if (!DeleteSelection(window) && e->Caret > 0) {
        DeleteRange(window, e->Caret - 1, e->Caret);
        --e->Caret;
      }
      DropSelection(e);
      return KeyOutcome::Changed;
    case KEY_DELETE:
      if (!DeleteSelection(window)) DeleteRange(window, e->Caret, e->Caret + 1);
      DropSelection(e);
      return KeyOutcome::Changed;
    case KEY_INSERT: window->State ^= EDIT_OVERWRITE; return KeyOutcome::UsedUnchanged;
    case KEY_HOME: e->Caret = 0; DropSelection(e); return KeyOutcome::Changed;
    case KEY_END: e->Caret = length; DropSelection(e); return KeyOutcome::Changed;
    case KEY_LEFT: if (e->Caret > 0) --e->Caret; DropSelection(e); return KeyOutcome::Changed;
    case KEY_RIGHT: e->Caret = std::min(e->Caret + 1, length); DropSelection(e); return KeyOutcome::Changed;
    case KEY_ENTER:
      if ((window->State & EDIT_POST_ON_ENTER) == 0) return KeyOutcome::Declined;
      Post(window);
      Click(window);
      return KeyOutcome::UsedUnchanged;
    case KEY_ESCAPE:
      if ((window->State & EDIT_ESC_CLEARS) == 0) return KeyOutcome::Declined;
      // Escape does the follow-up work itself, because it posts even when EDIT_POST_ON_ENTER is
      // set. Returning UsedUnchanged then keeps EditKeyPress from posting a second time.
      EditText(window)[0] = 0;
      e->Caret = e->SelectionStart = e->SelectionEnd = 0;
      UpdateEditFilledFlag(window);
      AfterChange(window);
      Post(window);
      Click(window);
      window->Class->Layout(window);
      InvalidateWindow(window);
      return KeyOutcome::UsedUnchanged;
    default:
      // The key-down of a letter or digit: the character that follows types.
      if ((key & 0xffff0000u) == KEY_KIND_LETTER_DIGIT) return KeyOutcome::UsedUnchanged;
      return KeyOutcome::Declined;
  }
}

bool EditKeyPress(WindowRecord* window, uint32_t key, uint32_t modifiers) {
  if (IsReadOnly(window) || IsDisabled(window)) return KEY_DECLINED;
  const KeyOutcome outcome = EditKey(window, key, modifiers);
  if (outcome == KeyOutcome::Declined) return KEY_DECLINED;
  if (outcome == KeyOutcome::Changed) {
    window->Class->Layout(window);
    // The order matters: the plain not-empty test comes first, AfterChange may replace its result,
    // and only then is the message queued, with the filled bit and Number up to date.
    UpdateEditFilledFlag(window);
    AfterChange(window);
    if ((window->State & EDIT_POST_ON_ENTER) == 0) Post(window);
    InvalidateWindow(window);
    Click(window);
  }
  return KEY_USED;
}

void EditDisableCommand(WindowRecord* window, uint32_t messageId) {
  DisableIfCommand(window, messageId);
  // Redrawn because the disabled flag selects another text style.
  InvalidateWindow(window);
}

void EditEnableCommand(WindowRecord* window, uint32_t messageId) {
  EnableIfCommand(window, messageId);
  InvalidateWindow(window);
}

constexpr WindowClassTable MakeEditClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Relocate = EditRelocate;
  t.Draw = EditDraw;
  t.Layout = EditLayout;
  t.ButtonDown = EditButtonDown;
  t.ButtonUp = EditButtonUp;
  t.Drag = EditDrag;
  t.KeyPress = EditKeyPress;
  t.DisableCommand = EditDisableCommand;
  t.EnableCommand = EditEnableCommand;
  t.Tick = EditTick;
  return t;
}

}  // namespace

// The variants share the routines; each routine tells them apart by the class
// where they differ (text of the number, character set, meaning of 0x1).
const WindowClassTable TextEdit = MakeEditClass();
// Equal in content to its neighbours, yet its address is what the class tests compare. A field
// using a copy of this table would be treated as a TextEdit and have its number read as a
// capacity.
const WindowClassTable NumberEdit = MakeEditClass();
const WindowClassTable FileNameEdit = MakeEditClass();

// Gives only the not-empty meaning. For the number and file name variants the bit is right again
// once AfterChange has run.
void UpdateEditFilledFlag(WindowRecord* edit) {
  if (EditText(edit)[0] != 0) edit->State |= EDIT_FILLED;
  else edit->State &= ~EDIT_FILLED;
}
