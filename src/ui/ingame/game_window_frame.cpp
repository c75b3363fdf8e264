/*
 * Advances the game window by one tick and fills the ready list of the loading screen.
 * GameWindowFrame runs its steps in a fixed order: the network monitors come first, and nothing
 * after them happens until the level has started. The steps share the map view, the game flags,
 * the frame counter and two sample sets, whose waits and voices carry over from tick to tick.
 * ResetGameWindowFrame clears those for a new level. A pause stops the held camera keys, the
 * lights and the building page, while edge scrolling and sound go on.
 */
#include "ui/ingame/game_window_frame.h"

#include <algorithm>

#include "graphics/lights.h"
#include "shared/session_values.h"
#include "gui/frame_loop.h"
#include "gui/window_records.h"
#include "platform/kernel_vectors.h"
#include "platform/keyboard_input.h"
#include "platform/locks_random.h"
#include "platform/mouse_input.h"
#include "platform/settings.h"
#include "resources/field_map.h"
#include "resources/string_tables.h"
#include "session/game_session.h"
#include "session/game_window.h"
#include "session/level_files.h"
#include "session/level_session.h"
#include "session/message_ticker.h"
#include "session/net/lockstep_session.h"
#include "session/net/lockstep_turns.h"
#include "session/net/net_peers.h"
#include "ui/ingame/game_screen.h"
#include "ui/ingame/info_panel.h"
#include "ui/ingame/later_stubs.h"
#include "world/army_types.h"
#include "world/level_triggers.h"
#include "world/minimap.h"
#include "world/sight_sweeps.h"
#include "world/terrain_graphics.h"
#include "world/units.h"
#include "world/world_objects.h"
#include "world/world_sound.h"
#include "world/world_view.h"
#include "world/world_view_camera.h"

int32_t CurrentMusicTrack = -1;

