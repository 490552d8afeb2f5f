// The bone library's data files: binary moves (the Z-up conversion, kept axes,
// travel and facing, refusals), remaps, forms, personalities and move lists,
// the shared move cache and the fatal texts of refused files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ai/quilm/quilm.h"
#include "ai/quilm/quilm_local.h"
#include "services/binary_io.h"
#include "services/data_lines.h"
#include "support/quilm_fixture.h"

namespace {

using quilm_fixture::Pose;
using quilm_fixture::QuilmData;

// A form of a root and one child, in memory, for the move reader.
struct TinyForm {
  tQuilm_bone_info bones[2] = {};
  tQuilm_form form = {};
  TinyForm() {
    strcpy(bones[0].name, "ROOT");
    bones[0].parent = -1;
    strcpy(bones[1].name, "ARM");
    bones[1].parent = 0;
    form.bone_count = 2;
    form.bones = bones;
  }
};

std::vector<uint8_t> Bytes(const std::vector<const char*>& names, const std::vector<qv_matrix34>& file_matrices) {
  FILE* f = tmpfile();
  QuilmWriteMoveFile(f, names, static_cast<int>(file_matrices.size() / names.size()), file_matrices);
  std::vector<uint8_t> bytes(static_cast<size_t>(ftell(f)));
  rewind(f);
  EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  fclose(f);
  return bytes;
}

tQuilm_move* Read(const TinyForm& t, const std::vector<uint8_t>& bytes, const char* kept, qv_vector3 facing,
                  const char** refusal) {
  tByte_reader r = ReaderFromMemory(bytes, "MOVE");
  return QuilmReadMove(&r, &t.form, kept, &facing, 0, refusal);
}

void ExpectVector(const qv_vector3& v, float x, float y, float z) {
  EXPECT_NEAR(v.v[0], x, 1e-5f);
  EXPECT_NEAR(v.v[1], y, 1e-5f);
  EXPECT_NEAR(v.v[2], z, 1e-5f);
}

TEST(QuilmMoveFile, ConvertsTheZUpFrameAndKeepsEulerHighBytes) {
  TinyForm t;
  // In the file's frame: a quarter turn about z (up), at (1, 2, 3), then at (1, 4, 3).
  qv_matrix34 turn = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 3}}};
  qv_matrix34 later = turn;
  later.m[3][1] = 4;
  const qv_matrix34 identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
  const char* refusal = "";
  tQuilm_move* move = Read(t, Bytes({"ROOT", "NOSUCH"}, {turn, identity, later, identity}), "", {}, &refusal);
  ASSERT_TRUE(move) << refusal;
  // Rows (m0, m2, -m1), (m6, m8, -m7), (-m3, -m5, m4): a quarter turn about the engine's y.
  const qv_matrix34& root = move->frames[1].root;
  ExpectVector({{root.m[0][0], root.m[0][1], root.m[0][2]}}, 0, 0, -1);
  ExpectVector({{root.m[1][0], root.m[1][1], root.m[1][2]}}, 0, 1, 0);
  ExpectVector({{root.m[2][0], root.m[2][1], root.m[2][2]}}, 1, 0, 0);
  // Translations (m9, m11, -m10): (1, 3, -2) then (1, 3, -4); frame 0 repeats frame 1's step.
  ExpectVector({{root.m[3][0], root.m[3][1], root.m[3][2]}}, 0, 0, -2);
  ExpectVector({{move->frames[0].root.m[3][0], move->frames[0].root.m[3][1], move->frames[0].root.m[3][2]}}, 0, 0, -2);
  EXPECT_EQ(move->frames[1].angles[0], 0);
  EXPECT_EQ(move->frames[1].angles[1], 64);  // 90 degrees about y
  EXPECT_EQ(move->frames[1].angles[2], 0);
  EXPECT_EQ(move->frames[1].angles[3 + 1], 0);  // the form bone the file lacks keeps 0
  EXPECT_EQ(move->stationary, 0);
  ExpectVector(move->travel, 0, 0, -1);
  ExpectVector(move->facing, 0, 0, -1);
  QuilmFreeMove(move);
}

