// Conversions between reals, integers and 16.16 fixed point that clamp
// instead of overflowing.
#pragma once

#include <cmath>
#include <cstdint>

// Truncates toward zero into the int32 range (NaN gives 0).
inline int32_t ClampToInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}
// Truncates toward zero into the int16 range (NaN gives 0).
inline int16_t ClampToInt16(double v) {
  int32_t i = ClampToInt32(v);
  return static_cast<int16_t>(i < INT16_MIN ? INT16_MIN : i > INT16_MAX ? INT16_MAX : i);
}
// 16.16 fixed from a real number, truncated and clamped.
inline int32_t RealToFixed(double v) { return ClampToInt32(v * 65536.0); }
inline float FixedToFloat(int32_t x) { return static_cast<float>(x) * (1.0f / 65536.0f); }
// 16.16 fixed from an integer; wraps like the shift it stands for.
inline int32_t IntToFixed(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) << 16); }
