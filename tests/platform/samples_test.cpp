/*
 * Checks the sample codec stage by stage and then as a whole. Encoding turns 256 mono samples into
 * 256 coefficients and packs them as codes of varying length; decoding unpacks them and transforms
 * them back into 16-bit stereo frames with equal channels. The transforms read matrices that must
 * be built before any block is handled. The stage tests compare exact numbers, including rounding
 * and clamping, while the tests of EncodeSample and DecodeSample cover block counts, sizes,
 * damaged headers and short buffers.
 */
#include "platform/samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/bytes.h"
#include "platform/fixed_math.h"
#include "platform/resource_header.h"
#include "support/arena.h"

namespace {

class SampleCodecTest : public test_support::ArenaTest {
 protected:
  // The tables are built once the arena is up and freed before it goes down, so they do not
  // outlive it.
  void SetUp() override {
    ArenaTest::SetUp();
    ASSERT_TRUE(BuildSampleTransformTables().Ok());
  }
  void TearDown() override {
    FreeSampleTransformTables();
    ArenaTest::TearDown();
  }

  // A frame is four bytes, left sample then right. Both must be equal, so returning the left one
  // loses nothing.
  static std::vector<int16_t> Decode(const int16_t (&coefficients)[SAMPLE_BLOCK_LENGTH]) {
    uint8_t frames[SAMPLE_DECODED_BLOCK_BYTES];
    InverseTransformSampleBlock(frames, coefficients);
    std::vector<int16_t> left;
    for (uint32_t n = 0; n < SAMPLE_BLOCK_LENGTH; ++n) {
      EXPECT_EQ(ReadU16(frames + 4 * n), ReadU16(frames + 4 * n + 2)) << "channels differ at frame " << n;
      left.push_back(int16_t(ReadU16(frames + 4 * n)));
    }
    return left;
  }
};

TEST_F(SampleCodecTest, MatricesMatchTheShiftedCosineTable) {
  for (uint32_t k = 0; k < SAMPLE_BLOCK_LENGTH; ++k)
    for (uint32_t n = 0; n < SAMPLE_BLOCK_LENGTH; ++n) {
      // A full turn is 65536 units, so 64 x k x (2n + 1) stands for pi k (2n + 1) / 512. The
      // largest product, 64 x 255 x 511, is far below the 32-bit limit.
      const int32_t cosine = CosOf(int32_t(64 * k * (2 * n + 1)));
      const int16_t forward = k == 0 ? SAMPLE_FORWARD_DC : int16_t(cosine >> 16);
      const int16_t inverse = k == 0 ? SAMPLE_INVERSE_DC : int16_t(cosine >> 14);
      // The forward matrix has one row per coefficient and the inverse one row per sample, so the
      // indices swap. Forward entries are a quarter of the inverse scale because of the two extra
      // bits of shift.
      ASSERT_EQ(SampleForwardMatrix[k * 256 + n], forward) << k << "," << n;
      ASSERT_EQ(SampleInverseMatrix[n * 256 + k], inverse) << n << "," << k;
    }
}

// Worked out by hand: coefficient 1 = 20 is the 9-bit code 3 + 8 x 20 = 163
// after the 1-bit code of coefficient 0, so the stream starts 0x146; 264 code
// bits make a 36-byte block. The entries of inverse column 1 at n = 0, 127, 128
// and 255 are floor(16384 cos(pi (2n + 1) / 512)) = 16383, 100, -101, -16384,
// giving 2 x floor(20 x entry / 2048) = 318, 0, -2, -320.
TEST_F(SampleCodecTest, DecodesAHandWorkedBlockBitExactly) {
  uint8_t block[36 + 4] = {0x46, 0x01};
  block[36] = 0xff;  // the next block: never read into this one
  int16_t coefficients[SAMPLE_BLOCK_LENGTH];
  // The call is given all 40 bytes, so the 36 it returns must come from the codes themselves and
  // not from the input size.
  const Result<uint32_t> length = UnpackSampleCoefficients(coefficients, block, sizeof block);
  ASSERT_TRUE(length.Ok());
  EXPECT_EQ(length.value, 36u);
  for (uint32_t k = 0; k < SAMPLE_BLOCK_LENGTH; ++k) ASSERT_EQ(coefficients[k], k == 1 ? 20 : 0) << k;
  const std::vector<int16_t> samples = Decode(coefficients);
  EXPECT_EQ(samples[0], 318);
  EXPECT_EQ(samples[127], 0);
  EXPECT_EQ(samples[128], -2);
  EXPECT_EQ(samples[255], -320);
}

// Half the sample is floored and then doubled, so signs are not symmetric: 11312 is 2 x 5656 but
// -11314 is 2 x -5657. A coefficient of 3000 would give about 33940 and is clamped to 32767.
TEST_F(SampleCodecTest, DcBlocksDecodeWithTheFloorAndClamp) {
  const struct {
    int16_t dc;
    int16_t sample;
  } cases[] = {{1000, 11312}, {-1000, -11314}, {0, 0}, {3000, 32767}, {-3000, -32768}};
  for (const auto& c : cases) {
    int16_t coefficients[SAMPLE_BLOCK_LENGTH] = {c.dc};
    const std::vector<int16_t> samples = Decode(coefficients);
    for (const int16_t s : samples) ASSERT_EQ(s, c.sample) << "dc " << c.dc;
    int16_t mono[SAMPLE_BLOCK_LENGTH];
    // The other transform writes one channel instead of two but must give the same samples.
    TransformSampleBlockAlt(mono, coefficients);
    EXPECT_EQ(std::vector<int16_t>(mono, mono + 256), samples);
  }
}

// Values from -1 to 1 take one bit and come back as 0, those from -4 to 3 take 5 bits, from -32 to
// 31 take 9, and the rest take 15 after clamping to -2048..2047. The cases sit on both sides of
// these borders.
TEST_F(SampleCodecTest, CodesByRangeAndClamps) {
  // A block of 256 equal codes ends on a word boundary: no filler.
  const struct {
    int16_t value;
    int16_t decoded;
    uint32_t codeBits;
  } cases[] = {{0, 0, 1},     {1, 0, 1},      {-1, 0, 1},      {3, 3, 5},       {-4, -4, 5},
               {2, 2, 5},     {4, 4, 9},      {-5, -5, 9},     {31, 31, 9},     {-32, -32, 9},
               {32, 32, 15},  {-33, -33, 15}, {5000, 2047, 15}, {-5000, -2048, 15}, {2047, 2047, 15}};
  for (const auto& c : cases) {
    int16_t coefficients[SAMPLE_BLOCK_LENGTH];
    std::fill_n(coefficients, SAMPLE_BLOCK_LENGTH, c.value);
    uint8_t packed[SAMPLE_MAX_PACKED_BLOCK];
    const uint32_t length = PackSampleCoefficients(packed, coefficients);
    // 256 codes of b bits fill 256 x b / 8 = 32 x b bytes, so 5-bit codes give 160.
    EXPECT_EQ(length, 32 * c.codeBits) << c.value;
    int16_t back[SAMPLE_BLOCK_LENGTH];
    const Result<uint32_t> unpacked = UnpackSampleCoefficients(back, packed, length);
    ASSERT_TRUE(unpacked.Ok()) << c.value;
    EXPECT_EQ(unpacked.value, length);
    for (const int16_t b : back) ASSERT_EQ(b, c.decoded) << c.value;
  }
}

TEST_F(SampleCodecTest, PacksTheConstantToneExample) {
  int16_t constant[SAMPLE_BLOCK_LENGTH];
  std::fill_n(constant, SAMPLE_BLOCK_LENGTH, int16_t(11312));
  int16_t coefficients[SAMPLE_BLOCK_LENGTH];
  ForwardTransformSampleBlock(coefficients, constant);
  EXPECT_EQ(coefficients[0], 999);
  // These small remainders pack as single zero bits, so they cost little and decode to 0.
  for (uint32_t k = 1; k < SAMPLE_BLOCK_LENGTH; ++k) ASSERT_EQ(coefficients[k], -1) << k;

  uint8_t packed[SAMPLE_MAX_PACKED_BLOCK];
  std::fill_n(packed, sizeof packed, uint8_t(0xee));
  // One 15-bit code and 255 one-bit codes make 270 bits, which touch 34 bytes and round up to 36,
  // the next multiple of four.
  EXPECT_EQ(PackSampleCoefficients(packed, coefficients), 36u);  // 270 code bits
  // The 15-bit code of 999 is 7 + 8 x 999 = 7999 = 0x1f3f, stored low byte first.
  EXPECT_EQ(packed[0], 0x3f);
  EXPECT_EQ(packed[1], 0x1f);
  for (uint32_t i = 2; i < 34; ++i) ASSERT_EQ(packed[i], 0) << i;
  EXPECT_EQ(packed[34], 0xee) << "filler is left as it was";
}

TEST_F(SampleCodecTest, UnpackerRefusesABlockThatRunsPastItsInput) {
  uint8_t block[SAMPLE_MAX_PACKED_BLOCK];
  std::fill_n(block, sizeof block, uint8_t(0xff));  // 256 fifteen-bit codes
  int16_t coefficients[SAMPLE_BLOCK_LENGTH];
  // 256 x 15 bits are exactly 480 bytes, so this input just suffices and one byte less must be
  // refused.
  EXPECT_TRUE(UnpackSampleCoefficients(coefficients, block, 480).Ok());
  const Result<uint32_t> cut = UnpackSampleCoefficients(coefficients, block, 479);
  EXPECT_TRUE(cut.Failed());
  EXPECT_EQ(cut.error, ERROR_SAMPLE);
  EXPECT_EQ(UnpackSampleCoefficients(coefficients, nullptr, 0).error, ERROR_SAMPLE);
}

// The amplitude must stay within 32767, or the cast to 16 bits would not keep the value.
std::vector<int16_t> Tone(uint32_t frames, double hz, double amplitude) {
  std::vector<int16_t> mono(frames);
  for (uint32_t i = 0; i < frames; ++i)
    mono[i] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * i / SAMPLE_FRAMES_PER_SECOND)));
  return mono;
}