TEST(QuilmMoveFile, KeptAxesAndOneFrameMovesAreStationary) {
  TinyForm t;
  // The root moves 1 along the engine's z and 0.5 along x each frame.
  std::vector<qv_matrix34> three, one;
  for (int f = 0; f < 3; ++f) {
    three.push_back(QuilmMoveFileMatrix(Pose(0, 0.5f * float(f), 0, float(f))));
    three.push_back(QuilmMoveFileMatrix(Pose(0, 0, 0, 0)));
  }
  one = {three[0], three[1]};
  struct Case {
    const std::vector<qv_matrix34>* frames;
    const char* kept;
    qv_vector3 facing;
    int stationary;
    qv_vector3 frame0, travel, want_facing;
    uint8_t kept_bits;
  } cases[] = {
      // Frame 0 copies frame 1's step; travel is the summed direction.
      {&three, "-", {}, 0, {{0.5f, 0, 1}}, {{0.4472136f, 0, 0.8944272f}}, {{0.4472136f, 0, 0.8944272f}}, 0},
      // A kept axis returns to its start at the wrap: frame 0 undoes frames 1...
      {&three, "Z", {{1, 0, 0}}, 0, {{0.5f, 0, -2}}, {{1, 0, 0}}, {{1, 0, 0}}, 4},
      // ... and a kept X makes the move stationary whatever else it does.
      {&three, "X", {}, 1, {{-1, 0, 1}}, {}, {{0, 0, 1}}, 1},
      {&three, "XYZ", {}, 1, {{-1, 0, -2}}, {}, {{0, 0, 1}}, 7},
      {&three, "XYZ", {{0, 1, 0}}, 1, {{-1, 0, -2}}, {}, {{0, 1, 0}}, 7},
      {&one, "-", {}, 1, {}, {}, {{0, 0, 1}}, 0},
  };
  for (const Case& c : cases) {
    const char* refusal = "";
    tQuilm_move* move = Read(t, Bytes({"ROOT", "ARM"}, *c.frames), c.kept, c.facing, &refusal);
    ASSERT_TRUE(move) << refusal;
    SCOPED_TRACE(c.kept);
    EXPECT_EQ(move->stationary, c.stationary);
    EXPECT_EQ(move->kept_axes, c.kept_bits);
    ExpectVector({{move->frames[0].root.m[3][0], move->frames[0].root.m[3][1], move->frames[0].root.m[3][2]}},
                 c.frame0.v[0], c.frame0.v[1], c.frame0.v[2]);
    ExpectVector(move->travel, c.travel.v[0], c.travel.v[1], c.travel.v[2]);
    ExpectVector(move->facing, c.want_facing.v[0], c.want_facing.v[1], c.want_facing.v[2]);
    QuilmFreeMove(move);
  }
}

TEST(QuilmMoveFile, RefusesCountsNamesAndValuesOutOfRange) {
  TinyForm t;
  const std::vector<uint8_t> good = Bytes({"ROOT"}, {QuilmMoveFileMatrix(Pose(0, 0, 0, 0))});
  auto with = [&](size_t at, std::vector<uint8_t> patch, size_t keep = 0) {
    std::vector<uint8_t> b = good;
    for (size_t i = 0; i < patch.size(); ++i) b[at + i] = patch[i];
    if (keep) b.resize(keep);
    return b;
  };
  const size_t name_at = 8, count_at = 8 + 33, frames_at = count_at + 4;
  struct Case {
    std::vector<uint8_t> bytes;
    const char* refusal;
  } cases[] = {
      {with(0, {51, 0, 0, 0}), "a bone count outside 0 to 50"},
      {with(0, {0xFF, 0xFF, 0xFF, 0xFF}), "a bone count outside 0 to 50"},
      {with(4, {0, 0, 0, 0}), "a frame count outside 1 to 65535"},
      {with(4, {0, 0, 1, 0}), "a frame count outside 1 to 65535"},
      {with(name_at, std::vector<uint8_t>(33, 'A')), "a bone name without its end"},
      {with(count_at, {0xFF, 0xFF, 0xFF, 0xFF}), "a bone's extra count beyond the file"},
      {with(count_at, {0, 0, 0, 1}), "a bone's extra count beyond the file"},
      {with(4, {2, 0, 0, 0}), "fewer frames than its frame count"},
      {with(frames_at, {0, 0, 0xC0, 0x7F}), "a matrix value that is not a finite number"},
      {with(0, {}, 6), "cut short"},
  };
  // Finite translations whose steps overflow (a case the fuzz target found).
  qv_matrix34 far = QuilmMoveFileMatrix(Pose(0, 0, 0, -3e38f)), back = QuilmMoveFileMatrix(Pose(0, 0, 0, 3e38f));
  const Case overflow{Bytes({"ROOT"}, {far, back, far}), "displacements too large to add up"};
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back(overflow);
  for (const Case& c : all) {
    const char* refusal = "";
    EXPECT_EQ(Read(t, c.bytes, "-", {}, &refusal), nullptr) << c.refusal;
    EXPECT_STREQ(refusal, c.refusal);
  }
}

