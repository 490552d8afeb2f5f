// The traffic: the type list and type files and their refusals, the sample
// van's models and crushable copies, the drone path file written and read
// back, the turn arcs, the driver and the state machine, and the bodies
// drones gain and lose as the camera moves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ai/ai_lifecycle.h"
#include "ai/ai_storage.h"
#include "ai/traffic/drone_driving.h"
#include "ai/traffic/drone_path_display.h"
#include "ai/traffic/drone_paths.h"
#include "ai/traffic/drone_types.h"
#include "cars/crush/crush_impacts.h"
#include "engine/core/qv_core.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "game/hooks/up_calls.h"
#include "game/records/program_state.h"
#include "physics/zolt/zolt.h"
#include "services/data_files.h"
#include "services/memory_classes.h"
#include "support/temp_dir.h"
#include "support/text_stream.h"

namespace {

const char* const kVan_file = R"(VAN
1500
50, 50, 40
smooth
variable
0.4
7
8
0.5
10, 20
5, 6
7, 40
norespawn
START OF FUNK
END OF FUNK
START OF GROOVE
END OF GROOVE
)";

class Traffic : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(QvFullBegin(), QV_OK);
    SetDataDirectory(RM_SAMPLE_DATA_DIR);
    CreateTrafficAndPedStorage();
    ResetDroneTypes();
    ResetDronePaths();
    ZoltResetWorld();
    gProgram_state.camera_world_matrix = {};
    for (int i = 0; i < 3; ++i) gProgram_state.camera_world_matrix.m[i][i] = 1;
    gAI_clock = 10000;
    gAI_period_s = 0.1f;
    gLowest_world_y = 0;
  }
  void TearDown() override {
    FreeDroneBodies();
    for (int i = 0; i < gDrone_count; ++i)
      if (gDrone_specs[i].actor && !gDrone_specs[i].actor->parent) {
        QvActorFree(gDrone_specs[i].actor);
        gDrone_specs[i].actor = nullptr;
      }
    FreeDroneModels();
    ZoltResetWorld();
    DisposeStorageSpace(&gPed_storage);
    DisposeStorageSpace(&gTraffic_storage);
    ResetDronePaths();
    ResetDroneTypes();
    QvFullEnd();
  }
  // One type read from text, named as its first line says.
  void AddType(const std::string& text = kVan_file) {
    Text t(text);
    const std::string name = text.substr(0, text.find('\n'));
    ReadDroneTypeFile(t, "TYPE.TXT", name.c_str(), &gDrone_types[gDrone_type_count++]);
  }
  // A drone path section from text.
  void LoadPaths(const std::string& text) {
    Text t("START OF DRONE PATHS\n1\n" + text + "END OF DRONE PATHS\n");
    LoadInDronePaths(t, "TRACK.TXT");
  }
  // Every drone gets an actor holding a box model 0.2 x 0.2 x 0.4, at its start.
  void GiveActors() {
    for (int i = 0; i < gDrone_count; ++i) {
      tDrone_spec& d = gDrone_specs[i];
      d.actor = QvActorAllocate(QV_ACTOR_NONE, nullptr);
      d.actor->t.type = QV_TRANSFORM_MATRIX34;
      QvMatrix34Identity(&d.actor->t.t.mat);
      for (int c = 0; c < 3; ++c) d.actor->t.t.mat.m[3][c] = d.position.v[c];
      d.actor->render_style = QV_RSTYLE_NONE;
      d.model_tree = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
      d.model_tree->model = box_;
      QvActorAdd(d.actor, d.model_tree);
    }
  }
  void SetCamera(float x, float y, float z) {
    // Looking along -z: the viewpoint is 5 units further on.
    gProgram_state.camera_world_matrix.m[3][0] = x;
    gProgram_state.camera_world_matrix.m[3][1] = y;
    gProgram_state.camera_world_matrix.m[3][2] = z + 5;
  }
  static qv_vector3 At(const tDrone_spec& d) {
    return {{d.actor->t.t.mat.m[3][0], d.actor->t.t.mat.m[3][1], d.actor->t.t.mat.m[3][2]}};
  }
  void MakeBox() {
    box_ = QvModelAllocate("BOX", 8, 0);
    for (int i = 0; i < 8; ++i)
      box_->vertices[i].p = {{i & 1 ? 0.1f : -0.1f, i & 2 ? 0.2f : 0.0f, i & 4 ? 0.2f : -0.2f}};
    QvModelAdd(box_);
    box_->bounds = {{{-0.1f, 0, -0.2f}}, {{0.1f, 0.2f, 0.2f}}};  // as a renderer's preparation gives them
  }
  qv_model* box_ = nullptr;
};

// A square loop of four nodes, 10 apart, the first naming a van.
const char* const kSquare_loop =
    "4\n0,0,0\nVAN\n0,0,0\n1\n1,0,0\n10,0,0\nNONE\n0,0,0\n1\n2,0,0\n"
    "10,0,10\nNONE\n0,0,0\n1\n3,0,0\n0,0,10\nNONE\n0,0,0\n1\n0,0,0\n";

