// Geometry pipeline, surface half: light records and their placement in
// model space, the per-light shares, and the component functions that write
// map coordinates, colour index, colour and alpha into screen vertices.
#include <cmath>

#include "engine/softrend/pipeline_local.h"

namespace {

// Works out the map coordinates, index, colour and alpha of vertices and faces. QvPipeLightSetup
// gathers the lights into gQvPipe.lights, model-space ones first, and QvPipeLightPlacement then
// brings those into model space for the current matrices. QvPipeComponentSetup turns the primitive
// block's masks into two short function lists, one for vertices and one for faces. The vertex and
// face calls choose a colour and a normal and run their list; the lit functions in it add up the
// shares of the lights and clamp the sum.
constexpr qv_scalar kDegenerate = kQvDegenerateLength;  // 2^-22
constexpr qv_scalar kEpsilon23 = 1.1920929e-07f;        // 2^-23
constexpr qv_scalar kSpecThreshold = 0.6172f;
constexpr qv_scalar kFarDistance = 180.0f;  // beyond it the squared distance is held
constexpr qv_scalar kFarSquaredDistance = 32767.0f;
// Dividing by 256 rather than 255 leaves a full channel of 255 at about 0.996, just short of 1.
constexpr qv_scalar kByte = 1.0f / 256.0f;

inline qv_scalar Channel(uint32_t colour, int c) {  // c: 0 R, 1 G, 2 B
  // For colour 0x102030, channel 1 shifts by 8 and gives 0x20, or 32.
  return qv_scalar((colour >> (16 - 8 * c)) & 0xFF);
}
inline qv_scalar TopByte(uint32_t colour) { return qv_scalar(colour >> 24); }

inline qv_scalar Dot(const qv_vector3& a, const qv_vector3& b) {
  return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2];
}

const qv_renderer_state& State() { return *gQvPipe.state; }
const qv_state_surface& Surface() { return gQvPipe.state->surface; }
const qv_renderer_derived& Derived() { return *gQvPipe.derived; }
// Scaled map matrix as s00 s01 s10 s11 s20 s21.
const qv_scalar* Map() { return &gQvPipe.derived->scaled_map_matrix.m[0][0]; }

// Specular term ks.S(x) above the threshold.
inline qv_scalar Spec(qv_scalar x, qv_scalar threshold) {
  const qv_scalar ks = Surface().specular, q = Surface().power;
  if (ks == 0 || !(x > threshold)) return 0;
  return ks * (x / (q - q * x + x));
}

inline void AddColour(const qv_pipe_light* l, uint32_t colour, qv_scalar g, qv_scalar d, qv_scalar spec,
                      qv_scalar* acc) {
  const qv_scalar kd = Surface().diffuse;
  for (int c = 0; c < 3; c++) {
    // The specular part is not multiplied by the surface colour, so highlights take the colour of
    // the light. A light channel of 255 on a surface channel of 128, with g and kd at 1, d at 0.5
    // and no highlight, adds about 0.25.
    acc[c] += Channel(l->part->colour, c) * kByte * g * (kd * d * Channel(colour, c) * kByte + spec);
  }
}

// Reflection of the light direction about the normal, seen from the eye.
inline qv_scalar ReflectTerm(qv_scalar d, const qv_vector3* n, const qv_vector3& l, const qv_vector3* eye) {
  // Needs l of unit length and d equal to n . l; both callers take them from the same PointShare.
  qv_vector3 r = {{2 * d * n->v[0] - l.v[0], 2 * d * n->v[1] - l.v[1], 2 * d * n->v[2] - l.v[2]}};
  return Dot(r, *eye);
}

