/*
 * Plays sound buffers by mixing them in software inside SDL's audio callback. The program's calls
 * only change records under soundMutex; MixCallback takes the same mutex, adds up the playing
 * secondary buffers in 32 bits, applies the primary buffer's gains and clips to 16 bits. Nothing
 * is heard until the primary buffer plays, because the SDL device is opened paused and the mixer
 * skips the secondary buffers without it. A device owns its buffer records, and each record owns
 * the interface object given to the program, so the last Release deletes both. Duplicates have
 * their own record but share the sample memory.
 */
#include "host/dsound.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace host {

// The sample memory of a buffer and of its duplicates.
struct SoundData {
  std::unique_ptr<uint8_t[]> bytes;
  // In bytes; stays 0 for the primary buffer, which has no sample memory of its own.
  uint32_t size = 0;
  uint32_t locks = 0;  // the mixer leaves locked memory alone
};

struct SoundBufferState {
  SoundDevice* device = nullptr;
  bool primary = false;
  // The object the program holds; it lives exactly as long as this record.
  std::unique_ptr<IDirectSoundBuffer> face;
  std::shared_ptr<SoundData> data;
  WAVEFORMATEX format{};
  uint32_t references = 1;
  int32_t volume = DSBVOLUME_MAX;
  int32_t pan = 0;
  int32_t gainLeft = 0x10000;  // Q16, from volume and pan
  int32_t gainRight = 0x10000;
  bool playing = false;
  bool looping = false;
  uint64_t position = 0;  // frames in 48.16, so other rates step through evenly
};

struct SoundDevice {
  SDL_AudioDeviceID id = 0;
  SDL_AudioSpec spec{};
  std::unique_ptr<IDirectSound> face;
  uint32_t references = 1;
  // Points into `buffers` and owns nothing; null while no primary buffer exists.
  SoundBufferState* primaryBuffer = nullptr;
  // Held by pointer so that a record keeps its address when the vector grows; the interface
  // objects and primaryBuffer refer to it.
  std::vector<std::unique_ptr<SoundBufferState>> buffers;
  // The running sums of one callback, kept as a member so that its memory is reused.
  std::vector<int32_t> mix;
};

