// The bone library's ragdolls: setting an instance's bodies up from its bone
// actors and handing them to the physics library (a simple box, or the
// bones' bodies tied by their joints into one body tree), the passive and
// active levels and the way back to animation, detached bones, and the body
// callbacks the physics dispatchers forward.
#include <cmath>
#include <cstring>

#include "ai/quilm/quilm.h"
#include "ai/quilm/quilm_local.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_model.h"
#include "physics/zolt/zolt.h"
#include "services/memory_classes.h"
#include "services/random.h"

using namespace quilm;

namespace quilm {

// Moves a character instance between animation, passive bodies that stand in the way and active
// bodies the physics moves. QuilmGoPhysical claims a free simple or boned set of the form and
// fills its bodies through QuilmMakeBoneBody, QuilmGoActive wakes them, QuilmLeaveActive lays them
// to rest and QuilmLeavePhysics hands the set back. The passive bits of physics_mode say which
// kind of set physics_set indexes, so the two must agree, and an instance has to be passive before
// it can go active. Detached bones draw their bodies from a second boned set, limb_set, taken from
// the same pool.
qv_bounds3 ModelBounds(const qv_model* model) {
  if (!model) return {};
  // Without vertices the model's stored bounds have to do. Otherwise the box is measured afresh,
  // starting from the first vertex so that the origin is not taken in by mistake.
  if (!model->vertices || !model->nvertices) return model->bounds;
  qv_bounds3 b{model->vertices[0].p, model->vertices[0].p};
  for (int i = 1; i < model->nvertices; ++i)
    for (int k = 0; k < 3; ++k) {
      b.min.v[k] = std::fmin(b.min.v[k], model->vertices[i].p.v[k]);
      b.max.v[k] = std::fmax(b.max.v[k], model->vertices[i].p.v[k]);
    }
  return b;
}

// Fits the body's first shape to box in the way its kind needs. The optional points matter to a
// wire frame alone, where they are the joint ends the line should run between.
void SetBodyShape(tQuilm_body* body, const qv_bounds3& box, const qv_vector3* point_a, const qv_vector3* point_b) {
  tCollision_shape* shape = body->shapes;
  if (!shape) return;
  qv_vector3 e;
  QvVector3Sub(&e, &box.max, &box.min);
  switch (shape->kind) {
    case kZolt_shape_box:
      shape->bounds = box;
      break;
    case kZolt_shape_wire_frame: {
      // Along the box's longest axis through the middle of the others.
      const int axis = e.v[0] >= e.v[1] && e.v[0] >= e.v[2] ? 0 : (e.v[1] >= e.v[2] ? 1 : 2);
      qv_vector3 mid, lo, hi;
      for (int k = 0; k < 3; ++k) mid.v[k] = box.min.v[k] + e.v[k] * 0.5f;
      lo = hi = mid;
      lo.v[axis] = box.min.v[axis];
      hi.v[axis] = box.max.v[axis];
      qv_vector3* p = shape->wire.points;
      if (point_a && point_b) {
        const qv_vector3 a = *point_a, b = *point_b;  // either may be one of the points themselves
        p[0] = a, p[1] = b;
      } else if (point_a || point_b) {
        const qv_vector3 given = point_a ? *point_a : *point_b;
        qv_vector3 dl, dh;
        // With one joint known, the line runs from it to whichever end of the long axis lies
        // farther away, so the wire spans the bone even when the joint sits near one end.
        QvVector3Sub(&dl, &lo, &given);
        QvVector3Sub(&dh, &hi, &given);
        p[0] = QvVector3LengthSquared(&dl) >= QvVector3LengthSquared(&dh) ? lo : hi;
        p[1] = given;
      } else {
        p[0] = lo, p[1] = hi;
      }
      break;
    }
    case kZolt_shape_sphere:
      // Half the mean extent: sides of 2, 4 and 6 add up to 12 and give a radius of 2. The sphere
      // can therefore fall short of the box along its longest side.
      shape->sphere.radius = (e.v[0] + e.v[1] + e.v[2]) * 0.16666667f;
      for (int k = 0; k < 3; ++k) shape->sphere.centre.v[k] = box.min.v[k] + e.v[k] * 0.5f;
      break;
    default:
      break;
  }
  // The shape has just changed, so it is prepared again before the body's bounds are worked out
  // from it.
  ZoltPrepareShape(shape);
  ZoltCalcBodyBounds(body);
}

}  // namespace quilm