TEST_F(SampleCodecTest, ToneSurvivesTheRoundTrip) {
  const uint32_t frames = 22050;
  const std::vector<int16_t> mono = Tone(frames, 440.0, 12000.0);
  std::vector<uint8_t> resource(SampleEncodedCapacity(frames));
  const Result<uint32_t> size = EncodeSample(resource.data(), uint32_t(resource.size()), mono.data(), frames);
  ASSERT_TRUE(size.Ok());
  // Rounds up: 22050 frames fill 86 blocks and 34 frames of another, so 87.
  const uint32_t blocks = (frames + 255) / 256;
  ASSERT_EQ(SampleBlockCount(resource.data(), size.value).value, blocks);
  // The buffer is sized for the worst case, so the header has to record the bytes really used.
  EXPECT_EQ(ResourceHeaderView{resource.data()}.TotalSize(), size.value);

  std::vector<uint8_t> decoded(blocks * SAMPLE_DECODED_BLOCK_BYTES);
  ASSERT_TRUE(DecodeSample(decoded.data(), uint32_t(decoded.size()), resource.data(), size.value).Ok());
  double signal = 0, noise = 0;
  // Stops at the last real frame, leaving out the filled-up part of the last block.
  for (uint32_t i = 0; i < frames; ++i) {
    const double d = int16_t(ReadU16(&decoded[4 * i])) - mono[i];
    signal += double(mono[i]) * mono[i];
    noise += d * d;
  }
  const double snr = 10 * std::log10(signal / noise);
  std::printf("sample round trip: 440 Hz tone, signal-to-noise %.1f dB\n", snr);
  // 36 dB means the error carries less than about a four-thousandth of the tone's power.
  EXPECT_GT(snr, 36.0);
}

