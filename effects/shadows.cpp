// Car shadows drawn by redrawing the ground under each car within the
// silhouette of its box.
#include "effects/shadows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/depth_effects.h"
#include "effects/effects_hooks.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/render/qv_renderer.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "game/data/registries.h"
#include "game/data/render_options.h"
#include "game/drawing/drawing_2d.h"
#include "game/hooks/up_calls.h"
#include "game/records/car.h"
#include "game/records/root_actors.h"
#include "game/world/track_faces.h"
#include "physics/zolt/zolt.h"
#include "platform/screen.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"

namespace {

// Compared with a squared distance, so ShadowFor needs no square root. A car exactly 6 units from
// the camera still gets its shadow.
constexpr float kNear_camera_squared = 36.0f;  // 6 units
// How far below the car's lowest box corner the ground search goes: twice kShadow_max_height, so
// ground is still found beyond the height where the shadow stops changing.
constexpr float kGround_reach = 4.4f;
// Larger than the length of the probe in BuildShadowPolygon, so the first ground hit replaces it.
// With no hit the height clamps to kShadow_max_height.
constexpr float kNo_clearance = 1000.0f;
constexpr int kGrounded_wheels = 2;  // more wheels down than this: on the ground
constexpr int kSpill_bits = 32;      // a car's oil-spill bits, one per spill slot
constexpr float kCard_shadow_ka = 0.75f;
constexpr int kRacing_kinds = 4;  // the player's, network players', opponents' and police cars; then traffic

// Children of the root actor, so an enabled plane can cut whatever is rendered under it. They stay
// disabled except while one car's shadow is drawn.
qv_actor* gPlanes[kShadow_clip_planes];
qv_material* gShadow_material = nullptr;
qv_model* gShadow_model = nullptr;
qv_actor* gShadow_actor = nullptr;
// Nonzero redraws the ground in its own, darkened materials; zero draws it in gShadow_material and
// leaves the track's materials and shade tables alone.
int gTranslucent = 1;

// The record is a shallow copy: it keeps the table's pixel pointer and dimensions, not the pixels.
// The table and its pixels must therefore outlive the snapshot.
struct tTable_snapshot {
  qv_pixelmap* table;
  qv_pixelmap record;
};
tTable_snapshot gSnapshots[kShadow_table_snapshots];
int gSnapshot_count = 0;

// Scratch space refilled for each car; SelectShadowFaces compacts it in place.
tCollision_face gGround[kShadow_ground_faces];
// The materials changed for a translucent shadow and what they had.
struct tPrepared_material {
  qv_material* material;
  uint32_t flags;
  float ka;
};
// One entry per drawn face is enough, since a car's shadow has at most kShadow_max_faces faces and
// the list is emptied after each car.
tPrepared_material gPrepared[kShadow_max_faces];
int gPrepared_count = 0;

qv_vector3 Sub(const qv_vector3& a, const qv_vector3& b) {
  return qv_vector3{{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2]}};
}
float Dot(const qv_vector3& a, const qv_vector3& b) { return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2]; }
qv_vector3 Cross(const qv_vector3& a, const qv_vector3& b) {
  return qv_vector3{
      {a.v[1] * b.v[2] - a.v[2] * b.v[1], a.v[2] * b.v[0] - a.v[0] * b.v[2], a.v[0] * b.v[1] - a.v[1] * b.v[0]}};
}
// Points are row vectors: rows 0 to 2 of the matrix are the axes and row 3 is the translation.
// ToWorldVector leaves row 3 out, as a direction has no position.
qv_vector3 ToWorldPoint(const qv_matrix34& m, const qv_vector3& p) {
  qv_vector3 out;
  for (int k = 0; k < 3; ++k) out.v[k] = p.v[0] * m.m[0][k] + p.v[1] * m.m[1][k] + p.v[2] * m.m[2][k] + m.m[3][k];
  return out;
}
qv_vector3 ToWorldVector(const qv_matrix34& m, const qv_vector3& v) {
  qv_vector3 out;
  for (int k = 0; k < 3; ++k) out.v[k] = v.v[0] * m.m[0][k] + v.v[1] * m.m[1][k] + v.v[2] * m.m[2][k];
  return out;
}
// Bit 0 of i picks the high x, bit 1 the high y and bit 2 the high z. Corner 5, for example, is
// high x, low y, high z.
qv_vector3 Corner(const qv_bounds3& b, int i) {
  return qv_vector3{
      {i & 1 ? b.max.v[0] : b.min.v[0], i & 2 ? b.max.v[1] : b.min.v[1], i & 4 ? b.max.v[2] : b.min.v[2]}};
}

