// The 60 triangle fillers: one scan conversion and one fixed-point format.
// Set-up and line walking are shared; each span is handed to the span routine
// of the filler's destination, shading row and pixel rule, taken once per
// triangle from the table of the chosen instruction set, so that the
// per-pixel path tests nothing but depth (and, for the depth-writing blends,
// alpha).
#include <cstring>

#include "graphics/images.h"
#include "graphics/rasterizer.h"
#include "graphics/rasterizer_spans.h"
#include "graphics/scene.h"
#include "host/cpu.h"

namespace {

// These helpers do their arithmetic or narrowing through unsigned types, so that overflow wraps
// instead of being undefined. The gradients and the backward walk of right-to-left spans rely on
// that wrapping.
inline int32_t Add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t Low32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
inline uint16_t Low16(int64_t v) { return uint16_t(uint64_t(v)); }
inline int32_t Signed16(uint32_t v) { return int16_t(uint16_t(v)); }
inline uint32_t Sat8(int32_t v) { return v < 0 ? 0u : v > 255 ? 255u : uint32_t(v); }

// Advances only what the row interpolates; flat rows keep a constant colour, and the tests vanish
// at compile time.
template <uint32_t ROW>
inline void Step(SpanValues& a, const SpanValues& s) {
  a.z += s.z;
  if constexpr (RowIsTextured(ROW)) {
    a.u += s.u;
    a.v += s.v;
  }
  if constexpr (RowIsGouraud(ROW))
    for (int k = 0; k < 4; ++k) a.c[k] = uint16_t(a.c[k] + s.c[k]);
}

// Equals n single steps because every field wraps. An n of 0 - k therefore walks k steps back.
// Fields a row does not use have a zero step, so no row test is needed.
inline void StepTimes(SpanValues& a, const SpanValues& s, uint32_t n) {
  a.z += s.z * n;
  a.u += s.u * n;
  a.v += s.v * n;
  for (int k = 0; k < 4; ++k) a.c[k] = uint16_t(a.c[k] + uint32_t(s.c[k]) * n);
}

// ---------------------------------------------------------------------------
// The scalar span routines: the reference every other path must equal.

inline uint32_t FetchTexel(const SpanTexture& t, uint32_t u, uint32_t v) {
  const uint32_t index = TexelIndex(t, u, v);
  uint32_t argb;
  // A palette marks one-byte texels that index it; without one each texel is four bytes of colour.
  // The copy avoids any alignment demand on the data.
  if (t.palette != nullptr)
    std::memcpy(&argb, t.palette + uint32_t(t.pixels[index]) * PALETTE_ENTRY_BYTES, 4);
  else
    std::memcpy(&argb, t.pixels + index * 4, 4);
  return argb;
}

template <SpanGroup G>
constexpr uint32_t BytesPerPixel() {
  return G == SpanGroup::Screen16 ? 2 : 4;
}

// Source colour in units of 1/16, from the interpolated or constant colour.
template <uint32_t ROW>
inline void Source(const SpanValues& a, const SpanTexture& tex, int32_t s[4]) {
  if constexpr (!RowIsTextured(ROW)) {
    // Colours are held in units of 1/64, so dropping two bits gives 1/16: a Gouraud 255 is 16320
    // and becomes 4080.
    for (int k = 0; k < 4; ++k) s[k] = Signed16(a.c[k]) >> 2;
  } else {
    const uint32_t texel = FetchTexel(tex, a.u, a.v);
    for (int k = 0; k < 4; ++k) {
      // Widens the texel to 14 bits, 255 becoming 16383, so that the product with a 14-bit colour
      // lands in units of 1/16 after the shift by 16. A flat colour of 255 times a texel of 255
      // gives 16383 * 16383 >> 16 = 4095, which is 255 once the four fraction bits go.
      const int32_t t = int32_t((((texel >> (8 * k)) & 0xFF) * 257) >> 2);
      s[k] = (Signed16(a.c[k]) * t) >> 16;
    }
  }
}

// Draws one pixel: depth test, source colour, blend by rule, depth write, store. The rule and
// format are template arguments, so each instance keeps only its own branches.
template <SpanGroup G, uint32_t ROW, SpanRule RULE>
inline void ScalarPixel(uint8_t* pixel, uint32_t* depth, const SpanValues& a, const SpanContext& ctx) {
  const uint32_t stored = *depth;
  // Equal depths pass, so of two triangles at the same depth the later one in the chain wins. It
  // also lets the farthest biased depth, 0xFFFFFFFF in the first epoch, pass against the clear
  // value.
  if (a.z > stored) return;
  int32_t s[4];
  Source<ROW>(a, ctx.texture, s);
  const Pixel16Format& format = ctx.format;
  uint32_t out[4];
  if constexpr (RULE == SpanRule::Opaque || RULE == SpanRule::Replace || RULE == SpanRule::ReplaceDepth) {
    // Interpolation may overshoot slightly below 0 or above 255, hence the saturation.
    for (int k = 0; k < 4; ++k) out[k] = Sat8(s[k] >> 4);
  } else {
    int32_t d[4];  // destination in units of 1/16
    // Screen formats of 16 bits hold no alpha, so lane 3 reads as 0. A 5-bit channel of 31 becomes
    // 31 << 7 = 3968, which is 248 in whole units; the low bits are not filled in.
    if constexpr (G == SpanGroup::Screen16) {
      uint16_t p;
      std::memcpy(&p, pixel, 2);
      for (int k = 0; k < 3; ++k)
        d[k] = int32_t(((p & format.Mask[k]) >> format.Shift[k]) << (12 - format.Bits[k]));
      d[3] = 0;
    } else {
      uint32_t p;
      std::memcpy(&p, pixel, 4);
      // Multiplying by 257 repeats the byte, so 255 becomes 4095, the same full scale as a flat
      // source colour.
      for (int k = 0; k < 4; ++k) d[k] = int32_t((((p >> (8 * k)) & 0xFF) * 257) >> 4);
    }
    if constexpr (RULE == SpanRule::Add) {
      // The sum is cut to 16 signed bits before the shift; two full channels give 8190, or 511 in
      // whole units, which saturates to 255.
      for (int k = 0; k < 4; ++k) out[k] = Sat8(Signed16(uint32_t(s[k] + d[k])) >> 4);
    } else {
      // Alpha in whole units picks the pair of weights; the cap keeps the index inside 0 to 255.
      uint32_t alpha = uint16_t(s[3]) >> 4;
      if (alpha > 255) alpha = 255;
      const int32_t ws = AlphaWeightTables.Source[alpha].Lane[0];
      const int32_t wd = AlphaWeightTables.Destination[alpha].Lane[0];
      for (int k = 0; k < 3; ++k) {
        // With the factor 4 and the shift by 16, a weight of 0x4000 returns the value unchanged:
        // 16380 * 0x4000 >> 16 = 4095. The two parts are added in units of 1/16 and only then
        // rounded down.
        const int32_t p = (Signed16(uint32_t(4 * s[k])) * ws) >> 16;
        const int32_t q = (Signed16(uint32_t(4 * d[k])) * wd) >> 16;
        out[k] = Sat8(Signed16(uint32_t(p + q)) >> 4);
      }
      out[3] = 0;  // both weights of the alpha lane are 0
    }
  }
  // Opaque pixels always record their depth, while Alpha, Add and Replace leave it alone, so later
  // triangles are still tested against what lies behind them. The two depth-writing rules record
  // it only where the source alpha reaches the threshold; the colour is stored either way.
  if constexpr (RULE == SpanRule::Opaque) {
    *depth = a.z;
  } else if constexpr (RULE == SpanRule::AlphaDepth || RULE == SpanRule::ReplaceDepth) {
    if (uint16_t(s[3]) >= SPAN_ALPHA_DEPTH_WRITE) *depth = a.z;
  }
  if constexpr (G == SpanGroup::Screen16) {
    // Keeps the top bits of each channel, such as 255 >> 3 = 31 for five bits, and moves them into
    // place. Bits must not exceed 8, which UpdateRasterPixelFormat ensures.
    const uint32_t packed = ((out[2] >> (8 - format.Bits[2])) << format.Shift[2]) |
                            ((out[1] >> (8 - format.Bits[1])) << format.Shift[1]) |
                            ((out[0] >> (8 - format.Bits[0])) << format.Shift[0]);
    const uint16_t p = uint16_t(packed);
    std::memcpy(pixel, &p, 2);
  } else {
    // Lane 0 is blue and lane 3 alpha, so the stored value reads as ARGB.
    const uint32_t p = out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24);
    std::memcpy(pixel, &p, 4);
  }
}

