// The bone library's running side: character instances and their actor sets,
// starting, queueing and blending moves, stepping them over time, posing each
// bone from a frame's angle bytes (every bone pinned to its parent's anchor),
// turning and placing the figure, model selection, scaling and iteration.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "ai/quilm/quilm.h"
#include "ai/quilm/quilm_local.h"
#include "engine/core/qv_core.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "physics/zolt/zolt.h"
#include "services/fatal_errors.h"
#include "services/memory_classes.h"

using namespace quilm;

namespace {

bool Active(const tQuilm_char_instance* inst) { return inst->physics_mode & kQuilm_physics_active; }
// Both bits must be set, so the masked value is compared with the pair; a plain test of the mask
// would also be true when just one of them is.
bool ActiveBoned(const tQuilm_char_instance* inst) {
  return (inst->physics_mode & (kQuilm_physics_active | kQuilm_passive_boned)) ==
         (kQuilm_physics_active | kQuilm_passive_boned);
}

// Null means that no move is playing, and callers test for that instead of looking at current_move
// themselves.
const tQuilm_move* CurrentMove(const tQuilm_char_instance* inst) {
  return inst->current_move >= 0 ? FormOf(inst)->moves[inst->current_move].move : nullptr;
}

qv_vector3 Translation(const qv_matrix34& m) { return {{m.m[3][0], m.m[3][1], m.m[3][2]}}; }
void SetTranslation(qv_matrix34* m, const qv_vector3& t) {
  for (int k = 0; k < 3; ++k) m->m[3][k] = t.v[k];
}
// With the translation row zeroed, products and inverses of the result deal with orientation alone
// and carry no position along.
qv_matrix34 RotationOnly(const qv_matrix34& m) {
  qv_matrix34 r = m;
  SetTranslation(&r, {});
  return r;
}

// The rotation taking unit a onto unit b about their turning axis (none when
// they agree, half a turn when opposed).
qv_matrix34 RotationBetween(const qv_vector3& a, const qv_vector3& b) {
  qv_vector3 cross, turn, axis;
  QvVector3Cross(&cross, &a, &b);
  QuilmTurnAxis(&turn, &a, &b);
  QvVector3Normalise(&axis, &turn);
  qv_matrix34 m;
  QvMatrix34Identity(&m);
  // The arctangent of cross length over dot covers the whole range from none to half a turn:
  // perpendicular units give atan2(1, 0), a quarter turn. Opposed ones give atan2(0, -1), half a
  // turn, but their cross product has no direction, so the axis comes from QuilmTurnAxis.
  QvMatrix34Rotate(&m, QvRadiansToAngle(std::atan2(QvVector3Length(&cross), QvVector3Dot(&a, &b))), &axis);
  return m;
}

qv_vector3 Normalised(const qv_vector3& v) {
  qv_vector3 n;
  QvVector3Normalise(&n, &v);
  return n;
}

// v without its part along unit n, normalised.
qv_vector3 Projected(const qv_vector3& v, const qv_vector3& n) {
  qv_vector3 p;
  QvVector3Scale(&p, &n, QvVector3Dot(&v, &n));
  QvVector3Sub(&p, &v, &p);
  return Normalised(p);
}

// A personality's moves run parallel to its form's, so the one position indexes both.
const tQuilm_person_move* MoveSettings(const tQuilm_char_instance* inst) {
  return inst->current_move >= 0 ? &inst->personality->moves[inst->current_move] : nullptr;
}

// Poses child bone i from its three angle bytes: its own rotation and the
// pose orientation, its anchor pinned to the parent's.
void PoseChild(tQuilm_char_instance* inst, int bone, const uint8_t* bytes) {
  const tQuilm_form* form = FormOf(inst);
  // The hook is given a copy it may change, because bytes can point straight into a move's frame,
  // which every figure playing that move reads.
  uint8_t angles[3] = {bytes[0], bytes[1], bytes[2]};
  if (gLibrary.hooks.twitch) gLibrary.hooks.twitch(inst, bone, angles);
  const tQuilm_person_part& part = inst->personality->parts[bone];
  qv_matrix34 r, m;
  QuilmBoneRotation(&r, angles);
  // The anchor is turned by the bone's rotation and negated, so that the anchor point lands on the
  // origin. The pose orientation then turns bone and offset together, and adding the parent's
  // anchor point below brings the two anchors to the same place.
  qv_vector3 a;
  QvMatrix34ApplyVector(&a, &part.anchor, &r);
  QvVector3Negate(&a, &a);
  SetTranslation(&r, a);
  QvMatrix34Mul(&m, &r, &inst->pose_orientation);
  // The parent gives position but no rotation: the angle bytes are relative to the pose
  // orientation, not to the parent bone. Its matrix must already be up to date, so callers pose
  // the root first and then go through the bones in index order.
  const qv_matrix34* parent = QuilmGetBoneMatrix(inst, form->bones[bone].parent);
  qv_matrix34* out = QuilmGetBoneMatrix(inst, bone);
  // The parent is null for a bone that has none, and both are null for a child while the figure
  // holds no actor set.
  if (!parent || !out) return;
  qv_vector3 b;
  QvMatrix34ApplyPoint(&b, &part.parent_anchor, parent);
  for (int k = 0; k < 3; ++k) m.m[3][k] += b.v[k];
  *out = m;
}

// A set bit in bone_mask takes that bone out of posing, and its direct children with it. The test
// goes one level up and no further.
bool ChildSkipped(const tQuilm_char_instance* inst, int bone) {
  const int parent = FormOf(inst)->bones[bone].parent;
  return (inst->bone_mask >> bone & 1) || (parent >= 0 && (inst->bone_mask >> parent & 1));
}

// The root's rotation from a 3x3 (rows 0-2 of rotation), after the pose orientation.
void SetRootRotation(tQuilm_char_instance* inst, const qv_matrix34& rotation) {
  qv_matrix34* root = QuilmGetInstanceMatrix(inst);
  // The product written to the root below has an empty translation row, so the position is saved
  // here and put back afterwards.
  const qv_vector3 t = Translation(*root);
  qv_matrix34 m;
  const qv_matrix34 r = RotationOnly(rotation);
  QvMatrix34Mul(&m, &r, &inst->pose_orientation);
  *root = m;
  SetTranslation(root, t);
}

void MoveRoot(tQuilm_char_instance* inst, const qv_vector3& by) {
  qv_matrix34* root = QuilmGetInstanceMatrix(inst);
  for (int k = 0; k < 3; ++k) root->m[3][k] += by.v[k];
}

// A rate of zero is what marks a slot as free, so a running blend must never have one. The slots
// are shared by all instances.
tQuilm_blend* FreeBlendSlot() {
  for (tQuilm_blend& b : gLibrary.blends)
    if (b.rate == 0) return &b;
  return nullptr;
}

void ReleaseBlend(tQuilm_char_instance* inst) {
  // Clearing the record sets its rate to zero, which hands the slot back to FreeBlendSlot.
  if (inst->blend) *inst->blend = {};
  inst->blend = nullptr;
}

uint8_t EulerByte(qv_angle a) { return static_cast<uint8_t>(a >> 8); }

// Frames hold the root as a matrix but the other bones as angle bytes. Turning the root into bytes
// lets it be blended in the same way, and the Euler order has to be the one QuilmBoneRotation
// rebuilds from: X, then Y, then Z.
void RootBytes(const qv_matrix34& root, uint8_t out[3]) {
  qv_euler e{0, 0, 0, QV_EULER_XYZ_S};
  const qv_matrix34 r = RotationOnly(root);
  QvMatrix34ToEuler(&e, &r);
  out[0] = EulerByte(e.a), out[1] = EulerByte(e.b), out[2] = EulerByte(e.c);
}

// One blend step of elapsed ms: 1 while it runs, 0 when it has ended.
int BlendStep(tQuilm_char_instance* inst, int32_t elapsed) {
  tQuilm_blend* b = inst->blend;
  b->t += b->rate * static_cast<float>(elapsed);
  if (b->t >= 1) {
    // The flag is read before the release, which wipes the record. The release in turn must come
    // before QuilmUpdatePose, which would otherwise find the blend still there and call straight
    // back into this function.
    const bool keep = b->keep_orientation;
    ReleaseBlend(inst);
    if (keep) QuilmRebasePose(inst);
    QuilmUpdatePose(inst, 0, 0);
    return 0;
  }
  const tQuilm_form* form = FormOf(inst);
  // A blend record has room for kQuilm_blend_bones bones; those past it keep their matrices until
  // the blend ends.
  const int bones = form->bone_count < kQuilm_blend_bones ? form->bone_count : kQuilm_blend_bones;
  // The sum is cut back to a byte so that angles wrap round the circle: start 250 with delta 12 at
  // t = 0.5 gives 256, which becomes 0.
  auto mix = [&](int bone, uint8_t out[3]) {
    for (int k = 0; k < 3; ++k)
      out[k] = static_cast<uint8_t>(b->bones[bone].start[k] + static_cast<int>(b->bones[bone].delta[k] * b->t));
  };
  // The root first: the children are placed from where it is now.
  if (!Active(inst) && !b->keep_orientation) {
    uint8_t angles[3];
    mix(0, angles);
    qv_matrix34 r;
    QuilmBoneRotation(&r, angles);
    SetRootRotation(inst, r);
    // The distance for this step comes from the old and new velocities weighted by t, so at t =
    // 0.25 three quarters of the old and one quarter of the new. With an elapsed time of 0 the
    // pose is renewed and the figure does not move.
    qv_vector3 v, turned;
    for (int k = 0; k < 3; ++k)
      v.v[k] = ((1 - b->t) * b->old_velocity.v[k] + b->t * b->new_velocity.v[k]) * static_cast<float>(elapsed);
    QvMatrix34ApplyVector(&turned, &v, &inst->travel_orientation);
    MoveRoot(inst, turned);
  }
  if (inst->actor_set >= 0)
    for (int bone = 1; bone < bones; ++bone) {
      if (form->bones[bone].parent < 0 || ChildSkipped(inst, bone)) continue;
      uint8_t angles[3];
      mix(bone, angles);
      PoseChild(inst, bone, angles);
    }
  return 1;
}

// The velocity a move's root has on average, per ms (0 for a stationary move or no period).
qv_vector3 RootVelocity(const tQuilm_move* move, const qv_vector3& direction, int period) {
  // The direction is taken as the way covered over the whole move: a length of 30 over 15 frames
  // of 40 ms is 30 / 600 = 0.05 per ms. The test for a zero period also keeps the division from
  // being by zero.
  if (!move || period == 0 || move->stationary) return {};
  qv_vector3 v;
  QvVector3InvScale(&v, &direction, static_cast<float>(move->frame_count) * static_cast<float>(period));
  return v;
}

void StartBlend(tQuilm_char_instance* inst, const tQuilm_move* old_move, int old_frame, int old_period, int32_t blend) {
  tQuilm_blend* b = FreeBlendSlot();
  if (!b) return;  // no slot: the move starts at once
  const tQuilm_form* form = FormOf(inst);
  const tQuilm_move* now = CurrentMove(inst);
  // The blend starts from the old move's stored frame, not from the matrices the bones have now.
  // An index past the end falls back to frame 0.
  const tQuilm_frame& from = old_move->frames[old_frame < old_move->frame_count ? old_frame : 0];
  const tQuilm_frame& to = now->frames[0];
  *b = {};
  b->old_facing = old_move->facing;
  b->old_velocity = RootVelocity(old_move, old_move->facing, old_period);
  b->new_velocity = RootVelocity(now, now->travel, inst->frame_period);
  uint8_t start[3], end[3];
  RootBytes(from.root, start);
  RootBytes(to.root, end);
  for (int k = 0; k < 3; ++k) {
    b->bones[0].start[k] = start[k];
    // Taking the difference as a signed byte gives the shorter way round the circle: from 250 to
    // 10 is -240, which wraps to +16.
    b->bones[0].delta[k] = static_cast<int8_t>(static_cast<uint8_t>(end[k] - start[k]));
  }
  const int bones = form->bone_count < kQuilm_blend_bones ? form->bone_count : kQuilm_blend_bones;
  // The total turning of the child bones sets how long the blend lasts. The root is not counted,
  // so two moves that differ in nothing but the root have no blend.
  int sum = 0;
  for (int bone = 1; bone < bones; ++bone)
    for (int k = 0; k < 3; ++k) {
      const uint8_t s = from.angles[3 * bone + k];
      const int8_t d = static_cast<int8_t>(static_cast<uint8_t>(to.angles[3 * bone + k] - s));
      b->bones[bone].start[k] = s;
      b->bones[bone].delta[k] = d;
      sum += d < 0 ? -d : d;
    }
  // In the blend argument the restart bit means keeping the orientation, and the remaining bits
  // are the duration scale in 64ths.
  b->keep_orientation = (blend & kQuilm_force_restart) != 0;
  const float scale = static_cast<float>(blend & ~kQuilm_force_restart) / 64.0f;
  // The blend lasts mean * scale ms. With blend 640 the scale is 10, so a mean turn of 20 angle
  // steps takes 200 ms and the rate is 1/200.
  const float mean = static_cast<float>(sum) / static_cast<float>(form->bone_count * 3);
  if (sum == 0 || !(mean * scale > 0)) {
    b->rate = 1;  // nothing to blend: ends on its first step
    b->t = 1;
  } else {
    b->rate = 1.0f / (mean * scale);
  }
  inst->blend = b;
}

// A frame period in the instance's 16 bits, held at their ends rather than
// wrapped round (a long period would turn short, or run backwards).
int16_t ClampPeriod(long period) { return static_cast<int16_t>(std::clamp<long>(period, INT16_MIN, INT16_MAX)); }

constexpr qv_scalar kQuilm_no_ground = -100;

// The height of the ground under point, or false when there is none (the
// game's query answers -FLT_MAX, and anything below -100 is no ground).
bool GroundUnder(const qv_vector3& point, qv_scalar* height) {
  *height = GroundHeightUnder(point);
  return *height > kQuilm_no_ground;
}

// A figure over no ground keeps its height: placed at the query's -FLT_MAX
// it would leave the float range's end, where every distance to it overflows.
void PlaceOnGround(tQuilm_char_instance* inst) {
  // Nothing happens without a current move, or when that move's placement is not by the ground.
  // Otherwise the root goes to the ground's height plus the clearance: ground at 2.0 and clearance
  // 0.9 put it at 2.9.
  const tQuilm_person_move* settings = MoveSettings(inst);
  if (!settings || settings->placement != kQuilm_placement_ground) return;
  qv_matrix34* root = QuilmGetInstanceMatrix(inst);
  if (qv_scalar ground; GroundUnder(Translation(*root), &ground)) root->m[3][1] = ground + settings->clearance;
}

}  // namespace

