// Flames and scorching.
#include "effects/particles/flames.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "effects/effects_hooks.h"
#include "effects/particles/effects_state.h"
#include "effects/particles/smoke.h"
#include "effects/particles/sparks.h"
#include "effects/particles/sprite_quad.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/render/qv_prepared_model.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "game/data/registries.h"
#include "game/data/render_options.h"
#include "game/hooks/up_calls.h"
#include "game/records/car.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "game/records/root_actors.h"
#include "game/replay/replay_buffer.h"
#include "game/replay/replay_chunks.h"
#include "game/replay/replay_recording.h"
#include "game/world/special_volumes.h"
#include "physics/zolt/zolt_types.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/material_helpers.h"
#include "services/random.h"
#include "services/trigonometry.h"
#include "services/vector_values.h"
#include "services/world_scale.h"

using namespace vector_values;

namespace {

constexpr int kFlame_frames = 20;
constexpr int kHidden_frame = 100;  // the first update restarts the sprite
// A ceiling put on a fire's remaining time, not a fresh timer. Smoke thins once less than 4000 ms
// are left, so a fire cut to this is already at half strength.
constexpr uint32_t kDoused_ms = 2000;
// About two hours and three quarters, longer than a fire is expected to last by itself.
constexpr uint32_t kDamage_fire_ms = 10000000;  // until doused or stopped
// Compared with the dot product of a body's velocity with itself, so no square root is needed.
constexpr float kFast_squared = 80.0f / kWorld_scale;
// Limits the vertices one scorch changes. It must stay within kMax_unscorched, because scorching
// and clearing fill the same array.
constexpr int kMax_scorched = 30;
constexpr int kMax_unscorched = 1000;
// Packs a fire's slot and smoke colour into one number: slot 3 with colour 2 gives 3 + 2 * 16384 =
// 32771. The slot stays readable as long as it is below 16384.
constexpr uint32_t kColour_key = 16384;

// Width and height in pixels of the flame frames as they are drawn.
constexpr std::array<std::array<int, 2>, kFlame_frames> kFrame_size = {
    {{20, 25}, {24, 32}, {24, 34}, {28, 44}, {28, 49}, {32, 53}, {28, 61}, {28, 69}, {24, 61}, {28, 64},
     {24, 70}, {20, 65}, {20, 64}, {20, 74}, {28, 55}, {24, 62}, {28, 47}, {20, 51}, {20, 45}, {20, 45}}};

// The flame assets shared by all slots, with one quad model for every sprite but a material for
// each, so that sprites can show different frames at the same time.
struct {
  qv_model* lollipop;
  std::array<qv_pixelmap*, kFlame_frames> frames;
  std::array<std::array<qv_material*, 3>, kMax_flames> materials;
  // Scratch room for one scorch or one clearing. The next one writes over it from the start, so
  // its contents hold only until the list has been handed to PipeCarScorch.
  std::array<tPipe_scorch_entry, kMax_unscorched> changes;
  // The pulse's own random numbers. It steps when its model is drawn, as
  // often as views show it: drawn from the game's sequence, where the
  // camera looked changed the race.
  uint32_t pulse_random;
} gFire;

// Finds a sprite by its place in the child list. It gives null when the slot has no actor or too
// few children, so callers test the result.
qv_actor* Sprite(const tFlame_record& r, int j) {
  int k = 0;
  for (qv_actor* c = r.flame_actor ? r.flame_actor->children : nullptr; c; c = c->next, ++k)
    if (k == j) return c;
  return nullptr;
}

void FlameActorJoins(const tFlame_record& r) { PutEffectActorInWorld(r.flame_actor, true); }
void FlameActorLeaves(const tFlame_record& r) { PutEffectActorInWorld(r.flame_actor, false); }

// Reads the fire as it stands in the slot, so a takeover must call it for the old fire before the
// fields change and again for the new one.
void PipeRecord(int i, const tFlame_record& r) {
  PipeCarFlames(static_cast<uint32_t>(i) + static_cast<uint32_t>(r.smoke_colour) * kColour_key, r.kind, r.car, r.actor,
                static_cast<uint16_t>(r.vertex));
}

// The burning car of a car's fire.
tCar_spec* BurningCar(const tFlame_record& r) { return r.kind == 1 ? static_cast<tCar_spec*>(r.car) : nullptr; }

// The body that carries the fire and moves its smoke: a car's, or a thrown
// object's while its record still holds it (an object come to rest gives its
// record back, and another object may take it).
const tCollision_object* CarryingBody(const tFlame_record& r) {
  // The result can still be null after both tests, when the record has no collision object.
  if (!r.car || !r.car->car_master_actor) return nullptr;
  if (r.kind != 1 && (r.car->driver != kDriver_non_car || r.car->car_master_actor != r.actor)) return nullptr;
  return r.car->collision_object;
}

// The model scorched and the flames placed on: a car's main model.
qv_model* ScorchableModel(const tCar_spec* car) {
  // Scorching, clearing and replaying a scorch all pass through here. Null means there are no
  // prepared colours that may be changed, and the callers then do nothing.
  if (!car || !car->main_model_actor) return nullptr;
  qv_model* m = car->main_model_actor->model;
  if (!m || !m->prepared || !(m->flags & (QV_MODF_KEEP_SOURCE_A | QV_MODF_UPDATEABLE))) return nullptr;
  return m;
}

// Needs m->prepared to be set. The sum over all groups is the bound for indexes into the three
// arrays below.
int PreparedVertexCount(const qv_model* m) {
  int n = 0;
  for (int g = 0; g < m->prepared->ngroups; ++g) n += m->prepared->groups[g].nvertices;
  return n;
}

// The prepared vertices of a model lie in one array from the first group's on.
qv_prepared_vertex* PreparedVertices(const qv_model* m) {
  return m->prepared->ngroups ? m->prepared->groups[0].vertices : nullptr;
}
// Null for a model with no groups. PreparedVertexCount is 0 then, so loops bounded by it do not
// touch the pointer.
uint32_t* PreparedColours(const qv_model* m) {
  return m->prepared->ngroups ? m->prepared->groups[0].vertex_colours : nullptr;
}
uint16_t* PreparedSources(const qv_model* m) {
  return m->prepared->ngroups ? m->prepared->groups[0].vertex_map : nullptr;
}

// Carries a prepared vertex's shade back to the source vertex it was made from, so that preparing
// the model again keeps the mark. Where two prepared vertices share a source vertex, the later
// call's shade stays.
void SetSourceShade(qv_model* m, int prepared, uint8_t shade) {
  if (!(m->flags & QV_MODF_UPDATEABLE)) return;
  const uint16_t* sources = PreparedSources(m);
  if (sources && sources[prepared] < m->nvertices) m->vertices[sources[prepared]].colour[0] = shade;
}

// The fire's point on the actor's model (its vertex, held to the model), and
// the world position just below it.
qv_vector3 FlamePosition(tFlame_record& r) {
  // Returns the point in the placing actor's frame and, as side effects, stores the world position
  // in r.position and refreshes r.upright. UpdateFlames needs the local point too, for the split
  // test and for the speed that the body's turning gives the smoke.
  qv_vector3 point{};
  const qv_actor* placing = r.actor;
  const qv_model* model = nullptr;
  qv_vector3 offset{};
  if (tCar_spec* car = BurningCar(r)) {
    if (const qv_actor* body = car->car_master_actor) {
      // The world height of the body's up axis: near 1 on its wheels, near -1 on its roof. Between
      // -0.1 and 0.1 the old answer stands, so a car rocking on its side does not throw the fire
      // back and forth. For example, 0.05 after 0.6 still counts as upright.
      const float up = body->t.t.mat.m[1][1];
      if (up > 0.1f) r.upright = 1;
      if (up < -0.1f) r.upright = 0;
    }
    if (car->main_model_actor) {
      model = car->main_model_actor->model;
      offset = Translation(car->main_model_actor->t.t.mat);
    }
  } else {
    // Only a car's fire can count as upside down; others stay on their vertex however the object
    // lies.
    r.upright = 1;
    model = placing ? placing->model : nullptr;
  }
  if (model && model->prepared) {
    const int count = PreparedVertexCount(model);
    // A vertex number past the model's (a car file's damage point, or a
    // replayed record) would read past its vertices: the last one stands in.
    if (count > 0) point = Add(PreparedVertices(model)[std::min<int>(static_cast<int>(r.vertex), count - 1)].p, offset);
  }
  // Upside down the fire sits at the top of the body's box, which is in
  // world units already, so it is taken as it stands.
  if (!r.upright && r.car && r.car->collision_object) point.v[1] = r.car->collision_object->local_bounds.max.v[1];
  // With no actor, as after ForgetCarEffects, the point itself serves as the world position.
  r.position = placing ? PointToWorld(placing->t.t.mat, point) : point;
  // Lowered after the transform, so it is down in the world and not along a tilted car's own axis.
  r.position.v[1] -= 0.03f;
  return point;
}

// Frame must be 0 to 19, as it indexes the images unchecked; both callers test it first. The
// matrix is rebuilt on each call, so nothing carries over from the last frame. A frame 20 pixels
// wide with sx 0.0045 is scaled by 0.09, and a negative sx mirrors it.
void ShowSprite(qv_actor* sprite, qv_material* material, int frame, float sx, float sy, float tx, float tz, float width,
                float height) {
  if (!sprite) return;
  sprite->type = QV_ACTOR_MODEL;
  if (material && gFire.frames[frame]) {
    material->colour_map = gFire.frames[frame];
    QvMaterialUpdate(material, QV_MATU_ALL);
  }
  qv_matrix34& m = sprite->t.t.mat;
  QvMatrix34Identity(&m);
  m.m[0][0] = width * sx;
  m.m[1][1] = height * sy;
  m.m[3][0] = tx;
  m.m[3][2] = tz;
}

// Uses r.position, so FlamePosition must have run in the same update. Live play steps and restarts
// the sprites at random and pipes each start and end, while a replay only steps what the records
// set.
void AnimateFlameSprites(int index, tFlame_record& r, uint32_t elapsed_ms) {
  if (!r.flame_actor) return;
  qv_matrix34& m = r.flame_actor->t.t.mat;
  const qv_matrix34& camera = gProgram_state.camera_world_matrix;
  // Only the camera's x and z parts are used, so the flames turn to face the view but stay
  // vertical when it looks up or down.
  QvMatrix34RotateY(&m, ScalarArcTan2Angle(camera.m[2][0], camera.m[2][2]));
  for (int k = 0; k < 3; ++k) m.m[3][k] = r.position.v[k];
  for (int j = 0; j < 3; ++j) {
    qv_actor* sprite = Sprite(r, j);
    qv_material* material = gFire.materials[index][j];
    int& frame = r.sprite_frame[j];
    if (ActionReplayPlaying()) {
      // A replay steps by its speed, backwards when that is negative: frame 4 at speed -1 becomes
      // 3. A frame that leaves 0 to 19 hides the sprite and does not restart it, since the next
      // start comes from SetFlameSprite.
      frame = static_cast<int>(GetReplaySpeed() + static_cast<float>(frame));
      if (frame >= 0 && frame < kFlame_frames && gFire.frames[frame])
        ShowSprite(sprite, material, frame, r.sprite_sx[j], r.sprite_sy[j], r.sprite_tx[j], r.sprite_tz[j],
                   gFire.frames[frame]->width, gFire.frames[frame]->height);
      else if (sprite)
        sprite->type = QV_ACTOR_NONE;
      continue;
    }
    ++frame;
    // Slot in the high bits and sprite in the low four: slot 3, sprite 2 gives 50. SetFlameSprite
    // takes it apart in the same way.
    const uint32_t key = static_cast<uint32_t>(index * 16 + j);
    if (frame >= kFlame_frames) {
      // The finished flame's sizes and offsets are piped before new ones are drawn. Number 21 lies
      // past the last frame, so a sprite given it stays hidden going forward, while at speed -1 it
      // passes 20 and shows again at 19.
      PipeFlameSprite(key, 21, r.sprite_sx[j], r.sprite_sy[j], r.sprite_tx[j], r.sprite_tz[j]);
      // A wait counted in updates, not milliseconds: -3 goes to -2, then -1, and the flame shows
      // on the third update.
      frame = RandomInt(-5, -1);
      // One draw a statement: the order of draws inside one expression is the
      // compiler's choice.
      const float flip = static_cast<float>(2 * RandomInt(0, 1) - 1);
      r.sprite_sx[j] = flip * ScalarRandomFloat(1.0f, 1.5f) * 0.003f;
      r.sprite_sy[j] = ScalarRandomFloat(0.5f, 1.0f) * 0.003f;
      r.sprite_tx[j] = ScalarRandomFloatPlusMinus(0.03f);
      r.sprite_tz[j] = ScalarRandomFloat(-0.03f, 0);
    }
    // A new flame is about to begin. This is the one moment it can be held back; flames already
    // showing run on to their last frame.
    if (frame == 0) {
      const tCollision_object* body = CarryingBody(r);
      const bool fast = body && Dot(body->velocity, body->velocity) >= kFast_squared;
      // A flame lasts 20 updates, so one is begun only when more than 30 updates of this length
      // remain. At 16 ms that means more than 480 ms left. A fast body puts it off in the same
      // way, and the test comes round again five updates later.
      if (fast || r.time_left <= 30 * elapsed_ms)
        frame = -5;  // the flames die down while the car races and near the end
      else
        PipeFlameSprite(key, -1, r.sprite_sx[j], r.sprite_sy[j], r.sprite_tx[j], r.sprite_tz[j]);
    }
    if (frame >= 0)
      ShowSprite(sprite, material, frame, r.sprite_sx[j], r.sprite_sy[j], r.sprite_tx[j], r.sprite_tz[j],
                 static_cast<float>(kFrame_size[frame][0]), static_cast<float>(kFrame_size[frame][1]));
    else if (sprite)
      sprite->type = QV_ACTOR_NONE;
  }
}

// Hides the sprites alone; the parent actor stays where it is in the world.
void HideSprites(tFlame_record& r) {
  for (int j = 0; j < 3; ++j)
    if (qv_actor* s = Sprite(r, j)) s->type = QV_ACTOR_NONE;
}

// What a fire burns, for the log.
const char* Burning(const tFlame_record& r) {
  if (r.kind == 2) return "a thrown object";
  if (r.kind != 1 || !r.car) return "an object";
  return r.car->driver == kDriver_local_player ? "the player's car" : "a car";
}

// Weak gravity keeps a car from catching fire in BurnWastedCar and BurnDamagedCar. SetCarBurning
// does not test it, so a new caller has to. A car with no body or outside any volume counts as
// normal.
bool InWeakGravity(const tCar_spec* car) {
  const tCollision_object* body = car->collision_object;
  return body && body->special_volume && body->special_volume->gravity_multiplier < 1.0f;
}

// The unit is held to the table, so -1 reads the first entry and a number past the end reads the
// last.
uint32_t FireVertex(const tCar_spec* car, int unit) {
  return car->fire_vertices[std::clamp(unit, 0, kDamage_unit_count - 1)];
}

// A fire scorches the paint round its own vertex and, when the car asks for
// a second point, round one of its fire vertices at random.
void ScorchAtFire(tCar_spec* car, uint32_t vertex) {
  ScorchCarModel(car, vertex);
  if (car->second_scorch_point) ScorchCarModel(car, FireVertex(car, RandomInt(0, kDamage_unit_count - 1)));
}

}  // namespace