template <SpanGroup G, uint32_t ROW, SpanRule RULE>
void ScalarSpan(const SpanJob& job, const SpanContext& context) {
  // Locals, so that the byte-wise pixel stores cannot make the compiler
  // reload them after every pixel.
  const SpanContext ctx = context;
  const SpanValues step = job.step;
  SpanValues a = job.start;
  uint8_t* pixel = job.pixel;
  uint32_t* depth = job.depth;
  // Touches exactly count pixels and has no use for the job's room, which matters only to routines
  // that work in blocks.
  for (int32_t n = job.count; n > 0; --n, pixel += BytesPerPixel<G>(), ++depth) {
    ScalarPixel<G, ROW, RULE>(pixel, depth, a, ctx);
    Step<ROW>(a, step);
  }
}

// The slot order follows SpanRule, the same index FillTriangle uses to look a routine up.
template <SpanGroup G, uint32_t ROW>
constexpr void ScalarRow(SpanRoutine* r) {
  r[uint32_t(SpanRule::Opaque)] = ScalarSpan<G, ROW, SpanRule::Opaque>;
  r[uint32_t(SpanRule::Alpha)] = ScalarSpan<G, ROW, SpanRule::Alpha>;
  r[uint32_t(SpanRule::Add)] = ScalarSpan<G, ROW, SpanRule::Add>;
  r[uint32_t(SpanRule::AlphaDepth)] = ScalarSpan<G, ROW, SpanRule::AlphaDepth>;
  r[uint32_t(SpanRule::Replace)] = ScalarSpan<G, ROW, SpanRule::Replace>;
  r[uint32_t(SpanRule::ReplaceDepth)] = ScalarSpan<G, ROW, SpanRule::ReplaceDepth>;
}