TEST_F(QuilmData, RemapsTurnVectorsByTheirAxisCodes) {
  Write("REMAPS/R1",
        "START OF BONES\r\nARM\r\n+X\r\n-Z\r\n+Y\r\n+X\r\n+Y\r\n+Z\r\nNEXT BONE\r\nLEG\r\n-X\r\n-Y\r\n-Z\r\n"
        "+Z\r\n+Y\r\n+X\r\nEND OF BONES\r\n");
  Write("REMAPS/EMPTY", "START OF BONES\nEND OF BONES\n");
  EXPECT_EQ(QuilmLoadRemap("NONE"), nullptr);
  tQuilm_remap* r = QuilmFindRemap("R1");
  ASSERT_EQ(r->bone_count, 2);
  EXPECT_STREQ(r->bones[1].name, "LEG");
  EXPECT_EQ(r->bones[1].scale[0], 2);
  qv_vector3 v{{1, 2, 3}};
  QuilmRemapVector(&r->bones[0], &v);
  ExpectVector(v, 1, -3, 2);
  EXPECT_EQ(QuilmFindRemap("R1"), r);
  EXPECT_EQ(QuilmFindRemap("EMPTY")->bone_count, 0);
}

TEST_F(QuilmData, LoadsAPersonalityWithItsFormMovesAndParts) {
  WriteAll();
  tQuilm_personality* p = QuilmFindPersonality("P1");
  ASSERT_TRUE(p);
  const tQuilm_form* form = p->form;
  ASSERT_EQ(form->bone_count, 4);
  EXPECT_EQ(form->simple_count, 1);
  EXPECT_EQ(form->boned_count, 2);
  EXPECT_EQ(form->actor_set_count, 2);
  EXPECT_EQ(form->stored_count, 1);
  // Masses in tonnes; a massless bone reads nothing more and keeps parent 0.
  EXPECT_FLOAT_EQ(form->bones[0].mass, 5);
  EXPECT_EQ(form->bones[0].parent, -1);
  EXPECT_EQ(form->bones[1].parent, 0);
  EXPECT_EQ(form->bones[3].parent, 0);
  EXPECT_EQ(form->bones[3].mass, 0);
  EXPECT_FLOAT_EQ(form->simple_sets[0].body->mass, 8);
  EXPECT_FLOAT_EQ(p->mass, 8);
  // The ball joint's universal limit and its one-line companion.
  const tPhysics_joint* ball = form->bones[1].joint;
  ASSERT_TRUE(ball);
  EXPECT_EQ(ball->kind, kZolt_joint_ball_and_socket);
  ASSERT_EQ(ball->limit_count, 2);
  const tZolt_joint_limit* limits = ZoltJointLimits(const_cast<tPhysics_joint*>(ball));
  EXPECT_EQ(limits[0].kind, kZolt_limit_twist);
  EXPECT_NEAR(limits[0].threshold, 0.5f, 1e-6f);
  ExpectVector(limits[1].body_axis, 0, 0, -1);  // (0,1,0) x (0,1,0) falls back to (0,1,0) x X
  // B: A turned 30 degrees about the previous B (y).
  EXPECT_NEAR(std::fabs(limits[1].partner_axis.v[0]), 0.5f, 1e-3f);
  EXPECT_NEAR(limits[1].partner_axis.v[2], -std::cos(30 * 3.14159265f / 180), 1e-3f);
  // The hinge's axis and its two perpendiculars (z is largest: x and y).
  const tPhysics_joint* hinge = form->bones[2].joint;
  ASSERT_TRUE(hinge);
  EXPECT_EQ(hinge->kind, kZolt_joint_hinge);
  ExpectVector(hinge->hinge_axis, 0, 0, 1);
  ExpectVector(hinge->axis_1, 0, 1, 0);
  ExpectVector(hinge->axis_2, -1, 0, 0);
  EXPECT_NEAR(ZoltJointLimits(const_cast<tPhysics_joint*>(hinge))[0].threshold, 0, 1e-6f);
  // One body per boned set for each bone with mass, with its shape.
  for (int s = 0; s < 2; ++s) {
    EXPECT_EQ(form->boned_sets[s].bodies[0]->shapes->kind, kZolt_shape_box);
    EXPECT_EQ(form->boned_sets[s].bodies[1]->shapes->kind, kZolt_shape_wire_frame);
    EXPECT_EQ(form->boned_sets[s].bodies[2]->shapes->kind, kZolt_shape_sphere);
    EXPECT_EQ(form->boned_sets[s].bodies[3], nullptr);
    EXPECT_EQ(form->boned_sets[s].bodies[2]->bone, 2);
  }
  // The move table: periods from the frame rates.
  ASSERT_EQ(form->move_count, 2);
  EXPECT_EQ(form->moves[1].id, 1);
  EXPECT_EQ(form->moves[0].move->frame_period, 100);
  EXPECT_EQ(form->moves[1].move->frame_period, 40);
  EXPECT_EQ(form->moves[1].move->play_flags, 1u);
  EXPECT_EQ(form->moves[1].move->frame_count, 3);
  EXPECT_EQ(form->moves[1].move->frames[1].angles[3 * 2], 0x20);
  EXPECT_EQ(form->moves[1].move->frames[2].angles[3 * 2], 0xE0);
  EXPECT_EQ(form->moves[0].move->frames[0].angles[3 * 1], 0x40);
  // Parts: listed models and their copies on copied materials; anchors and joint copies.
  EXPECT_EQ(p->parts[1].models[0].model, nullptr);
  EXPECT_EQ(p->parts[0].models[0].model, QvModelFind("BOXA.DAT"));
  qv_model* copy = p->parts[0].models[0].copy;
  ASSERT_TRUE(copy);
  EXPECT_STREQ(copy->identifier, "BOXA1.DAT");
  EXPECT_EQ(copy->nfaces, 12);
  EXPECT_EQ(copy->faces[0].material, QvMaterialFind("RED1.MAT"));
  EXPECT_TRUE(copy->flags & QV_MODF_UPDATEABLE);
  EXPECT_EQ(p->parts[2].models[1].model, QvModelFind("BOXB.DAT"));
  ExpectVector(p->parts[2].parent_anchor, 0.2f, -0.5f, 0);
  ASSERT_TRUE(p->parts[2].joint);
  ExpectVector(p->parts[2].joint->anchor, 0, 0.25f, 0);
  EXPECT_NE(p->parts[2].joint, form->bones[2].joint);
  // Move settings: the list's, then the personality's over them.
  EXPECT_FLOAT_EQ(p->moves[0].stride_scale, 1.5f);
  EXPECT_EQ(p->moves[0].placement, -1);
  EXPECT_FLOAT_EQ(p->moves[0].clearance, 0.1f);
  EXPECT_FLOAT_EQ(p->moves[1].stride_scale, 2.0f);
  EXPECT_EQ(p->moves[1].placement, kQuilm_placement_ground);
  EXPECT_FLOAT_EQ(p->moves[1].clearance, 0.25f);
  // The box sorted per component; the extent is its largest coordinate.
  ExpectVector(p->box.min, -1, 0, -2);
  ExpectVector(p->box.max, 1, 2, 2);
  EXPECT_FLOAT_EQ(p->extent, 2);
  ExpectVector(p->centre, 0, 1, 0);
  EXPECT_EQ(QuilmFindPersonality("P1"), p);
}

