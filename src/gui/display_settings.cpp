/*
 * Builds two modal screens from templates: a dialog that picks colour depth, resolution, device,
 * contrast and brightness, and a countdown box that asks whether to keep a new mode. Each opening
 * copies a template whose window links are byte offsets, fills in the live values and frees the
 * copy when the screen closes. Box clicks change only the dialog's Selection, while the dialog's
 * tick previews the sliders at once. Applying closes the dialog, sets the mode and opens the
 * countdown box, which holds the previous mode. Its revert sets that mode again and reopens the
 * dialog. Handlers must read what they need from a record before CloseScreen, because closing
 * frees it.
 */
#include "gui/display_settings.h"

#include <algorithm>
#include <cstddef>

#include "graphics/drivers/directdraw_driver.h"
#include "graphics/fonts.h"
#include "gui/frame_loop.h"
#include "gui/gui_messages.h"
#include "platform/clock_locale.h"
#include "platform/error_vectors.h"
#include "platform/kernel_vectors.h"
#include "platform/mouse_input.h"

namespace {

// Texts of string table slot 1.
constexpr StringId TEXT_OK = 0x100, TEXT_CANCEL = 0x101, TEXT_DEPTH_BOX = 0x106, TEXT_RESOLUTION_BOX = 0x107,
                   TEXT_DIALOG_TITLE = 0x108, TEXT_KEEP_MESSAGE = 0x109, TEXT_CONTRAST = 0x10a,
                   TEXT_BRIGHTNESS = 0x10b, TEXT_RESOLUTIONS = 0x10c, TEXT_DEPTHS = 0x10d, TEXT_DEVICES = 0x10f,
                   TEXT_DEVICE_BOX = 0x110, TEXT_NO_3D = 0x111;
// Fixed-point limits, read with the divisors below: contrast runs from 0.5 to 2.0 and brightness
// from -1.0 to 1.0. A step is 1/32 in both, which gives 48 steps of contrast and 64 of brightness.
constexpr int32_t CONTRAST_MINIMUM = 0x8000, CONTRAST_MAXIMUM = 0x20000, CONTRAST_STEP = 0x800;
constexpr int32_t BRIGHTNESS_MINIMUM = -0x400000, BRIGHTNESS_MAXIMUM = 0x400000, BRIGHTNESS_STEP = 0x20000;
constexpr uint32_t CONTRAST_TEXT_DIVISOR = 0x10000, BRIGHTNESS_TEXT_DIVISOR = 0x400000;
constexpr uint32_t VALUE_TEXT_DECIMALS = 3, NUMBER_WIDTH = 10;
constexpr int32_t MODAL_CURSOR_SHAPE = 8;
// Zero can't mean "no link" here, because offset 0 is the root window, the parent of most records.
constexpr size_t NO_LINK = ~size_t(0);

using Dialog = DisplaySettingsDialogRecord;
using KeepBox = KeepModeBoxRecord;

// One record of a template: links as byte offsets of the block.
void TemplateRecord(WindowRecord& w, const WindowClassTable* cls, size_t parent, size_t next, int32_t left,
                    int32_t top, int32_t right, int32_t bottom, uint32_t flags = 0, uint32_t state = 0) {
  w = WindowRecord{};
  w.Class = cls;
  w.Width = w.Height = TEMPLATE_UNRELOCATED;
  w.Parent = parent == NO_LINK ? TEMPLATE_NO_LINK : TemplateLink(parent);
  w.NextSibling = next == NO_LINK ? TEMPLATE_NO_LINK : TemplateLink(next);
  // A record starts without children, so a parent's FirstChild has to be set after this call,
  // which would otherwise wipe it.
  w.FirstChild = TEMPLATE_NO_LINK;
  w.LeftOffset = left;
  w.TopOffset = top;
  w.RightOffset = right;
  w.BottomOffset = bottom;
  w.Flags = flags;
  w.State = state;
}

// With all four anchors at the half, offsets count from the middle of the parent: -216 to 216 and
// -144 to 144 make a centred window of 432 by 288.
void Centre(WindowRecord& w) { w.LeftAnchor = w.TopAnchor = w.RightAnchor = w.BottomAnchor = ANCHOR_HALF; }

// Built once, on the first call, and then only copied. Since links are offsets into the block, the
// record can be laid out here without knowing where a copy will live.
const Dialog& DialogTemplate() {
  static const Dialog t = [] {
    Dialog d{};
    // The windows in sibling order; each record names the one after it.
    const size_t order[] = {
        offsetof(Dialog, Cancel), offsetof(Dialog, Apply), offsetof(Dialog, ResolutionCaption),
        offsetof(Dialog, DepthCaption), offsetof(Dialog, DeviceCaption),
        offsetof(Dialog, DepthBox[0]), offsetof(Dialog, DepthBox[1]), offsetof(Dialog, DepthBox[2]),
        offsetof(Dialog, DepthBox[3]), offsetof(Dialog, ResolutionBox[0]), offsetof(Dialog, ResolutionBox[1]),
        offsetof(Dialog, ResolutionBox[2]), offsetof(Dialog, ResolutionBox[3]), offsetof(Dialog, ResolutionBox[4]),
        offsetof(Dialog, ResolutionBox[5]), offsetof(Dialog, ResolutionBox[6]), offsetof(Dialog, ResolutionBox[7]),
        offsetof(Dialog, DeviceBox[0]), offsetof(Dialog, DeviceBox[1]), offsetof(Dialog, DeviceBox[2]),
        offsetof(Dialog, DeviceBox[3]), offsetof(Dialog, DeviceBox[4]), offsetof(Dialog, ContrastPanel),
        offsetof(Dialog, BrightnessPanel), offsetof(Dialog, ContrastValue), offsetof(Dialog, BrightnessValue),
    };
    const size_t count = std::size(order);
    // next(i++) passes the index of the record being written and yields the offset of the one
    // after it. Cancel, at index 0, gets order[1], which is Apply; the last record gets NO_LINK.
    // The TemplateRecord calls below must therefore run in exactly the sequence of order[], or
    // windows would name the wrong sibling.
    auto next = [&](size_t i) { return i + 1 < count ? order[i + 1] : NO_LINK; };
    size_t i = 0;
    TemplateRecord(d.Root.Root.Window, &DialogFrame, NO_LINK, NO_LINK, -216, -144, 216, 144,
                   WINDOW_ACTIVE | WINDOW_FOCUSABLE, DIALOG_BACKGROUND | DIALOG_FRAME | DIALOG_TITLE_BAR);
    Centre(d.Root.Root.Window);
    d.Root.Root.Window.FirstChild = TemplateLink(order[0]);
    d.Root.Title = TEXT_DIALOG_TITLE;
    TemplateRecord(d.Cancel.Window, &PushButton, 0, next(i++), 16, 232, 112, 256, WINDOW_FOCUS_FIRST, BUTTON_CANCEL);
    d.Cancel.Message = MESSAGE_CANCEL_DISPLAY;
    d.Cancel.Label = TEXT_CANCEL;
    // Starts disabled, as nothing has been changed yet. ShowDialogSelection enables it once the
    // mode or a slider differs from the opening state.
    TemplateRecord(d.Apply.Window, &PushButton, 0, next(i++), 128, 232, 240, 256, WINDOW_FOCUSABLE | WINDOW_DISABLED,
                   BUTTON_DEFAULT);
    d.Apply.Message = MESSAGE_APPLY_DISPLAY;
    d.Apply.Label = TEXT_OK;
    TemplateRecord(d.ResolutionCaption.Window, &CaptionLabel, 0, next(i++), 160, 8, 248, 28);
    d.ResolutionCaption.TextId = TEXT_RESOLUTIONS;
    TemplateRecord(d.DepthCaption.Window, &CaptionLabel, 0, next(i++), 24, 8, 120, 28);
    d.DepthCaption.TextId = TEXT_DEPTHS;
    TemplateRecord(d.DeviceCaption.Window, &CaptionLabel, 0, next(i++), 24, 112, 120, 132);
    d.DeviceCaption.TextId = TEXT_DEVICES;
    // Rows are 20 high, so the four depth boxes span 28 to 108. They share one label text; the
    // number comes from Depths[k] when the box is drawn. Message is the group's first number plus
    // k, which has to agree with the handler table.
    for (uint32_t k = 0; k < DEPTH_BOXES; ++k) {
      const int32_t y = 28 + 20 * int32_t(k);
      TemplateRecord(d.DepthBox[k].Window, &DisplayModeCheckBox, 0, next(i++), 16, y, 120, y + 20,
                     WINDOW_FOCUSABLE | WINDOW_DISABLED, MODE_BOX_DEPTH | LABEL_HIDDEN_DISABLED);
      d.DepthBox[k].Message = MESSAGE_FIRST_DEPTH_BOX + k;
      d.DepthBox[k].Label = TEXT_DEPTH_BOX;
    }
    for (uint32_t k = 0; k < RESOLUTION_BOXES; ++k) {
      const int32_t y = 28 + 20 * int32_t(k);
      TemplateRecord(d.ResolutionBox[k].Window, &DisplayModeCheckBox, 0, next(i++), 152, y, 248, y + 20,
                     WINDOW_FOCUSABLE | WINDOW_DISABLED, LABEL_HIDDEN_DISABLED);
      d.ResolutionBox[k].Message = MESSAGE_FIRST_RESOLUTION_BOX + k;
      d.ResolutionBox[k].Label = TEXT_RESOLUTION_BOX;
    }
    // The five rows run from 132 to 232, ending where the buttons begin. The initial disabled
    // flags last only until ShowDialogSelection tests each box against the mode list.
    for (uint32_t k = 0; k < DEVICE_BOXES; ++k) {
      const int32_t y = 132 + 20 * int32_t(k);
      TemplateRecord(d.DeviceBox[k].Window, &DisplayModeCheckBox, 0, next(i++), 16, y, 144, y + 20,
                     WINDOW_FOCUSABLE | (k >= 2 ? WINDOW_DISABLED : 0), MODE_BOX_DEVICE | LABEL_HIDDEN_DISABLED);
      d.DeviceBox[k].Message = MESSAGE_FIRST_DEVICE_BOX + k;
      d.DeviceBox[k].Label = TEXT_DEVICE_BOX;
    }
    // Makes a caption with a slider as its child. The slider is linked through the caption's
    // FirstChild and has no sibling, so it is absent from order[] and only the caption uses up an
    // index.
    auto panel = [&](CaptionLabelRecord& label, SliderRecord& slider, size_t sliderOffset, int32_t left,
                     StringId text, int32_t min, int32_t max, int32_t step) {
      TemplateRecord(label.Window, &CaptionLabel, 0, next(i++), left, 8, left + 80, 208, WINDOW_FOCUSABLE,
                     CAPTION_CENTRE_X);
      label.Window.FirstChild = TemplateLink(sliderOffset);
      label.TextId = text;
      // The caption arrives as a reference, so its offset is recovered from its distance to the
      // start of the record.
      const size_t labelOffset = size_t(reinterpret_cast<uint8_t*>(&label) - reinterpret_cast<uint8_t*>(&d));
      TemplateRecord(slider.Window, &Slider, labelOffset, NO_LINK, -8, 24, 8, 0, WINDOW_FOCUSABLE, SLIDER_VERTICAL);
      // Centred across the caption, 16 wide, and stretched from 24 below its top to its bottom
      // edge: the caption is 200 high, so the slider is 176.
      slider.Window.LeftAnchor = slider.Window.RightAnchor = ANCHOR_HALF;
      slider.Window.BottomAnchor = ANCHOR_FULL;
      slider.Minimum = min;
      slider.Maximum = max;
      slider.Step = step;
      // The slider posts nothing when moved; DisplayDialogTick notices the new Value by comparing
      // it.
      slider.Message = NO_MESSAGE;
    };
    panel(d.ContrastPanel, d.ContrastSlider, offsetof(Dialog, ContrastSlider), 256, TEXT_CONTRAST, CONTRAST_MINIMUM,
          CONTRAST_MAXIMUM, CONTRAST_STEP);
    panel(d.BrightnessPanel, d.BrightnessSlider, offsetof(Dialog, BrightnessSlider), 336, TEXT_BRIGHTNESS,
          BRIGHTNESS_MINIMUM, BRIGHTNESS_MAXIMUM, BRIGHTNESS_STEP);
    // The two value captions show text through a pointer, which OpenDisplaySettingsDialog sets
    // because it must point into the copy and not into this template.
    TemplateRecord(d.ContrastValue.Window, &CaptionLabel, 0, next(i++), 256, 208, 336, 228, 0,
                   CAPTION_TEXT_REFERENCE | CAPTION_CENTRE_X);
    TemplateRecord(d.BrightnessValue.Window, &CaptionLabel, 0, next(i++), 336, 208, 416, 228, 0,
                   CAPTION_TEXT_REFERENCE | CAPTION_CENTRE_X);
    return d;
  }();
  return t;
}

const KeepBox& KeepBoxTemplate() {
  static const KeepBox t = [] {
    KeepBox b{};
    TemplateRecord(b.Root.Window, &ScreenRoot, NO_LINK, NO_LINK, -128, -48, 128, 48, WINDOW_ACTIVE | WINDOW_FOCUSABLE,
                   SCREEN_ROOT_BACKGROUND | SCREEN_ROOT_FRAME);
    Centre(b.Root.Window);
    b.Root.Window.FirstChild = TemplateLink(offsetof(KeepBox, Revert));
    TemplateRecord(b.Revert.Window, &PushButton, 0, offsetof(KeepBox, Keep), 16, -32, 112, -8, WINDOW_FOCUS_FIRST,
                   BUTTON_CANCEL);
    // Top and bottom both count from the lower edge. The box is 96 high, so the buttons lie from
    // 64 to 88, clear of the message, which ends at 56.
    b.Revert.Window.TopAnchor = b.Revert.Window.BottomAnchor = ANCHOR_FULL;
    b.Revert.Message = MESSAGE_REVERT_DISPLAY;
    b.Revert.Label = TEXT_CANCEL;
    TemplateRecord(b.Keep.Window, &PushButton, 0, offsetof(KeepBox, Message), 128, -32, 240, -8, WINDOW_FOCUSABLE,
                   BUTTON_DEFAULT);
    b.Keep.Window.TopAnchor = b.Keep.Window.BottomAnchor = ANCHOR_FULL;
    // Keeping the mode needs no work of its own: closing the box ends the countdown and the new
    // mode stays.
    b.Keep.Message = MESSAGE_CLOSE_SCREEN;
    b.Keep.Label = TEXT_OK;
    TemplateRecord(b.Message.Window, &TextBox, 0, NO_LINK, 8, 8, -8, -40, 0, 4);
    b.Message.Window.RightAnchor = b.Message.Window.BottomAnchor = ANCHOR_FULL;
    b.Message.TextId = TEXT_KEEP_MESSAGE;
    b.SecondsLeft = KEEP_MODE_SECONDS;
    b.TicksLeft = KEEP_MODE_TICKS_PER_SECOND;
    return b;
  }();
  return t;
}

// The cast doesn't check the class, so pass only the dialog's root or a window inside it. It
// relies on the root window being the first thing in the record.
Dialog* DialogOf(uintptr_t window) {
  return reinterpret_cast<Dialog*>(GetRootWindow(reinterpret_cast<WindowRecord*>(window)));
}

// --- DisplayModeCheckBox.

char16_t ModeBoxTexts[2][SETTINGS_TEXT_UNITS];

// Which value a box of the dialog stands for; false for a window of no dialog.
bool BoxValues(WindowRecord* box, int32_t& first, int32_t& second) {
  // The class check makes the cast below valid. Only resolution boxes write second; for the others
  // it keeps what the caller put there.
  WindowRecord* root = GetRootWindow(box);
  if (root->Class != &DialogFrame) return false;
  Dialog* d = reinterpret_cast<Dialog*>(root);
  for (uint32_t k = 0; k < DEPTH_BOXES; ++k)
    if (box == &d->DepthBox[k].Window) return first = d->Depths[k], true;
  for (uint32_t k = 0; k < RESOLUTION_BOXES; ++k)
    if (box == &d->ResolutionBox[k].Window)
      return first = d->ResolutionWidths[k], second = d->ResolutionHeights[k], true;
  for (uint32_t k = 0; k < DEVICE_BOXES; ++k)
    if (box == &d->DeviceBox[k].Window) return first = d->Devices[k], true;
  return false;
}

// Divisor 1 and no decimals print the value as a whole number. The buffer must have room for the
// terminator too.
void WriteNumber(int32_t value, char16_t* text) {
  KernelVectors.FormatNumber(FORMAT_TERMINATE, 0, NUMBER_WIDTH, 1, NumberValue{uint32_t(value)}, text);
}

void ModeBoxDraw(WindowRecord* window, ClipRect clip) {
  // A disabled box draws nothing at all, so modes that can't be chosen vanish from the dialog.
  if (window->Flags & WINDOW_DISABLED) return;
  const CheckBoxRecord* box = reinterpret_cast<const CheckBoxRecord*>(window);
  const Result<char16_t*> label = GetString(box->Label);
  int32_t first = NO_MODE_VALUE, second = NO_MODE_VALUE;
  if (label.Ok() && BoxValues(window, first, second)) {
    if (window->State & MODE_BOX_DEVICE) {
      // The list is indexed only if the device number is not negative, lies below the count and
      // the list exists. Otherwise the name is the empty text.
      const bool known = first >= 0 && uint32_t(first) < DisplayDeviceCount && DisplayDeviceList;
      const DisplayDeviceEntry* device = known ? &DisplayDeviceList[first] : nullptr;
      const Result<char16_t*> no3d = GetString(TEXT_NO_3D);
      SetTextParameter(0, device ? device->DisplayName : EmptyText, label.value);
      // A device without a 3D name, or an unknown one, shows the "no 3D" text, and the empty text
      // if that string can't be fetched.
      SetTextParameter(1, device && device->Device3DName[0] ? device->Device3DName : (no3d.Ok() ? no3d.value : EmptyText),
                       label.value);
    } else {
      WriteNumber(first, ModeBoxTexts[0]);
      SetTextParameter(0, ModeBoxTexts[0], label.value);
      // A resolution label takes two numbers, width and height; a depth label takes one.
      if ((window->State & MODE_BOX_DEPTH) == 0) {
        WriteNumber(second, ModeBoxTexts[1]);
        SetTextParameter(1, ModeBoxTexts[1], label.value);
      }
    }
  }
  // Boxes of a kind share a label and the two text buffers, so the parameters have to be set just
  // before each box is drawn. If the label lookup fails, the box is still drawn, without new
  // parameters.
  CheckBox.Draw(window, clip);
}

// --- Dialog state.

void SetBoxEnabled(Dialog* d, WindowRecord& box, bool enabled) {
  // Boxes are switched through their message number, looked up from the root, not by setting the
  // flag on the window itself.
  const MessageId id = reinterpret_cast<CheckBoxRecord&>(box).Message;
  if (enabled) EnableCommandInList(&d->Root.Root.Window, id);
  else DisableCommandInList(&d->Root.Root.Window, id);
}

// marked is an index into boxes; -1 means that none fits the selection and passes null as the
// chosen window.
template <uint32_t N>
void MarkGroup(CheckBoxRecord (&boxes)[N], int32_t marked) {
  WindowRecord* windows[N];
  for (uint32_t k = 0; k < N; ++k) windows[k] = &boxes[k].Window;
  SelectRadioButton(marked >= 0 ? windows[marked] : nullptr, N, windows);
}

// The change callback returns a complete mode, built from the current selection and the clicked
// box. Storing it and refreshing the boxes is left to ShowDialogSelection; the video mode isn't
// touched here.
void ChangeSelection(uintptr_t window, DisplayMode (*change)(const Dialog*, WindowRecord*)) {
  Dialog* d = DialogOf(window);
  ShowDialogSelection(d, change(d, reinterpret_cast<WindowRecord*>(window)));
}

// The cursor is counted, not switched, so each HideCursor needs one ShowCursor on every path that
// carries on.
void HideCursor() { CursorShowCount.fetch_sub(1); }
void ShowCursor() { CursorShowCount.fetch_add(1); }

void SetMode(DisplayMode mode, Status& status) {
  status = GraphicsVectors.SetVideoMode(uint32_t(mode.Width), uint32_t(mode.Height), uint32_t(mode.Depth),
                                        uint32_t(mode.Device));
}

// Sorted distinct values of one kind from the mode list, the smallest ones first.
template <typename Key, uint32_t N>
uint32_t DistinctModes(Key key, DisplayModeEntry (&out)[N]) {
  // out[0..count) stays sorted and free of duplicates throughout. With N = 2 and keys 32, 16, 32,
  // 8 it goes [32], [16, 32], unchanged, then [8, 16]: the 8 pushes out the 32.
  uint32_t count = 0;
  for (uint32_t i = 0; i < DisplayModeCount; ++i) {
    const DisplayModeEntry& m = DisplayModeList[i];
    bool seen = false;
    for (uint32_t j = 0; j < count; ++j) seen |= key(out[j]) == key(m);
    if (seen) continue;
    // Insert in order; beyond N only a smaller value may push out the largest.
    uint32_t at = count;
    while (at > 0 && key(m) < key(out[at - 1])) --at;
    // The array is full and this key is larger than all those kept. This also turns away a value
    // that was pushed out earlier and comes up again.
    if (at >= N) continue;
    // Starting at N - 1 at most lets the largest entry drop off a full array instead of being
    // moved past its end.
    for (uint32_t j = std::min(count, N - 1); j > at; --j) out[j] = out[j - 1];
    out[at] = m;
    count = std::min(count + 1, N);
  }
  return count;
}

}  // namespace

