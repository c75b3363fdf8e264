/*
 * Checks a block codec for movie frames from its colour table up to whole movies. A frame is cut
 * into 4 x 4 blocks; a block is either coded in 8 bytes as a window into one colour ramp, or
 * covered by a skip run that keeps the previous picture. The table tests come first, then the
 * decoder on blocks worked out by hand, then the encoder on single frames. The movie tests draw
 * frames from GeneratedFrames, encode them and decode them in order into one image, since skipped
 * blocks depend on the frame before.
 */
#include "resources/movie_codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "support/arena.h"

namespace {

using Pixels = std::vector<uint32_t>;
using Bytes = std::vector<uint8_t>;

// Opaque grey in the layout alpha, red, green, blue from the top byte down. Grey(8 * i) is entry i
// of ramp 0, which the expected colours below rely on.
constexpr uint32_t Grey(uint32_t level) { return 0xff000000u | level << 16 | level << 8 | level; }

// Writes the low byte first, so the first byte of a coded block carries the low five bits of its
// first dword, where the decoder also finds the skip codes.
void PutDwords(Bytes& out, std::initializer_list<uint32_t> dwords) {
  for (const uint32_t d : dwords)
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(d >> (8 * i)));
}

// Takes width before height, while the codec's own functions take height first. The result is the
// number of frame bytes used, padding included.
Result<uint32_t> Decode(uint32_t width, uint32_t height, Pixels& pixels, const Bytes& frame) {
  return DecodeRampBlockFrame(height, width, pixels.data(), pixels.size(), frame.data(), frame.size());
}

// ---- RampTable ------------------------------------------------------------

