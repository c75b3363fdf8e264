// Row kernels of the 2D routines. The SSE2 forms work on four pixels at once
// in 16-bit lanes (multiply-high by the weights, saturating pack) and give the
// same bytes as the per-pixel formulas; the scalar loops finish each row.
#include "graphics/blitters_pixels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace blit {

#if defined(__SSE2__)
namespace {

// Weights of two pixels (32-bit lanes 0 and 1 of `w`) spread over the blue,
// green and red 16-bit lanes of each pixel; the alpha lane gets 0.
inline __m128i SpreadLow(__m128i w) {
  // Interleaving with zero puts each weight in words 0 and 1 of its pixel's 64-bit half. The
  // shuffle then copies word 0 to the three colour lanes and word 1 to the alpha lane. Word 1 is 0
  // only while a weight stays below 65536; the largest here is (255 * 257) >> 2 = 16383.
  const __m128i x = _mm_unpacklo_epi32(w, _mm_setzero_si128());
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(1, 0, 0, 0)), _MM_SHUFFLE(1, 0, 0, 0));
}
inline __m128i SpreadHigh(__m128i w) {
  const __m128i x = _mm_unpackhi_epi32(w, _mm_setzero_si128());
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(1, 0, 0, 0)), _MM_SHUFFLE(1, 0, 0, 0));
}

// (c * 257) >> 2 of every byte of two pixels, as 16-bit lanes.
inline __m128i Channel14(__m128i bytes16) {
  // 255 * 257 = 65535 still fits a 16-bit lane, so the low product is complete. The shift must be
  // logical, since that value would count as negative in a signed one.
  return _mm_srli_epi16(_mm_mullo_epi16(bytes16, _mm_set1_epi16(257)), 2);
}

// Blend32 of four pixels with per-pixel weights (alpha 1..254 meaningful).
inline __m128i Blend4(__m128i source, __m128i destination, __m128i ws, __m128i wd) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i sLo = Channel14(_mm_unpacklo_epi8(source, zero)), sHi = Channel14(_mm_unpackhi_epi8(source, zero));
  const __m128i dLo = Channel14(_mm_unpacklo_epi8(destination, zero));
  const __m128i dHi = Channel14(_mm_unpackhi_epi8(destination, zero));
  // Each product keeps 12 bits and the sum of two at most 13, so after the shift by 4 the signed
  // pack sees no negative value. The saturation is needed: white over white with both weights 8224
  // gives 2055 + 2055 = 4110, and 4110 >> 4 = 256.
  const __m128i vLo = _mm_srli_epi16(
      _mm_add_epi16(_mm_mulhi_epu16(sLo, SpreadLow(ws)), _mm_mulhi_epu16(dLo, SpreadLow(wd))), 4);
  const __m128i vHi = _mm_srli_epi16(
      _mm_add_epi16(_mm_mulhi_epu16(sHi, SpreadHigh(ws)), _mm_mulhi_epu16(dHi, SpreadHigh(wd))), 4);
  return _mm_packus_epi16(vLo, vHi);  // min(255, v); the alpha lanes come out 0
}

// Works bit by bit, so each mask lane must be all ones or all zeros, as the compare instructions
// deliver it.
inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// The unaligned forms, because a row may begin at any pixel address.
inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

}  // namespace
#endif

void FillRow16(uint8_t* row, uint16_t pixel, size_t count) {
  for (size_t i = 0; i < count; ++i) Store16(row + i * 2, pixel);
}

void FillRow32(uint8_t* row, uint32_t pixel, size_t count) {
  for (size_t i = 0; i < count; ++i) Store32(row + i * 4, pixel);
}

void BlendRowConstant32(uint8_t* row, uint32_t colour, uint32_t a, size_t count) {
  size_t i = 0;
#if defined(__SSE2__)
  // The alpha byte of `colour` has no effect, because Blend4 gives that lane weight 0.
  const __m128i source = _mm_set1_epi32(int32_t(colour));
  const __m128i ws = _mm_set1_epi32(SourceWeight(a)), wd = _mm_set1_epi32(DestinationWeight(a));
  for (; i + 4 <= count; i += 4) Store(row + i * 4, Blend4(source, Load(row + i * 4), ws, wd));
#endif
  // Finishes the last one to three pixels, or the whole row without SSE2. With 7 pixels the loop
  // above takes 0..3 and this one 4..6. Shift 2 is the full source term that Channel14 uses.
  for (; i < count; ++i) Store32(row + i * 4, Blend32(Load32(row + i * 4), colour, a, 2));
}

