// The SSE2 lanes of the vector fills (four pixels), for the x86-64 baseline.
// Included only by the raster_vector_sse2_*.cpp files: the lane type sits in an
// unnamed namespace so that each file's fills have internal linkage.
#pragma once

#ifdef __SSE2__
#include <emmintrin.h>

#include <cstdint>

namespace {

// Gives a fill written against a lane type its arithmetic, comparisons, gathers and pixel stores,
// four pixels to a register. Comparisons yield lanes of all ones or all zeros, and these masks
// feed the bitwise operations, the masked stores and the All and Any tests. Most operations work
// on 32-bit lanes; Narrow and Split pack two such registers into eight lanes of 16 bits, which the
// functions ending in 16 then process. Nothing here keeps state.
struct Sse2 {
  static constexpr int N = 4;
  using F = __m128;
  using I = __m128i;
  static F Set(float v) { return _mm_set1_ps(v); }
  static I Set(int v) { return _mm_set1_epi32(v); }
  static I Lanes() { return _mm_setr_epi32(0, 1, 2, 3); }
  static F Add(F a, F b) { return _mm_add_ps(a, b); }
  static F Sub(F a, F b) { return _mm_sub_ps(a, b); }
  static F Mul(F a, F b) { return _mm_mul_ps(a, b); }
  static F Div(F a, F b) { return _mm_div_ps(a, b); }
  static F Max(F a, F b) { return _mm_max_ps(a, b); }
  static F Min(F a, F b) { return _mm_min_ps(a, b); }
  // Rounds toward zero, so -0.5 gives 0 and not -1; NaN or a value outside int range gives
  // 0x80000000.
  static I Trunc(F a) { return _mm_cvttps_epi32(a); }
  static constexpr bool kRoundsDown = false;  // no rounding instruction before SSE4.1
  static F Float(I a) { return _mm_cvtepi32_ps(a); }
  static I Less(F a, F b) { return _mm_castps_si128(_mm_cmplt_ps(a, b)); }
  static I Add(I a, I b) { return _mm_add_epi32(a, b); }
  static I Sub(I a, I b) { return _mm_sub_epi32(a, b); }
  static I And(I a, I b) { return _mm_and_si128(a, b); }
  // The first operand is the one inverted: ~a & b.
  static I AndNot(I a, I b) { return _mm_andnot_si128(a, b); }
  static I Or(I a, I b) { return _mm_or_si128(a, b); }
  static I Greater(I a, I b) { return _mm_cmpgt_epi32(a, b); }
  static I Equal(I a, I b) { return _mm_cmpeq_epi32(a, b); }
  static int First(I a) { return _mm_cvtsi128_si32(a); }
  template <int K>
  static I Shr(I a) {
    return _mm_srli_epi32(a, K);
  }
  template <int K>
  static I Shl(I a) {
    return _mm_slli_epi32(a, K);
  }
  static I Clamp(I a, int hi) {
    // The arithmetic shift turns a negative lane into all ones, which clears it to 0. With hi =
    // 63, -5 becomes 0 and 70 becomes 63.
    a = _mm_andnot_si128(_mm_srai_epi32(a, 31), a);
    const I h = _mm_set1_epi32(hi), over = _mm_cmpgt_epi32(a, h);
    return _mm_or_si128(_mm_andnot_si128(over, a), _mm_and_si128(over, h));
  }
  // Both operands below 65536 in 32-bit lanes: the low 16 bits of each half
  // multiply, and the high halves give 0.
  static I Mul16(I a, I b) { return _mm_mullo_epi16(a, b); }
  // v * (w - 1) + v * 1 in one multiply-add of 16-bit pairs (each below 32768).
  static I Index(I v, I u, int w) {
    // v sits in both halves of each lane, to meet w - 1 in the low half and 1 in the high half.
    // For v = 3, u = 5, w = 256: 3 * 255 + 3 * 1 + 5 = 773. Splitting off the 1 lets w reach 32768
    // in a signed 16-bit factor.
    const I pairs = _mm_or_si128(v, _mm_slli_epi32(v, 16));
    return _mm_add_epi32(_mm_madd_epi16(pairs, _mm_set1_epi32((w - 1) | 0x10000)), u);
  }
  static I Load16(const uint16_t* p) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const I*>(p)), _mm_setzero_si128());
  }
  // The lanes of value (0..65535) where mask is set, to 16-bit pixels: value
  // sign-extended from 16 bits packs without saturating.
  static void Store16(uint16_t* p, I value, I mask) {
    // 0xF800 becomes -2048 and packs back to 0xF800; left as 63488 it would saturate to 0x7FFF.
    const I both = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(value, 16), 16), mask);
    const I m = _mm_unpackhi_epi64(both, both);
    I* const at = reinterpret_cast<I*>(p);
    // All four pixels are read and written back, so the 8 bytes at p must be accessible even where
    // the mask is clear.
    _mm_storel_epi64(at, _mm_or_si128(_mm_and_si128(m, both), _mm_andnot_si128(m, _mm_loadl_epi64(at))));
  }
  static void Store16Pair(uint16_t* p, I value, uint16_t* q, I w, I mask) {
    Store16(p, value, mask);
    Store16(q, w, mask);
  }
  static void Put16(uint16_t* p, I value) {
    _mm_storel_epi64(reinterpret_cast<I*>(p), _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(value, 16), 16), value));
  }
  static void Put16Pair(uint16_t* p, I value, uint16_t* q, I w) {
    Put16(p, value);
    Put16(q, w);
  }
  static bool All(I m) { return _mm_movemask_epi8(m) == 0xFFFF; }
  static I ShlBy(I a, int k) { return _mm_sll_epi32(a, _mm_cvtsi32_si128(k)); }
  // Every lane is loaded, so lanes that a mask later drops still need an index inside the table.
  static I Gather(const uint32_t* base, I index) {
    alignas(16) int32_t at[4];
    _mm_store_si128(reinterpret_cast<I*>(at), index);
    return _mm_setr_epi32(static_cast<int>(base[at[0]]), static_cast<int>(base[at[1]]), static_cast<int>(base[at[2]]),
                          static_cast<int>(base[at[3]]));
  }
  static I GatherByLoads(const uint32_t* base, I index) { return Gather(base, index); }
  static I LoadTexels(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const I*>(p)); }
  static I Window(const uint32_t* p, I d) { return Gather(p, d); }  // no lane shuffle by register here
  static bool Any(I m) { return _mm_movemask_epi8(m) != 0; }
  // p must be 16-byte aligned here, while Load takes any address.
  static void Store(int32_t* p, I a) { _mm_store_si128(reinterpret_cast<I*>(p), a); }
  static I Load(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const I*>(p)); }
  // Eight pixels in lanes of 16 bits.
  static I Narrow(I lo, I hi) { return _mm_packs_epi32(lo, hi); }
  static I Set16(int v) { return _mm_set1_epi16(static_cast<int16_t>(v)); }
  static I Add16(I a, I b) { return _mm_add_epi16(a, b); }
  static I Sub16(I a, I b) { return _mm_sub_epi16(a, b); }
  template <int K>
  static I Shr16(I a) {
    return _mm_srli_epi16(a, K);
  }
  template <int K>
  static I Shl16(I a) {
    return _mm_slli_epi16(a, K);
  }
  static I LoadPixels(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const I*>(p)); }
  static void StorePixels(uint16_t* p, I a) { _mm_storeu_si128(reinterpret_cast<I*>(p), a); }
  static I Select(I mask, I a, I b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
  static I MulHi16(I a, I b) { return _mm_mulhi_epu16(a, b); }
  // A signed comparison: 0x8000 counts as -32768, below 0.
  static I Greater16(I a, I b) { return _mm_cmpgt_epi16(a, b); }
  static void Split(I t0, I t1, I bytes[4]) {
    const I byte = _mm_set1_epi32(255);
    // Pixels 0 to 3 come from t0 and 4 to 7 from t1. A texel 0x80FF4020 gives 0x20, 0x40, 0xFF and
    // 0x80 in bytes[0] to bytes[3].
    bytes[0] = _mm_packs_epi32(_mm_and_si128(t0, byte), _mm_and_si128(t1, byte));
    bytes[1] = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(t0, 8), byte), _mm_and_si128(_mm_srli_epi32(t1, 8), byte));
    bytes[2] =
        _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(t0, 16), byte), _mm_and_si128(_mm_srli_epi32(t1, 16), byte));
    // The logical shift already leaves 0..255, so no mask is needed.
    bytes[3] = _mm_packs_epi32(_mm_srli_epi32(t0, 24), _mm_srli_epi32(t1, 24));
  }
};

}  // namespace

#endif
