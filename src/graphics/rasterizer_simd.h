// Span routines over N pixels at a time, written once over a vector type V
// (V::N pixels of 32 bits per register) and instantiated by the SSE2 and AVX2
// units. The colour lanes B, G, R, A sit as four 16-bit lanes per pixel, as
// the scalar routines compute them, so every instruction here is the exact
// lane operation of the scalar reference. 16-bit destinations are widened to
// one pixel per 32-bit lane on load and narrowed on store; their fields go
// through the same shifts as the scalar packing.
//
// Include only from a unit that defines V, after all other headers; the
// routines have internal linkage so that each instruction set keeps its own.
#pragma once

#include <cstring>
#include <type_traits>

#include "graphics/images.h"
#include "graphics/rasterizer_spans.h"

namespace {
namespace simd {

// The per-block helpers must melt into the span loop: as calls they pass
// their registers through memory.
#define VOSTRAK_SPAN_INLINE inline __attribute__((always_inline))

template <class V, uint32_t ROW>
struct Lanes {
  using R = typename V::Reg;
  static constexpr int N = V::N;
  R z, u, v, cA, cB;  // cA, cB: the colour lanes of the two halves of the pixels (V::ColourOffsets)
  R zStep, uStep, vStep, cStep;

  VOSTRAK_SPAN_INLINE void Start(const SpanValues& start, const SpanValues& step, const SpanContext& ctx) {
    z = V::Add32(V::Set1(start.z), V::Load(ctx.zOffset));
    zStep = V::Set1(step.z * uint32_t(N));
    if constexpr (RowIsTextured(ROW)) {
      u = V::Add32(V::Set1(start.u), V::Load(ctx.uOffset));
      v = V::Add32(V::Set1(start.v), V::Load(ctx.vOffset));
      uStep = V::Set1(step.u * uint32_t(N));
      vStep = V::Set1(step.v * uint32_t(N));
    }
    const R colour = V::Set4x16(start.c);
    if constexpr (RowIsGouraud(ROW)) {
      cA = V::Add16(colour, V::ColourOffsets(ctx.colourOffset, 0));
      cB = V::Add16(colour, V::ColourOffsets(ctx.colourOffset, 1));
      const uint16_t s[4] = {uint16_t(step.c[0] * N), uint16_t(step.c[1] * N), uint16_t(step.c[2] * N),
                             uint16_t(step.c[3] * N)};
      cStep = V::Set4x16(s);
    } else {
      cA = cB = colour;
    }
  }

  VOSTRAK_SPAN_INLINE void Advance() {
    z = V::Add32(z, zStep);
    if constexpr (RowIsTextured(ROW)) {
      u = V::Add32(u, uStep);
      v = V::Add32(v, vStep);
    }
    if constexpr (RowIsGouraud(ROW)) {
      cA = V::Add16(cA, cStep);
      cB = V::Add16(cB, cStep);
    }
  }
};

// The 16-bit layout as registers and shift counts, per span.
template <class V>
struct Format16 {
  using R = typename V::Reg;
  R mask[3];
  uint32_t shift[3], widen[3], narrow[3];

  VOSTRAK_SPAN_INLINE void Start(const Pixel16Format& f) {
    for (int k = 0; k < 3; ++k) {
      mask[k] = V::Set1(f.Mask[k]);
      shift[k] = f.Shift[k];
      widen[k] = 12 - f.Bits[k];
      narrow[k] = 8 - f.Bits[k];
    }
  }

  // Pixels in 32-bit lanes to the destination lanes in units of 1/16, laid out
  // as UnpackLo8 / UnpackHi8 of 32-bit pixels would give them (alpha 0).
  VOSTRAK_SPAN_INLINE void Unpack(R p, R& dA, R& dB) const {
    const R low16 = V::Set1(0xFFFF);
    R c[3];
    for (int k = 0; k < 3; ++k) c[k] = V::And(V::Sll32(V::Srl32(V::And(p, mask[k]), shift[k]), widen[k]), low16);
    const R blueGreen = V::Or(c[0], V::template Sll32<16>(c[1]));
    dA = V::UnpackLo32(blueGreen, c[2]);
    dB = V::UnpackHi32(blueGreen, c[2]);
  }

