// The per-frame crush work, the packed impact and the rebuilding of crushed
// collision shapes.
#include "cars/crush/crush_processing.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "cars/car_animation.h"
#include "cars/crush/crush_impacts.h"
#include "cars/crush/flaps.h"
#include "cars/crush/impact_crush.h"
#include "cars/crush/jointed_parts.h"
#include "cars/crush/net_crush_items.h"
#include "cars/crush/twisting.h"
#include "cars/crush_data.h"
#include "cars/crush_settings.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_model.h"
#include "game/net/net_messages.h"
#include "game/net/net_player_list.h"
#include "game/records/car.h"
#include "game/records/net_mode.h"
#include "game/roster/non_car_list.h"
#include "game/roster/race_cars.h"
#include "physics/zolt/zolt.h"
#include "services/binary_io.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/random.h"
#include "services/vector_helpers.h"
#include "services/world_scale.h"

// Runs one frame of crush work, from queued hits to new collision shapes. A hit is crushed at once
// or, when strong enough and the draw agrees, marked by a negative amount for the twist step,
// which comes last and empties the queue. Between the two, dented cars swap in rebuilt shapes,
// flaps move and at most one part is loosened. The bits of a car's changed field steer the
// rebuild: 1 asks for it, 2 refills the working shapes from the samples and 4 first clamps the
// samples to the present hull.
uint32_t gNext_loose_time;
// Physics clock at the end of the latest SwingAllFlaps.
uint32_t gFlap_sample_time;

