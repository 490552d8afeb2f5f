// Frame rendering: the render window over the back screen and its depth
// buffer, the view-size step, the head-up screen shakes, the texture cameras
// rendered into materials, the frame's drawing order up to the page flip, and
// the test other subsystems use to skip work for points nobody can see.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"
#include "game/data/view_options.h"

struct qv_actor;
struct qv_material;
struct qv_pixelmap;

constexpr int kMax_view_size = 8;
constexpr int kShake_slots = 5;
constexpr uint32_t kShake_life_ms = 1000;
constexpr int kMax_texture_cameras = 6;
constexpr int kFrame_list_size = 100;
// Bytes of the primitive heap the renderer gets (records of 32-bit builds).
constexpr uint32_t kPrimitive_heap_bytes32 = 300000;

// One head-up shake: amplitudes in pixels, a period in ms per radian; start 0 = free slot.
struct tScreen_shake {
  float x_amplitude;
  float y_amplitude;
  float period;
  uint32_t start;
};

// One texture camera of the frame: its view goes into the material's colour map.
struct tTexture_camera {
  qv_actor* camera;
  qv_material* material;
};

// The part of the back screen the 3D view is drawn into (origin at its centre).
extern qv_pixelmap* gRender_window;
extern tScreen_shake gScreen_shakes[kShake_slots];
extern float gShake_cosines[65];  // cos(i pi / 128), i = 0..64
extern tTexture_camera gTexture_cameras[kMax_texture_cameras];
extern int32_t gTexture_camera_count;

// Start-up: the screen and back screen (fatal error 1 without a back screen),
// the render window at (x, y) of w x h (0: the back screen's size), the depth
// buffer (fatal error 2), the head-up map and the hybrid renderer.
void SetUpRenderWindow(int x = 0, int y = 0, int w = 0, int h = 0);
// The render window placed on the view rectangle of the race mode (the full
// map's area while the map is full-screen), its origin at its centre, and the
// cameras' projection derived again.
void ApplyViewSize();
// Key handlers: the view-size step up (at most 8) or down (at least 0), then
// ApplyViewSize; nothing while the map is full-screen.
void ShrinkView();
void EnlargeView();

// Start-up: frees the shakes, builds the cosine table and loads "Evalu01.PIX"
// when there is one (it is never drawn).
void InitScreenShakes();
void ClearScreenShakes();
// A shake in the first free slot, else the oldest; it starts now (game time).
void AddScreenShake(double x_amplitude, double y_amplitude, double period);
// cos(angle) for angle in 0..2 pi from the quarter-wave table.
float ShakeCosine(float angle);
// The head-up offset the busy shakes give at time t (freeing those older than
// 1000 ms), each amplitude decaying as 1 / (1 + 0.0035 ms), held to +-limits.
void ComputeShakeOffset(uint32_t t, int limit_x, int limit_y, int32_t* x, int32_t* y);

// Queues a camera whose view is rendered into the material's colour map this
// frame; a seventh in one frame is dropped (0), else 1.
int AddCameraTexture(qv_actor* camera, qv_material* material);
void ClearTextureCameras();
// The frame's list of integers nothing reads: emptied each frame; an append
// (index < 0) returns the new index or -1 when full, else entry index is overwritten.
void ClearFrameList();
int AddToFrameList(int value, int index);

// One frame: the map overlay, the shake, the 3D view, the head-up display,
// the chat line, the replay overlay or the frame-time record, the page flip.
void RenderGameFrame();
// The texture cameras' views into their materials, then the main view.
void RenderOneView(const qv_matrix34* camera_matrix, qv_actor* camera, qv_pixelmap* colour, qv_pixelmap* depth);
// One view: the depth cleared, the background, the decal layers, the track,
// the cars, the sky, and (with effects) sparks, smoke and bolts.
void RenderViewScene(const qv_matrix34* camera_matrix, qv_actor* camera, qv_pixelmap* colour, qv_pixelmap* depth,
                     float yon_factor, int shadows, int effects);
// 1 when no camera can see the point: beyond range (range_squared 0: each
// camera's own yon) of every texture camera and of the main camera, or
// behind the main camera.
int IsPointOutOfSight(const qv_vector3* point, float range_squared);

// Module state as the program starts (for tests).
void ResetFrameRender();
