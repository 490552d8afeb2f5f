// The engine framework: begin and end, the three replaceable hooks, memory
// through the current allocator, and the tree of hierarchical resource blocks.
#include <cstdlib>
#include <cstring>

#include "engine/core/framework_local.h"
#include "engine/core/qv_config.h"
#include "engine/core/qv_core.h"
#include "engine/core/qv_device.h"
#include "engine/core/qv_image.h"
#include "engine/core/qv_token.h"
#include "engine/core/typed_registry.h"

// Runs the core on one shared record, gQvFw, and gives each resource block a hidden header that
// links it to a parent, so that freeing a block takes its whole subtree along. QvResAllocate gets
// zeroed memory from the current allocator, fills in the header and links it; the other resource
// calls step back from the user pointer to that header. The class table, indexed by class id,
// supplies alignment and free callback. QvFwEnd frees the anchor, with whatever still hangs below
// it, before it clears the record, because freeing needs both the class table and the allocator.
QvFwState gQvFw;

namespace {

// Resource block header. The magic is the last field so that the byte just
// before the (zero-padded) user part is its top byte 0xDE.
struct ResHeader {
  ResHeader* next;
  // Address of the pointer that leads here: the parent's children field or the previous sibling's
  // next. Null marks a block without a parent.
  ResHeader** link_back;
  ResHeader* children;
  // Counts header plus user part, without the alignment slack.
  uint8_t size[3];  // 4-byte units, least significant first
  uint8_t res_class;
  // The header's own address while the block is live; QvResCheck compares it.
  void* self;
  uint32_t reserved;  // keeps the header a multiple of 16 bytes, so an allocator's
                      // own alignment carries over to the user part
  uint32_t magic;
};
constexpr uint32_t kMagic = 0xDEADBEEFu;
constexpr uint32_t kHeaderSize = offsetof(ResHeader, magic) + sizeof(uint32_t);
static_assert(kHeaderSize % 16 == 0, "header must keep 16-byte alignment");

// Alignment of the user part for a class. Records here hold 8-byte pointers,
// so the 4-byte alignment that most classes ask for is widened to pointer size;
// byte-aligned classes (strings) keep theirs.
uintptr_t ClassAlignment(uint8_t id) {
  qv_resource_class* cls = gQvFw.class_table[id];
  int32_t a = cls ? cls->alignment : 0;
  // An unregistered class falls back to 4 and is then widened like the others.
  if (a <= 0) a = 4;
  if (a > 1 && a < static_cast<int32_t>(alignof(void*))) a = static_cast<int32_t>(alignof(void*));
  return static_cast<uintptr_t>(a);
}

uint32_t HeaderUnits(const ResHeader* h) {
  return static_cast<uint32_t>(h->size[0]) | static_cast<uint32_t>(h->size[1]) << 8 |
         static_cast<uint32_t>(h->size[2]) << 16;
}

// Steps back from the user pointer over the zero padding to the header.
ResHeader* HeaderOf(void* block) {
  // Works only while the padding is zero, which QvMemAllocate's clearing provides. The first
  // nonzero byte met is the magic's top byte, the last byte of the header.
  auto* p = static_cast<uint8_t*>(block) - 1;
  while (*p == 0) --p;
  return reinterpret_cast<ResHeader*>(p - (kHeaderSize - 1));
}

// Finds the user part again from a header (first aligned address after it).
void* UserOf(ResHeader* h) {
  // The result must equal the address QvResAllocate handed out, so a class's alignment must not
  // change while blocks of it are linked. With alignment 16, a start of 0x1038 gives 0x1040, and
  // 0x1030 stays as it is.
  auto start = reinterpret_cast<uintptr_t>(h) + kHeaderSize;
  uintptr_t a = ClassAlignment(h->res_class);
  return reinterpret_cast<void*>((start + a - 1) & ~(a - 1));
}

// Needs no parent and no walk: whatever pointed at the block is made to point at its successor. A
// detached block is left alone.
void Unlink(ResHeader* h) {
  if (!h->link_back) return;
  *h->link_back = h->next;
  if (h->next) h->next->link_back = h->link_back;
  h->next = nullptr;
  h->link_back = nullptr;
}

// Puts the block first among the children, so they run newest first. The block must be detached,
// since its old links are overwritten.
void LinkHead(ResHeader* parent, ResHeader* h) {
  h->next = parent->children;
  if (h->next) h->next->link_back = &h->next;
  parent->children = h;
  h->link_back = &parent->children;
}

void FreeHeader(ResHeader* h, void* user, bool callbacks) {
  // The class id doubles as a guard: a callback that frees its own block again ends here instead
  // of recursing.
  if (h->res_class == QV_MEMORY_FREEING) return;
  uint8_t id = h->res_class;
  h->res_class = QV_MEMORY_FREEING;
  qv_resource_class* cls = gQvFw.class_table[id];
  // The callback runs before the children go, so it can still use them. The size it gets includes
  // the header, unlike QvResSize.
  if (callbacks && cls && cls->free_cb) cls->free_cb(user, id, HeaderUnits(h) * 4);
  // The list head is read afresh on each pass, so a child's callback may free its siblings.
  while (ResHeader* child = h->children) {
    // Must come before the recursive call, which overwrites the class that UserOf takes the
    // alignment from.
    void* up = UserOf(child);
    Unlink(child);
    FreeHeader(child, up, true);
  }
  Unlink(h);
  // With magic and self both changed, the header no longer passes QvResCheck.
  h->magic = 1;
  h->self = nullptr;
  QvMemFree(h);
}

// --- default hooks

void* StdlibAllocate(uint32_t size, int mem_class) {
  // malloc may return null for zero bytes, which would look like a failure, so one byte is
  // requested.
  void* p = malloc(size ? size : 1);
  if (!p) QvFailure("QvStdlibAllocate: failed with size=%d, type=%d", static_cast<int>(size), mem_class & 0xff);
  return p;
}
void StdlibFree(void* block) { free(block); }
uint32_t StdlibInquire(int) { return 0; }
int32_t StdlibAlign(int) { return 4; }

// --- engine class table (registered in this order at begin)

qv_resource_class gEngineClasses[] = {
    {0, "REGISTRY", QV_MEMORY_REGISTRY, nullptr, 4},
    {0, "ANCHOR", QV_MEMORY_ANCHOR, nullptr, 4},
    {0, "RESOURCE_CLASS", QV_MEMORY_RESOURCE_CLASS, nullptr, 4},
    {0, "SCRATCH,", QV_MEMORY_SCRATCH, nullptr, 16},
    {0, "STRING", QV_MEMORY_STRING, nullptr, 1},
    {0, "FILE", QV_MEMORY_FILE, QvFileFreeCallback, 4},
    {0, "POOL", QV_MEMORY_POOL, nullptr, 16},
    {0, "EXCEPTION_HANDLER", QV_MEMORY_EXCEPTION_HANDLER, nullptr, 4},
    {0, "TOKEN", QV_MEMORY_TOKEN, nullptr, 4},
    {0, "TOKEN_MAP", QV_MEMORY_TOKEN_MAP, nullptr, 8},
    {0, "DATAFILE", QV_MEMORY_DATAFILE, nullptr, 4},
    {0, "LEXER", QV_MEMORY_LEXER, nullptr, 4},
    {0, "OBJECT_LIST", QV_MEMORY_OBJECT_LIST, nullptr, 4},
    {0, "OBJECT_LIST_ENTRY", QV_MEMORY_OBJECT_LIST_ENTRY, nullptr, 4},
    {0, "APPLICATION", QV_MEMORY_APPLICATION, nullptr, 4},
    {0, "IMAGE", QV_MEMORY_IMAGE, QvImageFreeCallback, 4},
    {0, "IMAGE_ARENA", QV_MEMORY_IMAGE_ARENA, nullptr, 4},
    {0, "IMAGE_SECTIONS", QV_MEMORY_IMAGE_SECTIONS, nullptr, 4},
    {0, "IMAGE_NAMES", QV_MEMORY_IMAGE_NAMES, nullptr, 4},
    {0, "OBJECT", QV_MEMORY_OBJECT, QvObjectFreeCallback, 16},
    {0, "OBJECT_DATA", QV_MEMORY_OBJECT_DATA, nullptr, 16},
    {0, "DRIVER", QV_MEMORY_DRIVER, nullptr, 4},
    {0, "FMT_RESULTS", QV_MEMORY_FMT_RESULTS, nullptr, 4},
    {0, "TOKEN_VALUE", QV_MEMORY_TOKEN_VALUE, nullptr, 4},
    {0, "TOKEN_TEMPLATE", QV_MEMORY_TOKEN_TEMPLATE, nullptr, 4},
};

}  // namespace

