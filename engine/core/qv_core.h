// The engine's core: framework begin and end, the replaceable allocator, file
// system and diagnostic handler, memory classes and hierarchical resource
// blocks, diagnostics, files, formatted text, lists, registries, name
// patterns and the scratchpad. Every other engine module stands on this.
#pragma once

#include <csetjmp>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- error codes
enum : int {
  QV_OK = 0,
  QV_ERR_TOKEN_UNKNOWN = 4097,  // token not held by a query template
  QV_ERR_FAILED = 4098,         // general failure
  QV_ERR_NO_MEMORY = 4099,
  QV_ERR_BUFFER_SMALL = 4100,
  QV_ERR_STACK_EMPTY = 4101,  // renderer state stack empty
  QV_ERR_NOT_BEGUN = 4102,
  QV_ERR_ALREADY_BEGUN = 4103,
  QV_ERR_UNSUPPORTED = 4104,
};

// ---------------------------------------------------------------- memory classes
enum : uint8_t {
  QV_MEMORY_SCRATCH = 1,
  QV_MEMORY_STRING = 17,
  QV_MEMORY_REGISTRY = 18,
  QV_MEMORY_RESOURCE_CLASS = 20,
  QV_MEMORY_FILE = 21,
  QV_MEMORY_ANCHOR = 22,
  QV_MEMORY_POOL = 23,
  QV_MEMORY_DATAFILE = 25,
  QV_MEMORY_IMAGE = 26,
  QV_MEMORY_IMAGE_ARENA = 27,
  QV_MEMORY_IMAGE_SECTIONS = 28,
  QV_MEMORY_IMAGE_NAMES = 29,
  QV_MEMORY_EXCEPTION_HANDLER = 30,
  QV_MEMORY_TOKEN = 32,
  QV_MEMORY_TOKEN_MAP = 33,
  QV_MEMORY_OBJECT = 34,
  QV_MEMORY_OBJECT_DATA = 35,
  QV_MEMORY_DRIVER = 36,
  QV_MEMORY_LEXER = 37,
  QV_MEMORY_OBJECT_LIST = 38,
  QV_MEMORY_OBJECT_LIST_ENTRY = 39,
  QV_MEMORY_FMT_RESULTS = 41,
  QV_MEMORY_TOKEN_VALUE = 44,
  QV_MEMORY_TOKEN_TEMPLATE = 45,
  QV_MEMORY_FREEING = 127,  // marks a block whose freeing is in progress; never a class
  QV_MEMORY_APPLICATION = 128,
};

// ---------------------------------------------------------------- hook records
struct qv_allocator {
  const char* identifier;
  void* (*allocate)(uint32_t size, int mem_class);
  void (*free)(void* block);
  uint32_t (*inquire)(int mem_class);
  int32_t (*align)(int mem_class);  // may be NULL: alignment 0
};

struct qv_diaghandler {
  const char* identifier;
  int (*warning)(const char* message);
  int (*failure)(const char* message);
};

// Identification callback: looks at the first bytes of a file and answers the
// open mode (0 binary, 1 text, 2 refused).
using qv_identify_cbfn = int (*)(const uint8_t* bytes, int count);

struct qv_filesystem {
  const char* identifier;
  uint32_t (*attributes)();
  void* (*open_read)(const char* name, int id_bytes, qv_identify_cbfn identify, int* mode);
  void* (*open_write)(const char* name, int mode);
  void (*close)(void* handle);
  int (*eof)(void* handle);
  int (*getchr)(void* handle);
  void (*putchr)(int byte, void* handle);
  size_t (*read)(void* buffer, size_t size, size_t count, void* handle);
  size_t (*write)(const void* buffer, size_t size, size_t count, void* handle);
  int (*getline)(char* buffer, int size, void* handle);
  void (*putline)(const char* string, void* handle);
  void (*advance)(long count, void* handle);
};

enum : int { QV_FILE_MODE_BINARY = 0, QV_FILE_MODE_TEXT = 1, QV_FILE_MODE_REFUSED = 2 };

using qv_res_free_cbfn = void (*)(void* block, uint8_t mem_class, uint32_t size);

struct qv_resource_class {
  uint32_t reserved;
  const char* identifier;
  uint32_t res_class;
  qv_res_free_cbfn free_cb;
  int32_t alignment;  // 0 or less means 4
};

// The host's hooks around engine begin and end (the game registers its
// compiled-in renderer from the begin hook).
struct qv_app_hooks {
  void (*begin)();
  void (*end)();
};

// ---------------------------------------------------------------- lists
struct qv_node {
  qv_node* next;
  qv_node* prev;
};
struct qv_list {
  qv_node* head;
  qv_node* null;
  qv_node* tail_pred;
};
struct qv_simple_node {
  qv_simple_node* next;
  qv_simple_node** link_back;
};

// Registry items are records that keep their identifier string where an
// object head does (qv_object_head), in their second pointer-sized field.
struct qv_registry {
  qv_list list;
  int32_t count;
  void* (*find_failed_hook)(const char* pattern);
};

