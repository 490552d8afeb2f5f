// Engine objects: records whose first member points at their class's
// dispatch table (thirteen object operations, ten more for containers, then
// the class's own), the generic operations classes share, and object lists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/qv_token.h"

struct qv_object;
struct qv_object_container;
struct qv_device;
struct qv_object_list;

// Operations return 0 or an engine error code unless said otherwise.
struct qv_object_dispatch {
  void* reserved[4];
  void (*free)(qv_object* self);                              // 0
  const char* (*identifier)(qv_object* self);                 // 1
  int32_t (*type)(qv_object* self);                           // 2 class token
  int (*isType)(qv_object* self, int32_t token);              // 3 1 when it answers to token
  qv_device* (*device)(qv_object* self);                      // 4 owning device
  int32_t (*space)(qv_object* self);                          // 5 bytes occupied
  qv_tv_template* (*templateQuery)(qv_object* self);          // 6
  int (*query)(qv_object* self, qv_value* value, int32_t t);  // 7
  int (*queryBuffer)(qv_object* self, qv_value* value, void* buffer, size_t size, int32_t t);              // 8
  int (*queryMany)(qv_object* self, qv_token_value* tv, void* extra, size_t extra_size, int32_t* pcount);  // 9
  int (*queryManySize)(qv_object* self, size_t* pextra_size, qv_token_value* tv);                          // 10
  int (*queryAll)(qv_object* self, qv_token_value* buffer, size_t buffer_size);                            // 11
  int (*queryAllSize)(qv_object* self, size_t* psize);                                                     // 12
};

struct qv_object_container_dispatch {
  qv_object_dispatch object;                                                               // 0-12
  qv_object_list* (*listQuery)(qv_object_container* self);                                 // 13
  void* (*tokensMatchBegin)(qv_object_container* self, int32_t type, qv_token_value* tv);  // 14
  int (*tokensMatch)(qv_object_container* self, qv_object* h, void* arg);                  // 15 1 or 0
  void (*tokensMatchEnd)(qv_object_container* self, void* arg);                            // 16
  int (*addFront)(qv_object_container* self, qv_object* h);                                // 17
  int (*removeFront)(qv_object_container* self, qv_object** h);                            // 18
  int (*remove)(qv_object_container* self, qv_object* h);                                  // 19
  int (*find)(qv_object_container* self, qv_object** ph, int32_t type, const char* pattern,
              qv_token_value* tv);  // 20
  int (*findMany)(qv_object_container* self, qv_object** objects, int max_objects, int32_t* pnum, int32_t type,
                  const char* pattern, qv_token_value* tv);  // 21
  int (*count)(qv_object_container* self, int32_t* pcount, int32_t type, const char* pattern,
               qv_token_value* tv);  // 22
};

// Driver images fill these tables, so their slots stay pointer-sized and in order.
static_assert(offsetof(qv_object_dispatch, free) == 4 * sizeof(void*));
static_assert(sizeof(qv_object_dispatch) == (4 + 13) * sizeof(void*));
static_assert(offsetof(qv_object_container_dispatch, count) == (4 + 22) * sizeof(void*));
static_assert(sizeof(qv_object_container_dispatch) == (4 + 23) * sizeof(void*));

struct qv_object {
  const qv_object_dispatch* dispatch;
};

// The words an object record begins with. The identifier is the word after
// the dispatch pointer: registries and the identifier queries read it there,
// so records that keep no device word (and records without operations, such
// as models and materials) still keep their name in that word.
struct qv_object_head {
  const qv_object_dispatch* dispatch;
  const char* identifier;
  qv_device* device;  // the owning device
};
static_assert(offsetof(qv_object_head, dispatch) == 0 && offsetof(qv_object_head, identifier) == sizeof(void*));

struct qv_object_container : qv_object {};
// Devices are containers of their facilities.
struct qv_device : qv_object_container {};

inline const qv_object_dispatch* QvObjectDispatch(const qv_object* o) { return o->dispatch; }
inline const qv_object_container_dispatch* QvContainerDispatch(const qv_object_container* c) {
  return reinterpret_cast<const qv_object_container_dispatch*>(c->dispatch);
}