bool CardShadows() { return gCard_settings.track_and_shadows != 0; }

// Every snapshotted table becomes one row of DEPTHCUE.TAB, or itself again.
void CollapseShadeTables(int row) {
  const qv_pixelmap* depth = GetDepthShadeTable(kDepth_table_depthcue);
  if (!depth || row < 0 || row >= depth->height) return;
  for (int i = 0; i < gSnapshot_count; ++i) {
    qv_pixelmap* t = gSnapshots[i].table;
    t->height = 1;
    t->base_y = 0;
    t->pixels = static_cast<uint8_t*>(depth->pixels) + static_cast<ptrdiff_t>(depth->base_y + row) * depth->row_bytes +
                depth->base_x;
    QvTableUpdate(t, 0x7FFF);
  }
}

// Puts back just the three fields that CollapseShadeTables changes. Calling it when nothing was
// collapsed writes the same values again.
void RestoreShadeTables() {
  for (int i = 0; i < gSnapshot_count; ++i) {
    qv_pixelmap* t = gSnapshots[i].table;
    t->height = gSnapshots[i].record.height;
    t->base_y = gSnapshots[i].record.base_y;
    t->pixels = gSnapshots[i].record.pixels;
    QvTableUpdate(t, 0x7FFF);
  }
}

// A face's material made ready to be drawn as a shadow, remembered to be put back.
void PrepareShadowMaterial(qv_material* m) {
  if (!m) return;
  // Several ground faces can share a material. A second record would save the already changed
  // values, and putting them back last would leave the material altered.
  for (int i = 0; i < gPrepared_count; ++i)
    if (gPrepared[i].material == m) return;
  if (gPrepared_count >= kShadow_max_faces) return;
  gPrepared[gPrepared_count++] = {m, m->flags, m->ka};
  if (CardShadows()) {
    m->ka = kCard_shadow_ka;
  } else if (m->colour_map && !(m->flags & QV_MATF_LIT)) {
    m->flags |= QV_MATF_LIT | QV_MATF_SMOOTH;
  }
  QvMaterialUpdate(m, QV_MATU_ALL);
}

// Must run after the shadow scene has ended, since the faces are drawn with the changed materials.
// Emptying the list lets the next car record its own.
void PutBackShadowMaterials() {
  for (int i = 0; i < gPrepared_count; ++i) {
    gPrepared[i].material->flags = gPrepared[i].flags;
    gPrepared[i].material->ka = gPrepared[i].ka;
    QvMaterialUpdate(gPrepared[i].material, QV_MATU_ALL);
  }
  gPrepared_count = 0;
}

// BuildShadowPolygon reads the master actor without a check, so the null test here is its guard.
// The distance limit does not apply during a replay, where every qualifying car gets a shadow.
bool ShadowFor(const tCar_spec* car, const qv_matrix34* camera_matrix) {
  if (!car || car->not_simulated || car->driver < kDriver_opponent || !car->car_master_actor) return false;
  if (gGame_clock.replay_playing) return true;
  const qv_vector3 at{{car->car_master_actor->t.t.mat.m[3][0], car->car_master_actor->t.t.mat.m[3][1],
                       car->car_master_actor->t.t.mat.m[3][2]}};
  const qv_vector3 camera{{camera_matrix->m[3][0], camera_matrix->m[3][1], camera_matrix->m[3][2]}};
  const qv_vector3 d = Sub(at, camera);
  return Dot(d, d) <= kNear_camera_squared;
}

// The master actor's own model comes first, then the separate model actor's. NULL means there is
// no box to cast a shadow from.
const qv_model* CarModel(const tCar_spec* car) {
  if (car->car_master_actor->model) return car->car_master_actor->model;
  return car->car_model_actor ? car->car_model_actor->model : nullptr;
}

}  // namespace

int ShadowRow(float height) { return static_cast<int>(2.5f + (kShadow_max_height - height) * 5 / kShadow_max_height); }

// Linear in the height: 1.1, halfway up, gives 0.6 - 0.26 = 0.34.
float ShadowSpread(float height) { return 0.6f - 0.52f * (kShadow_max_height - height) / kShadow_max_height; }

