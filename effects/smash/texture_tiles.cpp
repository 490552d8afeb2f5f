// Texture tiles: the struck cell of a repeating surface made a smashable of
// its own, by a decal quad or by cutting the surface's faces.
#include "effects/smash/texture_tiles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "effects/depth_effects.h"
#include "effects/smash/smash_queue.h"
#include "effects/smash_processing.h"
#include "effects/track_smashables.h"
#include "engine/core/qv_core.h"
#include "engine/render/qv_prepared_model.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/replay/replay_recording.h"
#include "game/world/scene_set_up.h"
#include "physics/zolt/zolt_types.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/material_helpers.h"
#include "services/memory_classes.h"
#include "services/vector_values.h"

namespace {

using namespace vector_values;

// Turns a hit on a repeating texture into a smash of the struck cell alone. SmashTextureTile pairs
// the struck face with its partner, finds the cell in texture space, maps its corners back to the
// model and finds or makes the cell's table entry. A decal tile lays a quad from a fixed pool; a
// texture-change tile cuts the pair's own faces. The smash is then queued, and where the cell runs
// on past the pair the function calls itself on the face beyond. The pool and the count that
// bounds these calls are shared, so the count must be reset between hits.
constexpr float kLeast_tile_energy = 0.1f;
constexpr float kBound_snap = 0.01f;   // texture distance taken as the pair's bound
constexpr float kSame_corner = 0.01f;  // a decal tile's corners found again
constexpr float kProbe_step = 0.001f;  // how far past a side a spread looks
constexpr uint8_t kDiagonal_a = 4;     // face A's edge v2-v0, the tile's diagonal
constexpr uint8_t kDiagonal_b = 1;     // face B's edge v0-v1
constexpr int kLast_tag_index = 99;    // a tag names two digits
constexpr int kWhole_pair_flag = 2;    // level 1's flag: the whole pair is the tile
constexpr int kMost_split_room = 250;  // extra vertices or faces of a texture-change model

struct {
  // A quad's index is its slot number. Its time is 0 while the slot is free and otherwise the game
  // time at which it was laid.
  std::array<tDecal_quad, kDecal_quad_count> quads;
  int tile_calls;
} gTiles;

// The faces a contact came from: the actor's model's own, or one prepared group.
struct tFace_set {
  // Both pointers are borrowed from the contact's actor, so a set is good only while that model
  // and its prepared groups stay in place.
  qv_model* model;
  const qv_prepared_group* group;  // NULL: the model's faces

