// Random crush, gradual repair and immediate reset of a car's crush state.
// A car's repair_total counts the milliseconds of repair applied plus 100000
// per full restore, so network peers can repeat what this machine did.
#include "cars/crush/repair.h"

#include <cmath>

#include "cars/crush/crush_impacts.h"
#include "cars/crush/crush_parts_local.h"
#include "cars/crush/crush_processing.h"
#include "cars/crush/flaps.h"
#include "cars/crush/impact_crush.h"
#include "cars/crush/jointed_parts.h"
#include "cars/crush/twisting.h"
#include "effects/particles/flames.h"
#include "effects/smash/smash_queue.h"
#include "game/hooks/up_calls.h"
#include "game/net/network.h"
#include "game/records/car.h"
#include "game/records/program_state.h"
#include "game/replay/replay_buffer.h"
#include "game/replay/replay_chunks.h"
#include "game/replay/replay_recording.h"
#include "game/roster/race_cars.h"
#include "physics/zolt/zolt.h"
#include "services/actor_helpers.h"
#include "services/game_clock.h"
#include "services/random.h"
#include "services/vector_helpers.h"
#include "services/world_scale.h"

namespace {

constexpr float kPacked_range = 10.0f;
// A period of 20 ms gives a step of 0.001 per coordinate.
constexpr float kRepair_rate = 0.00005f;  // world units per ms and coordinate
constexpr float kAnchor_distance_squared = (0.1f / kWorld_scale) * (0.1f / kWorld_scale);  // 0.1 m
constexpr float kBox_margin = 0.2f / kWorld_scale;                                         // 0.2 m
// Returned in place of 0 when a step moved nothing but dents remain, so that a caller taking 0 as
// finished goes on repairing.
constexpr float kNot_yet_whole = 1.1920929e-7f;
constexpr int32_t kFull_restore = 100000;
constexpr int kRandom_impacts = 10;
constexpr int kShape_stuck_text = 6;

// What the repair walks hand down.
struct tRepair_context {
  tCar_spec* car;
  // The furthest one coordinate may move in this step.
  float step;
  // Sums the distances as they were before the step, over every model visited.
  float* remaining;
  float total;  // moved this step
};

// The loaded position is kept packed in 16 bits per coordinate; the range here has to be the one
// it was packed with, or every repair would aim at a wrong shape.
qv_vector3 InitialPosition(const tCrush_vertex& vertex) {
  qv_vector3 p;
  UnpackVectorFrom16Bit(&p, &vertex.initial, -kPacked_range, kPacked_range);
  return p;
}

// Calls fn on every actor of the tree.
template <typename Fn>
void ForEachActorUnder(qv_actor* actor, Fn&& fn) {
  fn(actor);
  for (qv_actor* child = actor->children; child; child = child->next) ForEachActorUnder(child, fn);
}

// Calls fn on every body of the car's body tree (the body and its jointed parts).
template <typename Fn>
void ForEachCarBody(tCar_spec* car, Fn&& fn) {
  if (!car->collision_object) return;
  ZoltForEachBodyInTree(
      car->collision_object,
      [](tCollision_object* body, void* user) {
        (*static_cast<Fn*>(user))(body);
        return 0;
      },
      &fn);
}

// Forgets the damage a part has gathered. A flap's state is reset only while it has no flags set;
// a flagged flap keeps its motion and push.
void ClearPartCrushMarks(tCrush_data* part) {
  part->crushed = 0;
  if (part->flap && part->flap->flap_flags == 0) {
    part->flap->moved = 0;
    part->flap->free = 1;
    part->flap->push = 0;
  }
  if (part->detach) part->detach->energy = 0;
}

// Every coordinate of every vertex one step towards its loaded place.
// Returns 1 when nothing moved (the model is whole).
int RepairModelStep(qv_model* model, tRepair_context* context) {
  const tCrush_model* table = CrushVertexTable(model);
  // A model without a table has no loaded shape to return to, so it counts as whole and does not
  // hold up the repair.
  if (!table) return 1;
  CheckCrushModelSize(model, "Dog gone it, there's a lot of vertices on that model.");
  // Indexed by vertex below, hence the size check before it.
  qv_vector3 offsets[kMax_crush_model_vertices];
  float moved = 0;
  for (int v = 0; v < model->nvertices; ++v) {
    const qv_vector3 initial = InitialPosition(table->vertices[v]);
    qv_vector3& p = model->vertices[v].p;
    for (int k = 0; k < 3; ++k) {
      const float d = std::fabs(initial.v[k] - p.v[k]);
      float move = 0;
      if (d > 0) {
        *context->remaining += d;
        move = std::fmin(d, context->step);
        if (initial.v[k] < p.v[k]) move = -move;
        // The last move copies the loaded value instead of adding to it. With a step of 0.001, a
        // coordinate 0.0004 away lands exactly on its place; a rounding remainder would keep the
        // distance above 0 and the car would not become whole.
        p.v[k] = std::fabs(move) >= d ? initial.v[k] : p.v[k] + move;
      }
      offsets[v].v[k] = move;
      moved += std::fabs(move);
    }
  }
  // A step of 0 ms also ends here with dents left, which is why RepairCarStep looks at the
  // remaining distance before it calls the car pristine.
  if (moved == 0) return 1;
  DeferModelUpdate(model);
  AddModelVertexOffsetsToPipe(model, std::span<const qv_vector3>(offsets, model->nvertices));
  context->total += moved;
  return 0;
}

void RepairPartStep(qv_actor* actor, tRepair_context* context) {
  tCrush_data* part = CrushPartOf(actor);
  qv_model* model = CrushLevelModel(actor, 0);
  if (!part || !model) return;
  if (!RepairModelStep(model, context)) {
    // The second level moves along with the first, at most one level further. When both levels
    // share one model it is left out, or it would move twice in a step.
    for (int level = 1; level < context->car->lod_count && level < 2; ++level)
      if (qv_model* further = CrushLevelModel(actor, level); further && further != model)
        RepairModelStep(further, context);
    return;
  }
  // Smashables are repaired and the crush marks cleared only once the part's first level has
  // nothing left to move.
  RepairPartSmashLevels(context->car, part->smashables, part->smashable_count);
  ClearPartCrushMarks(part);
}

void RepairBodyStep(tCollision_object* body, tRepair_context* context) {
  if (!body->actor) return;
  OpenPipeGroup(ePipe_chunk_shape_offsets);
  ForEachActorUnder(body->actor, [&](qv_actor* actor) { RepairPartStep(actor, context); });
  EndPipeGroup();
  // The flap limits follow from a second walk, after all vertices of the body have moved.
  ForEachActorUnder(body->actor, UpdateFlapLimits);
}

// What a loose part's crushed models still lack of their loaded shape.
void MeasurePartCrush(qv_actor* actor, float* remaining) {
  ForEachActorUnder(actor, [&](qv_actor* a) {
    const tCrush_data* part = CrushPartOf(a);
    if (!part || !part->crushed) return;
    for (int level = 0; level < 2; ++level) {
      const qv_model* model = CrushLevelModel(a, level);
      const tCrush_model* table = CrushVertexTable(model);
      // A model shared by both levels is counted once.
      if (!table || (level == 1 && model == CrushLevelModel(a, 0))) continue;
      for (int v = 0; v < model->nvertices; ++v) {
        const qv_vector3 initial = InitialPosition(table->vertices[v]);
        for (int k = 0; k < 3; ++k) *remaining += std::fabs(initial.v[k] - model->vertices[v].p.v[k]);
      }
    }
  });
}

// Whether both anchor vertices of a loose part are back where they were
// when it came loose.
bool IsPartAnchorRestored(const tLoose_part& part) {
  const qv_model* model = CrushLevelModel(part.parent, 0);
  const tDetach_data* detach = part.detach;
  // The stored vertex numbers are checked against the parent's present model before they index it.
  if (!model || !detach || detach->body_vertex_1 >= model->nvertices || detach->body_vertex_2 >= model->nvertices)
    return false;
  auto near = [&](uint16_t vertex, const float* stored) {
    const qv_vector3& p = model->vertices[vertex].p;
    float d2 = 0;
    for (int k = 0; k < 3; ++k) d2 += (p.v[k] - stored[k]) * (p.v[k] - stored[k]);
    // Compares squares to save the root; exactly 0.1 m away is still too far.
    return d2 < kAnchor_distance_squared;
  };
  return near(detach->body_vertex_1, detach->body_vertex_1_pos) &&
         near(detach->body_vertex_2, detach->body_vertex_2_pos);
}

void ReattachRestoredParts(tCar_spec* car) {
  tCar_crush* crush = car->crush_data;
  // In a network game (the host: clients never get here) everybody is told
  // instead, and the part comes back when the repair completes.
  const bool announce = gNet_mode != eNet_mode_none;
  const auto restore = [&](const tLoose_part& part, tCollision_object* body) {
    if (!IsPartAnchorRestored(part)) return;
    if (announce)
      NetSendCrushPartEvent(car, part.actor);
    else
      ReattachPart(car, part.parent, part.actor, body);
  };
  for (int i = 0; i < crush->detached_count; ++i) restore(crush->detached[i], nullptr);
  for (int i = 0; i < crush->jointed_count; ++i) restore(crush->jointed[i], crush->jointed[i].body);
  // Done after both loops, since closing gaps earlier would shift entries under the running index.
  CompactCrushPartLists(crush);
}

// Unlike ReattachRestoredParts, this does not ask whether the anchors are back, and it empties
// both lists at the end.
void ReattachAllParts(tCar_spec* car) {
  tCar_crush* crush = car->crush_data;
  for (int i = 0; i < crush->detached_count; ++i)
    ReattachPart(car, crush->detached[i].parent, crush->detached[i].actor, nullptr);
  for (int i = 0; i < crush->jointed_count; ++i)
    ReattachPart(car, crush->jointed[i].parent, crush->jointed[i].actor, crush->jointed[i].body);
  crush->detached_count = 0;
  crush->jointed_count = 0;
}

// Every sample's target at its loaded place.
void RestoreCrushSamples(tCar_crush* crush) {
  for (int i = 0; i < crush->shape_count; ++i) {
    tCrush_shape& shape = crush->shapes[i];
    // Only the targets change here; both callers run ApplyCrushedShapes afterwards to bring the
    // collision shapes up to date.
    for (int s = 0; s < shape.point_count; ++s) shape.samples[s].target = shape.samples[s].initial;
  }
  crush->changed = 3;
}

// Uses the same step as the vertices, so collision shape and visible dents recover at one pace. A
// target 0.0025 away with a step of 0.001 goes to 0.0015, then 0.0005, then exactly onto its
// initial place.
void MoveSamplesTowardsInitial(tCar_crush* crush, float step) {
  for (int i = 0; i < crush->shape_count; ++i) {
    tCrush_shape& shape = crush->shapes[i];
    for (int s = 0; s < shape.point_count; ++s) {
      tCrush_sample& sample = shape.samples[s];
      for (int k = 0; k < 3; ++k) {
        const float d = sample.initial.v[k] - sample.target.v[k];
        sample.target.v[k] = std::fabs(d) <= step ? sample.initial.v[k] : sample.target.v[k] + std::copysign(step, d);
      }
    }
  }
  crush->changed = 3;
}

}  // namespace

