// Hinged flaps: creasing and pushing at a hit, limits from the geometry,
// opening and closing, and swinging with the car's acceleration. Angles are
// 16-bit (65536 a turn) and every comparison of them wraps.
#include "cars/crush/flaps.h"

#include <cmath>

#include "cars/crush/crush_impacts.h"
#include "cars/crush/crush_parts_local.h"
#include "cars/crush/crush_processing.h"
#include "cars/crush/crush_replay.h"
#include "cars/crush/impact_crush.h"
#include "cars/crush/jointed_parts.h"
#include "cars/crush_settings.h"
#include "effects/smash/smash_queue.h"
#include "game/records/car.h"
#include "game/replay/replay_buffer.h"
#include "game/replay/replay_chunks.h"
#include "game/replay/replay_recording.h"
#include "physics/zolt/zolt.h"
#include "platform/platform.h"
#include "services/actor_helpers.h"
#include "services/random.h"

namespace {

// Slightly under a true quarter, 65536 / 4 = 16384.
constexpr uint16_t kQuarter_turn = 16380;
// A 16-bit difference a - b below this means a is ahead of b, even across the wrap: 10 - 65530
// gives 16, so 10 is ahead of 65530.
constexpr uint16_t kHalf_turn_less = 32760;  // below: "ahead" in wrapping comparisons
constexpr int kFlap_close_sound = 5250;

// The hinge frame of a flap in its own model: A the first hinge vertex, u
// the axis, c towards the free edge, n the flap's normal, p in its plane
// away from the free edge.
struct tHinge_frame {
  qv_vector3 a, u, c, n, p;
};

qv_vector3 Unit(const qv_vector3& v) {
  qv_vector3 out;
  QvVector3Normalise(&out, &v);
  return out;
}

qv_vector3 Sub(const qv_vector3& a, const qv_vector3& b) {
  return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2]}};
}

float Dot(const qv_vector3& a, const qv_vector3& b) { return QvVector3Dot(&a, &b); }

// The three flap vertices must not lie on one line, or the cross product has no direction. p is c
// without its part along u, reversed, so u, n and p are at right angles even when the edge vertex
// is not square to the hinge.
tHinge_frame HingeFrame(const qv_model* model, const tFlap_data* flap) {
  tHinge_frame f;
  f.a = model->vertices[flap->hinge_vertex_1].p;
  f.u = Unit(Sub(model->vertices[flap->hinge_vertex_2].p, f.a));
  f.c = Unit(Sub(model->vertices[flap->edge_vertex].p, f.a));
  qv_vector3 n;
  QvVector3Cross(&n, &f.u, &f.c);
  f.n = Unit(n);
  const float uc = Dot(f.u, f.c);
  f.p = Unit({{f.u.v[0] * uc - f.c.v[0], f.u.v[1] * uc - f.c.v[1], f.u.v[2] * uc - f.c.v[2]}});
  return f;
}

// The angle of x about the hinge; false when it cannot be taken (x lies on
// the line through the hinge along n).
bool HingeAngle(const tHinge_frame& f, const qv_vector3& x, uint16_t* angle) {
  // Angle 0 points towards the free edge and positive angles lie on the side of n. The part of d
  // along the hinge drops out, so only the position around the axis counts.
  const qv_vector3 d = Sub(x, f.a);
  const float across = -Dot(d, f.p);
  if (across == 0) return false;
  *angle = CrushAngleFromRadians(std::atan2(Dot(d, f.n), across));
  return true;
}

// With flap_flags 0 the flap stays an actor of the car and is swung here; with other flags
// OpenFlap asks for a body of its own.
bool IsNonPhysicalFlap(const tCrush_data* part) { return part && part->flap && part->flap->flap_flags == 0; }

