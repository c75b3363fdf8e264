// The button classes: presses, releases and keys become posted messages.
// AnimButton is a picture button from an image set, optionally animated;
// PushButton a framed text button; CheckBox a check box or radio button.
#pragma once

#include <cstdint>
#include <optional>

#include "gui/gui_messages.h"
#include "gui/window_records.h"
#include "resources/string_tables.h"

struct SampleHandle;

// Button state bits shared by the classes.
constexpr uint32_t BUTTON_ACTS_ON_PRESS = 0x1;
constexpr uint32_t BUTTON_PRESSED = 0x2;  // checked, for the check boxes
constexpr uint32_t BUTTON_DEFAULT = 0x4;  // Enter
constexpr uint32_t BUTTON_CANCEL = 0x8;  // Esc
constexpr uint32_t BUTTON_TOGGLE = 0x10;  // with BUTTON_ACTS_ON_PRESS; a check box (not a radio button) for CheckBox
constexpr uint32_t BUTTON_IGNORE_SPACE = 0x2000;
constexpr uint32_t BUTTON_NO_FOCUS_BRACKET = 0x1000;  // push buttons and check boxes

// AnimButton state bits.
constexpr uint32_t ANIM_HIT_RECTANGLE = 0x20;
constexpr uint32_t ANIM_UP_UNDER_PRESSED = 0x40;
constexpr uint32_t ANIM_ANIMATED = 0x80;
constexpr uint32_t ANIM_SHARED_SHAPE = 0x100;  // template only: the frame field refers to an AnimButtonShape
constexpr uint32_t ANIM_CLICK_SAMPLE = 0x200;
constexpr uint32_t ANIM_ONLY_PRESSED = 0x400;  // drawn only while pressed, hit by its pressed frame
constexpr uint32_t ANIM_END_OF_CYCLE = 0x800;  // animated: post at the end of the cycle; else the alternate image set
constexpr uint32_t ANIM_POST_PENDING = 0x1000;

// PushButton and CheckBox state bits.
constexpr uint32_t CHECK_THIRD_STATE = 0x40;
constexpr uint32_t LABEL_CLICK_SAMPLE = 0x80;
constexpr uint32_t LABEL_OWN_FONT = 0x100;
constexpr uint32_t LABEL_OWN_COLOUR = 0x200;
constexpr uint32_t LABEL_HIDDEN_DISABLED = 0x400;
constexpr uint32_t PUSH_NO_FRAME_DISABLED = 0x800;

// WinGfx frames of the buttons.
constexpr uint32_t FRAME_PUSH_NORMAL = 0x4a;
constexpr uint32_t FRAME_PUSH_PRESSED_OFFSET = 8;
constexpr uint32_t FRAME_PUSH_DEFAULT = 0x94;
constexpr uint32_t FRAME_PUSH_DISABLED = 0x8c;
constexpr uint32_t FRAME_PUSH_DISABLED_DEFAULT = 0xa4;
constexpr uint32_t FRAME_FOCUS_LEFT = 0x86;
constexpr uint32_t FRAME_FOCUS_MIDDLE = 0x87;
constexpr uint32_t FRAME_FOCUS_RIGHT = 0x88;
constexpr uint32_t FRAME_CHECK_BOX = 0x40;
constexpr uint32_t FRAME_CHECK_BOX_CHECKED = 0x42;
constexpr uint32_t FRAME_CHECK_THIRD = 0x44;
constexpr uint32_t FRAME_RADIO = 0x46;
constexpr uint32_t FRAME_RADIO_CHECKED = 0x48;
constexpr uint32_t SHADOW_TINT = 0x7f000000;

// The shared description an AnimButton template may refer to.
struct AnimButtonShape {
  int32_t LeftOffset, TopOffset, RightOffset, BottomOffset;
  uint32_t NormalFirstFrame, NormalEndFrame, PressedFirstFrame, PressedEndFrame;
};

struct AnimButtonRecord {
  WindowRecord Window;
  MessageId Message;
  GfxResource* Images;  // null draws nothing
  union {
    uint32_t NormalFirstFrame;
    const AnimButtonShape* Shape;  // with ANIM_SHARED_SHAPE, until relocation
  };
  int8_t ShadowUpX, ShadowUpY, ShadowPressedX, ShadowPressedY;
  uint32_t PressedFirstFrame;
  uint32_t NormalEndFrame;   // exclusive
  uint32_t PressedEndFrame;  // exclusive
  uint32_t Counter;
  SampleHandle* ClickSample;
  GfxResource* AlternateImages;
};

struct PushButtonRecord {
  WindowRecord Window;
  MessageId Message;
  StringId Label;
  uint32_t StyleOverride;
  SampleHandle* ClickSample;
};

struct IconPushButtonRecord {
  WindowRecord Window;
  MessageId Message;
  GfxResource* Icon;
  uint32_t IconFrame;
  int8_t IconUpX, IconUpY, IconPressedX, IconPressedY;
  StringId Label;
  uint32_t StyleOverride;
};

struct CheckBoxRecord {
  WindowRecord Window;
  MessageId Message;
  StringId Label;
  uint32_t StyleOverride;
  SampleHandle* ClickSample;
};

struct NumberCheckBoxRecord {
  CheckBoxRecord Box;
  uint32_t Numbers[2];  // text parameters 0 and 1 of the label
};

struct TextParamCheckBoxRecord {
  CheckBoxRecord Box;
  const char16_t* Texts[2];
};

extern const WindowClassTable AnimButton;
extern const WindowClassTable PushButton;
extern const WindowClassTable IconPushButton;
extern const WindowClassTable CheckBox;
extern const WindowClassTable NumberCheckBox;
extern const WindowClassTable TextParamCheckBox;

// The routines other classes share.
bool ButtonKeyPress(WindowRecord* window, uint32_t key, uint32_t modifiers);
void DisableIfCommand(WindowRecord* window, uint32_t messageId);
void EnableIfCommand(WindowRecord* window, uint32_t messageId);
void AnimButtonStep(AnimButtonRecord* button);
void AnimateButtonsInTree(WindowRecord* root);

// Helpers for owners; failure when no window qualifies.
std::optional<uint32_t> FindCheckedEnabledButton(uint32_t count, WindowRecord* const* windows);
std::optional<uint32_t> FindCheckedButton(uint32_t count, WindowRecord* const* windows);
void SelectRadioButton(const WindowRecord* selected, uint32_t count, WindowRecord* const* windows);
// The failure flag set means: enabled and checked.
Status IsButtonCheckedEnabled(const WindowRecord* window);
void SetButtonChecked(WindowRecord* window, bool on);

// A TextStyle with the override's font byte (LABEL_OWN_FONT) and colour byte
// (LABEL_OWN_COLOUR) put in.
uint32_t OverrideTextStyle(uint32_t style, uint32_t state, uint32_t override);
// An eight-piece WinGfx frame set over the window's rectangle.
void DrawWinGfxFrameSet(WindowRecord* window, uint32_t base, uint32_t cornerPiece, ClipRect clip);