// Starts a fire in the slot at the ring index, even if one burns there: with all ten in use, the
// new fire replaces the one at the ring. With smoke turned off nothing starts.
void SetCarBurning(int kind, qv_actor* actor, tPhysical_head* car, int smoke_colour, uint32_t vertex,
                   uint32_t time_ms) {
  if (!GetSmokeOn()) return;
  auto& pool = gEffects.flames;
  const int i = pool.ring;
  tFlame_record& r = pool.slots[i];
  // Read before the slot is marked by Take below, which would make every slot look taken over.
  const bool taken_over = pool.InUse(i);
  if (taken_over) {
    PipeRecord(i, r);
    if (r.smoke_colour == 0) {
      // The flames still showing are piped with their frame, sizes and offsets now, because
      // kHidden_frame is about to replace their frames.
      OpenPipeGroup(ePipe_chunk_flame_sprite);
      for (int j = 0; j < 3; ++j)
        if (r.sprite_frame[j] >= 0 && r.sprite_frame[j] < kFlame_frames)
          AddFlameSpriteToPipe(static_cast<uint32_t>(i * 16 + j), r.sprite_frame[j], r.sprite_sx[j], r.sprite_sy[j],
                               r.sprite_tx[j], r.sprite_tz[j]);
      EndPipeGroup();
      HideSprites(r);
    }
  }
  // Decided while r.smoke_colour is still the old fire's. Flames need the actor in the world, and
  // smoke alone must take it out if the old fire had flames.
  if (smoke_colour == 0)
    FlameActorJoins(r);
  else if (taken_over && r.smoke_colour == 0)
    FlameActorLeaves(r);
  r.kind = kind;
  r.car = car;
  r.actor = actor;
  r.smoke_colour = smoke_colour;
  r.vertex = vertex;
  PipeRecord(i, r);
  r.time_left = time_ms;
  r.emit_ms = 0;
  // The caller has normally scorched the paint already, so the first repeat waits a second; later
  // ones come about every two seconds.
  r.rescorch_ms = 1000;
  r.upright = 1;
  for (int& f : r.sprite_frame) f = kHidden_frame;
  // The ring has not moved since it was read at the top, so this takes slot i: after slot 9 it
  // goes back to 0.
  pool.Take();
  DiagnosticPrintf("Fire %d time %u starts on %s, smoke colour %d", i, GetGameTime(), Burning(r), smoke_colour);
}

