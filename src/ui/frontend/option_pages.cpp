/*
 * Puts up the game options, display, controls and sound pages of the menu window and turns their
 * clicks and slider moves into stored settings. Showing a page switches the menu to it, then fills
 * its boxes and sliders from the settings. Handlers get the address of the posting window, and
 * most write the setting at once and update the live engine value beside it. The display page
 * differs: its boxes only change DisplayChoice, and nothing is stored until ApplyDisplayMode has
 * switched the video mode successfully. FillOptionPageHandlers puts the handlers into a message
 * table, and BindOptionPageSamples gives the controls their click sounds.
 */
#include "ui/frontend/option_pages.h"

#include <algorithm>
#include <vector>

#include "graphics/drivers/directdraw_driver.h"
#include "graphics/graphics_vectors.h"
#include "graphics/scene.h"
#include "gui/window_records.h"
#include "platform/error_vectors.h"
#include "platform/mouse_input.h"
#include "platform/settings.h"
#include "resources/movie_player.h"
#include "resources/string_tables.h"
#include "session/game_main.h"
#include "ui/frontend/front_end.h"
#include "ui/frontend/front_end_page.h"
#include "ui/frontend/menu_commands.h"
#include "ui/frontend/menu_window.h"
#include "world/world_sound.h"

// The mode picked on the display page but not yet applied, in the order width, height, depth,
// device. ShowDisplayPage overwrites it with the stored mode, so a choice that was not applied is
// dropped when the page is shown again.
DisplayMode DisplayChoice = {640, 480, 16, 1};