// CheckBox with its own Draw. CheckBox is constant-initialised, so this copy sees it whole.
const WindowClassTable DisplayModeCheckBox = [] {
  WindowClassTable t = CheckBox;
  t.Draw = ModeBoxDraw;
  return t;
}();

const ScreenCallbacks DisplaySettingsCallbacks = {
    .OnClose = FreeScreenOnClose,
    .OnTick = DisplayDialogTick,
    .OnClickOutside = SwallowOutsideClick,
    .OnKey = nullptr,
    .OnHoverOutside = ModalHoverCursor,
};

// Differs from the dialog's callbacks only in the tick, which counts down instead of watching
// sliders.
const ScreenCallbacks KeepModeCallbacks = {
    .OnClose = FreeScreenOnClose,
    .OnTick = KeepModeTick,
    .OnClickOutside = SwallowOutsideClick,
    .OnKey = nullptr,
    .OnHoverOutside = ModalHoverCursor,
};

namespace {

// The entries carry no message numbers, so position alone ties a handler to its message: apply,
// four depths, eight resolutions, revert, cancel, five devices. Revert is sent by the countdown
// box, which depends on the dialog having registered this group.
const GuiMessageHandler DisplaySettingsGroup[] = {
    ApplyDisplaySettings, SelectDepthBox,      SelectDepthBox,      SelectDepthBox,      SelectDepthBox,
    SelectResolutionBox,  SelectResolutionBox, SelectResolutionBox, SelectResolutionBox, SelectResolutionBox,
    SelectResolutionBox,  SelectResolutionBox, SelectResolutionBox, RevertDisplayMode,   CancelDisplaySettings,
    SelectDeviceBox,      SelectDeviceBox,     SelectDeviceBox,     SelectDeviceBox,     SelectDeviceBox,
};
static_assert(std::size(DisplaySettingsGroup) == 20);

}  // namespace

