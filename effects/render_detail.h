// The road and wall texturing levels at work on the track's models: a face
// that should lose its texture moves onto a variant of its material named
// by the base name and a suffix (".road", ".pwall", ".lwall"), found in the
// material registry or made there as a copy of the base.
#pragma once

#include "services/loader_hooks.h"

struct qv_material;
struct qv_model;
struct qv_pixelmap;
struct tStorage_space;

// For one face of a model: the material to put on it, or NULL to keep its own.
using tFace_material_callback = qv_material* (*)(qv_model* model, int face);

// Offers every face that has a material to callback; a non-NULL answer
// replaces the face's material, and a model where any face changed is
// prepared again whole. Returns the number of faces changed.
int SubstituteModelMaterials(qv_model* model, tFace_material_callback callback);
// The model loader's substitution for the current levels: road level 0 moves
// textured floor faces to the untextured ".road" variant; wall level 1 moves
// textured wall faces whose material has flag 0x20 to the ".pwall" variant
// without that flag; wall level 0 moves textured wall faces to the ".pwall"
// (flag 0x20) or ".lwall" variant, made untextured.
void SubstituteForTexturingLevel(qv_model* model, tModel_substitution substitution);

// A floor face: with its vertices A, B, C, the normal (B - C) x (A - B)
// points upward with a horizontal length below 0.7 times its upward part
// (upward being the negated y). Every other face is a wall face.
int IsFloorFace(const qv_model* model, int face);
// The material named base's identifier followed by suffix: found in the
// registry or made there as a copy of base. NULL when base has no identifier
// or there is no memory.
qv_material* FindOrMakeVariantMaterial(qv_material* base, const char* suffix);

// The road and wall texturing levels switched on the loaded track's models
// (its world actor and descendants, accessories "&..." skipped) from the
// stored level to level; the stored level is left for the caller to set.
// Equal levels do nothing. Road: level 0 moves textured floor faces to the
// untextured ".road" variant, 1 and 2 move them back. Walls: the faces move
// between their base and the ".pwall" / ".lwall" variants (or the ".pwall"
// variant changes in place) as the two levels' substitutions say.
void ApplyRoadTexturingLevel(int level);
void ApplyWallTexturingLevel(int level);
// At track disposal: every face of the track (accessories included) back on
// its base material, and the base materials' variants removed from the
// registry and freed.
void RevertTrackTexturing();

// Car texturing levels on the materials of a car storage space: 0 strips
// every colour map that is one of the space's pictures (kept in the
// material's word of the space, and the material loses flag 2), 2 puts them
// all back, 1 keeps only the pictures with holes (flag bit 0 or a pixel of
// index or colour 0).
void ChangeCarTexturingLevel(tStorage_space* space, int new_level, int old_level);
int PixelmapHasHoles(const qv_pixelmap* pixelmap);
// Shows (render style faces) or hides every actor of the track's tree named
// "&..."; SetAccessoryRendering calls it through the data hooks.
void ApplyAccessoryRendering(int on);

// Offered to the edit layer, bound to no key. ToggleTrackFaces: with
// command 0 held, flips drawing whole columns of the track grid; otherwise
// the track's actors flip between faces and edges (a track actor that
// inherits its style takes faces first). ClearTrackFlag20 and
// SetTrackFlag20: the track's materials (accessories skipped) lose flag 0x20
// and are drawn subdivided with tolerance 0, or the other way round.
void ToggleTrackFaces();
void ClearTrackFlag20();
void SetTrackFlag20();

// Material flag 0x20: a wall texture kept at wall level 1 only on its variant.
constexpr unsigned kMaterial_flag_wall_detail = 0x20;
