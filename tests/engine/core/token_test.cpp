// Tokens, query templates with their conversions, list comparison and the
// text list parser.
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/qv_token.h"
#include "support/engine_fixture.h"

namespace {

using Tokens = EngineTest;

TEST_F(Tokens, StaticTableKeepsItsNumberingNamesAndTypes) {
  // The numbers run from 1 to 462 with a gap at 292, which gives 461 tokens.
  EXPECT_EQ(QvTokenCount(nullptr), 461);
  struct Row {
    int32_t token;
    const char* name;
    int32_t type;
  };
  // A suffix alone does not settle the type of a static token: GEOMETRY_X and DIRECT3D_RGB end
  // like typed names yet are plain NONE, while FOG_RGB really carries a COLOUR_RGB. A token that
  // names a type, such as HANDLE or COLOUR_RGB, has type NONE itself.
  const Row rows[] = {
      {1, "NONE", NONE},
      {35, "POINTER_LIST", NONE},
      {69, "WIDTH_I32", INT_32},
      {291, "BEST_SPEED", NONE},
      {293, "DITHER_COLOUR_T", TOKEN},
      {14, "COLOUR_RGB", NONE},
      {FOG_RGB, "FOG_RGB", COLOUR_RGB},
      {GEOMETRY_X, "GEOMETRY_X", NONE},
      {DIRECT3D_RGB, "DIRECT3D_RGB", NONE},
      {MODEL_TO_VIEW_M34_X, "MODEL_TO_VIEW_M34_X", MATRIX34_FIXED},
      {354, "HANDLE", NONE},
      {WINDOW_HANDLE_H, "WINDOW_HANDLE_H", HANDLE},
      {419, "ZANDRIX_PATH_STR", STRING},
      {TITLE_CSTR, "TITLE_CSTR", CONSTANT_STRING},
      {462, "BLENDER_PROGRAM_P", POINTER},
  };
  for (const Row& r : rows) {
    EXPECT_STREQ(QvTokenIdentifier(r.token), r.name) << r.token;
    EXPECT_EQ(QvTokenType(r.token), r.type) << r.name;
  }
  // 292 is the gap inside the static range, and 463 is the first number after it, free until a
  // token is created.
  EXPECT_EQ(QvTokenIdentifier(292), nullptr);
  EXPECT_EQ(QvTokenIdentifier(463), nullptr);
  EXPECT_EQ(QvTokenType(0), 0);
}

TEST_F(Tokens, CreatedTokensCountUpFrom463AndMustFitTheirType) {
  // Type 0 leaves the type to be taken from the name, so the suffix _I32 makes this token an
  // INT_32.
  EXPECT_EQ(QvTokenCreate("MY_SIZE_I32", 0), 463);
  // Creating a known name again with a type that agrees returns the existing number and uses up no
  // new one, as MY_PLAIN getting 464 confirms.
  EXPECT_EQ(QvTokenCreate("MY_SIZE_I32", INT_32), 463);
  EXPECT_EQ(QvTokenType(463), INT_32);
  EXPECT_EQ(QvTokenCreate("MY_PLAIN", 0), 464);
  EXPECT_EQ(QvTokenType(464), NONE);
  EXPECT_EQ(QvTokenCreate("WIDTH_I32", 0), WIDTH_I32);
  // A requested type must agree with the suffix. WIDTH has none, _I32 has nothing in front of it,
  // and SPEED_F ends in the suffix of another type, so each is refused with 0.
  EXPECT_EQ(QvTokenCreate("WIDTH", INT_32), 0);
  EXPECT_EQ(QvTokenCreate("_I32", INT_32), 0);
  EXPECT_EQ(QvTokenCreate("SPEED_F", INT_32), 0);
  EXPECT_EQ(QvTokenCreate("SPEED", COLOUR_MAP_O), 0);  // not a value type
  EXPECT_STREQ(QvTokenIdentifier(464), "MY_PLAIN");
}

TEST_F(Tokens, SearchesGoNewestFirst) {
  EXPECT_EQ(QvTokenCount("FOG_M*"), 4);
  // Matching ignores case and begins at the highest number, so the single result is the newest
  // match, and the oldest one, FOG_MIN_F, comes last in the array.
  EXPECT_EQ(QvTokenFind("fog_m*"), FOG_MAX_X);
  int32_t many[8];
  ASSERT_EQ(QvTokenFindMany("FOG_M*", many, 8), 4);
  EXPECT_EQ(many[3], FOG_MIN_F);

  const int32_t ints[] = {INT_32, UINT_32};
  int32_t type = 0;
  // The typed search takes the name without its suffix and finds a token whose type is in the
  // list, reporting which type that was. The name must match as a whole, so "widt" finds nothing.
  EXPECT_EQ(QvTokenFindTyped("width", ints, 2, &type), WIDTH_I32);
  EXPECT_EQ(type, INT_32);
  EXPECT_EQ(QvTokenFindTyped("widt", ints, 2, &type), 0);
  int32_t mine = QvTokenCreate("WIDTH_U32", 0);
  // The newer WIDTH_U32 wins although INT_32 stands first in the list: the age of the token
  // decides, not the order of the types.
  EXPECT_EQ(QvTokenFindTyped("Width", ints, 2, &type), mine);
  EXPECT_EQ(type, UINT_32);
}

// ---------------------------------------------------------------- templates

struct Record {
  // The base case, copied as a word both ways. Its entry sets bit 1 in the change mask.
  int32_t word;
  int8_t i8;
  int16_t i16;
  uint8_t u8;
  uint16_t u16;
  // Held as float but exchanged as 16.16 fixed point; fx below is the reverse case.
  float f;
  int32_t fx;
  float m34[12];
  int32_t v3x[3];
  const char* name;
  // A set copies the text to where this points, so it must point at a writable buffer before
  // TITLE_CSTR is set.
  char* name_buffer;
  // A list ended by 0. Null is allowed and is delivered as an empty list.
  const int32_t* tokens;
  void* pointer;
  // Shared by two entries: SMOOTH_B covers the bits 0x0C, and DECAL_B is the inverse of bit 0x01.
  uint32_t flags;
  // Read as false when it is 1. Setting false stores 1, and setting true stores the 7 from the
  // entry.
  int32_t not_one;
};

// Tokens chosen for their types; the conversion decides what is delivered.
qv_tv_template_entry gEntries[] = {
    {WIDTH_I32, nullptr, offsetof(Record, word), QV_TVTF_QUERY | QV_TVTF_SET | QV_TVTF_ALL, QV_TVC_WORD, 0, 1},
    {0, "INDEX_BASE_I32", offsetof(Record, i8), QV_TVTF_QUERY | QV_TVTF_SET, QV_TVC_INT_8, 0, 2},
    {INDEX_RANGE_I32, nullptr, offsetof(Record, i16), QV_TVTF_QUERY | QV_TVTF_SET, QV_TVC_INT_16, 0, 0},
    {PIXEL_TYPE_U8, nullptr, offsetof(Record, u8), QV_TVTF_QUERY | QV_TVTF_SET, QV_TVC_UINT_8, 0, 0},
    {HEIGHT_I32, nullptr, offsetof(Record, u16), QV_TVTF_QUERY | QV_TVTF_SET, QV_TVC_UINT_16, 0, 0},
    {FOG_MIN_X, nullptr, offsetof(Record, f), QV_TVTF_QUERY | QV_TVTF_SET, QV_TVC_FLOAT_TO_FIXED, 0, 0},
    {FOG_MAX_F, nullptr, offsetof(Record, fx), QV_TVTF_QUERY | QV_TVTF_SET, QV_TVC_FIXED_TO_FLOAT, 0, 0},
    {MODEL_TO_VIEW_M34_X, nullptr, offsetof(Record, m34), QV_TVTF_QUERY | QV_TVTF_SET, QV_TVC_M34_FLOAT_TO_FIXED, 0, 0},
    {POSITION_V3_F, nullptr, offsetof(Record, v3x), QV_TVTF_QUERY | QV_TVTF_SET, QV_TVC_V3_FIXED_TO_FLOAT, 0, 0},
    {IDENTIFIER_CSTR, nullptr, offsetof(Record, name), QV_TVTF_QUERY | QV_TVTF_ALL, QV_TVC_STRING, 0, 0},
    {TITLE_CSTR, nullptr, offsetof(Record, name_buffer), QV_TVTF_SET, QV_TVC_STRING, 0, 0},
    {PIXEL_CHANNELS_TL, nullptr, offsetof(Record, tokens), QV_TVTF_QUERY | QV_TVTF_ALL, QV_TVC_LIST, 0, 0},
    {PRIMITIVE_LIBRARY_P, nullptr, offsetof(Record, pointer), QV_TVTF_QUERY | QV_TVTF_SET, QV_TVC_WORD, 0, 0},
    {SMOOTH_B, nullptr, offsetof(Record, flags), QV_TVTF_QUERY | QV_TVTF_SET, QV_TVC_BIT, 0x0C, 8},
    {DECAL_B, nullptr, offsetof(Record, flags), QV_TVTF_QUERY | QV_TVTF_SET, QV_TVC_NOT_BIT, 0x01, 0},
    {BLEND_B, nullptr, offsetof(Record, not_one), QV_TVTF_QUERY | QV_TVTF_SET, QV_TVC_NOT_ONE, 7, 0},
    {VERSION_U32, nullptr, 0, QV_TVTF_QUERY, QV_TVC_CONSTANT, 0x10203, 0},
    {MODE_U32, nullptr, 42, QV_TVTF_QUERY | QV_TVTF_SET | QV_TVTF_INLINE, QV_TVC_WORD, 0, 0},
};

// Builds a template from gEntries and fills one Record with values chosen so that a wrong width,
// sign or scale shows in the result.
class Templates : public EngineTest {
 protected:
  void SetUp() override {
    // The engine must be running before the template is made, because one entry gives just a name
    // that has to be looked up among the tokens.
    EngineTest::SetUp();
    tmpl = QvTVTemplateAllocate(nullptr, gEntries, static_cast<int>(std::size(gEntries)));
    rec.word = -7;
    rec.i8 = -2;
    // Negative values in the narrow signed fields show that a query extends the sign, while 200
    // and 60000 in the unsigned ones would turn negative if it did so there.
    rec.i16 = -300;
    rec.u8 = 200;
    rec.u16 = 60000;
    rec.f = -1.5f;
    // 0x28000 is 163840, and divided by 65536 that is 2.5.
    rec.fx = 0x28000;
    for (int i = 0; i < 12; ++i) rec.m34[i] = 0.5f * static_cast<float>(i);
    rec.v3x[0] = 0x10000, rec.v3x[1] = -0x8000, rec.v3x[2] = 0;
    rec.name = "abc";
    rec.name_buffer = buffer;
    rec.tokens = tokens;
    // The address needs more than 32 bits, so a copy through an int would lose its upper part. It
    // is compared but not dereferenced.
    rec.pointer = reinterpret_cast<void*>(uintptr_t{0x123456789abc});
    rec.flags = 0xFF;
    rec.not_one = 1;
  }
  // Pointer results may lie in the shared extra buffer, so they have to be read before the next
  // call overwrites them.
  qv_value Query(int32_t token) {
    qv_value v{};
    EXPECT_EQ(QvTokenValueQuery(&v, extra, sizeof extra, token, &rec, tmpl), QV_OK) << token;
    return v;
  }
  qv_tv_template* tmpl = nullptr;
  Record rec{};
  // The target of rec.name_buffer. A string set through the template may take up 64 bytes here,
  // terminator included.
  char buffer[64] = "";
  const int32_t tokens[3] = {RED, GREEN, 0};
  alignas(8) uint8_t extra[256];
};

TEST_F(Templates, QueriesConvertEachKindOfField) {
  EXPECT_EQ(sizeof(qv_token_value), 2 * sizeof(void*));
  EXPECT_EQ(Query(WIDTH_I32).i, -7);
  EXPECT_EQ(Query(INDEX_BASE_I32).i, -2);  // entry resolved from its name
  EXPECT_EQ(Query(INDEX_RANGE_I32).i, -300);
  EXPECT_EQ(Query(PIXEL_TYPE_U8).i, 200);
  EXPECT_EQ(Query(HEIGHT_I32).i, 60000);
  // -1.5 times 65536 is -98304.
  EXPECT_EQ(Query(FOG_MIN_X).x, -98304);
  EXPECT_FLOAT_EQ(Query(FOG_MAX_F).f, 2.5f);
  EXPECT_EQ(Query(PRIMITIVE_LIBRARY_P).p, rec.pointer);  // pointers travel whole
  // 0xFF & 0x0C is 12, but a flag is delivered as 1, not as the masked bits.
  EXPECT_EQ(Query(SMOOTH_B).i, 1);
  EXPECT_EQ(Query(DECAL_B).i, 0);
  EXPECT_EQ(Query(BLEND_B).i, 0);
  // The value comes from the entry, so the record plays no part in it.
  EXPECT_EQ(Query(VERSION_U32).i, 0x10203);
  // For an inline entry the offset column itself is the value, 42, not a position in the record.
  EXPECT_EQ(Query(MODE_U32).i, 42);

  const auto* v3 = static_cast<const float*>(Query(POSITION_V3_F).p);
  EXPECT_FLOAT_EQ(v3[0], 1.0f);
  EXPECT_FLOAT_EQ(v3[1], -0.5f);
  EXPECT_STREQ(Query(IDENTIFIER_CSTR).s, "abc");
  const auto* list = static_cast<const int32_t*>(Query(PIXEL_CHANNELS_TL).p);
  EXPECT_EQ(list[0], RED);
  EXPECT_EQ(list[2], 0);
  // A caller can walk the result without a null check, since a missing list arrives as a lone
  // terminator.
  rec.tokens = nullptr;
  EXPECT_EQ(static_cast<const int32_t*>(Query(PIXEL_CHANNELS_TL).p)[0], 0);

  qv_value v{};
  EXPECT_EQ(QvTokenValueQuery(&v, nullptr, 0, WIDTH_MAX_I32, &rec, tmpl), QV_ERR_TOKEN_UNKNOWN);
  EXPECT_EQ(QvTokenValueQuery(&v, nullptr, 0, TITLE_CSTR, &rec, tmpl), QV_ERR_TOKEN_UNKNOWN);  // set only
  // The string is copied into the extra buffer, so with no buffer even a short one cannot be
  // delivered.
  EXPECT_EQ(QvTokenValueQuery(&v, nullptr, 0, IDENTIFIER_CSTR, &rec, tmpl), QV_ERR_BUFFER_SMALL);
}

TEST_F(Templates, MatrixAsFixedNeedsItsWholeExtraBuffer) {
  qv_value v{};
  // Twelve fixed-point values of 4 bytes need 48 bytes, so 47 is the largest size that must fail.
  EXPECT_EQ(QvTokenValueQuery(&v, extra, 47, MODEL_TO_VIEW_M34_X, &rec, tmpl), QV_ERR_BUFFER_SMALL);
  ASSERT_EQ(QvTokenValueQuery(&v, extra, 48, MODEL_TO_VIEW_M34_X, &rec, tmpl), QV_OK);
  const auto* m = static_cast<const int32_t*>(v.p);
  // Element 3 holds 0.5 * 3 = 1.5, which is 98304 in fixed point; element 11 holds 5.5.
  EXPECT_EQ(m[3], 98304);
  EXPECT_EQ(m[11], 5 * 65536 + 32768);
}

TEST_F(Templates, SetsApplyTheInverseConversions) {
  // Collects the change bits of the sets that follow. Bits are added with OR and are not cleared
  // between calls.
  uint32_t changed = 0;
  auto set = [&](int32_t token, qv_value v) { return QvTokenValueSet(&rec, &changed, token, v, tmpl); };
  EXPECT_EQ(set(WIDTH_I32, QvValueInt(99)), QV_OK);
  EXPECT_EQ(rec.word, 99);
  // Narrow fields keep the low bits: 0x17F becomes 0x7F in 8 bits, and 0x12345 becomes 0x2345 in
  // 16.
  EXPECT_EQ(set(INDEX_BASE_I32, QvValueInt(0x17F)), QV_OK);
  EXPECT_EQ(rec.i8, 0x7F);
  EXPECT_EQ(set(HEIGHT_I32, QvValueInt(0x12345)), QV_OK);
  EXPECT_EQ(rec.u16, 0x2345);
  EXPECT_EQ(set(FOG_MIN_X, QvValueInt(98304)), QV_OK);
  EXPECT_FLOAT_EQ(rec.f, 1.5f);
  EXPECT_EQ(set(FOG_MAX_F, QvValueFloat(-2.5f)), QV_OK);
  EXPECT_EQ(rec.fx, -163840);
  EXPECT_EQ(set(FOG_MAX_F, QvValueFloat(1e12f)), QV_OK);  // clamped, not undefined
  EXPECT_EQ(rec.fx, INT32_MAX);
  float fv[3] = {2.0f, 0.25f, -1.0f};
  EXPECT_EQ(set(POSITION_V3_F, QvValuePointer(fv)), QV_OK);
  // 0.25 times 65536 is 16384, or 0x4000.
  EXPECT_EQ(rec.v3x[1], 0x4000);
  EXPECT_EQ(set(PRIMITIVE_LIBRARY_P, QvValuePointer(&rec)), QV_OK);
  EXPECT_EQ(rec.pointer, &rec);
  // The other entries set so far have a change mask of 0 and add nothing.
  EXPECT_EQ(changed, 3u);  // WIDTH 1 | INDEX_BASE 2

  EXPECT_EQ(set(SMOOTH_B, QvValueInt(0)), QV_OK);
  EXPECT_EQ(rec.flags, 0xF3u);  // exactly the mask bits cleared
  // Any non-zero value sets the whole mask: 5 turns 0xF3 back into 0xFF, and the bits of the 5
  // itself are not stored.
  EXPECT_EQ(set(SMOOTH_B, QvValueInt(5)), QV_OK);
  EXPECT_EQ(rec.flags, 0xFFu);
  // The entry is inverted, so setting it true clears bit 0 and turns 0xFF into 0xFE.
  EXPECT_EQ(set(DECAL_B, QvValueInt(1)), QV_OK);
  EXPECT_EQ(rec.flags, 0xFEu);
  // SMOOTH_B added 8 to the earlier 3, and DECAL_B has no change bit.
  EXPECT_EQ(changed, 11u);
  EXPECT_EQ(set(BLEND_B, QvValueInt(0)), QV_OK);
  EXPECT_EQ(rec.not_one, 1);
  EXPECT_EQ(set(BLEND_B, QvValueInt(1)), QV_OK);
  EXPECT_EQ(rec.not_one, 7);

  std::string longer(100, 'n');
  EXPECT_EQ(set(TITLE_CSTR, QvValuePointer(longer.c_str())), QV_OK);
  EXPECT_EQ(strlen(buffer), 63u);  // stays inside the 64-byte field buffer

  EXPECT_EQ(set(MODE_U32, QvValueInt(1)), QV_ERR_FAILED);  // held in the entry
  // This entry can be queried but not set, so the call is refused before the 1 could be taken for
  // a string pointer.
  EXPECT_EQ(set(IDENTIFIER_CSTR, QvValueInt(1)), QV_ERR_TOKEN_UNKNOWN);

  // WIDTH_MAX_I32 has no entry. It is passed over without an error, so the count of 1 is the sole
  // sign that one of the two pairs was not applied.
  const qv_token_value many[] = {{WIDTH_I32, QvValueInt(5)}, {WIDTH_MAX_I32, QvValueInt(1)}, {}};
  int32_t count = 0;
  EXPECT_EQ(QvTokenValueSetMany(&rec, &count, &changed, many, tmpl), QV_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(rec.word, 5);
}

TEST_F(Templates, QueryManyAndQueryAllUseOneExtraBuffer) {
  qv_token_value tv[] = {{IDENTIFIER_CSTR, {}}, {WIDTH_MAX_I32, QvValueInt(3)}, {MODEL_TO_VIEW_M34_X, {}}, {}};
  size_t need = 0;
  EXPECT_EQ(QvTokenValueQueryManySize(&need, tv, &rec, tmpl), QV_OK);
  // With 8-byte pointers the 4 bytes of "abc" and its terminator take 8, which makes 56 with the
  // matrix.
  EXPECT_EQ(need, sizeof(void*) + 48);  // "abc" rounded to a pointer, then the matrix
  int32_t count = 0;
  EXPECT_EQ(QvTokenValueQueryMany(tv, extra, need, &count, &rec, tmpl), QV_OK);
  EXPECT_EQ(count, 2);
  EXPECT_STREQ(tv[0].v.s, "abc");
  EXPECT_EQ(tv[1].v.i, 3);  // unanswered: left as it was
  EXPECT_EQ(static_cast<const int32_t*>(tv[2].v.p)[1], 32768);
  // One byte short: the matrix goes unanswered, which only the count shows.
  qv_token_value short_of_room[] = {{IDENTIFIER_CSTR, {}}, {MODEL_TO_VIEW_M34_X, {}}, {}};
  EXPECT_EQ(QvTokenValueQueryMany(short_of_room, extra, need - 1, &count, &rec, tmpl), QV_OK);
  EXPECT_EQ(count, 1);

  size_t all = 0;
  EXPECT_EQ(QvTokenValueQueryAllSize(&all, &rec, tmpl), QV_OK);
  // Three entries carry the ALL flag, and the terminator makes a fourth pair. Behind them come the
  // string, rounded to a pointer, and the list of three tokens with 4 bytes of padding. With
  // 8-byte pointers that is 64 + 8 + 12 + 4 = 88.
  EXPECT_EQ(all, 4 * sizeof(qv_token_value) + sizeof(void*) + 3 * sizeof(int32_t) + 4);
  std::vector<uint8_t> space(all);
  auto* out = reinterpret_cast<qv_token_value*>(space.data());
  // Three pairs would hold the answers but neither the terminator nor the copied string and list.
  EXPECT_EQ(QvTokenValueQueryAll(out, 3 * sizeof(qv_token_value), &rec, tmpl), QV_ERR_BUFFER_SMALL);
  ASSERT_EQ(QvTokenValueQueryAll(out, all, &rec, tmpl), QV_OK);
  // The pairs come in the order of the template's entries.
  EXPECT_EQ(out[0].t, WIDTH_I32);
  EXPECT_STREQ(out[1].v.s, "abc");
  EXPECT_EQ(static_cast<const int32_t*>(out[2].v.p)[1], GREEN);
  EXPECT_EQ(out[3].t, 0);
}

// A token made at run time may have another value in the next engine run, so
// an entry with a name is looked up afresh for every template.
qv_tv_template_entry gNamed[] = {
    {0, "TEST_RATE_I32", 0, QV_TVTF_QUERY | QV_TVTF_ALL, QV_TVC_WORD, 0, 0},
};

TEST_F(Tokens, NamedEntriesFollowTheirTokenIntoTheNextEngineRun) {
  int32_t rate = 7;
  // Takes the first free number, so that TEST_RATE_I32 gets the second. In the next run
  // TEST_RATE_I32 is created first, and its number therefore differs.
  QvTokenCreate("TEST_OTHER_I32", 0);
  const int32_t before = QvTokenCreate("TEST_RATE_I32", 0);
  qv_value v{};
  EXPECT_EQ(QvTokenValueQuery(&v, nullptr, 0, before, &rate, QvTVTemplateAllocate(nullptr, gNamed, 1)), QV_OK);

  // Ending the engine discards the created tokens, and numbering starts over at the next begin.
  QvEnd();
  ASSERT_EQ(QvBegin(), QV_OK);
  const int32_t now = QvTokenCreate("TEST_RATE_I32", 0);
  ASSERT_NE(now, before);
  // Made from the same gNamed array as before, so a number left over in it from the first run
  // would make the query below fail.
  qv_tv_template* tmpl = QvTVTemplateAllocate(nullptr, gNamed, 1);
  ASSERT_EQ(QvTokenValueQuery(&v, nullptr, 0, now, &rate, tmpl), QV_OK);
  EXPECT_EQ(v.i, 7);
  // One pair for the single entry and one for the terminator.
  qv_token_value all[2];
  ASSERT_EQ(QvTokenValueQueryAll(all, sizeof all, &rate, tmpl), QV_OK);
  EXPECT_EQ(all[0].t, now);
  EXPECT_EQ(all[1].t, 0);
}

// ---------------------------------------------------------------- comparison

TEST_F(Tokens, CompareLooksAtValuesByType) {
  // Separate arrays with equal contents: their addresses differ, so finding them equal shows that
  // strings and vectors are compared by what they hold.
  const char s1[] = "same", s2[] = "same";
  float va[2] = {1, 2}, vb[2] = {1, 2};
  // These lists differ in length and contents, yet the table expects them to be equal: a PARTS_TL
  // value does not make two pairs differ.
  int32_t objects_a[] = {0}, objects_b[] = {1, 0};
  int32_t byte = QvTokenCreate("TEST_BYTE_I8", 0);
  qv_value upper = QvValueInt(1);
  // Shifting by 40 relies on intptr_t having 64 bits. The low 32 bits still equal those of
  // QvValueInt(1), so a comparison by int would miss the difference.
  upper.w |= static_cast<intptr_t>(1) << 40;  // a pointer differing only in its upper half
  struct Case {
    qv_token_value a, b;
    bool equal;
  };
  // Small types are compared as whole integers: 0x101 and 0x001 share their low byte but are
  // unequal, and so are the flags 1 and 2 although both count as true. The value of LINEAR is
  // ignored.
  const Case cases[] = {
      {{byte, QvValueInt(0x101)}, {byte, QvValueInt(0x001)}, false},
      {{PIXEL_TYPE_U8, QvValueInt(0x105)}, {PIXEL_TYPE_U8, QvValueInt(0x005)}, false},
      {{SMOOTH_B, QvValueInt(1)}, {SMOOTH_B, QvValueInt(2)}, false},
      {{LINEAR, QvValueInt(1)}, {LINEAR, QvValueInt(2)}, true},
      {{TITLE_CSTR, QvValuePointer(s1)}, {TITLE_CSTR, QvValuePointer(s2)}, true},
      {{MIN_V2_F, QvValuePointer(va)}, {MIN_V2_F, QvValuePointer(vb)}, true},
      {{PARTS_TL, QvValuePointer(objects_a)}, {PARTS_TL, QvValuePointer(objects_b)}, true},
      {{PRIMITIVE_LIBRARY_P, QvValueInt(1)}, {PRIMITIVE_LIBRARY_P, upper}, false},
      {{WIDTH_I32, QvValueInt(1)}, {HEIGHT_I32, QvValueInt(1)}, false},
  };
  for (const Case& c : cases) {
    // The comparison walks lists, so each pair gets a terminator behind it.
    qv_token_value a[] = {c.a, {}}, b[] = {c.b, {}};
    EXPECT_EQ(QvTokenValueCompare(a, b), c.equal ? 1 : 0) << QvTokenIdentifier(c.a.t);
  }
  qv_token_value one[] = {{WIDTH_I32, QvValueInt(1)}, {}};
  qv_token_value end[] = {{}};
  // Two null lists are equal, but a null or empty list does not equal one that holds a pair.
  EXPECT_EQ(QvTokenValueCompare(nullptr, nullptr), 1);
  EXPECT_EQ(QvTokenValueCompare(one, nullptr), 0);
  EXPECT_EQ(QvTokenValueCompare(one, end), 0);
}

// ---------------------------------------------------------------- text lists

// The pairs parsed from text, and the buffer that holds their string values.
struct Parsed {
  // String values in pairs point into this storage, so it has to live as long as they are read.
  // Moving a Parsed keeps those pointers good, while in a copy they would still point into the
  // original.
  std::vector<qv_token_value> buffer;
  std::vector<qv_token_value> pairs;
  size_t size() const { return pairs.size(); }
  const qv_token_value& operator[](size_t i) const { return pairs[i]; }
};

// Parses text into a buffer of size bytes and copies out the pairs up to the terminator. The size
// handed to the parser is the exact one asked for, even where the vector is rounded up to whole
// pairs.
Parsed Parse(const char* text, size_t size = 1024) {
  Parsed p;
  p.buffer.resize(size / sizeof(qv_token_value) + 1);
  EXPECT_EQ(QvStringToTokenValue(p.buffer.data(), size, text), QV_OK);
  for (const qv_token_value* tv = p.buffer.data(); tv->t; ++tv) p.pairs.push_back(*tv);
  return p;
}

using TextLists = EngineTest;

TEST_F(TextLists, ItemsBecomePairsOfTheFittingType) {
  struct Case {
    const char* text;
    std::vector<std::pair<int32_t, int32_t>> pairs;
  };
  // A name stands without its type suffix, and w, h, b and m are short forms. Name and value are
  // joined by = or :, and items are separated by commas or spaces. A flag without a value means 1.
  // The last rows cover errors, where either one item is dropped or parsing ends.
  const Case cases[] = {
      {"w=640,h=480,b=16", {{WIDTH_I32, 640}, {HEIGHT_I32, 480}, {PIXEL_BITS_I32, 16}}},
      {"window_fullscreen", {{WINDOW_FULLSCREEN_B, 1}}},
      {"window_fullscreen=f", {{WINDOW_FULLSCREEN_B, 0}}},
      {"WINDOW_FULLSCREEN:true, ,", {{WINDOW_FULLSCREEN_B, 1}}},
      {"width=-5", {{WIDTH_I32, -5}}},
      {"fog_min=1.5", {{FOG_MIN_X, 98304}}},  // the fixed token is the newer of the two
      {"depth_test=less", {{DEPTH_TEST_T, LESS}}},
      {"index_base=0x10 m=3", {{INDEX_BASE_I32, 16}, {MODE_U32, 3}}},
      {"bogus=1,w=2", {{WIDTH_I32, 2}}},
      {"w=\"text\",h=1", {{HEIGHT_I32, 1}}},
      {"w=[1],h=2", {}},  // a bad value drops its item; what follows is not a name
      {"=,w=1", {}},      // not a name: parsing stops
  };
  for (const Case& c : cases) {
    Parsed got = Parse(c.text);
    // Has to stop the test on a mismatch, because the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(got.size(), c.pairs.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].t, c.pairs[i].first) << c.text;
      EXPECT_EQ(got[i].v.i, c.pairs[i].second) << c.text;
    }
  }
  // The warnings add up over all the cases, so this shows that the faulty texts were reported, not
  // which of them were.
  EXPECT_FALSE(RecordingDiag::Warnings().empty());  // "unknown token" and "expecting a value" are seen
}

TEST_F(TextLists, StringValuesLiveAtTheEndAndNeverOverrunThePairs) {
  Parsed got = Parse("title=\"hello\",w=1");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].t, TITLE_CSTR);
  EXPECT_STREQ(got[0].v.s, "hello");

  // Room for 4 pairs: after the first, a 41-byte string does not fit in the
  // 32 bytes left, so it is dropped and reported; the next pair still fits.
  RecordingDiag::Clear();
  std::string text = "w=1,title=\"" + std::string(40, 's') + "\",h=2";
  // 4 pairs are 64 bytes on a 64-bit platform. The string needs 41 with its terminator, more than
  // remains once the first pair and the room for further pairs are taken off.
  got = Parse(text.c_str(), 4 * sizeof(qv_token_value));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].t, WIDTH_I32);
  EXPECT_EQ(got[1].t, HEIGHT_I32);
  // The dropped string is reported as an unknown token, the same message a misspelt name gets, and
  // it is the sole warning.
  ASSERT_EQ(RecordingDiag::Warnings().size(), 1u);
  EXPECT_NE(RecordingDiag::Warnings()[0].find("unknown token"), std::string::npos) << RecordingDiag::Warnings()[0];

  // Parsing stops when no room is left for another pair.
  got = Parse("w=1,h=2,b=3,m=4", 3 * sizeof(qv_token_value));
  // After the first pair two slots of the three are left, and the parser begins no further item
  // with that little room.
  EXPECT_EQ(got.size(), 1u);
}