  int Count() const { return group ? group->nfaces : model->nfaces; }
  int VertexCount() const { return group ? group->nvertices : model->nvertices; }
  const uint16_t* Vertices(int face) const { return group ? group->faces[face].vertices : model->faces[face].vertices; }
  qv_vector3 Position(uint16_t v) const { return group ? group->vertices[v].p : model->vertices[v].p; }
  qv_vector2 Map(uint16_t v) const {
    return group ? qv_vector2{{group->vertices[v].map[0], group->vertices[v].map[1]}} : model->vertices[v].map;
  }
  qv_material* Material(int face) const { return group ? group->material : model->faces[face].material; }
  qv_vector3 Normal(int face) const { return group ? group->faces[face].n : model->faces[face].n; }
  float Distance(int face) const { return group ? group->faces[face].d : model->faces[face].d; }
  // Position and Map index without a check, so a face has to pass here before its vertices are
  // read.
  bool Valid(int face) const {
    if (face < 0 || face >= Count()) return false;
    for (int k = 0; k < 3; ++k)
      if (Vertices(face)[k] >= VertexCount()) return false;
    return true;
  }
};

bool FaceSetOf(const tCollision_face& contact, tFace_set* set) {
  qv_model* model = contact.actor ? contact.actor->model : nullptr;
  if (!model) return false;
  // A negative group means that the contact's face number counts in the model's own array;
  // otherwise it counts within that prepared group. The same number names different faces in the
  // two, so they must not be mixed.
  if (contact.group < 0) {
    if (!model->faces || !model->vertices) return false;
    *set = {model, nullptr};
    return true;
  }
  if (!model->prepared || contact.group >= model->prepared->ngroups) return false;
  *set = {model, &model->prepared->groups[contact.group]};
  return true;
}

float LengthSquared(const qv_vector3& a) { return Dot(a, a); }

// Cells are measured in the coordinates as the material's transform leaves them; without a
// material the stored ones stand.
qv_vector2 Through(const qv_material* material, const qv_vector2& map) {
  if (!material) return map;
  qv_vector2 out;
  QvMatrix23ApplyPoint(&out, &map, &material->map_transform);
  return out;
}

// The pair of a face: q0 and q1 end the struck face's longest edge, q2 is its
// third vertex and q3 the partner's. False when no face shares that edge.
struct tFace_pair {
  int struck, partner;
  uint16_t q[4];
};

// For a rectangle cut in two, the longest edge is the diagonal, so the partner found across it
// completes the rectangle.
bool FindFacePair(const tFace_set& set, int struck, tFace_pair* pair) {
  const uint16_t* v = set.Vertices(struck);
  const qv_vector3 p0 = set.Position(v[0]), p1 = set.Position(v[1]), p2 = set.Position(v[2]);
  const float l01 = LengthSquared(Sub(p1, p0)), l12 = LengthSquared(Sub(p2, p1)), l20 = LengthSquared(Sub(p0, p2));
  // The order v0, v1, v2 stands when the first edge is the longest or no edge is strictly longest.
  uint16_t q0 = v[0], q1 = v[1], q2 = v[2];
  if (l20 > l01 && l20 > l12) {
    q0 = v[0], q1 = v[2], q2 = v[1];
  } else if (l12 > l01 && l12 > l20) {
    q0 = v[2], q1 = v[1], q2 = v[0];
  }
  const qv_material* material = set.Material(struck);
  for (int f = 0; f < set.Count(); ++f) {
    if (f == struck || !set.Valid(f)) continue;
    // A prepared group has a single material, so only the model's own faces need the test.
    if (!set.group && set.Material(f) != material) continue;
    const uint16_t* w = set.Vertices(f);
    for (int k = 0; k < 3; ++k) {
      const uint16_t a = w[k], b = w[(k + 1) % 3];
      // The edge is matched by vertex index and in either direction. Faces that merely touch at
      // equal positions but have their own vertices are not partners.
      if ((a == q0 && b == q1) || (a == q1 && b == q0)) {
        *pair = {struck, f, {q0, q1, q2, w[(k + 2) % 3]}};
        return true;
      }
    }
  }
  return false;
}

// A triangle's texture gradients in the frame's plane axes; false when the
// triangle or its texture is degenerate there, where the gradients, or the
// corners found from them, would divide by zero.
bool MakeMapping(const tTile_frame& frame, const qv_vector3 q[3], const qv_vector2 t[3], int face, tTile_mapping* m) {
  const int i0 = frame.axes[0], i1 = frame.axes[1];
  const qv_vector3 e1 = Sub(q[1], q[0]), e2 = Sub(q[2], q[0]);
  const float du1 = t[1].v[0] - t[0].v[0], dv1 = t[1].v[1] - t[0].v[1];
  const float du2 = t[2].v[0] - t[0].v[0], dv2 = t[2].v[1] - t[0].v[1];
  // d is twice the triangle's signed area in the plane axes. Dividing by it solves for the
  // gradients whichever way the triangle winds. With corners (0,0), (2,0), (0,2) mapped to (0,0),
  // (1,0), (0,1), d is 4 and du is (0.5, 0): half a texture for each unit along the first axis.
  const float d = e1.v[i0] * e2.v[i1] - e2.v[i0] * e1.v[i1];
  if (d == 0) return false;
  m->origin = q[0];
  m->origin_map = t[0];
  m->third_map = t[2];
  m->du[0] = (du1 * e2.v[i1] - du2 * e1.v[i1]) / d;
  m->du[1] = (du2 * e1.v[i0] - du1 * e2.v[i0]) / d;
  m->dv[0] = (dv1 * e2.v[i1] - dv2 * e1.v[i1]) / d;
  m->dv[1] = (dv2 * e1.v[i0] - dv1 * e2.v[i0]) / d;
  m->face = face;
  // TexturePointToModel divides by this determinant to go from texture back to model.
  return m->du[0] * m->dv[1] - m->du[1] * m->dv[0] != 0;
}

qv_vector3 Midpoint(const qv_vector3& a, const qv_vector3& b) { return Scale(Add(a, b), 0.5f); }

// The two corners of each side.
constexpr int kSide_corners[4][2] = {{2, 0}, {1, 0}, {3, 1}, {3, 2}};

// The slot of a point of four among their quarters: (u >= mean u) + 2 (v > mean v).
int Quarter(const qv_vector2& t, float mean_u, float mean_v) {
  // With corners (0,0), (2,0), (0,2) and (2,2) the means are 1 and 1, so (2,0) gets slot 1 and
  // (0,2) slot 2. This is the same numbering as the tile's corners: bit 0 for high u, bit 1 for
  // high v.
  return (t.v[0] >= mean_u ? 1 : 0) + (t.v[1] > mean_v ? 2 : 0);
}

void SetFrameCorners(const qv_vector3 points[4], const qv_vector3& normal) {
  tImpact_frame frame;
  for (int i = 0; i < 4; ++i) frame.corners[i] = points[i];
  frame.normal = normal;
  SetImpactFrame(frame);
}

// Capacity of a model array from its allocation.
int Room(void* array, size_t element) { return array ? static_cast<int>(QvResSize(array) / element) : 0; }

// A new tile entry at the end of the table, a copy of entry with its own
// levels and material; NULL when the table or the tag cannot take it.
tTrack_smashable* MakeTileEntry(const tTrack_smashable* entry) {
  const int index = gTrack_smashable_count;
  // Index 99 is the last that fits the tag; from 100 on no tile is made even if the table has
  // room.
  if (index >= gTrack_smashable_capacity || index > kLast_tag_index || !entry->material) return nullptr;
  tTrack_smashable* t = &gTrack_smashables[index];
  *t = *entry;
  t->hit_flags |= kSmash_tile_entry;
  t->tile_marker = 1;
  t->quad_actor = nullptr;
  t->edge_marks[0] = t->edge_marks[1] = {-1, 0};
  // The copy still points at entry's levels and material. They are cleared so that the two entries
  // never share memory that each would dispose of.
  t->info.levels = nullptr;
  t->material = t->info.material = nullptr;
  const size_t bytes = sizeof(tSmash_level) * static_cast<size_t>(entry->info.level_count);
  auto* levels = static_cast<tSmash_level*>(QvMemAllocate(static_cast<uint32_t>(bytes), kMem_cloned_block));
  qv_material* material = CloneMaterial(entry->material, 0);
  char* name = material && entry->material->identifier ? QvResStrDup(material, entry->material->identifier) : nullptr;
  // Any of the three failing undoes the rest. The count has not gone up yet, so the table is left
  // as long as it was.
  if (!levels || !material || !name || strlen(name) < 4) {
    if (levels) QvMemFree(levels);
    if (material) {
      QvMaterialRemove(material);
      QvMaterialFree(material);
    }
    *t = {};
    t->object_type = kSmash_object_unused;
    return nullptr;
  }
  memcpy(levels, entry->info.levels, bytes);
  t->info.levels = levels;
  material->identifier = name;
  // The tag puts the entry's index in the material's name, which is how a later hit on a cut face
  // gets back to this entry through FindTaggedSmashable.
  TagSmashableName(&material->identifier, material, index);
  ApplyDepthCueToMaterial(material);
  t->material = t->info.material = material;
  ++gTrack_smashable_count;
  return t;
}

// Takes back what MakeTileEntry just added. It lowers the count, so t has to be the last entry of
// the table.
void DropTileEntry(tTrack_smashable* t) {
  DisposeSmashableEntry(t);
  *t = {};
  t->object_type = kSmash_object_unused;
  --gTrack_smashable_count;
}

// The decal tile of owner whose quad has the corners, or NULL.
tTrack_smashable* FindDecalTile(tTrack_smashable* owner, const qv_vertex corners[4]) {
  for (tTrack_smashable* t = owner->next_tile; t; t = t->next_tile) {
    // Tiles cut into the model have no quad and are passed over.
    const qv_model* quad = t->quad_actor ? t->quad_actor->model : nullptr;
    if (!quad || quad->nvertices < 4) continue;
    bool same = true;
    for (int c = 0; c < 4 && same; ++c)
      for (int a = 0; a < 3 && same; ++a)
        same = std::fabs(quad->vertices[c].p.v[a] - corners[c].p.v[a]) <= kSame_corner;
    if (same) return t;
  }
  return nullptr;
}

// The mark a tile leaves on the edge lying on one side: the face and its bit.
void SideMark(const tTile_frame& frame, int side, int* face, uint8_t* bit) {
  // Bits 1, 2 and 4 stand for a face's edges v0-v1, v1-v2 and v2-v0. Face A is corners 0, 1, 3, so
  // side 1 (corners 0 and 1) is its bit 1 and side 2 its bit 2. Face B is 0, 3, 2, so side 3 is
  // its bit 2 and side 0 its bit 4.
  constexpr uint8_t kBits[4] = {4, 1, 2, 2};
  *face = side == 1 || side == 2 ? frame.a.face : frame.b.face;
  *bit = kBits[side];
}

// Either puts edge bits on the model's faces or, while the tile's queued level does not collide by
// its edges, keeps them in the entry for a later hit that does.
void MarkEdge(tTrack_smashable* t, qv_model* model, const tTile_frame& frame, int side, bool edges, int top_level) {
  int face = 0;
  uint8_t bit = 0;
  SideMark(frame, side, &face, &bit);
  // Remembered face numbers may be -1 or beyond the current count; those give NULL and are left
  // out.
  auto flags = [&](int f) -> uint8_t* { return f >= 0 && f < model->nfaces ? &model->faces[f].flags : nullptr; };
  tTile_edge_mark* marks = t->edge_marks;
  const bool remembered = marks[0].face >= 0 || marks[1].face >= 0;
  // Remembered marks take the place of the side given here: they are applied together and this
  // side's own bit is not added.
  if (edges && remembered) {
    for (int i = 0; i < 2; ++i)
      if (uint8_t* f = flags(marks[i].face)) *f |= marks[i].bits;
  } else if (edges) {
    if (uint8_t* f = flags(face)) *f |= bit;
  } else if (top_level) {
    // Sides on the same face share one slot: sides 1 and 2 both lie on face A and give the bits 1
    // | 2 = 3.
    if (marks[0].face == face) {
      marks[0].bits |= bit;
    } else if (marks[1].face == face) {
      marks[1].bits |= bit;
    } else if (marks[0].face < 0) {
      marks[0] = {face, bit};
    } else {
      marks[1] = {face, bit};
    }
  }
}

// The first material entry of a tile kind for the material, else fallback.
tTrack_smashable* SurfaceEntryOf(const qv_material* material, tTrack_smashable* fallback) {
  // A tile's material is its own clone, so a face already turned into a tile finds that tile's
  // entry here and an untouched face finds the surface's.
  for (int i = 0; i < gTrack_smashable_count; ++i) {
    tTrack_smashable& e = gTrack_smashables[i];
    if (e.object_type == kSmash_object_material && e.material == material &&
        (e.kind == kSmash_kind_decal || e.kind == kSmash_kind_texturechange))
      return &e;
  }
  return fallback;
}

// trunc(span + 0.9), held to the most room there is: a span from the file
// too wide for an int would otherwise convert to any value at all.
int WholeCells(float span) {
  // A span of 2.0 gives 2 cells and one of 2.2 gives 3, while 0.05 gives none. A span that is not
  // a number fails the comparison and gives 0.
  const float cells = span + 0.9f;
  return cells > 0 ? static_cast<int>(std::min(cells, static_cast<float>(kMost_split_room))) : 0;
}

}  // namespace