TEST(RampTable, ListedRampsHaveTheirOffsets) {
  // The amounts a ramp adds to the grey level of its entries. A ramp number is 32 * saturation +
  // hue, so ramps 0 and 31 both have saturation 0 and are plain grey.
  struct Row {
    uint32_t ramp;
    int32_t r, g, b;
  };
  const Row rows[] = {{0, 0, 0, 0},         {31, 0, 0, 0},         {33, -4, 2, 2},
                      {520, 0, -73, 73},    {992, -164, 82, 82},   {1000, 0, -143, 143},
                      {1008, 166, -83, -83}, {1016, 0, 144, -144}};
  auto clamp = [](int32_t v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
  for (const Row& row : rows) {
    for (uint32_t i = 0; i < RAMP_LENGTH; ++i) {
      // For ramp 520 and entry 5 the level is 40: red stays 40, green 40 - 73 clamps to 0 and blue
      // is 113, giving 0xff280071.
      const int32_t level = int32_t(8 * i);
      const uint32_t expected = 0xff000000u | clamp(level + row.r) << 16 | clamp(level + row.g) << 8 |
                                clamp(level + row.b);
      ASSERT_EQ(RampTable[row.ramp * RAMP_LENGTH + i], expected) << "ramp " << row.ramp << " entry " << i;
    }
  }
}

TEST(RampTable, EveryUnclampedEntryHasItsOwnBrightness) {
  // The offsets of a ramp sum to 0, so entry i has brightness i unless a channel clamps.
  uint32_t checked = 0;
  for (uint32_t ramp = 0; ramp < RAMP_COUNT; ++ramp) {
    const uint32_t* entries = &RampTable[ramp * RAMP_LENGTH];
    for (uint32_t i = 0; i < RAMP_LENGTH; ++i) {
      const uint32_t c = entries[i];
      ASSERT_EQ(c >> 24, 0xffu);
      const uint32_t channels[3] = {(c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff};
      bool clamped = false;
      // A channel of exactly 0 or 255 counts as clamped even when it hit that value by itself.
      // This leaves out a few good entries, such as black in ramp 0, but lets no clamped one
      // through.
      for (const uint32_t v : channels) clamped |= v == 0 || v == 255;
      if (clamped) continue;
      ++checked;
      ASSERT_EQ(RgbBrightness(c), i) << "ramp " << ramp << " entry " << i;
    }
  }
  // Keeps the test from passing because nearly all of the 32768 entries were left out as clamped.
  EXPECT_GT(checked, 10000u);
}

TEST(RampTable, RampOfAColourFollowsItsHueAndSaturation) {
  EXPECT_EQ(RgbToRampIndex(Grey(0)), 0u);
  EXPECT_EQ(RgbToRampIndex(Grey(200)), 0u);
  // A ramp's hue direction lies on the lower edge of its hue sector and the
  // length rounds down, so its own colours map back to it or one hue or one
  // saturation step below. Entry 16 of a ramp of saturation 16 never clamps.
  for (uint32_t hue = 0; hue < 32; ++hue) {
    const uint32_t ramp = 16 * 32 + hue;
    // The returned index is the ramp number times 32, which is the table position of the ramp's
    // entry 0, so a caller can add an entry number to it directly.
    const uint32_t index = RgbToRampIndex(RampTable[ramp * RAMP_LENGTH + 16]);
    ASSERT_EQ(index & 31, 0u) << "given shifted left by 5";
    const uint32_t found = index >> 5;
    // Adding 31 and masking steps one hue down and wraps, so hue 0 may come back as 31.
    EXPECT_TRUE((found & 31) == hue || (found & 31) == ((hue + 31) & 31)) << "ramp " << ramp << " found " << found;
    EXPECT_TRUE((found >> 5) == 16 || (found >> 5) == 15) << "ramp " << ramp << " found " << found;
  }
}

// ---- Decoder: hand-worked blocks ------------------------------------------

TEST(RampBlockDecoder, CodedBlocksTakeTheirRampWindow) {
  struct Case {
    const char* name;
    uint32_t d0, d1;
    std::function<uint32_t(uint32_t)> pixel;  // expected colour of pixel p
  };
  // In d0, bits 0 to 4 hold the window start w and the 27 bits above hold the 3-bit indexes of
  // pixels 0 to 8. In d1, bits 0 to 20 hold pixels 9 to 15, bits 21 to 30 the ramp, and bit 31
  // selects step 2. A pixel takes ramp entry w + step * index, so 0x4116db6d with its top bits
  // 0x208 names ramp 520.
  const Case cases[] = {
      // w = 3, step 1, grey ramp 0, pixel p has index p mod 8.
      {"step 1", 0x1f58d103, 0x001f58d1, [](uint32_t p) { return Grey(8 * (3 + p % 8)); }},
      // w = 16, step 2: entries 16, 18, ..., 30.
      {"step 2", 0x1f58d110, 0x801f58d1, [](uint32_t p) { return Grey(8 * (16 + 2 * (p % 8))); }},
      // ramp 520 (offsets 0, -73, 73), w = 0, every index 5: entry 5.
      {"ramp 520", 0xb6db6da0, 0x4116db6d, [](uint32_t) { return 0xff280071u; }},
      // ramp 1023, step 2, w = 17, index 7: entry 31, the last of the table.
      {"table end", 0xfffffff1, 0xffffffff, [](uint32_t) { return RampTable[RAMP_TABLE_ENTRIES - 1]; }},
  };
  for (const Case& c : cases) {
    Bytes frame;
    PutDwords(frame, {c.d0, c.d1});
    Pixels pixels(16, 0);
    const Result<uint32_t> used = Decode(4, 4, pixels, frame);
    ASSERT_TRUE(used.Ok()) << c.name;
    EXPECT_EQ(used.value, 8u) << c.name;
    for (uint32_t p = 0; p < 16; ++p) EXPECT_EQ(pixels[p], c.pixel(p)) << c.name << " pixel " << p;
  }
}

TEST(RampBlockDecoder, PixelsAreRowByRowWithinTheBlockAndBlocksLeftToRight) {
  // 8 x 8: block 0 all entry 1, block 1 the "step 1" block above, blocks 2 and 3 entry 2.
  Bytes frame;
  // The pair 1, 0 is a whole block: w = 1, ramp 0, step 1 and all indexes 0, so its pixels are
  // Grey(8). The pair 2, 0 gives Grey(16) in the same way.
  PutDwords(frame, {1, 0, 0x1f58d103, 0x001f58d1, 2, 0, 2, 0});
  Pixels pixels(64, 0);
  ASSERT_TRUE(Decode(8, 8, pixels, frame).Ok());
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 8; ++x) {
      // In block 1 the pixel number is 4 * y + (x - 4): the indexes run along the rows of the
      // block, not of the image.
      const uint32_t expected = y >= 4 ? Grey(16) : x < 4 ? Grey(8) : Grey(8 * (3 + (y * 4 + x - 4) % 8));
      EXPECT_EQ(pixels[y * 8 + x], expected) << x << ", " << y;
    }
  }
}

TEST(RampBlockDecoder, OneSkipRunOverTheWholeFrameKeepsItAndIsEightBytes) {
  Pixels pixels(16 * 8);
  // Each pixel gets a value of its own, so a write to a pixel or a move of pixels would show in
  // the comparison.
  for (uint32_t i = 0; i < pixels.size(); ++i) pixels[i] = 0x12345678u + i;
  const Pixels before = pixels;
  // The top three bits of a one-byte skip hold the run length minus 1, so 7 means 8 blocks, all of
  // a 16 x 8 frame. The code is one byte, but a frame's data is filled up with zeros to a multiple
  // of 8.
  const Bytes frame = {uint8_t((7 << 5) | RAMP_SKIP_BYTE), 0, 0, 0, 0, 0, 0, 0};  // 8 blocks
  const Result<uint32_t> used = Decode(16, 8, pixels, frame);
  ASSERT_TRUE(used.Ok());
  EXPECT_EQ(used.value, 8u);
  EXPECT_EQ(pixels, before);
}

// Appends skip runs of `blocks` blocks as one-byte codes.
void PutShortSkips(Bytes& frame, uint32_t blocks) {
  for (; blocks > 0;) {
    // A one-byte code covers 1 to 8 blocks, so 20 blocks become runs of 8, 8 and 4. For 0 blocks
    // nothing is appended, as the code has no value for an empty run.
    const uint32_t n = blocks < 8 ? blocks : 8;
    frame.push_back(uint8_t(((n - 1) << 5) | RAMP_SKIP_BYTE));
    blocks -= n;
  }
}