namespace {

constexpr uint32_t DEFAULT_RATE = 22050;
constexpr uint16_t DEFAULT_CHANNELS = 2;
constexpr uint16_t MIX_SAMPLES = 1024;

// Guards every buffer and device record; the audio callback takes it too. SDL
// calls that wait for the callback (pause, close) are made without it.
std::mutex soundMutex;
std::vector<SoundDevice*> devices;

// Turns an attenuation into a Q16 factor, where 0x10000 is full level: 10 to the power of
// hundredths / 2000. For example, -600 (6 dB down) gives 32846, about half. The lowest volume is
// true silence, not a very small factor.
int32_t GainQ16(int32_t hundredthsOfDecibel) {
  if (hundredthsOfDecibel <= DSBVOLUME_MIN) return 0;
  if (hundredthsOfDecibel >= 0) return 0x10000;
  return int32_t(std::lround(65536.0 * std::pow(10.0, hundredthsOfDecibel / 2000.0)));
}

// Pan only weakens the side turned away from: a pan of 600 at full volume leaves the right at
// 0x10000 and brings the left to 32846. The product of two Q16 values can reach 2^32, hence the
// 64-bit arithmetic. Needed after every change of volume or pan, since the mixer reads only the
// gains.
void UpdateGains(SoundBufferState& b) {
  const int64_t volume = GainQ16(b.volume);
  b.gainLeft = int32_t(volume * (b.pan > 0 ? GainQ16(-b.pan) : 0x10000) >> 16);
  b.gainRight = int32_t(volume * (b.pan < 0 ? GainQ16(b.pan) : 0x10000) >> 16);
}

// MixBuffer relies on these checks: it divides by nBlockAlign and reads whole frames of it, so the
// value must match the channels and bits, such as 4 for 16-bit stereo.
bool ValidSecondaryFormat(const WAVEFORMATEX& f) {
  return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
         (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nSamplesPerSec >= 100 &&
         f.nSamplesPerSec <= 200000 && f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

int32_t ReadSample(const uint8_t* p, uint16_t bits) {
  // 8-bit samples are unsigned around 128: 128 becomes 0, 0 becomes -32768 and 255 becomes 32512.
  if (bits == 8) return (int32_t(*p) - 128) << 8;
  return int16_t(uint16_t(p[0] | (p[1] << 8)));
}

// Adds the buffer to `out` and moves its position on, taking the source frame at or before each
// output frame without interpolation. Runs under soundMutex.
void MixBuffer(SoundBufferState& b, int32_t* out, uint32_t frames, uint32_t channels, uint32_t rate) {
  const SoundData& data = *b.data;
  const uint32_t align = b.format.nBlockAlign;
  // An incomplete frame at the end is not played: 10 bytes at 4 bytes a frame give 2 frames.
  const uint64_t frameCount = data.size / align;
  if (frameCount == 0) return;
  const uint64_t end = frameCount << 16;
  // Source frames per output frame in 16.16: an 11025 Hz buffer on a 22050 Hz device steps by
  // 0x8000, so each frame is heard twice.
  const uint64_t step = (uint64_t(b.format.nSamplesPerSec) << 16) / rate;
  // With 0 for mono, the right side reads the same sample as the left.
  const uint32_t second = b.format.nChannels == 2 ? b.format.wBitsPerSample / 8 : 0;
  for (uint32_t f = 0; f < frames; ++f) {
    // Tested before the read, so that the frame lies inside the memory. A one-shot that ends
    // exactly with a callback therefore counts as playing until the next one.
    if (b.position >= end) {
      if (!b.looping) {
        // A one-shot buffer that played to its end stands at its start again.
        b.playing = false;
        b.position = 0;
        return;
      }
      // The remainder keeps the fraction, so a loop stays in time: 100.5 in a buffer of 100 frames
      // goes on at 0.5. It also holds when one step is longer than the whole buffer.
      b.position %= end;
    }
    const uint8_t* frame = data.bytes.get() + (b.position >> 16) * align;
    const int32_t left = ReadSample(frame, b.format.wBitsPerSample);
    const int32_t right = ReadSample(frame + second, b.format.wBitsPerSample);
    const int32_t l = int32_t((int64_t(left) * b.gainLeft) >> 16);
    const int32_t r = int32_t((int64_t(right) * b.gainRight) >> 16);
    if (channels == 2) {
      out[2 * f] += l;
      out[2 * f + 1] += r;
    } else {
      out[f] += (l + r) / 2;
    }
    b.position += step;
  }
}

void MixCallback(void* user, Uint8* stream, int length) {
  SoundDevice& device = *static_cast<SoundDevice*>(user);
  const std::lock_guard<std::mutex> guard(soundMutex);
  const uint32_t channels = device.spec.channels;
  const uint32_t samples = uint32_t(length) / 2;
  // Starting from zeros gives silence when nothing plays; SDL expects the callback to fill the
  // whole stream.
  device.mix.assign(samples, 0);
  const SoundBufferState* primary = device.primaryBuffer;
  // Without a playing primary buffer the secondary ones are not advanced either, so they go on
  // where they were. The same holds for a buffer whose memory is locked.
  if (primary && primary->playing) {
    for (const auto& b : device.buffers)
      if (!b->primary && b->playing && b->data->locks == 0)
        MixBuffer(*b, device.mix.data(), samples / channels, channels, uint32_t(device.spec.freq));
  }
  const int32_t gainLeft = primary ? primary->gainLeft : 0x10000;
  const int32_t gainRight = primary ? primary->gainRight : 0x10000;
  for (uint32_t i = 0; i < samples; ++i) {
    const int32_t gain = (channels == 2 && i % 2 == 1) ? gainRight : gainLeft;
    const int32_t v = int32_t((int64_t(device.mix[i]) * gain) >> 16);
    // Clipping comes last, after the primary gain: a sum of 40000 becomes 32767 at full level but
    // passes as 20000 at half.
    const int16_t s = int16_t(std::clamp(v, -32768, 32767));
    std::memcpy(stream + 2 * i, &s, 2);
  }
}

// Opens the device paused in the given rate and channels, 16-bit samples.
bool OpenDevice(SoundDevice& device, uint32_t rate, uint16_t channels) {
  SDL_AudioSpec wanted{};
  wanted.freq = int(rate);
  wanted.format = AUDIO_S16SYS;
  wanted.channels = uint8_t(channels);
  wanted.samples = MIX_SAMPLES;
  wanted.callback = MixCallback;
  // The callback keeps this address, so the record must not move while the device is open.
  wanted.userdata = &device;
  // With no changes allowed, SDL converts for the hardware itself, and `spec` keeps the requested
  // rate, channels and format.
  device.id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &device.spec, 0);
  return device.id != 0;
}

void CloseDevice(SoundDevice& device) {
  if (device.id != 0) SDL_CloseAudioDevice(device.id);
  device.id = 0;
}

// Called under soundMutex. The caller must set `data` and `face` before letting go of it, since
// the mixer and Owns read them without a null check.
SoundBufferState* NewBuffer(SoundDevice& device) {
  auto state = std::make_unique<SoundBufferState>();
  state->device = &device;
  SoundBufferState* raw = state.get();
  device.buffers.push_back(std::move(state));
  return raw;
}

// Under soundMutex.
bool Owns(const SoundDevice& device, const IDirectSoundBuffer* buffer) {
  // Only compares addresses and does not read through `buffer`, so a pointer from elsewhere simply
  // gives false.
  for (const auto& b : device.buffers)
    if (b->face.get() == buffer) return true;
  return false;
}

}  // namespace

HRESULT DirectSoundCreate(const void* deviceGuid, IDirectSound** sound, void* outer) {
  if (!sound || outer || deviceGuid) return DSERR_INVALIDPARAM;
  *sound = nullptr;
  // SDL counts these calls; the matching SDL_QuitSubSystem is in IDirectSound::Release, or just
  // below when opening fails.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return DSERR_NODRIVER;
  auto device = std::make_unique<SoundDevice>();
  if (!OpenDevice(*device, DEFAULT_RATE, DEFAULT_CHANNELS)) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return DSERR_NODRIVER;
  }
  device->face.reset(new IDirectSound(device.get()));
  *sound = device->face.get();
  const std::lock_guard<std::mutex> guard(soundMutex);
  // From here the raw pointer in the list stands for ownership, until IDirectSound::Release
  // deletes the device.
  devices.push_back(device.release());
  return DS_OK;
}

HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void* context) {
  if (!callback) return DSERR_INVALIDPARAM;
  callback(nullptr, "Primary Sound Driver", "", context);
  return DS_OK;
}

HRESULT DirectSoundCaptureCreate(const void*, void** capture, void*) {
  if (capture) *capture = nullptr;
  return DSERR_NODRIVER;
}

HRESULT DirectSoundCaptureEnumerateA(LPDSENUMCALLBACKA callback, void*) {
  // There are no capture devices, so the callback is not called and the list is empty.
  return callback ? DS_OK : DSERR_INVALIDPARAM;
}

uint32_t LiveSoundBufferCount() {
  const std::lock_guard<std::mutex> guard(soundMutex);
  uint32_t count = 0;
  // Primary buffers and duplicates count too.
  for (const SoundDevice* d : devices) count += uint32_t(d->buffers.size());
  return count;
}

HRESULT IDirectSound::SetCooperativeLevel(HWND, uint32_t level) {
  // There is nothing to share the device with; only the level is checked.
  return (level >= 1 && level <= 4) ? DS_OK : DSERR_INVALIDPARAM;
}

HRESULT IDirectSound::CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer, void* outer) {
  if (!buffer || outer || !description || description->dwSize != DSBUFFERDESC_SIZE) return DSERR_INVALIDPARAM;
  *buffer = nullptr;
  const std::lock_guard<std::mutex> guard(soundMutex);
  if (description->dwFlags & DSBCAPS_PRIMARYBUFFER) {
    // The primary buffer takes its format from the device; SetFormat changes it later.
    if (description->dwBufferBytes != 0 || description->lpwfxFormat) return DSERR_INVALIDPARAM;
    if (SoundBufferState* existing = device_->primaryBuffer) {
      // A device has one primary buffer: asking again returns the same object with one more
      // reference, to be released separately.
      ++existing->references;
      *buffer = existing->face.get();
      return DS_OK;
    }
    SoundBufferState* state = NewBuffer(*device_);
    state->primary = true;
    state->data = std::make_shared<SoundData>();
    state->format = {WAVE_FORMAT_PCM, uint16_t(device_->spec.channels), uint32_t(device_->spec.freq), 0, 0, 16, 0};
    // For 2 channels at 22050 Hz this gives 4 bytes a frame and 88200 bytes a second.
    state->format.nBlockAlign = uint16_t(state->format.nChannels * 2);
    state->format.nAvgBytesPerSec = state->format.nBlockAlign * state->format.nSamplesPerSec;
    state->face.reset(new IDirectSoundBuffer(state));
    device_->primaryBuffer = state;
    *buffer = state->face.get();
    return DS_OK;
  }
  const WAVEFORMATEX* format = description->lpwfxFormat;
  if (!format) return DSERR_INVALIDPARAM;
  if (!ValidSecondaryFormat(*format)) return DSERR_BADFORMAT;
  const uint32_t size = description->dwBufferBytes;
  if (size < DSBSIZE_MIN || size > DSBSIZE_MAX) return DSERR_INVALIDPARAM;
  auto data = std::make_shared<SoundData>();
  // The nothrow form returns null when memory is short, which becomes an error code instead of an
  // exception.
  data->bytes.reset(new (std::nothrow) uint8_t[size]);
  if (!data->bytes) return DSERR_OUTOFMEMORY;
  std::memset(data->bytes.get(), 0, size);
  data->size = size;
  // Added only after every check has passed, so a failed call leaves no half-built record in the
  // device.
  SoundBufferState* state = NewBuffer(*device_);
  state->data = std::move(data);
  state->format = *format;
  state->face.reset(new IDirectSoundBuffer(state));
  *buffer = state->face.get();
  return DS_OK;
}

