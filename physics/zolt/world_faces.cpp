// World faces: gathering the triangles of actor trees that touch a query box
// into flat face records, and the segment and point tests against them.
#include <algorithm>
#include <cmath>

#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "physics/zolt/zolt_local.h"

using zolt::Dot;
using zolt::Sub;
using zolt::Vec;

namespace {

// Reported hits are capped at 1, so this value loses every "smaller t" comparison with a real hit.
constexpr qv_scalar kNo_hit = 100.0f;
constexpr double kSkin = 0.003;          // a segment ending this short of a face still hits it
constexpr double kPoint_below = -0.001;  // how far behind the plane a point may start
// Bounds the quotient F / h in the crossing tests: where dividing by a small h would pass the
// float range, the crossing is treated as a miss.
constexpr double kFloat_max = 3.4028235e38;
// Each clipping plane adds at most one corner to a convex polygon, so a triangle cut by six planes
// has at most 3 + 6 = 9.
constexpr int kMax_clip_points = 9;  // a triangle clipped by six planes

int gExclude_special = 1;
// Points into the caller's output array, not at a copy, so it goes stale when those records are
// reused. It stays set across queries until it is cleared.
tCollision_face* gLast_special_face;

bool NameStarts(const qv_material* m, char c) { return m && m->identifier && m->identifier[0] == c; }
bool NameStarts(const qv_actor* a, char c) { return a->identifier && a->identifier[0] == c; }

// A face without a material counts as one-sided.
bool OneSided(const qv_material* m) { return !zolt::MaterialSeenFromBehind(m); }

// A query box seen from the frame of the actors being walked.
struct Query {
  // box.matrix must point at the matrix member of the same Query. A plain copy would still point
  // into the source, so each place that fills a Query sets the pointer again.
  tFace_query_box box;
  qv_matrix34 matrix;   // the box's frame to this frame
  qv_matrix34 inverse;  // this frame to the box's frame
};

void Invert(qv_matrix34* out, const qv_matrix34* m) {
  if (QvMatrix34Inverse(out, m) == 0) QvMatrix34LPInverse(out, m);
}

bool Overlap(const qv_bounds3& a, const qv_bounds3& b) { return ZoltBoundsOverlap(&a, &b) != 0; }

// Sutherland-Hodgman clipping of a polygon by one slab plane of the box,
// keeping the side where sign * (p[axis] - limit) >= 0.
int ClipToPlane(qv_vector3* out, const qv_vector3* in, int n, int axis, qv_scalar limit, qv_scalar sign) {
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const qv_vector3& a = in[i];
    const qv_vector3& b = in[(i + 1) % n];
    double da = sign * (double(a.v[axis]) - limit), db = sign * (double(b.v[axis]) - limit);
    if (da >= 0) out[m++] = a;
    // da and db lie on opposite sides here, so the divisor is never 0. With limit 1, sign 1 and an
    // edge from 0 to 4, da = -1 and db = 3, the fraction is -1 / -4 = 0.25 and the new corner
    // lands on 1.
    if ((da >= 0) != (db >= 0)) out[m++] = zolt::AddScaled(a, Sub(b, a), da / (da - db));
  }
  return m;
}

// Whether any part of the triangle (in the box's local frame) lies in the box.
bool TriangleTouchesBox(const qv_vector3 corners[3], const tFace_query_box& box) {
  qv_vector3 a[kMax_clip_points], b[kMax_clip_points];
  a[0] = corners[0], a[1] = corners[1], a[2] = corners[2];
  int n = 3;
  for (int axis = 0; axis < 3; ++axis) {
    n = ClipToPlane(b, a, n, axis, box.local_min.v[axis], 1);
    // The polygon goes from a to b for the lower plane and back to a for the upper one, because
    // clipping cannot work in place. A triangle that touches the plane with a single corner still
    // yields 3 coinciding points (the corner and two crossings), so touching counts as inside.
    if (n < 3) return false;
    n = ClipToPlane(a, b, n, axis, box.local_max.v[axis], -1);
    if (n < 3) return false;
  }
  return true;
}

