// The engine's lexer: a tokeniser over a stack of text sources (engine files
// and strings) with a keyword table and a line comment character, and the
// parsers of signed numbers, bracketed vectors and matrices.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/framework_local.h"
#include "engine/core/qv_token.h"
#include "engine/core/token_local.h"

// Turns text into tokens, one at a time, from a stack of sources. Each source holds one character
// of lookahead, by which Scan chooses the token; at the end of a source Scan pops it and goes on
// with the one below. The token's kind is left in current and its data in value, where the value
// parsers read them. These parsers expect the first unread token in current and leave the next one
// there, so after the first push the caller advances once before parsing. Bad input goes to the
// error handler, and parsing then resumes at a later token or at the end of the input.
struct qv_lexer_source {
  qv_lexer_source* next;
  const char* name;
  int32_t line;
  int32_t next_char;  // -1 at the end
  int (*getchar)(qv_lexer_source* s);
  qv_file* file;
  // Points into the caller's text, which is not copied and so must outlive the source; StringChar
  // moves it forward.
  const char* string;
};

namespace {

void DefaultError(qv_lexer*, const char*) {}

int FileChar(qv_lexer_source* s) {
  int c = QvFileGetChar(s->file);
  return c < 0 ? -1 : c;
}

int StringChar(qv_lexer_source* s) {
  if (!*s->string) return -1;
  // The cast keeps bytes from 0x80 up positive, so they are not taken for the end mark -1. The
  // terminator is not stepped over, so further calls go on returning -1.
  return static_cast<unsigned char>(*s->string++);
}

void Consume(qv_lexer_source* s) { s->next_char = s->getchar(s); }

void Error(qv_lexer* l, const char* message) {
  l->current = QV_LT_ERROR;
  l->value.string = message;
}

bool WordChar(int c) { return isalnum(c) || c == '_'; }
bool NumberChar(int c) { return isxdigit(c) || c == 'x' || c == 'X' || c == '.'; }

// Reads characters that satisfy pred into the text buffer; at most size - 1
// of them, so the terminator always fits.
template <typename Pred>
int ReadWhile(qv_lexer* l, qv_lexer_source* s, Pred pred) {
  int n = 0;
  while (s->next_char >= 0 && pred(s->next_char) && n < l->string_buffer_size - 1) {
    l->string_buffer[n++] = static_cast<char>(s->next_char);
    Consume(s);
  }
  l->string_buffer[n] = '\0';
  return n;
}

void Scan(qv_lexer* l) {
  for (;;) {
    qv_lexer_source* s = l->source;
    if (!s) {
      l->current = QV_LT_EOF;
      return;
    }
    int c = s->next_char;
    if (c < 0) {
      // The pop frees s, so the loop starts over and reads l->source again.
      QvLexerPop(l);
      continue;
    }
    // The newline that ends the comment is left for the next round, which counts the line. A zero
    // eol_comment turns comments off.
    if (l->eol_comment && c == static_cast<unsigned char>(l->eol_comment)) {
      while (s->next_char >= 0 && s->next_char != '\n') Consume(s);
      continue;
    }
    if (c == '\n') {
      s->line++;
      Consume(s);
      continue;
    }
    if (isspace(c) || c == 26) {
      Consume(s);
      continue;
    }
    if (c == '"') {
      Consume(s);
      // There are no escapes: a backslash is an ordinary character. A string has to end on its own
      // line, and one that meets a newline, the end of the source or a full buffer is reported as
      // unterminated.
      ReadWhile(l, s, [](int ch) { return ch != '"' && ch != '\n'; });
      if (s->next_char == '"') {
        Consume(s);
        l->current = QV_LT_STRING;
        // Points to the shared buffer, which the next word, string or number overwrites; a caller
        // that needs the text longer has to copy it.
        l->value.string = l->string_buffer;
      } else {
        Error(l, "Unterminated string");
      }
      return;
    }
    if (isalpha(c) || c == '_') {
      int n = ReadWhile(l, s, WordChar);
      l->current = QV_LT_IDENT;
      l->value.string = l->string_buffer;
      for (int i = 0; i < l->nkeywords; ++i) {
        const char* k = l->keywords[i].name;
        if (k[0] == l->string_buffer[0] && static_cast<int>(strlen(k)) == n && QvStrICmp(k, l->string_buffer) == 0) {
          l->current = l->keywords[i].kind;
          break;
        }
      }
      return;
    }
    if (isdigit(c)) {
      ReadWhile(l, s, NumberChar);
      if (strchr(l->string_buffer, '.')) {
        l->current = QV_LT_REAL;
        l->value.real = static_cast<float>(strtod(l->string_buffer, nullptr));
      } else {
        // Base 0 goes by the prefix: "0x1F" is 31, "010" is 8 and "10" is 10. Values out of range
        // are clamped rather than wrapped, so "0xFFFFFFFF" gives 2147483647, not -1.
        long v = strtol(l->string_buffer, nullptr, 0);
        l->current = QV_LT_INTEGER;
        l->value.integer = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
      }
      return;
    }
    // Taken off before the test, so that a refused character is not met again on the next call. A
    // printable one becomes its own token kind, '[' for example.
    Consume(s);
    if (isprint(c)) {
      l->current = c;
      return;
    }
    Error(l, "Unexpected character");
    return;
  }
}

qv_lexer_source* NewSource(qv_lexer* l, const char* name) {
  auto* s = static_cast<qv_lexer_source*>(QvResAllocate(l, sizeof(qv_lexer_source), QV_MEMORY_LEXER));
  if (!s) return nullptr;
  if (name && !(s->name = QvResStrDup(s, name))) {
    QvResFree(s);
    return nullptr;
  }
  s->line = 1;
  return s;
}

void Push(qv_lexer* l, qv_lexer_source* s) {
  // Fetches the first lookahead character, so getchar and its file or string must be set before
  // the push. The source below keeps its own lookahead and resumes where it stopped.
  Consume(s);
  s->next = l->source;
  l->source = s;
}

}  // namespace