// The limits from the geometry (the flap's swinging vertices against the
// body's vertex by its free edge), then the angle clamped into them; a
// change of angle is recorded. Returns 1 when the angle changed.
int ComputeFlapLimits(qv_actor* actor, const qv_model* model, const tCrush_model* table, tFlap_data* flap) {
  // Works on the vertices as they stand, so it has to run after they have moved. The new angle is
  // stored and recorded, but the actor's matrix is left to the caller.
  const tHinge_frame f = HingeFrame(model, flap);
  uint16_t phi = 0;
  const qv_model* body_model = CrushLevelModel(actor->parent, 0);
  if (body_model && flap->body_edge_vertex < body_model->nvertices) {
    qv_matrix34 m, inverse;
    GetActorMatrix(actor, &m);
    // The body's vertex is taken into the flap's own model as the flap now stands. phi is
    // therefore relative to the current angle, which is why flap->angle is added to both limits
    // below.
    QvMatrix34LPInverse(&inverse, &m);
    qv_vector3 local;
    QvMatrix34ApplyPoint(&local, &body_model->vertices[flap->body_edge_vertex].p, &inverse);
    if (!HingeAngle(f, local, &phi)) phi = 0;
  }
  // hi starts a quarter turn behind 0 and lo a quarter turn ahead, so the first vertex between
  // them replaces both. After that hi keeps the foremost angle and lo the rearmost: vertices at
  // 65436 (-100) and 200 give lo 65436 and hi 200.
  uint16_t hi = 65536 - kQuarter_turn, lo = kQuarter_turn;
  for (int v = 0; v < model->nvertices; ++v) {
    uint16_t a;
    if (!(table->vertices[v].flags & kCrush_vertex_flap) || !HingeAngle(f, model->vertices[v].p, &a)) continue;
    if (uint16_t(a - hi) < kHalf_turn_less) hi = a;
    if (uint16_t(lo - a) < kHalf_turn_less) lo = a;
  }
  // With angle and phi 0, lo -100 and hi 200 give limits 100 to 16180. A flat flap, with lo and hi
  // 0, gets 0 to 16380, the same as CloseFlap sets.
  flap->min_angle = uint16_t(flap->angle + phi - lo);
  flap->max_angle = uint16_t(flap->angle + phi - hi + kQuarter_turn);
  flap->angle_range = uint16_t(flap->max_angle - flap->min_angle);
  // One unsigned comparison checks both ends, because an angle below min_angle wraps to a large
  // difference. For limits 100 to 16180, angle 0 gives 65436, above the range of 16080.
  if (flap->angle_range >= uint16_t(flap->angle - flap->min_angle)) return 0;
  // Less than about half a turn past max_angle clamps to the maximum, anything else to the
  // minimum. Angle 0 against 16180 gives 49356, so it becomes 100.
  const uint16_t clamped =
      uint16_t(flap->angle - flap->max_angle) > kHalf_turn_less - 1 ? flap->min_angle : flap->max_angle;
  // The change is taken before the angle is overwritten; afterwards the difference would be 0.
  PipeCrushSampleChange(actor, int16_t(uint16_t(clamped - flap->angle)));
  flap->angle = clamped;
  return 1;
}

struct tSwing_record {
  qv_vector3 acceleration;  // the car's frame
};

int SwingFlap(qv_actor* actor, const qv_matrix34* matrix, void* user) {
  tCrush_data* part = CrushPartOf(actor);
  if (!IsNonPhysicalFlap(part) || !part->flap->open) return 0;
  tFlap_data* flap = part->flap;
  const qv_model* model = CrushLevelModel(actor, 0);
  if (!model) return 0;
  const tHinge_frame f = HingeFrame(model, flap);
  qv_vector3 e, axis_cross;
  // Only c goes through the matrix: a turn about the hinge leaves u itself unchanged.
  QvMatrix34ApplyVector(&e, &f.c, matrix);
  QvVector3Cross(&axis_cross, &e, &f.u);
  const float torque =
      Dot(axis_cross, static_cast<tSwing_record*>(user)->acceleration) * gCrush_settings.flap_swing_gain;
  // atan2 with the mass keeps a step under a quarter turn for a positive mass, and a heavier part
  // turns less for the same torque.
  const uint16_t delta = CrushAngleFromRadians(std::atan2(torque, part->mass));
  if (delta == 0) return 0;
  const uint16_t old_angle = flap->angle;
  flap->angle = uint16_t(flap->angle + delta);
  // With limits 0 to 16380, an angle of 17000 is 620 past the maximum and becomes 16380, while
  // 65336 (-200) is 48956 past it and becomes 0.
  if (uint16_t(flap->angle - flap->min_angle) > flap->angle_range)
    flap->angle = uint16_t(flap->angle - flap->max_angle) > kQuarter_turn - 1 ? flap->min_angle : flap->max_angle;
  SetFlapMatrix(actor);
  // Records the change left after clamping, so a replay that adds it lands on the same angle.
  if (flap->angle != old_angle) AddCrushSampleChangeToPipe(actor, int16_t(uint16_t(flap->angle - old_angle)));
  return 0;
}

void* RequestCloseOfActor(qv_actor* actor, void* car) {
  RequestFlapClose(actor, static_cast<tCar_spec*>(car));
  return nullptr;
}

}  // namespace

