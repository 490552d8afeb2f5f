// The sky: a flat picture behind the view, or a band of geometry round the
// camera textured with the sky picture and turned with the camera's heading.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_material;
struct qv_model;
struct qv_pixelmap;

// The band: 22 rings of 4 columns (vertex = ring x 4 + column), 21 bands of
// 3 quads of 2 faces.
constexpr int kSky_rings = 22;
constexpr int kSky_columns = 4;
constexpr int kSky_vertices = kSky_rings * kSky_columns;
constexpr int kSky_faces = (kSky_rings - 1) * (kSky_columns - 1) * 2;

// Makes the band model and its actor under the world root with the horizon
// material, hidden from the scene walk (start-up).
void BuildSkyActor(qv_material* horizon);
// Places the band's vertices for a camera's field of view (a 16-bit angle),
// aspect and yon; the texture's v runs down the rings once at creation.
void PlaceSkyVertices(qv_model* model, qv_angle field_of_view, float aspect, float yon);
qv_model* GetSkyModel();

// Per view, before the scene: the flat picture where the band is not drawn
// (the picture scrolls with the heading and moves with the pitch; the rows
// above and below it take its edge colours), else the view cleared.
void DrawSkyBackground(qv_pixelmap* target, qv_actor* camera, const qv_matrix34* camera_matrix);
// An empty hook before the band.
void DrawSkyExtras();
// Per view, after the scene: the band with a 3D card, in the in-car view,
// in camera mode 8 or in an action replay's camera modes but 0, unless there
// is no sky, the camera's special volume gives a sky colour or the view is
// the mirror's.
void DrawSkyModel(qv_actor* camera, qv_pixelmap* target, const qv_matrix34* camera_matrix);
// The sky picture's pixels have changed (the animated sky): the horizon
// material takes them.
void RefreshSkyTexture();
// Whether the band, rather than the flat picture, draws the sky of this view.
int SkyModelDrawn(const qv_actor* camera);

// Frees nothing; forgets the model and actor (for tests).
void ResetSkyState();
