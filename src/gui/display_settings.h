// The display settings dialog: depth, resolution and device picked from the
// modes the display driver found, contrast and brightness on two sliders with
// a live preview. A new mode is confirmed in a small box with a countdown;
// without an answer the previous mode returns and the dialog opens again.
// It changes the live display state only, never the settings.
#pragma once

#include <cstdint>

#include "gui/buttons.h"
#include "gui/caption_label.h"
#include "gui/dialog_frame.h"
#include "gui/screen_root.h"
#include "gui/text_box.h"
#include "gui/value_bars.h"

constexpr uint32_t DISPLAY_SETTINGS_GROUP = 2;
constexpr uint32_t DEPTH_BOXES = 4;
constexpr uint32_t RESOLUTION_BOXES = 8;
constexpr uint32_t DEVICE_BOXES = 5;
constexpr uint32_t SETTINGS_TEXT_UNITS = 16;
constexpr int32_t NO_MODE_VALUE = -1;
constexpr uint32_t KEEP_MODE_SECONDS = 15;
constexpr uint32_t KEEP_MODE_TICKS_PER_SECOND = 20;

constexpr MessageId MESSAGE_APPLY_DISPLAY = MakeMessageId(DISPLAY_SETTINGS_GROUP, 0x00);
constexpr MessageId MESSAGE_FIRST_DEPTH_BOX = MakeMessageId(DISPLAY_SETTINGS_GROUP, 0x01);
constexpr MessageId MESSAGE_FIRST_RESOLUTION_BOX = MakeMessageId(DISPLAY_SETTINGS_GROUP, 0x05);
constexpr MessageId MESSAGE_REVERT_DISPLAY = MakeMessageId(DISPLAY_SETTINGS_GROUP, 0x0d);
constexpr MessageId MESSAGE_CANCEL_DISPLAY = MakeMessageId(DISPLAY_SETTINGS_GROUP, 0x0e);
constexpr MessageId MESSAGE_FIRST_DEVICE_BOX = MakeMessageId(DISPLAY_SETTINGS_GROUP, 0x0f);

// DisplayModeCheckBox state bits beside those of CheckBox.
constexpr uint32_t MODE_BOX_DEPTH = 0x80;
constexpr uint32_t MODE_BOX_DEVICE = 0x800;

struct DisplayMode {
  int32_t Width, Height, Depth, Device;
  bool operator==(const DisplayMode&) const = default;
};

// The dialog's heap copy: its 29 windows, then what the dialog keeps.
struct DisplaySettingsDialogRecord {
  DialogFrameRecord Root;
  PushButtonRecord Cancel, Apply;
  CaptionLabelRecord ResolutionCaption, DepthCaption, DeviceCaption;
  CheckBoxRecord DepthBox[DEPTH_BOXES];
  CheckBoxRecord ResolutionBox[RESOLUTION_BOXES];
  CheckBoxRecord DeviceBox[DEVICE_BOXES];
  CaptionLabelRecord ContrastPanel;
  SliderRecord ContrastSlider;
  CaptionLabelRecord BrightnessPanel;
  SliderRecord BrightnessSlider;
  CaptionLabelRecord ContrastValue, BrightnessValue;
  // The values the boxes stand for; NO_MODE_VALUE for a box without one.
  int32_t Depths[DEPTH_BOXES];
  int32_t ResolutionWidths[RESOLUTION_BOXES], ResolutionHeights[RESOLUTION_BOXES];
  int32_t Devices[DEVICE_BOXES];
  DisplayMode Selection, OpeningMode;
  int32_t AppliedBrightness, AppliedContrast;
  int32_t OpeningBrightness, OpeningContrast;
  char16_t ContrastText[SETTINGS_TEXT_UNITS], BrightnessText[SETTINGS_TEXT_UNITS];
};

struct KeepModeBoxRecord {
  ScreenRootRecord Root;
  PushButtonRecord Revert, Keep;
  TextBoxRecord Message;
  uint32_t SecondsLeft;
  uint32_t TicksLeft;  // in the current second
  DisplayMode PreviousMode;
  char16_t SecondsText[SETTINGS_TEXT_UNITS];
};

extern const WindowClassTable DisplayModeCheckBox;
extern const ScreenCallbacks DisplaySettingsCallbacks;
extern const ScreenCallbacks KeepModeCallbacks;

Status OpenDisplaySettingsDialog();
Status OpenKeepModeBox(DisplayMode previous);
bool FindDisplayMode(DisplayMode mode);
void ShowDialogSelection(DisplaySettingsDialogRecord* dialog, DisplayMode selection);
void FormatSliderTexts(DisplaySettingsDialogRecord* dialog);
DisplayMode CurrentDisplayMode();

// The group-2 handlers, each given the posting window.
void ApplyDisplaySettings(uintptr_t window);
void SelectDepthBox(uintptr_t window);
void SelectResolutionBox(uintptr_t window);
void RevertDisplayMode(uintptr_t window);
void CancelDisplaySettings(uintptr_t window);
void SelectDeviceBox(uintptr_t window);

// The callbacks both screens share, and their ticks.
Status FreeScreenOnClose(WindowRecord* root);
Status SwallowOutsideClick(WindowRecord* below);
int32_t ModalHoverCursor(WindowRecord* root);
void DisplayDialogTick(WindowRecord* root);
void KeepModeTick(WindowRecord* root);

// After a mode change the window graphics and fonts are prepared again for
// the new pixel layout.
void PrepareWindowGraphicsAgain();
