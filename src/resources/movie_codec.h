// Movies ("flm"): a resource header, a stream of ramp-block coded 32-bit
// frames, then up to fourteen sound tracks, each a complete "sam" resource.
// A frame codes 4 x 4 pixel blocks: a block keeps the previous frame's pixels
// (skip runs) or gives each pixel a 3-bit index into a window of one colour
// ramp of RampTable. Decoding is one table lookup per pixel; the encoder side
// (EncodeMovieFrame and below) has no caller in the running game.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/resource_header.h"
#include "platform/result.h"

constexpr uint32_t ERROR_MOVIE = 0x30;  // damaged or foreign movie data

constexpr uint32_t MOVIE_MAX_TRACKS = 14;
constexpr uint32_t MOVIE_FRAME_RATE = 16;            // what the encoder writes
constexpr uint32_t MOVIE_MAX_FRAME_BYTES = 0x1e000;  // the streaming player relies on it
constexpr uint32_t MOVIE_FRAME_ALIGN = 8;
constexpr uint32_t MOVIE_BLOCK_SIDE = 4;
constexpr uint32_t MOVIE_CODED_BLOCK_BYTES = 8;
constexpr uint32_t MOVIE_CHANGE_MASK = 0x00f0f0f0;   // pixels equal when these bits agree

constexpr uint32_t RAMP_COUNT = 1024;
constexpr uint32_t RAMP_LENGTH = 32;
constexpr uint32_t RAMP_TABLE_ENTRIES = RAMP_COUNT * RAMP_LENGTH;

// 1024 ramps of 32 ARGB colours; ramp r = saturation (r >> 5) x 32 + hue (r & 31).
extern const std::array<uint32_t, RAMP_TABLE_ENTRIES> RampTable;

// Header fields of a movie.
enum : uint32_t {
  FLM_WIDTH = 0x0b0,
  FLM_HEIGHT = 0x0b4,
  FLM_FRAME_COUNT = 0x0b8,
  FLM_TRACK_COUNT = 0x0bc,
  FLM_FRAME_DATA_SIZE = 0x0c0,
  FLM_TRACK_SIZES = 0x0c4,
  FLM_FRAME_RATE = 0x0fc,
  FLM_FRAME_DATA = 0x200,
};

// The kind-specific part of the header as stored, from FLM_WIDTH on.
struct MovieHeaderFields {
  uint32_t width;                        // pixels, a multiple of 4
  uint32_t height;                       // pixels, a multiple of 4
  uint32_t frameCount;
  uint32_t trackCount;                   // 0 to 14; any other value: no sound
  uint32_t frameDataSize;
  uint32_t trackSizes[MOVIE_MAX_TRACKS];
  uint32_t frameRate;                    // frames per second
};
static_assert(sizeof(MovieHeaderFields) == 0x50);
static_assert(FLM_WIDTH + offsetof(MovieHeaderFields, height) == FLM_HEIGHT);
static_assert(FLM_WIDTH + offsetof(MovieHeaderFields, frameCount) == FLM_FRAME_COUNT);
static_assert(FLM_WIDTH + offsetof(MovieHeaderFields, trackCount) == FLM_TRACK_COUNT);
static_assert(FLM_WIDTH + offsetof(MovieHeaderFields, frameDataSize) == FLM_FRAME_DATA_SIZE);
static_assert(FLM_WIDTH + offsetof(MovieHeaderFields, trackSizes) == FLM_TRACK_SIZES);
static_assert(FLM_WIDTH + offsetof(MovieHeaderFields, frameRate) == FLM_FRAME_RATE);
static_assert(FLM_WIDTH + sizeof(MovieHeaderFields) <= RESOURCE_HEADER_SIZE);

// Reads and checks the header of a movie: the tag "flm", version 0x20001,
// sizes that are multiples of 4 and small enough for a 32-bit image, a frame
// rate above 0, and frame and track sizes whose sum stays within 32 bits.
// Anything else fails with ERROR_MOVIE.
Result<MovieHeaderFields> ReadMovieHeader(const uint8_t* bytes, size_t size);

// Number of usable sound tracks: the stored count when it is 1 to 14, else 0.
uint32_t MovieTrackCount(const MovieHeaderFields& fields);

