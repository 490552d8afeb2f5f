// The choice of vector level for every batch, and of its fill.
#include "drivers/rasteriser/raster_vector.h"

namespace {

// Picks the widest vector fills that the processor, the build and a caller's cap allow, and hands
// out the fill for a feature set. Level combines the cap with what is supported, and
// RasterVectorFill indexes that level's tables by it. RasterVectorFetch separately settles how
// texels are fetched.
int g_vector_cap = RASTER_VECTOR_BEST;
int g_fetch = RASTER_FETCH_AUTO;

int Supported() {
#if defined(__x86_64__) || defined(__i386__)
  // A build without AVX2 code has a null table here, so the choice falls through to SSE2.
  if (__builtin_cpu_supports("avx2") && RasterVectorTableAvx2<0>()) return RASTER_VECTOR_AVX2;
#endif
  return RasterVectorTableSse2<0>() ? RASTER_VECTOR_SSE2 : RASTER_VECTOR_NONE;
}

int Level() {
  static const int supported = Supported();
  return g_vector_cap < supported ? g_vector_cap : supported;
}

}  // namespace

int RasterSetVectorLevel(int level) {
  g_vector_cap = level < 0 ? 0 : level;
  return Level();
}

int RasterSetTexelFetch(int fetch) {
  g_fetch = fetch == RASTER_FETCH_GATHER || fetch == RASTER_FETCH_LOADS ? fetch : RASTER_FETCH_AUTO;
  return RasterVectorFetch();
}

int RasterVectorFetch() {
  if (g_fetch != RASTER_FETCH_AUTO) return g_fetch;
  // Only the AVX2 fills have a gather to choose; timed once, when first asked.
  static const int faster = Supported() == RASTER_VECTOR_AVX2 ? RasterFasterFetchAvx2() : RASTER_FETCH_LOADS;
  return faster;
}

RasterFillFn RasterVectorFill(uint32_t features, int32_t clip_w) {
  static const RasterFillFn* const avx2[] = {RasterVectorTableAvx2<0>(), RasterVectorTableAvx2<1>(),
                                             RasterVectorTableAvx2<2>(), RasterVectorTableAvx2<3>()};
  static const RasterFillFn* const sse2[] = {RasterVectorTableSse2<0>(), RasterVectorTableSse2<1>(),
                                             RasterVectorTableSse2<2>(), RasterVectorTableSse2<3>()};
  const RasterFillFn* const* tables = nullptr;
  int lanes = 0;
  switch (Level()) {
    case RASTER_VECTOR_AVX2:
      tables = avx2, lanes = 8;
      break;
    case RASTER_VECTOR_SSE2:
      tables = sse2, lanes = 4;
      break;
    default:
      return nullptr;
  }
  features &= RASTER_F_COUNT - 1;
  // A clip narrower than one vector gets no fill: at the AVX2 level a width of 5 returns null,
  // although four lanes would fit.
  return clip_w >= lanes ? tables[raster_vector::PartOf(features)][raster_vector::InPart(features)] : nullptr;
}
