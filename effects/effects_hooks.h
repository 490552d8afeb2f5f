// What the world effects ask of the modules above them (the cars and the
// race's car lists); the wiring fills the table. An empty slot answers
// nothing: no cars, no materials.
#pragma once

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_material;
struct qv_model;
struct tCar_spec;
struct tCollision_face;

struct tEffects_hooks {
  // The race's cars by vehicle kind (0 the player's, 1 network players, 2
  // opponents, 3 police).
  int (*car_count)(int kind);
  tCar_spec* (*car_spec)(int kind, int index);
  // fn for every material of every car at each of its levels of detail.
  void (*for_each_car_material)(void (*fn)(qv_material* material));
  // The world faces the car's body collected in this physics step: their
  // count and *first, or 0 when it has none of its own now.
  int (*car_face_list)(const tCar_spec* car, tCollision_face** first);
  // Puts oil-spill slot i's actor at its place and returns it (NULL when
  // the slot is unused).
  qv_actor* (*place_oil_spill)(int slot);
  // Queues camera to render its view into the material's colour map this
  // frame; 0 when the frame's queue is full.
  int (*add_camera_texture)(qv_actor* camera, qv_material* material);
  // 1 when the car has been cut in two and point (in its body actor's frame)
  // lies on the half it lost.
  int (*is_point_beyond_split_plane)(const tCar_spec* car, const qv_vector3* point);
  // Has the model prepared again just before its next render (the crush
  // code's deferred update).
  void (*defer_model_update)(qv_model* model);
  // 1 when the crush code, finding another render callback on the model,
  // marked it for an update at its next render; the mark is cleared.
  int (*take_model_update)(qv_model* model);
};
extern tEffects_hooks gEffects_hooks;
