// Case-insensitive path resolution, file opens, stat and sorted directory walks.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "os/os.h"

namespace {

// Lets the program name files without regard to case on a case-sensitive file system, and wraps
// the file calls that need it. OsResolvePath is the centre: it rewrites a path one component at a
// time to the spelling found on disk, using FindFolded where the exact name is absent. The
// functions that open, remove, rename, sync, stat or walk by path resolve into a local buffer
// first and report failure when the result does not fit. Nothing is cached between calls except
// the program's folder.
bool Exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// Finds the entry of dir whose name equals leaf without regard to case.
// Picks the smallest such name so the answer does not depend on readdir order.
bool FindFolded(const std::string& dir, const std::string& leaf, std::string* found) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool any = false;
  while (dirent* e = readdir(d)) {
    // The byte order of strcmp breaks ties: with both "README" and "Readme" in the folder, a
    // request for "readme" finds "README", because capitals sort first.
    if (strcasecmp(e->d_name, leaf.c_str()) == 0 && (!any || strcmp(e->d_name, found->c_str()) < 0)) {
      *found = e->d_name;
      any = true;
    }
  }
  closedir(d);
  return any;
}

// Orders names without case, then by bytes when they differ only in case, so that "A" and "a" do
// not compare equal and the sorted order is fixed.
int CompareFolded(const std::string& a, const std::string& b) {
  int c = strcasecmp(a.c_str(), b.c_str());
  return c != 0 ? c : strcmp(a.c_str(), b.c_str());
}

}  // namespace

// Answers true also for a path that does not exist, which is what lets callers create files. For
// example "Data\Maps\new.txt" becomes "data/MAPS/new.txt" when those two folders exist in that
// spelling. On false, out holds an empty string if it has any room at all.
bool OsResolvePath(const char* path, char* out, size_t out_size) {
  if (!out || out_size == 0) return false;
  out[0] = '\0';
  if (!path) return false;
  std::string in(path);
  std::replace(in.begin(), in.end(), '\\', '/');

  std::string result;
  size_t pos = 0;
  if (!in.empty() && in[0] == '/') {
    result = "/";
    pos = 1;
  }
  bool missing = false;  // once a component is missing, the rest is kept as given
  while (pos <= in.size()) {
    size_t slash = in.find('/', pos);
    std::string leaf = in.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    // Moving pos past the end finishes the loop after the last component. Empty components are
    // skipped, so "a//b" becomes "a/b".
    pos = slash == std::string::npos ? in.size() + 1 : slash + 1;
    if (leaf.empty()) continue;
    std::string dir = result;
    std::string candidate = dir.empty() ? leaf : (dir.back() == '/' ? dir + leaf : dir + "/" + leaf);
    // An exact match wins over a folded one and saves reading the folder. "." and ".." are passed
    // through as they stand.
    if (!missing && leaf != "." && leaf != ".." && !Exists(candidate)) {
      std::string found;
      if (FindFolded(dir.empty() ? std::string(".") : dir, leaf, &found)) {
        candidate = dir.empty() ? found : (dir.back() == '/' ? dir + found : dir + "/" + found);
      } else {
        missing = true;
      }
    }
    result = candidate;
  }
  // The loop drops a trailing slash, so it is put back here. The size test leaves out a lone "/",
  // and any longer path ending in a slash has a non-empty result, which back() requires.
  if (in.size() > 1 && in.back() == '/' && result.back() != '/') result += '/';
  if (result.size() + 1 > out_size) return false;
  memcpy(out, result.c_str(), result.size() + 1);
  return true;
}

// A missing name keeps the caller's spelling, so a writing mode creates it as given; a file
// present in another case is opened instead of a second one being made.
FILE* OsFileOpen(const char* path, const char* mode) {
  char resolved[PATH_MAX];
  if (!OsResolvePath(path, resolved, sizeof resolved)) return nullptr;
  return fopen(resolved, mode);
}

// Reads the link the kernel keeps for the descriptor. readlink writes no terminator, hence the
// byte held back from its size and the one added at the end.
bool OsStreamPath(FILE* stream, char* out, size_t out_size) {
  const int fd = stream ? fileno(stream) : -1;
  if (fd < 0 || out_size == 0) return false;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, out, out_size - 1);
  // readlink cuts a longer path to the buffer without a word: one that fills
  // it may have lost its end, the file's own name.
  if (n <= 0 || static_cast<size_t>(n) >= out_size - 1) return false;
  if (out[0] != '/') return false;  // "pipe:[...]" and the like name no file
  out[n] = '\0';
  return true;
}

