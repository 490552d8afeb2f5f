// Formatted text and the thin standard-library wrappers offered to drivers.
#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/framework_local.h"

namespace {
constexpr size_t kWork = 512;
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }
int Ctype(int c) { return c == EOF ? EOF : c & 0xff; }
}  // namespace

int QvVSprintfN(char* buffer, size_t size, const char* format, va_list args) {
  char work[kWork];
  int n = vsnprintf(work, sizeof work, format, args);
  if (n < 0) n = 0;
  size_t len = static_cast<size_t>(n) < sizeof work ? static_cast<size_t>(n) : sizeof work - 1;
  if (size == 0) return 0;
  if (len > size - 1) len = size - 1;
  memcpy(buffer, work, len);
  buffer[len] = '\0';
  return static_cast<int>(len);
}

int QvSprintfN(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = QvVSprintfN(buffer, size, format, args);
  va_end(args);
  return n;
}

// Unbounded formatting would overrun the caller's buffer on a long text; the
// unsized forms bound it by the 512-character work buffer.
int QvVSprintf(char* buffer, const char* format, va_list args) { return QvVSprintfN(buffer, kWork, format, args); }

int QvSprintf(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = QvVSprintf(buffer, format, args);
  va_end(args);
  return n;
}

int QvScratchVFormat(const char* format, va_list args) {
  // Bounded: formatting straight into the 512-byte scratch string would
  // overrun it, so a longer text is cut to the 511 characters it holds.
  int n = vsnprintf(QvScratchString(), static_cast<size_t>(QvScratchStringSize()), format, args);
  return n < QvScratchStringSize() ? n : QvScratchStringSize() - 1;
}

int QvLogPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = QvScratchVFormat(format, args);
  va_end(args);
  if (n >= 0) fputs(QvScratchString(), stderr);
  return n;
}

// vsscanf passes on every target, so the 16-target bound of a fixed
// forwarding call is not needed on this platform.
int QvVSScanf(const char* string, const char* format, va_list args) { return vsscanf(string, format, args); }

int QvSScanf(const char* string, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vsscanf(string, format, args);
  va_end(args);
  return n;
}

int QvMemCmp(const void* a, const void* b, size_t n) { return Sign(memcmp(a, b, n)); }
void* QvMemCpy(void* d, const void* s, size_t n) { return memcpy(d, s, n); }
void* QvMemSet(void* d, int c, size_t n) { return memset(d, c, n); }
char* QvStrCat(char* d, const char* s) { return strcat(d, s); }
int QvStrCmp(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  while (*x && *x == *y) ++x, ++y;
  return Sign(static_cast<int>(*x) - static_cast<int>(*y));
}
int QvStrICmp(const char* a, const char* b) { return strcasecmp(a, b); }
char* QvStrCpy(char* d, const char* s) { return strcpy(d, s); }
size_t QvStrLen(const char* s) { return strlen(s); }
int QvStrNCmp(const char* a, const char* b, size_t n) { return strncmp(a, b, n); }
int QvStrNICmp(const char* a, const char* b, size_t n) { return strncasecmp(a, b, n); }
char* QvStrNCpy(char* d, const char* s, size_t n) { return strncpy(d, s, n); }
char* QvStrRChr(const char* s, int c) { return const_cast<char*>(strrchr(s, c)); }
char* QvGetEnv(const char* name) { return getenv(name); }
float QvStrToF(const char* s, char** end) { return static_cast<float>(strtod(s, end)); }
double QvStrToD(const char* s, char** end) { return strtod(s, end); }
long QvStrToL(const char* s, char** end, int base) { return strtol(s, end, base); }
unsigned long QvStrToUL(const char* s, char** end, int base) { return strtoul(s, end, base); }
// A negative char other than EOF is undefined for the C library's tests, so it
// is tested as its byte; EOF stays EOF.
int QvIsAlpha(int c) { return isalpha(Ctype(c)); }
int QvIsDigit(int c) { return isdigit(Ctype(c)); }
int QvIsSpace(int c) { return isspace(Ctype(c)); }
int QvIsPrint(int c) { return isprint(Ctype(c)); }
float QvFloatFloor(float v) { return std::floor(v); }
float QvFloatCeil(float v) { return std::ceil(v); }
float QvFloatSqrt(float v) { return std::sqrt(v); }
float QvFloatPow(float a, float b) { return std::pow(a, b); }
float QvFloatAtan2(float y, float x) { return std::atan2(y, x); }
