// The AVX2 fills' choice between gathering texels and loading them one by one;
// compiled with -mavx2, run only after the processor has been asked.
#include "drivers/rasteriser/raster_lanes_avx2.h"
#include "drivers/rasteriser/raster_vector.h"

#ifdef __AVX2__
#include <chrono>
#include <memory>

// Fetches from a 64 x 64 map at places scattered as a shrunk map's are, by
// gather and by loads in turn, and takes the best of several tries of each:
// a try that another program interrupts counts for nothing.
int RasterFasterFetchAvx2() {
  constexpr int kSide = 64, kTries = 7, kVectors = 512;
  const auto map = std::make_unique<uint32_t[]>(kSide * kSide);
  for (uint32_t i = 0; i < kSide * kSide; ++i) map[i] = i * 2654435761u;
  const __m256i step = _mm256_setr_epi32(1, 67, 130, 200, 261, 333, 390, 462), wrap = Avx2::Set(kSide * kSide - 1);
  std::chrono::steady_clock::duration best[2] = {std::chrono::hours(1), std::chrono::hours(1)};
  __m256i sum = _mm256_setzero_si256();
  for (int t = 0; t < 2 * kTries; ++t) {
    const bool loads = t & 1;
    __m256i index = step;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kVectors; ++i) {
      sum = _mm256_xor_si256(sum, loads ? Avx2::GatherByLoads(map.get(), index) : Avx2::Gather(map.get(), index));
      index = _mm256_and_si256(_mm256_add_epi32(index, _mm256_add_epi32(step, Avx2::Set(i))), wrap);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    if (took < best[loads]) best[loads] = took;
  }
  asm volatile("" : : "x"(sum));  // the fetches are not to be left out
  return best[1] < best[0] ? RASTER_FETCH_LOADS : RASTER_FETCH_GATHER;
}
#else
int RasterFasterFetchAvx2() { return RASTER_FETCH_LOADS; }
#endif