// ---- DIRECT
struct DirectShare {
  qv_scalar d, spec;
  bool lit;
};
inline DirectShare Direct(const qv_pipe_light* l, const qv_vector3* n) {
  // The stored direction is already scaled by 1/ac, so d includes the attenuation. The half vector
  // is kept at unit length, which is why the specular part is multiplied by inverse_ac separately.
  const qv_scalar d = Dot(*n, l->direction);
  if (!(d > 0)) return {0, 0, false};
  return {d, Spec(Dot(*n, l->half), kSpecThreshold) * l->inverse_ac, true};
}
void DirectIndex(const qv_pipe_light* l, const qv_vector3*, const qv_vector3* n, const qv_vector3*, qv_scalar* acc) {
  const DirectShare s = Direct(l, n);
  if (s.lit) *acc += Surface().diffuse * s.d + s.spec;
}
void DirectColour(const qv_pipe_light* l, const qv_vector3*, const qv_vector3* n, const qv_vector3*, uint32_t colour,
                  qv_scalar* acc) {
  const DirectShare s = Direct(l, n);
  // The gain is 1 because Direct has already put the attenuation into both parts.
  if (s.lit) AddColour(l, colour, 1, s.d, s.spec, acc);
}

// ---- POINT and SPOT. Attenuated forms scale by 1/(ac + al|v| + aq D).
struct PointShare {
  qv_vector3 l;  // unit vector toward the light
  // The cosine at the surface, and the gain from attenuation and spot fall-off together. Both may
  // be unfinished when lit is false.
  qv_scalar d, g;
  bool lit;
};
template <bool Attenuated, bool Spot>
PointShare PointLight(const qv_pipe_light* l, const qv_vector3* p, const qv_vector3* n) {
  PointShare s{};
  const qv_vector3 v = {{l->position.v[0] - p->v[0], l->position.v[1] - p->v[1], l->position.v[2] - p->v[2]}};
  const qv_scalar len = std::sqrt(Dot(v, v));
  // A point sitting on the light has no direction toward it, so the attenuated forms give it no
  // light.
  if (Attenuated && !(len > kDegenerate)) return s;
  QvVector3Normalise(&s.l, &v);
  s.d = Dot(*n, s.l);
  qv_scalar falloff = 1;
  if (Spot) {
    // The spot's direction is compared with the vector toward the light, so it has to point from
    // the scene back to the light.
    const qv_scalar cs = Dot(l->direction, s.l);
    const qv_state_light* part = l->part;
    if (cs < part->spot_outer) return s;
    // With outer 0.8, inner 0.9 and cs 0.85 this is -0.05 / -0.1 = 0.5. The line is reached with
    // cs at or above outer and below inner, so the divisor cannot be zero.
    if (cs < part->spot_inner) falloff = (part->spot_outer - cs) / (part->spot_outer - part->spot_inner);
  }
  if (!(s.d > 0)) return s;
  if (Attenuated) {
    const qv_state_light* part = l->part;
    // At 100 units the squared distance is 10000; from 180 on it stays at 32767 while the linear
    // term goes on growing.
    const qv_scalar dd = len < kFarDistance ? len * len : kFarSquaredDistance;
    const qv_scalar den = part->attenuation_c + part->attenuation_l * len + part->attenuation_q * dd;
    // With the three coefficients at zero, or cancelling out, there is no usable gain and the
    // light is skipped.
    if (den == 0) return s;
    s.g = falloff / den;
  } else {
    s.g = falloff * l->inverse_ac;
  }
  // Set last, so each early return above leaves the share unlit.
  s.lit = true;
  return s;
}
// The colour share of an attenuated POINT light has no specular threshold.
template <bool Attenuated, bool Spot>
constexpr qv_scalar kColourThreshold = Attenuated && !Spot ? 0.0f : kSpecThreshold;

template <bool Attenuated, bool Spot>
void PointIndex(const qv_pipe_light* l, const qv_vector3* p, const qv_vector3* n, const qv_vector3* eye,
                qv_scalar* acc) {
  const PointShare s = PointLight<Attenuated, Spot>(l, p, n);
  if (!s.lit) return;
  *acc += s.g * (Surface().diffuse * s.d + Spec(ReflectTerm(s.d, n, s.l, eye), kSpecThreshold));
}
template <bool Attenuated, bool Spot>
void PointColour(const qv_pipe_light* l, const qv_vector3* p, const qv_vector3* n, const qv_vector3* eye,
                 uint32_t colour, qv_scalar* acc) {
  const PointShare s = PointLight<Attenuated, Spot>(l, p, n);
  if (!s.lit) return;
  // The threshold depends on the form: an attenuated POINT light starts its highlight at 0, where
  // the index version above keeps the usual limit.
  const qv_scalar spec = Spec(ReflectTerm(s.d, n, s.l, eye), kColourThreshold<Attenuated, Spot>);
  AddColour(l, colour, s.g, s.d, spec, acc);
}

