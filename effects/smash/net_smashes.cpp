// Network smashes: items 32 and 33.
#include "effects/smash/net_smashes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "effects/smash/debris.h"
#include "effects/smash/smash_hooks.h"
#include "effects/smash/texture_tiles.h"
#include "effects/smash_processing.h"
#include "effects/smash_specs.h"
#include "engine/render/qv_prepared_model.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_model.h"
#include "game/records/car.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/root_actors.h"
#include "game/world/track_columns.h"
#include "physics/zolt/zolt.h"
#include "services/actor_helpers.h"
#include "services/binary_io.h"
#include "services/fatal_errors.h"

namespace {

// Turns smashes and thrown objects into fixed-size byte items for the other players, and turns
// received items back into smashes and objects here. Sending fills a record, packs it and hands
// the bytes to a hook. A received smash is unpacked with checks and waits in a fixed queue until
// the physics clock reaches its time; then striker, actor and face are looked up and the contact
// routine runs. A received object is cloned from a template and placed at once. Pack and unpack
// must handle the same fields in the same order, since the bytes carry no field names.
constexpr int kMax_peer_smash_fires = 100;  // ten times the flame records

struct {
  std::array<tNet_smash, kMax_net_smashes> queue;
} gNet_smash;

void WriteVector(tByte_writer* w, const qv_vector3& v) {
  for (float f : v.v) WriteF32(w, f);
}

qv_vector3 ReadVector(tByte_reader* r) {
  qv_vector3 v;
  for (float& f : v.v) f = ReadF32(r);
  return v;
}

// Received floats are raw bits, so NaN and infinity can arrive; NaN also makes ordered comparisons
// false, so it is tested for explicitly.
bool Finite(const qv_vector3& v) { return std::isfinite(v.v[0]) && std::isfinite(v.v[1]) && std::isfinite(v.v[2]); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The face of the actor's model (group < 0) or of its prepared group holding
// the point: the recorded index first, then each in order. False when none does.
bool FindContactFace(qv_actor* actor, const tNet_smash& s, tCollision_face* out) {
  qv_model* model = actor->model;
  if (!model) return false;
  qv_matrix34 to_world;
  // Corners are taken into the root actor's space, where the smash point is compared with them.
  QvActorToActorMatrix34(&to_world, actor, gRoot_actor);
  auto corner = [&](const qv_vector3& p) {
    qv_vector3 w;
    QvMatrix34ApplyPoint(&w, &p, &to_world);
    return w;
  };
  auto fill = [&](qv_material* material, const qv_vector3& a, const qv_vector3& b, const qv_vector3& c,
                  const qv_scalar* maps[3], int index) {
    qv_vector3 e1, e2, n;
    QvVector3Sub(&e1, &b, &a);
    QvVector3Sub(&e2, &c, &a);
    QvVector3Cross(&n, &e1, &e2);
    // A face with coinciding corners or all three in a line has a zero cross product and no
    // direction to normalise, so it is skipped.
    if (QvVector3Length(&n) <= 0) return false;
    QvVector3Normalise(&n, &n);
    // The face's plane is n . x = d: with n = (0, 1, 0) and corner a at height 2, d is 2.
    const float d = QvVector3Dot(&n, &a);
    if (!PointInFace(s.point, n, d, a, b, c)) return false;
    *out = {};
    out->material = material;
    out->corners[0] = a, out->corners[1] = b, out->corners[2] = c;
    // These point into the model's own vertex data, so the filled face is good only while that
    // data stays in place.
    for (int k = 0; k < 3; ++k) out->map[k] = maps[k];
    out->normal = n;
    out->offset = d;
    out->actor = actor;
    out->group = s.face_group;
    // The index that matched here is stored, which can differ from the one the sender recorded.
    out->face = static_cast<int16_t>(index);
    return true;
  };
  if (s.face_group < 0) {
    if (!model->faces || !model->vertices) return false;
    auto try_face = [&](int i) {
      if (i < 0 || i >= model->nfaces) return false;
      const qv_face& f = model->faces[i];
      // Vertex indices are tested before use, so a face naming a vertex past the array is passed
      // over, not read.
      for (uint16_t v : f.vertices)
        if (v >= model->nvertices) return false;
      const qv_scalar* maps[3] = {model->vertices[f.vertices[0]].map.v, model->vertices[f.vertices[1]].map.v,
                                  model->vertices[f.vertices[2]].map.v};
      return fill(f.material, corner(model->vertices[f.vertices[0]].p), corner(model->vertices[f.vertices[1]].p),
                  corner(model->vertices[f.vertices[2]].p), maps, i);
    };
    // A recorded index outside this model's list simply fails, and the scan below takes the first
    // face that holds the point.
    if (try_face(s.face_index)) return true;
    for (int i = 0; i < model->nfaces; ++i)
      if (try_face(i)) return true;
    return false;
  }
  const qv_prepared_model* prepared = model->prepared;
  if (!prepared || s.face_group >= prepared->ngroups) return false;
  const qv_prepared_group& g = prepared->groups[s.face_group];
  auto try_face = [&](int i) {
    if (i < 0 || i >= g.nfaces) return false;
    const qv_prepared_face& f = g.faces[i];
    for (uint16_t v : f.vertices)
      if (v >= g.nvertices) return false;
    const qv_scalar* maps[3] = {g.vertices[f.vertices[0]].map, g.vertices[f.vertices[1]].map,
                                g.vertices[f.vertices[2]].map};
    qv_vector3 p[3];
    // Prepared vertices need the model's pivot added to lie in the same space as the model's own
    // vertices, which are used above without it.
    for (int k = 0; k < 3; ++k) QvVector3Add(&p[k], &g.vertices[f.vertices[k]].p, &model->pivot);
    return fill(g.material, corner(p[0]), corner(p[1]), corner(p[2]), maps, i);
  };
  if (try_face(s.face_index)) return true;
  for (int i = 0; i < g.nfaces; ++i)
    if (try_face(i)) return true;
  return false;
}

void ApplyOne(const tNet_smash& s) {
  const tTrack_columns& track = gProgram_state.track;
  // The item has waited since it was unpacked, so its tile is tested again against the track as it
  // is now, and the cells themselves must exist.
  if (!track.cells || s.column >= track.columns || s.row >= track.rows) return;
  // The striker is looked up when the smash falls due, not when it is queued; a body that no
  // longer exists by then drops the smash.
  tCollision_object* body = gSmash_hooks.striker_body ? gSmash_hooks.striker_body(s.striker_key) : nullptr;
  if (!body) return;
  const tTrack_column_cell& cell = track.cells[s.row][s.column];
  qv_actor* actor = nullptr;
  // A name is searched under the tile's column actor. Without one the flag chooses: 0x80 takes the
  // tile's smashable actor when there is one, and 0 takes the column actor.
  if (s.name[0])
    actor = cell.column_actor ? FindActorByName(cell.column_actor, s.name) : nullptr;
  else
    actor = s.model_flag && cell.smashable_actor ? cell.smashable_actor : cell.column_actor;
  if (!actor) return;
  tCollision_face face;
  if (!FindContactFace(actor, s, &face)) return;
  // The log says which received smashes were made here (a smash this machine
  // made already from its own copy of the contact changes nothing again).
  DiagnosticPrintf("Network smash of %s at %.2f %.2f %.2f", actor->identifier ? actor->identifier : "an actor",
                   double(s.point.v[0]), double(s.point.v[1]), double(s.point.v[2]));
  // The face and the record are locals of this call chain, so the addresses passed here are good
  // only until the call returns.
  SmashAtContact(body, &face, s.energy, &s.point, &s.velocity, &s.vector, static_cast<int>(s.by_object), 1);
}

}  // namespace

// The fields fill the item exactly: 4 header bytes, 8 for time and key, 3 for tile and flag, 17
// for the name, 4 for the face, 4 for energy, 36 for three vectors and 4 for by_object make 80. A
// new field needs a new size and the same place in UnpackNetSmash.
void PackNetSmash(const tNet_smash& s, std::span<uint8_t, kNet_smash_size> bytes) {
  tByte_writer w = WriterToMemory(bytes);
  WriteU8(&w, kNet_smash_size);
  WriteU8(&w, kNet_item_smash);
  WriteU16(&w, 0);
  WriteU32(&w, s.apply_time);
  WriteU32(&w, s.striker_key);
  WriteU8(&w, s.column);
  WriteU8(&w, s.row);
  WriteU8(&w, s.model_flag);
  // The zeroed buffer makes every byte after the name zero, and copying at most 16 characters
  // leaves the 17th as the terminator the reader insists on.
  char name[kNet_smash_name_size] = {};
  memcpy(name, s.name, strnlen(s.name, kNet_smash_name_size - 1));
  WriteBytes(&w, name, sizeof name);
  // A group of -1 travels as 65535 and becomes -1 again through the signed read on the other side.
  WriteU16(&w, static_cast<uint16_t>(s.face_group));
  WriteU16(&w, s.face_index);
  WriteF32(&w, s.energy);
  WriteVector(&w, s.point);
  WriteVector(&w, s.velocity);
  WriteVector(&w, s.vector);
  WriteU32(&w, s.by_object);
}

bool UnpackNetSmash(std::span<const uint8_t> bytes, tNet_smash* out) {
  tByte_reader r = ReaderFromMemory(bytes, "network smash");
  // The length is compared first, then the reads consume the size and type bytes in that order,
  // which leaves the reader at the two padding bytes.
  if (bytes.size() != kNet_smash_size || ReadU8(&r) != kNet_smash_size || ReadU8(&r) != kNet_item_smash) return false;
  tNet_smash s{};
  ReadU16(&r);
  s.apply_time = ReadU32(&r);
  s.striker_key = ReadU32(&r);
  s.column = ReadU8(&r);
  s.row = ReadU8(&r);
  s.model_flag = ReadU8(&r);
  ReadBytes(&r, s.name, sizeof s.name);
  s.face_group = ReadS16(&r);
  s.face_index = ReadU16(&r);
  s.energy = ReadF32(&r);
  s.point = ReadVector(&r);
  s.velocity = ReadVector(&r);
  s.vector = ReadVector(&r);
  s.by_object = ReadU32(&r);
  // An apply time of 0 marks a free queue slot, so an item carrying it could be stored but would
  // never be made.
  if (r.overflowed || s.apply_time == 0) return false;
  // The name must end inside its field; an empty one must be all zeros' first byte only.
  if (memchr(s.name, 0, sizeof s.name) == nullptr) return false;
  // SendNetSmash puts in just names that begin with '&', so any other first character cannot be
  // its work.
  if (s.name[0] && s.name[0] != '&') return false;
  if (s.model_flag != 0 && s.model_flag != 0x80) return false;
  if (s.by_object > 1) return false;
  const tTrack_columns& track = gProgram_state.track;
  if (s.column >= track.columns || s.row >= track.rows) return false;
  if (!std::isfinite(s.energy) || !Finite(s.point) || !Finite(s.velocity) || !Finite(s.vector)) return false;
  // The two top bits choose the kind of striker, so a key such as 0xC0000005, with both set, names
  // nothing.
  if ((s.striker_key & kNet_smash_key_object) && (s.striker_key & kNet_smash_key_pedestrian)) return false;
  *out = s;
  return true;
}

// The size adds up as 4 header bytes, 4 for the seed, 2 for the number, 2 for the type, 24 for two
// vectors, 48 for the 4 by 3 matrix and 16 for the four fire values: 100.
void PackRemoteSmashActor(const tRemote_smash_actor& a, std::span<uint8_t, kNet_smash_actor_size> bytes) {
  tByte_writer w = WriterToMemory(bytes);
  WriteU8(&w, kNet_smash_actor_size);
  WriteU8(&w, kNet_item_smash_actor);
  WriteU16(&w, 0);
  WriteU32(&w, a.seed);
  WriteU16(&w, a.actor_number);
  WriteBytes(&w, a.type, 2);
  WriteVector(&w, a.velocity);
  WriteVector(&w, a.angular_velocity);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) WriteF32(&w, a.matrix.m[r][c]);
  WriteU32(&w, static_cast<uint32_t>(a.fire_chance));
  WriteU32(&w, static_cast<uint32_t>(a.flame_count));
  WriteU32(&w, static_cast<uint32_t>(a.smoke_min));
  WriteU32(&w, static_cast<uint32_t>(a.smoke_max));
}

