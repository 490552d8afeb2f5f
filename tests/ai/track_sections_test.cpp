// The AI's sections of a track file: opponent paths, drone paths and the
// pedestrians' spawn materials.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ai/opponent_paths.h"
#include "ai/peds/ped_spawn.h"
#include "ai/track_ai_paths.h"
#include "ai/traffic/drone_paths.h"
#include "ai/traffic/drone_types.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_scene.h"
#include "game/records/net_mode.h"
#include "services/data_lines.h"
#include "support/engine_fixture.h"
#include "support/text_stream.h"

namespace {

// Feeds short track texts to the loaders and checks the global tables they fill: the path network,
// the drone nodes and drones, and the pedestrians' spawn materials. A refused text ends the
// process with code 15, so refusals run as death tests in a child process and leave the parent's
// tables as they were. The loaders share one stream position, which is why some tests also read
// the line after a section. Teardown empties the tables while the engine is still up.
class AiSections : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fast style forks at the statement itself, so the child starts with the tables and text
    // already prepared by the test.
    GTEST_FLAG_SET(death_test_style, "fast");
    ASSERT_EQ(QvFullBegin(), QV_OK);
    ResetDronePaths();
    gNet_mode = eNet_mode_none;
  }
  void TearDown() override {
    gNet_mode = eNet_mode_none;
    DisposeOppoPaths();
    ReleasePedSpawnMaterials();
    ResetDroneTypes();
    SetPedTableSizes(0, 0);
    QvFullEnd();
  }
};

// Three nodes in a line, two sections (the second one-way, route type 1), one police point.
const char* const kOpponentPaths = R"(// anything before the section is passed over
START OF OPPONENT PATHS
3
0,0,0
10,0,0
20,0,0
2
0,1, 5,40, 6,50, 3.0, 1
1,2, 0,255, 0,255, 2.5, 1001
1
5,0,2, 9,9,9
END OF OPPONENT PATHS
)";

TEST_F(AiSections, OpponentPathsReadNodesSectionsAndPolice) {
  Text t(kOpponentPaths);
  LoadInOppoPaths(t, "TRACK.TXT");
  const tPath_network& p = gPath_network;
  ASSERT_EQ(p.node_count, 3);
  ASSERT_EQ(p.section_count, 2);
  // The speeds come in pairs, least then greatest, one pair for each end: 5,40 fills index 0 and
  // 6,50 fills index 1.
  EXPECT_EQ(p.sections[0].min_speed[0], 5);
  EXPECT_EQ(p.sections[0].max_speed[1], 50);
  EXPECT_FLOAT_EQ(p.sections[0].length, 10.0f);
  EXPECT_EQ(p.sections[0].one_way, 0);
  // The last field holds two things: 1001 gives type 1 and the one-way flag, while the plain 1 of
  // section 0 leaves the flag clear.
  EXPECT_EQ(p.sections[1].type, 1);
  EXPECT_EQ(p.sections[1].one_way, 1);
  // Node 1 ends section 0 and starts section 1, and a section is listed at both of its nodes.
  EXPECT_EQ(p.nodes[1].section_count, 2);
  ASSERT_NE(p.node_visited, nullptr);
  EXPECT_EQ(p.police_start_count, 1);
  EXPECT_EQ(p.special_police_start, 0);
  // The start direction is across the path, pointing at it: the point lies at z = 2.
  EXPECT_FLOAT_EQ(p.police_start_directions[0].v[2], -1.0f);
}

// The opponent section is optional: a text without it loads as an empty network. A missing drone
// section, by contrast, is refused.
TEST_F(AiSections, AFileWithoutOpponentPathsHasNone) {
  Text t("START OF DRONE PATHS\n0\nEND OF DRONE PATHS\n");
  LoadInOppoPaths(t, "TRACK.TXT");
  EXPECT_EQ(gPath_network.node_count, 0);
  EXPECT_EQ(gPath_network.node_visited, nullptr);
}

TEST_F(AiSections, OpponentPathsWithoutNodesOrSectionsLoad) {
  struct Case {
    const char* text;
    int nodes;
  } cases[] = {
      {"START OF OPPONENT PATHS\n0\n0\n0\nEND OF OPPONENT PATHS\n", 0},
      {"START OF OPPONENT PATHS\n2\n0,0,0\n1,0,0\n0\n0\nEND OF OPPONENT PATHS\n", 2},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    LoadInOppoPaths(t, "TRACK.TXT");
    EXPECT_EQ(gPath_network.node_count, c.nodes) << c.text;
    EXPECT_EQ(gPath_network.section_count, 0) << c.text;
    // Null even for the case with two nodes, so a reader of node_visited can't go by the node
    // count alone.
    EXPECT_EQ(gPath_network.node_visited, nullptr) << c.text;
    DisposeOppoPaths();
  }
}