DisplayMode CurrentDisplayMode() {
  // The channel bits are rounded up to a multiple of 16 to match the depths in the mode list:
  // 5+5+5 = 15 gives 16, 5+6+5 = 16 stays 16, and 8+8+8 = 24 gives 32.
  const uint32_t bits = PixelChannelBits[CHANNEL_RED] + PixelChannelBits[CHANNEL_GREEN] + PixelChannelBits[CHANNEL_BLUE];
  return {int32_t(ScreenWidth), int32_t(ScreenHeight), int32_t((bits + 15) / 16 * 16), CurrentDisplayDevice};
}

// All four fields must match one entry. Without a list the answer is false.
bool FindDisplayMode(DisplayMode mode) {
  for (uint32_t i = 0; DisplayModeList && i < DisplayModeCount; ++i) {
    const DisplayModeEntry& m = DisplayModeList[i];
    if (int32_t(m.Width) == mode.Width && int32_t(m.Height) == mode.Height && int32_t(m.BitsPerPixel) == mode.Depth &&
        int32_t(m.DeviceIndex) == mode.Device)
      return true;
  }
  return false;
}

// Prints the Applied values, not the sliders' own, so those must be updated first. A contrast of
// 0x18000 stands for 1.5 and a brightness of -0x200000 for -0.5; FORMAT_SIGNED is needed because
// the value is passed as unsigned.
void FormatSliderTexts(Dialog* d) {
  KernelVectors.FormatNumber(FORMAT_SIGNED | FORMAT_TERMINATE, VALUE_TEXT_DECIMALS, NUMBER_WIDTH,
                             CONTRAST_TEXT_DIVISOR, NumberValue{uint32_t(d->AppliedContrast)}, d->ContrastText);
  KernelVectors.FormatNumber(FORMAT_SIGNED | FORMAT_TERMINATE, VALUE_TEXT_DECIMALS, NUMBER_WIDTH,
                             BRIGHTNESS_TEXT_DIVISOR, NumberValue{uint32_t(d->AppliedBrightness)}, d->BrightnessText);
  InvalidateWindow(&d->ContrastValue.Window);
  InvalidateWindow(&d->BrightnessValue.Window);
}

