// The pedestrians' power-up effects: electro-bolts, scaling, translucency,
// and the pedestrian the camera follows.
#include "ai/peds/ped_effects.h"

#include <cstdio>
#include <cstring>

#include "ai/peds/ped_behaviour.h"
#include "ai/peds/ped_face_cache.h"
#include "ai/peds/ped_lifecycle.h"
#include "effects/particles/line_drawing.h"
#include "engine/math/qv_math.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/hooks/up_calls.h"
#include "game/records/car.h"
#include "game/replay/replay_buffer.h"
#include "game/replay/replay_recording.h"
#include "game/roster/race_cars.h"
#include "game/world/scene_set_up.h"
#include "physics/zolt/zolt.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/key_state.h"
#include "services/material_helpers.h"
#include "services/random.h"

tElectro_bolt gElectro_bolts[kElectro_bolt_slots];

namespace {

qv_vector3 gScale{{1, 1, 1}};
float gScale_mean = 1.0f;
float gHead_scale = 1.0f;
int gTranslucent = 0;
int gFocused_ped = 0;

// The bolt being drawn: each point of its walk joins the one before.
struct tBolt_line {
  qv_pixelmap* colour;
  qv_vector3 last;
  bool started;
};
void DrawBoltLine(const qv_vector3& point, void* data) {
  auto& line = *static_cast<tBolt_line*>(data);
  if (line.started) DrawLineSegment3D(line.last, point, line.colour, gDepth_buffer, gPed_bolt_shade_table);
  line.last = point;
  line.started = true;
}

uint32_t Bits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

// Peds re-posed after a scale while the replay steps back; played
// forwards, their next frame poses them.
void ReposeActivePeds() {
  if (!gGame_clock.replay_playing || GetReplaySpeed() >= 0.0f) return;
  for (int i = 0; i < gPed_count; ++i)
    if (gPeds[i].instance && gPeds[i].instance->actor_set >= 0) QuilmUpdatePose(gPeds[i].instance, 0, 0);
}

void Translucency(qv_material* m) {
  SetMaterialTranslucency(m, gTranslucent ? 25 : 100);
  QvMaterialUpdate(m, QV_MATU_ALL);
}
void BodyContacts(tQuilm_body* body) {
  if (!body) return;
  if (gTranslucent)
    body->flags |= kZolt_body_no_body_contacts;
  else
    body->flags &= ~static_cast<uint32_t>(kZolt_body_no_body_contacts);
}
void UpdateModel(qv_model* model) { QvModelUpdate(model, 16); }

void SetTranslucent(int on) {
  gTranslucent = on;
  QuilmForEachMaterial(Translucency);
  QuilmForEachBody(BodyContacts);
  QuilmForEachModel(UpdateModel);
}

// Each segment of a bolt on the renderer's line ribbon runs from blue
// (128, 128, 255) at the end nearer the car to white: the ribbon's first two
// vertices stand at a segment's start, the other two at its end.
void ColourLineModel() {
  qv_model* model = LineModel();
  if (!gScene_on_3d_card || !model) return;
  for (int k = 0; k < 4; ++k) {
    uint8_t* rgb = &model->vertices[k].colour[1];
    rgb[0] = rgb[1] = k < 2 ? 128 : 255;
    rgb[2] = 255;
  }
  QvModelUpdate(model, QV_MODU_VERTEX_COLOURS);
}

}  // namespace

qv_vector3 ElectroBoltStart(const tCar_spec* car) {
  // The body's root actor has no model of its own: the height is the car's
  // main model's.
  float height = 0;
  if (car->main_model_actor && car->main_model_actor->model) {
    const qv_bounds3& b = car->main_model_actor->model->bounds;
    height = b.max.v[1] - b.min.v[1];
  }
  qv_vector3 out = car->pos;
  if (car->car_master_actor) {
    const qv_vector3 offset{{0, -0.2f * height, 0}};
    qv_vector3 turned;
    QvMatrix34ApplyVector(&turned, &offset, &car->car_master_actor->t.t.mat);
    QvVector3Add(&out, &out, &turned);
  }
  return out;
}

void ResetPedEffects() {
  ClearElectroBolts();
  gScale = {{1, 1, 1}};
  gScale_mean = gHead_scale = 1.0f;
  gTranslucent = 0;
  gFocused_ped = 0;
}

void StartElectroBolt(tCar_spec* car, tPed_record* ped, uint32_t now) {
  if (!car) return;
  for (tElectro_bolt& b : gElectro_bolts)
    if (!b.start) {
      b = {car, ped, now ? now : 1};
      return;
    }
}