namespace {

constexpr SettingOffset SETTING_DEVICE{0x00}, SETTING_WIDTH{0x04}, SETTING_HEIGHT{0x08}, SETTING_DEPTH{0x0c};
// The shadow settings are not plain copies of a size box's numbers: the pitch is twice the width
// and the height is stored as a quarter. A 64 by 128 box is stored as width 64, pitch 128, height
// 32.
constexpr SettingOffset SETTING_SHADOW_WIDTH{0x10}, SETTING_SHADOW_PITCH{0x14}, SETTING_SHADOW_HEIGHT{0x18};
constexpr SettingOffset SETTING_SHADOWS{0x1c}, SETTING_SOUND{0x20}, SETTING_EFFECTS_VOLUME{0x24};
constexpr SettingOffset SETTING_MOVIE_VOLUME{0x28}, SETTING_MUSIC_VOLUME{0x2c}, SETTING_TEXTURE_DETAIL{0x30};
constexpr SettingOffset SETTING_LOD{0x34}, SETTING_PANEL_OPTIONS{0x40}, SETTING_SCROLL_SPEED{0x48};
constexpr SettingOffset SETTING_VIDEO_VOLUME{0x4c}, SETTING_VIEW_OPTIONS{0x5c};
constexpr uint32_t DEVICE_DEFAULT = 1, WIDTH_DEFAULT = 640, HEIGHT_DEFAULT = 480, DEPTH_DEFAULT = 16;
// The height default is in stored form, a quarter of the real one: 32 and 16 stand for a 32 by 64
// shadow.
constexpr uint32_t SHADOW_WIDTH_DEFAULT = 32, SHADOW_HEIGHT_DEFAULT = 16, SHADOWS_DEFAULT = 1;
// The sound default 3 is SOUND_EFFECTS and SOUND_MUSIC together, with the channels not swapped.
constexpr uint32_t SOUND_DEFAULT = 3, VOLUME_DEFAULT = 0x8000, TEXTURE_DETAIL_DEFAULT = 0;
constexpr uint32_t LOD_DEFAULT = 0x10000, SCROLL_SPEED_DEFAULT = 32;
constexpr uint32_t SOUND_EFFECTS = 0x1, SOUND_MUSIC = 0x2, SOUND_SWAPPED = 0x4;
constexpr uint32_t VIEW_FIRST = 0x1, VIEW_SECOND = 0x2;
constexpr StringId TEXT_NO_3D_DEVICE = 0x212d;
constexpr uint32_t CURSOR_ARROW = 0, CURSOR_WAIT = 6;
constexpr uint32_t HOTSPOT_BACK = 0;
constexpr uint32_t SAMPLE_PUSH = 3, SAMPLE_CHECK = 4, SAMPLE_SLIDER = 5, SAMPLE_EDIT = 6;

// Can be null, so the code here tests it before touching a page record. Handlers that also store a
// setting do so whether or not the window exists.
MenuWindowRecord* Menu() { return LiveMenuWindow(); }
// The box handlers store this as the new setting, so a box must already have been toggled when its
// message is handled.
bool Checked(const WindowRecord& w) { return (w.State & BUTTON_PRESSED) != 0; }
void Check(WindowRecord& w, bool on) { SetButtonChecked(&w, on); }
void Enable(WindowRecord& w, bool on) {
  if (on)
    w.Flags &= ~WINDOW_DISABLED;
  else
    w.Flags |= WINDOW_DISABLED;
  InvalidateWindow(&w);
}
void SetSlider(SliderRecord& s, uint32_t value) {
  // The value is taken as signed before clamping, so a stored value of 0x80000000 or more counts
  // as negative. Only the slider is clamped; the setting keeps what it held.
  s.Value = std::clamp(int32_t(value), s.Minimum, s.Maximum);
  InvalidateWindow(&s.Window);
}
// Changes one bit and keeps the others. The fallback stands in for a setting that is absent, so it
// must be the same default the readers use: with SOUND_DEFAULT, clearing the effects bit gives 3 &
// ~1 = 2 and the music stays on, where a fallback of 0 would switch it off too.
void SetBit(SettingOffset offset, uint32_t bit, bool on, uint32_t fallback = 0) {
  const uint32_t value = GetSettingDword(fallback, offset);
  SetSettingDword(on ? value | bit : value & ~bit, offset);
}
template <typename Record>
Record* Posted(uintptr_t window) {
  // Nothing checks the type: the caller must name the record that really posts the message its
  // handler is registered for.
  return reinterpret_cast<Record*>(window);
}

// --- game options

void RefreshViewPair(GameOptionsPageRecord& p) {
  // The first two view options exclude each other.
  Enable(p.ViewBoxes[1].Window, !Checked(p.ViewBoxes[0].Window));
  // A checked box stays enabled itself, because its partner is unchecked, and so it can be cleared
  // again. With neither checked, both are enabled.
  Enable(p.ViewBoxes[0].Window, !Checked(p.ViewBoxes[1].Window));
}

void OnPanelBox(uintptr_t window) {
  const auto* box = Posted<CheckBoxRecord>(window);
  // The last case serves 0x2049, the third message registered for this handler. Bit 0x4 is the one
  // ShowGameOptionsPage shows in TickerBox.
  const uint32_t bit = box->Message == 0x203c ? 0x1 : box->Message == 0x203d ? 0x2 : 0x4;
  SetBit(SETTING_PANEL_OPTIONS, bit, Checked(box->Window));
}

void OnViewBox(uintptr_t window) {
  const auto* box = Posted<CheckBoxRecord>(window);
  const uint32_t bit = box->Message == 0x203e ? VIEW_FIRST : box->Message == 0x203f ? VIEW_SECOND : 0x4;
  SetBit(SETTING_VIEW_OPTIONS, bit, Checked(box->Window));
  // Must follow the check state just made by the click, since the pair is enabled from the boxes
  // and not from the setting.
  if (Menu() != nullptr) RefreshViewPair(Menu()->GameOptions);
}

void OnScrollSpeed(uintptr_t window) {
  SetSettingDword(uint32_t(Posted<SliderRecord>(window)->Value), SETTING_SCROLL_SPEED);
}

void OnOptionsBack(uintptr_t window) {
  // One handler serves several Back buttons and tells them apart by address: the one on the game
  // options page leaves for the main page, the others lead back to the game options.
  if (Menu() != nullptr && window == reinterpret_cast<uintptr_t>(&Menu()->GameOptions.Back))
    RunMenuCommand(MENU_CMD_RETURN_TO_MAIN_PAGE, HOTSPOT_BACK);
  else
    ShowGameOptionsPage();
}

void OnShowDisplay(uintptr_t) { ShowDisplayPage(); }
void OnShowControls(uintptr_t) { ShowControlsPage(); }
void OnShowSound(uintptr_t) { ShowSoundPage(); }

// --- display

DisplayMode StoredMode() {
  // Each part falls back on its own default, so a partly filled settings store still gives a full
  // mode.
  return {int32_t(GetSettingDword(WIDTH_DEFAULT, SETTING_WIDTH)), int32_t(GetSettingDword(HEIGHT_DEFAULT, SETTING_HEIGHT)),
          int32_t(GetSettingDword(DEPTH_DEFAULT, SETTING_DEPTH)), int32_t(GetSettingDword(DEVICE_DEFAULT, SETTING_DEVICE))};
}

// Distinct values of the mode list by `key`, the `count` smallest in order.
template <typename Key>
uint32_t SmallestDistinct(Key key, DisplayModeEntry* out, uint32_t count) {
  // A bounded insertion sort: out[0] to out[used - 1] stay sorted and distinct. With count 2 and
  // keys 32, 16, 24 it holds 32, then 16 32, then 16 24, the 32 having dropped off the end. The
  // first entry met with a key is the one kept. An absent list gives 0.
  uint32_t used = 0;
  for (uint32_t i = 0; DisplayModeList != nullptr && i < DisplayModeCount; ++i) {
    const DisplayModeEntry& m = DisplayModeList[i];
    bool seen = false;
    // Comparing with the kept entries is enough. A key that was pushed out is larger than all that
    // remain, so if it turns up again it is rejected by the position test below.
    for (uint32_t j = 0; j < used; ++j) seen = seen || key(out[j]) == key(m);
    if (seen) continue;
    uint32_t at = used;
    while (at > 0 && key(m) < key(out[at - 1])) --at;
    // Larger than everything in a full array. This also covers a count of 0, before count - 1
    // below could wrap.
    if (at >= count) continue;
    // In a full array the shift starts at the last slot, overwriting the largest entry instead of
    // writing past the end.
    for (uint32_t j = std::min(used, count - 1); j > at; --j) out[j] = out[j - 1];
    out[at] = m;
    used = std::min(used + 1, count);
  }
  return used;
}

void OnDepthBox(uintptr_t window) {
  DisplayChoice.Depth = int32_t(Posted<NumberCheckBoxRecord>(window)->Numbers[0]);
  RefreshDisplayPage();
}
void OnResolutionBox(uintptr_t window) {
  const auto* box = Posted<NumberCheckBoxRecord>(window);
  DisplayChoice.Width = int32_t(box->Numbers[0]);
  DisplayChoice.Height = int32_t(box->Numbers[1]);
  RefreshDisplayPage();
}
void OnDeviceBox(uintptr_t window) {
  // The device boxes post consecutive messages from 0x202c, so 0x202d gives device 1. The base
  // must match the one in FillOptionPageHandlers.
  DisplayChoice.Device = int32_t(Posted<CheckBoxRecord>(window)->Message - 0x202c);
  RefreshDisplayPage();
}
void OnApply(uintptr_t) { ApplyDisplayMode(); }

// --- controls

void OnShadowsBox(uintptr_t window) {
  const bool on = Checked(Posted<CheckBoxRecord>(window)->Window);
  SetSettingDword(on ? 1 : 0, SETTING_SHADOWS);
  if (Menu() == nullptr) return;
  // Only the boxes are disabled; the stored size is kept for when shadows are switched on again.
  for (NumberCheckBoxRecord& box : Menu()->Controls.Sizes) Enable(box.Box.Window, on);
}

void OnShadowSizeBox(uintptr_t window) {
  MenuWindowRecord* m = Menu();
  const auto* box = Posted<NumberCheckBoxRecord>(window);
  const uint32_t w = box->Numbers[0], h = box->Numbers[1];
  // ShowControlsPage undoes the quartering with a factor of 4 to find the box again, so the two
  // must change together.
  SetSettingDword(2 * w, SETTING_SHADOW_PITCH);
  SetSettingDword(w, SETTING_SHADOW_WIDTH);
  SetSettingDword(h / 4, SETTING_SHADOW_HEIGHT);
  if (m == nullptr) return;
  WindowRecord* boxes[SHADOW_SIZE_BOXES];
  for (uint32_t k = 0; k < SHADOW_SIZE_BOXES; ++k) boxes[k] = &m->Controls.Sizes[k].Box.Window;
  SelectRadioButton(&box->Box.Window, SHADOW_SIZE_BOXES, boxes);
}

void OnLodSlider(uintptr_t window) {
  const int32_t value = Posted<SliderRecord>(window)->Value;
  SetSettingDword(uint32_t(value), SETTING_LOD);
  // The scene takes the new distance at once, without waiting for the page to close.
  SceneState.LodDistance = value;
}

void OnTextureDetail(uintptr_t window) {
  MenuWindowRecord* m = Menu();
  if (m == nullptr) return;
  // Stays at the first box if the posting window is none of the detail boxes.
  uint32_t chosen = 0;
  WindowRecord* boxes[TEXTURE_DETAIL_BOXES];
  for (uint32_t k = 0; k < TEXTURE_DETAIL_BOXES; ++k) {
    boxes[k] = &m->Controls.Detail[k].Window;
    if (window == reinterpret_cast<uintptr_t>(boxes[k])) chosen = k;
  }
  SelectRadioButton(boxes[chosen], TEXTURE_DETAIL_BOXES, boxes);
  const uint32_t detail = 2 - chosen;  // the boxes stand for 2, 1, 0
  SetSettingDword(detail, SETTING_TEXTURE_DETAIL);
  // Detail 2 gives a shift of 1, while 1 and 0 both give 0. The shift is set before the reload so
  // that the textures are loaded with the new value in place.
  SceneState.TextureDetailShift = detail / 2;
  SceneVectors.ReloadTextures();
}

// --- sound

void ApplyEffectVolumes(bool on) {
  // Switching the sounds off zeroes the live volumes and leaves the stored ones alone, so
  // switching them on brings back the old levels. The click volume has no setting of its own and
  // follows the effects.
  WorldSoundVolume = on ? GetSettingDword(VOLUME_DEFAULT, SETTING_EFFECTS_VOLUME) : 0;
  WindowStyle.ClickVolume = WorldSoundVolume;
  MovieVolume.store(on ? GetSettingDword(VOLUME_DEFAULT, SETTING_MOVIE_VOLUME) : 0);
  VideoMessageVolume = on ? GetSettingDword(VOLUME_DEFAULT, SETTING_VIDEO_VOLUME) : 0;
}

void RefreshSoundEnabling(SoundPageRecord& p) {
  // Reads the setting and not the check boxes, so callers must store a changed bit first. With a
  // value of 2, the effects, movie and video sliders are disabled, while the music slider and the
  // swap box stay usable.
  const uint32_t sound = GetSettingDword(SOUND_DEFAULT, SETTING_SOUND);
  const bool effects = (sound & SOUND_EFFECTS) != 0, music = (sound & SOUND_MUSIC) != 0;
  Enable(p.Effects.Window, effects);
  Enable(p.Movie.Window, effects);
  Enable(p.Video.Window, effects);
  Enable(p.MusicVolume.Window, music);
  Enable(p.Swapped.Window, effects || music);
}

void OnSoundsBox(uintptr_t window) {
  const bool on = Checked(Posted<CheckBoxRecord>(window)->Window);
  SetBit(SETTING_SOUND, SOUND_EFFECTS, on, SOUND_DEFAULT);
  // Runs before the page is looked up, so the volumes change even without a menu window.
  ApplyEffectVolumes(on);
  if (Menu() != nullptr) RefreshSoundEnabling(Menu()->Sound);
}

void OnMusicBox(uintptr_t window) {
  const bool on = Checked(Posted<CheckBoxRecord>(window)->Window);
  SetBit(SETTING_SOUND, SOUND_MUSIC, on, SOUND_DEFAULT);
  if (on) {
    // The wait cursor covers the start of the music. Failing to set a cursor is ignored, so it
    // cannot keep the music from starting.
    IgnoreFailure(MouseVectors.SetMouseCursor(CURSOR_WAIT));
    StartFrontEndMusic();
    IgnoreFailure(MouseVectors.SetMouseCursor(CURSOR_ARROW));
  } else {
    StopFrontEndMusic();
  }
  if (Menu() != nullptr) RefreshSoundEnabling(Menu()->Sound);
}

void OnSwappedBox(uintptr_t window) {
  const bool on = Checked(Posted<CheckBoxRecord>(window)->Window);
  SetBit(SETTING_SOUND, SOUND_SWAPPED, on, SOUND_DEFAULT);
  // The live value is a full mask, all bits or none, unlike the single bit in the setting.
  SwapStereoChannels = on ? ~0u : 0;
}

void OnEffectsVolume(uintptr_t window) {
  const uint32_t value = uint32_t(Posted<SliderRecord>(window)->Value);
  SetSettingDword(value, SETTING_EFFECTS_VOLUME);
  // The effects bit is not tested here; RefreshSoundEnabling keeps this slider disabled while
  // effects are off.
  WorldSoundVolume = value;
  WindowStyle.ClickVolume = value;
}
void OnMovieVolume(uintptr_t window) {
  const uint32_t value = uint32_t(Posted<SliderRecord>(window)->Value);
  SetSettingDword(value, SETTING_MOVIE_VOLUME);
  MovieVolume.store(value);
}
void OnVideoVolume(uintptr_t window) {
  const uint32_t value = uint32_t(Posted<SliderRecord>(window)->Value);
  SetSettingDword(value, SETTING_VIDEO_VOLUME);
  VideoMessageVolume = value;
}
void OnMusicVolume(uintptr_t window) {
  const uint32_t value = uint32_t(Posted<SliderRecord>(window)->Value);
  SetSettingDword(value, SETTING_MUSIC_VOLUME);
  SetFrontEndMusicLevel(value);
}

// Which of the six shadow sizes the settings name.
uint32_t ShadowSizeBox(uint32_t w, uint32_t h) {
  // Gives an index from 0 to 5 for whatever the settings hold, so the caller can use it unchecked.
  // 32 by 64 gives 1 and 64 by 128 gives 4; an unlisted height falls to the first box of its
  // width, and any width other than 32 or 64 to box 5.
  if (w == 32) return h == 64 ? 1 : h == 128 ? 2 : 0;
  if (w == 64) return h == 128 ? 4 : 3;
  return 5;
}

}  // namespace