// ---------------------------------------------------------------- engine files
struct qv_file;

// ---------------------------------------------------------------- begin and end
int QvBegin();    // 0, or 4103 when already begun
int QvEnd();      // 0, or 4102 when not begun
int QvFwBegin();  // 0, or 4103 when already active
int QvFwEnd();    // 0, or 4102 when not active
bool QvFwActive();
// How many times the framework has begun: a cache of engine blocks kept
// outside the engine compares it to know its blocks went with an end.
uint32_t QvFwBeginCount();
qv_app_hooks QvAppHooksSet(const qv_app_hooks* hooks);  // returns the previous hooks

const qv_diaghandler* QvDiagHandlerSet(const qv_diaghandler* handler);  // NULL: default
const qv_filesystem* QvFilesystemSet(const qv_filesystem* fs);          // NULL: default
const qv_allocator* QvAllocatorSet(const qv_allocator* allocator);      // NULL: default
const qv_diaghandler* QvDiagHandler();
const qv_filesystem* QvFilesystem();
const qv_allocator* QvAllocator();
extern const qv_diaghandler QvStdioDiagHandler;
extern const qv_filesystem QvStdioFilesystem;
extern const qv_allocator QvStdlibAllocator;

// The framework's anchor block: root of every block the engine keeps.
void* QvFwAnchor();
// The framework's resource-class registry and the default datafile open mode.
qv_registry* QvFwClassRegistry();
int* QvFwOpenModeSlot();

// ---------------------------------------------------------------- memory
void* QvMemAllocate(uint32_t size, uint8_t mem_class);
void* QvMemCalloc(uint32_t count, uint32_t size, uint8_t mem_class);
char* QvMemStrDup(const char* string);
void QvMemFree(void* block);
uint32_t QvMemInquire(uint8_t mem_class);
int32_t QvMemAlign(uint8_t mem_class);

// ---------------------------------------------------------------- resources
// Largest user size a block may have: its size field counts 4-byte units in 24 bits.
constexpr uint32_t kQvResMaxUnits = (1u << 24) - 1;
void* QvResAllocate(void* parent, uint32_t size, uint8_t mem_class);  // NULL when too large or out of memory
void QvResFree(void* block);
void QvResFreeNoCallback(void* block);
void* QvResAdd(void* parent, void* block);
void* QvResRemove(void* block);
uint8_t QvResClass(void* block);
uint32_t QvResSize(void* block);
uint32_t QvResSizeTotal(void* block);
int QvResIsChild(void* parent, void* child);
int QvResChildEnum(void* block, int (*callback)(void* child, void* arg), void* arg);
int QvResCheck(void* block);
char* QvResStrDup(void* parent, const char* string);
void QvResDump();
const char* QvResClassIdentifier(uint8_t mem_class);
uint32_t QvResHeaderSize();

qv_resource_class* QvResClassAdd(qv_resource_class* record);
qv_resource_class* QvResClassRemove(qv_resource_class* record);
qv_resource_class* QvResClassFind(const char* pattern);
using qv_find_hook = void* (*)(const char* pattern);
qv_find_hook QvResClassFindHook(qv_find_hook hook);
int QvResClassAddMany(qv_resource_class** records, int n);
int QvResClassRemoveMany(qv_resource_class** records, int n);
int QvResClassFindMany(const char* pattern, qv_resource_class** out, int max);
int QvResClassCount(const char* pattern);
int QvResClassEnum(const char* pattern, int (*callback)(qv_resource_class* cls, void* arg), void* arg);

// ---------------------------------------------------------------- block utilities
void QvBlockFill(void* destination, uint32_t value, uint32_t count);
void QvBlockCopy(void* destination, const void* source, uint32_t count);
uint32_t QvSwap32(uint32_t value);
uint16_t QvSwap16(uint16_t value);
float QvSwapFloat(float value);
void* QvSwapBlock(void* block, uint32_t count, uint32_t size);
void QvQsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*));

