// The data directory, PATHS.TXT, the data-file opener with its CD fallback and
// the file helpers.
#include "services/data_files.h"

#include <cstring>

#include "os/os.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"

namespace {

enum : int { kCD_none = 0, kCD_unchecked = 1, kCD_found = 2 };

struct OpenerState {
  char data_directory[kMax_path_length] = "DATA";
  int full_install = 0;
  int cd_state = kCD_unchecked;
  int cd_path_loaded = 0;
  char cd_path[kCD_path_size] = "";
  int cd_path_line = 0;  // where in PATHS.TXT, for messages
};
OpenerState gOpener;

bool PathsFilePath(char (&path)[kMax_path_length]) { return PathJoin(path, gOpener.data_directory, "PATHS.TXT") == 0; }

FILE* OpenPathsFile() {
  char path[kMax_path_length];
  return PathsFilePath(path) ? OsFileOpen(path, "rt") : nullptr;
}

// Reads the CD path (the first data line of PATHS.TXT) once; false when the file cannot be opened.
bool LoadCDPath() {
  if (gOpener.cd_path_loaded) return true;
  FILE* f = OpenPathsFile();
  if (!f) return false;
  char line[kData_line_size];
  ReadPathDataLine(f, line);
  gOpener.cd_path_line = LineJustRead(f);
  fclose(f);
  static_assert(sizeof gOpener.cd_path >= kData_line_size);
  strcpy(gOpener.cd_path, line);
  gOpener.cd_path_loaded = 1;
  return true;
}

bool EndsWithSeparator(const char* path) {
  size_t n = strlen(path);
  return n && (path[n - 1] == kPath_separator[0] || path[n - 1] == '/');
}

// out = CD path, a separator unless it ends with one, then tail; false when it does not fit.
bool OnCD(char* out, size_t out_size, const char* tail) {
  int n = snprintf(out, out_size, "%s%s%s", gOpener.cd_path, EndsWithSeparator(gOpener.cd_path) ? "" : kPath_separator,
                   tail);
  return n >= 0 && static_cast<size_t>(n) < out_size;
}

bool FileExists(const char* path) {
  OsFileInfo info;
  return OsStat(path, &info) && !info.is_dir;
}

// The first failed open of a partial installation looks for the CD once.
void CheckForCD() {
  if (gOpener.cd_state != kCD_unchecked) return;
  gOpener.cd_state = kCD_none;
  if (!LoadCDPath()) return;
  char probe[kMax_path_length];
  if (OnCD(probe, sizeof probe, "DATA\\GENERAL.TXT") && FileExists(probe)) gOpener.cd_state = kCD_found;
}

}  // namespace

void ResetDataFileState() { gOpener = OpenerState{}; }

void SetDataDirectory(const char* path) {
  ResetDataFileState();
  if (!path) path = "";
  size_t n = strnlen(path, sizeof gOpener.data_directory - 1);
  memcpy(gOpener.data_directory, path, n);
  gOpener.data_directory[n] = '\0';
}

const char* DataDirectory() { return gOpener.data_directory; }

int CheckFullInstall() {
  FILE* f = OpenPathsFile();
  if (!f) return gOpener.full_install = 1;
  char line[kData_line_size];
  for (int i = 0; i < 3; ++i) ReadPathDataLine(f, line);
  fclose(f);
  return gOpener.full_install = strcmp(line, "Full") == 0;
}

int IsFullInstall() { return gOpener.full_install; }

FILE* VXfopen(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  if (FILE* f = OsFileOpen(path, mode)) return f;
  if (gOpener.full_install) return nullptr;
  CheckForCD();
  const char* data = strstr(path, "DATA");
  if (gOpener.cd_state == kCD_none || !data || !LoadCDPath()) return nullptr;
  char on_cd[kMax_path_length];
  if (!OnCD(on_cd, sizeof on_cd, data) || !FileExists(on_cd)) return nullptr;
  return OsFileOpen(on_cd, mode);
}

void SetOpenMayFail() {}
void ClearOpenMayFail() {}

int GetCDPath(char* out, size_t out_size) {
  if (!LoadCDPath()) return 0;
  if (out && out_size) {
    size_t n = strnlen(gOpener.cd_path, out_size - 1);
    memcpy(out, gOpener.cd_path, n);
    out[n] = '\0';
  }
  return 1;
}

void FormatCDPathPlace(char* out, size_t out_size) {
  char path[kMax_path_length];
  if (!PathsFilePath(path)) path[0] = '\0';
  FormatFilePlace(out, out_size, path, gOpener.cd_path_loaded ? gOpener.cd_path_line : 0, false, nullptr);
}

int PDClearReadOnlyAttribute(const char* path) {
  OsFileInfo info;
  if (!OsStat(path, &info)) return 0;
  return OsFileMakeWritable(path) == 0;
}

int PDDeleteFile(const char* path, int clear_read_only) {
  if (clear_read_only) PDClearReadOnlyAttribute(path);
  return OsFileRemove(path);
}

int PDFileExistsWithSize(const char* folder, const char* name, uint64_t minimum_size) {
  char path[kMax_path_length];
  if (PathJoin(path, folder, name) != 0) return 0;
  OsFileInfo info;
  if (!OsStat(path, &info)) return 0;
  if (minimum_size == 0) return 1;  // a file or a folder
  if (info.is_dir) return 0;
  // A file that cannot be opened for reading counts only for a minimum of 0.
  FILE* f = OsFileOpen(path, "rb");
  if (!f) return 0;
  fclose(f);
  return info.size >= minimum_size;
}

int PathExists(const char* path) { return PDFileExistsWithSize(path, nullptr, 0); }

long GetFileLength(FILE* stream) {
  if (!stream) return 0;
  // A stream that cannot seek (a pipe) has no length to give: 0, not ftell's -1.
  long length = fseek(stream, 0, SEEK_END) == 0 ? ftell(stream) : -1;
  rewind(stream);
  return length < 0 ? 0 : length;
}

bool FindFreeNumberedPath(char (&path)[kMax_path_length], const char* base, const char* extension) {
  for (int n = 0; n < 10000; ++n) {
    int written = snprintf(path, sizeof path, "%s%s%s%04d.%s", DataDirectory(), base && *base ? kPath_separator : "",
                           base ? base : "", n, extension ? extension : "");
    if (written < 0 || static_cast<size_t>(written) >= sizeof path) return false;
    if (FILE* existing = VXfopen(path, "rt")) {
      fclose(existing);
      continue;
    }
    return true;
  }
  return false;
}

FILE* FindFreeNumberedFile(const char* base, const char* extension) {
  char path[kMax_path_length];
  return FindFreeNumberedPath(path, base, extension) ? VXfopen(path, "wb") : nullptr;
}
