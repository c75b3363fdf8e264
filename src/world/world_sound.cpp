/*
 * Places sounds around a listener and turns distance and direction into a left and a right level.
 * One-shot sounds are computed and started in a single call, while looping sounds live in a shared
 * table that has to be allocated before a slot can be taken. Looping levels go through reset, set
 * and update: ResetLoopingSoundVolumes zeroes them, SetLoopingSoundAt fills in those that can be
 * heard, and UpdateLoopingSounds starts, adjusts or stops voices to match.
 */
#include "world/world_sound.h"

#include <cstring>

#include "platform/kernel_vectors.h"
#include "resources/resource_files.h"

namespace {

constexpr int32_t LISTENER_UP_AZIMUTH = 0xC000;

LoopingSoundSlot* FreeSlot() {
  if (LoopingSoundTable == nullptr) return nullptr;
  for (uint32_t i = 0; i < LOOPING_SOUND_SLOTS; ++i)
    if (LoopingSoundTable[i].Sample == nullptr) return &LoopingSoundTable[i];
  return nullptr;
}

// Owns the sample from here on: when no slot is left it is released with the caller's matching
// routine. A missing table also ends as ERROR_TABLE_FULL, because FreeSlot answers null for both.
Result<LoopingSoundSlot*> TakeSlot(Result<SampleHandle*> sample, void (*freeSample)(SampleHandle*)) {
  if (sample.Failed()) return Status(sample);
  LoopingSoundSlot* slot = FreeSlot();
  if (slot == nullptr) {
    freeSample(sample.value);
    return Failure(ERROR_TABLE_FULL);
  }
  *slot = {sample.value, nullptr, 0, 0};
  return slot;
}

}  // namespace

Matrix34 ListenerMatrix = {{{Q28_ONE, 0, 0}, {0, Q28_ONE, 0}, {0, 0, Q28_ONE}}, {0, 0, 0}};
uint32_t WorldSoundVolume = WORLD_SOUND_FULL;
uint32_t SwapStereoChannels = 0;
LoopingSoundSlot* LoopingSoundTable = nullptr;

Status AllocLoopingSoundTable() {
  if (LoopingSoundTable != nullptr) return Success();
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(LOOPING_SOUND_SLOTS * sizeof(LoopingSoundSlot));
  if (block.Failed()) return block;
  // Zeroed slots have a null Sample, which is what marks them free.
  std::memset(block.value, 0, LOOPING_SOUND_SLOTS * sizeof(LoopingSoundSlot));
  LoopingSoundTable = static_cast<LoopingSoundSlot*>(block.value);
  return Success();
}

void FreeLoopingSoundTable() {
  if (LoopingSoundTable != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(LoopingSoundTable));
  LoopingSoundTable = nullptr;
}

void SetSoundListener(int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch) {
  Matrix34 m;
  BuildRotationMatrix(&m, int32_t(uint32_t(ANGLE_QUARTER) - uint32_t(yaw)), pitch, LISTENER_UP_AZIMUTH);
  // The translation is the rotated negative of the listener's position, so TransformPoint brings
  // the listener itself to the origin. Negating as unsigned avoids signed overflow for the lowest
  // value.
  const Vector3 back{int32_t(0u - uint32_t(x)), int32_t(0u - uint32_t(y)), int32_t(0u - uint32_t(z))};
  Vector3 t;
  RotateVector(&t, &back, &m);
  m.t[0] = t.x;
  m.t[1] = t.y;
  m.t[2] = t.z;
  ListenerMatrix = m;
}

WorldSoundLevels WorldSoundLevelsAt(const Vector3& position, int32_t volume, int32_t range) {
  constexpr WorldSoundLevels SILENT{false, 0, 0};
  const uint32_t v = uint32_t((uint64_t(uint32_t(volume)) * WorldSoundVolume) >> 15);
  if (v == 0 || range <= 0) return SILENT;
  Vector3 q;
  TransformPoint(&q, &position, &ListenerMatrix);
  const VectorAnglesLength polar = VectorToAnglesAndLength(q.y, q.x, q.z);
  if (polar.length >= uint32_t(range)) return SILENT;
  // Distance maps to an angle from zero to just under a quarter turn, and its cosine is the
  // falloff: at half the range it is an eighth turn, so a v of 0x8000 drops to about 0x5A82.
  const int32_t angle = int32_t((uint64_t(polar.length) * uint32_t(ANGLE_QUARTER)) / uint32_t(range));
  const int64_t att = (int64_t(CosOf(angle)) * v) >> 28;
  if (att <= int64_t(WORLD_SOUND_QUIET)) return SILENT;
  // cos squared of the azimuth: one channel keeps the full level, the other
  // fades out towards a quarter turn either way.
  const int64_t c = (int64_t(Q28_ONE) + CosOf(2 * polar.azimuth)) / 2;
  // At azimuth 0 or a half turn c is one and both channels match, so changing sides there makes no
  // jump; at an eighth turn c is one half and the far channel gets half.
  const uint32_t full = uint32_t(att), faded = uint32_t((att * c) >> 28);
  uint32_t left = (polar.azimuth & 0xFFFF) < ANGLE_HALF ? full : faded;
  uint32_t right = (polar.azimuth & 0xFFFF) < ANGLE_HALF ? faded : full;
  if (SwapStereoChannels != 0) std::swap(left, right);
  if (left > WORLD_SOUND_FULL) left = WORLD_SOUND_FULL;
  if (right > WORLD_SOUND_FULL) right = WORLD_SOUND_FULL;
  return {true, left, right};
}

