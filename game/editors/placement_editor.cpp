// The placement editor of the track's additional-stuff layer.
#include "game/editors/placement_editor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "ai/peds/ped_face_cache.h"
#include "cars/non_car_physics.h"
#include "cars/powerups.h"
#include "effects/funk_groove.h"
#include "engine/core/qv_core.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene_files.h"
#include "frontend/headup.h"
#include "game/data/registries.h"
#include "game/editors/volume_editor.h"
#include "game/race/camera.h"
#include "game/race/edit_modes.h"
#include "game/race/toggles_and_chat.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "game/records/root_actors.h"
#include "game/roster/non_car_list.h"
#include "game/world/additional_stuff.h"
#include "game/world/track_columns.h"
#include "game/world/track_faces.h"
#include "physics/physics_glue.h"
#include "physics/zolt/zolt.h"
#include "services/atomic_file.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/key_state.h"

// Drops, picks, moves, turns, scales and deletes the actors of the track's additional-stuff layer,
// and saves that layer. The commands share gPlacement_editor, whose current actor they work on; a
// drop or a lock sets it. Names steer the handling: '@' actors own private models and have their
// placement baked into the vertices, while '&' actors keep a matrix. A change ends in FinishEdit,
// which autosaves, and that save itself bakes the current actor and frees unplaced ones. Pointers
// to layer actors must therefore be cleared before the actors are freed.
tPlacement_editor gPlacement_editor = {nullptr, nullptr, {}, 1, 0, 0};

