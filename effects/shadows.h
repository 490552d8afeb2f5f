// Car shadows: the track faces under a car, clipped by planes that stand on
// the silhouette of the car's box, drawn again over the scene, darkened
// (translucent) or in the shadow material (solid). The "ShadowLevel" option
// chooses the cars: 0 none, 1 the player's, 2 every racing car, 3 traffic too.
#pragma once

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_material;
struct qv_pixelmap;
struct tCar_spec;
struct tCollision_face;

constexpr int kShadow_clip_planes = 8;
constexpr int kShadow_max_planes = 6;  // enabled at once
constexpr int kShadow_max_faces = 16;
constexpr int kShadow_ground_faces = 100;
constexpr int kShadow_table_snapshots = 100;
// How far above the ground the shadow still changes (world units).
constexpr float kShadow_max_height = 2.2f;

// At program start: the clip planes, the shadow material "SHADOW.MAT" and the
// shadow model and actor; translucent shadows.
void InitShadows();
// At race start: every registered shade table and a copy of its record (up
// to 100); the copies go at shutdown.
void SnapshotShadeTables();
void FreeShadeTableSnapshots();
int GetShadeTableSnapshotCount();
// At the end of a race, before its track goes: the shadow model lets go of
// the track's materials it last drew with, and the snapshot of the track's
// shade tables is dropped.
void DropShadowTrackMaterials();
// Per view, before the scene, into the view's colour and depth buffers.
void DrawCarShadows(qv_actor* world, qv_actor* camera, const qv_matrix34* camera_matrix, qv_pixelmap* colour,
                    qv_pixelmap* depth);
// One car's shadow; 1 when faces were drawn.
int BuildShadowPolygon(tCar_spec* car, qv_actor* world, qv_actor* camera, qv_pixelmap* colour, qv_pixelmap* depth);
void ToggleShadowTranslucency();
int GetShadowTranslucency();

// The pieces of a shadow, for the drawing and its tests.
// The darkening row of DEPTHCUE.TAB for a car h above the ground: 2 high up,
// 7 on the ground.
int ShadowRow(float height);
// How far each clip plane moves out, as a share of the car's distance from
// it: 0.08 on the ground to 0.6 at 2.2 up.
float ShadowSpread(float height);
// The planes (normal, offset; the car's side positive) standing on the
// silhouette edges of the box lo..hi seen along light (both in the car's
// frame), taken to the world by car_to_world; at most 6. Returns the count.
int ShadowSilhouettePlanes(const qv_bounds3& box, const qv_vector3& light, const qv_matrix34& car_to_world,
                           qv_vector4* planes);
// Of count faces under a car at car_position, those its shadow falls on
// (every other one is dropped): faces turned down hide what lies below the
// highest of them in front of the car; walls, '!' faces and faces reaching
// above the car are dropped. Returns the count kept at the front of faces.
int SelectShadowFaces(tCollision_face* faces, int count, const qv_vector3& car_position);

// The ground faces under a car into out (room for 100) and the clearance
// the shadow starts from: a car with more than two wheels down (not in a
// replay) takes the faces of its own physics step and is on the ground (0);
// any other takes the world's faces in reach (the box round it, reaching
// down) and starts from 1000. Returns the count.
int ShadowGroundFaces(const tCar_spec* car, const qv_bounds3& reach, tCollision_face* out, float* clearance);

// Forgets everything (for tests; frees nothing).
void ResetShadowState();
