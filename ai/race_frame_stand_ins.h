// What the race loop, the camera and the frame render call of the opponents,
// traffic and pedestrians while their modules are not built: each does what
// the race relies on of it, which so far is nothing (no traffic, no
// pedestrians, opponents that never move). Their owners replace them.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"
#include "game/records/powerup_effects.h"

struct qv_actor;
struct qv_pixelmap;
struct tCollision_object;
struct tCrushable_model;

// Per frame.
void ProcessDrones();
void LayPedBloodTrails();
// The traffic camera: none; the pedestrian camera: no pedestrian to follow.
int IsDroneCamAvailable();
int GetDroneCamMatrix(qv_matrix34* out);
int GetDroneCamVelocity(qv_vector3* out);
const void* GetFocusedPedInstance();
const qv_matrix34* QuilmGetInstanceMatrix(const void* instance);
// The crushable model of a traffic car's body: none while there is no traffic.
const tCrushable_model* GetDroneCrushTarget(const tCollision_object* body);
// Layers of the scene render.
void UpdateSeveredLimbs();
void DrawElectroBolts(qv_actor* camera, qv_pixelmap* pixelmap, const qv_matrix34* camera_matrix, int flags,
                      uint32_t period);
// What the power-ups ask of the pedestrians (their variables are in
// game/records/powerup_effects.h): there are none yet, so nobody is hit or moved.
struct tCar_spec;
void SetPedScale(float x, float y, float z);
void SetPedUniformScale(float scale);
// 1 when a pedestrian within the squared radius of the car was hit.
int ShockPedsNear(tCar_spec* car, float radius_squared);
// 1 when a pedestrian was moved.
int PushPedsNear(tCar_spec* car, float a, float b, float c, float d);
void MakePedsTranslucent();
void MakePedsOpaque();