// ---------------------------------------------------------------- diagnostics
int QvFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));
int QvWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
int QvFatal(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
int _QvAssert(const char* expression, const char* file, int line);
int _QvUAssert(const char* expression, const char* file, int line);
[[noreturn]] void QvAbort();
int QvLastErrorGet();
int QvLastErrorValueGet();
void QvLastErrorSet(int code, int value);

// Exception frames for driver images: a link and a saved context. A throw
// returns to its frame with longjmp, which runs no destructors: no C++ frame
// with objects to destroy may lie between a frame's setjmp and its throw.
struct qv_exception_frame {
  qv_exception_frame* previous;
  jmp_buf context;
};
qv_exception_frame* _QvExceptionBegin();
void _QvExceptionEnd();
void _QvExceptionThrow(int type, int value);
int _QvExceptionValueFetch(int type, int* out);
qv_exception_frame* _QvExceptionResource();
// Size of the shared message buffer; longer messages are cut to fit.
constexpr size_t kQvDiagMessageSize = 1024;

// ---------------------------------------------------------------- files
uint32_t QvFileAttributes();
qv_file* QvFileOpenRead(const char* name, int id_bytes, qv_identify_cbfn identify, int* mode);
qv_file* QvFileOpenWrite(const char* name, int mode);
void QvFileClose(qv_file* file);
int QvFileEof(qv_file* file);
int QvFileGetChar(qv_file* file);
void QvFilePutChar(int byte, qv_file* file);
size_t QvFileRead(void* buffer, size_t size, size_t count, qv_file* file);
size_t QvFileWrite(const void* buffer, size_t size, size_t count, qv_file* file);
int QvFileGetLine(char* buffer, int size, qv_file* file);
void QvFilePutLine(const char* string, qv_file* file);
void QvFileAdvance(long count, qv_file* file);
int QvFilePrintf(qv_file* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
const char* QvFileName(qv_file* file);
// The open mode: for reading, the one the open reported, or 0 when the
// caller passed no mode pointer.
int QvFileMode(qv_file* file);
int QvFileWriting(qv_file* file);

// ---------------------------------------------------------------- formatted text
int QvSprintf(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
int QvVSprintf(char* buffer, const char* format, va_list args);
int QvSprintfN(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int QvVSprintfN(char* buffer, size_t size, const char* format, va_list args);
int QvLogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int QvSScanf(const char* string, const char* format, ...);
int QvVSScanf(const char* string, const char* format, va_list args);

// ---------------------------------------------------------------- standard-library wrappers
int QvMemCmp(const void* a, const void* b, size_t n);
void* QvMemCpy(void* d, const void* s, size_t n);
void* QvMemSet(void* d, int c, size_t n);
char* QvStrCat(char* d, const char* s);
int QvStrCmp(const char* a, const char* b);
int QvStrICmp(const char* a, const char* b);
char* QvStrCpy(char* d, const char* s);
size_t QvStrLen(const char* s);
int QvStrNCmp(const char* a, const char* b, size_t n);
int QvStrNICmp(const char* a, const char* b, size_t n);
char* QvStrNCpy(char* d, const char* s, size_t n);
char* QvStrRChr(const char* s, int c);
char* QvGetEnv(const char* name);
float QvStrToF(const char* s, char** end);
double QvStrToD(const char* s, char** end);
long QvStrToL(const char* s, char** end, int base);
unsigned long QvStrToUL(const char* s, char** end, int base);
int QvIsAlpha(int c);
int QvIsDigit(int c);
int QvIsSpace(int c);
int QvIsPrint(int c);
float QvFloatFloor(float v);
float QvFloatCeil(float v);
float QvFloatSqrt(float v);
float QvFloatPow(float a, float b);
float QvFloatAtan2(float y, float x);

// ---------------------------------------------------------------- lists
void QvNewList(qv_list* list);
void QvAddHead(qv_list* list, qv_node* node);
void QvAddTail(qv_list* list, qv_node* node);
qv_node* QvRemHead(qv_list* list);
qv_node* QvRemTail(qv_list* list);
void QvInsert(qv_list* list, qv_node* after, qv_node* node);
void QvRemove(qv_node* node);
bool QvListEmpty(const qv_list* list);

void QvSimpleNewList(qv_simple_node** head);
void QvSimpleAddHead(qv_simple_node** head, qv_simple_node* node);
qv_simple_node* QvSimpleRemHead(qv_simple_node** head);
void QvSimpleInsert(qv_simple_node** head, qv_simple_node* after, qv_simple_node* node);
qv_simple_node* QvSimpleRemove(qv_simple_node* node);

// ---------------------------------------------------------------- name patterns and registries
int QvNamePatternMatch(const char* pattern, const char* name);
const char* QvItemIdentifier(const void* item);

qv_registry* QvRegistryNew(qv_registry* registry);
qv_registry* QvRegistryClear(qv_registry* registry);
void* QvRegistryAdd(qv_registry* registry, void* item);
int QvRegistryAddMany(qv_registry* registry, void** items, int n);
void* QvRegistryRemove(qv_registry* registry, void* item);
int QvRegistryRemoveMany(qv_registry* registry, void** items, int n);
void* QvRegistryFind(qv_registry* registry, const char* pattern);
int QvRegistryFindMany(qv_registry* registry, const char* pattern, void** out, int max);
int QvRegistryCount(qv_registry* registry, const char* pattern);
int QvRegistryEnum(qv_registry* registry, const char* pattern, int (*callback)(void* item, void* arg), void* arg);
int QvRegistryNewStatic(qv_registry* registry, void* table);
int QvRegistryAddStatic(qv_registry* registry, void* item);
int QvRegistryRemoveStatic(qv_registry* registry, void* item);

// ---------------------------------------------------------------- scratchpad
void* QvScratchAllocate(uint32_t size);
void QvScratchFree(void* block);
void QvScratchFlush();
uint32_t QvScratchInquire();
char* QvScratchString();
int QvScratchStringSize();