// Each box is tested with the selection's other values. With 640x480 at 16 bits on device 0, the
// 32-bit box is enabled only if 640x480 at 32 bits on device 0 is listed. One click thus leads
// from a listed mode to another listed mode.
void ShowDialogSelection(Dialog* d, DisplayMode s) {
  int32_t marked = -1;
  for (uint32_t k = 0; k < DEPTH_BOXES; ++k) {
    SetBoxEnabled(d, d->DepthBox[k].Window, FindDisplayMode({s.Width, s.Height, d->Depths[k], s.Device}));
    // The NO_MODE_VALUE test keeps an unused box from being marked.
    if (d->Depths[k] != NO_MODE_VALUE && d->Depths[k] == s.Depth) marked = int32_t(k);
  }
  MarkGroup(d->DepthBox, marked);
  marked = -1;
  for (uint32_t k = 0; k < RESOLUTION_BOXES; ++k) {
    const int32_t w = d->ResolutionWidths[k], h = d->ResolutionHeights[k];
    SetBoxEnabled(d, d->ResolutionBox[k].Window, FindDisplayMode({w, h, s.Depth, s.Device}));
    if (w != NO_MODE_VALUE && w == s.Width && h == s.Height) marked = int32_t(k);
  }
  MarkGroup(d->ResolutionBox, marked);
  marked = -1;
  for (uint32_t k = 0; k < DEVICE_BOXES; ++k) {
    SetBoxEnabled(d, d->DeviceBox[k].Window, FindDisplayMode({s.Width, s.Height, s.Depth, d->Devices[k]}));
    if (d->Devices[k] != NO_MODE_VALUE && d->Devices[k] == s.Device) marked = int32_t(k);
  }
  MarkGroup(d->DeviceBox, marked);
  d->Selection = s;
  // Compared with the opening state, not the last one, so going back to the original choices
  // disables the button again. Sliders count as well, so a change of contrast alone can be
  // confirmed.
  const bool unchanged = s == d->OpeningMode && d->AppliedBrightness == d->OpeningBrightness &&
                         d->AppliedContrast == d->OpeningContrast;
  if (unchanged) DisableCommandInList(&d->Root.Root.Window, MESSAGE_APPLY_DISPLAY);
  else EnableCommandInList(&d->Root.Root.Window, MESSAGE_APPLY_DISPLAY);
  InvalidateAllScreens();
}

