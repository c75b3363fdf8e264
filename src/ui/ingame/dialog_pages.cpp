// The pages of the options dialog: each control writes its setting, applies
// it at once where the game holds a copy (map view bits, volumes, shadow
// texture, detail, distances) and keeps the page's enabling rules. A stored
// value outside a slider's range shows clamped into it; the setting keeps
// it until the slider moves.
#include <algorithm>

#include "graphics/graphics_vectors.h"
#include "graphics/scene.h"
#include "graphics/shadows.h"
#include "gui/frame_loop.h"
#include "platform/error_vectors.h"
#include "platform/mouse_input.h"
#include "resources/movie_player.h"
#include "session/game_main.h"
#include "session/game_session.h"
#include "session/level_session.h"
#include "session/net/lockstep_turns.h"
#include "ui/ingame/dialogs.h"
#include "ui/ingame/game_screen.h"
#include "ui/ingame/in_game_dialogs.h"
#include "world/minimap.h"
#include "world/world_sound.h"
#include "world/world_view.h"

namespace {

// The cast checks nothing: it holds only for records that begin with their WindowRecord, so keep
// that member first in any record passed here.
WindowRecord& W(auto& record) { return reinterpret_cast<WindowRecord&>(record); }
// True for either role, client or host. The pages use it to lock the controls that are not offered
// in a network game.
bool InNetworkGame() { return (NetRoleFlags & (NET_ROLE_CLIENT | NET_ROLE_HOST)) != 0; }

// These bits share SETTING_MINIMAP_PANEL, so they are changed one at a time through SetBit. The
// panel bit is stored inverted: set means hidden, and 0 means the panel shows.
constexpr uint32_t MINIMAP_SCALE_BIT = 0x1, MINIMAP_ROTATION_BIT = 0x2, PANEL_HIDDEN_BIT = 0x4;
// These share SETTING_MOUSE_OPTIONS. The map view keeps the same choices under its own VIEW_ bits,
// so the two sets of numbers must not be mixed.
constexpr uint32_t MOUSE_YAW_ZOOMS = 0x1, MOUSE_YAW_PITCHES = 0x2, MOUSE_SWAPPED = 0x4;
constexpr int32_t MINIMAP_FIXED_SCALE_VALUE = 0x800, MINIMAP_FIXED_ANGLE_VALUE = 0x2000;
constexpr uint32_t CURSOR_WAIT = 6, CURSOR_NORMAL = 0;
constexpr uint32_t SIZE_BOXES = 6, DETAIL_BOXES = 3;
constexpr uint32_t PAGE_SIDE_PANEL = 0, PAGE_NO_SIDE_PANEL = 1;

// Turns a handler's argument into the screen to work on. Argument 0 stands for the current screen;
// a control counts only if its root window is that screen's root. Null means there is no screen or
// the control belongs to another window tree, and the handlers then do nothing.
GameScreenRecord* ScreenOf(uintptr_t argument) {
  if (GameScreen == nullptr || argument == 0) return GameScreen;
  return GetRootWindow(reinterpret_cast<WindowRecord*>(argument)) == &GameScreen->Root.Window ? GameScreen : nullptr;
}

bool Checked(const WindowRecord& w) { return (w.State & BUTTON_PRESSED) != 0; }
// The flag says disabled, so enabling clears it. The window is invalidated even when the flag did
// not change.
void SetEnabled(WindowRecord& w, bool on) {
  if (on)
    w.Flags &= ~WINDOW_DISABLED;
  else
    w.Flags |= WINDOW_DISABLED;
  InvalidateWindow(&w);
}
// Reads the whole setting, changes one bit and writes it back, so the neighbouring bits survive:
// 0x5 with bit 0x4 turned off becomes 0x1. The default must be the one the page loads with,
// because an unset setting starts from it.
void SetBit(SettingOffset offset, uint32_t defaultValue, uint32_t bit, bool on) {
  const uint32_t value = GetSettingDword(defaultValue, offset);
  SetSettingDword(on ? value | bit : value & ~bit, offset);
}
void LoadSlider(SliderRecord& slider, uint32_t value) {
  // The unsigned value is capped before the cast, or a large one would turn negative and clamp to
  // the wrong end: 0xffffffff becomes 0x7fffffff and then the slider's Maximum. Value is set
  // before the layout and repaint so that both see the new one.
  slider.Value = std::clamp(int32_t(std::min<uint32_t>(value, 0x7fffffff)), slider.Minimum, slider.Maximum);
  slider.Window.Class->Layout(&slider.Window);
  InvalidateWindow(&slider.Window);
}
uint32_t SliderValue(uintptr_t argument) {
  // Settings are unsigned, so a negative slider value is stored as 0 instead of wrapping to a huge
  // number.
  return uint32_t(std::max(reinterpret_cast<SliderRecord*>(argument)->Value, 0));
}
// Changes only the map view's live copy; callers store the setting themselves.
void SetViewBit(GameScreenRecord* s, uint32_t bit, bool on) {
  if (on)
    s->MapView.State |= bit;
  else
    s->MapView.State &= ~bit;
}

// --- options

void OnHidePanel(uintptr_t argument) {
  GameScreenRecord* s = ScreenOf(argument);
  if (s == nullptr) return;
  // Reads the box itself rather than the argument, so a call with argument 0 works as well.
  const bool hidden = Checked(s->OptionsDialog.HidePanel.Window);
  SetBit(SETTING_MINIMAP_PANEL, 0, PANEL_HIDDEN_BIT, hidden);
  ApplySidePanel(s, !hidden);
}
void OnScrollSpeed(uintptr_t argument) {
  if (ScreenOf(argument) != nullptr) SetSettingDword(SliderValue(argument), SETTING_SCROLL_SPEED);
}
void OnMinimapOption(uintptr_t argument) {
  GameScreenRecord* s = ScreenOf(argument);
  if (s == nullptr) return;
  // One handler serves both minimap boxes; whatever is not the scale box is taken as the rotation
  // box.
  const bool scale = argument == reinterpret_cast<uintptr_t>(&s->OptionsDialog.MinimapScale);
  const bool on = Checked(*reinterpret_cast<WindowRecord*>(argument));
  SetBit(SETTING_MINIMAP_PANEL, 0, scale ? MINIMAP_SCALE_BIT : MINIMAP_ROTATION_BIT, on);
  // Unchecking only stores the bit. The widget keeps its present scale or angle, and checking sets
  // the fixed value at once.
  if (!on) return;
  if (scale)
    s->MinimapWidget.Scale = MINIMAP_FIXED_SCALE_VALUE;
  else
    s->MinimapWidget.Angle = MINIMAP_FIXED_ANGLE_VALUE;
}
void OnMouseOption(uintptr_t argument) {
  GameScreenRecord* s = ScreenOf(argument);
  if (s == nullptr) return;
  OptionsDialogRecord& o = s->OptionsDialog;
  WindowRecord* pressed = reinterpret_cast<WindowRecord*>(argument);
  const bool on = Checked(*pressed);
  // One row per mouse box: its bit in the setting, its bit in the map view, and the box it
  // excludes, or null if it excludes none.
  struct Option {
    WindowRecord* box;
    uint32_t bit, viewBit;
    WindowRecord* other;
  };
  const Option options[3] = {
      {&o.YawZooms.Window, MOUSE_YAW_ZOOMS, VIEW_YAW_DRAG_ZOOMS, &o.YawPitches.Window},
      {&o.YawPitches.Window, MOUSE_YAW_PITCHES, VIEW_YAW_DRAG_PITCHES, &o.YawZooms.Window},
      {&o.SwappedButtons.Window, MOUSE_SWAPPED, VIEW_SWAPPED_BUTTONS, nullptr},
  };
  for (const Option& option : options) {
    if (option.box != pressed) continue;
    SetBit(SETTING_MOUSE_OPTIONS, 0, option.bit, on);
    SetViewBit(s, option.viewBit, on);
    // Yaw zoom and yaw pitch exclude each other. Checking YawZooms stores 0x1 and disables
    // YawPitches; unchecking it makes YawPitches available again. LoadOptionsPage applies the same
    // rule when the page is filled.
    if (option.other != nullptr) SetEnabled(*option.other, !on);
  }
}
void OnOptionsClose(uintptr_t argument) {
  if (ScreenOf(argument) != nullptr) CloseOptionsDialog();
}
void OnBack(uintptr_t argument) {
  GameScreenRecord* s = ScreenOf(argument);
  if (s == nullptr) return;
  // The button is put into the checked state first, so ToggleDialogOf starts from the same state
  // whatever the button showed before.
  SetButtonChecked(&s->OptionsButton.Window, true);
  ToggleDialogOf(&s->OptionsButton);
}
void OnQuitPage(uintptr_t argument) {
  if (GameScreenRecord* s = ScreenOf(argument)) ShowQuitPage(s);
}
void OnDisplayPage(uintptr_t argument) {
  GameScreenRecord* s = ScreenOf(argument);
  if (s == nullptr) return;
  // The controls are filled from the settings before the page is selected, so it does not come up
  // with old values. The sound page keeps the same order.
  LoadDisplayPage(s);
  SelectPage(&W(s->DialogStack), DIALOG_PAGE_DISPLAY);
  RelayoutAllScreens();
}
void OnSoundPage(uintptr_t argument) {
  GameScreenRecord* s = ScreenOf(argument);
  if (s == nullptr) return;
  LoadSoundPage(s);
  SelectPage(&W(s->DialogStack), DIALOG_PAGE_SOUND);
  RelayoutAllScreens();
}

// --- display

WindowRecord* const* SizeBoxes(GameScreenRecord* s) {
  // Static so that the returned pointer outlives the call. Each call refills the same array, so a
  // result held across a call for another screen would change underneath its holder.
  static WindowRecord* boxes[SIZE_BOXES];
  for (uint32_t k = 0; k < SIZE_BOXES; ++k) boxes[k] = &s->DisplayDialog.Sizes[k].Box.Window;
  return boxes;
}
WindowRecord* const* DetailBoxes(GameScreenRecord* s) {
  static WindowRecord* boxes[DETAIL_BOXES];
  for (uint32_t k = 0; k < DETAIL_BOXES; ++k) boxes[k] = &s->DisplayDialog.Detail[k].Window;
  return boxes;
}

// The size box of the stored shadow settings.
uint32_t StoredSizeBox() {
  const uint32_t n = GetSettingDword(SHADOW_SIZE_DEFAULT, SETTING_SHADOW_SIZE);
  // The setting holds a quarter of the box's second number, so it is multiplied back before
  // comparing. Size 32 with count 16 gives 64 and box 1; count 32 gives 128 and box 2; any other
  // count falls to box 0.
  const uint32_t m = GetSettingDword(SHADOW_COUNT_DEFAULT, SETTING_SHADOW_COUNT) * 4;
  if (n == 32) return m == 64 ? 1 : m == 128 ? 2 : 0;
  // Size 64 with count 32 gives 128 and box 4, otherwise box 3. Every size other than 32 and 64
  // ends at box 5, so some box is always chosen.
  if (n == 64) return m == 128 ? 4 : 3;
  return 5;
}

void EnableSizeBoxes(GameScreenRecord* s, bool on) {
  for (NumberCheckBoxRecord& box : s->DisplayDialog.Sizes) SetEnabled(box.Box.Window, on);
}

void OnShadows(uintptr_t argument) {
  GameScreenRecord* s = ScreenOf(argument);
  if (s == nullptr) return;
  const bool on = Checked(s->DisplayDialog.Shadows.Window);
  // Only the switch is stored; the chosen size stays in its own settings while the size boxes are
  // disabled.
  SetSettingDword(on ? 1 : 0, SETTING_SHADOWS);
  SetViewBit(s, VIEW_SHADOW_PASS, on);
  EnableSizeBoxes(s, on);
}

void OnShadowSize(uintptr_t argument) {
  GameScreenRecord* s = ScreenOf(argument);
  if (s == nullptr) return;
  // The pressed box carries its own pair of numbers, so the argument must be a
  // NumberCheckBoxRecord and not just any window.
  const NumberCheckBoxRecord* box = reinterpret_cast<const NumberCheckBoxRecord*>(argument);
  const uint32_t n = box->Numbers[0], m = box->Numbers[1];
  // The old texture goes before the new one is made, so after a failure there is nothing to fall
  // back on but the settings.
  FreeShadowTexture();
  // A box with 64 and 128 asks for count 32, size 64 and frame 128.
  const Status created = CreateShadowTexture(m / 4, n, 2 * n);
  if (created.Ok()) {
    // The three settings are written only after success. Until then they describe the last working
    // texture, which the failure branch rebuilds from them.
    SetSettingDword(2 * n, SETTING_SHADOW_FRAME);
    SetSettingDword(n, SETTING_SHADOW_SIZE);
    SetSettingDword(m / 4, SETTING_SHADOW_COUNT);
  } else {
    IgnoreFailure(ReportErrorVector(created));
    IgnoreFailure(ReportErrorVector(CreateShadowTextureFromSettings()));
  }
  // The box is chosen from the stored settings, not from the one pressed, so after a failure the
  // mark returns to the earlier size.
  SelectRadioButton(SizeBoxes(s)[StoredSizeBox()], SIZE_BOXES, SizeBoxes(s));
}

void OnLod(uintptr_t argument) {
  if (ScreenOf(argument) == nullptr) return;
  const uint32_t value = SliderValue(argument);
  SetSettingDword(value, SETTING_LOD_DISTANCE);
  // The scene keeps its own copy of the distance, so storing the setting alone would not change
  // the running game.
  SceneState.LodDistance = int32_t(value);
}

void OnDetail(uintptr_t argument) {
  GameScreenRecord* s = ScreenOf(argument);
  // LoadDisplayPage disables these boxes in a network game; the handler refuses as well, so the
  // detail cannot change by another route to it.
  if (s == nullptr || InNetworkGame()) return;
  WindowRecord* const* boxes = DetailBoxes(s);
  for (uint32_t k = 0; k < DETAIL_BOXES; ++k) {
    if (boxes[k] != reinterpret_cast<WindowRecord*>(argument)) continue;
    IgnoreFailure(SetMouseCursor(CURSOR_WAIT));
    // The boxes run opposite to the stored value: box 0 stores 2, box 1 stores 1 and box 2 stores
    // 0. LoadDisplayPage maps them back, so change both together.
    const uint32_t reduction = 2 - k;
    SetSettingDword(reduction, SETTING_DETAIL);
    // Set before the reload, so that the textures are loaded with the new reduction.
    SceneState.TextureDetailShift = reduction;
    SceneVectors.ReloadTextures();
    SelectRadioButton(boxes[k], DETAIL_BOXES, boxes);
    IgnoreFailure(SetMouseCursor(CURSOR_NORMAL));
  }
}

// --- sound

void EnableSoundControls(GameScreenRecord* s) {
  // Works from the stored bits, not the check boxes, so a handler must write its bit before
  // calling this.
  const uint32_t bits = GetSettingDword(SOUND_BITS_DEFAULT, SETTING_SOUND_BITS);
  SoundDialogRecord& n = s->SoundDialog;
  const bool effects = (bits & SOUND_BIT_EFFECTS) != 0, music = (bits & SOUND_BIT_MUSIC) != 0;
  // The effects switch governs the movie and video levels too. Music has its own slider, and
  // swapping channels stays available while either kind of sound is on.
  for (SliderRecord* slider : {&n.Effect, &n.Movie, &n.Video}) SetEnabled(slider->Window, effects);
  SetEnabled(n.MusicVolume.Window, music);
  SetEnabled(n.Swap.Window, effects || music);
}

// A default SoundVoice means that nothing plays. The handle is cleared after stopping so that a
// later level change does not reach a voice that has ended.
void ForgetVoice(LevelSampleSet& set) {
  if (set.Voice != SoundVoice{}) SoundVectors.StopVoice(set.Voice);
  set.Voice = {};
}

void SetVoiceLevel(SoundVoice voice, uint32_t level) {
  // Both channels get the same level. With no voice playing this does nothing, and the level
  // remains in the settings.
  if (voice != SoundVoice{}) SoundVectors.SetVoiceLevels(RightLevel{level}, LeftLevel{level}, voice);
}

void OnEffects(uintptr_t argument) {
  GameScreenRecord* s = ScreenOf(argument);
  if (s == nullptr) return;
  const bool on = Checked(s->SoundDialog.Effects.Window);
  SetBit(SETTING_SOUND_BITS, SOUND_BITS_DEFAULT, SOUND_BIT_EFFECTS, on);
  // Stops the ambient sound that is already playing; turning effects on starts none here.
  if (!on) ForgetVoice(AmbientSamples);
  EnableSoundControls(s);
  ApplySoundVolumes();
}
void OnMusic(uintptr_t argument) {
  GameScreenRecord* s = ScreenOf(argument);
  if (s == nullptr) return;
  const bool on = Checked(s->SoundDialog.Music.Window);
  SetBit(SETTING_SOUND_BITS, SOUND_BITS_DEFAULT, SOUND_BIT_MUSIC, on);
  if (!on) {
    ForgetVoice(MusicSamples);
    MusicSamples.Countdown = 1;  // a track is chosen again once music is back on
  }
  EnableSoundControls(s);
}
void OnSwap(uintptr_t argument) {
  GameScreenRecord* s = ScreenOf(argument);
  if (s == nullptr) return;
  const bool on = Checked(s->SoundDialog.Swap.Window);
  SetBit(SETTING_SOUND_BITS, SOUND_BITS_DEFAULT, SOUND_BIT_SWAP, on);
  // The switch is kept as all ones or zero, not as 1 or 0.
  SwapStereoChannels = on ? 0xffffffffu : 0;
}
void OnEffectsLevel(uintptr_t argument) {
  if (ScreenOf(argument) == nullptr) return;
  const uint32_t value = SliderValue(argument);
  SetSettingDword(value, SETTING_EFFECTS_LEVEL);
  ApplySoundVolumes();
  // The ambient voice is given the level directly, so a sound already playing changes as the
  // slider moves.
  SetVoiceLevel(AmbientSamples.Voice, value);
}
void OnMovieLevel(uintptr_t argument) {
  if (ScreenOf(argument) == nullptr) return;
  SetSettingDword(SliderValue(argument), SETTING_MOVIE_LEVEL);
  ApplySoundVolumes();
}
void OnMusicLevel(uintptr_t argument) {
  if (ScreenOf(argument) == nullptr) return;
  const uint32_t value = SliderValue(argument);
  SetSettingDword(value, SETTING_MUSIC_LEVEL);
  // Music needs no ApplySoundVolumes here: the level goes straight to the playing track, if there
  // is one.
  SetVoiceLevel(MusicSamples.Voice, value);
}
void OnVideoLevel(uintptr_t argument) {
  if (ScreenOf(argument) == nullptr) return;
  SetSettingDword(SliderValue(argument), SETTING_VIDEO_LEVEL);
  ApplySoundVolumes();
}

}  // namespace

