// Logging to stderr, one bounded line per call.
#include <cstdio>

#include "os/os.h"

void OsLogV(const char* format, va_list args) {
  char line[1024];
  vsnprintf(line, sizeof line, format, args);
  fprintf(stderr, "%s\n", line);
  fflush(stderr);
}

void OsLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  OsLogV(format, args);
  va_end(args);
}
