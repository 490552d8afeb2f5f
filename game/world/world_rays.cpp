// Rays cast through the engine's actors and models: picking under a screen
// point, the faces above and below a point, the ground height, and turning
// billboards towards the camera.
#include "game/world/world_rays.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/records/program_state.h"
#include "game/world/actor_transforms.h"
#include "game/world/track_columns.h"

// NULL until MakePickCamera runs and again after DisposePickCamera; the downward casts then answer
// "no face" instead of failing. PickAtScreenPoint takes its camera from the caller and does not
// need this one.
qv_actor* gPick_camera;
// During a walk it takes the current actor's space to the ray's frame. Each function here that
// changes it puts the old value back before returning, so a callback may start another query
// inside a walk.
qv_matrix34 gPick_matrix;

namespace {

// Shared limit for a direction component, a face's slope to the ray and a projected area: at or
// near it, a division would give huge or undefined values.
constexpr qv_scalar kParallel = 1.0f / 4194304.0f;  // 2^-22
// Widens the box interval for face hits, since rounding can put a face lying on the box's side
// just outside it.
constexpr qv_scalar kFace_slack = 0.001f;
constexpr qv_scalar kNo_face_above = 30000.0f;
constexpr qv_scalar kNo_face_below = -30000.0f;
// Lifts the dividing height a little above the point, so that a face the point stands on counts as
// below although t was rounded.
constexpr qv_scalar kReference_lift = 0.0000119f;
constexpr qv_scalar kRetry_lift = 0.2f;
constexpr int kGround_retries = 10;
// Any height under this makes GroundHeightUnder try again, including the -FLT_MAX of a cast that
// hit nothing.
constexpr qv_scalar kNo_ground = -100.0f;

// What the world traces keep while they walk.
struct tRay_trace {
  qv_scalar camera_y;  // world height of the ray's start; a hit at t lies t below it
  // Hits higher than this compete for above, hits at or under it for below.
  qv_scalar reference;
  // The best heights so far: the lowest above the reference and the highest at or below it.
  qv_scalar above, below;
  qv_model* above_model;
  qv_model* below_model;
  int above_face, below_face;
};

// Read again for each model actor, so the walk follows the car's present model actor.
qv_actor* PlayerModelActor() { return gProgram_state.player_car.main_model_actor; }

// The pick camera's matrix: looking straight down from the point.
void PlaceCamera(const qv_vector3* at) {
  qv_matrix34& m = gPick_camera->t.t.mat;
  // The rows are the camera's x, y and z axes and its position. The camera looks along -z, here
  // (0, -1, 0); the axes are unit length and perpendicular, which QvMatrix34LPInverse relies on.
  m = {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {at->v[0], at->v[1], at->v[2]}}};
}

// The ray of the current pick matrix in the walked actor's space.
void RayInActorSpace(qv_vector3* origin, qv_vector3* direction) {
  // The frame's origin and its -z axis are taken back through the inverse. The direction is not
  // normalised, so t means the same in each actor's space, and hits on differently scaled actors
  // can be compared directly.
  qv_matrix34 inverse;
  // A matrix without an inverse gives a zero direction, which RayModelFaces treats as parallel to
  // each face and so reports no hit.
  if (QvMatrix34Inverse(&inverse, &gPick_matrix) == 0) {
    *origin = *direction = qv_vector3{};
    return;
  }
  *origin = qv_vector3{{inverse.m[3][0], inverse.m[3][1], inverse.m[3][2]}};
  *direction = qv_vector3{{-inverse.m[2][0], -inverse.m[2][1], -inverse.m[2][2]}};
}

// Recurses with PickActorTree, handing down the inherited model and material. The next link is
// read after a child's walk, so a callback must not free or unlink the actor it is given.
int PickChildren(qv_actor* actor, qv_model* model, qv_material* material, tPick_actor_callback callback, void* user) {
  for (qv_actor* c = actor->children; c; c = c->next) {
    if (int r = PickActorTree(c, model, material, callback, user)) return r;
  }
  return 0;
}