Status OpenDisplaySettingsDialog() {
  // With one mode or none there is nothing to choose; this counts as success and no dialog
  // appears.
  if (DisplayModeCount <= 1) return Success();
  const Result<WindowRecord*> copy = CopyScreenTemplate(&DialogTemplate(), sizeof(Dialog));
  if (copy.Failed()) return Status(copy);
  Dialog* d = reinterpret_cast<Dialog*>(copy.value);
  d->Selection = d->OpeningMode = CurrentDisplayMode();
  // Slider, applied and opening values start out equal, so the first tick sees no change and the
  // opening pair remains for cancelling.
  d->AppliedBrightness = d->OpeningBrightness = d->BrightnessSlider.Value = DisplayBrightness;
  d->AppliedContrast = d->OpeningContrast = d->ContrastSlider.Value = DisplayContrast;
  d->ContrastValue.Text = d->ContrastText;
  d->BrightnessValue.Text = d->BrightnessText;
  FormatSliderTexts(d);
  if (Status registered = RegisterMessageGroup(DISPLAY_SETTINGS_GROUP, DisplaySettingsGroup); registered.Failed())
    return registered;
  OpenScreen(&d->Root.Root.Window, &DisplaySettingsCallbacks);

  DisplayModeEntry found[RESOLUTION_BOXES];
  // Boxes beyond the number of distinct values found keep NO_MODE_VALUE, which marks them as
  // unused.
  std::fill(std::begin(d->Depths), std::end(d->Depths), NO_MODE_VALUE);
  std::fill(std::begin(d->ResolutionWidths), std::end(d->ResolutionWidths), NO_MODE_VALUE);
  std::fill(std::begin(d->ResolutionHeights), std::end(d->ResolutionHeights), NO_MODE_VALUE);
  std::fill(std::begin(d->Devices), std::end(d->Devices), NO_MODE_VALUE);
  DisplayModeEntry depths[DEPTH_BOXES], devices[DEVICE_BOXES];
  const uint32_t depthCount = DistinctModes([](const DisplayModeEntry& m) { return m.BitsPerPixel; }, depths);
  for (uint32_t k = 0; k < depthCount; ++k) d->Depths[k] = int32_t(depths[k].BitsPerPixel);
  // Width in the high half and height in the low half sort by width first, then height: 640x400,
  // 640x480, 800x600. Entries that differ only in depth or device merge into one.
  const uint32_t resolutionCount = DistinctModes(
      [](const DisplayModeEntry& m) { return (uint64_t(m.Width) << 32) | m.Height; }, found);
  for (uint32_t k = 0; k < resolutionCount; ++k) {
    d->ResolutionWidths[k] = int32_t(found[k].Width);
    d->ResolutionHeights[k] = int32_t(found[k].Height);
  }
  const uint32_t deviceCount = DistinctModes([](const DisplayModeEntry& m) { return m.DeviceIndex; }, devices);
  for (uint32_t k = 0; k < deviceCount; ++k) d->Devices[k] = int32_t(devices[k].DeviceIndex);
  // Has to follow the loops above, since it reads every value array to enable and mark the boxes.
  ShowDialogSelection(d, d->Selection);
  InvalidateAllScreens();
  return Success();
}

