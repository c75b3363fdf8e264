/*
 * Encodes mono 16-bit sound into variable-length blocks with a lossy cosine transform, and decodes
 * them to frames that hold each sample twice. EncodeSample transforms a block, packs its
 * coefficients and writes the header last; DecodeSample checks the header, then unpacks and
 * inverts block by block. Both need the matrices from BuildSampleTransformTables: the encoder
 * refuses to run without them, the decoder builds them. Decoding goes through the shared
 * SampleCoefficientBuffer, so two decodes must not overlap.
 */
#include "platform/samples.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/bytes.h"
#include "platform/kernel_vectors.h"
#include "platform/resource_header.h"

// Both matrices lie in one allocation that starts here. A null forward pointer means the tables
// are not built.
int16_t* SampleForwardMatrix = nullptr;
int16_t* SampleInverseMatrix = nullptr;
int16_t SampleCoefficientBuffer[SAMPLE_BLOCK_LENGTH];

namespace {

constexpr uint32_t MATRIX_ENTRIES = SAMPLE_BLOCK_LENGTH * SAMPLE_BLOCK_LENGTH;
constexpr uint32_t ANGLE_STEPS = 1024;  // the angle k (2n + 1) pi / 512 repeats every 1024 steps

// The entries are floor(scale x cos(pi j / 512)). For every j the matrices use,
// scale x cos stays more than 6e-4 away from an integer, so a double-precision
// cosine gives the same floors on every machine, and the same entries as a Q28
// cosine table shifted down by 16 (Q12) or 14 (Q14).
int16_t FloorCosine(uint32_t j, double scale) {
  return int16_t(std::floor(scale * std::cos(std::numbers::pi * double(j % ANGLE_STEPS) / 512.0)));
}

// Flipping the sign bit and subtracting it extends the field: 7 in 3 bits becomes 3 - 4 = -1,
// while 3 becomes 7 - 4 = 3.
int32_t SignExtend(uint32_t field, uint32_t bits) {
  const uint32_t sign = 1u << (bits - 1);
  return int32_t(field ^ sign) - int32_t(sign);
}

// Up to 15 bits of the stream from `bit` on; bytes past the input read as 0
// (they can only be filler, which never influences a coefficient).
uint32_t PeekBits(const uint8_t* source, uint32_t sourceSize, uint32_t bit) {
  uint32_t window = 0;
  // Three bytes give 24 bits; after a shift of up to 7, at least 17 remain, enough for the longest
  // code of 15.
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t byte = bit / 8 + i;
    if (byte < sourceSize) window |= uint32_t(source[byte]) << (8 * i);
  }
  return window >> (bit % 8);
}

// A code as it enters the stream, lowest bit first, with its length in bits.
struct Code {
  uint32_t bits;
  uint32_t length;
};

// Picks the shortest code whose range holds the value. The low bits 0, 01, 011 and 111 tell the
// decoder which one follows. For -3 the field is 5, so the code is 1 + 4 * 5 = 21 in 5 bits;
// UnpackSampleCoefficients reads 5 back and extends it to -3. The values -1 and 1 are stored as 0,
// which is part of the loss.
Code CodeFor(int32_t v) {
  if (v >= -1 && v <= 1) return {0, 1};
  if (v >= -4 && v <= 3) return {1 + 4 * (uint32_t(v) & 7), 5};
  if (v >= -32 && v <= 31) return {3 + 8 * (uint32_t(v) & 63), 9};
  const int32_t c = std::clamp(v, -2048, 2047);
  return {7 + 8 * (uint32_t(c) & 4095), 15};
}

// Bits 11 to 26 of the 32-bit sum, doubled and held in 16 bits.
int16_t SampleFromSum(uint32_t sum) {
  const int32_t w = int16_t(uint16_t(sum >> 11));
  // The doubling is done in 32 bits so that it can saturate: 20000 gives 32767 rather than
  // wrapping to a negative sample.
  return int16_t(std::clamp(2 * w, -32768, 32767));
}

uint32_t InverseSum(ConstSampleCoefficients coefficients, uint32_t n) {
  const int16_t* row = SampleInverseMatrix + n * SAMPLE_BLOCK_LENGTH;
  uint32_t sum = 0;  // wraps like the 32-bit lanes of the multiply-add
  for (uint32_t k = 0; k < SAMPLE_BLOCK_LENGTH; ++k) sum += uint32_t(int32_t(coefficients[k]) * row[k]);
  return sum;
}

}  // namespace

