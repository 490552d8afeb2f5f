// The lexer over strings and files, and the number, vector and matrix parsers.
#include <string>
#include <vector>

#include "engine/core/qv_token.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

namespace {

// The lexer's error callback has no argument for a caller's own data, so the messages are gathered
// in one list shared by the tests. SetUp and some tests clear it.
std::vector<std::string>& Errors() {
  static std::vector<std::string> e;
  return e;
}
void RecordError(qv_lexer*, const char* message) { Errors().emplace_back(message); }

// The numbers are the token values the lexer returns for these words; they lie above the range of
// plain ASCII characters, which stand for themselves.
constexpr qv_lexer_keyword kKeywords[] = {{"true", 129}, {"false", 128}};

// The lexer is allocated after the engine begins and freed before it ends, and the order in SetUp
// and TearDown keeps it so.
class Lexer : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Errors().clear();
    l = QvLexerAllocate(kKeywords, 2);
    ASSERT_NE(l, nullptr);
    QvLexerErrorSet(l, RecordError);
  }
  void TearDown() override {
    QvLexerFree(l);
    EngineTest::TearDown();
  }
  // Pushes text and reads its first token.
  void Start(const std::string& text) {
    // Kept in a member so that the pointer given to the lexer stays valid after Start returns.
    source = text;
    ASSERT_EQ(QvLexerPushString(l, source.c_str(), "text"), QV_OK);
    QvLexerAdvance(l);
  }
  qv_lexer* l = nullptr;
  std::string source;
};

TEST_F(Lexer, SignedNumbersParseAsIntegerFixedOrFloat) {
  Start("-1.5 0x10 010 2 +3 -0.25 x 7");
  // Fixed numbers are in 16.16 form: -1.5 * 65536 = -98304.
  EXPECT_EQ(QvParseFixed(l), -98304);
  EXPECT_EQ(QvParseInteger(l), 16);
  // A leading 0 means octal, so 010 is 8, just as 0x10 above is 16.
  EXPECT_EQ(QvParseInteger(l), 8);
  EXPECT_EQ(QvParseFixed(l), 2 << 16);
  EXPECT_FLOAT_EQ(QvParseFloat(l), 3.0f);
  EXPECT_FLOAT_EQ(QvParseFloat(l), -0.25f);
  // The wrong token is consumed along with the report, so the next call finds the 7 instead of
  // failing on x again.
  EXPECT_EQ(QvParseInteger(l), 0);  // x: reported and skipped
  EXPECT_EQ(QvParseInteger(l), 7);
  EXPECT_EQ(l->current, QV_LT_EOF);
  EXPECT_EQ(Errors(), std::vector<std::string>{"expecting an integer"});
}

TEST_F(Lexer, ScansWordsKeywordsStringsAndCharacters) {
  QvLexerCommentSet(l, '#');
  // The final byte, 1, begins no known token and yields QV_LT_ERROR, while the equals sign comes
  // back as its own character.
  Start("# nothing here\nname tRUE True \"two words\" = \x01");
  std::vector<int32_t> kinds;
  for (; l->current != QV_LT_EOF; QvLexerAdvance(l)) kinds.push_back(l->current);
  // A keyword's first character must match exactly; the rest ignores case.
  EXPECT_EQ(kinds, (std::vector<int32_t>{QV_LT_IDENT, 129, QV_LT_IDENT, QV_LT_STRING, '=', QV_LT_ERROR}));
  char where[64];
  QvLexerPosition(l, where, sizeof where);
  EXPECT_STREQ(where, "");  // the source ended and was popped

  Start("\"open\nx");
  EXPECT_EQ(l->current, QV_LT_ERROR);
  EXPECT_STREQ(l->value.string, "Unterminated string");
  QvLexerPosition(l, where, sizeof where);
  EXPECT_STREQ(where, "text:1 ");
}

TEST_F(Lexer, LongWordsAndStringsAlwaysKeepTheirTerminator) {
  // 255 characters and the terminator fill the token's 256 bytes exactly; the next string, one
  // longer, cannot fit.
  Start("\"" + std::string(255, 's') + "\"");
  ASSERT_EQ(l->current, QV_LT_STRING);
  EXPECT_EQ(std::string(l->value.string).size(), 255u);

  Start("\"" + std::string(256, 's') + "\"");
  EXPECT_EQ(l->current, QV_LT_ERROR);  // too long to close within the buffer

  // A fresh lexer leaves behind what remains of the refused string. TearDown frees whichever lexer
  // is in l.
  QvLexerFree(l);
  l = QvLexerAllocate(kKeywords, 2);
  // A long word is not an error, it is split: 300 = 255 + 45, read as two identifiers.
  Start(std::string(300, 'w') + " 5");
  ASSERT_EQ(l->current, QV_LT_IDENT);
  EXPECT_EQ(std::string(l->value.string).size(), 255u);
  QvLexerAdvance(l);
  EXPECT_EQ(std::string(l->value.string).size(), 45u);
}

