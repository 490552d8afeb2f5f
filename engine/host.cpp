// The host layer: the thin platform part under the engine.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "engine/qv_config.h"
#include "engine/qv_core.h"
#include "os/os.h"

int HostBegin() { return QV_OK; }
int HostEnd() { return QV_OK; }
const char* HostDefaultDevice() { return "DDRAW"; }

namespace {

// Trims blanks at both ends in place.
char* Trim(char* s) {
  while (isspace(static_cast<unsigned char>(*s))) ++s;
  size_t n = strlen(s);
  while (n > 0 && isspace(static_cast<unsigned char>(s[n - 1]))) s[--n] = '\0';
  return s;
}

// Walks the lines of section in file; calls fn(key, value) for each entry.
// Answers whether the section was present.
template <typename Fn>
bool ForEachEntry(const char* file, const char* section, Fn fn) {
  FILE* f = OsFileOpen(file, "r");
  if (!f) return false;
  char line[512];
  bool in = false, found = false;
  while (fgets(line, sizeof line, f)) {
    char* s = Trim(line);
    if (*s == ';' || *s == '\0') continue;
    if (*s == '[') {
      char* close = strchr(s, ']');
      if (close) *close = '\0';
      in = strcasecmp(Trim(s + 1), section) == 0;
      found = found || in;
      continue;
    }
    if (!in) continue;
    char* eq = strchr(s, '=');
    if (!eq) continue;
    *eq = '\0';
    if (fn(Trim(s), Trim(eq + 1))) break;
  }
  fclose(f);
  return found;
}

}  // namespace

int HostIniQuery(const char* file, const char* section, const char* key, char* buffer, int size, int* length) {
  if (buffer && size > 0) buffer[0] = '\0';
  int len = 0;
  ForEachEntry(file, section, [&](const char* k, const char* v) {
    if (strcasecmp(k, key) != 0) return false;
    if (buffer && size > 0) {
      snprintf(buffer, static_cast<size_t>(size), "%s", v);
      len = static_cast<int>(strlen(buffer));
    }
    return true;
  });
  if (length) *length = len;
  return QV_OK;
}

int HostIniSectionExists(const char* file, const char* section) {
  return ForEachEntry(file, section, [](const char*, const char*) { return false; }) ? 1 : 0;
}