// An edge is on the silhouette when one of its two faces is turned to the light and the other
// away. Each such edge and the light direction span a plane. The normals are rotated like plain
// vectors, so car_to_world must not skew or scale unevenly.
int ShadowSilhouettePlanes(const qv_bounds3& box, const qv_vector3& light, const qv_matrix34& car_to_world,
                           qv_vector4* planes) {
  qv_vector3 centre;
  for (int k = 0; k < 3; ++k) centre.v[k] = (box.min.v[k] + box.max.v[k]) / 2;
  const qv_vector3 world_centre = ToWorldPoint(car_to_world, centre);
  int count = 0;
  // The 12 edges: along axis a, at the low or high side of the two other axes.
  for (int a = 0; a < 3 && count < kShadow_max_planes; ++a) {
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    for (int side = 0; side < 4 && count < kShadow_max_planes; ++side) {
      const int high_b = side & 1, high_c = side >> 1;
      // The light along the outward normals of the edge's two faces.
      const float lb = high_b ? light.v[b] : -light.v[b], lc = high_c ? light.v[c] : -light.v[c];
      // A positive value means the face is turned away from the light, zero that it is edge-on. An
      // edge-on face counts only beside one turned away, so each outline edge is taken once. For a
      // level car lit from straight above, the four bottom edges pass, while the top and upright
      // edges do not.
      if (!(lb * lc < 0 || (lb * lc == 0 && (lb > 0 || lc > 0)))) continue;
      // The corner index of the edge's low end, with the bit for axis a clear; setting that bit
      // gives the other end. For a = 0 and side = 1 the corners are 2 and 3.
      const int first = (high_b << b) | (high_c << c);
      const qv_vector3 p0 = Corner(box, first), p1 = Corner(box, first | 1 << a);
      const qv_vector3 normal = ToWorldVector(car_to_world, Cross(Sub(p1, p0), light));
      // An edge almost parallel to the light spans no plane with it, and normalising its tiny
      // cross product would divide by nearly zero.
      if (std::fabs(normal.v[0]) < 0.01f && std::fabs(normal.v[1]) < 0.01f && std::fabs(normal.v[2]) < 0.01f) continue;
      const float length = std::sqrt(Dot(normal, normal));
      qv_vector3 n{{normal.v[0] / length, normal.v[1] / length, normal.v[2] / length}};
      const qv_vector3 w0 = ToWorldPoint(car_to_world, p0);
      float d = -Dot(n, w0);
      // The car's side is the side the engine keeps.
      if (Dot(n, world_centre) + d < 0) {
        for (float& v : n.v) v = -v;
        d = -d;
      }
      planes[count++] = qv_vector4{{n.v[0], n.v[1], n.v[2], d}};
    }
  }
  return count;
}

// Works in two passes: the first finds the height of the highest underside below the car, the
// second keeps the faces that reach it. On a bridge whose underside is 1 below the car, a deck at
// 0.5 below stays and a road 4 below goes, so the shadow does not fall through.
int SelectShadowFaces(tCollision_face* faces, int count, const qv_vector3& car_position) {
  // Low enough to act as no cut when no underside is found.
  float cut = -1000.0f;
  for (int i = 0; i < count; ++i) {
    const tCollision_face& f = faces[i];
    if (f.normal.v[1] >= -0.1f || (f.material && (f.material->flags & QV_MATF_TWO_SIDED))) continue;
    qv_vector3 centroid;
    for (int k = 0; k < 3; ++k) centroid.v[k] = (f.corners[0].v[k] + f.corners[1].v[k] + f.corners[2].v[k]) / 3;
    // A positive product means the face looks away from the car, as the underside of the floor it
    // stands on does. A ceiling overhead looks towards the car and is not counted.
    if (Dot(f.normal, Sub(centroid, car_position)) > 0 && centroid.v[1] > cut) cut = centroid.v[1];
  }
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    const tCollision_face& f = faces[i];
    const bool two_sided = f.material && (f.material->flags & QV_MATF_TWO_SIDED);
    if (f.normal.v[1] < -0.1f && !two_sided) continue;  // turned down: never drawn
    if (f.normal.v[1] < 0) continue;
    if (f.material && f.material->identifier && f.material->identifier[0] == '!') continue;
    bool above = false, reaches_cut = false;
    for (const qv_vector3& p : f.corners) {
      above |= p.v[1] > car_position.v[1];
      reaches_cut |= p.v[1] >= cut;
    }
    // A corner above the car rules out only a near-vertical face; a slope rising ahead of the car
    // still takes the shadow. One corner at or above the cut is enough to keep a face.
    if ((above && f.normal.v[1] < 0.1f) || !reaches_cut) continue;
    // kept never passes i, so compacting in place overwrites no face still to be read.
    faces[kept++] = f;
  }
  return kept;
}

