// The game window's tick: network monitors, placement area, cursor, message
// log and statistics, edge scrolling, the camera's bounds, water, sounds and
// music, held camera keys, the level countdown and the minimap.
#pragma once

#include <cstdint>

#include "platform/sound_driver.h"

struct WindowRecord;
struct WorldView;

constexpr uint32_t WORLD_SOUND_PERIOD = 8;  // frames between looping-sound and info refreshes
constexpr uint32_t PLACEMENT_AREA_PERIOD = 8;
constexpr uint32_t TINT_GREY = 0xff808080u;
constexpr uint32_t TINT_NONE = 0xffffffffu;
constexpr int32_t CAMERA_KEY_ANGLE_STEP = 0x400;
constexpr int32_t CAMERA_KEY_DISTANCE_STEP = 0x800;
constexpr int32_t CAMERA_FIELD_MARGIN = 8;  // lattice steps the target may leave the field by

// The sound setting bits (setting 0x20).
constexpr uint32_t SOUND_EFFECTS_ON = 0x1, SOUND_MUSIC_ON = 0x2;

// The current music slot, 0 to 3, or -1 before the first.
extern int32_t CurrentMusicTrack;

void GameWindowFrame(WindowRecord* root);
// The level start's state of the tick's countdowns and voices.
void ResetGameWindowFrame();
// The countdown of the first running countdown trigger, "mm:ss" into the text;
// false without one.
bool FormatLevelCountdown(char16_t* text, uint32_t units);
// The map view's target kept within the field's margin: true when it moved.
bool KeepCameraNearField(WorldView* view);
// Camera keys held down: pans, pitch, yaw and distance within the view's limits.
void ApplyHeldCameraKeys(WorldView* view);
// The ambient and music upkeep of one frame (sound and music bits of setting
// 0x20); the music numbers are the level's, scored for the view's player.
void UpdateAmbientAndMusic(const WorldView* view);
// While the loading loop runs: the ready state of each participant in the
// loading picture's box (network games only).
void DrawLoadingScreenOfGame();
