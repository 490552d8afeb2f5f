// The bone library's text data files and caches: axis remaps, skeleton forms
// (bones, bodies, joints and their limits, actor sets, the move table) and
// personalities (per-bone models and their copies, anchors, move settings,
// box and centre), with the freeing of each and of everything.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ai/quilm/quilm.h"
#include "ai/quilm/quilm_local.h"
#include "engine/core/qv_core.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "physics/zolt/zolt.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"
#include "services/material_helpers.h"
#include "services/memory_classes.h"
#include "services/storage_spaces.h"

namespace quilm {

tLibrary gLibrary;

void* Allocate(size_t size, uint8_t mem_class) {
  void* block = size <= UINT32_MAX ? QvMemCalloc(1, static_cast<uint32_t>(size), mem_class) : nullptr;
  if (!block) FatalError(135);
  return block;
}

void Refuse(const char* path, const char* what) {
  FatalErrorInFile(kFatal_file_corrupted, nullptr, path, 0, false, what);
}

void RefuseOpen(const char* path) { FatalFileNamedAt(kQuilm_error_open, path, gLibrary.named_in, gLibrary.named_at); }

void RefuseName(const char* name, const char* what) {
  if (gLibrary.named_in)
    FatalErrorInFile(kFatal_file_corrupted, nullptr, gLibrary.named_in, gLibrary.named_at, false, what);
  Refuse(name, what);
}

void AbandonLoading() {
  for (FILE*& f : gLibrary.open_files)
    if (f) fclose(f), f = nullptr;
  QuilmFreePersonality(gLibrary.loading_personality);
  QuilmFreeForm(gLibrary.loading_form);
  gLibrary.loading_personality = nullptr;
  gLibrary.loading_form = nullptr;
  gLibrary.named_in = nullptr;
}

int RootBone(const tQuilm_form* form) {
  for (int b = 0; b < form->bone_count; ++b)
    if (form->bones[b].parent == -1) return b;
  return -1;
}

bool ReplayShown() { return gLibrary.hooks.replay_shown && gLibrary.hooks.replay_shown(); }
bool ReplayBackwards() { return ReplayShown() && gLibrary.hooks.replay_backwards && gLibrary.hooks.replay_backwards(); }
qv_scalar GroundHeightUnder(const qv_vector3& point) {
  return gLibrary.hooks.ground_height_under ? gLibrary.hooks.ground_height_under(&point) : 0;
}

}  // namespace quilm

using namespace quilm;

