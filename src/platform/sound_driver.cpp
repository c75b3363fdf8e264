/*
 * Plays samples through DirectSound behind a replaceable table of operations that starts out
 * silent. InitSoundDriver opens the device, sets up the looping primary buffer, swaps the live
 * operations into SoundVectors and last marks the driver as running. A load decodes into a
 * secondary buffer and wraps it in a handle; each play then takes an idle voice of that handle or
 * duplicates its first buffer. Two spin locks, always taken in the order load then state, keep the
 * timer thread and a shutdown from meeting half-changed data. Shutdown leaves the live operations
 * in the table, and their check of the running flag makes them silent again.
 */
#include "platform/sound_driver.h"

#include <algorithm>
#include <cstring>

#include "platform/clock_locale.h"
#include "platform/error_vectors.h"
#include "platform/libraries.h"
#include "platform/program_entry.h"
#include "platform/samples.h"
#include "platform/startup_services.h"

// Attenuation in hundredths of a decibel, the unit DirectSound takes. Entry i is about 1000 *
// log2(i / 128), so halving the index costs 10 dB: entry 128 is 0, entry 64 is -1000 and entry 32
// is -2000. Entry 0 has no logarithm and holds -10000, DirectSound's silence.
const int32_t DecibelTable[DECIBEL_TABLE_ENTRIES] = {
    -10000, -7000, -6000, -5415, -5000, -4678, -4415, -4193, -4000, -3830,
    -3678,  -3540, -3415, -3300, -3193, -3093, -3000, -2913, -2830, -2752,
    -2678,  -2608, -2541, -2476, -2415, -2356, -2300, -2245, -2193, -2142,
    -2093,  -2046, -2000, -1956, -1913, -1871, -1830, -1791, -1752, -1715,
    -1678,  -1642, -1608, -1574, -1541, -1508, -1476, -1445, -1415, -1385,
    -1356,  -1328, -1300, -1272, -1245, -1219, -1193, -1167, -1142, -1117,
    -1093,  -1069, -1046, -1023, -1000, -978,  -956,  -934,  -913,  -891,
    -871,   -850,  -830,  -810,  -791,  -771,  -752,  -733,  -715,  -696,
    -678,   -660,  -642,  -625,  -608,  -591,  -574,  -557,  -541,  -524,
    -508,   -492,  -476,  -461,  -445,  -430,  -415,  -400,  -385,  -371,
    -356,   -342,  -328,  -314,  -300,  -286,  -272,  -259,  -245,  -232,
    -219,   -206,  -193,  -180,  -167,  -154,  -142,  -130,  -117,  -105,
    -93,    -81,   -69,   -57,   -46,   -34,   -23,   -11,   0,
};

const SoundVectorTable SilentSoundVectors = {
    .LoadSample = LoadSampleStub,
    .FreeSample = FreeSampleStub,
    .CreatePcmSound = CreatePcmSoundStub,
    .FreePcmSound = FreePcmSoundStub,
    .PlaySample = PlaySampleStub,
    .PlaySampleLooped = PlaySampleLoopedStub,
    .StopVoice = StopVoiceStub,
    .StopAllVoices = StopAllVoicesStub,
    .IsVoicePlaying = IsVoicePlayingStub,
    .QueryVoice = QueryVoiceStub,
    .SetVoiceLevels = SetVoiceLevelsStub,
};
// Callable before InitSoundDriver, and still silent when no sound device is found.
SoundVectorTable SoundVectors = SilentSoundVectors;

SampleHandle** SampleTable = nullptr;

