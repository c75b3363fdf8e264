// The sound driver: eleven operations in SoundVectors, silent until the
// DirectSound driver starts. Output is 22050 Hz, 16-bit stereo; every sample is
// decoded whole at load and can sound on up to eight voices at once.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/dsound.h"
#include "platform/kernel_vectors.h"
#include "platform/result.h"

constexpr uint32_t ERROR_DIRECTSOUND_STEP = 0x29;  // parameter text 0: the step number

constexpr uint32_t SAMPLE_VOICES = 8;
constexpr uint32_t SAMPLE_TABLE_ENTRIES = 256;

// Steps of the start (0 to 7) and of making a sample, as they appear in
// parameter text 0 of a failure.
enum : uint32_t {
  SOUND_STEP_COOPERATIVE_LEVEL = 0,
  SOUND_STEP_PRIMARY_BUFFER = 1,
  SOUND_STEP_PRIMARY_FORMAT = 2,
  SOUND_STEP_GET_VOLUME = 3,
  SOUND_STEP_GET_PAN = 4,
  SOUND_STEP_SET_VOLUME = 5,
  SOUND_STEP_SET_PAN = 6,
  SOUND_STEP_PLAY_PRIMARY = 7,
  SOUND_STEP_CREATE_BUFFER = 100,
  SOUND_STEP_LOCK_BUFFER = 101,
  SOUND_STEP_UNLOCK_BUFFER = 102,
};

// A voice is the platform's secondary buffer itself; null is no voice.
using SoundVoice = host::IDirectSoundBuffer*;

// The voices of one loaded sample: slot 0 is the loaded buffer, the others are
// duplicates made the first time a play needs them.
struct SampleHandle {
  SoundVoice voices[SAMPLE_VOICES];
};

// Linear levels, 0 silent to 0x8000 full. Distinct types, so that the right
// and the left level cannot change places unnoticed.
struct RightLevel {
  uint32_t value;
};
struct LeftLevel {
  uint32_t value;
};

struct VoiceQuery {
  uint32_t first;
  uint32_t second;
};

constexpr uint32_t LEVEL_FULL = 0x8000;

struct SoundVectorTable {
  Result<SampleHandle*> (*LoadSample)(const uint8_t* resource, uint32_t resourceSize);
  void (*FreeSample)(SampleHandle* sample);
  Result<SampleHandle*> (*CreatePcmSound)(uint32_t size, uint32_t framesPerSecond, uint32_t bitsPerSample,
                                          uint32_t channels, const uint8_t* data);
  void (*FreePcmSound)(SampleHandle* sample);
  // Fail without an error number (voice null) when no voice is free.
  Result<SoundVoice> (*PlaySample)(RightLevel right, LeftLevel left, SampleHandle* sample);
  Result<SoundVoice> (*PlaySampleLooped)(RightLevel right, LeftLevel left, SampleHandle* sample);
  void (*StopVoice)(SoundVoice voice);
  void (*StopAllVoices)();
  bool (*IsVoicePlaying)(SoundVoice voice);
  VoiceQuery (*QueryVoice)(SoundVoice voice);
  void (*SetVoiceLevels)(RightLevel right, LeftLevel left, SoundVoice voice);
};

extern SoundVectorTable SoundVectors;

// The handle the silent LoadSample gives: not a record, never looked into.
inline SampleHandle* SilentSampleHandle() { return reinterpret_cast<SampleHandle*>(~uintptr_t(0)); }

// Platform volume in hundredths of a decibel for level >> 8.
constexpr uint32_t DECIBEL_TABLE_ENTRIES = 129;
extern const int32_t DecibelTable[DECIBEL_TABLE_ENTRIES];

struct VoiceVolumePan {
  int32_t volume;
  int32_t pan;
};
// Levels above full count as full.
VoiceVolumePan VolumePanForLevels(RightLevel right, LeftLevel left);

// The silent defaults: every one succeeds, and no voice plays.
Result<SampleHandle*> LoadSampleStub(const uint8_t* resource, uint32_t resourceSize);
void FreeSampleStub(SampleHandle* sample);
Result<SampleHandle*> CreatePcmSoundStub(uint32_t size, uint32_t framesPerSecond, uint32_t bitsPerSample,
                                         uint32_t channels, const uint8_t* data);
void FreePcmSoundStub(SampleHandle* sample);
Result<SoundVoice> PlaySampleStub(RightLevel right, LeftLevel left, SampleHandle* sample);
Result<SoundVoice> PlaySampleLoopedStub(RightLevel right, LeftLevel left, SampleHandle* sample);
void StopVoiceStub(SoundVoice voice);
void StopAllVoicesStub();
bool IsVoicePlayingStub(SoundVoice voice);
VoiceQuery QueryVoiceStub(SoundVoice voice);
void SetVoiceLevelsStub(RightLevel right, LeftLevel left, SoundVoice voice);

// The DirectSound driver's operations.
Result<SampleHandle*> LoadSampleBuffer(const uint8_t* resource, uint32_t resourceSize);
void FreeSampleBuffer(SampleHandle* sample);
Result<SampleHandle*> CreatePcmBuffer(uint32_t size, uint32_t framesPerSecond, uint32_t bitsPerSample,
                                      uint32_t channels, const uint8_t* data);
void FreePcmBuffer(SampleHandle* sample);
Result<SoundVoice> PlaySampleOnce(RightLevel right, LeftLevel left, SampleHandle* sample);
Result<SoundVoice> PlaySampleLooped(RightLevel right, LeftLevel left, SampleHandle* sample);
void StopVoice(SoundVoice voice);
void StopAllVoices();
bool IsVoicePlaying(SoundVoice voice);
VoiceQuery QueryVoice(SoundVoice voice);
void SetVoiceLevels(RightLevel right, LeftLevel left, SoundVoice voice);

// Loaded samples, for stop-all: SAMPLE_TABLE_ENTRIES entries from the arena
// while the driver runs, an entry null when free. Guarded by the driver's lock.
extern SampleHandle** SampleTable;

// The table as it stands before the start; tests put it back between runs.
extern const SoundVectorTable SilentSoundVectors;