void ShowGameOptionsPage() {
  ShowMenuStackPage(MENU_PAGE_GAME_OPTIONS);
  MenuWindowRecord* m = Menu();
  if (m == nullptr) return;
  GameOptionsPageRecord& p = m->GameOptions;
  const uint32_t panel = GetSettingDword(0, SETTING_PANEL_OPTIONS), view = GetSettingDword(0, SETTING_VIEW_OPTIONS);
  Check(p.PanelBoxes[0].Window, (panel & 0x1) != 0);
  Check(p.PanelBoxes[1].Window, (panel & 0x2) != 0);
  Check(p.TickerBox.Window, (panel & 0x4) != 0);
  Check(p.ViewBoxes[0].Window, (view & VIEW_FIRST) != 0);
  Check(p.ViewBoxes[1].Window, (view & VIEW_SECOND) != 0);
  Check(p.ViewBoxes[2].Window, (view & 0x4) != 0);
  // Has to come after the view boxes are checked, because it reads their state.
  RefreshViewPair(p);
  SetSlider(p.ScrollSpeed, GetSettingDword(SCROLL_SPEED_DEFAULT, SETTING_SCROLL_SPEED));
}

void ShowDisplayPage() {
  ShowMenuStackPage(MENU_PAGE_DISPLAY);
  MenuWindowRecord* m = Menu();
  if (m == nullptr) return;
  DisplayPageRecord& p = m->Display;
  DisplayModeEntry depths[DISPLAY_DEPTH_BOXES] = {};
  const uint32_t depthCount =
      SmallestDistinct([](const DisplayModeEntry& e) { return e.BitsPerPixel; }, depths, DISPLAY_DEPTH_BOXES);
  // Boxes beyond the depths found carry NO_MODE_VALUE instead of a number.
  for (uint32_t k = 0; k < DISPLAY_DEPTH_BOXES; ++k)
    p.Depths[k].Numbers[0] = k < depthCount ? depths[k].BitsPerPixel : uint32_t(NO_MODE_VALUE);
  for (uint32_t k = 0; k < DISPLAY_DEVICE_BOXES; ++k) {
    const char16_t* name = nullptr;
    // A device without a 3D name, or a box beyond the device list, shows the "no 3D device" text.
    // If that string cannot be fetched either, the name stays null.
    if (DisplayDeviceList != nullptr && k < DisplayDeviceCount && DisplayDeviceList[k].Device3DName[0] != 0)
      name = DisplayDeviceList[k].Device3DName;
    else if (const Result<char16_t*> none = GetString(TEXT_NO_3D_DEVICE); none.Ok())
      name = none.value;
    p.Devices[k].Texts[0] = name;
  }
  DisplayModeEntry sizes[DISPLAY_RESOLUTION_BOXES] = {};
  // The key holds the width in the high 32 bits and the height in the low ones, so sizes sort by
  // width and then height: 640 by 400 comes before 640 by 480, and both before 800 by 600. The 64
  // bits keep different sizes from sharing a key.
  const uint32_t sizeCount = SmallestDistinct(
      [](const DisplayModeEntry& e) { return uint64_t(e.Width) << 32 | e.Height; }, sizes, DISPLAY_RESOLUTION_BOXES);
  for (uint32_t k = 0; k < DISPLAY_RESOLUTION_BOXES; ++k) {
    p.Resolutions[k].Numbers[0] = k < sizeCount ? sizes[k].Width : uint32_t(NO_MODE_VALUE);
    p.Resolutions[k].Numbers[1] = k < sizeCount ? sizes[k].Height : uint32_t(NO_MODE_VALUE);
  }
  // Set before the refresh, which marks and enables the boxes from DisplayChoice.
  DisplayChoice = StoredMode();
  RefreshDisplayPage();
}

