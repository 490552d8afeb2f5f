// Texturing levels by material substitution on the track's models.
#include "effects/render_detail.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/data/render_options.h"
#include "game/records/program_state.h"
#include "game/world/track_columns.h"
#include "game/world/track_loading.h"
#include "services/actor_helpers.h"
#include "services/key_state.h"
#include "services/material_helpers.h"
#include "services/storage_spaces.h"

namespace {

// Switches texturing levels by moving faces between a base material and variants named base +
// suffix, or by editing a material in place. SubstituteModelMaterials drives it: it calls a
// callback for each face that has a material and stores what comes back, null meaning the face
// stays. The road and wall functions choose their callback from the stored level and the requested
// one, so they must run before the new level is stored. Reverting puts faces back on their bases
// before the variants are freed. Car materials go another way, keeping the picture's index in the
// storage space while untextured.
constexpr float kFloor_slope = 0.7f;  // horizontal length below this times the upward part
constexpr uint8_t kAccessory_shown = QV_RSTYLE_FACES;
constexpr uint8_t kAccessory_hidden = QV_RSTYLE_NONE;

int HasColourMap(const qv_material* m) { return m && m->colour_map ? 1 : 0; }

// Faces share materials, so this runs again for one already stripped; the early return spares it
// another update.
void MakeUntextured(qv_material* m) {
  if (!m->colour_map) return;
  m->colour_map = nullptr;
  QvMaterialUpdate(m, QV_MATU_ALL);
}

// Null for a face that is not floor or has no texture, which includes one already on its ".road"
// variant, so a repeated walk changes nothing.
qv_material* UntexturedRoad(qv_model* model, int face) {
  qv_material* m = model->faces[face].material;
  if (!HasColourMap(m) || !IsFloorFace(model, face)) return nullptr;
  qv_material* road = FindOrMakeVariantMaterial(m, ".road");
  if (road) MakeUntextured(road);
  return road;
}

// Wall level 2 -> 1: only walls with the detail flag move, the other walls keep their textured
// base.
qv_material* FirstWallLevel(qv_model* model, int face) {
  qv_material* m = model->faces[face].material;
  if (!HasColourMap(m) || !(m->flags & kMaterial_flag_wall_detail) || IsFloorFace(model, face)) return nullptr;
  qv_material* wall = FindOrMakeVariantMaterial(m, ".pwall");
  // A variant found from an earlier switch to level 0 has no texture: it
  // takes its base's again.
  if (wall && ((wall->flags & kMaterial_flag_wall_detail) || wall->colour_map != m->colour_map)) {
    // A newly made variant arrives here too, since it copied the flag from its base. The base
    // keeps its own flag and texture, which the way back relies on.
    wall->flags &= ~kMaterial_flag_wall_detail;
    wall->colour_map = m->colour_map;
    QvMaterialUpdate(wall, QV_MATU_ALL);
  }
  return wall;
}

// Wall level 2 -> 0. The suffix records which sort of wall the face had, so that a later step to
// level 1 can return ".lwall" faces to their bases and keep ".pwall" faces on their variant.
qv_material* SecondWallLevel(qv_model* model, int face) {
  qv_material* m = model->faces[face].material;
  if (!HasColourMap(m) || IsFloorFace(model, face)) return nullptr;
  qv_material* wall = FindOrMakeVariantMaterial(m, (m->flags & kMaterial_flag_wall_detail) ? ".pwall" : ".lwall");
  if (wall) MakeUntextured(wall);
  return wall;
}

// The base of a variant named base + suffix: the registered material of
// that name, or NULL when m is no such variant.
qv_material* BaseOf(const qv_material* m, const char* suffix) {
  if (!m || !m->identifier) return nullptr;
  const size_t n = strlen(m->identifier), k = strlen(suffix);
  // A name made of the suffix alone has no base. With "x.road", n is 6 and k is 5, so one
  // character is left for the base's name.
  if (n <= k || strcmp(m->identifier + n - k, suffix) != 0) return nullptr;
  char name[256];
  if (n - k >= sizeof name) return nullptr;
  memcpy(name, m->identifier, n - k);
  name[n - k] = '\0';
  return QvMaterialFind(name);
}

// A face on any other material gives null and so stays as it is.
qv_material* FaceBase(qv_model* model, int face, const char* suffix) {
  return BaseOf(model->faces[face].material, suffix);
}

qv_material* RoadBack(qv_model* model, int face) { return FaceBase(model, face, ".road"); }
qv_material* LightWallBack(qv_model* model, int face) { return FaceBase(model, face, ".lwall"); }
qv_material* DetailWallBack(qv_model* model, int face) { return FaceBase(model, face, ".pwall"); }
qv_material* AnyWallBack(qv_model* model, int face) {
  qv_material* base = LightWallBack(model, face);
  return base ? base : DetailWallBack(model, face);
}

// Wall level 0 -> 1: plain walls get their textures back; a detail wall's
// variant gets its base's texture without the detail flag, its faces staying.
qv_material* WallsFromNoneToFirst(qv_model* model, int face) {
  if (qv_material* base = LightWallBack(model, face)) return base;
  qv_material* m = model->faces[face].material;
  // The variant is shared, so the first face repairs it for the others, which then find equal
  // textures and skip the update.
  if (const qv_material* base = BaseOf(m, ".pwall"); base && m->colour_map != base->colour_map) {
    m->colour_map = base->colour_map;
    m->flags &= ~kMaterial_flag_wall_detail;
    QvMaterialUpdate(m, QV_MATU_ALL);
  }
  return nullptr;
}

// Wall level 1 -> 0: the detail walls' variants lose their textures in
// place; every other textured wall moves to its plain variant.
qv_material* WallsFromFirstToNone(qv_model* model, int face) {
  qv_material* m = model->faces[face].material;
  // This test must come first: at level 1 a ".pwall" variant is textured, and the code below would
  // make a variant of the variant, "x.pwall.lwall".
  if (BaseOf(m, ".pwall")) {
    MakeUntextured(m);
    return nullptr;
  }
  if (!HasColourMap(m) || IsFloorFace(model, face)) return nullptr;
  qv_material* wall = FindOrMakeVariantMaterial(m, ".lwall");
  if (wall) MakeUntextured(wall);
  return wall;
}

// The wall transitions by stored level x 3 + new level.
constexpr tFace_material_callback kWall_transitions[9] = {
    nullptr,
    WallsFromNoneToFirst,
    AnyWallBack,  //
    WallsFromFirstToNone,
    nullptr,
    DetailWallBack,  //
    SecondWallLevel,
    FirstWallLevel,
    nullptr,
};

// The track's materials drawn subdivided in place of perspective-correct,
// and back: each material changes in place, its faces stay.
qv_material* SubdivideInstead(qv_model* model, int face) {
  qv_material* m = model->faces[face].material;
  // The flag sits on the material and the walk goes by face, so it also marks a material that an
  // earlier face has already switched.
  if (m->flags & QV_MATF_SUBDIVIDE) return nullptr;
  m->flags = (m->flags & ~kMaterial_flag_wall_detail) | QV_MATF_SUBDIVIDE;
  m->subdivide_tolerance = 0;
  QvMaterialUpdate(m, QV_MATU_ALL);
  return nullptr;
}
qv_material* PerspectiveAgain(qv_model* model, int face) {
  qv_material* m = model->faces[face].material;
  if (!(m->flags & QV_MATF_SUBDIVIDE)) return nullptr;
  m->flags = (m->flags & ~QV_MATF_SUBDIVIDE) | kMaterial_flag_wall_detail;
  QvMaterialUpdate(m, QV_MATU_ALL);
  return nullptr;
}

// Keeps the index into kWall_transitions within 0 to 8: stored level 5 and new level -1 become 2 x
// 3 + 0 = 6.
int ClampLevel(int level) { return level < 0 ? 0 : level > 2 ? 2 : level; }

struct tTrack_walk {
  tFace_material_callback callback;
  bool accessories;  // '&' actors and their subtrees too
};

// Depth first. Returning at an '&' actor also leaves out its children. A model used by several
// actors is walked once for each, which the callbacks allow for by leaving faces they have already
// changed.
void WalkTrackModels(qv_actor* actor, const tTrack_walk& walk) {
  if (!walk.accessories && actor->identifier && actor->identifier[0] == '&') return;
  if (actor->type == QV_ACTOR_MODEL && actor->model) SubstituteModelMaterials(actor->model, walk.callback);
  for (qv_actor* child = actor->children; child; child = child->next) WalkTrackModels(child, walk);
}

void SubstituteTrack(tFace_material_callback callback, bool accessories = false) {
  if (qv_actor* track = gProgram_state.track.world_actor) WalkTrackModels(track, {callback, accessories});
}

// Models that are both in the actor tree and in the storage are walked twice; the second pass
// finds nothing left to change.
void SubstituteTrackModels(tFace_material_callback callback) {
  SubstituteTrack(callback, true);
  for (int i = 0; i < gTrack_storage.models_count; ++i) SubstituteModelMaterials(gTrack_storage.models[i], callback);
}

// Removes and frees the registered variants of each face material's name.
qv_material* FreeVariants(qv_model* model, int face) {
  // Expects the face to be on its base already; a face still on a variant would be left pointing
  // at freed memory. The null result leaves the face's material alone.
  const qv_material* m = model->faces[face].material;
  if (!m->identifier) return nullptr;
  for (const char* suffix : {".road", ".pwall", ".lwall"}) {
    char name[256];
    // FindOrMakeVariantMaterial refuses names of this length as well, so no such variant was made.
    if (snprintf(name, sizeof name, "%s%s", m->identifier, suffix) >= static_cast<int>(sizeof name)) continue;
    if (qv_material* variant = QvMaterialFind(name)) {
      QvMaterialRemove(variant);
      QvMaterialFree(variant);
    }
  }
  return nullptr;
}

// A null picture gives -1, the same as one that is not in this space.
int SpacePixelmapIndex(const tStorage_space* space, const qv_pixelmap* pm) {
  for (int i = 0; pm && i < space->pixelmaps_count; ++i)
    if (space->pixelmaps[i] == pm) return i;
  return -1;
}

// The material's picture goes into its word of the space (as the picture's
// place + 1) and the material shows untextured.
void StripCarTexture(tStorage_space* space, int slot, int picture) {
  qv_material* m = space->materials[slot];
  // The + 1 keeps 0 free to mean that nothing is stashed: picture 0 is stored as 1.
  space->material_user[slot] = picture + 1;
  m->colour_map = nullptr;
  m->flags &= ~QV_MATF_PRELIT;
  QvMaterialUpdate(m, QV_MATU_ALL);
}

// The slot's word must hold a place from 1 to pixelmaps_count, which ChangeCarTexturingLevel
// checks first. It is cleared only after the picture has been read through it.
void RestoreCarTexture(tStorage_space* space, int slot) {
  qv_material* m = space->materials[slot];
  m->colour_map = space->pixelmaps[space->material_user[slot] - 1];
  m->flags |= QV_MATF_PRELIT;
  space->material_user[slot] = 0;
  QvMaterialUpdate(m, QV_MATU_ALL);
}

}  // namespace