void ApplySoundVolumes() {
  // Effects off silences world sounds, clicks, movies and video messages alike.
  TakeVolumeSettings();
}

// Changes the screen without touching the setting, so callers that want the choice remembered
// store it themselves, as OnHidePanel does.
void ApplySidePanel(GameScreenRecord* s, bool shown) {
  SelectPage(&W(s->SidePanelStack), shown ? PAGE_SIDE_PANEL : PAGE_NO_SIDE_PANEL);
  const PanelMetricsRecord& m = PanelMetrics;
  // A negative right offset ends the map view short of the screen's right edge by the sum of the
  // three metrics: 10, 20 and 30 would give -60. With the panel hidden the view reaches the edge.
  // The relayout below makes the offset take effect.
  W(s->MapViewStack).RightOffset = shown ? -(m.W[0] + m.W[1] + m.W[2]) : 0;
  SelectPage(&W(s->ResourceBarStack), 0);
  SelectPage(&W(s->ListBarStack), 0);
  RelayoutAllScreens();
}

void LoadOptionsPage(GameScreenRecord* s) {
  OptionsDialogRecord& o = s->OptionsDialog;
  const uint32_t panel = GetSettingDword(0, SETTING_MINIMAP_PANEL);
  SetButtonChecked(&o.MinimapScale.Window, (panel & MINIMAP_SCALE_BIT) != 0);
  SetButtonChecked(&o.MinimapRotation.Window, (panel & MINIMAP_ROTATION_BIT) != 0);
  SetButtonChecked(&o.HidePanel.Window, (panel & PANEL_HIDDEN_BIT) != 0);
  const uint32_t mouse = GetSettingDword(0, SETTING_MOUSE_OPTIONS);
  const bool zooms = (mouse & MOUSE_YAW_ZOOMS) != 0, pitches = (mouse & MOUSE_YAW_PITCHES) != 0;
  SetButtonChecked(&o.YawZooms.Window, zooms);
  SetButtonChecked(&o.YawPitches.Window, pitches);
  SetButtonChecked(&o.SwappedButtons.Window, (mouse & MOUSE_SWAPPED) != 0);
  // Crosswise on purpose: each box depends on the other's state. With neither bit stored, both can
  // be checked.
  SetEnabled(o.YawZooms.Window, !pitches);
  SetEnabled(o.YawPitches.Window, !zooms);
  LoadSlider(o.ScrollSpeed, GetSettingDword(SCROLL_SPEED_DEFAULT, SETTING_SCROLL_SPEED));
  SetEnabled(o.Save.Window, !InNetworkGame());
}

