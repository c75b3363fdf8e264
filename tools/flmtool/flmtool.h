// Pieces of the movie tool: pictures in and out, generated intro frames and
// sound, and sound tracks as "sam" resources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flmtool {

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> argb;  // row by row
};

// PNG files through libpng; false with a message in `error`.
bool ReadPng(const std::string& path, Picture& picture, std::string& error);
bool WritePng(const std::string& path, const Picture& picture, std::string& error);

// The intro: the game's name on a dark field, lit up and swept by light.
constexpr uint32_t INTRO_WIDTH = 640;
constexpr uint32_t INTRO_HEIGHT = 360;
Picture DrawIntroFrame(uint32_t frame, uint32_t frameCount);
// A level's loading film, its colours seeded by the level's name.
Picture DrawLoadingFrame(uint32_t frame, uint32_t frameCount, uint32_t seed);

// 16-bit mono samples at 22050 Hz.
using Mono = std::vector<int16_t>;

// A WAV file (PCM, 16-bit, 22050 Hz, mono or stereo) or raw 22050 Hz 16-bit
// stereo PCM, mixed down to mono.
bool ReadSoundTrack(const std::string& path, Mono& samples, std::string& error);
Mono GenerateIntroSound(uint32_t frames, uint32_t frameRate);

// A complete "sam" resource; needs the arena (the transform matrices).
bool EncodeSam(const Mono& samples, std::vector<uint8_t>& resource, std::string& error);

// A video message: its number on a field coloured by its hundreds, with a
// bar that fills frame by frame, at the size of the side panel's video window
// of the smallest panel set (the larger sets' windows have its shape); and its
// sound, two short beeps a second.
constexpr uint32_t MESSAGE_WIDTH = 144;
constexpr uint32_t MESSAGE_HEIGHT = 72;
Picture DrawMessageFrame(uint32_t number, uint32_t frame, uint32_t frameCount);
Mono GenerateMessageSound(uint32_t frames, uint32_t frameRate);

}  // namespace flmtool
