// Engine objects: the generic query operations every class shares, the
// generic container over an object list, and the OBJECT class free callback.
#include <cstring>

#include "engine/core/framework_local.h"
#include "engine/core/qv_object.h"

// Holds just the first link; the nodes it leads to are the leading members of ListEntry records.
struct qv_object_list {
  qv_simple_node* head;
};

namespace {

// node must stay the first member: Head and Next cast a node pointer straight to its entry. The
// entry only refers to the object, so freeing an entry leaves the object alive.
struct ListEntry {
  qv_simple_node node;
  qv_object* object;
};

// State of one token match: the wanted pairs, a copy the object's answers go
// into, and a reusable extra buffer for those answers.
struct MatchState {
  // The caller's own array, not a copy, so it must outlive the match.
  qv_token_value* original;
  qv_token_value* query;
  int32_t n;  // pairs including the terminator
  void* extra;
  size_t extra_size;
};

ListEntry* Head(qv_object_list* list) { return reinterpret_cast<ListEntry*>(list->head); }
ListEntry* Next(ListEntry* e) { return reinterpret_cast<ListEntry*>(e->node.next); }

const qv_object_container_dispatch* D(qv_object_container* c) { return QvContainerDispatch(c); }

// Type 0 accepts every type. The token comparison comes last because it queries the object, and a
// null state skips it.
bool Matches(qv_object_container* self, qv_object* h, int32_t type, const char* pattern, void* state) {
  if (type && h->dispatch->type(h) != type) return false;
  if (!QvNamePatternMatch(pattern, h->dispatch->identifier(h))) return false;
  return !state || D(self)->tokensMatch(self, h, state);
}

// Walks the list calling fn(object) for every match; fn answers false to stop.
template <typename Fn>
void EachMatch(qv_object_container* self, int32_t type, const char* pattern, qv_token_value* tv, Fn fn) {
  // A container without a list counts as empty: fn is never called and no match state is made.
  qv_object_list* list = D(self)->listQuery(self);
  if (!list) return;
  void* state = D(self)->tokensMatchBegin(self, type, tv);
  // Next(e) is read after fn returns, so fn must not remove the entry being visited.
  for (ListEntry* e = Head(list); e; e = Next(e))
    if (Matches(self, e->object, type, pattern, state) && !fn(e->object)) break;
  // Reached after an early stop too, so each state begun is also ended.
  D(self)->tokensMatchEnd(self, state);
}

}  // namespace

// Runs the object's own free operation when its block is released; a block with no dispatch table
// or no free slot is passed over.
void QvObjectFreeCallback(void* block, uint8_t, uint32_t) {
  auto* o = static_cast<qv_object*>(block);
  if (o->dispatch && o->dispatch->free) o->dispatch->free(o);
}

void _PRO() {}
void _EPI() {}

// ---------------------------------------------------------------- generic object operations

int _M_qv_object_query(qv_object* self, qv_value* value, int32_t t) {
  // Passes no buffer, unlike queryBuffer; both take the template from the object's own dispatch,
  // so one body serves every class.
  return QvTokenValueQuery(value, nullptr, 0, t, self, self->dispatch->templateQuery(self));
}

int _M_qv_object_queryBuffer(qv_object* self, qv_value* value, void* buffer, size_t size, int32_t t) {
  return QvTokenValueQuery(value, buffer, size, t, self, self->dispatch->templateQuery(self));
}

int _M_qv_object_queryMany(qv_object* self, qv_token_value* tv, void* extra, size_t extra_size, int32_t* pcount) {
  return QvTokenValueQueryMany(tv, extra, extra_size, pcount, self, self->dispatch->templateQuery(self));
}

int _M_qv_object_queryManySize(qv_object* self, size_t* pextra_size, qv_token_value* tv) {
  return QvTokenValueQueryManySize(pextra_size, tv, self, self->dispatch->templateQuery(self));
}

int _M_qv_object_queryAll(qv_object* self, qv_token_value* buffer, size_t buffer_size) {
  return QvTokenValueQueryAll(buffer, buffer_size, self, self->dispatch->templateQuery(self));
}

int _M_qv_object_queryAllSize(qv_object* self, size_t* psize) {
  return QvTokenValueQueryAllSize(psize, self, self->dispatch->templateQuery(self));
}

// ---------------------------------------------------------------- object lists

qv_object_list* QvObjectListAllocate(void* parent) {
  return static_cast<qv_object_list*>(QvResAllocate(parent, sizeof(qv_object_list), QV_MEMORY_OBJECT_LIST));
}

// ---------------------------------------------------------------- generic container operations

void* _M_qv_object_container_tokensMatchBegin(qv_object_container*, int32_t, qv_token_value* tv) {
  if (!tv) return nullptr;
  auto* m = static_cast<MatchState*>(QvResAllocate(QvFwAnchor(), sizeof(MatchState), QV_MEMORY_APPLICATION));
  if (!m) return nullptr;
  // The count includes the terminator, so the copies stay terminated: two pairs and a zero token
  // give n = 3, an empty list gives 1.
  int32_t n = 1;
  while (tv[n - 1].t) ++n;
  m->original = tv;
  m->n = n;
  // Allocated as a child of the state, as extra is later, so freeing the state releases both.
  m->query = static_cast<qv_token_value*>(QvResAllocate(m, n * sizeof(qv_token_value), QV_MEMORY_APPLICATION));
  if (!m->query) {
    QvResFree(m);
    return nullptr;
  }
  // The first tokensMatch call sizes its query from this array before refilling it, so the tokens
  // must already be there.
  memcpy(m->query, tv, n * sizeof(qv_token_value));
  return m;
}

