// Cutting models by a plane: the counts on each side, the new vertices on
// the tear, and the models too large to cut.
#include "cars/crush/model_cutting.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "services/random.h"
#include "tests/support/game_fixture.h"

namespace {

class ModelCutting : public GameDataTest {
 protected:
  void TearDown() override {
    for (qv_model* m : made_)
      if (m) {
        QvModelRemove(m);
        QvModelFree(m);
      }
    for (qv_model* m : sources_) QvModelFree(m);
    GameDataTest::TearDown();
  }
  qv_model* Source(qv_model* m) {
    sources_.push_back(m);
    return m;
  }
  void Made(qv_model* m) { made_.push_back(m); }

  // A unit cube from (0,0,0) to (1,1,1), two triangles a side.
  qv_model* Cube() {
    qv_model* m = Source(QvModelAllocate("CUBE", 8, 12));
    for (int v = 0; v < 8; ++v) m->vertices[v].p = {{float(v & 1), float(v >> 1 & 1), float(v >> 2 & 1)}};
    const uint16_t quads[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for (int q = 0; q < 6; ++q) {
      const uint16_t* c = quads[q];
      m->faces[2 * q] = {{c[0], c[1], c[2]}, 1, nullptr, {}, 0, {}, 0};
      m->faces[2 * q + 1] = {{c[0], c[2], c[3]}, 1, nullptr, {}, 0, {}, 0};
    }
    return m;
  }
  // A ladder of rungs from x = 0 to x = 1: every rung and diagonal crosses x = 0.5.
  qv_model* Ladder(int rungs) {
    qv_model* m = Source(QvModelAllocate("LADDER", 2 * rungs, 2 * (rungs - 1)));
    for (int r = 0; r < rungs; ++r) {
      m->vertices[2 * r].p = {{0, 0, float(r)}};
      m->vertices[2 * r + 1].p = {{1, 0, float(r)}};
    }
    for (int r = 0; r + 1 < rungs; ++r) {
      const uint16_t a = uint16_t(2 * r);
      m->faces[2 * r].vertices[0] = a;
      m->faces[2 * r].vertices[1] = uint16_t(a + 1);
      m->faces[2 * r].vertices[2] = uint16_t(a + 3);
      m->faces[2 * r + 1].vertices[0] = a;
      m->faces[2 * r + 1].vertices[1] = uint16_t(a + 3);
      m->faces[2 * r + 1].vertices[2] = uint16_t(a + 2);
    }
    return m;
  }

  std::vector<qv_model*> sources_, made_;
};

constexpr float kHalf_x[4] = {1, 0, 0, 0.5f};

// The cube cut at x = 0.5: two faces stay whole on each side, the eight side
// triangles split into one and two; each of the 8 crossing edges (4 cube
// edges, 4 diagonals) gets one vertex near the plane in both models.
TEST_F(ModelCutting, CutsAUnitCubeAlongItsTear) {
  RandomSeed(1234);
  qv_model *kept = nullptr, *lost = nullptr;
  ASSERT_EQ(CutModel(Cube(), &kept, &lost, kHalf_x), 1);
  Made(kept);
  Made(lost);
  EXPECT_STREQ(kept->identifier, "CUBE");
  EXPECT_EQ(kept->flags & 0x0880, 0x0880);
  for (qv_model* m : {kept, lost}) {
    EXPECT_EQ(m->nvertices, 4 + 8);
    EXPECT_EQ(m->nfaces, 2 + 12);
    for (int v = 4; v < 12; ++v) {
      EXPECT_NEAR(m->vertices[v].p.v[0], 0.5f, kCut_tear_jitter + 1e-6f) << v;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(m->vertices[v].p.v[k], kept->vertices[v].p.v[k]);
    }
    for (int f = 0; f < m->nfaces; ++f)
      for (int c = 0; c < 3; ++c) ASSERT_LT(m->faces[f].vertices[c], m->nvertices);
  }
  for (int v = 0; v < 4; ++v) {
    EXPECT_EQ(kept->vertices[v].p.v[0], 1);
    EXPECT_EQ(lost->vertices[v].p.v[0], 0);
  }
  // The tear is jagged: a second cut does not run along the first.
  qv_model *again = nullptr, *again_lost = nullptr;
  ASSERT_EQ(CutModel(sources_[0], &again, &again_lost, kHalf_x), 1);
  Made(again);
  Made(again_lost);
  bool differs = false;
  for (int v = 4; v < 12; ++v) differs |= again->vertices[v].p.v[0] != kept->vertices[v].p.v[0];
  EXPECT_TRUE(differs);
}

// A face keeps its turning on both sides of a cut.
TEST_F(ModelCutting, CutFacesKeepTheirFacing) {
  qv_model *kept = nullptr, *lost = nullptr;
  qv_model* cube = Cube();
  ASSERT_EQ(CutModel(cube, &kept, &lost, kHalf_x), 1);
  Made(kept);
  Made(lost);
  auto normal_y = [](const qv_model* m, const qv_face& f) {
    const qv_vector3 &a = m->vertices[f.vertices[0]].p, &b = m->vertices[f.vertices[1]].p,
                     &c = m->vertices[f.vertices[2]].p;
    const float ux = b.v[0] - a.v[0], uz = b.v[2] - a.v[2], vx = c.v[0] - a.v[0], vz = c.v[2] - a.v[2];
    return uz * vx - ux * vz;
  };
  // Faces on y = 0 turn the same way in the cube and in both cut models.
  const float cube_turn = normal_y(cube, cube->faces[4]);
  ASSERT_NE(cube_turn, 0);
  for (const qv_model* m : {static_cast<const qv_model*>(kept), static_cast<const qv_model*>(lost)})
    for (int f = 0; f < m->nfaces; ++f) {
      const qv_face& face = m->faces[f];
      bool bottom = true;
      for (int c = 0; c < 3; ++c) bottom &= m->vertices[face.vertices[c]].p.v[1] == 0;
      if (bottom) {
        EXPECT_GT(normal_y(m, face) * cube_turn, 0) << f;
      }
    }
}

// A vertex on the plane is lost: the triangle with one corner there and two
// kept gives the kept side two triangles and the lost side one.
TEST_F(ModelCutting, AVertexOnThePlaneIsLost) {
  qv_model* m = Source(QvModelAllocate("TRI", 3, 1));
  m->vertices[0].p = {{0.5f, 0, 0}};
  m->vertices[1].p = {{1, 0, 0}};
  m->vertices[2].p = {{1, 0, 1}};
  m->faces[0].vertices[1] = 1;
  m->faces[0].vertices[2] = 2;
  qv_model *kept = nullptr, *lost = nullptr;
  ASSERT_EQ(CutModel(m, &kept, &lost, kHalf_x), 1);
  Made(kept);
  Made(lost);
  EXPECT_EQ(kept->nvertices, 2 + 2);
  EXPECT_EQ(kept->nfaces, 2);
  EXPECT_EQ(lost->nvertices, 1 + 2);
  EXPECT_EQ(lost->nfaces, 1);
}

// The further levels of detail keep only their kept side.
TEST_F(ModelCutting, ALevelKeepsOnlyItsKeptSide) {
  qv_model* kept = nullptr;
  ASSERT_EQ(CutModelLevel(Cube(), &kept, kHalf_x), 1);
  Made(kept);
  EXPECT_EQ(kept->nvertices, 12);
  EXPECT_EQ(kept->nfaces, 14);
}

// More crossing edges than the table holds refuse the cut; up to it, it cuts.
TEST_F(ModelCutting, RefusesMoreCrossingEdgesThanItsTable) {
  qv_model *kept = nullptr, *lost = nullptr;
  // 256 rungs: 256 rungs + 255 diagonals = 511 crossing edges.
  ASSERT_EQ(CutModel(Ladder(256), &kept, &lost, kHalf_x), 1);
  Made(kept);
  Made(lost);
  EXPECT_EQ(kept->nvertices, 256 + 511);
  kept = lost = nullptr;
  EXPECT_EQ(CutModel(Ladder(300), &kept, &lost, kHalf_x), 0);
  EXPECT_EQ(kept, nullptr);
  EXPECT_EQ(lost, nullptr);
}

// 1024 vertices can be cut; 1025 are fatal, each cut with its own text.
TEST_F(ModelCutting, ModelsOfMoreThan1024VerticesAreFatal) {
  qv_model *kept = nullptr, *lost = nullptr;
  ASSERT_EQ(CutModel(Source(QvModelAllocate("BIG", 1024, 0)), &kept, &lost, kHalf_x), 1);
  Made(kept);
  Made(lost);
  qv_model* big = Source(QvModelAllocate("BIGGER", 1025, 0));
  EXPECT_EXIT(CutModel(big, &kept, &lost, kHalf_x), testing::ExitedWithCode(15), "By the death spanners of Mars");
  EXPECT_EXIT(CutModelLevel(big, &kept, kHalf_x), testing::ExitedWithCode(15), "But lo, there's a lot of vertices");
}

}  // namespace