const qv_allocator QvStdlibAllocator{"malloc", StdlibAllocate, StdlibFree, StdlibInquire, StdlibAlign};

// ---------------------------------------------------------------- framework begin and end

bool QvFwActive() { return gQvFw.active != 0; }

namespace {
// Kept outside gQvFw so that the reset in QvFwEnd does not clear it.
uint32_t gFw_begin_count = 0;
}  // namespace

uint32_t QvFwBeginCount() { return gFw_begin_count; }

int QvFwBegin() {
  if (gQvFw.active) return QV_ERR_ALREADY_BEGUN;
  // Hooks installed before begin are kept; only empty slots get the defaults.
  if (!gQvFw.diag) gQvFw.diag = &QvStdioDiagHandler;
  if (!gQvFw.fs) gQvFw.fs = &QvStdioFilesystem;
  if (!gQvFw.allocator) gQvFw.allocator = &QvStdlibAllocator;
  gQvFw.open_mode = 0;
  QvRegistryNew(&gQvFw.classes);
  // The anchor is allocated before the classes are registered, so these two slots are filled by
  // hand. The indexes rely on REGISTRY and ANCHOR staying first in gEngineClasses.
  gQvFw.class_table[QV_MEMORY_REGISTRY] = &gEngineClasses[0];
  gQvFw.class_table[QV_MEMORY_ANCHOR] = &gEngineClasses[1];
  gQvFw.anchor = QvResAllocate(nullptr, 0, QV_MEMORY_ANCHOR);
  for (qv_resource_class& cls : gEngineClasses) QvResClassAdd(&cls);
  QvNewList(&gQvFw.images);
  // Allocation clears the memory, so all 16 entries start out empty. The table is a child of the
  // anchor and is freed with it.
  gQvFw.device_table = static_cast<QvDevEntry*>(QvResAllocate(gQvFw.anchor, 16 * sizeof(QvDevEntry), QV_MEMORY_DRIVER));
  gQvFw.device_capacity = 16;
  // Set before the steps below, which therefore run with QvFwActive() true.
  gQvFw.active = 1;
  ++gFw_begin_count;
  QvTokenStaticLoad();
  SystemConfigBegin();
  gQvFw.driver_list_loaded = 0;
  QvImageCoreAdd();
  return QV_OK;
}