TEST_F(QuilmData, FormsListingOneMoveFileShareItAndTheLastPeriodWins) {
  WriteAll();
  std::string second = quilm_fixture::kForm;
  second.replace(second.find("25\n"), 3, "50\n");
  Write("FORMS/TWOB.TXT", second);
  tQuilm_form* a = QuilmFindForm("TWO");
  EXPECT_EQ(a->moves[1].move->frame_period, 40);
  tQuilm_form* b = QuilmFindForm("TWOB");
  EXPECT_EQ(a->moves[1].move, b->moves[1].move);
  EXPECT_EQ(a->moves[1].move->frame_period, 20);
}

TEST_F(QuilmData, ClientHooksReadTheLinesAfterEachFile) {
  WriteAll();
  std::string form = quilm_fixture::kForm;
  Write("FORMS/TWO.TXT", form + "HUMANOID\n3\n");
  Write("PEEPS/P1/P1.TXT", std::string(quilm_fixture::kPersonality) + "SOUNDS\n");
  static std::string seen;
  seen.clear();
  tQuilm_client_callbacks c{};
  c.form_extra = [](tQuilm_form* f, FILE* file) {
    char line[64];
    ReadString(file, line, sizeof line);
    seen += line;
    f->client[0] = static_cast<uint8_t>(ReadInt(file));
  };
  c.personality_extra = [](tQuilm_personality*, FILE* file) {
    char line[64];
    ReadString(file, line, sizeof line);
    seen += line;
  };
  c.form_freed = [](tQuilm_form*) { seen += "-form"; };
  c.personality_freed = [](tQuilm_personality*) { seen += "-person"; };
  QuilmInit(&c);
  EXPECT_EQ(QuilmFindPersonality("P1")->form->client[0], 3);
  QuilmFreeAll();
  EXPECT_EQ(seen, "HUMANOIDSOUNDS-person-form");
}