namespace {

constexpr int kQuilm_error_link_form = 136;
constexpr int kQuilm_error_find_model = 137;
constexpr int kQuilm_error_find_bone = 138;
constexpr int kQuilm_error_forms_full = 139;
constexpr int kQuilm_error_personalities_full = 140;
constexpr int kQuilm_error_remaps_full = 142;
constexpr int kQuilm_error_syntax = 143;
constexpr int kQuilm_error_move_id = 144;

constexpr const char* kAxis_names[] = {"+X", "+Y", "+Z", "-X", "-Y", "-Z"};
constexpr const char* kShape_names[] = {"BOX",   "POLYHEDRON", "LINE",  "POLYGON", "SPHERE",
                                        nullptr, nullptr,      nullptr, "NONE"};
constexpr const char* kJoint_names[] = {"NONE",  "HINGE", "UNIVERSAL", "BALLNSOCKET", "QUICKHINGE",
                                        nullptr, nullptr, nullptr,     "PHANTOM",     "FALSE"};
constexpr const char* kLimit_names[] = {"PLANE", "UNIVERSAL"};

// A text file of the library, open for reading, and the path it was opened by.
struct tText_file {
  FILE* f = nullptr;
  char path[kMax_path_length];
};

// What is wrong with a name from a file or a caller that is joined into a
// path (no folders, no ".."), or NULL.
const char* NameFault(const char* name) {
  if (!name[0] || strlen(name) >= kQuilm_name_size) return "a name that is empty or longer than 39 characters";
  if (strpbrk(name, "\\/:") || strstr(name, "..")) return "a name that leaves its folder";
  return nullptr;
}

void CheckName(const char* name) {
  if (const char* fault = NameFault(name)) RefuseName(name, fault);
}

// Finds, with find, the file that name_line of named_in names: one that cannot
// be opened, or whose name is refused, is named with that line.
template <typename Find>
auto NamedAt(const char* named_in, int name_line, Find find) {
  gLibrary.named_in = named_in;
  gLibrary.named_at = name_line;
  auto found = find();
  gLibrary.named_in = nullptr;
  return found;
}

// The same for the file the line just read from t names.
template <typename Find>
auto NamedBy(const tText_file& t, Find find) {
  return NamedAt(t.path, LineJustRead(t.f), find);
}

// Opens DATA\PEDS\<folder>\<name><extension>; fatal when it cannot be opened.
tText_file OpenPedsFile(const char* folder, const char* name, const char* extension, const char* mode = "rt") {
  tText_file t;
  char file[kQuilm_name_size + 8];
  CheckName(name);
  snprintf(file, sizeof file, "%s%s", name, extension);
  char dir[kMax_path_length];
  if (PathJoin(dir, DataDirectory(), "PEDS") || PathJoin(dir, dir, folder) || PathJoin(t.path, dir, file))
    RefuseName(name, "a path too long");
  t.f = VXfopen(t.path, mode);
  if (!t.f) RefuseOpen(t.path);
  gLibrary.named_in = nullptr;  // the line named this file only
  for (FILE*& f : gLibrary.open_files)
    if (!f) {
      f = t.f;
      break;
    }
  return t;
}

void Close(FILE* file) {
  for (FILE*& f : gLibrary.open_files)
    if (f == file) f = nullptr;
  fclose(file);
}

// The next meaningful line without trailing blanks; false at the end of the file.
bool ReadLine(FILE* f, char (&line)[kData_line_size]) {
  if (!GetDataLine(f, tData_line(line))) return false;
  size_t n = strlen(line);
  while (n && (line[n - 1] == ' ' || line[n - 1] == '\t')) line[--n] = 0;
  return true;
}

// Refuses the line just read from t, naming its place.
[[noreturn]] void RefuseAt(const tText_file& t, const char* what) { RefuseLine(t.f, t.path, what); }

void ExpectLine(FILE* f, const char* text) {
  char line[kData_line_size];
  if (!ReadLine(f, line) || strcmp(line, text) != 0) FatalErrorAtLine(f, nullptr, kQuilm_error_syntax, text);
}

// A line's text as a record name (at most 39 characters).
void ReadName(const tText_file& t, char (&out)[kQuilm_name_size], const char* what) {
  char line[kData_line_size];
  ReadLine(t.f, line);
  if (strlen(line) >= kQuilm_name_size) RefuseAt(t, what);
  StrCopyBounded(out, line);
}

int ReadKeyword(const tText_file& t, const char* const* names, int count, const char* what) {
  int k = ReadKeywordIndex(t.f, names, count);
  if (k < 0) RefuseAt(t, what);
  return k;
}

int ReadIntIn(const tText_file& t, int lo, int hi, const char* what) {
  int v = ReadInt(t.f);
  if (v < lo || v > hi) RefuseAt(t, what);
  return v;
}

void RemapIf(const tQuilm_remap_bone* entry, qv_vector3* v) {
  if (entry) QuilmRemapVector(entry, v);
}

qv_vector3 ReadRemappedVector(FILE* f, const tQuilm_remap_bone* entry) {
  qv_vector3 v{};
  ReadVector3(f, &v);
  RemapIf(entry, &v);
  return v;
}

template <typename T, int N>
int FreeSlot(T* (&table)[N]) {
  for (int i = 0; i < N; ++i)
    if (!table[i]) return i;
  return -1;
}

template <typename T, int N>
T* Cached(T* (&table)[N], const char* name) {
  for (T* r : table)
    if (r && strcmp(r->name, name) == 0) return r;
  return nullptr;
}

template <typename T, int N>
void Uncache(T* (&table)[N], const T* record) {
  for (T*& r : table)
    if (r == record) r = nullptr;
}

const tQuilm_remap_bone* RemapOf(const tQuilm_form* form, int bone) {
  return bone >= 0 && bone < form->bone_count ? form->bones[bone].remap : nullptr;
}

// ---------------------------------------------------------------- forms
tQuilm_body* NewBoneBody(const tQuilm_bone_info& bone, int index) {
  tQuilm_body* body = AllocateArray<tQuilm_body>(1, kQuilm_mem_type_boned_coll_obj);
  body->bone = static_cast<uint8_t>(index);
  body->mass = bone.mass;
  body->shape_kind = bone.shape_kind;
  body->surface_distance = kZolt_no_surface;
  switch (bone.shape_kind) {
    case kQuilm_shape_box:
      body->shapes = ZoltNewBoxShape(kMem_collision_shape);
      break;
    case kQuilm_shape_line:
      body->shapes = ZoltNewWireFrameShape(2, 1, kMem_collision_shape);
      if (body->shapes) body->shapes->wire.edges[0][0] = 0, body->shapes->wire.edges[0][1] = 1;
      break;
    case kQuilm_shape_sphere:
      body->shapes = ZoltNewSphereShape(kMem_collision_shape);
      break;
    default:
      return body;  // no shape
  }
  if (!body->shapes) FatalError(135);
  return body;
}

// The joint's limits: companions of a "UNIVERSAL" limit are one line, others four.
void ReadJointLimits(const tText_file& t, tPhysics_joint* joint, const tQuilm_remap_bone* own,
                     const tQuilm_remap_bone* parent) {
  tZolt_joint_limit* limits = ZoltJointLimits(joint);
  bool after_universal = false;
  for (int i = 0; i < joint->limit_count; ++i) {
    tZolt_joint_limit& l = limits[i];
    if (after_universal) {
      const tZolt_joint_limit& prev = limits[i - 1];
      float degrees = ReadFloat(t.f);
      QuilmPerpendicularAxis(&l.body_axis, &prev.body_axis, &prev.partner_axis);
      qv_matrix34 turn;
      QvMatrix34Rotate(&turn, QvAngleFromUnits(degrees * 182.0f), &prev.partner_axis);
      QvMatrix34ApplyVector(&l.partner_axis, &l.body_axis, &turn);
      after_universal = false;
      continue;
    }
    l.kind = ReadKeyword(t, kLimit_names, 2, "a joint limit that is neither PLANE nor UNIVERSAL");
    qv_vector3 a = ReadRemappedVector(t.f, own), b = ReadRemappedVector(t.f, parent);
    QvVector3Normalise(&l.body_axis, &a);
    QvVector3Normalise(&l.partner_axis, &b);
    l.threshold = std::cos(static_cast<float>(ReadInt(t.f)) * 0.017453292f);
    after_universal = l.kind == kZolt_limit_twist;
  }
}

// The two vectors perpendicular to a hinge axis: axis x e1 and axis x e2,
// e1 and e2 the coordinate axes other than that of its largest component.
void SetHingeAxes(tPhysics_joint* joint, const qv_vector3& axis) {
  const float x = std::fabs(axis.v[0]), y = std::fabs(axis.v[1]), z = std::fabs(axis.v[2]);
  int skip = x >= y && x >= z ? 0 : (y >= z ? 1 : 2);
  qv_vector3 e[2]{};
  for (int k = 0, n = 0; k < 3; ++k)
    if (k != skip) e[n++].v[k] = 1;
  QvVector3Cross(&joint->axis_1, &axis, &e[0]);
  QvVector3Cross(&joint->axis_2, &axis, &e[1]);
}

// Reads a bone's name line and attaches the remap entry of that name.
void ReadBoneName(const tText_file& t, const tQuilm_form* form, tQuilm_bone_info* bone) {
  ReadName(t, bone->name, "a bone name longer than 39 characters");
  if (form->remap)
    for (int i = 0; i < form->remap->bone_count; ++i)
      if (strcmp(form->remap->bones[i].name, bone->name) == 0) bone->remap = &form->remap->bones[i];
}

// Every bone's name and remap entry, read ahead of the bones from where the
// file stands, which it comes back to: a bone's vectors in its parent's
// frame take the parent's codes, and the parent may come later.
void ReadBoneNamesAhead(const tText_file& t, tQuilm_form* form) {
  const long at = ftell(t.f);
  char line[kData_line_size];
  for (int b = 0; b < form->bone_count; ++b) {
    ReadBoneName(t, form, &form->bones[b]);
    while (ReadLine(t.f, line) && strcmp(line, "NEXT BONE") != 0 && strcmp(line, "END OF BONES") != 0) {}
  }
  fseek(t.f, at, SEEK_SET);
}

// Refuses a form in which a bone's parents lead round to a bone again
// instead of to a root: severing limbs and tying the bones into one body
// tree walk the parents, and would never end. A bone without mass keeps
// parent 0, so a first bone without mass is such a circle.
void CheckParentsEndAtRoots(const tText_file& t, const tQuilm_form* form) {
  for (int b = 0; b < form->bone_count; ++b) {
    int parent = form->bones[b].parent;
    for (int steps = 0; parent >= 0 && steps < form->bone_count; ++steps) parent = form->bones[parent].parent;
    if (parent >= 0) RefuseAt(t, "a circle of parent bones");
  }
}

void ReadBone(const tText_file& t, tQuilm_form* form, int index, qv_scalar* total_mass) {
  tQuilm_bone_info& bone = form->bones[index];
  ReadBoneName(t, form, &bone);
  bone.mass = ReadFloat(t.f) * 0.001f;
  *total_mass += bone.mass;
  bone.shape_kind = kQuilm_shape_none;
  if (bone.mass == 0) return;  // no shape, joint, parent or bodies
  bone.shape_kind = static_cast<uint8_t>(ReadKeyword(t, kShape_names, 9, "an unknown shape keyword"));
  int joint_kind = ReadKeyword(t, kJoint_names, 10, "an unknown joint keyword");
  bone.parent = -1;
  // Any bone of the form, earlier or later (a circle of parents is refused
  // once every bone is read).
  if (joint_kind > 0)
    bone.parent =
        static_cast<int8_t>(ReadIntIn(t, -1, form->bone_count - 1, "a parent that is not a bone of the form"));
  if (joint_kind >= kQuilm_joint_hinge && joint_kind <= kQuilm_joint_quick_hinge) {
    // The count sizes the joint: each limit takes a line at least.
    int limits = CheckedRecordCount(t.f, t.path, ReadInt(t.f), 1);
    bone.joint = ZoltNewJoint(limits, kMem_physics_joint);
    if (!bone.joint) FatalError(135);
    bone.joint->kind = joint_kind;
    bone.joint->limit_count = limits;
    ReadJointLimits(t, bone.joint, bone.remap, RemapOf(form, bone.parent));
    if (joint_kind == kQuilm_joint_hinge || joint_kind == kQuilm_joint_quick_hinge) {
      qv_vector3 axis{};
      ReadVector3(t.f, &axis);
      bone.joint->hinge_axis = bone.joint->partner_hinge_axis = axis;
      RemapIf(bone.remap, &bone.joint->hinge_axis);
      RemapIf(RemapOf(form, bone.parent), &bone.joint->partner_hinge_axis);
      SetHingeAxes(bone.joint, bone.joint->hinge_axis);
    }
  }
  for (int s = 0; s < form->boned_count; ++s) form->boned_sets[s].bodies[index] = NewBoneBody(bone, index);
}

void ReadFormMoves(const tText_file& t, tQuilm_form* form) {
  struct tEntry {
    int id, period;
    char kept[8];
    qv_vector3 facing;
    char file[kQuilm_name_size];
    uint32_t flags;
    int line;  // of the file's name
  };
  static tEntry entries[kQuilm_max_form_moves];
  int count = 0;
  ExpectLine(t.f, "START OF MOVES");
  for (;;) {
    char line[kData_line_size];
    if (!ReadLine(t.f, line)) FatalErrorAtLine(t.f, nullptr, kQuilm_error_syntax, "END OF MOVES");
    if (strcmp(line, "END OF MOVES") == 0) break;
    if (count == kQuilm_max_form_moves) RefuseAt(t, "more than 100 moves");
    tEntry& e = entries[count++];
    e.id = static_cast<int>(strtol(line, nullptr, 10));
    // A negative rate plays the move backwards (its period is negative too).
    int rate = ReadInt(t.f);
    if (rate == 0) RefuseAt(t, "a frame rate of 0");
    e.period = 1000 / rate;
    ReadString(t.f, e.kept, sizeof e.kept);
    e.facing = {};
    ReadVector3(t.f, &e.facing);
    if (e.facing.v[0] != 0 || e.facing.v[1] != 0 || e.facing.v[2] != 0) QvVector3Normalise(&e.facing, &e.facing);
    ReadString(t.f, e.file, sizeof e.file);
    // The move file is opened once the form file is closed: its name is
    // checked here, where its line can be named, and the line is kept for
    // a file that cannot be opened.
    if (const char* fault = NameFault(e.file)) RefuseAt(t, fault);
    e.line = LineJustRead(t.f);
    e.flags = static_cast<uint32_t>(ReadInt(t.f));
  }
  if (gLibrary.callbacks.form_extra) gLibrary.callbacks.form_extra(form, t.f);
  Close(t.f);
  form->move_count = static_cast<uint8_t>(count);
  form->moves = AllocateArray<tQuilm_form_move>(count, kQuilm_mem_type_moves);
  for (int i = 0; i < count; ++i) {
    const tEntry& e = entries[i];
    form->moves[i].id = e.id;
    form->moves[i].move =
        NamedAt(t.path, e.line, [&] { return QuilmFindMove(e.file, form, e.kept, &e.facing, e.flags); });
    form->moves[i].move->frame_period = e.period;
  }
}

// ---------------------------------------------------------------- personalities
// name up to its first '.', then suffix.
void CopyName(char (&out)[kQuilm_name_size + 8], const char* name, const char* suffix) {
  size_t n = strcspn(name, ".");
  if (n > kQuilm_name_size) n = kQuilm_name_size;
  snprintf(out, sizeof out, "%.*s%s", static_cast<int>(n), name, suffix);
}

// The material of a model copy: "<name>1.MAT", found or, while fewer than
// 50 have been made, cloned; past those none (the copy's faces then have no
// material of their own).
qv_material* CopyMaterial(qv_material* material) {
  char name[kQuilm_name_size + 8];
  CopyName(name, material->identifier ? material->identifier : "", "1.MAT");
  if (qv_material* found = QvMaterialFind(name)) return found;
  if (gLibrary.stored_material_count == kQuilm_max_stored_materials) return nullptr;
  qv_material* clone = CloneMaterial(material, 0);
  if (!clone) FatalError(135);
  clone->identifier = QvResStrDup(clone, name);
  QvMaterialUpdate(clone, QV_MATU_ALL);
  gLibrary.stored_materials[gLibrary.stored_material_count++] = clone;
  return clone;
}

// The instance copy of a model: "<name>1.DAT" with the same vertices and
// faces, all faces taking the copy of the first face's material.
qv_model* CopyModel(qv_model* model) {
  char name[kQuilm_name_size + 8];
  CopyName(name, model->identifier ? model->identifier : "", "1.DAT");
  const bool has_source = model->vertices && model->faces;
  qv_model* copy = QvModelAllocate(name, has_source ? model->nvertices : 0, has_source ? model->nfaces : 0);
  if (!copy) FatalError(135);
  if (has_source) {
    memcpy(copy->vertices, model->vertices, sizeof(qv_vertex) * model->nvertices);
    memcpy(copy->faces, model->faces, sizeof(qv_face) * model->nfaces);
    if (model->nfaces && model->faces[0].material) {
      qv_material* material = CopyMaterial(model->faces[0].material);
      for (int i = 0; i < copy->nfaces; ++i) copy->faces[i].material = material;
    }
  }
  copy->flags |= QV_MODF_UPDATEABLE;
  model->flags |= QV_MODF_UPDATEABLE;
  QvModelAdd(copy);
  QvModelUpdate(copy, QV_MODU_ALL);
  QvModelUpdate(model, QV_MODU_ALL);
  return copy;
}

void RemapModel(qv_model* model, const tQuilm_remap_bone* entry) {
  if (!entry || !model->vertices) return;
  for (int i = 0; i < model->nvertices; ++i) QuilmRemapVector(entry, &model->vertices[i].p);
  QvModelUpdate(model, QV_MODU_ALL);
}

void ReadPart(const tText_file& t, tQuilm_personality* p) {
  tQuilm_form* form = p->form;
  char line[kData_line_size];
  ReadLine(t.f, line);
  int bone = -1;
  for (int i = 0; i < form->bone_count; ++i)
    if (strcmp(form->bones[i].name, line) == 0) bone = i;
  if (bone < 0) FatalErrorAtLine(t.f, t.path, kQuilm_error_find_bone, line);
  tQuilm_person_part& part = p->parts[bone];
  // A bone named twice would leave another without its entry (no anchors,
  // no joint), and the first entry's model copies (in the model registry)
  // and joint copy with no part to free them.
  if (part.given) RefuseAt(t, "a bone given twice");
  part.given = 1;
  const tQuilm_bone_info& info = form->bones[bone];
  ReadLine(t.f, line);
  if (StrCaseCompare(line, "NULL") != 0) {
    int n = 0;
    for (char* name = strtok(line, ", \t/"); name; name = strtok(nullptr, ", \t/")) {
      if (n == kQuilm_part_models) RefuseAt(t, "more than 4 models for a bone");
      qv_model* model = QvModelFind(name);
      if (!model) FatalErrorAtLine(t.f, t.path, kQuilm_error_find_model, name);
      RemapModel(model, info.remap);
      part.models[n].model = model;
      part.models[n].copy = CopyModel(model);
      ++n;
    }
  }
  if (info.parent < 0) return;
  part.anchor = ReadRemappedVector(t.f, info.remap);
  part.parent_anchor = ReadRemappedVector(t.f, RemapOf(form, info.parent));
  if (info.joint) {
    part.joint = ZoltCopyJoint(info.joint, kMem_physics_joint);
    if (!part.joint) FatalError(135);
    part.joint->anchor = part.anchor;
    part.joint->parent_anchor = part.parent_anchor;
  }
}

// Move settings until "END OF MOVES" or the end of the file, which may come
// between two entries but not within one.
void ReadMoveSettings(const tText_file& t, tQuilm_personality* p) {
  const tQuilm_form* form = p->form;
  char line[kData_line_size];
  while (ReadLine(t.f, line) && strcmp(line, "END OF MOVES") != 0) {
    int id = static_cast<int>(strtol(line, nullptr, 10));
    int at = -1;
    for (int i = 0; i < form->move_count; ++i)
      if (form->moves[i].id == id) at = i;
    if (at < 0) {
      char text[kQuilm_name_size + 16];
      snprintf(text, sizeof text, "%s/%d", p->name, id);
      FatalErrorAtLine(t.f, t.path, kQuilm_error_move_id, text);
    }
    tQuilm_person_move& m = p->moves[at];
    m.stride_scale = ReadFloat(t.f);
    char keyword[16];
    ReadString(t.f, keyword, sizeof keyword);
    m.placement = strcmp(keyword, "GROUND") == 0 ? kQuilm_placement_ground : -1;
    m.clearance = ReadFloat(t.f);
    // An entry cut short would keep a stride of 0 and no placement.
    if (DataFileEnded(t.f)) RefuseAt(t, nullptr);
  }
}

void FreeActorSets(tQuilm_form* form) {
  if (!form->actor_sets) return;
  for (int s = 0; s < form->actor_set_count; ++s) {
    qv_actor** actors = form->actor_sets[s].actors;
    if (!actors) continue;
    for (int b = 0; b < form->bone_count; ++b) {
      if (!actors[b]) continue;
      if (actors[b]->parent) QvActorRemove(actors[b]);
      QvActorFree(actors[b]);
    }
    QvMemFree(actors);
  }
  QvMemFree(form->actor_sets);
}

void FreeBody(tQuilm_body* body) {
  if (!body) return;
  if (body->membership != kZolt_member_none) ZoltRemoveBody(body);
  if (body->shapes) ZoltFreeShapeList(body->shapes);
  ZoltFreeJoint(body->joint);  // the copy a boned set gave it
  QvMemFree(body);
}

}  // namespace