int QvFwEnd() {
  if (!gQvFw.active) return QV_ERR_NOT_BEGUN;
  QvImageCoreRemove();
  QvResFree(gQvFw.anchor);
  // Drops the three hooks too, so a custom one has to be set again before the next begin.
  gQvFw = QvFwState{};
  return QV_OK;
}

// Null selects the default. The return value may itself be null if nothing was set yet; passing it
// back then selects the default again.
const qv_diaghandler* QvDiagHandlerSet(const qv_diaghandler* handler) {
  const qv_diaghandler* old = gQvFw.diag;
  gQvFw.diag = handler ? handler : &QvStdioDiagHandler;
  return old;
}
const qv_filesystem* QvFilesystemSet(const qv_filesystem* fs) {
  const qv_filesystem* old = gQvFw.fs;
  gQvFw.fs = fs ? fs : &QvStdioFilesystem;
  return old;
}
// QvMemFree uses whichever allocator is current at the time of the free, so a block must not
// outlive a switch to an allocator that cannot release it.
const qv_allocator* QvAllocatorSet(const qv_allocator* allocator) {
  const qv_allocator* old = gQvFw.allocator;
  gQvFw.allocator = allocator ? allocator : &QvStdlibAllocator;
  return old;
}
const qv_diaghandler* QvDiagHandler() { return gQvFw.diag ? gQvFw.diag : &QvStdioDiagHandler; }
const qv_filesystem* QvFilesystem() { return gQvFw.fs ? gQvFw.fs : &QvStdioFilesystem; }
const qv_allocator* QvAllocator() { return gQvFw.allocator ? gQvFw.allocator : &QvStdlibAllocator; }

