// What start-up and race set-up call of the world effects whose modules are
// not built yet: smoke. It does nothing yet.
#pragma once

// Start-up.
void InitialiseSmokeAndBlends();