// The row serves both as template argument and as table index; the two must agree, or a span would
// step the wrong values.
template <SpanGroup G>
constexpr void ScalarGroup(SpanRoutineTable& t) {
  ScalarRow<G, SPAN_ROW_GOURAUD>(t.Routine[uint32_t(G)][SPAN_ROW_GOURAUD]);
  ScalarRow<G, SPAN_ROW_FLAT>(t.Routine[uint32_t(G)][SPAN_ROW_FLAT]);
  ScalarRow<G, SPAN_ROW_TEX_GOURAUD>(t.Routine[uint32_t(G)][SPAN_ROW_TEX_GOURAUD]);
  ScalarRow<G, SPAN_ROW_TEX_FLAT>(t.Routine[uint32_t(G)][SPAN_ROW_TEX_FLAT]);
}

constexpr SpanRoutineTable MakeScalarTable() {
  // Starts with null entries and is filled at compile time.
  SpanRoutineTable t{};
  ScalarGroup<SpanGroup::Screen16>(t);
  ScalarGroup<SpanGroup::Screen32>(t);
  ScalarGroup<SpanGroup::Image>(t);
  return t;
}

constexpr SpanRoutineTable SCALAR_SPANS = MakeScalarTable();

// ---------------------------------------------------------------------------
// Instruction-set paths.

RasterPath ActivePath = RasterPath::Scalar;
// A modifiable copy that starts out scalar, so a lookup finds a working routine even before any
// path is chosen.
SpanRoutineTable ActiveSpans = SCALAR_SPANS;
// Becomes true in SetRasterPath; until then FillTriangle and GetRasterPath pick the best path on
// first use.
bool PathChosen = false;

// The extended state the system saves on a task switch (XCR0); read only
// once CPUID has reported OSXSAVE.
uint64_t ReadExtendedControlRegister0() {
#if defined(__x86_64__) || defined(__i386__)
  uint32_t low, high;
  // With ecx at 0 the instruction returns XCR0 in edx:eax. It raises an invalid-opcode fault when
  // the system has not enabled it, so the OSXSAVE test must come first.
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (uint64_t(high) << 32) | low;
#else
  return 0;
#endif
}

// Needs both sides: the processor must offer AVX2, and the system must save the ymm registers, or
// a task switch would corrupt them. The order matters too, as leaf 7 may be asked for only when
// leaf 0 reports that it exists.
bool Avx2Usable() {
  constexpr uint32_t ECX_OSXSAVE = 1u << 27, ECX_AVX = 1u << 28, EBX7_AVX2 = 1u << 5;
  constexpr uint64_t XCR0_SSE_AVX = 0x6;  // the system saves xmm and ymm state
  const host::CpuidRegisters basic = host::Cpuid(0);
  if (basic.eax < 7) return false;
  const host::CpuidRegisters standard = host::Cpuid(host::CPUID_STANDARD_FEATURES);
  if ((standard.ecx & (ECX_OSXSAVE | ECX_AVX)) != (ECX_OSXSAVE | ECX_AVX)) return false;
  if ((host::Cpuid(7).ebx & EBX7_AVX2) == 0) return false;
  return (ReadExtendedControlRegister0() & XCR0_SSE_AVX) == XCR0_SSE_AVX;
}

// ---------------------------------------------------------------------------
// Set-up and line walking.

// (a × b - c × d) >> 12 and its product with invD, exactly; the 128-bit form
// only for triangles whose intermediates leave 64 bits.
inline int64_t CrossShifted(int64_t a, int64_t b, int64_t c, int64_t d, bool& wide) {
  int64_t ab, cd, n;
  // Each step is checked for overflow, and the first failure moves the whole expression to 128
  // bits. Both ways shift the exact difference.
  if (!__builtin_mul_overflow(a, b, &ab) && !__builtin_mul_overflow(c, d, &cd) && !__builtin_sub_overflow(ab, cd, &n))
    return n >> 12;
  wide = true;
  return int64_t((static_cast<__int128>(a) * b - static_cast<__int128>(c) * d) >> 12);
}