int OsFileRemove(const char* path) {
  char resolved[PATH_MAX];
  if (!OsResolvePath(path, resolved, sizeof resolved)) return -1;
  return remove(resolved);
}

// Both names are resolved, so a target that exists in another case is the one replaced.
int OsFileRename(const char* from, const char* to) {
  char a[PATH_MAX], b[PATH_MAX];
  if (!OsResolvePath(from, a, sizeof a) || !OsResolvePath(to, b, sizeof b)) return -1;
  return rename(a, b);
}

// fflush must come first: it hands the stream's own buffer to the kernel, and fsync writes out
// only what the kernel already has.
int OsFileFlushToDisk(FILE* stream) {
  if (!stream || fflush(stream) != 0) return -1;
  return fsync(fileno(stream));
}

int OsFileSyncPath(const char* path) {
  char resolved[PATH_MAX];
  if (!OsResolvePath(path, resolved, sizeof resolved)) return -1;
  // Opening for reading is enough for fsync and also works on a directory, which cannot be opened
  // for writing.
  int fd = open(resolved, O_RDONLY);
  if (fd < 0) return -1;
  int result = fsync(fd);
  return close(fd) == 0 ? result : -1;
}

// info is filled on failure too, with zeros and exists false, and may be null when only the answer
// matters. The time is in nanoseconds: 2 s and 5 ns give 2000000005.
bool OsStat(const char* path, OsFileInfo* info) {
  OsFileInfo local{};
  char resolved[PATH_MAX];
  struct stat st;
  if (OsResolvePath(path, resolved, sizeof resolved) && stat(resolved, &st) == 0) {
    local.exists = true;
    local.is_dir = S_ISDIR(st.st_mode);
    local.size = static_cast<uint64_t>(st.st_size);
    local.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  if (info) *info = local;
  return local.exists;
}

int OsMakeDir(const char* path) {
  char resolved[PATH_MAX];
  if (!OsResolvePath(path, resolved, sizeof resolved)) return -1;
  if (mkdir(resolved, 0777) == 0 || errno == EEXIST) return 0;
  return -1;
}

// The names are collected and the folder closed before fn runs, so fn may add or remove files
// without disturbing the reading. A non-zero answer from fn stops the walk and is returned. The
// strings passed to fn last only for that call.
int OsDirWalk(const char* dir, OsDirFn fn, void* arg) {
  char resolved[PATH_MAX];
  if (!OsResolvePath(dir, resolved, sizeof resolved)) return -1;
  DIR* d = opendir(resolved[0] ? resolved : ".");
  if (!d) return -1;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return CompareFolded(a, b) < 0; });
  std::string base(resolved);
  if (!base.empty() && base.back() != '/') base += '/';
  for (const std::string& n : names) {
    std::string full = base + n;
    struct stat st;
    // stat follows links, so a link to a folder counts as a folder; an entry that has vanished
    // meanwhile is still reported, as no folder.
    bool is_dir = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (int r = fn(full.c_str(), n.c_str(), is_dir, arg)) return r;
  }
  return 0;
}

// Worked out on the first call and kept in the static buffer. "/opt/game/launcher" gives
// "/opt/game", and a program directly in the root gives "/".
const char* OsProgramDir() {
  static char dir[PATH_MAX];
  if (!dir[0]) {
    ssize_t n = readlink("/proc/self/exe", dir, sizeof dir - 1);
    if (n <= 0) {
      strcpy(dir, ".");
    } else {
      dir[n] = '\0';
      char* slash = strrchr(dir, '/');
      if (slash && slash != dir)
        *slash = '\0';
      else
        strcpy(dir, "/");
    }
  }
  return dir;
}

int OsChangeDir(const char* dir) { return dir ? chdir(dir) : -1; }

bool OsCurrentDir(char* out, size_t out_size) {
  if (!out || out_size == 0) return false;
  if (!getcwd(out, out_size)) {
    out[0] = '\0';
    return false;
  }
  return true;
}

int OsFileMakeWritable(const char* path) {
  char resolved[PATH_MAX];
  struct stat st;
  if (!OsResolvePath(path, resolved, sizeof resolved) || stat(resolved, &st) != 0) return -1;
  // Adds write permission for the owner alone and keeps the other bits: 0444 becomes 0644.
  return chmod(resolved, st.st_mode | S_IWUSR);
}
