// Fuzz target: arbitrary bytes as a text data file, read line by line with
// every typed reader in turn, and as PATHS.TXT of a data directory opened
// through the data-file opener. A number no loader can use (a NaN, an
// infinity) refuses the file: the refusal returns to the harness, and must
// name the line.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"

namespace {

std::jmp_buf gRefused;
[[noreturn]] void ReturnToHarness(const char* text) {
  if (!strstr(text, "(line ") || !strstr(text, "is corrupted")) abort();
  std::longjmp(gRefused, 1);
}

void ReadWithEveryReader(const uint8_t* data, size_t size) {
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!f) return;
  if (setjmp(gRefused) != 0) {
    fclose(f);
    return;
  }
  static const char* const kWords[] = {"START", "END", "NEXT"};
  for (int round = 0; round < 64 && !feof(f); ++round) {
    std::array<char, kData_line_size> line;
    int a = 0, b = 0, c = 0, d = 0;
    float x = 0, y = 0, z = 0, w = 0, v = 0;
    float many[8] = {};
    qv_vector3 vec{};
    char text[24];
    switch (round % 20) {
      case 0:
        GetDataLine(f, line);
        break;
      case 1:
        ReadKeywordIndex(f, kWords, 3);
        break;
      case 2:
        ReadInt(f);
        break;
      case 3:
        ReadFloat(f);
        break;
      case 4:
        ReadScalar(f);
        break;
      case 5:
        ReadPercent(f);
        break;
      case 6:
        ReadTwoInts(f, &a, &b);
        break;
      case 7:
        ReadThreeInts(f, &a, &b, &c);
        break;
      case 8:
        ReadFourInts(f, &a, &b, &c, &d);
        break;
      case 9:
        ReadTwoFloats(f, &x, &y);
        break;
      case 10:
        ReadThreeFloats(f, &x, &y, &z);
        break;
      case 11:
        ReadFourScalars(f, &x, &y, &z, &w);
        break;
      case 12:
        ReadFiveScalars(f, &x, &y, &z, &w, &v);
        break;
      case 13:
        ReadScalarArray(f, 8, many);
        break;
      case 14:
        ReadVector3(f, &vec);
        break;
      case 15:
        ReadThreePercents(f, &x, &y, &z);
        break;
      case 16:
        ReadString(f, text, sizeof text);
        break;
      case 17:
        ReadIntAndString(f, &a, text, sizeof text);
        break;
      case 18:
        ReadThreeIntsAndString(f, &a, &b, &c, text, sizeof text);
        ScanScalar(f, text, &x);
        break;
      default:
        SkipCountedLines(f);
        break;
    }
    // What a reader hands on is finite; the end is only ever found at the end.
    for (float t : {x, y, z, w, v, vec.v[0], vec.v[1], vec.v[2], many[0], many[7]})
      if (!std::isfinite(t)) abort();
    if (DataFileEnded(f) && !feof(f)) abort();
  }
  fclose(f);
}

// A data directory of our own whose PATHS.TXT is the input.
void ReadAsPaths(const uint8_t* data, size_t size) {
  static std::string root;
  if (root.empty()) {
    char pattern[] = "/tmp/rm_fuzz_XXXXXX";
    if (!mkdtemp(pattern)) abort();
    root = pattern;
    if (chdir(root.c_str()) != 0) abort();
    mkdir("DATA", 0700);
  }
  FILE* out = fopen("DATA/PATHS.TXT", "wb");
  if (!out) abort();
  fwrite(data, 1, size, out);
  fclose(out);
  SetDataDirectory("DATA");
  CheckFullInstall();
  char cd[kCD_path_size];
  GetCDPath(cd, sizeof cd);
  if (FILE* f = VXfopen("DATA\\GENERAL.TXT", "rt")) fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetFatalErrorDisplay(ReturnToHarness);
  ReadWithEveryReader(data, size);
  ReadAsPaths(data, size);
  return 0;
}