void LoadDisplayPage(GameScreenRecord* s) {
  DisplayDialogRecord& d = s->DisplayDialog;
  const bool shadows = GetSettingDword(SHADOWS_DEFAULT, SETTING_SHADOWS) != 0;
  SetButtonChecked(&d.Shadows.Window, shadows);
  EnableSizeBoxes(s, shadows);
  for (CheckBoxRecord& box : d.Detail) SetEnabled(box.Window, !InNetworkGame());
  SelectRadioButton(SizeBoxes(s)[StoredSizeBox()], SIZE_BOXES, SizeBoxes(s));
  const uint32_t detail = GetSettingDword(DETAIL_DEFAULT, SETTING_DETAIL);
  // The reverse of the mapping in OnDetail: 0 selects box 2, 1 selects box 1, and 2 or anything
  // larger selects box 0.
  const uint32_t box = detail == 0 ? 2 : detail == 1 ? 1 : 0;
  SelectRadioButton(DetailBoxes(s)[box], DETAIL_BOXES, DetailBoxes(s));
  LoadSlider(d.Lod, GetSettingDword(LOD_DISTANCE_DEFAULT, SETTING_LOD_DISTANCE));
}

void LoadSoundPage(GameScreenRecord* s) {
  SoundDialogRecord& n = s->SoundDialog;
  const uint32_t bits = GetSettingDword(SOUND_BITS_DEFAULT, SETTING_SOUND_BITS);
  SetButtonChecked(&n.Effects.Window, (bits & SOUND_BIT_EFFECTS) != 0);
  SetButtonChecked(&n.Music.Window, (bits & SOUND_BIT_MUSIC) != 0);
  SetButtonChecked(&n.Swap.Window, (bits & SOUND_BIT_SWAP) != 0);
  LoadSlider(n.Effect, GetSettingDword(LEVEL_DEFAULT, SETTING_EFFECTS_LEVEL));
  LoadSlider(n.Movie, GetSettingDword(LEVEL_DEFAULT, SETTING_MOVIE_LEVEL));
  LoadSlider(n.Video, GetSettingDword(LEVEL_DEFAULT, SETTING_VIDEO_LEVEL));
  LoadSlider(n.MusicVolume, GetSettingDword(LEVEL_DEFAULT, SETTING_MUSIC_LEVEL));
  // Done last, since it sets which of the controls just filled can be used. The sliders of a
  // switched-off kind still show their stored levels.
  EnableSoundControls(s);
}