namespace {

constexpr SettingOffset SETTING_SOUND{0x20};
// Effects (1) and music (2) together, so both are on by default.
constexpr uint32_t SOUND_DEFAULT = 3;
constexpr SettingOffset SETTING_EFFECTS_VOLUME{0x24};
constexpr SettingOffset SETTING_MUSIC_VOLUME{0x2c};
constexpr uint32_t VOLUME_DEFAULT = 0x8000;
// One less than a power of two, so the AND yields every value from 0 to 63.
constexpr uint32_t SAMPLE_COUNTDOWN_MASK = 63;
constexpr uint32_t STEPS_PER_SECOND = 20;
constexpr uint32_t LOADING_READY_TEXT = 0xff06, LOADING_WAITING_TEXT = 0xff05;
constexpr int32_t LOADING_HALF_LINE = 8, LOADING_HALF_FRAME = 8;  // of a 16-pixel text line

uint32_t SoundBits() { return GetSettingDword(SOUND_DEFAULT, SETTING_SOUND); }

// An empty voice counts as silent, so a set that has not played yet can start its first wait.
bool VoicePlaying(const SoundVoice& voice) {
  return voice != nullptr && SoundVectors.IsVoicePlaying(voice);
}

// The mask keeps the slot inside the array and relies on LEVEL_SAMPLE_COUNT being a power of two.
// After an empty slot or a failed start the set keeps its old voice, which was silent before the
// wait began, so CountDown draws another wait.
void PlayAt(LevelSampleSet& set, uint32_t slot, uint32_t volume) {
  SampleHandle* sample = set.Samples[slot & (LEVEL_SAMPLE_COUNT - 1)];
  if (sample == nullptr) return;
  const Result<SoundVoice> voice = SoundVectors.PlaySample(RightLevel{volume}, LeftLevel{volume}, sample);
  if (voice.Ok()) set.Voice = voice.value;
}

// The countdown rule of both voices: a new wait of 1 to 64 frames once the
// voice is silent, counted down while it plays on; true when it runs out.
bool CountDown(LevelSampleSet& set) {
  // Zero means that no wait is running. A random value of 69 gives 69 & 63 = 5, so the wait is 6
  // and the sixth call after this one returns true. Without the added 1 a wait could be 0, which
  // reads as no wait at all.
  if (set.Countdown == 0) {
    if (!VoicePlaying(set.Voice)) set.Countdown = 1 + (NextLocalRandom() & SAMPLE_COUNTDOWN_MASK);
    return false;
  }
  return --set.Countdown == 0;
}

// GAME_PLACEMENT_AREA records that the tint is on, so the terrain is restored once when the item
// is gone and not on every tick.
void StepPlacementArea(WorldView* view) {
  FieldMap* field = view->Field;
  if (field == nullptr) return;
  if ((GameFlags & GAME_ITEM_HELD) != 0) {
    const bool starting = (GameFlags & GAME_PLACEMENT_AREA) == 0;
    // The first tick with an item paints at once. After that the area is renewed when
    // GameTickCounter is a multiple of 8, as each renewal refills the whole field.
    if (!starting && GameTickCounter % PLACEMENT_AREA_PERIOD != 0) return;
    GameFlags |= GAME_PLACEMENT_AREA;
    // The grey fill has to come before the marking: it wipes the previous marks and would cover
    // the new ones if it ran later.
    FillTerrainTint(field, TINT_GREY);
    const PlayerStateRecord* local = ParticipantState(LocalPlayerIndex);
    const ArmyTypeRef held = local != nullptr ? local->HeldItem : 0;
    // Held item numbers start at 1, with 0 for none, so number 1 is entry 0 of the table. A number
    // past the last slot leaves the field plain grey.
    if (held != 0 && held <= ARMY_TYPE_SLOTS) MarkBuildableArea(&ArmyTypeTable[held - 1], view);
  } else if ((GameFlags & GAME_PLACEMENT_AREA) != 0) {
    FillTerrainTint(field, TINT_NONE);
    GameFlags &= ~GAME_PLACEMENT_AREA;
  }
}

// The level's music number of a slot; 0 without a level header.
uint32_t LevelMusicNumber(uint32_t slot) {
  // The size has to cover the numbers of all slots, so this one test serves every slot below
  // LEVEL_SAMPLE_COUNT.
  if (LevelHeaderCopy == nullptr || LevelHeaderSize < LEV_MUSIC + 4 * LEVEL_SAMPLE_COUNT) return 0;
  return ReadU32(LevelHeaderCopy + LEV_MUSIC + 4 * slot);
}

int32_t HoverShape(WindowRecord* root) {
  const int32_t x = MouseX.load(), y = MouseY.load();
  WindowRecord* under = root->Class->HitTest(root, x, y);
  return under != nullptr ? under->Class->Hover(under, x, y) : 0;
}

// The view must be free to move and in front: another page of its stack, or a stack without a
// current page, rules scrolling out.
bool EdgeScrollAllowed(const GameScreenRecord* s, const WorldView* view) {
  if ((view->State & (VIEW_CAMERA_LOCKED | VIEW_DRAG_FRAME)) != 0) return false;
  if ((view->Flags & WINDOW_DISABLED) != 0) return false;
  WindowRecord* stack = const_cast<WindowRecord*>(reinterpret_cast<const WindowRecord*>(&s->MapViewStack));
  const std::optional<uint32_t> page = GetPageIndex(stack);
  if (!page || *page != 0) return false;
  return (MouseButtons.load() & MOUSE_BIT_BUTTON23) == 0;
}

// Writes no terminator and drops the hundreds: 125 would come out as 25, so the caller caps its
// minutes at 99.
void WriteTwoDigits(char16_t* at, uint32_t value) {
  at[0] = char16_t(u'0' + value / 10 % 10);
  at[1] = char16_t(u'0' + value % 10);
}

void ShowCountdown(GameScreenRecord* s) {
  const bool shown = FormatLevelCountdown(GameClockText, CLOCK_TEXT_UNITS);
  WindowRecord& caption = s->ClockCaption.Window;
  if (shown)
    caption.Flags &= ~WINDOW_DISABLED;
  else
    caption.Flags |= WINDOW_DISABLED;
  caption.State |= CAPTION_HIDDEN_DISABLED;
}

}  // namespace