void DrawRowArgbIdentity32(uint8_t* row, const uint8_t* argb, int32_t count) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i alphaMask = _mm_set1_epi32(int32_t(0xff000000u));
  const __m128i zero = _mm_setzero_si128();
  const __m128i k257 = _mm_set1_epi32(257);
  // Draws four pixels starting at index `at`. All opaque means a plain store, all invisible means
  // no write, and a mixed group is blended whole and then sorted out by masks.
  auto four = [&](int32_t at) {
    const __m128i s = Load(argb + at * 4);
    const __m128i alpha = _mm_and_si128(s, alphaMask);
    const __m128i opaque = _mm_cmpeq_epi32(alpha, alphaMask);
    if (_mm_movemask_epi8(opaque) == 0xffff) {
      Store(row + at * 4, s);
      return;
    }
    const __m128i clear = _mm_cmpeq_epi32(alpha, zero);
    if (_mm_movemask_epi8(clear) == 0xffff) return;
    const __m128i a = _mm_srli_epi32(s, 24);
    // The upper half of each 32-bit lane is 0 in both factors, so the 16-bit multiply acts as a
    // 32-bit one up to 255 * 257 = 65535.
    const __m128i ws = _mm_srli_epi32(_mm_mullo_epi16(a, k257), 2);
    // (256 - a) * 257 overflows 16 bits only for a = 0, whose pixels keep the destination.
    const __m128i wd = _mm_srli_epi32(_mm_mullo_epi16(_mm_sub_epi32(_mm_set1_epi32(256), a), k257), 2);
    const __m128i d = Load(row + at * 4);
    // Opaque pixels must come from `s` and not from the blend, which would set their alpha byte to
    // 0. Invisible ones take `d` back unchanged.
    Store(row + at * 4, Select(clear, d, Select(opaque, s, Blend4(s, d, ws, wd))));
  };
  // Opaque runs take one test and two stores per eight pixels.
  for (; i + 8 <= count; i += 8) {
    const __m128i s0 = Load(argb + i * 4), s1 = Load(argb + i * 4 + 16);
    // The AND keeps an alpha of 255 only where both pixels have it (0xff & 0xfe = 0xfe), so one
    // compare covers all eight.
    const __m128i both = _mm_and_si128(_mm_and_si128(s0, s1), alphaMask);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(both, alphaMask)) == 0xffff) {
      Store(row + i * 4, s0);
      Store(row + i * 4 + 16, s1);
    } else {
      four(i);
      four(i + 4);
    }
  }
  for (; i + 4 <= count; i += 4) four(i);
#endif
  for (; i < count; ++i) {
    const uint32_t c = Load32(argb + i * 4);
    const uint32_t a = c >> 24;
    if (a == 255) {
      Store32(row + i * 4, c);
    } else if (a != 0) {
      Store32(row + i * 4, Blend32(Load32(row + i * 4), c, a, 2));
    }
  }
}

void AddRowArgb32(uint8_t* row, const uint8_t* argb, int32_t count) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i colourMask = _mm_set1_epi32(0x00ffffff);
  for (; i + 4 <= count; i += 4) {
    const __m128i s = Load(argb + i * 4), d = Load(row + i * 4);
    // Black is judged without the alpha byte: 0xff000000 leaves the destination as it was, its
    // alpha included. For other pixels alpha is added like the colours, and 0xf0 + 0x20 stops at
    // 0xff.
    const __m128i black = _mm_cmpeq_epi32(_mm_and_si128(s, colourMask), _mm_setzero_si128());
    Store(row + i * 4, Select(black, d, _mm_adds_epu8(d, s)));
  }
#endif
  for (; i < count; ++i) {
    const uint32_t c = Load32(argb + i * 4);
    if ((c & 0xffffff) != 0) Store32(row + i * 4, Add32(Load32(row + i * 4), c));
  }
}

void DrawRowArgbPlain16(uint8_t* row, const uint8_t* argb, int32_t count, const Format16& f) {
  // The per-pixel form, used for mixed groups and for the end of the row. The shifts below must
  // give the same value as DisplayColourOf for opaque pixels, which is why the look-up may only
  // drop low bits.
  const auto one = [&](int32_t at) {
    const uint32_t colour = Load32(argb + at * 4), a = colour >> 24;
    if (a == 0) return;
    Store16(row + at * 2, a == 255 ? uint16_t(DisplayColourOf(colour)) : Blend16(f, Load16(row + at * 2), colour, a, 2));
  };
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i alphaMask = _mm_set1_epi32(int32_t(0xff000000u)), byte = _mm_set1_epi32(0xff);
  // Shift counts sit in registers because the field layout is known only at run time. A 5-bit
  // field at bit 11 gets down 3 and up 11, so 0xff becomes 31 and then 0xf800.
  __m128i down[3], up[3];
  for (uint32_t l = 0; l < 3; ++l) {
    down[l] = _mm_cvtsi32_si128(int32_t(8 - f.Lane[l].Bits));
    up[l] = _mm_cvtsi32_si128(int32_t(f.Lane[l].Shift));
  }
  for (; i + 4 <= count; i += 4) {
    const __m128i s = Load(argb + i * 4);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alphaMask), alphaMask)) != 0xffff) {
      for (int32_t k = 0; k < 4; ++k) one(i + k);
      continue;
    }
    __m128i packed = _mm_setzero_si128();
    for (uint32_t l = 0; l < 3; ++l) {
      const __m128i channel = _mm_and_si128(_mm_srli_epi32(s, int(8 * l)), byte);
      packed = _mm_or_si128(packed, _mm_sll_epi32(_mm_srl_epi32(channel, down[l]), up[l]));
    }
    const __m128i wide = _mm_srai_epi32(_mm_slli_epi32(packed, 16), 16);  // signed, so that packs keeps the bits
    // Only the low 8 bytes are written, exactly four 16-bit pixels. Packing `wide` with itself
    // merely fills the unused upper half.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + i * 2), _mm_packs_epi32(wide, wide));
  }
#endif
  for (; i < count; ++i) one(i);
}

}  // namespace blit
