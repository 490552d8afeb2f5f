// Fuzz target: arbitrary text through the lexer and into token-value pair
// buffers of every size. Every list must end inside its buffer, and a list
// parsed into a smaller buffer must agree, pair by pair, with the same text
// parsed into a large one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/qv_token.h"
#include "memory_filesystem.h"

namespace {

constexpr size_t kPair = sizeof(qv_token_value);
constexpr size_t kPairs = 72;

void Quiet(qv_lexer*, const char*) {}

bool IsString(int32_t token) {
  int32_t type = QvTokenType(token);
  return type == STRING || type == CONSTANT_STRING;
}

// The number of pairs before the terminator, or -1 when the list does not end
// inside the buffer or a string value lies outside it or runs off its end.
int CheckedLength(const qv_token_value* list, size_t bytes) {
  const char* begin = reinterpret_cast<const char*>(list);
  const char* end = begin + bytes;
  for (size_t i = 0; (i + 1) * kPair <= bytes; ++i) {
    if (list[i].t == 0) return static_cast<int>(i);
    if (!IsString(list[i].t)) continue;
    const char* s = static_cast<const char*>(list[i].v.p);
    if (s < reinterpret_cast<const char*>(list + i + 1) || s >= end) return -1;
    if (!memchr(s, '\0', static_cast<size_t>(end - s))) return -1;
  }
  return -1;
}

bool SamePair(const qv_token_value& a, const qv_token_value& b) {
  if (a.t != b.t) return false;
  if (IsString(a.t)) return strcmp(static_cast<const char*>(a.v.p), static_cast<const char*>(b.v.p)) == 0;
  return a.v.w == b.v.w;
}

void Lex(const std::string& text) {
  static const qv_lexer_keyword kWords[] = {{"true", 128}, {"false", 129}};
  qv_lexer* l = QvLexerAllocate(kWords, 2);
  if (!l) return;
  QvLexerErrorSet(l, Quiet);
  QvLexerCommentSet(l, '#');
  if (QvLexerPushString(l, text.c_str(), "fuzz") == QV_OK) {
    for (int i = 0; i < 100000; ++i) {
      QvLexerAdvance(l);
      if (l->current == QV_LT_EOF) break;
    }
  }
  QvLexerFree(l);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  memfs::Feed(data, size);
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, strnlen(text.c_str(), text.size()));
  Lex(text);

  static qv_token_value big[kPairs * 8];
  if (QvStringToTokenValue(big, sizeof big, text.c_str()) != QV_OK) return 0;
  int whole = CheckedLength(big, sizeof big);
  if (whole < 0) abort();

  static qv_token_value small[kPairs];
  for (size_t bytes = 0; bytes <= sizeof small; bytes += bytes < 4 * kPair ? 1 : 7) {
    memset(small, 0xA5, sizeof small);
    if (QvStringToTokenValue(small, bytes, text.c_str()) != QV_OK) continue;
    int n = CheckedLength(small, bytes);
    if (n < 0 || n > whole) abort();
    // A smaller buffer may hold fewer pairs, never different ones (a string
    // dropped for want of room leaves a gap, so compare in order).
    for (int i = 0, j = 0; i < n; ++i, ++j) {
      while (j < whole && !SamePair(small[i], big[j])) ++j;
      if (j == whole) abort();
    }
  }
  return 0;
}