void SetFlapMatrix(qv_actor* actor) {
  const tCrush_data* part = CrushPartOf(actor);
  const qv_model* model = CrushLevelModel(actor, 0);
  const qv_model* body_model = CrushLevelModel(actor->parent, 0);
  if (!part || !part->flap || !model || !body_model) return;
  const tFlap_data* flap = part->flap;
  const qv_vector3& a = model->vertices[flap->hinge_vertex_1].p;
  const qv_vector3& at = body_model->vertices[flap->body_vertex].p;
  const qv_vector3 axis = Unit(Sub(model->vertices[flap->hinge_vertex_2].p, a));
  qv_matrix34 m;
  // The order matters: hinge vertex 1 goes to the origin first, so that the rotation axis passes
  // through it, and only then to the body vertex. Both vertices are read as they are now, so the
  // flap follows a dented body.
  QvMatrix34Translate(&m, -a.v[0], -a.v[1], -a.v[2]);
  QvMatrix34PostRotate(&m, flap->angle, &axis);
  QvMatrix34PostTranslate(&m, at.v[0], at.v[1], at.v[2]);
  actor->t.type = QV_TRANSFORM_MATRIX34;
  actor->t.t.mat = m;
}

void PushFlapAtImpact(tCar_spec* car, qv_actor* actor, const qv_vector3* direction, float moved, int hit_vertex,
                      int32_t seed) {
  tCrush_data* part = CrushPartOf(actor);
  qv_model* model = CrushLevelModel(actor, 0);
  const tCrush_model* table = CrushVertexTable(model);
  if (!part || !part->flap || !part->flap->free || !table) return;
  CheckCrushModelSize(model, "Oh my goodness, there's a lot of vertices on that model.");
  if (hit_vertex < 0 || hit_vertex >= model->nvertices) return;
  tFlap_data* flap = part->flap;
  const tHinge_frame f = HingeFrame(model, flap);
  const qv_vector3& dir = *direction;
  // The hit must push across the flap's face.
  const float r = Dot(f.p, dir);
  // p points from the free edge to the hinge, so the push must head for the hinge, within about 78
  // degrees of p.
  if (r <= 0.2f) return;
  const qv_vector3 hit = model->vertices[hit_vertex].p;
  // u is the distance from the hit to the hinge line, measured along the push: 0.3 along p with r
  // 0.6 gives 0.5.
  const float u = Dot(Sub(f.a, hit), f.p) / r;
  if (!(u > 0 && moved > 0)) return;
  // The height of the buckle grows with the squeeze: u 0.4 and moved 0.1 give half the root of
  // 0.25 - 0.16, which is 0.15.
  float w = 0.5f * std::sqrt((u + moved) * (u + moved) - u * u);
  // The same seed on every machine gives the same direction of the kick.
  RandomSeed(static_cast<uint32_t>(seed));
  if (PercentageChance(static_cast<int>(gCrush_settings.flap_kick_chance))) w = -w;
  flap->push += w;
  // Pushes add up with their sign, so opposite kicks cancel. Past the limit, this kick is cut to
  // what was left and the flap stops taking pushes: 0.4 + 0.2 against a limit of 0.5 leaves w 0.1.
  const float excess = std::fabs(flap->push) - flap->push_limit;
  if (excess > 0) {
    flap->free = 0;
    w = w > 0 ? w - excess : w + excess;
  }
  // The crease lies 30 to 70 % of the way to the hinge. This draw follows the one for the kick, so
  // their order must stay the same on every machine.
  const float q = ScalarRandomFloat(0.3f, 0.7f) * u;
  float weights[kMax_crush_model_vertices];
  for (int v = 0; v < model->nvertices; ++v) {
    qv_vector3& p = model->vertices[v].p;
    // The weight climbs from 0 at the hit to w at the crease and falls to 0 at the hinge line.
    // With u 0.4, q 0.2 and w 0.15, points on the push line at 0.1 and 0.3 both move 0.075.
    // Vertices behind the hit or beyond the hinge stay put.
    const float s = Dot(Sub(p, hit), dir);
    float weight = 0;
    if (s > 0 && s <= q) {
      weight = s * w / q;
    } else if (s > q) {
      const float t = Dot(Sub(f.a, p), f.p) / r;
      if (t > 0 && t + s - q != 0) weight = t * w / (t + s - q);
    }
    weights[v] = weight;
    for (int k = 0; k < 3; ++k) p.v[k] += weight * f.n.v[k];
    if (weight != 0) NoteVertexCrushed(model, v);
  }
  if (ComputeFlapLimits(actor, model, table, flap)) SetFlapMatrix(actor);
  flap->moved = 1;
  if (!flap->open) QueueFlapRequest(actor, car, 1, 0.0f);
  // f.n is still the normal from before the buckle, the one the vertices moved along, so the
  // replay repeats the same moves. Zero weights are passed too, because the position in the list
  // is the vertex number.
  AddModelCrushToPipe(model, f.n, std::span<const float>(weights, model->nvertices));
  DeferModelUpdate(model);
}