// Same scheme as CrossShifted. The shift sets the scale of the result: 24 for depth and texture
// steps, 30 for colour steps.
inline int64_t ScaleByInverse(int64_t n, int64_t inverse, int shift) {
  int64_t product;
  if (!__builtin_mul_overflow(n, inverse, &product)) return product >> shift;
  return int64_t((static_cast<__int128>(n) * inverse) >> shift);
}

using Clip = RasterClip;

// The pixel pitch counts bytes but the depth pitch counts values, because the depth pointer is
// already typed.
struct Target {
  uint8_t* pixels;
  uint32_t pitchBytes;
  uint32_t* depth;
  uint32_t depthPitch;  // values
};

// Scan converter for one triangle and one span routine. Run sets up the gradients, Half walks the
// lines between two vertices, and Span draws one line. The values follow the long edge, from the
// top vertex to the bottom one, and are moved sideways from it at each span.
template <SpanGroup G, uint32_t ROW, SpanRule RULE>
struct Filler {
  static constexpr bool GOURAUD = RowIsGouraud(ROW);
  static constexpr bool TEXTURED = RowIsTextured(ROW);

  Target target;
  Clip clip;
  Clip tile;  // the pixels drawn: inside the clip, which alone places the spans' start values
  SpanContext context;
  SpanRoutine span;
  // Values on the long edge at the current line, their change per line along that edge, and their
  // change per pixel to the right.
  SpanValues edge, lineStep, pixelStep;
  // Long edge position and its change per line, both 20.12.
  int32_t longX, longStep;
  int64_t line;

  // Column c receives the values at position c + 1 on the line; the span
  // routine runs left to right from the leftmost pixel either way.
  void Span(int32_t shortX) {
    // Whole columns of both edges. The span covers the lower one up to but not including the
    // higher, so triangles sharing an edge do not both draw its column.
    const int32_t xl = longX >> 12, xs = shortX >> 12;
    SpanJob job;
    int32_t p;
    if (xs > xl) {
      const int32_t start = xl > clip.x1 ? xl : clip.x1;
      const int32_t end = xs < clip.x2 ? xs : clip.x2;
      if (end <= start) return;
      // Distance from the long edge to the first sample, in 20.12. With longX at 10.5 and the
      // short edge at 14, columns 10 to 13 are drawn and p is 11.0 - 10.5 = 0x800.
      p = int32_t((uint32_t(start + 1) << 12) - uint32_t(longX));
      job.count = end - start;
      // Holds the column number for now; it becomes an address after the tile cut.
      job.pixel = reinterpret_cast<uint8_t*>(size_t(start));
    } else if (xs < xl) {
      const int32_t start = xl < clip.x2 ? xl : clip.x2;
      const int32_t end = xs > clip.x1 ? xs : clip.x1;
      if (start <= end) return;
      // Here the long edge is on the right. With longX at 10.5 and the short edge at 6, columns 6
      // to 9 are drawn and p is 10.0 - 10.5 = -0x800, the sample of column 9.
      p = int32_t((uint32_t(start) << 12) - uint32_t(longX));
      job.count = start - end;
      job.pixel = reinterpret_cast<uint8_t*>(size_t(end));
    } else {
      return;
    }
    SpanValues& a = job.start;
    a = edge;
    // Moves the edge values by a fraction of a pixel step; the product is taken in 64 bits and
    // then cut to 32.
    a.z += uint32_t(Low32((int64_t(p) * int32_t(pixelStep.z)) >> 12));
    if constexpr (TEXTURED) {
      a.u += uint32_t(Low32((int64_t(p) * int32_t(pixelStep.u)) >> 12));
      a.v += uint32_t(Low32((int64_t(p) * int32_t(pixelStep.v)) >> 12));
    }
    if constexpr (GOURAUD) {
      // Colours use p with only four fraction bits: half a pixel, 0x800, gives 8, and a step of 32
      // then adds 8 * 32 >> 4 = 16.
      const int32_t w = Signed16(uint32_t(p >> 8));
      for (int k = 0; k < 4; ++k) a.c[k] = uint16_t(a.c[k] + Low16((w * Signed16(pixelStep.c[k])) >> 4));
    }
    // Right to left the moved values belong to the rightmost pixel: walk
    // them back to the leftmost (all values wrap, so the pixels see the
    // same values either way).
    if (xs < xl) StepTimes(a, pixelStep, uint32_t(0) - uint32_t(job.count - 1));
    // Cut to the tile; the values step on from the clipped span's start, so
    // every pixel sees what it would without tiles.
    int32_t left = int32_t(size_t(job.pixel));
    // Drops the pixels left of the tile and moves the start values past them by whole steps; a
    // span that ends before the tile draws nothing.
    if (left < tile.x1) {
      const int32_t skip = tile.x1 - left;
      if (skip >= job.count) return;
      StepTimes(a, pixelStep, uint32_t(skip));
      left = tile.x1;
      job.count -= skip;
    }
    if (left + job.count > tile.x2) job.count = tile.x2 - left;
    if (job.count <= 0) return;
    job.step = pixelStep;
    const size_t first = size_t(left);
    // Blocks may cover pixels past the span up to the tile's edge (kept as
    // they are), never another tile's.
    job.room = tile.x2 - left;
    // Half has already brought the line to tile.y1 or below, so with a tile inside the target the
    // offsets cannot be negative.
    job.pixel = target.pixels + size_t(line) * target.pitchBytes + first * BytesPerPixel<G>();
    job.depth = target.depth + size_t(line) * target.depthPitch + first;
    span(job, context);
  }