void CrushCarRandomly(tCar_spec* car, float amount) {
  const tCollision_object* body = car->collision_object;
  if (!body) return;
  // A copy, so widening it leaves the body's own bounds alone.
  qv_bounds3 box = body->local_bounds;
  for (int k = 0; k < 3; ++k) {
    box.min.v[k] -= kBox_margin;
    box.max.v[k] += kBox_margin;
  }
  for (int i = 0; i < kRandom_impacts; ++i) {
    const int face = RandomInt(0, 5);
    // Faces pair up by axis, the even one on the max side: face 3 gives axis 1, with p1 on the min
    // side and p2 on the max side.
    const int axis = face / 2;
    qv_vector3 p1, p2;
    p1.v[axis] = face % 2 == 0 ? box.max.v[axis] : box.min.v[axis];
    p2.v[axis] = face % 2 == 0 ? box.min.v[axis] : box.max.v[axis];
    // The other two coordinates are drawn separately for each end, so the impact usually runs at a
    // slant through the box.
    for (int other : {(axis + 1) % 3, (axis + 2) % 3}) {
      p1.v[other] = ScalarRandomFloat(box.min.v[other], box.max.v[other]);
      p2.v[other] = ScalarRandomFloat(box.min.v[other], box.max.v[other]);
    }
    tCrush_impact impact{};
    impact.count = 1;
    impact.points[0] = p1;
    impact.centre = p1;
    impact.amount = amount;
    qv_vector3 d;
    QvVector3Sub(&d, &p2, &p1);
    QvVector3Normalise(&impact.direction, &d);
    impact.seed = static_cast<int32_t>(ZoltGetWorld()->clock);
    // From the model actor, not the root: the models dent, the samples stay.
    if (car->crush_data && !car->crush_data->split && car->car_model_actor)
      ApplyCrushImpact(car, car->car_model_actor, &impact);
  }
}

