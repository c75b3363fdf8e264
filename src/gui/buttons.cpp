/*
 * Implements the button window classes: animated picture buttons, push buttons with or without an
 * icon, and check boxes with their radio form. Class tables near the end route window events to
 * the handlers here. A handler changes bits in State, may play a click, queues the message id held
 * in the window's first class field, and invalidates the window so that its Draw shows the new
 * state. Buttons post on release unless BUTTON_ACTS_ON_PRESS is set, and an animated button can
 * hold its post back until AnimButtonStep, driven by AnimateButtonsInTree, reaches the end of the
 * cycle.
 */
#include "gui/buttons.h"

#include "graphics/fonts.h"
#include "platform/kernel_vectors.h"
#include "platform/keyboard_input.h"
#include "platform/locks_random.h"
#include "platform/sound_driver.h"

namespace {

// Space arrives as its character code.
constexpr uint32_t KEY_SPACE = 0x20;

bool IsDisabled(const WindowRecord* window) { return (window->Flags & WINDOW_DISABLED) != 0; }
bool IsPressed(const WindowRecord* window) { return (window->State & BUTTON_PRESSED) != 0; }

// The first class field is the button's message id, the same value that DisableIfCommand and
// EnableIfCommand match against.
void Post(WindowRecord* window) { QueueGuiMessage(*FirstClassField(window), window); }

void PlayClick(SampleHandle* sample) {
  if (sample == nullptr) return;
  IgnoreFailure(
      SoundVectors.PlaySample(RightLevel{WindowStyle.ClickVolume}, LeftLevel{WindowStyle.ClickVolume}, sample));
}

// Left and top are inclusive, right and bottom exclusive: from 10 to 20 with an inset of 2, x hits
// from 12 to 17.
bool InRectangle(const WindowRecord* window, int32_t x, int32_t y, int32_t inset) {
  return window->Left + inset <= x && x < window->Right - inset && window->Top + inset <= y &&
         y < window->Bottom - inset;
}

ImageSize WinGfxSize(uint32_t frame) {
  const Result<ImageSize> size = GraphicsVectors.GetImageSize(WinGfx, frame);
  return size.Failed() ? ImageSize{0, 0} : size.value;
}

// --- The press logic that picture and push buttons share. `sample` is the
// click the button plays on activation (null for none); `deferPost` holds the
// post back until the animation cycle ends.

struct PressKind {
  SampleHandle* sample;
  bool deferPost;
};

// A deferred post is only a flag here; AnimButtonStep delivers and clears it.
void PostOrDefer(WindowRecord* window, bool deferPost) {
  if (deferPost) window->State |= ANIM_POST_PENDING;
  else Post(window);
}

// Handles three behaviours. A release button only goes down, and ReleaseButton does the rest. A
// toggle flips and posts on each press. The remaining kind latches: the first press posts, and
// further presses do nothing until other code clears BUTTON_PRESSED.
void PressButton(WindowRecord* window, PressKind kind) {
  uint32_t& state = window->State;
  if ((state & BUTTON_ACTS_ON_PRESS) == 0) {
    state |= BUTTON_PRESSED;  // the release posts
  } else if (state & BUTTON_TOGGLE) {
    PlayClick(kind.sample);
    state ^= BUTTON_PRESSED;
    PostOrDefer(window, kind.deferPost);
  } else if ((state & BUTTON_PRESSED) == 0) {
    PlayClick(kind.sample);
    state |= BUTTON_PRESSED;
    PostOrDefer(window, kind.deferPost);
  }
  InvalidateWindow(window);
}

// Acts only while the button is still down. DragButton clears the bit when the pointer leaves, so
// letting go outside cancels the press without click or message.
void ReleaseButton(WindowRecord* window, PressKind kind) {
  if (!IsPressed(window)) return;
  PlayClick(kind.sample);
  window->State &= ~BUTTON_PRESSED;
  PostOrDefer(window, kind.deferPost);
  InvalidateWindow(window);
}

// Makes the pressed bit equal to hit. The early return means the two differ, so a flip is enough,
// and it spares a redraw on each pointer move.
void DragButton(WindowRecord* window, bool hit) {
  if (hit == IsPressed(window)) return;
  window->State ^= BUTTON_PRESSED;
  InvalidateWindow(window);
}

// --- AnimButton.

AnimButtonRecord* AsAnim(WindowRecord* window) { return reinterpret_cast<AnimButtonRecord*>(window); }

bool IsAnimated(const WindowRecord* window) { return (window->State & ANIM_ANIMATED) != 0; }

// The end frame is exclusive: 4 to 9 is five frames, 4 to 8. A reversed or equal pair counts as
// empty instead of wrapping to a huge length.
uint32_t RangeLength(uint32_t first, uint32_t end) { return end > first ? end - first : 0; }

uint32_t PressedRange(const AnimButtonRecord* b) { return RangeLength(b->PressedFirstFrame, b->PressedEndFrame); }
uint32_t NormalRange(const AnimButtonRecord* b) { return RangeLength(b->NormalFirstFrame, b->NormalEndFrame); }

// Deferral needs both bits, because AnimButtonStep skips buttons that are not animated and a post
// held for one of them would never go out.
PressKind AnimPressKind(AnimButtonRecord* b) {
  const uint32_t state = b->Window.State;
  return {(state & ANIM_CLICK_SAMPLE) ? b->ClickSample : nullptr,
          (state & ANIM_ANIMATED) && (state & ANIM_END_OF_CYCLE)};
}

// An animated button may take its offsets and frame ranges from a shared shape. They are copied in
// before WindowRelocate runs, and the flag is then cleared so that a later call keeps the record's
// own values. An empty normal range leaves the counter at 0 and avoids a modulo by zero.
void AnimButtonRelocate(WindowRecord* window, uint8_t* base) {
  AnimButtonRecord* b = AsAnim(window);
  if (IsAnimated(window)) {
    b->Counter = 0;
    if ((window->State & ANIM_SHARED_SHAPE) && b->Shape) {
      const AnimButtonShape shape = *b->Shape;
      window->LeftOffset = shape.LeftOffset;
      window->TopOffset = shape.TopOffset;
      window->RightOffset = shape.RightOffset;
      window->BottomOffset = shape.BottomOffset;
      b->NormalFirstFrame = shape.NormalFirstFrame;
      b->NormalEndFrame = shape.NormalEndFrame;
      b->PressedFirstFrame = shape.PressedFirstFrame;
      b->PressedEndFrame = shape.PressedEndFrame;
    }
    window->State &= ~ANIM_SHARED_SHAPE;
    // A random phase, so that the buttons of a screen do not move in step.
    if (const uint32_t range = NormalRange(b)) b->Counter = NextLocalRandom() % range;
  }
  WindowRelocate(window, base);
}

// Tests either the plain rectangle or the image itself. The image test uses the first frame of the
// range, not the current one, so the target does not change shape as the animation runs. A button
// drawn only while pressed has no visible normal frame, hence the pressed one.
bool AnimButtonHit(WindowRecord* window, int32_t x, int32_t y) {
  if (IsDisabled(window)) return false;
  if (window->State & ANIM_HIT_RECTANGLE) return InRectangle(window, x, y, 0);
  AnimButtonRecord* b = AsAnim(window);
  const uint32_t frame = (window->State & ANIM_ONLY_PRESSED) ? b->PressedFirstFrame : b->NormalFirstFrame;
  return GraphicsVectors.HitTestImage(b->Images, frame, window->Left, window->Top, x, y);
}

// Returns that draw nothing come before the lock, so each successful Lock meets its Unlock. The
// drawing order is shadow, optional normal image, then the current image on top.
void AnimButtonDraw(WindowRecord* window, ClipRect clip) {
  AnimButtonRecord* b = AsAnim(window);
  const bool pressed = IsPressed(window);
  if (IsDisabled(window) || ((window->State & ANIM_ONLY_PRESSED) && !pressed) || b->Images == nullptr) return;
  if (GraphicsVectors.Lock().Failed()) return;
  const uint32_t counter = IsAnimated(window) ? b->Counter : 0;
  const uint32_t frame = (pressed ? b->PressedFirstFrame : b->NormalFirstFrame) + counter;
  // ANIM_END_OF_CYCLE has a second meaning on a button that is not animated: its pressed picture
  // comes from AlternateImages, if there are any.
  const GfxResource* images =
      (pressed && !IsAnimated(window) && (window->State & ANIM_END_OF_CYCLE) && b->AlternateImages)
          ? b->AlternateImages
          : b->Images;
  const int32_t shadowX = pressed ? b->ShadowPressedX : b->ShadowUpX;
  const int32_t shadowY = pressed ? b->ShadowPressedY : b->ShadowUpY;
  GraphicsVectors.DrawImageTinted(DisplaySurface, images, frame, SHADOW_TINT, window->Left + shadowX,
                                  window->Top + shadowY, clip);
  if (pressed && (window->State & ANIM_UP_UNDER_PRESSED))
    GraphicsVectors.DrawImage(DisplaySurface, b->Images, b->NormalFirstFrame + counter, window->Left, window->Top,
                              clip);
  GraphicsVectors.DrawImage(DisplaySurface, images, frame, window->Left, window->Top, clip);
  GraphicsVectors.Unlock();
}

WindowRecord* AnimButtonHitTest(WindowRecord* window, int32_t x, int32_t y) {
  return AnimButtonHit(window, x, y) ? window : nullptr;
}

// The counter restarts when the button waits for the end of its cycle, or
// when it lies past the range about to be shown.
void RestartCounterFor(AnimButtonRecord* b, uint32_t range) {
  if (!IsAnimated(&b->Window)) return;
  // With the counter at 5 and a pressed range of 3 frames, the first frame plus 5 would lie
  // outside the range. Waiting for the cycle's end always starts at 0, so the whole animation
  // plays before the post.
  if ((b->Window.State & ANIM_END_OF_CYCLE) || b->Counter >= range) b->Counter = 0;
}

void AnimButtonDown(WindowRecord* window, int32_t, int32_t, int32_t) {
  if (IsDisabled(window)) return;
  AnimButtonRecord* b = AsAnim(window);
  RestartCounterFor(b, PressedRange(b));
  PressButton(window, AnimPressKind(b));
}

void AnimButtonUp(WindowRecord* window, int32_t, int32_t, int32_t) {
  if (IsDisabled(window) || (window->State & BUTTON_ACTS_ON_PRESS)) return;
  AnimButtonRecord* b = AsAnim(window);
  RestartCounterFor(b, NormalRange(b));
  ReleaseButton(window, AnimPressKind(b));
}

// An animated button ignores dragging, so it stays down once pressed and its release posts even if
// the pointer has moved off it.
void AnimButtonDrag(WindowRecord* window, int32_t x, int32_t y, int32_t) {
  if (IsDisabled(window) || (window->State & BUTTON_ACTS_ON_PRESS) || IsAnimated(window)) return;
  DragButton(window, AnimButtonHit(window, x, y));
}

// --- PushButton.

PushButtonRecord* AsPush(WindowRecord* window) { return reinterpret_cast<PushButtonRecord*>(window); }

// Only PushButton itself has a click sample field; the icon form plays none.
SampleHandle* PushClickSample(WindowRecord* window) {
  // The class test must come before the cast is used. ButtonKeyPress calls this for picture
  // buttons too, which therefore get no click from the keyboard.
  if (window->Class != &PushButton || (window->State & LABEL_CLICK_SAMPLE) == 0) return nullptr;
  return AsPush(window)->ClickSample;
}

int32_t PushMargin(const WindowRecord* window) {
  return (window->State & BUTTON_DEFAULT) ? WindowStyle.DefaultButtonMargin : 0;
}

// A default button grows by the margin on each side to make room for its heavier frame. Each call
// adds the margin again, so it should run once per record. PushButtonHit insets by the same
// amount, which keeps the clickable area at the original size.
void PushButtonRelocate(WindowRecord* window, uint8_t* base) {
  if (window->State & BUTTON_DEFAULT) {
    const int32_t margin = WindowStyle.DefaultButtonMargin;
    window->LeftOffset -= margin;
    window->TopOffset -= margin;
    window->RightOffset += margin;
    window->BottomOffset += margin;
  }
  WindowRelocate(window, base);
}

bool PushButtonHit(WindowRecord* window, int32_t x, int32_t y) {
  return !IsDisabled(window) && InRectangle(window, x, y, PushMargin(window));
}

WindowRecord* PushButtonHitTest(WindowRecord* window, int32_t x, int32_t y) {
  return PushButtonHit(window, x, y) ? window : nullptr;
}

void PushButtonDown(WindowRecord* window, int32_t, int32_t, int32_t) {
  if (IsDisabled(window)) return;
  PressButton(window, {PushClickSample(window), false});
}

void PushButtonUp(WindowRecord* window, int32_t, int32_t, int32_t) {
  if (IsDisabled(window) || (window->State & BUTTON_ACTS_ON_PRESS)) return;
  ReleaseButton(window, {PushClickSample(window), false});
}

void PushButtonDrag(WindowRecord* window, int32_t x, int32_t y, int32_t) {
  if (IsDisabled(window) || (window->State & BUTTON_ACTS_ON_PRESS)) return;
  DragButton(window, PushButtonHit(window, x, y));
}

// The disabled style replaces only the starting style; the window's own font and colour overrides
// still apply on top of it.
uint32_t LabelStyle(const WindowRecord* window, uint32_t override, uint32_t enabledStyle) {
  const uint32_t style = IsDisabled(window) ? WindowStyle.DisabledTextStyle : enabledStyle;
  return OverrideTextStyle(style, window->State, override);
}

// Draws a left piece, repeated middle pieces and a right piece; a tint of 0 means untinted. With
// the middle starting at 104, 8 wide, and the right piece at 125, tiles go to 104, 112 and 120,
// and the last is clipped at 125. The test for a positive width stops an endless loop when the
// image size is not available.
void DrawBracketRow(uint32_t tint, int32_t left, int32_t right, int32_t y, ClipRect clip) {
  const int32_t leftWidth = WinGfxSize(FRAME_FOCUS_LEFT).Width;
  const int32_t middleWidth = WinGfxSize(FRAME_FOCUS_MIDDLE).Width;
  const int32_t rightStart = right - WinGfxSize(FRAME_FOCUS_RIGHT).Width;
  auto draw = [&](uint32_t frame, int32_t x, ClipRect c) {
    if (tint) GraphicsVectors.DrawImageTinted(DisplaySurface, WinGfx, frame, tint, x, y, c);
    else GraphicsVectors.DrawImage(DisplaySurface, WinGfx, frame, x, y, c);
  };
  draw(FRAME_FOCUS_LEFT, left, clip);
  ClipRect middleClip = clip;
  if (middleClip.Right > rightStart) middleClip.Right = rightStart;
  if (middleWidth > 0)
    for (int32_t x = left + leftWidth; x < rightStart; x += middleWidth) draw(FRAME_FOCUS_MIDDLE, x, middleClip);
  draw(FRAME_FOCUS_RIGHT, rightStart, clip);
}

// A label at (x, y) with the focus bracket around it when the window has the
// focus: the bracket's shadow first, then the text, then the bracket.
void DrawLabel(WindowRecord* window, const char16_t* text, uint32_t style, TextPoint at, ClipRect clip) {
  const bool bracket = (window->Flags & WINDOW_HAS_FOCUS) && (window->State & BUTTON_NO_FOCUS_BRACKET) == 0;
  const TextSize size = MeasureText(style, text);
  // The bracket stands 3 pixels out on each side of the text and 1 above it; its shadow is offset
  // by one pixel right and down.
  const int32_t left = at.X - 3, right = at.X + size.Width + 3, top = at.Y - 1;
  if (bracket) DrawBracketRow(SHADOW_TINT, left + 1, right + 1, top + 1, clip);
  DrawTextAligned(DisplaySurface, clip, style, text, at);
  if (bracket) DrawBracketRow(0, left, right, top, clip);
}

const char16_t* LabelText(StringId id) {
  const Result<char16_t*> text = GetString(id);
  return text.Failed() ? EmptyText : text.value;
}

// A disabled button may be hidden, lose its frame or show a disabled frame, depending on its State
// bits. WindowDraw comes after Unlock, so the lock is not held across it; it runs even if the lock
// failed, but not for a disabled button.
void PushButtonDraw(WindowRecord* window, ClipRect clip) {
  const bool disabled = IsDisabled(window);
  if (disabled && (window->State & LABEL_HIDDEN_DISABLED)) return;
  if (GraphicsVectors.Lock().Ok()) {
    const bool isDefault = (window->State & BUTTON_DEFAULT) != 0;
    if (!disabled) {
      const uint32_t base = (isDefault ? FRAME_PUSH_DEFAULT : FRAME_PUSH_NORMAL) +
                            (IsPressed(window) ? FRAME_PUSH_PRESSED_OFFSET : 0);
      DrawWinGfxFrameSet(window, base, base, clip);
    } else if ((window->State & PUSH_NO_FRAME_DISABLED) == 0) {
      const uint32_t base = isDefault ? FRAME_PUSH_DISABLED_DEFAULT : FRAME_PUSH_DISABLED;
      DrawWinGfxFrameSet(window, base, base, clip);
    }
    PushButtonRecord* b = AsPush(window);
    const uint32_t enabledStyle = IsPressed(window) ? WindowStyle.PressedTextStyle : WindowStyle.NormalTextStyle;
    const uint32_t style = LabelStyle(window, b->StyleOverride, enabledStyle);
    const char16_t* text = LabelText(b->Label);
    const TextSize size = MeasureText(style, text);
    // Centres the label: a width of 100 and a text of 41 leave 59 >> 1 = 29 on the left. A text
    // wider than the button gives a negative offset and hangs over both sides.
    const TextPoint at{window->Left + ((window->Width - size.Width) >> 1),
                       window->Top + ((window->Height - size.Height) >> 1)};
    DrawLabel(window, text, style, at, clip);
    GraphicsVectors.Unlock();
  }
  if (!disabled) WindowDraw(window, clip);
}

// --- IconPushButton.

void IconPushButtonDraw(WindowRecord* window, ClipRect clip) {
  // Differs from PushButtonDraw by the icon, which goes over the frame and under the label and has
  // its own position for the pressed state.
  const bool disabled = IsDisabled(window);
  if (disabled && (window->State & LABEL_HIDDEN_DISABLED)) return;
  IconPushButtonRecord* b = reinterpret_cast<IconPushButtonRecord*>(window);
  if (GraphicsVectors.Lock().Ok()) {
    const bool pressed = IsPressed(window), isDefault = (window->State & BUTTON_DEFAULT) != 0;
    if (!disabled) {
      const uint32_t base =
          (isDefault ? FRAME_PUSH_DEFAULT : FRAME_PUSH_NORMAL) + (pressed ? FRAME_PUSH_PRESSED_OFFSET : 0);
      DrawWinGfxFrameSet(window, base, base, clip);
    } else if ((window->State & PUSH_NO_FRAME_DISABLED) == 0) {
      const uint32_t base = isDefault ? FRAME_PUSH_DISABLED_DEFAULT : FRAME_PUSH_DISABLED;
      DrawWinGfxFrameSet(window, base, base, clip);
    }
    if (b->Icon)
      GraphicsVectors.DrawImage(DisplaySurface, b->Icon, b->IconFrame,
                                window->Left + (pressed ? b->IconPressedX : b->IconUpX),
                                window->Top + (pressed ? b->IconPressedY : b->IconUpY), clip);
    const uint32_t enabledStyle = pressed ? WindowStyle.PressedTextStyle : WindowStyle.NormalTextStyle;
    const uint32_t style = LabelStyle(window, b->StyleOverride, enabledStyle);
    const char16_t* text = LabelText(b->Label);
    const TextSize size = MeasureText(style, text);
    const TextPoint at{window->Left + ((window->Width - size.Width) >> 1),
                       window->Top + ((window->Height - size.Height) >> 1)};
    DrawLabel(window, text, style, at, clip);
    GraphicsVectors.Unlock();
  }
  if (!disabled) WindowDraw(window, clip);
}

// --- CheckBox.

CheckBoxRecord* AsCheck(WindowRecord* window) { return reinterpret_cast<CheckBoxRecord*>(window); }
// Check boxes and radio buttons share one class; the toggle bit tells them apart.
bool IsCheckBoxKind(const WindowRecord* window) { return (window->State & BUTTON_TOGGLE) != 0; }

// The click plays even when a radio button is already checked, but then no message is posted.
// Toggling a check box also ends its third state. Other radio buttons in a group are left alone
// here; clearing them is the work of SelectRadioButton.
void ActivateCheckBox(WindowRecord* window) {
  PlayClick((window->State & LABEL_CLICK_SAMPLE) ? AsCheck(window)->ClickSample : nullptr);
  if (IsCheckBoxKind(window)) {
    window->State ^= BUTTON_PRESSED;
    window->State &= ~CHECK_THIRD_STATE;
    Post(window);
  } else if (!IsPressed(window)) {
    window->State |= BUTTON_PRESSED;  // a checked radio button stays checked
    Post(window);
  }
  InvalidateWindow(window);
}

void CheckBoxDraw(WindowRecord* window, ClipRect clip) {
  const bool disabled = IsDisabled(window);
  if (disabled && (window->State & LABEL_HIDDEN_DISABLED)) return;
  if (GraphicsVectors.Lock().Failed()) return;
  const bool third = (window->State & CHECK_THIRD_STATE) != 0;
  uint32_t frame = IsCheckBoxKind(window) ? (IsPressed(window) ? FRAME_CHECK_BOX_CHECKED : FRAME_CHECK_BOX)
                                          : (IsPressed(window) ? FRAME_RADIO_CHECKED : FRAME_RADIO);
  // The third state wins over checked and unchecked. The disabled picture is the frame right after
  // the enabled one, for each of the five, so this has to be settled before adding 1.
  if (third) frame = FRAME_CHECK_THIRD;
  if (disabled) frame += 1;
  GraphicsVectors.DrawImage(DisplaySurface, WinGfx, frame, window->Left, window->Top, clip);
  const ImageSize box = WinGfxSize(frame);
  CheckBoxRecord* b = AsCheck(window);
  const uint32_t style =
      LabelStyle(window, b->StyleOverride, third ? WindowStyle.CheckBoxAlternateTextStyle : WindowStyle.NormalTextStyle);
  const char16_t* text = LabelText(b->Label);
  const TextSize size = MeasureText(style, text);
  DrawLabel(window, text, style, {window->Left + box.Width + 6, window->Top + ((box.Height - size.Height) >> 1)},
            clip);
  GraphicsVectors.Unlock();
}

// Acts at once on the press. Only the box picture takes the click, not the label beside it, and
// the unchecked enabled frame serves as the target whatever the current state.
void CheckBoxDown(WindowRecord* window, int32_t x, int32_t y, int32_t) {
  if (IsDisabled(window)) return;
  const uint32_t frame = IsCheckBoxKind(window) ? FRAME_CHECK_BOX : FRAME_RADIO;
  if (!GraphicsVectors.HitTestImage(WinGfx, frame, window->Left, window->Top, x, y)) return;
  ActivateCheckBox(window);
}

bool CheckBoxKeyPress(WindowRecord* window, uint32_t key, uint32_t) {
  if (IsDisabled(window) || key != KEY_SPACE || (window->Flags & WINDOW_HAS_FOCUS) == 0 ||
      (window->State & BUTTON_IGNORE_SPACE))
    return KEY_DECLINED;
  ActivateCheckBox(window);
  return KEY_USED;
}

// Static so that the pointers given to SetTextParameter stay valid after the draw returns. The
// number check boxes share these two buffers, and each draw overwrites them.
char16_t NumberTexts[2][32];

// Sets the label's two parameters just before CheckBoxDraw looks up the same label, so the numbers
// shown are current. Unlike the plain check box, a disabled one is not drawn at all.
void NumberCheckBoxDraw(WindowRecord* window, ClipRect clip) {
  if (IsDisabled(window)) return;
  NumberCheckBoxRecord* b = reinterpret_cast<NumberCheckBoxRecord*>(window);
  const Result<char16_t*> text = GetString(b->Box.Label);
  if (text.Ok()) {
    for (uint32_t i = 0; i < 2; ++i) {
      KernelVectors.FormatNumber(0x40, 0, 0, 1, NumberValue{b->Numbers[i]}, NumberTexts[i]);
      SetTextParameter(i, NumberTexts[i], text.value);
    }
  }
  CheckBoxDraw(window, clip);
}

void TextParamCheckBoxDraw(WindowRecord* window, ClipRect clip) {
  TextParamCheckBoxRecord* b = reinterpret_cast<TextParamCheckBoxRecord*>(window);
  const Result<char16_t*> text = GetString(b->Box.Label);
  // A missing text is passed as the empty text, so a parameter set earlier does not linger in the
  // label.
  if (text.Ok())
    for (uint32_t i = 0; i < 2; ++i) SetTextParameter(i, b->Texts[i] ? b->Texts[i] : EmptyText, text.value);
  CheckBoxDraw(window, clip);
}

constexpr WindowClassTable MakeAnimButtonClass() {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Relocate = AnimButtonRelocate;
  t.Draw = AnimButtonDraw;
  t.ButtonDown = AnimButtonDown;
  t.ButtonUp = AnimButtonUp;
  t.Drag = AnimButtonDrag;
  t.HitTest = AnimButtonHitTest;
  t.KeyPress = ButtonKeyPress;
  t.DisableCommand = DisableIfCommand;
  t.EnableCommand = EnableIfCommand;
  return t;
}

constexpr WindowClassTable MakePushButtonClass(void (*draw)(WindowRecord*, ClipRect)) {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Relocate = PushButtonRelocate;
  t.Draw = draw;
  t.ButtonDown = PushButtonDown;
  t.ButtonUp = PushButtonUp;
  t.Drag = PushButtonDrag;
  t.HitTest = PushButtonHitTest;
  t.KeyPress = ButtonKeyPress;
  t.DisableCommand = DisableIfCommand;
  t.EnableCommand = EnableIfCommand;
  return t;
}

// Relocate, release, drag and hit testing stay at the window defaults, since a check box completes
// its action on the press.
constexpr WindowClassTable MakeCheckBoxClass(void (*draw)(WindowRecord*, ClipRect)) {
  WindowClassTable t = DEFAULT_WINDOW_CLASS;
  t.Draw = draw;
  t.ButtonDown = CheckBoxDown;
  t.KeyPress = CheckBoxKeyPress;
  t.DisableCommand = DisableIfCommand;
  t.EnableCommand = EnableIfCommand;
  return t;
}

}  // namespace