// One roll of the chance decides for the whole group, then each fire draws its own vertex and
// smoke colour. A count above kMax_flames would make the group take over its own first fires.
void StartSmashFires(int kind, qv_actor* actor, tPhysical_head* car, int chance, int count, int smoke_min,
                     int smoke_max) {
  if (!actor || !PercentageChance(chance)) return;
  const qv_model* m = actor->model;
  const int vertices = m && m->prepared && m->prepared->ngroups ? m->prepared->groups[0].nvertices : 0;
  for (int i = 0; i < count; ++i) {
    // An actor without a prepared model gives 0 here. A number past the model's vertices is
    // allowed, as FlamePosition holds it to the last one.
    const int vertex = RandomInt(0, vertices);
    SetCarBurning(kind, actor, car, RandomInt(smoke_min, smoke_max), static_cast<uint32_t>(vertex), kDamage_fire_ms);
  }
}

// The paint is scorched before the fire is asked for, so the car is marked even when smoke is off
// and no fire starts.
void BurnWastedCar(tCar_spec* car, int smoke_colour, int unit, int ms) {
  if (!car || InWeakGravity(car)) return;
  const uint32_t vertex = FireVertex(car, unit);
  ScorchAtFire(car, vertex);
  // A negative time is held to 0 first: cast as it is, -1 would become 4294967295 ms, some 49 days
  // of burning.
  SetCarBurning(1, car->car_master_actor, car, smoke_colour, vertex, static_cast<uint32_t>(std::max(0, ms)));
}