// Barycentric coordinates of p in the triangle a, b, c projected along the
// axis; false when the projected triangle has no area.
bool Barycentric(const qv_vector3& a, const qv_vector3& b, const qv_vector3& c, const qv_vector3& p, int axis,
                 qv_scalar* u, qv_scalar* v) {
  // The two axes that are kept: y and z for axis 0, x and z for axis 1, x and y for axis 2.
  int i = axis == 0 ? 1 : 0, j = axis == 2 ? 1 : 2;
  qv_scalar e1i = b.v[i] - a.v[i], e1j = b.v[j] - a.v[j];
  qv_scalar e2i = c.v[i] - a.v[i], e2j = c.v[j] - a.v[j];
  qv_scalar pi = p.v[i] - a.v[i], pj = p.v[j] - a.v[j];
  // Twice the signed area of the projected triangle. The sign cancels in the divisions, so either
  // winding works. With a (0,0), b (2,0), c (0,2) and p (1,0.5), det is 4, u (the weight of b) 0.5
  // and v (of c) 0.25, leaving 0.25 for a.
  qv_scalar det = e1i * e2j - e1j * e2i;
  if (std::fabs(det) < kParallel) return false;
  *u = (pi * e2j - pj * e2i) / det;
  *v = (e1i * pj - e1j * pi) / det;
  return true;
}

// Sorts a hit by height. With the point at 10 and a raise of 5 the ray starts at 15: a hit at t 3
// is at 12 and goes to above, one at t 5 is at 10 and goes to below. It answers 0 because faces
// come in model order, so a later one may be nearer.
int TraceWorldRayHit(qv_model* model, qv_material*, const qv_vector3*, const qv_vector3*, qv_scalar t, int face, int,
                     int, const qv_vector3*, const qv_vector2*, void* user) {
  auto* trace = static_cast<tRay_trace*>(user);
  qv_scalar y = trace->camera_y - t;
  if (y > trace->reference && y < trace->above) {
    trace->above = y, trace->above_model = model, trace->above_face = face;
  } else if (y <= trace->reference && y > trace->below) {
    trace->below = y, trace->below_model = model, trace->below_face = face;
  }
  return 0;
}

int TraceWorldRayActor(qv_actor* actor, qv_model* model, qv_material* material, const qv_vector3* origin,
                       const qv_vector3* direction, qv_scalar near, qv_scalar far, void* user) {
  // Leaves out the faces of this one actor; the walk still goes on to its children.
  if (actor == PlayerModelActor()) return 0;
  return RayModelFaces(model, material, origin, direction, near, far, TraceWorldRayHit, user);
}

int GroundHeightHit(qv_model*, qv_material* material, const qv_vector3*, const qv_vector3*, qv_scalar t, int, int, int,
                    const qv_vector3*, const qv_vector2*, void* user) {
  // The material is the face group's own or, failing that, the inherited one; a face with no
  // material or no name counts as ground.
  if (material && material->identifier && material->identifier[0] == '!') return 0;
  auto* trace = static_cast<tRay_trace*>(user);
  // No reference height is needed, as the ray starts at the point itself and goes down.
  trace->below = std::fmax(trace->below, trace->camera_y - t);
  return 0;
}

int GroundHeightActor(qv_actor* actor, qv_model* model, qv_material* material, const qv_vector3* origin,
                      const qv_vector3* direction, qv_scalar near, qv_scalar far, void* user) {
  if (actor == PlayerModelActor()) return 0;
  return RayModelFaces(model, material, origin, direction, near, far, GroundHeightHit, user);
}

}  // namespace

void MakePickCamera() {
  if (gPick_camera) return;
  gPick_camera = QvActorAllocate(QV_ACTOR_CAMERA, nullptr);
  auto* camera = static_cast<qv_camera*>(gPick_camera->type_data);
  camera->type = QV_CAMERA_PERSPECTIVE;
  camera->field_of_view = 12743;
  camera->hither_z = 0.001f;
  camera->yon_z = 1000.0f;
  camera->aspect = 1.0f;
  // PlaceCamera writes the matrix member directly, so the transform must be of a matrix type. The
  // downward casts use only this transform, not the lens values above.
  gPick_camera->t.type = QV_TRANSFORM_MATRIX34_LP;
  const qv_vector3 origin{};
  PlaceCamera(&origin);
}