namespace {

// DirectSoundCreate must stay first, because the start takes its address from entry 0. The others
// are only resolved, but a name that cannot be resolved still fails the start.
constexpr const char* kEntryNames[] = {
    "DirectSoundCreate",
    "DirectSoundEnumerateA",
    "DirectSoundCaptureCreate",
    "DirectSoundCaptureEnumerateA",
};
constexpr uint32_t kEntryCount = sizeof kEntryNames / sizeof kEntryNames[0];
using DirectSoundCreateRoutine = host::HRESULT (*)(const void* device, host::IDirectSound** sound, void* outer);

constexpr uint32_t SOUND_CHANNELS = 2;
constexpr uint32_t SOUND_BITS = 16;
// The volume and pan flags are needed on both kinds of buffer; DirectSound refuses SetVolume and
// SetPan on a buffer created without them.
constexpr uint32_t PRIMARY_FLAGS = host::DSBCAPS_PRIMARYBUFFER | host::DSBCAPS_CTRLVOLUME | host::DSBCAPS_CTRLPAN;
constexpr uint32_t SECONDARY_FLAGS = host::DSBCAPS_CTRLVOLUME | host::DSBCAPS_CTRLPAN;
constexpr uint32_t SAMPLE_TABLE_BYTES = SAMPLE_TABLE_ENTRIES * sizeof(SampleHandle*);

struct SoundDriverState {
  host::IDirectSound* sound = nullptr;
  host::IDirectSoundBuffer* primary = nullptr;
  // The primary buffer's levels from before the start, put back at shutdown. The zeros mean full
  // volume and centre, which is what shutdown sets if the start failed before reading them.
  int32_t savedVolume = 0;
  int32_t savedPan = 0;
  // Written only with both locks held, so holding either one is enough to read it.
  bool running = false;  // the eleven operations are live
  // Filled anew by every buffer creation.
  host::WAVEFORMATEX format{};
  host::DSBUFFERDESC description{};
};
SoundDriverState Driver;

// The main thread and the timer thread (video messages) both call the driver.
// SoundStateLock guards the driver state, SampleTable and the handles; loads also
// hold SampleLoadLock (taken first) for the format records and the codec's one
// scratch block, so that a long decode does not keep plays waiting.
SpinLockWord SoundStateLock{0};
SpinLockWord SampleLoadLock{0};

// Holds a lock for the length of a scope, so that every early return below releases it. When two
// guards share a scope they are released in reverse order.
class SpinGuard {
 public:
  explicit SpinGuard(SpinLockWord& lock) : lock_(lock) { KernelVectors.LockVectors.AcquireSpinLock(&lock_); }
  ~SpinGuard() { KernelVectors.LockVectors.ReleaseSpinLock(&lock_); }
  SpinGuard(const SpinGuard&) = delete;
  SpinGuard& operator=(const SpinGuard&) = delete;