// ---- POINT_LOCAL_1 and _2: a linear fall-off to nothing at squared distance aq.
template <bool Cosine>
qv_scalar LocalFactor(const qv_pipe_light* l, const qv_vector3* p, const qv_vector3* n) {
  const qv_scalar aq = l->part->attenuation_q;
  const qv_vector3 v = {{l->position.v[0] - p->v[0], l->position.v[1] - p->v[1], l->position.v[2] - p->v[2]}};
  const qv_scalar dd = Dot(v, v);
  // The lower limit keeps the division by the distance finite. Since dd is then above zero, an aq
  // of zero or less also returns here and never becomes a divisor.
  if (dd > aq || dd < kEpsilon23) return 0;
  // With aq = 100 and a point 5 units away, dd is 25 and three quarters of the diffuse light is
  // left.
  if (!Cosine) return Surface().diffuse * (aq - dd) / aq;
  const qv_scalar c = Dot(v, *n);
  if (c < 0) return 0;
  // c was taken with the unnormalised vector, so dividing by the distance turns it into a cosine.
  return Surface().diffuse * (aq - dd) * c / (std::sqrt(dd) * aq);
}
// Here attenuation_c acts as the strength of the light. The colour version below does not read it
// and takes the strength from the light's colour.
template <bool Cosine>
void LocalIndex(const qv_pipe_light* l, const qv_vector3* p, const qv_vector3* n, const qv_vector3*, qv_scalar* acc) {
  *acc += LocalFactor<Cosine>(l, p, n) * l->part->attenuation_c;
}
template <bool Cosine>
void LocalColour(const qv_pipe_light* l, const qv_vector3* p, const qv_vector3* n, const qv_vector3*, uint32_t colour,
                 qv_scalar* acc) {
  const qv_scalar k = LocalFactor<Cosine>(l, p, n);
  // The two channels are bytes, so one division by 256 * 256 scales both.
  for (int c = 0; c < 3; c++) acc[c] += k * Channel(colour, c) * Channel(l->part->colour, c) / 65536.0f;
}

// These let a light of unknown type sit in the list without a null test for each vertex.
void NoIndex(const qv_pipe_light*, const qv_vector3*, const qv_vector3*, const qv_vector3*, qv_scalar*) {}
void NoColour(const qv_pipe_light*, const qv_vector3*, const qv_vector3*, const qv_vector3*, uint32_t, qv_scalar*) {}

void ChooseLightFunctions(qv_pipe_light* l) {
  const qv_state_light* p = l->part;
  // Chosen once for each light, so the per-vertex code carries no test for it. A light with a
  // constant term alone takes the plain form, which multiplies by the stored inverse.
  const bool attenuated = p->attenuation_l != 0 || p->attenuation_q != 0;
  switch (l->type) {
    case DIRECT:
      l->index_fn = DirectIndex;
      l->colour_fn = DirectColour;
      return;
    case POINT:
      l->index_fn = attenuated ? PointIndex<true, false> : PointIndex<false, false>;
      l->colour_fn = attenuated ? PointColour<true, false> : PointColour<false, false>;
      return;
    case SPOT:
      l->index_fn = attenuated ? PointIndex<true, true> : PointIndex<false, true>;
      l->colour_fn = attenuated ? PointColour<true, true> : PointColour<false, true>;
      return;
    case POINT_LOCAL_1:
      l->index_fn = LocalIndex<false>;
      l->colour_fn = LocalColour<false>;
      return;
    case POINT_LOCAL_2:
      l->index_fn = LocalIndex<true>;
      l->colour_fn = LocalColour<true>;
      return;
    default:
      l->index_fn = NoIndex;
      l->colour_fn = NoColour;
  }
}

