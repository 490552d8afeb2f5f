// Program entry of the launcher: one launcher at a time, its dialog, and the
// start of the build of the game the dialog chooses.
#include "launcher/launcher_dialog.h"
#include "launcher/launcher_services.h"
#include "launcher/launcher_window.h"
#include "os/os.h"

namespace {

bool NoWindow(tLauncher_dialog*, void*) { return false; }

}  // namespace

int main() {
  char lock[4096];
  LauncherLockPath(lock, sizeof lock);
  int holder = 0;
  if (!OsInstanceLock(lock, &holder)) {
    // A launcher runs already: it comes to the front and this one ends.
    OsInstanceSignal(holder);
    return 0;
  }
  tLauncher_dialog dialog;
  LauncherInitDialog(&dialog, LauncherMachineServices());
  // Without a display the probes still run; their lines go to the console.
  bool window = LauncherCreateWindow();
  int code = LauncherRun(&dialog, window ? LauncherPumpWindow : NoWindow, nullptr);
  LauncherCloseWindow();
  OsExit(code);
}
