// The process entry, the command line, the network-configuration path, the
// application path, folder walks and the small hooks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/screen_modes.h"
#include "platform/shell_local.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"

tPD_shell gPD_shell;

const tPD_state& PDState() { return gPD_shell.state; }

void PDResetShellState() { gPD_shell = tPD_shell{}; }

int PDMain(int argc, char** argv, const tPD_game_entry* game) {
  // A SIGTERM or Ctrl-C ends the program through its quit, at any moment.
  OsWatchQuitSignals();
  // Started from a shell or a desktop entry, a program here runs in its
  // caller's folder, not its own as a Windows shortcut gives it; the
  // application path, NETWORK.INI and the sound files are found from the
  // working directory.
  OsChangeDir(OsProgramDir());
  std::string command_line;
  for (int i = 1; i < argc; ++i) (command_line += i > 1 ? " " : "") += argv[i];
  PDReadCommandLine(command_line.c_str());
  PDReadTestSettings();
  char current[kMax_path_length];
  PDSetNetworkConfigPath(OsCurrentDir(current, sizeof current) ? current : "");
  SetFatalErrorDisplay(PDFatalError);
  SetNonFatalErrorReport(PDNonFatalError);
  if (game) gPD_shell.game = *game;
  char name[] = "Roadmangler";
  char* game_argv[] = {name, nullptr};
  if (gPD_shell.game.run_game) gPD_shell.game.run_game(1, game_argv);
  return 0;
}

namespace {

// The decimal number of the environment variable name within min..max, else
// false (logged when the variable is set).
bool ReadSettingNumber(const char* name, uint32_t min, uint32_t max, uint32_t* out) {
  const char* text = getenv(name);
  if (!text || !*text) return false;
  char* end = nullptr;
  unsigned long long n = strtoull(text, &end, 10);
  if (*end || text[0] == '-' || n < min || n > max) {
    DiagnosticPrintf("%s=%s is not a number from %u to %u; ignored", name, text, min, max);
    return false;
  }
  *out = static_cast<uint32_t>(n);
  return true;
}

}  // namespace

void PDReadTestSettings() {
  tPD_state& state = gPD_shell.state;
  uint32_t ms = 0;
  if (ReadSettingNumber("ROADMANGLER_FRAME_MS", 10, 1000, &ms)) {
    state.fixed_frame_ms = ms;
    OsClockUseStepped(true);
  }
  state.seed_fixed = ReadSettingNumber("ROADMANGLER_SEED", 0, UINT32_MAX, &state.seed) ? 1 : 0;
}

void PDReadCommandLine(const char* command_line) {
  if (!command_line || !*command_line) return;
  if (strstr(command_line, "-hires")) gPD_shell.state.hires = 1;
  if (strstr(command_line, "-nocutscenes")) gPD_shell.state.no_cutscenes = 1;
  const char* host = strstr(command_line, "-host");
  const char* join = strstr(command_line, "-join");
  const ptrdiff_t host_at = host ? host - command_line : -1;
  const ptrdiff_t join_at = join ? join - command_line : -1;
  if (host || join) gPD_shell.state.net_start = host_at > join_at ? kPD_net_start_host : kPD_net_start_join;
  // The word after "-name", cut to the length of a typed name; only printable
  // characters, since other players see it and the head-up font takes the
  // bytes from 128 up as colour switches.
  char* name = gPD_shell.state.net_name;
  name[0] = '\0';
  if (const char* at = strstr(command_line, "-name ")) {
    at += 6;
    while (*at == ' ') ++at;
    size_t n = 0;
    while (n + 1 < sizeof gPD_shell.state.net_name && at[n] > ' ' && at[n] < 127) {
      name[n] = at[n];
      ++n;
    }
    name[n] = '\0';
  }
}

void PDSetNetworkConfigPath(const char* current_dir) {
  gPD_shell.network_path[0] = '\0';
  gPD_shell.network_path_valid = 0;
  if (!current_dir || !*current_dir || strlen(current_dir) >= 240) return;
  if (PathJoin(gPD_shell.network_path, current_dir, "NETWORK.INI") == 0) gPD_shell.network_path_valid = 1;
}

const char* PDNetworkConfigPath() { return gPD_shell.network_path; }
int PDNetworkConfigPathValid() { return gPD_shell.network_path_valid; }

int PDSelectGraphicsSpec(int, char**) {
  gGraf_spec_index = gPD_shell.state.hires;
  gRace_graf_spec_index = gPD_shell.state.hires;
  return 1;
}

void PDInitialiseSystem() {}
void PDLateInitialiseHook() {}
void PDShutdownHook() {}

void PDNonFatalError(const char* text) {
  DiagnosticPrintf("*** ERROR...");
  DiagnosticPrintf("%s", text ? text : "");
}

void PDEnterDebugger(const char* text) {
  DiagnosticPrintf("PDEnterDebugger(): %s", text ? text : "");
  OsCursorShow(true);
  OsCursorShow(false);
}

void PDSetPathSeparator() {}

bool PDGetApplicationPath(char* buffer, size_t size) {
  if (!buffer || size == 0) return false;
  // No short form of a path exists here to keep it under 253 characters:
  // the whole working directory is taken, as long as the caller's buffer.
  char current[kMax_path_length];
  int n = OsCurrentDir(current, sizeof current) ? snprintf(buffer, size, "%s%s", current, kPath_separator) : -1;
  if (n < 0 || static_cast<size_t>(n) >= size) {
    buffer[0] = '\0';
    return false;
  }
  DiagnosticPrintf("Application path '%s'", buffer);
  return true;
}

namespace {

// Windows' "*.???": a dot followed by at most three characters ends the name.
bool HasShortExtension(const char* name) {
  const char* dot = strrchr(name, '.');
  return dot && strlen(dot + 1) <= 3;
}

struct WalkContext {
  const char* folder;
  void (*action)(const char* path, void* user);
  void* user;
};

int VisitEntry(const char*, const char* name, bool, void* arg) {
  auto* walk = static_cast<WalkContext*>(arg);
  if (!HasShortExtension(name)) return 0;
  char path[kMax_path_length];
  if (PathJoin(path, walk->folder, name) == 0) walk->action(path, walk->user);
  return 0;
}

int VisitBelow(const char*, const char* name, bool is_dir, void* arg) {
  auto* walk = static_cast<WalkContext*>(arg);
  char path[kMax_path_length];
  // A path too long to join ends the descent there (and so does a folder
  // that links to one above it, once its path grows past the limit).
  if (PathJoin(path, walk->folder, name) != 0) return 0;
  if (is_dir) {
    DiagnosticPrintf("*PDForEveryFileRecurse() - NEW DIRECTORY '%s'", path);
    PDForEveryFileRecurse(path, walk->action, walk->user);
  } else {
    walk->action(path, walk->user);
  }
  return 0;
}

}  // namespace

int PDForEveryFile(const char* folder, void (*action)(const char* path, void* user), void* user) {
  if (!folder || !action) return 0;
  WalkContext walk{folder, action, user};
  return OsDirWalk(folder, VisitEntry, &walk) < 0 ? 0 : 1;
}

int PDForEveryFileRecurse(const char* folder, void (*action)(const char* path, void* user), void* user) {
  if (!folder || !action) return 0;
  WalkContext walk{folder, action, user};
  return OsDirWalk(folder, VisitBelow, &walk) < 0 ? 0 : 1;
}