namespace {

constexpr int kEditor_text_key = 4;
constexpr int kEditor_text_ms = 2000;
constexpr int kEditor_text_font = -2;
constexpr int kMax_drop_faces = 50;
// Half the box's side starts at 0.05 and ends at 838860.8 after 24 doublings.
constexpr int kMax_box_doublings = 24;  // 0.05 x 2^24: further than any track reaches
constexpr uint16_t kRun_time_object = 0xFFFF;
constexpr char kPowerup_mark = static_cast<char>(0xA3);
constexpr int kObject_name_length = 12;
constexpr const char kAutosave_suffix[] = " autosave";

const char* Name(const qv_actor* a) { return a->identifier ? a->identifier : ""; }
bool IsObjectActor(const qv_actor* a) { return a->identifier && a->identifier[0] == '&'; }
// True for "&12C0025.ACT" but not for a powerup, whose second character is kPowerup_mark. An empty
// name fails on its first character, so name[1] is not read.
bool IsPhysicalObjectName(const char* name) { return name[0] == '&' && name[1] >= '0' && name[1] <= '9'; }

// Row 3 of the matrix, meaningful only while the transform is held as a matrix; EditableMatrix
// makes it one.
qv_vector3& Translation(qv_actor* a) { return *reinterpret_cast<qv_vector3*>(a->t.t.mat.m[3]); }

// The actor's transform as a plain matrix, so the commands can change it.
qv_matrix34& EditableMatrix(qv_actor* a) {
  // The conversion goes through a temporary because the source and the result are the same field
  // of the actor.
  if (a->t.type != QV_TRANSFORM_MATRIX34) {
    qv_transform m{};
    m.type = QV_TRANSFORM_MATRIX34;
    QvTransformToTransform(&m, &a->t);
    a->t = m;
  }
  return a->t.t.mat;
}

qv_vector3 PlayerCarPosition() {
  const qv_actor* car = gProgram_state.player_car.car_master_actor;
  return car ? *reinterpret_cast<const qv_vector3*>(car->t.t.mat.m[3]) : qv_vector3{};
}

// Calls fn on actor and every actor below it, parents first.
template <typename Fn>
void WalkTree(qv_actor* actor, Fn&& fn) {
  // The links are read after fn returns, so fn must not unlink or free the actor it is given.
  fn(actor);
  for (qv_actor* child = actor->children; child; child = child->next) WalkTree(child, fn);
}

// The source name cut at its first '.' and padded with '0' to four characters.
void SourceStem(const char* name, char (&stem)[5]) {
  // "TREE.ACT" gives "TREE" and "AB.ACT" gives "AB00". The fixed four characters keep the serial
  // at index 4, where the HighestSerial searches look for it.
  int n = 0;
  for (; n < 4 && name[n] && name[n] != '.'; ++n) stem[n] = name[n];
  for (; n < 4; ++n) stem[n] = '0';
  stem[4] = '\0';
}

void Rename(qv_actor* actor, const char* name) { actor->identifier = QvResStrDup(actor, name); }

// A private copy of model named name: the same vertices, faces and flags.
qv_model* CopyModel(const qv_model* model, const char* name) {
  // Vertices are copied because baking rewrites them in place, which would otherwise change every
  // actor sharing the model.
  qv_model* copy = QvModelAllocate(name, model->nvertices, model->nfaces);
  if (!copy) return nullptr;
  memcpy(copy->vertices, model->vertices, sizeof(qv_vertex) * model->nvertices);
  memcpy(copy->faces, model->faces, sizeof(qv_face) * model->nfaces);
  copy->flags = model->flags;
  QvModelAdd(copy);
  return copy;
}

// '@' naming: a private serial and private model for every actor of the tree
// not already named '@'.
void NamePrivately(qv_actor* tree) {
  // The tree of the whole world is searched once; after that the serial is counted up here, since
  // the new names may not hang under gRoot_actor yet.
  int serial = HighestPrivateSerial(gRoot_actor);
  WalkTree(tree, [&](qv_actor* a) {
    if (Name(a)[0] == '@') return;
    char stem[5], name[16], model_name[16];
    SourceStem(Name(a), stem);
    ++serial;
    // The stem's first character gives way to '@': "TREE.ACT" with serial 13 becomes
    // "@REE0013.ACT". Serials wrap to four digits.
    snprintf(name, sizeof name, "@%.3s%04d.ACT", stem + 1, serial % 10000);
    snprintf(model_name, sizeof model_name, "@%.3s%04d.DAT", stem + 1, serial % 10000);
    Rename(a, name);
    if (!a->model || !a->model->vertices) return;
    qv_model* copy = CopyModel(a->model, model_name);
    if (!copy) return;
    // When the layer does not take the copy, it is unregistered and freed, and the actor keeps its
    // private name with the model it had.
    if (!AddAdditionalModel(copy)) {
      QvModelRemove(copy);
      QvModelFree(copy);
      return;
    }
    a->model = copy;
  });
}

// '&' numbering: one new serial for the whole tree.
void NumberObjects(qv_actor* tree, int powerup) {
  // Found before any renaming, so parent and children share one number; after 9999 comes 0.
  const int serial = (HighestObjectSerial(gRoot_actor) + 1) % 10000;
  WalkTree(tree, [&](qv_actor* a) {
    char stem[5], name[16];
    // A negative powerup means an ordinary object, which keeps its own first four characters:
    // "&12CONE.ACT" with serial 25 becomes "&12C0025.ACT". Powerup 7 gets the mark and "07" there
    // instead.
    if (powerup >= 0) {
      snprintf(stem, sizeof stem, "&%c%02d", kPowerup_mark, powerup % 100);
    } else {
      SourceStem(Name(a), stem);
    }
    snprintf(name, sizeof name, "%.4s%04d.ACT", stem, serial);
    Rename(a, name);
  });
}

// The face near the player's car whose plane is nearest to it, into *face.
bool NearestFaceUnderCar(tCollision_face* face) {
  qv_actor* car = gProgram_state.player_car.car_master_actor;
  if (!car) return false;
  const qv_vector3 at = PlayerCarPosition();
  tCollision_face faces[kMax_drop_faces];
  float half = 0.05f;
  // The box lies in the car's own axes and doubles until it meets a face, so near faces are found
  // before far ones are looked at. Without a faces_in_box callback every pass counts as empty and
  // the result is false.
  for (int doubling = 0; doubling <= kMax_box_doublings; ++doubling, half *= 2) {
    tFace_query_box box{};
    box.matrix = &car->t.t.mat;
    box.local_min = {{-half, -half, -half}};
    box.local_max = {{half, half, half}};
    ZoltPrepareFaceQueryBox(&box);
    const int n = gWorld_callbacks.faces_in_box
                      ? gWorld_callbacks.faces_in_box(&box, faces, kMax_drop_faces, &gWorld_callbacks)
                      : 0;
    if (n <= 0) continue;
    int best = 0;
    // Signs are dropped, so faces on either side of the car compete equally. The measure is the
    // distance to the plane, not to the face's edges.
    for (int i = 1; i < n; ++i)
      if (std::fabs(GetFacePlaneDistance(faces[i], at)) < std::fabs(GetFacePlaneDistance(faces[best], at))) best = i;
    *face = faces[best];
    return true;
  }
  return false;
}

// Stands the actor on the face under the car, turned to the face unless upright.
void PlaceOnFace(qv_actor* actor, const tCollision_face& face, bool upright) {
  const qv_vector3 at = PlayerCarPosition();
  // The signed distance along the normal; taking it off the car's position projects that point
  // onto the plane. A physical object is raised so that its lowest point ends 0.001 above it: with
  // the car 1.2 up and a minimum y of -0.5, d becomes 0.699 and the origin stands 0.501 above the
  // face.
  float d = GetFacePlaneDistance(face, at);
  if (IsPhysicalObjectName(Name(actor)) && actor->model && actor->model->bounds.min.v[1] < 0.001f)
    d += actor->model->bounds.min.v[1] - 0.001f;
  qv_vector3 position;
  for (int i = 0; i < 3; ++i) position.v[i] = at.v[i] - face.normal.v[i] * d;
  Translation(actor) = position;
  // An upright drop keeps the identity rotation that DropAccessory set and takes only the
  // position.
  if (upright) return;
  const qv_vector3& n = face.normal;
  // The cross product vanishes when both vectors are parallel, so a normal close to the x axis is
  // crossed with y instead. On level ground, normal (0,1,0), the look direction becomes (0,0,-1).
  qv_vector3 across = std::fabs(n.v[0]) > 0.9f ? qv_vector3{{0, 1, 0}} : qv_vector3{{1, 0, 0}};
  qv_transform look{};
  look.type = QV_TRANSFORM_LOOK_UP;
  QvVector3Cross(&look.t.look_up.look, &n, &across);
  look.t.look_up.up = n;
  // The conversion replaces the whole transform, so the position has to be given again.
  look.t.look_up.t = position;
  QvTransformToTransform(&actor->t, &look);
}

// Reads entry index (0-based data line) of a list file: its first token.
bool ReadListEntry(const char* list, int index, char* token, size_t size) {
  char path[kMax_path_length];
  if (PathJoin(path, DataDirectory(), list) != 0) return false;
  FILE* f = VXfopen(path, "rt");
  if (!f) return false;
  token[0] = '\0';
  // Entry 2 takes three reads. An empty token ends the search, so an index past the list returns
  // false.
  for (int i = 0; i <= index; ++i) {
    ReadString(f, token, size);
    if (!token[0]) break;
  }
  fclose(f);
  return token[0] != '\0';
}

struct tSaved_object {
  qv_actor* actor;
};

// Writes the layer to the two files (each whole or not at all).
void SaveLayer(const char* actors_file, const char* models_file) {
  // Saving changes the live layer as well: unplaced actors are freed and the current one is baked.
  // The steps must keep their order, as the objects have to hang under the root while the files
  // are written and go back afterwards.
  qv_actor* root = gTrack_additional_actor;
  if (!root) return;
  tPlacement_editor& ed = gPlacement_editor;
  // 1. Run-time objects hanging under the moving actors' root are saved with the layer.
  std::vector<qv_actor*> objects;
  for (int i = 0; i < gActive_non_car_count; ++i) {
    const tNon_car_spec* noncar = gActive_non_car_list[i];
    qv_actor* actor = noncar ? noncar->car_master_actor : nullptr;
    // Only run-time non-cars still hanging directly under the moving actors' root are borrowed;
    // the list of them is what step 5 uses to return them.
    if (!actor || noncar->car_ID != kRun_time_object || actor->parent != gMoving_actors_root) continue;
    QvActorRelink(root, actor);
    objects.push_back(actor);
  }
  // 2. Unplaced actors are not saved: an unnamed or '&' actor still at the
  // origin, a model actor without a model.
  std::vector<qv_actor*> unplaced;
  // Gathers first and removes later, so the child links stay valid during the walk. It does not go
  // below an unplaced actor, whose subtree is removed with it.
  auto collect = [&](auto&& self, qv_actor* actor) -> void {
    for (qv_actor* child = actor->children; child; child = child->next) {
      qv_matrix34 m;
      QvActorToAncestorMatrix34(child, root, &m);
      const bool at_origin = m.m[3][0] == 0 && m.m[3][1] == 0 && m.m[3][2] == 0;
      if (((!Name(child)[0] || IsObjectActor(child)) && at_origin) || (child->type == QV_ACTOR_MODEL && !child->model))
        unplaced.push_back(child);
      else
        self(self, child);
    }
  };
  collect(collect, root);
  for (qv_actor* actor : unplaced) {
    QvActorRemove(actor);
    bool is_object = false;
    for (qv_actor* o : objects) is_object |= o == actor;
    if (is_object) continue;  // it goes back with the other objects
    // Grooves and editor pointers may refer to any actor of the subtree, so they are cleared
    // before it is freed.
    WalkTree(actor, [&](qv_actor* a) {
      if (a == ed.current) ed.current = nullptr;
      if (a == ed.last_dropped) ed.last_dropped = nullptr;
      KillGroovesOfActor(a);
    });
    QvActorFree(actor);
  }
  // 3. The current actor's geometry carries its placement.
  if (ed.current && !ed.special_volume_mode) BakeActorSubtree(ed.current);
  // 4.
  WriteFileAtomicallyByPath(actors_file, [&](const char* temp) { return QvActorSave(temp, root) != 0; });
  // A count short of the full number of models is reported to the writer as failure.
  WriteFileAtomicallyByPath(models_file, [&](const char* temp) {
    return QvModelSaveMany(temp, gAdditional_stuff.models, gAdditional_stuff.model_count) ==
           gAdditional_stuff.model_count;
  });
  // 5.
  for (qv_actor* actor : objects) QvActorRelink(gMoving_actors_root, actor);
}

// The reference point '@' actors turn and scale about.
qv_vector3 PivotOf(qv_actor* actor) {
  // The last dropped actor turns about the point where it was dropped, any other about the middle
  // of its bounds: (2,0,4) to (6,2,8) gives (4,1,6). This relies on the bounds matching the
  // vertices. Without a model the pivot is the origin.
  if (actor == gPlacement_editor.last_dropped) return gPlacement_editor.drop_position;
  if (!actor->model) return {};
  qv_vector3 c;
  for (int i = 0; i < 3; ++i) c.v[i] = (actor->model->bounds.min.v[i] + actor->model->bounds.max.v[i]) * 0.5f;
  return c;
}

// Moves the bakeable geometry of the subtree by offset.
void ShiftSubtreeGeometry(qv_actor* actor, const qv_vector3& offset) {
  WalkTree(actor, [&](qv_actor* a) {
    // The same test as in BakeActorSubtree, so that the shifts and the bake between them touch the
    // same vertices.
    if (!Name(a)[0] || IsObjectActor(a) || !a->model || !a->model->vertices) return;
    for (int i = 0; i < a->model->nvertices; ++i)
      for (int k = 0; k < 3; ++k) a->model->vertices[i].p.v[k] += offset.v[k];
  });
}

// Changes the current actor's matrix with change; '@' actors about their pivot.
template <typename Change>
void TransformCurrent(Change&& change) {
  qv_actor* actor = gPlacement_editor.current;
  if (!actor) return;
  const bool about_pivot = Name(actor)[0] == '@' && !gPlacement_editor.special_volume_mode;
  qv_vector3 pivot{}, back{};
  // The geometry is moved so that the pivot lies at the origin, changed, baked and moved back.
  // With no other movement, scaling by 1.2 about x = 10 takes a vertex from 12 to 2, then 2.4,
  // then 12.4.
  if (about_pivot) {
    pivot = PivotOf(actor);
    for (int i = 0; i < 3; ++i) back.v[i] = -pivot.v[i];
    ShiftSubtreeGeometry(actor, back);
  }
  change(EditableMatrix(actor));
  if (about_pivot) {
    // Has to come before the shift back: once the matrix is identity, the pivot can be added
    // straight to the vertices.
    BakeActorSubtree(actor);
    ShiftSubtreeGeometry(actor, pivot);
    // The bake updated the models before the last shift, so they are updated once more; PivotOf
    // needs the final bounds next time.
    WalkTree(actor, [](qv_actor* a) {
      if (a->model && a->model->vertices) QvModelUpdate(a->model, 0x7fff);
    });
  }
  FinishEdit();
}

void Autosave() {
  tAdditional_stuff& stuff = gAdditional_stuff;
  if (gPlacement_editor.special_volume_mode) {
    // The volume being edited is brought up to date first, so that the file gets its latest state.
    UpdateCurrentSpecialVolume();
    WriteSpecialVolumesFile();
    return;
  }
  char actors[kMax_path_length], models[kMax_path_length];
  const int a = snprintf(actors, sizeof actors, "%s%s", stuff.actors_file, kAutosave_suffix);
  const int m = snprintf(models, sizeof models, "%s%s", stuff.models_file, kAutosave_suffix);
  // snprintf returns the length it wanted, so a path that would have been cut is noticed and
  // nothing is written under a wrong name.
  if (a < 0 || a >= static_cast<int>(sizeof actors) || m < 0 || m >= static_cast<int>(sizeof models)) return;
  SaveLayer(actors, models);
}

}  // namespace