float RepairCarStep(tCar_spec* car, uint32_t period, float* remaining) {
  float left = 0;
  if (!remaining) remaining = &left;
  *remaining = 0;
  tCar_crush* crush = car->crush_data;
  // A car that can't be repaired gives 0 moved and 0 remaining, just like a finished one, and its
  // repair_total does not advance.
  if (car->pristine || car->driver < kDriver_net_player || !crush || crush->split) return 0;
  float result;
  // While the car is twisted no dent moves and no part goes back on; the dents wait for a later
  // step.
  if (crush->twisted) {
    result = UntwistCarStep(car, period, remaining);
  } else {
    // Judges the anchors as the previous step left them. A client does not decide this itself.
    if (gNet_mode != eNet_mode_client) ReattachRestoredParts(car);
    tRepair_context context = {car, static_cast<float>(period) * kRepair_rate, remaining, 0};
    ForEachCarBody(car, [&](tCollision_object* body) { RepairBodyStep(body, &context); });
    MoveSamplesTowardsInitial(crush, context.step);
    // Detached parts are measured separately because the walk over the car's bodies repairs only
    // what hangs in that tree.
    for (int i = 0; i < crush->detached_count; ++i) MeasurePartCrush(crush->detached[i].actor, remaining);
    result = context.total;
    // Nothing left to move on the car itself: the remaining state is restored outright. This also
    // puts back parts that are still dented, which later steps can then reach and repair.
    if (context.total == 0) {
      ResetCarSmashLevels(car);
      RestoreCrushSamples(crush);
      ReattachAllParts(car);
      ClearFlapRequests();
      ClearLooseParts();
      if (*remaining != 0) {
        // Something is still dented (a part that was loose, or a step of 0 ms).
        result = kNot_yet_whole;
      } else {
        ForEachCarBody(car, [&](tCollision_object* body) { CloseBodyFlaps(body, car); });
        car->pristine = 1;
        // The period is added below as well, so a finishing step of 20 ms raises the total by
        // 100020.
        car->repair_total += kFull_restore;
        result = 0;
      }
    }
  }
  // Runs after untwisting and after dent repair alike, since both may have moved the samples.
  if (ApplyCrushedShapes(car) == 1) gHeadup_calls.new_queueable_text(4, 0, 1000, -4, GetMiscText(kShape_stuck_text));
  car->repair_total += static_cast<int32_t>(period);
  return result;
}

