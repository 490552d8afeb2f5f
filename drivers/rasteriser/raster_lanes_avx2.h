// The AVX2 lanes of the vector fills (eight pixels). Included only by the
// raster_vector_avx2*.cpp files, which alone are compiled with -mavx2: the lane
// type sits in an unnamed namespace so that each file's fills have internal
// linkage, and no baseline copy of a shared function is compiled for AVX2.
#pragma once

#ifdef __AVX2__
#include <immintrin.h>

#include <cstdint>

namespace {

struct Avx2 {
  static constexpr int N = 8;
  using F = __m256;
  using I = __m256i;
  static F Set(float v) { return _mm256_set1_ps(v); }
  static I Set(int v) { return _mm256_set1_epi32(v); }
  static I Lanes() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
  static F Add(F a, F b) { return _mm256_add_ps(a, b); }
  static F Sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F Mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static F Div(F a, F b) { return _mm256_div_ps(a, b); }
  static F Max(F a, F b) { return _mm256_max_ps(a, b); }
  static F Min(F a, F b) { return _mm256_min_ps(a, b); }
  // Drops the fraction towards zero, so -1.5 gives -1, where RoundDown gives -2.
  static I Trunc(F a) { return _mm256_cvttps_epi32(a); }
  static constexpr bool kRoundsDown = true;
  static F RoundDown(F a) { return _mm256_round_ps(a, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
  static F Float(I a) { return _mm256_cvtepi32_ps(a); }
  // An ordered comparison: a lane holding a NaN comes out false.
  static I Less(F a, F b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_LT_OQ)); }
  static I Add(I a, I b) { return _mm256_add_epi32(a, b); }
  static I Sub(I a, I b) { return _mm256_sub_epi32(a, b); }
  static I And(I a, I b) { return _mm256_and_si256(a, b); }
  // Inverts the first argument, not the second: the result is ~a & b.
  static I AndNot(I a, I b) { return _mm256_andnot_si256(a, b); }
  static I Or(I a, I b) { return _mm256_or_si256(a, b); }
  static I Greater(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
  static I Equal(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
  static int First(I a) { return _mm256_cvtsi256_si32(a); }
  // A logical shift that brings in zeros, so a negative lane loses its sign: -1 shifted by 24
  // gives 255.
  template <int K>
  static I Shr(I a) {
    return _mm256_srli_epi32(a, K);
  }
  template <int K>
  static I Shl(I a) {
    return _mm256_slli_epi32(a, K);
  }
  // Signed, with the floor of 0 applied first: for hi 255, -3 gives 0 and 300 gives 255.
  static I Clamp(I a, int hi) { return _mm256_min_epi32(_mm256_max_epi32(a, _mm256_setzero_si256()), Set(hi)); }
  // Keeps the low 16 bits of each 16-bit product. In 32-bit lanes it gives the whole product while
  // both factors are non-negative and the product stays below 65536, as 255 * 255 = 65025 does.
  static I Mul16(I a, I b) { return _mm256_mullo_epi16(a, b); }
  static I Index(I v, I u, int w) { return _mm256_add_epi32(_mm256_mullo_epi32(v, Set(w)), u); }
  static I Load16(const uint16_t* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  // The lanes of value (0..65535) where mask is set, to 16-bit pixels.
  static void Store16(uint16_t* p, I value, I mask) {
    // The pack saturates signed lanes to 0..65535, so a mask lane of -1 would turn into 0; shifted
    // down by 16 it is 0xFFFF and survives. The pack works within 128-bit halves, and 0xD8 swaps
    // the middle quarters so that all values come first, then all masks.
    const I both = _mm256_permute4x64_epi64(_mm256_packus_epi32(value, _mm256_srli_epi32(mask, 16)), 0xD8);
    __m128i* const at = reinterpret_cast<__m128i*>(p);
    // Reads and rewrites all eight pixels, so all 16 bytes at p must be accessible even where the
    // mask is clear.
    _mm_storeu_si128(
        at, _mm_blendv_epi8(_mm_loadu_si128(at), _mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1)));
  }
  // Both halves at once: value's pixels then w's, packed side by side.
  static void Store16Pair(uint16_t* p, I value, uint16_t* q, I w, I mask) {
    const I both = _mm256_permute4x64_epi64(_mm256_packus_epi32(value, w), 0xD8);
    const I m = _mm256_srli_epi32(mask, 16), masks = _mm256_permute4x64_epi64(_mm256_packus_epi32(m, m), 0xD8);
    __m128i* const at = reinterpret_cast<__m128i*>(p);
    __m128i* const at_q = reinterpret_cast<__m128i*>(q);
    // Both rows are read before either is written, so p and q must not overlap, or the second
    // store would put old pixels back over the first.
    const I old = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(at)), _mm_loadu_si128(at_q), 1);
    const I out = _mm256_blendv_epi8(old, both, masks);
    _mm_storeu_si128(at, _mm256_castsi256_si128(out));
    _mm_storeu_si128(at_q, _mm256_extracti128_si256(out, 1));
  }
  // Writes all eight pixels with no mask. A lane outside 0..65535 saturates and does not wrap:
  // 70000 is stored as 65535.
  static void Put16(uint16_t* p, I value) {
    const I both = _mm256_permute4x64_epi64(_mm256_packus_epi32(value, value), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(both));
  }
  static void Put16Pair(uint16_t* p, I value, uint16_t* q, I w) {
    const I both = _mm256_permute4x64_epi64(_mm256_packus_epi32(value, w), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(both));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_extracti128_si256(both, 1));
  }
  // True when no bit of m is clear.
  static bool All(I m) { return _mm256_testc_si256(m, _mm256_set1_epi32(-1)); }
  // For a shift count known only at run time; Shl needs it as a template argument.
  static I ShlBy(I a, int k) { return _mm256_sll_epi32(a, _mm_cvtsi32_si128(k)); }
  // Indices count texels, not bytes. All eight lanes are read, so even lanes that a mask later
  // discards need an index inside the map.
  static I Gather(const uint32_t* base, I index) {
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), index, 4);
  }
  // Gives the same result as Gather, with one ordinary load a lane. The index array is aligned
  // because the store that fills it demands 32 bytes.
  static I GatherByLoads(const uint32_t* base, I index) {
    alignas(32) int32_t at[8];
    _mm256_store_si256(reinterpret_cast<I*>(at), index);
    const __m128i lo = _mm_setr_epi32(static_cast<int>(base[at[0]]), static_cast<int>(base[at[1]]),
                                      static_cast<int>(base[at[2]]), static_cast<int>(base[at[3]]));
    const __m128i hi = _mm_setr_epi32(static_cast<int>(base[at[4]]), static_cast<int>(base[at[5]]),
                                      static_cast<int>(base[at[6]]), static_cast<int>(base[at[7]]));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  }
  static I LoadTexels(const uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const I*>(p)); }
  // Picks from the eight texels starting at p. Only the low three bits of each lane of d count, so
  // 9 would pick texel 1, and all 32 bytes are read whatever d holds.
  static I Window(const uint32_t* p, I d) { return _mm256_permutevar8x32_epi32(LoadTexels(p), d); }
  static bool Any(I m) { return !_mm256_testz_si256(m, m); }
  // Needs p aligned to 32 bytes and faults otherwise; Load takes any address.
  static void Store(int32_t* p, I a) { _mm256_store_si256(reinterpret_cast<I*>(p), a); }
  static I Load(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const I*>(p)); }
  // Sixteen pixels in lanes of 16 bits. The pack interleaves the halves by
  // 128-bit lane; the permute puts them back in order.
  static I Narrow(I lo, I hi) { return _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8); }
  static I Set16(int v) { return _mm256_set1_epi16(static_cast<int16_t>(v)); }
  static I Add16(I a, I b) { return _mm256_add_epi16(a, b); }
  static I Sub16(I a, I b) { return _mm256_sub_epi16(a, b); }
  template <int K>
  static I Shr16(I a) {
    return _mm256_srli_epi16(a, K);
  }
  template <int K>
  static I Shl16(I a) {
    return _mm256_slli_epi16(a, K);
  }
  static I LoadPixels(const uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const I*>(p)); }
  static void StorePixels(uint16_t* p, I a) { _mm256_storeu_si256(reinterpret_cast<I*>(p), a); }
  // The blend takes its second operand where the mask is set, hence the swapped order: a where
  // set, b where clear.
  static I Select(I mask, I a, I b) { return _mm256_blendv_epi8(b, a, mask); }
  // The high half of the unsigned product, that is a * b / 65536 rounded down: 32768 * 256 gives
  // 128.
  static I MulHi16(I a, I b) { return _mm256_mulhi_epu16(a, b); }
  // Signed, so lanes of 0x8000 and above compare as negative.
  static I Greater16(I a, I b) { return _mm256_cmpgt_epi16(a, b); }
  // Each 128-bit lane's bytes sorted by their place in the texel, then the
  // halves' runs of four interleaved and widened: the pixels come out in the
  // pack's order, which the permute undoes.
  static void Split(I t0, I t1, I bytes[4]) {
    const I order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9, 13, 2,
                                     6, 10, 14, 3, 7, 11, 15);
    const I s0 = _mm256_shuffle_epi8(t0, order), s1 = _mm256_shuffle_epi8(t1, order);
    const I bg = _mm256_unpacklo_epi32(s0, s1), ra = _mm256_unpackhi_epi32(s0, s1), zero = _mm256_setzero_si256();
    // Pairing with zero widens each byte to 16 bits. Texel 0xFF102030 leaves 0x30 in bytes[0],
    // 0x20 in bytes[1], 0x10 in bytes[2] and 0xFF in bytes[3], with t0's eight pixels ahead of
    // t1's.
    bytes[0] = _mm256_permute4x64_epi64(_mm256_unpacklo_epi8(bg, zero), 0xD8);
    bytes[1] = _mm256_permute4x64_epi64(_mm256_unpackhi_epi8(bg, zero), 0xD8);
    bytes[2] = _mm256_permute4x64_epi64(_mm256_unpacklo_epi8(ra, zero), 0xD8);
    bytes[3] = _mm256_permute4x64_epi64(_mm256_unpackhi_epi8(ra, zero), 0xD8);
  }
};

}  // namespace

#endif