TEST(RampBlockDecoder, SkipRunsOfEveryWidthMayCrossBlockRows) {
  // A coded block at `first`, the run, a coded block right after it; the run
  // starts in the first block row and ends in a later one.
  struct Case {
    const char* name;
    uint32_t width, height, first;
    Bytes skip;
    uint32_t run;
  };
  // A word code adds 9 to its 11-bit value: 0 gives 9, and 2047, with the top three bits of the
  // first byte and the whole second byte set, gives 2056. A dword code continues at 2057. The last
  // case shows that low bits of 31 also select the dword form, here with the value 3.
  const Case cases[] = {
      {"byte run of 3", 16, 8, 2, {uint8_t((2 << 5) | RAMP_SKIP_BYTE)}, 3},
      {"word run of 9", 256, 36, 63, {uint8_t(RAMP_SKIP_WORD), 0}, 9},
      {"word run of 2056", 256, 144, 63, {uint8_t(0xe0 | RAMP_SKIP_WORD), 0xff}, 2056},
      {"dword run of 2057", 256, 144, 63, {uint8_t(RAMP_SKIP_DWORD), 0, 0, 0}, 2057},
      {"dword run, code 31", 256, 144, 63, {uint8_t((3 << 5) | 31), 0, 0, 0}, 2057 + 3},
  };
  for (const Case& c : cases) {
    const uint32_t blocksPerRow = c.width / 4;
    const uint32_t blocks = blocksPerRow * (c.height / 4);
    // In the first case, block 2 is coded, 3 to 5 are skipped and block 6 is coded. The run
    // crosses from the first block row into the second, as a row has 4 blocks.
    const uint32_t after = c.first + 1 + c.run;
    ASSERT_LT(after, blocks) << c.name;
    Bytes frame;
    PutShortSkips(frame, c.first);
    PutDwords(frame, {1, 0});  // every pixel entry 1 of the grey ramp
    frame.insert(frame.end(), c.skip.begin(), c.skip.end());
    PutDwords(frame, {2, 0});  // entry 2
    // The codes must account for all blocks of the frame, so the rest is filled with skips.
    PutShortSkips(frame, blocks - after - 1);
    while (frame.size() % 8) frame.push_back(0);

    Pixels pixels(size_t(c.width) * c.height, 0);
    const Result<uint32_t> used = Decode(c.width, c.height, pixels, frame);
    ASSERT_TRUE(used.Ok()) << c.name;
    EXPECT_EQ(used.value, frame.size()) << c.name;
    auto blockColour = [&](uint32_t b) {
      // Looks at the last pixel of a block, in its fourth row and column, which the decoder
      // reaches only by stepping correctly through the rows of the block.
      return pixels[size_t(b / blocksPerRow) * 4 * c.width + (b % blocksPerRow) * 4 + 3 * c.width + 3];
    };
    EXPECT_EQ(blockColour(c.first), Grey(8)) << c.name;
    // Ramp colours have alpha 0xff, so a 0 proves that nothing was written there.
    for (uint32_t b = c.first + 1; b < after; ++b) ASSERT_EQ(blockColour(b), 0u) << c.name << " block " << b;
    EXPECT_EQ(blockColour(after), Grey(16)) << c.name;
  }
}

// ---- Decoder: damage --------------------------------------------------------

TEST(RampBlockDecoder, EveryTruncationOfAFrameFails) {
  // 8 x 8: coded block, skip 2 blocks, coded block, padding.
  Bytes frame;
  PutDwords(frame, {0x1f58d103, 0x001f58d1});
  frame.push_back(uint8_t((1 << 5) | RAMP_SKIP_BYTE));
  PutDwords(frame, {0x1f58d110, 0x801f58d1});
  while (frame.size() % 8) frame.push_back(0);
  Pixels pixels(64, 0);
  const Result<uint32_t> whole = Decode(8, 8, pixels, frame);
  ASSERT_TRUE(whole.Ok());
  EXPECT_EQ(whole.value, 24u);
  // The codes take 8 + 1 + 8 = 17 bytes and padding makes 24. Sizes 17 to 23 hold all the codes
  // but lack part of the padding, and they have to fail as well.
  for (size_t size = 0; size < frame.size(); ++size) {
    const Bytes cut(frame.begin(), frame.begin() + long(size));
    const Result<uint32_t> used = Decode(8, 8, pixels, cut);
    ASSERT_TRUE(used.Failed()) << "size " << size;
    EXPECT_EQ(used.error, ERROR_MOVIE);
  }
  EXPECT_EQ(DecodeRampBlockFrame(8, 8, pixels.data(), pixels.size(), nullptr, 100).error, ERROR_MOVIE);
}

