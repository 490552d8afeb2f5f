// The first model face a segment crosses in an actor tree, found directly
// on the prepared models (for cameras, lines of sight and placing objects).
#include <algorithm>
#include <cmath>

#include "engine/scene/qv_model.h"
#include "physics/zolt/zolt_local.h"

namespace {

constexpr double kNo_hit = 100;
constexpr double kFloat_max = 3.4028235e38;
constexpr double kRange_slack = 0.00001;

// The nearest hit so far.
struct Hit {
  double t;
  const qv_model* model;
  int group;
  int face;
  qv_actor* actor;
  qv_material* material;
};
Hit gBest;

using tFace_hit_callback = int (*)(double t, const qv_model* model, int group, int face, qv_actor* actor,
                                   qv_material* material);

// Keeps a hit strictly nearer than the best; the first of equal hits stays.
int ZoltKeepNearestFaceHit(double t, const qv_model* model, int group, int face, qv_actor* actor,
                           qv_material* material) {
  if (t < gBest.t) gBest = {t, model, group, face, actor, material};
  return 0;
}

int ZoltModelFacesAlongLine(const qv_model* model, qv_material* inherited, qv_actor* actor, const qv_vector3& start,
                            const qv_vector3& vector, double a, double b, tFace_hit_callback callback) {
  const qv_prepared_model* pm = model->prepared;
  if (!pm) return 0;
  for (int gi = 0; gi < pm->ngroups; ++gi) {
    const qv_prepared_group& g = pm->groups[gi];
    qv_material* material = g.material ? g.material : inherited;
    bool special = ZoltSpecialFacesExcluded() && zolt::IsSpecialMaterial(material);
    bool one_sided = !zolt::MaterialSeenFromBehind(material);
    if (special) continue;
    for (int fi = 0; fi < g.nfaces; ++fi) {
      const qv_prepared_face& f = g.faces[fi];
      double h = zolt::Dot(f.n, vector);
      if (std::fabs(h) < kQvDegenerateLength) continue;
      if (h > 0 && one_sided) continue;
      double E = zolt::Dot(f.n, start) - f.d;
      if (std::fabs(h) < 1 && std::fabs(h) * kFloat_max < std::fabs(E)) continue;
      double t = -E / h;
      if (!(t >= a - kRange_slack && t <= b + kRange_slack)) continue;
      qv_vector3 p = zolt::AddScaled(start, vector, t);
      if (!zolt::InsideTriangle(g.vertices[f.vertices[0]].p, g.vertices[f.vertices[1]].p, g.vertices[f.vertices[2]].p,
                                zolt::MajorAxis(f.n), p, 1, 0, 1)) {
        continue;
      }
      if (int r = callback(t, model, gi, fi, actor, material)) return r;
    }
  }
  return 0;
}

int ZoltWalkActorTreeAlongLine(qv_actor* actor, const qv_vector3& start, const qv_vector3& vector, qv_model* model,
                               qv_material* material) {
  if (actor->model) model = actor->model;
  if (actor->material) material = actor->material;
  if (actor->render_style == QV_RSTYLE_NONE) return 0;
  qv_vector3 s = start, v = vector;
  if (actor->identifier && actor->identifier[0] == '&') {
    // The segment in the actor's own frame, for it and its subtree.
    qv_matrix34 m, inverse;
    QvTransformToMatrix34(&m, &actor->t);
    // A matrix with no inverse leaves `inverse` unset: the segment cannot be
    // brought into the actor's frame, and reading the unset matrix would put
    // it anywhere. The actor and its subtree are passed over.
    if (QvMatrix34Inverse(&inverse, &m) == 0) return 0;
    QvMatrix34ApplyPoint(&s, &start, &inverse);
    QvMatrix34ApplyVector(&v, &vector, &inverse);
  }
  if (actor->type == QV_ACTOR_MODEL && model) {
    double entry = 0, exit = 1;
    if (ZoltSegmentHitsBounds(&model->bounds, &s, &v, &entry, &exit)) {
      if (int r = ZoltModelFacesAlongLine(model, material, actor, s, v, 0, std::min(gBest.t, 1.0),
                                          ZoltKeepNearestFaceHit)) {
        return r;
      }
    }
  }
  if ((actor->type == QV_ACTOR_BOUNDS || actor->type == QV_ACTOR_BOUNDS_CORRECT) && actor->type_data) {
    double entry = 0, exit = 1;
    if (!ZoltSegmentHitsBounds(static_cast<const qv_bounds3*>(actor->type_data), &s, &v, &entry, &exit)) return 0;
  }
  for (qv_actor* c = actor->children; c; c = c->next) {
    if (int r = ZoltWalkActorTreeAlongLine(c, s, v, model, material)) return r;
  }
  return 0;
}

}  // namespace

int ZoltSegmentHitsBounds(const qv_bounds3* bounds, const qv_vector3* start, const qv_vector3* vector, double* entry,
                          double* exit) {
  for (int a = 0; a < 3; ++a) {
    double c = vector->v[a], s = start->v[a];
    if (c < -kQvDegenerateLength || c > kQvDegenerateLength) {
      // Whatever the component's sign, the nearer slab crossing narrows the
      // entry and the farther one the exit: with the farther taken as the
      // entry, a segment would miss every box it moves into.
      double t1 = std::clamp((s - bounds->max.v[a]) / -c, -kFloat_max, kFloat_max);
      double t2 = std::clamp((s - bounds->min.v[a]) / -c, -kFloat_max, kFloat_max);
      *entry = std::max(*entry, std::min(t1, t2));
      *exit = std::min(*exit, std::max(t1, t2));
    } else if (s < bounds->min.v[a] || s > bounds->max.v[a]) {
      return 0;
    }
  }
  return *entry <= *exit ? 1 : 0;
}

void ZoltFindFaceAlongLine(const qv_vector3* start, const qv_vector3* vector, qv_actor* root, qv_vector3* normal,
                           qv_scalar* t, qv_material** material, qv_actor** actor) {
  gBest = {kNo_hit, nullptr, 0, 0, nullptr, nullptr};
  if (root) ZoltWalkActorTreeAlongLine(root, *start, *vector, nullptr, nullptr);
  *t = qv_scalar(gBest.t);
  if (gBest.t == kNo_hit) return;
  *normal = gBest.model->prepared->groups[gBest.group].faces[gBest.face].n;
  if (material) *material = gBest.material;
  if (actor) *actor = gBest.actor;
}
