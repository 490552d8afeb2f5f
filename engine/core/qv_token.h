// Engine tokens (named integers whose name suffix gives the value type),
// token-value lists, query templates that bind tokens to record fields, the
// lexer over text sources and the number, vector and matrix parsers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/qv_token_names.h"

// ---------------------------------------------------------------- token numbers
#define QV_TOKEN(name) name,
#define QV_TOKEN_GAP(value) QV_TOKEN_UNUSED_##value,
enum : int32_t {
  QV_TOKEN_END = 0,                      // terminates a token-value list
  QV_TOKEN_NAMES QV_TOKEN_FIRST_CREATED  // value of the first token made at run time
};
#undef QV_TOKEN
#undef QV_TOKEN_GAP

static_assert(POINTER_LIST == 35 && OBJECT == 15 && OBJECT_CONTAINER == 36 && PRIMITIVE_LIBRARY == 52);
static_assert(BEST_SPEED == 291 && DITHER_COLOUR_T == 293 && PARTIAL == 275 && REJECT == 277);
static_assert(HANDLE == 354 && TOKEN_VALUE_LIST == 355 && REGISTRY_STR == 417 && ZANDRIX_DEVICES_STR == 422);
static_assert(QV_TOKEN_FIRST_CREATED == 463);

// ---------------------------------------------------------------- token-value pairs
// A value is pointer-sized (64 bits on this platform, so pointers travel
// whole): an integer, 16.16 fixed, float, token or pointer, as the token's
// type says. 32-bit kinds live in the low half of the word; writers set the
// whole word (w) so the upper half is always defined.
union qv_value {
  intptr_t w;
  void* p;
  const char* s;
  int32_t i;
  uint32_t u;
  float f;
  int32_t x;  // 16.16 fixed
  int32_t t;  // token
  int32_t b;  // boolean
};
static_assert(sizeof(qv_value) == sizeof(void*));

inline qv_value QvValueInt(int32_t v) {
  qv_value r;
  r.w = v;
  return r;
}
inline qv_value QvValueUint(uint32_t v) {
  qv_value r;
  r.w = static_cast<intptr_t>(v);
  return r;
}
inline qv_value QvValuePointer(const void* p) {
  qv_value r;
  r.w = reinterpret_cast<intptr_t>(p);
  return r;
}
inline qv_value QvValueFloat(float f) {
  qv_value r;
  r.w = 0;
  r.f = f;
  return r;
}

struct qv_token_value {
  int32_t t;  // 0 ends the list
  qv_value v;
};

// ---------------------------------------------------------------- tokens
// Loads the static token table; called by framework begin.
int QvTokenStaticLoad();
// The existing token of exactly that name, else a new one (463 and up); 0
// when the name does not end with (and is not longer than) the type's suffix.
// type 0 takes the type from the name's suffix.
int32_t QvTokenCreate(const char* name, int32_t type);
const char* QvTokenIdentifier(int32_t token);  // NULL when unknown
int32_t QvTokenType(int32_t token);            // 0 when unknown
// Pattern searches over the token list, newest token first (NULL: all).
int QvTokenCount(const char* pattern);
int32_t QvTokenFind(const char* pattern);
int QvTokenFindMany(const char* pattern, int32_t* out, int max);
// The token whose base name (name without its type suffix) equals name
// (case-insensitive) and whose type is one of types; its type goes to *ptype.
int32_t QvTokenFindTyped(const char* name, const int32_t* types, int ntypes, int32_t* ptype);

// ---------------------------------------------------------------- query templates
enum : uint16_t {
  QV_TVTF_QUERY = 1,   // answers queries
  QV_TVTF_SET = 2,     // accepts sets
  QV_TVTF_ALL = 4,     // included in query-all
  QV_TVTF_INLINE = 8,  // the value is held in the entry's offset word
};