// ---------------------------------------------------------------- instances
tQuilm_char_instance* QuilmNewInstance(const char* personality, const qv_matrix34* matrix) {
  tQuilm_char_instance* inst = AllocateArray<tQuilm_char_instance>(1, kQuilm_mem_type_char_instance);
  inst->personality = QuilmFindPersonality(personality);
  inst->root = *matrix;
  // In each of these -1 stands for none; 0 would be a real set or move.
  inst->actor_set = inst->physics_set = inst->limb_set = inst->current_move = inst->queued_move = -1;
  // Both orientations are multiplied into every pose and displacement, so they have to start as
  // identities.
  QvMatrix34Identity(&inst->travel_orientation);
  QvMatrix34Identity(&inst->pose_orientation);
  inst->up = {{0, 1, 0}};
  return inst;
}

void QuilmFreeInstance(tQuilm_char_instance* inst) {
  // Null is accepted. An actor set still held is not given back here and would stay marked as
  // taken, so QuilmReleaseActorSet has to be called first.
  if (!inst) return;
  // Its blend slot too: one held by a freed record would never be free again.
  ReleaseBlend(inst);
  QvMemFree(inst);
}

qv_matrix34* QuilmGetInstanceMatrix(tQuilm_char_instance* inst) { return QuilmGetBoneMatrix(inst, 0); }