 private:
  SpinLockWord& lock_;
};

// Leaves the number of the failed step as text in the first error parameter, beside the error code
// that the caller returns.
void SetStepText(uint32_t step) { KernelVectors.FormatNumber(FORMAT_TERMINATE, 0, 10, 1, NumberValue{step}, ErrorParameterTexts[0]); }

Status StepFailure(uint32_t step) {
  SetStepText(step);
  return Failure(ERROR_DIRECTSOUND_STEP);
}

Result<SoundVoice> NoVoice() { return Result<SoundVoice>(Status{true, 0, nullptr}, nullptr); }

// The silent handle is shared and owns no buffer of this driver. A caller may have got it while
// the driver was not running, so it must be neither played nor freed here.
bool IsRealHandle(const SampleHandle* sample) { return sample != nullptr && sample != SilentSampleHandle(); }

void FillFormat(uint32_t channels, uint32_t framesPerSecond, uint32_t bits) {
  // For 16-bit stereo a frame is 16 * 2 / 8 = 4 bytes, which at 22050 frames a second makes 88200
  // bytes a second.
  const uint16_t frameBytes = uint16_t(bits * channels / 8);
  Driver.format = {host::WAVE_FORMAT_PCM, uint16_t(channels), framesPerSecond, frameBytes * framesPerSecond,
                   frameBytes, uint16_t(bits), 0};
}

void ApplyLevels(SoundVoice voice, RightLevel right, LeftLevel left) {
  const VoiceVolumePan v = VolumePanForLevels(right, left);
  voice->SetVolume(v.volume);
  voice->SetPan(v.pan);
}

bool VoicePlaying(SoundVoice voice) {
  uint32_t status = 0;
  // A voice whose status cannot be read counts as not playing, so StartVoice may use its slot
  // again.
  return voice->GetStatus(&status) == host::DS_OK && (status & host::DSBSTATUS_PLAYING) != 0;
}

// Under SoundStateLock.
void ListSample(SampleHandle* sample) {
  for (uint32_t i = 0; i < SAMPLE_TABLE_ENTRIES; ++i)
    if (!SampleTable[i]) {
      SampleTable[i] = sample;
      return;
    }
  // A full table still gives the handle; only stop-all does not reach it.
}

// Creates a secondary buffer from the format records, fills it and wraps it in
// a handle. Under SampleLoadLock.
template <class Fill>
Result<SampleHandle*> MakeSample(uint32_t size, Fill fill) {
  // The description points at the shared format record, so the caller must have filled that record
  // and must hold SampleLoadLock until the buffer exists.
  Driver.description = {host::DSBUFFERDESC_SIZE, SECONDARY_FLAGS, size, 0, &Driver.format};
  host::IDirectSoundBuffer* buffer = nullptr;
  if (Driver.sound->CreateSoundBuffer(&Driver.description, &buffer, nullptr) != host::DS_OK || !buffer)
    return StepFailure(SOUND_STEP_CREATE_BUFFER);
  void* audio = nullptr;
  uint32_t audioBytes = 0;
  // Locking the entire buffer from offset 0 gives one unbroken stretch, so one pointer and one
  // size are enough.
  if (buffer->Lock(0, 0, &audio, &audioBytes, host::DSBLOCK_ENTIREBUFFER) != host::DS_OK) {
    buffer->Release();
    return StepFailure(SOUND_STEP_LOCK_BUFFER);
  }
  const Status filled = fill(static_cast<uint8_t*>(audio), audioBytes);
  // Unlocked even after a failed fill, to keep the lock paired; the fill's own error is looked at
  // only afterwards.
  if (buffer->Unlock(audio, audioBytes) != host::DS_OK) {
    buffer->Release();
    return StepFailure(SOUND_STEP_UNLOCK_BUFFER);
  }
  if (filled.Failed()) {
    SetStepText(SOUND_STEP_LOCK_BUFFER);
    buffer->Release();
    return filled;
  }
  const Result<void*> memory = KernelVectors.MemoryVectors.Allocate(sizeof(SampleHandle));
  if (memory.Failed()) {
    SetStepText(SOUND_STEP_UNLOCK_BUFFER);
    buffer->Release();
    return memory;
  }
  SampleHandle* sample = static_cast<SampleHandle*>(memory.value);
  *sample = {};
  // The first voice is the buffer that holds the sound; StartVoice makes the further ones as
  // duplicates of it.
  sample->voices[0] = buffer;
  // Taken only now, with the filling done: until it is listed, the handle is unknown to other
  // threads. SampleLoadLock is already held, which keeps the lock order and stops a shutdown from
  // freeing SampleTable in between.
  const SpinGuard state(SoundStateLock);
  ListSample(sample);
  return sample;
}

Result<SoundVoice> StartVoice(RightLevel right, LeftLevel left, SampleHandle* sample, uint32_t flags) {
  const SpinGuard state(SoundStateLock);
  if (!Driver.running) return PlaySampleStub(right, left, sample);
  if (!IsRealHandle(sample)) return NoVoice();
  SoundVoice voice = nullptr;
  // Slots fill from the front, and a duplicate is made only when all voices before it are
  // sounding. With voices 0 and 1 playing and slot 2 empty, the next play creates voice 2; had
  // voice 0 ended, it would be used again. A voice kept by a caller may therefore later stand for
  // a newer play.
  for (SoundVoice& slot : sample->voices) {
    if (!slot) {
      if (Driver.sound->DuplicateSoundBuffer(sample->voices[0], &slot) != host::DS_OK || !slot) {
        // Cleared so that a failed duplication leaves the slot empty for the next try.
        slot = nullptr;
        return NoVoice();
      }
      voice = slot;
      break;
    }
    if (!VoicePlaying(slot)) {
      voice = slot;
      break;
    }
  }
  if (!voice) return NoVoice();  // all eight sound: the ninth play is not heard
  // A voice halted by StopVoice would resume where it stood; every play starts
  // the sound from its beginning.
  voice->SetCurrentPosition(0);
  voice->Play(flags);
  ApplyLevels(voice, right, left);
  return voice;
}

void ReleaseSample(SampleHandle* sample) {
  const SpinGuard state(SoundStateLock);
  // After shutdown the buffers are already gone with the DirectSound object, so the voice pointers
  // must not be touched.
  if (!Driver.running || !IsRealHandle(sample)) return;
  for (SoundVoice& voice : sample->voices)
    if (voice) {
      voice->Stop();
      voice->Release();
      voice = nullptr;
    }
  // Taken out of the table before the memory is freed, or StopAllVoices would walk a dead handle.
  for (uint32_t i = 0; i < SAMPLE_TABLE_ENTRIES; ++i)
    if (SampleTable[i] == sample) SampleTable[i] = nullptr;
  IgnoreFailure(KernelVectors.MemoryVectors.Free(sample));
}

}  // namespace