namespace {

constexpr float kPush_out_step = 0.05f / kWorld_scale;  // 0.05 m
constexpr float kSame_way_dot = 0.707107f;              // normals within 45 degrees
constexpr int kPush_out_tries = 10;
constexpr float kTwist_zone_fraction = 0.4f;

// Layout of a packed impact: the count in byte 0, four points of three 16-bit values from byte 2
// (4 x 6 = 24 bytes, up to 26), two bytes of amount, six of direction up to 34, and the seed from
// 36. The offsets stay the same whatever the count.
constexpr size_t kPacked_points_at = 2;
constexpr size_t kPacked_amount_at = 26;
constexpr size_t kPacked_direction_at = 28;
constexpr size_t kPacked_seed_at = 36;

tByte_writer WriterAt(tPacked_impact* packed, size_t at) {
  return WriterToMemory(std::span<uint8_t>(packed->bytes + at, kPacked_impact_size - at));
}

tByte_reader ReaderAt(const tPacked_impact* packed, size_t at) {
  return ReaderFromMemory(std::span<const uint8_t>(packed->bytes + at, kPacked_impact_size - at), "crush impact");
}

// An impact crushed now: in a network game it goes to the peers, and this
// machine crushes with exactly the quantised values they receive.
void CrushQueuedImpact(tCar_spec* car, tCrush_impact* impact) {
  if (gNet_mode == eNet_mode_host || gNet_mode == eNet_mode_client) {
    tPacked_impact packed;
    PackCrushImpact(impact, &packed);
    // When no item is handed out nothing is sent, but the impact is still quantised below.
    if (uint8_t* item = NetGetBroadcastContents(kNet_item_crush_impact, kNet_crush_impact_item_size))
      PackCrushImpactItem({item, kNet_crush_impact_item_size}, NetPlayerID(NetFindPlayerOfCar(car)), packed);
    UnpackCrushImpact(impact, &packed);
  }
  ApplyCrushImpact(car, car->car_master_actor, impact);
}

// Limits the setting to 0..100 and drops its fraction: 37.9 gives 37.
int TwistChancePercent() {
  const float chance = gCrush_settings.twist_chance;
  return chance > 0 ? static_cast<int>(std::min(chance, 100.0f)) : 0;
}

void ApplyQueuedImpacts() {
  for (tCar_impacts& entry : gCrush_impacts) {
    // Cars fill the queue from the front, so the first free entry ends it.
    if (!entry.car) break;
    const tCar_crush* crush = entry.car->crush_data;
    if (!crush) continue;
    for (int i = 0; i < entry.count; ++i) {
      tCrush_impact& impact = entry.impacts[i];
      // With a factor of 0.5 and a threshold of 4, an amount of 6 gives 3 and is crushed now,
      // while 10 gives 5 and goes to the draw. The minus sign is the mark TwistCandidates looks
      // for.
      if (crush->impact_factor * impact.amount <= gCrush_settings.twist_threshold)
        CrushQueuedImpact(entry.car, &impact);
      else if (PercentageChance(TwistChancePercent()))
        impact.amount = -impact.amount;
    }
  }
}

void ApplyFlapRequests() {
  for (int i = 0; i < gFlap_request_count; ++i) {
    const tFlap_request& request = gFlap_requests[i];
    const tCrush_data* part = CrushPartOf(request.actor);
    if (!part || !part->flap) continue;
    const bool open = request.open & 1;
    // The state is tested here because it may have changed since the request; asking for the state
    // the flap already has does nothing.
    if (!part->flap->open && open)
      OpenFlap(request.actor, request.car, request.spin);
    else if (part->flap->open && !open)
      CloseFlap(request.actor, request.car);
  }
  ClearFlapRequests();
}

void SwingAllFlaps() {
  for (int i = 0; i < gActive_car_count; ++i) SwingCarFlaps(gActive_car_list[i]);
  for (int i = 0; i < gActive_non_car_count; ++i) SwingCarFlaps(gActive_non_car_list[i]);
  gFlap_sample_time = ZoltGetWorld()->clock;
}

void LoosenOnePart() {
  if (gNet_mode == eNet_mode_client || gLoose_part_count == 0) return;
  const uint32_t now = GetGameTime();
  if (now <= gNext_loose_time) return;
  // Taken off before the checks below, so an entry they refuse is gone. The timer is not moved
  // then, and the next call may try another part.
  tLoose_entry entry = gLoose_parts[--gLoose_part_count];
  const tCar_crush* crush = entry.car ? entry.car->crush_data : nullptr;
  if (!crush || crush->split) return;
  if (crush->twisted && IsPartInTwistZone(entry.actor, crush->twist.pivot.v[2], crush->twist.blend_box[2])) return;
  if (gNet_mode == eNet_mode_host) {
    NetSendFlapPart(entry.car, entry.actor);
  } else {
    int undone = 0;
    MakePartFlap(entry.car, entry.actor, 0, &undone);
    // The entry goes back on top of the stack, but the interval still has to pass before it can be
    // taken again.
    if (undone && gLoose_part_count < kMax_loose_parts) gLoose_parts[gLoose_part_count++] = entry;
  }
  gNext_loose_time = now + kLoose_part_interval;
}

void TwistCandidates() {
  for (tCar_impacts& entry : gCrush_impacts) {
    if (!entry.car) break;
    const tCar_crush* crush = entry.car->crush_data;
    if (!crush || crush->split || crush->twisted) continue;
    for (int i = 0; i < entry.count; ++i) {
      tCrush_impact& impact = entry.impacts[i];
      if (!(impact.amount < 0)) continue;
      impact.amount = -impact.amount;
      if (TwistCarFromImpact(entry.car, &impact)) break;
    }
  }
  // Clearing car alone frees an entry, because CrushFromCarImpact resets the count when it takes
  // one.
  for (tCar_impacts& entry : gCrush_impacts) entry.car = nullptr;
}

// Keeps every sample inside the hull its shape has now.
void ClampSamplesToHull(tCrush_shape& shape) {
  const tConvex_hull& hull = shape.shape->hull;
  for (int p = 0; p < shape.point_count; ++p) {
    qv_vector3& target = shape.samples[p].target;
    for (int k = 0; k < hull.face_count; ++k) {
      const qv_vector3 n{{hull.faces[k][0], hull.faces[k][1], hull.faces[k][2]}};
      // Face normals point inwards, so a negative w means outside, and with a unit normal the move
      // ends on the face. For n (0,1,0), offset 0.5 and a target at y -0.7, w is -0.2 and y
      // becomes -0.5.
      float w = QvVector3Dot(&n, &target) + hull.faces[k][3];
      if (w >= 0) continue;
      qv_vector3 move;
      QvVector3Scale(&move, &n, -w);
      QvVector3Accumulate(&target, &move);
    }
  }
}

// The samples quantised as the car-state messages carry them, into the working shape.
void RebuildWorkShape(tCrush_shape& shape) {
  tConvex_hull& hull = shape.work_shape->hull;
  hull.point_count = shape.point_count;
  for (int p = 0; p < shape.point_count; ++p) {
    // A reference, so the sample itself takes the quantised value and stays equal to the hull
    // point.
    qv_vector3& target = shape.samples[p].target;
    tPacked_vector3 packed;
    PackVectorTo16Bit(&packed, &target, -kPacked_impact_range, kPacked_impact_range);
    UnpackVectorFrom16Bit(&target, &packed, -kPacked_impact_range, kPacked_impact_range);
    hull.points[p] = target;
  }
  ZoltPrepareShape(shape.work_shape);
}

void SetBodyShapes(tCar_spec* car, tCollision_shape* shapes) {
  car->collision_object->shapes = shapes;
  ZoltCalcBodyBounds(car->collision_object);
  car->lowest_point = GetCarLowestPoint(car);
}

// Moves the car out of what its grown shape overlaps; false when ten tries
// found no free place (the position is then put back).
bool PushCarOut(tCar_spec* car) {
  tCollision_object* body = car->collision_object;
  const qv_matrix34 start = body->matrix;
  qv_matrix34 m = start;
  qv_vector3 previous{};
  float step = kPush_out_step;
  for (int test = 0; test < kPush_out_tries; ++test) {
    qv_vector3 normal{};
    if (FindCarCollisionNormal(car, &normal) != 0) return true;
    // Normals that keep pointing the same way double the step (0.05, 0.1, 0.2 m and so on); a turn
    // of more than 45 degrees goes back to 0.05 m.
    step = test > 0 && QvVector3Dot(&normal, &previous) > kSame_way_dot ? step * 2 : kPush_out_step;
    previous = normal;
    for (int a = 0; a < 3; ++a) m.m[3][a] += normal.v[a] * step;
    ZoltSetBodyAndActorMatrix(body, &m);
  }
  ZoltSetBodyAndActorMatrix(body, &start);
  return false;
}

}  // namespace

