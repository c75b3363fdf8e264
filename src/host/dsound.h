// Stand-in for DirectSound: one sound object over the SDL audio device, whose
// primary buffer is the output format, and secondary buffers (with duplicates
// that share their memory) mixed in the SDL audio callback with volume and pan.
//
// Headless runs use SDL_AUDIODRIVER=dummy; SDL_AUDIODRIVER=disk with
// SDL_DISKAUDIOFILE=path records what was played as raw frames of the primary
// format.
#pragma once

#include <cstdint>

#include "host/window.h"

namespace host {

using HRESULT = int32_t;

constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_GENERIC = int32_t(0x80004005u);
constexpr HRESULT DSERR_INVALIDPARAM = int32_t(0x80070057u);
constexpr HRESULT DSERR_OUTOFMEMORY = int32_t(0x8007000eu);
constexpr HRESULT DSERR_INVALIDCALL = int32_t(0x88780032u);
constexpr HRESULT DSERR_BADFORMAT = int32_t(0x88780064u);
constexpr HRESULT DSERR_NODRIVER = int32_t(0x88780078u);

constexpr uint32_t DSSCL_EXCLUSIVE = 3;

constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 0x01;
constexpr uint32_t DSBCAPS_CTRLPAN = 0x40;
constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x80;

constexpr uint32_t DSBPLAY_LOOPING = 0x1;
constexpr uint32_t DSBSTATUS_PLAYING = 0x1;
constexpr uint32_t DSBSTATUS_LOOPING = 0x4;
constexpr uint32_t DSBLOCK_ENTIREBUFFER = 0x2;

// Volume in hundredths of a decibel (0 full, -10000 silent); pan likewise, the
// attenuation of the right side when negative and of the left when positive.
constexpr int32_t DSBVOLUME_MIN = -10000;
constexpr int32_t DSBVOLUME_MAX = 0;
constexpr int32_t DSBPAN_LEFT = -10000;
constexpr int32_t DSBPAN_RIGHT = 10000;

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint32_t DSBSIZE_MIN = 4;
constexpr uint32_t DSBSIZE_MAX = 0x0fffffff;

struct WAVEFORMATEX {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};

// The 20-byte description: a primary buffer has no size and no format.
struct DSBUFFERDESC {
  uint32_t dwSize;
  uint32_t dwFlags;
  uint32_t dwBufferBytes;
  uint32_t dwReserved;
  WAVEFORMATEX* lpwfxFormat;
};
constexpr uint32_t DSBUFFERDESC_SIZE = 20;

class IDirectSound;
struct SoundBufferState;

class IDirectSoundBuffer {
 public:
  HRESULT SetFormat(const WAVEFORMATEX* format);  // primary buffer only
  HRESULT GetVolume(int32_t* volume);
  HRESULT GetPan(int32_t* pan);
  HRESULT SetVolume(int32_t volume);
  HRESULT SetPan(int32_t pan);
  HRESULT Play(uint32_t flags);  // 0 once, or DSBPLAY_LOOPING
  // Secondary buffers only; without DSBLOCK_ENTIREBUFFER a region from `offset`
  // that does not wrap around the end.
  HRESULT Lock(uint32_t offset, uint32_t bytes, void** audio, uint32_t* audioBytes, uint32_t flags);
  HRESULT Unlock(void* audio, uint32_t audioBytes);
  HRESULT GetStatus(uint32_t* status);
  HRESULT SetCurrentPosition(uint32_t position);  // bytes from the start
  HRESULT Stop();
  uint32_t Release();

 private:
  friend class IDirectSound;
  explicit IDirectSoundBuffer(SoundBufferState* state) : state_(state) {}
  SoundBufferState* state_;
};

struct SoundDevice;

class IDirectSound {
 public:
  HRESULT SetCooperativeLevel(HWND window, uint32_t level);
  HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer, void* outer);
  // A new buffer over the same memory and format, stopped at the start.
  HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate);
  // The last release ends every buffer made by the object and closes the device.
  uint32_t Release();

 private:
  friend HRESULT DirectSoundCreate(const void* device, IDirectSound** sound, void* outer);
  explicit IDirectSound(SoundDevice* device) : device_(device) {}
  SoundDevice* device_;
};

// The default device only (`device` null); fails with DSERR_NODRIVER when the
// audio device cannot be opened.
HRESULT DirectSoundCreate(const void* device, IDirectSound** sound, void* outer);

using LPDSENUMCALLBACKA = bool (*)(const void* guid, const char* description, const char* module, void* context);
// Lists the one default device.
HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void* context);
// There is no capture device: both report none.
HRESULT DirectSoundCaptureCreate(const void* device, void** capture, void* outer);
HRESULT DirectSoundCaptureEnumerateA(LPDSENUMCALLBACKA callback, void* context);

// For tests: live buffers (primary included) of the sound object, if any.
uint32_t LiveSoundBufferCount();

}  // namespace host
