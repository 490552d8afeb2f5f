// Texture tiles: a hit on a large surface whose texture repeats ("decal" and
// "texturechange" entries of the track's smashable table) breaks only the one
// texture cell that was struck. The cell becomes a tile entry of its own at
// the end of the table, with its own copy of the levels and its own material,
// shown by a quad laid over the cell (decal) or by cutting the surface's faces
// so that the cell is two faces of its own (texture change). A cell reaching
// past the pair of faces that was hit breaks in the neighbouring faces too.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_material;
struct qv_model;
struct qv_vertex;
struct tCollision_face;
struct tCollision_object;
struct tTrack_smashable;

constexpr int kDecal_quad_count = 50;
// Calls of SmashTextureTile one contact may make, spreading included.
constexpr int kMax_tile_calls = 16;

struct tDecal_quad {
  qv_actor* actor;  // a model actor with a four-vertex model of its own
  uint32_t time;    // game time placed; 0: free
};

// How texture points of one triangle of a face pair map to positions.
struct tTile_mapping {
  qv_vector3 origin;      // q0's position
  qv_vector2 origin_map;  // q0's texture point
  qv_vector2 third_map;   // the triangle's third vertex's texture point
  float du[2];            // du/dx along the frame's axes i0 and i1
  float dv[2];
  int face;
};

// The struck face pair's plane and mappings; i0 and i1 are the axes in the
// plane, i2 the normal's largest.
struct tTile_frame {
  int axes[3];
  qv_vector3 normal;
  float distance;
  tTile_mapping a;  // the struck face: q0, q1, q2
  tTile_mapping b;  // its partner: q0, q1, q3
};

// A tile's sides: 0 u minimum (c2-c0), 1 v minimum (c1-c0), 2 u maximum
// (c3-c1), 3 v maximum (c3-c2). On the boundary: the side lies on the face
// pair's texture bounds; cut: the cell reaches past the pair there.
struct tTile_sides {
  bool boundary[4];
  bool cut[4];
};

// Whether point lies on the face: within 0.5 of its plane and inside its
// corners with a tolerance of 0.0001. Degenerate triangles hold no point.
bool PointInFace(const qv_vector3& point, const qv_vector3& normal, float distance, const qv_vector3& a,
                 const qv_vector3& b, const qv_vector3& c);
// The first face after the contact's, in order, holding point: a face of the
// actor's model (contact group < 0; its own face only with include_own) or of
// the contact's prepared group (never its own). *found is the contact with the
// face's index, plane and (model faces) material. False when none holds it.
bool FindFaceAtPoint(const tCollision_face& contact, const qv_vector3& point, tCollision_face* found, bool include_own);
// The position of texture point map on the face pair's plane, through the
// mapping of the triangle whose third texture point is nearer.
void TexturePointToModel(const tTile_frame& frame, const qv_vector2& map, qv_vertex* record);

// The extra vertices (and as many faces) a texture-change model needs for
// its splits: over its faces, trunc(v span + 0.9) x trunc(u span + 0.9),
// plus 50, at most 250.
int EstimateSmashSplitSize(const qv_model* model);
// Cuts the face pair (faces a and b of the frame; pair holds the vertex
// indices of q0..q3) so that the tile with corners c0..c3 is two faces of
// material, the rest of the pair covered by strips of the old material.
// faces and vertices receive the tile's two faces and four vertices. False,
// with the model unchanged, when the arrays have no room for what the cut
// adds or the pair's corners do not sort into four texture quarters.
bool SplitFacesForTile(const tTile_frame& frame, qv_actor* actor, const qv_vertex corners[4], const tTile_sides& sides,
                       const uint16_t pair[4], qv_material* material, uint16_t faces[2][3], uint16_t vertices[4]);

// The decal quads: made at start-up, free at race start, out of the world at
// shutdown. A quad placed takes a free slot, else the oldest. The reset
// forgets the quads without touching them (tests).
void InitDecalQuads();
void ClearDecalQuads();
void RemoveDecalQuads();
void ResetDecalQuads();
qv_actor* PlaceDecalQuad(const tCollision_face& contact, const qv_vertex corners[4], qv_material* material,
                         uint16_t faces[2][3], uint16_t vertices[4]);
// The replay's calls: the slot's quad into the smash decal layer, or out of it.
void ShowDecalQuad(int slot);
void HideDecalQuad(int slot);
const tDecal_quad& GetDecalQuad(int slot);

// A contact starts again with no tile calls made.
void ResetTileCallCount();
// Breaks the texture cell of the surface of entry (a "decal" or
// "texturechange" entry; owner is the entry owning the surface) under point,
// and spreads past the pair's cut sides. incoming is the side a spread call
// comes from (-1 for a contact); top_level says the struck entry is no tile.
// Returns the level's threshold when the level queued lets bodies through
// ("passthrough" or "edges"), else -1; *smashed is 1 once a tile smash was
// queued.
float SmashTextureTile(tCollision_object* body, qv_actor* actor, tTrack_smashable* owner, tTrack_smashable* entry,
                       const tCollision_face& contact, float energy, const qv_vector3* point,
                       const qv_vector3* velocity, const qv_vector3* vector, int incoming, int top_level, int* smashed);
