// The segment query through actor trees: misses, shared edges and ties,
// exact triangle edges, special faces, own-transform actors and the bounds
// that hide whole subtrees.
#include <cmath>

#include "engine/scene/qv_material.h"
#include "physics/zolt/zolt_local.h"
#include "physics_fixture.h"
#include "support/scene_fixture.h"

namespace {

class ZoltLineTest : public SceneTest {
 protected:
  void TearDown() override {
    ZoltExcludeSpecialFaces();
    SceneTest::TearDown();
  }
  // Straight down from (x, 5, z) by 10.
  qv_scalar Down(qv_actor* root, float x, float z, qv_material** material = nullptr, qv_actor** actor = nullptr) {
    qv_vector3 start = V(x, 5, z), vector = V(0, -10, 0);
    normal_ = V(7, 7, 7);
    qv_scalar t = -1;
    ZoltFindFaceAlongLine(&start, &vector, root, &normal_, &t, material, actor);
    return t;
  }
  qv_vector3 normal_;
};

TEST_F(ZoltLineTest, AMissIsAHundredAndLeavesTheRestAlone) {
  qv_actor* a = MakeModelActor(MakeFloorModel("floor", 1, 2, 0, 0, 0, nullptr));
  qv_material* untouched = reinterpret_cast<qv_material*>(&normal_);
  EXPECT_EQ(Down(a, 5, 5, &untouched), 100.0f);
  EXPECT_EQ(normal_.v[0], 7.0f);
  EXPECT_EQ(untouched, reinterpret_cast<qv_material*>(&normal_));
  qv_actor* hit = nullptr;
  EXPECT_FLOAT_EQ(Down(a, 0.5f, 0.5f, &untouched, &hit), 0.5f);
  EXPECT_EQ(hit, a);
  EXPECT_EQ(untouched, nullptr);  // the floor has no material
  EXPECT_NEAR(normal_.v[1], 1, 1e-6);
}

TEST_F(ZoltLineTest, SharedEdgesAndEqualHitsGoToTheFirstFaceFound) {
  // Two triangles of different materials sharing the diagonal from (2, 0) to (0, 2).
  qv_model* m = MakeFloorModel("floor", 1, 2, 0, 0, 0, QvMaterialAllocate("ONE"));
  m->faces[1].material = QvMaterialAllocate("TWO");
  QvModelUpdate(m, QV_MODU_ALL);
  ASSERT_EQ(m->prepared->ngroups, 2);
  qv_actor* a = MakeModelActor(m);
  qv_actor* hit = nullptr;
  qv_material* material = nullptr;
  ASSERT_FLOAT_EQ(Down(a, 1, 1, &material, &hit), 0.5f);
  EXPECT_EQ(material, m->prepared->groups[0].material);  // the first face tested holds it
  EXPECT_EQ(hit, a);
  EXPECT_FLOAT_EQ(Down(a, 1.5f, 1.5f, &material), 0.5f);
  EXPECT_STREQ(material->identifier, "TWO");
  // Two actors with faces at the same height: the first in the children's order wins.
  qv_actor* root = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  qv_actor* second = MakeModelActor(MakeFloorModel("b", 1, 2, 0, 0, 0, nullptr), root, "B");
  qv_actor* first = MakeModelActor(MakeFloorModel("a", 1, 2, 0, 0, 0, nullptr), root, "A");  // newest first
  (void)second;
  EXPECT_FLOAT_EQ(Down(root, 0.5f, 0.5f, nullptr, &hit), 0.5f);
  EXPECT_EQ(hit, first);
  // A nearer face later in the walk still wins.
  MakeModelActor(MakeFloorModel("c", 1, 2, 0, 0, 1, nullptr), second);
  EXPECT_FLOAT_EQ(Down(root, 0.5f, 0.5f, nullptr, &hit), 0.4f);
}

TEST_F(ZoltLineTest, TriangleEdgesAreExact) {
  // One triangle (0,0,0) (0,0,1) (1,0,0): its long edge is x + z = 1.
  qv_model* m = MakeTriangleModel();
  qv_actor* a = MakeModelActor(m);
  EXPECT_EQ(Down(a, -0.00005f, 0.5f), 100.0f);  // 0.00005 outside: the world faces would take it
  EXPECT_FLOAT_EQ(Down(a, 0.00005f, 0.5f), 0.5f);
  EXPECT_EQ(Down(a, 0.5f, 0.50005f), 100.0f);
}

TEST_F(ZoltLineTest, SpecialFacesAreSkippedWhileExcludedAndBackFacesNeedTwoSides) {
  qv_material* water = QvMaterialAllocate("!WATER");
  qv_actor* root = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  MakeModelActor(MakeFloorModel("ground", 1, 2, 0, 0, 0, nullptr), root);
  MakeModelActor(MakeFloorModel("water", 1, 2, 0, 0, 1, water), root);
  qv_material* material = nullptr;
  EXPECT_FLOAT_EQ(Down(root, 0.5f, 0.5f, &material), 0.5f);
  EXPECT_EQ(material, nullptr);
  ZoltIncludeSpecialFaces();
  EXPECT_FLOAT_EQ(Down(root, 0.5f, 0.5f, &material), 0.4f);
  EXPECT_EQ(material, water);
  // From below, a one-sided face is not hit; a two-sided one is.
  qv_vector3 start = V(0.5f, -5, 0.5f), up = V(0, 10, 0);
  qv_scalar t;
  qv_actor* ground = MakeModelActor(MakeFloorModel("g", 1, 2, 0, 0, 0, nullptr));
  ZoltFindFaceAlongLine(&start, &up, ground, &normal_, &t, nullptr, nullptr);
  EXPECT_EQ(t, 100.0f);
  ground->material = QvMaterialAllocate("BOTH");
  ground->material->flags = QV_MATF_TWO_SIDED;
  ZoltFindFaceAlongLine(&start, &up, ground, &normal_, &t, nullptr, nullptr);
  EXPECT_FLOAT_EQ(t, 0.5f);
}

TEST_F(ZoltLineTest, OwnTransformActorsTakeTheSegmentIntoTheirFrame) {
  qv_actor* root = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  qv_actor* turned = MakeModelActor(MakeFloorModel("wall", 1, 2, -1, -1, 0, nullptr), root, "&WALL");
  QvMatrix34RotateX(&turned->t.t.mat, 0x4000);  // the floor stands up as a wall
  QvMatrix34PostTranslate(&turned->t.t.mat, 0, 2, 3);
  // The wall's front faces +z or -z in the world: shoot at it from that side.
  qv_vector3 up = V(0, 1, 0), front;
  QvMatrix34ApplyVector(&front, &up, &turned->t.t.mat);
  ASSERT_NEAR(std::fabs(front.v[2]), 1, 1e-5);
  float side = front.v[2] > 0 ? 1.0f : -1.0f;
  qv_vector3 start = V(0, 2, 3 + 10 * side), vector = V(0, 0, -20 * side), n{};
  qv_scalar t;
  qv_actor* hit = nullptr;
  ZoltFindFaceAlongLine(&start, &vector, root, &n, &t, nullptr, &hit);
  EXPECT_NEAR(t, 0.5f, 1e-6);
  EXPECT_EQ(hit, turned);
  EXPECT_NEAR(n.v[1], 1, 1e-6);  // the normal stays in the actor's own frame
  // From behind, the one-sided wall lets the segment through.
  qv_vector3 behind = V(0, 2, 3 - 10 * side), back = V(0, 0, 20 * side);
  ZoltFindFaceAlongLine(&behind, &back, root, &n, &t, nullptr, &hit);
  EXPECT_EQ(t, 100.0f);
}

TEST_F(ZoltLineTest, MissedBoundsHideModelsAndSubtrees) {
  // A model whose bounds the segment misses is not tested at all.
  qv_model* m = MakeFloorModel("floor", 1, 2, 0, 0, 0, nullptr);
  m->bounds = {V(10, 10, 10), V(11, 11, 11)};
  qv_actor* a = MakeModelActor(m);
  EXPECT_EQ(Down(a, 0.5f, 0.5f), 100.0f);
  // A bounds actor the segment misses hides its subtree.
  qv_bounds3 box{V(5, -1, 5), V(6, 1, 6)};
  qv_actor* bounds = QvActorAllocate(QV_ACTOR_BOUNDS, &box);
  MakeModelActor(MakeFloorModel("floor2", 1, 2, 0, 0, 0, nullptr), bounds);
  EXPECT_EQ(Down(bounds, 0.5f, 0.5f), 100.0f);
  box = {V(0, -1, 0), V(1, 1, 1)};
  EXPECT_FLOAT_EQ(Down(bounds, 0.5f, 0.5f), 0.5f);
  // Hidden actors are skipped with their subtrees.
  bounds->render_style = QV_RSTYLE_NONE;
  EXPECT_EQ(Down(bounds, 0.5f, 0.5f), 100.0f);
}

TEST(ZoltSegmentHitsBounds, ClipsToTheSlabs) {
  const qv_bounds3 box{V(0, 0, 0), V(1, 1, 1)};
  struct Case {
    const char* what;
    qv_vector3 start, vector;
    int hit;
    double entry, exit;
  };
  const Case cases[] = {
      {"straight through", V(-1, 0.5f, 0.5f), V(3, 0, 0), 1, 1 / 3.0, 2 / 3.0},
      {"backwards through", V(2, 0.5f, 0.5f), V(-3, 0, 0), 1, 1 / 3.0, 2 / 3.0},
      {"parallel outside", V(-1, 2, 0.5f), V(3, 0, 0), 0, 0, 0},
      {"stopping short", V(-2, 0.5f, 0.5f), V(1, 0, 0), 0, 0, 0},
      {"starting inside", V(0.5f, 0.5f, 0.5f), V(0.1f, 0, 0), 1, 0, 1},
  };
  for (const Case& c : cases) {
    double entry = 0, exit = 1;
    EXPECT_EQ(ZoltSegmentHitsBounds(&box, &c.start, &c.vector, &entry, &exit), c.hit) << c.what;
    if (c.hit) {
      EXPECT_NEAR(entry, c.entry, 1e-6) << c.what;
      EXPECT_NEAR(exit, c.exit, 1e-6) << c.what;
    }
  }
}

}  // namespace