// ---------------------------------------------------------------- public
void QuilmRemapVector(const tQuilm_remap_bone* entry, qv_vector3* v) {
  const qv_vector3 in = *v;
  for (int k = 0; k < 3; ++k) {
    const int32_t c = entry->direction[k];
    const qv_scalar value = in.v[((c % 3) + 3) % 3];
    v->v[k] = c > 2 ? -value : value;
  }
}

namespace {

// a x b; when every component is below 2.3841858e-6 in size, a x the
// coordinate axis numbered fallback (a).
template <typename Fallback>
qv_vector3 CrossOrAside(const qv_vector3* a, const qv_vector3* b, Fallback fallback) {
  qv_vector3 r;
  QvVector3Cross(&r, a, b);
  constexpr float kSmall = 2.3841858e-6f;
  if (std::fabs(r.v[0]) < kSmall && std::fabs(r.v[1]) < kSmall && std::fabs(r.v[2]) < kSmall) {
    qv_vector3 e{};
    e.v[fallback(*a)] = 1;
    QvVector3Cross(&r, a, &e);
  }
  return r;
}

}  // namespace

void QuilmPerpendicularAxis(qv_vector3* out, const qv_vector3* a, const qv_vector3* b) {
  *out = CrossOrAside(a, b, [](const qv_vector3& v) {
    const float x = std::fabs(v.v[0]), y = std::fabs(v.v[1]), z = std::fabs(v.v[2]);
    return x <= y && x <= z ? 0 : (y <= z ? 1 : 2);
  });
}