void DisposePickCamera() {
  if (gPick_camera) QvActorFree(gPick_camera);
  // Cleared so that MakePickCamera can create a new camera later.
  gPick_camera = nullptr;
}

int PickAtScreenPoint(qv_actor* root, qv_actor* camera, const qv_pixelmap* view, int x, int y,
                      tPick_actor_callback callback, void* user) {
  const auto* c = static_cast<const qv_camera*>(camera->type_data);
  qv_matrix34 to_root;
  ActorToActorTransform(&to_root, camera, root);
  qv_matrix34 saved = gPick_matrix;
  // to_root leads from the camera to root; the walk needs the opposite way, from root's space into
  // the ray's frame.
  QvMatrix34Inverse(&gPick_matrix, &to_root);
  // Scaling by the cotangent of half the field of view puts the view's edges at -1 and 1 at depth
  // 1.
  qv_scalar cot = 1.0f / std::tan(QvAngleToRadians(qv_angle(c->field_of_view / 2)));
  QvMatrix34PostScale(&gPick_matrix, cot / c->aspect, cot, 1);
  qv_scalar w = view ? qv_scalar(view->width) : 1, h = view ? qv_scalar(view->height) : 1;
  // Slides x and y in proportion to depth until the pixel's ray becomes the line x = y = 0. For x
  // = 160 in a 640 wide view the shear is 0.5, half way to the right edge. It must follow the
  // scale, because it is measured in half views; z is untouched, so t counts depth, not distance.
  QvMatrix34PostShearZ(&gPick_matrix, 2 * qv_scalar(x) / w, -2 * qv_scalar(y) / h);
  // The matrix is already in root's space, so the walk starts at the children; root's own model is
  // only inherited, not tested.
  int r = PickChildren(root, root->model, root->material, callback, user);
  gPick_matrix = saved;
  return r;
}

int PickActorTree(qv_actor* actor, qv_model* model, qv_material* material, tPick_actor_callback callback, void* user) {
  // An actor that is not rendered hides its whole subtree from the ray.
  if (actor->render_style == QV_RSTYLE_NONE) return 0;
  if (actor->model) model = actor->model;
  if (actor->material) material = actor->material;
  qv_matrix34 saved = gPick_matrix;
  // Puts the actor's own transform in front, so the matrix now starts from this actor's space.
  QvMatrix34PreTransform(&gPick_matrix, &actor->t);
  int r = 0;
  qv_vector3 origin, direction;
  qv_scalar near = 0, far = 0;
  if (actor->type == QV_ACTOR_MODEL && model) {
    RayInActorSpace(&origin, &direction);
    // t starts at 0, so boxes wholly behind the ray's start are passed over. A miss skips only
    // this model; the children are still walked.
    if (RayBoxInterval(&model->bounds, &origin, &direction, 0, FLT_MAX, &near, &far)) {
      r = callback(actor, model, material, &origin, &direction, near, far, user);
    }
  } else if ((actor->type == QV_ACTOR_BOUNDS || actor->type == QV_ACTOR_BOUNDS_CORRECT) && actor->type_data) {
    // A bounds actor's box stands for all that hangs under it, so a miss skips the children. The
    // matrix must be restored on this early way out too.
    RayInActorSpace(&origin, &direction);
    if (!RayBoxInterval(static_cast<const qv_bounds3*>(actor->type_data), &origin, &direction, 0, FLT_MAX, &near,
                        &far)) {
      gPick_matrix = saved;
      return 0;
    }
  }
  if (r == 0) r = PickChildren(actor, model, material, callback, user);
  // The next sibling's transform has to be applied to the parent's matrix, not to this actor's.
  gPick_matrix = saved;
  return r;
}