void ShowEditorText(const char* text) {
  NewQueueableTextHeadup(kEditor_text_key, 0, kEditor_text_ms, kEditor_text_font, text);
}

// The common end of the editing commands. Call it once the actor tree and gPlacement_editor are
// consistent, since the autosave walks and changes both.
void FinishEdit() {
  Autosave();
  FlushPedFaceCaches();
}

void AutosaveEdits() {
  // Unlike FinishEdit, it leaves the files alone when the layer has no actors, and this holds in
  // special volume mode too.
  if (!gTrack_additional_actor || !gTrack_additional_actor->children) return;
  Autosave();
  FlushPedFaceCaches();
}

void SaveAdditionalStuffQuietly() { SaveLayer(gAdditional_stuff.actors_file, gAdditional_stuff.models_file); }

void SaveAdditionalStuff() {
  ShowEditorText("Saving Additional Stuff");
  SaveAdditionalStuffQuietly();
}

void LoadAdditionalStuff() {
  if (gActive_non_car_count > 0) {
    ShowEditorText("Can't load with active non cars");
    return;
  }
  ShowEditorText("Loading Additional Stuff");
  // Grooves and editor pointers refer to actors of the present layer, so they are let go before
  // the layer is read again.
  if (gTrack_additional_actor) WalkTree(gTrack_additional_actor, [](qv_actor* a) { KillGroovesOfActor(a); });
  gPlacement_editor.current = gPlacement_editor.last_dropped = nullptr;
  ReadAdditionalStuff();
}