void QuilmTurnAxis(qv_vector3* out, const qv_vector3* a, const qv_vector3* b) {
  *out = CrossOrAside(a, b, [](const qv_vector3& v) { return std::fabs(v.v[0]) <= std::fabs(v.v[2]) ? 0 : 2; });
}

tQuilm_remap* QuilmLoadRemap(const char* name) {
  if (strcmp(name, "NONE") == 0) return nullptr;
  const int slot = FreeSlot(gLibrary.remaps);
  if (slot < 0) FatalError(kQuilm_error_remaps_full);
  tText_file t = OpenPedsFile("REMAPS", name, "", "rb");
  ExpectLine(t.f, "START OF BONES");
  const long start = ftell(t.f);
  // Counting pass: one bone, plus one for each "NEXT BONE" line.
  char line[kData_line_size];
  int count = 0;
  if (ReadLine(t.f, line) && strcmp(line, "END OF BONES") != 0) {
    count = 1;
    // The count is of lines the file holds: bounded by its data.
    while (ReadLine(t.f, line))
      if (strcmp(line, "NEXT BONE") == 0) ++count;
  }
  fseek(t.f, start, SEEK_SET);
  tQuilm_remap* remap = AllocateArray<tQuilm_remap>(1, kQuilm_mem_type_remap);
  StrCopyBounded(remap->name, name);
  remap->bone_count = count;
  remap->bones = AllocateArray<tQuilm_remap_bone>(count, kQuilm_mem_type_remap);
  for (int i = 0; i < count; ++i) {
    tQuilm_remap_bone& b = remap->bones[i];
    ReadName(t, b.name, "a bone name longer than 39 characters");
    for (int32_t& c : b.direction) c = ReadKeyword(t, kAxis_names, 6, "an unknown axis code");
    for (int32_t& c : b.scale) c = ReadKeyword(t, kAxis_names, 6, "an unknown axis code");
    ReadLine(t.f, line);  // the separator
  }
  Close(t.f);
  gLibrary.remaps[slot] = remap;
  return remap;
}

