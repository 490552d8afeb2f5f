// A small data directory for the bone library's tests: a form of four bones
// (a box root, a line arm on a ball joint with a universal limit pair, a
// sphere leg on a hinge, a massless tail), moves written through the
// library's writer, a personality on registered box models and a move list.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ai/quilm/quilm.h"
#include "engine/core/qv_core.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "services/data_files.h"
#include "support/temp_dir.h"

namespace quilm_fixture {

constexpr const char* kForm = R"(// simple, boned, actor sets, stored poses
1
2
2
1
NONE
START OF BONES
ROOT
5000
BOX
NONE
NEXT BONE
ARM
2000
LINE
BALLNSOCKET
0
2
UNIVERSAL
0,1,0
0,1,0
60
30
NEXT BONE
LEG
1000
SPHERE
HINGE
0
1
PLANE
1,0,0
1,0,0
90
0,0,1
NEXT BONE
TAIL
0
END OF BONES
START OF MOVES
0
10
-
0,0,0
STILL
0
1
25
-
0,0,0
STEP
1
END OF MOVES
)";

constexpr const char* kPersonality = R"(TWO
P1LIST
START OF BONES
ARM
NULL
0,0.5,0
0,-0.5,0
ROOT
BOXA.DAT
LEG
BOXA.DAT,BOXB.DAT
0,0.25,0
0.2,-0.5,0
TAIL
NULL
0,0,0
0,0,0
END OF BONES
START OF MOVES
1
2.0
GROUND
0.25
END OF MOVES
1,2,2
-1,0,-2
0,1,0
)";

constexpr const char* kMove_list = R"(START OF MOVES
0
1.5
AIR
0.1
1
3.0
AIR
0.5
END OF MOVES
)";

// A rotation about the engine's x axis, then a translation.
inline qv_matrix34 Pose(qv_angle about_x, float x, float y, float z) {
  qv_matrix34 m;
  QvMatrix34RotateX(&m, about_x);
  m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
  return m;
}

// Writes a move file of the bones and frames (engine-frame matrices, frame by frame).
inline void WriteMove(const std::string& path, const std::vector<const char*>& bones,
                      const std::vector<qv_matrix34>& engine) {
  std::vector<qv_matrix34> file;
  for (const qv_matrix34& m : engine) file.push_back(QuilmMoveFileMatrix(m));
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  EXPECT_TRUE(QuilmWriteMoveFile(f, bones, static_cast<int>(engine.size() / bones.size()), file));
  fclose(f);
}

// A registered box model of the material, 0.2 on a side.
inline qv_model* BoxModel(const char* name, qv_material* material) {
  qv_model* m = QvModelAllocate(name, 8, 12);
  for (int i = 0; i < 8; ++i)
    m->vertices[i].p = {{(i & 1) ? 0.1f : -0.1f, (i & 2) ? 0.1f : -0.1f, (i & 4) ? 0.1f : -0.1f}};
  constexpr uint16_t kFaces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                      {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  for (int i = 0; i < 12; ++i) {
    for (int k = 0; k < 3; ++k) m->faces[i].vertices[k] = kFaces[i][k];
    m->faces[i].material = material;
  }
  QvModelAdd(m);
  return m;
}

// The data directory in a fresh folder, the engine begun and the library started.
class QuilmData : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    ASSERT_EQ(QvFullBegin(), QV_OK);
    SetDataDirectory((dir_.path() + "/DATA").c_str());
    QuilmInit(nullptr);
    red_ = QvMaterialAllocate("RED.MAT");
    QvMaterialAdd(red_);
    BoxModel("BOXA.DAT", red_);
    BoxModel("BOXB.DAT", red_);
  }
  void TearDown() override {
    QuilmFreeAll();
    QuilmSetGameHooks(nullptr);
    QvFullEnd();
  }
  void Write(const std::string& rel, const std::string& text) { dir_.Write("DATA/PEDS/" + rel, text); }
  std::string Path(const std::string& rel) { return dir_.path() + "/DATA/PEDS/" + rel; }
  // The form, its two moves (STILL one frame, STEP three frames moving 0.5
  // along z each), the move list and the personality.
  void WriteAll() {
    Write("FORMS/TWO.TXT", kForm);
    Write("MOVES/P1LIST.TXT", kMove_list);
    Write("PEEPS/P1/P1.TXT", kPersonality);
    WriteMove(Path("MOVES/STILL"), {"ROOT", "ARM"}, {Pose(0, 0, 1, 0), Pose(0x4000, 0, 0, 0)});
    WriteMove(Path("MOVES/STEP"), {"ROOT", "LEG"},
              {Pose(0, 0, 1, 0), Pose(0, 0, 0, 0), Pose(0, 0, 1, 0.5f), Pose(0x2000, 0, 0, 0), Pose(0, 0, 1, 1.0f),
               Pose(0xE000, 0, 0, 0)});
  }

  TempDir dir_;
  qv_material* red_ = nullptr;
};

}  // namespace quilm_fixture