// A lower colour is a stronger fire, 0 being open flames. With colour 1 burning, stage 2 changes
// nothing, while stage 0 on a player's car cuts the old fire short and starts flames beside it.
void BurnDamagedCar(tCar_spec* car, int unit, int stage) {
  if (!car) return;
  int colour = stage;
  // Only players' cars show open flames from damage; the others get smoke of colour 1 at the worst
  // stage.
  if (colour == 0 && car->driver != kDriver_local_player && car->driver != kDriver_net_player) colour = 1;
  auto& pool = gEffects.flames;
  for (int i = 0; i < kMax_flames; ++i) {
    tFlame_record& r = pool.slots[i];
    if (!pool.InUse(i) || r.car != car) continue;
    if (r.smoke_colour <= colour && r.time_left > 0) return;  // a fire at least as strong burns already
    // Cut short, as a douse does: a fire stopped or nearly out is not made
    // to burn two seconds more.
    r.time_left = std::min(r.time_left, kDoused_ms);
  }
  if (InWeakGravity(car)) return;
  const uint32_t vertex = FireVertex(car, unit);
  ScorchAtFire(car, vertex);
  SetCarBurning(1, car->car_master_actor, car, colour, vertex, kDamage_fire_ms);
}

// Shortens each of the car's fires to two seconds and never lengthens one. The slots stay in use
// until UpdateFlames finds their time spent.
void DouseCarFlames(tCar_spec* car) {
  auto& pool = gEffects.flames;
  for (int i = 0; i < kMax_flames; ++i)
    if (pool.InUse(i) && pool.slots[i].car == car && pool.slots[i].time_left > kDoused_ms)
      pool.slots[i].time_left = kDoused_ms;
}