// Each refused file ends the program with a text naming what is wrong.
TEST_F(QuilmData, RefusedFilesAreFatalWithTheirText) {
  struct Case {
    const char* file;  // under PEDS
    const char* from;  // replaced in the fixture's text
    std::string to;
    const char* load;  // personality loaded
    const char* text;
  } cases[] = {
      {"FORMS/TWO.TXT", "NEXT BONE\nARM", "NEXT BONES\nARM", "P1",
       "Syntax error in form file \\(expected 'NEXT BONE'\\)"},
      {"FORMS/TWO.TXT", "0\nEND OF BONES", "0\nEND BONES\nEND OF BONES", "P1", "\\(expected 'NEXT BONE'\\)"},
      // A file cut short reads as corrupted, naming the file and where it ends.
      {"FORMS/TWO.TXT", "END OF MOVES", "", "P1",
       "expected 'END OF MOVES'\\) in DATA/PEDS/FORMS/TWO.TXT \\(cut short at line 52\\)"},
      {"FORMS/TWO.TXT", "BALLNSOCKET\n0", "BALLNSOCKET\n4", "P1",
       "TWO.TXT \\(line 17: a parent that is not a bone of the form\\)"},
      {"FORMS/TWO.TXT", "BALLNSOCKET\n0", "BALLNSOCKET\n1", "P1", "TWO.TXT \\(line 39: a circle of parent bones\\)"},
      {"FORMS/TWO.TXT", "START OF MOVES\n0\n10", "START OF MOVES\n0\n0", "P1", "a frame rate of 0"},
      {"FORMS/TWO.TXT", "BOX", "CUBE", "P1", "an unknown shape keyword"},
      // A remap, move file, form or move list that cannot be opened, or is
      // given a name that cannot be, with the line that names it.
      {"FORMS/TWO.TXT", "NONE\nSTART", "MISSING\nSTART", "P1",
       "Unable to open file 'DATA/PEDS/REMAPS/MISSING' in DATA/PEDS/FORMS/TWO.TXT \\(line 6\\)"},
      {"FORMS/TWO.TXT", "0,0,0\nSTILL", "0,0,0\nGONE", "P1",
       "Unable to open file 'DATA/PEDS/MOVES/GONE' in DATA/PEDS/FORMS/TWO.TXT \\(line [0-9]+\\)"},
      {"PEEPS/P1/P1.TXT", "ARM\nNULL", "ELBOW\nNULL", "P1",
       "Unable to find bone 'ELBOW' in DATA/PEDS/PEEPS/P1/P1.TXT \\(line 4\\)"},
      {"PEEPS/P1/P1.TXT", "ROOT\nBOXA.DAT", "ARM\nBOXA.DAT", "P1", "a bone given twice"},
      {"PEEPS/P1/P1.TXT", "BOXA.DAT,BOXB.DAT", "BOXA.DAT,BOXB.DAT,BOXA.DAT,BOXB.DAT,BOXA.DAT", "P1",
       "more than 4 models"},
      {"PEEPS/P1/P1.TXT", "BOXA.DAT,BOXB.DAT", "BOXC.DAT", "P1",
       "Unable to find model 'BOXC.DAT' in DATA/PEDS/PEEPS/P1/P1.TXT \\(line 11\\)"},
      {"PEEPS/P1/P1.TXT", "START OF MOVES\n1", "START OF MOVES\n7", "P1",
       "Illegal move ID \\(P1/7\\) in DATA/PEDS/PEEPS/P1/P1.TXT \\(line 20\\)"},
      {"PEEPS/P1/P1.TXT", "TWO\n", "../TWO\n", "P1",
       "File DATA/PEDS/PEEPS/P1/P1.TXT \\(line 1: a name that leaves its folder\\) is corrupted"},
      {"PEEPS/P1/P1.TXT", "TWO\n", "NOFORM\n", "P1",
       "Unable to open file 'DATA/PEDS/FORMS/NOFORM.TXT' in DATA/PEDS/PEEPS/P1/P1.TXT \\(line 1\\)"},
      {"PEEPS/P1/P1.TXT", "P1LIST\n", "NOLIST\n", "P1",
       "Unable to open file 'DATA/PEDS/MOVES/NOLIST.TXT' in DATA/PEDS/PEEPS/P1/P1.TXT \\(line 2\\)"},
      {"MOVES/P1LIST.TXT", "START OF MOVES\n0", "START\n0", "P1",
       "expected 'START OF MOVES'\\) in DATA/PEDS/MOVES/P1LIST.TXT \\(line 1\\)"},
      // A move list or a personality cut within its move settings.
      {"MOVES/P1LIST.TXT", "AIR\n0.5\nEND OF MOVES\n", "", "P1",
       "File DATA/PEDS/MOVES/P1LIST.TXT \\(cut short at line 7\\) is corrupted"},
      {"PEEPS/P1/P1.TXT", "GROUND\n0.25\n", "GROUND\n", "P1",
       "File DATA/PEDS/PEEPS/P1/P1.TXT \\(cut short at line 26\\) is corrupted"},
      {"PEEPS/P1/P1.TXT", "END OF MOVES\n1,2,2\n-1,0,-2\n0,1,0\n", "", "P1",
       "File DATA/PEDS/PEEPS/P1/P1.TXT \\(cut short at line 23\\) is corrupted"},
  };
  for (const Case& c : cases) {
    WriteAll();
    std::string text = c.file[0] == 'F'   ? quilm_fixture::kForm
                       : c.file[0] == 'P' ? quilm_fixture::kPersonality
                                          : quilm_fixture::kMove_list;
    const size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    Write(c.file, text.replace(at, strlen(c.from), c.to));
    EXPECT_EXIT(QuilmFindPersonality(c.load), testing::ExitedWithCode(15), c.text) << c.from;
  }
}

