// Small shared helpers: numbers, the 16-bit packing of network values, float
// validity, case-insensitive strings and data path strings (no file I/O). Data paths join with "\",
// which the file layer reads as a folder separator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr char kPath_separator[] = "\\";
// Room for a data path built by the helpers (terminator included).
constexpr size_t kMax_path_length = 1024;

// ---------------------------------------------------------------- numbers
double Square(double x);
float TanFloatDegrees(float degrees);
int IsNonZero(int x);
int SignInt(int x);
float SignFloat(float x);  // 1 above 0, 0 at 0, -1 otherwise (NaN included)
float GetFractionalPart(float x);
int IsFloatNotFinite(const float* x);  // 1 for infinity or NaN; 0 for NULL
// Quantises value between min and max into 0..65535 (values outside clamp to the ends).
uint16_t PackFloatTo16Bit(float value, float min, float max);
float UnpackFloatFrom16Bit(uint16_t packed, float min, float max);

// ---------------------------------------------------------------- strings
// Upper-case copy of src into dst (dst_size bytes, cut to fit).
void StrToUpperCopy(char* dst, size_t dst_size, const char* src);
// Difference of the first unequal lower-cased characters, 0 when equal.
int StrCaseCompare(const char* a, const char* b);
// Copies src into dst (dst_size bytes, always terminated, cut to fit); NULL src copies "".
void StrCopyBounded(char* dst, size_t dst_size, const char* src);
template <size_t N>
void StrCopyBounded(char (&dst)[N], const char* src) {
  StrCopyBounded(dst, N, src);
}

// ---------------------------------------------------------------- path strings
// dst = dir, then "\" and name when name is not empty; dst may be dir. Returns
// 0, or -1 when the result does not fit dst_size (dst is then "").
int PathJoin(char* dst, size_t dst_size, const char* dir, const char* name);
template <size_t N>
int PathJoin(char (&dst)[N], const char* dir, const char* name) {
  return PathJoin(dst, N, dir, name);
}
// dir = what comes before the last "\" (or ""); name = what follows it up to the first '.'.
void SplitPath(const char* path, char* dir, size_t dir_size, char* name, size_t name_size);
