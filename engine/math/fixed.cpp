// 16.16 fixed-point arithmetic with table trigonometry and table roots.
#include <array>
#include <cmath>

#include "engine/math/qv_math.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kAngleUnits = 65536.0 / (2.0 * kPi);

// Tables are computed by the compiler from the functions they tabulate. Only
// GCC evaluates the maths functions in constant expressions; with clang (the
// fuzz build) the tables are filled at start-up instead.
#if defined(__clang__)
#define TABLE const
#else
#define TABLE constexpr
#endif
TABLE std::array<int16_t, 321> kSine = [] {
  std::array<int16_t, 321> t{};
  for (int i = 0; i < 321; i++) t[i] = int16_t(std::sin(2.0 * kPi * i / 256.0) * 32767.0);
  return t;
}();

TABLE std::array<int16_t, 257> kArcSine = [] {
  std::array<int16_t, 257> t{};
  for (int i = 0; i < 257; i++) t[i] = int16_t(std::asin(i / 128.0 - 1.0) * kAngleUnits);
  // The table has always begun one unit short of a quarter turn back, where
  // it ends on a whole quarter turn.
  t[0] = -16383;
  return t;
}();

// Unsigned: arccos(-1) is the half turn 32768.
TABLE std::array<uint16_t, 257> kArcCosine = [] {
  std::array<uint16_t, 257> t{};
  for (int i = 0; i < 257; i++) t[i] = uint16_t(std::acos(i / 128.0 - 1.0) * kAngleUnits);
  return t;
}();

TABLE std::array<uint16_t, 257> kArcTangent = [] {
  std::array<uint16_t, 257> t{};
  for (int i = 0; i < 257; i++) t[i] = uint16_t(std::atan(i / 256.0) * kAngleUnits);
  return t;
}();

// sqrt(m / 256) x 65536 for mantissas m = 64..255.
TABLE std::array<uint16_t, 192> kSqrt = [] {
  std::array<uint16_t, 192> t{};
  for (int i = 0; i < 192; i++) t[i] = uint16_t(std::sqrt((i + 64) / 256.0) * 65536.0);
  return t;
}();

// 65536 / sqrt(1 + i/64) for mantissas 1..4: the first 64 entries serve even
// exponents, the rest odd ones.
TABLE std::array<uint16_t, 192> kRSqrt = [] {
  std::array<uint16_t, 192> t{};
  for (int i = 0; i < 192; i++) {
    double v = 65536.0 / std::sqrt(1.0 + i / 64.0);
    t[i] = uint16_t(v > 65535.0 ? 65535.0 : v);
  }
  return t;
}();

#if !defined(__clang__)
static_assert(kSine[64] == 32767 && kSine[0] == 0 && kSine[320] == 32767);
static_assert(kArcSine[0] == -16383 && kArcSine[256] == 16384 && kArcCosine[0] == 32768 && kArcCosine[256] == 0);
static_assert(kArcTangent[256] == 8192 && kSqrt[0] == 32768 && kRSqrt[0] == 65535);
#endif
#undef TABLE

// Arithmetic shift of a 64-bit value (rounds toward minus infinity). Sums are
// formed in unsigned arithmetic so that overflow wraps instead of being undefined.
qv_fixed Shift(uint64_t v, int n) { return qv_fixed(int64_t(v) >> n); }
uint64_t Prod(qv_fixed a, qv_fixed b) { return uint64_t(int64_t(a) * int64_t(b)); }
qv_fixed Quot(uint64_t n, qv_fixed d) { return qv_fixed(int64_t(n) / int64_t(d)); }

// Table lookup with linear interpolation; the index is held to the table so
// the top of the input range reads the last entry.
template <size_t N, typename T>
int32_t Lerp(const std::array<T, N>& t, uint32_t i, uint32_t f) {
  if (i >= N - 1) return t[N - 1];
  return t[i] + ((int32_t(f) * (int32_t(t[i + 1]) - int32_t(t[i]))) >> 8);
}

int HighBit(uint64_t n) { return 63 - __builtin_clzll(n); }

// n = mantissa x 4^k with the mantissa in 1..4 as an index into kRSqrt; the
// entry, placed in the top half of a word, is shifted down by k.
uint32_t RSqrt(uint64_t n) {
  if (n == 0) return 0;
  int k = HighBit(n) / 2;
  int shift = 2 * k - 6;
  uint64_t scaled = shift >= 0 ? n >> shift : n << -shift;  // 64..255
  return uint32_t((uint64_t(kRSqrt[scaled - 64]) << 16) >> k);
}

uint64_t ISqrt(uint64_t n, int steps) {
  uint64_t root = 0, rem = 0;
  for (int i = steps - 1; i >= 0; i--) {
    rem = (rem << 2) | ((n >> (2 * i)) & 3);
    uint64_t trial = (root << 2) | 1;
    root <<= 1;
    if (rem >= trial) {
      rem -= trial;
      root |= 1;
    }
  }
  return root;
}

