// Sound tracks: WAV or raw PCM in, "sam" resources out.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <span>

#include "flmtool.h"
#include "platform/bytes.h"
#include "platform/resource_header.h"
#include "platform/samples.h"

namespace flmtool {

namespace {

// Chunk names are compared as little-endian dwords, so the first letter is the lowest byte.
constexpr uint32_t RIFF = 0x46464952, WAVE = 0x45564157, FMT = 0x20746d66, DATA = 0x61746164;
constexpr uint16_t WAVE_FORMAT_PCM = 1;

// Averages the channels into one. The division drops an incomplete frame at the end, and channels
// must not be 0.
void MixDown(const uint8_t* pcm, size_t bytes, uint32_t channels, Mono& samples) {
  const size_t frames = bytes / (2 * channels);
  samples.resize(frames);
  for (size_t f = 0; f < frames; ++f) {
    // Summed in 32 bits because two samples can pass the 16-bit range: 30000 and 20000 add up to
    // 50000 before they are halved to 25000.
    int32_t sum = 0;
    for (uint32_t c = 0; c < channels; ++c) sum += int16_t(ReadU16(pcm + (f * channels + c) * 2));
    // The divisor is cast to a signed type, as an unsigned division would turn a negative sum into
    // a huge value.
    samples[f] = int16_t(sum / int32_t(channels));
  }
}

}  // namespace

bool ReadSoundTrack(const std::string& path, Mono& samples, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open";
    return false;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const ByteView view{bytes.data(), bytes.size()};
  uint32_t riff = 0, wave = 0;
  // A file without both tags, or too short to hold them, is taken as raw PCM, so the format of
  // such a track is not checked.
  if (!view.U32(0, riff) || !view.U32(8, wave) || riff != RIFF || wave != WAVE) {
    MixDown(bytes.data(), bytes.size(), 2, samples);  // raw 22050 Hz 16-bit stereo
    return true;
  }
  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  bool haveFormat = false;
  // Chunks start after the 12 byte RIFF header. The walk ends when no further chunk header can be
  // read.
  for (size_t at = 12;;) {
    uint32_t id = 0, size = 0;
    if (!view.U32(at, id) || !view.U32(at + 4, size)) break;
    const ByteView chunk = view.Sub(at + 8, size);
    if (chunk.data == nullptr && size != 0) break;
    // The format counts as known only when all four fields could be read from the chunk.
    if (id == FMT && chunk.U16(0, format) && chunk.U16(2, channels) && chunk.U32(4, rate) && chunk.U16(14, bits))
      haveFormat = true;
    if (id == DATA) {
      // The format chunk has to stand before the data. Other rates are refused because nothing
      // here resamples.
      if (!haveFormat || format != WAVE_FORMAT_PCM || bits != 16 || rate != SAMPLE_FRAMES_PER_SECOND ||
          (channels != 1 && channels != 2)) {
        error = path + ": not 16-bit PCM at 22050 Hz, mono or stereo";
        return false;
      }
      MixDown(chunk.data, chunk.size, channels, samples);
      return true;
    }
    // Eight bytes of chunk header, the content, and a padding byte after an odd size: a chunk of 5
    // bytes moves the position by 14.
    at += 8 + size + (size & 1);
  }
  error = path + ": no sound data";
  return false;
}

Mono GenerateIntroSound(uint32_t frames, uint32_t frameRate) {
  // A swelling low chord, and a bell as the light sweeps over the name.
  const double seconds = double(frames) / double(frameRate);
  const size_t length = size_t(seconds * SAMPLE_FRAMES_PER_SECOND);
  Mono samples(length);
  const double pi = 3.14159265358979323846;
  for (size_t i = 0; i < length; ++i) {
    const double t = double(i) / SAMPLE_FRAMES_PER_SECOND;
    // Rises over the first 1.2 seconds and falls to zero over the last 0.6, so the chord has no
    // hard edge at either end.
    const double swell = std::min(1.0, t / 1.2) * std::min(1.0, (seconds - t) / 0.6);
    double v = 0.45 * std::sin(2 * pi * 55.0 * t) + 0.30 * std::sin(2 * pi * 82.41 * t) +
               0.20 * std::sin(2 * pi * 110.0 * t + 0.3 * std::sin(2 * pi * 0.5 * t));
    v *= swell;
    // In a film of four seconds the bell sounds at 1.8 seconds.
    const double bellAt = 0.45 * seconds;
    if (t >= bellAt) {
      // Counted from the stroke, so both sines begin at zero and the bell enters without a jump.
      const double b = t - bellAt;
      v += 0.35 * std::exp(-2.5 * b) * (std::sin(2 * pi * 880.0 * b) + 0.5 * std::sin(2 * pi * 1318.5 * b)) *
           std::min(1.0, (seconds - t) / 0.6);
    }
    // The chord alone stays below 1, but with the bell the sum can pass it, so it is clamped
    // before scaling to 16 bits.
    samples[i] = int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 12000.0));
  }
  return samples;
}

// Cuts the samples into fixed blocks, transforms and packs each, and puts a header in front. No
// samples at all give a resource with a header and zero blocks.
bool EncodeSam(const Mono& samples, std::vector<uint8_t>& resource, std::string& error) {
  // The tables have to exist before the first block is transformed.
  if (BuildSampleTransformTables().Failed()) {
    error = "no memory for the sample transform";
    return false;
  }
  // Rounds up, so a single sample beyond a full block gets a block of its own.
  const size_t blocks = (samples.size() + SAMPLE_BLOCK_LENGTH - 1) / SAMPLE_BLOCK_LENGTH;
  // Reserves the header, which is filled in at the end when the size is known.
  resource.assign(RESOURCE_HEADER_SIZE, 0);
  int16_t source[SAMPLE_BLOCK_LENGTH];
  int16_t coefficients[SAMPLE_BLOCK_LENGTH];
  uint8_t packed[SAMPLE_MAX_PACKED_BLOCK];
  for (size_t block = 0; block < blocks; ++block) {
    for (uint32_t n = 0; n < SAMPLE_BLOCK_LENGTH; ++n) {
      const size_t i = block * SAMPLE_BLOCK_LENGTH + n;
      source[n] = i < samples.size() ? samples[i] : 0;  // the last block ends in silence
    }
    ForwardTransformSampleBlock(SampleCoefficients(coefficients), std::span<const int16_t, SAMPLE_BLOCK_LENGTH>(source));
    std::fill(std::begin(packed), std::end(packed), 0);
    const uint32_t length = PackSampleCoefficients(std::span<uint8_t, SAMPLE_MAX_PACKED_BLOCK>(packed),
                                                   ConstSampleCoefficients(coefficients));
    // Only the bytes used are kept, so packed blocks vary in length and follow each other without
    // padding.
    resource.insert(resource.end(), packed, packed + length);
  }
  if (resource.size() > UINT32_MAX) {
    error = "sound track too long";
    return false;
  }
  WriteResourceHeader(resource.data(), TAG_SAM, uint32_t(resource.size()), VERSION_SAM);
  WriteU32(resource.data() + RH_COUNT, uint32_t(blocks));
  return true;
}

}  // namespace flmtool
