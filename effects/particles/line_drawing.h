// 3D line segments for the sparks and the electro-bolts: handed to the
// renderer as a narrow ribbon facing the camera, or (without it) drawn into
// an 8-bit colour buffer and a 16-bit depth buffer through the rows of a
// shade table.
#pragma once

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_pixelmap;

// 1 (the game's case): the scene goes to the renderer, which draws each
// segment as the line ribbon. 0: the segments are rasterised here.
extern int gScene_on_3d_card;

struct qv_model;

// At start-up: the line ribbon's model (two faces, coloured by its vertices)
// and actor, drawn with the line material; fatal error 94 when they cannot
// be made.
void SetUpLineDrawing();
// Frees the ribbon's model and actor (the engine's end would leave them named here).
void FreeLineDrawing();
qv_actor* LineActor();
qv_model* LineModel();

// The view being drawn: the projection from the camera's field of view,
// aspect, hither and yon, scaled to half the colour pixelmap's size, and the
// camera's matrix (camera to world).
void SetLineProjection(const qv_actor* camera, const qv_pixelmap* colour, const qv_matrix34* camera_matrix);

// The segment a..b in the camera's space (the camera looks along -z). 0: it
// lies wholly nearer than the hither plane; 1: drawn into the buffers; 999:
// handed to the renderer.
int DrawLineSegment3D(const qv_vector3& a, const qv_vector3& b, qv_pixelmap* colour, qv_pixelmap* depth,
                      const qv_pixelmap* shade_table);

// Rasterises the screen-space segment (x, y from the pixelmap's centre, y
// up; z the projected depth, -1 far .. 1 near) over a fraction (0.001..1) of
// the shade table's rows, from its first row at a. A pixel is written where
// (1 - z) x 32768 is below the stored depth. Draws nothing outside the
// pixelmap or with a fraction out of range.
void RasteriseLine(const qv_vector3& a, const qv_vector3& b, float fraction, qv_pixelmap* colour, qv_pixelmap* depth,
                   const qv_pixelmap* shade_table);