HRESULT IDirectSound::DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) {
  if (!duplicate) return DSERR_INVALIDPARAM;
  *duplicate = nullptr;
  const std::lock_guard<std::mutex> guard(soundMutex);
  // Ownership is checked before state_ is read, so the order of these tests matters.
  if (!original || !Owns(*device_, original) || original->state_->primary) return DSERR_INVALIDCALL;
  const SoundBufferState& source = *original->state_;
  SoundBufferState* state = NewBuffer(*device_);
  // Only the memory is shared, and it lives until its last user is gone. The duplicate starts
  // stopped, at its beginning, with the volume and pan of the original.
  state->data = source.data;
  state->format = source.format;
  state->volume = source.volume;
  state->pan = source.pan;
  UpdateGains(*state);
  state->face.reset(new IDirectSoundBuffer(state));
  *duplicate = state->face.get();
  return DS_OK;
}

uint32_t IDirectSound::Release() {
  // Copied because deleting the device also destroys this object, and device_ with it.
  SoundDevice* device = device_;
  {
    const std::lock_guard<std::mutex> guard(soundMutex);
    if (--device->references > 0) return device->references;
    devices.erase(std::find(devices.begin(), devices.end(), device));
  }
  CloseDevice(*device);  // waits for a running callback
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  delete device;  // ends every buffer, and this object with it
  return 0;
}

