// The route planners: random top-ups at dead ends, one-way and cheating-only
// sections, the race route at a junction, the depth-limited search, and the
// way a route towards the player sets off.
#include "ai/opponent_routes.h"

#include <gtest/gtest.h>

#include "ai/opponent_paths.h"
#include "engine/scene/qv_scene.h"
#include "game/records/car.h"
#include "services/random.h"
#include "support/text_stream.h"

namespace {

// Node 1 is a junction of the race section 0 arriving, the race section 2 on
// to node 3, and the ordinary sections 1 (to the dead end at node 2) and 3.
// Section 4 from node 3 is for cheating opponents only; section 5 runs one
// way from node 5 into node 0.
const char* const kJunctions = R"(START OF OPPONENT PATHS
6
0,0,0
10,0,0
20,0,0
10,0,10
10,0,-10
0,0,10
6
0,1, 0,255, 0,255, 2.0, 1
1,2, 0,255, 0,255, 2.0, 0
1,3, 0,255, 0,255, 2.0, 1
1,4, 0,255, 0,255, 2.0, 0
3,5, 0,255, 0,255, 2.0, 2
5,0, 0,255, 0,255, 2.0, 1000
0
END OF OPPONENT PATHS
)";

// Sections 0..11 in a line of 13 nodes, one unit apart.
std::string Chain() {
  std::string text = "START OF OPPONENT PATHS\n13\n";
  for (int i = 0; i < 13; ++i) text += std::to_string(i) + ",0,0\n";
  text += "12\n";
  for (int i = 0; i < 12; ++i) text += std::to_string(i) + "," + std::to_string(i + 1) + ", 0,255, 0,255, 1.0, 0\n";
  return text + "0\nEND OF OPPONENT PATHS\n";
}

// Sections 0..5 round a ring of six nodes.
const char* const kRing = R"(START OF OPPONENT PATHS
6
0,0,0
10,0,0
20,0,0
20,0,10
10,0,10
0,0,10
6
0,1, 0,255, 0,255, 2.0, 0
1,2, 0,255, 0,255, 2.0, 0
2,3, 0,255, 0,255, 2.0, 0
3,4, 0,255, 0,255, 2.0, 0
4,5, 0,255, 0,255, 2.0, 0
5,0, 0,255, 0,255, 2.0, 0
0
END OF OPPONENT PATHS
)";

class RoutePlanning : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(QvFullBegin(), QV_OK); }
  void TearDown() override {
    DisposeOppoPaths();
    QvFullEnd();
  }
  void Load(const std::string& paths) {
    Text t(paths);
    LoadInOppoPaths(t, "TRACK.TXT");
  }
  // The route's next entry after the one given.
  tNext_section NextAfter(tNext_section last) {
    o_.route_length = 0;
    AddToProjectedRoute(&o_, last.section, last.direction);
    TopUpRandomRoute(&o_, 1);
    EXPECT_EQ(o_.route_length, 2);
    return o_.next_sections[1];
  }
  tOpponent_spec o_{};
  tCar_spec car_{}, player_{};
};

TEST_F(RoutePlanning, RandomEntriesTurnBackAtDeadEndsOneWaysAndCheatingOnlySections) {
  Load(kJunctions);
  struct Case {
    tNext_section last;
    bool cheating;
    int section, direction;
  } cases[] = {
      {{1, 1}, false, 1, 0},  // the dead end at node 2
      {{0, 0}, false, 0, 1},  // node 0: section 5 only comes in, one way
      {{2, 1}, false, 2, 0},  // node 3: section 4 is for cheating opponents
      {{2, 1}, true, 4, 1},
  };
  for (const Case& c : cases) {
    o_.flags = c.cheating ? uint32_t{kOpponent_cheating} : 0u;
    const tNext_section next = NextAfter(c.last);
    EXPECT_EQ(next.section, c.section) << "after " << c.last.section << "/" << int(c.last.direction);
    EXPECT_EQ(next.direction, c.direction) << "after " << c.last.section << "/" << int(c.last.direction);
  }
  // At the junction every random choice leaves node 1 on another section.
  for (uint32_t seed = 1; seed < 20; ++seed) {
    RandomSeed(seed);
    const tNext_section next = NextAfter({0, 1});
    EXPECT_NE(next.section, 0);
    EXPECT_EQ(next.direction, 1);
  }
}

TEST_F(RoutePlanning, TheRaceRouteAlwaysTakesTheRaceSectionAndLeavesAFullRouteAlone) {
  Load(kJunctions);
  for (uint32_t seed = 1; seed < 20; ++seed) {
    RandomSeed(seed);
    o_.route_length = 0;
    AddToProjectedRoute(&o_, 0, 1);
    o_.on_race_path = 1;
    o_.ran_out_of_race_path = 0;
    CalcRaceRoute(&o_);
    ASSERT_GE(o_.route_length, 2);
    EXPECT_EQ(o_.next_sections[1].section, 2);
  }
  o_.route_length = kMax_route_sections;
  o_.next_sections[11] = {1, 1};
  CalcRaceRoute(&o_);
  EXPECT_EQ(o_.route_length, kMax_route_sections);
  EXPECT_EQ(o_.next_sections[11].section, 1);
}

TEST_F(RoutePlanning, TheSearchReachesNineSectionsOnAndNoFurther) {
  Load(Chain());
  tNext_section work[kSearch_entries]{}, path[kSearch_entries]{};
  work[0] = {0, 1};
  int length = -1;
  SearchForSection(work, path, &length, 9, 1, 0.0f, &o_);
  ASSERT_EQ(length, 10);
  for (int i = 0; i < length; ++i) EXPECT_EQ(path[i].section, i);
  SearchForSection(work, path, &length, 10, 1, 0.0f, &o_);
  EXPECT_EQ(length, 0) << "ten sections on is past the search's depth";
}

TEST_F(RoutePlanning, TheSearchKeepsTheShorterOfTwoWaysRound) {
  Load(kRing);
  tNext_section work[kSearch_entries]{}, path[kSearch_entries]{};
  work[0] = {0, 1};
  int length = 0;
  // Back round the ring first (0, 5, 4, 3), then on (0, 1, 2, 3): the second is shorter.
  EXPECT_EQ(SearchForSection(work, path, &length, 3, 1, 0.0f, &o_), 1);
  ASSERT_EQ(length, 4);
  const int expected[] = {0, 1, 2, 3};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(path[i].section, expected[i]);
    EXPECT_EQ(path[i].direction, 1);
  }
}

TEST_F(RoutePlanning, TheRouteTowardsThePlayerSetsOffTheWayTheCarFaces) {
  Load(kRing);
  o_.car = &car_;
  player_.pos = {{15, 0, 10}};  // on section 3, across the ring
  struct Case {
    float side, heading;
    int direction;
  } cases[] = {
      {0.4f, 1, 1},
      {-0.4f, 1, 1},  // on section 0 facing +x, either side of its line
      {0.4f, -1, 0},
      {-0.4f, -1, 0},
  };
  for (const Case& c : cases) {
    car_.pos = {{5, 0, c.side}};
    car_.direction = {{c.heading, 0, 0}};
    o_.route_length = 0;
    o_.players_section_when_last_calced_full_path = -1;
    CalcGetNearPlayerRoute(&o_, &player_);
    ASSERT_GE(o_.route_length, 1);
    EXPECT_EQ(o_.next_sections[0].section, 0);
    EXPECT_EQ(o_.next_sections[0].direction, c.direction) << "side " << c.side << ", heading " << c.heading;
  }
}

}  // namespace