void UpdateFlapLimits(qv_actor* actor) {
  tCrush_data* part = CrushPartOf(actor);
  const qv_model* model = CrushLevelModel(actor, 0);
  const tCrush_model* table = CrushVertexTable(model);
  if (!IsNonPhysicalFlap(part) || !part->flap->open || !part->flap->moved || !table) return;
  ComputeFlapLimits(actor, model, table, part->flap);
  // Set even when the angle did not change, as the hinge or body vertices may have moved.
  SetFlapMatrix(actor);
}

void OpenFlap(qv_actor* actor, tCar_spec* car, float spin) {
  tCrush_data* part = CrushPartOf(actor);
  if (!part || !part->flap) return;
  tFlap_data* flap = part->flap;
  if (flap->flap_flags) {
    // A refusal leaves the flap open without a body; nothing retries it.
    flap->body = MakePartFlap(car, actor, spin, nullptr);
  } else {
    // An open flap shows its inside.
    MakeModelTwoSided(CrushLevelModel(actor, 0));
    // SwingCarFlaps walks the car's actors only while this count is above 0. Opening a flap that
    // is already open would count it twice, so callers check open first.
    if (car->crush_data) ++car->crush_data->open_flaps;
  }
  flap->open = 1;
  car->pristine = 0;
}

void CloseFlap(qv_actor* actor, tCar_spec* car) {
  tCrush_data* part = CrushPartOf(actor);
  if (!part || !part->flap) return;
  tFlap_data* flap = part->flap;
  if (flap->flap_flags) {
    ReattachPart(car, car->car_model_actor, actor, flap->body);
    CompactCrushPartLists(car->crush_data);
  } else {
    if (car->crush_data && car->crush_data->open_flaps > 0) --car->crush_data->open_flaps;
    QvMatrix34Identity(&actor->t.t.mat);
    actor->t.type = QV_TRANSFORM_MATRIX34;
    // Recorded while the old angle is still there: closing from 300 records -300.
    PipeCrushSampleChange(actor, int16_t(uint16_t(0 - flap->angle)));
    flap->angle = 0;
    flap->min_angle = 0;
    flap->max_angle = kQuarter_turn;
    flap->angle_range = kQuarter_turn;
  }
  flap->open = 0;
  const qv_vector3 position = CarRootPosition(car);
  PlayCrushSoundAt(kFlap_close_sound, &position);
}

void SwingCarFlaps(tPhysical_head* object) {
  // The driver test must come before the cast, which takes the object to be a tCar_spec.
  if (!object || object->driver <= 5) return;
  auto* car = static_cast<tCar_spec*>(object);
  tCar_crush* crush = car->crush_data;
  const tCollision_object* body = car->collision_object;
  if (!crush || !body) return;
  // Milliseconds to seconds. The sample time is only read here, since all cars in a pass share it.
  const float dt = static_cast<float>(ZoltGetWorld()->clock - gFlap_sample_time) * 0.001f;
  if (crush->open_flaps > 0 && dt != 0 && car->car_model_actor && car->car_master_actor) {
    qv_vector3 world;
    // Acceleration from the change of velocity: 10 to 9.6 over 0.04 s gives -10. The dt test above
    // keeps a standing clock from dividing by 0.
    for (int k = 0; k < 3; ++k) world.v[k] = (body->velocity.v[k] - crush->last_velocity[k]) / dt;
    world.v[1] += gCrush_settings.flap_swing_bias;
    // Rotation only: into the frame of the car's root actor.
    qv_matrix34 m;
    GetActorMatrix(car->car_master_actor, &m);
    tSwing_record record;
    QvMatrix34TransposeApplyVector(&record.acceleration, &world, &m);
    OpenPipeGroup(ePipe_chunk_flap_swing);
    // SwingFlap adds its entries to the replay group opened just above, so the walk has to stay
    // between opening and ending it.
    WalkActorTreeRootRelative(car->car_model_actor, nullptr, SwingFlap, &record);
    EndPipeGroup();
  }
  // Stored even with no flap open, so the first swing after one opens measures one pass and not
  // all the time since the last swing.
  for (int k = 0; k < 3; ++k) crush->last_velocity[k] = body->velocity.v[k];
}

void RequestFlapClose(qv_actor* actor, tCar_spec* car) {
  const tCrush_data* part = CrushPartOf(actor);
  // The close is only queued, so a caller may ask for it while walking the actor tree, as
  // CloseBodyFlaps does.
  if (part && part->flap && part->flap->open == 1) QueueFlapRequest(actor, car, 0, 0.0f);
}

void CloseBodyFlaps(tCollision_object* body, tCar_spec* car) {
  if (body && body->actor) FindInActorTree(body->actor, RequestCloseOfActor, car);
}