// Repeated calls are cheap: once the tables exist, this returns at once.
Status BuildSampleTransformTables() {
  if (SampleForwardMatrix) return Success();
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(SAMPLE_TRANSFORM_TABLES_SIZE);
  if (block.Failed()) return block;
  int16_t* forward = static_cast<int16_t*>(block.value);
  int16_t* inverse = forward + MATRIX_ENTRIES;

  int16_t q12[ANGLE_STEPS];
  int16_t q14[ANGLE_STEPS];
  for (uint32_t j = 0; j < ANGLE_STEPS; ++j) {
    q12[j] = FloorCosine(j, 4096.0);
    q14[j] = FloorCosine(j, 16384.0);
  }
  // The forward matrix has a row per coefficient and the inverse a row per sample, so each
  // transform reads consecutive entries. Coefficient 0 has its own constant in both.
  for (uint32_t k = 0; k < SAMPLE_BLOCK_LENGTH; ++k)
    for (uint32_t n = 0; n < SAMPLE_BLOCK_LENGTH; ++n) {
      const uint32_t j = k * (2 * n + 1) % ANGLE_STEPS;
      forward[k * SAMPLE_BLOCK_LENGTH + n] = k == 0 ? SAMPLE_FORWARD_DC : q12[j];
      inverse[n * SAMPLE_BLOCK_LENGTH + k] = k == 0 ? SAMPLE_INVERSE_DC : q14[j];
    }
  // The forward pointer is set last because it is the one tested to see whether the tables exist.
  SampleInverseMatrix = inverse;
  SampleForwardMatrix = forward;
  return Success();
}

void FreeSampleTransformTables() {
  if (!SampleForwardMatrix) return;
  // Frees the inverse matrix too, since it is the second half of this block.
  IgnoreFailure(KernelVectors.MemoryVectors.Free(SampleForwardMatrix));
  SampleForwardMatrix = nullptr;
  SampleInverseMatrix = nullptr;
}

// Fills the whole destination and returns the packed length in bytes, by which the caller steps to
// the next block. Input that is too short is noticed only at the end, so the destination is
// overwritten even on failure.
Result<uint32_t> UnpackSampleCoefficients(SampleCoefficients destination, const uint8_t* source,
                                          uint32_t sourceSize) {
  if (!source) sourceSize = 0;
  uint32_t bit = 0;
  for (int16_t& coefficient : destination) {
    const uint32_t window = PeekBits(source, sourceSize, bit);
    if ((window & 1) == 0) {
      coefficient = 0;
      bit += 1;
    } else if ((window & 2) == 0) {
      coefficient = int16_t(SignExtend((window >> 2) & 0x7, 3));
      bit += 5;
    } else if ((window & 4) == 0) {
      coefficient = int16_t(SignExtend((window >> 3) & 0x3f, 6));
      bit += 9;
    } else {
      coefficient = int16_t(SignExtend((window >> 3) & 0xfff, 12));
      bit += 15;
    }
  }
  // Blocks end on a dword boundary: 33 bits take 8 bytes. This must agree with the rounding in
  // PackSampleCoefficients, or the next block would be read from the wrong place.
  const uint32_t length = (bit + 31) / 32 * 4;
  if (length > sourceSize) return Failure(ERROR_SAMPLE);
  return length;
}

void InverseTransformSampleBlock(std::span<uint8_t, SAMPLE_DECODED_BLOCK_BYTES> destination,
                                 ConstSampleCoefficients coefficients) {
  for (uint32_t n = 0; n < SAMPLE_BLOCK_LENGTH; ++n) {
    const uint16_t sample = uint16_t(SampleFromSum(InverseSum(coefficients, n)));
    // The same sample fills both halves of a 4-byte frame.
    WriteU16(&destination[n * 4], sample);
    WriteU16(&destination[n * 4 + 2], sample);
  }
}

// Computes the same samples as InverseTransformSampleBlock but stores each once.
void TransformSampleBlockAlt(std::span<int16_t, SAMPLE_BLOCK_LENGTH> destination,
                             ConstSampleCoefficients coefficients) {
  for (uint32_t n = 0; n < SAMPLE_BLOCK_LENGTH; ++n) destination[n] = SampleFromSum(InverseSum(coefficients, n));
}

void ForwardTransformSampleBlock(SampleCoefficients destination,
                                 std::span<const int16_t, SAMPLE_BLOCK_LENGTH> source) {
  for (uint32_t k = 0; k < SAMPLE_BLOCK_LENGTH; ++k) {
    const int16_t* row = SampleForwardMatrix + k * SAMPLE_BLOCK_LENGTH;
    uint32_t sum = 0;
    // The shift drops the low 4 bits of each sample, leaving 12 significant bits.
    for (uint32_t n = 0; n < SAMPLE_BLOCK_LENGTH; ++n) sum += uint32_t((source[n] >> 4) * int32_t(row[n]));
    destination[k] = int16_t(int16_t(uint16_t(sum >> 16)) >> 3);  // floor(sum / 2^19)
  }
}

uint32_t PackSampleCoefficients(std::span<uint8_t, SAMPLE_MAX_PACKED_BLOCK> destination,
                                ConstSampleCoefficients coefficients) {
  uint32_t buffer = 0;
  uint32_t pending = 0;  // below 8 before each code, so at most 22 after it
  uint32_t written = 0;
  for (const int16_t v : coefficients) {
    const Code code = CodeFor(v);
    buffer |= code.bits << pending;
    pending += code.length;
    // Whole bytes leave at once: 22 pending bits give two bytes and keep 6, which restores the
    // bound for the next code.
    const uint32_t bytes = pending >= 16 ? 2 : pending >= 8 ? 1 : 0;
    for (uint32_t i = 0; i < bytes; ++i) {
      destination[written++] = uint8_t(buffer);
      buffer >>= 8;
      pending -= 8;
    }
  }
  if (pending > 0) destination[written++] = uint8_t(buffer);
  // The length is rounded up to a dword, so 5 written bytes return 8. The filler bytes are counted
  // but not written, so the caller must clear the buffer first.
  return (written + 3) / 4 * 4;
}