// Strings are compared by content because the two pairs come from different buffers and their
// addresses differ. Other values must agree in the whole word.
bool SamePair(const qv_token_value& a, const qv_token_value& b) {
  if (a.t != b.t) return false;
  int32_t type = QvTokenType(a.t);
  if (type == STRING || type == CONSTANT_STRING) return strcmp(a.v.s, b.v.s) == 0;
  return a.v.w == b.v.w;
}

TEST_F(TextLists, EveryListEndsInsideItsBufferAndKeepsItsStringsWhole) {
  constexpr size_t kPair = sizeof(qv_token_value);
  // A device's argument text: a string, then enough pairs to fill the 64
  // pairs of a device begin, whose terminator once landed on the string.
  std::string device = "identifier=\"abcde\"";
  for (int i = 0; i < 63; ++i) device += ",w=" + std::to_string(i);
  Parsed full = Parse(device.c_str(), 64 * kPair);
  // The text has 64 items. With 16-byte pairs, 62 of them, the terminator and the 6 bytes of
  // "abcde" take 1014 of the 1024 bytes; one more pair would need 1030.
  ASSERT_EQ(full.size(), 62u);
  EXPECT_EQ(full[0].t, IDENTIFIER_CSTR);
  EXPECT_STREQ(full[0].v.s, "abcde");

  // The second text mixes strings and numbers, so strings grow down from the end while pairs still
  // grow up from the front.
  const std::string texts[] = {device, "title=\"a\",w=1,identifier=\"bcdefghij\",h=2,window_name=\"xy\",b=3,m=4"};
  for (const std::string& text : texts) {
    // 4096 bytes hold either text in full, which makes this the reference that the tighter results
    // are measured against.
    Parsed whole = Parse(text.c_str(), 4096);
    // Goes through each byte count, not just multiples of a pair, since the two ends can meet at
    // any offset.
    for (size_t size = 0; size <= 64 * kPair; ++size) {
      std::vector<qv_token_value> buffer(size / kPair + 1);
      // The fill makes untouched pairs non-zero, so a terminator that was not written cannot be
      // mistaken for one.
      memset(buffer.data(), 0xA5, buffer.size() * kPair);
      if (QvStringToTokenValue(buffer.data(), size, text.c_str()) != QV_OK) {
        // Refusal is accepted just where not even a terminator fits.
        EXPECT_LT(size, kPair);
        continue;
      }
      // Counts the pairs but stays inside size, so a missing terminator ends in the failure below
      // instead of a read past the limit.
      size_t n = 0;
      while ((n + 1) * kPair <= size && buffer[n].t) ++n;
      ASSERT_LE((n + 1) * kPair, size) << "no terminator inside " << size << " bytes";
      const char* strings = reinterpret_cast<const char*>(buffer.data() + n + 1);
      const char* end = reinterpret_cast<const char*>(buffer.data()) + size;
      // The pairs are the whole list's, in order, some left out for want of
      // room; each string lies behind the terminator and inside the buffer.
      for (size_t i = 0, j = 0; i < n; ++i, ++j) {
        int32_t type = QvTokenType(buffer[i].t);
        if (type == STRING || type == CONSTANT_STRING) {
          const char* v = buffer[i].v.s;
          // memchr makes sure that the terminating zero also lies before end, so the strcmp in
          // SamePair cannot run out of the buffer.
          ASSERT_TRUE(v >= strings && v < end && memchr(v, 0, static_cast<size_t>(end - v)))
              << "string outside " << size << " bytes";
        }
        while (j < whole.size() && !SamePair(buffer[i], whole[j])) ++j;
        // j moves forward only, past pairs that were left out and past each match. Running off the
        // end therefore means that a pair was altered, repeated or out of order.
        ASSERT_LT(j, whole.size()) << "pair " << i << " changed in " << size << " bytes";
      }
    }
  }
}

}  // namespace
