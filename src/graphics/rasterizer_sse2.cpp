// Span routines over four pixels per 128-bit register (SSE2, which every
// x86-64 processor has).
#include <cstdint>
#include <cstring>

#include "graphics/rasterizer_spans.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

// Stateless wrappers that give the templates of rasterizer_simd.h their register type, lane count
// and operations; simd::MakeTable<Sse2>() below instantiates them.
struct Sse2 {
  using Reg = __m128i;
  static constexpr int N = 4;
  // Pixels 0, 1 in the low colour register, 2, 3 in the high one.
  static Reg ColourOffsets(const uint16_t (*offset)[4], int half) { return Load(offset[2 * half]); }
  // Repeats the four values in both halves of the register, s[0] in the lowest lane. The memcpy
  // reads the 8 bytes without needing s aligned for a 64-bit load.
  static Reg Set4x16(const uint16_t s[4]) {
    uint64_t q;
    std::memcpy(&q, s, 8);
    return _mm_set1_epi64x(int64_t(q));
  }
  static Reg Load(const void* p) { return _mm_loadu_si128(static_cast<const Reg*>(p)); }
  static void Store(void* p, Reg r) { _mm_storeu_si128(static_cast<Reg*>(p), r); }
  static Reg Zero() { return _mm_setzero_si128(); }
  static Reg Set1(uint32_t x) { return _mm_set1_epi32(int32_t(x)); }
  static Reg Set1_16(uint16_t x) { return _mm_set1_epi16(int16_t(x)); }
  static Reg And(Reg a, Reg b) { return _mm_and_si128(a, b); }
  static Reg Or(Reg a, Reg b) { return _mm_or_si128(a, b); }
  static Reg Xor(Reg a, Reg b) { return _mm_xor_si128(a, b); }
  static Reg AndNot(Reg a, Reg b) { return _mm_andnot_si128(a, b); }  // ~a & b
  static Reg Add32(Reg a, Reg b) { return _mm_add_epi32(a, b); }
  static Reg Add16(Reg a, Reg b) { return _mm_add_epi16(a, b); }
  static Reg Sub16(Reg a, Reg b) { return _mm_sub_epi16(a, b); }
  template <int S> static Reg Srl16(Reg a) { return _mm_srli_epi16(a, S); }
  template <int S> static Reg Sra16(Reg a) { return _mm_srai_epi16(a, S); }
  template <int S> static Reg Sll16(Reg a) { return _mm_slli_epi16(a, S); }
  template <int S> static Reg Srl32(Reg a) { return _mm_srli_epi32(a, S); }
  template <int S> static Reg Srl64(Reg a) { return _mm_srli_epi64(a, S); }
  template <int S> static Reg Sll32(Reg a) { return _mm_slli_epi32(a, S); }
  // The count goes through a register because it is known only at run time. Counts above 31 clear
  // the lanes instead of wrapping as a scalar x86 shift does.
  static Reg Srl32(Reg a, uint32_t s) { return _mm_srl_epi32(a, _mm_cvtsi32_si128(int32_t(s))); }
  static Reg Sll32(Reg a, uint32_t s) { return _mm_sll_epi32(a, _mm_cvtsi32_si128(int32_t(s))); }
  static Reg UnpackLo32(Reg a, Reg b) { return _mm_unpacklo_epi32(a, b); }
  static Reg UnpackHi32(Reg a, Reg b) { return _mm_unpackhi_epi32(a, b); }
  // Four 16-bit pixels, one per 32-bit lane and back (the lanes hold 16 bits).
  static Reg LoadWiden16(const uint16_t* p) {
    // Reads only 8 bytes, and interleaving with zero extends without sign: 0x8001 becomes
    // 0x00008001.
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const Reg*>(p)), _mm_setzero_si128());
  }
  static void StoreNarrow16(uint16_t* p, Reg a) {
    // Without this step 0x00008001 (32769) would saturate to 0x7FFF in the signed pack.
    // Sign-extended to 0xFFFF8001 (-32767) it packs to 0x8001.
    const Reg s = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);  // signed, so that packs keeps the bits
    _mm_storel_epi64(reinterpret_cast<Reg*>(p), _mm_packs_epi32(s, s));
  }
  static Reg MulHi16(Reg a, Reg b) { return _mm_mulhi_epi16(a, b); }
  static Reg MulHiU16(Reg a, Reg b) { return _mm_mulhi_epu16(a, b); }
  static Reg Min16(Reg a, Reg b) { return _mm_min_epi16(a, b); }
  // Takes the lanes as signed and clamps them to 0..255, so 300 gives 255 and -5 gives 0; a fills
  // the low 8 bytes.
  static Reg PackUS16(Reg a, Reg b) { return _mm_packus_epi16(a, b); }
  static Reg Packs32(Reg a, Reg b) { return _mm_packs_epi32(a, b); }
  static Reg UnpackLo8(Reg a, Reg b) { return _mm_unpacklo_epi8(a, b); }
  static Reg UnpackHi8(Reg a, Reg b) { return _mm_unpackhi_epi8(a, b); }
  // The comparison is signed. A lane comes out all ones or all zeros, ready as a mask for And and
  // AndNot.
  static Reg CmpGt32(Reg a, Reg b) { return _mm_cmpgt_epi32(a, b); }
  static Reg BroadcastAlpha16(Reg a) {
    // Lane 3 is copied over lanes 0 to 3 and lane 7 over lanes 4 to 7, so each half keeps its own
    // fourth value.
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
  }
  // Tests only the top bit of each byte, so it is exact for comparison masks but not for arbitrary
  // data.
  static bool AllSet(Reg a) { return _mm_movemask_epi8(a) == 0xFFFF; }
};

}  // namespace

#include "graphics/rasterizer_simd.h"

const SpanRoutineTable& Sse2SpanRoutines() {
  static constexpr SpanRoutineTable TABLE = simd::MakeTable<Sse2>();
  return TABLE;
}

#else

const SpanRoutineTable& Sse2SpanRoutines() {
  // Keeps the function defined in builds without SSE2, so callers link either way.
  static constexpr SpanRoutineTable NONE{};
  return NONE;
}

#endif