// The clamp into a component: full light gives just under offset + scale.
inline qv_scalar ClampLit(qv_scalar value, qv_scalar scale, qv_scalar offset) {
  if (value >= 1) return offset + scale - kEpsilon23;
  // With scale 64 and offset 10, a value of 0.5 gives 42. Negative sums fall through to the
  // offset.
  if (value > 0) return value * scale + offset;
  return offset;
}

// Point, normal and eye as the view-space lights see them.
struct ViewFrame {
  qv_vector3 p, n, eye;
};
ViewFrame ToView(const qv_vector3* p, const qv_vector3* n) {
  ViewFrame f;
  QvMatrix34ApplyPoint(&f.p, p, &State().matrix.model_to_view);
  qv_vector3 tn;
  // A normal goes through the transposed inverse so that it stays at right angles to the surface
  // under uneven scaling. The result can have any length, hence the normalising.
  QvMatrix34TransposeApplyVector(&tn, n, &gQvPipe.inverse_model_to_view);
  QvVector3Normalise(&f.n, &tn);
  // View-space lights treat the eye as infinitely far along +z, so this is the same for each
  // point.
  f.eye = {{0, 0, 1}};
  return f;
}

// ---- component functions
inline void WriteMap(qv_scalar a, qv_scalar b, qv_screen_vertex* out) {
  const qv_scalar* s = Map();
  // The block's scales and offsets are already folded into the matrix, so the result needs no
  // further scaling.
  out->w[QV_SV_U].f = s[0] * a + s[2] * b + s[4];
  out->w[QV_SV_V].f = s[1] * a + s[3] * b + s[5];
}
void MapGeneral(const qv_vector3*, const qv_scalar* map, const qv_vector3*, uint32_t, qv_screen_vertex* out) {
  WriteMap(map[0], map[1], out);
}
void MapOffset(const qv_vector3*, const qv_scalar* map, const qv_vector3*, uint32_t, qv_screen_vertex* out) {
  const qv_scalar* s = Map();
  out->w[QV_SV_U].f = s[0] * map[0] + s[4];
  out->w[QV_SV_V].f = s[3] * map[1] + s[5];
}
void MapScale(const qv_vector3*, const qv_scalar* map, const qv_vector3*, uint32_t, qv_screen_vertex* out) {
  const qv_scalar* s = Map();
  out->w[QV_SV_U].f = s[0] * map[0];
  out->w[QV_SV_V].f = s[3] * map[1];
}
void MapCopy(const qv_vector3*, const qv_scalar* map, const qv_vector3*, uint32_t, qv_screen_vertex* out) {
  out->w[QV_SV_U].f = map[0];
  out->w[QV_SV_V].f = map[1];
}
// The three projections drop one axis and take the other two in cyclic order: y z for X, z x for
// Y, x y for Z.
void MapFromX(const qv_vector3* p, const qv_scalar*, const qv_vector3*, uint32_t, qv_screen_vertex* out) {
  WriteMap(p->v[1], p->v[2], out);
}
void MapFromY(const qv_vector3* p, const qv_scalar*, const qv_vector3*, uint32_t, qv_screen_vertex* out) {
  WriteMap(p->v[2], p->v[0], out);
}
void MapFromZ(const qv_vector3* p, const qv_scalar*, const qv_vector3*, uint32_t, qv_screen_vertex* out) {
  WriteMap(p->v[0], p->v[1], out);
}