TEST_F(Traffic, TypeFileIsReadAsTheDriverUsesIt) {
  AddType();
  const tDrone_type& t = gDrone_types[0];
  EXPECT_STREQ(t.name, "VAN");
  EXPECT_FLOAT_EQ(t.mass, 1500);
  EXPECT_FLOAT_EQ(t.centre_of_mass[2], 40);
  EXPECT_EQ(t.smooth, 1);
  EXPECT_EQ(t.speed, kDrone_variable_speed);
  EXPECT_FLOAT_EQ(t.acceleration, 0.4f);
  EXPECT_FLOAT_EQ(t.variable_values[1], 8);
  EXPECT_FLOAT_EQ(t.crush_insets[1], 20);  // min z
  EXPECT_FLOAT_EQ(t.crush_insets[5], 40);  // max y
  EXPECT_EQ(t.respawn, 0);
  EXPECT_EQ(t.first_model, -1);
  // Without softness there are no inset lines: the next line is the respawn word.
  AddType("BUS\n2000\n50,50,50\nsharp\nconstant\n2.5\n0\nrespawn\n");
  EXPECT_EQ(gDrone_types[1].smooth, 0);
  EXPECT_FLOAT_EQ(gDrone_types[1].speed, 2.5f);
  EXPECT_EQ(gDrone_types[1].respawn, 1);
}

TEST_F(Traffic, BadTypeFilesAreRefusedNamingFileAndLine) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"BUS\n", "drone file VAN.TXT \\(line 1\\) or file corrupted"},
      {"VAN\n1\n1,1,1\nmedium\n", "drone file VAN.TXT \\(line 4\\) or file corrupted"},
      {"VAN\n1\n1,1,1\nsmooth\nfast\n", "drone file VAN.TXT \\(line 5\\) or file corrupted"},
      {"VAN\n1\n1,1,1\nsmooth\nconstant\n2\n0\nsometimes\n", "drone file VAN.TXT \\(line 8\\) or file corrupted"},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    tDrone_type type;
    EXPECT_EXIT(ReadDroneTypeFile(t, "VAN.TXT", "VAN", &type), testing::ExitedWithCode(15), c.message) << c.text;
  }
}

TEST_F(Traffic, TypeListNeedsItsVersionAndSafeNames) {
  Text empty("VERSION 1\nEND OF DRONES\n");
  ReadDroneTypeList(empty, "DRONE.TXT");
  EXPECT_EQ(gDrone_type_count, 0);
  Text sample("VERSION 1\nVAN\n");  // the end of the file ends the list
  ReadDroneTypeList(sample, "DRONE.TXT");
  ASSERT_EQ(gDrone_type_count, 1);
  EXPECT_EQ(FindDroneType("VAN"), 0);
  EXPECT_EQ(FindDroneType("van"), -1);
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"VAN\n", "drone file DRONE.TXT \\(line 1\\) or file corrupted"},
      {"VERSION one\n", "drone file DRONE.TXT \\(line 1\\) or file corrupted"},
      // Leaving the drones' folder.
      {"VERSION 1\n..\n", "drone file DRONE.TXT \\(line 2\\) or file corrupted"},
      {"VERSION 1\nC:VAN\n", "drone file DRONE.TXT \\(line 2\\) or file corrupted"},
      // A missing type file, and the line that names it.
      {"VERSION 1\nTRUCK\n", "drone file .*DRONES/TRUCK/TRUCK.TXT or file corrupted in DRONE.TXT \\(line 2\\)"},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    EXPECT_EXIT(ReadDroneTypeList(t, "DRONE.TXT"), testing::ExitedWithCode(15), c.message) << c.text;
  }
  // A name longer than the field is read from its own folder and file, and
  // kept cut to the field: no node names it whole.
  TempDir dir;
  std::string long_van = kVan_file;
  long_van.replace(0, 3, "LONGERVAN");
  dir.Write("DRONES/LONGERVAN/LONGERVAN.TXT", long_van);
  SetDataDirectory(dir.path().c_str());
  Text longer("VERSION 1\nLONGERVAN\n");
  ReadDroneTypeList(longer, "DRONE.TXT");
  ASSERT_EQ(gDrone_type_count, 1);
  EXPECT_STREQ(gDrone_types[0].name, "LONGERVA");
  EXPECT_FLOAT_EQ(gDrone_types[0].mass, 1500);
  EXPECT_EQ(FindDroneType("LONGERVAN"), -1);
}

TEST_F(Traffic, CrushLimitsAreTheBoxLessItsInsets) {
  AddType();
  const float lo[3] = {-1, 0, -2}, hi[3] = {1, 1, 2};
  CalcDroneCrushLimits(&gDrone_types[0], lo, hi);
  // Insets: max z 10%, min z 20%, min x 5%, max x 6%, min y 7%, max y 40%.
  const float expected[6] = {-1 + 2 * 0.05f, 0 + 0.07f, -2 + 4 * 0.2f, 1 - 2 * 0.06f, 1 - 0.4f, 2 - 4 * 0.1f};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(gDrone_types[0].crush_limits[i], expected[i], 1e-6f) << i;
  EXPECT_EQ(gDrone_types[0].crush_limits_computed, 1);
}