// The worst case for a frame count, computed in 64 bits. No frames still take one block, and a
// size beyond 32 bits becomes UINT32_MAX, which EncodeSample rejects.
uint32_t SampleEncodedCapacity(uint32_t frames) {
  const uint64_t blocks = std::max<uint64_t>(1, (uint64_t(frames) + SAMPLE_BLOCK_LENGTH - 1) / SAMPLE_BLOCK_LENGTH);
  const uint64_t bytes = SAMPLE_FIRST_BLOCK_OFFSET + blocks * SAMPLE_MAX_PACKED_BLOCK;
  return bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes);
}

Result<uint32_t> EncodeSample(uint8_t* destination, uint32_t capacity, const int16_t* mono, uint32_t frames) {
  if (!SampleForwardMatrix || !destination || capacity < SampleEncodedCapacity(frames) ||
      SampleEncodedCapacity(frames) == UINT32_MAX || (frames > 0 && !mono))
    return Failure(ERROR_SAMPLE);
  const uint32_t blocks = std::max<uint32_t>(1, (frames + SAMPLE_BLOCK_LENGTH - 1) / SAMPLE_BLOCK_LENGTH);
  uint32_t position = SAMPLE_FIRST_BLOCK_OFFSET;
  for (uint32_t b = 0; b < blocks; ++b) {
    // Zeros pad the last block when the frames do not fill it.
    int16_t source[SAMPLE_BLOCK_LENGTH] = {};
    const uint32_t first = b * SAMPLE_BLOCK_LENGTH;
    // Zero for an empty sample, so mono, which may then be null, is not read.
    const uint32_t count = frames > first ? std::min(SAMPLE_BLOCK_LENGTH, frames - first) : 0;
    std::copy_n(mono + first, count, source);
    int16_t coefficients[SAMPLE_BLOCK_LENGTH];
    ForwardTransformSampleBlock(coefficients, source);
    uint8_t packed[SAMPLE_MAX_PACKED_BLOCK] = {};  // the filler bytes are written as zeros
    const uint32_t length = PackSampleCoefficients(packed, coefficients);
    std::copy_n(packed, length, destination + position);
    position += length;
  }
  // Written after the blocks because the total size is known only now. The count must follow,
  // since this call clears the header.
  WriteResourceHeader(destination, TAG_SAM, position, VERSION_SAM);
  WriteU32(destination + RH_COUNT, blocks);
  return position;
}

Result<uint32_t> SampleBlockCount(const uint8_t* resource, uint32_t resourceSize) {
  if (!HasResourceHeader(resource, resourceSize)) return Failure(ERROR_SAMPLE);
  const ResourceHeaderView header{resource};
  if (header.Tag() != TAG_SAM || header.Version() != VERSION_SAM) return Failure(ERROR_SAMPLE);
  const uint32_t count = header.Count();
  // Even at the smallest block size, the count must fit in the bytes present, so a damaged count
  // is refused before decoding.
  if (count > (resourceSize - SAMPLE_FIRST_BLOCK_OFFSET) / SAMPLE_MIN_PACKED_BLOCK) return Failure(ERROR_SAMPLE);
  // Keeps the decoded size within 32 bits.
  if (count > UINT32_MAX / SAMPLE_DECODED_BLOCK_BYTES) return Failure(ERROR_SAMPLE);
  return count;
}

Status DecodeSample(uint8_t* destination, uint32_t capacity, const uint8_t* resource, uint32_t resourceSize) {
  const Result<uint32_t> count = SampleBlockCount(resource, resourceSize);
  if (count.Failed()) return count;
  // The tables are built when the sound driver starts; a start that could not
  // have them gets another chance here.
  if (const Status tables = BuildSampleTransformTables(); tables.Failed()) return tables;
  if (!destination) capacity = 0;
  // Only whole blocks are written. A small buffer gets fewer blocks and the call still succeeds; a
  // null one gets none.
  const uint32_t blocks = std::min(count.value, capacity / SAMPLE_DECODED_BLOCK_BYTES);
  uint32_t position = SAMPLE_FIRST_BLOCK_OFFSET;
  for (uint32_t b = 0; b < blocks; ++b) {
    const Result<uint32_t> length =
        UnpackSampleCoefficients(SampleCoefficientBuffer, resource + position, resourceSize - position);
    // Blocks decoded before the failure stay in the destination.
    if (length.Failed()) return length;
    InverseTransformSampleBlock(
        std::span<uint8_t, SAMPLE_DECODED_BLOCK_BYTES>(destination + b * SAMPLE_DECODED_BLOCK_BYTES,
                                                       SAMPLE_DECODED_BLOCK_BYTES),
        SampleCoefficientBuffer);
    // Packed lengths vary, so a block is found only by unpacking those before it.
    position += length.value;
  }
  return Success();
}