uint64_t SumSq(std::initializer_list<qv_fixed> a) {
  uint64_t s = 0;
  for (qv_fixed v : a) s += Prod(v, v);
  return s;
}

}  // namespace

qv_fixed QvFixedAbs(qv_fixed a) { return a < 0 ? qv_fixed(0u - uint32_t(a)) : a; }
qv_fixed QvFixedMul(qv_fixed a, qv_fixed b) { return Shift(Prod(a, b), 16); }
qv_fixed QvFixedMac2(qv_fixed a1, qv_fixed b1, qv_fixed a2, qv_fixed b2) {
  return Shift(Prod(a1, b1) + Prod(a2, b2), 16);
}
qv_fixed QvFixedMac3(qv_fixed a1, qv_fixed b1, qv_fixed a2, qv_fixed b2, qv_fixed a3, qv_fixed b3) {
  return Shift(Prod(a1, b1) + Prod(a2, b2) + Prod(a3, b3), 16);
}
qv_fixed QvFixedMac4(qv_fixed a1, qv_fixed b1, qv_fixed a2, qv_fixed b2, qv_fixed a3, qv_fixed b3, qv_fixed a4,
                     qv_fixed b4) {
  return Shift(Prod(a1, b1) + Prod(a2, b2) + Prod(a3, b3) + Prod(a4, b4), 16);
}
qv_fixed QvFixedSqr(qv_fixed a) { return Shift(SumSq({a}), 16); }
qv_fixed QvFixedSqr2(qv_fixed a1, qv_fixed a2) { return Shift(SumSq({a1, a2}), 16); }
qv_fixed QvFixedSqr3(qv_fixed a1, qv_fixed a2, qv_fixed a3) { return Shift(SumSq({a1, a2, a3}), 16); }
qv_fixed QvFixedSqr4(qv_fixed a1, qv_fixed a2, qv_fixed a3, qv_fixed a4) { return Shift(SumSq({a1, a2, a3, a4}), 16); }
qv_fixed QvFixedLength2(qv_fixed a1, qv_fixed a2) { return qv_fixed(ISqrt(SumSq({a1, a2}), 32)); }
qv_fixed QvFixedLength3(qv_fixed a1, qv_fixed a2, qv_fixed a3) { return qv_fixed(ISqrt(SumSq({a1, a2, a3}), 32)); }
qv_fixed QvFixedLength4(qv_fixed a1, qv_fixed a2, qv_fixed a3, qv_fixed a4) {
  return qv_fixed(ISqrt(SumSq({a1, a2, a3, a4}), 32));
}
qv_fixed QvFixedRLength2(qv_fixed a1, qv_fixed a2) { return qv_fixed(RSqrt(SumSq({a1, a2}))); }
qv_fixed QvFixedRLength3(qv_fixed a1, qv_fixed a2, qv_fixed a3) { return qv_fixed(RSqrt(SumSq({a1, a2, a3}))); }
qv_fixed QvFixedRLength4(qv_fixed a1, qv_fixed a2, qv_fixed a3, qv_fixed a4) {
  return qv_fixed(RSqrt(SumSq({a1, a2, a3, a4})));
}

qv_fixed QvFixedDiv(qv_fixed a, qv_fixed b) { return Quot(uint64_t(int64_t(a)) << 16, b); }
qv_fixed QvFixedDivR(qv_fixed a, qv_fixed b) { return Quot((uint64_t(int64_t(a)) << 16) + (a < 0 ? 65535u : 0u), b); }
qv_fixed QvFixedDivF(qv_fixed a, uint32_t b) { return qv_fixed((uint64_t(uint32_t(a)) << 31) / b); }
qv_fixed QvFixedDivFComplement(qv_fixed a, qv_fixed b) {
  uint32_t q = uint32_t(Quot(uint64_t(int64_t(a)) << 30, b));
  return qv_fixed(0x80000000u - 2u * q);
}
qv_fixed QvFixedMulDiv(qv_fixed a, qv_fixed b, qv_fixed c) { return Quot(Prod(a, b), c); }
qv_fixed QvFixedMac2Div(qv_fixed a1, qv_fixed b1, qv_fixed a2, qv_fixed b2, qv_fixed c) {
  return Quot(Prod(a1, b1) + Prod(a2, b2), c);
}
qv_fixed QvFixedMac3Div(qv_fixed a1, qv_fixed b1, qv_fixed a2, qv_fixed b2, qv_fixed a3, qv_fixed b3, qv_fixed c) {
  return Quot(Prod(a1, b1) + Prod(a2, b2) + Prod(a3, b3), c);
}
qv_fixed QvFixedMac4Div(qv_fixed a1, qv_fixed b1, qv_fixed a2, qv_fixed b2, qv_fixed a3, qv_fixed b3, qv_fixed a4,
                        qv_fixed b4, qv_fixed c) {
  return Quot(Prod(a1, b1) + Prod(a2, b2) + Prod(a3, b3) + Prod(a4, b4), c);
}

namespace {
qv_fixed Frac(qv_fixed a) { return int16_t(uint16_t(uint32_t(a))); }
}  // namespace

