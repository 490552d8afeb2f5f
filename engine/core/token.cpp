// Engine tokens: the static table of fixed tokens, tokens made at run time,
// and the searches over the token list (newest token first).
#include <array>
#include <cstring>
#include <string_view>

#include "engine/core/framework_local.h"
#include "engine/core/qv_token.h"
#include "engine/core/token_local.h"

namespace {

// Name suffixes and the value types they give, searched from the top; the
// first suffix that ends a name and is shorter than it decides.
struct Suffix {
  std::string_view text;
  int32_t type;
};
// Order matters, since the scan takes the first match: the longer suffixes ending in _X or _F
// stand before the bare ones. MODEL_TO_VIEW_M34_X therefore becomes MATRIX34_FIXED; with _X
// earlier it would be FIXED. The empty last row catches names with no known suffix.
constexpr Suffix kSuffixes[] = {
    {"_M34_X", MATRIX34_FIXED},
    {"_M23_F", MATRIX23_FLOAT},
    {"_M23_X", MATRIX23_FIXED},
    {"_M34_F", MATRIX34_FLOAT},
    {"_V3_X", VECTOR3_FIXED},
    {"_V4_X", VECTOR4_FIXED},
    {"_M4_F", MATRIX4_FLOAT},
    {"_M4_X", MATRIX4_FIXED},
    {"_V3_I", VECTOR3_INTEGER},
    {"_V4_F", VECTOR4_FLOAT},
    {"_V2_X", VECTOR2_FIXED},
    {"_V2_I", VECTOR2_INTEGER},
    {"_CSTR", CONSTANT_STRING},
    {"_V4_I", VECTOR4_INTEGER},
    {"_V2_F", VECTOR2_FLOAT},
    {"_V3_F", VECTOR3_FLOAT},
    {"_STR", STRING},
    {"_U32", UINT_32},
    {"_RGB", COLOUR_RGB},
    {"_I16", INT_16},
    {"_U16", UINT_16},
    {"_TVL", TOKEN_VALUE_LIST},
    {"_I32", INT_32},
    {"_OL", OBJECT_LIST},
    {"_I8", INT_8},
    {"_PL", POINTER_LIST},
    {"_TL", TOKEN_LIST},
    {"_U8", UINT_8},
    {"_H", HANDLE},
    {"_P", POINTER},
    {"_X", FIXED},
    {"_T", TOKEN},
    {"_A", ANGLE},
    {"_O", OBJECT},
    {"_F", FLOAT},
    {"_B", BOOLEAN},
    {"", NONE},
};
static_assert(std::size(kSuffixes) == 37);

struct Typed {
  int32_t type;
  int32_t base_length;
};

constexpr Typed TypeFromName(std::string_view name) {
  // The size test is strict, so a name that is nothing but a suffix, such as "_X", falls to the
  // empty row and gets NONE with base length 2. Only an empty name leaves the loop.
  for (const Suffix& s : kSuffixes)
    if (name.size() > s.text.size() && name.ends_with(s.text))
      return {s.type, static_cast<int32_t>(name.size() - s.text.size())};
  return {NONE, static_cast<int32_t>(name.size())};
}

#define QV_TOKEN(name) #name,
#define QV_TOKEN_GAP(value) nullptr,
// A gap keeps its place as a null entry, so a token's index stays its value minus 1.
constexpr const char* kNames[] = {QV_TOKEN_NAMES};
#undef QV_TOKEN
#undef QV_TOKEN_GAP
constexpr int kStaticCount = static_cast<int>(std::size(kNames));
static_assert(kStaticCount == QV_TOKEN_FIRST_CREATED - 1);

// Three names look as if they had a suffix but are plain enumerated values.
constexpr bool IsPlainValue(std::string_view n) {
  // By suffix alone GEOMETRY_X would become a FIXED token with base name GEOMETRY.
  return n == "COLOUR_RGB" || n == "GEOMETRY_X" || n == "DIRECT3D_RGB";
}

struct StaticRow {
  const char* name;
  int32_t type;
  int32_t base_length;
};

// Built at compile time, which lets the assertions below check the typing; gap rows keep a null
// name.
constexpr auto kStatic = [] {
  std::array<StaticRow, kStaticCount> rows{};
  for (int i = 0; i < kStaticCount; ++i) {
    if (!kNames[i]) continue;
    std::string_view n(kNames[i]);
    Typed t = IsPlainValue(n) ? Typed{NONE, static_cast<int32_t>(n.size())} : TypeFromName(n);
    rows[i] = {kNames[i], t.type, t.base_length};
  }
  return rows;
}();
static_assert(kStatic[FOG_RGB - 1].type == COLOUR_RGB && kStatic[COLOUR_RGB - 1].type == NONE);
static_assert(kStatic[WIDTH_I32 - 1].type == INT_32 && kStatic[WIDTH_I32 - 1].base_length == 5);
static_assert(kStatic[MODEL_TO_VIEW_M34_X - 1].type == MATRIX34_FIXED && kStatic[LINEAR - 1].type == NONE);

// List records of the static tokens (index = value - 1); linked at load.
TokenRecord gStaticRecords[kStaticCount];

// The casts between list node and record need node to be the first member of TokenRecord.
TokenRecord* First() { return reinterpret_cast<TokenRecord*>(gQvFw.tokens.head); }
TokenRecord* Next(TokenRecord* r) { return reinterpret_cast<TokenRecord*>(r->node.next); }
// A walk stops on a node whose next is null, before its token fields are read.
bool Valid(const TokenRecord* r) { return r->node.next != nullptr; }

const TokenRecord* Record(int32_t token) {
  // token_next stays 0 until the static table is loaded, and the lookups here answer "none" while
  // it is.
  if (token <= 0 || !gQvFw.token_next) return nullptr;
  if (token < QV_TOKEN_FIRST_CREATED) {
    // Fixed tokens are indexed directly, and a gap shows as a null identifier. Created tokens need
    // the list walk, which meets them first because they are added at the head.
    const TokenRecord* r = &gStaticRecords[token - 1];
    return r->identifier ? r : nullptr;
  }
  for (TokenRecord* r = First(); Valid(r); r = Next(r))
    if (r->value == token) return r;
  return nullptr;
}

}  // namespace