// Does not free the slot: the next UpdateFlames with time to count does, so that the end is piped
// and the actor leaves the world in one place.
void StopCarFlames(tCar_spec* car) {
  auto& pool = gEffects.flames;
  for (int i = 0; i < kMax_flames; ++i)
    if (pool.InUse(i) && pool.slots[i].car == car) pool.slots[i].time_left = 0;
}

// Counts each slot still in use, so smoke alone, a doused fire and one stopped but not yet updated
// all answer 1.
int IsCarBurning(const tCar_spec* car) {
  for (int i = 0; i < kMax_flames; ++i)
    if (gEffects.flames.InUse(i) && gEffects.flames.slots[i].car == car) return 1;
  return 0;
}

// Ends the fires at once, with nothing piped. The actors leave first, because clearing the mask
// loses track of which slots were burning.
void ClearSmokeAndFlames() {
  ClearSmokePuffs();
  auto& pool = gEffects.flames;
  for (int i = 0; i < kMax_flames; ++i)
    if (pool.InUse(i)) FlameActorLeaves(pool.slots[i]);
  pool.mask = 0;
}

// Cuts the ties to a car whose records must no longer be followed. The car and actor pointers go
// now, as the slot stays in use until the next update and FlamePosition would otherwise read
// through them.
void ForgetCarEffects(tCar_spec* car) {
  auto& pool = gEffects.flames;
  for (int i = 0; i < kMax_flames; ++i)
    if (pool.InUse(i) && pool.slots[i].car == car) {
      pool.slots[i].time_left = 0;
      pool.slots[i].car = nullptr;
      pool.slots[i].actor = nullptr;
    }
  ForgetCarSparks(car);
  if (gGame_flags.viewed_car == car) {
    // Back to the player's car with the camera's turn undone, its chase
    // direction reset and the camera moved once.
    gGame_flags.viewed_car = &gProgram_state.player_car;
    if (gRace_calls.set_viewed_car_from_actor) gRace_calls.set_viewed_car_from_actor(nullptr);
    // Set again after the call, so the player's car is the one viewed whatever the call left
    // there.
    gGame_flags.viewed_car = &gProgram_state.player_car;
  }
}