  // Runs `lines` lines of one half; false once past the clip's bottom.
  bool Half(int32_t shortX, int32_t shortStep, int64_t lines) {
    // Lines above the tile are passed in one multiplication. Thanks to wrapping, both edges and
    // all values end up as if stepped line by line, so a tile matches an untiled draw.
    if (line < tile.y1 && lines > 0) {
      const int64_t skip = tile.y1 - line < lines ? tile.y1 - line : lines;
      longX = int32_t(uint32_t(longX) + uint32_t(longStep) * uint32_t(skip));
      shortX = int32_t(uint32_t(shortX) + uint32_t(shortStep) * uint32_t(skip));
      StepTimes(edge, lineStep, uint32_t(skip));
      line += skip;
      lines -= skip;
    }
    for (; lines > 0; --lines) {
      // Nothing further down can be visible, and the false return lets Run leave out the lower
      // half.
      if (line >= tile.y2) return false;
      Span(shortX);
      longX = Add32(longX, longStep);
      Step<ROW>(edge, lineStep);
      shortX = Add32(shortX, shortStep);
      ++line;
    }
    return true;
  }

  // Expects the vertices sorted top to bottom with whole-pixel positions, as PrepareTriangle
  // leaves them.
  void Run(const TriangleRecord& r) {
    const TriangleVertex &v0 = r.Vertex[0], &v1 = r.Vertex[1], &v2 = r.Vertex[2];
    const int64_t x0 = v0.ScreenX, x1 = v1.ScreenX, x2 = v2.ScreenX;
    const int64_t y0 = v0.ScreenY, y1 = v1.ScreenY, y2 = v2.ScreenY;
    const int64_t height = y2 - y0;
    if (height <= 0) return;
    // Reciprocal of the line count in 12 fraction bits: ten lines are 40960, giving 409. A
    // 10-pixel run then steps by 40960 * 409 >> 12 = 4090 per line, just under one pixel.
    const int64_t invH = 0x1000000 / height;
    const int64_t dy1 = y1 - y0, dy2 = y2 - y0;
    // D >> 12 and N >> 12 are kept wider than 32 bits so that large
    // triangles keep their gradients; inside 32 bits the results are the same.
    bool wide = false;
    // Twice the signed area in 20.12. Zero means that the corners lie on one line, or so nearly
    // that there is nothing to divide by.
    const int64_t areaShifted = CrossShifted(x2 - x0, dy1, x1 - x0, dy2, wide);
    if (areaShifted == 0) return;
    // Scaled so that the later shift by 24 leaves a step per whole pixel. For corners (0,0),
    // (0,16) and (16,16) the shifted area is 0x100000 and this is 0x10000; a depth rise of 160 to
    // the last corner gives 2560 * 0x10000 >> 24 = 10 per pixel.
    const int64_t invD = (int64_t(1) << 36) / areaShifted;
    const auto perLine = [invH](int64_t diff, int shift) { return (diff * invH) >> shift; };
    const auto perPixel = [&](int64_t diff1, int64_t diff2, int shift) {
      return ScaleByInverse(CrossShifted(diff2, dy1, diff1, dy2, wide), invD, shift);
    };
    // Biased depths can exceed the signed range, but both carry the same bias, so their wrapped
    // difference is the true one.
    const auto signedDiff = [](uint32_t a, uint32_t b) { return int64_t(int32_t(a - b)); };

    longX = v0.ScreenX;
    longStep = Low32(perLine(x2 - x0, 12));
    edge = SpanValues{};
    lineStep = SpanValues{};
    pixelStep = SpanValues{};
    edge.z = v0.CameraZ;
    lineStep.z = uint32_t(Low32(perLine(signedDiff(v2.CameraZ, v0.CameraZ), 12)));
    pixelStep.z = uint32_t(Low32(perPixel(signedDiff(v1.CameraZ, v0.CameraZ), signedDiff(v2.CameraZ, v0.CameraZ), 24)));
    if constexpr (TEXTURED) {
      edge.u = uint32_t(v0.U);
      edge.v = uint32_t(v0.V);
      lineStep.u = uint32_t(Low32(perLine(int64_t(v2.U) - v0.U, 12)));
      lineStep.v = uint32_t(Low32(perLine(int64_t(v2.V) - v0.V, 12)));
      pixelStep.u = uint32_t(Low32(perPixel(int64_t(v1.U) - v0.U, int64_t(v2.U) - v0.U, 24)));
      pixelStep.v = uint32_t(Low32(perPixel(int64_t(v1.V) - v0.V, int64_t(v2.V) - v0.V, 24)));
    }
    for (int k = 0; k < 4; ++k) {
      const int64_t c0 = (v0.Colour >> (8 * k)) & 0xFF;
      if constexpr (GOURAUD) {
        const int64_t c1 = (v1.Colour >> (8 * k)) & 0xFF, c2 = (v2.Colour >> (8 * k)) & 0xFF;
        // Gouraud colours are in units of 1/64. A shift of 6 below puts the line step on that
        // scale: a rise of 100 over ten lines gives 100 * 409 >> 6 = 639, about ten units per
        // line.
        edge.c[k] = uint16_t(c0 * 64);
        lineStep.c[k] = Low16(perLine(c2 - c0, 6));
        pixelStep.c[k] = Low16(perPixel((c1 - c0) * 4096, (c2 - c0) * 4096, 30));
      } else {
        // A constant colour takes the full 14-bit scale, 255 becoming 16383, and keeps zero steps.
        edge.c[k] = uint16_t((c0 * 257) >> 2);
      }
    }
    // Offsets of pixels 0, 1, 2 and so on from the first of a block, ready for routines that
    // handle several pixels at once; they wrap like single steps.
    for (uint32_t i = 0; i < SPAN_MAX_LANES; ++i) {
      context.zOffset[i] = i * pixelStep.z;
      context.uOffset[i] = i * pixelStep.u;
      context.vOffset[i] = i * pixelStep.v;
      for (int k = 0; k < 4; ++k) context.colourOffset[i][k] = uint16_t(i * pixelStep.c[k]);
    }
    line = y0 >> 12;
    // A flat top has no upper half. The short edge runs from the top vertex to the middle one,
    // with its own reciprocal because it spans fewer lines.
    if (dy1 > 0) {
      const int32_t step = Low32(((x1 - x0) * (0x1000000 / dy1)) >> 12);
      if (!Half(v0.ScreenX, step, dy1 >> 12)) return;
    }
    // The lower half restarts the short edge exactly at the middle vertex, while the long edge and
    // its values carry on from where the upper half stopped. A flat bottom ends here.
    const int64_t lower = y2 - y1;
    if (lower <= 0) return;
    const int32_t step = Low32(((x2 - x1) * (0x1000000 / lower)) >> 12);
    Half(v1.ScreenX, step, lower >> 12);
  }
};