// Reads the four digits at index 4, so "@REE0013.ACT" counts as 13; names with anything else there
// are ignored. With no private names the result is 0 and the first serial given is 1.
int HighestPrivateSerial(qv_actor* root) {
  int highest = 0;
  if (!root) return 0;
  WalkTree(root, [&](qv_actor* a) {
    const char* name = Name(a);
    if (name[0] != '@' || strlen(name) < 8) return;
    int n = 0;
    for (int i = 4; i < 8; ++i) {
      if (name[i] < '0' || name[i] > '9') return;
      n = n * 10 + (name[i] - '0');
    }
    if (n > highest) highest = n;
  });
  return highest;
}

int HighestObjectSerial(qv_actor* root) {
  int highest = 0;
  if (!root) return 0;
  WalkTree(root, [&](qv_actor* a) {
    const char* name = Name(a);
    // The exact length of 12 leaves at most eight characters for the number, which fits an int.
    // "&12C0025.ACT" gives 25.
    if (name[0] != '&' || strlen(name) != kObject_name_length) return;
    int n = 0;
    for (int i = 4; name[i] && name[i] != '.'; ++i) {
      if (name[i] < '0' || name[i] > '9') return;
      n = n * 10 + (name[i] - '0');
    }
    if (n > highest) highest = n;
  });
  return highest;
}