// With a wait of 0 and no voice, the first CountDown of the new level draws a fresh wait instead
// of finishing one left by the last level.
void ResetGameWindowFrame() {
  CurrentMusicTrack = -1;
  ResetStatsOverlay();
  AmbientSamples.Countdown = 0;
  MusicSamples.Countdown = 0;
  AmbientSamples.Voice = MusicSamples.Voice = {};
}

bool FormatLevelCountdown(char16_t* text, uint32_t units) {
  // Five characters and the terminator make 6 units. A shorter buffer is left untouched, while the
  // other failures leave an empty text.
  if (units < 6) return false;
  text[0] = 0;
  if (LevelHeaderCopy == nullptr || LevelHeaderSize < LEVEL_TRIGGERS_AT + TRIGGER_SLOTS * TRIGGER_BYTES) return false;
  for (uint32_t t = 0; t < TRIGGER_SLOTS; ++t) {
    const LevelTrigger trigger{LevelHeaderCopy + LEVEL_TRIGGERS_AT + t * TRIGGER_BYTES};
    // A countdown at 0 or below is passed over, so a later slot that is still counting can be
    // shown.
    if (trigger.Code() != TRIGGER_COUNTDOWN || trigger.B() <= 0) continue;
    // A value of 2500 steps is 125 seconds and is written as 02:05. Fewer than 20 steps show
    // 00:00.
    const uint32_t seconds = uint32_t(trigger.B()) / STEPS_PER_SECOND;
    WriteTwoDigits(text, std::min<uint32_t>(seconds / 60, 99));
    text[2] = u':';
    WriteTwoDigits(text + 3, seconds % 60);
    text[5] = 0;
    return true;
  }
  return false;
}

bool KeepCameraNearField(WorldView* view) {
  const FieldMap* field = view->Field;
  if (field == nullptr) return false;
  // The target's lattice position: row from y, column from x (vertex (c, r)
  // lies at x = 2305 c + 1152 r, y = -1999 r).
  const int32_t row = -view->TargetY / 1999;
  // Each row is shifted by 1152 in x, so that shift is taken out before dividing by the column
  // width. A target at x = 6914, y = -3998 lies in row 2 and column (6914 - 2304) / 2305 = 2.
  const int32_t column = (view->TargetX - 1152 * row) / 2305;
  const int32_t c = column - CAMERA_FIELD_MARGIN, r = row - CAMERA_FIELD_MARGIN;
  const int32_t width = int32_t(field->Width), height = int32_t(field->Height);
  // The allowed columns run from -8 to width + 8; c is the column less 8, which turns the bounds
  // into -16 and width. With a width of 64, column 75 gives c = 67 and dc = -3, back to column 72.
  // Rows follow the same rule.
  const int32_t dc = c < -2 * CAMERA_FIELD_MARGIN ? -2 * CAMERA_FIELD_MARGIN - c : (c > width ? width - c : 0);
  const int32_t dr = r < -2 * CAMERA_FIELD_MARGIN ? -2 * CAMERA_FIELD_MARGIN - r : (r > height ? height - r : 0);
  if (dc == 0 && dr == 0) return false;
  // A row correction also moves x by 1152 a row; without that the column would change with it.
  const int32_t dx = 2305 * dc + 1152 * dr, dy = -1999 * dr;
  view->TargetX += dx;
  view->TargetY += dy;
  // The eye moves by the same amount as the target, which keeps the viewing direction and
  // distance.
  view->EyeX += dx;
  view->EyeY += dy;
  InvalidateWindow(ViewWindow(view));
  return true;
}

