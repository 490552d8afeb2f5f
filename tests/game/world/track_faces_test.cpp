// The track's answers to the physics library: the surface rows' friction and
// the faces of the grid cells around a query box.
#include "game/world/track_faces.h"

#include "engine/scene/qv_material.h"
#include "game/records/race_info.h"
#include "game/world/track_columns.h"
#include "physics/physics_fixture.h"
#include "support/scene_fixture.h"

namespace {

TEST(GetFaceFriction, TheFirstCharacterOfTheMaterialPicksTheRow) {
  // The first value of the race's surface rows, as the track file gives them.
  for (int i = 0; i < kMaterial_modifier_rows; ++i) gRace_info.material_modifiers[i].first_value = float(10 + i);
  struct Case {
    const char* name;
    float friction;
  };
  const Case cases[] = {{"3ROAD", 14},  {"0DIRT", 11},  {"9ICE", 20}, {"GRASS", 10},
                        {"/SLASH", 10}, {":COLON", 10}, {"", 10}};
  for (const Case& c : cases) {
    qv_material m{};
    m.identifier = const_cast<char*>(c.name);
    tCollision_face f{};
    f.material = &m;
    EXPECT_EQ(GetFaceFriction(&f), c.friction) << c.name;
  }
  tCollision_face bare{};
  EXPECT_EQ(GetFaceFriction(&bare), 10);
  for (tMaterial_modifiers& row : gRace_info.material_modifiers) row.first_value = 1;
}

// A 3 x 3 grid of 10-unit cells from the origin; every cell's column actor
// holds a tile far larger than the grid at its own height, of which one
// triangle meets each box below, so the faces found tell how many cells were
// searched.
class FindFacesInBoxTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    gTrack_columns = {};
    gTrack_columns.columns = 3, gTrack_columns.rows = 3;
    gTrack_columns.cell_width = gTrack_columns.cell_depth = 10;
    for (int r = 0; r < 3; ++r) {
      rows_[r] = cells_[r];
      for (int c = 0; c < 3; ++c) {
        qv_actor* column = QvActorAllocate(QV_ACTOR_NONE, nullptr);
        MakeModelActor(MakeFloorModel("tile", 1, 400, -200, -200, float(r * 3 + c) * 0.01f, nullptr), column);
        cells_[r][c] = {column, nullptr, nullptr};
      }
    }
    gTrack_columns.cells = rows_;
    gDefault_track_material = QvMaterialAllocate("gDefault_track_material");
  }
  void TearDown() override {
    gTrack_columns = {};
    gTrack_additional_actor = nullptr;
    gDefault_track_material = nullptr;
    SceneTest::TearDown();
  }
  int Find(qv_vector3 min, qv_vector3 max, int capacity = 64) {
    QvMatrix34Identity(&m_);
    q_ = {};
    q_.matrix = &m_;
    q_.local_min = min;
    q_.local_max = max;
    return FindFacesInBox(&q_, faces_, capacity, nullptr);
  }
  tTrack_column_cell cells_[3][3];
  tTrack_column_cell* rows_[3];
  tCollision_face faces_[64];
  qv_matrix34 m_;
  tFace_query_box q_;
};

TEST_F(FindFacesInBoxTest, TheBoxsCellsAndOneMoreOnEachSideAreSearched) {
  struct Case {
    const char* what;
    qv_vector3 min, max;
    int cells;
  };
  const Case cases[] = {
      {"in the first cell: cells 0 and 1 each way, never -1", V(1, -1, 1), V(2, 1, 2), 4},
      {"in the middle cell: all nine", V(14, -1, 14), V(16, 1, 16), 9},
      {"across two cells of the last column", V(25, -1, 8), V(26, 1, 12), 6},
      {"beyond the grid: the nearest edge cell and its neighbours", V(-50, -1, 100), V(-40, 1, 110), 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Find(c.min, c.max), c.cells) << c.what;
  }
  // The query box was completed for the collection.
  EXPECT_NEAR(q_.world_centre.v[0], -45, 1e-5);
  // Faces without a material take the engine's default material.
  Find(V(1, -1, 1), V(2, 1, 2));
  EXPECT_EQ(faces_[0].material, QvDbDefaultMaterial());
}

TEST_F(FindFacesInBoxTest, TheRoomIsNeverPassedAndTheExtraActorCounts) {
  EXPECT_EQ(Find(V(14, -1, 14), V(16, 1, 16), 0), 0);
  EXPECT_EQ(Find(V(14, -1, 14), V(16, 1, 16), 5), 5);
  gTrack_additional_actor = MakeModelActor(MakeFloorModel("extra", 1, 400, -200, -200, 0.5f, nullptr));
  EXPECT_EQ(Find(V(1, -1, 1), V(2, 1, 2)), 4 + 1);
  gTrack_columns.cells = nullptr;  // no track loaded: the extra actor alone
  EXPECT_EQ(Find(V(1, -1, 1), V(2, 1, 2)), 1);
}

}  // namespace