// Numbers are first held to the range of an int and then cut to a byte. 1e30 becomes 0x7FFFFFFF,
// whose low byte is 0xFF; -1e30 becomes 0x80000000, low byte 0x00; 300 leaves 44; -0.5 becomes 0.
// Node numbers get no such leniency, because they index the table.
TEST_F(AiSections, OpponentPathValuesNoIntHoldsAreHeldOrRefused) {
  Text t(
      "START OF OPPONENT PATHS\n2\n0,0,0\n1,0,0\n1\n0,1, 1e30,-1e30,300,-0.5, 1, 1e30\n0\n"
      "END OF OPPONENT PATHS\n");
  LoadInOppoPaths(t, "TRACK.TXT");
  ASSERT_EQ(gPath_network.section_count, 1);
  const tPath_section& s = gPath_network.sections[0];
  EXPECT_EQ(s.min_speed[0], 0xFF) << "the largest int, in its byte";
  EXPECT_EQ(s.max_speed[0], 0x00);
  EXPECT_EQ(s.min_speed[1], 300 % 256);
  EXPECT_EQ(s.max_speed[1], 0);
  EXPECT_EQ(s.one_way, 1);
  DisposeOppoPaths();
  for (const char* node : {"1e30", "-1e30", "70000"}) {
    Text bad(std::string("START OF OPPONENT PATHS\n1\n0,0,0\n1\n0,") + node +
             ",0,0,0,0,1,0\n0\nEND OF OPPONENT PATHS\n");
    EXPECT_EXIT(LoadInOppoPaths(bad, "TRACK.TXT"), testing::ExitedWithCode(15),
                "File TRACK.TXT \\(line 5: section names a node the table does not hold")
        << node;
  }
  // A NaN is no speed at all: refused at its line.
  Text nan("START OF OPPONENT PATHS\n2\n0,0,0\n1,0,0\n1\n0,1,0,0,nan,0,1,0\n0\nEND OF OPPONENT PATHS\n");
  EXPECT_EXIT(LoadInOppoPaths(nan, "TRACK.TXT"), testing::ExitedWithCode(15), "\\(line 6\\) is corrupted");
}

TEST_F(AiSections, RefusedOpponentPaths) {
  const char* const cases[] = {
      "START OF OPPONENT PATHS\n1\n0,0,0\n1\n0,5,0,0,0,0,1,0\n0\nEND OF OPPONENT PATHS\n",  // node 5 of 1
      "START OF OPPONENT PATHS\n-2\n",
      "START OF OPPONENT PATHS\n0\n0\n11\n",  // eleven police points
  };
  for (const char* c : cases) {
    Text t(c);
    // Just the common start of the message is matched, as the reason and the line differ from case
    // to case.
    EXPECT_EXIT(LoadInOppoPaths(t, "TRACK.TXT"), testing::ExitedWithCode(15), "File TRACK.TXT \\(line [0-9]+: ") << c;
  }
}

// A network game has no police: their start points are passed over, however
// many the file lists, and the reading goes on after the section.
TEST_F(AiSections, ANetworkGameSkipsThePoliceStartPoints) {
  gNet_mode = eNet_mode_client;
  // Eleven points is the count that RefusedOpponentPaths sees refused outside a network game.
  std::string text = "START OF OPPONENT PATHS\n2\n0,0,0\n10,0,0\n1\n0,1, 0,255,0,255, 2, 1\n11\n";
  for (int i = 0; i < 11; ++i) text += "5,0,2, 0,0,0\n";
  text += "END OF OPPONENT PATHS\nNEXT SECTION\n";
  Text t(text.c_str());
  LoadInOppoPaths(t, "TRACK.TXT");
  EXPECT_EQ(gPath_network.section_count, 1);
  EXPECT_EQ(gPath_network.police_start_count, 0);
  char line[kData_line_size];
  // One point too few or too many passed over would show here as a different line.
  GetDataLine(t, line);
  EXPECT_STREQ(line, "NEXT SECTION");
}