bool PointInFace(const qv_vector3& point, const qv_vector3& normal, float distance, const qv_vector3& a,
                 const qv_vector3& b, const qv_vector3& c) {
  // m is the point's signed distance from the plane. The test is written as a negation so that a
  // value that is not a number is refused as well.
  const float m = Dot(point, normal) - distance;
  if (!(std::fabs(m) <= 0.5f)) return false;
  const qv_vector3 p = Sub(point, Scale(normal, m));
  // Solved in the two coordinates across the normal's largest.
  int axis = std::fabs(normal.v[1]) > std::fabs(normal.v[0]) ? 1 : 0;
  // Dropping the normal's largest coordinate keeps the flattened triangle as wide as it can be, so
  // the divisions below stay well conditioned.
  if (std::fabs(normal.v[2]) > std::fabs(normal.v[axis])) axis = 2;
  const int x = axis == 0 ? 1 : 0, y = axis == 2 ? 1 : 2;
  const float bx = b.v[x] - a.v[x], by = b.v[y] - a.v[y];
  const float cx = c.v[x] - a.v[x], cy = c.v[y] - a.v[y];
  const float wx = p.v[x] - a.v[x], wy = p.v[y] - a.v[y];
  float s = 0, t = 0;
  // Solves p - a = s (b - a) + t (c - a). With a (0,0), b (1,0), c (0,1) and p (0.25, 0.5), k is
  // 1, t is 0.5 and s is 0.25, so p lies inside. An edge with hardly any x extent would be a bad
  // divisor for s and takes the other branch, where t comes first.
  if (std::fabs(bx) > 0x1p-22f) {
    const float k = cy * bx - by * cx;
    if (k == 0) return false;
    t = (wy * bx - by * wx) / k;
    s = (wx - t * cx) / bx;
  } else {
    if (cx == 0 || by == 0) return false;
    t = wx / cx;
    s = (wy - t * cy) / by;
  }
  // The small margin lets a point on a shared edge count as inside, rather than fall between two
  // faces through rounding.
  constexpr float kLow = -0.0001f, kHigh = 1.0001f;
  return s >= kLow && t >= kLow && s + t <= kHigh;
}