namespace {

// Results of the entry and exit calls besides 0 for success: no set or body to be had, already at
// that level, and not in physics at all.
constexpr int kNo_set = 21;
constexpr int kAlready = 23;
constexpr int kNot_in_physics = 31;

// Null while the instance holds no actor set; QuilmMakeBoneBody then leaves the body's actor and
// matrix as they were.
qv_actor* BoneActor(const tQuilm_char_instance* inst, int bone) {
  return inst->actor_set >= 0 ? FormOf(inst)->actor_sets[inst->actor_set].actors[bone] : nullptr;
}

qv_bounds3 BoneBounds(const tQuilm_char_instance* inst, int bone) {
  return ModelBounds(inst->personality->parts[bone].models[0].model);
}

void SetParams(tCollision_object* body, double no_faces, double no_self, double limits_off) {
  ZoltSetBodyParam(body, kZolt_param_weight, 1.0);
  ZoltSetBodyParam(body, kZolt_param_no_world_faces, no_faces);
  ZoltSetBodyParam(body, kZolt_param_no_self_collision, no_self);
  ZoltSetBodyParam(body, kZolt_param_joint_limits_off, limits_off);
}

int SetVelocity(tCollision_object* body, void* user) {
  body->velocity = *static_cast<const qv_vector3*>(user);
  return 0;
}

// Wakes a body with the given velocity over its tree, as going active does.
void Wake(tQuilm_body* body, qv_vector3 velocity, const qv_vector3* spin, int halting) {
  body->asleep = 0;  // the rest flag: the physics moves it from now on
  // The velocity goes to each body of the tree so that the figure sets off as one, while the spin
  // is given to this body alone.
  ZoltForEachBodyInTree(body, SetVelocity, &velocity);
  if (spin) body->angular_velocity = *spin;
  ZoltSetBodyMoving(body, nullptr, nullptr, halting);
  body->awake = 1;
  // Undoes the passive settings: world faces, self collision and joint limits all count again.
  SetParams(body, 0, 0, 0);
}

// The body that stands for the instance in the world: the simple body, or the first shaped boned body.
tQuilm_body* MainBody(tQuilm_char_instance* inst) {
  // The simple bit is tested first, and physics_set indexes simple_sets or boned_sets according to
  // the bit found.
  if (inst->physics_mode & kQuilm_passive_simple) return FormOf(inst)->simple_sets[inst->physics_set].body;
  if (inst->physics_mode & kQuilm_passive_boned) return QuilmGetBonedBody(inst);
  return nullptr;
}

tQuilm_body* LimbBody(const tQuilm_char_instance* inst, int bone) {
  return inst->limb_set >= 0 ? FormOf(inst)->boned_sets[inst->limb_set].bodies[bone] : nullptr;
}

// Makes sure the instance has a boned set for its detached bones. A set already held is kept, so
// repeated calls are harmless; 0 means that every set is in use.
int TakeLimbSet(tQuilm_char_instance* inst) {
  if (inst->limb_set >= 0) return 1;
  const tQuilm_form* form = FormOf(inst);
  for (int s = 0; s < form->boned_count; ++s)
    if (!form->boned_sets[s].in_use) {
      form->boned_sets[s].in_use = 1;
      inst->limb_set = static_cast<int8_t>(s);
      return 1;
    }
  return 0;
}

// The owner is cleared along with the removal because the body belongs to the form and will serve
// another instance later.
void RemoveBody(tQuilm_body* body) {
  ZoltRemoveBody(body);
  body->owner = nullptr;
  body->client = nullptr;
}

// Unties every body of a set from its tree, so the set starts clean when it is taken again.
void UntieSet(const tQuilm_form* form, int set) {
  // Runs from the last bone to the first. The child and sibling links are cleared by hand after
  // the detaching, so no link from the last use survives into the next tree.
  for (int b = form->bone_count - 1; b >= 0; --b)
    if (tQuilm_body* body = form->boned_sets[set].bodies[b]) {
      if (body->parent) ZoltDetachBody(body);
      body->child = nullptr;
      body->next = nullptr;
    }
}

// Puts one box body in the world for the whole instance. A negative set means the first free one;
// a set asked for by number must exist and be free.
int GoSimple(tQuilm_char_instance* inst, int active, int set) {
  const tQuilm_form* form = FormOf(inst);
  if (set < 0)
    for (int s = 0; s < form->simple_count && set < 0; ++s)
      if (!form->simple_sets[s].in_use) set = s;
  if (set < 0 || set >= form->simple_count || form->simple_sets[set].in_use) return kNo_set;
  tQuilm_body* body = form->simple_sets[set].body;
  const tQuilm_personality* p = inst->personality;
  if (!QuilmMakeBoneBody(inst, body, BoneActor(inst, 0), &p->box, &p->centre, 0, active, 1, 0, nullptr, nullptr))
    return kNo_set;
  // Claimed only once the body is in the world, so a failure above leaves the set free.
  form->simple_sets[set].in_use = 1;
  inst->physics_set = static_cast<int8_t>(set);
  inst->physics_mode = kQuilm_passive_simple;
  // Bones detached earlier get their bodies back, at rest. Those in restore_mask are passed over:
  // QuilmLeavePhysics marks there the limbs that were still moving when physics ended.
  if (inst->bone_mask && TakeLimbSet(inst))
    for (int b = 0; b < form->bone_count; ++b)
      if ((inst->bone_mask >> b & 1) && !(inst->restore_mask >> b & 1))
        if (tQuilm_body* limb = QuilmMakeLimbBody(inst, b, active, 1)) limb->velocity = limb->angular_velocity = {};
  return 0;
}

// Builds a body for each bone that has a shape and ties them into one tree. Returns -1 when no set
// can be had, which lets QuilmGoPhysical fall back on the simple box.
int GoBoned(tQuilm_char_instance* inst, int active, int set) {
  const tQuilm_form* form = FormOf(inst);
  if (set < 0)
    for (int s = 0; s < form->boned_count && set < 0; ++s)
      if (!form->boned_sets[s].in_use && s != inst->limb_set) set = s;
  if (set < 0 || set >= form->boned_count || form->boned_sets[set].in_use) return -1;
  form->boned_sets[set].in_use = 1;
  inst->physics_set = static_cast<int8_t>(set);
  inst->physics_mode = kQuilm_passive_boned;
  UntieSet(form, set);
  tQuilm_body** bodies = form->boned_sets[set].bodies;
  tQuilm_body* first = nullptr;
  for (int b = 0; b < form->bone_count; ++b) {
    tQuilm_body* body = bodies[b];
    if (!body || !body->shapes) continue;
    body->flags &= ~kZolt_body_rigid;
    const tQuilm_person_part& part = inst->personality->parts[b];
    // The bodies are shared through the form but the joints come from the personality, so the copy
    // left by the previous user is freed and a new one made.
    if (body->joint) ZoltFreeJoint(body->joint);
    body->joint = part.joint ? ZoltCopyJoint(part.joint, kMem_physics_joint) : nullptr;
    // A bone's line runs from its own anchor to the place where its first child is hung; a root
    // has no anchor and a leaf no child, which leaves that end null.
    const qv_vector3* point_a = form->bones[b].parent >= 0 ? &part.anchor : nullptr;
    const qv_vector3* point_b = nullptr;
    for (int c = 0; c < form->bone_count && !point_b; ++c)
      if (form->bones[c].parent == b) point_b = &inst->personality->parts[c].parent_anchor;
    const qv_bounds3 bounds = BoneBounds(inst, b);
    // Only the first shaped body is added to the world here. The others are set up without being
    // added and come in as its children below.
    QuilmMakeBoneBody(inst, body, BoneActor(inst, b), &bounds, nullptr, b < 2 ? 1 : 2, active, first == nullptr, b,
                      point_a, point_b);
    if (!first) {
      first = body;
      continue;
    }
    // Scaled by the root body's inertia, so the stiffness of the joints follows the size and
    // weight of the figure.
    if (body->joint) body->joint->friction = 25 * first->inertia.v[0];
    // Tied to the nearest ancestor that has a body: the figure is one tree.
    int parent = form->bones[b].parent;
    while (parent >= 0 && !(bodies[parent] && bodies[parent]->shapes)) parent = form->bones[parent].parent;
    // If bone 5 hangs from 3, which has no body, and 3 from 1, which has one, then 5 is tied to 1.
    // With no such ancestor it goes to the first body.
    ZoltAttachChildBody(parent >= 0 ? bodies[parent] : first, body);
  }
  if (bodies[0]) ZoltSetBodyParam(bodies[0], kZolt_param_align_children, 1);
  return 0;
}

}  // namespace