float RepairCarByID(uint16_t car_ID, uint32_t period, float* remaining) {
  // The high byte is the kind and the low byte the index: 0x0203 asks for kind 2, index 3. Any id
  // with a high byte of 0 means the player's car, whatever its low byte.
  tCar_spec* car = car_ID < 256 ? &gProgram_state.player_car : GetCarSpec(car_ID >> 8, car_ID & 0xFF);
  if (!car) {
    if (remaining) *remaining = 0;
    return 0;
  }
  return RepairCarStep(car, period, remaining);
}

void RestorePartModels(qv_actor* actor, tCar_spec* car) {
  tCrush_data* part = CrushPartOf(actor);
  if (!part) return;
  for (int level = 0; level < car->lod_count && level < 2; ++level) {
    qv_model* model = CrushLevelModel(actor, level);
    const tCrush_model* table = CrushVertexTable(model);
    // Skips only the model work; the smashables and crush marks below are still reset for a part
    // without a table.
    if (!table || (level == 1 && model == CrushLevelModel(actor, 0))) continue;
    CheckCrushModelSize(model, "Holy polygons Batman! There's a lot of vertices on that model.");
    qv_vector3 offsets[kMax_crush_model_vertices];
    for (int v = 0; v < model->nvertices; ++v) {
      const qv_vector3 initial = InitialPosition(table->vertices[v]);
      // The offset must be taken before the vertex is overwritten, as the replay records the
      // difference and not the new position.
      QvVector3Sub(&offsets[v], &initial, &model->vertices[v].p);
      model->vertices[v].p = initial;
    }
    AddModelVertexOffsetsToPipe(model, std::span<const qv_vector3>(offsets, model->nvertices));
    DeferModelUpdate(model);
  }
  ResetPartSmashLevels(car, part->smashables, part->smashable_count);
  ClearPartCrushMarks(part);
}