TEST_F(Traffic, SampleVansShareTheirModelsAndFourteenCopies) {
  LoadDroneTypes();
  ASSERT_EQ(FindDroneType("VAN"), 0);
  std::string nodes = "15\n";
  for (int i = 0; i < 15; ++i) nodes += std::to_string(i) + ",0,0\nVAN\n0,0,0\n0\n";
  LoadPaths(nodes);
  ASSERT_EQ(gDrone_count, 15);
  LoadDroneModels();
  const tDrone_type& van = gDrone_types[0];
  EXPECT_EQ(van.drone_count, 15);
  EXPECT_EQ(van.model_count, 1);  // one load of the folder for all fifteen
  ASSERT_GE(van.crushable_model, 0);
  EXPECT_EQ(van.copy_count, kMax_drone_crush_copies);
  EXPECT_EQ(van.crush_limits_computed, 1);
  for (int i = 0; i < 15; ++i) {
    tDrone_spec& d = gDrone_specs[i];
    ASSERT_NE(d.actor, nullptr);
    EXPECT_EQ(d.actor->render_style, QV_RSTYLE_NONE);
    EXPECT_EQ(d.model_tree->model, gTraffic_storage.models[van.crushable_model]);
    d.body.owner_kind = kDrone_body_owner;
    d.body.owner = &d;
    const tCrushable_model* target = GetDroneCrushTarget(&d.body);
    if (i < kMax_drone_crush_copies) {
      ASSERT_NE(target, nullptr) << i;
      EXPECT_EQ(target->model, van.copies[i]);
      EXPECT_EQ(d.model_tree->model, van.copies[i]);
      EXPECT_FLOAT_EQ(target->softness, 0.5f);
    } else {
      EXPECT_EQ(target, nullptr);  // every copy is taken
    }
  }
  // A dent stays with its drone until it is given back, restored.
  qv_model* copy = van.copies[0];
  const qv_vector3 before = copy->vertices[0].p;
  copy->vertices[0].p.v[0] += 0.05f;
  ReleaseDroneCrushCopy(0);
  EXPECT_EQ(copy->vertices[0].p.v[0], before.v[0]);
  EXPECT_EQ(gDrone_specs[0].model_tree->model, gTraffic_storage.models[van.crushable_model]);
  EXPECT_NE(GetDroneCrushTarget(&gDrone_specs[14].body), nullptr);  // the freed copy
}

// A type folder without its actor file, or without the model named like the
// type, is named from its data folder.
TEST_F(Traffic, ATypeFolderLackingItsActorOrModelIsNamed) {
  TempDir tmp;
  std::filesystem::create_directories(tmp.path() + "/DATA/DRONES");
  std::filesystem::copy(RM_SAMPLE_DATA_DIR "/DRONES", tmp.path() + "/DATA/DRONES",
                        std::filesystem::copy_options::recursive);
  SetDataDirectory((tmp.path() + "/DATA").c_str());
  LoadDroneTypes();
  LoadPaths("1\n0,0,0\nVAN\n0,0,0\n0\n");
  std::filesystem::remove(tmp.path() + "/DATA/DRONES/VAN/VAN.ACT");
  EXPECT_EXIT(LoadDroneModels(), testing::ExitedWithCode(15),
              "Can't load drone car actor file for VAN in DATA/DRONES/VAN/VAN.ACT");
  for (const auto& file : std::filesystem::directory_iterator(tmp.path() + "/DATA/DRONES/VAN"))
    if (file.path().extension() == ".DAT") std::filesystem::remove(file.path());
  EXPECT_EXIT(LoadDroneModels(), testing::ExitedWithCode(15),
              "Can't find model called 'VAN' for drone 'VAN' in DATA/DRONES/VAN");
}

TEST_F(Traffic, DronePathFileReadsBackTheSameGraph) {
  AddType();
  LoadPaths(
      "3\n1.5,0,-2\nVAN\n12,7,0\n2\n1,3,4\n2,0,0\n"
      "0.25,0.5,0.125\nNONE\n0,16,-1\n1\n0,65535,255\n"
      "-3,0,2\nvan\n0,0,0\n0\n");
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  ASSERT_EQ(WriteDronePaths(out), 1);
  fclose(out);
  const std::string written(text, size);
  free(text);
  EXPECT_EQ(written,
            "START OF DRONE PATHS\n\n1     // version\n3     // n_nodes\n"
            "\t\n// 0:\n\t1.500, 0.000, -2.000\n\tVAN\n\t12, 7, 0\n\t2\n\t\t1, 3, 4\n\t\t2, 0, 0\n"
            "\t\n// 1:\n\t0.250, 0.500, 0.125\n\tNONE\n\t0, 16, -1\n\t1\n\t\t0, 65535, 255\n"
            "\t\n// 2:\n\t-3.000, 0.000, 2.000\n\tVAN\n\t0, 0, 0\n\t0\n"
            "\nEND OF DRONE PATHS\n");
  tDrone_node nodes[3];
  memcpy(nodes, gDrone_nodes, sizeof nodes);
  ResetDronePaths();
  Text back(written);
  LoadInDronePaths(back, "DPATH000.TXT");
  ASSERT_EQ(gDrone_node_count, 3);
  ASSERT_EQ(gDrone_count, 2);
  EXPECT_EQ(gDrone_specs[1].start_node, 2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(gDrone_nodes[i].section_count, nodes[i].section_count);
    EXPECT_EQ(gDrone_nodes[i].drone_type, nodes[i].drone_type);
    EXPECT_EQ(gDrone_nodes[i].wait, nodes[i].wait);
    EXPECT_EQ(gDrone_nodes[i].flags, nodes[i].flags);
    EXPECT_EQ(gDrone_nodes[i].third_value, nodes[i].third_value);
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(gDrone_nodes[i].position.v[c], nodes[i].position.v[c]);
    for (int k = 0; k < nodes[i].section_count; ++k) {
      EXPECT_EQ(gDrone_nodes[i].sections[k].link_node, nodes[i].sections[k].link_node);
      EXPECT_EQ(gDrone_nodes[i].sections[k].second_value, nodes[i].sections[k].second_value);
      EXPECT_EQ(gDrone_nodes[i].sections[k].third_value, nodes[i].sections[k].third_value);
      EXPECT_FLOAT_EQ(gDrone_nodes[i].sections[k].length, nodes[i].sections[k].length);
    }
  }
}