TEST_F(SampleCodecTest, DecoderRejectsWrongAndDamagedResources) {
  const uint32_t frames = 4 * 256;
  const std::vector<int16_t> mono = Tone(frames, 1000.0, 20000.0);
  std::vector<uint8_t> good(SampleEncodedCapacity(frames));
  const uint32_t size = EncodeSample(good.data(), uint32_t(good.size()), mono.data(), frames).value;
  // Room for one block more than the resource holds.
  std::vector<uint8_t> out(5 * SAMPLE_DECODED_BLOCK_BYTES);
  // Proves that the untouched resource decodes, so each failure below comes from its own change.
  ASSERT_TRUE(DecodeSample(out.data(), uint32_t(out.size()), good.data(), size).Ok());

  // Works on a fresh copy each time, so changes do not add up. With offset and value both 0
  // nothing is written and only the stated size differs.
  const auto decode = [&](uint32_t resourceSize, uint32_t offset = 0, uint32_t value = 0) {
    std::vector<uint8_t> resource = good;
    if (offset || value) WriteU32(resource.data() + offset, value);
    return DecodeSample(out.data(), uint32_t(out.size()), resource.data(), resourceSize);
  };
  const struct {
    const char* name;
    Status status;
  } cases[] = {
      {"version", decode(size, RH_VERSION, 0x20000)},
      {"tag", decode(size, RH_TAG, TAG_PCK)},
      {"header cut", decode(RESOURCE_HEADER_SIZE - 1)},
      {"last block cut", decode(size - 4)},
      {"block count past the data", decode(size, RH_COUNT, 5)},
      {"huge block count", decode(size, RH_COUNT, 0xffffffff)},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.status.Failed()) << c.name;
    EXPECT_EQ(c.status.error, ERROR_SAMPLE) << c.name;
  }
}