// Where a bone's matrix lives depends on the instance's state: the root is in the instance itself
// while no actor set is held, and with a set the bones are in override_matrices if present, else
// in the actors. A pointer from here should therefore not be kept across taking or releasing a
// set. Null means no such bone, or a child bone without a set.
qv_matrix34* QuilmGetBoneMatrix(tQuilm_char_instance* inst, int bone) {
  const tQuilm_form* form = FormOf(inst);
  if (bone < 0 || bone >= form->bone_count) return nullptr;
  if (inst->actor_set < 0) return bone == 0 ? &inst->root : nullptr;
  if (inst->override_matrices) return &inst->override_matrices[bone];
  return &form->actor_sets[inst->actor_set].actors[bone]->t.t.mat;
}

qv_actor* QuilmGetInstanceActor(tQuilm_char_instance* inst) {
  return inst->actor_set >= 0 ? FormOf(inst)->actor_sets[inst->actor_set].actors[0] : nullptr;
}

// Returns 0 when taken, 1 for a set number out of range and 2 when the instance already holds one.
// Whether the set is in use is not checked here; QuilmTakeFreeActorSet looks for a free one.
int QuilmTakeActorSet(tQuilm_char_instance* inst, int set) {
  if (inst->actor_set >= 0) return 2;
  const tQuilm_form* form = FormOf(inst);
  if (set < 0 || set >= form->actor_set_count) return 1;
  tQuilm_actor_set& s = form->actor_sets[set];
  if (!ReplayShown()) s.in_use = 1;
  inst->actor_set = static_cast<int8_t>(set);
  qv_actor** actors = s.actors;
  actors[0]->t.type = QV_TRANSFORM_MATRIX34;
  // The root matrix moves from the instance to the actor first, since the children posed at the
  // end are pinned from it.
  actors[0]->t.t.mat = inst->root;
  // QuilmUpdatePose passes over masked bones, so they get their matrices from the pose stored at
  // the last release. When none was stored they are noted in restore_mask as awaiting one.
  if (inst->bone_mask) {
    if (inst->stored_pose) {
      for (int b = 0; b < form->bone_count; ++b)
        if (inst->bone_mask >> b & 1) actors[b]->t.t.mat = inst->stored_pose[b];
      inst->stored_pose[0].m[0][0] = 0;  // the buffer is free again
      inst->stored_pose = nullptr;
      inst->restore_mask = 0;
    } else {
      inst->restore_mask |= inst->bone_mask;
    }
  }
  for (int b = 0; b < form->bone_count; ++b) {
    qv_actor* a = actors[b];
    a->t.type = QV_TRANSFORM_MATRIX34;
    a->type_data = inst;
    a->render_style = 0;
    const tQuilm_part_model& slot = inst->personality->parts[b].models[0];
    // A nonzero model selector picks the copy instead of the model. When the chosen one is null
    // the actor keeps what it has.
    qv_model* model = inst->model_selector ? slot.copy : slot.model;
    if (model) {
      a->model = model;
      a->type = QV_ACTOR_MODEL;
    }
    // A masked bone still waiting for its matrix is not handed to the attach hook, as it has no
    // valid place yet.
    const bool awaiting = (inst->bone_mask >> b & 1) && (inst->restore_mask >> b & 1);
    if (!awaiting && gLibrary.hooks.attach_bone_actor) gLibrary.hooks.attach_bone_actor(inst, b, a);
  }
  QuilmUpdatePose(inst, 0, 0);
  return 0;
}

