/*
 * Turns 32-bit frames into streams of 4 x 4 block codes and back, and reads and writes the movie
 * header around them. Encoder and decoder meet in RampTable: the encoder picks a ramp from a
 * block's mean colour and a window from its brightness range, and the decoder looks each pixel up
 * there. A skip run leaves the pixel buffer alone, so frames must be decoded in order into the
 * same buffer. EncodeMovieFrame codes the first frame whole, then each later one against a
 * reference copy, and fills in the header's counts last. MovieTrackOffset relies on sums that
 * ReadMovieHeader has checked.
 */
#include "resources/movie_codec.h"

#include <array>
#include <cstring>

#include "platform/fixed_math.h"
#include "platform/kernel_vectors.h"

namespace {

// ---- RampTable ----------------------------------------------------------

// cos(k x 11.25 degrees) for k = 0 to 8, and the square root of 3, in Q24.
constexpr int64_t HUE_COSINE_Q24[9] = {16777216, 16454846, 15500126, 13949745, 11863283,
                                       9320922,  6420363,  3273072,  0};
constexpr int64_t SQRT3_Q24 = 29058991;

// Folds the full turn onto the stored quarter by symmetry. Hue 20 (225 degrees) gives minus entry
// 4, the cosine of 45 degrees; the mask lets HueSine pass values above 31.
constexpr int64_t HueCosine(uint32_t hue) {  // hue in steps of 11.25 degrees
  hue &= 31;
  if (hue <= 8) return HUE_COSINE_Q24[hue];
  if (hue <= 16) return -HUE_COSINE_Q24[16 - hue];
  if (hue <= 24) return -HUE_COSINE_Q24[hue - 16];
  return HUE_COSINE_Q24[32 - hue];
}
constexpr int64_t HueSine(uint32_t hue) { return HueCosine(hue + 24); }  // cos(a - 90 degrees)

// Division in C++ cuts towards zero, so negative values are negated, rounded and negated back: -7
// / 2 gives -((7 + 1) / 2) = -4, the mirror of 7 / 2 = 4.
constexpr int64_t DivideRounded(int64_t n, int64_t d) {  // d > 0, halves away from zero
  return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
}

struct RampOffsets {
  int32_t r, g, b;
};

// The listed ramps keep their stored offsets; every other ramp follows the
// rule, with red taken as -(green + blue) so the three always sum to 0.
constexpr RampOffsets ComputeRampOffsets(uint32_t ramp) {
  // These six cases must stay ahead of the rule, and each also sums to 0. Encoder and decoder read
  // the same table, so a changed offset alters the colours of movies already coded.
  switch (ramp) {
    case 33: return {-4, 2, 2};
    case 520: return {0, -73, 73};
    case 992: return {-164, 82, 82};
    case 1000: return {0, -143, 143};
    case 1008: return {166, -83, -83};
    case 1016: return {0, 144, -144};
    default: break;
  }
  // Green and blue follow cosines 60 degrees either side of the hue, and red balances them. Ramp
  // 512 has saturation 16 and hue 0, so green and blue are 8 x 16 / 3 = 42.67, rounded to 43, and
  // red is -86.
  const int64_t saturation = ramp >> 5;
  const uint32_t hue = ramp & 31;
  const int64_t cosine = HueCosine(hue) << 24;        // Q48
  const int64_t sine = SQRT3_Q24 * HueSine(hue);      // sqrt 3 x sin, Q48
  // The divisor 3 in Q48, to match the two terms. The largest numerator is 8 x 31 x 2 in Q48,
  // below 2^57, so 64 bits hold it.
  const int64_t scale = int64_t(3) << 48;
  const int32_t g = int32_t(DivideRounded(8 * saturation * (cosine - sine), scale));
  const int32_t b = int32_t(DivideRounded(8 * saturation * (cosine + sine), scale));
  return {-(g + b), g, b};
}

constexpr uint32_t ClampChannel(int32_t v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Entry i starts as the grey 8 x i and is shifted by the ramp's offsets. As these sum to 0, the
// channels add up to 24 x i wherever nothing is clamped, which is what lets the encoder use
// brightness as an index. Ramp 512, entry 13: level 104 gives 18, 147, 147, sum 312 = 24 x 13.
constexpr std::array<uint32_t, RAMP_TABLE_ENTRIES> BuildRampTable() {
  std::array<uint32_t, RAMP_TABLE_ENTRIES> table{};
  for (uint32_t ramp = 0; ramp < RAMP_COUNT; ++ramp) {
    const RampOffsets o = ComputeRampOffsets(ramp);
    for (uint32_t i = 0; i < RAMP_LENGTH; ++i) {
      const int32_t level = int32_t(8 * i);
      table[ramp * RAMP_LENGTH + i] = 0xff000000u | (ClampChannel(level + o.r) << 16) |
                                      (ClampChannel(level + o.g) << 8) | ClampChannel(level + o.b);
    }
  }
  return table;
}

// The mask works because MOVIE_FRAME_ALIGN is a power of two: 9 becomes 16, and 16 stays 16.
constexpr size_t RoundUp8(size_t n) { return (n + (MOVIE_FRAME_ALIGN - 1)) & ~size_t(MOVIE_FRAME_ALIGN - 1); }

// Rejecting zero sides here also keeps the decoder from dividing by zero blocks per row. The
// product is taken in 64 bits so that large sides cannot wrap below the capacity.
bool ValidFrameSize(uint32_t height, uint32_t width, size_t pixelCapacity) {
  if (width == 0 || height == 0) return false;
  if (width % MOVIE_BLOCK_SIDE != 0 || height % MOVIE_BLOCK_SIDE != 0) return false;
  return uint64_t(width) * height <= pixelCapacity;
}

}  // namespace

// Built at compile time: a constant of the program, shared by encoder and decoder.
alignas(64) constexpr std::array<uint32_t, RAMP_TABLE_ENTRIES> RampTable = BuildRampTable();

// ---- Header -------------------------------------------------------------

namespace {
// The player builds a 32-bit image of width x height pixels behind a 0x220-byte head.
constexpr uint64_t MOVIE_IMAGE_HEAD_BYTES = 0x220;
}  // namespace

Result<MovieHeaderFields> ReadMovieHeader(const uint8_t* bytes, size_t size) {
  // Must come first: the reads below, and the subtraction size - FLM_WIDTH, count on a complete
  // resource header.
  if (!HasResourceHeader(bytes, size)) return Failure(ERROR_MOVIE);
  const ResourceHeaderView header{bytes};
  if (header.Tag() != TAG_FLM || header.Version() != VERSION_FLM) return Failure(ERROR_MOVIE);
  MovieHeaderFields fields{};
  if (!ReadRecord(bytes + FLM_WIDTH, size - FLM_WIDTH, fields)) return Failure(ERROR_MOVIE);
  if (fields.width == 0 || fields.height == 0 || fields.width % MOVIE_BLOCK_SIDE != 0 ||
      fields.height % MOVIE_BLOCK_SIDE != 0)
    return Failure(ERROR_MOVIE);
  if (uint64_t(fields.width) * fields.height * 4 + MOVIE_IMAGE_HEAD_BYTES > UINT32_MAX)
    return Failure(ERROR_MOVIE);
  if (fields.frameRate == 0) return Failure(ERROR_MOVIE);
  // Summed in 64 bits so that an overflow shows up instead of wrapping. The sum is held against
  // the 32-bit range, not against size.
  uint64_t end = uint64_t(FLM_FRAME_DATA) + fields.frameDataSize;
  for (uint32_t track = 0; track < MovieTrackCount(fields); ++track) end += fields.trackSizes[track];
  if (end > UINT32_MAX) return Failure(ERROR_MOVIE);
  return fields;
}

uint32_t MovieTrackCount(const MovieHeaderFields& fields) {
  // A count above 14 means a silent movie rather than a failure, and it keeps the loops over
  // trackSizes inside the array.
  return fields.trackCount <= MOVIE_MAX_TRACKS ? fields.trackCount : 0;
}

uint32_t MovieTrackOffset(const MovieHeaderFields& fields, uint32_t track) {
  // Tracks lie back to back behind the frame data. With frameDataSize 1000 and a first track of
  // 500 bytes, track 0 starts at 512 + 1000 = 1512 and track 1 at 2012. The 32-bit sum holds for
  // fields that ReadMovieHeader accepted.
  uint32_t offset = FLM_FRAME_DATA + fields.frameDataSize;
  for (uint32_t t = 0; t < track && t < MOVIE_MAX_TRACKS; ++t) offset += fields.trackSizes[t];
  return offset;
}

// ---- Decoder ------------------------------------------------------------

namespace {

// The 16 indices of a coded block, pixel 0 in the lowest 3 bits.
inline uint64_t BlockIndices(uint32_t d0, uint32_t d1) {
  // The low dword gives 27 bits (9 pixels) and the high one 21 bits (7 pixels), 48 in all; the
  // mask drops the ramp number and the step.
  return uint64_t(d0 >> 5) | (uint64_t(d1 & 0x1fffff) << 27);
}

// Only ramp 1023 with step 2 and a window start above 17 can index past the
// table; the encoder never writes such a block, so it marks damage.
inline bool WindowPastTable(uint32_t rampBase, uint32_t start, uint32_t stepShift, uint64_t indices) {
  // Tests the largest index really used, not the largest possible. In ramp 1023, start 18 with
  // index 7 and step 2 reaches 18 + 14 = 32, one past the table, while index 6 still fits.
  uint32_t largest = 0;
  for (uint32_t p = 0; p < 16; ++p) {
    const uint32_t n = uint32_t(indices >> (3 * p)) & 7;
    if (n > largest) largest = n;
  }
  return rampBase + start + (largest << stepShift) >= RAMP_TABLE_ENTRIES;
}

}  // namespace

// Reads codes until every block is accounted for. Blocks are drawn as they are read, so a failure
// midway leaves the earlier ones already changed in pixels.
Result<uint32_t> DecodeRampBlockFrame(uint32_t height, uint32_t width, uint32_t* pixels,
                                      size_t pixelCapacity, const uint8_t* frame, size_t frameSize) {
  if (!ValidFrameSize(height, width, pixelCapacity)) return Failure(ERROR_MOVIE);
  // A null frame counts as empty and fails at the first code, before anything is read.
  if (frame == nullptr) frameSize = 0;
  const uint32_t blocksPerRow = width / MOVIE_BLOCK_SIDE;
  const uint32_t blockRows = height / MOVIE_BLOCK_SIDE;
  const uint32_t* const table = RampTable.data();
  size_t at = 0;
  uint32_t bx = 0, by = 0;  // the current block
  while (by < blockRows) {
    if (at >= frameSize) return Failure(ERROR_MOVIE);
    // The low 5 bits of the first byte decide both the kind and the length of a code, so they are
    // looked at before the remaining bytes are known to be there.
    const uint32_t code = frame[at] & 31;
    if (code <= RAMP_CODE_LAST_WINDOW) {
      if (frameSize - at < MOVIE_CODED_BLOCK_BYTES) return Failure(ERROR_MOVIE);
      const uint32_t d0 = ReadU32(frame + at);
      const uint32_t d1 = ReadU32(frame + at + 4);
      at += MOVIE_CODED_BLOCK_BYTES;
      const uint32_t rampBase = ((d1 >> 21) & (RAMP_COUNT - 1)) * RAMP_LENGTH;
      const uint32_t stepShift = d1 >> 31;
      uint64_t indices = BlockIndices(d0, d1);
      // The costlier scan over all 16 indices is needed for the last ramp alone; from any other
      // ramp the furthest entry, 24 + 14 = 38 past its start, is still inside the table.
      if (rampBase == RAMP_TABLE_ENTRIES - RAMP_LENGTH &&
          WindowPastTable(rampBase, code, stepShift, indices))
        return Failure(ERROR_MOVIE);
      const uint32_t* const window = table + rampBase + code;
      uint32_t* row = pixels + size_t(by) * MOVIE_BLOCK_SIDE * width + bx * MOVIE_BLOCK_SIDE;
      // Each row uses four 3-bit indices, so shifting by 12 brings the next row's to the bottom.
      for (uint32_t y = 0; y < MOVIE_BLOCK_SIDE; ++y, row += width, indices >>= 12) {
        row[0] = window[(uint32_t(indices) & 7) << stepShift];
        row[1] = window[(uint32_t(indices >> 3) & 7) << stepShift];
        row[2] = window[(uint32_t(indices >> 6) & 7) << stepShift];
        row[3] = window[(uint32_t(indices >> 9) & 7) << stepShift];
      }
      if (++bx == blocksPerRow) {
        bx = 0;
        ++by;
      }
      continue;
    }
    // A skip run: its blocks keep what the previous frame drew, possibly
    // across block rows; a run past the last block simply ends the frame.
    uint32_t run;
    if (code == RAMP_SKIP_BYTE) {
      run = (frame[at] >> 5) + 1;
      at += 1;
    } else if (code == RAMP_SKIP_WORD) {
      if (frameSize - at < 2) return Failure(ERROR_MOVIE);
      run = (ReadU16(frame + at) >> 5) + RAMP_SKIP_WORD_BASE;
      at += 2;
    } else {
      if (frameSize - at < 4) return Failure(ERROR_MOVIE);
      run = (ReadU32(frame + at) >> 5) + RAMP_SKIP_DWORD_BASE;
      at += 4;
    }
    // 64 bits keep a huge run from wrapping back into the picture. With 160 blocks per row, a run
    // of 20 from row 2, column 150 gives 490, which is row 3, column 10.
    const uint64_t next = uint64_t(by) * blocksPerRow + bx + run;
    by = uint32_t(next / blocksPerRow < blockRows ? next / blocksPerRow : blockRows);
    bx = uint32_t(by < blockRows ? next % blocksPerRow : 0);
  }
  // The padding belongs to the frame and must be present too, so that a caller adding up the
  // results lands on the start of the next frame.
  const size_t used = RoundUp8(at);
  if (used > frameSize) return Failure(ERROR_MOVIE);
  return uint32_t(used);
}

// ---- Encoder ------------------------------------------------------------

uint32_t RgbBrightness(uint32_t argb) {
  // Multiplying by 0x5555 and shifting by 19 divides by almost exactly 24, rounded to nearest. Sum
  // 312 gives 13; white, sum 765, gives 32, one above the last ramp entry, so callers must clamp.
  const uint32_t sum = ((argb >> 16) & 0xff) + ((argb >> 8) & 0xff) + (argb & 0xff);
  return (sum * 0x5555 + 0x40000) >> 19;
}

uint32_t RgbToRampIndex(uint32_t argb) {
  const int32_t r = int32_t((argb >> 16) & 0xff);
  const int32_t g = int32_t((argb >> 8) & 0xff);
  const int32_t b = int32_t(argb & 0xff);
  // Places the colour on a plane where grey is the origin; 0xddb4 / 0x8000 is the square root of
  // 3, which puts red, green and blue 120 degrees apart. This matches the axes of
  // ComputeRampOffsets.
  const int32_t x = (g + b - 2 * r) * 0x8000;
  const int32_t y = (b - g) * 0xddb4;
  const PolarCoordinates polar = XYToPolar(y, x);
  // The longest vector, a pure primary, is 510 x 0x8000, which shifts down to 31. The colour 18,
  // 147, 147 has x = 258 x 0x8000 and y = 0, so saturation 16 and hue 0: ramp 512, where the table
  // holds it. For greys the saturation is 0 and the hue makes no difference, as those ramps are
  // all alike.
  const uint32_t saturation = (polar.length >> 19) & 31;
  const uint32_t hue = (uint32_t(polar.angle) & ANGLE_MASK) >> 11;
  return (saturation * 32 + hue) << 5;
}

namespace {

constexpr uint32_t STEP_ONE_SPREAD = 12;  // brightness spreads below this use step 1
// 16 + 2 x 7 = 30, so a window of step 2 never leaves its own ramp.
constexpr int32_t LAST_STEP_TWO_START = 16;

inline int32_t Clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }

// Codes one block whose top-left pixel is `block` (row length `width`).
RampBlockCode CodeBlock(const uint32_t* block, uint32_t width) {
  uint32_t colour[16];
  for (uint32_t y = 0; y < MOVIE_BLOCK_SIDE; ++y)
    for (uint32_t x = 0; x < MOVIE_BLOCK_SIDE; ++x) colour[y * 4 + x] = block[size_t(y) * width + x];

  uint32_t sumR = 0, sumG = 0, sumB = 0;
  int32_t brightness[16];
  int32_t darkest = 32, brightest = 0;
  for (uint32_t p = 0; p < 16; ++p) {
    // The factor 257 and the two shifts by 6 average 16 pixels while keeping two extra bits, so a
    // block of one colour returns it exactly: 255 gives 1023 per pixel, 16368 in sum, and 255
    // again.
    sumR += (((colour[p] >> 16) & 0xff) * 257) >> 6;
    sumG += (((colour[p] >> 8) & 0xff) * 257) >> 6;
    sumB += ((colour[p] & 0xff) * 257) >> 6;
    brightness[p] = int32_t(RgbBrightness(colour[p]));
    if (brightness[p] < darkest) darkest = brightness[p];
    if (brightness[p] > brightest) brightest = brightness[p];
  }
  const uint32_t mean = ((sumR >> 6) << 16) | ((sumG >> 6) << 8) | (sumB >> 6);

  // Centres a window of 8 entries on the brightness range: 10 to 15 gives (25 - 8) >> 1 = 8, so
  // entries 8 to 15. The last start, 24, ends at entry 31.
  int32_t start = Clamp((darkest + brightest - 8) >> 1, 0, int32_t(RAMP_CODE_LAST_WINDOW));
  uint32_t step = 0;
  uint64_t indices = 0;
  if (uint32_t(brightest - darkest) < STEP_ONE_SPREAD) {
    // Spreads of 8 to 11 are wider than the window, so their extremes are clamped to its ends: for
    // 10 to 21 it covers 11 to 18. That keeps the finer step for the pixels between.
    for (uint32_t p = 0; p < 16; ++p) indices |= uint64_t(Clamp(brightness[p] - start, 0, 7)) << (3 * p);
  } else {
    step = 1;
    // Step 2 covers twice the range, so the start moves down by 4 to stay centred. For 5 to 25 it
    // goes from 11 to 7, giving entries 7, 9, up to 21; brightness 12 gets index 5 >> 1 = 2, entry
    // 11.
    start = Clamp(start - 4, 0, LAST_STEP_TWO_START);
    for (uint32_t p = 0; p < 16; ++p)
      indices |= uint64_t(Clamp(brightness[p] - start, 0, 15) >> 1) << (3 * p);
  }
  // RgbToRampIndex returns a table position, so it is shifted back to a ramp number of 10 bits,
  // which fits between the indices and the step bit.
  const uint32_t ramp = RgbToRampIndex(mean) >> 5;
  return {uint32_t(start) | (uint32_t(indices & 0x7ffffff) << 5),
          uint32_t(indices >> 27) | (ramp << 21) | (step << 31)};
}

void PutCode(uint8_t* out, const RampBlockCode& code) {
  WriteU32(out, code.d0);
  WriteU32(out + 4, code.d1);
}

// Writes the code of a pending skip run of `run` blocks; false when it does not fit.
bool PutSkipRun(uint8_t* output, size_t capacity, size_t& at, uint32_t run) {
  // A run of 0 writes nothing, so callers need not test for it. In all branches at stays within
  // capacity, which keeps the subtractions from wrapping.
  if (run == 0) return true;
  // Each longer form starts counting where the shorter one ends, so a run has one coding. Run 8 is
  // the byte (7 << 5) | 25 = 249, and run 9 is the word 26.
  if (run < RAMP_SKIP_WORD_BASE) {
    if (capacity - at < 1) return false;
    output[at++] = uint8_t(((run - 1) << 5) | RAMP_SKIP_BYTE);
  } else if (run < RAMP_SKIP_DWORD_BASE) {
    if (capacity - at < 2) return false;
    WriteU16(output + at, uint16_t(((run - RAMP_SKIP_WORD_BASE) << 5) | RAMP_SKIP_WORD));
    at += 2;
  } else {
    if (capacity - at < 4) return false;
    WriteU32(output + at, ((run - RAMP_SKIP_DWORD_BASE) << 5) | RAMP_SKIP_DWORD);
    at += 4;
  }
  return true;
}

// Alpha and the low four bits of each channel are ignored: 0x80 against 0x8f counts as equal, but
// 0x7f against 0x80 as changed.
bool BlockChanged(const uint32_t* a, const uint32_t* b, uint32_t width) {
  for (uint32_t y = 0; y < MOVIE_BLOCK_SIDE; ++y)
    for (uint32_t x = 0; x < MOVIE_BLOCK_SIDE; ++x)
      if (((a[size_t(y) * width + x] ^ b[size_t(y) * width + x]) & MOVIE_CHANGE_MASK) != 0) return true;
  return false;
}

}  // namespace

