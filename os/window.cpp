// The main window and its event queue over SDL2: window events are turned into
// the few kinds the program handles; events the program queues itself come first.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cstring>
#include <deque>

#include "os/input_local.h"
#include "os/os.h"
#include "os/window_local.h"

namespace {

SDL_Window* gWindow = nullptr;
std::deque<OsEvent> gPushed;

bool VideoStarted() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

constexpr int kVideo_start_tries = 5;
constexpr Uint32 kVideo_retry_ms = 20;

// Fell back to drawing off screen though a display is named and no driver asked for.
bool LostTheDisplay() {
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  const char* x11 = SDL_getenv("DISPLAY");
  const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
  return driver && strcmp(driver, "offscreen") == 0 && !(asked && asked[0]) &&
         ((x11 && x11[0]) || (wayland && wayland[0]));
}

bool Minimised() { return gWindow && (SDL_GetWindowFlags(gWindow) & SDL_WINDOW_MINIMIZED) != 0; }

bool Foreground() {
  return gWindow &&
         (SDL_GetWindowFlags(gWindow) & (SDL_WINDOW_INPUT_FOCUS | SDL_WINDOW_MINIMIZED)) == SDL_WINDOW_INPUT_FOCUS;
}

OsEvent Translate(const SDL_Event& e) {
  OsEvent out{OS_EVENT_OTHER, false, false, 0};
  switch (e.type) {
    case SDL_QUIT:
      out.type = OS_EVENT_QUIT;
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          out.type = OS_EVENT_CLOSE;
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_RESTORED:
          out.type = OS_EVENT_ACTIVATION;
          // The event itself says where the focus went; the window's flags can
          // lag behind it (without a window manager they never show the focus).
          out.foreground = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ? !Minimised()
                           : e.window.event == SDL_WINDOWEVENT_FOCUS_LOST ? false
                                                                          : Foreground();
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          out.type = OS_EVENT_MOVE_OR_SIZE;
          out.minimised = e.window.event == SDL_WINDOWEVENT_MINIMIZED || Minimised();
          break;
        default:
          break;
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT || e.button.button == SDL_BUTTON_RIGHT) {
        out.type = e.type == SDL_MOUSEBUTTONDOWN ? OS_EVENT_MOUSE_DOWN : OS_EVENT_MOUSE_UP;
        out.button = e.button.button == SDL_BUTTON_LEFT ? OS_MOUSE_LEFT : OS_MOUSE_RIGHT;
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      OsKeyboardNoteKey(e.key.keysym.scancode, e.type == SDL_KEYDOWN);
      if (e.type == SDL_KEYDOWN && !e.key.repeat) out.type = OS_EVENT_KEY_DOWN;
      break;
    default:
      break;
  }
  return out;
}

bool TakePushed(OsEvent* event) {
  if (gPushed.empty()) return false;
  *event = gPushed.front();
  gPushed.pop_front();
  return true;
}

// Set by the quit signals' handler, taken by the next event poll or wait. The
// program's own handler, not the video library's: that one is installed and
// removed with the library's event system, which the program stops and
// starts as it changes screen modes, and a signal that came while none was
// installed killed the program outright.
volatile sig_atomic_t gQuit_signalled = 0;
// Set with it and never taken: a signal that a poll took while the program
// was already ending (whose shutdown drops quit requests) still says that the
// program was asked to end.
volatile sig_atomic_t gQuit_signal_received = 0;

void NoteQuitSignal(int) {
  gQuit_signalled = 1;
  gQuit_signal_received = 1;
}

bool TakeQuitSignal(OsEvent* event) {
  if (!gQuit_signalled) return false;
  gQuit_signalled = 0;
  *event = OsEvent{OS_EVENT_QUIT, false, false, 0};
  return true;
}

// How long a wait sleeps before it looks for a quit signal again.
constexpr Uint32 kQuit_signal_poll_ms = 50;

}  // namespace

bool OsStartVideo() {
  if (VideoStarted()) return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  for (int attempt = 1;; ++attempt) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    if (attempt == kVideo_start_tries || !LostTheDisplay()) return true;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Delay(kVideo_retry_ms);
  }
}

bool OsWindowOpen(const char* title, int width, int height) {
  if (gWindow) return true;
  // The window holds a use of the video system of its own until it closes.
  if (!OsStartVideo()) {
    OsLog("Can't start the video system: %s", SDL_GetError());
    return false;
  }
  gWindow = SDL_CreateWindow(title ? title : "", 0, 0, width, height, SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
  if (!gWindow) {
    OsLog("Can't open the main window: %s", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  return true;
}

void OsWindowClose() {
  if (!gWindow) return;
  SDL_DestroyWindow(gWindow);
  gWindow = nullptr;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool OsWindowExists() { return gWindow != nullptr; }
SDL_Window* OsMainWindowHandle() { return gWindow; }

void OsWindowPlace(int x, int y, int width, int height) {
  if (!gWindow) return;
  SDL_SetWindowPosition(gWindow, x, y);
  SDL_SetWindowSize(gWindow, width, height);
}

bool OsWindowMinimised() { return Minimised(); }

bool OsDisplayHandlesFocus() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!gWindow || !SDL_GetWindowWMInfo(gWindow, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  // A window manager that follows the common desktop conventions marks the
  // root window with its check window while it runs.
  Display* display = info.info.x11.display;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType, &type,
                                        &format, &count, &after, &data);
  if (data) XFree(data);
  return status == Success && type != None && count > 0;
}

void OsCursorShow(bool show) {
  if (VideoStarted()) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void OsMouseCapture(bool capture) {
  if (gWindow) SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
}

void OsWindowRaise() {
  if (gWindow) SDL_RaiseWindow(gWindow);
}

bool OsEventPoll(OsEvent* event) {
  OsInputScriptAdvance();
  if (TakePushed(event) || TakeQuitSignal(event)) return true;
  SDL_Event e;
  if (!VideoStarted() || !SDL_PollEvent(&e)) return false;
  *event = Translate(e);
  return true;
}

bool OsEventWait(OsEvent* event) {
  SDL_Event e;
  for (;;) {
    OsInputScriptAdvance();
    if (TakePushed(event) || TakeQuitSignal(event)) return true;
    if (!OsInputScriptPending()) break;
    // Scripted steps are still to come: wait in short slices so that they arrive.
    if (!VideoStarted()) {
      OsSleepMs(10);
    } else if (SDL_WaitEventTimeout(&e, 10)) {
      *event = Translate(e);
      return true;
    }
  }
  if (!VideoStarted()) return false;
  // In slices, so that a quit signal ends the wait.
  for (;;) {
    if (TakeQuitSignal(event)) return true;
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return false;
    if (SDL_WaitEventTimeout(&e, kQuit_signal_poll_ms)) break;
  }
  *event = Translate(e);
  return true;
}

void OsWatchQuitSignals() {
  // Before the library's first start, which would otherwise install its own.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  struct sigaction quit {};
  quit.sa_handler = NoteQuitSignal;
  sigemptyset(&quit.sa_mask);
  quit.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &quit, nullptr);
  sigaction(SIGINT, &quit, nullptr);
}

bool OsQuitSignalReceived() { return gQuit_signal_received != 0; }

void OsEventPush(const OsEvent& event) { gPushed.push_back(event); }