// DirectSound can only attenuate, so the louder side sets the volume and the pan lowers the other.
// Right 0x8000 and left 0x4000 give entries 128 and 64: volume 0 and pan 0 - (-1000) = 1000, which
// leaves the left side 10 dB down. Equal levels give pan 0, and levels above the table's end are
// held at its last entry.
VoiceVolumePan VolumePanForLevels(RightLevel right, LeftLevel left) {
  constexpr uint32_t top = DECIBEL_TABLE_ENTRIES - 1;
  const uint32_t r = std::min(right.value >> 8, top);
  const uint32_t l = std::min(left.value >> 8, top);
  return {DecibelTable[std::max(r, l)], DecibelTable[r] - DecibelTable[l]};
}

// The silent defaults.
Result<SampleHandle*> LoadSampleStub(const uint8_t*, uint32_t) { return SilentSampleHandle(); }
void FreeSampleStub(SampleHandle*) {}
Result<SampleHandle*> CreatePcmSoundStub(uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*) {
  return SilentSampleHandle();
}
void FreePcmSoundStub(SampleHandle*) {}
Result<SoundVoice> PlaySampleStub(RightLevel, LeftLevel, SampleHandle*) { return SoundVoice{nullptr}; }
Result<SoundVoice> PlaySampleLoopedStub(RightLevel, LeftLevel, SampleHandle*) { return SoundVoice{nullptr}; }
void StopVoiceStub(SoundVoice) {}
void StopAllVoicesStub() {}
bool IsVoicePlayingStub(SoundVoice) { return false; }
VoiceQuery QueryVoiceStub(SoundVoice) { return {0, 0}; }
void SetVoiceLevelsStub(RightLevel, LeftLevel, SoundVoice) {}

// The DirectSound driver. Every operation checks that the driver still runs:
// after shutdown (the timer thread may still call in during a fatal exit) each
// behaves as its silent default.
Result<SampleHandle*> LoadSampleBuffer(const uint8_t* resource, uint32_t resourceSize) {
  // Held through the whole decode, because the format records and the coefficient buffer exist
  // once. SoundStateLock stays free meanwhile, so plays go on.
  const SpinGuard load(SampleLoadLock);
  if (!Driver.running) return LoadSampleStub(resource, resourceSize);
  Driver.format = {};
  Driver.description = {};
  // The header is checked before any buffer is made. The count it returns keeps the size below
  // within 32 bits; 10 blocks ask for 10240 bytes.
  const Result<uint32_t> blocks = SampleBlockCount(resource, resourceSize);
  if (blocks.Failed()) {
    SetStepText(SOUND_STEP_CREATE_BUFFER);
    return Failure(ERROR_SAMPLE);
  }
  FillFormat(SOUND_CHANNELS, SAMPLE_FRAMES_PER_SECOND, SOUND_BITS);
  return MakeSample(blocks.value * SAMPLE_DECODED_BLOCK_BYTES, [&](uint8_t* audio, uint32_t audioBytes) {
    return DecodeSample(audio, audioBytes, resource, resourceSize);
  });
}