// Conversion kinds (query direction; a set does the inverse).
enum : int16_t {
  QV_TVC_CONSTANT = 1,  // the entry's extra word
  QV_TVC_CUSTOM = 2,    // extra points at a qv_tv_custom
  QV_TVC_WORD = 3,      // one word (pointer-sized for pointer-valued tokens)
  QV_TVC_BLOCK_2 = 4,
  QV_TVC_BLOCK_3,
  QV_TVC_BLOCK_4,
  QV_TVC_BLOCK_6,
  QV_TVC_BLOCK_12,
  QV_TVC_BLOCK_16,
  QV_TVC_INT_8 = 10,
  QV_TVC_INT_16,
  QV_TVC_UINT_8,
  QV_TVC_UINT_16,
  QV_TVC_FLOAT_TO_FIXED = 14,
  QV_TVC_FIXED_TO_FLOAT = 15,
  // vectors and matrices, even kind float to fixed, odd kind fixed to float
  QV_TVC_V2_FLOAT_TO_FIXED = 16,
  QV_TVC_V2_FIXED_TO_FLOAT,
  QV_TVC_V3_FLOAT_TO_FIXED,
  QV_TVC_V3_FIXED_TO_FLOAT,
  QV_TVC_V4_FLOAT_TO_FIXED,
  QV_TVC_V4_FIXED_TO_FLOAT,
  QV_TVC_M23_FLOAT_TO_FIXED,
  QV_TVC_M23_FIXED_TO_FLOAT,
  QV_TVC_M34_FLOAT_TO_FIXED,
  QV_TVC_M34_FIXED_TO_FLOAT,
  QV_TVC_M4_FLOAT_TO_FIXED,
  QV_TVC_M4_FIXED_TO_FLOAT,
  QV_TVC_STRING = 28,   // field points at a string; copied out
  QV_TVC_LIST = 29,     // field points at a 0-terminated list of words
  QV_TVC_NOT_ONE = 30,  // 1 when the word is not 1
  QV_TVC_BIT = 31,      // 1 when (word & mask) != 0
  QV_TVC_NOT_BIT = 32,  // 1 when (word & mask) == 0
};

struct qv_tv_template_entry;
// A custom conversion: query delivers the value (extra data from *extra,
// advancing it), set applies one, extra_size answers the bytes query needs.
struct qv_tv_custom {
  int (*query)(qv_value* value, void** extra, size_t* extra_size, void* record, const qv_tv_template_entry* entry);
  int (*set)(void* record, const qv_value* value, const qv_tv_template_entry* entry);
  size_t (*extra_size)(void* record, const qv_tv_template_entry* entry);
};

struct qv_tv_template_entry {
  int32_t token;  // with a name: looked up from it on the template's first use
  const char* name;
  intptr_t offset;  // field offset in the record, or the value itself (QV_TVTF_INLINE)
  uint16_t flags;
  int16_t conv;
  uintptr_t extra;   // constant, bit mask or qv_tv_custom pointer
  uint32_t changed;  // ORed into the caller's changed-parts mask by a set
};

struct qv_tv_template {
  int32_t n_entries;
  qv_tv_template_entry* entries;
  int32_t start;  // lowest token
  int32_t range;  // 0 until the maps are built
  const qv_tv_template_entry** query_map;
  const qv_tv_template_entry** set_map;
  uint8_t* word_size;  // per mapped token: bytes of a WORD field or of a LIST element
  int32_t names_resolved;
  void* res;
};

qv_tv_template* QvTVTemplateAllocate(void* parent, qv_tv_template_entry* entries, int count);
void QvTVTemplateFree(qv_tv_template* tmpl);

// 0; 4097 when the template does not answer token; 4100 when the extra buffer
// is missing or too small for the value.
int QvTokenValueQuery(qv_value* value, void* extra, size_t extra_size, int32_t token, void* record,
                      qv_tv_template* tmpl);
// Answers each pair in place; *pcount gets how many were answered. Returns 0.
int QvTokenValueQueryMany(qv_token_value* tv, void* extra, size_t extra_size, int32_t* pcount, void* record,
                          qv_tv_template* tmpl);
