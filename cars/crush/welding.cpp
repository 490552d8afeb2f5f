// Welding a split car, the cut and whole model switch, and one- and two-sided
// car materials.
#include "cars/crush/welding.h"

#include <algorithm>
#include <cstdio>

#include "cars/car_animation.h"
#include "cars/crush/crush_parts_local.h"
#include "cars/crush/crush_replay.h"
#include "cars/crush/model_cutting.h"
#include "cars/crush/split_car.h"
#include "cars/crush_data.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/hooks/up_calls.h"
#include "game/records/car.h"
#include "game/replay/replay_buffer.h"
#include "game/replay/replay_chunks.h"
#include "game/replay/replay_recording.h"
#include "game/roster/race_cars.h"
#include "physics/zolt/zolt.h"
#include "services/fatal_errors.h"
#include "sound/game_sound.h"

namespace {

// Switches a car between its whole and its cut look, and joins a split car back into one body.
// CutCarModel makes the cut models first and only then swaps them in, leaving the whole ones in
// uncut_models; RestoreUncutCarModel swaps those back and frees the cut ones. The same array tells
// the replay handlers, through ShowRecordedCut, whether the car is shown cut. WeldCarHalves first
// empties the half, then calls RestoreUncutCarModel, then rebuilds the collision shapes and
// records the weld.
constexpr int kWeld_sound = 5252;
constexpr int kWeld_text_key = 4;
constexpr int kWeld_text_ms = 1500;
constexpr int kWeld_text_font = -4;

// Follows the actor's children and their siblings but not its own, so the walk stays in the given
// tree. An actor without a table still has its children visited.
void SetTreeSides(qv_actor* actor, bool two_sided) {
  if (!actor) return;
  if (const tLod_table* table = LodTableOf(actor))
    for (const qv_model* model : table->models) two_sided ? MakeModelTwoSided(model) : MakeModelOneSided(model);
  for (qv_actor* child = actor->children; child; child = child->next) SetTreeSides(child, two_sided);
}

void FreeCutModel(qv_model* model) {
  if (!model) return;
  QvModelRemove(model);
  QvModelFree(model);
}

void ShowModel(qv_actor* actor, qv_model* model) {
  actor->model = model;
  actor->type = model ? QV_ACTOR_MODEL : QV_ACTOR_NONE;
}

// A lod_count of 0 gives 1 and one of 5 gives 2, the number of models a table holds.
int LevelsOf(const tCar_spec* car) { return std::clamp(car->lod_count, 1, 2); }

// The car of a cut chunk shown cut (forwards through a cut, backwards
// through a weld) or whole.
void ShowRecordedCut(const uint8_t* chunk, bool forwards) {
  tCar_spec* car = CarFromReplayID(static_cast<uint32_t>(PipeChunkKey(chunk)));
  if (!car || !car->crush_data) return;
  const auto cut = ReadPipePayload<tPipe_car_cut>(chunk);
  // A weld is recorded with cut 0. Played backwards, "cut is not 0" and forwards are both false,
  // so they are equal and the car is shown cut; a cut of 1 played backwards shows it whole.
  const bool show_cut = (cut.cut != 0) == forwards;
  // uncut_models[0] is set only while the car is cut. Without this test a second cut would
  // overwrite the whole models put aside.
  const bool shown_cut = car->crush_data->uncut_models[0] != nullptr;
  if (show_cut && !shown_cut)
    CutCarModel(car, cut.plane);
  else if (!show_cut && shown_cut)
    RestoreUncutCarModel(car);
}

}  // namespace

void MakeCarSurfacesTwoSided(qv_actor* actor, tCar_spec*) { SetTreeSides(actor, true); }
void MakeCarSurfacesOneSided(qv_actor* actor, tCar_spec*) { SetTreeSides(actor, false); }

int CutCarModel(tCar_spec* car, const float plane[4]) {
  tCar_crush* crush = car->crush_data;
  qv_actor* model_actor = car->car_model_actor;
  tLod_table* table = LodTableOf(model_actor);
  if (!crush || !table || !table->models[0] || !crush->half_model_actor) return 0;
  // The models live in the car model actor's frame.
  const qv_vector3 t = CarModelOffset(car);
  // The normal stays and the fourth term loses normal times offset: normal (1, 0, 0), term 0.5 and
  // an offset of 0.2 along x give 0.3.
  const float p[4] = {plane[0], plane[1], plane[2],
                      plane[3] - (plane[0] * t.v[0] + plane[1] * t.v[1] + plane[2] * t.v[2])};
  qv_model* cut[2] = {nullptr, nullptr};
  qv_model* lost = nullptr;
  if (!CutModel(table->models[0], &cut[0], &lost, p)) return 0;
  // The cuts are held in locals until all are made, so a refusal can free them with the car
  // untouched. The cut-off side comes from level 0 alone.
  for (int level = 1; level < LevelsOf(car); ++level) {
    if (table->models[level] && !CutModelLevel(table->models[level], &cut[level], p)) {
      FreeCutModel(cut[0]);
      FreeCutModel(lost);
      return 0;
    }
  }
  // A level that was not cut gets no uncut_models entry, which is how RestoreUncutCarModel knows
  // to leave its table model alone.
  for (int level = 0; level < 2; ++level) {
    if (!cut[level]) continue;
    crush->uncut_models[level] = table->models[level];
    table->models[level] = cut[level];
  }
  ShowModel(model_actor, table->models[0]);
  ShowModel(crush->half_model_actor, lost);
  MakeCarSurfacesTwoSided(car->car_master_actor, car);
  MakeModelTwoSided(lost);
  return 1;
}