TEST_F(Traffic, DronePathFileGoesToTheFirstFreeNumber) {
  char dir[] = "/tmp/dpathXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  SetDataDirectory(dir);
  const std::string first = std::string(dir) + "/DPATH000.TXT", second = std::string(dir) + "/DPATH001.TXT";
  FILE* taken = fopen(first.c_str(), "w");
  ASSERT_NE(taken, nullptr);
  fclose(taken);
  ResetDronePathFileName();
  LoadPaths("1\n1,2,3\nNONE\n0,0,0\n0\n");
  SaveDronePaths();
  SaveDronePaths();  // the same file for the rest of the run
  FILE* f = fopen(second.c_str(), "r");
  ASSERT_NE(f, nullptr);
  ResetDronePaths();
  LoadInDronePaths(f, "DPATH001.TXT");
  fclose(f);
  EXPECT_EQ(gDrone_node_count, 1);
  EXPECT_FLOAT_EQ(gDrone_nodes[0].position.v[2], 3);
  std::remove(first.c_str());
  std::remove(second.c_str());
  // Past three digits the numbers go on: with 000 to 999 taken, 1000.
  std::vector<std::string> taken_names;
  for (int n = 0; n < 1000; ++n) {
    char name[32];
    snprintf(name, sizeof name, "%s/DPATH%.3d.TXT", dir, n);
    taken_names.push_back(name);
    FILE* t = fopen(name, "w");
    ASSERT_NE(t, nullptr);
    fclose(t);
  }
  ResetDronePathFileName();
  SaveDronePaths();
  const std::string thousandth = std::string(dir) + "/DPATH1000.TXT";
  EXPECT_EQ(std::remove(thousandth.c_str()), 0);
  for (const std::string& name : taken_names) std::remove(name.c_str());
  EXPECT_EQ(std::remove(dir), 0);  // no temporary file left beside them
  ResetDronePathFileName();
}

// The drone of a path A -> C -> B, ready to turn at C.
tDrone_spec* Corner(const std::string& a, const std::string& c, const std::string& b) {
  Text t("START OF DRONE PATHS\n1\n3\n" + a + "\nVAN\n0,0,0\n1\n1,0,0\n" + c + "\nNONE\n0,0,0\n1\n2,0,0\n" + b +
         "\nNONE\n0,0,0\n0\nEND OF DRONE PATHS\n");
  LoadInDronePaths(t, "TRACK.TXT");
  tDrone_spec* d = &gDrone_specs[0];
  d->current_node = 0;
  d->next_node = 1;
  d->node_after = 2;
  CalcDroneTurnArc(d);
  return d;
}

// The world point of the arc at angle.
qv_vector3 ArcPoint(const tDrone_spec& d, float angle) {
  const qv_vector3 p = {
      {std::cos(angle) * d.radius + d.arc_centre[0], 0, std::sin(angle) * d.radius + d.arc_centre[1]}};
  qv_vector3 out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out.v[i] += d.turn_rotation_inverse.m[i][j] * p.v[j];
  for (int i = 0; i < 3; ++i) out.v[i] += gDrone_nodes[1].position.v[i];
  return out;
}

TEST_F(Traffic, TurnArcsJoinTheTwoSections) {
  AddType();
  struct Case {
    const char *a, *c, *b;
    float turn_distance;
  } cases[] = {
      // A level right angle each way: clearance 0.5, tan 45 = 1.
      {"0,0,0", "10,0,0", "10,0,10", 0.5f * (std::sqrt(2.0f) + 2)},
      {"0,0,0", "10,0,0", "10,0,-10", 0.5f * (std::sqrt(2.0f) + 2)},
      // Short legs: a third of the shorter one.
      {"0,0,0", "3,0,0", "3,0,30", 1.0f},
      {"0,0,0", "30,0,0", "30,0,2.4", 0.8f},
      // A climbing corner.
      {"0,0,0", "10,3,0", "10,3,10", -1},
  };
  for (const Case& c : cases) {
    tDrone_spec* d = Corner(c.a, c.c, c.b);
    SCOPED_TRACE(std::string(c.c) + " " + c.b);
    ASSERT_GT(d->radius, 0);
    if (c.turn_distance > 0) {
      EXPECT_NEAR(d->turn_distance, c.turn_distance, 1e-4f);
    }
    // The arc starts and ends on the sections, turn distance from the corner,
    // and turns less than half a circle.
    const qv_vector3& A = gDrone_nodes[0].position;
    const qv_vector3& C = gDrone_nodes[1].position;
    const qv_vector3& B = gDrone_nodes[2].position;
    const float lu = std::sqrt((A.v[0] - C.v[0]) * (A.v[0] - C.v[0]) + (A.v[1] - C.v[1]) * (A.v[1] - C.v[1]) +
                               (A.v[2] - C.v[2]) * (A.v[2] - C.v[2]));
    const float lw = std::sqrt((B.v[0] - C.v[0]) * (B.v[0] - C.v[0]) + (B.v[1] - C.v[1]) * (B.v[1] - C.v[1]) +
                               (B.v[2] - C.v[2]) * (B.v[2] - C.v[2]));
    const qv_vector3 start = ArcPoint(*d, d->start_angle), end = ArcPoint(*d, d->end_angle);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(start.v[k], C.v[k] + (A.v[k] - C.v[k]) / lu * d->turn_distance, 1e-3f) << k;
      EXPECT_NEAR(end.v[k], C.v[k] + (B.v[k] - C.v[k]) / lw * d->turn_distance, 1e-3f) << k;
    }
    EXPECT_LT(std::fabs(d->end_angle - d->start_angle), 3.1416f);
    EXPECT_EQ(d->turn_direction == 1, d->end_angle > d->start_angle);
  }
  // In a line, back on itself, or on top of a node: no arc.
  for (const char* b : {"20,0,0", "20,0,1", "0,0,0", "10,0,0"}) {
    tDrone_spec* d = Corner("0,0,0", "10,0,0", b);
    EXPECT_EQ(d->radius, 0) << b;
    EXPECT_EQ(d->turn_distance, 0) << b;
  }
}

