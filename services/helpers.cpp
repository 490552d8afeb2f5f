// Numeric, string and path helpers.
#include "services/helpers.h"

#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>

// Converts and packs numbers, compares and copies C strings, and joins or splits paths, all in
// caller-owned buffers with no allocation and no kept state. The copying routines and SplitPath
// cut what does not fit, while PathJoin fails rather than hand back a shortened path.
double Square(double x) { return x * x; }

float TanFloatDegrees(float degrees) {
  float radians = degrees * static_cast<float>(M_PI) / 180.0f;
  return sinf(radians) / cosf(radians);
}

int IsNonZero(int x) { return x != 0; }
int SignInt(int x) { return (x > 0) - (x < 0); }

float SignFloat(float x) {
  if (x > 0.0f) return 1.0f;
  if (x == 0.0f) return 0.0f;
  return -1.0f;
}

float GetFractionalPart(float x) { return x - truncf(x); }

// An exponent of all ones marks infinity or NaN, so the bits are tested and no float comparison is
// involved.
int IsFloatNotFinite(const float* x) { return x && (std::bit_cast<uint32_t>(*x) & 0x7F800000u) == 0x7F800000u; }

uint16_t PackFloatTo16Bit(float value, float min, float max) {
  // The 0.5 turns the later truncation into rounding: 0.5 within 0..1 gives 32767.5 + 0.5 = 32768.
  // When max equals min, the division gives an infinity or NaN, which the two checks below turn
  // into an end value.
  float scaled = (value - min) * 65535.0f / (max - min) + 0.5f;
  // Held at the ends: converting a float outside 0..65535 (or a NaN) to the
  // 16-bit result is undefined behaviour.
  if (!(scaled > 0.0f)) return 0;  // NaN too
  if (scaled >= 65535.0f) return 65535;
  return static_cast<uint16_t>(scaled);
}

float UnpackFloatFrom16Bit(uint16_t packed, float min, float max) {
  return min + (max - min) * static_cast<float>(packed) * (1.0f / 65535.0f);
}

void StrToUpperCopy(char* dst, size_t dst_size, const char* src) {
  if (!dst || dst_size == 0) return;
  size_t i = 0;
  // Stopping at i + 1 keeps one byte for the terminator: "abcd" into 4 bytes becomes "ABC".
  for (; src && src[i] && i + 1 < dst_size; ++i)
    dst[i] = static_cast<char>(toupper(static_cast<unsigned char>(src[i])));
  dst[i] = '\0';
}

void StrCopyBounded(char* dst, size_t dst_size, const char* src) {
  if (!dst || dst_size == 0) return;
  // At most dst_size - 1 bytes of src are looked at, so a longer src is cut.
  size_t n = src ? strnlen(src, dst_size - 1) : 0;
  if (n) memcpy(dst, src, n);
  dst[n] = '\0';
}

int StrCaseCompare(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int ca = tolower(static_cast<unsigned char>(*a));
    int cb = tolower(static_cast<unsigned char>(*b));
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
}

int PathJoin(char* dst, size_t dst_size, const char* dir, const char* name) {
  if (!dst || dst_size == 0) return -1;
  if (!dir) dir = "";
  size_t dir_length = strlen(dir);
  bool add_name = name && *name;
  size_t total = dir_length + (add_name ? strlen(kPath_separator) + strlen(name) : 0);
  if (total + 1 > dst_size) {
    // When dst is also dir, a failed join loses the directory as well.
    dst[0] = '\0';
    return -1;
  }
  memmove(dst, dir, dir_length);  // dst may be dir
  dst[dir_length] = '\0';
  if (add_name) {
    strcat(dst, kPath_separator);
    strcat(dst, name);
  }
  return 0;
}

void SplitPath(const char* path, char* dir, size_t dir_size, char* name, size_t name_size) {
  if (!path) path = "";
  const char* slash = strrchr(path, kPath_separator[0]);
  size_t dir_length = slash ? static_cast<size_t>(slash - path) : 0;
  const char* leaf = slash ? slash + 1 : path;
  // The dots are searched after the separator only, and the first one ends the name:
  // "A\CAR.V2.PIX" gives "A" and "CAR".
  size_t name_length = strcspn(leaf, ".");
  if (dir && dir_size) {
    if (dir_length >= dir_size) dir_length = dir_size - 1;
    memcpy(dir, path, dir_length);
    dir[dir_length] = '\0';
  }
  if (name && name_size) {
    if (name_length >= name_size) name_length = name_size - 1;
    memcpy(name, leaf, name_length);
    name[name_length] = '\0';
  }
}