// Move settings run to "END OF MOVES" or to the end of the file, between
// two entries.
TEST_F(QuilmData, AMoveListMayEndWithItsFile) {
  WriteAll();
  std::string list = quilm_fixture::kMove_list;
  Write("MOVES/P1LIST.TXT", list.erase(list.find("END OF MOVES")));
  tQuilm_personality* p = QuilmFindPersonality("P1");
  ASSERT_TRUE(p);
  EXPECT_FLOAT_EQ(p->moves[0].stride_scale, 1.5f);
}

// A negative frame rate plays its move backwards: its period is negative.
TEST_F(QuilmData, NegativeFrameRatesPlayBackwards) {
  WriteAll();
  std::string form = quilm_fixture::kForm;
  form.replace(form.find("25\n"), 3, "-25\n");
  form.replace(form.find("STEP\n1\n"), 7, "STEP\n0\n");  // wrapping at its ends
  Write("FORMS/TWO.TXT", form);
  tQuilm_personality* p = QuilmFindPersonality("P1");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->form->moves[1].move->frame_period, -40);
  qv_matrix34 at;
  QvMatrix34Identity(&at);
  tQuilm_char_instance* inst = QuilmNewInstance("P1", &at);
  ASSERT_EQ(QuilmStartMove(inst, 1, -1, 0, 0, 1000), 0);
  EXPECT_EQ(inst->frame_period, -40);
  QuilmAdvance(inst, 1000);
  EXPECT_EQ(QuilmAdvance(inst, 1080), -2);  // two frames back, from 0 round to 1
  EXPECT_EQ(inst->current_frame, 1);
  QuilmFreeInstance(inst);
}