Status OpenKeepModeBox(DisplayMode previous) {
  const Result<WindowRecord*> copy = CopyScreenTemplate(&KeepBoxTemplate(), sizeof(KeepBox));
  if (copy.Failed()) return Status(copy);
  KeepBox* b = reinterpret_cast<KeepBox*>(copy.value);
  // The parameter is tied to the buffer inside this copy, so the tick can update the shown number
  // by rewriting SecondsText alone. If the string can't be fetched, the box opens all the same.
  if (const Result<char16_t*> text = GetString(TEXT_KEEP_MESSAGE); text.Ok())
    SetTextParameter(0, b->SecondsText, text.value);
  WriteNumber(int32_t(b->SecondsLeft), b->SecondsText);
  b->PreviousMode = previous;
  OpenScreen(&b->Root.Window, &KeepModeCallbacks);
  InvalidateAllScreens();
  return Success();
}

void SelectDepthBox(uintptr_t window) {
  // Starts from the current selection and replaces only the depth, so resolution and device are
  // kept. A window that is none of the boxes leaves the selection as it was.
  ChangeSelection(window, [](const Dialog* d, WindowRecord* box) {
    DisplayMode s = d->Selection;
    for (uint32_t k = 0; k < DEPTH_BOXES; ++k)
      if (box == &d->DepthBox[k].Window) s.Depth = d->Depths[k];
    return s;
  });
}