int QvTokenValueQueryManySize(size_t* psize, qv_token_value* tv, void* record, qv_tv_template* tmpl);
// Writes a terminated list of every QV_TVTF_ALL entry at the start of buffer,
// their extra data behind it; 4100 when it does not fit.
int QvTokenValueQueryAll(qv_token_value* buffer, size_t buffer_size, void* record, qv_tv_template* tmpl);
int QvTokenValueQueryAllSize(size_t* psize, void* record, qv_tv_template* tmpl);
// 0; 4097 when the template takes no set of token; 4098 for an inline entry.
int QvTokenValueSet(void* record, uint32_t* pchanged, int32_t token, qv_value value, qv_tv_template* tmpl);
int QvTokenValueSetMany(void* record, int32_t* pcount, uint32_t* pchanged, const qv_token_value* tv,
                        qv_tv_template* tmpl);
void QvTokenValueDump(const qv_token_value* tv, const char* prefix);
// 1 when the lists are equal token by token, values compared by type.
int QvTokenValueCompare(const qv_token_value* a, const qv_token_value* b);
// Parses text such as "w=640,h=480,fullscreen" into pairs in buffer (string
// values stored at its end); 0, or 4099 when no lexer can be made.
int QvStringToTokenValue(qv_token_value* buffer, size_t buffer_size, const char* string);

// ---------------------------------------------------------------- lexer
enum : int32_t {
  QV_LT_EOF = 0,
  QV_LT_ERROR = 1,
  QV_LT_IDENT = 2,
  QV_LT_STRING = 3,
  QV_LT_INTEGER = 4,
  QV_LT_REAL = 5,
  // printable characters stand for themselves; keywords are 128 and up
};

constexpr int kQvLexerBufferSize = 256;  // text buffer, terminator included

struct qv_lexer;
struct qv_lexer_source;
struct qv_lexer_keyword {
  const char* name;
  int32_t kind;
};
using qv_lexer_error_cbfn = void (*)(qv_lexer* l, const char* message);

struct qv_lexer {
  qv_lexer_source* source;
  int32_t current;
  union {
    const char* string;
    int32_t integer;
    float real;
  } value;
  const qv_lexer_keyword* keywords;
  int32_t nkeywords;
  char eol_comment;
  void (*advance)(qv_lexer* l);
  char* string_buffer;
  int32_t string_buffer_size;
  qv_lexer_error_cbfn error;
};

qv_lexer* QvLexerAllocate(const qv_lexer_keyword* keywords, int nkeywords);
char QvLexerCommentSet(qv_lexer* l, char eol_comment);
// NULL restores the default (which does nothing); answers the previous
// function, NULL when that was the default.
qv_lexer_error_cbfn QvLexerErrorSet(qv_lexer* l, qv_lexer_error_cbfn error);
void QvLexerFree(qv_lexer* l);
// 0, 4098 when the file cannot be opened, 4099 when out of memory.
int QvLexerPushFile(qv_lexer* l, const char* file);
int QvLexerPushString(qv_lexer* l, const char* string, const char* name);
// Frees the top source; answers l, or NULL when there was no source.
qv_lexer* QvLexerPop(qv_lexer* l);
int QvLexerDumpSet(qv_lexer* l, void* print, void* arg);
void QvLexerPosition(qv_lexer* l, char* buffer, size_t size);
// Reports what was expected and skips to that token (or the end).
void QvLexerTokenError(qv_lexer* l, int32_t expected);
inline void QvLexerAdvance(qv_lexer* l) { l->advance(l); }

int32_t QvParseInteger(qv_lexer* l);
int32_t QvParseFixed(qv_lexer* l);
float QvParseFloat(qv_lexer* l);
int QvParseVectorFixed(qv_lexer* l, int32_t* values, int max);
int QvParseVectorFloat(qv_lexer* l, float* values, int max);
int QvParseMatrixFixed(qv_lexer* l, int32_t* values, int row_length, int max_rows);
int QvParseMatrixFloat(qv_lexer* l, float* values, int row_length, int max_rows);