TEST(RampBlockDecoder, BadSizesAndWindowsPastTheTableFail) {
  Bytes frame;
  // The window reaches 24 + 2 * 7 = 38, past the 32 entries of a ramp. In the last ramp that is
  // also past the end of the table.
  PutDwords(frame, {0xfffffff8, 0xffffffff});  // ramp 1023, step 2, w = 24, index 7: entry 38 of the ramp
  Pixels pixels(64, 0);
  EXPECT_EQ(Decode(4, 4, pixels, frame).error, ERROR_MOVIE);
  EXPECT_EQ(pixels, Pixels(64, 0)) << "a rejected block writes nothing";
  const Bytes skip = {RAMP_SKIP_BYTE, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    uint32_t width, height;
    size_t capacity;
  };
  // Sides must be non-zero multiples of 4, and 8 x 8 needs 64 pixels, one more than the 63
  // offered. In the last case the pixel count is 2 to the power 60, which is 0 in 32 bits, so the
  // product has to be checked in a wider type.
  for (const Case& c : {Case{6, 4, 64}, Case{4, 6, 64}, Case{0, 4, 64}, Case{4, 0, 64}, Case{8, 8, 63},
                        Case{0x40000000, 0x40000000, 64}}) {
    const Result<uint32_t> used = DecodeRampBlockFrame(c.height, c.width, pixels.data(), c.capacity,
                                                       skip.data(), skip.size());
    EXPECT_TRUE(used.Failed() && used.error == ERROR_MOVIE) << c.width << " x " << c.height;
  }
}

// ---- Encoder ----------------------------------------------------------------

RampBlockCode EncodeOneBlock(const Pixels& block) {
  // A 4 x 4 frame is one block, and this encoder has no reference to skip against, so the output
  // is exactly one 8-byte code.
  Bytes out(8);
  EXPECT_TRUE(EncodeRampBlocks(4, 4, out.data(), out.size(), block.data(), block.size()).Ok());
  return {ReadU32(out.data()), ReadU32(out.data() + 4)};
}

TEST(RampBlockEncoder, SpreadOfTwelveLevelsSwitchesToStepTwo) {
  // Grey 8 i has brightness i. Spread 11 (levels 10..21): step 1, w = (10 + 21 - 8) >> 1 = 11.
  Pixels block(16, Grey(8 * 10));
  block[15] = Grey(8 * 21);
  RampBlockCode code = EncodeOneBlock(block);
  EXPECT_EQ(code.d1 >> 31, 0u);
  EXPECT_EQ(code.d0 & 31, 11u);
  EXPECT_EQ((code.d1 >> 21) & 1023, 0u) << "a grey block takes the grey ramp";
  // Spread 12 (levels 10..22): step 2, w = ((10 + 22 - 8) >> 1) - 4 = 8.
  block[15] = Grey(8 * 22);
  code = EncodeOneBlock(block);
  EXPECT_EQ(code.d1 >> 31, 1u);
  EXPECT_EQ(code.d0 & 31, 8u);
  // With w = 8 and step 2 the window holds entries 8, 10, up to 22. Level 22 is its last entry,
  // index 7, and level 10 is index 1, so both ends of the spread are reached exactly.
  EXPECT_EQ(uint32_t(code.d1 >> 18) & 7, (22u - 8) >> 1) << "pixel 15 index";
  EXPECT_EQ((code.d0 >> 5) & 7, (10u - 8) >> 1) << "pixel 0 index";
}

TEST(RampBlockEncoder, AltCodesOnlyChangedBlocksAndUpdatesTheReference) {
  // 16 x 4: four blocks; change block 2 in a top bit and block 3 only below the change mask.
  Pixels reference(64, Grey(64));
  Pixels frame = reference;
  for (uint32_t y = 0; y < 4; ++y) {
    // Column 8 belongs to block 2 and column 12 to block 3. Going from 0x40 to 0x80 changes high
    // bits of each channel; going from 0x40 to 0x4f changes only the low four bits, which the
    // comparison leaves out.
    frame[y * 16 + 8] = Grey(128);
    frame[y * 16 + 12] = Grey(64 + 15);
  }
  // Filled with a value other than 0, so the padding check below proves that the encoder writes
  // the zeros itself.
  Bytes out(64, 0xee);
  const Result<uint32_t> written =
      EncodeRampBlocksAlt(4, 16, out.data(), out.size(), reference.data(), frame.data(), frame.size());
  ASSERT_TRUE(written.Ok());
  ASSERT_EQ(written.value, 16u);  // skip 2, coded block, skip 1, padding
  EXPECT_EQ(out[0], uint8_t((1 << 5) | RAMP_SKIP_BYTE));
  EXPECT_EQ(out[9], uint8_t(RAMP_SKIP_BYTE));
  for (size_t i = 10; i < 16; ++i) EXPECT_EQ(out[i], 0) << "padding " << i;
  // The reference takes the source colour, not the decoded one. Block 2 has levels 8 to 16, so w =
  // 8 and step 1 reach entry 15 at most and the player shows Grey(120) there. Comparing source
  // with source keeps an unchanged picture from being coded again.
  EXPECT_EQ(reference[8], Grey(128));
  EXPECT_EQ(reference[12], Grey(64)) << "an unchanged block keeps the reference";
  // The reference now matches: a second pass is one skip run.
  const Result<uint32_t> again =
      EncodeRampBlocksAlt(4, 16, out.data(), out.size(), reference.data(), frame.data(), frame.size());
  ASSERT_TRUE(again.Ok());
  EXPECT_EQ(again.value, 8u);
  // All four blocks are skipped now, block 3 included: it still differs from the reference, but
  // only in the ignored bits.
  EXPECT_EQ(out[0], uint8_t((3 << 5) | RAMP_SKIP_BYTE));
}