void BakeActorSubtree(qv_actor* actor) {
  // Moves each model's vertices into the layer root's space and sets the actor's matrix to
  // identity, so the actor looks the same with its placement held in the geometry. Unnamed and '&'
  // actors are passed over and keep their matrices.
  qv_actor* root = gTrack_additional_actor;
  struct tBake {
    qv_actor* actor;
    qv_matrix34 to_root;
  };
  // Every matrix first: baking a parent changes its children's paths.
  std::vector<tBake> bakes;
  WalkTree(actor, [&](qv_actor* a) {
    if (!Name(a)[0] || IsObjectActor(a) || !a->model || !a->model->vertices) return;
    tBake b{a, {}};
    // Without a layer root only the actor's own matrix is applied.
    if (root)
      QvActorToAncestorMatrix34(a, root, &b.to_root);
    else
      QvMatrix34Copy(&b.to_root, &EditableMatrix(a));
    bakes.push_back(b);
  });
  for (const tBake& b : bakes) {
    qv_model* model = b.actor->model;
    for (int i = 0; i < model->nvertices; ++i) {
      // Copied because the result is written over the same vertex.
      const qv_vector3 p = model->vertices[i].p;
      QvMatrix34ApplyPoint(&model->vertices[i].p, &p, &b.to_root);
    }
    QvModelUpdate(model, 0x7fff);
    // Without this the placement would apply twice, once in the vertices and once in the matrix.
    QvMatrix34Identity(&EditableMatrix(b.actor));
  }
}