void RefreshDisplayPage() {
  MenuWindowRecord* m = Menu();
  if (m == nullptr) return;
  DisplayPageRecord& p = m->Display;
  const DisplayMode c = DisplayChoice;
  // Enables and marks one group of boxes. A box is enabled when the current choice, with just that
  // box's value replaced, is an existing mode: at 640 by 480, depth 16, device 1, the 800 by 600
  // box needs that size at depth 16 on device 1. The selection is null if no box matches the
  // choice.
  auto radio = [](auto& boxes, uint32_t count, auto enabled, auto chosen) {
    // Shared by all three groups, so no group may have more boxes than DISPLAY_RESOLUTION_BOXES.
    WindowRecord* windows[DISPLAY_RESOLUTION_BOXES];
    WindowRecord* selected = nullptr;
    for (uint32_t k = 0; k < count; ++k) {
      windows[k] = &boxes[k].Box.Window;
      Enable(*windows[k], enabled(k));
      if (chosen(k)) selected = windows[k];
    }
    SelectRadioButton(selected, count, windows);
  };
  radio(
      p.Depths, DISPLAY_DEPTH_BOXES,
      [&](uint32_t k) { return FindDisplayMode({c.Width, c.Height, int32_t(p.Depths[k].Numbers[0]), c.Device}); },
      [&](uint32_t k) { return int32_t(p.Depths[k].Numbers[0]) == c.Depth; });
  radio(
      p.Resolutions, DISPLAY_RESOLUTION_BOXES,
      [&](uint32_t k) {
        return FindDisplayMode(
            {int32_t(p.Resolutions[k].Numbers[0]), int32_t(p.Resolutions[k].Numbers[1]), c.Depth, c.Device});
      },
      [&](uint32_t k) {
        return int32_t(p.Resolutions[k].Numbers[0]) == c.Width && int32_t(p.Resolutions[k].Numbers[1]) == c.Height;
      });
  radio(
      p.Devices, DISPLAY_DEVICE_BOXES,
      [&](uint32_t k) { return FindDisplayMode({c.Width, c.Height, c.Depth, int32_t(k)}); },
      [&](uint32_t k) { return int32_t(k) == c.Device; });
  // Compares with the stored settings, so Apply is usable only while there is a difference to
  // store.
  Enable(p.Apply.Window, !(c == StoredMode()));
}