TEST_F(Traffic, VariableSpeedBrakesToCornerSpeedAtTheTurn) {
  AddType();
  MakeBox();
  LoadPaths(kSquare_loop);
  GiveActors();
  tDrone_spec* d = &gDrone_specs[0];
  StartDronesForRace();
  ChangeDroneState(d, kDrone_state_driving);
  d->body_in_world = 1;  // driven as if near
  float top = 0;
  bool turned = false;
  for (int frame = 0; frame < 400 && !turned; ++frame) {
    DriveDrone(d, 0.1f);
    top = std::max(top, d->speed);
    if (d->sub_state == kDrone_turning) {
      turned = true;
      EXPECT_NEAR(d->speed, d->corner_speed, 1e-4f);
      EXPECT_NEAR(d->section_distance, 10 - d->turn_distance, 1e-3f);
    }
  }
  ASSERT_TRUE(turned);
  EXPECT_GT(top, 1.5f);  // it sped up on the straight
  // Round the loop and back to where it began, on the path all the way.
  bool last_side = false;
  for (int frame = 0; frame < 4000 && !(last_side && d->current_node == 0); ++frame) {
    last_side = last_side || d->current_node == 3;
    DriveDrone(d, 0.1f);
    const qv_vector3 p = At(*d);
    EXPECT_GE(p.v[0], -0.01f);
    EXPECT_LE(p.v[0], 10.01f);
    EXPECT_GE(p.v[2], -0.01f);
    EXPECT_LE(p.v[2], 10.01f);
  }
  EXPECT_EQ(d->current_node, 0);
  d->body_in_world = 0;
}

TEST_F(Traffic, ConstantSpeedKeepsItsSpeedRoundCorners) {
  AddType("BUS\n2000\n50,50,50\nsharp\nconstant\n2.5\n0\nrespawn\n");
  MakeBox();
  LoadPaths(
      "4\n0,0,0\nBUS\n0,0,0\n1\n1,0,0\n10,0,0\nNONE\n0,0,0\n1\n2,0,0\n"
      "10,0,10\nNONE\n0,0,0\n1\n3,0,0\n0,0,10\nNONE\n0,0,0\n1\n0,0,0\n");
  GiveActors();
  tDrone_spec* d = &gDrone_specs[0];
  StartDronesForRace();
  ChangeDroneState(d, kDrone_state_driving);
  d->body_in_world = 1;
  for (int frame = 0; frame < 82; ++frame) DriveDrone(d, 0.1f);  // 8.2 s at 2.5 a second: 20.5 units
  EXPECT_FLOAT_EQ(d->speed, 2.5f);
  EXPECT_EQ(d->current_node, 2);
  EXPECT_NEAR(At(*d).v[0], 9.5f, 1e-3f);
  EXPECT_NEAR(At(*d).v[2], 10, 1e-3f);
  d->body_in_world = 0;
}

// Each section choice draws from the game's sequence, even at a node with a
// single section, so that every drone's draws keep the same order whatever
// the path; at a fork the draw picks the section.
TEST_F(Traffic, EverySectionChoiceDraws) {
  AddType();
  MakeBox();
  // Node 0 forks to 1 and 2; each of those leads back to 0.
  LoadPaths(
      "3\n0,0,0\nVAN\n0,0,0\n2\n1,0,0\n2,0,0\n10,0,0\nNONE\n0,0,0\n1\n0,0,0\n"
      "0,0,10\nNONE\n0,0,0\n1\n0,0,0\n");
  GiveActors();
  tDrone_spec* d = &gDrone_specs[0];
  StartDronesForRace();
  for (uint32_t seed : {1u, 2u, 3u, 12345u}) {
    RandomSeed(seed);
    const int fork = RandomInt(0, 1);
    const int one_way = RandomInt(0, 0);
    const uint32_t after = RandomState();
    ChangeDroneState(d, kDrone_state_reset);
    ChangeDroneState(d, kDrone_state_driving);
    d->body_in_world = 1;
    RandomSeed(seed);
    DriveDrone(d, 0.1f);  // from a standstill: the first section only
    EXPECT_EQ(d->current_section, &gDrone_nodes[0].sections[fork]) << seed;
    EXPECT_EQ(d->next_section, &gDrone_nodes[1 + fork].sections[one_way]) << seed;
    EXPECT_EQ(RandomState(), after) << seed;
    d->body_in_world = 0;
  }
}