tQuilm_remap* QuilmFindRemap(const char* name) {
  if (tQuilm_remap* r = Cached(gLibrary.remaps, name)) return r;
  return QuilmLoadRemap(name);
}

tQuilm_form* QuilmLoadForm(const char* name) {
  const int slot = FreeSlot(gLibrary.forms);
  if (slot < 0) FatalError(kQuilm_error_forms_full);
  tText_file t = OpenPedsFile("FORMS", name, ".TXT");
  tQuilm_form* form = AllocateArray<tQuilm_form>(1, kQuilm_mem_type_form);
  gLibrary.loading_form = form;
  StrCopyBounded(form->name, name);
  // The form keeps its counts in bytes: a larger count would wrap and size the
  // sets short of what the bones index. The personality takes its mass from the
  // first simple body, so there must be one.
  form->simple_count = static_cast<uint8_t>(ReadIntIn(t, 1, 255, "a simple body count outside 1 to 255"));
  form->boned_count = static_cast<uint8_t>(ReadIntIn(t, 0, 255, "a boned set count outside 0 to 255"));
  form->actor_set_count = static_cast<uint8_t>(ReadIntIn(t, 0, 255, "an actor set count outside 0 to 255"));
  form->stored_count = static_cast<uint8_t>(ReadIntIn(t, 0, 255, "a stored pose count outside 0 to 255"));
  char remap_name[kQuilm_name_size];
  ReadName(t, remap_name, "a remap name longer than 39 characters");
  form->remap = NamedBy(t, [&] { return QuilmFindRemap(remap_name); });

  // Counting pass: a bone per "NEXT BONE" line, and one for "END OF BONES".
  const long start = ftell(t.f);
  char line[kData_line_size];
  int count = 0;
  for (;;) {
    if (!ReadLine(t.f, line)) FatalErrorAtLine(t.f, nullptr, kQuilm_error_syntax, "END OF BONES");
    if (strcmp(line, "NEXT BONE") == 0) ++count;
    if (strcmp(line, "END OF BONES") == 0) break;
  }
  if (++count > kQuilm_max_bones) RefuseAt(t, "more than 32 bones");
  fseek(t.f, start, SEEK_SET);
  form->bone_count = static_cast<uint8_t>(count);
  form->bones = AllocateArray<tQuilm_bone_info>(count, kQuilm_mem_type_bone_info);
  form->boned_sets = AllocateArray<tQuilm_phys_set>(form->boned_count, kQuilm_mem_type_boned_phys);
  for (int s = 0; s < form->boned_count; ++s)
    form->boned_sets[s].bodies = AllocateArray<tQuilm_body*>(count, kQuilm_mem_type_boned_coll);

  ExpectLine(t.f, "START OF BONES");
  ReadBoneNamesAhead(t, form);
  qv_scalar total_mass = 0;
  for (int b = 0; b < count; ++b) {
    ReadBone(t, form, b, &total_mass);
    if (!ReadLine(t.f, line) || (strcmp(line, "NEXT BONE") != 0 && strcmp(line, "END OF BONES") != 0))
      FatalErrorAtLine(t.f, nullptr, kQuilm_error_syntax, "NEXT BONE");
  }
  CheckParentsEndAtRoots(t, form);

  form->simple_sets = AllocateArray<tQuilm_simple_set>(form->simple_count, kQuilm_mem_type_simple_phys);
  for (int s = 0; s < form->simple_count; ++s) {
    tQuilm_body* body = AllocateArray<tQuilm_body>(1, kQuilm_mem_type_simple_coll_obj);
    body->mass = total_mass;
    body->shape_kind = kQuilm_shape_box;
    body->surface_distance = kZolt_no_surface;
    body->shapes = ZoltNewBoxShape(kMem_collision_shape);
    if (!body->shapes) FatalError(135);
    form->simple_sets[s].body = body;
  }
  form->actor_sets = AllocateArray<tQuilm_actor_set>(form->actor_set_count, kQuilm_mem_type_actor_sets);
  for (int s = 0; s < form->actor_set_count; ++s) {
    form->actor_sets[s].actors = AllocateArray<qv_actor*>(count, kQuilm_mem_type_actor_ptrs);
    for (int b = 0; b < count; ++b) {
      qv_actor* actor = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
      if (!actor) FatalError(135);
      actor->render_style = 4;  // drawn only once an instance takes the set
      form->actor_sets[s].actors[b] = actor;
    }
  }
  ReadFormMoves(t, form);  // closes the file
  form->stored = AllocateArray<qv_matrix34*>(form->stored_count, kQuilm_mem_type_stored_ptrs);
  for (int s = 0; s < form->stored_count; ++s)
    form->stored[s] = AllocateArray<qv_matrix34>(count, kQuilm_mem_type_stored);
  gLibrary.forms[slot] = form;
  gLibrary.loading_form = nullptr;
  return form;
}

