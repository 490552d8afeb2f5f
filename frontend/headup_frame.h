// The head-up frame drawn through the 2D camera: the three curves, the
// translucent panels, the timers, the power-up gauges and the armour area
// (the grey top panel the damage indicators are drawn into), each a flat
// textured object of the scene set-up rendered into the back screen.
#pragma once

#include <cstdint>

struct qv_pixelmap;

// Registers the textures of the frame (curves, timers, gauges and a copy of
// the grey top as the map "Armour_area") and gives the objects theirs; the
// images must be loaded. Nothing happens without the 2D objects.
void AttachHeadupTextures();
// Takes the textures from the objects and unregisters them (before the
// images are freed); frees the armour area.
void DetachHeadupTextures();

// The texture the damage indicators are drawn into; NULL when there is none.
qv_pixelmap* ArmourArea();
// Tells the renderer a texture's pixels changed (a gauge redrawn).
void RefreshHeadupTexture(qv_pixelmap* texture);

// Draws the frame into the back screen moved by the head-up offsets: each
// curve as a quad of its image's size, then the other objects; every other
// frame the armour area's new pixels are taken up first, and after the
// drawing the grey top is copied into the armour area again.
void DrawHeadupFrame(int offset_x, int offset_y);