void PreRotateExactly(qv_matrix34* m, int axis, qv_angle angle) {
  // 65536 units make a full turn, so 16384 is a quarter turn, pi / 2.
  const double radians = angle * (2.0 * std::numbers::pi / 65536.0);
  const float s = static_cast<float>(std::sin(radians)), c = static_cast<float>(std::cos(radians));
  // The two axes turned: rows a and b of the matrix (its local axes) mix.
  const int a = axis == 0 ? 1 : 0, b = axis == 2 ? 1 : 2;
  // Both old rows are needed for both new ones, so they are saved before either is overwritten.
  float row_a[3], row_b[3];
  for (int k = 0; k < 3; ++k) {
    row_a[k] = m->m[a][k];
    row_b[k] = m->m[b][k];
  }
  // About Y the turn runs from z to x; about X and Z from the first to the second.
  const float sign = axis == 1 ? -1.0f : 1.0f;
  // A quarter turn about Y (s = 1, c = 0) makes row 0 the negated old row 2, and row 2 the old row
  // 0. Row 3 is not touched, so the position stays.
  for (int k = 0; k < 3; ++k) {
    m->m[a][k] = c * row_a[k] + sign * s * row_b[k];
    m->m[b][k] = -sign * s * row_a[k] + c * row_b[k];
  }
}

void PreScaleByMode(qv_matrix34* m, int scale_mode, float factor) {
  for (int row = 0; row < 3; ++row) {
    // Mode 0 scales all three rows and modes 1 to 3 a single one: mode 2 scales row 1, the local y
    // axis. The position in row 3 is left alone.
    if (scale_mode != 0 && scale_mode - 1 != row) continue;
    for (int k = 0; k < 3; ++k) m->m[row][k] *= factor;
  }
}

