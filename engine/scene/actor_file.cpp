// Actor datafiles: the chunk handlers that build actor trees with their
// transforms, payloads and model and material references, and the saver.
#include <cstddef>
#include <cstring>
#include <iterator>
#include <vector>

#include "engine/datafile/qv_datafile_objects.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "engine/scene/qv_scene_files.h"

namespace {

using namespace object_files;

// Tags for records waiting on the datafile stack. A handler pushes under one of these, and the
// chunk that attaches the record pops or looks up the same tag.
enum : int32_t { kActor = 4, kTransform = 16, kLight = 17, kCamera = 18, kBounds = 19, kPlane = 20 };

// Describes a field by its byte offset in rec, so one descriptor serves any instance of the
// record. extra carries the enum table for DF_ENUM_8 fields and is null for the others.
#define MEMBER(type, rec, field, name, extra) \
  { type, static_cast<int32_t>(offsetof(rec, field)), name, extra }
#define ENUM_TABLE(entries) \
  { static_cast<int32_t>(std::size(entries)), entries }

const qv_enum_entry kActorTypes[] = {
    {QV_ACTOR_NONE, "QV_ACTOR_NONE"},
    {QV_ACTOR_MODEL, "QV_ACTOR_MODEL"},
    {QV_ACTOR_LIGHT, "QV_ACTOR_LIGHT"},
    {QV_ACTOR_CAMERA, "QV_ACTOR_CAMERA"},
    {_QV_ACTOR_RESERVED, "_QV_ACTOR_RESERVED"},
    {QV_ACTOR_BOUNDS, "QV_ACTOR_BOUNDS"},
    {QV_ACTOR_BOUNDS_CORRECT, "QV_ACTOR_BOUNDS_CORRECT"},
    {QV_ACTOR_CLIP_PLANE, "QV_ACTOR_CLIP_PLANE"},
};
const qv_enum_table kActorTypeEnum ENUM_TABLE(kActorTypes);

const qv_enum_entry kRenderStyles[] = {
    {QV_RSTYLE_DEFAULT, "QV_RSTYLE_DEFAULT"},
    {QV_RSTYLE_NONE, "QV_RSTYLE_NONE"},
    {QV_RSTYLE_POINTS, "QV_RSTYLE_POINTS"},
    {QV_RSTYLE_EDGES, "QV_RSTYLE_EDGES"},
    {QV_RSTYLE_FACES, "QV_RSTYLE_FACES"},
    {QV_RSTYLE_BOUNDING_POINTS, "QV_RSTYLE_BOUNDING_POINTS"},
    {QV_RSTYLE_BOUNDING_EDGES, "QV_RSTYLE_BOUNDING_EDGES"},
    {QV_RSTYLE_BOUNDING_FACES, "QV_RSTYLE_BOUNDING_FACES"},
};
const qv_enum_table kRenderStyleEnum ENUM_TABLE(kRenderStyles);

// Only these three fields travel in the actor's own chunk. Transform, model, material, payload and
// children each have chunks of their own that follow it.
const qv_member kActorMembers[] = {
    MEMBER(DF_ENUM_8, qv_actor, type, "type", &kActorTypeEnum),
    MEMBER(DF_ENUM_8, qv_actor, render_style, "render_style", &kRenderStyleEnum),
    MEMBER(DF_ASCIZ, qv_actor, identifier, "identifier", nullptr),
};
constexpr qv_struct_desc kActorDesc = DfStruct("qv_actor", kActorMembers, sizeof(qv_actor));

const qv_member kMatrix34Members[] = {
    MEMBER(DF_VECTOR3, qv_transform, t.mat.m[0], "t.mat.m[0]", nullptr),
    MEMBER(DF_VECTOR3, qv_transform, t.mat.m[1], "t.mat.m[1]", nullptr),
    MEMBER(DF_VECTOR3, qv_transform, t.mat.m[2], "t.mat.m[2]", nullptr),
    MEMBER(DF_VECTOR3, qv_transform, t.mat.m[3], "t.mat.m[3]", nullptr),
};
// Offsets run from the start of qv_transform, not from the union member inside it, so the size is
// that of the whole record and a handler can pass the transform itself. The other transform
// descriptors work the same way.
constexpr qv_struct_desc kMatrix34Desc = DfStruct("qv_transform_matrix34", kMatrix34Members, sizeof(qv_transform));

const qv_member kQuatMembers[] = {
    MEMBER(DF_SCALAR, qv_transform, t.quat.q.x, "t.quat.q.x", nullptr),
    MEMBER(DF_SCALAR, qv_transform, t.quat.q.y, "t.quat.q.y", nullptr),
    MEMBER(DF_SCALAR, qv_transform, t.quat.q.z, "t.quat.q.z", nullptr),
    MEMBER(DF_SCALAR, qv_transform, t.quat.q.w, "t.quat.q.w", nullptr),
    MEMBER(DF_VECTOR3, qv_transform, t.quat.t, "t.quat.t", nullptr),
};
constexpr qv_struct_desc kQuatDesc = DfStruct("qv_transform_quat", kQuatMembers, sizeof(qv_transform));

const qv_enum_entry kEulerOrders[] = {
    {QV_EULER_XYZ_S, "QV_EULER_XYZ_S"}, {QV_EULER_YZX_S, "QV_EULER_YZX_S"}, {QV_EULER_ZXY_S, "QV_EULER_ZXY_S"},
    {QV_EULER_XZY_S, "QV_EULER_XZY_S"}, {QV_EULER_YXZ_S, "QV_EULER_YXZ_S"}, {QV_EULER_ZYX_S, "QV_EULER_ZYX_S"},
    {QV_EULER_XYX_S, "QV_EULER_XYX_S"}, {QV_EULER_YZY_S, "QV_EULER_YZY_S"}, {QV_EULER_ZXZ_S, "QV_EULER_ZXZ_S"},
    {QV_EULER_XZX_S, "QV_EULER_XZX_S"}, {QV_EULER_YXY_S, "QV_EULER_YXY_S"}, {QV_EULER_ZYZ_S, "QV_EULER_ZYZ_S"},
    {QV_EULER_ZYX_R, "QV_EULER_ZYX_R"}, {QV_EULER_XZY_R, "QV_EULER_XZY_R"}, {QV_EULER_YXZ_R, "QV_EULER_YXZ_R"},
    {QV_EULER_YZX_R, "QV_EULER_YZX_R"}, {QV_EULER_ZXY_R, "QV_EULER_ZXY_R"}, {QV_EULER_XYZ_R, "QV_EULER_XYZ_R"},
    {QV_EULER_XYX_R, "QV_EULER_XYX_R"}, {QV_EULER_YZY_R, "QV_EULER_YZY_R"}, {QV_EULER_ZXZ_R, "QV_EULER_ZXZ_R"},
    {QV_EULER_XZX_R, "QV_EULER_XZX_R"}, {QV_EULER_YXY_R, "QV_EULER_YXY_R"}, {QV_EULER_ZYZ_R, "QV_EULER_ZYZ_R"},
};
const qv_enum_table kEulerOrderEnum ENUM_TABLE(kEulerOrders);

const qv_member kEulerMembers[] = {
    MEMBER(DF_ENUM_8, qv_transform, t.euler.e.order, "t.euler.e.order", &kEulerOrderEnum),
    MEMBER(DF_ANGLE, qv_transform, t.euler.e.a, "t.euler.e.a", nullptr),
    MEMBER(DF_ANGLE, qv_transform, t.euler.e.b, "t.euler.e.b", nullptr),
    MEMBER(DF_ANGLE, qv_transform, t.euler.e.c, "t.euler.e.c", nullptr),
    MEMBER(DF_VECTOR3, qv_transform, t.euler.t, "t.euler.t", nullptr),
};
constexpr qv_struct_desc kEulerDesc = DfStruct("qv_transform_euler", kEulerMembers, sizeof(qv_transform));

const qv_member kLookUpMembers[] = {
    MEMBER(DF_VECTOR3, qv_transform, t.look_up.look, "t.look_up.look", nullptr),
    MEMBER(DF_VECTOR3, qv_transform, t.look_up.up, "t.look_up.up", nullptr),
    MEMBER(DF_VECTOR3, qv_transform, t.look_up.t, "t.look_up.t", nullptr),
};
constexpr qv_struct_desc kLookUpDesc = DfStruct("qv_transform_look_up", kLookUpMembers, sizeof(qv_transform));

const qv_member kTranslationMembers[] = {
    MEMBER(DF_VECTOR3, qv_transform, t.translate.t, "t.translate.t", nullptr),
};
constexpr qv_struct_desc kTranslationDesc =
    DfStruct("qv_transform_translation", kTranslationMembers, sizeof(qv_transform));

const qv_member kBoundsMembers[] = {
    MEMBER(DF_VECTOR3, qv_bounds3, min, "min", nullptr),
    MEMBER(DF_VECTOR3, qv_bounds3, max, "max", nullptr),
};
constexpr qv_struct_desc kBoundsDesc = DfStruct("qv_bounds3", kBoundsMembers, sizeof(qv_bounds3));

const qv_member kPlaneMembers[] = {MEMBER(DF_VECTOR4, qv_plane, eqn, "eqn", nullptr)};
constexpr qv_struct_desc kPlaneDesc = DfStruct("qv_plane", kPlaneMembers, sizeof(qv_plane));

// QV_LIGHT_VIEW is a flag ORed into the kind, so each of the five kinds appears twice, without and
// with it. A new kind needs both entries to be usable in either form.
const qv_enum_entry kLightTypes[] = {
    {QV_LIGHT_POINT, "QV_LIGHT_POINT"},
    {QV_LIGHT_DIRECT, "QV_LIGHT_DIRECT"},
    {QV_LIGHT_SPOT, "QV_LIGHT_SPOT"},
    {QV_LIGHT_POINT_LOCAL_1, "QV_LIGHT_POINT_LOCAL_1"},
    {QV_LIGHT_POINT_LOCAL_2, "QV_LIGHT_POINT_LOCAL_2"},
    {QV_LIGHT_VIEW | QV_LIGHT_POINT, "QV_LIGHT_VIEW|QV_LIGHT_POINT"},
    {QV_LIGHT_VIEW | QV_LIGHT_DIRECT, "QV_LIGHT_VIEW|QV_LIGHT_DIRECT"},
    {QV_LIGHT_VIEW | QV_LIGHT_SPOT, "QV_LIGHT_VIEW|QV_LIGHT_SPOT"},
    {QV_LIGHT_VIEW | QV_LIGHT_POINT_LOCAL_1, "QV_LIGHT_VIEW|QV_LIGHT_POINT_LOCAL_1"},
    {QV_LIGHT_VIEW | QV_LIGHT_POINT_LOCAL_2, "QV_LIGHT_VIEW|QV_LIGHT_POINT_LOCAL_2"},
};
const qv_enum_table kLightTypeEnum ENUM_TABLE(kLightTypes);

// The order differs from the struct's own, where identifier comes first and cone_outer precedes
// cone_inner. The offsets keep each value in its right field regardless.
const qv_member kLightMembers[] = {
    MEMBER(DF_ENUM_8, qv_light, type, "type", &kLightTypeEnum),
    MEMBER(DF_COLOUR, qv_light, colour, "colour", nullptr),
    MEMBER(DF_SCALAR, qv_light, attenuation_c, "attenuation_c", nullptr),
    MEMBER(DF_SCALAR, qv_light, attenuation_l, "attenuation_l", nullptr),
    MEMBER(DF_SCALAR, qv_light, attenuation_q, "attenuation_q", nullptr),
    MEMBER(DF_ANGLE, qv_light, cone_inner, "cone_inner", nullptr),
    MEMBER(DF_ANGLE, qv_light, cone_outer, "cone_outer", nullptr),
    MEMBER(DF_ASCIZ, qv_light, identifier, "identifier", nullptr),
};
constexpr qv_struct_desc kLightDesc = DfStruct("qv_light", kLightMembers, sizeof(qv_light));

const qv_enum_entry kCameraTypes[] = {
    {QV_CAMERA_PARALLEL, "QV_CAMERA_PARALLEL"},
    {QV_CAMERA_PERSPECTIVE, "QV_CAMERA_PERSPECTIVE"},
};
const qv_enum_table kCameraTypeEnum ENUM_TABLE(kCameraTypes);

// Width and height are not stored. A camera read from a file has 0 in both, because PayloadChunk
// clears the record before reading into it.
const qv_member kCameraMembers[] = {
    MEMBER(DF_ENUM_8, qv_camera, type, "type", &kCameraTypeEnum),
    MEMBER(DF_ANGLE, qv_camera, field_of_view, "field_of_view", nullptr),
    MEMBER(DF_SCALAR, qv_camera, hither_z, "hither_z", nullptr),
    MEMBER(DF_SCALAR, qv_camera, yon_z, "yon_z", nullptr),
    MEMBER(DF_SCALAR, qv_camera, aspect, "aspect", nullptr),
    MEMBER(DF_ASCIZ, qv_camera, identifier, "identifier", nullptr),
};
constexpr qv_struct_desc kCameraDesc = DfStruct("qv_camera", kCameraMembers, sizeof(qv_camera));

#undef MEMBER
#undef ENUM_TABLE

// Transform chunk, descriptor and transform type, indexed by transform type.
struct TransformForm {
  int32_t chunk;
  const qv_struct_desc* desc;  // NULL: no body
};
// Rows must stay in the order of the transform types and of their chunk ids, because
// TransformChunk turns an id into a row by subtraction. Both matrix forms share one descriptor, so
// the chunk id alone tells them apart in a file.
constexpr TransformForm kTransformForms[QV_TRANSFORM_TYPE_COUNT] = {
    {DF_CHUNK_TRANSFORM_MATRIX34, &kMatrix34Desc}, {DF_CHUNK_TRANSFORM_MATRIX34_LP, &kMatrix34Desc},
    {DF_CHUNK_TRANSFORM_QUAT, &kQuatDesc},         {DF_CHUNK_TRANSFORM_EULER, &kEulerDesc},
    {DF_CHUNK_TRANSFORM_LOOK_UP, &kLookUpDesc},    {DF_CHUNK_TRANSFORM_TRANSLATION, &kTranslationDesc},
    {DF_CHUNK_TRANSFORM_IDENTITY, nullptr},
};

// Payload records: stack type, record chunk, attaching chunk, descriptor,
// size, memory class, and the actor types the payload serves.
struct PayloadForm {
  // Tag under which PayloadChunk leaves the record for ActorPayloadChunk to pop.
  int32_t stack_type;
  // Chunk that carries the record's fields.
  int32_t chunk;
  // Chunk with no body that hands the waiting record to the actor.
  int32_t actor_chunk;
  const qv_struct_desc* desc;
  uint32_t size;
  uint8_t mem_class;
  uint8_t actor_type;
  // Second actor type accepted when the payload is attached; it repeats actor_type where the
  // payload serves just one.
  uint8_t also_actor_type;
};
constexpr PayloadForm kPayloads[] = {
    {kLight, DF_CHUNK_LIGHT, DF_CHUNK_ACTOR_LIGHT, &kLightDesc, sizeof(qv_light), QV_MEMORY_LIGHT, QV_ACTOR_LIGHT,
     QV_ACTOR_LIGHT},
    {kCamera, DF_CHUNK_CAMERA, DF_CHUNK_ACTOR_CAMERA, &kCameraDesc, sizeof(qv_camera), QV_MEMORY_CAMERA,
     QV_ACTOR_CAMERA, QV_ACTOR_CAMERA},
    {kBounds, DF_CHUNK_BOUNDS, DF_CHUNK_ACTOR_BOUNDS, &kBoundsDesc, sizeof(qv_bounds3), QV_MEMORY_BOUNDS,
     QV_ACTOR_BOUNDS, QV_ACTOR_BOUNDS_CORRECT},
    {kPlane, DF_CHUNK_PLANE, DF_CHUNK_ACTOR_CLIP_PLANE, &kPlaneDesc, sizeof(qv_plane), QV_MEMORY_CLIP_PLANE,
     QV_ACTOR_CLIP_PLANE, QV_ACTOR_CLIP_PLANE},
};

// Accepts either the record chunk or the attaching chunk, so both payload handlers find the same
// row. They use the result without a null check, which holds as long as each chunk routed to them
// in kActorChunks has a row in kPayloads.
const PayloadForm* PayloadByChunk(uint32_t id) {
  for (const PayloadForm& p : kPayloads)
    if (static_cast<uint32_t>(p.chunk) == id || static_cast<uint32_t>(p.actor_chunk) == id) return &p;
  return nullptr;
}

// Gives QvActorFree the void* signature of a release function. Actors need it in place of
// ReleaseBlock because their children must be freed with them.
void DiscardActor(void* a) { QvActorFree(static_cast<qv_actor*>(a)); }

// Leaves the actor on the stack, so a run of chunks can fill in the same actor one after another.
qv_actor* TopActor() { return static_cast<qv_actor*>(DfTop(kActor, nullptr)); }

// Reads into a local record first, since the type has to be known before the actor is allocated.
// The finished actor stays on the stack for the chunks that follow.
int ActorChunk(qv_datafile* df, uint32_t, uint32_t, uint32_t) {
  qv_actor read{};
  // An empty block that owns the strings read for the local record, so a single free cleans them
  // up whichever way the handler ends.
  void* strings = QvResAllocate(QvDbAnchor(), 0, QV_MEMORY_STRING);
  StructReadOwned(df, &kActorDesc, &read, strings);
  // Made with the type read, so an actor whose type has a payload always has one.
  qv_actor* actor = df->failed ? nullptr : QvActorAllocate(read.type, nullptr);
  if (actor) {
    actor->render_style = read.render_style;
    // Moves the string from the temporary owner to the actor. This has to come before strings is
    // freed, or the identifier would go with it.
    if (read.identifier) actor->identifier = static_cast<char*>(QvResAdd(actor, read.identifier));
    // The writer leaves out identity transforms, so identity is what an actor without a transform
    // chunk must end up with. A later transform chunk replaces it.
    actor->t.type = QV_TRANSFORM_IDENTITY;
    PushOrRelease(df, kActor, actor, 1, DiscardActor);
  } else if (!df->failed) {
    DfFail(df, "no memory for an actor");
  }
  QvResFree(strings);
  return 0;
}

// Serves the model and the material chunk, told apart by id. The file holds only a name, which is
// looked up right here, so the model or material must be known before the actor file is loaded.
int ActorModelChunk(qv_datafile* df, uint32_t id, uint32_t, uint32_t) {
  char name[256];
  // Read before looking for an actor, so the chunk's body is consumed even when there is nothing
  // to attach the name to.
  df->prims->name_read(df, name);
  qv_actor* actor = df->failed ? nullptr : TopActor();
  if (!actor) return 0;
  if (id == DF_CHUNK_ACTOR_MODEL)
    actor->model = QvModelFind(name);
  else
    actor->material = QvMaterialFind(name);
  return 0;
}

int TransformChunk(qv_datafile* df, uint32_t id, uint32_t, uint32_t) {
  // Works because the transform chunk ids run in the order of the types: an id two above the
  // MATRIX34 chunk gives type 2, the quaternion row of kTransformForms.
  uint16_t type = static_cast<uint16_t>(id - DF_CHUNK_TRANSFORM_MATRIX34);
  auto* t = static_cast<qv_transform*>(QvResAllocate(QvDbAnchor(), sizeof(qv_transform), QV_MEMORY_TRANSFORM));
  if (!t) {
    DfFail(df, "no memory for a transform");
    return 0;
  }
  *t = {};
  t->type = type;
  // Identity has no body and stays as cleared above. A plain struct read is enough for the others,
  // as no transform descriptor has a string that would need an owner.
  if (kTransformForms[type].desc) df->prims->struct_read(df, kTransformForms[type].desc, t);
  PushOrRelease(df, kTransform, t, 1, ReleaseBlock);
  return 0;
}

// The transform lies above its actor on the stack, so it is popped first and the actor is then on
// top. It is copied by value, which is why the block is freed whether or not an actor was found.
int ActorTransformChunk(qv_datafile*, uint32_t, uint32_t, uint32_t) {
  auto* t = static_cast<qv_transform*>(DfPop(kTransform, nullptr));
  if (!t) return 0;
  if (qv_actor* actor = TopActor()) actor->t = *t;
  QvResFree(t);
  return 0;
}

// Builds a light, camera, bounds or plane record from its kPayloads row and leaves it on the
// stack. It belongs to no actor until the attaching chunk arrives.
int PayloadChunk(qv_datafile* df, uint32_t id, uint32_t, uint32_t) {
  const PayloadForm& form = *PayloadByChunk(id);
  void* record = QvResAllocate(QvDbAnchor(), form.size, form.mem_class);
  if (!record) {
    DfFail(df, "no memory for an actor's payload");
    return 0;
  }
  // Fields that the descriptor does not list keep this zero.
  memset(record, 0, form.size);
  // The record is named as the owner of its own strings, so an identifier moves with it to the
  // actor and is freed with it.
  StructReadOwned(df, form.desc, record, record);
  PushOrRelease(df, form.stack_type, record, 1, ReleaseBlock);
  return 0;
}

// Pops the payload from above its actor, checks that the two fit and then swaps it in for the
// default payload that QvActorAllocate made.
int ActorPayloadChunk(qv_datafile* df, uint32_t id, uint32_t, uint32_t) {
  const PayloadForm& form = *PayloadByChunk(id);
  void* record = DfPop(form.stack_type, nullptr);
  if (!record) return 0;
  qv_actor* actor = TopActor();
  // A payload is read as the record its actor's type names; any other pairing
  // would have it read as the wrong record.
  if (actor && actor->type != form.actor_type && actor->type != form.also_actor_type)
    DfFail(df, "actor of type %d given a payload of chunk %u", actor->type, id);
  // Also catches the type mismatch reported just above. The record is already off the stack, so it
  // must be freed here or nothing would hold it.
  if (!actor || df->failed) {
    QvResFree(record);
    return 0;
  }
  // Frees the old payload only if it is the actor's own resource child; type_data can also point
  // to a block that belongs to someone else.
  if (actor->type_data && QvResIsChild(actor, actor->type_data)) QvResFree(actor->type_data);
  // From here on the actor owns the record.
  actor->type_data = QvResAdd(actor, record);
  return 0;
}

// The finished child lies above its parent, so popping it brings the parent to the top. A child
// with no parent beneath it is freed, subtree included, since nothing else refers to it.
int ActorAddChildChunk(qv_datafile*, uint32_t, uint32_t, uint32_t) {
  auto* child = static_cast<qv_actor*>(DfPop(kActor, nullptr));
  if (!child) return 0;
  if (qv_actor* parent = TopActor())
    QvActorAdd(parent, child);
  else
    QvActorFree(child);
  return 0;
}

// Several ids share a handler, which picks its case from the id it is passed. An id added for
// TransformChunk needs a row in kTransformForms as well.
const qv_chunk_entry kActorChunks[] = {
    {DF_CHUNK_END, 0, DfEndHandler},
    {DF_CHUNK_ACTOR, 0, ActorChunk},
    {DF_CHUNK_ACTOR_MODEL, 0, ActorModelChunk},
    {DF_CHUNK_ACTOR_TRANSFORM, 0, ActorTransformChunk},
    {DF_CHUNK_ACTOR_MATERIAL, 0, ActorModelChunk},
    {DF_CHUNK_ACTOR_LIGHT, 0, ActorPayloadChunk},
    {DF_CHUNK_ACTOR_CAMERA, 0, ActorPayloadChunk},
    {DF_CHUNK_ACTOR_BOUNDS, 0, ActorPayloadChunk},
    {DF_CHUNK_ACTOR_CLIP_PLANE, 0, ActorPayloadChunk},
    {DF_CHUNK_ACTOR_ADD_CHILD, 0, ActorAddChildChunk},
    {DF_CHUNK_TRANSFORM_MATRIX34, 0, TransformChunk},
    {DF_CHUNK_TRANSFORM_MATRIX34_LP, 0, TransformChunk},
    {DF_CHUNK_TRANSFORM_QUAT, 0, TransformChunk},
    {DF_CHUNK_TRANSFORM_EULER, 0, TransformChunk},
    {DF_CHUNK_TRANSFORM_LOOK_UP, 0, TransformChunk},
    {DF_CHUNK_TRANSFORM_TRANSLATION, 0, TransformChunk},
    {DF_CHUNK_TRANSFORM_IDENTITY, 0, TransformChunk},
    {DF_CHUNK_BOUNDS, 0, PayloadChunk},
    {DF_CHUNK_LIGHT, 0, PayloadChunk},
    {DF_CHUNK_CAMERA, 0, PayloadChunk},
    {DF_CHUNK_PLANE, 0, PayloadChunk},
};
const qv_chunk_table kActorTable = DfChunkTable(kActorChunks);

// Writes a chunk of length 0. On loading, its id alone tells the handler to attach what is waiting
// on the stack.
void EmptyChunk(qv_datafile* df, int32_t id) { df->prims->chunk_write(df, static_cast<uint32_t>(id), 0); }

// Writes in the order the stack needs: the actor first, then each record followed by the empty
// chunk that attaches it. An actor with a quaternion transform and one plain child gives ACTOR,
// TRANSFORM_QUAT, ACTOR_TRANSFORM, the child's ACTOR, then ACTOR_ADD_CHILD.
void WriteActor(qv_datafile* df, const qv_actor* actor) {
  StructChunk(df, DF_CHUNK_ACTOR, &kActorDesc, actor);
  // Identity is the last type and needs no chunk, as ActorChunk starts each actor with it. The
  // test also keeps the row without a descriptor away from StructChunk.
  if (actor->t.type < QV_TRANSFORM_IDENTITY) {
    const TransformForm& form = kTransformForms[actor->t.type];
    StructChunk(df, static_cast<uint32_t>(form.chunk), form.desc, &actor->t);
    EmptyChunk(df, DF_CHUNK_ACTOR_TRANSFORM);
  }
  // Only the identifier is saved, not the material or model itself; those have to be saved in
  // files of their own.
  if (actor->material) NameChunk(df, DF_CHUNK_ACTOR_MATERIAL, actor->material->identifier);
  if (actor->model) NameChunk(df, DF_CHUNK_ACTOR_MODEL, actor->model->identifier);
  if (actor->type_data)
    for (const PayloadForm& p : kPayloads)
      if (p.actor_type == actor->type) {
        StructChunk(df, static_cast<uint32_t>(p.chunk), p.desc, actor->type_data);
        EmptyChunk(df, p.actor_chunk);
      }
  // Children last to first: each is put at the head as it is read back.
  std::vector<const qv_actor*> children;
  // The sibling list can be followed only forwards from the head, so it is gathered here to be
  // walked in reverse.
  for (const qv_actor* c = actor->children; c; c = c->next) children.push_back(c);
  // Children A, B are written B, A. On loading B is added first, then A goes in front of it, which
  // restores A, B.
  for (auto c = children.rbegin(); c != children.rend(); ++c) {
    WriteActor(df, *c);
    EmptyChunk(df, DF_CHUNK_ACTOR_ADD_CHILD);
  }
}

}  // namespace