// The texture of a record, checked against its frame: false when it cannot
// be drawn.
bool ResolveTexture(const TriangleRecord& r, SpanTexture& t) {
  const TextureEntry* entry = r.Texture;
  if (entry == nullptr || entry->Log2Width > MAX_TEXTURE_LOG2 || entry->Log2Height > MAX_TEXTURE_LOG2) return false;
  FrameView view;
  if (!LookupFrame(entry->Gfx, entry->FrameIndex, view)) return false;
  // The coordinate masks and the row shift assume that the stored frame is exactly the
  // power-of-two size the entry claims; otherwise texels would be fetched from wrong rows or past
  // the frame.
  if (view.Frame.StoredWidth != (1u << entry->Log2Width) || view.Frame.StoredHeight != (1u << entry->Log2Height))
    return false;
  if (view.BytesPerPixel == 1 && view.Palette == nullptr) return false;
  t.pixels = view.Pixels;
  // The null palette is what tells FetchTexel that texels are 32 bits wide.
  t.palette = view.BytesPerPixel == 1 ? view.Palette : nullptr;
  // Masks cover the whole-texel bits of a 20.12 coordinate, so textures repeat: a width of 64
  // gives 63 << 12 = 0x3F000.
  t.maskU = ((1u << entry->Log2Width) - 1) << 12;
  t.maskV = ((1u << entry->Log2Height) - 1) << 12;
  t.log2Width = entry->Log2Width;
  return true;
}

