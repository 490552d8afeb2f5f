// Fuzz target: arbitrary bytes as the engine's Zandrix.ini, read by the
// configuration at engine begin and queried key by key.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/core/qv_config.h"
#include "engine/core/qv_core.h"

// Writes each input to Zandrix.ini before beginning the engine, so the file is in place when
// QvBegin runs. It then queries settings by token, loads the file explicitly and looks up a key
// and a section directly. QvEnd closes each run, so every input gets its own begin.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool first = true;
  if (first) {
    char pattern[] = "/tmp/rm_fuzz_XXXXXX";
    if (!mkdtemp(pattern) || chdir(pattern) != 0) abort();
    // Cleared once, so values inherited from the calling shell cannot reach the queries.
    for (const char* k : {"ZANDRIX_PATH", "ZANDRIX_DRIVERS", "QV_DRIVERS", "ZANDRIX_DEVICES", "QV_DEVICES",
                          "ZANDRIX_DOS_GFX", "ZANDRIX_DEFAULT_DEVICE", "QV_DEFAULT_DEVICE"})
      unsetenv(k);
    first = false;
  }
  FILE* out = fopen("Zandrix.ini", "wb");
  if (!out) abort();
  fwrite(data, 1, size, out);
  fclose(out);

  QvBegin();
  char value[512];
  for (int32_t token : {ZANDRIX_PATH_STR, ZANDRIX_DRIVERS_STR, ZANDRIX_DEVICES_STR, DEFAULT_DEVICE_STR})
    if (QvSystemConfigQueryString(token, value, sizeof value) == QV_OK && !memchr(value, '\0', sizeof value)) abort();
  QvSystemConfigLoad(INI_STR, "Zandrix.ini", "Zandrix");
  int length = 0;
  HostIniQuery("Zandrix.ini", "Network", "IPXSocket", value, sizeof value, &length);
  // With a 512-byte buffer a length of 511 passes and 512 aborts, leaving room for the terminator.
  if (length < 0 || static_cast<size_t>(length) >= sizeof value) abort();
  HostIniSectionExists("Zandrix.ini", "Other");
  QvEnd();
  return 0;
}