void ApplyDisplayMode() {
  // Lowers the cursor's show count for the time of the switch. Both ways out must raise it again
  // exactly once, or the count drifts.
  CursorShowCount.fetch_sub(1);
  // Taken before the switch, since it is what the failure path returns to.
  const DisplayMode previous = CurrentDisplayMode();
  const DisplayMode chosen = DisplayChoice;
  const Status set = GraphicsVectors.SetVideoMode(uint32_t(chosen.Width), uint32_t(chosen.Height),
                                                  uint32_t(chosen.Depth), uint32_t(chosen.Device));
  if (set.Ok()) {
    // Stored only after the switch succeeded, so a mode that was refused never reaches the
    // settings.
    SetSettingDword(uint32_t(chosen.Device), SETTING_DEVICE);
    SetSettingDword(uint32_t(chosen.Width), SETTING_WIDTH);
    SetSettingDword(uint32_t(chosen.Height), SETTING_HEIGHT);
    SetSettingDword(uint32_t(chosen.Depth), SETTING_DEPTH);
    // The layout and the prepared graphics follow the new mode, so they are redone before any page
    // is refreshed or shown.
    RelayoutAllScreens();
    PrepareWindowGraphicsAgain();
    PrepareMenuImagesAgain();
    CursorShowCount.fetch_add(1);
    // The settings now equal the choice, so this disables Apply again.
    RefreshDisplayPage();
    ShowMenuStackPage(ShownMenuPage());  // the room shows or hides by the new width
    return;
  }
  // Goes back to the mode in use before. If that fails as well there is no mode left to show an
  // error in, so it is treated as fatal.
  FatalErrorVector(GraphicsVectors.SetVideoMode(uint32_t(previous.Width), uint32_t(previous.Height),
                                                uint32_t(previous.Depth), uint32_t(previous.Device)));
  CursorShowCount.fetch_add(1);
  // Reports the first failure, that of the chosen mode, once the old mode and the cursor count are
  // restored.
  IgnoreFailure(ReportErrorVector(set));
  DisplayChoice = StoredMode();
  RefreshDisplayPage();
}