void RestoreElectroBolt(int slot, int car_ID, int ped_index, uint32_t start) {
  if (slot < 0 || slot >= kElectro_bolt_slots) return;
  tCar_spec* car = car_ID < 256 ? GetCarSpec(0, 0) : GetCarSpec(car_ID >> 8, car_ID & 0xFF);
  tPed_record* ped = gPeds && ped_index >= 0 && ped_index < gPed_count ? &gPeds[ped_index] : nullptr;
  // A car the roster does not know leaves the slot free.
  gElectro_bolts[slot] = car && ped ? tElectro_bolt{car, ped, start} : tElectro_bolt{};
}

void ClearElectroBolts() {
  for (tElectro_bolt& b : gElectro_bolts) b = {};
}

void WalkElectroBolt(const qv_vector3& start, const qv_vector3& end, uint32_t time, tBolt_point_visit visit,
                     void* data) {
  qv_vector3 d;
  QvVector3Sub(&d, &end, &start);
  const float length = QvVector3Length(&d);
  // The race's numbers are put back after the zigzag: seeded from the ends
  // in the camera's frame and left so, they made where the camera looked
  // and whether a view was drawn change the race.
  const uint32_t race_numbers = RandomState();
  RandomSeed(time + Bits(start.v[0] + start.v[1] + start.v[2] + end.v[0] + end.v[1] + end.v[2]));
  visit(start, data);
  if (length > 0) {
    QvVector3InvScale(&d, &d, length);
    for (float t = 0.1f; t < length; t += 0.1f)
      visit({{start.v[0] + t * d.v[0] + RandomFloat(-0.1f, 0.1f), start.v[1] + t * d.v[1] + RandomFloat(-0.1f, 0.1f),
              start.v[2] + t * d.v[2] + RandomFloat(-0.1f, 0.1f)}},
            data);
  }
  visit(end, data);
  RandomSetState(race_numbers);
}

void DrawElectroBolts(qv_actor* camera, qv_pixelmap* colour, const qv_matrix34* camera_matrix, int, uint32_t) {
  const uint32_t now = GetGameTime();
  bool first = true;
  qv_matrix34 to_camera;
  for (int i = 0; i < kElectro_bolt_slots; ++i) {
    tElectro_bolt& b = gElectro_bolts[i];
    if (!b.start) continue;
    if (now - b.start >= kElectro_bolt_ms) {
      b = {};
      continue;
    }
    if (!b.car || !b.ped) continue;
    PipeElectroBolt(static_cast<uint32_t>(i), static_cast<uint16_t>(b.ped - gPeds), b.car->car_ID, b.start);
    if (!camera || !colour || !camera_matrix) continue;
    if (first) {
      first = false;
      SetLineProjection(camera, colour, camera_matrix);
      QvMatrix34LPInverse(&to_camera, camera_matrix);
      ColourLineModel();
    }
    // The zigzag from the car to the person in the camera's space, one 3D
    // segment from point to point.
    const qv_vector3 from = ElectroBoltStart(b.car);
    qv_vector3 start, end;
    QvMatrix34ApplyPoint(&start, &from, &to_camera);
    QvMatrix34ApplyPoint(&end, &b.ped->position, &to_camera);
    tBolt_line line{colour, {}, false};
    WalkElectroBolt(start, end, now, DrawBoltLine, &line);
  }
}

void SetPedScale(float x, float y, float z) {
  // Scaled to 0, the forms could never be scaled back: the next ratio
  // divides by the current factor.
  if (x == 0 || y == 0 || z == 0) {
    DiagnosticPrintf("Pedestrian scale %g %g %g refused: a scale of 0", double(x), double(y), double(z));
    return;
  }
  const qv_vector3 ratio{{x / gScale.v[0], y / gScale.v[1], z / gScale.v[2]}};
  if (ratio.v[0] == 1 && ratio.v[1] == 1 && ratio.v[2] == 1) return;
  QuilmScaleAll(-1, &ratio, 1);
  gScale = {{x, y, z}};
  gScale_mean = (x + y + z) * 0.33333334f;
  ReposeActivePeds();
}

void SetPedUniformScale(float scale) {
  // As for the whole figures: heads of size 0 could never grow back.
  if (scale == 0) {
    DiagnosticPrintf("Pedestrian head scale 0 refused");
    return;
  }
  const float r = scale / gHead_scale;
  const qv_vector3 ratio{{r, r, r}};
  QuilmScaleAll(-2, &ratio, 0);
  gHead_scale = scale;
  ReposeActivePeds();
}

float GetPedScaleMean() { return gScale_mean; }

void MakePedsTranslucent() { SetTranslucent(1); }
void MakePedsOpaque() { SetTranslucent(0); }

tQuilm_char_instance* GetFocusedPedInstance() {
  if (!gPeds || gFocused_ped < 0 || gFocused_ped >= gPed_count) return nullptr;
  return gPeds[gFocused_ped].instance;
}