bool FindFaceAtPoint(const tCollision_face& contact, const qv_vector3& point, tCollision_face* found,
                     bool include_own) {
  tFace_set set;
  if (!FaceSetOf(contact, &set)) return false;
  // In a prepared group the contact's own face is left out whatever the caller asks.
  const bool skip_own = set.group || !include_own;
  for (int f = 0; f < set.Count(); ++f) {
    if ((skip_own && f == contact.face) || !set.Valid(f)) continue;
    const uint16_t* v = set.Vertices(f);
    const qv_vector3 p[3] = {set.Position(v[0]), set.Position(v[1]), set.Position(v[2])};
    const qv_vector3 n = set.Normal(f);
    const float d = set.Distance(f);
    // The first face that holds the point wins, so where faces overlap the lower number is taken.
    if (!PointInFace(point, n, d, p[0], p[1], p[2])) continue;
    *found = contact;
    found->face = static_cast<int16_t>(f);
    found->normal = n;
    found->offset = d;
    for (int k = 0; k < 3; ++k) found->corners[k] = p[k];
    // The rest of found, such as the actor and group, is the contact's. Only the model's own faces
    // can differ in material.
    if (!set.group) {
      found->material = set.Material(f);
      for (int k = 0; k < 3; ++k) found->map[k] = set.model->vertices[v[k]].map.v;
    } else {
      for (int k = 0; k < 3; ++k) found->map[k] = set.group->vertices[v[k]].map;
    }
    return true;
  }
  return false;
}

void TexturePointToModel(const tTile_frame& frame, const qv_vector2& map, qv_vertex* record) {
  auto distance = [&](const qv_vector2& t) {
    const float du = map.v[0] - t.v[0], dv = map.v[1] - t.v[1];
    return du * du + dv * dv;
  };
  // The cell can reach across both triangles, so the one whose third vertex is nearer in texture
  // space supplies the mapping; a tie goes to face A.
  const tTile_mapping& m = distance(frame.a.third_map) > distance(frame.b.third_map) ? frame.b : frame.a;
  const int i0 = frame.axes[0], i1 = frame.axes[1], i2 = frame.axes[2];
  const float u = map.v[0] - m.origin_map.v[0], v = map.v[1] - m.origin_map.v[1];
  const float det = m.du[0] * m.dv[1] - m.du[1] * m.dv[0];
  // Inverts the two gradients. With du (0.5, 0) and dv (0, 0.5) the determinant is 0.25, and a
  // step of 1 in u gives x = 1 * 0.5 / 0.25 = 2 units.
  const float x = det != 0 ? (u * m.dv[1] - m.du[1] * v) / det : 0;
  const float y = det != 0 ? (m.du[0] * v - m.dv[0] * u) / det : 0;
  qv_vector3& p = record->p;
  p.v[i0] = m.origin.v[i0] + x;
  p.v[i1] = m.origin.v[i1] + y;
  const qv_vector3& n = frame.normal;
  // The third coordinate comes from the plane's equation, so the normal must not be 0 along
  // axes[2]; SmashTextureTile checks that before it calls.
  p.v[i2] = (frame.distance - n.v[i0] * p.v[i0] - n.v[i1] * p.v[i1]) / n.v[i2];
}

// Starts from 50 and adds the texture cells each face's bounds cover, held to 250. A face spanning
// 3.0 by 2.0 in texture adds 6.
int EstimateSmashSplitSize(const qv_model* model) {
  int room = 50;
  for (int i = 0; model->faces && i < model->nfaces && room < kMost_split_room; ++i) {
    const qv_face& face = model->faces[i];
    float lo[2] = {3.4e38f, 3.4e38f}, hi[2] = {-3.4e38f, -3.4e38f};
    for (uint16_t v : face.vertices) {
      if (v >= model->nvertices) continue;
      for (int a = 0; a < 2; ++a) {
        lo[a] = std::min(lo[a], model->vertices[v].map.v[a]);
        hi[a] = std::max(hi[a], model->vertices[v].map.v[a]);
      }
    }
    // No vertex of the face was in range, so its bounds were never set.
    if (hi[0] < lo[0]) continue;
    room += WholeCells(hi[1] - lo[1]) * WholeCells(hi[0] - lo[0]);
  }
  return std::min(room, kMost_split_room);
}