qv_fixed QvFixedFMac2(qv_fixed a1, qv_fixed b1, qv_fixed a2, qv_fixed b2) {
  return Shift(Prod(Frac(a1), b1) + Prod(Frac(a2), b2), 15);
}
qv_fixed QvFixedFMac3(qv_fixed a1, qv_fixed b1, qv_fixed a2, qv_fixed b2, qv_fixed a3, qv_fixed b3) {
  return Shift(Prod(Frac(a1), b1) + Prod(Frac(a2), b2) + Prod(Frac(a3), b3), 15);
}
qv_fixed QvFixedFMac4(qv_fixed a1, qv_fixed b1, qv_fixed a2, qv_fixed b2, qv_fixed a3, qv_fixed b3, qv_fixed a4,
                      qv_fixed b4) {
  return Shift(Prod(Frac(a1), b1) + Prod(Frac(a2), b2) + Prod(Frac(a3), b3) + Prod(Frac(a4), b4), 15);
}

qv_fixed QvFixedRcp(qv_fixed a) { return Quot(uint64_t(1) << 32, a); }

// ---------------------------------------------------------------- trigonometry
namespace {
qv_fixed SineAt(uint32_t a) {
  // 16-bit interpolation as the table is 16-bit; the result doubles to 16.16.
  uint32_t i = a >> 8, f = a & 0xFF;
  int16_t v = int16_t(kSine[i] + ((int32_t(f) * (kSine[i + 1] - kSine[i])) >> 8));
  return qv_fixed(v) * 2;
}

// Maps -1..1 onto 0..65536, held to that range: a value outside it would
// read past the table.
template <typename T>
qv_angle ArcLookup(const std::array<T, 257>& t, qv_fixed x) {
  int64_t u = (int64_t(x) + 0x10000) >> 1;
  if (u < 0) u = 0;
  if (u > 0x10000) u = 0x10000;
  return qv_angle(Lerp(t, uint32_t(u >> 8), uint32_t(u & 0xFF)));
}

using OctantFn = qv_angle (*)(uint32_t ratio);
qv_angle TableOctant(uint32_t r) { return qv_angle(Lerp(kArcTangent, r >> 24, (r >> 16) & 0xFF)); }
qv_angle LinearOctant(uint32_t r) { return qv_angle(r >> 19); }

qv_angle ATan2(qv_fixed y, qv_fixed x, OctantFn octant) {
  if (y == 0) return x >= 0 ? 0 : 0x8000;
  uint32_t ax = uint32_t(QvFixedAbs(x)), ay = uint32_t(QvFixedAbs(y));
  if (ax == ay) {
    if (x > 0) return y > 0 ? 0x2000 : 0xE000;
    return y > 0 ? 0x6000 : 0xA000;
  }
  // Ratio of the smaller magnitude to the larger, as a 0.32 fraction: one
  // 64-by-32 division, a single instruction on this 64-bit platform.
  bool steep = ay > ax;
  uint32_t r = steep ? uint32_t((uint64_t(ax) << 32) / ay) : uint32_t((uint64_t(ay) << 32) / ax);
  qv_angle t = octant(r);
  if (!steep) {
    if (x > 0) return y > 0 ? t : qv_angle(0 - t);
    return y > 0 ? qv_angle(0x8000 - t) : qv_angle(0x8000 + t);
  }
  return y > 0 ? (x >= 0 ? qv_angle(0x4000 - t) : qv_angle(0x4000 + t))
               : (x >= 0 ? qv_angle(0xC000 + t) : qv_angle(0xC000 - t));
}
}  // namespace

qv_fixed QvFixedSin(qv_angle a) { return SineAt(a); }
qv_fixed QvFixedCos(qv_angle a) { return SineAt(uint32_t(a) + 0x4000); }
qv_angle QvFixedASin(qv_fixed x) { return ArcLookup(kArcSine, x); }
qv_angle QvFixedACos(qv_fixed x) { return ArcLookup(kArcCosine, x); }
qv_angle QvFixedATan2(qv_fixed y, qv_fixed x) { return ATan2(y, x, TableOctant); }
qv_angle QvFixedATan2Fast(qv_fixed y, qv_fixed x) { return ATan2(y, x, LinearOctant); }

// ---------------------------------------------------------------- roots
uint32_t QvSqrt(uint32_t n) { return uint32_t(ISqrt(n, 16)); }
uint32_t QvSqrt64(uint32_t high, uint32_t low) { return uint32_t(ISqrt((uint64_t(high) << 32) | low, 32)); }

uint32_t QvFastSqrt(uint32_t n) {
  if (n == 0) return 0;
  int e = HighBit(n) | 1;  // odd, so the mantissa's top eight bits read 64..255
  uint32_t m = e >= 7 ? n >> (e - 7) : n << (7 - e);
  return uint32_t(kSqrt[m - 64]) >> (16 - (e + 1) / 2);
}

uint32_t QvFastRSqrt(uint32_t n) { return RSqrt(n); }
uint32_t QvFastRSqrt64(uint32_t high, uint32_t low) { return RSqrt((uint64_t(high) << 32) | low); }