// A remap may name more bones than a form holds (32): forms look their
// bones up in it by name.
TEST_F(QuilmData, RemapsMayNameMoreBonesThanAForm) {
  WriteAll();
  std::string form = quilm_fixture::kForm;
  form.replace(form.find("NONE\nSTART OF BONES"), 4, "LONG");
  Write("FORMS/TWO.TXT", form);
  std::string remap = "START OF BONES\n";
  for (int i = 0; i < 40; ++i) remap += "B" + std::to_string(i) + "\n+X\n+Y\n+Z\n+X\n+Y\n+Z\nNEXT BONE\n";
  Write("REMAPS/LONG", remap + "ARM\n-X\n+Y\n+Z\n+X\n+Y\n+Z\nEND OF BONES\n");
  tQuilm_personality* p = QuilmFindPersonality("P1");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->form->remap->bone_count, 41);
  ASSERT_TRUE(p->form->bones[1].remap);
  EXPECT_EQ(p->form->bones[1].remap->direction[0], kQuilm_axis_minus_x);
}

// A bone's parent may come later in the file; its vectors in the parent's
// frame then take the parent's axis codes all the same.
TEST_F(QuilmData, ALaterBoneMayBeAParentAndTurnsTheVectorsInItsFrame) {
  WriteAll();
  std::string form = quilm_fixture::kForm;
  form.replace(form.find("NONE\nSTART OF BONES"), 4, "LATE");
  form.replace(form.find("BALLNSOCKET\n0"), 13, "BALLNSOCKET\n2");  // the arm hangs from the leg
  Write("FORMS/TWO.TXT", form);
  Write("REMAPS/LATE", "START OF BONES\nLEG\n+Y\n+X\n+Z\n+X\n+Y\n+Z\nEND OF BONES\n");
  tQuilm_form* f = QuilmFindForm("TWO");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->bones[1].parent, 2);
  const tZolt_joint_limit& limit = ZoltJointLimits(f->bones[1].joint)[0];
  ExpectVector(limit.body_axis, 0, 1, 0);     // the arm has no codes of its own
  ExpectVector(limit.partner_axis, 1, 0, 0);  // (0, 1, 0) by the leg's codes
}