tQuilm_form* QuilmFindForm(const char* name) {
  if (tQuilm_form* f = Cached(gLibrary.forms, name)) return f;
  return QuilmLoadForm(name);
}

tQuilm_personality* QuilmLoadPersonality(const char* name) {
  const int slot = FreeSlot(gLibrary.personalities);
  if (slot < 0) FatalError(kQuilm_error_personalities_full);
  CheckName(name);
  char folder[kQuilm_name_size * 2 + 8];
  snprintf(folder, sizeof folder, "PEEPS\\%s", name);
  tText_file t = OpenPedsFile(folder, name, ".TXT");
  tQuilm_personality* p = AllocateArray<tQuilm_personality>(1, kQuilm_mem_type_person);
  gLibrary.loading_personality = p;
  StrCopyBounded(p->name, name);
  char form_name[kQuilm_name_size], list_name[kQuilm_name_size];
  ReadName(t, form_name, "a form name longer than 39 characters");
  p->form = NamedBy(t, [&] { return QuilmFindForm(form_name); });
  if (!p->form) FatalErrorAtLine(t.f, t.path, kQuilm_error_link_form, form_name);
  const tQuilm_form* form = p->form;
  ReadName(t, list_name, "a move list name longer than 39 characters");
  const int list_line = LineJustRead(t.f);
  if (gLibrary.hooks.storage) {
    char dir[kMax_path_length];
    if (PathJoin(dir, DataDirectory(), "PEDS") || PathJoin(dir, dir, folder)) RefuseAt(t, "a path too long");
    LoadDirectoryIntoStorage(gLibrary.hooks.storage, dir);
  }
  p->parts = AllocateArray<tQuilm_person_part>(form->bone_count, kQuilm_mem_type_person_parts);
  p->moves = AllocateArray<tQuilm_person_move>(form->move_count, kQuilm_mem_type_person_moves);
  for (int i = 0; i < form->move_count; ++i) p->moves[i] = {-1, 0, 1.0f};

  ExpectLine(t.f, "START OF BONES");
  for (int b = 0; b < form->bone_count; ++b) ReadPart(t, p);
  ExpectLine(t.f, "END OF BONES");
  ExpectLine(t.f, "START OF MOVES");
  tText_file list = NamedAt(t.path, list_line, [&] { return OpenPedsFile("MOVES", list_name, ".TXT"); });
  ExpectLine(list.f, "START OF MOVES");
  ReadMoveSettings(list, p);
  Close(list.f);
  ReadMoveSettings(t, p);

  const tQuilm_remap_bone* root = RemapOf(form, RootBone(form));
  qv_vector3 a = ReadRemappedVector(t.f, root), b = ReadRemappedVector(t.f, root);
  for (int k = 0; k < 3; ++k) {
    p->box.min.v[k] = std::fmin(a.v[k], b.v[k]);
    p->box.max.v[k] = std::fmax(a.v[k], b.v[k]);
    p->extent = std::fmax(p->extent, std::fmax(std::fabs(a.v[k]), std::fabs(b.v[k])));
  }
  p->centre = ReadRemappedVector(t.f, root);
  if (DataFileEnded(t.f)) RefuseAt(t, nullptr);  // no box and centre
  p->mass = form->simple_sets[0].body->mass;
  if (gLibrary.callbacks.personality_extra) gLibrary.callbacks.personality_extra(p, t.f);
  Close(t.f);
  gLibrary.personalities[slot] = p;
  gLibrary.loading_personality = nullptr;
  return p;
}

