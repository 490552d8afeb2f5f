// The shutdown sequence every way out of the program ends in, the fatal-error
// display, the signal handler and the test hook.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/engine_hooks.h"
#include "platform/input_devices.h"
#include "platform/shell_local.h"
#include "services/fatal_errors.h"

void PDShutdownSystem() {
  if (gPD_shell.state.shutting_down) OsExit(8);
  gPD_shell.state.shutting_down = 1;
  ZKDXStop();
  PDTestHook(kPD_test_point_shutdown);
  PDReleaseInput();
  OsCursorShow(true);
  // Out of the way of the message box.
  if (OsWindowExists()) OsWindowPlace(-100, -100, 64, 64);
  // The drain never waits, even while the program is inactive: a minimised
  // program would hang here, its box unseen, until it was brought back. A
  // quit request found here is dropped (see HandleQuit).
  PDDrainEvents(false);
  // Nothing is broadcast to show other windows again: no other window is
  // hidden while the game runs here, its picture being a window of its own
  // rather than the whole display taken over.
  if (gPD_shell.state.fatal_pending) OsMessageBox("Roadmangler Fatal Error", gPD_shell.fatal_text);
  OsWindowClose();
  CloseDiagnostics();
  OsExit(gPD_shell.state.exit_code);
}

void PDFatalError(const char* text) {
  if (!text) text = "";
  DiagnosticPrintf("FATAL ERROR: %s", text);
  gPD_shell.state.fatal_pending = 1;
  snprintf(gPD_shell.fatal_text, sizeof gPD_shell.fatal_text, "%s\n", text);
  gPD_shell.state.exit_code = 15;
  PDShutdownSystem();
}

void PDSignalHandler(int signal) {
  const char* name = signal == SIGILL    ? "SIGILL"
                     : signal == SIGFPE  ? "SIGFPE"
                     : signal == SIGSEGV ? "SIGSEGV"
                     : signal == SIGTERM ? "SIGTERM"
                     : signal == SIGABRT ? "SIGABRT"
                                         : "";
  DiagnosticPrintf("*** SIGNAL RECEIVED: %s", name);
  PDShutdownSystem();
}

void PDTestHook(tPD_test_point point) {
  const char* wanted = getenv("ROADMANGLER_TEST_FATAL");
  if (!wanted) return;
  const char* here = point == kPD_test_point_running ? "running" : "shutdown";
  if (point == kPD_test_point_running && strcmp(wanted, "stop-running") == 0) {
    // Stopped on the way to the box, so that a test's signal comes then for
    // certain, not only when the machine happens to be slow enough.
    raise(SIGSTOP);
  } else if (strcmp(wanted, here) != 0) {
    return;
  }
  FatalError(kFatal_cant_open, "TEST_HOOK.TXT");
}