// Sets a pooled body up from scratch for one bone or for the whole instance, and adds it to the
// world when add is set. Returns 0 only if that adding fails, by which time the body's fields have
// already been overwritten.
int QuilmMakeBoneBody(tQuilm_char_instance* inst, tQuilm_body* body, qv_actor* actor, const qv_bounds3* bounds,
                      const qv_vector3* centre, int kind, int active, int add, int bone, const qv_vector3* point_a,
                      const qv_vector3* point_b) {
  if (actor) {
    body->actor = actor;
    body->matrix = actor->t.t.mat;
  }
  // Taken as a copy before SetBodyShape writes to the shape, since the shape's own bounds are the
  // fallback.
  const qv_bounds3 box = bounds ? *bounds : (body->shapes ? body->shapes->bounds : qv_bounds3{});
  qv_vector3 e;
  QvVector3Sub(&e, &box.max, &box.min);
  SetBodyShape(body, box, point_a, point_b);
  const float m = body->mass;
  // Each axis takes the squares of the other two extents: mass 10 with sides 1, 2, 2 gives 10 * (4
  // + 4) * 0.025 = 2 about x and 1.25 about y and z.
  body->inertia = {{m * (e.v[1] * e.v[1] + e.v[2] * e.v[2]) * 0.025f, m * (e.v[0] * e.v[0] + e.v[2] * e.v[2]) * 0.025f,
                    m * (e.v[0] * e.v[0] + e.v[1] * e.v[1]) * 0.025f}};
  if (centre) {
    body->centre_of_mass = *centre;
  } else {
    for (int k = 0; k < 3; ++k) body->centre_of_mass.v[k] = box.min.v[k] + e.v[k] * 0.5f;
  }
  body->owner = inst;
  // Stored two above kind, so these bodies stay apart from owner kind 1, which the car code reads
  // as a car.
  body->owner_kind = static_cast<uint8_t>(kind + 2);
  body->bone = static_cast<uint8_t>(bone);
  body->velocity = body->angular_velocity = {};
  // Held still by the physics (its rest flag) until it is woken: a passive
  // body follows the animation and only stands in the way.
  body->asleep = body->awake = 1;
  body->scale = 1.0f;
  body->client = nullptr;
  body->set_up = 1;
  if (kind == 1 || kind == 2) body->flags |= kind == 1 ? 0x2u : 0x4u;
  // A body tied into a tree skips all of this, as the parameters are set on the one that is added.
  if (add) {
    if (ZoltAddBodyNow(body) != kZolt_ok) return 0;
    ZoltSetBodyAndActorMatrix(body, &body->matrix);
    ZoltSetBodyParam(body, kZolt_param_weight, 1.0);
    // A passive body follows the animation, so world faces are ignored for it and count only when
    // active is asked for.
    ZoltSetBodyParam(body, kZolt_param_no_world_faces, active ? 0 : 1);
    ZoltSetBodyParam(body, kZolt_param_no_self_collision, 1);
    ZoltSetBodyParam(body, kZolt_param_joint_limits_off, 1);
    ZoltSetBodyParam(body, kZolt_param_medium, 1);
    ZoltSetBodyParam(body, kZolt_param_buoyancy, gLibrary.hooks.buoyancy);
    if (kind == 3) ZoltSetBodyParam(body, kZolt_param_record_matrix, 1);
  }
  if (gLibrary.callbacks.body_set_up) gLibrary.callbacks.body_set_up(body, kind + 2);
  return 1;
}