// Narrows [t0, t1] by the box's extent on each axis in turn. For a box from 0 to 2 on y, an origin
// at 5 and a direction of -1, that axis gives 3 to 5.
int RayBoxInterval(const qv_bounds3* box, const qv_vector3* origin, const qv_vector3* direction, qv_scalar t0,
                   qv_scalar t1, qv_scalar* near, qv_scalar* far) {
  for (int a = 0; a < 3; ++a) {
    qv_scalar o = origin->v[a], d = direction->v[a];
    qv_scalar lo = box->min.v[a], hi = box->max.v[a];
    // A ray parallel to this pair of sides cannot cross them: it is either between them all the
    // way or misses the box.
    if (std::fabs(d) <= kParallel) {
      if (o < lo || o > hi) return 0;
      continue;
    }
    qv_scalar ta = (lo - o) / d, tb = (hi - o) / d;
    if (ta > tb) std::swap(ta, tb);
    // Keeps the ends finite when a tiny direction component makes the quotient overflow.
    ta = std::fmax(std::fmin(ta, FLT_MAX), -FLT_MAX);
    tb = std::fmax(std::fmin(tb, FLT_MAX), -FLT_MAX);
    t0 = std::fmax(t0, ta);
    t1 = std::fmin(t1, tb);
  }
  // Equal ends are a hit, which lets a flat box with no thickness be struck. near and far are
  // written only on a hit.
  if (t0 > t1) return 0;
  *near = t0;
  *far = t1;
  return 1;
}

int RayModelFaces(qv_model* model, qv_material* material, const qv_vector3* origin, const qv_vector3* direction,
                  qv_scalar near, qv_scalar far, tPick_face_callback callback, void* user) {
  const qv_prepared_model* pm = model->prepared;
  if (!pm) return 0;
  qv_vector3 o;
  // The prepared vertices and planes are relative to the pivot, so the origin is moved there and
  // each hit point is moved back before the callback.
  QvVector3Sub(&o, origin, &model->pivot);
  for (int gi = 0; gi < pm->ngroups; ++gi) {
    const qv_prepared_group& g = pm->groups[gi];
    qv_material* m = g.material ? g.material : material;
    // A face without any material counts as single-sided.
    bool one_sided = !m || !(m->flags & (QV_MATF_ALWAYS_VISIBLE | QV_MATF_TWO_SIDED));
    for (int fi = 0; fi < g.nfaces; ++fi) {
      const qv_prepared_face& f = g.faces[fi];
      qv_scalar d = QvVector3Dot(&f.n, direction);
      // A positive product means the ray runs along the normal and meets the face from behind.
      if (std::fabs(d) < kParallel || (one_sided && d > 0)) continue;
      // Solves the plane n.p = f.d for t. With normal (0,1,0), f.d 2, origin height 10 and
      // direction (0,-1,0), d is -1 and t is 8, which is height 2.
      qv_scalar t = -(QvVector3Dot(&f.n, &o) - f.d) / d;
      // Written as a negated range test so that a t that is not a number is rejected as well.
      if (!(t >= near - kFace_slack && t <= far + kFace_slack)) continue;
      qv_vector3 p{{o.v[0] + t * direction->v[0], o.v[1] + t * direction->v[1], o.v[2] + t * direction->v[2]}};
      // Dropping the normal's largest axis gives the projection with the largest area, so a steep
      // face does not shrink to a line.
      int axis = 0;
      for (int a = 1; a < 3; ++a) {
        if (std::fabs(f.n.v[a]) > std::fabs(f.n.v[axis])) axis = a;
      }
      const qv_prepared_vertex& v0 = g.vertices[f.vertices[0]];
      const qv_prepared_vertex& v1 = g.vertices[f.vertices[1]];
      const qv_prepared_vertex& v2 = g.vertices[f.vertices[2]];
      qv_scalar u = 0, v = 0;
      // Borders count as inside, so a ray through a shared edge can report both faces.
      if (!Barycentric(v0.p, v1.p, v2.p, p, axis, &u, &v) || u < 0 || v < 0 || u + v > 1) continue;
      qv_scalar w = 1 - u - v;
      qv_vector2 map{{w * v0.map[0] + u * v1.map[0] + v * v2.map[0], w * v0.map[1] + u * v1.map[1] + v * v2.map[1]}};
      // Nearest corner: the largest weight; nearest edge: the one opposite the smallest.
      int vertex = w >= u && w >= v ? 0 : (u >= v ? 1 : 2);
      // Edge 0 joins corners 0 and 1, edge 1 corners 1 and 2, edge 2 corners 2 and 0. Weights w
      // 0.6, u 0.3, v 0.1 give corner 0 and edge 0.
      int edge = v <= u && v <= w ? 0 : (w <= u ? 1 : 2);
      QvVector3Accumulate(&p, &model->pivot);
      // The map turns the prepared face's position into the model's own face number.
      int face = g.face_map ? g.face_map[fi] : fi;
      if (int r = callback(model, m, origin, direction, t, face, edge, vertex, &p, &map, user)) return r;
    }
  }
  return 0;
}