// Reflection of the eye about the normal as a place on a wrapped-around map.
template <bool Local>
void MapEnvironment(const qv_vector3* p, const qv_scalar*, const qv_vector3* n, uint32_t, qv_screen_vertex* out) {
  qv_vector3 e;
  if (Local) {
    // The local form finds the eye direction afresh at each point; the infinite form uses one
    // direction for the whole model.
    const qv_vector3 toward = {{gQvPipe.eye.v[0] - p->v[0], gQvPipe.eye.v[1] - p->v[1], gQvPipe.eye.v[2] - p->v[2]}};
    QvVector3Normalise(&e, &toward);
  } else {
    e = gQvPipe.eye_direction;
  }
  const qv_scalar k = 2 * Dot(*n, e);
  // Mirrors the eye direction about the normal. This assumes both are of unit length.
  qv_vector3 r = {{k * n->v[0] - e.v[0], k * n->v[1] - e.v[1], k * n->v[2] - e.v[2]}};
  if (State().matrix.view_to_environment_hint != DONT_CARE) {
    qv_vector3 t;
    QvMatrix34ApplyVector(&t, &r, &gQvPipe.model_to_environment);
    // The matrix may scale, and the height used below has to lie between -1 and 1.
    QvVector3Normalise(&r, &t);
  }
  const qv_angle turn = QvAngleFromUnits(std::atan2(r.v[0], -r.v[2]) * kQvRadiansToAngle);
  // The angle becomes a fraction of a turn and the height runs from 0 at the top, r.y = 1, to 1 at
  // the bottom. Near the wrap, neighbouring vertices can get 0.99 and 0.01, which is what
  // QvPipeFilterSeamFix repairs.
  WriteMap(qv_scalar(turn) / 65536.0f, 0.5f - 0.5f * r.v[1], out);
}

void IndexConstant(const qv_vector3*, const qv_scalar*, const qv_vector3*, uint32_t, qv_screen_vertex* out) {
  out->w[QV_SV_I].f = Derived().component_offsets[QV_SV_I];
}
// Index from the colour word's top byte; the same word serves as alpha.
void IndexFromColour(const qv_vector3*, const qv_scalar*, const qv_vector3*, uint32_t colour, qv_screen_vertex* out) {
  out->w[QV_SV_I].f =
      TopByte(colour) * kByte * Derived().component_scales[QV_SV_I] + Derived().component_offsets[QV_SV_I];
}
void ColourPlain(const qv_vector3*, const qv_scalar*, const qv_vector3*, uint32_t colour, qv_screen_vertex* out) {
  for (int c = 0; c < 3; c++) {
    out->w[QV_SV_R + c].f =
        Channel(colour, c) * kByte * Derived().component_scales[QV_SV_R + c] + Derived().component_offsets[QV_SV_R + c];
  }
}

void IndexLit(const qv_vector3* p, const qv_scalar*, const qv_vector3* n, uint32_t, qv_screen_vertex* out) {
  qv_scalar acc = Surface().ambient;
  const qv_pipe_light* lights = gQvPipe.lights;
  if (gQvPipe.single_light) {
    // Calls the function directly instead of through the pointer. QvPipeLightSetup sets the flag
    // just for a lone DIRECT light in model space.
    DirectIndex(&lights[0], p, n, &gQvPipe.eye_direction, &acc);
  } else {
    for (int i = 0; i < gQvPipe.model_lights; i++) lights[i].index_fn(&lights[i], p, n, &gQvPipe.eye_direction, &acc);
    if (gQvPipe.view_lights) {
      // Converted once for each vertex and shared by the view lights, and skipped if there are
      // none.
      const ViewFrame f = ToView(p, n);
      // View lights follow the model lights in the same array, so the second loop starts where the
      // first one stopped.
      for (int i = gQvPipe.model_lights; i < gQvPipe.model_lights + gQvPipe.view_lights; i++) {
        lights[i].index_fn(&lights[i], &f.p, &f.n, &f.eye, &acc);
      }
    }
  }
  out->w[QV_SV_I].f = ClampLit(acc, Derived().component_scales[QV_SV_I], Derived().component_offsets[QV_SV_I]);
}