// Room for two and a part blocks gives two: the spare 1000 bytes stay untouched, and the shortened
// result still counts as success.
TEST_F(SampleCodecTest, DecodesOnlyWhatTheOutputHolds) {
  std::vector<uint8_t> resource(SampleEncodedCapacity(3 * 256));
  const std::vector<int16_t> mono = Tone(3 * 256, 300.0, 8000.0);
  const uint32_t size = EncodeSample(resource.data(), uint32_t(resource.size()), mono.data(), 3 * 256).value;
  std::vector<uint8_t> out(3 * SAMPLE_DECODED_BLOCK_BYTES, 0xab);
  ASSERT_TRUE(DecodeSample(out.data(), 2 * SAMPLE_DECODED_BLOCK_BYTES + 1000, resource.data(), size).Ok());
  EXPECT_NE(out[2 * SAMPLE_DECODED_BLOCK_BYTES - 2], 0xab);
  for (uint32_t i = 2 * SAMPLE_DECODED_BLOCK_BYTES; i < out.size(); ++i) ASSERT_EQ(out[i], 0xab) << i;
}

// No frames still give one block, and the null source is accepted because there is nothing to read
// from it.
TEST_F(SampleCodecTest, EmptySourceEncodesOneSilentBlock) {
  std::vector<uint8_t> resource(SampleEncodedCapacity(0));
  const Result<uint32_t> size = EncodeSample(resource.data(), uint32_t(resource.size()), nullptr, 0);
  ASSERT_TRUE(size.Ok());
  EXPECT_EQ(size.value, SAMPLE_FIRST_BLOCK_OFFSET + SAMPLE_MIN_PACKED_BLOCK);
  uint8_t out[SAMPLE_DECODED_BLOCK_BYTES];
  ASSERT_TRUE(DecodeSample(out, sizeof out, resource.data(), size.value).Ok());
  for (const uint8_t b : out) ASSERT_EQ(b, 0);
  // The encoder insists on the full SampleEncodedCapacity, so a buffer one byte smaller is
  // refused.
  EXPECT_EQ(EncodeSample(resource.data(), uint32_t(resource.size()) - 1, nullptr, 0).error, ERROR_SAMPLE);
}

}  // namespace