tQuilm_personality* QuilmFindPersonality(const char* name) {
  if (tQuilm_personality* p = Cached(gLibrary.personalities, name)) return p;
  return QuilmLoadPersonality(name);
}

// ---------------------------------------------------------------- freeing
void QuilmFreeRemap(tQuilm_remap* remap) {
  if (!remap) return;
  Uncache(gLibrary.remaps, remap);
  QvMemFree(remap->bones);
  QvMemFree(remap);
}

void QuilmFreeMove(tQuilm_move* move) {
  if (!move) return;
  Uncache(gLibrary.moves, move);
  if (move->frames) QvMemFree(move->frames[0].angles);
  QvMemFree(move->frames);
  QvMemFree(move);
}

void QuilmFreeForm(tQuilm_form* form) {
  if (!form) return;
  if (gLibrary.callbacks.form_freed) gLibrary.callbacks.form_freed(form);
  Uncache(gLibrary.forms, form);
  FreeActorSets(form);
  if (form->bones)
    for (int b = 0; b < form->bone_count; ++b) ZoltFreeJoint(form->bones[b].joint);
  if (form->boned_sets)
    for (int s = 0; s < form->boned_count; ++s) {
      if (form->boned_sets[s].bodies)
        for (int b = 0; b < form->bone_count; ++b) FreeBody(form->boned_sets[s].bodies[b]);
      QvMemFree(form->boned_sets[s].bodies);
    }
  if (form->simple_sets)
    for (int s = 0; s < form->simple_count; ++s) FreeBody(form->simple_sets[s].body);
  if (form->stored)
    for (int s = 0; s < form->stored_count; ++s) QvMemFree(form->stored[s]);
  QvMemFree(form->stored);
  QvMemFree(form->boned_sets);
  QvMemFree(form->simple_sets);
  QvMemFree(form->bones);
  QvMemFree(form->moves);
  QvMemFree(form);
}