// The address of a table is the identity of its class: AnimateButtonsInTree and PushClickSample
// compare Class with it, so a window pointing to a copy would not be recognised.
const WindowClassTable AnimButton = MakeAnimButtonClass();
const WindowClassTable PushButton = MakePushButtonClass(PushButtonDraw);
const WindowClassTable IconPushButton = MakePushButtonClass(IconPushButtonDraw);
const WindowClassTable CheckBox = MakeCheckBoxClass(CheckBoxDraw);
const WindowClassTable NumberCheckBox = MakeCheckBoxClass(NumberCheckBoxDraw);
const WindowClassTable TextParamCheckBox = MakeCheckBoxClass(TextParamCheckBoxDraw);

// The top byte is the font and the next one the colour; the low 16 bits are kept. Style 0x01020304
// with override 0x0A0B0C0D and both flags gives 0x0A0B0304.
uint32_t OverrideTextStyle(uint32_t style, uint32_t state, uint32_t override) {
  if (state & LABEL_OWN_FONT) style = (style & 0x00ffffffu) | (override & 0xff000000u);
  if (state & LABEL_OWN_COLOUR) style = (style & 0xff00ffffu) | (override & 0x00ff0000u);
  return style;
}

// Frames run from base: 0 to 3 are the corners top left, top right, bottom left and bottom right,
// then 4 top, 5 left, 6 right and 7 bottom. The size of cornerPiece is used for all four corners.
// Edges are tiled first so that the corners end up on top of them; the inside is not filled.
void DrawWinGfxFrameSet(WindowRecord* window, uint32_t base, uint32_t cornerPiece, ClipRect clip) {
  const ImageSize corner = WinGfxSize(cornerPiece);
  const int32_t w = window->Right - window->Left, h = window->Bottom - window->Top;
  const int32_t cw = corner.Width, ch = corner.Height;
  TileWinGfxRow(window, cw, 0, w - cw, base + 4, clip);
  TileWinGfxRow(window, cw, h - ch, w - cw, base + 7, clip);
  TileWinGfxColumn(window, 0, ch, h - ch, base + 5, clip);
  TileWinGfxColumn(window, w - cw, ch, h - ch, base + 6, clip);
  const int32_t x0 = window->Left, y0 = window->Top;
  GraphicsVectors.DrawImage(DisplaySurface, WinGfx, base + 0, x0, y0, clip);
  GraphicsVectors.DrawImage(DisplaySurface, WinGfx, base + 1, x0 + w - cw, y0, clip);
  GraphicsVectors.DrawImage(DisplaySurface, WinGfx, base + 2, x0, y0 + h - ch, clip);
  GraphicsVectors.DrawImage(DisplaySurface, WinGfx, base + 3, x0 + w - cw, y0 + h - ch, clip);
}