// The faces of one prepared model touching the query; returns how many were written.
int ZoltCollectModelFaces(qv_actor* actor, const Query& q, const qv_model* model, qv_material* inherited,
                          tCollision_face* out, int room, const qv_matrix34* accumulated) {
  const qv_prepared_model* pm = model->prepared;
  if (!pm) return 0;
  const tFace_query_box& box = q.box;
  // Decides how the records name their faces: by index in the model's own face list, or by
  // prepared group and face.
  bool keeps_source = (model->flags & QV_MODF_UPDATEABLE) && model->faces;
  int written = 0;
  for (int gi = 0; gi < pm->ngroups && written < room; ++gi) {
    const qv_prepared_group& g = pm->groups[gi];
    qv_material* material = g.material ? g.material : inherited;
    for (int fi = 0; fi < g.nfaces && written < room; ++fi) {
      const qv_prepared_face& pf = g.faces[fi];
      const qv_vector3* p[3] = {&g.vertices[pf.vertices[0]].p, &g.vertices[pf.vertices[1]].p,
                                &g.vertices[pf.vertices[2]].p};
      // The cheapest rejection comes first: the plane lies further from the box centre than the
      // sphere around the box reaches.
      if (std::fabs(Dot(pf.n, Sub(box.world_centre, *p[0]))) > box.radius) continue;
      bool outside = false;
      for (int a = 0; a < 3 && !outside; ++a) {
        // Rejects a triangle whose three corners all lie beyond the same side of the bounds. One
        // that spans a corner of the box from outside passes this test, which is why the exact
        // clipping follows.
        outside = (p[0]->v[a] < box.world_bounds.min.v[a] && p[1]->v[a] < box.world_bounds.min.v[a] &&
                   p[2]->v[a] < box.world_bounds.min.v[a]) ||
                  (p[0]->v[a] > box.world_bounds.max.v[a] && p[1]->v[a] > box.world_bounds.max.v[a] &&
                   p[2]->v[a] > box.world_bounds.max.v[a]);
      }
      if (outside) continue;
      qv_vector3 local[3];
      // The box is axis-aligned only in its own frame, so the corners are taken there for
      // clipping.
      for (int k = 0; k < 3; ++k) QvMatrix34ApplyPoint(&local[k], p[k], &q.inverse);
      if (!TriangleTouchesBox(local, box)) continue;

      tCollision_face& f = out[written++];
      f.material = material;
      if (accumulated) {
        for (int k = 0; k < 3; ++k) QvMatrix34ApplyPoint(&f.corners[k], p[k], accumulated);
        QvMatrix34ApplyVector(&f.normal, &pf.n, accumulated);
        // The prepared plane offset belongs to the model's frame. After the move it has to be
        // derived again from the moved normal and corner.
        f.offset = qv_scalar(Dot(f.normal, f.corners[0]));
      } else {
        for (int k = 0; k < 3; ++k) f.corners[k] = *p[k];
        f.normal = pf.n;
        f.offset = pf.d;
      }
      for (int k = 0; k < 3; ++k) f.map[k] = g.vertices[pf.vertices[k]].map;
      f.actor = actor;
      if (keeps_source) {
        // Group -1 tells readers of the record that face indexes model->faces rather than a
        // prepared group.
        f.group = -1;
        f.face = int16_t(g.face_map[fi]);
        f.flags = model->faces[g.face_map[fi]].flags &
                  (kZolt_face_skip_edge_01 | kZolt_face_skip_edge_12 | kZolt_face_skip_edge_20);
      } else {
        f.group = int16_t(gi);
        f.face = int16_t(fi);
        f.flags = 0;
        for (int k = 0; k < 3; ++k) {
          // An edge numbered 0 sets the bit of its position: edges 5, 0, 0 give flags 2 + 4 = 6.
          if (pf.edges[k] == 0) f.flags |= 1u << k;
        }
      }
      if (NameStarts(material, '!')) gLast_special_face = &f;
    }
  }
  return written;
}