Result<SampleHandle*> CreatePcmBuffer(uint32_t size, uint32_t framesPerSecond, uint32_t bitsPerSample,
                                      uint32_t channels, const uint8_t* data) {
  const SpinGuard load(SampleLoadLock);
  if (!Driver.running) return CreatePcmSoundStub(size, framesPerSecond, bitsPerSample, channels, data);
  FillFormat(channels, framesPerSecond, bitsPerSample);
  return MakeSample(size, [&](uint8_t* audio, uint32_t audioBytes) {
    // Whole 4-byte words only: a size that is no multiple of 4 loses its tail.
    const uint32_t words = std::min(size, audioBytes) / 4 * 4;
    // Null data copies nothing, and the sound is still created.
    if (data) std::memcpy(audio, data, words);
    return Success();
  });
}

void FreeSampleBuffer(SampleHandle* sample) { ReleaseSample(sample); }
void FreePcmBuffer(SampleHandle* sample) { ReleaseSample(sample); }

Result<SoundVoice> PlaySampleOnce(RightLevel right, LeftLevel left, SampleHandle* sample) {
  return StartVoice(right, left, sample, 0);
}

// A null handle fails here too rather than being looked into.
Result<SoundVoice> PlaySampleLooped(RightLevel right, LeftLevel left, SampleHandle* sample) {
  return StartVoice(right, left, sample, host::DSBPLAY_LOOPING);
}

void StopVoice(SoundVoice voice) {
  const SpinGuard state(SoundStateLock);
  if (Driver.running && voice) voice->Stop();
}

void StopAllVoices() {
  const SpinGuard state(SoundStateLock);
  if (!Driver.running) return;
  // Voices are only stopped: handles and buffers stay valid and can be played again.
  for (uint32_t i = 0; i < SAMPLE_TABLE_ENTRIES; ++i)
    if (SampleHandle* sample = SampleTable[i])
      for (SoundVoice voice : sample->voices)
        if (voice) voice->Stop();
}

bool IsVoicePlaying(SoundVoice voice) {
  const SpinGuard state(SoundStateLock);
  return Driver.running && voice && VoicePlaying(voice);
}

VoiceQuery QueryVoice(SoundVoice) { return {0, 0}; }

void SetVoiceLevels(RightLevel right, LeftLevel left, SoundVoice voice) {
  const SpinGuard state(SoundStateLock);
  if (Driver.running && voice) ApplyLevels(voice, right, left);
}