// For images x2 is the row length of both pixels and depth, so the caller's clip must reach the
// image's full width. Screen targets use the surface and depth pitches instead, converting the
// depth pitch from bytes to values.
template <SpanGroup G>
bool MakeTarget(Target& t, int32_t x2) {
  if constexpr (G == SpanGroup::Image) {
    t = Target{reinterpret_cast<uint8_t*>(RasterState.ImageTarget), uint32_t(x2) * 4, RasterState.DepthBuffer,
               uint32_t(x2)};
  } else {
    if (DisplaySurface == nullptr) return false;
    t = Target{DisplaySurface->Pixels, DisplayPitchBytes, RasterState.DepthBuffer, RasterState.DepthPitch / 4};
  }
  return t.pixels != nullptr && t.depth != nullptr;
}

// Gathers everything a span needs before running. A missing target or unusable texture means that
// the triangle is left out without an error. Clip and tile stay separate because the clip fixes
// the rounding of the start values, while the tile only selects pixels.
template <SpanGroup G, uint32_t ROW, SpanRule RULE>
void FillTriangle(const TriangleRecord* record, const RasterClip& clip, const RasterClip& tile) {
  Filler<G, ROW, RULE> f;
  if (!MakeTarget<G>(f.target, clip.x2)) return;
  f.context.texture = SpanTexture{};
  if constexpr (RowIsTextured(ROW)) {
    if (!ResolveTexture(*record, f.context.texture)) return;
  }
  if (!PathChosen) SetRasterPath(BestRasterPath());
  f.span = ActiveSpans.Routine[uint32_t(G)][ROW][uint32_t(RULE)];
  f.clip = clip;
  f.tile = tile;
  // Copied for each triangle, so a new display format takes effect with the next one.
  f.context.format = RasterState.Format16;
  f.Run(*record);
}

// These fill the table slots that have no pixel rule, so callers can dispatch without testing for
// null.
void DrawTriNothing(TriangleRecord*, int32_t, int32_t, int32_t, int32_t) {}
void DrawTileNothing(const TriangleRecord*, const RasterClip&, const RasterClip&) {}

}  // namespace

const SpanRoutineTable& ScalarSpanRoutines() { return SCALAR_SPANS; }

RasterPath BestRasterPath() {
  if (Avx2Usable()) return RasterPath::Avx2;
  return RasterPath::Sse2;  // every x86-64 processor has SSE2
}

bool SetRasterPath(RasterPath path) {
  // Refused before anything changes, so the current path stays in force.
  if (path == RasterPath::Avx2 && !Avx2Usable()) return false;
  const SpanRoutineTable* simd = path == RasterPath::Avx2   ? &Avx2SpanRoutines()
                                 : path == RasterPath::Sse2 ? &Sse2SpanRoutines()
                                                            : nullptr;
  // Starting again from the scalar table removes the previous path's routines, and any entry the
  // chosen table leaves null keeps its scalar version.
  ActiveSpans = SCALAR_SPANS;
  if (simd != nullptr)
    for (uint32_t g = 0; g < SPAN_GROUPS; ++g)
      for (uint32_t r = 0; r < SPAN_ROWS; ++r)
        for (uint32_t k = 0; k < SPAN_RULES; ++k)
          if (simd->Routine[g][r][k] != nullptr) ActiveSpans.Routine[g][r][k] = simd->Routine[g][r][k];
  ActivePath = path;
  PathChosen = true;
  return true;
}

RasterPath GetRasterPath() {
  if (!PathChosen) SetRasterPath(BestRasterPath());
  return ActivePath;
}

// Defines two functions per filler: DrawTri passes the clip as its own tile and draws everything,
// while DrawTile draws one tile's share with start values still placed by the full clip.
#define VOSTRAK_DEFINE_FILLER(G, GROUP, R, ROW, NAME, RULE)                                     \
  void DrawTri##G##R##NAME(TriangleRecord* r, int32_t x1, int32_t y1, int32_t x2, int32_t y2) { \
    const RasterClip clip{x1, y1, x2, y2};                                                      \
    FillTriangle<SpanGroup::GROUP, ROW, SpanRule::RULE>(r, clip, clip);                         \
  }                                                                                             \
  void DrawTile##G##R##NAME(const TriangleRecord* r, const RasterClip& clip, const RasterClip& tile) { \
    FillTriangle<SpanGroup::GROUP, ROW, SpanRule::RULE>(r, clip, tile);                         \
  }