TEST_F(Traffic, StatesChangeByHitRestDeadEndAndFall) {
  AddType();
  MakeBox();
  // A dead end: node 1 has no sections.
  LoadPaths("2\n0,0,0\nVAN\n0,0,0\n1\n1,0,0\n0,0,-5\nNONE\n0,0,0\n0\n");
  GiveActors();
  tDrone_spec* d = &gDrone_specs[0];
  SetCamera(0, 0, 0);
  StartDronesForRace();
  EXPECT_EQ(d->state, kDrone_state_reset);
  // Near the viewpoint at once, without a body: back to the start, and to
  // driving as it has no body.
  ProcessDrones();
  EXPECT_EQ(d->body_in_world, 0);
  EXPECT_EQ(d->state, kDrone_state_driving);
  EXPECT_EQ(d->last_state, kDrone_state_reset);
  EXPECT_EQ(d->last_but_one_state, kDrone_state_loaded);
  // From the edge of the band it gets its body, hidden; then near, shown.
  SetCamera(0, 0, 16);
  ProcessDrones();
  ASSERT_EQ(d->body_in_world, 1);
  EXPECT_EQ(d->actor->render_style, QV_RSTYLE_NONE);
  // The body: the box of the actor's tree, its centre of mass at the type's
  // percentages (given z, x, y: 50, 50, 40), its own weight a sub-step.
  const qv_vector3 centre = {{0, 0.08f, 0}};
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(d->body.centre_of_mass.v[c], centre.v[c], 1e-6f) << c;
  EXPECT_NEAR(d->body.step_weight.v[1], -0.4f / 6.9f, 1e-7f);
  EXPECT_FLOAT_EQ(d->body.mass, 1500);
  SetCamera(0, 0, 0);
  gAI_clock += 100;
  ProcessDrones();
  EXPECT_EQ(d->actor->render_style, QV_RSTYLE_FACES);
  // Hit: a free physics object, its body set moving here; at rest: stopped.
  EXPECT_EQ(MyDroneHathCollideth(&d->body), 0);
  EXPECT_EQ(d->state, kDrone_state_physical);
  EXPECT_EQ(d->body.collide_mask, 0x200000u);
  EXPECT_EQ(d->state_change_time, gAI_clock);
  EXPECT_EQ(MyDroneHathHalteth(&d->body), 1);
  EXPECT_EQ(d->state, kDrone_state_stopped);
  EXPECT_EQ(d->body.collide_mask, 0x100000u);
  // Out of range it loses its body and goes back to its start, to drive again.
  SetCamera(0, 0, 40);
  d->actor->t.t.mat.m[3][0] = 3;
  ProcessDrones();
  EXPECT_EQ(d->body_in_world, 0);
  EXPECT_EQ(d->state, kDrone_state_reset);
  ProcessDrones();
  EXPECT_EQ(d->state, kDrone_state_driving);
  EXPECT_FLOAT_EQ(At(*d).v[0], 0);
  // Driving into the dead end stops it.
  SetCamera(0, 0, 16);
  gAI_clock += 2000;
  ProcessDrones();
  ASSERT_EQ(d->body_in_world, 1);
  for (int frame = 0; frame < 200 && d->state == kDrone_state_driving; ++frame) DriveDrone(d, 0.1f);
  EXPECT_EQ(d->state, kDrone_state_stopped);
  // Below the world, lost for good.
  d->actor->t.t.mat.m[3][1] = -6;
  ProcessDrones();
  EXPECT_EQ(d->state, kDrone_state_lost);
  SetCamera(0, 0, 80);
  ProcessDrones();
  EXPECT_EQ(d->state, kDrone_state_lost);
}

TEST_F(Traffic, BodiesComeAndGoWithTheCamera) {
  AddType();
  MakeBox();
  // Twelve drones in a row along x, 0.5 apart, each on a node of its own.
  std::string nodes = "12\n";
  for (int i = 0; i < 12; ++i) nodes += std::to_string(i * 0.5f) + ",0,0\nVAN\n0,0,0\n0\n";
  LoadPaths(nodes);
  GiveActors();
  StartDronesForRace();
  SetCamera(100, 0, 0);
  ProcessDrones();  // far from the camera: from their start to driving
  // In the band but not near: bodies, no drone shown.
  SetCamera(0, 0, 16.5f);
  ProcessDrones();
  EXPECT_EQ(gDrone_bodies_in_world, 12);
  EXPECT_EQ(gDrones_shown, 0);
  // Near: ten shown; the other two go back to their start nodes, bodiless.
  SetCamera(0, 0, 1);
  ProcessDrones();
  EXPECT_EQ(gDrones_shown, kMax_drones_shown);
  EXPECT_EQ(gDrone_bodies_in_world, 10);
  int shown = 0;
  for (int i = 0; i < 12; ++i) shown += gDrone_specs[i].actor->render_style == QV_RSTYLE_FACES;
  EXPECT_EQ(shown, kMax_drones_shown);
  // Far away: every body gone, every drone hidden.
  SetCamera(100, 0, 0);
  ProcessDrones();
  EXPECT_EQ(gDrone_bodies_in_world, 0);
  EXPECT_EQ(gDrones_shown, 0);
  // Back in the band within a second of the last try: no body yet.
  SetCamera(0, 0, 16.5f);
  gAI_clock += 500;
  ProcessDrones();
  EXPECT_EQ(gDrone_bodies_in_world, 0);
  gAI_clock += 600;
  ProcessDrones();
  EXPECT_EQ(gDrone_bodies_in_world, 12);
  // A body in the way keeps a drone's out: a box round drone 10 (x = 5).
  SetCamera(100, 0, 0);
  ProcessDrones();
  tCollision_object blocker{};
  blocker.shapes = ZoltNewBoxShape(kMem_collision_shape);
  blocker.shapes->bounds = {{{4.95f, 0, -0.05f}}, {{5.05f, 0.1f, 0.05f}}};
  blocker.mass = 1;
  blocker.inertia = {{1, 1, 1}};
  QvMatrix34Identity(&blocker.matrix);
  ZoltPrepareShape(blocker.shapes);
  ZoltCalcBodyBounds(&blocker);
  ASSERT_EQ(ZoltAddBody(&blocker), 0);
  SetCamera(0, 0, 16.5f);
  gAI_clock += 2000;
  ProcessDrones();
  EXPECT_EQ(gDrone_specs[10].body_in_world, 0);
  EXPECT_EQ(gDrone_specs[9].body_in_world, 1);
  EXPECT_EQ(gDrone_specs[11].body_in_world, 1);
  ZoltRemoveBody(&blocker);
  ZoltFreeShape(blocker.shapes);
}

