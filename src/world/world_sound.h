// Sounds placed in the world, heard from the camera: the listener, one-shot
// sounds attenuated by distance and panned by direction, and 256 looping
// slots whose levels are set anew every window tick and applied after it.
// Per machine: nothing here reaches the game state.
#pragma once

#include <cstdint>

#include "platform/fixed_math.h"
#include "platform/result.h"
#include "platform/sound_driver.h"

constexpr uint32_t LOOPING_SOUND_SLOTS = 256;
constexpr uint32_t WORLD_SOUND_FULL = 0x8000;
constexpr uint32_t WORLD_SOUND_QUIET = 0x100;  // levels at or below it are not played

struct LoopingSoundSlot {
  SampleHandle* Sample;  // null: the slot is free
  SoundVoice Voice;      // null: not playing
  uint32_t Left, Right;  // this tick's levels, 0..0x8000
};

extern Matrix34 ListenerMatrix;
extern uint32_t WorldSoundVolume;   // 0..0x8000
extern uint32_t SwapStereoChannels;
extern LoopingSoundSlot* LoopingSoundTable;  // null until AllocLoopingSoundTable

Status AllocLoopingSoundTable();
void FreeLoopingSoundTable();

void SetSoundListener(int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch);

struct WorldSoundLevels {
  bool audible;
  uint32_t left, right;
};
// The levels of a sound of `volume` and `range` at `position`.
WorldSoundLevels WorldSoundLevelsAt(const Vector3& position, int32_t volume, int32_t range);

// The module code's calls: a slot's sample once, and the levels of a looping
// slot for this tick (left unchanged when silent or out of range).
void PlaySoundAt(int32_t range, int32_t volume, const Vector3& position, const LoopingSoundSlot* slot);
struct WorldView;
void SetLoopingSoundAt(int32_t range, int32_t volume, const Vector3& position, LoopingSoundSlot* slot, WorldView* view);

Result<LoopingSoundSlot*> CreateLoopingSound(const char16_t* sampleName);
Result<LoopingSoundSlot*> CreateLoopingSoundFromMemory(uint32_t size, uint32_t framesPerSecond, uint32_t bitsPerSample,
                                                       uint32_t channels, const uint8_t* data);
void FreeLoopingSound(LoopingSoundSlot* slot);
void FreeLoopingSoundFromMemory(LoopingSoundSlot* slot);
void ResetLoopingSoundVolumes();
void UpdateLoopingSounds();