void DropAccessory(int base, int is_powerup) {
  tPlacement_editor& ed = gPlacement_editor;
  const bool upright = KeySlot(kKey_caps_lock) != 0;
  // Base 3 with Shift and Caps Lock is entry 93; with Ctrl and Alt it is entry 63.
  const int index = base + (upright ? 80 : 0) + (KeySlot(kKey_ctrl) ? 40 : 0) + (KeySlot(kKey_alt) ? 20 : 0) +
                    (KeySlot(kKey_shift) ? 10 : 0);
  char token[kData_line_size];
  if (!ReadListEntry(is_powerup ? "POWRSHIT.TXT" : "ACCESSRY.TXT", index, token, sizeof token)) return;
  qv_actor* actor = LoadActorByName(token);
  // Set before the check, so a failed load leaves no current actor rather than the previous one.
  ed.current = actor;
  if (!actor || !actor->model) return;  // an unplaced actor stays current
  // The list entry's first three characters replace the actor's own: token "&12CONE.ACT" over
  // "&00CONE.ACT" gives "&12CONE.ACT". These characters decide the naming and the placing below.
  if (strlen(token) > 3 && actor->identifier && strlen(actor->identifier) > 3) {
    char name[kData_line_size];
    snprintf(name, sizeof name, "%.3s%s", token, actor->identifier + 3);
    Rename(actor, name);
  }
  QvMatrix34Identity(&EditableMatrix(actor));
  tCollision_face face;
  if (NearestFaceUnderCar(&face)) PlaceOnFace(actor, face, upright);
  ed.last_dropped = actor;
  // Recorded now because baking resets the matrix to identity, after which the translation no
  // longer tells where the actor was dropped. PivotOf depends on it.
  ed.drop_position = Translation(actor);
  DiagnosticPrintf("Dropped %s at %.3f,%.3f,%.3f", token, ed.drop_position.v[0], ed.drop_position.v[1],
                   ed.drop_position.v[2]);
  // Powerups are forced into the '&' kind, so they are numbered and not given private models.
  // Other actors whose name does not begin with '&' become '@', which then skips the numbering.
  if (is_powerup && actor->identifier) actor->identifier[0] = '&';
  if (Name(actor)[0] != '&') NamePrivately(actor);
  if (Name(actor)[0] != '@') NumberObjects(actor, is_powerup ? index : -1);
  // Must precede FinishEdit, which saves and bakes relative to the layer root.
  if (gTrack_additional_actor) QvActorAdd(gTrack_additional_actor, actor);
  FinishEdit();
  char text[256];
  if (is_powerup) {
    const char* name = GetPowerupName(index);
    snprintf(text, sizeof text, "SHAT OUT A %s", name ? name : "");
  } else {
    snprintf(text, sizeof text, "Shat out %s", Name(actor));
  }
  ShowEditorText(text);
}

void LockOntoNearest() {
  const tCar_spec* player = &gProgram_state.player_car;
  // While another car or object is being viewed, the key only returns the view to the player; a
  // second press does the locking.
  if (gGame_flags.viewed_car && gGame_flags.viewed_car != player) {
    SetViewedCarFromActor(nullptr);
    return;
  }
  const qv_vector3 at = PlayerCarPosition();
  qv_actor* best = nullptr;
  float best_d2 = 0;
  auto consider = [&](qv_actor* actor, const qv_vector3& p) {
    float d2 = 0;
    for (int i = 0; i < 3; ++i) d2 += (p.v[i] - at.v[i]) * (p.v[i] - at.v[i]);
    // Squared distances suffice for comparing. On a tie the earlier candidate stays.
    if (!best || d2 < best_d2) best = actor, best_d2 = d2;
  };
  if (gTrack_additional_actor) {
    for (qv_actor* child = gTrack_additional_actor->children; child; child = child->next) {
      // Only direct children of the layer are offered, and those without a model of their own are
      // skipped whatever hangs below them.
      if (!child->model) continue;
      qv_vector3 p;
      // For a baked actor the translation is zero and the middle of the bounds is already its
      // place in the layer.
      for (int i = 0; i < 3; ++i)
        p.v[i] = (child->model->bounds.min.v[i] + child->model->bounds.max.v[i]) * 0.5f + Translation(child).v[i];
      consider(child, p);
    }
  }
  for (int i = 0; i < gActive_non_car_count; ++i) {
    const tNon_car_spec* noncar = gActive_non_car_list[i];
    if (!noncar || !noncar->car_master_actor || noncar->car_ID != kRun_time_object) continue;
    qv_vector3 p;
    // Run-time objects are measured at their centre of mass, carried through the actor's matrix.
    QvMatrix34ApplyPoint(&p, &noncar->cmpos, &noncar->car_master_actor->t.t.mat);
    consider(noncar->car_master_actor, p);
  }
  if (!best) return;
  gPlacement_editor.current = best;
  char text[256];
  snprintf(text, sizeof text, "Locked onto %s", Name(best));
  ShowEditorText(text);
  if (IsPhysicalObjectName(Name(best))) {
    SetViewedCarFromActor(best);
    // ToggleLiftOff is a switch, so it is called only when flight mode is off; otherwise it would
    // end it.
    if (!gFlight_mode) ToggleLiftOff();
  }
}