  // 32-bit B, G, R, A pixels to 16-bit ones, each in its 32-bit lane.
  VOSTRAK_SPAN_INLINE R Pack(R out) const {
    const R byte = V::Set1(0xFF);
    const R b = V::And(out, byte), g = V::And(V::template Srl32<8>(out), byte),
            r = V::And(V::template Srl32<16>(out), byte);
    return V::Or(V::Or(V::Sll32(V::Srl32(b, narrow[0]), shift[0]), V::Sll32(V::Srl32(g, narrow[1]), shift[1])),
                 V::Sll32(V::Srl32(r, narrow[2]), shift[2]));
  }
};

template <class V>
VOSTRAK_SPAN_INLINE typename V::Reg FetchTexels(const SpanTexture& t, typename V::Reg u, typename V::Reg v,
                                   typename V::Reg maskU, typename V::Reg maskV) {
  using R = typename V::Reg;
  const R index = V::Or(V::template Srl32<12>(V::And(u, maskU)), V::Srl32(V::And(v, maskV), 12 - t.log2Width));
  alignas(32) uint32_t at[V::N], texel[V::N];
  V::Store(at, index);
  if (t.palette != nullptr) {
    for (int i = 0; i < V::N; ++i) std::memcpy(&texel[i], t.palette + uint32_t(t.pixels[at[i]]) * PALETTE_ENTRY_BYTES, 4);
  } else {
    for (int i = 0; i < V::N; ++i) std::memcpy(&texel[i], t.pixels + at[i] * 4, 4);
  }
  return V::Load(texel);
}

alignas(32) constexpr uint32_t LANE_INDEX[SPAN_MAX_LANES] = {0, 1, 2, 3, 4, 5, 6, 7};

// Copies fewer than N values in fixed-size moves (a call of memcpy would
// cost more than the span).
template <int N, class T>
inline void CopyFew(T* to, const T* from, int32_t count) {
  if constexpr (N > 4) {
    if (count & 4) {
      std::memcpy(to, from, 4 * sizeof(T));
      to += 4, from += 4;
    }
  }
  if (count & 2) {
    std::memcpy(to, from, 2 * sizeof(T));
    to += 2, from += 2;
  }
  if (count & 1) std::memcpy(to, from, sizeof(T));
}

template <SpanGroup G>
using PixelOf = std::conditional_t<G == SpanGroup::Screen16, uint16_t, uint32_t>;

// One block of N pixels: `fail` lanes keep their pixel and depth.
template <class V, SpanGroup G, uint32_t ROW, SpanRule RULE>
VOSTRAK_SPAN_INLINE void Block(PixelOf<G>* pixel, uint32_t* depth, const Lanes<V, ROW>& a, typename V::Reg forcedFail,
                  const SpanContext& ctx, typename V::Reg maskU, typename V::Reg maskV, const Format16<V>& format) {
  constexpr bool SHORT = G == SpanGroup::Screen16;
  using R = typename V::Reg;
  const R bias = V::Set1(0x80000000u);
  const R stored = V::Load(depth);
  const R fail = V::Or(forcedFail, V::CmpGt32(V::Xor(a.z, bias), V::Xor(stored, bias)));
  if (V::AllSet(fail)) return;

  R sA, sB;  // source, units of 1/16
  if constexpr (RowIsTextured(ROW)) {
    const R t = FetchTexels<V>(ctx.texture, a.u, a.v, maskU, maskV);
    sA = V::MulHi16(a.cA, V::template Srl16<2>(V::UnpackLo8(t, t)));
    sB = V::MulHi16(a.cB, V::template Srl16<2>(V::UnpackHi8(t, t)));
  } else {
    sA = V::template Sra16<2>(a.cA);
    sB = V::template Sra16<2>(a.cB);
  }
  R old;
  if constexpr (SHORT) {
    old = V::LoadWiden16(pixel);
  } else {
    old = V::Load(pixel);
  }
  R out;
  if constexpr (RULE == SpanRule::Opaque || RULE == SpanRule::Replace || RULE == SpanRule::ReplaceDepth) {
    out = V::PackUS16(V::template Sra16<4>(sA), V::template Sra16<4>(sB));
  } else {
    R dA, dB;
    if constexpr (SHORT) {
      format.Unpack(old, dA, dB);
    } else {
      dA = V::template Srl16<4>(V::UnpackLo8(old, old));
      dB = V::template Srl16<4>(V::UnpackHi8(old, old));
    }
    if constexpr (RULE == SpanRule::Add) {
      out = V::PackUS16(V::template Sra16<4>(V::Add16(sA, dA)), V::template Sra16<4>(V::Add16(sB, dB)));
    } else {
      // Weights (a × 257) >> 2 and ((256 - a) × 257) >> 2 as (x << 7) × 32896 >> 16,
      // zero in the alpha lane.
      const R limit = V::Set1_16(255), full = V::Set1_16(256), weight = V::Set1_16(32896);
      const uint16_t colourLanes[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0};
      const R rgb = V::Set4x16(colourLanes);
      const auto blend = [&](R s, R d) {
        const R alpha = V::BroadcastAlpha16(V::Min16(V::template Srl16<4>(s), limit));
        const R ws = V::And(V::MulHiU16(V::template Sll16<7>(alpha), weight), rgb);
        const R wd = V::And(V::MulHiU16(V::template Sll16<7>(V::Sub16(full, alpha)), weight), rgb);
        const R p = V::MulHi16(V::template Sll16<2>(s), ws);
        const R q = V::MulHi16(V::template Sll16<2>(d), wd);
        return V::template Sra16<4>(V::Add16(p, q));
      };
      out = V::PackUS16(blend(sA, dA), blend(sB, dB));
    }
  }
  if constexpr (SHORT) {
    V::StoreNarrow16(pixel, V::Or(V::And(fail, old), V::AndNot(fail, format.Pack(out))));
  } else {
    V::Store(pixel, V::Or(V::And(fail, old), V::AndNot(fail, out)));
  }

  if constexpr (RULE == SpanRule::Opaque) {
    V::Store(depth, V::Or(V::And(fail, stored), V::AndNot(fail, a.z)));
  } else if constexpr (RULE == SpanRule::AlphaDepth || RULE == SpanRule::ReplaceDepth) {
    // Source alpha words of the pixels in pixel order, saturated to 15 bits.
    const R alpha = V::Packs32(V::template Srl64<48>(sA), V::template Srl64<48>(sB));
    const R write = V::AndNot(fail, V::CmpGt32(alpha, V::Set1(SPAN_ALPHA_DEPTH_WRITE - 1)));
    V::Store(depth, V::Or(V::And(write, a.z), V::AndNot(write, stored)));
  }
}

template <class V, SpanGroup G, uint32_t ROW, SpanRule RULE>
void Span(const SpanJob& job, const SpanContext& ctx) {
  using R = typename V::Reg;
  using P = PixelOf<G>;
  constexpr int N = V::N;
  Lanes<V, ROW> a;
  a.Start(job.start, job.step, ctx);
  R maskU = V::Zero(), maskV = V::Zero();
  if constexpr (RowIsTextured(ROW)) {
    maskU = V::Set1(ctx.texture.maskU);
    maskV = V::Set1(ctx.texture.maskV);
  }
  Format16<V> format;
  if constexpr (G == SpanGroup::Screen16) format.Start(ctx.format);
  P* pixel = reinterpret_cast<P*>(job.pixel);
  uint32_t* depth = job.depth;
  int32_t count = job.count;
  for (; count >= N; count -= N, pixel += N, depth += N) {
    Block<V, G, ROW, RULE>(pixel, depth, a, V::Zero(), ctx, maskU, maskV, format);
    a.Advance();
  }
  if (count == 0) return;
  const R tail = V::CmpGt32(V::Load(LANE_INDEX), V::Set1(uint32_t(count - 1)));
  if (job.room - (job.count - count) >= N) {
    // The block still lies inside the clip's row: its lanes past the span
    // keep their pixels and depths.
    Block<V, G, ROW, RULE>(pixel, depth, a, tail, ctx, maskU, maskV, format);
    return;
  }
  // At the clip's edge the last pixels go through a copy, so that nothing
  // past it is touched.
  alignas(32) P tailPixel[N] = {};
  alignas(32) uint32_t tailDepth[N] = {};
  CopyFew<N>(tailPixel, pixel, count);
  CopyFew<N>(tailDepth, depth, count);
  Block<V, G, ROW, RULE>(tailPixel, tailDepth, a, tail, ctx, maskU, maskV, format);
  CopyFew<N>(pixel, tailPixel, count);
  CopyFew<N>(depth, tailDepth, count);
}

template <class V, SpanGroup G, uint32_t ROW>
constexpr void Row(SpanRoutine* r) {
  r[uint32_t(SpanRule::Opaque)] = Span<V, G, ROW, SpanRule::Opaque>;
  r[uint32_t(SpanRule::Alpha)] = Span<V, G, ROW, SpanRule::Alpha>;
  r[uint32_t(SpanRule::Add)] = Span<V, G, ROW, SpanRule::Add>;
  r[uint32_t(SpanRule::AlphaDepth)] = Span<V, G, ROW, SpanRule::AlphaDepth>;
  r[uint32_t(SpanRule::Replace)] = Span<V, G, ROW, SpanRule::Replace>;
  r[uint32_t(SpanRule::ReplaceDepth)] = Span<V, G, ROW, SpanRule::ReplaceDepth>;
}

template <class V, SpanGroup G>
constexpr void Group(SpanRoutineTable& t) {
  Row<V, G, SPAN_ROW_GOURAUD>(t.Routine[uint32_t(G)][SPAN_ROW_GOURAUD]);
  Row<V, G, SPAN_ROW_FLAT>(t.Routine[uint32_t(G)][SPAN_ROW_FLAT]);
  Row<V, G, SPAN_ROW_TEX_GOURAUD>(t.Routine[uint32_t(G)][SPAN_ROW_TEX_GOURAUD]);
  Row<V, G, SPAN_ROW_TEX_FLAT>(t.Routine[uint32_t(G)][SPAN_ROW_TEX_FLAT]);
}

template <class V>
constexpr SpanRoutineTable MakeTable() {
  SpanRoutineTable t{};
  Group<V, SpanGroup::Screen16>(t);
  Group<V, SpanGroup::Screen32>(t);
  Group<V, SpanGroup::Image>(t);
  return t;
}

#undef VOSTRAK_SPAN_INLINE

}  // namespace simd
}  // namespace