// The three readers below pass the same chunk table, stack tag and release function, so a chunk
// added to kActorChunks reaches all of them.
int QvActorLoadMany(const char* name, qv_actor** out, int max) {
  return LoadMany(name, &kActorTable, kActor, out, max, DiscardActor);
}
qv_actor* QvActorLoad(const char* name) { return LoadOne<qv_actor>(name, &kActorTable, kActor, DiscardActor); }
int QvActorFileCount(const char* name, int* count) { return Count(name, &kActorTable, kActor, count, DiscardActor); }

// Returns 0 when the file cannot be opened and count otherwise, so an empty list also gives 0.
int QvActorSaveMany(const char* name, qv_actor* const* actors, int count) {
  qv_datafile* df = OpenForSave(name, FILE_TYPE_ACTORS);
  if (!df) return 0;
  for (int i = 0; i < count; ++i) {
    WriteActor(df, actors[i]);
    // Closes off one top-level tree. Children get no end mark of their own, because WriteActor has
    // already written them inside their parent's run of chunks.
    DfEndWrite(df);
  }
  DfClose(df);
  return count;
}

// The address of the parameter serves as an array of one, so the result is 1 or, if the file
// cannot be opened, 0.
int QvActorSave(const char* name, qv_actor* actor) { return QvActorSaveMany(name, &actor, 1); }