TEST_F(AiSections, DronePathsPlaceDronesOnTypedNodes) {
  ResetDroneTypes();
  // The type is put straight into the table, so no type file is needed. The path text says "van"
  // in small letters and still finds it.
  snprintf(gDrone_types[0].name, sizeof gDrone_types[0].name, "VAN");
  gDrone_type_count = 1;
  Text t(R"(START OF DRONE PATHS
1
2
0,0,0
van
10,2,0
1
1,0,0
4,0,0
NONE
0,0,0
1
0,0,0
END OF DRONE PATHS
)");
  LoadInDronePaths(t, "TRACK.TXT");
  ASSERT_EQ(gDrone_node_count, 2);
  // Two nodes but one drone: a node of type NONE places none.
  ASSERT_EQ(gDrone_count, 1);
  EXPECT_EQ(gDrone_specs[0].start_node, 0);
  EXPECT_EQ(gDrone_specs[0].next_node, -1);
  EXPECT_EQ(gDrone_specs[0].type, &gDrone_types[0]);
  EXPECT_EQ(gDrone_nodes[0].wait, 10);
  // Node 0 links to a node that comes later in the text, so lengths and directions can be worked
  // out only once the positions of both ends are known.
  EXPECT_FLOAT_EQ(gDrone_nodes[0].sections[0].length, 4.0f);
  // From x = 4 back to x = 0: (0 - 4) / 4 = -1.
  EXPECT_FLOAT_EQ(gDrone_nodes[1].sections[0].direction.v[0], -1.0f);
}

TEST_F(AiSections, RefusedDronePaths) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"no section here\n", "No drone path info in TRACK.TXT \\(cut short at line 1\\)"},
      {"START OF DRONE PATHS\n1\n1\n0,0,0\nBUS\n0,0,0\n0\n",
       "'BUS' no such drone type in drone node 0 in TRACK.TXT \\(line 5\\)"},
      {"START OF DRONE PATHS\n1\n1\n0,0,0\n",
       "drone type corrupt in drone node 0 in TRACK.TXT \\(cut short at line 4\\)"},  // the file ends
      {"START OF DRONE PATHS\n1\n1\n0,0,0\nNONE\n0,0,0\n9\n",
       "drone node 0 has too many sections in TRACK.TXT \\(line 7\\)"},
      {"START OF DRONE PATHS\n1\n1\n0,0,0\nNONE\n0,0,0\n-1\n", "File TRACK.TXT \\(line 7\\) is corrupted"},
      {"START OF DRONE PATHS\n1\n401\n", "File TRACK.TXT \\(line 3\\) is corrupted"},
      {"START OF DRONE PATHS\n1\n-2\n", "File TRACK.TXT \\(line 3\\) is corrupted"},
      {"START OF DRONE PATHS\n1\n1\n0,0,0\nNONE\n0,0,0\n1\n3,0,0\n", "File TRACK.TXT \\(line 8\\) is corrupted"},
      // -1 is no link; below it there is nothing.
      {"START OF DRONE PATHS\n1\n1\n0,0,0\nNONE\n0,0,0\n1\n-2,0,0\n", "File TRACK.TXT \\(line 8\\) is corrupted"},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    EXPECT_EXIT(LoadInDronePaths(t, "TRACK.TXT"), testing::ExitedWithCode(15), c.message) << c.text;
  }
}

TEST_F(AiSections, DronePathValuesAreCheckedBeforeTheyAreCut) {
  Text t(
      "START OF DRONE PATHS\n1\n2\n0,0,0\nNONE\n1e9,70000,-1e9\n1\n1,0,0\n"
      "4,0,0\nNONE\n0,0,0\n1\n0,0,0\nEND OF DRONE PATHS\n");
  LoadInDronePaths(t, "TRACK.TXT");
  // The wait and the third value are held at the ends of the 16-bit range, while the flags keep
  // their low 16 bits: 70000 becomes 4464.
  EXPECT_EQ(gDrone_nodes[0].wait, INT16_MAX);
  EXPECT_EQ(gDrone_nodes[0].flags, 70000 & 0xFFFF);
  EXPECT_EQ(gDrone_nodes[0].third_value, INT16_MIN);
  // Link 65537 names no node of two, though its low 16 bits would.
  Text bad("START OF DRONE PATHS\n1\n2\n0,0,0\nNONE\n0,0,0\n1\n65537,0,0\n");
  // 65537 cut to 16 bits is 1, a valid node here, so the range check has to come before the cut.
  EXPECT_EXIT(LoadInDronePaths(bad, "TRACK.TXT"), testing::ExitedWithCode(15),
              "File TRACK.TXT \\(line 8\\) is corrupted");
}

