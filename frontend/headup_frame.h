// The head-up frame drawn through the 2D camera: the three curves, the
// translucent panels, the timers, the power-up gauges and the armour area
// (the grey top panel the damage indicators are drawn into), each a flat
// textured object of the scene set-up rendered into the back screen.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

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

// A rectangle of texels.
struct tTexel_rect {
  int x, y, w, h;
};
// Rectangles, none overlapping, that together cover every set entry of a
// w x h mask (row by row) and as few clear ones as pays: rows are grouped into
// bands and each band's set columns into runs, so that the texels covered plus
// rect_cost for each rectangle come to as little as possible.
std::vector<tTexel_rect> CoverSetTexels(std::span<const uint8_t> mask, int w, int h, int rect_cost);

// Draws the frame into the back screen moved by the head-up offsets: each
// curve as the rectangles round its visible texels (the rest of its image
// is see-through and would draw nothing), then the other objects; every other
// frame the armour area's new pixels are taken up first, and after the
// drawing the grey top is copied into the armour area again.
void DrawHeadupFrame(int offset_x, int offset_y);
