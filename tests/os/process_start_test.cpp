// Starting programs with a chosen environment, the environment a started game
// gets, and the single-instance lock with its request to come forward.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <set>
#include <string>

#include "os/os.h"
#include "support/temp_dir.h"

namespace {

int WaitFor(int pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(OsProcessStart, StartsWithTheGivenEnvironmentOnly) {
  setenv("RM_PROCESS_TEST_LEAK", "1", 1);
  const char* const argv[] = {"sh", "-c", "test \"$ONLY\" = given && test -z \"$RM_PROCESS_TEST_LEAK\" && exit 7",
                              nullptr};
  const char* const env[] = {"ONLY=given", nullptr};
  int pid = OsProcessStart("/bin/sh", argv, env, false);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitFor(pid), 7);
  // Without an environment of its own the program gets this process's.
  const char* const inherit[] = {"sh", "-c", "test \"$RM_PROCESS_TEST_LEAK\" = 1 && exit 5", nullptr};
  pid = OsProcessStart("sh", inherit, nullptr, true);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitFor(pid), 5);
  unsetenv("RM_PROCESS_TEST_LEAK");

  EXPECT_EQ(OsProcessStart("/nonexistent/program", argv, env, false), -1);
  EXPECT_EQ(OsProcessStart("no-such-program-anywhere", argv, env, true), -1);
}

// Sets a variable for one test and puts back what was there before.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedVariable() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_;
  std::string old_;
};

TEST(OsProcessStart, PassesOnlyWhatAWindowSoundAndTestSettingsNeed) {
  ScopedVariable display("DISPLAY", "v"), audio("SDL_AUDIODRIVER", "v"), frames("ROADMANGLER_FRAMES", "v");
  ScopedVariable near("DISPLAYX", "v"), preload("LD_PRELOAD", ""), inside("XROADMANGLER_A", "v");
  const char* out[65];
  int n = OsDisplayEnvironment(out, 65);
  ASSERT_EQ(out[n], nullptr);
  std::set<std::string> got(out, out + n);
  EXPECT_TRUE(got.count("DISPLAY=v") && got.count("SDL_AUDIODRIVER=v") && got.count("ROADMANGLER_FRAMES=v"));
  EXPECT_FALSE(got.count("DISPLAYX=v") || got.count("LD_PRELOAD=") || got.count("XROADMANGLER_A=v"));
  // A short array keeps room for its terminator.
  const char* two[2];
  EXPECT_EQ(OsDisplayEnvironment(two, 2), 1);
  EXPECT_EQ(two[1], nullptr);
}

TEST(OsInstanceLock, ASecondHolderIsRefusedAndCanAskTheFirstForward) {
  TempDir dir;
  int holder = -1;
  ASSERT_TRUE(OsInstanceLock("launcher.lock", &holder));
  EXPECT_EQ(holder, 0);
  // A second lock of the same file is refused and names the holder.
  EXPECT_FALSE(OsInstanceLock("launcher.lock", &holder));
  EXPECT_EQ(holder, static_cast<int>(getpid()));
  EXPECT_FALSE(OsInstanceTakeRaiseRequest());
  ASSERT_TRUE(OsInstanceSignal(holder));
  EXPECT_TRUE(OsInstanceTakeRaiseRequest());
  EXPECT_FALSE(OsInstanceTakeRaiseRequest());
  EXPECT_FALSE(OsInstanceSignal(0));
  // A holder that runs another program is never signalled.
  const char* const argv[] = {"sleep", "5", nullptr};
  int other = OsProcessStart("sleep", argv, nullptr, true);
  ASSERT_GT(other, 0);
  EXPECT_FALSE(OsInstanceSignal(other));
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
}

}  // namespace