bool UnpackRemoteSmashActor(std::span<const uint8_t> bytes, tRemote_smash_actor* out) {
  tByte_reader r = ReaderFromMemory(bytes, "network smash actor");
  if (bytes.size() != kNet_smash_actor_size || ReadU8(&r) != kNet_smash_actor_size ||
      ReadU8(&r) != kNet_item_smash_actor)
    return false;
  tRemote_smash_actor a{};
  ReadU16(&r);
  a.seed = ReadU32(&r);
  a.actor_number = ReadU16(&r);
  ReadBytes(&r, a.type, 2);
  a.velocity = ReadVector(&r);
  a.angular_velocity = ReadVector(&r);
  for (int row = 0; row < 4; ++row)
    for (int c = 0; c < 3; ++c) a.matrix.m[row][c] = ReadF32(&r);
  a.fire_chance = static_cast<int32_t>(ReadU32(&r));
  a.flame_count = static_cast<int32_t>(ReadU32(&r));
  a.smoke_min = static_cast<int32_t>(ReadU32(&r));
  a.smoke_max = static_cast<int32_t>(ReadU32(&r));
  if (r.overflowed || !IsDigit(a.type[0]) || !IsDigit(a.type[1])) return false;
  // The number becomes an index into the track's object table, so it must stay below the capacity;
  // being unsigned, it needs no lower test.
  if (a.actor_number >= gNon_car_capacity) return false;
  if (!Finite(a.velocity) || !Finite(a.angular_velocity)) return false;
  for (int row = 0; row < 4; ++row)
    if (!Finite(qv_vector3{{a.matrix.m[row][0], a.matrix.m[row][1], a.matrix.m[row][2]}})) return false;
  *out = a;
  return true;
}