HRESULT IDirectSoundBuffer::SetFormat(const WAVEFORMATEX* format) {
  if (!state_->primary) return DSERR_INVALIDCALL;
  if (!format || format->wFormatTag != WAVE_FORMAT_PCM || (format->nChannels != 1 && format->nChannels != 2) ||
      format->nSamplesPerSec < 4000 || format->nSamplesPerSec > 96000 ||
      (format->wBitsPerSample != 8 && format->wBitsPerSample != 16))
    return DSERR_BADFORMAT;
  SoundDevice& device = *state_->device;
  // The output is always mixed in 16 bits; rate and channels follow the format.
  if (uint32_t(device.spec.freq) != format->nSamplesPerSec || device.spec.channels != format->nChannels) {
    bool playing = false;
    {
      // Read in its own scope, so that the mutex is free again when CloseDevice waits for the
      // callback.
      const std::lock_guard<std::mutex> guard(soundMutex);
      playing = state_->playing;
    }
    CloseDevice(device);
    if (!OpenDevice(device, format->nSamplesPerSec, format->nChannels)) return DSERR_BADFORMAT;
    // A reopened device starts paused, so one that was playing has to be started again. Secondary
    // buffers keep their pitch, because the mixer works out its step from the new rate.
    if (playing) SDL_PauseAudioDevice(device.id, 0);
  }
  const std::lock_guard<std::mutex> guard(soundMutex);
  state_->format = *format;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::GetVolume(int32_t* volume) {
  if (!volume) return DSERR_INVALIDPARAM;
  const std::lock_guard<std::mutex> guard(soundMutex);
  *volume = state_->volume;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::GetPan(int32_t* pan) {
  if (!pan) return DSERR_INVALIDPARAM;
  const std::lock_guard<std::mutex> guard(soundMutex);
  *pan = state_->pan;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::SetVolume(int32_t volume) {
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  const std::lock_guard<std::mutex> guard(soundMutex);
  state_->volume = volume;
  UpdateGains(*state_);
  return DS_OK;
}

HRESULT IDirectSoundBuffer::SetPan(int32_t pan) {
  if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
  const std::lock_guard<std::mutex> guard(soundMutex);
  state_->pan = pan;
  UpdateGains(*state_);
  return DS_OK;
}

// Goes on from the current position without rewinding, and replaces the looping choice of an
// earlier call. For the primary buffer it also starts the SDL device, with the id copied out so
// that SDL is called after the mutex is released.
HRESULT IDirectSoundBuffer::Play(uint32_t flags) {
  SDL_AudioDeviceID startDevice = 0;
  {
    const std::lock_guard<std::mutex> guard(soundMutex);
    state_->playing = true;
    state_->looping = (flags & DSBPLAY_LOOPING) != 0;
    if (state_->primary) startDevice = state_->device->id;
  }
  if (startDevice != 0) SDL_PauseAudioDevice(startDevice, 0);
  return DS_OK;
}

HRESULT IDirectSoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** audio, uint32_t* audioBytes,
                                 uint32_t flags) {
  if (!audio || !audioBytes) return DSERR_INVALIDPARAM;
  *audio = nullptr;
  *audioBytes = 0;
  if (state_->primary) return DSERR_INVALIDCALL;
  const std::lock_guard<std::mutex> guard(soundMutex);
  SoundData& data = *state_->data;
  if (flags & DSBLOCK_ENTIREBUFFER) {
    offset = 0;
    bytes = data.size;
  }
  // The offset is tested first so that the subtraction cannot wrap. A range does not run round the
  // end: in 100 bytes, 20 from offset 90 are refused.
  if (offset > data.size || bytes == 0 || bytes > data.size - offset) return DSERR_INVALIDPARAM;
  // The count belongs to the shared memory, so this buffer and all its duplicates fall silent
  // until every Lock has had its Unlock.
  ++data.locks;
  *audio = data.bytes.get() + offset;
  *audioBytes = bytes;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::Unlock(void* audio, uint32_t) {
  const std::lock_guard<std::mutex> guard(soundMutex);
  SoundData& data = *state_->data;
  // The pointer is only tested for null, not compared with the one Lock gave; the count alone
  // decides.
  if (data.locks == 0 || !audio) return DSERR_INVALIDCALL;
  --data.locks;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::GetStatus(uint32_t* status) {
  if (!status) return DSERR_INVALIDPARAM;
  const std::lock_guard<std::mutex> guard(soundMutex);
  *status = (state_->playing ? DSBSTATUS_PLAYING : 0) | (state_->playing && state_->looping ? DSBSTATUS_LOOPING : 0);
  return DS_OK;
}

HRESULT IDirectSoundBuffer::SetCurrentPosition(uint32_t position) {
  if (state_->primary) return DSERR_INVALIDCALL;
  const std::lock_guard<std::mutex> guard(soundMutex);
  if (position >= state_->data->size) return DSERR_INVALIDPARAM;
  // Rounds down to a whole frame: byte 10 at 4 bytes a frame is frame 2, stored as 0x20000.
  state_->position = uint64_t(position / state_->format.nBlockAlign) << 16;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::Stop() {
  SDL_AudioDeviceID pauseDevice = 0;
  {
    const std::lock_guard<std::mutex> guard(soundMutex);
    state_->playing = false;  // keeps its position: Play resumes there
    // Stopping the primary buffer pauses all output, while the secondary ones stay marked as
    // playing and go on when it plays again.
    if (state_->primary) pauseDevice = state_->device->id;
  }
  if (pauseDevice != 0) SDL_PauseAudioDevice(pauseDevice, 1);
  return DS_OK;
}

uint32_t IDirectSoundBuffer::Release() {
  // Holding the mutex keeps the mixer out while the record is removed.
  const std::lock_guard<std::mutex> guard(soundMutex);
  SoundBufferState* state = state_;
  if (--state->references > 0) return state->references;
  SoundDevice& device = *state->device;
  // Cleared before the record goes, so that the next callback finds no primary buffer and writes
  // silence.
  if (device.primaryBuffer == state) device.primaryBuffer = nullptr;
  auto it = std::find_if(device.buffers.begin(), device.buffers.end(),
                         [state](const auto& b) { return b.get() == state; });
  device.buffers.erase(it);  // deletes this object
  return 0;
}

}  // namespace host