TEST(RampBlockEncoder, LongRunsTakeWordAndDwordCodes) {
  struct Case {
    uint32_t width, height;
    uint32_t firstByte, bytes;
  };
  // Unchanged frames of 9, 2056, 2057 and 3000 blocks.
  for (const Case& c : {Case{36, 4, RAMP_SKIP_WORD, 2}, Case{4 * 8, 4 * 257, 0xe0 | RAMP_SKIP_WORD, 2},
                        Case{4 * 11, 4 * 187, RAMP_SKIP_DWORD, 4}, Case{4 * 30, 4 * 100, ((3000 - 2057) & 7) << 5 | RAMP_SKIP_DWORD, 4}}) {
    Pixels frame(size_t(c.width) * c.height, Grey(0));
    Pixels reference = frame;
    Bytes out(16, 0xee);
    const Result<uint32_t> written =
        EncodeRampBlocksAlt(c.height, c.width, out.data(), out.size(), reference.data(), frame.data(), frame.size());
    ASSERT_TRUE(written.Ok());
    EXPECT_EQ(written.value, 8u);
    // The top three bits of the first byte hold the lowest bits of the run value. For 3000 blocks
    // the value is 3000 - 2057 = 943, whose low three bits are 7.
    EXPECT_EQ(out[0], c.firstByte) << c.width << " x " << c.height;
    // The image starts with a value that is no ramp colour. It must come back untouched, which
    // shows that the decoder reads the run as long as the whole frame.
    Pixels decoded(frame.size(), 7);
    const Bytes data(out.begin(), out.begin() + 8);
    ASSERT_TRUE(Decode(c.width, c.height, decoded, data).Ok());
    EXPECT_EQ(decoded, Pixels(frame.size(), 7));
  }
}

TEST(RampBlockEncoder, OutputTooSmallFails) {
  Pixels frame(64, Grey(8));
  Pixels reference(64, Grey(200));
  Bytes out(16);
  // Four coded blocks need 32 bytes, so 31 is one too few.
  EXPECT_EQ(EncodeRampBlocks(8, 8, out.data(), 31, frame.data(), frame.size()).error, ERROR_MOVIE);
  // Grey 200 and 8 differ in their high bits, so all four blocks are coded and 16 bytes hold only
  // two of them.
  EXPECT_EQ(EncodeRampBlocksAlt(8, 8, out.data(), 16, reference.data(), frame.data(), frame.size()).error,
            ERROR_MOVIE);
  // Here the output size is enough but the frame is one pixel short of 64.
  EXPECT_EQ(EncodeRampBlocks(8, 8, out.data(), 64, frame.data(), 63).error, ERROR_MOVIE);
}

// ---- Movie writer and round trips -------------------------------------------


using ColourRule = std::function<uint32_t(uint32_t frame, uint32_t x, uint32_t y)>;

// A frame source over generated frames, each handed out as a "gfx" image.
class GeneratedFrames {
 public:
  GeneratedFrames(uint32_t width, uint32_t height, uint32_t count, ColourRule colour)
      : width_(width), height_(height), count_(count), colour_(std::move(colour)) {}

  // The source keeps a pointer to this object, so the object must stay in place and outlive the
  // encoding call.
  MovieFrameSource Source() { return {this, &Next, &Release}; }
  // Computes a frame afresh from the colour rule without touching the position of the source, so
  // tests can use it for the expected pixels after encoding.
  Pixels Frame(uint32_t index) const {
    Pixels pixels(size_t(width_) * height_);
    for (uint32_t y = 0; y < height_; ++y)
      for (uint32_t x = 0; x < width_; ++x) pixels[size_t(y) * width_ + x] = colour_(index, x, y);
    return pixels;
  }
  // Images handed out and not yet released; 0 after an encoding call means that it gave back what
  // it took.
  size_t Outstanding() const { return images_.size(); }
  uint32_t failAt = UINT32_MAX;     // the source fails with 0x12 at this frame
  uint32_t wrongSizeAt = UINT32_MAX;  // this frame is one block row short

