// The pedestrians' face-cache slots: four rings of slots of 5, 10, 40 and 75
// faces, each ring's head the least recently filled slot.
#include "ai/peds/ped_face_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/peds/ped_behaviour.h"
#include "engine/core/qv_core.h"
#include "physics/physics_glue.h"
#include "physics/zolt/zolt.h"
#include "services/memory_classes.h"
#include "services/world_scale.h"

// Keeps the track faces around each pedestrian so that ground lookups seldom need a new track
// query. RefreshPedFaceCache is the centre: while the root stays well inside its slot's box the
// stored faces serve; otherwise it queries a box around the pedestrian, picks the smallest tier
// that holds the result and fills a slot there, evicting the ring's oldest if need be.
// FindPedGround then searches the slot's faces and leaves the result in the slot and the process
// record. Slot and process record point at each other, so whoever breaks one link must see to the
// other. InitPedFaceCaches must run before the first refresh.
tFace_cache_tier gPed_face_tiers[kPed_face_tiers];
uint32_t gPed_cache_flags = 0;

namespace {

// The two tables are read in parallel: 5 x 40 + 10 x 25 + 40 x 15 + 75 x 5 makes 1425 faces in 85
// slots. Capacities must rise, because the tier search stops at the first that fits, and stay
// within the slot's eight-bit counts.
constexpr int kTier_capacity[kPed_face_tiers] = {5, 10, 40, 75};
constexpr int kTier_slots[kPed_face_tiers] = {40, 25, 15, 5};
constexpr int kStore_faces = [] {
  int total = 0;
  for (int t = 0; t < kPed_face_tiers; ++t) total += kTier_capacity[t] * kTier_slots[t];
  return total;
}();
constexpr int kAll_slots = [] {
  int total = 0;
  for (int t = 0; t < kPed_face_tiers; ++t) total += kTier_slots[t];
  return total;
}();
// The query box in the pedestrian's frame (world units; 6.9 to the metre):
// 6 m across, 5 m high, from 2 m behind to 10 m ahead.
constexpr float kBox_x = 3 / kWorld_scale, kBox_y = 2.5f / kWorld_scale, kBox_back = 2 / kWorld_scale,
                kBox_ahead = 10 / kWorld_scale;
// A slot serves while the root stays this far inside its box.
constexpr float kBox_margin = 1.5f / kWorld_scale;

// Scratch for one query, shared by every pedestrian; its faces count only until the next query. It
// holds one face more than a slot can keep, so that a full buffer reveals an overflow.
tCollision_face gSpare_faces[kPed_query_faces];
tCollision_face* gFace_store = nullptr;

// The caches as the race left them, while the replay plays.
struct tKept_caches {
  tCollision_face faces[kStore_faces];
  tFace_cache_slot slots[kAll_slots];
  // The heads live in the tiers and not in the slots, so they need a copy of their own for the
  // rings to resume in the same order.
  tFace_cache_slot* heads[kPed_face_tiers];
  uint32_t flags;
};
tKept_caches gKept_caches;

// The box is already in world axes, so it goes to the physics with an identity matrix. Without a
// world callback the answer is no faces.
int TrackFaces(const qv_vector3& lo, const qv_vector3& hi, tCollision_face* faces, int capacity) {
  qv_matrix34 identity;
  QvMatrix34Identity(&identity);
  tFace_query_box box{};
  box.matrix = &identity;
  box.local_min = lo;
  box.local_max = hi;
  ZoltPrepareFaceQueryBox(&box);
  return gWorld_callbacks.faces_in_box ? gWorld_callbacks.faces_in_box(&box, faces, capacity, &gWorld_callbacks) : 0;
}
tPed_face_source gFace_source = TrackFaces;

void Unlink(tFace_cache_slot* s) {
  s->prev->next = s->next;
  s->next->prev = s->prev;
}

// Makes s the most recently filled slot of its ring (just before the head).
void MoveToNewest(tFace_cache_tier& tier, tFace_cache_slot* s) {
  // With the ring A B C and head A, filling A just moves the head to B, since A then stands right
  // before it. Filling B instead unlinks it and puts it before A, giving A C B.
  if (s == tier.head) {
    tier.head = s->next;
    return;
  }
  Unlink(s);
  s->next = tier.head;
  s->prev = tier.head->prev;
  tier.head->prev->next = s;
  tier.head->prev = s;
}

// Tests seen from above, by the side of each edge the point lies on. Either winding will do,
// because the signs need only agree, and a point on an edge's line gives 0, which is skipped and
// so does not count as outside.
bool InsideXZ(const tCollision_face& f, float x, float z) {
  float sign = 0;
  for (int k = 0; k < 3; ++k) {
    const qv_vector3& a = f.corners[k];
    const qv_vector3& b = f.corners[(k + 1) % 3];
    const float c = (b.v[0] - a.v[0]) * (z - a.v[2]) - (b.v[2] - a.v[2]) * (x - a.v[0]);
    if (c != 0) {
      if (sign != 0 && (c > 0) != (sign > 0)) return false;
      sign = c;
    }
  }
  return true;
}

const qv_vector3& RootPosition(tPed_record* ped) {
  return reinterpret_cast<const qv_vector3&>(QuilmGetInstanceMatrix(ped->instance)->m[3]);
}

}  // namespace