void ColourLit(const qv_vector3* p, const qv_scalar*, const qv_vector3* n, uint32_t colour, qv_screen_vertex* out) {
  qv_scalar acc[3];
  // Ambient light is tinted by the surface colour, whereas the index form starts from the bare
  // ambient value.
  for (int c = 0; c < 3; c++) acc[c] = Surface().ambient * Channel(colour, c) * kByte;
  const qv_pipe_light* lights = gQvPipe.lights;
  for (int i = 0; i < gQvPipe.model_lights; i++) {
    lights[i].colour_fn(&lights[i], p, n, &gQvPipe.eye_direction, colour, acc);
  }
  if (gQvPipe.view_lights) {
    const ViewFrame f = ToView(p, n);
    for (int i = gQvPipe.model_lights; i < gQvPipe.model_lights + gQvPipe.view_lights; i++) {
      lights[i].colour_fn(&lights[i], &f.p, &f.n, &f.eye, colour, acc);
    }
  }
  for (int c = 0; c < 3; c++) {
    out->w[QV_SV_R + c].f =
        ClampLit(acc[c], Derived().component_scales[QV_SV_R + c], Derived().component_offsets[QV_SV_R + c]);
  }
}

qv_pipe_component_fn MappingFunction(const qv_scalar* s) {
  switch (Surface().mapping_source) {
    case GEOMETRY_MAP:
      // The tests go from the general case to the cheapest, and the order matters: each later
      // function leaves out terms that the earlier tests have shown to be zero. The matrix is the
      // scaled one, so a plain copy also needs the block's scales to come out at exactly 1.
      if (s[1] != 0 || s[2] != 0) return MapGeneral;
      if (s[4] != 0 || s[5] != 0) return MapOffset;
      if (s[0] == 1.0f && s[3] == 1.0f) return MapCopy;
      return MapScale;
    case GEOMETRY_X:
      return MapFromX;
    case GEOMETRY_Y:
      return MapFromY;
    case ENVIRONMENT_LOCAL:
      return MapEnvironment<true>;
    case ENVIRONMENT_INFINITE:
      return MapEnvironment<false>;
    default:
      return MapFromZ;
  }
}

void BuildList(int32_t* count, qv_pipeline_fn* fns, uint32_t mask, const qv_scalar* map) {
  const qv_state_surface& st = Surface();
  const bool geometry_colour = st.colour_source == GEOMETRY;
  *count = 0;
  // Does not check for room. One call adds at most four functions, for map, index, colour and
  // alpha, so the arrays must hold four.
  auto add = [count, fns](qv_pipe_component_fn fn) { fns[(*count)++] = reinterpret_cast<qv_pipeline_fn>(fn); };
  if (mask & (QV_COMP_U | QV_COMP_V)) add(MappingFunction(map));
  if (mask & QV_COMP_I) {
    add(st.lighting ? IndexLit : geometry_colour ? IndexFromColour : IndexConstant);
  } else if (mask & QV_COMP_I_UNLIT) {
    add(geometry_colour ? IndexFromColour : IndexConstant);
  }
  const uint32_t lit_rgb = QV_COMP_R | QV_COMP_G | QV_COMP_B;
  const uint32_t unlit_rgb = QV_COMP_R_UNLIT | QV_COMP_G_UNLIT | QV_COMP_B_UNLIT;
  // One function writes the three channels together, so a single lit channel in the mask makes all
  // of them lit.
  if (mask & (lit_rgb | unlit_rgb)) add((mask & lit_rgb) && st.lighting ? ColourLit : ColourPlain);
  // Writes the index word and runs last, so alpha replaces an index value if the mask asks for
  // both.
  if (mask & QV_COMP_A) add(IndexFromColour);
}

void RunList(int32_t count, const qv_pipeline_fn* fns, const qv_vector3* p, const qv_scalar* map, const qv_vector3* n,
             uint32_t colour, qv_screen_vertex* out) {
  for (int i = 0; i < count; i++) reinterpret_cast<qv_pipe_component_fn>(fns[i])(p, map, n, colour, out);
}

inline qv_scalar Negated(bool negate, qv_scalar v) { return negate ? -v : v; }