void* QvFwAnchor() { return gQvFw.anchor; }
qv_registry* QvFwClassRegistry() { return &gQvFw.classes; }
int* QvFwOpenModeSlot() { return &gQvFw.open_mode; }

// ---------------------------------------------------------------- memory

void* QvMemAllocate(uint32_t size, uint8_t mem_class) {
  void* p = QvAllocator()->allocate(size, mem_class);
  // The resource layer depends on this clearing: it yields the zero padding HeaderOf walks over
  // and the null links of a block without a parent.
  if (p) memset(p, 0, size);
  return p;
}

void* QvMemCalloc(uint32_t count, uint32_t size, uint8_t mem_class) {
  // The 64-bit product exposes overflow: 65536 x 65536 would wrap to 0 in 32 bits, but here
  // exceeds the limit and is refused.
  uint64_t total = static_cast<uint64_t>(count) * size;
  if (total > UINT32_MAX) {
    QvFailure("QvMemCalloc: %u x %u bytes is too large", count, size);
    return nullptr;
  }
  return QvMemAllocate(static_cast<uint32_t>(total), mem_class);
}

// The copy is a plain block without a header, so it is released with QvMemFree, not QvResFree.
char* QvMemStrDup(const char* string) {
  size_t n = strlen(string) + 1;
  auto* p = static_cast<char*>(QvMemAllocate(static_cast<uint32_t>(n), QV_MEMORY_STRING));
  if (p) memcpy(p, string, n);
  return p;
}

void QvMemFree(void* block) {
  if (block) QvAllocator()->free(block);
}

uint32_t QvMemInquire(uint8_t mem_class) {
  const qv_allocator* a = QvAllocator();
  return a->inquire ? a->inquire(mem_class) : 0;
}

int32_t QvMemAlign(uint8_t mem_class) {
  const qv_allocator* a = QvAllocator();
  return a->align ? a->align(mem_class) : 0;
}

// ---------------------------------------------------------------- resources

uint32_t QvResHeaderSize() { return kHeaderSize; }

// With a null parent the block is the root of its own tree. Sizes round up to 4 bytes: with a
// 48-byte header, a request for 5 gives n = 56, stored as 14 units.
void* QvResAllocate(void* parent, uint32_t size, uint8_t mem_class) {
  auto a = static_cast<uint32_t>(ClassAlignment(mem_class));
  int32_t g = QvMemAlign(mem_class);
  uint64_t n = (static_cast<uint64_t>(kHeaderSize) + size + 3) & ~static_cast<uint64_t>(3);
  if (n / 4 > kQvResMaxUnits) {
    QvFailure("QvResAllocate: block of %u bytes (class %d) does not fit the size field", size, mem_class);
    return nullptr;
  }
  // An allocator that already guarantees g-byte alignment is asked for less slack.
  uint32_t extra = (a - 1) & ~(static_cast<uint32_t>(g) - 1);
  // For a = 16 and g = 4, extra is 15 & ~3 = 12: a start on a 4-byte boundary is at most 12 bytes
  // short of a 16-byte one.
  auto* h = static_cast<ResHeader*>(QvMemAllocate(static_cast<uint32_t>(n) + extra, mem_class));
  if (!h) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(h) + kHeaderSize;
  uintptr_t user = (start + a - 1) & ~static_cast<uintptr_t>(a - 1);
  // Padding beyond the slack means the allocator returned less alignment than it promised, and the
  // user part would run past the end of the block.
  if (user - start > extra) {
    QvFailure("Memory allocator broke alignment");
    QvMemFree(h);
    return nullptr;
  }
  h->res_class = mem_class;
  uint32_t units = static_cast<uint32_t>(n / 4);
  h->size[0] = static_cast<uint8_t>(units);
  h->size[1] = static_cast<uint8_t>(units >> 8);
  h->size[2] = static_cast<uint8_t>(units >> 16);
  h->children = nullptr;
  h->magic = kMagic;
  h->self = h;
  if (parent) LinkHead(HeaderOf(parent), h);
  return reinterpret_cast<void*>(user);
}