Status InitSoundDriver() {
  const Result<host::HMODULE> library = LoadTrackedLibrary("DSOUND");
  if (library.Failed()) return library;
  host::FARPROC entries[kEntryCount] = {};
  for (uint32_t i = 0; i < kEntryCount; ++i)
    if (const Status resolved = ResolveProcAddress(&entries[i], library.value, kEntryNames[i]); resolved.Failed())
      return resolved;
  const auto directSoundCreate = reinterpret_cast<DirectSoundCreateRoutine>(entries[0]);

  // Both locks stay held to the end, so an operation called through the new table waits until the
  // setup is finished or has failed.
  const SpinGuard load(SampleLoadLock);
  const SpinGuard state(SoundStateLock);
  if (Driver.running) return Success();
  // No sound device is no failure: the silent defaults serve.
  if (directSoundCreate(nullptr, &Driver.sound, nullptr) != host::DS_OK || !Driver.sound) {
    Driver.sound = nullptr;
    return Success();
  }
  // A failing step leaves what it made for the shutdown to release.
  if (Driver.sound->SetCooperativeLevel(MainWindow, host::DSSCL_EXCLUSIVE) != host::DS_OK)
    return StepFailure(SOUND_STEP_COOPERATIVE_LEVEL);
  // DirectSound requires size 0 and no format for the primary buffer; its format is set separately
  // below.
  Driver.description = {host::DSBUFFERDESC_SIZE, PRIMARY_FLAGS, 0, 0, nullptr};
  if (Driver.sound->CreateSoundBuffer(&Driver.description, &Driver.primary, nullptr) != host::DS_OK ||
      !Driver.primary) {
    Driver.primary = nullptr;
    return StepFailure(SOUND_STEP_PRIMARY_BUFFER);
  }
  FillFormat(SOUND_CHANNELS, SAMPLE_FRAMES_PER_SECOND, SOUND_BITS);
  if (Driver.primary->SetFormat(&Driver.format) != host::DS_OK) return StepFailure(SOUND_STEP_PRIMARY_FORMAT);
  // The old levels must be read before the next steps overwrite them with full volume and centre.
  if (Driver.primary->GetVolume(&Driver.savedVolume) != host::DS_OK) return StepFailure(SOUND_STEP_GET_VOLUME);
  if (Driver.primary->GetPan(&Driver.savedPan) != host::DS_OK) return StepFailure(SOUND_STEP_GET_PAN);
  if (Driver.primary->SetVolume(host::DSBVOLUME_MAX) != host::DS_OK) return StepFailure(SOUND_STEP_SET_VOLUME);
  if (Driver.primary->SetPan(0) != host::DS_OK) return StepFailure(SOUND_STEP_SET_PAN);
  // DirectSound plays a primary buffer only in looping mode. Keeping it running spares the mixer a
  // restart whenever a sound begins after silence.
  if (Driver.primary->Play(host::DSBPLAY_LOOPING) != host::DS_OK) return StepFailure(SOUND_STEP_PLAY_PRIMARY);

  const Result<void*> table = KernelVectors.MemoryVectors.Allocate(SAMPLE_TABLE_BYTES);
  if (table.Failed()) return table;
  SampleTable = static_cast<SampleHandle**>(table.value);
  // A null entry means a free place to ListSample and is skipped by StopAllVoices, so the table
  // must be cleared before its first use.
  std::fill_n(SampleTable, SAMPLE_TABLE_ENTRIES, nullptr);

  SoundVectors = {
      .LoadSample = LoadSampleBuffer,
      .FreeSample = FreeSampleBuffer,
      .CreatePcmSound = CreatePcmBuffer,
      .FreePcmSound = FreePcmBuffer,
      .PlaySample = PlaySampleOnce,
      .PlaySampleLooped = PlaySampleLooped,
      .StopVoice = StopVoice,
      .StopAllVoices = StopAllVoices,
      .IsVoicePlaying = IsVoicePlaying,
      .QueryVoice = QueryVoice,
      .SetVoiceLevels = SetVoiceLevels,
  };
  // Without the matrices the start still succeeds; each load tries to build
  // them again and fails with the allocator's error.
  IgnoreFailure(BuildSampleTransformTables());
  // Set last, when the device, the table and the operations are all in place.
  Driver.running = true;
  return Success();
}

void ShutdownSoundDriver() {
  // Waits for a load under way, which still uses the matrices and the DirectSound object released
  // below.
  const SpinGuard load(SampleLoadLock);
  const SpinGuard state(SoundStateLock);
  Driver.running = false;
  if (Driver.primary) {
    // The levels go back while the buffer still exists, before its release.
    Driver.primary->SetVolume(Driver.savedVolume);
    Driver.primary->SetPan(Driver.savedPan);
    Driver.primary->Release();
    Driver.primary = nullptr;
  }
  if (Driver.sound) {
    Driver.sound->Release();  // ends every secondary buffer still alive
    Driver.sound = nullptr;
  }
  if (SampleTable) {
    IgnoreFailure(KernelVectors.MemoryVectors.Free(SampleTable));
    SampleTable = nullptr;
  }
  FreeSampleTransformTables();
}