// The physics faces are copied because the caller reorders its array. If the hook is absent or
// gives no faces, a grounded car falls back to the world search and its clearance of 1000.
int ShadowGroundFaces(const tCar_spec* car, const qv_bounds3& reach, tCollision_face* out, float* clearance) {
  // A car with more than two wheels down is on the ground: its own physics
  // step has the faces under it.
  if (!gGame_clock.replay_playing && car->wheels_on_ground > kGrounded_wheels && gEffects_hooks.car_face_list) {
    tCollision_face* first = nullptr;
    const int count = std::min(gEffects_hooks.car_face_list(car, &first), kShadow_ground_faces);
    if (count > 0 && first) {
      std::copy(first, first + count, out);
      *clearance = 0;
      return count;
    }
  }
  *clearance = kNo_clearance;
  // The reach box is already in world coordinates, so the query needs no transform.
  const qv_matrix34 identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
  tFace_query_box query{};
  query.matrix = &identity;
  query.local_min = reach.min;
  query.local_max = reach.max;
  return FindFacesInBox(&query, out, kShadow_ground_faces, nullptr);
}

// Needs the root actor to exist and SHADOW.MAT to be registered already. The planes are disabled
// as soon as they are added, or they would clip the scenes drawn under the root.
void InitShadows() {
  for (qv_actor*& plane : gPlanes) {
    plane = QvActorAllocate(QV_ACTOR_CLIP_PLANE, nullptr);
    if (!plane || !gRoot_actor) FatalError(kFatal_out_of_memory, "shadows");
    plane->t.type = QV_TRANSFORM_MATRIX34;
    QvMatrix34Identity(&plane->t.t.mat);
    QvActorAdd(gRoot_actor, plane);
    QvClipPlaneDisable(plane);
  }
  gTranslucent = 1;
  gShadow_material = QvMaterialFind("SHADOW.MAT");
  gShadow_model = QvModelAllocate("SHADOW", kShadow_max_faces * 3, kShadow_max_faces);
  gShadow_actor = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
  if (!gShadow_model || !gShadow_actor) FatalError(kFatal_out_of_memory, "shadows");
  // BuildShadowPolygon rewrites the vertices and faces for every shadow, so the source arrays must
  // survive the model updates.
  gShadow_model->flags = QV_MODF_KEEP_SOURCE_A | QV_MODF_KEEP_SOURCE_B;
  gShadow_model->nvertices = gShadow_model->nfaces = 0;
  gShadow_actor->model = gShadow_model;
  gShadow_actor->render_style = QV_RSTYLE_NONE;
  gShadow_actor->t.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34Identity(&gShadow_actor->t.t.mat);
  QvActorAdd(gRoot_actor, gShadow_actor);
}

// Must run while the tables are whole, because a collapsed table would be recorded as its normal
// state. Returning 1 ends the enumeration when the array is full; tables past that are never
// collapsed.
void SnapshotShadeTables() {
  gSnapshot_count = 0;
  QvTableEnum(
      "*",
      [](qv_pixelmap* table, void*) {
        if (gSnapshot_count >= kShadow_table_snapshots) return 1;
        gSnapshots[gSnapshot_count++] = {table, *table};
        return 0;
      },
      nullptr);
}

void FreeShadeTableSnapshots() { gSnapshot_count = 0; }

// All kShadow_max_faces faces are cleared whatever nfaces says, as the count is back at 0 after
// each shadow. The snapshots go even when there is no model.
void DropShadowTrackMaterials() {
  gSnapshot_count = 0;
  if (!gShadow_model) return;
  // The faces keep their materials between frames and the prepared model its
  // groups' materials: the next race's walks over the world's materials would
  // reach them after the track has freed them.
  if (gShadow_model->faces)
    for (int i = 0; i < kShadow_max_faces; ++i) gShadow_model->faces[i].material = nullptr;
  QvModelClearPrepared(gShadow_model);
}