void SetPedFaceSource(tPed_face_source source) { gFace_source = source ? source : TrackFaces; }

void InitPedFaceCaches() {
  if (!gFace_store) {
    gFace_store = static_cast<tCollision_face*>(
        CallocOrFatal(kStore_faces, sizeof(tCollision_face), kMem_ped_face_cache, "face caches"));
    // One block of faces is cut into consecutive runs, one per slot, so the faces pointers set
    // here stay fixed until FreePedFaceCaches. A second call skips the allocation and only resets.
    tCollision_face* at = gFace_store;
    for (int t = 0; t < kPed_face_tiers; ++t) {
      tFace_cache_tier& tier = gPed_face_tiers[t];
      tier.capacity = kTier_capacity[t];
      tier.count = kTier_slots[t];
      tier.slots = static_cast<tFace_cache_slot*>(CallocOrFatal(
          static_cast<uint32_t>(tier.count), sizeof(tFace_cache_slot), kMem_ped_face_cache, "face caches"));
      for (int i = 0; i < tier.count; ++i, at += tier.capacity) tier.slots[i].faces = at;
    }
  }
  ResetPedFaceCaches();
}

void ResetPedFaceCaches() {
  for (tFace_cache_tier& tier : gPed_face_tiers) {
    for (int i = 0; i < tier.count; ++i) {
      tFace_cache_slot& s = tier.slots[i];
      s.capacity = static_cast<uint8_t>(tier.capacity);
      s.count = 0;
      s.filled = 0;
      s.owner = nullptr;
      s.ground = nullptr;
      // The modulo closes the ring at both ends: in a tier of 5, slot 4 is followed by slot 0 and
      // slot 0 preceded by slot 4. Every slot starts free, so the order of filling begins with
      // slot 0.
      s.next = &tier.slots[(i + 1) % tier.count];
      s.prev = &tier.slots[(i + tier.count - 1) % tier.count];
    }
    tier.head = tier.count ? &tier.slots[0] : nullptr;
  }
  gPed_cache_flags = 0;
}

void FreePedFaceCaches() {
  for (tFace_cache_tier& tier : gPed_face_tiers) {
    if (tier.slots) QvMemFree(tier.slots);
    tier = {};
  }
  if (gFace_store) QvMemFree(gFace_store);
  // The cleared pointer is what lets InitPedFaceCaches allocate again, and what makes the two
  // replay functions do nothing.
  gFace_store = nullptr;
}

tCollision_face* FindPedGround(tPed_record* ped, qv_vector3* out_point) {
  tFace_cache_slot* slot = ped->process ? ped->process->face_cache : nullptr;
  if (!slot) return nullptr;
  const qv_vector3 root = RootPosition(ped);
  const qv_scalar raise = GetClearance(ped->instance, 0);
  // The point starts at the root, so out_point has a defined value even if the search finds
  // nothing.
  qv_vector3 point = root;
  slot->ground = ZoltFindFaceBelowPoint(&root, slot->faces, slot->count, raise, &point);
  if (out_point) *out_point = point;
  // Without a face below, the last normal stays in the process record while the slot's ground
  // becomes NULL.
  if (slot->ground) ped->process->ground_normal = slot->ground->normal;
  return slot->ground;
}