void SendNetSmash(tCollision_object* body, const tCollision_face* face, float energy, const qv_vector3* point,
                  const qv_vector3* velocity, const qv_vector3* vector, int by_object) {
  if (gNet_mode == eNet_mode_none || !gSmash_hooks.send_item_to_all || !gSmash_hooks.striker_key || !point) return;
  // The others could not make a smash by a striker they cannot name.
  const uint32_t striker_key = gSmash_hooks.striker_key(body);
  if (striker_key == kNet_smash_no_striker) return;
  const tZolt_world* world = ZoltGetWorld();
  tNet_smash s{};
  s.apply_time = (world ? world->clock : 0) + kNet_smash_delay_ms;
  // The sum can wrap: a clock of 4294967256 plus 40 gives 0, the mark of a free slot, so such a
  // smash is sent with 1 instead.
  if (s.apply_time == 0) s.apply_time = 1;
  s.striker_key = striker_key;
  // The tile comes from the point's x and z; without cells both stay 0 from the record's
  // initialiser.
  if (gProgram_state.track.cells)
    GetTrackColumnOfPoint(&s.column, &s.row, point->v[0], point->v[2], &gProgram_state.track);
  // With no face the struck actor is taken to be the body's own, and with neither the name stays
  // empty and the flag 0.
  const qv_actor* actor = face ? face->actor : body ? body->actor : nullptr;
  if (actor && actor->identifier && actor->identifier[0] == '&')
    snprintf(s.name, sizeof s.name, "%.*s", kNet_smash_name_size - 1, actor->identifier);
  s.model_flag = actor && actor->model ? static_cast<uint8_t>(actor->model->flags & 0x80) : 0;
  // A collision smash has no face: any face of the actor's model under the point will do.
  s.face_group = face ? face->group : -1;
  s.face_index = face ? static_cast<uint16_t>(face->face) : 0;
  s.energy = energy;
  s.point = *point;
  if (velocity) s.velocity = *velocity;
  if (vector) s.vector = *vector;
  // Any non-zero value is sent as 1, because the reader refuses a value above 1.
  s.by_object = by_object ? 1 : 0;
  std::array<uint8_t, kNet_smash_size> bytes;
  PackNetSmash(s, bytes);
  gSmash_hooks.send_item_to_all(bytes.data(), kNet_smash_size);
}

