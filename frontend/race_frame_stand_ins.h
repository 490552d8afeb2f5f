// What the race loop calls of the palette effects while that module is not
// built. Its owner replaces it.
#pragma once

// Palette effects.
void TickPalette();