void ShowControlsPage() {
  ShowMenuStackPage(MENU_PAGE_CONTROLS);
  MenuWindowRecord* m = Menu();
  if (m == nullptr) return;
  ControlsPageRecord& p = m->Controls;
  const bool shadows = GetSettingDword(SHADOWS_DEFAULT, SETTING_SHADOWS) != 0;
  Check(p.Shadows.Window, shadows);
  WindowRecord* sizes[SHADOW_SIZE_BOXES];
  for (uint32_t k = 0; k < SHADOW_SIZE_BOXES; ++k) {
    sizes[k] = &p.Sizes[k].Box.Window;
    Enable(*sizes[k], shadows);
  }
  const uint32_t w = GetSettingDword(SHADOW_WIDTH_DEFAULT, SETTING_SHADOW_WIDTH);
  // The setting holds a quarter of the height: the default 16 gives 64, which with width 32
  // selects box 1.
  const uint32_t h = 4 * GetSettingDword(SHADOW_HEIGHT_DEFAULT, SETTING_SHADOW_HEIGHT);
  SelectRadioButton(sizes[ShadowSizeBox(w, h)], SHADOW_SIZE_BOXES, sizes);
  const uint32_t detail = GetSettingDword(TEXTURE_DETAIL_DEFAULT, SETTING_TEXTURE_DETAIL);
  WindowRecord* details[TEXTURE_DETAIL_BOXES];
  for (uint32_t k = 0; k < TEXTURE_DETAIL_BOXES; ++k) details[k] = &p.Detail[k].Window;
  // The reverse of the mapping in OnTextureDetail: detail 0 is the last box, 1 the middle one, and
  // 2 or anything higher the first.
  SelectRadioButton(details[detail == 0 ? 2 : detail == 1 ? 1 : 0], TEXTURE_DETAIL_BOXES, details);
  SetSlider(p.Lod, GetSettingDword(LOD_DEFAULT, SETTING_LOD));
}