template <bool TwoSided, bool GeometryColour>
void VertexComponentsGroup() {
  const qv_prepared_group* g = gQvPipe.group;
  QvPipeForEachUsedVertex([g](int i, qv_screen_vertex* sv, const qv_prepared_vertex& pv) {
    const uint32_t colour = GeometryColour ? g->vertex_colours[i] : gQvPipe.colour;
    // A vertex used by both sides is lit as a front one here; QvPipeFilterRelightBack lights it
    // again for its back faces.
    const bool back = TwoSided && !(sv->w[QV_SV_FLAGS].u & QV_SVF_FRONT);  // used by no front face
    const qv_vector3 n = {{Negated(back, pv.n.v[0]), Negated(back, pv.n.v[1]), Negated(back, pv.n.v[2])}};
    QvPipeVertexComponentsRun(&pv.p, pv.map, &n, colour, sv);
  });
}

// Word bits that clipping interpolates for each bit of the adjusted vertex mask.
constexpr uint32_t kClipWords[18] = {0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x400, 0x800, 0x1000,
                                     0x2000,
                                     // unlit index and colours, interpolated into the same words
                                     0x400, 0x800, 0x1000, 0x2000};

}  // namespace

void QvPipeLightSetup() {
  const qv_renderer_state& st = State();
  int n = 0;
  // Two passes keep the array in two runs, model space and then view space, which the loops over
  // the lights rely on.
  for (int pass = 0; pass < 2; pass++) {
    const int32_t space = pass == 0 ? MODEL : VIEW;
    for (const qv_state_light& part : st.lights) {
      if (part.type == NONE || part.space != space) continue;
      qv_pipe_light* l = &gQvPipe.lights[n++];
      *l = {};
      l->type = part.type;
      // Points into the renderer state, so the state's lights must stay in place while these
      // records are in use.
      l->part = &part;
      // A zero constant attenuation leaves the light unscaled rather than infinite.
      l->inverse_ac = part.attenuation_c != 0 ? 1 / part.attenuation_c : 1;
      // These need no placing, so their vectors are filled in here. Model-space lights get theirs
      // from QvPipeLightPlacement, which must run after this and again when the matrices change.
      if (space == VIEW) {
        l->position = part.position;
        l->direction = part.direction;
        if (part.type == DIRECT) QvVector3Scale(&l->direction, &l->direction, l->inverse_ac);
      }
      ChooseLightFunctions(l);
    }
    // After the first pass n is the number of model-space lights, and so also the index of the
    // first view-space one.
    if (pass == 0) gQvPipe.model_lights = n;
  }
  gQvPipe.view_lights = n - gQvPipe.model_lights;
  gQvPipe.single_light = n == 1 && gQvPipe.model_lights == 1 && gQvPipe.lights[0].type == DIRECT;
}

void QvPipeLightPlacement() {
  const qv_matrix34& m = State().matrix.model_to_view;
  const qv_matrix34& inv = gQvPipe.inverse_model_to_view;
  for (int i = 0; i < gQvPipe.model_lights; i++) {
    qv_pipe_light* l = &gQvPipe.lights[i];
    qv_vector3 t;
    switch (l->type) {
      case DIRECT: {
        // The state holds the vectors in view space. The transpose of model_to_view takes a
        // direction back the way normals go, and positions use the inverse matrix.
        QvMatrix34TransposeApplyVector(&t, &l->part->direction, &m);
        QvVector3Normalise(&l->direction, &t);
        QvVector3Add(&t, &l->direction, &gQvPipe.eye_direction);
        QvVector3Normalise(&l->half, &t);
        // Must come after the half vector, which needs the unit direction: adding a scaled one to
        // the eye direction would tilt it.
        QvVector3Scale(&l->direction, &l->direction, l->inverse_ac);
        break;
      }
      case SPOT:
        QvMatrix34TransposeApplyVector(&t, &l->part->direction, &m);
        // Stays at unit length, since PointLight compares it with the cosines of the cone.
        QvVector3Normalise(&l->direction, &t);
        QvMatrix34ApplyPoint(&l->position, &l->part->position, &inv);
        break;
      case POINT:
      case POINT_LOCAL_1:
      case POINT_LOCAL_2:
        QvMatrix34ApplyPoint(&l->position, &l->part->position, &inv);
        break;
      default:
        break;
    }
  }
  for (int i = gQvPipe.model_lights; i < gQvPipe.model_lights + gQvPipe.view_lights; i++) {
    qv_pipe_light* l = &gQvPipe.lights[i];
    if (l->type != DIRECT) continue;
    // Reads the direction from the state because the copy in l has been scaled by 1/ac. Adding 1
    // to z adds the fixed eye direction of the view-space lights.
    const qv_vector3 t = {{l->part->direction.v[0], l->part->direction.v[1], l->part->direction.v[2] + 1}};
    QvVector3Normalise(&l->half, &t);
  }
}