// Takes the first set not in use. Returns 1 when all are taken and 2 when the instance already has
// one.
int QuilmTakeFreeActorSet(tQuilm_char_instance* inst) {
  if (inst->actor_set >= 0) return 2;
  const tQuilm_form* form = FormOf(inst);
  for (int s = 0; s < form->actor_set_count; ++s)
    if (!form->actor_sets[s].in_use) return QuilmTakeActorSet(inst, s);
  return 1;
}

int QuilmReleaseActorSet(tQuilm_char_instance* inst) {
  if (inst->actor_set < 0) return 11;
  // Physics is left while actor_set still names the set, before anything of the set is given up.
  if (!ReplayShown() && inst->physics_mode) QuilmLeavePhysics(inst);
  const tQuilm_form* form = FormOf(inst);
  tQuilm_actor_set& s = form->actor_sets[inst->actor_set];
  // The replay hands sets round without marking them taken, so it leaves
  // them marked as the race had them too: a set it gave back, held again by
  // the replay's end, was taken after it by a second figure, and the two
  // moved as one.
  if (!ReplayShown()) s.in_use = 0;
  // The position survives in the instance, where QuilmGetBoneMatrix looks for the root once no set
  // is held.
  inst->root = s.actors[0]->t.t.mat;
  // Masked bones cannot be posed again from a move, so their matrices are put in the first free
  // buffer, one whose first element is 0. If every buffer is taken, stored_pose stays null and the
  // next QuilmTakeActorSet marks those bones as awaiting.
  if (inst->bone_mask && !inst->stored_pose)
    for (int k = 0; k < form->stored_count; ++k)
      if (form->stored[k][0].m[0][0] == 0) {
        inst->stored_pose = form->stored[k];
        for (int b = 0; b < form->bone_count; ++b)
          if (inst->bone_mask >> b & 1) inst->stored_pose[b] = s.actors[b]->t.t.mat;
        inst->stored_pose[0].m[0][0] = 1;  // taken (bone 0 is never detached)
        break;
      }
  for (int b = 0; b < form->bone_count; ++b)
    if (s.actors[b]->parent) QvActorRemove(s.actors[b]);
  inst->actor_set = -1;
  return 0;
}

// ---------------------------------------------------------------- moves
void QuilmBoneRotation(qv_matrix34* out, const uint8_t angles[3]) {
  // The result turns about X by the first angle, then Y by the second, then Z by the third, for
  // row vectors. A byte indexes the tables directly, so no angle can fall outside them, and the
  // translation row is zero.
  const float sa = gLibrary.sine[angles[0]], ca = gLibrary.cosine[angles[0]];
  const float sb = gLibrary.sine[angles[1]], cb = gLibrary.cosine[angles[1]];
  const float sc = gLibrary.sine[angles[2]], cc = gLibrary.cosine[angles[2]];
  *out = {{{cb * cc, cb * sc, -sb},
           {sa * sb * cc - ca * sc, sa * sb * sc + ca * cc, sa * cb},
           {ca * sb * cc + sa * sc, ca * sb * sc - sa * cc, ca * cb},
           {0, 0, 0}}};
}

int QuilmStartMove(tQuilm_char_instance* inst, int32_t identifier, int speed, int32_t blend, int notify, uint32_t now) {
  // An identifier of -1 has every bit set, the restart bit too, so it has to be ruled out before
  // the flag is read. It means no new move, just a new speed for the one playing.
  const bool force = identifier != -1 && (identifier & kQuilm_force_restart);
  if (identifier != -1) identifier &= ~kQuilm_force_restart;
  const tQuilm_form* form = FormOf(inst);
  const int previous = inst->current_move;
  const int previous_frame = inst->current_frame;
  const int previous_period = inst->frame_period;
  int position = previous;
  if (identifier == -1) {
    if (previous < 0) return 1;
  } else {
    position = -1;
    // The search does not stop at a match, so of moves with the same identifier the last one is
    // used.
    for (int i = 0; i < form->move_count; ++i)
      if (form->moves[i].id == identifier) position = i;
    if (position < 0) return 2;
  }
  // A negative blend queues the move for the end of the current one. Zero starts it at once and a
  // positive value starts it with a blend.
  const bool queue = blend < 0;
  if (identifier != -1) {
    if (queue) {
      inst->queued_move = static_cast<int8_t>(position);
      inst->play_bits = static_cast<uint8_t>((inst->play_bits & ~kQuilm_play_queued_notify) |
                                             (notify ? kQuilm_play_queued_notify : 0));
    } else {
      inst->current_move = static_cast<int8_t>(position);
      inst->play_bits = static_cast<uint8_t>((inst->play_bits & ~kQuilm_play_notify_at_end) |
                                             (notify ? kQuilm_play_notify_at_end : 0));
      inst->queued_move = -1;
    }
  }
  const tQuilm_move* move = form->moves[position].move;
  // A speed of 0 or more is the frame period itself. A negative one is a multiple of the move's
  // own period: -2 with a period of 40 gives 80.
  const int16_t period =
      ClampPeriod(speed >= 0 ? speed : static_cast<long>(move->frame_period) * -static_cast<long>(speed));
  (queue ? inst->queued_period : inst->frame_period) = period;
  // 1 is returned when no move was restarted: the same move goes on without being forced, just the
  // speed changed, or the move was queued. 0 means started, and 2 above means the identifier is
  // unknown.
  if ((position == previous && !force) || identifier == -1 || queue) return 1;

  inst->current_frame = 0;
  inst->frame_fraction = 0;
  // Zero marks a move not stepped yet: without a blend, and with a nonzero period, the first
  // QuilmAdvance just poses frame 0 and notes the time.
  inst->last_step_time = 0;
  inst->queued_move = -1;
  ReleaseBlend(inst);
  // StartBlend reads the new move and period from the instance, so it runs after both are set,
  // with the old ones saved at the top. The instance's former blend is released first, which also
  // frees a slot for this one.
  if (blend > 0 && previous >= 0 && now != 0)
    StartBlend(inst, form->moves[previous].move, previous_frame, previous_period, blend);
  // The figure keeps the way it is turned now: the pose orientation is worked out afresh for the
  // new frame and just the children are posed. It is not placed on the ground in this case.
  if (gLibrary.keep_orientation) {
    QuilmRebasePose(inst);
    QuilmUpdatePose(inst, 3, 0);
    return 0;
  }
  // Placing comes before posing, because the children are pinned to wherever the root is.
  PlaceOnGround(inst);
  QuilmUpdatePose(inst, 0, 0);
  return 0;
}