void MurderCurrent() {
  tPlacement_editor& ed = gPlacement_editor;
  qv_actor* actor = ed.current;
  if (!actor) return;
  // An actor not directly under the layer root may be running as a non-car, so it is deactivated
  // before its memory goes.
  if (actor->parent != gTrack_additional_actor) DeactivateNonCar(actor);
  char text[256];
  snprintf(text, sizeof text, "Murdered %s", Name(actor));
  ShowEditorText(text);
  WalkTree(actor, [&](qv_actor* a) {
    // Only models that the layer gives up are freed; any other model may still be in use
    // elsewhere. The actor's pointer is cleared first so that it does not outlive the model.
    if (a->model && RemoveAdditionalModel(a->model)) {
      qv_model* model = a->model;
      a->model = nullptr;
      QvModelRemove(model);
      QvModelFree(model);
    }
    KillGroovesOfActor(a);
    if (a == ed.last_dropped) ed.last_dropped = nullptr;
  });
  if (actor->parent) QvActorRemove(actor);
  QvActorFree(actor);
  // Cleared before FinishEdit, whose save would otherwise bake the freed actor.
  ed.current = nullptr;
  FinishEdit();
}

void ResetCurrentOrientation() {
  qv_actor* actor = gPlacement_editor.current;
  if (!actor) return;
  qv_matrix34& m = EditableMatrix(actor);
  // Setting rows 0 to 2 to identity removes scaling as well as turning and keeps the position in
  // row 3. Whatever has already been baked into the vertices stays.
  for (int row = 0; row < 3; ++row)
    for (int k = 0; k < 3; ++k) m.m[row][k] = row == k ? 1.0f : 0.0f;
  FinishEdit();
}

void MoveCurrent(int axis, float step) {
  qv_actor* actor = gPlacement_editor.current;
  if (!actor || axis < 0 || axis > 2) return;
  // The step runs along the parent's axes, not the actor's turned ones. No pivot is needed, as a
  // move is the same about any point.
  EditableMatrix(actor).m[3][axis] += step;
  FinishEdit();
}

void RotateCurrent(qv_angle angle) {
  TransformCurrent([&](qv_matrix34& m) { PreRotateExactly(&m, gPlacement_editor.rotate_mode, angle); });
}

void ScaleCurrent(float factor) {
  TransformCurrent([&](qv_matrix34& m) { PreScaleByMode(&m, gPlacement_editor.scale_mode, factor); });
}

void CycleRotateMode() {
  static constexpr const char* kTexts[] = {"Rotate mode: X", "Rotate mode: Y", "Rotate mode: Z"};
  // Runs 0, 1, 2 and back to 0; the texts must keep the axis order of PreRotateExactly.
  gPlacement_editor.rotate_mode = (gPlacement_editor.rotate_mode + 1) % 3;
  ShowEditorText(kTexts[gPlacement_editor.rotate_mode]);
}

void CycleScaleMode() {
  static constexpr const char* kTexts[] = {"Scale mode: ALL", "Scale mode: X", "Scale mode: Y", "Scale mode: Z"};
  // The order follows PreScaleByMode: 0 for all axes, then the axis number plus one.
  gPlacement_editor.scale_mode = (gPlacement_editor.scale_mode + 1) % 4;
  ShowEditorText(kTexts[gPlacement_editor.scale_mode]);
}

void ResetPlacementEditor() {
  // Done while the flag and the current actor still stand, since the next line wipes both.
  if (gPlacement_editor.special_volume_mode) LeaveSpecialVolumeMode();
  gPlacement_editor = {nullptr, nullptr, {}, 1, 0, 0};
}