void SelectResolutionBox(uintptr_t window) {
  // Width and height are taken from the same box together, so the selection never mixes two
  // resolutions.
  ChangeSelection(window, [](const Dialog* d, WindowRecord* box) {
    DisplayMode s = d->Selection;
    for (uint32_t k = 0; k < RESOLUTION_BOXES; ++k)
      if (box == &d->ResolutionBox[k].Window) s.Width = d->ResolutionWidths[k], s.Height = d->ResolutionHeights[k];
    return s;
  });
}

void SelectDeviceBox(uintptr_t window) {
  ChangeSelection(window, [](const Dialog* d, WindowRecord* box) {
    DisplayMode s = d->Selection;
    for (uint32_t k = 0; k < DEVICE_BOXES; ++k)
      if (box == &d->DeviceBox[k].Window) s.Device = d->Devices[k];
    return s;
  });
}

void CancelDisplaySettings(uintptr_t window) {
  const Dialog* d = DialogOf(window);
  // Copied out first, because closing frees the record. Only the previewed brightness and contrast
  // need restoring, as the mode hasn't been changed yet. If closing fails, the preview stays in
  // force.
  const int32_t brightness = d->OpeningBrightness, contrast = d->OpeningContrast;
  if (CloseScreen(&DialogOf(window)->Root.Root.Window).Failed()) return;
  GraphicsVectors.SetBrightnessContrast(brightness, contrast);
}

