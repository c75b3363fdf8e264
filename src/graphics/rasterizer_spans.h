// The innermost layer of the triangle fillers: one horizontal span of pixels,
// left to right, with its start values and steps already worked out. Every
// combination of destination, shading row and pixel rule has its own span
// routine, and there is one table of them per instruction set; all tables
// give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/rasterizer.h"

enum class SpanGroup : uint32_t { Screen16 = 0, Screen32 = 1, Image = 2 };
// Image group: slots 1 and 2 replace without depth, slots 4 and 6 replace and
// write depth from source alpha.
enum class SpanRule : uint32_t { Opaque = 0, Alpha = 1, Add = 2, AlphaDepth = 3, Replace = 4, ReplaceDepth = 5 };
enum : uint32_t { SPAN_ROW_GOURAUD = 0, SPAN_ROW_FLAT = 1, SPAN_ROW_TEX_GOURAUD = 2, SPAN_ROW_TEX_FLAT = 3 };
constexpr uint32_t SPAN_GROUPS = 3, SPAN_ROWS = 4, SPAN_RULES = 6;

constexpr uint32_t SPAN_ALPHA_DEPTH_WRITE = 0x800;  // source alpha 128 in units of 1/16

constexpr bool RowIsTextured(uint32_t row) { return row == SPAN_ROW_TEX_GOURAUD || row == SPAN_ROW_TEX_FLAT; }
constexpr bool RowIsGouraud(uint32_t row) { return row == SPAN_ROW_GOURAUD || row == SPAN_ROW_TEX_GOURAUD; }

// Values interpolated over a triangle: depth, texel coordinates (20.12) and
// the colour lanes B, G, R, A in 8.6 fixed point, all wrapping as they step.
struct SpanValues {
  uint32_t z, u, v;
  uint16_t c[4];
};

struct SpanTexture {
  const uint8_t* pixels;
  const uint8_t* palette;  // null for 32-bit ARGB texels
  uint32_t maskU, maskV;   // 20.12 masks of the texel column and row
  uint32_t log2Width;
};

constexpr uint32_t SPAN_MAX_LANES = 8;

// What stays the same for every span of a triangle: the texture, the 16-bit
// layout, and pixel i's offset from the leftmost pixel (i × step per pixel)
// for the vector paths.
struct SpanContext {
  SpanTexture texture;
  Pixel16Format format;
  alignas(32) uint32_t zOffset[SPAN_MAX_LANES];
  alignas(32) uint32_t uOffset[SPAN_MAX_LANES];
  alignas(32) uint32_t vOffset[SPAN_MAX_LANES];
  alignas(32) uint16_t colourOffset[SPAN_MAX_LANES][4];
};

struct SpanJob {
  uint8_t* pixel;   // leftmost pixel
  uint32_t* depth;  // its depth
  int32_t count;    // pixels, at least 1
  int32_t room;     // pixels from the leftmost to the clip's right edge (at least count)
  SpanValues start; // values at the leftmost pixel
  SpanValues step;  // per pixel to the right
};

using SpanRoutine = void (*)(const SpanJob& job, const SpanContext& context);
struct SpanRoutineTable {
  SpanRoutine Routine[SPAN_GROUPS][SPAN_ROWS][SPAN_RULES];
};

// Tables of the instruction-set paths; null where a group has none (its
// scalar routines stand in then).
const SpanRoutineTable& ScalarSpanRoutines();
const SpanRoutineTable& Sse2SpanRoutines();
const SpanRoutineTable& Avx2SpanRoutines();

// A rectangle of the destination, [x1, x2) x [y1, y2).
struct RasterClip {
  int32_t x1, y1, x2, y2;
};

// Draws the pixels of a prepared record that fall into tile, a part of clip,
// exactly as the whole clip's filler draws them there.
using TileFiller = void (*)(const TriangleRecord* record, const RasterClip& clip, const RasterClip& tile);
extern const TileFiller TileFillerTable[FILLER_GROUPS][FILLER_TABLE_SIZE];

// Draws a screen list tile by tile (clip inside the destination and the
// depth buffer, not empty); false, with nothing done, when the bins find no
// memory.
bool DrawScreenListTiled(PrimitiveList* list, uint32_t group, const RasterClip& clip);
void StopRasterThreads();

inline uint32_t TexelIndex(const SpanTexture& t, uint32_t u, uint32_t v) {
  return ((u & t.maskU) >> 12) | ((v & t.maskV) >> (12 - t.log2Width));
}