// Live play counts each fire down, places it, animates it, renews its scorch and makes its smoke,
// in that order. A replay only places and animates: time, scorching and puffs are left alone, and
// the game's random sequence is not drawn from.
void UpdateFlames(uint32_t elapsed_ms) {
  auto& pool = gEffects.flames;
  if (!pool.mask) return;
  if (ActionReplayPlaying()) {
    for (int i = 0; i < kMax_flames; ++i) {
      if (!pool.InUse(i)) continue;
      FlamePosition(pool.slots[i]);
      if (pool.slots[i].smoke_colour == 0) AnimateFlameSprites(i, pool.slots[i], elapsed_ms);
    }
    return;
  }
  for (int i = 0; i < kMax_flames; ++i) {
    if (!pool.InUse(i)) continue;
    tFlame_record& r = pool.slots[i];
    // A fire whose time equals the update's survives it with 0 left and goes out at the next: 16
    // ms left in a 16 ms update goes to 0 first. The test also keeps the unsigned subtraction
    // below from wrapping.
    if (r.time_left < elapsed_ms) {
      DiagnosticPrintf("Fire %d time %u goes out on %s", i, GetGameTime(), Burning(r));
      if (r.kind != 0) PipeRecord(i, r);
      pool.Free(i);
      if (r.smoke_colour == 0) FlameActorLeaves(r);
      continue;
    }
    r.time_left -= elapsed_ms;
    // Comes before the sprites and smoke, which both use the position it stores.
    const qv_vector3 point = FlamePosition(r);
    // A fire on the half a cut car lost goes out: the half burns no more.
    if (tCar_spec* car = BurningCar(r);
        car && gEffects_hooks.is_point_beyond_split_plane && gEffects_hooks.is_point_beyond_split_plane(car, &point))
      r.time_left = 0;
    if (r.smoke_colour == 0) AnimateFlameSprites(i, r, elapsed_ms);
    if (tCar_spec* car = BurningCar(r)) {
      // The timer runs down to a remainder, then gains 2000. In 16 ms updates 1000 falls to 8,
      // which is below 16, so the paint is scorched and the timer becomes 2008.
      if (r.rescorch_ms < elapsed_ms) {
        r.rescorch_ms += 2000;
        ScorchAtFire(car, r.vertex);
      } else {
        r.rescorch_ms -= elapsed_ms;
      }
    }
    if (r.emit_ms + elapsed_ms <= 200) {
      r.emit_ms += elapsed_ms;
      continue;
    }
    qv_vector3 at = r.position;
    at.v[0] += ScalarRandomFloat(-0.03f, 0.03f);
    if (r.smoke_colour == 0) at.v[1] += 0.05f;
    at.v[2] += ScalarRandomFloat(-0.03f, 0.03f);
    // Makes runs of thick and thin smoke. From 2 (thick) there is one chance in four of 0, which
    // is thin and becomes -1 on the next puff; from -1 (thin) one in four gives 1, which is thick
    // and then becomes 2. The bit test holds for -1 as well, since all its bits are set.
    if ((r.tint_state & 2) && RandomInt(0, 3) == 0)
      r.tint_state &= 1;
    else
      r.tint_state = r.tint_state >= 1 ? 2 : -1;
    float strength = r.tint_state > 0 ? 1.0f : 0.5f;
    // Fades the smoke over the last four seconds: with 1000 ms left the strength is a quarter.
    if (r.time_left < 4000) strength *= static_cast<float>(r.time_left) * 0.00025f;
    qv_vector3 velocity = Vec(0, 20 / kWorld_scale, 0);
    if (const tCollision_object* body = CarryingBody(r)) {
      // The smoke starts with the speed of the burning point: the part from the body's turning,
      // worked out in its own frame and turned to the world, plus the body's own motion brought to
      // world units.
      velocity = Add(velocity, Add(ToWorld(r.car->car_master_actor->t.t.mat, Cross(body->angular_velocity, point)),
                                   Scale(body->velocity, kWorld_scale)));
    }
    AddSmokePuff(&at, &velocity, strength, strength, kSmoke_square_style + r.smoke_colour);
  }
}

// Darkens the paint round one vertex, in the prepared colours and the source model alike, and
// pipes what changed. Marks build up over calls until a vertex reaches 255.
void ScorchCarModel(tCar_spec* car, uint32_t vertex) {
  qv_model* m = ScorchableModel(car);
  if (!m) return;
  const int count = PreparedVertexCount(m);
  if (count <= 0) return;
  const qv_prepared_vertex* v = PreparedVertices(m);
  uint32_t* colours = PreparedColours(m);
  // As for the fire's point: a vertex number past the model's takes its last.
  const qv_vector3 c = v[std::min<int>(static_cast<int>(vertex), count - 1)].p;
  int changed = 0;
  for (int i = 0; i < count && changed < kMax_scorched; ++i) {
    const qv_vector3 d = Sub(v[i].p, c);
    // Above 0 only within 0.12 of the centre, as 0.0144 is 0.12 squared, and about 127 at the
    // centre itself. The random divisor, drawn anew for each vertex, shrinks the reach to as
    // little as 0.085, which makes the edge ragged.
    const float k = (0.0144f - Dot(d, d) / ScalarRandomFloat(0.5f, 1.0f)) * 8819.4443359375f;
    if (k <= 0) continue;
    const uint32_t top = colours[i] >> 24;
    const int n = static_cast<int>(std::min(static_cast<float>(top) + k, 255.0f));
    // A vertex already at its darkest is not counted, so it uses up none of the 30 changes.
    if (n == static_cast<int>(top)) continue;
    // The difference is kept, after the cap at 255: a vertex going from 200 to 255 stores 55, so
    // taking it off again gives exactly 200.
    gFire.changes[changed++] = {static_cast<uint16_t>(i), static_cast<uint8_t>(n - static_cast<int>(top)), 0};
    colours[i] = static_cast<uint32_t>(n) << 24;
    SetSourceShade(m, i, static_cast<uint8_t>(n));
  }
  if (changed) PipeCarScorch(car->car_ID, 1, std::span(gFire.changes.data(), static_cast<size_t>(changed)));
}

// Does nothing during a replay, where ReplayCarScorch sets the paint from the records.
void ClearCarScorching(tCar_spec* car) {
  if (ActionReplayPlaying()) return;
  qv_model* m = ScorchableModel(car);
  if (!m) return;
  const int count = PreparedVertexCount(m);
  uint32_t* colours = PreparedColours(m);
  int changed = 0;
  for (int i = 0; i < count && changed < kMax_unscorched; ++i) {
    const uint32_t top = colours[i] >> 24;
    if (!top) continue;
    // The negative amount is kept as a byte that wraps: clearing 200 stores 56, and 200 + 56 =
    // 256, which is 0 in a byte. Taking 56 from 0 brings 200 back the same way.
    gFire.changes[changed++] = {static_cast<uint16_t>(i), static_cast<uint8_t>(-static_cast<int>(top)), 0};
    colours[i] = 0;
    SetSourceShade(m, i, 0);
  }
  if (changed)
    PipeCarScorch(car->car_ID, 0,
                  std::span(gFire.changes.data(), static_cast<size_t>(std::min(changed, kMax_scorch_entries))));
}