// Space needs the focus, while Enter and Escape reach the default and cancel buttons without it. A
// release button posts at once without ever looking pressed, and a picture button posts here
// directly, not at the end of its cycle.
bool ButtonKeyPress(WindowRecord* window, uint32_t key, uint32_t) {
  if (IsDisabled(window)) return KEY_DECLINED;
  uint32_t& state = window->State;
  const bool activates = (key == KEY_SPACE && (window->Flags & WINDOW_HAS_FOCUS) &&
                          (state & BUTTON_IGNORE_SPACE) == 0) ||
                         (key == KEY_ENTER && (state & BUTTON_DEFAULT)) ||
                         (key == KEY_ESCAPE && (state & BUTTON_CANCEL));
  if (!activates) return KEY_DECLINED;
  if ((state & BUTTON_ACTS_ON_PRESS) == 0) {
    Post(window);
  } else if (state & BUTTON_TOGGLE) {
    state ^= BUTTON_PRESSED;
    Post(window);
  } else {
    // A latched button that is already down declines the key, leaving it for others to use.
    if (state & BUTTON_PRESSED) return KEY_DECLINED;
    state |= BUTTON_PRESSED;
    Post(window);
  }
  PlayClick(PushClickSample(window));
  InvalidateWindow(window);
  return KEY_USED;
}