// A hole is a pixel of value 0. The flag answers without a scan; a missing picture, one without
// pixels or one of a type other than the three handled here counts as having none.
int PixelmapHasHoles(const qv_pixelmap* pm) {
  if (!pm) return 0;
  if (pm->flags & 1) return 1;
  const int bytes = pm->type == QV_PMT_INDEX_8 ? 1 : (pm->type == QV_PMT_RGB_565 || pm->type == QV_PMT_RGB_555) ? 2 : 0;
  if (!pm->pixels || !bytes) return 0;
  for (int y = 0; y < pm->height; ++y) {
    // Rows start at the pixelmap's own origin, so one that is a window into larger pixels is
    // scanned only inside its window. With base_x 4 and two-byte pixels a row starts 8 bytes in.
    const auto* row = static_cast<const uint8_t*>(pm->pixels) + static_cast<ptrdiff_t>(pm->base_y + y) * pm->row_bytes +
                      static_cast<ptrdiff_t>(pm->base_x) * bytes;
    // A two-byte pixel is a hole only when both bytes are 0, since either half alone may be 0 in a
    // visible colour.
    for (int x = 0; x < pm->width; ++x)
      if (row[x * bytes] == 0 && (bytes == 1 || row[x * bytes + 1] == 0)) return 1;
  }
  return 0;
}