void QvResFree(void* block) {
  if (block) FreeHeader(HeaderOf(block), block, true);
}

// Skips the callback of this block only; those of its descendants still run.
void QvResFreeNoCallback(void* block) {
  if (block) FreeHeader(HeaderOf(block), block, false);
}

// Moves the block with its subtree. The new parent must not be the block itself or lie below it,
// or the tree would become a loop.
void* QvResAdd(void* parent, void* block) {
  ResHeader* h = HeaderOf(block);
  Unlink(h);
  LinkHead(HeaderOf(parent), h);
  return block;
}

// Afterwards the block is no longer freed with its former parent; the caller has to free it or add
// it elsewhere.
void* QvResRemove(void* block) {
  Unlink(HeaderOf(block));
  return block;
}

// During a block's own free callback this gives QV_MEMORY_FREEING, which is why the callback
// receives the class as an argument.
uint8_t QvResClass(void* block) { return HeaderOf(block)->res_class; }

// Reports the rounded size: 8 for a block requested with 5 bytes.
uint32_t QvResSize(void* block) { return HeaderUnits(HeaderOf(block)) * 4 - kHeaderSize; }

uint32_t QvResSizeTotal(void* block) {
  ResHeader* h = HeaderOf(block);
  uint32_t total = HeaderUnits(h) * 4 - kHeaderSize;
  for (ResHeader* c = h->children; c; c = c->next) total += QvResSizeTotal(UserOf(c));
  return total;
}

// Looks at direct children only; a grandchild gives 0.
int QvResIsChild(void* parent, void* child) {
  ResHeader* p = HeaderOf(parent);
  ResHeader* c = HeaderOf(child);
  for (ResHeader* k = p->children; k; k = k->next)
    if (k == c) return 1;
  return 0;
}

// Stops at the first nonzero callback result and returns it. The callback may free the child it is
// given, but not the next sibling, which is already held.
int QvResChildEnum(void* block, int (*callback)(void* child, void* arg), void* arg) {
  ResHeader* h = HeaderOf(block);
  for (ResHeader* c = h->children; c;) {
    ResHeader* next = c->next;  // the callback may free the child
    if (int r = callback(UserOf(c), arg)) return r;
    c = next;
  }
  return 0;
}

int QvResCheck(void* block) {
  // A stale block's magic no longer ends in 0xDE, so the step back may land
  // off the header's true start: read the fields bytewise.
  auto* h = reinterpret_cast<uint8_t*>(HeaderOf(block));
  void* self;
  uint32_t magic;
  memcpy(&self, h + offsetof(ResHeader, self), sizeof self);
  memcpy(&magic, h + offsetof(ResHeader, magic), sizeof magic);
  return self == h && magic == kMagic ? 1 : 0;
}

char* QvResStrDup(void* parent, const char* string) {
  size_t n = strlen(string) + 1;
  // Checked before the length is narrowed to 32 bits.
  if (n > UINT32_MAX / 2) return nullptr;
  auto* p = static_cast<char*>(QvResAllocate(parent, static_cast<uint32_t>(n), QV_MEMORY_STRING));
  if (p) memcpy(p, string, n);
  return p;
}

void QvResDump() {}

