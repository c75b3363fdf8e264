// Decode speed of the ramp-block codec on 640 x 480 frames, in frames per
// second and as a multiple of the movies' own 16 frames per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "resources/movie_codec.h"

namespace {

// Times the decoder alone: Scene computes synthetic pixels, CodedFrame encodes them once before
// the loop, and Decode unpacks that same frame again and again into one image. The two benchmarks
// differ only in whether the frame was coded whole or against a reference picture.
constexpr uint32_t WIDTH = 640, HEIGHT = 480;

uint32_t Scene(uint32_t frame, uint32_t x, uint32_t y) {
  // Outside the disc, blue differs between frames 0 and 1 at every pixel, since it is XORed with
  // 7.
  uint32_t r = (x * 255) / WIDTH, g = (y * 255) / HEIGHT, b = (x ^ y ^ (frame * 7)) & 0xff;
  // The disc has radius 90 and moves 12 pixels a frame: its centre is at x = 100, then 112.
  const int32_t dx = int32_t(x) - int32_t(100 + 12 * frame), dy = int32_t(y) - 240;
  if (dx * dx + dy * dy < 90 * 90) r = g = b = 240 - (frame & 15);
  return 0xff000000u | r << 16 | g << 8 | b;
}

std::vector<uint32_t> Picture(uint32_t frame) {
  std::vector<uint32_t> pixels(size_t(WIDTH) * HEIGHT);
  for (uint32_t y = 0; y < HEIGHT; ++y)
    for (uint32_t x = 0; x < WIDTH; ++x) pixels[size_t(y) * WIDTH + x] = Scene(frame, x, y);
  return pixels;
}

// frame 0: every block coded; frame 1: a moving disc and a changing quarter against frame 0.
std::vector<uint8_t> CodedFrame(bool whole) {
  // Room for all 160 x 120 = 19200 blocks in coded form, plus eight bytes.
  std::vector<uint8_t> out((WIDTH / 4) * (HEIGHT / 4) * MOVIE_CODED_BLOCK_BYTES + 8);
  std::vector<uint32_t> reference = Picture(0);
  Result<uint32_t> size;
  if (whole) {
    size = EncodeRampBlocks(HEIGHT, WIDTH, out.data(), out.size(), reference.data(), reference.size());
  } else {
    std::vector<uint32_t> next = Picture(1);
    // Flips the top bit of each colour in the lower left quarter, a change of 128 per channel.
    for (uint32_t y = HEIGHT / 2; y < HEIGHT; ++y)
      for (uint32_t x = 0; x < WIDTH / 2; ++x) next[size_t(y) * WIDTH + x] ^= 0x00808080;
    size = EncodeRampBlocksAlt(HEIGHT, WIDTH, out.data(), out.size(), reference.data(), next.data(), next.size());
  }
  // A failed encode yields an empty frame.
  out.resize(size.Ok() ? size.value : 0);
  return out;
}

void Decode(benchmark::State& state, bool whole) {
  const std::vector<uint8_t> frame = CodedFrame(whole);
  std::vector<uint32_t> image(size_t(WIDTH) * HEIGHT);
  for (auto _ : state) {
    const Result<uint32_t> used =
        DecodeRampBlockFrame(HEIGHT, WIDTH, image.data(), image.size(), frame.data(), frame.size());
    benchmark::DoNotOptimize(used);
    benchmark::DoNotOptimize(image.data());
    if (used.Failed()) state.SkipWithError("frame did not decode");
  }
  state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  // At 16 frames per second, 320 decoded frames a second count as 20.
  state.counters["times_movie_rate"] =
      benchmark::Counter(double(state.iterations()) / MOVIE_FRAME_RATE, benchmark::Counter::kIsRate);
  state.counters["frame_bytes"] = double(frame.size());
  // Counts decoded pixels, 1228800 bytes a frame, not coded input.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size() * sizeof(uint32_t)));
}

void BM_DecodeWholeFrame640x480(benchmark::State& state) { Decode(state, true); }
void BM_DecodeLaterFrame640x480(benchmark::State& state) { Decode(state, false); }

}  // namespace

BENCHMARK(BM_DecodeWholeFrame640x480);
BENCHMARK(BM_DecodeLaterFrame640x480);
BENCHMARK_MAIN();
