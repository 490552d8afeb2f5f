// Scene rendering: the renderer set up from a camera's place in the world
// with the enabled lights, clip planes and environment; walks of actor
// subtrees with bounds culling and render styles; models drawn straight into
// the depth buffer or through the order tables; the enabled-actor sets.
#include <cmath>

#include "engine/math/qv_convert.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/render/qv_renderer.h"
#include "engine/scene/material_local.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_projection.h"
#include "engine/scene/scene_local.h"

namespace {

// These values index gQvDb.enabled and gQvDb.enabled_count, which have three entries, so a new set
// needs both arrays enlarged.
enum Set { kLights, kClipPlanes, kHorizonPlanes };

const qv_renderer_dispatch* D() { return QvRendererDispatch(gQvDb.renderer); }

void PartSet(int32_t part, int32_t index, int32_t t, qv_value v) { D()->partSet(gQvDb.renderer, part, index, t, v); }
// The list must end in a zero token, as the trailing {} entries at the call sites provide. The
// value written to n is not used.
void PartSetMany(int32_t part, int32_t index, const qv_token_value* tv) {
  int32_t n = 0;
  D()->partSetMany(gQvDb.renderer, part, index, tv, &n);
}
// A combined type other than QV_TRANSFORM_MATRIX34 is taken to keep lengths. Whoever changes the
// model-to-view matrix must set this again, or the hint describes the matrix before it.
void HintSet(uint16_t type) {
  PartSet(MATRIX, 0, MODEL_TO_VIEW_HINT_T, QvValueInt(type != QV_TRANSFORM_MATRIX34 ? LENGTH_PRESERVING : NONE));
}
// The length-preserving inverse is valid only for matrices without scale or shear, so callers
// derive the flag from the combined transform type and not from the matrix itself.
void Inverse(qv_matrix34* out, const qv_matrix34* m, bool length_preserving) {
  if (length_preserving)
    QvMatrix34LPInverse(out, m);
  else
    QvMatrix34Inverse(out, m);
}

// ---------------------------------------------------------------- render begin

void Viewport(qv_pixelmap* colour) {
  gQvDb.colour_buffer = colour;
  const int w2 = colour->width / 2, h2 = colour->height / 2;
  // A buffer one pixel wide or high halves to zero, and the divisor 1 keeps the shifts below
  // finite.
  const qv_scalar fw = qv_scalar(w2 ? w2 : 1), fh = qv_scalar(h2 ? h2 : 1);
  // The shift is the origin's distance from the middle in half-widths: with width 640, origin_x
  // 320 gives 0 and origin_x 0 gives -320/320 = -1. The y shift has the opposite sign, so with
  // height 480 an origin_y of 0 gives +1.
  gQvDb.viewport_ox = qv_scalar(colour->origin_x - w2) / fw;
  gQvDb.viewport_oy = -qv_scalar(colour->origin_y - h2) / fh;
  QvProjectionViewportSet(qv_scalar(colour->base_x + w2) + 0.5f, qv_scalar(h2) + 0.5f, qv_scalar(w2), -qv_scalar(h2));
  QvProjectionInvalidate();
}

// The camera's path to the root; false (after the failure) when the camera
// is not under the world or lies deeper than the path holds.
bool CameraPath(qv_actor* world, qv_actor* camera) {
  // A previous camera may have been deeper, so its actors are cleared first. The matrices are left
  // as they were; those between the camera's depth and the world's are the ones this call
  // rewrites.
  for (auto& e : gQvDb.camera_path) e.actor = nullptr;
  int d = camera->depth;
  // This must come before the first write, because d indexes camera_path: depth 15 still fits and
  // depth 16 fails.
  if (d >= kQvCameraPathDepth) {
    QvFailure("camera is more than %d levels below the root", kQvCameraPathDepth - 1);
    return false;
  }
  QvMatrix34Identity(&gQvDb.camera_path[d].m);
  gQvDb.camera_path[d].type = QV_TRANSFORM_IDENTITY;
  qv_actor* p = camera;
  // Depth and actor climb together, so when p reaches the world, d equals world->depth and that
  // entry holds camera-to-world. For a camera at depth 3 and a world at depth 1, matrices are
  // written at 3, 2 and 1, but actors only at 3 and 2.
  for (; d > 0 && p && p != world; p = p->parent, --d) {
    QvDbState::PathEntry& here = gQvDb.camera_path[d];
    QvDbState::PathEntry& up = gQvDb.camera_path[d - 1];
    qv_matrix34 t;
    QvTransformToMatrix34(&t, &p->t);
    // Points are row vectors, so the left matrix acts first: camera to p's space, then p's own
    // transform to its parent.
    QvMatrix34Mul(&up.m, &here.m, &t);
    up.type = uint8_t(QvTransformCombineType(here.type, p->t.type));
    here.actor = p;
  }
  // The climb also stops at the root or at a null parent, and reaching either without meeting the
  // world means the camera lies outside it.
  if (p != world) {
    QvFailure("camera is not in world hierachy");  // spelling as it stands: callers may match on it
    return false;
  }
  return true;
}

// Packs the enabled lights into consecutive renderer indices from 0, whatever gaps the slot array
// has, then switches off indices left over from the last render. It needs world_to_view to be set
// already.
void LightsSet() {
  int i = 0;
  qv_actor** set = gQvDb.enabled[kLights];
  for (int s = 0; set && s < gQvDb.max_lights; s++) {
    qv_actor* a = set[s];
    if (!a) continue;
    qv_matrix34 l, v, inv;
    uint8_t t = 0;
    // A light that is not below the world is passed over without using up an index.
    if (!QvActorToAncestorMatrix34(a, gQvDb.world, &l, &t)) continue;
    QvMatrix34Mul(&v, &l, &gQvDb.world_to_view);
    Inverse(&inv, &v, QvTransformCombineType(t, gQvDb.world_to_view_type) != QV_TRANSFORM_MATRIX34);
    const auto* light = static_cast<const qv_light*>(a->type_data);
    const qv_vector3 position = {{v.m[3][0], v.m[3][1], v.m[3][2]}};
    // This is the light's z axis carried to view space as a normal, which takes the third column
    // of the inverse. For a pure rotation it equals row 2 of v; under uneven scaling the two
    // differ.
    const qv_vector3 direction = {{inv.m[0][2], inv.m[1][2], inv.m[2][2]}};
    // The kind of light is the type without its QV_LIGHT_VIEW bit.
    constexpr uint8_t kKindBits = QV_LIGHT_DIRECT | QV_LIGHT_SPOT | QV_LIGHT_POINT_LOCAL_1 | QV_LIGHT_POINT_LOCAL_2;
    int32_t type = 0;
    switch (light->type & kKindBits) {
      case QV_LIGHT_POINT:
        type = POINT;
        break;
      case QV_LIGHT_POINT_LOCAL_1:
        type = POINT_LOCAL_1;
        break;
      case QV_LIGHT_POINT_LOCAL_2:
        type = POINT_LOCAL_2;
        break;
      case QV_LIGHT_DIRECT:
        type = DIRECT;
        break;
      case QV_LIGHT_SPOT:
        type = SPOT;
        break;
      default:
        // Here continue applies to the slot loop, so a light with an unknown mix of kind bits is
        // left out and i keeps its value.
        continue;
    }
    // Lists end at the first zero token: for lights other than spots the
    // entry after the position is one, and the spot entries are not read.
    const qv_token_value tv[] = {
        {COLOUR_RGB, QvValueUint(light->colour)},
        {ATTENUATION_C_F, QvValueFloat(light->attenuation_c)},
        {ATTENUATION_L_F, QvValueFloat(light->attenuation_l)},
        {ATTENUATION_Q_F, QvValueFloat(light->attenuation_q)},
        {SPACE_T, QvValueInt((light->type & QV_LIGHT_VIEW) ? VIEW : MODEL)},
        {TYPE_T, QvValueInt(type)},
        {type == DIRECT ? DIRECTION_V3_F : POSITION_V3_F, QvValuePointer(type == DIRECT ? &direction : &position)},
        {type == SPOT ? DIRECTION_V3_F : 0, QvValuePointer(&direction)},
        {SPOT_OUTER_F, QvValueFloat(std::cos(QvAngleToRadians(light->cone_outer)))},
        {SPOT_INNER_F, QvValueFloat(std::cos(QvAngleToRadians(light->cone_inner)))},
        {}};
    PartSetMany(LIGHT, i, tv);
    i++;
  }
  // With three lights in the last render and two now, index 2 is set to NONE here. Without this
  // the renderer would keep lighting with the old one.
  for (int k = i; k < gQvDb.lights_set; k++) PartSet(LIGHT, k, TYPE_T, QvValueInt(NONE));
  gQvDb.lights_set = i;
}

// Gives the renderer its clip planes in screen space, packed like the lights. m4 must be the same
// view-to-screen matrix that Setup has just installed, otherwise the planes would not line up with
// the projected geometry.
void ClipPlanesSet(const qv_matrix4* m4) {
  int i = 0;
  qv_actor** set = gQvDb.enabled[kClipPlanes];
  if (set && gQvDb.enabled_count[kClipPlanes] > 0) {
    qv_matrix4 s;
    QvMatrix4Inverse(&s, m4);
    for (int k = 0; k < gQvDb.max_clip_planes; k++) {
      qv_actor* a = set[k];
      if (!a) continue;
      qv_matrix34 p, v, inv;
      uint8_t t = 0;
      if (!QvActorToAncestorMatrix34(a, gQvDb.world, &p, &t)) continue;
      QvMatrix34Mul(&v, &p, &gQvDb.world_to_view);
      // The general inverse is used whatever the transform type, so scaled plane actors are
      // handled too.
      QvMatrix34Inverse(&inv, &v);
      qv_matrix4 inv4, x;
      QvMatrix4Copy34(&inv4, &inv);
      // x takes a screen point back to view space and then into the plane actor's own space, where
      // its equation is defined.
      QvMatrix4Mul(&x, &s, &inv4);
      const qv_vector4& e = static_cast<const qv_plane*>(a->type_data)->eqn;
      qv_vector4 q;
      // If a row point p maps to p*x, then (p*x) dot e equals p dot (x*e), so the equation is
      // multiplied on the other side from points. That is why the sum runs along the rows of x.
      for (int j = 0; j < 4; j++)
        q.v[j] = x.m[j][0] * e.v[0] + x.m[j][1] * e.v[1] + x.m[j][2] * e.v[2] + x.m[j][3] * e.v[3];
      const qv_token_value tv[] = {{TYPE_T, QvValueInt(PLANE)}, {PLANE_V4_F, QvValuePointer(&q)}, {}};
      PartSetMany(CLIP, i, tv);
      i++;
    }
  }
  // Plane indices used last time but not now are turned off, so that they stop cutting geometry.
  for (int k = i; k < gQvDb.clips_set; k++) PartSet(CLIP, k, TYPE_T, QvValueInt(NONE));
  gQvDb.clips_set = i;
}

void EnvironmentSet() {
  qv_actor* env = gQvDb.environment;
  qv_matrix34 e;
  bool found = false;
  // For the world itself the matrix to view space is world_to_view, so its inverse serves directly
  // and no walk to an ancestor is needed.
  if (env && env == gQvDb.world) {
    Inverse(&e, &gQvDb.world_to_view, gQvDb.world_to_view_type != QV_TRANSFORM_MATRIX34);
    found = true;
  } else if (env) {
    qv_matrix34 to_world, to_view;
    uint8_t t = 0;
    if (QvActorToAncestorMatrix34(env, gQvDb.world, &to_world, &t)) {
      QvMatrix34Mul(&to_view, &to_world, &gQvDb.world_to_view);
      Inverse(&e, &to_view, QvTransformCombineType(t, gQvDb.world_to_view_type) != QV_TRANSFORM_MATRIX34);
      found = true;
    }
  }
  if (found) PartSet(MATRIX, 0, VIEW_TO_ENVIRONMENT_M34_F, QvValuePointer(&e));
  // With no environment, or one outside the world, the old matrix stays in the renderer and
  // DONT_CARE marks it as not meaningful.
  PartSet(MATRIX, 0, VIEW_TO_ENVIRONMENT_HINT_T, QvValueInt(found ? NONE : DONT_CARE));
}

// Installs the projection, then derives world-to-view from the camera path, then places lights,
// clip planes and environment. The order matters, since the last three read world_to_view and its
// type.
bool Setup(qv_actor* world, qv_actor* camera) {
  qv_matrix4 m4;
  QvMatrix4Identity(&m4);
  const int32_t hint = CameraToScreenMatrix4(&m4, camera);
  PartSet(MATRIX, 0, VIEW_TO_SCREEN_M4_F, QvValuePointer(&m4));
  PartSet(MATRIX, 0, VIEW_TO_SCREEN_HINT_T, QvValueInt(hint));
  if (!CameraPath(world, camera)) return false;
  // The index is within range because CameraPath succeeded: the world is the camera or one of its
  // ancestors, so it is no deeper than the camera.
  const QvDbState::PathEntry& w = gQvDb.camera_path[world->depth];
  PartSet(MATRIX, 0, MODEL_TO_VIEW_M34_F, QvValuePointer(&w.m));
  gQvDb.world_to_view_type = w.type;
  HintSet(w.type);
  // The matrix just installed is camera-to-world. The renderer inverts it in place, and the result
  // is read back as world-to-view. The type is kept, as the inverse of a length-preserving matrix
  // also preserves lengths.
  D()->modelInvert(gQvDb.renderer);
  gQvDb.world_to_view = gQvDb.renderer->state.matrix.model_to_view;
  LightsSet();
  ClipPlanesSet(&m4);
  EnvironmentSet();
  return true;
}

// Starts a render of the given kind: 1 z-buffer, 2 z-sort, 3 hybrid. With a missing renderer,
// world, camera or colour buffer it returns before changing any state.
void RenderBegin(qv_actor* world, qv_actor* camera, qv_pixelmap* colour, qv_pixelmap* depth, int32_t kind) {
  if (!gQvDb.renderer || !world || !camera || !colour) return;
  gQvDb.render_kind = kind;
  gQvDb.world = world;
  Viewport(colour);
  PartSet(OUTPUT, 0, COLOUR_BUFFER_O, QvValuePointer(colour));
  if (kind == 1) {
    PartSet(OUTPUT, 0, DEPTH_BUFFER_O, QvValuePointer(depth));
    PartSet(HIDDEN_SURFACE, 0, TYPE_T, QvValueInt(NONE));
    // A null starting table makes QvModelRenderDefault skip its table step unless an actor brings
    // a table, and UsesTables turns that down for kind 1 as well.
    gQvDb.inherited_default_table = nullptr;
  } else {
    // The depth buffer is detached first, so a z-sort render does not go on using one from an
    // earlier render; the hybrid kind then attaches its own.
    PartSet(OUTPUT, 0, DEPTH_BUFFER_O, QvValuePointer(nullptr));
    if (kind == 3) PartSet(OUTPUT, 0, DEPTH_BUFFER_O, QvValuePointer(depth));
    // The z range for the tables comes from the camera's data, so type_data has to point to a
    // qv_camera.
    const auto* cam = static_cast<const qv_camera*>(camera->type_data);
    QvZsRenderBegin(cam->hither_z, cam->yon_z);
    // The default table is listed from the start: blending primitives of a
    // model drawn without a table of its own land in it and must be drawn.
    if (gQvDb.default_table) {
      gQvDb.default_table->use_count = 0;
      QvZsOrderTableModelBegin(gQvDb.default_table, nullptr);
    }
    PartSet(HIDDEN_SURFACE, 0, V1ORDER_TABLE_P, QvValuePointer(gQvDb.default_table));
    PartSet(HIDDEN_SURFACE, 0, V1PRIMITIVE_HEAP_P, QvValuePointer(&gQvDb.heap));
    PartSet(HIDDEN_SURFACE, 0, TYPE_T, QvValueInt(kind == 2 ? BUCKET_SORT : BUCKET_AND_BUFFER));
    gQvDb.inherited_default_table = gQvDb.default_table;
  }
  // Kind 0 makes later RenderAdd and WorldRender calls return at once, so nothing is drawn after a
  // failed setup.
  if (!Setup(world, camera)) {
    gQvDb.render_kind = 0;
    gQvDb.world = nullptr;
  }
}

int RenderEndFlush() {
  int code = gQvDb.renderer ? D()->flush(gQvDb.renderer, 0) : QV_OK;
  gQvDb.render_kind = 0;
  gQvDb.world = nullptr;
  return code;
}

// Ends a z-sort or hybrid render. The tables are finished before the flush, and while render_kind
// and world are still set, because RenderEndFlush clears both.
int RenderEndTables() {
  if (!gQvDb.renderer) return QV_OK;
  if (gQvDb.render_kind != 0) {
    // The output is pointed back at the buffer given at begin, in case it was changed between
    // begin and end.
    PartSet(OUTPUT, 0, COLOUR_BUFFER_O, QvValuePointer(gQvDb.colour_buffer));
    QvZsRenderEnd();
  }
  return RenderEndFlush();
}

// ---------------------------------------------------------------- drawing

struct Inherited {
  qv_model* model;
  qv_material* material;
  qv_order_table* table;
  // Zero means that no actor above has chosen a style.
  uint8_t style;
};

// The box drawn for the bounding styles: eight corners placed on the
// model's bounds each time, its faces' plane distances to match.
// It lives under the database's anchor; the database's end forgets it.
qv_model* gBox = nullptr;

// Returns one shared box fitted to b, moving the prepared vertices in place instead of preparing
// the model again. The next call overwrites it, so the result must be drawn before another box is
// requested.
qv_model* BoxFor(const qv_bounds3& b) {
  // The prepared data can be released while the model stays, for example when a renderer ends; the
  // old model is then freed and built anew.
  if (!gBox || !gBox->prepared) {
    if (gBox) QvModelFree(gBox);
    static const uint16_t kFaces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                           {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    gBox = QvModelAllocate("bounding box", 8, 12);
    if (!gBox) return nullptr;
    // Bits 0, 1 and 2 of the corner number choose the high side in x, y and z. Corner 5 (binary
    // 101) is (1, -1, 1). The refit below relies on the same numbering.
    for (int i = 0; i < 8; i++)
      gBox->vertices[i].p = {{qv_scalar(i & 1 ? 1 : -1), qv_scalar(i & 2 ? 1 : -1), qv_scalar(i & 4 ? 1 : -1)}};
    for (int f = 0; f < 12; f++) {
      for (int k = 0; k < 3; k++) gBox->faces[f].vertices[k] = kFaces[f][k];
      gBox->faces[f].smoothing = 0;  // flat sides: normals along the axes
    }
    gBox->flags = QV_MODF_UPDATEABLE | QV_MODF_KEEP_BOUNDS;
    QvModelUpdate(gBox, QV_MODU_ALL);
    // The unprepared model stays in gBox; the next call frees it and tries again.
    if (!gBox->prepared) return nullptr;
  }
  gBox->bounds = b;
  const qv_prepared_model* pm = gBox->prepared;
  for (int g = 0; g < pm->ngroups; g++) {
    const qv_prepared_group& grp = pm->groups[g];
    for (int i = 0; i < grp.nvertices; i++) {
      // Preparing may split a corner into several vertices, one for each flat side, so vertex_map
      // is needed to get back to the corner number.
      const int c = grp.vertex_map[i];
      for (int k = 0; k < 3; k++) grp.vertices[i].p.v[k] = (c >> k) & 1 ? b.max.v[k] : b.min.v[k];
    }
    // Refitting keeps the sides aligned to the axes, so the normals stay right and just the plane
    // distance changes. One vertex of the face is enough: a side with normal (1, 0, 0) and max x
    // of 7 gets d = 7.
    for (int f = 0; f < grp.nfaces; f++) {
      qv_prepared_face& face = grp.faces[f];
      const qv_vector3& p = grp.vertices[face.vertices[0]].p;
      face.d = face.n.v[0] * p.v[0] + face.n.v[1] * p.v[1] + face.n.v[2] * p.v[2];
    }
  }
  return gBox;
}

int V1Render(const qv_model* model, qv_material* material, int32_t type, bool on_screen) {
  // A model with nothing but stored geometry fails here, so the point and edge styles need
  // prepared data even though faces can be drawn without it.
  if (!model->prepared || !gQvDb.v1_model) return QV_ERR_FAILED;
  auto* d = reinterpret_cast<const qv_geometry_v1_model_dispatch*>(gQvDb.v1_model->head.dispatch);
  auto* stored = static_cast<qv_renderer_state_stored*>(material ? material->stored : nullptr);
  auto fn = on_screen ? d->renderOnScreen : d->render;
  return fn(gQvDb.v1_model, gQvDb.renderer, model->prepared, stored, type);
}

// Faces: through the renderer's stored copy when the model has one, else the
// prepared block through the V1Model format.
int FacesDraw(const qv_model* model, qv_material* material, bool on_screen) {
  if (qv_geometry_stored* g = model->stored) {
    auto* stored = static_cast<qv_renderer_state_stored*>(material ? material->stored : nullptr);
    auto fn = on_screen ? QvGeometryStoredDispatch(g)->renderOnScreen : QvGeometryStoredDispatch(g)->render;
    return fn(g, gQvDb.renderer, stored, TRIANGLE);
  }
  return V1Render(model, material, TRIANGLE, on_screen);
}

// Draws the model, or its bounding box, in the given style. Only an ACCEPT result selects the
// on-screen routines; a PARTIAL one goes through the general ones, and so do points and edges in
// every case.
int StyleDraw(qv_model* model, qv_material* material, uint8_t style, int32_t on_screen) {
  const bool whole = on_screen == ACCEPT;
  switch (style) {
    case QV_RSTYLE_NONE:
      return QV_OK;
    case QV_RSTYLE_POINTS:
      return V1Render(model, material, POINT, false);
    case QV_RSTYLE_EDGES:
      return V1Render(model, material, LINE, false);
    case QV_RSTYLE_BOUNDING_POINTS:
    case QV_RSTYLE_BOUNDING_EDGES:
    case QV_RSTYLE_BOUNDING_FACES: {
      // The box fills exactly the bounds that were tested, so the on_screen result found for the
      // model holds for the box too.
      qv_model* box = BoxFor(model->bounds);
      if (!box) return QV_ERR_FAILED;
      if (style == QV_RSTYLE_BOUNDING_POINTS) return V1Render(box, material, POINT, false);
      if (style == QV_RSTYLE_BOUNDING_EDGES) return V1Render(box, material, LINE, false);
      return FacesDraw(box, material, whole);
    }
    default:
      return FacesDraw(model, material, whole);
  }
}

// Z-sort puts every model in a table, hybrid only those that may blend, and z-buffer none. Faces
// without a material take the one passed in, so for such models that material decides as well.
bool UsesTables(const qv_model* model, const qv_material* material) {
  if (gQvDb.render_kind == 2) return true;
  if (gQvDb.render_kind != 3) return false;
  return (model->flags & QV_MODF_NEEDS_BLENDING) ||
         ((model->flags & QV_MODF_NO_MATERIAL_FACES) && QvMaterialNeedsBlending(material));
}

int32_t Clamp(qv_scalar v, int32_t hi) {
  const int32_t i = ClampToInt32(v);
  return i < 0 ? 0 : i > hi ? hi : i;
}

// Draws the model, then reports the screen rectangle it touched to the render bounds callback. The
// renderer gathers the bounds during drawing, so they are reset before it and read after it.
int BoundsDraw(qv_actor* actor, qv_model* model, qv_material* material, qv_order_table* t, uint8_t style,
               int32_t on_screen) {
  qv_renderer* r = gQvDb.renderer;
  D()->stateDefault(r, QV_PART_BOUNDS);
  int code = StyleDraw(model, material, style, on_screen);
  const qv_pixelmap* c = gQvDb.colour_buffer;
  if (!c) return code;
  const qv_state_bounds& b = r->state.bounds;
  // Reset bounds have min above max. Writing the test as a negated <= also catches NaN.
  if (!(b.min.v[0] <= b.max.v[0]) || !(b.min.v[1] <= b.max.v[1])) return code;  // nothing drawn
  // Clamping is done in buffer pixels, and the shift to the buffer's origin follows. With width
  // 640 and origin_x 320, x bounds of 100 to 700 become 100 to 639, then -220 to 319.
  int32_t rect[4] = {Clamp(b.min.v[0], c->width - 1), Clamp(b.min.v[1], c->height - 1), Clamp(b.max.v[0], c->width - 1),
                     Clamp(b.max.v[1], c->height - 1)};
  rect[0] -= c->origin_x;
  rect[2] -= c->origin_x;
  rect[1] -= c->origin_y;
  rect[3] -= c->origin_y;
  if (rect[0] > rect[2] || rect[1] > rect[3]) return code;
  // From here the callback's result replaces the drawing code, which is returned just by the early
  // exits above.
  return gQvDb.render_bounds_callback(actor, model, material, t, style, QvModelToScreenMatrix(), rect);
}

void DrawActor(qv_actor* a, Inherited in, uint16_t type, bool on_screen_walk);

void DrawChildren(qv_actor* a, const Inherited& in, uint16_t type, bool on_screen_walk) {
  // c->next is read after c has been drawn, so a callback must not free or unlink the actor being
  // drawn.
  for (qv_actor* c = a->children; c; c = c->next) DrawActor(c, in, type, on_screen_walk);
}

// Draws an actor and its subtree. in and type are copies, so what this actor overrides reaches its
// descendants but not its siblings. on_screen_walk says that an ancestor's bounds were found fully
// visible, and bounds tests are then skipped.
void DrawActor(qv_actor* a, Inherited in, uint16_t type, bool on_screen_walk) {
  if (!a->children && a->type != QV_ACTOR_MODEL) return;
  if (a->render_style) in.style = a->render_style;
  // This cuts off the whole subtree, including descendants with a style of their own. It has to
  // stay ahead of the state push, which is popped only at the end.
  if (in.style == QV_RSTYLE_NONE) return;
  if (a->material) in.material = a->material;
  if (a->model) in.model = a->model;
  if (a->order_table) in.table = a->order_table;
  qv_renderer* r = gQvDb.renderer;
  // Identity transforms skip the push, and the same flag guards the pop, so the two stay paired as
  // long as no return is added between them.
  const bool pushed = a->t.type != QV_TRANSFORM_IDENTITY;
  if (pushed) {
    D()->statePush(r, QV_PART_MATRIX);
    qv_matrix34 m;
    QvTransformToMatrix34(&m, &a->t);
    D()->modelMul(r, &m);
    type = QvTransformCombineType(type, a->t.type);
    HintSet(type);
  }
  bool walk = true;
  int32_t result = ACCEPT;
  switch (a->type) {
    case QV_ACTOR_MODEL:
      if (!on_screen_walk) D()->boundsTest(r, &result, &in.model->bounds);
      // Rejecting the model does not stop the walk: its bounds do not cover its children, which
      // are tested on their own.
      if (result != REJECT) QvModelRenderDefault(a, in.model, in.material, in.table, in.style, result, 1);
      break;
    case QV_ACTOR_BOUNDS:
      if (on_screen_walk) break;
      D()->boundsTest(r, &result, static_cast<const qv_bounds3*>(a->type_data));
      // These bounds can discard the subtree, but even when they are accepted the children are
      // still tested one by one.
      walk = result != REJECT;
      break;
    case QV_ACTOR_BOUNDS_CORRECT:
      if (on_screen_walk) break;
      D()->boundsTest(r, &result, static_cast<const qv_bounds3*>(a->type_data));
      // Full acceptance covers the whole subtree, so the children are drawn without further tests.
      // walk then becomes false, which keeps them from being drawn a second time below.
      if (result == ACCEPT) DrawChildren(a, in, type, true);
      walk = result == PARTIAL;
      break;
    default:
      break;
  }
  if (walk) DrawChildren(a, in, type, on_screen_walk);
  if (pushed) D()->statePop(r, QV_PART_MATRIX);
}

Inherited Defaults() { return {gQvDb.default_model, gQvDb.default_material, gQvDb.inherited_default_table, 0}; }

// Adds one actor to the render in progress. What it would have inherited is collected from its
// ancestors, since the walk does not pass through them. Its own transform is left to DrawActor, so
// the climb starts at the parent.
void RenderAdd(qv_actor* a) {
  if (!gQvDb.renderer || gQvDb.render_kind == 0 || !a) return;
  // An actor without a parent is placed directly in the world's space, with the defaults.
  if (!a->parent) {
    DrawActor(a, Defaults(), gQvDb.world_to_view_type, false);
    return;
  }
  Inherited in{};
  qv_matrix34 m;
  QvMatrix34Identity(&m);
  uint16_t type = QV_TRANSFORM_IDENTITY;
  for (qv_actor* p = a->parent; p; p = p->parent) {
    // The climb goes outwards, so for material, model and table the first one found, the nearest,
    // is kept.
    if (!in.material) in.material = p->material;
    if (!in.model) in.model = p->model;
    if (!in.table) in.table = p->order_table;
    if (p->render_style) in.style = p->render_style;
    // The world's own settings count but its transform does not, because world_to_view already
    // starts from the world's space.
    if (p == gQvDb.world) break;
    if (p->t.type != QV_TRANSFORM_IDENTITY) {
      qv_matrix34 t, product;
      QvTransformToMatrix34(&t, &p->t);
      QvMatrix34Mul(&product, &m, &t);
      m = product;
      type = QvTransformCombineType(type, p->t.type);
    }
  }
  // Defaults are filled in after the climb; set earlier, they would hide what the ancestors
  // provide.
  const Inherited d = Defaults();
  if (!in.material) in.material = d.material;
  if (!in.model) in.model = d.model;
  if (!in.table) in.table = d.table;
  if (type == QV_TRANSFORM_IDENTITY) {
    DrawActor(a, in, gQvDb.world_to_view_type, false);
    return;
  }
  qv_renderer* r = gQvDb.renderer;
  D()->statePush(r, QV_PART_MATRIX);
  D()->modelMul(r, &m);
  const uint16_t product = QvTransformCombineType(gQvDb.world_to_view_type, type);
  HintSet(product);
  DrawActor(a, in, product, false);
  D()->statePop(r, QV_PART_MATRIX);
}

// Draws the world's children but not the world itself, even if it is a model actor. A world style
// of NONE hides the children that set no style of their own, while a child with its own style is
// still drawn.
void WorldRender(qv_actor* world) {
  if (gQvDb.render_kind == 0) return;
  Inherited in = Defaults();
  if (world->model) in.model = world->model;
  if (world->material) in.material = world->material;
  in.table = world->order_table;
  in.style = world->render_style;
  for (qv_actor* c = world->children; c; c = c->next) DrawActor(c, in, gQvDb.world_to_view_type, false);
}

// Begin, every child of the world, end.
void OneCall(qv_actor* world, qv_actor* camera, qv_pixelmap* colour, qv_pixelmap* depth, int32_t kind) {
  if (!gQvDb.renderer) return;
  RenderBegin(world, camera, colour, depth, kind);
  WorldRender(world);
  if (kind == 1)
    RenderEndFlush();
  else
    RenderEndTables();
}

// ---------------------------------------------------------------- enabled sets

void Enable(Set set, int limit, const char* name, qv_actor* a) {
  // A reference, so that the array allocated on first use is stored back in gQvDb.
  qv_actor**& slots = gQvDb.enabled[set];
  if (!slots) {
    slots = static_cast<qv_actor**>(
        QvResAllocate(gQvDb.anchor, uint32_t(limit * sizeof(qv_actor*)), QV_MEMORY_ENABLED_ACTORS));
    if (!slots) return;
    for (int i = 0; i < limit; i++) slots[i] = nullptr;
  }
  int free_slot = -1;
  for (int i = 0; i < limit; i++) {
    // The scan goes on past a free slot because the actor may sit further along. With slots {null,
    // A}, enabling A notes slot 0 as free, then returns at slot 1 without a duplicate.
    if (slots[i] == a) return;
    if (!slots[i] && free_slot < 0) free_slot = i;
  }
  if (free_slot < 0) {
    QvFailure("too many enabled %ss", name);
    return;
  }
  slots[free_slot] = a;
  gQvDb.enabled_count[set]++;
}

// Leaves a hole instead of moving later entries; the setup loops skip null slots. If the actor is
// not in the set, neither the slots nor the count change.
void Disable(Set set, int limit, qv_actor* a) {
  qv_actor** slots = gQvDb.enabled[set];
  for (int i = 0; slots && i < limit; i++) {
    if (slots[i] != a) continue;
    slots[i] = nullptr;
    gQvDb.enabled_count[set]--;
    return;
  }
}

}  // namespace

void QvZbSceneRenderBegin(qv_actor* world, qv_actor* camera, qv_pixelmap* colour, qv_pixelmap* depth) {
  RenderBegin(world, camera, colour, depth, 1);
}
void QvZbSceneRenderAdd(qv_actor* actor) { RenderAdd(actor); }
// A z-buffer render has no order tables to finish, so flushing is enough.
int QvZbSceneRenderEnd() { return RenderEndFlush(); }
void QvZbSceneRender(qv_actor* world, qv_actor* camera, qv_pixelmap* colour, qv_pixelmap* depth) {
  OneCall(world, camera, colour, depth, 1);
}

void QvZsSceneRenderBegin(qv_actor* world, qv_actor* camera, qv_pixelmap* colour) {
  RenderBegin(world, camera, colour, nullptr, 2);
}
void QvZsSceneRenderAdd(qv_actor* actor) { RenderAdd(actor); }
int QvZsSceneRenderEnd() { return RenderEndTables(); }
void QvZsSceneRender(qv_actor* world, qv_actor* camera, qv_pixelmap* colour) {
  OneCall(world, camera, colour, nullptr, 2);
}

void QvZbsSceneRenderBegin(qv_actor* world, qv_actor* camera, qv_pixelmap* colour, qv_pixelmap* depth) {
  RenderBegin(world, camera, colour, depth, 3);
}
void QvZbsSceneRenderAdd(qv_actor* actor) { RenderAdd(actor); }
int QvZbsSceneRenderEnd() { return RenderEndTables(); }
void QvZbsSceneRender(qv_actor* world, qv_actor* camera, qv_pixelmap* colour, qv_pixelmap* depth) {
  OneCall(world, camera, colour, depth, 3);
}

// Every model drawn by the scene walk comes through here, and a model's own callback may call it
// too. The custom callback runs before the check for prepared data, so a custom model need not
// have any.
int QvModelRenderDefault(qv_actor* actor, qv_model* model, qv_material* material, qv_order_table* t, uint8_t style,
                         int32_t on_screen, int use_callback) {
  if (!gQvDb.renderer || !model) return QV_ERR_FAILED;
  // The model-to-view matrix may have changed since the last model, and BoundsDraw later asks for
  // the model-to-screen matrix.
  QvProjectionInvalidate();
  // Passing use_callback as 0 lets a model's callback draw the same model the standard way without
  // calling itself again.
  if (use_callback && (model->flags & QV_MODF_CUSTOM_RENDER) && model->render_callback)
    return model->render_callback(actor, model, material, t, style, on_screen);
  if (!model->prepared && !model->stored) {
    QvFailure("Tried to render un-prepared model %s", model->identifier ? model->identifier : "<NULL>");
    return QV_ERR_FAILED;
  }
  // This comes before UsesTables, which may examine the material for blending.
  if (!material) material = gQvDb.default_material;
  if (t && UsesTables(model, material)) {
    QvZsOrderTableModelBegin(t, &model->bounds);
    PartSet(HIDDEN_SURFACE, 0, V1ORDER_TABLE_P, QvValuePointer(t));
    // The arguments name the current actor, model and material, so they are set again for each
    // model that goes into a table.
    if (gQvDb.insert_callback) {
      const qv_token_value tv[] = {
          {V1INSERT_FUNCTION_P, QvValuePointer(reinterpret_cast<void*>(gQvDb.insert_callback))},
          {V1INSERT_ARG1_P, QvValuePointer(actor)},
          {V1INSERT_ARG2_P, QvValuePointer(model)},
          {V1INSERT_ARG3_P, QvValuePointer(material)},
          {}};
      PartSetMany(HIDDEN_SURFACE, 0, tv);
    }
  }
  if (!gQvDb.render_bounds_callback) return StyleDraw(model, material, style, on_screen);
  return BoundsDraw(actor, model, material, t, style, on_screen);
}

int QvModelRenderDefaultNoTable(qv_actor* actor, qv_model* model, qv_material* material, uint8_t style,
                                int32_t on_screen, int use_callback) {
  return QvModelRenderDefault(actor, model, material, nullptr, style, on_screen, use_callback);
}

// Classifies the bounds under the renderer's current model-to-view matrix, so the answer depends
// on where in a render it is called. Without a renderer it is REJECT.
int32_t QvBoundsViewClassify(const qv_bounds3* bounds) {
  if (!gQvDb.renderer) return REJECT;
  int32_t result = REJECT;
  D()->boundsTest(gQvDb.renderer, &result, bounds);
  return result;
}

// Enabling changes just the slot array. The renderer learns of it when the next render begins,
// through LightsSet, so a call in the middle of a render does not affect that render.
void QvLightEnable(qv_actor* a) { Enable(kLights, gQvDb.max_lights, gQvDb.light_name, a); }
void QvLightDisable(qv_actor* a) { Disable(kLights, gQvDb.max_lights, a); }
void QvClipPlaneEnable(qv_actor* a) { Enable(kClipPlanes, gQvDb.max_clip_planes, gQvDb.clip_plane_name, a); }
void QvClipPlaneDisable(qv_actor* a) { Disable(kClipPlanes, gQvDb.max_clip_planes, a); }
void QvHorizonPlaneEnable(qv_actor* a) {
  Enable(kHorizonPlanes, gQvDb.max_horizon_planes, gQvDb.horizon_plane_name, a);
}
void QvHorizonPlaneDisable(qv_actor* a) { Disable(kHorizonPlanes, gQvDb.max_horizon_planes, a); }

// Null clears the environment. The pointer is kept without ownership and is read when a render
// begins.
qv_actor* QvEnvironmentSet(qv_actor* environment) {
  qv_actor* old = gQvDb.environment;
  gQvDb.environment = environment;
  return old;
}

qv_render_bounds_cbfn QvSetRenderBoundsCallback(qv_render_bounds_cbfn callback) {
  qv_render_bounds_cbfn old = gQvDb.render_bounds_callback;
  gQvDb.render_bounds_callback = callback;
  // Bounds gathering is switched on just while a callback is installed, as BoundsDraw is what
  // reads the result.
  if (gQvDb.renderer) PartSet(ENABLE, 0, BOUNDS_B, QvValueInt(callback != nullptr));
  return old;
}

// There is one callback for all render kinds, so setting it here replaces one set through
// QvZsSetRenderBoundsCallback. A null result can mean either failure or that none was set before.
qv_render_bounds_cbfn QvZbSetRenderBoundsCallback(qv_render_bounds_cbfn callback) {
  if (!(gQvDb.mode_bits & QV_DBMODE_ZB)) {
    QvFailure("QvZbSetRenderBoundsCallback called before QvZbBegin");
    return nullptr;
  }
  return QvSetRenderBoundsCallback(callback);
}

qv_render_bounds_cbfn QvZsSetRenderBoundsCallback(qv_render_bounds_cbfn callback) {
  if (!(gQvDb.mode_bits & QV_DBMODE_ZS)) {
    QvFailure("QvZsSetRenderBoundsCallback called before QvZsBegin");
    return nullptr;
  }
  return QvSetRenderBoundsCallback(callback);
}

// The sets hold bare pointers, so this must run before the actor's memory is gone, or the next
// render would read a freed actor. Sets that do not contain it are left alone.
void QvDbForgetActor(qv_actor* actor) {
  Disable(kLights, gQvDb.max_lights, actor);
  Disable(kClipPlanes, gQvDb.max_clip_planes, actor);
  Disable(kHorizonPlanes, gQvDb.max_horizon_planes, actor);
  if (gQvDb.environment == actor) gQvDb.environment = nullptr;
}

// Drops the pointer without freeing, since the memory goes with the anchor. If it were kept, the
// next BoxFor call would read gBox->prepared from released memory.
void QvSceneRenderForgetBox() { gBox = nullptr; }