TEST_F(AiSections, TrackPathsReadBothSectionsInOrder) {
  Text t(std::string(kOpponentPaths) + "START OF DRONE PATHS\n0\nEND OF DRONE PATHS\nAFTER\n");
  LoadTrackAIPaths(t, "TRACK.TXT");
  EXPECT_EQ(gPath_network.section_count, 2);
  char line[64] = "";
  // A plain fgets passes over nothing, so it shows that the loader stopped directly behind the end
  // line of the drone section.
  ASSERT_NE(fgets(line, sizeof line, t), nullptr);
  EXPECT_STREQ(line, "AFTER\n");
}

TEST_F(AiSections, SpawnMaterialsAreMarked) {
  // The names in the text are looked up among the engine's materials, so these must be added
  // before the read.
  for (const char* name : {"WALK.MAT", "PAVEMENTSTONE.MAT", "KERB.MAT"}) QvMaterialAdd(QvMaterialAllocate(name));
  // Two moves and one group: WALK.MAT's move index 1 and group index 0 are the highest that fit.
  SetPedTableSizes(2, 1);
  Text t("2\nWALK.MAT\n1\n0\n-1\n1\n3,KERB.MAT\n0\nPAVEMENTSTONE.MAT\n0\n0\n0.5\n0\n1\nKERB.MAT\n");
  ReadPedSpawnMaterials(t, "TRACK.TXT");
  ASSERT_EQ(gPed_spawn_material_count, 2);
  // Eight characters grow to the twelve-character form; longer ones only take the mark.
  EXPECT_STREQ(gPed_spawn_materials[0].material->identifier, "WALKxxx?xxxx.MAT");
  // The mark is the eighth character in both names: WALK gets three x before it, and in
  // PAVEMENTSTONE it replaces the first T.
  EXPECT_STREQ(gPed_spawn_materials[1].material->identifier, "PAVEMEN?STONE.MAT");
  EXPECT_TRUE(IsPedSpawnName(gPed_spawn_materials[0].material->identifier));
  EXPECT_EQ(gPed_spawn_materials[0].boundaries_all_odd, 1);
  EXPECT_EQ(gPed_spawn_materials[1].ignore_count, 1);
  ASSERT_NE(gPeds, nullptr);
  ShrinkPedArray();
  EXPECT_EQ(gPeds, nullptr);  // none spawned
}

TEST_F(AiSections, RefusedSpawnMaterials) {
  QvMaterialAdd(QvMaterialAllocate("WALK.MAT"));
  // Added so that AB is found and its short name is what gets refused.
  QvMaterialAdd(QvMaterialAllocate("AB"));
  SetPedTableSizes(1, 1);
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"1\nGONE.MAT\n", "Can't find ped spawn material 'GONE.MAT' in TRACK.TXT \\(line 2\\)"},
      {"1\nWALK.MAT\n1\n", "Can't ped move index out of range for material 'WALK.MAT' in TRACK.TXT \\(line 3\\)"},
      {"1\nWALK.MAT\n0\n-1\n", "Can't ped group index out of range for material 'WALK.MAT'"},
      {"1\nWALK.MAT\n0\n0\n1\n1\n1,GONE.MAT\n", "Can't find ped spawn material 'GONE.MAT' in TRACK.TXT \\(line 7\\)"},
      {"1\nAB\n0\n0\n1\n0\n0\n", "TRACK.TXT \\(line 2: a spawn material whose name is shorter than 8"},
      {"2\nWALK.MAT\n0\n0\n1\n0\n0\n", "TRACK.TXT \\(line 1: a count of 2, more than the rest of the file holds"},
  };
  // The count is checked against the lines left in the text, so most cases get spare lines to
  // reach their own fault. The case starting with 2 gets none, since running short is its fault.
  for (const Case& c : cases) {
    // The lines a spawn material takes at least follow, past the fault.
    Text t(std::string(c.text) + (c.text[0] == '2' ? "" : "0\n0\n0\n0\n0\n0\n"));
    EXPECT_EXIT(ReadPedSpawnMaterials(t, "TRACK.TXT"), testing::ExitedWithCode(15), c.message) << c.text;
  }
}

}  // namespace
