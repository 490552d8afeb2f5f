// Files replaced whole: a temporary file beside the target, checked at every
// step, renamed over it only at the end.
#include "services/atomic_file.h"

#include <cstring>

#include "os/os.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"

namespace {

constexpr char kTemp_suffix[] = ".tmp";

// The target as it resolves (an existing file of another case is the one
// replaced) and its temporary name beside it; false when either is too long.
// The name carries the process id: two programs sharing one data folder (a
// host and a joiner on one machine) writing the same cache at once would
// otherwise write into one temporary file, and one would rename the other's
// half-written file over the target.
bool TempPath(const char* path, char (&target)[kMax_path_length], char (&temp)[kMax_path_length]) {
  if (!path || !*path || !OsResolvePath(path, target, sizeof target)) return false;
  return snprintf(temp, sizeof temp, "%s.%d%s", target, OsProcessId(), kTemp_suffix) < static_cast<int>(sizeof temp);
}

bool Fail(const char* path, const char* temp, const char* what) {
  if (temp) OsFileRemove(temp);
  DiagnosticPrintf("Could not write '%s': %s; the old file is kept", path ? path : "", what);
  return false;
}

bool Replace(const char* path, const char* target, const char* temp) {
  if (OsFileRename(temp, target) != 0) return Fail(path, temp, "the new file could not replace it");
  return true;
}

}  // namespace

bool WriteFileAtomically(const char* path, const char* mode, tWrite_stream_fn write, void* user) {
  char target[kMax_path_length], temp[kMax_path_length];
  if (!TempPath(path, target, temp)) return Fail(path, nullptr, "the path is too long");
  FILE* stream = OsFileOpen(temp, mode);
  if (!stream) return Fail(path, nullptr, "the temporary file could not be made");
  bool written = write(stream, user) && !ferror(stream);
  bool synced = written && OsFileFlushToDisk(stream) == 0;
  bool closed = fclose(stream) == 0;
  if (!written) return Fail(path, temp, "a write failed");
  if (!synced || !closed) return Fail(path, temp, "the data did not reach the disk");
  return Replace(path, target, temp);
}

bool WriteFileAtomicallyByPath(const char* path, tWrite_path_fn write, void* user) {
  char target[kMax_path_length], temp[kMax_path_length];
  if (!TempPath(path, target, temp)) return Fail(path, nullptr, "the path is too long");
  if (!write(temp, user)) return Fail(path, temp, "a write failed");
  if (OsFileSyncPath(temp) != 0) return Fail(path, temp, "the data did not reach the disk");
  return Replace(path, target, temp);
}