// Mode 0 poses everything, 1 just the root, 2 just the root's position, and 3 just the children.
// With apply_displacement the frame's own movement is added to the root, so it must be asked for
// once per frame stepped.
void QuilmUpdatePose(tQuilm_char_instance* inst, int mode, int apply_displacement) {
  const tQuilm_move* move = CurrentMove(inst);
  // While physics drives the separate bones, their matrices are not overwritten; with
  // override_matrices the pose goes there instead.
  if (!move || (ActiveBoned(inst) && !inst->override_matrices)) return;
  inst->play_bits &= static_cast<uint8_t>(~kQuilm_play_posed);
  // During a blend the mode is ignored, and the blended pose is renewed with no time passing.
  if (inst->blend) {
    BlendStep(inst, 0);
    return;
  }
  const tQuilm_form* form = FormOf(inst);
  const tQuilm_frame& frame = move->frames[inst->current_frame < move->frame_count ? inst->current_frame : 0];
  for (int b = 0; b < form->bone_count; ++b) {
    if (form->bones[b].parent >= 0) {
      if (ChildSkipped(inst, b) || mode == 1 || mode == 2 || inst->actor_set < 0) continue;
      PoseChild(inst, b, &frame.angles[3 * b]);
      continue;
    }
    if (mode == 3 || Active(inst)) continue;
    qv_matrix34* root = QuilmGetInstanceMatrix(inst);
    const qv_vector3 t = Translation(*root);
    if (mode != 2) SetRootRotation(inst, frame.root);
    qv_vector3 at = t;
    // The translation in a frame's root is the step made on reaching that frame. It is scaled by
    // the stride and turned to the direction of travel; while the library is frozen the step is
    // left out and the figure plays on the spot.
    if (apply_displacement && !gLibrary.frozen) {
      const tQuilm_person_move* settings = MoveSettings(inst);
      qv_vector3 d = Translation(frame.root), turned;
      QvVector3Scale(&d, &d, settings ? settings->stride_scale : 1.0f);
      QvMatrix34ApplyVector(&turned, &d, &inst->travel_orientation);
      // In a replay running backwards the step is taken off instead of added.
      if (ReplayBackwards()) {
        QvVector3Sub(&at, &t, &turned);
      } else {
        QvVector3Add(&at, &t, &turned);
      }
    }
    SetTranslation(root, at);
  }
}

namespace {

// At the end of the current move: the client is told (when it asked to be)
// and may start a move itself; otherwise the queued move, if any, starts.
// True when a move was started either way.
bool QuilmStartQueuedMove(tQuilm_char_instance* inst, uint32_t now) {
  if (inst->play_bits & kQuilm_play_notify_at_end) {
    // The bit is cleared before the call, so that a move the client starts in the callback can set
    // it again for its own end.
    inst->play_bits &= static_cast<uint8_t>(~kQuilm_play_notify_at_end);
    if (gLibrary.callbacks.next_move && gLibrary.callbacks.next_move(inst)) return true;
  }
  if (inst->queued_move < 0) return false;
  const tQuilm_form_move& q = FormOf(inst)->moves[inst->queued_move];
  // The restart bit is needed because the queued move may be the one that has just ended, and
  // without it QuilmStartMove would leave that on its last frame.
  QuilmStartMove(inst, q.id | kQuilm_force_restart, inst->queued_period, 0, inst->play_bits & kQuilm_play_queued_notify,
                 now);
  return true;
}

}  // namespace

// Returns the number of frames stepped, negative when going backwards, or 1 while a blend is still
// running.
int QuilmAdvance(tQuilm_char_instance* inst, uint32_t now) {
  const tQuilm_move* move = CurrentMove(inst);
  if (!move || (ActiveBoned(inst) && !inst->override_matrices)) return 0;
  if (inst->blend) {
    const int result = BlendStep(inst, static_cast<int32_t>(now - inst->last_step_time));
    if (inst->blend) {
      inst->last_step_time = now;
      return result;
    }
    // The blend has just ended, so the time is set one period back: the code below then steps
    // exactly one frame into the new move.
    inst->last_step_time = now - inst->frame_period;
  }
  const qv_vector3 remembered = Translation(*QuilmGetInstanceMatrix(inst));
  int steps = 0;
  // A period of 0 holds the frame. The time is still kept current, so that a later period does not
  // try to catch up on the pause.
  if (inst->frame_period == 0) {
    inst->velocity = {};
    inst->last_step_time = now;
    return 0;
  }
  if (inst->last_step_time == 0) {
    QuilmUpdatePose(inst, 0, 0);
  } else {
    // The signed difference copes with the clock wrapping round and with time running backwards.
    // After a long gap at most 10 frames are made up in either direction.
    double frames = static_cast<double>(static_cast<int32_t>(now - inst->last_step_time)) / inst->frame_period;
    frames = frames < -10 ? -10 : (frames > 10 ? 10 : frames);
    // At frame 3 with fraction 0.25, 100 ms at a period of 40 gives 2.5 + 0.25 + 3 = 5.75: two
    // steps, and 0.75 carried to the next call. Rounding down keeps the fraction from 0 up to 1
    // backwards too: -1.5 frames give 1.75, so -2 steps and 0.75.
    const double x = frames + inst->frame_fraction + inst->current_frame;
    inst->frame_fraction = static_cast<float>(x - std::floor(x));
    steps = static_cast<int>(std::floor(x)) - inst->current_frame;
    const bool replay = ReplayShown();
    const bool hold = move->play_flags & kQuilm_move_hold_ends;
    for (int s = 1; s <= steps; ++s) {
      int frame = inst->current_frame + 1;
      if (frame >= move->frame_count) {
        // A replay neither calls the client nor starts the queued move at the end; it holds the
        // last frame or goes round to frame 0.
        if (replay) {
          if (hold) {
            inst->current_frame = static_cast<uint16_t>(move->frame_count - 1);
            steps = s - 1;
            break;
          }
          frame = 0;
        } else {
          inst->current_frame = static_cast<uint16_t>(move->frame_count - 1);
          // A move started here begins at its own frame 0, so the steps left over from the old one
          // are dropped.
          if (QuilmStartQueuedMove(inst, now)) {
            QuilmUpdatePose(inst, 0, 0);
            steps = s;
            break;
          }
          frame = 0;
        }
      }
      inst->current_frame = static_cast<uint16_t>(frame);
      // Each frame passed adds its displacement, so no distance is lost on a long step, but
      // rotation and children are worked out just for the last one.
      QuilmUpdatePose(inst, s == steps ? 0 : 2, 1);
    }
    for (int s = -1; s >= steps; --s) {
      // Going backwards the pose comes before the frame changes, because the step to undo belongs
      // to the frame being left.
      QuilmUpdatePose(inst, s == steps ? 0 : 2, 1);
      if (inst->current_frame == 0) {
        if (hold) {
          QuilmUpdatePose(inst, 3, 0);
          break;
        }
        inst->current_frame = static_cast<uint16_t>(move->frame_count - 1);
      } else {
        --inst->current_frame;
      }
    }
    // No frame was due, but a figure under active physics or in a replay is still posed again,
    // without displacement.
    if (steps == 0 && (Active(inst) || ReplayShown())) QuilmUpdatePose(inst, 0, 0);
  }
  inst->last_step_time = now;
  if (steps != 0) {
    const qv_vector3 at = Translation(*QuilmGetInstanceMatrix(inst));
    qv_vector3 d;
    QvVector3Sub(&d, &at, &remembered);
    // The period is in ms, so the factor 0.001 makes this a velocity per second: 0.2 moved in 2
    // steps of 50 ms is 0.2 / 0.1 = 2. Backwards, both distance and steps change sign and the
    // velocity stays that of the forward move.
    QvVector3InvScale(&d, &d, static_cast<float>(steps) * static_cast<float>(inst->frame_period) * 0.001f);
    inst->velocity = d;
  }
  return steps;
}

