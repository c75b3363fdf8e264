// Span routines over eight pixels per 256-bit register, compiled for AVX2
// and used only when the processor and the system report it.
#include <cstdint>
#include <cstring>

#include "graphics/images.h"
#include "graphics/rasterizer_spans.h"

#if defined(__x86_64__)
#include <immintrin.h>

// Everything below is AVX2 code with internal linkage; the headers above are
// compiled for the baseline so that no shared inline routine picks up AVX2.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

struct Avx2 {
  using Reg = __m256i;
  static constexpr int N = 8;
  // The 128-bit halves unpack and pack on their own: the low colour register
  // holds pixels 0, 1 | 4, 5 and the high one 2, 3 | 6, 7.
  static Reg ColourOffsets(const uint16_t (*offset)[4], int half) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(offset[2 * half + 4]),
                               reinterpret_cast<const __m128i*>(offset[2 * half]));
  }
  static Reg Set4x16(const uint16_t s[4]) {
    uint64_t q;
    std::memcpy(&q, s, 8);
    return _mm256_set1_epi64x(int64_t(q));
  }
  static Reg Load(const void* p) { return _mm256_loadu_si256(static_cast<const Reg*>(p)); }
  static void Store(void* p, Reg r) { _mm256_storeu_si256(static_cast<Reg*>(p), r); }
  static Reg Zero() { return _mm256_setzero_si256(); }
  static Reg Set1(uint32_t x) { return _mm256_set1_epi32(int32_t(x)); }
  static Reg Set1_16(uint16_t x) { return _mm256_set1_epi16(int16_t(x)); }
  static Reg And(Reg a, Reg b) { return _mm256_and_si256(a, b); }
  static Reg Or(Reg a, Reg b) { return _mm256_or_si256(a, b); }
  static Reg Xor(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
  static Reg AndNot(Reg a, Reg b) { return _mm256_andnot_si256(a, b); }  // ~a & b
  static Reg Add32(Reg a, Reg b) { return _mm256_add_epi32(a, b); }
  static Reg Add16(Reg a, Reg b) { return _mm256_add_epi16(a, b); }
  static Reg Sub16(Reg a, Reg b) { return _mm256_sub_epi16(a, b); }
  template <int S> static Reg Srl16(Reg a) { return _mm256_srli_epi16(a, S); }
  template <int S> static Reg Sra16(Reg a) { return _mm256_srai_epi16(a, S); }
  template <int S> static Reg Sll16(Reg a) { return _mm256_slli_epi16(a, S); }
  template <int S> static Reg Srl32(Reg a) { return _mm256_srli_epi32(a, S); }
  template <int S> static Reg Srl64(Reg a) { return _mm256_srli_epi64(a, S); }
  template <int S> static Reg Sll32(Reg a) { return _mm256_slli_epi32(a, S); }
  static Reg Srl32(Reg a, uint32_t s) { return _mm256_srl_epi32(a, _mm_cvtsi32_si128(int32_t(s))); }
  static Reg Sll32(Reg a, uint32_t s) { return _mm256_sll_epi32(a, _mm_cvtsi32_si128(int32_t(s))); }
  static Reg UnpackLo32(Reg a, Reg b) { return _mm256_unpacklo_epi32(a, b); }
  static Reg UnpackHi32(Reg a, Reg b) { return _mm256_unpackhi_epi32(a, b); }
  // Eight 16-bit pixels, one per 32-bit lane and back (the lanes hold 16 bits).
  static Reg LoadWiden16(const uint16_t* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static void StoreNarrow16(uint16_t* p, Reg a) {
    const Reg packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, a), _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
  }
  static Reg MulHi16(Reg a, Reg b) { return _mm256_mulhi_epi16(a, b); }
  static Reg MulHiU16(Reg a, Reg b) { return _mm256_mulhi_epu16(a, b); }
  static Reg Min16(Reg a, Reg b) { return _mm256_min_epi16(a, b); }
  static Reg PackUS16(Reg a, Reg b) { return _mm256_packus_epi16(a, b); }
  static Reg Packs32(Reg a, Reg b) { return _mm256_packs_epi32(a, b); }
  static Reg UnpackLo8(Reg a, Reg b) { return _mm256_unpacklo_epi8(a, b); }
  static Reg UnpackHi8(Reg a, Reg b) { return _mm256_unpackhi_epi8(a, b); }
  static Reg CmpGt32(Reg a, Reg b) { return _mm256_cmpgt_epi32(a, b); }
  static Reg BroadcastAlpha16(Reg a) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(a, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
  }
  static bool AllSet(Reg a) { return _mm256_movemask_epi8(a) == -1; }
};

}  // namespace

#include "graphics/rasterizer_simd.h"

const SpanRoutineTable& Avx2SpanRoutines() {
  static const SpanRoutineTable TABLE = simd::MakeTable<Avx2>();
  return TABLE;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

const SpanRoutineTable& Avx2SpanRoutines() {
  static constexpr SpanRoutineTable NONE{};
  return NONE;
}

#endif
