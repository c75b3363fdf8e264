// The 'sam' sound codec: blocks of 256 cosine-transform coefficients under
// variable-length codes, decoded into 256 frames of 22050 Hz 16-bit stereo.
// The decoder side serves the sound driver's load; the encoder side (forward
// transform and packer) serves the tools that make samples.
#pragma once

#include <cstdint>
#include <span>

#include "platform/result.h"

constexpr uint32_t ERROR_SAMPLE = 0x4a;  // not a 'sam' resource, or a damaged one

constexpr uint32_t SAMPLE_BLOCK_LENGTH = 256;          // coefficients, and frames, per block
constexpr uint32_t SAMPLE_DECODED_BLOCK_BYTES = 1024;  // 256 stereo 16-bit frames
constexpr uint32_t SAMPLE_MIN_PACKED_BLOCK = 32;       // 256 one-bit codes
constexpr uint32_t SAMPLE_MAX_PACKED_BLOCK = 480;      // 256 fifteen-bit codes
constexpr uint32_t SAMPLE_FIRST_BLOCK_OFFSET = 0x200;  // the blocks follow the resource header
constexpr uint32_t SAMPLE_FRAMES_PER_SECOND = 22050;
constexpr uint32_t SAMPLE_TRANSFORM_TABLES_SIZE = 0x40000;  // both matrices, 128 KB each

constexpr int16_t SAMPLE_FORWARD_DC = 0x0b50;  // 4096 / sqrt(2), rounded down
constexpr int16_t SAMPLE_INVERSE_DC = 0x2d41;  // 16384 / sqrt(2), rounded down

using SampleCoefficients = std::span<int16_t, SAMPLE_BLOCK_LENGTH>;
using ConstSampleCoefficients = std::span<const int16_t, SAMPLE_BLOCK_LENGTH>;

// Rows of 256 entries: forward row k, column n in Q12; inverse row n, column k
// in Q14. Null until BuildSampleTransformTables succeeds.
extern int16_t* SampleForwardMatrix;
extern int16_t* SampleInverseMatrix;

// The one scratch block between unpacking and the transform: one sample is
// decoded at a time (the sound driver serialises its loads).
extern int16_t SampleCoefficientBuffer[SAMPLE_BLOCK_LENGTH];

// Builds both matrices once, in one arena block; later calls keep them.
Status BuildSampleTransformTables();
// Gives the block back to the arena; the sound driver's shutdown calls it, after
// which no sample can be loaded.
void FreeSampleTransformTables();

// Unpacks one block of codes from `source` (at most `sourceSize` bytes) and
// returns its length in bytes, a multiple of 4. Fails with ERROR_SAMPLE when the
// block, filler included, would run past the input.
Result<uint32_t> UnpackSampleCoefficients(SampleCoefficients destination, const uint8_t* source,
                                          uint32_t sourceSize);

// 256 frames, each sample written as the identical left and right value.
void InverseTransformSampleBlock(std::span<uint8_t, SAMPLE_DECODED_BLOCK_BYTES> destination,
                                 ConstSampleCoefficients coefficients);
// The same 256 values, each written once (mono).
void TransformSampleBlockAlt(std::span<int16_t, SAMPLE_BLOCK_LENGTH> destination,
                             ConstSampleCoefficients coefficients);

void ForwardTransformSampleBlock(SampleCoefficients destination,
                                 std::span<const int16_t, SAMPLE_BLOCK_LENGTH> source);
// Returns the block length in bytes, a multiple of 4; the filler bytes after the
// last code byte are left as they were.
uint32_t PackSampleCoefficients(std::span<uint8_t, SAMPLE_MAX_PACKED_BLOCK> destination,
                                ConstSampleCoefficients coefficients);

// Encoding a whole sample (tools): 256 mono samples per block, the last block
// filled with silence, and at least one block so that every sample loads. The
// capacity a sample of `frames` frames can need at most:
uint32_t SampleEncodedCapacity(uint32_t frames);
// Writes the resource into `destination` and returns its size; fails with
// ERROR_SAMPLE when `capacity` is too small or the tables are missing.
Result<uint32_t> EncodeSample(uint8_t* destination, uint32_t capacity, const int16_t* mono, uint32_t frames);

// The block count of a 'sam' resource of `resourceSize` bytes: tag, version and
// a count that the packed data can hold (every block is at least 32 bytes) and
// whose decoded size fits 32 bits. ERROR_SAMPLE otherwise.
Result<uint32_t> SampleBlockCount(const uint8_t* resource, uint32_t resourceSize);

// Decodes the whole sample into `destination`, one 1024-byte block for each
// whole KB of `capacity` up to the block count. ERROR_SAMPLE for a wrong or
// damaged resource; the destination may then hold a partial result.
Status DecodeSample(uint8_t* destination, uint32_t capacity, const uint8_t* resource, uint32_t resourceSize);