void QuilmRebasePose(tQuilm_char_instance* inst) {
  const tQuilm_move* move = CurrentMove(inst);
  if (!move) return;
  const qv_matrix34 frame =
      RotationOnly(move->frames[inst->current_frame < move->frame_count ? inst->current_frame : 0].root);
  qv_matrix34 inverse, po;
  // The root is the frame's rotation followed by the pose orientation, so the frame's inverse
  // times the present root gives the orientation that reproduces it. The length-preserving inverse
  // fits pure rotations, which is why translations are removed first.
  QvMatrix34LPInverse(&inverse, &frame);
  const qv_matrix34 root = RotationOnly(*QuilmGetInstanceMatrix(inst));
  QvMatrix34Mul(&po, &inverse, &root);
  inst->pose_orientation = po;
}

void QuilmCancelBlend(tQuilm_char_instance* inst) {
  if (!inst->blend) return;
  // As at the end of BlendStep, the flag has to be read before the release clears it.
  const bool keep = inst->blend->keep_orientation;
  ReleaseBlend(inst);
  if (keep) QuilmRebasePose(inst);
  QuilmUpdatePose(inst, 0, 0);
}

void QuilmSetInstanceDirection(tQuilm_char_instance* inst, const qv_vector3* direction, const qv_vector3* up) {
  const tQuilm_move* move = CurrentMove(inst);
  if (!move || (Active(inst) && !ReplayShown())) return;
  // A null direction applies the stored direction and up vector again, which is of use after the
  // move or the blend has changed the facing.
  if (direction) {
    inst->direction = Normalised(*direction);
    inst->up = up ? *up : qv_vector3{};  // none: upright
  }
  qv_matrix34* root = QuilmGetInstanceMatrix(inst);
  const qv_vector3 t = Translation(*root);
  qv_matrix34 inverse_po, f;
  // Taking the old pose orientation off the root leaves the frame's own rotation in f. The new
  // orientation is put after it at the end, so the figure turns without losing its pose.
  QvMatrix34LPInverse(&inverse_po, &inst->pose_orientation);
  const qv_matrix34 r = RotationOnly(*root);
  QvMatrix34Mul(&f, &r, &inverse_po);
  const qv_vector3 y{{0, 1, 0}};
  const qv_vector3 u = inst->up.v[0] == 0 && inst->up.v[1] == 0 && inst->up.v[2] == 0 ? y : Normalised(inst->up);
  const qv_vector3 d = Normalised(inst->direction);
  qv_vector3 forward = move->facing;
  // During a blend the facing lies between the old move's and the new one's by the same t as the
  // pose, so the figure does not swing round when the blend ends.
  if (inst->blend) {
    const tQuilm_blend* b = inst->blend;
    for (int k = 0; k < 3; ++k) forward.v[k] = b->t * move->facing.v[k] + (1 - b->t) * b->old_facing.v[k];
    forward = Normalised(forward);
  }
  // With the part along up removed from both, the turn between them is about up alone and cannot
  // tip the figure over.
  const qv_vector3 a = Projected(d, u), bvec = Projected(forward, u);
  const qv_matrix34 turn = RotationBetween(bvec, a);
  const qv_matrix34 tilt = RotationBetween(y, u);
  qv_matrix34 po, travel;
  QvMatrix34Mul(&po, &tilt, &turn);
  inst->pose_orientation = po;
  // The pose keeps to the flat heading, while travel is also turned onto the full direction, so a
  // figure can stand upright and still move up or down a slope.
  const qv_matrix34 onto = RotationBetween(a, d);
  QvMatrix34Mul(&travel, &po, &onto);
  inst->travel_orientation = travel;
  QvMatrix34Mul(root, &f, &po);
  SetTranslation(root, t);
  // Without a direction just the root is turned, and the children stay as they were until the next
  // pose.
  if (direction) QuilmUpdatePose(inst, 3, 0);
}

void QuilmPlaceInstance(tQuilm_char_instance* inst, const qv_vector3* point, int mode) {
  if (Active(inst) && !ReplayShown()) return;
  const tQuilm_move* move = CurrentMove(inst);
  const tQuilm_person_move* settings = MoveSettings(inst);
  // Mode 0 puts the root at the ground's height plus clearance, mode 1 at the point's height plus
  // clearance, and any other mode at the point itself.
  qv_vector3 target = *point;
  // Over no ground the point's own height stands, as in PlaceOnGround.
  if (qv_scalar ground; move && mode == 0 && GroundUnder(*point, &ground))
    target.v[1] = ground + (settings ? settings->clearance : 0);
  if (move && mode == 1) target.v[1] = point->v[1] + (settings ? settings->clearance : 0);
  // The point is where the move began, so what its frames have moved since is added back on the
  // axes kept in the frames. At frame 3, with 0.1 per frame and a stride of 1, that is 0.3.
  qv_vector3 offset{};
  if (move && !move->stationary)
    for (int f = 1; f <= inst->current_frame && f < move->frame_count; ++f)
      for (int k = 0; k < 3; ++k)
        if (move->kept_axes >> k & 1) offset.v[k] += move->frames[f].root.m[3][k];
  qv_matrix34* root = QuilmGetInstanceMatrix(inst);
  const float stride = settings ? settings->stride_scale : 1.0f;
  for (int k = 0; k < 3; ++k) root->m[3][k] = target.v[k] + offset.v[k] * stride;
  // A simple body that has a membership is given the new matrix as well, so that body and figure
  // stay together.
  if ((inst->physics_mode & kQuilm_passive_simple) && inst->physics_set >= 0 && !ReplayShown()) {
    tQuilm_body* body = FormOf(inst)->simple_sets[inst->physics_set].body;
    if (body->membership != kZolt_member_none) ZoltSetBodyAndActorMatrix(body, root);
  }
  QuilmUpdatePose(inst, 0, 0);
}