qv_lexer* QvLexerAllocate(const qv_lexer_keyword* keywords, int nkeywords) {
  auto* l = static_cast<qv_lexer*>(QvResAllocate(QvFwAnchor(), sizeof(qv_lexer), QV_MEMORY_LEXER));
  if (!l) return nullptr;
  l->string_buffer = static_cast<char*>(QvResAllocate(l, kQvLexerBufferSize, QV_MEMORY_LEXER));
  if (!l->string_buffer) {
    QvResFree(l);
    return nullptr;
  }
  l->string_buffer_size = kQvLexerBufferSize;
  l->keywords = keywords;
  l->nkeywords = nkeywords;
  l->advance = Scan;
  l->error = DefaultError;
  return l;
}

char QvLexerCommentSet(qv_lexer* l, char eol_comment) {
  char old = l->eol_comment;
  l->eol_comment = eol_comment;
  return old;
}

qv_lexer_error_cbfn QvLexerErrorSet(qv_lexer* l, qv_lexer_error_cbfn error) {
  // The default handler is reported as null, and passing that null back in restores it, so a
  // caller can save and put back the old handler without a special case.
  qv_lexer_error_cbfn old = l->error == DefaultError ? nullptr : l->error;
  l->error = error ? error : DefaultError;
  return old;
}

void QvLexerFree(qv_lexer* l) {
  if (!l) return;
  while (l->source) QvLexerPop(l);
  QvResFree(l);
}

int QvLexerPushFile(qv_lexer* l, const char* file) {
  int mode = QV_FILE_MODE_TEXT;
  qv_file* f = QvFileOpenRead(file, 0, nullptr, &mode);
  if (!f) return QV_ERR_FAILED;
  qv_lexer_source* s = NewSource(l, file);
  if (!s) {
    QvFileClose(f);
    return QV_ERR_NO_MEMORY;
  }
  s->file = f;
  s->getchar = FileChar;
  Push(l, s);
  return QV_OK;
}

int QvLexerPushString(qv_lexer* l, const char* string, const char* name) {
  qv_lexer_source* s = NewSource(l, name);
  if (!s) return QV_ERR_NO_MEMORY;
  s->string = string ? string : "";
  s->getchar = StringChar;
  Push(l, s);
  return QV_OK;
}

qv_lexer* QvLexerPop(qv_lexer* l) {
  qv_lexer_source* s = l->source;
  if (!s) return nullptr;
  l->source = s->next;
  if (s->file) QvFileClose(s->file);
  QvResFree(s);
  return l;
}

int QvLexerDumpSet(qv_lexer*, void*, void*) { return QV_OK; }

void QvLexerPosition(qv_lexer* l, char* buffer, size_t size) {
  if (!buffer || !size) return;
  buffer[0] = '\0';
  if (l->source && l->source->name) snprintf(buffer, size, "%s:%d ", l->source->name, l->source->line);
}