// The two old faces become the tile, and a strip of two new faces fills the pair on each side
// where the tile stops short of its edge. False leaves the model untouched, so the caller can
// simply drop the entry.
bool SplitFacesForTile(const tTile_frame& frame, qv_actor* actor, const qv_vertex corners[4], const tTile_sides& sides,
                       const uint16_t pair[4], qv_material* material, uint16_t faces[2][3], uint16_t vertices[4]) {
  constexpr uint16_t kTile_faces[2][3] = {{0, 1, 3}, {0, 3, 2}};
  memcpy(faces, kTile_faces, sizeof kTile_faces);
  qv_model* model = actor ? actor->model : nullptr;
  if (!model || !model->vertices || !model->faces || frame.a.face >= model->nfaces || frame.b.face >= model->nfaces)
    return false;
  // The pair's corners by their quarter of its stored texture coordinates.
  float mean_u = 0, mean_v = 0;
  for (int i = 0; i < 4; ++i) {
    if (pair[i] >= model->nvertices) return false;
    mean_u += model->vertices[pair[i]].map.v[0] * 0.25f;
    mean_v += model->vertices[pair[i]].map.v[1] * 0.25f;
  }
  int q[4] = {-1, -1, -1, -1};
  for (int i = 0; i < 4; ++i) q[Quarter(model->vertices[pair[i]].map, mean_u, mean_v)] = pair[i];
  // A skewed pair can put two corners in one quarter. The cut needs one in each, and on_edge
  // relies on it for its divisions.
  if (std::count(q, q + 4, -1) > 0) return false;
  const bool* b = sides.boundary;
  // Room for everything the cut adds, before anything changes.
  const bool keep[8] = {b[0] && b[1], b[2] && b[1], b[3] && b[0], b[2] && b[3], b[1], b[2], b[3], b[0]};
  // A tile well inside the pair keeps no corner: 8 new vertices and 8 new faces. If only side 0
  // lies on the pair's edge, it takes 7 and 6.
  const int new_vertices = static_cast<int>(std::count(keep, keep + 8, false));
  const int new_faces = 2 * static_cast<int>(std::count(b, b + 4, false));
  if (model->nvertices + new_vertices > Room(model->vertices, sizeof(qv_vertex)) ||
      model->nfaces + new_faces > Room(model->faces, sizeof(qv_face)))
    return false;
  // The references stay good throughout because the arrays are never moved here, only filled up to
  // the room already checked.
  qv_face& face_a = model->faces[frame.a.face];
  qv_face& face_b = model->faces[frame.b.face];
  // Read before set_tile_faces puts the tile's material on both faces; the strips keep the old
  // one.
  const qv_material* old_material = face_a.material;
  auto set_tile_faces = [&](const int r[4]) {
    face_a.vertices[0] = face_b.vertices[0] = static_cast<uint16_t>(r[0]);
    face_a.vertices[1] = static_cast<uint16_t>(r[1]);
    face_a.vertices[2] = face_b.vertices[1] = static_cast<uint16_t>(r[3]);
    face_b.vertices[2] = static_cast<uint16_t>(r[2]);
    face_a.material = face_b.material = material;
    // The flags are assigned, not added to, so marks the faces had are gone. The diagonal lies
    // inside the tile and is marked on both faces.
    face_a.flags = kDiagonal_a;
    face_b.flags = kDiagonal_b;
    qv_vector3 points[4];
    for (int i = 0; i < 4; ++i) {
      points[i] = model->vertices[r[i]].p;
      vertices[i] = static_cast<uint16_t>(r[i]);
    }
    SetFrameCorners(points, frame.normal);
  };
  // The tile is the whole pair: the same two faces are laid over its four corners and nothing is
  // added.
  if (b[0] && b[1] && b[2] && b[3]) {
    set_tile_faces(q);
    return true;
  }
  // New vertices take the pair's other fields from its first corner.
  auto append = [&](const qv_vertex& record) {
    qv_vertex v = model->vertices[q[0]];
    v.p = record.p;
    v.map = record.map;
    model->vertices[model->nvertices] = v;
    return static_cast<int>(model->nvertices++);
  };
  auto map = [&](int i) { return model->vertices[q[i]].map; };
  // A vertex on the pair's edge from q[from] to q[to] at the record's u (or v).
  auto on_edge = [&](const qv_vertex& record, int from, int to, bool along_u) {
    qv_vertex r = record;
    const qv_vector2 s = map(from), e = map(to);
    const int k = along_u ? 0 : 1, other = 1 - k;
    // Linear along the edge: from (0,0) to (4,1) at u = 2, v is 2 / 4 * 1 = 0.5. The divisor is
    // not 0, as the two ends lie in different quarters along that coordinate.
    r.map.v[other] = s.v[other] + (r.map.v[k] - s.v[k]) / (e.v[k] - s.v[k]) * (e.v[other] - s.v[other]);
    TexturePointToModel(frame, r.map, &r);
    return append(r);
  };
  int r[8];
  r[0] = keep[0] ? q[0] : append(corners[0]);
  r[1] = keep[1] ? q[1] : append(corners[1]);
  r[2] = keep[2] ? q[2] : append(corners[2]);
  r[3] = keep[3] ? q[3] : append(corners[3]);
  // r[4] to r[7] carry one tile corner each out to an edge of the pair. Where the tile already
  // lies on that edge, the corner itself serves and the strip beside it is not made.
  r[4] = b[1] ? r[1] : on_edge(model->vertices[r[1]], 0, 1, true);
  r[5] = b[2] ? r[3] : on_edge(model->vertices[r[3]], 1, 3, false);
  r[6] = b[3] ? r[2] : on_edge(model->vertices[r[2]], 3, 2, true);
  r[7] = b[0] ? r[0] : on_edge(model->vertices[r[0]], 2, 0, false);
  // Copied before the tile's faces are set, since face 0 may be one of the pair and would then
  // hand its new contents to the strips.
  const qv_face first = model->faces[0];
  set_tile_faces(r);
  auto strip = [&](int v0, int v1, int v2) {
    qv_face f = first;
    f.vertices[0] = static_cast<uint16_t>(v0);
    f.vertices[1] = static_cast<uint16_t>(v1);
    f.vertices[2] = static_cast<uint16_t>(v2);
    f.material = const_cast<qv_material*>(old_material);
    f.flags = 0;
    // The plane of the pair, until the model is prepared again: with the
    // first face's plane a spread in this same contact could miss them.
    f.n = frame.normal;
    f.d = frame.distance;
    model->faces[model->nfaces++] = f;
  };
  // The four strips go round the tile like a pinwheel: each starts at one edge of the pair and
  // ends against the next strip, so they fill the rest without overlapping.
  if (!b[0]) strip(r[7], r[0], r[6]), strip(r[7], r[6], q[2]);
  if (!b[1]) strip(q[0], r[4], r[1]), strip(q[0], r[1], r[7]);
  if (!b[2]) strip(r[4], q[1], r[5]), strip(r[4], r[5], r[3]);
  if (!b[3]) strip(r[2], r[5], q[3]), strip(r[2], q[3], r[6]);
  return true;
}