// Matches on the message id, so one command can switch each button that sends it. The flag is set
// before DropFocus, which thus sees the window as already disabled; EnableIfCommand likewise
// clears it before OfferFocus.
void DisableIfCommand(WindowRecord* window, uint32_t messageId) {
  if (*FirstClassField(window) != messageId) return;
  window->Flags |= WINDOW_DISABLED;
  DropFocus(window);
}

void EnableIfCommand(WindowRecord* window, uint32_t messageId) {
  if (*FirstClassField(window) != messageId) return;
  window->Flags &= ~WINDOW_DISABLED;
  OfferFocus(window);
}

// Moves the counter on by one frame and wraps it. With a length of 3 it goes 0, 1, 2, 0, and the
// held-back post goes out on reaching 2, the last frame. A one-frame range is at its end on each
// step, so a deferred post leaves at the next one. The pending flag is cleared there in either
// case.
void AnimButtonStep(AnimButtonRecord* b) {
  if (!IsAnimated(&b->Window)) return;
  const uint32_t range = IsPressed(&b->Window) ? PressedRange(b) : NormalRange(b);
  // An empty range shows its first frame, which is also its last.
  const uint32_t length = range == 0 ? 1 : range;
  b->Counter = b->Counter + 1 >= length ? 0 : b->Counter + 1;
  if (b->Counter != length - 1) return;
  uint32_t& state = b->Window.State;
  if ((state & ANIM_END_OF_CYCLE) && (state & ANIM_POST_PENDING)) Post(&b->Window);
  state &= ~ANIM_POST_PENDING;
  InvalidateWindow(&b->Window);
}