// Walks the subtree depth first and returns the room left, from which the caller works out how far
// to advance out. Model and material pass down until an actor brings its own. Only actors named
// with '&' have their transform applied; the geometry of the others is taken as lying in the
// parent's frame.
int CollectInTree(const Query& q, qv_actor* actor, qv_model* model, qv_material* material, tCollision_face* out,
                  int room, const qv_matrix34* accumulated, tWorld_callbacks* callbacks) {
  if (actor->model) model = actor->model;
  if (actor->material) material = actor->material;
  // Returning before the children are visited leaves out the whole subtree.
  if (actor->render_style == QV_RSTYLE_NONE) return room;

  const Query* here = &q;
  Query own;
  qv_matrix34 own_accumulated;
  if (NameStarts(actor, '&')) {
    qv_matrix34 m;
    QvTransformToMatrix34(&m, &actor->t);
    // An actor without children can be dropped on its model's bounds alone, before the inverses
    // are worked out. One with children cannot, since they may reach outside those bounds.
    if (!actor->children) {
      if (actor->type != QV_ACTOR_MODEL || !model) return room;
      qv_bounds3 placed;
      ZoltTransformBounds(&placed, &model->bounds, &m);
      if (!Overlap(placed, q.box.world_bounds)) return room;
    }
    if (accumulated) {
      // A point passes through the first matrix and then the second: out of this actor's frame,
      // then through the matrices gathered above it.
      QvMatrix34Mul(&own_accumulated, &m, accumulated);
    } else {
      own_accumulated = m;
    }
    accumulated = &own_accumulated;
    // The query box re-expressed in the actor's own frame.
    qv_matrix34 to_actor;
    QvMatrix34LPInverse(&to_actor, &m);
    // The copy brings the old matrix pointer, centre and bounds, which are replaced below. The
    // radius is kept, which holds as long as the actor's matrix preserves lengths.
    own.box = q.box;
    QvMatrix34Mul(&own.matrix, &q.matrix, &to_actor);
    own.box.matrix = &own.matrix;
    QvMatrix34ApplyPoint(&own.box.world_centre, &q.box.world_centre, &to_actor);
    // The bounds are rebuilt from the local box. Transforming the parent's bounds instead would
    // enlarge them at each nested actor.
    qv_bounds3 local{own.box.local_min, own.box.local_max};
    ZoltTransformBounds(&own.box.world_bounds, &local, &own.matrix);
    Invert(&own.inverse, &own.matrix);
    here = &own;
    if (actor->identifier[1] >= '0' && actor->identifier[1] <= '9') {
      // A physical object of the game: taken only when it really meets the box,
      // and then only when the game does not make a body of it.
      if (!model || !Overlap(model->bounds, here->box.world_bounds)) return room;
      // The first test compares bounds in the actor's frame, where a turned box looks larger than
      // it is. Repeating it in the box's frame removes many false overlaps before the game is
      // asked.
      qv_bounds3 in_box;
      ZoltTransformBounds(&in_box, &model->bounds, &here->inverse);
      if (!Overlap(in_box, local)) return room;
      // A non-zero answer leaves out the actor together with its children.
      if (callbacks && callbacks->actor_found && callbacks->actor_found(actor)) return room;
    }
  }

  // A model that misses the box does not end the walk, because its children may still meet it.
  if (actor->type == QV_ACTOR_MODEL && model && room > 0 && Overlap(model->bounds, here->box.world_bounds)) {
    int n = ZoltCollectModelFaces(actor, *here, model, material, out, room, accumulated);
    out += n;
    room -= n;
    if (n > 0 && accumulated && callbacks && callbacks->faces_taken) callbacks->faces_taken(actor, n);
  }
  // A bounds actor prunes everything below it when its box misses the query.
  if ((actor->type == QV_ACTOR_BOUNDS || actor->type == QV_ACTOR_BOUNDS_CORRECT) && actor->type_data &&
      !Overlap(*static_cast<const qv_bounds3*>(actor->type_data), here->box.world_bounds)) {
    return room;
  }
  // The actor slot may move the child it is asked about elsewhere in the
  // scene: its next sibling is taken first.
  for (qv_actor *c = actor->children, *next = nullptr; c && room > 0; c = next) {
    next = c->next;
    int left = CollectInTree(*here, c, model, material, out, room, accumulated, callbacks);
    out += room - left;
    room = left;
  }
  return room;
}

}  // namespace

