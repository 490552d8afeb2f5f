// The 256-colour palettes: the render palette of the 3D view ("VXRENDER.PAL")
// and the front-end palette of the menus and animations ("VXACEFLC.PAL"),
// both registered as tables, and the palette currently shown.
#pragma once

struct qv_pixelmap;

extern qv_pixelmap* gRender_palette;
extern qv_pixelmap* gFront_end_palette;

// After the registries are loaded: finds both palettes (either missing is the
// fatal error "Unable to find required palette"), fixes the render palette's
// blacks and keeps a copy of it, and shows the front-end palette.
void InitPalettes();
// Entry 0 of palette becomes black; it becomes the current palette and is
// shown on the screen when there is one.
void SetPalette(qv_pixelmap* palette);
void UseRenderPalette();
// Forgets every palette pointer (for tests, whose engine ends between them).
void ResetPalettes();