// Visits the root first, then goes on until the tree order comes round to it again; it relies on
// NextInTreeOrder wrapping back to this same root.
void AnimateButtonsInTree(WindowRecord* root) {
  WindowRecord* window = root;
  do {
    if (window->Class == &AnimButton) AnimButtonStep(AsAnim(window));
    window = NextInTreeOrder(window);
  } while (window != root);
}

// Returns the lowest matching index, or nothing; FindCheckedButton does the same but also accepts
// disabled buttons.
std::optional<uint32_t> FindCheckedEnabledButton(uint32_t count, WindowRecord* const* windows) {
  for (uint32_t i = 0; i < count; ++i)
    if (!IsDisabled(windows[i]) && IsPressed(windows[i])) return i;
  return std::nullopt;
}

std::optional<uint32_t> FindCheckedButton(uint32_t count, WindowRecord* const* windows) {
  for (uint32_t i = 0; i < count; ++i)
    if (IsPressed(windows[i])) return i;
  return std::nullopt;
}

// Checks one button and clears the rest, without posting a message or playing a click. If selected
// is null or not in the list, the whole group ends up cleared.
void SelectRadioButton(const WindowRecord* selected, uint32_t count, WindowRecord* const* windows) {
  for (uint32_t i = 0; i < count; ++i) {
    if (windows[i] == selected) windows[i]->State |= BUTTON_PRESSED;
    else windows[i]->State &= ~BUTTON_PRESSED;
    InvalidateWindow(windows[i]);
  }
}

// The answer travels in the status itself: a "no" is a failed status with code 0 and a null
// pointer, not the report of an error.
Status IsButtonCheckedEnabled(const WindowRecord* window) {
  return Status{!IsDisabled(window) && IsPressed(window), 0, nullptr};
}

// Changes only the pressed bit and the picture: no message, no click, and a check box in its third
// state stays in it.
void SetButtonChecked(WindowRecord* window, bool on) {
  if (on) window->State |= BUTTON_PRESSED;
  else window->State &= ~BUTTON_PRESSED;
  InvalidateWindow(window);
}