// The path editor with its messages caught, writing its file into a folder
// of its own, the camera moved by hand.
class DroneEditor : public Traffic {
 protected:
  void SetUp() override {
    Traffic::SetUp();
    dir_ = std::filesystem::temp_directory_path() / ("dpath" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    SetDataDirectory(dir_.c_str());
    ResetDronePathFileName();
    saved_ = gHeadup_calls;
    gHeadup_calls.new_queueable_text = [](int, int, int, int, const char* text) {
      Said() = text;
      return 0;
    };
    ShowDronePathsCommand();
  }
  void TearDown() override {
    FreeRaceAI();  // the display, and the AI's display materials it drew with
    gHeadup_calls = saved_;
    ResetDronePathFileName();
    std::filesystem::remove_all(dir_);
    Traffic::TearDown();
  }
  static std::string& Said() {
    static std::string said;
    return said;
  }
  void At(float x, float z) {
    gProgram_state.camera_world_matrix.m[3][0] = x;
    gProgram_state.camera_world_matrix.m[3][2] = z;
  }
  static int Link(int node, int section) { return gDrone_nodes[node].sections[section].link_node; }
  std::filesystem::path dir_;
  tHeadup_calls saved_ = {};
};

TEST_F(DroneEditor, NodesNeedRoomAndSectionsAReach) {
  EXPECT_EQ(Said(), "Showing Drone Paths");
  At(0, 0);
  NewDroneNodeElastic();
  EXPECT_EQ(Said(), "Shat out drone path node #0");
  NewDroneNodeElastic();
  EXPECT_EQ(Said(), "Stop elasticating first");
  At(0.5f, 0.4f);  // 0.41 squared from node 0
  NewDroneNodeLinked();
  EXPECT_EQ(Said(), "Too close. Move a bit.");
  At(300, 0);
  NewDroneNodeLinked();
  EXPECT_EQ(Said(), "New section too long");
  At(10, 0);
  NewDroneNodeLinked();
  ASSERT_EQ(gDrone_node_count, 2);
  EXPECT_EQ(Link(0, 0), 1);
  EXPECT_EQ(gDrone_nodes[1].third_value, -1);
  EXPECT_EQ(gDrone_path_display.elasticating, 0);
  LinkDroneNodes();
  EXPECT_EQ(Said(), "You must be elasticating to do that");
  // The file of the run holds what the view shows.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "DPATH000.TXT"));
  gDrone_node_count = kMax_drone_nodes;
  At(50, 50);
  NewDroneNodeElastic();
  EXPECT_EQ(Said(), "Out of spare nodes. Sorry.");
  gDrone_node_count = 2;
  HideDronePathsCommand();
  At(0, 0);
  MoveDroneNode();
  EXPECT_EQ(Said(), "You must show Drone Paths first");
}

TEST_F(DroneEditor, WaitsStepByTenthsThenSecondsWithinTheirRange) {
  At(0, 0);
  NewDroneNodeElastic();
  StopElastic();
  const struct {
    void (*command)();
    int before, after;
  } steps[] = {{DroneWaitUp1, 0, 1},       {DroneWaitDown10, 5, 0},      {DroneWaitUp10, 1000, 1010},
               {DroneWaitUp1, 1001, 1011}, {DroneWaitDown10, 1001, 901}, {DroneWaitUp10, 9990, 10000},
               {DroneWaitDown1, 1000, 999}};
  for (const auto& s : steps) {
    gDrone_nodes[0].wait = static_cast<int16_t>(s.before);
    s.command();
    EXPECT_EQ(gDrone_nodes[0].wait, s.after) << s.before;
  }
  EXPECT_EQ(Said(), "Drone node #0, Wait 99.9");
  ToggleDroneSmall();
  EXPECT_EQ(Said(), "Drone node #0, SMALL vehicles, ANY vehicle, -, -");
  EXPECT_EQ(gDrone_path_display.highlighted, 0);
  const qv_model* view = QvModelFind("StaticDronePathModel");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->faces[0].material, PathDisplayMaterial(130));
  EXPECT_EQ(view->faces[2].material, PathDisplayMaterial(132));
  gAI_clock += 1000;
  UpdateDronePathDisplay();
  EXPECT_EQ(gDrone_path_display.highlighted, -1);
}