int GetShadeTableSnapshotCount() { return gSnapshot_count; }

// Finds the outline planes and the ground, builds a model from the usable faces, then renders it
// as a small scene of its own between the enabled planes. Materials, planes and the shadow actor
// are put back before returning, but collapsed shade tables stay collapsed until DrawCarShadows
// restores them after the last car.
int BuildShadowPolygon(tCar_spec* car, qv_actor* world, qv_actor* camera, qv_pixelmap* colour, qv_pixelmap* depth) {
  const qv_model* car_model = CarModel(car);
  if (!car_model || !gShadow_model) return 0;
  const qv_matrix34& m = car->car_master_actor->t.t.mat;
  const qv_bounds3& box = car_model->bounds;
  // The light straight down, in the car's frame (the transpose of its rotation).
  const qv_vector3 light{{-m.m[0][1], -m.m[1][1], -m.m[2][1]}};
  qv_vector4 equations[kShadow_max_planes];
  const int plane_count = ShadowSilhouettePlanes(box, light, m, equations);

  // The ground under the car: a box round its corners reaching 4.4 below.
  qv_bounds3 reach;
  reach.min = reach.max = ToWorldPoint(m, Corner(box, 0));
  for (int i = 1; i < 8; ++i) {
    const qv_vector3 p = ToWorldPoint(m, Corner(box, i));
    for (int k = 0; k < 3; ++k) {
      reach.min.v[k] = std::fmin(reach.min.v[k], p.v[k]);
      reach.max.v[k] = std::fmax(reach.max.v[k], p.v[k]);
    }
  }
  reach.min.v[1] -= kGround_reach;
  float clearance = kNo_clearance;
  const int found = ShadowGroundFaces(car, reach, gGround, &clearance);
  const qv_vector3 car_position{{m.m[3][0], m.m[3][1], m.m[3][2]}};
  const int usable = SelectShadowFaces(gGround, found, car_position);

  // A vertical probe through the car's position, from the top of its box to the bottom of the
  // search box. It measures the clearance, with t as the fraction of its length.
  const qv_vector3 top{{car_position.v[0], reach.max.v[1], car_position.v[2]}};
  const qv_vector3 down{{0, reach.min.v[1] - reach.max.v[1], 0}};
  int faces = 0;
  // Usable faces beyond the first kShadow_max_faces are neither drawn nor probed for clearance.
  for (int i = 0; i < usable && faces < kShadow_max_faces; ++i) {
    const tCollision_face& f = gGround[i];
    qv_material* material = gTranslucent ? f.material : gShadow_material;
    if (gTranslucent) PrepareShadowMaterial(material);
    for (int k = 0; k < 3; ++k) {
      qv_vertex& v = gShadow_model->vertices[3 * faces + k];
      // Corners are stored in world coordinates, which is why the shadow actor keeps an identity
      // transform.
      v.p = f.corners[k];
      v.map = f.map[k] ? qv_vector2{{f.map[k][0], f.map[k][1]}} : qv_vector2{};
      std::memset(v.colour, 255, sizeof v.colour);
    }
    qv_face& face = gShadow_model->faces[faces];
    for (int k = 0; k < 3; ++k) face.vertices[k] = static_cast<uint16_t>(3 * faces + k);
    face.material = material;
    face.smoothing = 1;
    qv_vector3 normal, point;
    // Starts past 1, the end of the probe, so only a hit within its length lowers the clearance.
    float t = 100;
    ZoltSegmentHitsFace(&f, &top, &down, &normal, &t, &point);
    if (t < 1) clearance = std::fmin(clearance, -down.v[1] * t);
    ++faces;
  }
  // The probe starts at the top of the car, so the box height is taken off. For a level box 1.5
  // high the probe is 5.9 long; a hit at t = 0.5 gives a clearance of 2.95 and h = 1.45, hence row
  // 4 and a spread of about 0.42. A grounded car's clearance of 0 goes negative and clamps to 0.
  float h = clearance - (box.max.v[1] - box.min.v[1]);
  h = std::fmax(0.0f, std::fmin(h, kShadow_max_height));
  // With a card the faces darken through their ka instead; the shade tables
  // are left whole.
  if (gTranslucent && !CardShadows()) CollapseShadeTables(ShadowRow(h));

  // The outline grows as the car rises.
  const float spread = ShadowSpread(h);
  for (int i = 0; i < plane_count; ++i) {
    qv_vector4 e = equations[i];
    const float distance =
        e.v[0] * car_position.v[0] + e.v[1] * car_position.v[1] + e.v[2] * car_position.v[2] + e.v[3];
    // The car's side is positive, so a larger offset moves the plane outwards. A plane 1 unit from
    // the car moves to 1.08 when h is 0.
    e.v[3] += spread * std::fabs(distance);
    static_cast<qv_plane*>(gPlanes[i]->type_data)->eqn = e;
    QvClipPlaneEnable(gPlanes[i]);
  }
  if (faces > 0) {
    DisableGlobalLights();
    QvZbsSceneRenderBegin(world, camera, colour, depth);
    EnableGlobalLights();
    // The shadow lies in the same plane as the ground it covers, so a depth bias keeps the two
    // apart. It goes back to 0 before the scene ends, so later drawing is not shifted.
    SoftRendScreenZBiasSet(2);
    gShadow_model->nvertices = static_cast<uint16_t>(3 * faces);
    gShadow_model->nfaces = static_cast<uint16_t>(faces);
    // The counts must be set first, since the update prepares the model from them.
    QvModelUpdate(gShadow_model, QV_MODU_ALL);
    gShadow_actor->render_style = QV_RSTYLE_FACES;
    QvZbsSceneRenderAdd(gShadow_actor);
    // The car's oil spills go over its shadow again.
    if (gEffects_hooks.place_oil_spill)
      for (int i = 0; i < kSpill_bits; ++i)
        if (car->oil_spills_under >> i & 1)
          if (qv_actor* spill = gEffects_hooks.place_oil_spill(i)) QvZbsSceneRenderAdd(spill);
    SoftRendScreenZBiasSet(0);
    QvZbsSceneRenderEnd();
    gShadow_model->nvertices = gShadow_model->nfaces = 0;
  }
  PutBackShadowMaterials();
  gShadow_actor->render_style = QV_RSTYLE_NONE;
  // A plane left enabled would cut the main scene and the next car's shadow.
  for (int i = 0; i < plane_count; ++i) QvClipPlaneDisable(gPlanes[i]);
  return faces > 0;
}