void InitDecalQuads() {
  for (tDecal_quad& d : gTiles.quads) {
    d = {};
    qv_model* model = QvModelAllocate(nullptr, 4, 2);
    // A slot that fails here stays without an actor, and PlaceDecalQuad returns NULL when it comes
    // to that slot.
    if (!model || !model->faces) continue;
    constexpr uint16_t kQuad_faces[2][3] = {{0, 1, 3}, {0, 3, 2}};
    for (int f = 0; f < 2; ++f)
      for (int k = 0; k < 3; ++k) model->faces[f].vertices[k] = kQuad_faces[f][k];
    model->flags |= QV_MODF_UPDATEABLE;
    QvModelAdd(model);
    d.actor = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
    if (!d.actor) continue;
    d.actor->model = model;
    d.actor->render_style = QV_RSTYLE_FACES;
  }
}

void ClearDecalQuads() {
  // Frees the slots for reuse but leaves the quads where they hang; RemoveDecalQuads also takes
  // them out of the world.
  for (tDecal_quad& d : gTiles.quads) d.time = 0;
  gTiles.tile_calls = 0;
}

// Only forgets the pool and frees nothing. The slots have no actors until InitDecalQuads runs
// again.
void ResetDecalQuads() { gTiles = {}; }

// Every quad, in use or not, leaves the world and is freed: as with debris
// pieces, a race start frees them where they hang, and a reset for tests
// frees the world's tree, which must not take the pool's actors.
void RemoveDecalQuads() {
  for (int i = 0; i < kDecal_quad_count; ++i) {
    HideDecalQuad(i);
    gTiles.quads[i].time = 0;
  }
}

void ShowDecalQuad(int slot) {
  if (slot < 0 || slot >= kDecal_quad_count) return;
  qv_actor* actor = gTiles.quads[slot].actor;
  if (!actor || !gSmash_decal_root || actor->parent == gSmash_decal_root) return;
  // An actor hangs under one parent at a time, so it leaves the old one first.
  if (actor->parent) QvActorRemove(actor);
  QvActorAdd(gSmash_decal_root, actor);
}

// The slot's time is kept, so a hidden quad still counts as in use and ShowDecalQuad can bring it
// back.
void HideDecalQuad(int slot) {
  if (slot < 0 || slot >= kDecal_quad_count) return;
  qv_actor* actor = gTiles.quads[slot].actor;
  if (actor && actor->parent) QvActorRemove(actor);
}

const tDecal_quad& GetDecalQuad(int slot) { return gTiles.quads[std::clamp(slot, 0, kDecal_quad_count - 1)]; }

// Fills a free slot or, when there is none, takes over the oldest quad. The material stays the
// caller's tile's.
qv_actor* PlaceDecalQuad(const tCollision_face& contact, const qv_vertex corners[4], qv_material* material,
                         uint16_t faces[2][3], uint16_t vertices[4]) {
  const uint32_t now = GetGameTime();
  int slot = -1;
  for (int i = 0; i < kDecal_quad_count && slot < 0; ++i)
    if (gTiles.quads[i].time == 0) slot = i;
  if (slot < 0) {
    slot = 0;
    // With laying times 500, 300 and 400 the slot of 300 is taken. If none is older than now, slot
    // 0 is.
    uint32_t oldest = now;
    for (int i = 0; i < kDecal_quad_count; ++i)
      if (gTiles.quads[i].time < oldest) oldest = gTiles.quads[i].time, slot = i;
  }
  tDecal_quad& d = gTiles.quads[slot];
  qv_model* model = d.actor ? d.actor->model : nullptr;
  if (!model) return nullptr;
  for (int f = 0; f < 2; ++f) model->faces[f].material = material;
  for (int c = 0; c < 4; ++c) {
    model->vertices[c].p = corners[c].p;
    model->vertices[c].map = corners[c].map;
  }
  QvModelUpdate(model, QV_MODU_ALL);
  ShowDecalQuad(slot);
  // Each face turns to the side the struck face looks to.
  bool turned = false;
  for (int f = 0; f < 2; ++f) {
    uint16_t* v = model->faces[f].vertices;
    const qv_vector3 n = Cross(Sub(model->vertices[v[1]].p, model->vertices[v[0]].p),
                               Sub(model->vertices[v[2]].p, model->vertices[v[0]].p));
    // The winding is tested on each use because a slot keeps the turn its last surface gave it.
    if (Dot(n, contact.normal) <= 0) {
      std::swap(v[0], v[1]);
      turned = true;
    }
  }
  if (turned) QvModelUpdate(model, QV_MODU_ALL);
  d.time = now ? now : 1;  // 0 would mark the slot free while its quad shows
  constexpr uint16_t kTile_faces[2][3] = {{0, 1, 3}, {0, 2, 3}};
  memcpy(faces, kTile_faces, sizeof kTile_faces);
  for (int i = 0; i < 4; ++i) vertices[i] = static_cast<uint16_t>(i);
  PipeSmashPieceShown(static_cast<uint32_t>(slot));
  return d.actor;
}