// Adds the recorded amounts for sign 1 and takes them off for -1.
void ReplayCarScorch(tCar_spec* car, std::span<const tPipe_scorch_entry> changes, int sign) {
  qv_model* m = ScorchableModel(car);
  if (!m) return;
  const int count = PreparedVertexCount(m);
  uint32_t* colours = PreparedColours(m);
  for (const tPipe_scorch_entry& c : changes) {
    if (c.vertex >= count) continue;
    // The cast to a byte is needed: it drops the carry, which is how the wrapped amounts of a
    // clearing reach 0.
    const auto top = static_cast<uint8_t>((colours[c.vertex] >> 24) + static_cast<uint32_t>(sign * c.amount));
    colours[c.vertex] = uint32_t{top} << 24;
    // The source vertex takes the new top byte, as the live scorch gives it. Adding the amount a
    // second time there would leave the paint twice as dark (or wrapped pale) at the model's next
    // preparation, and an undo would leave a mark where the race had none.
    SetSourceShade(m, c.vertex, top);
  }
}

// Flips the slot's bit and does not set it, so the same record starts a fire or ends it depending
// on the slot's state, and playing it a second time undoes the first.
void ToggleFlameSlot(int slot, int32_t kind, tPhysical_head* car, qv_actor* actor, uint32_t vertex, int smoke_colour) {
  if (slot < 0 || slot >= kMax_flames) return;
  auto& pool = gEffects.flames;
  tFlame_record& r = pool.slots[slot];
  pool.mask ^= 1u << slot;
  r.kind = kind;
  r.car = car;
  r.actor = actor;
  r.vertex = vertex;
  r.smoke_colour = smoke_colour;
  // Out of the frame range, so the sprites stay hidden until SetFlameSprite gives them a frame.
  for (int& f : r.sprite_frame) f = kHidden_frame;
  if (smoke_colour != 0) return;
  if (pool.InUse(slot))
    FlameActorJoins(r);
  else
    FlameActorLeaves(r);
}

// The key comes from a record, so both halves are checked before they index: 50 is slot 3, sprite
// 2, and 51 is ignored. The frame is stored unchecked, as AnimateFlameSprites tests its range
// before use.
void SetFlameSprite(uint32_t key, int frame, float sx, float sy, float tx, float tz) {
  const uint32_t record = key >> 4, sprite = key & 15;
  if (record >= kMax_flames || sprite >= 3) return;
  tFlame_record& r = gEffects.flames.slots[record];
  r.sprite_frame[sprite] = frame;
  r.sprite_sx[sprite] = sx;
  r.sprite_sy[sprite] = sy;
  r.sprite_tx[sprite] = tx;
  r.sprite_tz[sprite] = tz;
}

void StartCarPulse(tCar_spec*) {}

// A pulsing model is known by its render callback; any other is left alone. The pulse and
// scorching share the same shade byte, so setting it to 0 takes off scorch marks too.
void StopCarPulse(tCar_spec* car) {
  qv_model* m = car && car->main_model_actor ? car->main_model_actor->model : nullptr;
  if (!m || m->render_callback != PulseModelRender || !m->prepared) return;
  m->flags &= static_cast<uint16_t>(~QV_MODF_CUSTOM_RENDER);
  const int count = PreparedVertexCount(m);
  uint32_t* colours = PreparedColours(m);
  for (int i = 0; i < count; ++i) {
    colours[i] = 0;
    SetSourceShade(m, i, 0);
  }
  if (gEffects_hooks.defer_model_update) gEffects_hooks.defer_model_update(m);
}

// Called to draw a pulsing model: steps each vertex's shade, takes up any model update left
// waiting, then draws in the default way.
int PulseModelRender(qv_actor* actor, qv_model* model, qv_material* material, qv_order_table* table, uint8_t style,
                     int32_t /*on_screen*/) {
  if (!model) return QV_ERR_FAILED;
  if (model->prepared) {
    const int count = PreparedVertexCount(model);
    uint32_t* colours = PreparedColours(model);
    for (int i = 0; i < count; ++i) {
      int t = static_cast<int>(colours[i] >> 24);
      // The shade's lowest bit holds its direction, odd falling and even rising. Steps are even,
      // 10 to 20, so the direction lasts until an end is reached: 190 + 16 = 206, which is over
      // 200 and becomes 201, now odd; it falls to below 20, becomes 0 and rises again.
      if (t & 1)
        t = t < 20 ? 0 : t - 2 * RandomIntOf(&gFire.pulse_random, 5, 10);
      else
        t = t > 200 ? 201 : t + 2 * RandomIntOf(&gFire.pulse_random, 5, 10);
      t = std::clamp(t, 0, 255);
      colours[i] = static_cast<uint32_t>(t) << 24;
      SetSourceShade(model, i, static_cast<uint8_t>(t));
    }
  }
  // The crush code leaves a dented model's update to this callback.
  if ((model->flags & QV_MODF_UPDATEABLE) && gEffects_hooks.take_model_update &&
      gEffects_hooks.take_model_update(model))
    QvModelUpdate(model, QV_MODU_POSITIONS);
  // Classified from the model's bounds here, after any update above, and not from the caller's
  // on_screen value.
  return QvModelRenderDefault(actor, model, material, table, style, QvBoundsViewClassify(&model->bounds), 0);
}