// Level 0 strips every picture of the space, level 2 restores every stashed one, and level 1 keeps
// textures only where the picture has holes. Level 1 is therefore reached from 0 by restoring
// pictures with holes, and from 2 by stripping those without.
void ChangeCarTexturingLevel(tStorage_space* space, int new_level, int old_level) {
  if (!space || !space->material_user || new_level == old_level) return;
  for (int i = 0; i < space->materials_count; ++i) {
    qv_material* m = space->materials[i];
    if (!m) continue;
    const int stashed = space->material_user[i];
    const bool valid_stash = stashed > 0 && stashed <= space->pixelmaps_count;
    // -1 for an untextured material or a picture from elsewhere. Neither is stripped, as there
    // would be no index to restore it from.
    const int picture = SpacePixelmapIndex(space, m->colour_map);
    if (new_level <= 0) {
      if (picture >= 0) StripCarTexture(space, i, picture);
    } else if (new_level >= 2) {
      if (valid_stash) RestoreCarTexture(space, i);
    } else if (old_level <= 0) {
      if (valid_stash && PixelmapHasHoles(space->pixelmaps[stashed - 1])) RestoreCarTexture(space, i);
    } else if (picture >= 0 && !PixelmapHasHoles(m->colour_map)) {
      StripCarTexture(space, i, picture);
    }
  }
}