// The replay's steps work the figures with the race's own working records,
// face caches and random numbers: watching it changed how the crowd walked
// on after it. They are kept aside for it and the race takes them back.
void PedsEnterReplay() { KeepPedStepAside(); }
void PedsLeaveReplay() { BringPedStepBack(); }

void FocusNextActivePed(int step) {
  if (!gPeds || gPed_count <= 0 || (step != 1 && step != -1)) return;
  int i = gFocused_ped;
  for (int tried = 0; tried < gPed_count; ++tried) {
    i = (i + step + gPed_count) % gPed_count;
    if (gPeds[i].flags & kPed_flag_active) {
      gFocused_ped = i;
      return;
    }
  }
}

void FocusPedNearestPlayer() {
  const tCar_spec* car = GetCarSpec(0, 0);
  if (!gPeds || !car) return;
  float best = 10000000.0f;
  for (int i = 0; i < gPed_count; ++i) {
    qv_vector3 d;
    QvVector3Sub(&d, &gPeds[i].position, &car->pos);
    const float d2 = QvVector3LengthSquared(&d);
    if (d2 < best) best = d2, gFocused_ped = i;
  }
  RequestPedRescan();
}

void PullFocusedPedFace() {
  static constexpr uint8_t kPulled_face[] = {4, 1, 2, 1, 99};
  if (gPeds && gFocused_ped >= 0 && gFocused_ped < gPed_count)
    StartPedFaceSequence(&gPeds[gFocused_ped], kPulled_face, GetGameTime());
}

qv_vector3 GetPedInstancePosition(tQuilm_char_instance* instance) {
  const qv_matrix34& m = *QuilmGetInstanceMatrix(instance);
  return {{m.m[3][0], m.m[3][1], m.m[3][2]}};
}

void PrintPedReport(int index) {
  if (KeySlot(4)) {
    int percent[kPed_face_tiers] = {};
    for (int t = 0; t < kPed_face_tiers; ++t) {
      const tFace_cache_tier& tier = gPed_face_tiers[t];
      int owned = 0;
      for (int k = 0; k < tier.count; ++k) owned += tier.slots[k].owner != nullptr;
      percent[t] = tier.count ? owned * 100 / tier.count : 0;
    }
    char flags[40] = "";
    if (gPed_cache_flags & kPed_cache_saturated) strcat(flags, "SATURATION!!  ");
    if (gPed_cache_flags & kPed_cache_overflow) strcat(flags, "OVERFLOW!!  ");
    gPed_cache_flags = 0;
    DiagnosticPrintf("Cache states: %d%%, %d%%, %d%%, %d%%   %s", percent[0], percent[1], percent[2], percent[3],
                     flags);
    return;
  }
  if (!gPeds || gPed_count <= 0) return;
  if (index < 0) {
    const tCar_spec* car = GetCarSpec(0, 0);
    float best = 1e30f;
    for (int i = 0; car && i < gPed_count; ++i) {
      if (!(gPeds[i].flags & kPed_flag_active)) continue;
      qv_vector3 d;
      QvVector3Sub(&d, &gPeds[i].position, &car->pos);
      const float d2 = QvVector3LengthSquared(&d);
      if (d2 < best) best = d2, index = i;
    }
  }
  if (index < 0 || index >= gPed_count) return;
  static constexpr const char* kStates[] = {"walking",    "running",   "panicking", "falling",
                                            "getting up", "impacting", "dead"};
  const tPed_record& ped = gPeds[index];
  const tQuilm_char_instance* inst = ped.instance;
  if (!inst) return;  // a record without its figure (as the other readers allow) has no state to show
  const char* mode = "INACTIVE";
  if (inst->actor_set >= 0) {
    switch (inst->physics_mode) {
      case kQuilm_passive_simple:
        mode = "PASSIVE SIMPLE";
        break;
      case kQuilm_passive_boned:
        mode = "PASSIVE BONED";
        break;
      case kQuilm_active_simple:
        mode = "ACTIVE SIMPLE";
        break;
      case kQuilm_active_boned:
        mode = "ACTIVE BONED";
        break;
      default:
        mode = "PHYSICS OFF";
        break;
    }
  }
  const char* state = ped.state >= 0 && ped.state <= kPed_dead ? kStates[ped.state] : "?";
  DiagnosticPrintf("Ped #%d: %s, %s, %s", index, inst->personality->name, state, mode);
}

void ShowActivePedCount() {
  char text[64];
  snprintf(text, sizeof text, "%d out of %d peds are active", gActive_ped_count, gPed_count);
  gHeadup_calls.new_queueable_text(kHeadup_key_message, 0, 1000, -4, text);
}