tQuilm_body* QuilmGetMainBody(tQuilm_char_instance* inst) { return inst ? MainBody(inst) : nullptr; }

// Picks the first shaped body in bone order, the same test GoBoned uses for its first body, so
// this is the root of the tree.
tQuilm_body* QuilmGetBonedBody(tQuilm_char_instance* inst) {
  if (!(inst->physics_mode & kQuilm_passive_boned) || inst->physics_set < 0) return nullptr;
  const tQuilm_form* form = FormOf(inst);
  for (int b = 0; b < form->bone_count; ++b)
    if (tQuilm_body* body = form->boned_sets[inst->physics_set].bodies[b]; body && body->shapes) return body;
  return nullptr;
}

int QuilmGoPhysical(tQuilm_char_instance* inst, int boned, int active, int set) {
  if ((inst->physics_mode & kQuilm_passive_simple) && !boned) return kAlready;
  if ((inst->physics_mode & kQuilm_passive_boned) && boned) return kAlready;
  // The actors must be there first, because the bodies take their starting matrices from them.
  if (inst->actor_set < 0 && QuilmTakeFreeActorSet(inst) != 0) return kNo_set;
  if (boned && GoBoned(inst, active, set) == 0) return 0;
  // A set number given for a boned request indexes the boned sets, so the fallback passes -1 and
  // searches the simple ones.
  return GoSimple(inst, active, boned ? -1 : set);
}