// Each car is drawn in turn, collapsing the tables to its own row, and one restore after the loop
// makes them whole for the rest of the view. Without the car hooks or the shadow actor nothing is
// drawn.
void DrawCarShadows(qv_actor* world, qv_actor* camera, const qv_matrix34* camera_matrix, qv_pixelmap* colour,
                    qv_pixelmap* depth) {
  const int level = GetShadowLevel();
  if (level <= 0 || !gShadow_actor || !gEffects_hooks.car_count || !gEffects_hooks.car_spec) return;
  // The player's car; at level 2 every racing car, at 3 the traffic's too.
  const int kinds = level >= 3 ? kRacing_kinds + 1 : level >= 2 ? kRacing_kinds : 1;
  for (int kind = 0; kind < kinds; ++kind)
    for (int i = 0; i < gEffects_hooks.car_count(kind); ++i) {
      tCar_spec* car = gEffects_hooks.car_spec(kind, i);
      if (ShadowFor(car, camera_matrix)) BuildShadowPolygon(car, world, camera, colour, depth);
    }
  if (gTranslucent && !CardShadows()) RestoreShadeTables();
}

// Takes effect at the next view. Nothing needs undoing here, because materials and shade tables
// are put back within each DrawCarShadows call.
void ToggleShadowTranslucency() {
  gTranslucent = !gTranslucent;
  if (gHeadup_calls.new_queueable_text)
    gHeadup_calls.new_queueable_text(kHeadup_key_message, 0, 2000, -4,
                                     gTranslucent ? "Translucent shadow" : "Solid shadow");
}
int GetShadowTranslucency() { return gTranslucent; }

// Actors already added to the root stay there, and materials still listed as prepared are not put
// back. DrawCarShadows then does nothing until InitShadows runs again.
void ResetShadowState() {
  for (qv_actor*& plane : gPlanes) plane = nullptr;
  gShadow_material = nullptr;
  gShadow_model = nullptr;
  gShadow_actor = nullptr;
  gTranslucent = 1;
  gSnapshot_count = 0;
  gPrepared_count = 0;
}
