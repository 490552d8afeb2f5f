// Lists, simple lists, name patterns, registries and the scratchpad.
#include <cstring>

#include "engine/core/framework_local.h"
#include "engine/core/qv_object.h"

// ---------------------------------------------------------------- lists

void QvNewList(qv_list* list) {
  // The three fields serve as two overlapping end nodes: head and null form the one before the
  // first node, null and tail_pred the one after the last. They must therefore lie in this order
  // without gaps. Every listed node then has a neighbour on both sides, so insertion and removal
  // need no case for the ends.
  list->head = reinterpret_cast<qv_node*>(&list->null);
  list->null = nullptr;
  list->tail_pred = reinterpret_cast<qv_node*>(&list->head);
}

bool QvListEmpty(const qv_list* list) { return list->head->next == nullptr; }

void QvInsert(qv_list*, qv_node* after, qv_node* node) {
  node->next = after->next;
  node->prev = after;
  after->next->prev = node;
  after->next = node;
}

void QvAddHead(qv_list* list, qv_node* node) { QvInsert(list, reinterpret_cast<qv_node*>(&list->head), node); }

void QvAddTail(qv_list* list, qv_node* node) { QvInsert(list, list->tail_pred, node); }

// Works without knowing the list. The node's own links stay as they were, so it must not be
// removed twice.
void QvRemove(qv_node* node) {
  node->prev->next = node->next;
  node->next->prev = node->prev;
}

qv_node* QvRemHead(qv_list* list) {
  qv_node* n = list->head;
  if (!n->next) return nullptr;
  QvRemove(n);
  return n;
}

qv_node* QvRemTail(qv_list* list) {
  qv_node* n = list->tail_pred;
  if (!n->prev) return nullptr;
  QvRemove(n);
  return n;
}

void QvSimpleNewList(qv_simple_node** head) { *head = nullptr; }

void QvSimpleAddHead(qv_simple_node** head, qv_simple_node* node) {
  node->next = *head;
  if (node->next) node->next->link_back = &node->next;
  // link_back is the address of the pointer that leads to this node, be it the head or the
  // previous node's next, so QvSimpleRemove can unlink without being given the head.
  node->link_back = head;
  *head = node;
}

qv_simple_node* QvSimpleRemHead(qv_simple_node** head) {
  qv_simple_node* n = *head;
  return n ? QvSimpleRemove(n) : nullptr;
}

void QvSimpleInsert(qv_simple_node**, qv_simple_node* after, qv_simple_node* node) {
  QvSimpleAddHead(&after->next, node);
}

qv_simple_node* QvSimpleRemove(qv_simple_node* node) {
  if (node->link_back) {
    *node->link_back = node->next;
    if (node->next) node->next->link_back = node->link_back;
  }
  // Cleared links mark the node as unlisted, so a second removal changes nothing.
  node->next = nullptr;
  node->link_back = nullptr;
  return node;
}

// ---------------------------------------------------------------- name patterns

namespace {

// A slash ends a pattern just as the terminator does: "soft/x" matches "soft".
bool PatternEnd(char p) { return p == '\0' || p == '/'; }
char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

}  // namespace

