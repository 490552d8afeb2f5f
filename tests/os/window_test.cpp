// The main window's event queue: system events arrive as the kinds the program
// handles, and events the program queues come first.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "os/os.h"

namespace {

// Whether the thread sleeps (state S in /proc), as in a wait for events.
bool ThreadSleeps(pid_t tid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
  FILE* f = fopen(path, "r");
  if (!f) return false;
  char text[512] = "";
  const size_t n = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[n] = '\0';
  const char* end = strrchr(text, ')');  // the name in brackets may hold anything
  return end && end[1] == ' ' && end[2] == 'S';
}

SDL_Event WindowEvent(Uint8 which) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = which;
  return e;
}

SDL_Event MouseEvent(Uint32 type, Uint8 button) {
  SDL_Event e{};
  e.type = type;
  e.button.button = button;
  return e;
}

SDL_Event KeyEvent(Uint8 repeat) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.repeat = repeat;
  return e;
}

TEST(OsWindow, TranslatesSystemEventsAfterQueuedOnes) {
  ASSERT_TRUE(OsWindowOpen("test", 32, 32));
  OsEvent e;
  while (OsEventPoll(&e)) {}
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_Event events[] = {
      WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST),
      WindowEvent(SDL_WINDOWEVENT_MINIMIZED),
      WindowEvent(SDL_WINDOWEVENT_CLOSE),
      MouseEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT),
      MouseEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT),
      MouseEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE),
      KeyEvent(0),
      KeyEvent(1),  // a held key's repeats are not new key presses
      quit,
  };
  for (SDL_Event& s : events) ASSERT_EQ(SDL_PushEvent(&s), 1);
  OsEventPush(OsEvent{OS_EVENT_ACTIVATION, true, false, 0});

  struct Expected {
    OsEventType type;
    bool foreground, minimised;
    int button;
  } expected[] = {
      {OS_EVENT_ACTIVATION, true, false, 0},
      {OS_EVENT_ACTIVATION, false, false, 0},
      {OS_EVENT_MOVE_OR_SIZE, false, true, 0},
      {OS_EVENT_CLOSE, false, false, 0},
      {OS_EVENT_MOUSE_DOWN, false, false, OS_MOUSE_LEFT},
      {OS_EVENT_MOUSE_UP, false, false, OS_MOUSE_RIGHT},
      {OS_EVENT_OTHER, false, false, 0},
      {OS_EVENT_KEY_DOWN, false, false, 0},
      {OS_EVENT_OTHER, false, false, 0},
      {OS_EVENT_QUIT, false, false, 0},
  };
  for (const Expected& x : expected) {
    // The system may add events of its own (such as the window being shown): skip those.
    do {
      ASSERT_TRUE(OsEventWait(&e));
    } while (e.type == OS_EVENT_OTHER && x.type != OS_EVENT_OTHER);
    EXPECT_EQ(e.type, x.type);
    EXPECT_EQ(e.foreground, x.foreground);
    EXPECT_EQ(e.minimised, x.minimised);
    EXPECT_EQ(e.button, x.button);
  }
  EXPECT_FALSE(OsEventPoll(&e));
  OsWindowClose();
  EXPECT_FALSE(OsWindowExists());
}

// A quit signal reaches the program as a quit event at any moment: with no
// video system running (between screen modes, say), and in a wait that no
// system event would end. Each signal gives one event.
TEST(OsWindow, QuitSignalsArriveAsOneQuitEventEach) {
  OsWatchQuitSignals();
  OsEvent e;
  for (int signal : {SIGTERM, SIGINT}) {
    ASSERT_EQ(raise(signal), 0);  // the handler, not the default: the test lives on
    ASSERT_TRUE(OsEventPoll(&e));
    EXPECT_EQ(e.type, OS_EVENT_QUIT);
    EXPECT_FALSE(OsEventPoll(&e));
  }

  ASSERT_TRUE(OsWindowOpen("test", 32, 32));
  while (OsEventPoll(&e)) {}
  // The signal goes once this thread sleeps inside the wait (its state in
  // /proc), so that the wait itself must take it: one sent at a fixed time
  // could come before a slow start of the wait, whose first look would take
  // it. Should the wait not end, an event wakes it after a while (a failure,
  // not a hang); the sender is joined on every way out of the block.
  using Clock = std::chrono::steady_clock;
  const pid_t waiter = static_cast<pid_t>(syscall(SYS_gettid));
  std::atomic<bool> waiting = false, woken = false, saw_wait = false;
  {
    // Its stop is asked for as the block is left: a failed assertion in the
    // loop leaves at once, the sender with it.
    std::jthread sender([&](std::stop_token stop) {
      const auto give_up = Clock::now() + std::chrono::seconds(10);
      // What was seen is kept: the wait wakes every few tens of milliseconds
      // to look for a signal, so a second look could find it awake.
      bool slept = false;
      while (!stop.stop_requested() && !slept && Clock::now() < give_up) {
        slept = waiting && ThreadSleeps(waiter);
        if (!slept) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (stop.stop_requested()) return;
      saw_wait = slept;
      kill(getpid(), SIGTERM);
      const auto late = Clock::now() + std::chrono::seconds(5);
      while (!stop.stop_requested() && waiting && Clock::now() < late)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (stop.stop_requested() || !waiting) return;
      woken = true;
      SDL_Event wake{};
      wake.type = SDL_USEREVENT;
      SDL_PushEvent(&wake);
    });
    waiting = true;
    do {
      ASSERT_TRUE(OsEventWait(&e));
    } while (e.type == OS_EVENT_OTHER && !woken);
    waiting = false;
  }
  EXPECT_TRUE(saw_wait) << "the wait never slept";
  EXPECT_EQ(e.type, OS_EVENT_QUIT);
  EXPECT_FALSE(woken) << "the signal did not end the wait within 5 s";
  OsWindowClose();
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
}

}  // namespace