void ShowSoundPage() {
  ShowMenuStackPage(MENU_PAGE_SOUND);
  MenuWindowRecord* m = Menu();
  if (m == nullptr) return;
  SoundPageRecord& p = m->Sound;
  const uint32_t sound = GetSettingDword(SOUND_DEFAULT, SETTING_SOUND);
  Check(p.Sounds.Window, (sound & SOUND_EFFECTS) != 0);
  Check(p.Music.Window, (sound & SOUND_MUSIC) != 0);
  Check(p.Swapped.Window, (sound & SOUND_SWAPPED) != 0);
  // The sliders show the stored volumes, which keep their levels even while the sounds are off and
  // the live volumes are 0.
  SetSlider(p.Effects, GetSettingDword(VOLUME_DEFAULT, SETTING_EFFECTS_VOLUME));
  SetSlider(p.Movie, GetSettingDword(VOLUME_DEFAULT, SETTING_MOVIE_VOLUME));
  SetSlider(p.MusicVolume, GetSettingDword(VOLUME_DEFAULT, SETTING_MUSIC_VOLUME));
  SetSlider(p.Video, GetSettingDword(VOLUME_DEFAULT, SETTING_VIDEO_VOLUME));
  RefreshSoundEnabling(p);
}

namespace {

// The buttons and boxes that play their click sample.
std::vector<WindowRecord*> ClickSampleWindows(MenuWindowRecord& m) {
  // Must name the same boxes and buttons as BindOptionPageSamples does. One missing here would get
  // a sample but not the LABEL_CLICK_SAMPLE flag. The pointers lead into the given record and are
  // good only as long as it lives.
  std::vector<WindowRecord*> out;
  for (PushButtonRecord* b : {&m.GameOptions.Back, &m.GameOptions.Display, &m.GameOptions.Controls,
                              &m.GameOptions.Sound, &m.Display.Back, &m.Display.Apply, &m.Controls.Back,
                              &m.Sound.Back, &m.Information.Back, &m.Information.Other})
    out.push_back(&b->Window);
  for (CheckBoxRecord* b : {&m.GameOptions.TickerBox, &m.GameOptions.PanelBoxes[0], &m.GameOptions.PanelBoxes[1],
                            &m.GameOptions.ViewBoxes[0], &m.GameOptions.ViewBoxes[1], &m.GameOptions.ViewBoxes[2],
                            &m.Controls.Shadows, &m.Sound.Sounds, &m.Sound.Music, &m.Sound.Swapped})
    out.push_back(&b->Window);
  for (TextParamCheckBoxRecord& b : m.Display.Devices) out.push_back(&b.Box.Window);
  for (NumberCheckBoxRecord& b : m.Display.Resolutions) out.push_back(&b.Box.Window);
  for (NumberCheckBoxRecord& b : m.Display.Depths) out.push_back(&b.Box.Window);
  for (NumberCheckBoxRecord& b : m.Controls.Sizes) out.push_back(&b.Box.Window);
  for (CheckBoxRecord& b : m.Controls.Detail) out.push_back(&b.Window);
  return out;
}

}  // namespace

