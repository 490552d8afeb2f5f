// The scene the program shows while nothing more of the game is there to run:
// the sample data's actor tree (a textured box under a camera and a light),
// rendered every frame through the engine into the back screen.
#pragma once

#include <cstdint>

struct qv_pixelmap;

// Loads the sample textures, tables, materials, models and actors from the
// data directory and begins the hybrid render mode. Returns 0 when there is
// nothing to show, with the reason in the diagnostic log.
int TitleSceneLoad();
// Turns the box a little and renders one frame into colour (and its depth buffer).
void TitleSceneRender(qv_pixelmap* colour, qv_pixelmap* depth, uint32_t frame);