void TraceWorldRay(const qv_vector3* point, qv_actor* world, qv_scalar raise, qv_scalar* above, qv_scalar* below,
                   qv_model** above_model, qv_model** below_model, int* above_face, int* below_face) {
  // The values follow the order of tRay_trace's fields. Faces more than raise above the point lie
  // behind the ray's start and are not found.
  tRay_trace trace{
      point->v[1] + raise, point->v[1] + kReference_lift, kNo_face_above, kNo_face_below, nullptr, nullptr, -1, -1};
  qv_vector3 at{{point->v[0], point->v[1] + raise, point->v[2]}};
  qv_matrix34 saved = gPick_matrix;
  if (gPick_camera && world) {
    PlaceCamera(&at);
    QvMatrix34LPInverse(&gPick_matrix, &gPick_camera->t.t.mat);
    // Unlike PickAtScreenPoint, this walks world itself, so its own transform and model take part.
    PickActorTree(world, nullptr, nullptr, TraceWorldRayActor, &trace);
  }
  gPick_matrix = saved;
  *above = trace.above, *below = trace.below;
  // The models and faces are optional outputs; above and below are not.
  if (above_model) *above_model = trace.above_model;
  if (below_model) *below_model = trace.below_model;
  if (above_face) *above_face = trace.above_face;
  if (below_face) *below_face = trace.below_face;
}

qv_scalar GroundHeightAt(const qv_vector3* point) {
  const tTrack_columns* track = &gTrack_columns;
  // GroundHeightHit uses only camera_y and below; the other values just fill the record.
  tRay_trace trace{point->v[1], point->v[1], 0, -FLT_MAX, nullptr, nullptr, -1, -1};
  if (!gPick_camera || !track->cells) return trace.below;
  qv_matrix34 saved = gPick_matrix;
  PlaceCamera(point);
  uint8_t column, row;
  GetTrackColumnOfPoint(&column, &row, point->v[0], point->v[2], track);
  // The point's cell and its neighbours, up to nine, since an object can reach over its cell's
  // border. The sums are done in int, so row 0 gives -1, which is raised to 0.
  for (int z = std::max(row - 1, 0); z <= std::min(row + 1, track->rows - 1); ++z) {
    for (int x = std::max(column - 1, 0); x <= std::min(column + 1, track->columns - 1); ++x) {
      qv_actor* cell = track->cells[z][x].column_actor;
      if (!cell) continue;
      qv_matrix34 to_cell;
      ActorToActorTransform(&to_cell, gPick_camera, cell);
      if (QvMatrix34Inverse(&gPick_matrix, &to_cell) == 0) continue;
      // The matrix is already in the cell's space; walking the cell itself would apply its
      // transform a second time.
      PickChildren(cell, cell->model, cell->material, GroundHeightActor, &trace);
    }
  }
  gPick_matrix = saved;
  return trace.below;
}

qv_scalar GroundHeightUnder(const qv_vector3* point) {
  qv_vector3 p = *point;
  qv_scalar height = GroundHeightAt(&p);
  // Helps a point that has sunk just under the ground: ten lifts raise it by 2 at most, and the
  // last answer is returned even if it is still too low.
  for (int i = 0; i < kGround_retries && height < kNo_ground; ++i) {
    p.v[1] += kRetry_lift;
    height = GroundHeightAt(&p);
  }
  return height;
}