void ShowQuitPage(GameScreenRecord* s) {
  QuitDialogRecord& q = s->QuitDialog;
  // Both buttons are worked out anew each time the page is shown: EndAll is barred in a network
  // game, GiveUp while game input is blocked.
  SetEnabled(q.EndAll.Window, !InNetworkGame());
  SetEnabled(q.GiveUp.Window, (GameFlags & GAME_INPUT_BLOCKED) == 0);
  SelectPage(&W(s->DialogStack), DIALOG_PAGE_QUIT);
  RelayoutAllScreens();
}

bool IsSidePanelShown() {
  // Answers from the setting, not from the screen, so a panel changed through ShowSidePanel alone
  // does not alter the result.
  return (GetSettingDword(0, SETTING_MINIMAP_PANEL) & PANEL_HIDDEN_BIT) == 0;
}

void ShowSidePanel(bool shown) {
  // Without a game screen the call is dropped, and nothing is stored for later.
  if (GameScreen != nullptr) ApplySidePanel(GameScreen, shown);
}

void InstallOptionPageHandlers() {
  // The index is the event number a control sends, so the numbers must agree with the dialogs'
  // controls. The table needs at least 0x1c entries; 0x0e to 0x11 and 0x19 are left as they were.
  GuiMessageHandler* g = GameDialogEventTable;
  g[0x00] = OnQuitPage;
  g[0x01] = OnOptionsClose;
  g[0x02] = OnDisplayPage;
  g[0x03] = OnSoundPage;
  g[0x04] = OnShadows;
  g[0x05] = OnShadowSize;
  g[0x06] = OnLod;
  g[0x07] = OnDetail;
  g[0x08] = OnEffects;
  g[0x09] = OnMusic;
  g[0x0a] = OnSwap;
  g[0x0b] = OnEffectsLevel;
  g[0x0c] = OnMovieLevel;
  g[0x0d] = OnMusicLevel;
  // Events that share a handler are told apart by the control passed as argument, not by their
  // number.
  g[0x12] = g[0x13] = OnMinimapOption;
  g[0x14] = g[0x15] = g[0x1b] = OnMouseOption;
  g[0x16] = OnHidePanel;
  g[0x17] = OnScrollSpeed;
  g[0x18] = OnBack;
  g[0x1a] = OnVideoLevel;
}