// ---------------------------------------------------------------- models
int QuilmSetBoneModelLevel(tQuilm_char_instance* inst, int bone, int level, int selector) {
  const tQuilm_form* form = FormOf(inst);
  if (level >= kQuilm_part_models || level < -1 || bone < 0 || bone >= form->bone_count || inst->actor_set < 0)
    return 0;
  qv_actor* actor = form->actor_sets[inst->actor_set].actors[bone];
  const tQuilm_person_part& part = inst->personality->parts[bone];
  // Level -1 keeps the level shown now, found by comparing the actor's model under the old
  // selector, so this has to run before the selector changes. If nothing matches, level 0 is used.
  if (level == -1) {
    level = 0;
    for (int k = 0; k < kQuilm_part_models; ++k)
      if (actor->model && (inst->model_selector ? part.models[k].copy : part.models[k].model) == actor->model)
        level = k;
  }
  inst->model_selector = static_cast<int8_t>(selector);
  qv_model* model = selector ? part.models[level].copy : part.models[level].model;
  if (!model) return 0;
  actor->model = model;
  return 1;
}

void QuilmSetAllBoneModelLevels(tQuilm_char_instance* inst, int level, int selector) {
  for (int b = 0; b < FormOf(inst)->bone_count; ++b) QuilmSetBoneModelLevel(inst, b, level, selector);
}

void QuilmSetBoneModel(tQuilm_char_instance* inst, int bone, qv_model* model, int selector) {
  const tQuilm_form* form = FormOf(inst);
  // The selector is stored even when the bone is invalid or no actor set is held, and it then
  // decides the models used when a set is taken.
  inst->model_selector = static_cast<int8_t>(selector);
  if (bone < 0 || bone >= form->bone_count || inst->actor_set < 0) return;
  form->actor_sets[inst->actor_set].actors[bone]->model = model;
}

qv_model* QuilmGetBoneModel(tQuilm_char_instance* inst, int bone) {
  const tQuilm_form* form = FormOf(inst);
  if (bone < 0 || bone >= form->bone_count || inst->actor_set < 0) return nullptr;
  return form->actor_sets[inst->actor_set].actors[bone]->model;
}

int QuilmGetModelSelector(tQuilm_char_instance* inst) { return inst->model_selector; }

int QuilmFindBone(tQuilm_char_instance* inst, const char* name) {
  const tQuilm_form* form = FormOf(inst);
  for (int b = 0; b < form->bone_count; ++b)
    if (strcmp(form->bones[b].name, name) == 0) return b;
  return -1;
}

// The move is a position in the form's list, not an identifier. One out of range is reported and
// gives 0.
qv_scalar GetClearance(tQuilm_char_instance* inst, int move) {
  if (move < 0 || move >= FormOf(inst)->move_count) {
    QvFailure("MoveNum out of range in GetClearance()");
    return 0;
  }
  return inst->personality->moves[move].clearance;
}

int QuilmGetCurrentMoveId(tQuilm_char_instance* inst) {
  // One is added so that 0 can mean no move: a move with identifier 0 is reported as 1.
  return inst->current_move >= 0 ? FormOf(inst)->moves[inst->current_move].id + 1 : 0;
}

// ---------------------------------------------------------------- scaling and iteration
void QuilmScaleModel(qv_model* model, qv_scalar sx, qv_scalar sy, qv_scalar sz) {
  if (!model || !model->vertices) return;
  for (int i = 0; i < model->nvertices; ++i) {
    model->vertices[i].p.v[0] *= sx;
    model->vertices[i].p.v[1] *= sy;
    model->vertices[i].p.v[2] *= sz;
  }
  // The vertices are changed in place, so everything that uses this model is scaled, and the
  // renderer has to be told that the positions changed.
  QvModelUpdate(model, QV_MODU_POSITIONS);
}

void QuilmScaleModelUniform(qv_model* model, qv_scalar s) { QuilmScaleModel(model, s, s, s); }

namespace {

// The factors permuted by an entry's scale codes (none: as they are).
qv_vector3 PermutedScale(const tQuilm_remap_bone* entry, const qv_vector3& s) {
  if (!entry) return s;
  qv_vector3 out = s;
  for (int k = 0; k < 3; ++k) {
    const int c = entry->scale[k];
    // Each code taken modulo 3 names the axis that gets the factor, with negative codes brought
    // into range first. Codes 1, 0, 2 turn the factors (2, 3, 4) into (3, 2, 4).
    out.v[((c % 3) + 3) % 3] = s.v[k];
  }
  for (int k = 0; k < 3; ++k)
    if (entry->scale[k] > 2) out.v[k] = -out.v[k];
  return out;
}

void ScaleVector(qv_vector3* v, const qv_vector3& s) {
  for (int k = 0; k < 3; ++k) v->v[k] *= s.v[k];
}

struct tAnchors {
  qv_vector3* own;     // in the bone's frame
  qv_vector3* parent;  // in its parent's frame
};

// Bone b's anchors scaled (anchors_of (k) gives bone k's, own none when it
// has none): its own by its codes, and the one in its parent's frame by the
// parent's codes when every bone is scaled; when b alone is, its children's
// anchors in its frame by its codes instead.
template <typename Anchors_of>
void ScaleAnchors(const tQuilm_form* form, int b, bool alone, const qv_vector3& s, Anchors_of anchors_of) {
  const qv_vector3 own = PermutedScale(form->bones[b].remap, s);
  const int parent = form->bones[b].parent;
  if (const tAnchors a = anchors_of(b); a.own) {
    ScaleVector(a.own, own);
    if (!alone && parent >= 0) ScaleVector(a.parent, PermutedScale(form->bones[parent].remap, s));
  }
  // This is for a lone bone only. When all are scaled, each child's call already scales the anchor
  // in its parent's frame, and doing it here too would scale it twice.
  if (alone)
    for (int c = 0; c < form->bone_count; ++c)
      if (const tAnchors a = anchors_of(c); a.own && form->bones[c].parent == b) ScaleVector(a.parent, own);
}

}  // namespace