void QvPipeComponentSetup(qv_renderer_derived* derived, const qv_primitive_block* block, const qv_scalar* offsets,
                          const qv_scalar* scales) {
  const uint32_t v = block->vertex_mask;
  // Bits 4 to 6 are dropped, bits 4 and 5 first being moved down to 0 and 1, and bits 2 and 3 are
  // set in any case. A mask of 0x30 becomes 0xF, which selects words 1 to 4 for clipping.
  const uint32_t adjusted = (v & ~0x70u) | ((v >> 4) & 3) | 0xC;
  derived->clip_interpolation_mask = 0;
  for (int k = 0; k < 18; k++) {
    if (adjusted & (1u << k)) derived->clip_interpolation_mask |= kClipWords[k];
  }
  for (int k = 0; k < QV_SV_WORDS; k++) {
    // The component functions and the seam fix read these copies, so a new block needs this setup
    // again before more vertices are run.
    derived->component_offsets[k] = offsets[k];
    derived->component_scales[k] = scales[k];
  }
  const qv_matrix23& m = Surface().map_matrix;
  qv_scalar* s = &derived->scaled_map_matrix.m[0][0];
  // Folds scale and offset in once instead of for each vertex. An entry of 2 with a U scale of 64
  // gives 128; a shift of 0.5 with offset 3 gives 35.
  s[0] = m.m[0][0] * scales[QV_SV_U];
  s[1] = m.m[0][1] * scales[QV_SV_V];
  s[2] = m.m[1][0] * scales[QV_SV_U];
  s[3] = m.m[1][1] * scales[QV_SV_V];
  s[4] = m.m[2][0] * scales[QV_SV_U] + offsets[QV_SV_U];
  s[5] = m.m[2][1] * scales[QV_SV_V] + offsets[QV_SV_V];
  // Must follow the matrix, because MappingFunction chooses by its values.
  BuildList(&derived->vertex_fn_count, derived->vertex_fns, block->vertex_mask, s);
  BuildList(&derived->primitive_fn_count, derived->primitive_fns, block->constant_mask, s);
}

void QvPipeVertexComponentsRun(const qv_vector3* p, const qv_scalar* map, const qv_vector3* n, uint32_t colour,
                               qv_screen_vertex* out) {
  RunList(Derived().vertex_fn_count, Derived().vertex_fns, p, map, n, colour, out);
}

void QvPipeVertexComponents() { VertexComponentsGroup<false, false>(); }
void QvPipeVertexComponentsGeometry() { VertexComponentsGroup<false, true>(); }
void QvPipeVertexComponentsTwoSided() { VertexComponentsGroup<true, false>(); }
void QvPipeVertexComponentsTwoSidedGeometry() { VertexComponentsGroup<true, true>(); }

void QvPipeFaceComponents(const qv_prepared_face* face, int negate, qv_screen_vertex* out) {
  const qv_prepared_group* g = gQvPipe.group;
  // A face has one normal but no position of its own, so its first vertex stands in for the point
  // and the map coordinates.
  const qv_prepared_vertex& pv = g->vertices[face->vertices[0]];
  // The colour is found by the face's place in the array, so the face must belong to the current
  // group; a copy of it would give a wrong index.
  const uint32_t colour = Surface().colour_source == GEOMETRY ? g->face_colours[face - g->faces] : gQvPipe.colour;
  const qv_vector3 n = {{Negated(negate, face->n.v[0]), Negated(negate, face->n.v[1]), Negated(negate, face->n.v[2])}};
  RunList(Derived().primitive_fn_count, Derived().primitive_fns, &pv.p, pv.map, &n, colour, out);
}