TEST_F(DroneEditor, DeletingRenumbersLinksAndTakesOrphansAlong) {
  AddType();
  // 0 -> 1 -> 2 -> 3 -> 0, and 4 -> 2 with 4 linked from nowhere; a van on 1 and 3.
  LoadPaths(
      "5\n0,0,0\nNONE\n0,0,0\n1\n1,0,0\n10,0,0\nVAN\n0,0,0\n1\n2,0,0\n10,0,10\nNONE\n0,0,0\n1\n3,0,0\n"
      "0,0,10\nVAN\n0,0,0\n1\n0,0,0\n20,0,10\nNONE\n0,0,0\n1\n2,0,0\n");
  ASSERT_EQ(gDrone_count, 2);
  At(10, 10);  // node 2
  DeleteNodeSectionsAndOrphans();
  EXPECT_EQ(Said(), "DELETED node #2. All nodes have been re-numbered.");
  // 4 lost its only section and nothing links to it: gone too.
  ASSERT_EQ(gDrone_node_count, 3);
  EXPECT_EQ(gDrone_nodes[1].section_count, 0);  // 1 linked only to 2
  EXPECT_EQ(Link(2, 0), 0);                     // 3, now 2, still to 0
  EXPECT_EQ(Link(0, 0), 1);
  EXPECT_FLOAT_EQ(gDrone_nodes[2].position.v[2], 10);
  EXPECT_EQ(gDrones_enabled, 0);
  // Deleting a drone's start node takes the drone out; the other keeps its
  // start node's old number (the drones stay off until the next race).
  At(10, 0);
  DeleteNodeSectionsAndOrphans();
  ASSERT_EQ(gDrone_count, 1);
  EXPECT_EQ(gDrone_specs[0].start_node, 3);
  EXPECT_EQ(gDrone_specs[0].index, 0);
  EXPECT_EQ(gDrone_node_count, 2);
}

TEST_F(DroneEditor, SimplePathsTurnTwoWayAndBack) {
  // A chain 0 -> 1 -> 2 and a loop 3 -> 4 -> 5 -> 3.
  LoadPaths(
      "6\n0,0,0\nNONE\n0,0,0\n1\n1,0,0\n10,0,0\nNONE\n0,0,0\n1\n2,0,0\n20,0,0\nNONE\n0,0,0\n0\n"
      "0,0,50\nNONE\n0,0,0\n1\n4,0,0\n10,0,50\nNONE\n0,0,0\n1\n5,0,0\n20,0,50\nNONE\n0,0,0\n1\n3,0,0\n");
  At(10, 0);
  CheckDronePath();
  EXPECT_EQ(Said(), "OK, valid path");
  const int expected_chain[3][2] = {{1, -1}, {2, 0}, {-1, 1}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(gDrone_nodes[i].section_count, 2) << i;
    EXPECT_TRUE(gDrone_nodes[i].flags & kDrone_node_two_way) << i;
    EXPECT_EQ(Link(i, 0), expected_chain[i][0]) << i;
    EXPECT_EQ(Link(i, 1), expected_chain[i][1]) << i;
  }
  // Cubes of the two-way set and of the normal set, in the AI's display
  // materials of palette entries 66 to 68 and 50 to 52.
  const qv_model* view = QvModelFind("StaticDronePathModel");
  ASSERT_NE(view, nullptr);
  const struct { int node, entries[3]; } cubes[] = {{0, {66, 67, 68}}, {2, {66, 67, 68}}, {3, {50, 51, 52}}};
  for (const auto& c : cubes)
    for (int k = 0; k < 3; ++k) {
      const qv_material* m = view->faces[12 * c.node + 2 * k].material;
      EXPECT_EQ(m, PathDisplayMaterial(c.entries[k])) << c.node << " " << k;
      EXPECT_EQ(m ? m->index_base : -1, c.entries[k]) << c.node << " " << k;
    }
  // The file the conversion wrote reads back, the chain's open ends and all.
  FILE* written = fopen((dir_ / "DPATH000.TXT").c_str(), "r");
  ASSERT_NE(written, nullptr);
  ResetDronePaths();
  LoadInDronePaths(written, "DPATH000.TXT");
  fclose(written);
  ASSERT_EQ(gDrone_node_count, 6);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Link(i, 0), expected_chain[i][0]) << i;
    EXPECT_EQ(Link(i, 1), expected_chain[i][1]) << i;
  }
  At(20, 50);
  CheckDronePath();
  const int back[3] = {5, 3, 4};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(gDrone_nodes[3 + i].section_count, 2);
    EXPECT_EQ(Link(3 + i, 1), back[i]) << i;
  }
  // And one-way again.
  CheckDronePath();
  for (int i = 3; i < 6; ++i) {
    EXPECT_EQ(gDrone_nodes[i].section_count, 1) << i;
    EXPECT_FALSE(gDrone_nodes[i].flags & kDrone_node_two_way) << i;
  }
  At(0, 0);
  CheckDronePath();
  EXPECT_EQ(gDrone_nodes[0].section_count, 1);
  EXPECT_EQ(gDrone_nodes[2].section_count, 0);
  // Two nodes joining into one is no simple path.
  LoadPaths("3\n0,0,0\nNONE\n0,0,0\n1\n2,0,0\n0,0,10\nNONE\n0,0,0\n1\n2,0,0\n10,0,5\nNONE\n0,0,0\n0\n");
  At(10, 5);
  CheckDronePath();
  EXPECT_EQ(Said(), "NOT a valid path");
}

}  // namespace