Result<uint32_t> EncodeRampBlocks(uint32_t height, uint32_t width, uint8_t* output,
                                  size_t outputCapacity, const uint32_t* pixels, size_t pixelCount) {
  if (!ValidFrameSize(height, width, pixelCount)) return Failure(ERROR_MOVIE);
  const uint64_t bytes = uint64_t(width / 4) * (height / 4) * MOVIE_CODED_BLOCK_BYTES;
  // The whole size is known beforehand, so the loop below writes without further checks.
  if (bytes > outputCapacity || bytes > UINT32_MAX) return Failure(ERROR_MOVIE);
  uint8_t* out = output;
  for (uint32_t by = 0; by < height; by += MOVIE_BLOCK_SIDE)
    for (uint32_t bx = 0; bx < width; bx += MOVIE_BLOCK_SIDE, out += MOVIE_CODED_BLOCK_BYTES)
      PutCode(out, CodeBlock(pixels + size_t(by) * width + bx, width));
  return uint32_t(bytes);
}

Result<uint32_t> EncodeRampBlocksAlt(uint32_t height, uint32_t width, uint8_t* output,
                                     size_t outputCapacity, uint32_t* reference,
                                     const uint32_t* pixels, size_t pixelCount) {
  if (!ValidFrameSize(height, width, pixelCount)) return Failure(ERROR_MOVIE);
  // at counts the bytes written; run counts the unchanged blocks not yet written, which may carry
  // on from one block row to the next.
  size_t at = 0;
  uint32_t run = 0;
  for (uint32_t by = 0; by < height; by += MOVIE_BLOCK_SIDE) {
    for (uint32_t bx = 0; bx < width; bx += MOVIE_BLOCK_SIDE) {
      const size_t corner = size_t(by) * width + bx;
      // The reference keeps the pixels of a block from when it was last coded, not from the last
      // frame. Slow changes therefore add up until they reach the compared bits, and the block is
      // then coded.
      if (!BlockChanged(pixels + corner, reference + corner, width)) {
        ++run;
        continue;
      }
      // The pending run has to go out before this block, since the decoder takes its position from
      // the codes alone.
      if (!PutSkipRun(output, outputCapacity, at, run)) return Failure(ERROR_MOVIE);
      run = 0;
      for (uint32_t y = 0; y < MOVIE_BLOCK_SIDE; ++y)
        std::memcpy(reference + corner + size_t(y) * width, pixels + corner + size_t(y) * width,
                    MOVIE_BLOCK_SIDE * sizeof(uint32_t));
      if (outputCapacity - at < MOVIE_CODED_BLOCK_BYTES) return Failure(ERROR_MOVIE);
      PutCode(output + at, CodeBlock(pixels + corner, width));
      at += MOVIE_CODED_BLOCK_BYTES;
    }
  }
  // Unchanged blocks at the end need their code too: the decoder reads on until all blocks are
  // covered and would otherwise take the padding for a coded block.
  if (!PutSkipRun(output, outputCapacity, at, run)) return Failure(ERROR_MOVIE);
  const size_t padded = RoundUp8(at);
  if (padded > outputCapacity || padded > UINT32_MAX) return Failure(ERROR_MOVIE);
  std::memset(output + at, 0, padded - at);
  return uint32_t(padded);
}