void ApplyAccessoryRendering(int on) {
  if (qv_actor* track = gProgram_state.track.world_actor)
    FindInActorTree(
        track,
        [](qv_actor* a, void* style) -> void* {
          // Only actors with '&' in their own name are written; others beneath them keep their
          // style.
          if (a->identifier && a->identifier[0] == '&') a->render_style = *static_cast<uint8_t*>(style);
          return nullptr;
        },
        const_cast<uint8_t*>(on ? &kAccessory_shown : &kAccessory_hidden));
}

void ToggleTrackFaces() {
  if (ReadCommandKeyState(0)) {
    gRender_whole_columns = !gRender_whole_columns;
    return;
  }
  qv_actor* track = gProgram_state.track.world_actor;
  if (!track) return;
  // The swap below acts only on explicit faces or edges, so a root left at the default style would
  // not change. Made explicit here, it becomes edges in this same call.
  if (track->render_style == QV_RSTYLE_DEFAULT) track->render_style = QV_RSTYLE_FACES;
  FindInActorTree(
      track,
      [](qv_actor* a, void*) -> void* {
        if (a->render_style == QV_RSTYLE_FACES)
          a->render_style = QV_RSTYLE_EDGES;
        else if (a->render_style == QV_RSTYLE_EDGES)
          a->render_style = QV_RSTYLE_FACES;
        return nullptr;
      },
      nullptr);
}

// Both walks leave out '&' subtrees, but a material shared with those models changes there too,
// because the edit is made in place.
void ClearTrackFlag20() { SubstituteTrack(SubdivideInstead); }
void SetTrackFlag20() { SubstituteTrack(PerspectiveAgain); }

int IsFloorFace(const qv_model* model, int face) {
  const qv_face& f = model->faces[face];
  const qv_vector3& a = model->vertices[f.vertices[0]].p;
  const qv_vector3& b = model->vertices[f.vertices[1]].p;
  const qv_vector3& c = model->vertices[f.vertices[2]].p;
  qv_vector3 bc, ab, n;
  QvVector3Sub(&bc, &b, &c);
  QvVector3Sub(&ab, &a, &b);
  QvVector3Cross(&n, &bc, &ab);
  // The product of b - c and a - b points opposite to the face's normal (b - a) x (c - b), hence
  // the sign. For a = (0,0,0), b = (0,0,1), c = (1,0,0), n.v[1] is -1 and upward is 1: a floor.
  float upward = -n.v[1];
  // Both sides grow with the triangle's area, so the normal needs no scaling to unit length. The
  // limit is a slope of about 35 degrees; walls, ceilings and triangles of no area fail.
  return upward > 0 && std::sqrt(n.v[0] * n.v[0] + n.v[2] * n.v[2]) < kFloor_slope * upward ? 1 : 0;
}