void BindOptionPageSamples(MenuWindowRecord& m) {
  // The handles are read once, here, so ButtonSamples has to be filled before this runs.
  SampleHandle* push = ButtonSamples[SAMPLE_PUSH];
  SampleHandle* check = ButtonSamples[SAMPLE_CHECK];
  SampleHandle* slider = ButtonSamples[SAMPLE_SLIDER];
  for (PushButtonRecord* b : {&m.GameOptions.Back, &m.GameOptions.Display, &m.GameOptions.Controls,
                              &m.GameOptions.Sound, &m.Display.Back, &m.Display.Apply, &m.Controls.Back,
                              &m.Sound.Back, &m.Information.Back, &m.Information.Other})
    b->ClickSample = push;
  for (CheckBoxRecord* b : {&m.GameOptions.TickerBox, &m.GameOptions.PanelBoxes[0], &m.GameOptions.PanelBoxes[1],
                            &m.GameOptions.ViewBoxes[0], &m.GameOptions.ViewBoxes[1], &m.GameOptions.ViewBoxes[2],
                            &m.Controls.Shadows, &m.Sound.Sounds, &m.Sound.Music, &m.Sound.Swapped})
    b->ClickSample = check;
  for (TextParamCheckBoxRecord& b : m.Display.Devices) b.Box.ClickSample = check;
  for (NumberCheckBoxRecord& b : m.Display.Resolutions) b.Box.ClickSample = check;
  for (NumberCheckBoxRecord& b : m.Display.Depths) b.Box.ClickSample = check;
  for (NumberCheckBoxRecord& b : m.Controls.Sizes) b.Box.ClickSample = check;
  for (CheckBoxRecord& b : m.Controls.Detail) b.ClickSample = check;
  // The scroll speed's slider is the one without a sound.
  for (SliderRecord* s : {&m.Controls.Lod, &m.Sound.Effects, &m.Sound.Movie, &m.Sound.MusicVolume, &m.Sound.Video})
    s->ClickSample = slider;
  // Adds the flag to whatever state the windows have, so checked or pressed bits survive.
  for (WindowRecord* w : ClickSampleWindows(m)) w->State |= LABEL_CLICK_SAMPLE;
  m.GameOptions.ScrollSpeed.ClickSample = nullptr;
  m.GameOptions.ScrollSpeed.Window.State &= ~SLIDER_CLICK_SAMPLE;
  // The chat line belongs to none of the option pages but gets its typing sample here too.
  m.ChatLine.Head.ClickSample = ButtonSamples[SAMPLE_EDIT];
}

void FillOptionPageHandlers(GuiMessageHandler* table, uint32_t entries) {
  auto set = [&](uint32_t message, GuiMessageHandler handler) {
    // The low byte is the index, so 0x2010 goes to entry 0x10. The high byte is dropped, so the
    // table must be the one for group 0x20. Messages beyond the table are skipped, and entries not
    // named here are left as they were.
    if ((message & 0xff) < entries) table[message & 0xff] = handler;
  };
  set(0x2010, OnOptionsBack);
  set(0x2011, OnShowDisplay);
  set(0x2012, OnShowControls);
  set(0x2013, OnShowSound);
  set(0x2014, OnShadowsBox);
  set(0x2015, OnShadowSizeBox);
  set(0x2016, OnLodSlider);
  set(0x2017, OnTextureDetail);
  set(0x2018, OnSoundsBox);
  set(0x2019, OnMusicBox);
  set(0x201a, OnSwappedBox);
  set(0x201b, OnEffectsVolume);
  set(0x201c, OnMovieVolume);
  set(0x201d, OnMusicVolume);
  set(0x204e, OnVideoVolume);
  // The three runs lie close together: depths from 0x201e, resolutions from 0x2022, devices from
  // 0x202c, then 0x2031 for Apply. More than 4 depth, 10 resolution or 5 device boxes would run
  // into the next range, where the later entry replaces the earlier.
  for (uint32_t k = 0; k < DISPLAY_DEPTH_BOXES; ++k) set(0x201e + k, OnDepthBox);
  for (uint32_t k = 0; k < DISPLAY_RESOLUTION_BOXES; ++k) set(0x2022 + k, OnResolutionBox);
  for (uint32_t k = 0; k < DISPLAY_DEVICE_BOXES; ++k) set(0x202c + k, OnDeviceBox);
  set(0x2031, OnApply);
  set(0x203c, OnPanelBox);
  set(0x203d, OnPanelBox);
  set(0x2049, OnPanelBox);
  set(0x203e, OnViewBox);
  set(0x203f, OnViewBox);
  set(0x2051, OnViewBox);
  set(0x204b, OnScrollSpeed);
}