// ---- Movie writer -------------------------------------------------------

namespace {

constexpr uint32_t GFX_FRAME_ENTRY_BYTES = 32;
constexpr uint32_t GFX_ARGB_PALETTE = 0xffffffff;

// The 32-bit pixels of frame 0 of a "gfx" image: the whole frame stored,
// width x height ARGB pixels, inside the image and aligned; else null.
const uint32_t* FramePixels(const MovieFrameImage& image, uint32_t width, uint32_t height) {
  // A null image gets size 0, so the bounded reads below fail instead of touching it.
  const ByteView view{image.bytes, image.bytes ? image.size : 0};
  uint32_t tag = 0, frames = 0, table = 0;
  if (!view.U32(RH_TAG, tag) || !view.U32(RH_COUNT, frames) || !view.U32(RH_TABLE_OFFSET, table))
    return nullptr;
  // The table entry must be known to lie inside the image before ReadU32 reads its fields, as
  // those reads have no bounds check.
  if (tag != TAG_GFX || frames == 0 || !view.Has(table, GFX_FRAME_ENTRY_BYTES)) return nullptr;
  const uint8_t* entry = image.bytes + table;
  const uint32_t pixelOffset = ReadU32(entry + 0xc);
  if (ReadU32(entry + 0x0) != width || ReadU32(entry + 0x4) != height ||
      ReadU32(entry + 0x8) != GFX_ARGB_PALETTE || ReadU32(entry + 0x10) != 0 ||
      ReadU32(entry + 0x14) != 0 || ReadU32(entry + 0x18) != width || ReadU32(entry + 0x1c) != height)
    return nullptr;
  if (!view.Has(pixelOffset, size_t(width) * height * sizeof(uint32_t))) return nullptr;
  const uint8_t* pixels = image.bytes + pixelOffset;
  // The result is read as 32-bit values, so an offset that is not a multiple of the alignment is
  // refused rather than copied.
  if (reinterpret_cast<uintptr_t>(pixels) % alignof(uint32_t) != 0) return nullptr;
  return reinterpret_cast<const uint32_t*>(pixels);
}

}  // namespace

