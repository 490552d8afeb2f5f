// The launcher's services on this machine: the display probe is the video
// system with a display, the devices are its render drivers, the 3DFX probe
// looks for the Glide library with the system's loader, and builds start from
// the launcher's own folder.
#pragma once

#include <cstddef>

#include "launcher/launcher_dialog.h"

// The table of the machine's services, filled once.
const tLauncher_services* LauncherMachineServices();
// The lock file of the one running launcher: krazo2.lock in the launcher's folder.
void LauncherLockPath(char* out, size_t out_size);