void SendRemoteSmashActor(const tRemote_smash_actor& item) {
  if (!gSmash_hooks.send_item_to_all) return;
  std::array<uint8_t, kNet_smash_actor_size> bytes;
  PackRemoteSmashActor(item, bytes);
  gSmash_hooks.send_item_to_all(bytes.data(), kNet_smash_actor_size);
}

// A queued smash returns its slot, 0 to 49; the array's size, 50, is the failure answer because it
// can never be a slot. Two copies of one item take two slots.
int QueueNetSmash(std::span<const uint8_t> bytes, uint32_t sender_car_key) {
  tNet_smash s;
  if (!UnpackNetSmash(bytes, &s)) return kMax_net_smashes;
  // A key below 256 is relative to its sender: kept as it came, it would mean this machine's own
  // car here.
  if (s.striker_key < kNet_smash_key_kind_size) {
    if (sender_car_key == kNet_smash_no_sender_car) return kMax_net_smashes;
    s.striker_key = sender_car_key;
  }
  for (int i = 0; i < kMax_net_smashes; ++i)
    if (gNet_smash.queue[i].apply_time == 0) {
      gNet_smash.queue[i] = s;
      return i;
    }
  return kMax_net_smashes;
}

void CreateRemoteSmashActor(std::span<const uint8_t> bytes) {
  tRemote_smash_actor a;
  tTrack_columns& track = gProgram_state.track;
  if (!UnpackRemoteSmashActor(bytes, &a) || !track.non_cars || !gSmash_hooks.make_object_physical) return;
  qv_actor* source = nullptr;
  // The first template whose characters 1 and 2 equal the type wins: type "07" matches "&07...".
  // The length test keeps shorter identifiers from being read past their end.
  for (int i = 0; i < GetSmashTemplateCount() && !source; ++i) {
    qv_actor* t = GetSmashTemplate(i);
    if (t->identifier && strlen(t->identifier) >= 3 && t->identifier[1] == a.type[0] && t->identifier[2] == a.type[1])
      source = t;
  }
  // An occupied table entry is left alone, so a repeated item makes no second object.
  if (!source || track.non_cars[a.actor_number]) return;
  qv_actor* clone = CloneActorTree(source);
  if (!clone) return;
  // Only characters from the fifth on are rewritten, within the identifier's present length. For
  // length 12 the room is 12 - 3 = 9 bytes, just enough for "0012.ACT" and its terminator; the
  // remainder keeps the number to four digits, so 12345 is written as 2345.
  if (clone->identifier && strlen(clone->identifier) >= 4)
    snprintf(clone->identifier + 4, strlen(clone->identifier) - 3, "%04d.ACT", a.actor_number % 10000);
  // The table entry, the parent and the transform are all in place before the object is made
  // physical; the failure branch below has to undo the first two.
  track.non_cars[a.actor_number] = clone;
  QvActorAdd(gUnrendered_actors_root, clone);
  clone->t.type = QV_TRANSFORM_MATRIX34;
  clone->t.t.mat = a.matrix;
  tCollision_object* body = clone->type_data ? nullptr : gSmash_hooks.make_object_physical(clone);
  if (!body) {
    // The clone leaves its parent before it is freed, otherwise the parent's child list would
    // still point at it; the table entry is cleared for the same reason.
    QvActorRemove(clone);
    QvActorFree(clone);
    track.non_cars[a.actor_number] = nullptr;
    return;
  }
  body->velocity = a.velocity;
  body->angular_velocity = a.angular_velocity;
  // The flame count is a peer's: a bad one must not keep this machine starting fires for minutes.
  // Any count a track gives lies far below this bound of our own, so the fires are the host's.
  const int flames = std::min(a.flame_count, kMax_peer_smash_fires);
  SetThrownObjectAlight(clone, body, a.seed, a.fire_chance, flames, a.smoke_min, a.smoke_max);
  // The count is one past the highest used number, and numbers need not arrive in order: object 12
  // raises a count of 10 to 13.
  if (track.non_car_count < a.actor_number + 1) track.non_car_count = a.actor_number + 1;
}

void ApplyNetSmashes() {
  if (gNet_mode == eNet_mode_none) return;
  const tZolt_world* world = ZoltGetWorld();
  const uint32_t clock = world ? world->clock : 0;
  for (tNet_smash& slot : gNet_smash.queue) {
    // The signed difference survives the clock's wrap: time 10 against clock 0xFFFFFFF0 gives 26
    // and waits, while time 100 against clock 140 gives -40 and is due.
    if (slot.apply_time == 0 || static_cast<int32_t>(slot.apply_time - clock) > 0) continue;
    // The slot is copied and freed before the smash is made, so it is released even when ApplyOne
    // gives up and nothing can make it twice.
    const tNet_smash s = slot;
    slot.apply_time = 0;
    ApplyOne(s);
  }
}

void ClearNetSmashes() {
  // Zeroing the time is enough, since the other fields of a free slot are not read.
  for (tNet_smash& s : gNet_smash.queue) s.apply_time = 0;
}

int QueuedNetSmashCount() {
  int n = 0;
  for (const tNet_smash& s : gNet_smash.queue) n += s.apply_time != 0;
  return n;
}
