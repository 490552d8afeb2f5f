// The main window's event handling and the message pump.
#include "platform/input_devices.h"
#include "platform/shell_local.h"

namespace {

void Activate() {
  PDAcquireKeyboard();
  gPD_shell.state.activation_time = OsClockMs();
  gPD_shell.state.active = 1;
}

void Deactivate() {
  PDUnacquireKeyboard();
  gPD_shell.state.active = 0;
}

void ButtonDown(int* flag) {
  *flag = 1;
  if (!gPD_shell.state.mouse_captured) {
    OsMouseCapture(true);
    gPD_shell.state.mouse_captured = 1;
  }
}

// Releasing either button releases the capture, even while the other is held.
void ButtonUp(int* flag) {
  *flag = 0;
  if (gPD_shell.state.mouse_captured) {
    OsMouseCapture(false);
    gPD_shell.state.mouse_captured = 0;
  }
}

int* ButtonFlag(int button) {
  return button == OS_MOUSE_LEFT ? &gPD_shell.state.mouse_left : &gPD_shell.state.mouse_right;
}

void HandleQuit() {
  // SDL follows every close of the window with a quit of its own (the last
  // window closed); entering the shutdown again for it would end a clean
  // close with 8. A program already ending lets the quit go.
  if (gPD_shell.state.quitting || gPD_shell.state.shutting_down) return;
  PDNoteQuitting();
  if (gPD_shell.state.active && gPD_shell.game.quit_game) gPD_shell.game.quit_game();
  PDShutdownSystem();
}

}  // namespace

int PDCreateMainWindow() {
  OsWindowOpen("Roadmangler", 32, 32);
  OsCursorShow(false);
  return PDInitialiseInput();
}

void PDMainWindowProc(const OsEvent& event) {
  switch (event.type) {
    case OS_EVENT_MOVE_OR_SIZE:
      if (event.minimised) Deactivate();
      break;
    case OS_EVENT_ACTIVATION:
      if (!OsWindowExists()) break;
      // Losing the focus pauses, but not a window that never had it, nor one
      // on a display where nothing would hand the focus back.
      if (event.foreground) {
        gPD_shell.state.ever_focused = 1;
        Activate();
      } else if (gPD_shell.state.ever_focused && OsDisplayHandlesFocus()) {
        Deactivate();
      }
      break;
    case OS_EVENT_CLOSE:
      OsWindowClose();
      PDShutdownSystem();
      break;  // not reached: the shutdown never returns
    case OS_EVENT_MOUSE_DOWN:
      ButtonDown(ButtonFlag(event.button));
      break;
    case OS_EVENT_MOUSE_UP:
      ButtonUp(ButtonFlag(event.button));
      break;
    case OS_EVENT_QUIT:
    case OS_EVENT_KEY_DOWN:  // keys are read as states, not events
    case OS_EVENT_OTHER:
      break;
  }
}

void PDDrainEvents(bool may_wait) {
  for (;;) {
    OsEvent event;
    const bool wait = may_wait && !gPD_shell.state.active;
    // The picture of the moment stays on the window while it waits.
    if (wait) OsScreenShowAgain();
    bool got = wait ? OsEventWait(&event) : OsEventPoll(&event);
    if (!got) return;
    if (event.type == OS_EVENT_QUIT)
      HandleQuit();
    else
      PDMainWindowProc(event);
  }
}

void PDNoteQuitting() { gPD_shell.state.quitting = 1; }

int PDPumpMessages() {
  PDDrainEvents(true);
  return 0;
}