 private:
  // The failure is tested before the end, and neither of them moves the position on, so asking
  // again gives the same answer. An image stays owned by images_ until Release removes it.
  static Result<MovieFrameImage> Next(void* context) {
    auto* self = static_cast<GeneratedFrames*>(context);
    if (self->next_ == self->failAt) return Failure(0x12);
    if (self->next_ == self->count_) return Failure(MOVIE_SOURCE_END);
    const uint32_t height = self->next_ == self->wrongSizeAt ? self->height_ - 4 : self->height_;
    const Pixels pixels = self->Frame(self->next_++);
    // The layout is a 0x200-byte header, one table entry of 0x20 bytes and then the pixels at
    // 0x220, 4 bytes each.
    auto image = std::make_unique<Bytes>(0x220 + size_t(self->width_) * height * 4, 0);
    uint8_t* b = image->data();
    WriteU32(b + RH_TAG, TAG_GFX);
    WriteU32(b + RH_TOTAL_SIZE, uint32_t(image->size()));
    WriteU32(b + RH_COUNT, 1);
    WriteU32(b + RH_TABLE_OFFSET, 0x200);
    const uint32_t entry[8] = {self->width_, height, 0xffffffff, 0x220, 0, 0, self->width_, height};
    for (int i = 0; i < 8; ++i) WriteU32(b + 0x200 + 4 * i, entry[i]);
    // The length comes from the image, not from the pixel vector: a short frame copies only the
    // rows that it has room for.
    std::memcpy(b + 0x220, pixels.data(), image->size() - 0x220);
    const MovieFrameImage handed{b, image->size()};
    // Moving the pointer into the list leaves the pixel buffer where it is, so the address handed
    // out stays valid while the list grows.
    self->images_.push_back(std::move(image));
    return handed;
  }
  // Finds the image by its address. An address not in the list is reported as a test failure,
  // which catches a second release as well as a foreign pointer.
  static void Release(void* context, MovieFrameImage image) {
    auto& images = static_cast<GeneratedFrames*>(context)->images_;
    for (auto it = images.begin(); it != images.end(); ++it)
      if ((*it)->data() == image.bytes) {
        images.erase(it);
        return;
      }
    ADD_FAILURE() << "released an image twice or one never handed out";
  }

  uint32_t width_, height_, count_, next_ = 0;
  ColourRule colour_;
  std::vector<std::unique_ptr<Bytes>> images_;
};

class MovieWriterTest : public test_support::ArenaTest {
 protected:
  // Writes the movie and decodes every frame of it, checking the stored layout.
  std::vector<Pixels> RoundTrip(GeneratedFrames& frames, uint32_t width, uint32_t height, uint32_t count) {
    // Room for the worst case, in which all blocks of all frames are coded at 8 bytes each.
    Bytes movie(RESOURCE_HEADER_SIZE + size_t(count) * (width / 4) * (height / 4) * 8);
    const Result<uint32_t> size = EncodeMovieFrame(height, width, movie.data(), movie.size(), frames.Source());
    EXPECT_TRUE(size.Ok());
    // Checked before the early return, so it also covers an encoding that failed.
    EXPECT_EQ(frames.Outstanding(), 0u);
    if (size.Failed()) return {};
    const Result<MovieHeaderFields> header = ReadMovieHeader(movie.data(), size.value);
    EXPECT_TRUE(header.Ok());
    EXPECT_EQ(ReadU32(movie.data() + RH_TOTAL_SIZE), size.value);
    EXPECT_EQ(header.value.width, width);
    EXPECT_EQ(header.value.height, height);
    EXPECT_EQ(header.value.frameCount, count);
    EXPECT_EQ(header.value.frameRate, MOVIE_FRAME_RATE);
    EXPECT_EQ(MovieTrackCount(header.value), 0u);
    EXPECT_EQ(header.value.frameDataSize, size.value - RESOURCE_HEADER_SIZE);

    std::vector<Pixels> decoded;
    // One image is kept over all frames because a skipped block shows what the earlier frames left
    // there. Clearing it for each frame would lose those blocks.
    Pixels image(size_t(width) * height, 0);
    size_t at = FLM_FRAME_DATA;
    for (uint32_t f = 0; f < count; ++f) {
      const Result<uint32_t> used = DecodeRampBlockFrame(height, width, image.data(), image.size(),
                                                         movie.data() + at, size.value - at);
      EXPECT_TRUE(used.Ok()) << "frame " << f;
      if (used.Failed()) return {};
      EXPECT_LE(used.value, MOVIE_MAX_FRAME_BYTES);
      // Frames have no table of offsets here: the bytes used by one frame give the start of the
      // next, so a wrong count would spoil all that follow.
      at += used.value;
      decoded.push_back(image);
    }
    // The last frame must end exactly at the movie's size, with no bytes left over.
    EXPECT_EQ(at, size.value);
    return decoded;
  }
};

TEST_F(MovieWriterTest, GreyStepOneBlocksComeBackExactly) {
  // Grey levels that are multiples of 16 (ramp 0 entries 2k, brightness 2k), at
  // most 6 brightness levels apart within a block, and a square moving by whole
  // blocks: the codec keeps such frames exactly.
  constexpr uint32_t W = 64, H = 48, N = 12;
  GeneratedFrames frames(W, H, N, [](uint32_t f, uint32_t x, uint32_t y) {
    // Inside a block the base is constant and (x + 3 * y) % 4 adds 0 to 3, so the levels span 3 *
    // 16, or 6 brightness steps. With lowest brightness b the formula gives w = b - 1, or 0 when b
    // is 0. The four levels then land on entries of a step 1 window, and nothing is rounded.
    uint32_t base = ((x / 4) * 3 + (y / 4)) % 10;
    // The square moves right by 4 pixels a frame and down by 4 in every second frame: its top is 8
    // for frames 0 and 1, then 12 for 2 and 3. Its edges stay on block borders; otherwise one
    // block could mix two bases and exceed the span.
    const uint32_t sx = 4 * f, sy = 8 + 2 * (f & ~1u);
    if (x >= sx && x < sx + 16 && y >= sy && y < sy + 12) base = 12 - base % 3;
    return Grey(16 * (base + (x + 3 * y) % 4) > 248 ? 240 : 16 * (base + (x + 3 * y) % 4));
  });
  const std::vector<Pixels> decoded = RoundTrip(frames, W, H, N);
  ASSERT_EQ(decoded.size(), N);
  for (uint32_t f = 0; f < N; ++f) EXPECT_EQ(decoded[f], frames.Frame(f)) << "frame " << f;
}

