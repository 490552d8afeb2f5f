// One running instance of a program: a lock file holding the owner's process
// id, and a signal by which a second start asks the owner to come forward.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/os.h"

namespace {

int gLock_fd = -1;
volatile sig_atomic_t gRaise_requested = 0;

void RequestRaise(int) { gRaise_requested = 1; }

}  // namespace

bool OsInstanceLock(const char* path, int* holder) {
  if (holder) *holder = 0;
  char resolved[4096];
  if (!path || !OsResolvePath(path, resolved, sizeof resolved)) return false;
  int fd = open(resolved, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    // A folder that cannot hold the file cannot tell two instances apart: run.
    OsLog("Can't open the lock file %s", resolved);
    return true;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    char text[32] = {};
    ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (holder && n > 0) *holder = atoi(text);
    close(fd);
    return false;
  }
  struct sigaction raise {};
  raise.sa_handler = RequestRaise;
  sigemptyset(&raise.sa_mask);
  raise.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &raise, nullptr);
  char text[32];
  int length = snprintf(text, sizeof text, "%d\n", static_cast<int>(getpid()));
  if (ftruncate(fd, 0) != 0 || pwrite(fd, text, static_cast<size_t>(length), 0) != length)
    OsLog("Can't write the lock file %s", resolved);
  gLock_fd = fd;  // held, and so locked, until the process ends
  return true;
}

namespace {

// The lock file is anyone's to write: only a process running this same
// program is sent the request (to another program the signal would be fatal).
bool RunsThisProgram(int pid) {
  char link[64], theirs[4096], ours[4096];
  snprintf(link, sizeof link, "/proc/%d/exe", pid);
  ssize_t a = readlink(link, theirs, sizeof theirs);
  ssize_t b = readlink("/proc/self/exe", ours, sizeof ours);
  return a > 0 && a == b && a < static_cast<ssize_t>(sizeof theirs) &&
         memcmp(theirs, ours, static_cast<size_t>(a)) == 0;
}

}  // namespace

bool OsInstanceSignal(int holder) { return holder > 0 && RunsThisProgram(holder) && kill(holder, SIGUSR1) == 0; }

bool OsInstanceTakeRaiseRequest() {
  if (!gRaise_requested) return false;
  gRaise_requested = 0;
  return true;
}