tFace_cache_slot* RefreshPedFaceCache(tPed_record* ped, int* ground_looked, int* ground_changed,
                                      qv_vector3* ground_point, uint32_t now) {
  *ground_looked = 0;
  *ground_changed = 0;
  tPed_process_data* p = ped->process;
  if (!p) return nullptr;
  const qv_vector3 root = RootPosition(ped);
  tFace_cache_slot* slot = p->face_cache;
  if (slot) {
    bool inside = true;
    for (int k = 0; k < 3; ++k)
      inside = inside && root.v[k] > slot->box_min.v[k] + kBox_margin && root.v[k] < slot->box_max.v[k] - kBox_margin;
    if (inside) {
      // The cheapest path: the root is still over the same face, so nothing is searched and
      // ground_point is not written. Callers must go by ground_looked before they use it.
      if (slot->ground && InsideXZ(*slot->ground, root.v[0], root.v[2])) return slot;
      tCollision_face* old = slot->ground;
      // FindPedGround overwrites the process record's normal, so the old one is copied first. The
      // ground counts as unchanged when both faces exist and their normals differ by less than
      // about 8 degrees (cosine 0.99).
      const qv_vector3 old_normal = p->ground_normal;
      tCollision_face* fresh = FindPedGround(ped, ground_point);
      *ground_looked = 1;
      *ground_changed = !(old && fresh && QvVector3Dot(&old_normal, &p->ground_normal) >= 0.99f);
      return slot;
    }
  }
  // A fresh query over the box in the pedestrian's frame, turned into world bounds.
  const qv_vector3 facing = PedFacing(ped);
  const qv_vector3 up{{0, 1, 0}};
  qv_vector3 side;
  QvVector3Cross(&side, &up, &facing);
  // Facing along +z, the box runs from -3 to 3 m in x, -2.5 to 2.5 m in y and -2 to 10 m in z
  // around the root. The margin of 1.5 m leaves half a metre for backing away; a margin above 2 m
  // would make a fresh slot fail at once.
  qv_vector3 lo = root, hi = root;
  for (int cx = -1; cx <= 1; cx += 2)
    for (int cy = -1; cy <= 1; cy += 2)
      for (int cz = 0; cz <= 1; ++cz) {
        const float x = float(cx) * kBox_x, y = float(cy) * kBox_y, z = cz ? kBox_ahead : -kBox_back;
        for (int k = 0; k < 3; ++k) {
          const float v = root.v[k] + side.v[k] * x + up.v[k] * y + facing.v[k] * z;
          lo.v[k] = std::min(lo.v[k], v);
          hi.v[k] = std::max(hi.v[k], v);
        }
      }
  int count = gFace_source(lo, hi, gSpare_faces, kPed_query_faces);
  // A count of 76 means there may be more faces than were returned. It is cut to 75, the largest
  // slot's capacity, before the copy below relies on it.
  if (count > kPed_query_faces - 1) {
    gPed_cache_flags |= kPed_cache_overflow;
    count = kPed_query_faces - 1;
  }
  // The smallest tier that fits wins: 5 faces go to the first, 12 to the third (capacity 40), none
  // at all to the first.
  int t = 0;
  while (t < kPed_face_tiers - 1 && gPed_face_tiers[t].capacity < count) ++t;
  tFace_cache_tier& tier = gPed_face_tiers[t];
  // A slot of the right size is refilled in place. Otherwise the old one is given up and the
  // ring's oldest taken; its former owner loses its pointer, if it still points here, and queries
  // afresh on its next refresh.
  if (!slot || slot->capacity != tier.capacity) {
    if (slot) slot->owner = nullptr;
    slot = tier.head;
    if (slot->owner) {
      if (slot->owner->process && slot->owner->process->face_cache == slot) slot->owner->process->face_cache = nullptr;
      if (slot->filled == now) gPed_cache_flags |= kPed_cache_saturated;
    }
  }
  MoveToNewest(tier, slot);
  memcpy(slot->faces, gSpare_faces, sizeof(tCollision_face) * static_cast<size_t>(count));
  slot->count = static_cast<uint8_t>(count);
  slot->filled = now;
  slot->owner = ped;
  slot->box_min = lo;
  slot->box_max = hi;
  p->face_cache = slot;
  // This needs the face_cache link set just above, and it replaces a ground pointer that aimed
  // into faces now overwritten.
  FindPedGround(ped, ground_point);
  *ground_looked = 1;
  *ground_changed = 1;
  return slot;
}

void ReleasePedFaceSlot(tPed_record* ped) {
  tPed_process_data* p = ped->process;
  if (!p || !p->face_cache) return;
  // The owner is cleared only while it is still this pedestrian, so a slot that has passed to
  // another keeps its new owner.
  if (p->face_cache->owner == ped) p->face_cache->owner = nullptr;
  p->face_cache->ground = nullptr;
  p->face_cache = nullptr;
}

void FlushPedFaceCaches() {
  for (tPed_process_data& p : gPed_process_pool)
    if (p.owner) ReleasePedFaceSlot(p.owner);
}

void KeepPedFaceCachesAside() {
  if (!gFace_store) return;
  tKept_caches& k = gKept_caches;
  // Plain copies, pointers included. They stay valid because slots and faces keep their addresses,
  // so the caches must not be freed and allocated again between this and BringPedFaceCachesBack.
  std::copy(gFace_store, gFace_store + kStore_faces, k.faces);
  tFace_cache_slot* at = k.slots;
  for (int t = 0; t < kPed_face_tiers; ++t) {
    const tFace_cache_tier& tier = gPed_face_tiers[t];
    at = std::copy(tier.slots, tier.slots + tier.count, at);
    k.heads[t] = tier.head;
  }
  k.flags = gPed_cache_flags;
}

void BringPedFaceCachesBack() {
  if (!gFace_store) return;
  const tKept_caches& k = gKept_caches;
  std::copy(k.faces, k.faces + kStore_faces, gFace_store);
  const tFace_cache_slot* at = k.slots;
  for (int t = 0; t < kPed_face_tiers; ++t) {
    tFace_cache_tier& tier = gPed_face_tiers[t];
    std::copy(at, at + tier.count, tier.slots);
    at += tier.count;
    tier.head = k.heads[t];
  }
  gPed_cache_flags = k.flags;
}