TEST_F(MovieWriterTest, ColourFramesComeBackWithinTheStatedError) {
  // Smooth colour gradients with a moving bright disc: lossy (one ramp per block,
  // eight brightness steps, changes below the mask skipped).
  constexpr uint32_t W = 160, H = 120, N = 16;
  GeneratedFrames frames(W, H, N, [](uint32_t f, uint32_t x, uint32_t y) {
    // Over 16 frames blue rises from 40 to 220 without wrapping, so the background drifts by 12 a
    // frame, less than the 16 at which a change is sure to touch the high bits.
    uint32_t r = x * 255 / (W - 1), g = y * 255 / (H - 1), b = (f * 12 + 40) & 255;
    const int32_t dx = int32_t(x) - int32_t(20 + 8 * f), dy = int32_t(y) - 60;
    if (dx * dx + dy * dy < 200) r = g = b = 230;
    return 0xff000000u | r << 16 | g << 8 | b;
  });
  const std::vector<Pixels> decoded = RoundTrip(frames, W, H, N);
  ASSERT_EQ(decoded.size(), N);
  uint64_t total = 0, samples = 0;
  uint32_t worst = 0;
  for (uint32_t f = 0; f < N; ++f) {
    const Pixels source = frames.Frame(f);
    for (size_t p = 0; p < source.size(); ++p) {
      for (int shift = 0; shift <= 16; shift += 8) {
        // The channels are made signed before the subtraction, since an unsigned difference would
        // wrap when the decoded value is the larger one.
        const uint32_t e = uint32_t(std::abs(int32_t((source[p] >> shift) & 0xff) - int32_t((decoded[f][p] >> shift) & 0xff)));
        total += e;
        worst = e > worst ? e : worst;
        ++samples;
      }
      // The image starts with alpha 0, so this also shows that the first frame has coded all of
      // its blocks.
      ASSERT_EQ(decoded[f][p] >> 24, 0xffu);
    }
  }
  const double mean = double(total) / double(samples);
  std::printf("movie codec colour error: mean %.2f, worst %u per channel (0..255)\n", mean, worst);
  // Only the mean has a limit. The worst single error is printed but not checked, as sharp edges
  // such as the rim of the disc can differ far more.
  EXPECT_LT(mean, 8.0) << "mean error per channel";
}

TEST_F(MovieWriterTest, FailuresReleaseEveryImage) {
  // The grey moves by 16 or more from one frame to the next, so all blocks change and each frame
  // is coded at full size.
  auto flat = [](uint32_t f, uint32_t, uint32_t) { return Grey(16 * (f % 8)); };
  Bytes movie(0x40000);
  {
    // 160 x 120 blocks at 8 bytes make 153600 bytes for one frame.
    GeneratedFrames frames(640, 480, 4, flat);  // a whole coded frame would exceed the player's limit
    EXPECT_EQ(EncodeMovieFrame(480, 640, movie.data(), movie.size(), frames.Source()).error, ERROR_MOVIE);
  }
  {
    // 160 x 96 blocks at 8 bytes make 122880 bytes. The limit itself is allowed, and the two
    // frames with the header still fit into the movie buffer.
    GeneratedFrames frames(640, 384, 2, flat);  // exactly at the limit
    const Result<uint32_t> size = EncodeMovieFrame(384, 640, movie.data(), movie.size(), frames.Source());
    ASSERT_TRUE(size.Ok());
    EXPECT_EQ(size.value, RESOURCE_HEADER_SIZE + MOVIE_MAX_FRAME_BYTES + MOVIE_MAX_FRAME_BYTES);
  }
  {
    GeneratedFrames frames(32, 32, 10, flat);
    // Three images have been handed out by then. The source's own error code must come back
    // unchanged, not replaced by ERROR_MOVIE.
    frames.failAt = 3;
    EXPECT_EQ(EncodeMovieFrame(32, 32, movie.data(), movie.size(), frames.Source()).error, 0x12u);
    EXPECT_EQ(frames.Outstanding(), 0u);
  }
  {
    GeneratedFrames frames(32, 32, 10, flat);
    // Image 2 has 28 rows instead of 32. It is refused after it was handed out, so it has to be
    // released on the error path too.
    frames.wrongSizeAt = 2;
    EXPECT_EQ(EncodeMovieFrame(32, 32, movie.data(), movie.size(), frames.Source()).error, ERROR_MOVIE);
    EXPECT_EQ(frames.Outstanding(), 0u);
  }
  {
    GeneratedFrames frames(32, 32, 10, flat);
    // Room for the header, the first frame of 64 blocks at 8 bytes, and 100 bytes more: the second
    // frame is the one that doesn't fit.
    EXPECT_EQ(EncodeMovieFrame(32, 32, movie.data(), 0x200 + 0x200 + 100, frames.Source()).error, ERROR_MOVIE);
    EXPECT_EQ(frames.Outstanding(), 0u);
  }
  {
    // A source that ends before its first frame makes no movie and gives an error.
    GeneratedFrames frames(32, 32, 0, flat);
    EXPECT_EQ(EncodeMovieFrame(32, 32, movie.data(), movie.size(), frames.Source()).error, ERROR_MOVIE);
  }
  // The side of 30 is no multiple of 4. The temporary source object lives until the whole
  // expression ends, so the pointer inside its Source stays valid during the call.
  EXPECT_EQ(EncodeMovieFrame(32, 30, movie.data(), movie.size(), GeneratedFrames(32, 30, 1, flat).Source()).error,
            ERROR_MOVIE);
}