void ApplyHeldCameraKeys(WorldView* view) {
  auto held = [](uint32_t key) { return KeyDownTable[key & 0xff] != 0; };
  const int32_t speed = int32_t(GetSettingDword(EDGE_SCROLL_DEFAULT_SPEED, SETTING_EDGE_SCROLL_SPEED));
  int32_t dx = 0, dy = 0;
  if (held(KEY_LEFT)) dx -= speed;
  if (held(KEY_RIGHT)) dx += speed;
  if (held(KEY_UP)) dy -= speed;
  if (held(KEY_DOWN)) dy += speed;
  if (dx != 0 || dy != 0) {
    PanViewCamera(view, dy, dx);
    RetargetViewOnTerrain(view);
  }
  // Read after the pan, so that turning and zooming start from the camera the pan has left.
  int32_t pitch = view->Pitch, yaw = view->Yaw, distance = view->TargetDistance;
  if (held(KEY_PAGE_UP)) pitch -= CAMERA_KEY_ANGLE_STEP;
  if (held(KEY_PAGE_DOWN)) pitch += CAMERA_KEY_ANGLE_STEP;
  if (held(KEY_INSERT)) yaw -= CAMERA_KEY_ANGLE_STEP;
  if (held(KEY_DELETE)) yaw += CAMERA_KEY_ANGLE_STEP;
  if (held(KEY_HOME)) distance -= CAMERA_KEY_DISTANCE_STEP;
  if (held(KEY_END)) distance += CAMERA_KEY_DISTANCE_STEP;
  pitch = std::clamp(pitch, view->PitchMinimum, view->PitchMaximum);
  distance = std::clamp(distance, view->DistanceMinimum, view->DistanceMaximum);
  // Yaw wraps at 0x10000 instead of being clamped: one step below 0 gives 0xfc00. Pitch and
  // distance stop at their limits, where a held key changes nothing more and the camera is not set
  // again.
  yaw &= 0xffff;
  if (pitch != view->Pitch || yaw != view->Yaw || distance != view->TargetDistance)
    SetViewCameraTarget(view, view->TargetX, view->TargetY, view->TargetZ, distance, yaw, pitch);
}

void UpdateAmbientAndMusic(const WorldView* view) {
  // With its bit off a set does not count down either, so its wait goes on from the same value
  // when the bit returns.
  const uint32_t bits = SoundBits();
  if ((bits & SOUND_EFFECTS_ON) != 0 && CountDown(AmbientSamples))
    PlayAt(AmbientSamples, NextLocalRandom() & 3, GetSettingDword(VOLUME_DEFAULT, SETTING_EFFECTS_VOLUME));
  if ((bits & SOUND_MUSIC_ON) != 0 && CountDown(MusicSamples)) {
    // A track has to score above 0 to be played, and on equal scores the earlier slot stays
    // chosen. When none qualifies, CurrentMusicTrack keeps its value and the next frame starts a
    // new wait.
    int32_t best = 0;
    int32_t chosen = -1;
    for (uint32_t slot = 0; slot < LEVEL_SAMPLE_COUNT; ++slot) {
      if (MusicSamples.Samples[slot] == nullptr) continue;
      const int32_t score = ScoreMusicTrack(LevelMusicNumber(slot), const_cast<WorldView*>(view));
      if (score > best) best = score, chosen = int32_t(slot);
    }
    if (chosen >= 0) {
      PlayAt(MusicSamples, uint32_t(chosen), GetSettingDword(VOLUME_DEFAULT, SETTING_MUSIC_VOLUME));
      CurrentMusicTrack = chosen;
    }
  }
}