namespace zolt {

bool MaterialNameStarts(const qv_material* m, char c) { return NameStarts(m, c); }

bool MaterialSeenFromBehind(const qv_material* m) {
  return m && (m->flags & (QV_MATF_TWO_SIDED | QV_MATF_ALWAYS_VISIBLE));
}

bool IsSpecialMaterial(const qv_material* m) { return NameStarts(m, '!') || NameStarts(m, '?'); }

// Ties go to the lower axis, and a zero vector gives 0. For (0.5, -0.5, 0.7) the result is 2.
int MajorAxis(const qv_vector3& n) {
  int k = std::fabs(n.v[1]) > std::fabs(n.v[0]) ? 1 : 0;
  return std::fabs(n.v[2]) > std::fabs(n.v[k]) ? 2 : k;
}

// Drops the major axis and solves p = c0 + a * e1 + b * e2 in the remaining plane. With c0 (0, 0),
// c1 (4, 0), c2 (0, 2) and p (1, 1), den = 8, a = 2 / 8 and b = 4 / 8; their sum of 0.75 is within
// high, so p is inside. A slightly negative low and a high just above 1 keep points on a shared
// edge from slipping between two faces.
bool InsideTriangle(const qv_vector3& c0, const qv_vector3& c1, const qv_vector3& c2, int major, const qv_vector3& p,
                    double ratio, double low, double high) {
  int u = major == 0 ? 1 : 0, v = major == 2 ? 1 : 2;
  double e1u = double(c1.v[u]) - c0.v[u], e1v = double(c1.v[v]) - c0.v[v];
  double e2u = double(c2.v[u]) - c0.v[u], e2v = double(c2.v[v]) - c0.v[v];
  double wu = double(p.v[u]) - c0.v[u], wv = double(p.v[v]) - c0.v[v];
  double den = e1u * e2v - e1v * e2u;
  if (den == 0) return false;
  double a_num = wu * e2v - wv * e2u, b_num = e1u * wv - e1v * wu;
  // Compared before dividing, so a tiny den cannot produce huge quotients.
  if (std::fabs(a_num) > ratio * std::fabs(den) || std::fabs(b_num) > ratio * std::fabs(den)) return false;
  double a = a_num / den, b = b_num / den;
  return a >= low && b >= low && a + b <= high;
}

}  // namespace zolt

tCollision_face* ZoltLastSpecialFace() { return gLast_special_face; }
void ZoltClearLastSpecialFace() { gLast_special_face = nullptr; }

void ZoltExcludeSpecialFaces() { gExclude_special = 1; }
void ZoltIncludeSpecialFaces() { gExclude_special = 0; }
int ZoltSpecialFacesExcluded() { return gExclude_special; }

void ZoltPrepareFaceQueryBox(tFace_query_box* box) {
  qv_vector3 centre = zolt::Scale(zolt::Add(box->local_min, box->local_max), 0.5);
  QvMatrix34ApplyPoint(&box->world_centre, &centre, box->matrix);
  box->radius = qv_scalar(zolt::Length(Sub(box->local_max, box->local_min)) * 0.5);
  qv_bounds3 local{box->local_min, box->local_max};
  ZoltTransformBounds(&box->world_bounds, &local, box->matrix);
}

// The box must have been completed by ZoltPrepareFaceQueryBox. The walk uses a copy, so the
// caller's box is left unchanged.
int ZoltCollectFacesInTree(tFace_query_box* box, qv_actor* actor, qv_model* model, qv_material* material,
                           tCollision_face* out, int room, const qv_matrix34* accumulated,
                           tWorld_callbacks* callbacks) {
  if (!actor || room <= 0) return std::max(room, 0);
  Query q;
  q.box = *box;
  q.matrix = *box->matrix;
  q.box.matrix = &q.matrix;
  Invert(&q.inverse, &q.matrix);
  return CollectInTree(q, actor, model, material, out, room, accumulated, callbacks);
}

void ZoltSegmentHitsFace(const tCollision_face* face, const qv_vector3* start, const qv_vector3* vector,
                         qv_vector3* normal, qv_scalar* t, qv_vector3* point) {
  *t = kNo_hit;
  // Negative when the motion runs against the normal, that is, towards the front of the face.
  double h = Dot(face->normal, *vector);
  if (h > 0 && OneSided(face->material)) return;
  if (gExclude_special && zolt::IsSpecialMaterial(face->material)) return;
  if (std::fabs(h) < kQvDegenerateLength) return;
  double F = Dot(face->normal, Sub(*start, face->corners[0]));
  if (std::fabs(h) < 1 && std::fabs(h) * kFloat_max < std::fabs(F)) return;
  // F is the start's height over the plane. With h = -1, heights from 0 to 1.003 pass: 0.5 gives t
  // = 0.5, while 1.002 gives 1.002, capped to 1 below. The negated form also rejects values that
  // are not numbers.
  if (h <= 0 ? !(F >= 0 && F <= kSkin - h) : !(-F >= 0 && -F <= h + kSkin)) return;
  double tt = std::min(-F / h, 1.0);
  qv_vector3 p = zolt::AddScaled(*start, *vector, tt);
  if (!zolt::InsideTriangle(face->corners[0], face->corners[1], face->corners[2], zolt::MajorAxis(face->normal), p,
                            1.0001, -0.0001, 1.0001)) {
    return;
  }
  *t = qv_scalar(tt);
  *normal = h > 0 ? zolt::Negate(face->normal) : face->normal;
  *point = p;
}

