// Starting other programs, and the part of the environment a started program
// needs to reach the display, the sound device and the test settings.
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/os.h"

extern char** environ;

int OsProcessStart(const char* path, const char* const* argv, const char* const* env, bool search_path) {
  if (!path || !path[0] || !argv || !argv[0]) return -1;
  if (!search_path && access(path, X_OK) != 0) {
    OsLog("Can't start %s: %s", path, strerror(errno));
    return -1;
  }
  // posix_spawn takes the arrays without const; it changes neither.
  auto* args = const_cast<char* const*>(argv);
  auto* vars = env ? const_cast<char* const*>(env) : environ;
  pid_t pid = -1;
  int error = search_path ? posix_spawnp(&pid, path, nullptr, nullptr, args, vars)
                          : posix_spawn(&pid, path, nullptr, nullptr, args, vars);
  if (error != 0) {
    OsLog("Can't start %s: %s", path, strerror(error));
    return -1;
  }
  return static_cast<int>(pid);
}

namespace {

bool DisplayVariable(const char* entry) {
  static constexpr const char* kNames[] = {"DISPLAY",         "XAUTHORITY",      "WAYLAND_DISPLAY",
                                           "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER"};
  const char* equals = strchr(entry, '=');
  if (!equals) return false;
  size_t length = static_cast<size_t>(equals - entry);
  for (const char* name : kNames)
    if (strlen(name) == length && strncmp(entry, name, length) == 0) return true;
  return strncmp(entry, "ROADMANGLER_", 12) == 0;
}

}  // namespace

int OsDisplayEnvironment(const char** out, int max) {
  int count = 0;
  if (!out || max <= 0) return 0;
  for (char** entry = environ; entry && *entry && count < max - 1; ++entry)
    if (DisplayVariable(*entry)) out[count++] = *entry;
  out[count] = nullptr;
  return count;
}