// The root is the bone without a parent, wherever it stands: the
// personality's box and centre take its axis codes.
TEST_F(QuilmData, ThePersonalityBoxTakesTheCodesOfTheRootBone) {
  WriteAll();
  std::string form = quilm_fixture::kForm;
  form.replace(form.find("NONE\nSTART OF BONES"), 4, "LATE");
  form.replace(form.find("BOX\nNONE"), 8, "BOX\nPHANTOM\n2");  // the first bone hangs from the leg
  form.replace(form.find("HINGE\n0\n1\nPLANE\n1,0,0\n1,0,0\n90\n0,0,1\n"), 37, "NONE\n");
  Write("FORMS/TWO.TXT", form);
  Write("REMAPS/LATE", "START OF BONES\nLEG\n+Y\n+X\n+Z\n+X\n+Y\n+Z\nEND OF BONES\n");
  std::string person = quilm_fixture::kPersonality;
  person.replace(person.find("ROOT\nBOXA.DAT\n"), 14, "ROOT\nBOXA.DAT\n0,0,0\n0,0,0\n");
  person.replace(person.find("0,0.25,0\n0.2,-0.5,0\n"), 20, "");
  Write("PEEPS/P1/P1.TXT", person);
  tQuilm_personality* p = QuilmFindPersonality("P1");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->form->bones[0].parent, 2);
  EXPECT_EQ(p->form->bones[2].parent, -1);
  // (1, 2, 2) and (-1, 0, -2) by the leg's codes: (2, 1, 2) and (0, -1, -2).
  ExpectVector(p->box.min, 0, -1, -2);
  ExpectVector(p->box.max, 2, 1, 2);
  ExpectVector(p->centre, 1, 0, 0);
}

// The copies of the models take copies of their materials ("<name>1.MAT"):
// past the 50th made, a name not in the registry gets none, and loading
// goes on.
TEST_F(QuilmData, PastFiftyMaterialCopiesACopyHasNone) {
  WriteAll();
  for (int i = 0; i < kQuilm_max_stored_materials; ++i) {
    const std::string name = "MADE" + std::to_string(i) + ".MAT";
    quilm::gLibrary.stored_materials[quilm::gLibrary.stored_material_count++] =
        QvMaterialAdd(QvMaterialAllocate(name.c_str()));
  }
  tQuilm_personality* p = QuilmFindPersonality("P1");
  ASSERT_TRUE(p);
  const qv_model* copy = p->parts[0].models[0].copy;
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->faces[0].material, nullptr);
  EXPECT_EQ(QvMaterialFind("RED1.MAT"), nullptr);
  EXPECT_EQ(quilm::gLibrary.stored_material_count, kQuilm_max_stored_materials);
}

TEST_F(QuilmData, RefusedMoveFilesAndFullCachesAreFatal) {
  WriteAll();
  // A cut move file names its path.
  std::string step = Path("MOVES/STEP");
  ASSERT_EQ(truncate(step.c_str(), 100), 0);
  EXPECT_EXIT(QuilmFindPersonality("P1"), testing::ExitedWithCode(15), "PEDS.MOVES.STEP \\(fewer frames");
  // More than 32 bones.
  std::string many = "1\n0\n0\n0\nNONE\nSTART OF BONES\n";
  for (int i = 0; i < 33; ++i) many += "B" + std::to_string(i) + "\n0\n" + (i < 32 ? "NEXT BONE\n" : "END OF BONES\n");
  Write("FORMS/MANY.TXT", many + "START OF MOVES\nEND OF MOVES\n");
  EXPECT_EXIT(QuilmFindForm("MANY"), testing::ExitedWithCode(15), "MANY.TXT \\(line [0-9]+: more than 32 bones\\)");
  // An eleventh remap.
  for (int i = 0; i < 11; ++i) Write("REMAPS/R" + std::to_string(i), "START OF BONES\nEND OF BONES\n");
  auto load_eleven = [] {
    for (int i = 0; i < 11; ++i) QuilmFindRemap(("R" + std::to_string(i)).c_str());
  };
  EXPECT_EXIT(load_eleven(), testing::ExitedWithCode(15), "QUILM ERROR: Too many remaps loaded");
}

}  // namespace