const char* QvResClassIdentifier(uint8_t mem_class) {
  qv_resource_class* cls = gQvFw.class_table[mem_class];
  return cls && cls->identifier ? cls->identifier : "<NULL>";
}

// ---------------------------------------------------------------- resource classes

qv_resource_class* QvResClassAdd(qv_resource_class* record) {
  if (!record || !QvRegistryAdd(&gQvFw.classes, record)) return nullptr;
  // A later record with the same id takes over the slot. The table keeps the pointer, so the
  // record must stay alive while registered.
  gQvFw.class_table[record->res_class & 0xff] = record;
  return record;
}

qv_resource_class* QvResClassRemove(qv_resource_class* record) {
  if (!record || !QvRegistryRemove(&gQvFw.classes, record)) return nullptr;
  // The slot is cleared only if it still holds this record, so removing an older one leaves its
  // replacement in force.
  if (gQvFw.class_table[record->res_class & 0xff] == record) gQvFw.class_table[record->res_class & 0xff] = nullptr;
  return record;
}

qv_resource_class* QvResClassFind(const char* pattern) {
  return static_cast<qv_resource_class*>(QvRegistryFind(&gQvFw.classes, pattern));
}

qv_find_hook QvResClassFindHook(qv_find_hook hook) {
  qv_find_hook old = gQvFw.classes.find_failed_hook;
  gQvFw.classes.find_failed_hook = hook;
  return old;
}

// Returns n even if some records were refused, whereas QvResClassRemoveMany counts the successes.
int QvResClassAddMany(qv_resource_class** records, int n) {
  for (int i = 0; i < n; ++i) QvResClassAdd(records[i]);
  return n;
}

int QvResClassRemoveMany(qv_resource_class** records, int n) {
  int removed = 0;
  for (int i = 0; i < n; ++i)
    if (QvResClassRemove(records[i])) ++removed;
  return removed;
}

int QvResClassFindMany(const char* pattern, qv_resource_class** out, int max) {
  return QvRegistryFindMany(&gQvFw.classes, pattern, reinterpret_cast<void**>(out), max);
}

int QvResClassCount(const char* pattern) { return QvRegistryCount(&gQvFw.classes, pattern); }

int QvResClassEnum(const char* pattern, int (*callback)(qv_resource_class* cls, void* arg), void* arg) {
  return QvRegistryEnumAs(&gQvFw.classes, pattern, callback, arg);
}

// ---------------------------------------------------------------- block utilities

void QvBlockFill(void* destination, uint32_t value, uint32_t count) {
  // count is in 32-bit words, not bytes; memcpy lets the destination be unaligned.
  auto* d = static_cast<uint8_t*>(destination);
  for (uint32_t i = 0; i < count; ++i) memcpy(d + i * 4u, &value, 4);
}

void QvBlockCopy(void* destination, const void* source, uint32_t count) {
  // memmove, so the two ranges may overlap.
  memmove(destination, source, static_cast<size_t>(count) * 4u);
}

uint32_t QvSwap32(uint32_t v) { return __builtin_bswap32(v); }
uint16_t QvSwap16(uint16_t v) { return __builtin_bswap16(v); }

// Swaps through an integer copy, since the bytes have to be reversed as bits and not converted as
// a number.
float QvSwapFloat(float value) {
  uint32_t bits;
  memcpy(&bits, &value, 4);
  bits = __builtin_bswap32(bits);
  memcpy(&value, &bits, 4);
  return value;
}

void* QvSwapBlock(void* block, uint32_t count, uint32_t size) {
  auto* p = static_cast<uint8_t*>(block);
  // For size 0, size - 1 would wrap to a huge index; for size 1 there is nothing to swap. With
  // size 3, bytes 1 2 3 become 3 2 1.
  if (size > 1) {
    for (uint32_t e = 0; e < count; ++e, p += size)
      for (uint32_t i = 0, j = size - 1; i < j; ++i, --j) {
        uint8_t t = p[i];
        p[i] = p[j];
        p[j] = t;
      }
  }
  return block;
}

void QvQsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*)) {
  if (base && count > 1) qsort(base, count, size, compare);
}
