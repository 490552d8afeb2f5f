// The game's table of network item handlers: which module answers each item.
#pragma once

// Installs the table into the message layer (InstallAllHooks).
void InstallNetItemHandlers();
