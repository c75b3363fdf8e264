// Movie frames from outside: either a whole movie (header checked, then every
// frame decoded in turn as the player does) or, for inputs without the "flm"
// tag, two size bytes (in blocks) followed by one frame. The image is exactly
// the frame's size, so any write past it is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "resources/movie_codec.h"

namespace {

constexpr uint64_t LARGEST_IMAGE = 1 << 20;  // pixels; keeps each run small

void DecodeFrames(uint32_t width, uint32_t height, uint32_t frames, const uint8_t* data, size_t size) {
  std::vector<uint32_t> image(size_t(width) * height);
  size_t at = 0;
  for (uint32_t f = 0; f < frames && at <= size; ++f) {
    const Result<uint32_t> used = DecodeRampBlockFrame(height, width, image.data(), image.size(), data + at, size - at);
    if (used.Failed()) return;
    if (used.value == 0 || used.value > size - at) __builtin_trap();  // a frame always uses its own bytes
    at += used.value;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Result<MovieHeaderFields> header = ReadMovieHeader(data, size);
  if (header.Ok()) {
    const MovieHeaderFields& f = header.value;
    if (uint64_t(f.width) * f.height > LARGEST_IMAGE) return 0;
    const size_t end = f.frameDataSize < size - FLM_FRAME_DATA ? FLM_FRAME_DATA + f.frameDataSize : size;
    DecodeFrames(f.width, f.height, f.frameCount, data + FLM_FRAME_DATA, end - FLM_FRAME_DATA);
    return 0;
  }
  if (size < 2) return 0;
  DecodeFrames(4u * (data[0] & 63), 4u * (data[1] & 63), 2, data + 2, size - 2);
  return 0;
}