void PlaySoundAt(int32_t range, int32_t volume, const Vector3& position, const LoopingSoundSlot* slot) {
  if (slot == nullptr || slot->Sample == nullptr) return;
  const WorldSoundLevels levels = WorldSoundLevelsAt(position, volume, range);
  if (!levels.audible) return;
  IgnoreFailure(SoundVectors.PlaySample(RightLevel{levels.right}, LeftLevel{levels.left},
                                        slot->Sample));
}

// Overwrites, never adds: of several audible calls for one slot in a tick the last wins. An
// inaudible call leaves earlier levels standing, so the reset beforehand is what silences a sound
// that went out of range.
void SetLoopingSoundAt(int32_t range, int32_t volume, const Vector3& position, LoopingSoundSlot* s, WorldView*) {
  if (s == nullptr || s->Sample == nullptr) return;
  const WorldSoundLevels levels = WorldSoundLevelsAt(position, volume, range);
  if (!levels.audible) return;
  s->Left = levels.left;
  s->Right = levels.right;
}

Result<LoopingSoundSlot*> CreateLoopingSound(const char16_t* sampleName) {
  const Result<LoadedFile> file = LoadFileAllocSized(sampleName);
  if (file.Failed()) return Status(file);
  // LoadSample takes a 32-bit size, so a larger file is refused before the cast could cut it
  // short.
  if (file.value.size > UINT32_MAX) {
    FreeBlock(file.value.data);
    return Failure(ERROR_FILE_TOO_LARGE);
  }
  const Result<SampleHandle*> sample =
      SoundVectors.LoadSample(static_cast<const uint8_t*>(file.value.data), uint32_t(file.value.size));
  FreeBlock(file.value.data);  // the driver keeps its own decoded copy
  return TakeSlot(sample, SoundVectors.FreeSample);
}

Result<LoopingSoundSlot*> CreateLoopingSoundFromMemory(uint32_t size, uint32_t framesPerSecond, uint32_t bitsPerSample,
                                                       uint32_t channels, const uint8_t* data) {
  return TakeSlot(SoundVectors.CreatePcmSound(size, framesPerSecond, bitsPerSample, channels, data),
                  SoundVectors.FreePcmSound);
}

// The voice stops before the sample it plays is freed, and clearing the slot makes it free again.
// Slots from CreateLoopingSoundFromMemory need the other routine; the slot does not record its
// kind.
void FreeLoopingSound(LoopingSoundSlot* slot) {
  if (slot == nullptr) return;
  if (slot->Voice != nullptr) SoundVectors.StopVoice(slot->Voice);
  if (slot->Sample != nullptr) SoundVectors.FreeSample(slot->Sample);
  *slot = {};
}

void FreeLoopingSoundFromMemory(LoopingSoundSlot* slot) {
  if (slot == nullptr) return;
  if (slot->Voice != nullptr) SoundVectors.StopVoice(slot->Voice);
  if (slot->Sample != nullptr) SoundVectors.FreePcmSound(slot->Sample);
  *slot = {};
}

void ResetLoopingSoundVolumes() {
  if (LoopingSoundTable == nullptr) return;
  for (uint32_t i = 0; i < LOOPING_SOUND_SLOTS; ++i)
    if (LoopingSoundTable[i].Sample != nullptr) LoopingSoundTable[i].Left = LoopingSoundTable[i].Right = 0;
}

void UpdateLoopingSounds() {
  if (LoopingSoundTable == nullptr) return;
  for (uint32_t i = 0; i < LOOPING_SOUND_SLOTS; ++i) {
    LoopingSoundSlot& s = LoopingSoundTable[i];
    if (s.Sample == nullptr) continue;
    const bool silent = s.Left == 0 && s.Right == 0;
    if (s.Voice != nullptr) {
      if (silent) {
        SoundVectors.StopVoice(s.Voice);
        s.Voice = nullptr;
      } else {
        SoundVectors.SetVoiceLevels(RightLevel{s.Right}, LeftLevel{s.Left}, s.Voice);
      }
    } else if (!silent) {
      const Result<SoundVoice> voice = SoundVectors.PlaySampleLooped(RightLevel{s.Right}, LeftLevel{s.Left}, s.Sample);
      // A failed start leaves Voice null, so the next update with audible levels tries again.
      if (voice.Ok()) s.Voice = voice.value;
    }
  }
}
