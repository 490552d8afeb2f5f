// Where points of the model being drawn land on the screen, whether they lie
// in the view volume, and the way back from a pixel and a depth to a point in
// camera space; conversions between screen depth, depth-buffer values and
// distances along the camera's axis.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_camera;
struct qv_pixelmap;

// Outcode word: per view-volume plane an outside bit (low half) and an inside
// bit 16 higher; 0x1 x < -w, 0x2 x >= w, 0x4 y >= w, 0x8 y < -w, 0x10 z >= w,
// 0x20 z < -w; bits 0x400000-0x8000000 are always set. Inside: low 12 bits 0.
constexpr uint32_t kQvOutcodeInside = 0x0FFF0000;

// Screen centre and scales of the render in progress (sy is negative: screen
// y grows downward); set by the render begin.
void QvProjectionViewportSet(qv_scalar cx, qv_scalar cy, qv_scalar sx, qv_scalar sy);
// Forgets the model-to-screen matrix; every model draw calls it.
void QvProjectionInvalidate();
// The renderer's model-to-view x view-to-screen, computed on first use after
// an invalidation; NULL without a renderer.
const qv_matrix4* QvModelToScreenMatrix();

// 0, or 4098 without a renderer.
int QvModelToViewMatrixQuery(qv_matrix34* out);
// The model origin on the screen; returns 1 when its clip-space z is above 0.
int QvOriginToScreen(qv_vector2* out);
// Outcode of the origin; only when inside, out = (x, y, screen depth).
uint32_t QvOriginToScreenOutcode(qv_vector3* out);
int QvPointToScreen(qv_vector2* out, const qv_vector3* point);
uint32_t QvPointToScreenOutcode(qv_vector3* out, const qv_vector3* point);
void QvPointsToScreen(qv_vector2* out, const qv_vector3* points, int count);
void QvPointsToScreenOutcode(qv_vector3* out, uint32_t* outcodes, const qv_vector3* points, int count);

// Screen depth (-32768..32768) and 32-bit depth-buffer values (depth x 65536, offset binary).
qv_scalar QvZbDepthToScreenZ(uint32_t depth);
uint32_t QvZbScreenZToDepth(qv_scalar z);
qv_scalar QvZbViewDistanceToScreenZ(qv_scalar distance, const qv_camera* camera);
qv_scalar QvZbScreenZToViewDistance(qv_scalar z, const qv_camera* camera);
// Camera-space z (negative in front) of a screen depth; 0 for an unknown camera type.
qv_scalar QvZbScreenZToCameraZ(qv_actor* camera, qv_scalar z);
// Camera-space point under pixel (x, y), counted from the colour
// pixelmap's origin, at screen depth z; out is left alone for an unknown
// camera type.
void QvZbScreenToCamera(qv_vector3* out, qv_actor* camera, const qv_pixelmap* colour, int16_t x, int16_t y,
                        qv_scalar z);
