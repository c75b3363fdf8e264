/*
 * Draws a one-line label and lets it act for a second window, its buddy. Relocation turns the
 * buddy's template offset into a pointer and moves the focus from the buddy to the label. From
 * then on hit tests answer with the label where the buddy was hit, and the press, drag, hover,
 * wheel, tick and key routines pass their calls to the buddy's own class table. WithBuddy wraps
 * each such call, lending the buddy the focus while it runs. Without a buddy those routines do
 * nothing or decline.
 */
#include "gui/caption_label.h"

#include "gui/buttons.h"
#include "platform/keyboard_input.h"
#include "graphics/fonts.h"

namespace {

CaptionLabelRecord* AsCaption(WindowRecord* window) { return reinterpret_cast<CaptionLabelRecord*>(window); }
bool IsDisabled(const WindowRecord* window) { return window && (window->Flags & WINDOW_DISABLED) != 0; }

void CaptionRelocate(WindowRecord* window, uint8_t* base) {
  CaptionLabelRecord* c = AsCaption(window);
  // Buddy is still a template offset here, so it can only be tested against zero, not followed.
  if (c->Buddy && (window->Flags & WINDOW_TAKES_FOCUS) == 0) window->Flags |= WINDOW_FOCUSABLE;
  WindowRelocate(window, base);
  if (c->Buddy) {
    c->Buddy = reinterpret_cast<WindowRecord*>(base + reinterpret_cast<uintptr_t>(c->Buddy));
    // A buddy later in the template is relocated now (with the siblings after
    // it, which the list walk would reach next), so its own relocation cannot
    // give it back the focus flags it loses here.
    if (c->Buddy->Width == TEMPLATE_UNRELOCATED) RelocateWindowList(c->Buddy, base);
    c->Buddy->Flags &= ~WINDOW_TAKES_FOCUS;  // the label takes the focus for it
  }
  const uint32_t both = CAPTION_TEXT_REFERENCE | CAPTION_TEMPLATE_OFFSET;
  // Text is an offset only when both bits are set; with the reference bit alone it is already a
  // pointer. Clearing the offset bit afterwards keeps the base from being added twice.
  if ((window->State & both) == both) {
    c->Text = reinterpret_cast<const char16_t*>(base + reinterpret_cast<uintptr_t>(c->Text));
    window->State &= ~CAPTION_TEMPLATE_OFFSET;
  }
}

// The reference bit tells which union member is valid. A null reference or a failed string lookup
// gives the empty text, so callers never get null.
const char16_t* CaptionText(const CaptionLabelRecord* c) {
  if (c->Window.State & CAPTION_TEXT_REFERENCE) return c->Text ? c->Text : EmptyText;
  const Result<char16_t*> text = GetString(c->TextId);
  return text.Failed() ? EmptyText : text.value;
}

void CaptionDraw(WindowRecord* window, ClipRect clip) {
  CaptionLabelRecord* c = AsCaption(window);
  // A disabled buddy greys the label too, but only the label's own disabled flag can hide it.
  const bool disabled = IsDisabled(window) || IsDisabled(c->Buddy);
  if (IsDisabled(window) && (window->State & CAPTION_HIDDEN_DISABLED)) return;
  if (GraphicsVectors.Lock().Failed()) return;
  const uint32_t base = disabled ? WindowStyle.DisabledTextStyle : WindowStyle.NormalTextStyle;
  // The alignment bits are taken out because the position is worked out below from the measured
  // size; leaving them in would align the text twice.
  const uint32_t style =
      OverrideTextStyle(base, window->State, c->StyleOverride) & ~(TEXT_STYLE_RIGHT | TEXT_STYLE_CENTRE);
  const char16_t* text = CaptionText(c);
  const TextSize size = MeasureText(style, text);
  const uint32_t state = window->State;
  // In a window 100 wide, text 60 wide leaves 40 spare: right alignment adds 40, centring 20. Text
  // wider than the window gives a negative spare and starts left of it when centred or
  // right-aligned.
  const int32_t spareX = window->Width - size.Width, spareY = window->Height - size.Height;
  TextPoint at{window->Left, window->Top};
  if (state & CAPTION_ALIGN_RIGHT) at.X += spareX;
  else if (state & CAPTION_CENTRE_X) at.X += spareX >> 1;
  if (state & CAPTION_ALIGN_BOTTOM) at.Y += spareY;
  else if (state & CAPTION_CENTRE_Y) at.Y += spareY >> 1;
  DrawFocusLabel(window, text, style, at, clip);
  GraphicsVectors.Unlock();
  WindowDraw(window, clip);
}

// Runs one of the buddy's operations with the focus handed over to it while
// the label has it, and taken back afterwards; both through SetFocusWindow.
template <typename Call>
void WithBuddy(WindowRecord* window, Call call) {
  WindowRecord* buddy = AsCaption(window)->Buddy;
  const bool handOver = FocusWindow == window;
  if (handOver) SetFocusWindow(buddy);
  call(buddy);
  // The focus is taken back only if the buddy still has it, so a call that moved it to another
  // window keeps its effect.
  if (handOver && FocusWindow == buddy) SetFocusWindow(window);
  InvalidateWindow(window);
}

// One body serves six table entries: Slot names the member of the buddy's class table to call, so
// a press on the label becomes the same kind of press on the buddy.
template <WindowPointRoutine WindowClassTable::*Slot>
void ForwardPoint(WindowRecord* window, int32_t x, int32_t y, int32_t wheel) {
  if (AsCaption(window)->Buddy == nullptr) return;
  WithBuddy(window, [&](WindowRecord* buddy) { (buddy->Class->*Slot)(buddy, x, y, wheel); });
}

int32_t CaptionHover(WindowRecord* window, int32_t x, int32_t y) {
  if (AsCaption(window)->Buddy == nullptr) return 0;
  int32_t shape = 0;
  WithBuddy(window, [&](WindowRecord* buddy) { shape = buddy->Class->Hover(buddy, x, y); });
  return shape;
}

void CaptionTick(WindowRecord* window) {
  if (AsCaption(window)->Buddy == nullptr) return;
  WithBuddy(window, [](WindowRecord* buddy) { buddy->Class->Tick(buddy); });
}

void CaptionWheel(WindowRecord* window, int32_t x, int32_t y, int32_t steps) {
  if (AsCaption(window)->Buddy == nullptr) return;
  WithBuddy(window, [&](WindowRecord* buddy) { buddy->Class->Wheel(buddy, x, y, steps); });
}

// Returning the label for a hit on its buddy is what sends later presses through the forwarding
// routines. With a disabled buddy both give null, so neither reacts; other hits pass unchanged.
WindowRecord* CaptionHitTest(WindowRecord* window, int32_t x, int32_t y) {
  WindowRecord* buddy = AsCaption(window)->Buddy;
  WindowRecord* hit = WindowHitTest(window, x, y);
  // Presses on the buddy reach it through the label.
  if (buddy && hit == buddy) return IsDisabled(buddy) ? nullptr : window;
  if (hit == window && IsDisabled(buddy)) return nullptr;
  return hit;
}

bool CaptionKeyPress(WindowRecord* window, uint32_t key, uint32_t modifiers) {
  // Tab is declined before the buddy can see it. An Alt character with the swallow bit set counts
  // as used, even without a buddy, and is not forwarded.
  if (key == KEY_TAB) return KEY_DECLINED;
  if (key < 0x10000 && (modifiers & KEY_ALT) && (window->State & CAPTION_SWALLOW_ALT)) return KEY_USED;
  if (AsCaption(window)->Buddy == nullptr) return KEY_DECLINED;
  bool used = false;
  WithBuddy(window, [&](WindowRecord* buddy) { used = buddy->Class->KeyPress(buddy, key, modifiers); });
  return used ? KEY_USED : KEY_DECLINED;
}

constexpr WindowClassTable MakeCaptionLabelClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Relocate = CaptionRelocate;
  t.Draw = CaptionDraw;
  t.ButtonDown = ForwardPoint<&WindowClassTable::ButtonDown>;
  t.ButtonUp = ForwardPoint<&WindowClassTable::ButtonUp>;
  t.MiddleDown = ForwardPoint<&WindowClassTable::MiddleDown>;
  t.MiddleUp = ForwardPoint<&WindowClassTable::MiddleUp>;
  t.Drag = ForwardPoint<&WindowClassTable::Drag>;
  t.MiddleDrag = ForwardPoint<&WindowClassTable::MiddleDrag>;
  t.Hover = CaptionHover;
  t.HitTest = CaptionHitTest;
  t.KeyPress = CaptionKeyPress;
  t.Tick = CaptionTick;
  t.Wheel = CaptionWheel;
  return t;
}

}  // namespace

const WindowClassTable CaptionLabel = MakeCaptionLabelClass();