qv_material* FindOrMakeVariantMaterial(qv_material* base, const char* suffix) {
  if (!base || !base->identifier) return nullptr;
  char name[256];
  if (snprintf(name, sizeof name, "%s%s", base->identifier, suffix) >= static_cast<int>(sizeof name)) return nullptr;
  // Returned as it stands, with whatever texture and flags earlier switches left on it; the
  // callers set those they depend on.
  if (qv_material* found = QvMaterialFind(name)) return found;
  qv_material* variant = QvMaterialAllocate(name);
  if (!variant) return nullptr;
  // Held across the field copy so that the variant keeps the name it was allocated under, not its
  // base's.
  char* own_identifier = variant->identifier;
  CopyMaterialFields(variant, base);
  variant->identifier = own_identifier;
  // Without registration the search above would miss it, and each further face would make another
  // copy.
  QvMaterialAdd(variant);
  return variant;
}

// Returns how many faces now have a different material, 0 for a missing model or one without
// faces.
int SubstituteModelMaterials(qv_model* model, tFace_material_callback callback) {
  if (!model || !model->faces) return 0;
  int changed = 0;
  for (int i = 0; i < model->nfaces; ++i) {
    qv_face& f = model->faces[i];
    // Some callbacks read the material without checking it, so faces without one must not reach
    // them.
    if (!f.material) continue;
    if (qv_material* replacement = callback(model, i)) {
      if (replacement != f.material) ++changed;
      f.material = replacement;
    }
  }
  // Needed only when faces were reassigned; callbacks that edit a material in place update that
  // material themselves.
  if (changed) QvModelUpdate(model, QV_MODU_ALL);
  return changed;
}

// Works on a single model and ignores the stored levels, unlike the Apply functions, which walk
// the track.
void SubstituteForTexturingLevel(qv_model* model, tModel_substitution substitution) {
  switch (substitution) {
    case kSubstitute_untextured_road:
      SubstituteModelMaterials(model, UntexturedRoad);
      break;
    case kSubstitute_first_wall:
      SubstituteModelMaterials(model, FirstWallLevel);
      break;
    case kSubstitute_second_wall:
      SubstituteModelMaterials(model, SecondWallLevel);
      break;
  }
}

void ApplyRoadTexturingLevel(int level) {
  // Levels 1 and 2 both keep the road textured.
  if ((level <= 0) == (GetRoadTexturingLevel() <= 0)) return;
  SubstituteTrack(level <= 0 ? UntexturedRoad : RoadBack);
}

// Equal levels land on the table's null entries 0, 4 and 8 and do nothing. Going from 2 to 1 gives
// 2 x 3 + 1 = 7, FirstWallLevel.
void ApplyWallTexturingLevel(int level) {
  if (tFace_material_callback callback = kWall_transitions[ClampLevel(GetWallTexturingLevel()) * 3 + ClampLevel(level)])
    SubstituteTrack(callback);
}

void RevertTrackTexturing() {
  // Every model the track loaded goes back, the accessories' and the ones
  // no actor shows yet among them: nothing may keep a variant that is about
  // to be freed. Variants are freed at any level, since a level switched
  // back leaves them registered with the fields of this track's bases.
  const int wall = ClampLevel(GetWallTexturingLevel()), road = ClampLevel(GetRoadTexturingLevel());
  // At level 1 the only wall variants on faces are ".pwall" ones; at level 0 both sorts are in
  // use, and at level 2 neither.
  if (wall == 1) SubstituteTrackModels(DetailWallBack);
  if (wall == 0) SubstituteTrackModels(AnyWallBack);
  if (road == 0) SubstituteTrackModels(RoadBack);
  SubstituteTrackModels(FreeVariants);
}