TEST_F(MovieWriterTest, DamagedHeadersFail) {
  GeneratedFrames frames(16, 16, 2, [](uint32_t f, uint32_t x, uint32_t) { return Grey((x * 16 + f * 32) & 255); });
  Bytes movie(0x1000);
  const Result<uint32_t> size = EncodeMovieFrame(16, 16, movie.data(), movie.size(), frames.Source());
  ASSERT_TRUE(size.Ok());
  // Cut to the real length, so that the sizes in the header and the size passed in agree before a
  // field is damaged.
  movie.resize(size.value);
  ASSERT_TRUE(ReadMovieHeader(movie.data(), movie.size()).Ok());

  struct Case {
    const char* name;
    uint32_t offset, value;
  };
  // Adding the 512-byte header to 0xfffffe00 gives 0 in 32 bits, so the size test must not wrap.
  // The huge image has the same trap: 0x8000 x 0x8000 pixels at 4 bytes are 2 to the power 32,
  // again 0 in 32 bits, although both sides are proper multiples of 4.
  const Case cases[] = {
      {"tag", RH_TAG, TAG_GFX},          {"version", RH_VERSION, 0x20000},
      {"width", FLM_WIDTH, 18},          {"height", FLM_HEIGHT, 0},
      {"frame rate", FLM_FRAME_RATE, 0}, {"frame data size", FLM_FRAME_DATA_SIZE, 0xfffffe00},
      {"huge image", FLM_WIDTH, 0x8000},
  };
  for (const Case& c : cases) {
    Bytes damaged = movie;
    WriteU32(damaged.data() + c.offset, c.value);
    // Both sides have to be large for the product to overflow, so this case changes a second
    // field.
    if (c.offset == FLM_WIDTH && c.value == 0x8000) WriteU32(damaged.data() + FLM_HEIGHT, 0x8000);
    const Result<MovieHeaderFields> header = ReadMovieHeader(damaged.data(), damaged.size());
    EXPECT_TRUE(header.Failed() && header.error == ERROR_MOVIE) << c.name;
  }
  EXPECT_EQ(ReadMovieHeader(movie.data(), RESOURCE_HEADER_SIZE - 1).error, ERROR_MOVIE);
  EXPECT_EQ(ReadMovieHeader(nullptr, 4096).error, ERROR_MOVIE);

  // Track sizes: only counts 1 to 14 are tracks, and their sum must fit.
  Bytes tracks = movie;
  WriteU32(tracks.data() + FLM_TRACK_COUNT, 15);
  WriteU32(tracks.data() + FLM_TRACK_SIZES, 0xffffffff);
  Result<MovieHeaderFields> header = ReadMovieHeader(tracks.data(), tracks.size());
  ASSERT_TRUE(header.Ok()) << "15 tracks mean no sound, not damage";
  EXPECT_EQ(MovieTrackCount(header.value), 0u);
  // The first size is still 0xffffffff from the step before. With a count of 3 it now takes part
  // in the sum, so the same bytes that were ignored are refused.
  WriteU32(tracks.data() + FLM_TRACK_COUNT, 3);
  EXPECT_EQ(ReadMovieHeader(tracks.data(), tracks.size()).error, ERROR_MOVIE);
  WriteU32(tracks.data() + FLM_TRACK_SIZES + 0, 100);
  WriteU32(tracks.data() + FLM_TRACK_SIZES + 4, 200);
  WriteU32(tracks.data() + FLM_TRACK_SIZES + 8, 300);
  header = ReadMovieHeader(tracks.data(), tracks.size());
  ASSERT_TRUE(header.Ok());
  EXPECT_EQ(MovieTrackCount(header.value), 3u);
  // Tracks follow the frame data, and each starts where the one before it ends: track 2 lies
  // behind the 100 and 200 bytes of tracks 0 and 1. The buffer itself ends with the frame data, so
  // the header can be read without the track bytes being present.
  EXPECT_EQ(MovieTrackOffset(header.value, 0), size.value);
  EXPECT_EQ(MovieTrackOffset(header.value, 2), size.value + 300);
}

}  // namespace
