// samtool: writes 'sam' sound resources, from a WAV file or from a synthesis
// recipe.
//
//   samtool encode <in.wav> <out.sam>
//   samtool synth <kind> <frequency Hz> <milliseconds> <out.sam>
//
// WAV input: linear PCM, 8 or 16 bits, any channel count and rate; it is mixed
// to mono and resampled to 22050 Hz. Synthesis kinds: blip (a short decaying
// tone, for clicks), shot, explosion, engine (a hum that loops seamlessly) and
// alert (a two-tone call). The output is the same on every run but for the
// header's time stamp.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/memory_manager.h"
#include "platform/samples.h"

namespace {

using Mono = std::vector<int16_t>;

constexpr double RATE = SAMPLE_FRAMES_PER_SECOND;
constexpr double PI = std::numbers::pi;
constexpr uint32_t TOOL_ARENA_SIZE = 0x100000;  // the transform tables and nothing else

int Fail(const std::string& message) {
  std::fprintf(stderr, "samtool: %s\n", message.c_str());
  return 1;
}

bool ReadFile(const char* path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

bool WriteFile(const std::string& path, const uint8_t* bytes, size_t size) {
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out.write(reinterpret_cast<const char*>(bytes), std::streamsize(size))) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// Linear PCM from a RIFF WAVE file, mixed to mono and resampled to 22050 Hz.
bool DecodeWav(const std::vector<uint8_t>& file, Mono& mono, std::string& error) {
  const ByteView view{file.data(), file.size()};
  uint32_t riff = 0, wave = 0;
  if (!view.U32(0, riff) || !view.U32(8, wave) || riff != 0x46464952 || wave != 0x45564157) {
    error = "not a RIFF WAVE file";
    return false;
  }
  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  ByteView data{};
  for (size_t offset = 12; offset + 8 <= file.size();) {
    uint32_t id = 0, size = 0;
    view.U32(offset, id);
    view.U32(offset + 4, size);
    const ByteView chunk = view.Sub(offset + 8, std::min<size_t>(size, file.size() - offset - 8));
    if (id == 0x20746d66) {  // "fmt "
      if (!chunk.U16(0, format) || !chunk.U16(2, channels) || !chunk.U32(4, rate) || !chunk.U16(14, bits)) {
        error = "short format chunk";
        return false;
      }
    } else if (id == 0x61746164) {  // "data"
      data = chunk;
    }
    offset += 8 + uint64_t(size) + (size & 1);  // chunks are padded to even sizes
  }
  if (format != 1 || channels == 0 || (bits != 8 && bits != 16) || rate == 0) {
    error = "only linear PCM of 8 or 16 bits is read";
    return false;
  }
  const size_t frameBytes = size_t(channels) * bits / 8;
  const size_t frames = data.size / frameBytes;
  std::vector<double> source(frames);
  for (size_t f = 0; f < frames; ++f) {
    double sum = 0;
    for (uint32_t c = 0; c < channels; ++c) {
      const uint8_t* p = data.data + f * frameBytes + c * bits / 8;
      sum += bits == 8 ? (double(*p) - 128) * 256 : double(int16_t(ReadU16(p)));
    }
    source[f] = sum / channels;
  }
  const size_t outFrames = size_t(double(frames) * RATE / rate);
  mono.resize(outFrames);
  for (size_t i = 0; i < outFrames; ++i) {
    const double at = double(i) * rate / RATE;
    const size_t j = size_t(at);
    const double t = at - double(j);
    const double a = source[std::min(j, frames - 1)];
    const double b = source[std::min(j + 1, frames - 1)];
    mono[i] = int16_t(std::clamp(std::lround(a + (b - a) * t), -32768L, 32767L));
  }
  return true;
}

// A small fixed generator, so that noisy sounds are the same on every build.
struct Noise {
  uint32_t state = 0x12345678;
  double rumble = 0;
  double Next() {
    state = state * 1664525u + 1013904223u;
    return double(int32_t(state)) / 2147483648.0;
  }
};

Mono Render(size_t frames, double (*shape)(double t, double hz, double length, Noise& noise), double hz) {
  Mono mono(frames);
  Noise noise;
  const double length = double(frames) / RATE;
  double lowPass = 0;
  for (size_t i = 0; i < frames; ++i) {
    double v = shape(double(i) / RATE, hz, length, noise);
    lowPass += (v - lowPass) * 0.5;  // takes the edge off every kind
    v = lowPass;
    // A few milliseconds of fade at both ends keep clicks out.
    const double edge = std::min({1.0, double(i) / 40.0, double(frames - i) / 40.0});
    mono[i] = int16_t(std::clamp(std::lround(v * edge * 32767.0 * 0.8), -32768L, 32767L));
  }
  return mono;
}

double Blip(double t, double hz, double length, Noise&) {
  return std::sin(2 * PI * hz * t) * std::exp(-5.0 * t / length) + 0.3 * std::sin(4 * PI * hz * t) * std::exp(-9.0 * t / length);
}

double Shot(double t, double hz, double length, Noise& noise) {
  const double crack = noise.Next() * std::exp(-18.0 * t / length);
  const double thump = std::sin(2 * PI * hz * t * (1.0 - 0.5 * t / length)) * std::exp(-6.0 * t / length);
  return 0.6 * crack + 0.5 * thump;
}

double Explosion(double t, double hz, double length, Noise& noise) {
  noise.rumble += (noise.Next() - noise.rumble) * 0.05;  // darker noise than the shot's
  const double rumble = noise.rumble;
  const double boom = std::sin(2 * PI * hz * t * std::exp(-t)) * std::exp(-4.0 * t / length);
  return (3.0 * rumble + 0.5 * boom) * std::exp(-3.0 * t / length);
}

// Whole periods only, so that the looped sound has no seam.
double Engine(double t, double hz, double, Noise& noise) {
  double v = 0;
  for (int h = 1; h <= 6; ++h) v += std::sin(2 * PI * hz * h * t + h) / h;
  return 0.45 * v + 0.05 * noise.Next();
}

double Alert(double t, double hz, double, Noise&) {
  const double pitch = std::fmod(t, 0.4) < 0.2 ? hz : hz * 0.75;
  const double square = std::sin(2 * PI * pitch * t) > 0 ? 1.0 : -1.0;
  return 0.35 * square + 0.25 * std::sin(2 * PI * pitch * t);
}

bool Synthesise(const std::string& kind, double hz, double ms, Mono& mono, std::string& error) {
  if (!(hz > 0 && hz < RATE / 2) || !(ms > 0 && ms <= 60000)) {
    error = "frequency or length out of range";
    return false;
  }
  size_t frames = size_t(RATE * ms / 1000.0);
  if (kind == "blip") mono = Render(frames, Blip, hz);
  else if (kind == "shot") mono = Render(frames, Shot, hz);
  else if (kind == "explosion") mono = Render(frames, Explosion, hz);
  else if (kind == "alert") mono = Render(frames, Alert, hz);
  else if (kind == "engine") {
    // A whole number of blocks and of periods: the frequency is moved to the
    // nearest one whose period is a multiple of 16 frames, which keeps that
    // common length short.
    const double period = std::max(16.0, std::round(RATE / hz / 16.0) * 16.0);
    const size_t unit = std::lcm(size_t(SAMPLE_BLOCK_LENGTH), size_t(period));
    frames = std::max<size_t>(1, (frames + unit / 2) / unit) * unit;
    Mono looped(frames);
    Noise noise;
    for (size_t i = 0; i < frames; ++i)
      looped[i] = int16_t(std::lround(Engine(double(i) / RATE, RATE / period, 0, noise) * 32767.0 * 0.8));
    mono = std::move(looped);
  } else {
    error = "unknown kind " + kind;
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  Mono mono;
  std::string error;
  std::string output;
  if (command == "encode" && argc == 4) {
    std::vector<uint8_t> file;
    if (!ReadFile(argv[2], file)) return Fail(std::string("cannot read ") + argv[2]);
    if (!DecodeWav(file, mono, error)) return Fail(std::string(argv[2]) + ": " + error);
    output = argv[3];
  } else if (command == "synth" && argc == 6) {
    if (!Synthesise(argv[2], std::atof(argv[3]), std::atof(argv[4]), mono, error)) return Fail(error);
    output = argv[5];
  } else {
    std::fprintf(stderr,
                 "usage: samtool encode <in.wav> <out.sam>\n"
                 "       samtool synth <blip|shot|explosion|engine|alert> <frequency Hz> <milliseconds> <out.sam>\n");
    return 2;
  }
  if (mono.size() > 0x3fffff * size_t(SAMPLE_BLOCK_LENGTH)) return Fail("sound too long");
  if (!InitMemoryManagerSized(TOOL_ARENA_SIZE) || BuildSampleTransformTables().Failed())
    return Fail("no memory for the transform tables");
  const uint32_t frames = uint32_t(mono.size());
  std::vector<uint8_t> resource(SampleEncodedCapacity(frames));
  const Result<uint32_t> size = EncodeSample(resource.data(), uint32_t(resource.size()), mono.data(), frames);
  if (size.Failed()) return Fail("encoding failed");
  if (!WriteFile(output, resource.data(), size.value)) return Fail("cannot write " + output);
  return 0;
}
