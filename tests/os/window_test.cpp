// The main window's event queue: system events arrive as the kinds the program
// handles, and events the program queues come first.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "os/os.h"

namespace {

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
  std::thread sender([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(getpid(), SIGTERM);
  });
  do {
    ASSERT_TRUE(OsEventWait(&e));
  } while (e.type == OS_EVENT_OTHER);
  sender.join();
  EXPECT_EQ(e.type, OS_EVENT_QUIT);
  OsWindowClose();
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
}

}  // namespace
