// Funk and groove sections of track and car files.
#include "effects/funk_groove.h"

#include <cstring>

#include "services/data_lines.h"
#include "services/fatal_errors.h"

namespace {

void SkipSection(FILE* f, const char* source, const char* end_marker) {
  char line[kData_line_size];
  while (GetDataLine(f, line))
    if (strcmp(line, end_marker) == 0) return;
  FatalError(115, source);
}

}  // namespace

void LoadFunkotronics(FILE* f, const char* source, int, int) { SkipSection(f, source, "END OF FUNK"); }
void LoadGroovidelics(FILE* f, const char* source, int, int) { SkipSection(f, source, "END OF GROOVE"); }
void DisposeFunkotronics(int) {}
void DisposeGroovidelics(int) {}