// Greedy matching with one way back: on a mismatch the last '*' takes one
// more character. An earlier '*' never needs to take more, since the last one
// can take whatever it would have, so a match costs at most the product of the
// two lengths whatever the pattern (many stars included).
int QvNamePatternMatch(const char* pattern, const char* name) {
  if (!pattern) return 1;
  if (!name) return 0;
  const char* star = nullptr;       // the pattern just after the last '*' seen
  const char* star_name = nullptr;  // where that star's run ends so far
  while (*name) {
    if (*pattern == '*') {
      star = ++pattern;
      star_name = name;
    } else if (!PatternEnd(*pattern) && (*pattern == '?' || FoldCase(*pattern) == FoldCase(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      // For "a*c" and "abcbc" the star first takes "b" and c matches, but text is left over;
      // coming back here, the star takes "bc", then "bcb", and the last c matches.
      pattern = star;
      name = ++star_name;
    } else {
      return 0;
    }
  }
  while (*pattern == '*') ++pattern;
  return PatternEnd(*pattern);
}

const char* QvItemIdentifier(const void* item) {
  const char* id;
  // Items may be of different types; what they must share is an identifier pointer at the offset
  // it has in qv_object_head. The string itself is not copied.
  memcpy(&id, static_cast<const uint8_t*>(item) + offsetof(qv_object_head, identifier), sizeof id);
  return id;
}

// ---------------------------------------------------------------- registries

namespace {

struct RegistryEntry {
  qv_node node;
  void* item;
};

RegistryEntry* First(qv_registry* r) { return reinterpret_cast<RegistryEntry*>(r->list.head); }
RegistryEntry* Next(RegistryEntry* e) { return reinterpret_cast<RegistryEntry*>(e->node.next); }
bool Valid(RegistryEntry* e) { return e->node.next != nullptr; }

}  // namespace

// Leaves find_failed_hook alone, so that must be null or a valid function before QvRegistryFind is
// used. Entries already listed are dropped without being freed; QvRegistryClear is the call for a
// registry in use.
qv_registry* QvRegistryNew(qv_registry* registry) {
  QvNewList(&registry->list);
  registry->count = 0;
  return registry;
}

// Frees the entries but not the items. The node pointer can be freed as the entry because node is
// its first member.
qv_registry* QvRegistryClear(qv_registry* registry) {
  while (qv_node* n = QvRemHead(&registry->list)) QvResFree(n);
  registry->count = 0;
  return registry;
}

void* QvRegistryAdd(qv_registry* registry, void* item) {
  auto* e = static_cast<RegistryEntry*>(QvResAllocate(QvFwAnchor(), sizeof(RegistryEntry), QV_MEMORY_REGISTRY));
  if (!e) return nullptr;
  e->item = item;
  // Newest first: when two items match a pattern, QvRegistryFind returns the one added last.
  // Duplicates are not checked for, and QvRegistryRemove takes off one entry per call.
  QvAddHead(&registry->list, &e->node);
  registry->count++;
  return item;
}

int QvRegistryAddMany(qv_registry* registry, void** items, int n) {
  for (int i = 0; i < n; ++i) QvRegistryAdd(registry, items[i]);
  return n;
}

void* QvRegistryRemove(qv_registry* registry, void* item) {
  for (RegistryEntry* e = First(registry); Valid(e); e = Next(e)) {
    if (e->item == item) {
      QvRemove(&e->node);
      QvResFree(e);
      registry->count--;
      return item;
    }
  }
  return nullptr;
}

int QvRegistryRemoveMany(qv_registry* registry, void** items, int n) {
  int removed = 0;
  for (int i = 0; i < n; ++i)
    if (QvRegistryRemove(registry, items[i])) ++removed;
  return removed;
}

void* QvRegistryFind(qv_registry* registry, const char* pattern) {
  for (RegistryEntry* e = First(registry); Valid(e); e = Next(e))
    if (QvNamePatternMatch(pattern, QvItemIdentifier(e->item))) return e->item;
  // The hook gets the pattern when nothing matched, and its result becomes the answer;
  // QvRegistryFindMany and QvRegistryCount do not call it.
  return registry->find_failed_hook ? registry->find_failed_hook(pattern) : nullptr;
}

int QvRegistryFindMany(qv_registry* registry, const char* pattern, void** out, int max) {
  int n = 0;
  for (RegistryEntry* e = First(registry); Valid(e) && n < max; e = Next(e))
    if (QvNamePatternMatch(pattern, QvItemIdentifier(e->item))) out[n++] = e->item;
  return n;
}

int QvRegistryCount(qv_registry* registry, const char* pattern) {
  if (!pattern) return registry->count;
  int n = 0;
  for (RegistryEntry* e = First(registry); Valid(e); e = Next(e))
    if (QvNamePatternMatch(pattern, QvItemIdentifier(e->item))) ++n;
  return n;
}

int QvRegistryEnum(qv_registry* registry, const char* pattern, int (*callback)(void* item, void* arg), void* arg) {
  // A non-zero answer from the callback stops the walk and is returned. The callback must leave
  // the following entry in place, since next already points to it.
  for (RegistryEntry* e = First(registry); Valid(e);) {
    RegistryEntry* next = Next(e);  // the callback may remove the item
    if (QvNamePatternMatch(pattern, QvItemIdentifier(e->item)))
      if (int r = callback(e->item, arg)) return r;
    e = next;
  }
  return 0;
}

int QvRegistryNewStatic(qv_registry*, void*) { return 0; }
int QvRegistryAddStatic(qv_registry*, void*) { return 0; }
int QvRegistryRemoveStatic(qv_registry*, void*) { return 0; }

// ---------------------------------------------------------------- scratchpad

namespace {
char gScratchString[512] = "SCRATCH";
}

void* QvScratchAllocate(uint32_t size) {
  if (gQvFw.scratch_in_use) QvFailure("Scratchpad not available");
  gQvFw.scratch_requested = size;
  // The block grows but is not shrunk here: after 100 bytes a request for 50 reuses it, and one
  // for 200 replaces it without copying the contents. The null test covers a first request of size
  // 0, which does not exceed a capacity of 0.
  if (size > gQvFw.scratch_capacity || !gQvFw.scratch) {
    if (gQvFw.scratch) QvResFree(gQvFw.scratch);
    gQvFw.scratch = QvResAllocate(QvFwAnchor(), size, QV_MEMORY_SCRATCH);
    gQvFw.scratch_capacity = gQvFw.scratch ? size : 0;
  }
  gQvFw.scratch_in_use = 1;
  return gQvFw.scratch;
}

// Ends the use but keeps the block and its capacity for the next QvScratchAllocate; the pointer
// passed in is ignored.
void QvScratchFree(void*) { gQvFw.scratch_in_use = 0; }

void QvScratchFlush() {
  if (gQvFw.scratch_in_use) QvFailure("Scratchpad cannot be flushed while in use");
  if (gQvFw.scratch) QvResFree(gQvFw.scratch);
  gQvFw.scratch = nullptr;
  gQvFw.scratch_capacity = 0;
  gQvFw.scratch_in_use = 0;
}

uint32_t QvScratchInquire() { return gQvFw.scratch_capacity; }
char* QvScratchString() { return gScratchString; }
int QvScratchStringSize() { return static_cast<int>(sizeof gScratchString); }