void QuilmScaleAll(int bone, const qv_vector3* s, int also_physics) {
  for (tQuilm_personality* p : gLibrary.personalities) {
    if (!p) continue;
    const tQuilm_form* form = p->form;
    // A bone of -2 stands for the one each form names in client[1], any other negative value for
    // all bones.
    const int chosen = bone == -2 ? form->client[1] : bone;
    for (int b = 0; b < form->bone_count; ++b) {
      if (chosen >= 0 && b != chosen) continue;
      const qv_vector3 own = PermutedScale(form->bones[b].remap, *s);
      tQuilm_person_part& part = p->parts[b];
      for (tQuilm_part_model& m : part.models) {
        QuilmScaleModel(m.model, own.v[0], own.v[1], own.v[2]);
        QuilmScaleModel(m.copy, own.v[0], own.v[1], own.v[2]);
      }
      ScaleAnchors(form, b, chosen >= 0, *s, [p](int k) {
        return tAnchors{&p->parts[k].anchor, &p->parts[k].parent_anchor};
      });
    }
    // The joints take the finished anchors by copy, not by scaling their own, so the two cannot
    // drift apart.
    for (int b = 0; b < form->bone_count; ++b)
      if (tPhysics_joint* j = p->parts[b].joint)
        j->anchor = p->parts[b].anchor, j->parent_anchor = p->parts[b].parent_anchor;
    if (also_physics) {
      for (int m = 0; m < form->move_count; ++m) p->moves[m].clearance *= s->v[0];
      ScaleVector(&p->box.min, *s);
      ScaleVector(&p->box.max, *s);
      // Mass goes with volume: factors of 2 on all three axes make it 8 times as large.
      p->mass *= s->v[0] * s->v[1] * s->v[2];
      p->extent *= (s->v[0] + s->v[1] + s->v[2]) * 0.33333334f;
    }
  }
  // The forms come after the personalities, because body shapes are rebuilt here from models and
  // boxes that must already have their new size.
  for (tQuilm_form* form : gLibrary.forms) {
    if (!form) continue;
    const int chosen = bone == -2 ? form->client[1] : bone;
    for (int b = 0; b < form->bone_count; ++b) {
      if (chosen >= 0 && b != chosen) continue;
      const qv_vector3 own = PermutedScale(form->bones[b].remap, *s);
      ScaleAnchors(form, b, chosen >= 0, *s, [form](int k) {
        tPhysics_joint* j = form->bones[k].joint;
        return j ? tAnchors{&j->anchor, &j->parent_anchor} : tAnchors{};
      });
      for (int k = 0; k < form->boned_count; ++k)
        if (tQuilm_body* body = form->boned_sets[k].bodies[b]) {
          body->mass *= s->v[0] * s->v[1] * s->v[2];
          if (!body->set_up || !body->owner) continue;
          // Its shape again from the bone's model, scaled above by its personality.
          ScaleVector(&body->centre_of_mass, own);
          const tQuilm_personality* p = static_cast<tQuilm_char_instance*>(body->owner)->personality;
          qv_vector3 ends[2];
          const bool line = body->shapes && body->shapes->kind == kZolt_shape_wire_frame;
          // The two ends of a wire shape are copied out and scaled before SetBodyShape builds the
          // shape anew. For other kinds the loop does not run, since they have no wire points to
          // read.
          for (int e = 0; line && e < 2; ++e) ends[e] = body->shapes->wire.points[e], ScaleVector(&ends[e], own);
          SetBodyShape(body, ModelBounds(p->parts[b].models[0].model), line ? &ends[0] : nullptr,
                       line ? &ends[1] : nullptr);
        }
    }
    if (also_physics)
      for (int k = 0; k < form->simple_count; ++k) {
        tQuilm_body* body = form->simple_sets[k].body;
        body->mass *= s->v[0] * s->v[1] * s->v[2];
        if (body->set_up && body->owner)
          SetBodyShape(body, static_cast<tQuilm_char_instance*>(body->owner)->personality->box, nullptr, nullptr);
      }
    if (also_physics)
      for (int k = 0; k < form->actor_set_count; ++k) {
        if (!form->actor_sets[k].in_use) continue;
        qv_matrix34& m = form->actor_sets[k].actors[0]->t.t.mat;
        // The root's height above the ground is scaled, not its height in the world: ground at 2,
        // root at 3 and a factor of 1.5 give 3.5. Over no ground it stays as it is.
        if (qv_scalar ground; GroundUnder(Translation(m), &ground)) m.m[3][1] = ground + (m.m[3][1] - ground) * s->v[0];
      }
  }
}

// For each personality this gives the material on the first face of the root's first model, then
// the stored ones. Repeats are not filtered out, so the callback must bear seeing one twice.
void QuilmForEachMaterial(void (*callback)(qv_material* material)) {
  for (tQuilm_personality* p : gLibrary.personalities) {
    if (!p || !p->form->bone_count) continue;
    const qv_model* m = p->parts[0].models[0].model;
    if (m && m->faces && m->nfaces && m->faces[0].material) callback(m->faces[0].material);
  }
  for (int i = 0; i < gLibrary.stored_material_count; ++i) callback(gLibrary.stored_materials[i]);
}

void QuilmForEachBody(void (*callback)(tQuilm_body* body)) {
  for (tQuilm_form* form : gLibrary.forms) {
    if (!form) continue;
    for (int k = 0; k < form->boned_count; ++k)
      for (int b = 0; b < form->bone_count; ++b) callback(form->boned_sets[k].bodies[b]);
    for (int k = 0; k < form->simple_count; ++k) callback(form->simple_sets[k].body);
  }
}

void QuilmForEachModel(void (*callback)(qv_model* model)) {
  for (tQuilm_personality* p : gLibrary.personalities) {
    if (!p) continue;
    for (int b = 0; b < p->form->bone_count; ++b)
      for (tQuilm_part_model& m : p->parts[b].models) {
        if (m.model) callback(m.model);
        if (m.copy) callback(m.copy);
      }
  }
}

// While frozen, QuilmUpdatePose leaves out the frames' displacement; the frames themselves still
// advance, and a running blend still moves the root.
void QuilmFreeze() { gLibrary.frozen = true; }
void QuilmUnfreeze() { gLibrary.frozen = false; }
// This is read when a move starts without being queued: QuilmStartMove then fits the pose
// orientation to the way the figure is turned.
void QuilmKeepOrientationOn() { gLibrary.keep_orientation = true; }
void QuilmKeepOrientationOff() { gLibrary.keep_orientation = false; }