void PackCrushImpact(const tCrush_impact* impact, tPacked_impact* packed) {
  *packed = {};
  const int count = std::clamp(impact->count, 0, kMax_impact_points);
  packed->bytes[0] = static_cast<uint8_t>(impact->count);
  tByte_writer w = WriterAt(packed, kPacked_points_at);
  for (int i = 0; i < count; ++i) WritePackedVector(&w, impact->points[i], kPacked_impact_range);
  w = WriterAt(packed, kPacked_amount_at);
  WriteU16(&w, PackFloatTo16Bit(impact->amount, 0, kPacked_impact_range));
  w = WriterAt(packed, kPacked_direction_at);
  WritePackedVector(&w, impact->direction, 1.0f);
  w = WriterAt(packed, kPacked_seed_at);
  WriteS32(&w, impact->seed);
}

// A count outside 1..4 returns 0 before impact is touched. The centre is not in the packet, so it
// is worked out from the quantised points.
int UnpackCrushImpact(tCrush_impact* impact, const tPacked_impact* packed) {
  const int count = packed->bytes[0];
  if (count < 1 || count > kMax_impact_points) return 0;
  impact->count = count;
  impact->centre = {};
  tByte_reader r = ReaderAt(packed, kPacked_points_at);
  for (int i = 0; i < count; ++i) {
    impact->points[i] = ReadPackedVector(&r, kPacked_impact_range);
    QvVector3Accumulate(&impact->centre, &impact->points[i]);
  }
  QvVector3Scale(&impact->centre, &impact->centre, 1.0f / float(count));
  r = ReaderAt(packed, kPacked_amount_at);
  impact->amount = UnpackFloatFrom16Bit(ReadU16(&r), 0, kPacked_impact_range);
  r = ReaderAt(packed, kPacked_direction_at);
  impact->direction = ReadPackedVector(&r, 1.0f);
  r = ReaderAt(packed, kPacked_seed_at);
  impact->seed = ReadS32(&r);
  return 1;
}

int ApplyCrushedShapes(tCar_spec* car) {
  tCar_crush* crush = car->crush_data;
  tCollision_object* body = car->collision_object;
  if (!crush || crush->shape_count == 0 || !body) return 0;
  tCollision_shape* chain = nullptr;
  tCollision_shape** link = &chain;
  for (int s = 0; s < crush->shape_count; ++s) {
    tCrush_shape& shape = crush->shapes[s];
    if (shape.excluded) continue;
    // Clamping comes first because the rebuild copies the targets it moves.
    if (crush->changed & 4) ClampSamplesToHull(shape);
    if (crush->changed & 2) RebuildWorkShape(shape);
    *link = shape.work_shape;
    link = &shape.work_shape->next;
  }
  *link = nullptr;
  if (!chain) return 0;
  tCollision_shape* old_shapes = body->shapes;
  SetBodyShapes(car, chain);
  // With bit 4 the samples were held to the old hull, so no free place is looked for.
  if (!(crush->changed & 4) && !PushCarOut(car)) {
    // The old chain is still intact, as only the working shapes were relinked. The changed bits
    // stay set, so ProcessCrush tries again on its next call.
    SetBodyShapes(car, old_shapes);
    return 1;
  }
  crush->changed = 0;
  for (int s = 0; s < crush->shape_count; ++s) {
    tCrush_shape& shape = crush->shapes[s];
    if (shape.excluded) continue;
    // After the swap the body's shapes are the ones in shape, and the retired ones become the
    // working shapes that the next rebuild may overwrite.
    std::swap(shape.shape, shape.work_shape);
    for (int p = 0; p < shape.point_count; ++p) shape.samples[p].current = shape.samples[p].target;
  }
  crush->state_changed = 1;
  ZoltSetTreeAsleep(body, 0);
  return 0;
}

// The dividing line lies 40% of the way from far_z to pivot_z, and a part is in the zone when some
// of it reaches past the line on the pivot side. For pivot_z 0 and far_z 2 the line is at 1.2: a
// part from 1.0 to 1.5 gives 1, one from 1.3 to 1.8 gives 0. A part without a model counts as
// inside.
int IsPartInTwistZone(qv_actor* actor, float pivot_z, float far_z) {
  const qv_model* model = Level0ModelOf(actor);
  if (!model && actor) model = actor->model;
  if (!model) return 1;
  const float e = (pivot_z - far_z) * kTwist_zone_fraction;
  const float z0 = far_z + e;
  return e >= 0 ? model->bounds.max.v[2] > z0 : model->bounds.min.v[2] < z0;
}

void ProcessCrush() {
  ApplyQueuedImpacts();
  for (int i = 0; i < gActive_car_count; ++i) {
    tCar_spec* car = gActive_car_list[i];
    if (car->crush_data && (car->crush_data->changed & 1)) ApplyCrushedShapes(car);
  }
  ApplyFlapRequests();
  SwingAllFlaps();
  LoosenOnePart();
  ProcessJointedParts();
  TwistCandidates();
}