int QvTokenStaticLoad() {
  QvNewList(&gQvFw.tokens);
  for (int i = 0; i < kStaticCount; ++i) {
    TokenRecord& r = gStaticRecords[i];
    // Clears whatever an earlier load left in the record, its list links included.
    r = TokenRecord{};
    if (!kStatic[i].name) continue;
    r.identifier = kStatic[i].name;
    r.type = kStatic[i].type;
    r.value = i + 1;
    r.base_length = kStatic[i].base_length;
    QvAddHead(&gQvFw.tokens, &r.node);
  }
  // Set last, as a nonzero value opens the lookups; numbering of created tokens restarts here.
  gQvFw.token_next = QV_TOKEN_FIRST_CREATED;
  return QV_OK;
}

int32_t QvTokenCreate(const char* name, int32_t type) {
  if (!name || !gQvFw.token_next) return 0;
  // An exact, case-sensitive match wins before type is looked at, so an existing token is returned
  // even when its type differs from the one asked for.
  for (TokenRecord* r = First(); Valid(r); r = Next(r))
    if (strcmp(r->identifier, name) == 0) return r->value;
  std::string_view n(name);
  Typed typed{NONE, static_cast<int32_t>(n.size())};
  if (type) {
    const Suffix* s = nullptr;
    for (const Suffix& row : kSuffixes)
      if (row.type == type) {
        s = &row;
        break;
      }
    // For INT_32, "SPAN_I32" passes with base length 8 - 4 = 4, while "SPAN" and a bare "_I32" are
    // refused.
    if (!s || n.size() <= s->text.size() || !n.ends_with(s->text)) return 0;
    typed = {type, static_cast<int32_t>(n.size() - s->text.size())};
  } else {
    typed = TypeFromName(n);
  }
  auto* r = static_cast<TokenRecord*>(QvResAllocate(QvFwAnchor(), sizeof(TokenRecord), QV_MEMORY_TOKEN));
  if (!r) return 0;
  r->identifier = QvResStrDup(r, name);
  if (!r->identifier) {
    QvResFree(r);
    return 0;
  }
  r->type = typed.type;
  r->base_length = typed.base_length;
  // The number is taken only after both allocations succeed, so a failed create uses none up.
  r->value = gQvFw.token_next++;
  QvAddHead(&gQvFw.tokens, &r->node);
  return r->value;
}

const char* QvTokenIdentifier(int32_t token) {
  const TokenRecord* r = Record(token);
  return r ? r->identifier : nullptr;
}

int32_t QvTokenType(int32_t token) {
  const TokenRecord* r = Record(token);
  return r ? r->type : 0;
}

int QvTokenFindMany(const char* pattern, int32_t* out, int max) {
  if (!gQvFw.token_next) return 0;
  int n = 0;
  // Stops once max tokens are written, so the result can be less than the number that match;
  // QvTokenCount gives the full number.
  for (TokenRecord* r = First(); Valid(r) && n < max; r = Next(r))
    if (QvNamePatternMatch(pattern, r->identifier)) out[n++] = r->value;
  return n;
}

int QvTokenCount(const char* pattern) {
  if (!gQvFw.token_next) return 0;
  int n = 0;
  for (TokenRecord* r = First(); Valid(r); r = Next(r))
    if (QvNamePatternMatch(pattern, r->identifier)) ++n;
  return n;
}

int32_t QvTokenFind(const char* pattern) {
  int32_t t = 0;
  return QvTokenFindMany(pattern, &t, 1) ? t : 0;
}

int32_t QvTokenFindTyped(const char* name, const int32_t* types, int ntypes, int32_t* ptype) {
  if (!name || !gQvFw.token_next) return 0;
  size_t len = strlen(name);
  for (TokenRecord* r = First(); Valid(r); r = Next(r)) {
    // Comparing lengths first makes the prefix comparison cover the whole base name: "width" finds
    // WIDTH_I32 (base length 5), "wid" does not.
    if (static_cast<size_t>(r->base_length) != len || QvStrNICmp(r->identifier, name, len) != 0) continue;
    // A base name of an unwanted type does not end the search, as another token may share the name
    // with a different suffix. The newest acceptable token wins, whatever the order of types;
    // *ptype is left alone when none is found.
    for (int i = 0; i < ntypes; ++i)
      if (types[i] == r->type) {
        if (ptype) *ptype = r->type;
        return r->value;
      }
  }
  return 0;
}