void GameWindowFrame(WindowRecord* root) {
  GameScreenRecord* s = reinterpret_cast<GameScreenRecord*>(root);
  WorldView* view = &s->MapView;
  RunVideoMessageTicks();
  // 1. The network monitors; nothing more until the level has started.
  if ((NetRoleFlags & 1) != 0) ClientNetMonitor();
  if ((NetRoleFlags & 2) != 0) HostNetMonitor();
  if ((GameFlags & GAME_NOT_STARTED) != 0) return;
  // 2. The placement area while an item is held.
  StepPlacementArea(view);
  // 3. Cursor, frame counter, message log, statistics.
  int32_t shape = HoverShape(root);
  // Ticks before the level's start have returned above and are not counted.
  const uint32_t frame = ++SessionFrameCounter;
  if (RefreshMessageLogRoutine != nullptr) RefreshMessageLogRoutine();
  UpdateStatsOverlayTexts(view);
  // 4. Edge scrolling.
  if (EdgeScrollAllowed(s, view))
    if (const int32_t edge = ScrollViewAtScreenEdge(view); edge != 0) shape = edge;
  // Set after edge scrolling, whose shape replaces that of the window under the mouse.
  IgnoreFailure(MouseVectors.SetMouseCursor(uint32_t(shape)));
  // 5. The camera stays near the field.
  KeepCameraNearField(view);
  if ((GameFlags & GAME_EDITOR) == 0) {
    // 7. Water.
    StepWaterWaves();
    // 8. World sounds, the info panel and the ambient voice; 9. music.
    if ((SoundBits() & SOUND_EFFECTS_ON) != 0 && frame % WORLD_SOUND_PERIOD == 0) {
      ResetLoopingSoundVolumes();
      RunWorldObjectOperation(view, OBJECT_OP_ANIMATE);
      UpdateLoopingSounds();
      RefreshInfoPanel();
    }
    UpdateAmbientAndMusic(view);
    // 10, 11. While running: the building page, the lights and held camera keys.
    if ((GameFlags & GAME_PAUSED) == 0) {
      const std::optional<uint32_t> dialog = GetPageIndex(reinterpret_cast<WindowRecord*>(&s->DialogStack));
      if (dialog && *dialog == DIALOG_PAGE_BUILDING) RefreshBuildingPage();
      UpdateLights(int32_t(GameSpeed));
      ApplyHeldCameraKeys(view);
    }
  }
  // 12. The level's countdown.
  if ((GameFlags & GAME_PAUSED) == 0 || (GameFlags & GAME_EDITOR) != 0) ShowCountdown(s);
  // 13. The minimap, its object plane chosen by the resource bar's toggle.
  MinimapSources.ResourceView = (s->MinimapPlaneButton.Window.State & BUTTON_PRESSED) != 0;
  StepMinimap(frame);
}

void DrawLoadingScreenOfGame() {
  GameScreenRecord* s = GameScreen;
  if (s == nullptr || (NetRoleFlags & 3) == 0) return;
  // Held from before the player table is read until the box is laid out. The only release is at
  // the end, so a return in between would leave the lock taken.
  KernelVectors.LockVectors.AcquireSpinLock(&GameLock);
  const uint32_t count = std::min<uint32_t>(PlayerSetupCount.load(), LOADING_LINE_COUNT);
  for (uint32_t i = 0; i < count; ++i) {
    const PlayerSetupRecord& setup = PlayerSetupTable[i];
    const StringId id = setup.ReadyCount != 0 ? LOADING_READY_TEXT : LOADING_WAITING_TEXT;
    const Result<char16_t*> text = GetString(id);
    // Emptied before the text is checked, so a failed lookup leaves a blank line, which the box
    // still counts.
    LoadingScreenLines[i][0] = 0;
    if (text.Failed() || text.value == nullptr) continue;
    char16_t name[PLAYER_NAME_UNITS];
    CopyPlainPeerText(name, PLAYER_NAME_UNITS, setup.Name);
    // The name has to be parameter 0 before the expansion that puts it into the text.
    SetTextParameter(0, name, text.value);
    IgnoreFailure(ExpandFormattedText(sizeof(LoadingScreenLines[i]), LoadingScreenLines[i], text.value));
  }
  // Half a text line per participant and the frame, each way from the centre.
  FrameBoxRecord& box = s->LoadingBox;
  box.LineCount = count;
  // Four participants give 4 * 8 + 8 = 40: around a centre of 300 the box runs from 260 to 340 and
  // is 80 high.
  const int32_t half = int32_t(count) * LOADING_HALF_LINE + LOADING_HALF_FRAME;
  box.Window.Top = (box.Window.Parent->Top + box.Window.Parent->Bottom) / 2 - half;
  box.Window.Bottom = (box.Window.Parent->Top + box.Window.Parent->Bottom) / 2 + half;
  box.Window.Height = box.Window.Bottom - box.Window.Top;
  KernelVectors.LockVectors.ReleaseSpinLockAndCall(GameTick, &GameLock);
}
