// The unit quad camera-facing sprites are drawn on (flames, splashes).
#pragma once

struct qv_model;

// A new model of the name: a quad 1 wide and 1 high standing on its bottom
// edge's centre, the whole texture across it. Not yet added to the engine.
qv_model* AllocateSpriteQuad(const char* name);