TEST_F(Lexer, VectorsAndMatricesReadUpToTheirLimits) {
  float v[4] = {};
  Start("[1,2,3]");
  EXPECT_EQ(QvParseVectorFloat(l, v, 3), 3);
  EXPECT_FLOAT_EQ(v[2], 3.0f);
  EXPECT_TRUE(Errors().empty());

  Start("[1,2,3,4] 9");
  // The limit of 3 holds although the text has 4 numbers: three are stored, one error is reported
  // and the rest is passed over.
  EXPECT_EQ(QvParseVectorFloat(l, v, 3), 3);
  EXPECT_EQ(Errors(), std::vector<std::string>{"expected ']'"});
  EXPECT_EQ(QvParseInteger(l), 9);  // skipped to the ']' and past it

  int32_t m[4] = {};
  Start("[[1,2],[3,-4.5]]");
  // The result counts rows, and the values lie row by row: m[1] is the second of the first row,
  // m[3] the second of the second.
  EXPECT_EQ(QvParseMatrixFixed(l, m, 2, 2), 2);
  EXPECT_EQ(m[1], 2 << 16);
  // -4.5 in 16.16 form: -(4 * 65536) - 32768 = -294912.
  EXPECT_EQ(m[3], -(4 << 16) - 32768);
  EXPECT_EQ(l->current, QV_LT_EOF);
}

TEST_F(Lexer, TokenErrorsNameWhatWasExpected) {
  struct Case {
    int32_t expected;
    const char* message;
  };
  // Characters are quoted, token kinds are described, and keyword numbers are turned back into
  // their words. 200 lies in the keyword range but has no entry, and 7 is no token at all.
  const Case cases[] = {{',', "expected ','"},           {QV_LT_INTEGER, "expected an integer"},
                        {129, "expected 'true'"},        {200, "expected unknown keyword 200"},
                        {7, "expected unknown token 7"}, {QV_LT_EOF, "expected end of file"}};
  for (const Case& c : cases) {
    Errors().clear();
    Start("word");
    QvLexerTokenError(l, c.expected);
    EXPECT_EQ(Errors(), std::vector<std::string>{c.message});
    // The error also skips the offending token, and here it was the last one.
    EXPECT_EQ(l->current, QV_LT_EOF);
  }
  // Setting a handler returns the one it replaces, so the second call, made when none is set,
  // returns null.
  EXPECT_EQ(QvLexerErrorSet(l, nullptr), RecordError);
  EXPECT_EQ(QvLexerErrorSet(l, nullptr), nullptr);
}

TEST_F(Lexer, AStringPushedOverAFileIsReadFirst) {
  TempDir tmp;
  tmp.Write("numbers.txt", "1\n2");
  EXPECT_EQ(QvLexerPushFile(l, "missing.txt"), QV_ERR_FAILED);
  ASSERT_EQ(QvLexerPushFile(l, "numbers.txt"), QV_OK);
  // Sources form a stack, and the one pushed last is read first. Nothing is read from the file
  // until the string has run out.
  ASSERT_EQ(QvLexerPushString(l, "9", nullptr), QV_OK);
  QvLexerAdvance(l);
  EXPECT_EQ(QvParseInteger(l), 9);
  // The end of the string pops it without a token for its end, so the file's first number follows
  // at once.
  EXPECT_EQ(QvParseInteger(l), 1);
  char where[64];
  QvLexerPosition(l, where, sizeof where);
  // The parser has already read the token after the 1, so the position is that of the 2 on the
  // second line.
  EXPECT_STREQ(where, "numbers.txt:2 ");
  EXPECT_EQ(QvParseInteger(l), 2);
  EXPECT_EQ(l->current, QV_LT_EOF);
  // Each source was popped when it ended, which leaves nothing to pop.
  EXPECT_EQ(QvLexerPop(l), nullptr);
}

}  // namespace