void RestoreUncutCarModel(tCar_spec* car) {
  tCar_crush* crush = car->crush_data;
  tLod_table* table = LodTableOf(car->car_model_actor);
  if (!crush || !table) return;
  for (int level = 0; level < 2; ++level) {
    if (!crush->uncut_models[level]) continue;
    FreeCutModel(table->models[level]);
    table->models[level] = crush->uncut_models[level];
    crush->uncut_models[level] = nullptr;
  }
  // For a cut car the actor still points at the freed level 0 model until this call.
  ShowModel(car->car_model_actor, table->models[0]);
  if (crush->half_model_actor) {
    FreeCutModel(crush->half_model_actor->model);
    ShowModel(crush->half_model_actor, nullptr);
  }
  MakeCarSurfacesOneSided(car->car_master_actor, car);
}

uint8_t WeldCarHalves(tCar_spec* car) {
  tCar_crush* crush = car->crush_data;
  if (!crush || !crush->split) return 0;
  tCollision_object* body = car->collision_object;
  // 1. The half's jointed parts hang on the car again; the half goes.
  if (crush->half_actor && crush->half_actor->type_data) {
    auto* half = static_cast<tNon_car_spec*>(crush->half_actor->type_data);
    // Taking the first child each time ends only because detaching removes it from the half's
    // body. This must come before the half is released; without a car body the parts are just
    // detached.
    while (tCollision_object* part = half->collision_object->child) {
      if (part->actor) PipeActorMatrix(PartBodyKey(part), part->actor);
      ZoltDetachBody(part);
      if (body) ZoltAttachChildBody(body, part);
    }
    PipeActorMatrix(half->car_ID, crush->half_actor);
    ReleaseSplitHalf(half);
  }
  // 2. The half's wheels and parts and the car's lost parts come back.
  if (qv_actor* model_actor = car->car_model_actor) {
    if (crush->half_model_actor)
      while (qv_actor* child = crush->half_model_actor->children) MoveCarActorUnder(child, model_actor);
    for (int i = 0; i < crush->lost_count; ++i) MoveCarActorUnder(crush->lost_parts[i], model_actor);
  }
  crush->lost_count = 0;
  // 3, 4. Whole models, one-sided materials, no half actor.
  RestoreUncutCarModel(car);
  if (crush->half_actor && crush->half_actor->parent) {
    PipeActorRelink(crush->half_actor, nullptr);
    QvActorRemove(crush->half_actor);
  }
  // 5. The crush shapes and the body's saved values.
  if (body) {
    // link is the place the next shape's address goes: first the list head, then the last shape's
    // next. With B excluded, A, B, C become A, C and a closing null.
    tCollision_shape** link = &body->shapes;
    for (int i = 0; i < crush->shape_count; ++i) {
      tCrush_shape& shape = crush->shapes[i];
      if (shape.excluded || !shape.shape) continue;
      *link = shape.shape;
      link = &shape.shape->next;
    }
    *link = nullptr;
    // Works on the list just rebuilt, so it must follow the loop; the bounds in saved_body are not
    // used here.
    ZoltCalcBodyBounds(body);
    const tSaved_body& saved = crush->saved_body;
    body->actor = saved.actor;
    body->mass = saved.mass;
    body->inertia = saved.inertia;
    body->centre_of_mass = saved.centre_of_mass;
    body->step_weight = saved.gravity_step;
    // Its world faces are gathered again.
    body->face_stamp = uint16_t(ZoltGetWorld()->face_generation - 2);
  }
  car->lowest_point = GetCarLowestPoint(car);
  car->wheels_on_ground = 0;
  // 6, 7.
  SetCarSuspension(car, 1, 1, 1, 0, 0);
  crush->state_changed = 1;
  car->no_wheel_physics = 0;
  // From now on another call returns 0 at once, so one split is charged for once.
  crush->split = 0;
  // 8-10. Heard, paid for, recorded.
  if (body && body->actor && GameSoundOn()) {
    const qv_matrix34& m = body->actor->t.t.mat;
    const qv_vector3 at{{m.m[3][0], m.m[3][1], m.m[3][2]}};
    // Its pitch is drawn only with sound on: from the race's numbers, a
    // weld would move the race on with sound and not without. So the
    // sound's own numbers draw it.
    PlayCrushSoundAt(kWeld_sound, &at, SoundRandomInt);
  }
  gHeadup_calls.spend_credits(kWelding_cost);
  char text[48];
  std::snprintf(text, sizeof text, "%s %d", "WELDING COST", kWelding_cost);
  gHeadup_calls.new_queueable_text(kWeld_text_key, 0, kWeld_text_ms, kWeld_text_font, text);
  // The plane goes along with a weld because playing it backwards has to cut the car again by that
  // plane.
  PipeCarCut(car->car_ID, std::span<const float, 4>(crush->split_plane, 4), 0);
  DiagnosticPrintf("Car %s is welded whole", car->name);
  return 1;
}

void ApplyCarCutChunk(const uint8_t* chunk) { ShowRecordedCut(chunk, true); }
void UndoCarCutChunk(const uint8_t* chunk, const uint8_t*) { ShowRecordedCut(chunk, false); }