void ResetTileCallCount() { gTiles.tile_calls = 0; }

float SmashTextureTile(tCollision_object* body, qv_actor* actor, tTrack_smashable* owner, tTrack_smashable* entry,
                       const tCollision_face& contact_in, float energy, const qv_vector3* point,
                       const qv_vector3* velocity, const qv_vector3* vector, int incoming, int top_level,
                       int* smashed) {
  *smashed = 0;
  // The spread's own calls count here too, which bounds the recursion. Refused calls also use up
  // the count.
  if (gTiles.tile_calls++ >= kMax_tile_calls) return -1;
  qv_model* model = actor ? actor->model : nullptr;
  if (!model || !owner || !entry || !point) return -1;
  const bool flagged = (model->flags & QV_MODF_UPDATEABLE) != 0;
  // A decal goes on a model whose faces are fixed, and a texture change needs one that can be
  // edited; the other combinations are refused.
  if ((entry->kind == kSmash_kind_decal && flagged) || (entry->kind == kSmash_kind_texturechange && !flagged) ||
      gTrack_smashable_count >= gTrack_smashable_capacity || entry->info.level_count < 2 ||
      energy < kLeast_tile_energy || entry->info.current_level >= entry->info.level_count - 1)
    return -1;
  const float m = Dot(*point, contact_in.normal) - contact_in.offset;
  // The point is moved onto the face's plane, because a contact may lie a little off it.
  const qv_vector3 p = Sub(*point, Scale(contact_in.normal, m));

  tCollision_face contact = contact_in;
  // On a first hit (incoming below 0) the surface may have been cut since the contact was made, so
  // the face under the point is searched again, its own included. The material's tag then says
  // whether it is a tile or still plain surface.
  if (incoming < 0 && owner->next_tile && owner->kind == kSmash_kind_texturechange) {
    tCollision_face found;
    if (!FindFaceAtPoint(contact, p, &found, true)) return -1;
    contact = found;
    owner = entry = FindTaggedSmashable(found.material ? found.material->identifier : nullptr);
    if (!entry) return -1;
    // A hit that lands on an existing tile is not a hit on the top surface.
    top_level = entry->tile_marker == 0;
  }
  // The face struck from here on, found again or not: near a corner the
  // search can find a face in another plane.
  const qv_vector3& n = contact.normal;

  tFace_set set;
  tFace_pair pair;
  if (!FaceSetOf(contact, &set) || !set.Valid(contact.face) || !FindFacePair(set, contact.face, &pair)) return -1;
  qv_vector3 q[4];
  qv_vector2 t[4];
  for (int i = 0; i < 4; ++i) {
    q[i] = set.Position(pair.q[i]);
    t[i] = Through(contact.material, set.Map(pair.q[i]));
  }
  tTile_frame frame{};
  frame.normal = contact.normal;
  frame.distance = contact.offset;
  // A strictly largest normal component becomes axes[2], the depth worked out last. A floor with
  // normal (0, 1, 0) gets axes 0, 2, 1: x and z span the plane and y follows from it.
  if (std::fabs(n.v[0]) > std::fabs(n.v[1]) && std::fabs(n.v[0]) > std::fabs(n.v[2])) {
    frame.axes[0] = 2, frame.axes[1] = 1, frame.axes[2] = 0;
  } else if (std::fabs(n.v[1]) > std::fabs(n.v[0]) && std::fabs(n.v[1]) > std::fabs(n.v[2])) {
    frame.axes[0] = 0, frame.axes[1] = 2, frame.axes[2] = 1;
  } else {
    frame.axes[0] = 0, frame.axes[1] = 1, frame.axes[2] = 2;
  }
  const qv_vector3 qa[3] = {q[0], q[1], q[2]}, qb[3] = {q[0], q[1], q[3]};
  const qv_vector2 ta[3] = {t[0], t[1], t[2]}, tb[3] = {t[0], t[1], t[3]};
  // Last, a zero normal: it gives a corner no depth, which is divided by it.
  if (!MakeMapping(frame, qa, ta, pair.struck, &frame.a) || !MakeMapping(frame, qb, tb, pair.partner, &frame.b) ||
      (t[3].v[0] == t[2].v[0] && t[3].v[1] == t[2].v[1]) || n.v[frame.axes[2]] == 0)
    return -1;

  // The struck texture cell, cut to the pair.
  const int i0 = frame.axes[0], i1 = frame.axes[1];
  // The struck face is always mapping A, so the point's texture position comes from A alone.
  // Starting at u = 0 with du 0.5, a point 3 units along gives u = 1.5, and the cell runs from 1
  // to 2.
  const float dx = p.v[i0] - q[0].v[i0], dy = p.v[i1] - q[0].v[i1];
  const float u = t[0].v[0] + frame.a.du[0] * dx + frame.a.du[1] * dy;
  const float v = t[0].v[1] + frame.a.dv[0] * dx + frame.a.dv[1] * dy;
  float pair_lo[2] = {t[0].v[0], t[0].v[1]}, pair_hi[2] = {t[0].v[0], t[0].v[1]};
  for (int i = 1; i < 4; ++i)
    for (int a = 0; a < 2; ++a) {
      pair_lo[a] = std::min(pair_lo[a], t[i].v[a]);
      pair_hi[a] = std::max(pair_hi[a], t[i].v[a]);
    }
  float lo[2] = {std::floor(u), std::floor(v)}, hi[2] = {std::ceil(u), std::ceil(v)};
  // With the bounds equal to the pair's, all four sides become boundaries but none is cut, so such
  // a tile does not spread.
  if (entry->info.levels[1].level_flags & kWhole_pair_flag)
    for (int a = 0; a < 2; ++a) lo[a] = pair_lo[a], hi[a] = pair_hi[a];
  tTile_sides sides{};
  for (int a = 0; a < 2; ++a) {
    // Sides a (u or v minimum) and a + 2 (maximum).
    if (std::fabs(lo[a] - pair_lo[a]) < kBound_snap) {
      lo[a] = pair_lo[a];
      sides.boundary[a] = true;
    } else if (lo[a] <= pair_lo[a] - kBound_snap) {
      lo[a] = pair_lo[a];
      sides.boundary[a] = sides.cut[a] = true;
    }
    if (std::fabs(hi[a] - pair_hi[a]) < kBound_snap) {
      hi[a] = pair_hi[a];
      sides.boundary[a + 2] = true;
    } else if (hi[a] >= pair_hi[a] + kBound_snap) {
      hi[a] = pair_hi[a];
      sides.boundary[a + 2] = sides.cut[a + 2] = true;
    }
  }
  // Refused below 0 too: a point far beyond the pair would turn the tile
  // inside out.
  if (!(hi[0] - lo[0] > 0) || !(hi[1] - lo[1] > 0)) return -1;
  qv_vertex corners[4]{};
  for (int c = 0; c < 4; ++c) {
    corners[c].map = {{c & 1 ? hi[0] : lo[0], c & 2 ? hi[1] : lo[1]}};
    TexturePointToModel(frame, corners[c].map, &corners[c]);
  }
  qv_vector3 frame_points[4];
  for (int c = 0; c < 4; ++c) frame_points[c] = corners[c].p;  // corner c lies in quarter c
  // Set before QueueSmash, and before the spread below, whose calls put their own tiles' corners
  // in its place.
  SetFrameCorners(frame_points, n);

  tTrack_smashable* tile = nullptr;
  qv_actor* struck = actor;
  // Three cases: the face is already a tile, a decal lies on this very cell, or the cell is hit
  // for the first time. Only the last makes an entry.
  if (entry->tile_marker) {
    tile = entry;
  } else if ((tile = FindDecalTile(owner, corners)) != nullptr) {
    struck = tile->quad_actor;
    entry = tile;
  } else {
    tile = MakeTileEntry(entry);
    if (!tile) return -1;
    tile->info.vertex_count = 4;
    tile->info.face_count = 2;
    if (entry->kind == kSmash_kind_decal) {
      tile->quad_actor = struck =
          PlaceDecalQuad(contact, corners, tile->material, tile->info.faces, tile->info.vertices);
      // No quad to lay: its slot's model could not be made at start-up.
      if (!struck) {
        DropTileEntry(tile);
        return -1;
      }
    } else if (SplitFacesForTile(frame, actor, corners, sides, pair.q, tile->material, tile->info.faces,
                                 tile->info.vertices)) {
      // Only the cut changes the faces of the struck model itself; a decal leaves them as they
      // are.
      MarkFacesStale(body);
    } else {
      DropTileEntry(tile);
      return -1;
    }
    // The new entry was copied from entry and so already points at the rest of the chain. This
    // puts it at the front without losing the older tiles.
    entry->next_tile = tile;
  }

  // A cut changed the model, so its face groups are to be rebuilt after the pass; a decal's quad
  // was updated when it was laid.
  const int level =
      QueueSmash(nullptr, body, &p, vector, struck, owner, &tile->info, energy, entry->kind != kSmash_kind_decal);
  *smashed = 1;
  if (level >= 0)
    DiagnosticPrintf("Smashed tile %s to level %d at %.2f %.2f %.2f, %u ms", tile->material->identifier, level,
                     double(p.v[0]), double(p.v[1]), double(p.v[2]), GetGameTime());
  const tSmash_level* queued = level >= 0 ? &tile->info.levels[level] : nullptr;
  const bool edges = queued && queued->collision_kind == kCollision_edges;
  // The caller gets the queued level's threshold when that level lets things through or collides
  // by its edges. For any other level, or when nothing was queued, it gets -1.
  const float result =
      queued && (queued->collision_kind == kCollision_passthrough || edges) ? queued->threshold : -1.0f;
  const bool marks = entry->kind == kSmash_kind_texturechange;
  // The side a spread came in by is marked on this tile as well; a first hit has no such side.
  if (marks && incoming >= 0) MarkEdge(tile, model, frame, incoming, edges, top_level);

  for (int k = 0; k < 4; ++k) {
    if (k == incoming || !sides.cut[k]) continue;
    const qv_vector3 mk = Midpoint(corners[kSide_corners[k][0]].p, corners[kSide_corners[k][1]].p);
    const int o = (k + 2) % 4;
    const qv_vector3 mo = Midpoint(corners[kSide_corners[o][0]].p, corners[kSide_corners[o][1]].p);
    // From side 2 at x = 2 with the opposite side at x = 0, the probe is 2 + 2 * 0.001 = 2.002,
    // just over the edge. The step grows with the tile.
    const qv_vector3 probe = Add(mk, Scale(Sub(mk, mo), kProbe_step));
    tCollision_face found;
    if (!FindFaceAtPoint(contact, probe, &found, false)) continue;
    if (marks) MarkEdge(tile, model, frame, k, edges, top_level);
    // A tile's entry stands for its own cell only, so the spread goes on with the entry of the
    // material it meets.
    tTrack_smashable* neighbour = entry->tile_marker ? SurfaceEntryOf(found.material, entry) : entry;
    int unused = 0;
    // The energy is passed on undiminished. Leaving by side 0 means entering the next face by its
    // side 2, and that call will not spread back through it. Its result is dropped: the caller
    // hears only of the tile struck first.
    SmashTextureTile(body, actor, owner, neighbour, found, energy, &probe, velocity, vector, o, top_level, &unused);
  }
  return result;
}