// Slots 4 and 6 are one routine; in the image group slots 1 and 2 are one too.
#define VOSTRAK_DEFINE_SCREEN_ROW(G, GROUP, R, ROW)                     \
  VOSTRAK_DEFINE_FILLER(G, GROUP, R, ROW, Opaque, Opaque)               \
  VOSTRAK_DEFINE_FILLER(G, GROUP, R, ROW, Alpha, Alpha)                 \
  VOSTRAK_DEFINE_FILLER(G, GROUP, R, ROW, Add, Add)                     \
  VOSTRAK_DEFINE_FILLER(G, GROUP, R, ROW, AlphaDepth, AlphaDepth)       \
  VOSTRAK_DEFINE_FILLER(G, GROUP, R, ROW, VertexAlpha, AlphaDepth)
// Image fillers do not blend: Alpha and Add overwrite the pixel without touching depth, and the
// two depth slots overwrite it with the alpha threshold deciding the depth write.
#define VOSTRAK_DEFINE_IMAGE_ROW(R, ROW)                                  \
  VOSTRAK_DEFINE_FILLER(Img, Image, R, ROW, Opaque, Opaque)               \
  VOSTRAK_DEFINE_FILLER(Img, Image, R, ROW, Alpha, Replace)               \
  VOSTRAK_DEFINE_FILLER(Img, Image, R, ROW, Add, Replace)                 \
  VOSTRAK_DEFINE_FILLER(Img, Image, R, ROW, AlphaDepth, ReplaceDepth)     \
  VOSTRAK_DEFINE_FILLER(Img, Image, R, ROW, VertexAlpha, ReplaceDepth)
#define VOSTRAK_DEFINE_SCREEN_GROUP(G, GROUP)                \
  VOSTRAK_DEFINE_SCREEN_ROW(G, GROUP, Gouraud, SPAN_ROW_GOURAUD)  \
  VOSTRAK_DEFINE_SCREEN_ROW(G, GROUP, Flat, SPAN_ROW_FLAT)        \
  VOSTRAK_DEFINE_SCREEN_ROW(G, GROUP, TexGouraud, SPAN_ROW_TEX_GOURAUD) \
  VOSTRAK_DEFINE_SCREEN_ROW(G, GROUP, TexFlat, SPAN_ROW_TEX_FLAT)

VOSTRAK_DEFINE_SCREEN_GROUP(16, Screen16)
VOSTRAK_DEFINE_SCREEN_GROUP(32, Screen32)
VOSTRAK_DEFINE_IMAGE_ROW(Gouraud, SPAN_ROW_GOURAUD)
VOSTRAK_DEFINE_IMAGE_ROW(Flat, SPAN_ROW_FLAT)
VOSTRAK_DEFINE_IMAGE_ROW(TexGouraud, SPAN_ROW_TEX_GOURAUD)
VOSTRAK_DEFINE_IMAGE_ROW(TexFlat, SPAN_ROW_TEX_FLAT)

// Row r (0 to 3) then its overlay twin r + 4, whose slots all blend (Add
// stays Add); slots 3, 5 and 7 are empty.
#define VOSTRAK_TABLE_ROW(P, G, R)                                                                           \
  P##G##R##Opaque, P##G##R##Alpha, P##G##R##Add, P##Nothing, P##G##R##AlphaDepth, P##Nothing, P##G##R##VertexAlpha, \
      P##Nothing
#define VOSTRAK_OVERLAY_ROW(P, G, R) \
  P##G##R##Alpha, P##G##R##Alpha, P##G##R##Add, P##Nothing, P##G##R##Alpha, P##Nothing, P##G##R##Alpha, P##Nothing
#define VOSTRAK_TABLE(P, G)                                                                                     \
  {VOSTRAK_TABLE_ROW(P, G, Gouraud),      VOSTRAK_TABLE_ROW(P, G, Flat),      VOSTRAK_TABLE_ROW(P, G, TexGouraud), \
   VOSTRAK_TABLE_ROW(P, G, TexFlat),      VOSTRAK_OVERLAY_ROW(P, G, Gouraud), VOSTRAK_OVERLAY_ROW(P, G, Flat),    \
   VOSTRAK_OVERLAY_ROW(P, G, TexGouraud), VOSTRAK_OVERLAY_ROW(P, G, TexFlat)}

const TriangleFiller TriangleFillerTable[FILLER_GROUPS][FILLER_TABLE_SIZE] = {
    VOSTRAK_TABLE(DrawTri, 16),
    VOSTRAK_TABLE(DrawTri, 32),
    VOSTRAK_TABLE(DrawTri, Img),
};

// The same fillers drawing only the pixels of one tile of the clip.
const TileFiller TileFillerTable[FILLER_GROUPS][FILLER_TABLE_SIZE] = {
    VOSTRAK_TABLE(DrawTile, 16),
    VOSTRAK_TABLE(DrawTile, 32),
    VOSTRAK_TABLE(DrawTile, Img),
};