// Asks the source for frames until it reports the end. The first image stays held while later ones
// are fetched, so a source must allow two images to be out at once. total never exceeds
// outputCapacity, so the remaining space can be found by subtraction.
Result<uint32_t> EncodeMovieFrame(uint32_t height, uint32_t width, uint8_t* output,
                                  size_t outputCapacity, const MovieFrameSource& source) {
  if (!ValidFrameSize(height, width, SIZE_MAX)) return Failure(ERROR_MOVIE);
  // Every later frame codes at most all its blocks, so the limit holds for
  // every frame once it holds for a whole coded one.
  const uint64_t wholeFrame = uint64_t(width / 4) * (height / 4) * MOVIE_CODED_BLOCK_BYTES;
  // 640 x 384 is 15360 blocks, exactly the limit of 122880 bytes; 640 x 480 would need 153600 and
  // fails. The cap also keeps the pixel copy below small enough for a 32-bit size.
  if (wholeFrame > MOVIE_MAX_FRAME_BYTES) return Failure(ERROR_MOVIE);
  if (outputCapacity < RESOURCE_HEADER_SIZE) return Failure(ERROR_MOVIE);
  const size_t pixelCount = size_t(width) * height;

  // This header is provisional: counts and frame rate are 0 until the end, and ReadMovieHeader
  // refuses a frame rate of 0, so output left by a failed run does not pass as a movie.
  WriteResourceHeader(output, TAG_FLM, RESOURCE_HEADER_SIZE, VERSION_FLM);
  MovieHeaderFields fields{};
  fields.width = width;
  fields.height = height;
  WriteRecord(output + FLM_WIDTH, RESOURCE_HEADER_SIZE - FLM_WIDTH, fields);

  const Result<MovieFrameImage> first = source.NextFrame(source.context);
  // A source that ends before giving any frame is an error here, not an empty movie. The end code
  // counts as the end when it carries no text; with a text it is passed on as a failure.
  if (first.Failed()) return first.error == MOVIE_SOURCE_END && first.text == nullptr
                                 ? Failure(ERROR_MOVIE) : Status(first);
  const uint32_t* firstPixels = FramePixels(first.value, width, height);
  const Result<void*> block =
      firstPixels ? KernelVectors.MemoryVectors.Allocate(uint32_t(pixelCount * sizeof(uint32_t)))
                  : Result<void*>(Failure(ERROR_MOVIE));
  // Covers both an unsuitable first image and a failed allocation; either way the image has been
  // handed out and must go back.
  if (block.Failed()) {
    source.ReleaseFrame(source.context, first.value);
    return Status(block);
  }
  uint32_t* reference = static_cast<uint32_t*>(block.value);
  // A copy is needed because EncodeRampBlocksAlt writes into its reference, while the image is the
  // source's and read-only.
  std::memcpy(reference, firstPixels, pixelCount * sizeof(uint32_t));

  Status status = Success();
  size_t total = RESOURCE_HEADER_SIZE;
  uint32_t frameCount = 0;
  const Result<uint32_t> coded = EncodeRampBlocks(height, width, output + total, outputCapacity - total,
                                                  firstPixels, pixelCount);
  if (coded.Failed()) {
    status = coded;
  } else {
    total += coded.value;
    ++frameCount;
  }
  while (status.Ok()) {
    const Result<MovieFrameImage> next = source.NextFrame(source.context);
    if (next.Failed()) {
      // The plain end leaves status at success, so the movie is finished below. No image was given
      // in this case, so there is none to release.
      if (next.error != MOVIE_SOURCE_END || next.text != nullptr) status = next;
      break;
    }
    const uint32_t* pixels = FramePixels(next.value, width, height);
    const Result<uint32_t> written =
        pixels ? EncodeRampBlocksAlt(height, width, output + total, outputCapacity - total, reference,
                                     pixels, pixelCount)
               : Result<uint32_t>(Failure(ERROR_MOVIE));
    // The image can go back at once, even after a failure: its changed blocks are already copied
    // into the reference.
    source.ReleaseFrame(source.context, next.value);
    if (written.Failed() || total + written.value > UINT32_MAX) {
      status = written.Failed() ? Status(written) : Failure(ERROR_MOVIE);
      break;
    }
    total += written.value;
    ++frameCount;
  }
  // Reached on success and on failure alike, so the first image and the reference are given back
  // before status is looked at.
  source.ReleaseFrame(source.context, first.value);
  IgnoreFailure(KernelVectors.MemoryVectors.Free(reference));
  if (status.Failed()) return status;

  // Written once all frames are in, when the counts are known. The frame data size leaves out the
  // header, because FLM_FRAME_DATA lies right behind it.
  WriteU32(output + FLM_FRAME_COUNT, frameCount);
  WriteU32(output + FLM_FRAME_RATE, MOVIE_FRAME_RATE);
  WriteU32(output + RH_TOTAL_SIZE, uint32_t(total));
  WriteU32(output + FLM_FRAME_DATA_SIZE, uint32_t(total - RESOURCE_HEADER_SIZE));
  return uint32_t(total);
}