// Reports the mismatch, then skips tokens until the expected one is current or the input ends. It
// does not step past the expected token; Expect does that. If that token does not come, the rest
// of the stacked sources is used up.
void QvLexerTokenError(qv_lexer* l, int32_t expected) {
  char message[256];
  if (l->current == QV_LT_ERROR) {
    snprintf(message, sizeof message, "%s", l->value.string);
  } else {
    switch (expected) {
      case QV_LT_EOF:
        snprintf(message, sizeof message, "expected end of file");
        break;
      case QV_LT_ERROR:
        snprintf(message, sizeof message, "%s", "");
        break;
      case QV_LT_IDENT:
        snprintf(message, sizeof message, "expected an identifier");
        break;
      case QV_LT_STRING:
        snprintf(message, sizeof message, "expected a string");
        break;
      case QV_LT_INTEGER:
        snprintf(message, sizeof message, "expected an integer");
        break;
      case QV_LT_REAL:
        snprintf(message, sizeof message, "expected a real number");
        break;
      default:
        if (expected < 128 && isprint(expected)) {
          snprintf(message, sizeof message, "expected '%c'", expected);
        } else if (expected < 128) {
          snprintf(message, sizeof message, "expected unknown token %d", expected);
        } else {
          const char* k = nullptr;
          for (int i = 0; i < l->nkeywords && !k; ++i)
            if (l->keywords[i].kind == expected) k = l->keywords[i].name;
          if (k)
            snprintf(message, sizeof message, "expected '%s'", k);
          else
            snprintf(message, sizeof message, "expected unknown keyword %d", expected);
        }
    }
  }
  l->error(l, message);
  while (l->current != expected && l->current != QV_LT_EOF) QvLexerAdvance(l);
}

// ---------------------------------------------------------------- value parsers

namespace {

void Expect(qv_lexer* l, int32_t kind) {
  if (l->current != kind) QvLexerTokenError(l, kind);
  if (l->current == kind) QvLexerAdvance(l);
}

// Reads an optional sign; answers whether the number is negated.
bool Sign(qv_lexer* l) {
  if (l->current == '+') QvLexerAdvance(l);
  if (l->current != '-') return false;
  QvLexerAdvance(l);
  return true;
}

void Unexpected(qv_lexer* l, const char* message) {
  l->error(l, message);
  if (l->current != QV_LT_EOF) QvLexerAdvance(l);
}

// Unsigned arithmetic avoids signed overflow: negating INT32_MIN gives INT32_MIN again instead of
// undefined behaviour.
int32_t Negate(bool neg, int32_t v) { return neg ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : v; }

// '[' up to max values separated by ',' then ']'; values stored by put(i).
template <typename Put>
int ParseList(qv_lexer* l, int max, Put put) {
  Expect(l, '[');
  int n = 0;
  // At most max values are stored, and a comma before ']' is accepted. For max 2 and "[1, 2, 3]"
  // the loop ends with 3 current; Expect reports it, skips to ']' and steps past it, and the
  // result is 2.
  while (n < max && l->current != ']' && l->current != QV_LT_EOF) {
    put(n++);
    if (l->current == ']') break;
    if (l->current != ',') QvLexerTokenError(l, ',');
    if (l->current == ',') QvLexerAdvance(l);
  }
  Expect(l, ']');
  return n;
}

}  // namespace

// Wants the number, or its sign, in current and leaves the token after it there. Any other token
// is reported and skipped, and the result is 0.
int32_t QvParseInteger(qv_lexer* l) {
  bool neg = Sign(l);
  if (l->current != QV_LT_INTEGER) {
    Unexpected(l, "expecting an integer");
    return 0;
  }
  int32_t v = l->value.integer;
  QvLexerAdvance(l);
  return Negate(neg, v);
}

int32_t QvParseFixed(qv_lexer* l) {
  bool neg = Sign(l);
  int32_t v;
  if (l->current == QV_LT_REAL)
    v = RealToFixed(l->value.real);
  else if (l->current == QV_LT_INTEGER)
    v = IntToFixed(l->value.integer);
  else {
    Unexpected(l, "expecting a fixed");
    return 0;
  }
  QvLexerAdvance(l);
  return Negate(neg, v);
}

float QvParseFloat(qv_lexer* l) {
  bool neg = Sign(l);
  float v;
  if (l->current == QV_LT_REAL)
    v = l->value.real;
  else if (l->current == QV_LT_INTEGER)
    v = static_cast<float>(l->value.integer);
  else {
    Unexpected(l, "expecting a float");
    return 0.0f;
  }
  QvLexerAdvance(l);
  return neg ? -v : v;
}

int QvParseVectorFixed(qv_lexer* l, int32_t* values, int max) {
  return ParseList(l, max, [&](int i) { values[i] = QvParseFixed(l); });
}

int QvParseVectorFloat(qv_lexer* l, float* values, int max) {
  return ParseList(l, max, [&](int i) { values[i] = QvParseFloat(l); });
}

int QvParseMatrixFixed(qv_lexer* l, int32_t* values, int row_length, int max_rows) {
  // Row i starts at i * row_length, so with rows of 3 the second begins at values[3]. A short row
  // leaves its other places unchanged, and the result counts rows, not values.
  return ParseList(l, max_rows, [&](int i) { QvParseVectorFixed(l, values + i * row_length, row_length); });
}

int QvParseMatrixFloat(qv_lexer* l, float* values, int row_length, int max_rows) {
  return ParseList(l, max_rows, [&](int i) { QvParseVectorFloat(l, values + i * row_length, row_length); });
}
