// The crush data file of a car and its parts, keyword values, zone codes and
// handing the parts to the car's actors.
#include "cars/crush_data.h"

#include <gtest/gtest.h>

#include <string>

#include "cars/crush_settings.h"
#include "engine/scene/qv_actor.h"
#include "support/car_fixture.h"

namespace {

// A crush file: the header with the given limit counts, then parts.
std::string CrushFile(const std::string& parts, const std::string& part_count = "1",
                      const std::string& limits = "2\n-0.2\n-0.1\n0\n0\n0\n0\n1\n0.3\n",
                      const std::string& version = "VERSION 4") {
  // The limits text holds six groups in the order x low, x high, y low, y high, z low, z high,
  // each a count followed by that many values. In the default text, 2 with -0.2 and -0.1 is x low,
  // the four zeros are empty groups, and 1 with 0.3 is z high.
  return version + "\n" + limits + "1.5\n-0.2\n0.2\n2\n0.15\n0, 0.1, 0\n" + part_count + "\n" + parts;
}

// Keeps what one load produces, the part list, its count and the car's crush values, so that a
// test which stops early still has them freed.
class CrushDataFile : public CarTest {
 protected:
  void TearDown() override {
    // Frees only what the list still counts. Binding sets the count to 0 once the parts have been
    // handed over or freed, so nothing is freed twice here.
    for (int i = 0; i < count_; ++i) FreeCrushData(list_[i]);
    // Null after a load that found no file, and when a test has freed the values itself.
    if (crush_) QvMemFree(crush_);
    CarTest::TearDown();
  }
  int Load(const std::string& text) {
    // The text is stored under the same path that the load then opens, so each call replaces the
    // file of the call before.
    Data("CARS/X/XC.TXT", text);
    return LoadCrushData(&count_, list_, "DATA\\CARS\\X\\XC.TXT", &gRace_car_storage, &crush_);
  }
  int count_ = 0;
  tCrush_data* list_[kMax_crush_datas] = {};
  tCar_crush* crush_ = nullptr;
};

TEST_F(CrushDataFile, TheCarValuesAndPartsAreRead) {
  // A part's threshold is this value times its ease word: difficult gives 2 * 2 = 4 for the
  // bonnet, very_easy gives 2 * 0.25 = 0.5 for the door.
  gCrush_settings.detach_threshold = 2;
  // A flap part gives three vertex numbers and a flag before its ease word. A detach part gives
  // ease and then behaviour, where joint_index takes one more line for its vertex. Both end with a
  // shape and its points, and every part ends with the smashable count.
  ASSERT_EQ(Load(CrushFile("BONNET\nvery_soft\nflap\n3\n4\n5\n1\ndifficult\npoly\n2\n6\n7\n0\n"
                           "DOOR_L\nhard\ndetach\nvery_easy\njoint_index\n9\nbox\n0\n"
                           "ROOF\nstiff\nboring\n0\n",
                           "3")),
            1);
  ASSERT_NE(crush_, nullptr);
  EXPECT_EQ(crush_->limit_counts[0][0], 2);
  EXPECT_FLOAT_EQ(crush_->limits[0][0][1], -0.1f);
  EXPECT_EQ(crush_->limit_counts[2][1], 1);
  EXPECT_FLOAT_EQ(crush_->impact_factor, 1.5f);
  EXPECT_FLOAT_EQ(crush_->split_height, 0.15f);
  EXPECT_FLOAT_EQ(crush_->keep_point.v[1], 0.1f);
  ASSERT_EQ(count_, 3);
  const tCrush_data& bonnet = *list_[0];
  EXPECT_STREQ(bonnet.identifier, "BONNET");
  EXPECT_EQ(bonnet.part_id, 1);
  EXPECT_FLOAT_EQ(bonnet.softness, 4.0f);
  ASSERT_NE(bonnet.flap, nullptr);
  EXPECT_EQ(bonnet.flap->edge_vertex, 5);
  EXPECT_EQ(bonnet.flap->max_angle, 16380);
  EXPECT_EQ(bonnet.flap->free, 1);
  EXPECT_EQ(bonnet.flap->door, 0);
  ASSERT_NE(bonnet.detach, nullptr);
  // The flap's text has no behaviour word, unlike the door's, so this value comes from the part
  // being a flap.
  EXPECT_EQ(bonnet.detach->behaviour, kDetach_flap_joint);  // flags 1
  EXPECT_FLOAT_EQ(bonnet.detach->threshold, 4.0f);
  EXPECT_EQ(bonnet.detach->point_count, 2);
  EXPECT_EQ(bonnet.detach->points[1], 7);
  const tCrush_data& door = *list_[1];
  EXPECT_EQ(door.part_id, 2);
  EXPECT_EQ(door.flap, nullptr);
  EXPECT_EQ(door.detach->behaviour, kDetach_joint_index);
  EXPECT_EQ(door.detach->joint_vertex, 9);
  EXPECT_FLOAT_EQ(door.detach->threshold, 0.5f);
  EXPECT_FLOAT_EQ(list_[2]->softness, 1.0f);  // an unknown softness
}

// Part numbers start from 1 in every file, so every machine numbers a car's parts alike.
TEST_F(CrushDataFile, PartNumbersStartAgainInEachFile) {
  ASSERT_EQ(Load(CrushFile("PART1\nnormal\nboring\n0\n")), 1);
  // The next load overwrites the list and the crush pointer, so the first load's results have to
  // be freed by hand. Clearing the pointer keeps TearDown from freeing it again if that load
  // fails.
  FreeCrushData(list_[0]);
  QvMemFree(crush_);
  crush_ = nullptr;
  ASSERT_EQ(Load(CrushFile("PART1\nnormal\nboring\n0\n")), 1);
  EXPECT_EQ(list_[0]->part_id, 1);
}

TEST_F(CrushDataFile, AMissingFileLeavesTheCarWithoutCrushData) {
  EXPECT_EQ(LoadCrushData(&count_, list_, "DATA\\CARS\\X\\NONE.TXT", &gRace_car_storage, &crush_), 0);
  EXPECT_EQ(crush_, nullptr);
  EXPECT_EQ(count_, 0);
}

// A misspelt kind ends the part: its next line is the smashable count.
TEST_F(CrushDataFile, AMisspeltKindIsBoring) {
  ASSERT_EQ(Load(CrushFile("HOOD\nnormal\nflapp\n0\nNEXT\nnormal\nboring\n0\n", "2")), 1);
  ASSERT_EQ(count_, 2);
  EXPECT_EQ(list_[0]->flap, nullptr);
  EXPECT_EQ(list_[0]->detach, nullptr);
  // Shows that the reader is still in step: had it taken flapp for a flap, it would have read this
  // name as a vertex number.
  EXPECT_STREQ(list_[1]->identifier, "NEXT");
}

TEST_F(CrushDataFile, BadFilesAreFatal) {
  // The leading P line is cut off again by substr(2) below, which leaves the sixteen vertex
  // numbers 0 to 15.
  const std::string poly16 = "P\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n";
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  } const cases[] = {
      {"version", CrushFile("", "0", "0\n0\n0\n0\n0\n0\n", "VERSION 3"),
       "Crush data file 'DATA.CARS.X.XC.TXT \\(line 1\\)' is version 3. Normal people are using version 4."},
      {"no version", CrushFile("", "0", "0\n0\n0\n0\n0\n0\n", "4"), "is version 0"},
      {"three limits", CrushFile("", "0", "0\n3\n"),
       "More than 3 crush limits in crush data file in .*XC.TXT \\(line [0-9]+\\)"},
      {"65 parts", CrushFile("", "65"),
       "Number of crush_datas for car is greater than kMax_crush_datas in .*XC.TXT \\(line [0-9]+\\)"},
      {"short identifier", CrushFile("CAB\nnormal\nboring\n0\n"),
       "Less than 4 chars in car actor identifier in .*XC.TXT \\(line [0-9]+\\)"},
      {"17 sample points", CrushFile("WING\nnormal\ndetach\neasy\nnormal\npoly\n17\n"),
       "Too many sample points in crush data in .*XC.TXT \\(line [0-9]+\\)"},
      {"17 flap points", CrushFile("FLAP\nnormal\nflap\n0\n1\n2\n0\neasy\npoly\n17\n"),
       "Too many sample points in crush data"},
      {"vertex number", CrushFile("FLAP\nnormal\nflap\n-1\n"),
       "XC.TXT \\(line [0-9]+: a vertex number outside 0 to 65535\\) is corrupted"},
      {"negative count", CrushFile("", "-1"), "XC.TXT \\(line [0-9]+: a count below 0\\) is corrupted"},
      {"cut before its parts", CrushFile("", "1"), "XC.TXT \\(cut short at line [0-9]+\\) is corrupted"},
      {"cut in a part", CrushFile("WING\nnormal\ndetach\neasy\n"),
       "XC.TXT \\(cut short at line [0-9]+\\) is corrupted"},
      {"cut in the header", "VERSION 4\n0\n0\n1.5\n", "XC.TXT \\(cut short at line [0-9]+\\) is corrupted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The load runs in a child process, so its exit does not end the test and the fixture's
    // members stay as they were. The message is a regular expression matched against the error
    // output, hence the dots for path separators.
    EXPECT_EXIT(Load(c.text), testing::ExitedWithCode(15), c.message);
  }
  // Sixteen sample points are allowed.
  ASSERT_EQ(Load(CrushFile("WING\nnormal\ndetach\neasy\nnormal\npoly\n16\n" + poly16.substr(2) + "0\n")), 1);
  EXPECT_EQ(list_[0]->detach->point_count, 16);
}

TEST(CrushKeywords, GiveTheirValuesAndUnknownWordsTheDefault) {
  struct Case {
    const tCrush_keyword* table;
    int size;
    const char* word;
    float value;
  } const cases[] = {
      {kCrush_softness_keywords, 6, "very_soft", 4},
      {kCrush_softness_keywords, 6, "soft", 2},
      {kCrush_softness_keywords, 6, "normal", 1},
      {kCrush_softness_keywords, 6, "hard", 0.5f},
      {kCrush_softness_keywords, 6, "very_hard", 0.25f},
      {kCrush_softness_keywords, 6, "uncrushable", 0},
      {kCrush_ease_keywords, 5, "very_easy", 0.25f},
      {kCrush_ease_keywords, 5, "easy", 0.5f},
      {kCrush_ease_keywords, 5, "normal", 1},
      {kCrush_ease_keywords, 5, "difficult", 2},
      {kCrush_ease_keywords, 5, "very_difficult", 4},
      {kCrush_behaviour_keywords, 4, "normal", 0},
      {kCrush_behaviour_keywords, 4, "stubborn", 1},
      {kCrush_behaviour_keywords, 4, "fully_detach", 2},
      {kCrush_behaviour_keywords, 4, "joint_index", 3},
  };
  for (const Case& c : cases) {
    int found = 0;
    for (int i = 0; i < c.size; ++i)
      if (std::string(c.table[i].word) == c.word) {
        EXPECT_FLOAT_EQ(c.table[i].value, c.value) << c.word;
        ++found;
      }
    // Counting the matches catches a word that is missing from the table as well as one listed
    // twice.
    EXPECT_EQ(found, 1) << c.word;
  }
}

// Zone codes: per axis the position in the decreasing low list (bits 4a,
// 4a+1) and in the increasing high list (bits 4a+2, 4a+3); the last entry is
// never compared.
TEST(CrushZones, CodesAgainstATableOfPoints) {
  float lists[3][2][kMax_crush_list] = {};
  // Since the last entry is never compared, x has two working limits on each side, y has none, and
  // z has none low and one high.
  int32_t counts[3][2] = {{3, 3}, {0, 0}, {1, 2}};
  const float x_low[] = {-0.1f, -0.2f, -0.3f}, x_high[] = {0.1f, 0.2f, 0.3f};
  for (int k = 0; k < 3; ++k) {
    lists[0][0][k] = x_low[k];
    lists[0][1][k] = x_high[k];
  }
  lists[2][0][0] = -1;
  lists[2][1][0] = 0.5f;
  lists[2][1][1] = 1;
  struct Case {
    qv_vector3 p;
    uint16_t code;
    int found;
  } const cases[] = {
      {{{0, 0, 0}}, 0 | 0 << 2 | 0 << 8 | 0 << 10, 1},         // inside the first limits
      {{{-0.15f, 0, 0}}, 1 | 0 << 2, 1},                       // past the first low limit
      {{{-0.5f, 0, 0}}, 2 | 0 << 2, 1},                        // beyond every compared low limit
      {{{0.25f, 0, 0.7f}}, 0 | 2 << 2 | 0 << 8 | 1 << 10, 1},  // x high: third; z high: past 0.5
  };
  for (const Case& c : cases) {
    // Starts at a value the function should not return, so a result left unwritten fails the
    // check.
    int found = -1;
    // For x 0.25 and z 0.7, x passes 0.1 and 0.2 and gets position 2, while z passes 0.5 and gets
    // 1. The code is 2 << 2 plus 1 << 10, which is 1032.
    EXPECT_EQ(GetCrushZoneCode(&c.p, lists, counts, &found), c.code) << c.p.v[0] << "," << c.p.v[2];
    EXPECT_EQ(found, c.found);
  }
  // Outermost on both sides of every axis: nothing found, weight 0.
  int32_t outer_counts[3][2] = {{1, 1}, {1, 1}, {1, 1}};
  qv_vector3 p{{5, 5, 5}};
  int found = -1;
  // With one entry per list nothing is compared, so position 0 is already the outermost
  // everywhere, however far away the point lies.
  EXPECT_EQ(GetCrushZoneCode(&p, lists, outer_counts, &found), 0);
  EXPECT_EQ(found, 0);
}

// Binding: the first part of exactly the actor's identifier; the rest freed;
// model actors left without a part or groove get the default part.
TEST_F(CrushDataFile, PartsBindToTheirActorsAndOthersGetTheDefault) {
  qv_actor* root = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
  root->identifier = QvResStrDup(root, "BODY");
  auto add = [&](const char* name, uint8_t type) {
    qv_actor* a = QvActorAdd(root, QvActorAllocate(type, nullptr));
    a->identifier = QvResStrDup(a, name);
    // Each actor carries its own table, because binding and the default step store the crush part
    // there.
    a->user = QvMemCalloc(1, sizeof(tLod_table), kMem_crush_data);
    return a;
  };
  qv_actor* door = add("DOOR", QV_ACTOR_MODEL);
  qv_actor* grooved = add("SPIN", QV_ACTOR_MODEL);
  qv_actor* empty = add("HOLDER", QV_ACTOR_NONE);
  root->user = QvMemCalloc(1, sizeof(tLod_table), kMem_crush_data);
  tGroove_spec groove{};
  static_cast<tLod_table*>(grooved->user)->groove = &groove;
  // Two parts fit the door actor and the third differs only in case, so this tests both the choice
  // of the first and the exact match.
  ASSERT_EQ(Load(CrushFile("DOOR\nhard\nboring\n0\nDOOR\nsoft\nboring\n0\ndoor\nsoft\nboring\n0\n", "3")), 1);
  // Kept before binding, which empties the list, to compare with the pointer the door receives.
  tCrush_data* first = list_[0];
  BindCrushDataToActors(root, &count_, list_);
  EXPECT_EQ(count_, 0);
  EXPECT_EQ(static_cast<tLod_table*>(door->user)->crush_data, first);
  AddDefaultCrushData(root, nullptr);
  // No part in the file is named BODY, so the root is the model actor that gets the default,
  // labelled with its own identifier.
  const tCrush_data* body = static_cast<tLod_table*>(root->user)->crush_data;
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->part_id, kDefault_crush_part_id);
  EXPECT_STREQ(body->identifier, "BODY");
  EXPECT_FLOAT_EQ(body->softness, 1.0f);
  EXPECT_EQ(static_cast<tLod_table*>(grooved->user)->crush_data, nullptr);
  EXPECT_EQ(static_cast<tLod_table*>(empty->user)->crush_data, nullptr);
  // The groove is a local of this test, so it is unhooked before the records are freed.
  static_cast<tLod_table*>(grooved->user)->groove = nullptr;
  // The records hang from the actors' user pointers, so they must go while the actors still exist.
  FreeCarPartRecords(root);
  QvActorFree(root);
}

}  // namespace