// Wakes the main body with the velocity the instance had under animation. There must be a passive
// body already, otherwise kNo_set is returned.
int QuilmGoActive(tQuilm_char_instance* inst) {
  if (inst->physics_mode & kQuilm_physics_active) return kAlready;
  tQuilm_body* body = MainBody(inst);
  if (!body) return kNo_set;
  Wake(body, inst->velocity, nullptr, 1);
  inst->physics_mode |= kQuilm_physics_active;
  return 0;
}

int QuilmLeaveActive(tQuilm_char_instance* inst) {
  // The pose is taken over from the bodies while the instance still counts as active; the bit is
  // cleared afterwards.
  QuilmRebasePose(inst);
  QuilmUpdatePose(inst, 3, 0);
  inst->physics_mode &= ~kQuilm_physics_active;
  tQuilm_body* body = MainBody(inst);
  // The game may refuse, in which case the active bit is put back, the body stays awake and 0 is
  // returned.
  if (gLibrary.callbacks.may_leave_physics && gLibrary.callbacks.may_leave_physics(inst, body) == 0) {
    inst->physics_mode |= kQuilm_physics_active;
    return 0;
  }
  if (body) {
    body->asleep = 1;
    // Kept so that a later QuilmGoActive carries on at the speed the body had.
    inst->velocity = body->velocity;
    ZoltSetBodyParam(body, kZolt_param_no_world_faces, 1);
    ZoltSetBodyParam(body, kZolt_param_no_self_collision, 1);
    ZoltSetBodyParam(body, kZolt_param_joint_limits_off, 1);
  }
  return 1;
}

int QuilmLeavePhysics(tQuilm_char_instance* inst) {
  if (!(inst->physics_mode & (kQuilm_passive_simple | kQuilm_passive_boned))) return kNot_in_physics;
  const tQuilm_form* form = FormOf(inst);
  if (inst->physics_mode & kQuilm_passive_simple) {
    RemoveBody(form->simple_sets[inst->physics_set].body);
    form->simple_sets[inst->physics_set].in_use = 0;
    if (inst->limb_set >= 0) {
      for (int b = 0; b < form->bone_count; ++b) {
        tQuilm_body* limb = LimbBody(inst, b);
        if (!limb || !(inst->bone_mask >> b & 1)) continue;
        // A limb still moving is marked so that GoSimple does not rebuild it at rest next time.
        if (ZoltGetBodyState(limb) == kZolt_state_moving) inst->restore_mask |= 1u << b;
        if (limb->membership != kZolt_member_none) RemoveBody(limb);
      }
      form->boned_sets[inst->limb_set].in_use = 0;
      inst->limb_set = -1;
    }
  } else {
    // The root is the only body that was added, so it is removed while the tree is still tied, and
    // the set is untied after that.
    if (tQuilm_body* body = QuilmGetBonedBody(inst)) RemoveBody(body);
    UntieSet(form, inst->physics_set);
    form->boned_sets[inst->physics_set].in_use = 0;
  }
  inst->physics_set = -1;
  inst->physics_mode = kQuilm_physics_off;
  return 0;
}

