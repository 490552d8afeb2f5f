// A recording primitive library for tests: a device holding one library
// "Default-Primitives-Float" whose primitive states keep the PRIMITIVE and
// OUTPUT parts as plain pairs, and whose blocks log what they draw.
#pragma once

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/qv_core.h"
#include "engine/render/qv_primitive_library.h"
#include "engine/render/qv_renderer.h"

namespace fake_primitives {

// The same two bits serve Mask, StateDefault, StateCopy and the PARTS_U32 entry, so a mask made by
// Mask selects the right parts when it reaches the state's methods.
constexpr uint32_t kPrimitiveBit = QV_PART_PRIMITIVE;
constexpr uint32_t kOutputBit = 0x40000000;

// The first n entries are in use and hold distinct tokens. A value-initialised Pairs is empty, and
// plain assignment copies the values, so a pointer held in one is shared with the copy.
struct Pairs {
  qv_token_value tv[48];
  int n;
  // Overwrites in place or appends: setting A to 1, B to 2 and then A to 3 leaves n at 2, with A
  // still first and now 3.
  void Set(int32_t t, qv_value v) {
    for (int i = 0; i < n; ++i)
      if (tv[i].t == t) {
        tv[i].v = v;
        return;
      }
    // Once all 48 entries are taken a new token is left out, while tokens already held can still
    // be changed.
    if (n < static_cast<int>(std::size(tv))) tv[n++] = {t, v};
  }
  // Null means the token was not set. Otherwise the pointer leads into tv, so it shows later
  // changes to the entry and must not outlive this object.
  const qv_token_value* Find(int32_t t) const {
    for (int i = 0; i < n; ++i)
      if (tv[i].t == t) return &tv[i];
    return nullptr;
  }
};

// One record serves the device, library, states and buffers. The head must stay first, because the
// same address is used as the engine's object pointer and cast back by As.
struct Obj {
  qv_object_head head;
  qv_object_list* list;  // device: its library
  int32_t type;
  Pairs primitive, output;  // primitive state
  qv_primitive_block block;
  int updates;     // buffer: refreshes
  int32_t use;     // buffer: use token
  void* pixelmap;  // buffer: its pixelmap
};

// What the blocks and buffers saw, for the tests to read.
struct Log {
  // Begins, draws and ends share this one list, so their order relative to each other can be
  // checked.
  std::vector<std::string> events;
  std::vector<std::vector<qv_screen_vertex>> drawn;  // every primitive drawn, in order
  // This field, begin_error, offsets and scales are set by the test and read by the callbacks.
  // Begin resets the whole log, so set them after it.
  uint32_t extra_flags = 0;                          // ORed into every block's flags
  int begin_error = 0;                               // renderBegin answers this when not 0
  float offsets[16] = {};                            // component ranges answered
  // All sixteen ones are written out because a shorter list would leave the remaining scales at 0.
  float scales[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  int flushes = 0;
  int states = 0;
  int buffers = 0;
};
inline Log gLog;
// Shared by every object here and null until Begin allocates it, so template queries need a begun
// device.
inline qv_tv_template* gTemplate = nullptr;

inline Obj* As(void* o) { return static_cast<Obj*>(o); }
inline void Free(qv_object* self) { QvResFreeNoCallback(self); }
inline const char* Identifier(qv_object* self) { return As(self)->head.identifier; }
inline int32_t Type(qv_object* self) { return As(self)->type; }
inline int IsType(qv_object* self, int32_t t) { return t == As(self)->type; }
inline qv_device* Device(qv_object* self) { return As(self)->head.device; }
inline int32_t Space(qv_object*) { return sizeof(Obj); }
inline qv_tv_template* Template(qv_object*) { return gTemplate; }
inline qv_object_list* List(qv_object_container* self) { return As(self)->list; }

// The closing 0 ends the list, just as a 0 token ends the pairs in PartSetMany.
inline const int32_t kParts[] = {PRIMITIVE, OUTPUT, 0};
inline qv_tv_template_entry gEntries[] = {
    {IDENTIFIER_CSTR, nullptr, offsetof(Obj, head.identifier), QV_TVTF_QUERY | QV_TVTF_ALL, QV_TVC_STRING, 0, 0},
    {PARTS_U32, nullptr, 0, QV_TVTF_QUERY, QV_TVC_CONSTANT, kPrimitiveBit | kOutputBit, 0},
    {PARTS_TL, nullptr, reinterpret_cast<intptr_t>(kParts), QV_TVTF_QUERY | QV_TVTF_INLINE, QV_TVC_LIST, 0, 0},
};

// Writes only the head and type, and counts on the allocator for zeroed memory: Pairs::n and
// updates must start at 0. The id pointer is kept, not copied, so it must outlive the object; the
// callers here pass literals.
inline Obj* New(void* parent, const char* id, int32_t type, const qv_object_dispatch* table, qv_device* dev) {
  auto* o = static_cast<Obj*>(QvResAllocate(parent, sizeof(Obj), QV_MEMORY_OBJECT_DATA));
  o->head = {table, id, dev};
  o->type = type;
  return o;
}

// ---------------------------------------------------------------- primitive state
inline Pairs* PartOf(qv_primitive_state* s, int32_t part) {
  // The result points into the state, so a Set through it changes the state itself. Any other part
  // gives null, which PartSet and PartQuery turn into QV_ERR_TOKEN_UNKNOWN.
  if (part == PRIMITIVE) return &As(s)->primitive;
  if (part == OUTPUT) return &As(s)->output;
  return nullptr;
}
// The part index is ignored: values set at index 0 and index 1 land in the same entry.
inline int PartSet(qv_primitive_state* s, int32_t part, int32_t, int32_t t, qv_value v) {
  Pairs* p = PartOf(s, part);
  if (!p) return QV_ERR_TOKEN_UNKNOWN;
  p->Set(t, v);
  return QV_OK;
}
// Succeeds even if no pair was taken; only *n tells. Three pairs for a part other than PRIMITIVE
// or OUTPUT give QV_OK with *n at 0. A null list also counts 0.
inline int PartSetMany(qv_primitive_state* s, int32_t part, int32_t i, const qv_token_value* tv, int32_t* n) {
  int32_t count = 0;
  for (; tv && tv->t; ++tv)
    if (PartSet(s, part, i, tv->t, tv->v) == QV_OK) ++count;
  if (n) *n = count;
  return QV_OK;
}
// An unknown part and a token that was not set give the same error, and *v is then left untouched.
inline int PartQuery(qv_primitive_state* s, int32_t part, int32_t, qv_value* v, int32_t t) {
  Pairs* p = PartOf(s, part);
  const qv_token_value* e = p ? p->Find(t) : nullptr;
  if (!e) return QV_ERR_TOKEN_UNKNOWN;
  *v = e->v;
  return QV_OK;
}
// The stored value is handed back as it is, so the caller's buffer is not needed, even for pointer
// values.
inline int PartQueryBuffer(qv_primitive_state* s, int32_t part, int32_t i, qv_value* v, void*, size_t, int32_t t) {
  return PartQuery(s, part, i, v, t);
}
inline int PartQueryMany(qv_primitive_state*, int32_t, int32_t, qv_token_value*, void*, size_t, int32_t*) {
  return QV_ERR_FAILED;
}
inline int PartQueryManySize(qv_primitive_state*, int32_t, int32_t, size_t*, qv_token_value*) { return QV_ERR_FAILED; }
inline int PartQueryAll(qv_primitive_state*, int32_t, int32_t, qv_token_value*, size_t) { return QV_ERR_FAILED; }
inline int PartQueryAllSize(qv_primitive_state*, int32_t, int32_t, size_t*) { return QV_ERR_FAILED; }
// BOUNDS answers 3 here, so a test can tell the library's answer from the renderer's.
inline int PartIndexQuery(qv_primitive_state*, int32_t part, int32_t* n) {
  *n = part == BOUNDS ? 3 : 1;
  return QV_OK;
}
// Empties the chosen parts instead of filling in defaults, so queries for their tokens fail until
// they are set again.
inline int StateDefault(qv_primitive_state* s, uint32_t mask) {
  if (mask & kPrimitiveBit) As(s)->primitive = {};
  if (mask & kOutputBit) As(s)->output = {};
  return QV_OK;
}
// Replaces each chosen part whole: a token set only in the destination is gone afterwards.
inline int StateCopy(qv_primitive_state* s, qv_primitive_state* from, uint32_t mask) {
  if (mask & kPrimitiveBit) As(s)->primitive = As(from)->primitive;
  if (mask & kOutputBit) As(s)->output = As(from)->output;
  return QV_OK;
}

// Draws log "draw <first word of each vertex>"; the flag word carries a tag.
inline void Draw(qv_primitive_block*, const qv_screen_vertex* a, const qv_screen_vertex* b, const qv_screen_vertex* c) {
  // Null vertices are skipped, so a and b with first words 7 and 9 and a null c log "draw 7 9" and
  // store two vertices.
  std::string e = "draw";
  std::vector<qv_screen_vertex> p;
  for (const qv_screen_vertex* v : {a, b, c})
    if (v) {
      e += " " + std::to_string(v->w[0].i);
      p.push_back(*v);
    }
  gLog.events.push_back(e);
  gLog.drawn.push_back(p);
}
inline int RenderBegin(qv_primitive_state* s, qv_primitive_block** block, int* changed, int* ranges, int sort,
                       int32_t type) {
  // Colour is read at begin, so the event shows the state as it was then; an unset colour logs as
  // -1.
  const qv_token_value* colour = As(s)->primitive.Find(COLOUR_RGB);
  gLog.events.push_back("begin " + std::to_string(type) + " sort " + std::to_string(sort) + " colour " +
                        std::to_string(colour ? colour->v.i : -1));
  // Comes after the logging, so a refused begin still appears in events, while *block, *changed
  // and *ranges stay unwritten.
  if (gLog.begin_error) return gLog.begin_error;
  // Blending primitives are the ones a hybrid render sends to the order tables.
  const qv_token_value* blend = As(s)->primitive.Find(BLEND_B);
  // The block lives inside the state, so each begin on the same state overwrites the block handed
  // out before.
  qv_primitive_block& b = As(s)->block;
  b = {};
  b.draw = Draw;
  b.type = static_cast<uint32_t>(type);
  b.flags = (blend && blend->v.b ? uint32_t{QV_PBF_SORTED} : 0u) | gLog.extra_flags;
  *block = &b;
  *changed = 1;
  *ranges = 0;
  return QV_OK;
}
inline int RenderEnd(qv_primitive_state*, qv_primitive_block*) {
  gLog.events.push_back("end");
  return QV_OK;
}
inline int Ranges(qv_primitive_state*, float* offsets, float* scales, int count) {
  // Stops at 16, the size of the log's arrays; entries beyond that keep what the caller had in
  // them.
  for (int i = 0; i < count && i < 16; ++i) offsets[i] = gLog.offsets[i], scales[i] = gLog.scales[i];
  return QV_OK;
}

inline constexpr qv_object_dispatch kObjectTable =
    QvObjectDispatchMake(Free, Identifier, Type, IsType, Device, Space, Template);
// The entries are positional and must follow the member order of the dispatch struct.
inline constexpr qv_primitive_state_dispatch kStateTable{
    kObjectTable,  PartSet,           PartSetMany,  PartQuery,        PartQueryBuffer,
    PartQueryMany, PartQueryManySize, PartQueryAll, PartQueryAllSize, PartIndexQuery,
    StateDefault,  StateCopy,         RenderBegin,  RenderEnd,        Ranges};

// ---------------------------------------------------------------- buffers
inline int BufferUpdate(qv_buffer_stored* b, qv_pixelmap* pm, qv_token_value*) {
  // Counts refreshes only; BufferNew does not add to it. The pixelmap pointer is recorded without
  // reading the pixels.
  ++As(b)->updates;
  As(b)->pixelmap = pm;
  return QV_OK;
}
inline constexpr qv_buffer_stored_dispatch kBufferTable{kObjectTable, BufferUpdate};

// ---------------------------------------------------------------- library
inline int StateNew(qv_primitive_library* lib, qv_primitive_state** out) {
  // The new state is allocated under the device, not under the library that makes it.
  ++gLog.states;
  *out = reinterpret_cast<qv_primitive_state*>(
      New(As(lib)->head.device, "state", PRIMITIVE_STATE, &kStateTable.object, As(lib)->head.device));
  return QV_OK;
}
inline int BufferNew(qv_primitive_library* lib, qv_buffer_stored** out, int32_t use, qv_pixelmap* pm, qv_token_value*) {
  ++gLog.buffers;
  Obj* b = New(As(lib)->head.device, "buffer", BUFFER_STORED, &kBufferTable.object, As(lib)->head.device);
  b->use = use;
  b->pixelmap = pm;
  *out = reinterpret_cast<qv_buffer_stored*>(b);
  return QV_OK;
}
inline int Forward3(qv_primitive_library*, void*, void*, void*) { return QV_OK; }
inline int Forward2(qv_primitive_library*, void*, void*) { return QV_OK; }
inline int Flush(qv_primitive_library*, int) {
  ++gLog.flushes;
  return QV_OK;
}
// Tokens other than the two parts add no bit, so PRIMITIVE with BOUNDS gives just kPrimitiveBit.
inline int Mask(qv_primitive_library*, uint32_t* mask, const int32_t* tokens, int count) {
  *mask = 0;
  for (int i = 0; i < count; ++i) {
    if (tokens[i] == PRIMITIVE) *mask |= kPrimitiveBit;
    if (tokens[i] == OUTPUT) *mask |= kOutputBit;
  }
  return QV_OK;
}
inline constexpr qv_object_container_dispatch kContainerTable = QvContainerDispatchMake(kObjectTable, List);
inline constexpr qv_primitive_library_dispatch kLibraryTable{kContainerTable, StateNew, BufferNew, Forward3,
                                                             Flush,           Forward2, Mask};

// Driver begin: the device "FAKEPRIM" holding the library.
inline qv_device* Begin(const char*) {
  gLog = {};
  Obj* dev = New(nullptr, "FAKEPRIM", DEVICE, &kContainerTable.object, nullptr);
  // The device is its own device, which can only be filled in once it is allocated. This must
  // precede the library's creation, which passes the pointer on.
  dev->head.device = reinterpret_cast<qv_device*>(dev);
  dev->list = QvObjectListAllocate(dev);
  gTemplate = QvTVTemplateAllocate(dev, gEntries, static_cast<int>(std::size(gEntries)));
  Obj* lib = New(dev, "Default-Primitives-Float", PRIMITIVE_LIBRARY, &kLibraryTable.container.object, dev->head.device);
  auto* c = reinterpret_cast<qv_object_container*>(dev);
  // Needs the list allocated above, since the container reaches it through List.
  QvContainerDispatch(c)->addFront(c, reinterpret_cast<qv_object*>(lib));
  return dev->head.device;
}

// Returns the live part by reference, so a test sees later changes and can also write to it
// directly.
inline Pairs& PrimitiveOf(qv_primitive_state* s) { return As(s)->primitive; }
inline Obj* BufferOf(void* b) { return As(b); }

}  // namespace fake_primitives
