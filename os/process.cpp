// Message boxes, available memory and the end of the process.
#include <SDL.h>
#include <sys/prctl.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "os/os.h"
#include "os/window_local.h"

namespace {

// A box can be shown when a real video driver runs (or can be started).
bool DisplayExists() {
  if (!SDL_WasInit(SDL_INIT_VIDEO) && !OsStartVideo()) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && strcmp(driver, "dummy") != 0 && strcmp(driver, "offscreen") != 0;
}

volatile sig_atomic_t gBox_interrupted = 0;
void InterruptBox(int) { gBox_interrupted = 1; }

// How often the wait for the box looks for a signal.
constexpr useconds_t kBox_poll_us = 20000;

// Shows the box from a helper process in a process group of its own (the
// video library's box may start a process of its own, which joins it), and
// waits for it to be closed, or for InterruptBox, which ends the helper's
// whole group and returns at once. The helper also dies with this process.
void RunBoxHelper(const char* caption, const char* text) {
  const pid_t parent = getpid();
  const pid_t helper = fork();
  if (helper == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);  // the program ended before the box came up
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
    _exit(0);
  }
  if (helper < 0) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
    return;
  }
  setpgid(helper, helper);  // also here, so the group exists before any kill
  for (;;) {
    int status = 0;
    pid_t done = waitpid(helper, &status, WNOHANG);
    if (done == helper || (done < 0 && errno != EINTR)) break;
    if (gBox_interrupted) {
      kill(-helper, SIGKILL);
      while (waitpid(helper, &status, 0) < 0 && errno == EINTR) {}
      break;
    }
    usleep(kBox_poll_us);
  }
}

// The box, unless SIGTERM or SIGINT asks for the end: an unattended run is
// never held by a box.
void ShowBoxInHelper(const char* caption, const char* text) {
  // The handlers go in before the helper exists, so a signal that comes as
  // soon as the box is up is never the video library's to swallow.
  struct sigaction interrupt {};
  struct sigaction old_term {};
  struct sigaction old_int {};
  interrupt.sa_handler = InterruptBox;
  sigemptyset(&interrupt.sa_mask);
  gBox_interrupted = 0;
  sigaction(SIGTERM, &interrupt, &old_term);
  sigaction(SIGINT, &interrupt, &old_int);
  // A signal that came before the handlers above, while the program was on
  // its way here, has asked for the end already: the shutdown that leads to
  // the box drops quit requests, and a box shown now would wait for ever.
  if (!OsQuitSignalReceived()) RunBoxHelper(caption, text);
  sigaction(SIGTERM, &old_term, nullptr);
  sigaction(SIGINT, &old_int, nullptr);
}

}  // namespace

void OsMessageBox(const char* caption, const char* text) {
  if (!caption) caption = "";
  if (!text) text = "";
  size_t n = strlen(text);
  fprintf(stderr, "%s: %s%s", caption, text, n && text[n - 1] == '\n' ? "" : "\n");
  fflush(stderr);
  if (DisplayExists()) ShowBoxInHelper(caption, text);
}

int OsProcessId() { return static_cast<int>(getpid()); }

uint64_t OsAvailableMemory() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  return (uint64_t{info.freeram} + info.freeswap) * info.mem_unit;
}

size_t OsPageSize() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<size_t>(size) : 4096;
}

void OsExit(int code) {
  if (SDL_WasInit(0)) SDL_Quit();
  fflush(stdout);
  fflush(stderr);
  exit(code);
}