// Offset of a track from the start of the file; the track must be below
// MovieTrackCount (ReadMovieHeader has checked that the sum fits).
uint32_t MovieTrackOffset(const MovieHeaderFields& fields, uint32_t track);

// A coded block as stored: two little-endian dwords.
//   d0 bits 0-4  window start w (0 to 24; 25 to 31 in the first byte mark skip runs)
//   d0 bits 5-31 indices of pixels 0 to 8, 3 bits each
//   d1 bits 0-20 indices of pixels 9 to 15
//   d1 bits 21-30 ramp number, bit 31 step (0 = 1, 1 = 2)
struct RampBlockCode {
  uint32_t d0;
  uint32_t d1;
};
static_assert(sizeof(RampBlockCode) == MOVIE_CODED_BLOCK_BYTES);

// Skip-run codes: the low 5 bits of the first byte.
enum : uint32_t {
  RAMP_CODE_LAST_WINDOW = 24,
  RAMP_SKIP_BYTE = 25,   // 1 byte: (byte >> 5) + 1 blocks, 1 to 8
  RAMP_SKIP_WORD = 26,   // 2 bytes: (word >> 5) + 9 blocks, 9 to 2056
  RAMP_SKIP_DWORD = 27,  // 4 bytes (codes 27 to 31): (dword >> 5) + 2057 blocks
};
constexpr uint32_t RAMP_SKIP_WORD_BASE = 9;
constexpr uint32_t RAMP_SKIP_DWORD_BASE = 2057;

// Decodes one frame into `pixels` (row length = width, capacity in pixels),
// leaving skipped blocks as they are. Gives the bytes of frame data used,
// rounded up to a multiple of 8. Fails with ERROR_MOVIE when the sizes are not positive
// multiples of 4, the pixels do not fit, the data (padding included) runs past
// frameSize, or a window runs past the end of RampTable.
Result<uint32_t> DecodeRampBlockFrame(uint32_t height, uint32_t width, uint32_t* pixels,
                                      size_t pixelCapacity, const uint8_t* frame, size_t frameSize);

// Encoder side.

// Brightness 0 to 32 of an ARGB colour; ramp entry i has brightness i.
uint32_t RgbBrightness(uint32_t argb);
// The ramp chosen for a colour, given shifted left by 5 (its first entry in RampTable).
uint32_t RgbToRampIndex(uint32_t argb);

// Codes every block of a frame: bytes written (8 per block). Fails with
// ERROR_MOVIE when the sizes are not multiples of 4 or the frame or the
// output does not fit.
Result<uint32_t> EncodeRampBlocks(uint32_t height, uint32_t width, uint8_t* output,
                                  size_t outputCapacity, const uint32_t* pixels, size_t pixelCount);

// Codes the blocks that differ from `reference` under MOVIE_CHANGE_MASK, the
// others as skip runs, and copies each coded block into the reference. Bytes
// written, padded to a multiple of 8 with 0.
Result<uint32_t> EncodeRampBlocksAlt(uint32_t height, uint32_t width, uint8_t* output,
                                     size_t outputCapacity, uint32_t* reference,
                                     const uint32_t* pixels, size_t pixelCount);

// Where the movie writer takes its frames from. NextFrame gives a "gfx" image
// whose frame 0 holds the frame's 32-bit pixels, or fails: with
// MOVIE_SOURCE_END at the end of the movie, any other failure stops the writer.
// Every image given is handed back through ReleaseFrame.
constexpr uint32_t MOVIE_SOURCE_END = 0xffffffff;

struct MovieFrameImage {
  const uint8_t* bytes;
  size_t size;
};

struct MovieFrameSource {
  void* context;
  Result<MovieFrameImage> (*NextFrame)(void* context);
  void (*ReleaseFrame)(void* context, MovieFrameImage image);
};

// The movie writer: a header (frame rate 16, no sound tracks) and every frame
// of the source, the first coded whole, the others against it. Gives the size
// of the movie without sound. Fails with ERROR_MOVIE when the sizes are not positive
// multiples of 4, a whole coded frame would exceed MOVIE_MAX_FRAME_BYTES, an
// image is not a 32-bit frame of the movie's size, or the output is full.
Result<uint32_t> EncodeMovieFrame(uint32_t height, uint32_t width, uint8_t* output,
                                  size_t outputCapacity, const MovieFrameSource& source);