namespace {

// Every model of the car's body tree back to its first shape, in one replay
// group of vertex offsets.
void RestoreBodyModels(tCar_spec* car) {
  OpenPipeGroup(ePipe_chunk_shape_offsets);
  ForEachCarBody(car, [&](tCollision_object* body) {
    if (body->actor) ForEachActorUnder(body->actor, [&](qv_actor* actor) { RestorePartModels(actor, car); });
  });
  EndPipeGroup();
}

}  // namespace

void ResetCarCrush(tCar_spec* car) {
  tCar_crush* crush = car->crush_data;
  // A pristine car returns before repair_total grows, so repeated resets don't announce further
  // restores to the peers.
  if (car->pristine || !crush || crush->split) return;
  StopCarFlames(car);
  if (IsReplayBufferAllocated()) ClearCarScorching(car);
  car->repair_total += kFull_restore;
  for (tDamage_unit& unit : car->damage_units) {
    unit.level = 0;
    unit.level_at_step_start = 0;
    unit.level_at_last_effects = 0;
  }
  // Parts go back on before RestoreBodyModels, whose walk over the car's bodies would otherwise
  // miss the detached ones and leave them dented.
  ReattachAllParts(car);
  if (crush->twisted) {
    crush->twisted = 0;
    for (uint16_t& angle : crush->twist.angles) angle = 0;
    RestoreTwistedSamples(car);
    RestoreTwistedWheels(car);
    // The twist had shifted the centre of mass, so the saved one is put back along with samples
    // and wheels.
    if (car->collision_object) car->collision_object->centre_of_mass = crush->saved_centre;
  }
  RestoreBodyModels(car);
  RestoreCrushSamples(crush);
  ForEachCarBody(car, [&](tCollision_object* body) { CloseBodyFlaps(body, car); });
  // Comes after the samples have their loaded targets, so the collision shapes are rebuilt from
  // the restored state.
  ApplyCrushedShapes(car);
  car->pristine = 1;
}

void ResetPlayerCarCrush() { ResetCarCrush(&gProgram_state.player_car); }