// The tests that depend on the face and the motion alone are made once for all points. Once they
// pass, normal is written even if every point then misses, so callers must look at t.
void ZoltPointsCrossFace(int n, const tCollision_face* face, const qv_vector3* points, const qv_vector3* vector,
                         qv_vector3* normal, qv_scalar* t) {
  for (int i = 0; i < n; ++i) t[i] = kNo_hit;
  double h = Dot(face->normal, *vector);
  if (h > 0 && OneSided(face->material)) return;
  if (gExclude_special && zolt::IsSpecialMaterial(face->material)) return;
  if (std::fabs(h) < kQvDegenerateLength) return;
  int major = zolt::MajorAxis(face->normal);
  *normal = h > 0 ? zolt::Negate(face->normal) : face->normal;
  for (int i = 0; i < n; ++i) {
    double F = Dot(face->normal, Sub(points[i], face->corners[0]));
    if (std::fabs(h) < 1 && std::fabs(h) * kFloat_max < std::fabs(F)) continue;
    // A start slightly behind the plane gives a t just below 0: F = -0.0005 with h = -1 yields
    // -0.0005.
    if (h <= 0 ? !(F >= kPoint_below && F <= kSkin - h) : !(-F >= kPoint_below && -F <= h + kSkin)) continue;
    double tt = std::min(-F / h, 1.0);
    qv_vector3 p = zolt::AddScaled(points[i], *vector, tt);
    if (zolt::InsideTriangle(face->corners[0], face->corners[1], face->corners[2], major, p, 1.0001, -0.0001, 1.0001)) {
      t[i] = qv_scalar(tt);
    }
  }
}

tCollision_face* FindNearestFaceContact(const qv_vector3* start, const qv_vector3* vector, qv_vector3* normal,
                                        qv_scalar* t, qv_vector3* point, tCollision_face* faces, int count) {
  tCollision_face* best = nullptr;
  *t = kZolt_contact_empty_time;
  for (int i = 0; i < count; ++i) {
    if (faces[i].flags & kZolt_face_culled) continue;
    qv_vector3 n, p;
    qv_scalar ft;
    ZoltSegmentHitsFace(&faces[i], start, vector, &n, &ft, &p);
    // The strict comparison keeps the earlier face in the list when two are hit at the same t.
    // Without a hit, normal and point stay unwritten.
    if (ft < *t) {
      *t = ft;
      *normal = n;
      *point = p;
      best = &faces[i];
    }
  }
  return best;
}

tCollision_face* ZoltFindNearestBodyFace(const qv_vector3* start, const qv_vector3* vector, qv_vector3* normal,
                                         qv_scalar* t, qv_vector3* point, const tCollision_object* body) {
  // The range excludes face_last. The end is clamped to the table, and a range that starts past
  // its end counts as empty.
  int first = body->face_first, last = std::min<int>(body->face_last, kZolt_face_table_size);
  return FindNearestFaceContact(start, vector, normal, t, point, gZolt_world.faces + first, std::max(last - first, 0));
}

tCollision_face* ZoltFindFaceBelowPoint(const qv_vector3* point, tCollision_face* faces, int count, qv_scalar raise,
                                        qv_vector3* out_point) {
  const qv_vector3 down = Vec(0, -1, 0);
  qv_vector3 normal;
  qv_scalar t;
  tCollision_face* face = FindNearestFaceContact(point, &down, &normal, &t, out_point, faces, count);
  if (!face && raise != 0) {
    // The second segment is also one unit long, so raising the start shortens its reach: with
    // raise 0.25 it runs from 0.25 above the point to 0.75 below it, apart from the skin.
    qv_vector3 raised = Vec(point->v[0], point->v[1] + raise, point->v[2]);
    face = FindNearestFaceContact(&raised, &down, &normal, &t, out_point, faces, count);
  }
  return face;
}