void QuilmSetPhysics(tQuilm_char_instance* inst, uint32_t wanted, int active) {
  if (wanted <= 4 && (inst->physics_mode & kQuilm_physics_active)) QuilmLeaveActive(inst);
  if (wanted == kQuilm_physics_off) {
    QuilmLeavePhysics(inst);
    return;
  }
  int result = QuilmGoPhysical(inst, (wanted & kQuilm_passive_boned) != 0, active, -1);
  // Being at the passive level already is no obstacle to going active.
  if (result == kAlready) result = 0;
  if ((wanted & kQuilm_physics_active) && result == 0) QuilmGoActive(inst);
}

// Needs the limb set taken beforehand; without one, or for a bone with no shaped body, it returns
// null. The centre of mass falls in the middle of the bone's model.
tQuilm_body* QuilmMakeLimbBody(tQuilm_char_instance* inst, int bone, int active, int add) {
  tQuilm_body* body = LimbBody(inst, bone);
  if (!body || !body->shapes) return nullptr;
  const qv_bounds3 bounds = BoneBounds(inst, bone);
  if (!QuilmMakeBoneBody(inst, body, BoneActor(inst, bone), &bounds, nullptr, 3, active, add, bone, nullptr, nullptr))
    return nullptr;
  return body;
}

// Gives a bone a body of its own, apart from the figure. Returns 0 for a bone out of range or
// already detached, or when no limb set or body can be had.
int QuilmDetachBone(tQuilm_char_instance* inst, int bone, const qv_vector3* velocity, const qv_vector3* spin) {
  if (bone < 0 || bone >= FormOf(inst)->bone_count || (inst->bone_mask >> bone & 1)) return 0;
  if (!TakeLimbSet(inst)) return 0;
  tQuilm_body* body = QuilmMakeLimbBody(inst, bone, 1, 1);
  if (!body) return 0;
  // Set only after the body exists, so a failed attempt can be made again.
  inst->bone_mask |= 1u << bone;
  if (body->parent) ZoltDetachBody(body);
  body->child = nullptr;
  // A boned ragdoll leaves its joint copies on the bodies of its set, and a loose limb must not be
  // held by one.
  if (body->joint) ZoltFreeJoint(body->joint);
  body->joint = nullptr;
  if (inst->physics_mode & kQuilm_physics_active) {
    qv_vector3 turn;
    if (spin) {
      turn = *spin;
    } else {
      // With no spin given, the limb tumbles at random, between -1 and 1 about each axis.
      for (float& v : turn.v) v = RandomFloat(-1, 1);
    }
    Wake(body, velocity ? *velocity : inst->velocity, &turn, 0);
  }
  return 1;
}

int QuilmBodyCollided(tQuilm_char_instance* inst, int value) {
  if (!(inst->physics_mode & (kQuilm_passive_simple | kQuilm_passive_boned))) return 1;
  // Stays null when the instance was active already, so the impact callback can tell the hit that
  // woke it from later ones.
  tQuilm_body* woken = nullptr;
  if (!(inst->physics_mode & kQuilm_physics_active)) {
    QuilmGoActive(inst);
    woken = MainBody(inst);
  }
  if (gLibrary.callbacks.impact) gLibrary.callbacks.impact(inst, woken, value);
  return 0;
}

// Hands back 0 when the callback refuses to let the instance leave the active level.
int QuilmBodyHalted(tQuilm_char_instance* inst) { return QuilmLeaveActive(inst); }

int QuilmBodyMoved(tQuilm_char_instance* inst, int value) {
  if (!(inst->physics_mode & kQuilm_passive_simple)) return 0;
  QuilmRebasePose(inst);
  QuilmUpdatePose(inst, 3, 0);
  // The simple bit was tested above, so there is a main body to read from.
  inst->velocity = MainBody(inst)->velocity;
  return gLibrary.callbacks.body_moved ? gLibrary.callbacks.body_moved(inst, MainBody(inst), value) : 0;
}