// Hands each fire with flames or colour 1 smoke to the callback. The random sequence is put back
// at the end, so drawing glows does not change the race.
void ForEachFlameGlow(void (*add)(const qv_vector3& position, float alpha, float aspect)) {
  auto& pool = gEffects.flames;
  if (!pool.mask) return;
  const uint32_t saved = RandomState();
  // Seeded from the game clock, so two calls at the same game time give the same flicker. Draws
  // made inside the callback come from this temporary sequence too.
  RandomSeed(GetGameTime());
  for (int i = 0; i < kMax_flames; ++i) {
    if (!pool.InUse(i)) continue;
    const tFlame_record& r = pool.slots[i];
    if (r.smoke_colour != 0 && r.smoke_colour != 1) continue;
    // Half opacity, fading over the last four seconds: 2000 ms left gives 0.25.
    const float alpha = r.time_left < 4000 ? static_cast<float>(r.time_left) * 0.5f * 0.00025f : 0.5f;
    qv_vector3 at = r.position;
    at.v[1] += 0.02f;
    add(at, alpha, ScalarRandomFloat(0.5f, 0.99f));
  }
  RandomSetState(saved);
}

// Builds the quad, the frames and each slot's actor with its three sprites. Existing pointers are
// overwritten without being freed, so DisposeFlames must come before a second load.
void LoadFlames() {
  qv_model* m = AllocateSpriteQuad("Lollipop");
  QvModelAdd(m);
  gFire.lollipop = m;
  // Room for one frame more than the images must be, so that too many are
  // told from a whole set.
  std::array<qv_pixelmap*, kFlame_frames + 1> loaded{};
  const int n = LoadFolderPixelmaps("COMMON", "FLAMES.PIX", loaded.data(), static_cast<int>(loaded.size()));
  if (n != kFlame_frames) {
    for (int i = 0; i < n; ++i) QvPixelmapFree(loaded[i]);
    FatalError(kFatal_pixelmap_file, "FLAMES.PIX");
  }
  std::copy_n(loaded.begin(), kFlame_frames, gFire.frames.begin());
  for (qv_pixelmap* frame : gFire.frames) QvMapAdd(frame);
  auto& pool = gEffects.flames;
  pool.mask = 0;
  pool.ring = 0;
  for (int i = 0; i < kMax_flames; ++i) {
    tFlame_record& r = pool.slots[i];
    r = {};
    // The parent has no model of its own; its matrix places and turns the three sprites together.
    // It is not put in the world until a fire with flames starts.
    r.flame_actor = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    if (!r.flame_actor) FatalError(kFatal_out_of_memory, "");
    r.flame_actor->t.type = QV_TRANSFORM_MATRIX34;
    for (int j = 0; j < 3; ++j) {
      qv_material* material = QvMaterialAllocate(nullptr);
      qv_actor* sprite = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
      if (!material || !sprite) FatalError(kFatal_out_of_memory, "");
      material->flags |= QV_MATF_ALWAYS_VISIBLE;
      material->colour_map = gFire.frames[0];
      ApplyTextureHintsToMaterials(&material, 1);
      QvMaterialAdd(material);
      gFire.materials[i][j] = material;
      sprite->model = m;
      sprite->material = material;
      sprite->render_style = QV_RSTYLE_FACES;
      sprite->t.type = QV_TRANSFORM_MATRIX34;
      QvActorAdd(r.flame_actor, sprite);
      r.sprite_frame[j] = kHidden_frame;
    }
  }
}

// Pointers are cleared as their objects go, so a second call finds nothing to free.
void DisposeFlames() {
  for (qv_pixelmap*& frame : gFire.frames) {
    if (!frame) continue;
    QvMapRemove(frame);
    QvPixelmapFree(frame);
    frame = nullptr;
  }
  auto& pool = gEffects.flames;
  for (int i = 0; i < kMax_flames; ++i) {
    tFlame_record& r = pool.slots[i];
    // Done for every slot, burning or not, and before the actor is freed, so that the world does
    // not keep a freed actor.
    FlameActorLeaves(r);
    for (qv_material*& material : gFire.materials[i]) {
      if (!material) continue;
      QvMaterialRemove(material);
      QvMaterialFree(material);
      material = nullptr;
    }
    if (r.flame_actor) QvActorFree(r.flame_actor);
    r.flame_actor = nullptr;
  }
  pool.mask = 0;
  if (gFire.lollipop) {
    QvModelRemove(gFire.lollipop);
    QvModelFree(gFire.lollipop);
    gFire.lollipop = nullptr;
  }
}
