// Token-value lists: query templates that answer and apply tokens on any
// record through a conversion per field, list comparison, and the parser of
// text lists such as "w=640,h=480,b=16".
#include <cstdio>
#include <cstring>
#include <iterator>
#include <span>

#include "engine/core/framework_local.h"
#include "engine/core/qv_token.h"
#include "engine/core/token_local.h"

namespace {

constexpr size_t kWord = 4;
// Extra data items start on pointer boundaries (8 bytes on this 64-bit
// platform, not the 4 of 32-bit words) so pointer lists stay aligned.
constexpr size_t RoundExtra(size_t n) { return (n + sizeof(void*) - 1) & ~(sizeof(void*) - 1); }

// Words of a block or vector/matrix conversion (kinds 4-9 and 16-27).
int BlockWords(int conv) {
  static constexpr int kWords[] = {2, 3, 4, 6, 12, 16};
  if (conv >= QV_TVC_BLOCK_2 && conv <= QV_TVC_BLOCK_16) return kWords[conv - QV_TVC_BLOCK_2];
  if (conv >= QV_TVC_V2_FLOAT_TO_FIXED && conv <= QV_TVC_M4_FIXED_TO_FLOAT)
    return kWords[(conv - QV_TVC_V2_FLOAT_TO_FIXED) / 2];
  return 0;
}
bool Converted(int conv) { return conv >= QV_TVC_V2_FLOAT_TO_FIXED && conv <= QV_TVC_M4_FIXED_TO_FLOAT; }
bool FloatToFixed(int conv) { return (conv - QV_TVC_V2_FLOAT_TO_FIXED) % 2 == 0; }

// Bytes of a WORD field, or of one element of a LIST field, for a token.
uint8_t WordSize(int32_t token, int conv) {
  int32_t type = QvTokenType(token);
  if (conv == QV_TVC_LIST) return type == OBJECT_LIST || type == POINTER_LIST ? sizeof(void*) : kWord;
  return PointerValued(type) ? sizeof(void*) : kWord;
}

// Each entry with a name takes the token of that name, once per template: a
// token made at run time may have another value than in an earlier run.
void ResolveNames(qv_tv_template* t) {
  if (t->names_resolved) return;
  for (int i = 0; i < t->n_entries; ++i)
    if (t->entries[i].name) t->entries[i].token = QvTokenFind(t->entries[i].name);
  t->names_resolved = 1;
}

bool BuildMaps(qv_tv_template* t) {
  if (t->range) return true;
  ResolveNames(t);
  int32_t lo = 0, hi = 0;
  for (int i = 0; i < t->n_entries; ++i) {
    int32_t tok = t->entries[i].token;
    if (!tok) continue;
    if (!lo || tok < lo) lo = tok;
    if (tok > hi) hi = tok;
  }
  if (!lo) return false;
  auto range = static_cast<uint32_t>(hi - lo + 1);
  size_t bytes = 2 * range * sizeof(void*) + range;
  auto* block = static_cast<uint8_t*>(QvResAllocate(t->res, static_cast<uint32_t>(bytes), QV_MEMORY_TOKEN_MAP));
  if (!block) return false;
  t->query_map = reinterpret_cast<const qv_tv_template_entry**>(block);
  t->set_map = t->query_map + range;
  t->word_size = block + 2 * range * sizeof(void*);
  for (int i = 0; i < t->n_entries; ++i) {
    const qv_tv_template_entry* e = &t->entries[i];
    if (!e->token) continue;
    int32_t k = e->token - lo;
    if (e->flags & QV_TVTF_QUERY) t->query_map[k] = e;
    if (e->flags & QV_TVTF_SET) t->set_map[k] = e;
    t->word_size[k] = WordSize(e->token, e->conv);
  }
  t->start = lo;
  t->range = static_cast<int32_t>(range);
  return true;
}

const qv_tv_template_entry* MapEntry(qv_tv_template* t, bool set, int32_t token, uint8_t* word_size) {
  if (!t || !token || !BuildMaps(t)) return nullptr;
  int64_t k = static_cast<int64_t>(token) - t->start;
  if (k < 0 || k >= t->range) return nullptr;
  if (word_size) *word_size = t->word_size[k];
  return (set ? t->set_map : t->query_map)[k];
}

uint8_t* Field(void* record, const qv_tv_template_entry* e) {
  if (e->flags & QV_TVTF_INLINE) return reinterpret_cast<uint8_t*>(const_cast<intptr_t*>(&e->offset));
  return static_cast<uint8_t*>(record) + e->offset;
}

template <typename T>
T Load(const uint8_t* p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
void Store(uint8_t* p, T v) {
  memcpy(p, &v, sizeof v);
}

// Elements of a 0-terminated list of words of size ws, terminator included.
size_t ListLength(const uint8_t* list, size_t ws) {
  if (!list) return 1;
  size_t n = 0;
  for (;; ++n) {
    uint64_t w = 0;
    memcpy(&w, list + n * ws, ws);
    if (!w) return n + 1;
  }
}

// Extra bytes the query of one entry delivers.
size_t ExtraSize(void* record, const qv_tv_template_entry* e, uint8_t ws) {
  const uint8_t* f = Field(record, e);
  if (int words = BlockWords(e->conv)) return RoundExtra(words * kWord);
  switch (e->conv) {
    case QV_TVC_CUSTOM: {
      auto* c = reinterpret_cast<const qv_tv_custom*>(e->extra);
      return c && c->extra_size ? c->extra_size(record, e) : 0;
    }
    case QV_TVC_STRING: {
      const char* s = Load<const char*>(f);
      return s ? RoundExtra(strlen(s) + 1) : 0;
    }
    case QV_TVC_LIST:
      return RoundExtra(ListLength(Load<const uint8_t*>(f), ws) * ws);
    default:
      return 0;
  }
}

// Takes n bytes from the caller's extra buffer.
uint8_t* TakeExtra(uint8_t** extra, size_t* left, size_t n) {
  if (!*extra || *left < n) return nullptr;
  uint8_t* p = *extra;
  *extra += n;
  *left -= n;
  return p;
}

int QueryEntry(qv_value* v, uint8_t** extra, size_t* left, void* record, const qv_tv_template_entry* e, uint8_t ws) {
  const uint8_t* f = Field(record, e);
  if (int words = BlockWords(e->conv)) {
    uint8_t* out = TakeExtra(extra, left, RoundExtra(words * kWord));
    if (!out) return QV_ERR_BUFFER_SMALL;
    for (int i = 0; i < words; ++i) {
      const uint8_t* src = f + i * kWord;
      uint8_t* dst = out + i * kWord;
      if (!Converted(e->conv))
        memcpy(dst, src, kWord);
      else if (FloatToFixed(e->conv))
        Store<int32_t>(dst, RealToFixed(Load<float>(src)));
      else
        Store<float>(dst, FixedToFloat(Load<int32_t>(src)));
    }
    *v = QvValuePointer(out);
    return QV_OK;
  }
  switch (e->conv) {
    case QV_TVC_CONSTANT:
      v->w = static_cast<intptr_t>(e->extra);
      return QV_OK;
    case QV_TVC_CUSTOM: {
      auto* c = reinterpret_cast<const qv_tv_custom*>(e->extra);
      if (!c || !c->query) return QV_ERR_FAILED;
      return c->query(v, reinterpret_cast<void**>(extra), left, record, e);
    }
    case QV_TVC_WORD:
      if (ws == sizeof(void*))
        v->w = Load<intptr_t>(f);
      else
        *v = QvValueInt(Load<int32_t>(f));
      return QV_OK;
    case QV_TVC_INT_8:
      *v = QvValueInt(Load<int8_t>(f));
      return QV_OK;
    case QV_TVC_INT_16:
      *v = QvValueInt(Load<int16_t>(f));
      return QV_OK;
    case QV_TVC_UINT_8:
      *v = QvValueInt(Load<uint8_t>(f));
      return QV_OK;
    case QV_TVC_UINT_16:
      *v = QvValueInt(Load<uint16_t>(f));
      return QV_OK;
    case QV_TVC_FLOAT_TO_FIXED:
      *v = QvValueInt(RealToFixed(Load<float>(f)));
      return QV_OK;
    case QV_TVC_FIXED_TO_FLOAT:
      *v = QvValueFloat(FixedToFloat(Load<int32_t>(f)));
      return QV_OK;
    case QV_TVC_STRING: {
      const char* s = Load<const char*>(f);
      if (!s) {
        *v = QvValuePointer(nullptr);
        return QV_OK;
      }
      size_t n = strlen(s) + 1;
      uint8_t* out = TakeExtra(extra, left, RoundExtra(n));
      if (!out) return QV_ERR_BUFFER_SMALL;
      memcpy(out, s, n);
      *v = QvValuePointer(out);
      return QV_OK;
    }
    case QV_TVC_LIST: {
      const uint8_t* list = Load<const uint8_t*>(f);
      size_t n = ListLength(list, ws) * ws;
      uint8_t* out = TakeExtra(extra, left, RoundExtra(n));
      if (!out) return QV_ERR_BUFFER_SMALL;
      if (list)
        memcpy(out, list, n);
      else
        memset(out, 0, n);
      *v = QvValuePointer(out);
      return QV_OK;
    }
    case QV_TVC_NOT_ONE:
      *v = QvValueInt(Load<int32_t>(f) != 1);
      return QV_OK;
    case QV_TVC_BIT:
      *v = QvValueInt((Load<uint32_t>(f) & e->extra) != 0);
      return QV_OK;
    case QV_TVC_NOT_BIT:
      *v = QvValueInt((Load<uint32_t>(f) & e->extra) == 0);
      return QV_OK;
    default:
      return QV_ERR_FAILED;
  }
}

int QueryOne(qv_value* v, uint8_t** extra, size_t* left, int32_t token, void* record, qv_tv_template* t) {
  uint8_t ws = kWord;
  const qv_tv_template_entry* e = MapEntry(t, false, token, &ws);
  if (!e) return QV_ERR_TOKEN_UNKNOWN;
  return QueryEntry(v, extra, left, record, e, ws);
}

int SetEntry(void* record, const qv_tv_template_entry* e, uint8_t ws, qv_value v) {
  uint8_t* f = static_cast<uint8_t*>(record) + e->offset;
  if (int words = BlockWords(e->conv)) {
    const auto* src = static_cast<const uint8_t*>(v.p);
    if (!src) return QV_ERR_FAILED;
    for (int i = 0; i < words; ++i) {
      const uint8_t* s = src + i * kWord;
      uint8_t* d = f + i * kWord;
      if (!Converted(e->conv))
        memcpy(d, s, kWord);
      else if (FloatToFixed(e->conv))
        Store<float>(d, FixedToFloat(Load<int32_t>(s)));  // field float, value fixed
      else
        Store<int32_t>(d, RealToFixed(Load<float>(s)));
    }
    return QV_OK;
  }
  switch (e->conv) {
    case QV_TVC_CUSTOM: {
      auto* c = reinterpret_cast<const qv_tv_custom*>(e->extra);
      return c && c->set ? c->set(record, &v, e) : QV_ERR_FAILED;
    }
    case QV_TVC_WORD:
      if (ws == sizeof(void*))
        Store<intptr_t>(f, v.w);
      else
        Store<uint32_t>(f, v.u);
      return QV_OK;
    case QV_TVC_INT_8:
    case QV_TVC_UINT_8:
      Store<uint8_t>(f, static_cast<uint8_t>(v.u));
      return QV_OK;
    case QV_TVC_INT_16:
    case QV_TVC_UINT_16:
      Store<uint16_t>(f, static_cast<uint16_t>(v.u));
      return QV_OK;
    case QV_TVC_FLOAT_TO_FIXED:
      Store<float>(f, FixedToFloat(v.x));
      return QV_OK;
    case QV_TVC_FIXED_TO_FLOAT:
      Store<int32_t>(f, RealToFixed(v.f));
      return QV_OK;
    case QV_TVC_STRING: {
      // The field points at a 64-byte buffer: the copy always stays inside it, terminated.
      char* dst = Load<char*>(f);
      if (!dst) return QV_ERR_FAILED;
      const char* s = v.s ? v.s : "";
      size_t n = strnlen(s, 63);
      memcpy(dst, s, n);
      dst[n] = '\0';
      return QV_OK;
    }
    case QV_TVC_NOT_ONE:
      Store<uint32_t>(f, v.w ? static_cast<uint32_t>(e->extra) : 1u);
      return QV_OK;
    case QV_TVC_BIT:
    case QV_TVC_NOT_BIT: {
      bool on = (v.w != 0) == (e->conv == QV_TVC_BIT);
      uint32_t w = Load<uint32_t>(f);
      auto mask = static_cast<uint32_t>(e->extra);
      Store<uint32_t>(f, on ? (w | mask) : (w & ~mask));
      return QV_OK;
    }
    default:
      return QV_ERR_FAILED;  // constants and lists cannot be set
  }
}

}  // namespace

bool PointerValued(int32_t type) {
  switch (type) {
    case POINTER:
    case OBJECT:
    case HANDLE:
    case STRING:
    case CONSTANT_STRING:
    case OBJECT_LIST:
    case TOKEN_LIST:
    case POINTER_LIST:
    case TOKEN_VALUE_LIST:
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------- templates

qv_tv_template* QvTVTemplateAllocate(void* parent, qv_tv_template_entry* entries, int count) {
  auto* t = static_cast<qv_tv_template*>(
      QvResAllocate(parent ? parent : QvFwAnchor(), sizeof(qv_tv_template), QV_MEMORY_TOKEN_TEMPLATE));
  if (!t) return nullptr;
  t->n_entries = count;
  t->entries = entries;
  t->res = t;
  return t;
}

void QvTVTemplateFree(qv_tv_template* tmpl) { QvResFree(tmpl); }

// ---------------------------------------------------------------- queries and sets

int QvTokenValueQuery(qv_value* value, void* extra, size_t extra_size, int32_t token, void* record,
                      qv_tv_template* tmpl) {
  auto* x = static_cast<uint8_t*>(extra);
  return QueryOne(value, &x, &extra_size, token, record, tmpl);
}

int QvTokenValueQueryMany(qv_token_value* tv, void* extra, size_t extra_size, int32_t* pcount, void* record,
                          qv_tv_template* tmpl) {
  auto* x = static_cast<uint8_t*>(extra);
  int32_t n = 0;
  for (; tv && tv->t; ++tv) {
    int r = QueryOne(&tv->v, &x, &extra_size, tv->t, record, tmpl);
    if (r == QV_OK) ++n;
  }
  // Pairs left unanswered (an unknown token, no room left in the extra
  // buffer) only show in the count.
  if (pcount) *pcount = n;
  return QV_OK;
}

int QvTokenValueQueryManySize(size_t* psize, qv_token_value* tv, void* record, qv_tv_template* tmpl) {
  size_t total = 0;
  for (; tv && tv->t; ++tv) {
    uint8_t ws = kWord;
    if (const qv_tv_template_entry* e = MapEntry(tmpl, false, tv->t, &ws)) total += ExtraSize(record, e, ws);
  }
  *psize = total;
  return QV_OK;
}

namespace {
int CountAll(qv_tv_template* t) {
  int n = 0;
  for (int i = 0; i < t->n_entries; ++i)
    if (t->entries[i].flags & QV_TVTF_ALL) ++n;
  return n;
}
}  // namespace

// Query-all walks the entries themselves, so it needs no maps.
int QvTokenValueQueryAllSize(size_t* psize, void* record, qv_tv_template* tmpl) {
  ResolveNames(tmpl);
  size_t total = (CountAll(tmpl) + 1) * sizeof(qv_token_value);
  for (int i = 0; i < tmpl->n_entries; ++i) {
    const qv_tv_template_entry* e = &tmpl->entries[i];
    if (e->flags & QV_TVTF_ALL) total += ExtraSize(record, e, WordSize(e->token, e->conv));
  }
  *psize = total;
  return QV_OK;
}

int QvTokenValueQueryAll(qv_token_value* buffer, size_t buffer_size, void* record, qv_tv_template* tmpl) {
  ResolveNames(tmpl);
  size_t head = (CountAll(tmpl) + 1) * sizeof(qv_token_value);
  if (!buffer || buffer_size < head) return QV_ERR_BUFFER_SMALL;
  uint8_t* x = reinterpret_cast<uint8_t*>(buffer) + head;
  size_t left = buffer_size - head;
  qv_token_value* out = buffer;
  for (int i = 0; i < tmpl->n_entries; ++i) {
    const qv_tv_template_entry* e = &tmpl->entries[i];
    if (!(e->flags & QV_TVTF_ALL)) continue;
    out->t = e->token;
    if (int r = QueryEntry(&out->v, &x, &left, record, e, WordSize(e->token, e->conv))) return r;
    ++out;
  }
  out->t = 0;
  out->v.w = 0;
  return QV_OK;
}

int QvTokenValueSet(void* record, uint32_t* pchanged, int32_t token, qv_value value, qv_tv_template* tmpl) {
  uint8_t ws = kWord;
  const qv_tv_template_entry* e = MapEntry(tmpl, true, token, &ws);
  if (!e) return QV_ERR_TOKEN_UNKNOWN;
  if (e->flags & QV_TVTF_INLINE) return QV_ERR_FAILED;
  int r = SetEntry(record, e, ws, value);
  if (r == QV_OK && pchanged) *pchanged |= e->changed;
  return r;
}

int QvTokenValueSetMany(void* record, int32_t* pcount, uint32_t* pchanged, const qv_token_value* tv,
                        qv_tv_template* tmpl) {
  int32_t n = 0;
  for (; tv && tv->t; ++tv)
    if (QvTokenValueSet(record, pchanged, tv->t, tv->v, tmpl) == QV_OK) ++n;
  if (pcount) *pcount = n;
  return QV_OK;
}

void QvTokenValueDump(const qv_token_value*, const char*) {}

// ---------------------------------------------------------------- comparison

namespace {
int VectorBytes(int32_t type) {
  switch (type) {
    case VECTOR2_INTEGER:
    case VECTOR2_FIXED:
    case VECTOR2_FLOAT:
      return 8;
    case VECTOR3_INTEGER:
    case VECTOR3_FIXED:
    case VECTOR3_FLOAT:
      return 12;
    case VECTOR4_INTEGER:
    case VECTOR4_FIXED:
    case VECTOR4_FLOAT:
      return 16;
    case MATRIX23_FIXED:
    case MATRIX23_FLOAT:
      return 24;
    case MATRIX34_FIXED:
    case MATRIX34_FLOAT:
      return 48;
    case MATRIX4_FIXED:
    case MATRIX4_FLOAT:
      return 64;
    default:
      return 0;
  }
}

bool ValuesEqual(int32_t type, qv_value a, qv_value b) {
  if (int n = VectorBytes(type)) return a.p == b.p || (a.p && b.p && memcmp(a.p, b.p, static_cast<size_t>(n)) == 0);
  switch (type) {
    case NONE:
    case OBJECT_LIST:
    case TOKEN_LIST:
    case POINTER_LIST:
      return true;
    case STRING:
    case CONSTANT_STRING:
      return a.s == b.s || (a.s && b.s && strcmp(a.s, b.s) == 0);
    default:
      // Pointer values compare as whole words, 32-bit kinds by their 32 bits.
      return PointerValued(type) ? a.w == b.w : a.u == b.u;
  }
}
}  // namespace

int QvTokenValueCompare(const qv_token_value* a, const qv_token_value* b) {
  if (!a || !b) return a == b;
  for (;; ++a, ++b) {
    if (a->t != b->t) return 0;
    if (!a->t) return 1;
    if (!ValuesEqual(QvTokenType(a->t), a->v, b->v)) return 0;
  }
}

// ---------------------------------------------------------------- text lists

namespace {

enum : int32_t { kFalse = 128, kTrue = 129 };
constexpr qv_lexer_keyword kKeywords[] = {{"true", kTrue}, {"t", kTrue}, {"false", kFalse}, {"f", kFalse}};
constexpr size_t kMaxName = 39;

// The lexer's own error function says nothing, so a mistyped item of a
// device's arguments (the engine configuration's ZANDRIX_DEVICES, a begin
// string) would vanish without a trace and the device begin with its
// defaults. The parser reports each dropped item as a warning instead, which
// only logs it: the parse goes on and still succeeds, as the lexer's would.
void ParseError(qv_lexer* l, const char* message) {
  char where[300];
  QvLexerPosition(l, where, sizeof where);
  QvWarning("%s%s", where, message);
}

const char* LongName(const char* name) {
  if (name[0] && !name[1]) {
    switch (name[0] | 0x20) {
      case 'b':
        return "pixel_bits";
      case 'h':
        return "height";
      case 'm':
        return "mode";
      case 'w':
        return "width";
      default:
        break;
    }
  }
  return name;
}

qv_value IntegerAs(int32_t type, int32_t v) {
  switch (type) {
    case INT_8:
      return QvValueInt(static_cast<int8_t>(v));
    case UINT_8:
      return QvValueInt(static_cast<uint8_t>(v));
    case INT_16:
      return QvValueInt(static_cast<int16_t>(v));
    case UINT_16:
      return QvValueInt(static_cast<uint16_t>(v));
    case FIXED:
      return QvValueInt(IntToFixed(v));
    case FLOAT:
      return QvValueFloat(static_cast<float>(v));
    case BOOLEAN:
      return QvValueInt(v != 0);
    default:
      return QvValueInt(v);
  }
}

// The value types a name may take with a value of the lexer's kind (QV_LT_EOF:
// a bare name).
std::span<const int32_t> TypesForValueKind(int32_t kind, bool below_zero) {
  static constexpr int32_t kIdent[] = {TOKEN};
  static constexpr int32_t kString[] = {STRING, CONSTANT_STRING};
  static constexpr int32_t kUnsigned[] = {INT_32, UINT_32, INT_16, UINT_16, INT_8, UINT_8, FLOAT, FIXED, BOOLEAN};
  static constexpr int32_t kSigned[] = {INT_32, INT_16, INT_8, FLOAT, FIXED, BOOLEAN};
  static constexpr int32_t kReal[] = {FLOAT, FIXED};
  static constexpr int32_t kBool[] = {BOOLEAN};
  static constexpr int32_t kBare[] = {NONE, BOOLEAN};
  switch (kind) {
    case QV_LT_IDENT:
      return kIdent;
    case QV_LT_STRING:
      return kString;
    case QV_LT_INTEGER:
      if (below_zero) return kSigned;
      return kUnsigned;
    case QV_LT_REAL:
      return kReal;
    case kTrue:
    case kFalse:
      return kBool;
    default:
      return kBare;
  }
}

constexpr size_t kPair = sizeof(qv_token_value);

// What a text list is written into: pairs upwards from the start, string
// values downwards from the end. The terminator goes right behind the last
// pair, so one pair between the pairs and the strings is always kept for it.
struct PairBuffer {
  qv_token_value* out;
  char* low;
  // Bytes free for pairs and strings, the terminator's pair kept aside.
  size_t Left() const { return static_cast<size_t>(low - reinterpret_cast<char*>(out)) - kPair; }
};

// The value of the lexer's current value as type, string values copied into
// the buffer; false, with the error reported, when there is no room for it.
bool StoreValue(qv_lexer* l, int32_t kind, bool negative, int32_t type, PairBuffer& b, qv_value* v) {
  switch (kind) {
    case QV_LT_IDENT:
      *v = QvValueInt(QvTokenFind(l->value.string));
      return true;
    case QV_LT_STRING: {
      size_t n = strlen(l->value.string) + 1;
      if (b.Left() < kPair + n) {      // room for the copy and its pair
        l->error(l, "unknown token");  // reported as a name with no value that fits
        return false;
      }
      b.low -= n;
      memcpy(b.low, l->value.string, n);
      *v = QvValuePointer(b.low);
      return true;
    }
    case QV_LT_INTEGER: {
      int32_t i = negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(l->value.integer)) : l->value.integer;
      *v = IntegerAs(type, i);
      return true;
    }
    case QV_LT_REAL: {
      float f = negative ? -l->value.real : l->value.real;
      *v = type == FIXED ? QvValueInt(RealToFixed(f)) : QvValueFloat(f);
      return true;
    }
    case kTrue:
      *v = QvValueInt(1);
      return true;
    case kFalse:
      *v = QvValueInt(0);
      return true;
    default:
      *v = QvValueInt(type == BOOLEAN);  // a bare BOOLEAN name means true
      return true;
  }
}

}  // namespace

int QvStringToTokenValue(qv_token_value* buffer, size_t buffer_size, const char* string) {
  // Without room for the terminating pair the list could only be written
  // past the buffer's end.
  if (!buffer || buffer_size < kPair) return QV_ERR_BUFFER_SMALL;
  qv_lexer* l = QvLexerAllocate(kKeywords, static_cast<int>(std::size(kKeywords)));
  if (!l) return QV_ERR_NO_MEMORY;
  QvLexerErrorSet(l, ParseError);
  PairBuffer b{buffer, reinterpret_cast<char*>(buffer) + buffer_size};
  if (QvLexerPushString(l, string ? string : "", nullptr) == QV_OK) {
    QvLexerAdvance(l);
    while (b.Left() > kPair) {  // stops when no more than one pair's room is left
      if (l->current == ',') {
        QvLexerAdvance(l);
        continue;
      }
      if (l->current != QV_LT_IDENT) break;
      char name[kMaxName + 1];
      snprintf(name, sizeof name, "%s", l->value.string);
      const char* lookup = LongName(name);
      QvLexerAdvance(l);

      int32_t kind = QV_LT_EOF;  // no value
      bool negative = false;
      if (l->current == ':' || l->current == '=') {
        QvLexerAdvance(l);
        if (l->current == '-' || l->current == '+') {
          negative = l->current == '-';
          QvLexerAdvance(l);
        }
        kind = l->current;
        if (kind != QV_LT_IDENT && kind != QV_LT_STRING && kind != QV_LT_INTEGER && kind != QV_LT_REAL &&
            kind != kTrue && kind != kFalse) {
          l->error(l, "expecting a value");
          if (kind != QV_LT_EOF) QvLexerAdvance(l);
          continue;
        }
      }
      const bool below_zero = kind == QV_LT_INTEGER && negative && l->value.integer != 0;
      const std::span<const int32_t> types = TypesForValueKind(kind, below_zero);
      int32_t type = 0;
      int32_t token = QvTokenFindTyped(lookup, types.data(), static_cast<int>(types.size()), &type);
      qv_value v = QvValueInt(0);
      if (!token) {
        l->error(l, "unknown token");
      } else if (StoreValue(l, kind, negative, type, b, &v)) {
        b.out->t = token;
        b.out->v = v;
        ++b.out;
      }
      if (kind != QV_LT_EOF) QvLexerAdvance(l);
    }
  }
  b.out->t = 0;
  b.out->v.w = 0;
  QvLexerFree(l);
  return QV_OK;
}