// A dispatch table whose query slots (7 to 12) are the generic ones; the
// class supplies the rest. Every class table is made through this.
constexpr qv_object_dispatch QvObjectDispatchMake(void (*free)(qv_object*), const char* (*identifier)(qv_object*),
                                                  int32_t (*type)(qv_object*), int (*isType)(qv_object*, int32_t),
                                                  qv_device* (*device)(qv_object*), int32_t (*space)(qv_object*),
                                                  qv_tv_template* (*templateQuery)(qv_object*));
// A container table: the object slots as above, listQuery from the class and
// the generic container slots 14 to 22.
constexpr qv_object_container_dispatch QvContainerDispatchMake(qv_object_dispatch object,
                                                               qv_object_list* (*listQuery)(qv_object_container*));

// ---------------------------------------------------------------- generic operations
int _M_qv_object_query(qv_object* self, qv_value* value, int32_t t);
int _M_qv_object_queryBuffer(qv_object* self, qv_value* value, void* buffer, size_t size, int32_t t);
int _M_qv_object_queryMany(qv_object* self, qv_token_value* tv, void* extra, size_t extra_size, int32_t* pcount);
int _M_qv_object_queryManySize(qv_object* self, size_t* pextra_size, qv_token_value* tv);
int _M_qv_object_queryAll(qv_object* self, qv_token_value* buffer, size_t buffer_size);
int _M_qv_object_queryAllSize(qv_object* self, size_t* psize);

void* _M_qv_object_container_tokensMatchBegin(qv_object_container* self, int32_t type, qv_token_value* tv);
int _M_qv_object_container_tokensMatch(qv_object_container* self, qv_object* h, void* arg);
void _M_qv_object_container_tokensMatchEnd(qv_object_container* self, void* arg);
// 0; 4098 when the container has no list; 4099 when out of memory.
int _M_qv_object_container_addFront(qv_object_container* self, qv_object* h);
// 0 with the head object; 4098 with NULL when empty.
int _M_qv_object_container_removeFront(qv_object_container* self, qv_object** h);
// 0, or 4098 when h is not in the list.
int _M_qv_object_container_remove(qv_object_container* self, qv_object* h);
// 0 with the match nearest the tail (the earliest added), or 4098.
int _M_qv_object_container_find(qv_object_container* self, qv_object** ph, int32_t type, const char* pattern,
                                qv_token_value* tv);
// 0, or 4100 when more than max match; *pnum counts every match.
int _M_qv_object_container_findMany(qv_object_container* self, qv_object** objects, int max_objects, int32_t* pnum,
                                    int32_t type, const char* pattern, qv_token_value* tv);
int _M_qv_object_container_count(qv_object_container* self, int32_t* pcount, int32_t type, const char* pattern,
                                 qv_token_value* tv);

// An empty object list (resource of class OBJECT_LIST under parent).
qv_object_list* QvObjectListAllocate(void* parent);
// Removes every matching object from the container and frees it.
int QvObjectContainerFree(qv_object_container* self, int32_t type, const char* pattern, qv_token_value* tv);

// Empty entries driver images may call around their functions.
void _PRO();
void _EPI();

// ---------------------------------------------------------------- definitions

constexpr qv_object_dispatch QvObjectDispatchMake(void (*free)(qv_object*), const char* (*identifier)(qv_object*),
                                                  int32_t (*type)(qv_object*), int (*isType)(qv_object*, int32_t),
                                                  qv_device* (*device)(qv_object*), int32_t (*space)(qv_object*),
                                                  qv_tv_template* (*templateQuery)(qv_object*)) {
  return qv_object_dispatch{{},
                            free,
                            identifier,
                            type,
                            isType,
                            device,
                            space,
                            templateQuery,
                            _M_qv_object_query,
                            _M_qv_object_queryBuffer,
                            _M_qv_object_queryMany,
                            _M_qv_object_queryManySize,
                            _M_qv_object_queryAll,
                            _M_qv_object_queryAllSize};
}

constexpr qv_object_container_dispatch QvContainerDispatchMake(qv_object_dispatch object,
                                                               qv_object_list* (*listQuery)(qv_object_container*)) {
  return qv_object_container_dispatch{object,
                                      listQuery,
                                      _M_qv_object_container_tokensMatchBegin,
                                      _M_qv_object_container_tokensMatch,
                                      _M_qv_object_container_tokensMatchEnd,
                                      _M_qv_object_container_addFront,
                                      _M_qv_object_container_removeFront,
                                      _M_qv_object_container_remove,
                                      _M_qv_object_container_find,
                                      _M_qv_object_container_findMany,
                                      _M_qv_object_container_count};
}