void QuilmFreePersonality(tQuilm_personality* p) {
  if (!p) return;
  if (gLibrary.callbacks.personality_freed) gLibrary.callbacks.personality_freed(p);
  Uncache(gLibrary.personalities, p);
  if (p->parts && p->form)
    for (int b = 0; b < p->form->bone_count; ++b) {
      tQuilm_person_part& part = p->parts[b];
      for (tQuilm_part_model& m : part.models)
        if (m.copy) {
          QvModelRemove(m.copy);
          QvModelFree(m.copy);
        }
      ZoltFreeJoint(part.joint);
    }
  QvMemFree(p->parts);
  QvMemFree(p->moves);
  QvMemFree(p);
}

void QuilmFreeAllRemaps() {
  for (tQuilm_remap* r : gLibrary.remaps) QuilmFreeRemap(r);
}
void QuilmFreeAllMoves() {
  for (tQuilm_move* m : gLibrary.moves) QuilmFreeMove(m);
}
void QuilmFreeAllForms() {
  for (tQuilm_form* f : gLibrary.forms) QuilmFreeForm(f);
}
void QuilmFreeAllPersonalities() {
  for (tQuilm_personality* p : gLibrary.personalities) QuilmFreePersonality(p);
}

void QuilmFreeAll() {
  QuilmFreeAllRemaps();
  QuilmFreeAllPersonalities();
  QuilmFreeAllMoves();
  QuilmFreeAllForms();
  for (tQuilm_blend& b : gLibrary.blends) b = {};
  for (int i = 0; i < gLibrary.stored_material_count; ++i) {
    QvMaterialRemove(gLibrary.stored_materials[i]);
    QvMaterialFree(gLibrary.stored_materials[i]);
    gLibrary.stored_materials[i] = nullptr;
  }
  gLibrary.stored_material_count = 0;
  gLibrary.frozen = false;
}

void QuilmInit(const tQuilm_client_callbacks* callbacks) {
  gLibrary.callbacks = callbacks ? *callbacks : tQuilm_client_callbacks{};
  for (auto& r : gLibrary.remaps) r = nullptr;
  for (auto& m : gLibrary.moves) m = nullptr;
  for (auto& f : gLibrary.forms) f = nullptr;
  for (auto& p : gLibrary.personalities) p = nullptr;
  gLibrary.stored_material_count = 0;
  // Angle byte i is i x 256 angle units; entry 256 closes the circle.
  for (int i = 0; i < 256; ++i) {
    const float a = QvAngleToRadians(static_cast<qv_angle>(i * 256));
    gLibrary.sine[i] = std::sin(a);
    gLibrary.cosine[i] = std::cos(a);
  }
  gLibrary.sine[256] = 0;
  gLibrary.cosine[256] = 1;
  for (tQuilm_blend& b : gLibrary.blends) b = {};
  gLibrary.frozen = false;
  gLibrary.keep_orientation = false;
}

void QuilmSetGameHooks(const tQuilm_game_hooks* hooks) { gLibrary.hooks = hooks ? *hooks : tQuilm_game_hooks{}; }
