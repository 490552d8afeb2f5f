// Fuzz target: arbitrary bytes as a text data file, read line by line with
// every typed reader in turn, and as PATHS.TXT of a data directory opened
// through the data-file opener.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/data_files.h"
#include "services/data_lines.h"

namespace {

void ReadWithEveryReader(const uint8_t* data, size_t size) {
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!f) return;
  static const char* const kWords[] = {"START", "END", "NEXT"};
  for (int round = 0; round < 64 && !feof(f); ++round) {
    std::array<char, kData_line_size> line;
    int a = 0, b = 0, c = 0, d = 0;
    float x = 0, y = 0, z = 0, w = 0, v = 0;
    float many[8];
    qv_vector3 vec;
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
        break;
      default:
        SkipCountedLines(f);
        break;
    }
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
  ReadWithEveryReader(data, size);
  ReadAsPaths(data, size);
  return 0;
}