int _M_qv_object_container_tokensMatch(qv_object_container*, qv_object* h, void* arg) {
  auto* m = static_cast<MatchState*>(arg);
  if (!m) return 1;
  size_t need = 0;
  h->dispatch->queryManySize(h, &need, m->query);
  // The buffer only grows: needs of 40, 16 and 64 bytes allocate 40, reuse it, then replace it
  // with 64. Old contents need not survive, since query is refilled below.
  if (need > m->extra_size) {
    if (m->extra) QvResFree(m->extra);
    m->extra = need ? QvResAllocate(m, static_cast<uint32_t>(need), QV_MEMORY_APPLICATION) : nullptr;
    // Size 0 after a failed allocation keeps queryMany from being promised room that is not there,
    // and lets the next object try again.
    m->extra_size = m->extra ? need : 0;
  }
  // Tokens the object does not answer keep the wanted value, so they compare equal.
  memcpy(m->query, m->original, m->n * sizeof(qv_token_value));
  int32_t answered = 0;
  h->dispatch->queryMany(h, m->query, m->extra, m->extra_size, &answered);
  // The comparison alone decides; neither the answered count nor queryMany's result is consulted.
  return QvTokenValueCompare(m->original, m->query);
}

void _M_qv_object_container_tokensMatchEnd(qv_object_container*, void* arg) {
  if (arg) QvResFree(arg);
}

// New entries go to the head, so walks run from newest to oldest. Duplicates are not checked: an
// object added twice is counted twice, and remove drops one entry per call.
int _M_qv_object_container_addFront(qv_object_container* self, qv_object* h) {
  qv_object_list* list = D(self)->listQuery(self);
  if (!list) return QV_ERR_FAILED;
  auto* e = static_cast<ListEntry*>(QvResAllocate(list, sizeof(ListEntry), QV_MEMORY_OBJECT_LIST_ENTRY));
  if (!e) return QV_ERR_NO_MEMORY;
  e->object = h;
  QvSimpleAddHead(&list->head, &e->node);
  return QV_OK;
}

// Takes the most recently added object; *h is null on failure.
int _M_qv_object_container_removeFront(qv_object_container* self, qv_object** h) {
  qv_object_list* list = D(self)->listQuery(self);
  *h = nullptr;
  if (!list || !list->head) return QV_ERR_FAILED;
  auto* e = reinterpret_cast<ListEntry*>(QvSimpleRemHead(&list->head));
  *h = e->object;
  // Only the entry goes; the object was read out first and passes to the caller.
  QvResFree(e);
  return QV_OK;
}

int _M_qv_object_container_remove(qv_object_container* self, qv_object* h) {
  qv_object_list* list = D(self)->listQuery(self);
  if (!list) return QV_ERR_FAILED;
  for (ListEntry* e = Head(list); e; e = Next(e)) {
    if (e->object != h) continue;
    // The entry is unlinked before it is freed, and the return right after means the loop never
    // follows a freed node.
    QvSimpleRemove(&e->node);
    QvResFree(e);
    return QV_OK;
  }
  return QV_ERR_FAILED;
}

int _M_qv_object_container_find(qv_object_container* self, qv_object** ph, int32_t type, const char* pattern,
                                qv_token_value* tv) {
  qv_object* found = nullptr;
  EachMatch(self, type, pattern, tv, [&](qv_object* o) {
    found = o;  // keep walking: the last match is the earliest added
    return true;
  });
  *ph = found;
  return found ? QV_OK : QV_ERR_FAILED;
}

// Stores matches newest first but counts them all: five matches with room for three fill three
// slots, set *pnum to 5 and answer QV_ERR_BUFFER_SMALL.
int _M_qv_object_container_findMany(qv_object_container* self, qv_object** objects, int max_objects, int32_t* pnum,
                                    int32_t type, const char* pattern, qv_token_value* tv) {
  int32_t n = 0;
  EachMatch(self, type, pattern, tv, [&](qv_object* o) {
    if (n < max_objects) objects[n] = o;
    ++n;
    return true;
  });
  *pnum = n;
  return n > max_objects ? QV_ERR_BUFFER_SMALL : QV_OK;
}

int _M_qv_object_container_count(qv_object_container* self, int32_t* pcount, int32_t type, const char* pattern,
                                 qv_token_value* tv) {
  int32_t n = 0;
  EachMatch(self, type, pattern, tv, [&](qv_object*) {
    ++n;
    return true;
  });
  *pcount = n;
  return QV_OK;
}

// Gathers the matches into an array before freeing any, because removing entries during the walk
// would break it.
int QvObjectContainerFree(qv_object_container* self, int32_t type, const char* pattern, qv_token_value* tv) {
  int32_t count = 0;
  if (int r = D(self)->count(self, &count, type, pattern, tv)) return r;
  if (!count) return QV_OK;
  auto* objects = static_cast<qv_object**>(QvMemAllocate(count * sizeof(qv_object*), QV_MEMORY_DRIVER));
  if (!objects) return QV_ERR_NO_MEMORY;
  int32_t n = 0;
  D(self)->findMany(self, objects, count, &n, type, pattern, tv);
  // findMany can report more matches than it stored, so count bounds the loop as well.
  for (int32_t i = 0; i < n && i < count; ++i) {
    // Removal comes before the free so that the list never refers to a freed object.
    D(self)->remove(self, objects[i]);
    objects[i]->dispatch->free(objects[i]);
  }
  QvMemFree(objects);
  return QV_OK;
}
