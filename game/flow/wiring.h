// The one place where the game fills the hook tables of the layers below it,
// so that the wiring can be read, and checked, as a whole.
#pragma once

// Sets every entry of every hook table the lower layers expose. Start-up calls
// it once, before anything is loaded; it only stores function pointers.
void InstallAllHooks();