void ApplyDisplaySettings(uintptr_t window) {
  const DisplayMode selection = DialogOf(window)->Selection;
  if (CloseScreen(&DialogOf(window)->Root.Root.Window).Failed()) return;
  // Taken from the live display, this is both the fallback if the change fails and the mode that
  // the countdown box will restore.
  const DisplayMode previous = CurrentDisplayMode();
  if (selection == previous) return;  // brightness and contrast stay as previewed
  // One frame runs with the dialog already closed and the cursor hidden before the mode is
  // switched.
  HideCursor();
  RunGuiFrameUnlocked();
  Status changed;
  SetMode(selection, changed);
  if (changed.Ok()) {
    // The screen size may have changed, so the windows are laid out again, and the graphics
    // prepared under the old mode have to be prepared anew.
    RelayoutAllScreens();
    PrepareWindowGraphicsAgain();
    ShowCursor();
    // Without the box the new mode simply stays.
    IgnoreFailure(OpenKeepModeBox(previous));
    return;
  }
  // The new mode was refused, so the old one is set again. A failure here goes to the fatal
  // handler, as there is no further mode to fall back on. No new layout is needed, since the size
  // is the old one again.
  Status back;
  SetMode(previous, back);
  FatalErrorVector(back);
  PrepareWindowGraphicsAgain();
  ShowCursor();
  // The original failure is reported last, when the old mode, the graphics and the cursor are back
  // and a message can be shown.
  IgnoreFailure(ReportErrorVector(changed));
}

void RevertDisplayMode(uintptr_t window) {
  // The message comes either from the Revert button or from KeepModeTick, which passes the root
  // itself; taking the root serves both.
  WindowRecord* root = GetRootWindow(reinterpret_cast<WindowRecord*>(window));
  const DisplayMode previous = reinterpret_cast<KeepBox*>(root)->PreviousMode;
  if (CloseScreen(root).Failed()) return;
  HideCursor();
  RunGuiFrameUnlocked();
  Status back;
  SetMode(previous, back);
  FatalErrorVector(back);
  RelayoutAllScreens();
  PrepareWindowGraphicsAgain();
  ShowCursor();
  // The user returns to the dialog, now opened on the restored mode, and can pick another.
  IgnoreFailure(ReportErrorVector(OpenDisplaySettingsDialog()));
}

Status FreeScreenOnClose(WindowRecord* root) {
  // Both screens share this callback, and the root's class tells which record it heads. The size
  // must cover the whole block, so that messages to any window in it are dropped.
  const size_t size = root->Class == &DialogFrame ? sizeof(Dialog) : sizeof(KeepBox);
  // A message of one of its windows still waiting (the keep box's close and
  // its countdown's revert in one frame) would read the freed block.
  DropGuiMessagesInto(root, size);
  FreeTemplateCopy(root);
  return Success();
}

Status SwallowOutsideClick(WindowRecord*) { return Status{true, 0, nullptr}; }

int32_t ModalHoverCursor(WindowRecord*) { return MODAL_CURSOR_SHAPE; }

void DisplayDialogTick(WindowRecord* root) {
  Dialog* d = reinterpret_cast<Dialog*>(root);
  // Runs on each tick, so it leaves early unless a slider has moved since the last preview.
  if (d->ContrastSlider.Value == d->AppliedContrast && d->BrightnessSlider.Value == d->AppliedBrightness) return;
  d->AppliedContrast = d->ContrastSlider.Value;
  d->AppliedBrightness = d->BrightnessSlider.Value;
  GraphicsVectors.SetBrightnessContrast(d->AppliedBrightness, d->AppliedContrast);
  // The mode is the same, but the Apply button depends on the applied values, so they have to be
  // stored before this call.
  ShowDialogSelection(d, d->Selection);
  FormatSliderTexts(d);
}

void KeepModeTick(WindowRecord* root) {
  KeepBox* b = reinterpret_cast<KeepBox*>(root);
  if (b->SecondsLeft == 0) return;  // the revert is posted
  // Counts ticks down to a whole second. With T ticks a second and S seconds, the revert is posted
  // on tick S x T.
  if (--b->TicksLeft > 0) return;
  b->TicksLeft = KEEP_MODE_TICKS_PER_SECOND;
  if (--b->SecondsLeft == 0) {
    // Queued instead of called, because RevertDisplayMode closes the screen and frees this record
    // while the tick is still using it.
    QueueGuiMessage(MESSAGE_REVERT_DISPLAY, root);
    return;
  }
  // Reached only while seconds remain, so the last number shown is 1, not 0.
  WriteNumber(int32_t(b->SecondsLeft), b->SecondsText);
  InvalidateWindow(&b->Message.Window);
}

void PrepareWindowGraphicsAgain() {
  // Works on the addresses of the global pointers, because preparing may return a different block
  // and the global must then follow it. Sets that aren't loaded are null and skipped.
  for (GfxResource** gfx : {&WinGfx, &WinClassGfx, &FontImageSets[0], &FontImageSets[1]}) {
    if (*gfx == nullptr) continue;
    // The old pointer is given up here: PrepareGfx gets the block that UnprepareGfx returns, and
    // its result takes the old pointer's place. A failure is fatal, since the windows would be
    // left without graphics to draw with.
    GfxResource* block = static_cast<GfxResource*>(GraphicsVectors.UnprepareGfx(*gfx));
    const Result<GfxResource*> prepared = GraphicsVectors.PrepareGfx(block);
    FatalErrorVector(prepared);
    *gfx = prepared.value;
  }
}
