// Model preparation: welding by smoothing groups, planes, normals, bounds,
// groups by material (split where their counts would overflow), edges, partial
// updates and the flags that keep or strip source data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "support/count_allocations.h"
#include "support/scene_fixture.h"

namespace {

int CornerIndex(int x, int y, int z) { return (x > 0) | (y > 0) << 1 | (z > 0) << 2; }

// Cube of side 2 centred on the origin: 8 vertices, 12 faces, counter-clockwise
// from outside. Each side is split along the diagonal through its even corners
// so that every corner's faces weigh the three sides equally. smoothing[axis]
// gives the smoothing bits of the two sides across that axis.
qv_model* MakeCube(const uint16_t smoothing[3], qv_scalar offset = 0) {
  qv_model* m = QvModelAllocate("cube", 8, 12);
  for (int i = 0; i < 8; i++) {
    m->vertices[i].p = {{(i & 1 ? 1.0f : -1.0f) + offset, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f}};
  }
  int f = 0;
  for (int axis = 0; axis < 3; axis++) {
    for (int sign : {1, -1}) {
      int u = (axis + 1) % 3, v = (axis + 2) % 3;
      if (sign < 0) std::swap(u, v);
      int corner[4];
      const int su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
      for (int k = 0; k < 4; k++) {
        int c[3];
        c[axis] = sign, c[u] = su[k], c[v] = sv[k];
        corner[k] = CornerIndex(c[0], c[1], c[2]);
      }
      int start = (__builtin_popcount(corner[0]) % 2 == 0) ? 0 : 1;
      int q[4];
      for (int k = 0; k < 4; k++) q[k] = corner[(start + k) % 4];
      for (int tri = 0; tri < 2; tri++) {
        qv_face& face = m->faces[f++];
        face.vertices[0] = uint16_t(q[0]);
        face.vertices[1] = uint16_t(q[1 + tri]);
        face.vertices[2] = uint16_t(q[2 + tri]);
        face.smoothing = smoothing[axis];
      }
    }
  }
  m->flags = QV_MODF_UPDATEABLE;
  return m;
}

int TotalVertices(const qv_model* m) {
  int n = 0;
  for (int g = 0; g < m->prepared->ngroups; g++) n += m->prepared->groups[g].nvertices;
  return n;
}

using ModelPreparation = SceneTest;

TEST_F(ModelPreparation, CubeSharesCornersAsItsSmoothingGroupsAsk) {
  struct Case {
    const char* what;
    uint16_t smoothing[3];
    bool crease;
    int vertices;
  };
  const Case cases[] = {
      {"one group", {1, 1, 1}, false, 8},
      {"one group per axis", {1, 2, 4}, false, 24},
      {"one group creased at 45 degrees", {1, 1, 1}, true, 24},
      {"two axes share a group", {1, 1, 4}, false, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qv_model* m = MakeCube(c.smoothing);
    if (c.crease) {
      m->flags |= QV_MODF_CREASE;
      m->crease_angle = 0x2000;
    }
    QvModelUpdate(m, QV_MODU_ALL);
    ASSERT_NE(m->prepared, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m->prepared) % 32, 0u);
    ASSERT_EQ(m->prepared->ngroups, 1);
    const qv_prepared_group& g = m->prepared->groups[0];
    EXPECT_EQ(g.nvertices, c.vertices);
    EXPECT_EQ(g.nfaces, 12);
    for (int i = 0; i < g.nvertices; i++) {
      const qv_prepared_vertex& v = g.vertices[i];
      EXPECT_NEAR(QvVector3Length(&v.n), 1.0f, 1e-5f);
      for (int k = 0; k < 3; k++) {
        // Smoothed corners point along the diagonal, hard ones along an axis.
        if (c.vertices == 8) {
          EXPECT_NEAR(v.n.v[k], v.p.v[k] / std::sqrt(3.0f), 1e-5f);
        } else if (c.vertices == 24) {
          EXPECT_TRUE(std::fabs(v.n.v[k]) < 1e-6f || std::fabs(v.n.v[k]) == 1.0f);
        }
      }
    }
    QvModelFree(m);
  }
}

TEST_F(ModelPreparation, FacePlanesBoundsAndRadius) {
  const uint16_t groups[3] = {1, 2, 4};
  qv_model* m = MakeCube(groups, 3.0f);  // x from 2 to 4
  QvModelUpdate(m, QV_MODU_ALL);
  for (int f = 0; f < 12; f++) {
    const qv_face& face = m->faces[f];
    int axis = f / 4, sign = (f / 2) % 2 ? -1 : 1;
    for (int k = 0; k < 3; k++) EXPECT_NEAR(face.n.v[k], k == axis ? sign : 0, 1e-6f) << "face " << f;
    EXPECT_NEAR(face.d, axis == 0 ? (sign > 0 ? 4 : -2) : 1, 1e-5f) << "face " << f;
  }
  const qv_prepared_group& g = m->prepared->groups[0];
  for (int f = 0; f < g.nfaces; f++) {
    const qv_face& src = m->faces[g.face_map[f]];
    EXPECT_EQ(g.faces[f].n.v[0], src.n.v[0]);
    EXPECT_EQ(g.faces[f].d, src.d);
  }
  EXPECT_FLOAT_EQ(m->bounds.min.v[0], 2);
  EXPECT_FLOAT_EQ(m->bounds.max.v[0], 4);
  EXPECT_FLOAT_EQ(m->bounds.min.v[2], -1);
  EXPECT_FLOAT_EQ(m->radius, std::sqrt(18.0f));
  // Face normals exactly 1 are kept; exactly -1 are held just inside.
  for (int f = 0; f < 12; f++) {
    for (int k = 0; k < 3; k++) EXPECT_NE(m->faces[f].n.v[k], -1.0f);
  }
}

TEST_F(ModelPreparation, PivotAndMappingReachPreparedVertices) {
  const uint16_t groups[3] = {1, 2, 4};
  qv_model* m = MakeCube(groups);
  m->pivot = {{1, 1, 1}};
  for (int i = 0; i < 8; i++) m->vertices[i].colour[0] = uint8_t(i);
  QvModelApplyMap(m, 0, nullptr);
  QvModelUpdate(m, QV_MODU_ALL);
  const qv_prepared_group& g = m->prepared->groups[0];
  for (int i = 0; i < g.nvertices; i++) {
    const qv_vertex& src = m->vertices[g.vertex_map[i]];
    EXPECT_EQ(g.vertices[i].p.v[0], src.p.v[0] - 1);
    EXPECT_EQ(g.vertices[i].map[0], (src.p.v[0] + 1) / 2);
    EXPECT_EQ(g.vertex_colours[i], uint32_t(g.vertex_map[i]) << 24);
  }
}

TEST_F(ModelPreparation, PartialUpdateAfterMovingAVertex) {
  const uint16_t groups[3] = {1, 2, 4};
  qv_model* m = MakeCube(groups);
  QvModelUpdate(m, QV_MODU_ALL);
  qv_prepared_model* before = m->prepared;
  m->vertices[7].p = {{2, 2, 2}};  // the (+, +, +) corner moves out
  QvModelUpdate(m, QV_MODU_POSITIONS);
  EXPECT_EQ(m->prepared, before);
  EXPECT_FLOAT_EQ(m->bounds.max.v[0], 2);
  EXPECT_FLOAT_EQ(m->radius, std::sqrt(12.0f));
  const qv_prepared_group& g = m->prepared->groups[0];
  int moved = 0;
  for (int i = 0; i < g.nvertices; i++) {
    if (g.vertex_map[i] != 7) continue;
    moved++;
    EXPECT_EQ(g.vertices[i].p.v[2], 2.0f);
  }
  EXPECT_EQ(moved, 3);
  // Faces using the moved corner have new planes that pass through it.
  for (int f = 0; f < g.nfaces; f++) {
    const qv_prepared_face& pf = g.faces[f];
    for (int k = 0; k < 3; k++) {
      const qv_prepared_vertex& v = g.vertices[pf.vertices[k]];
      EXPECT_NEAR(QvVector3Dot(&pf.n, &v.p), pf.d, 1e-5f);
    }
  }
  // A bit outside the partial set prepares again from scratch.
  for (int f = 0; f < 12; f++) m->faces[f].smoothing = 1;
  QvModelUpdate(m, 0x0010);
  EXPECT_EQ(TotalVertices(m), 8);
}

TEST_F(ModelPreparation, MaterialsSplitFacesIntoGroupsWithTheirOwnVertices) {
  const uint16_t one[3] = {1, 1, 1};
  qv_model* m = MakeCube(one);
  qv_material* other = QvMaterialAllocate("other");
  for (int f = 0; f < 4; f++) m->faces[f].material = other;  // the two x sides
  QvModelUpdate(m, QV_MODU_ALL);
  ASSERT_EQ(m->prepared->ngroups, 2);
  EXPECT_EQ(m->prepared->groups[0].nfaces + m->prepared->groups[1].nfaces, 12);
  // Every corner touches an x side and the other sides, so all 8 appear in both groups.
  EXPECT_EQ(m->prepared->groups[0].nvertices, 8);
  EXPECT_EQ(m->prepared->groups[1].nvertices, 8);
  EXPECT_EQ(m->prepared->groups[1].vertices, m->prepared->groups[0].vertices + 8);
  EXPECT_TRUE(m->flags & QV_MODF_NO_MATERIAL_FACES);
  // Each group names its material (the collision queries read it there).
  EXPECT_EQ(m->prepared->groups[0].material == other, m->prepared->groups[1].material == nullptr);
  EXPECT_NE(m->prepared->groups[0].material, m->prepared->groups[1].material);
  for (int g = 0; g < 2; g++) {
    const qv_prepared_group& grp = m->prepared->groups[g];
    for (int f = 0; f < grp.nfaces; f++) {
      for (int k = 0; k < 3; k++) EXPECT_LT(grp.faces[f].vertices[k], grp.nvertices);
    }
  }
}

// The groups follow the order of each material's first face, whatever the
// materials' addresses: the order faces are drawn and collided in must be
// the same on every run.
TEST_F(ModelPreparation, GroupsFollowTheFirstFaceOfEachMaterialNotItsAddress) {
  qv_material* a = QvMaterialAllocate("a");
  qv_material* b = QvMaterialAllocate("b");
  qv_material* lo = std::min(a, b, std::less<>());
  qv_material* hi = lo == a ? b : a;
  const struct {
    const char* name;
    qv_material* by_face[3];  // faces 0-3, 4-7, 8-11
    std::vector<qv_material*> groups;
  } cases[] = {
      {"higher address first", {hi, hi, lo}, {hi, lo}},
      {"lower address first", {lo, hi, hi}, {lo, hi}},
      {"none between", {hi, nullptr, lo}, {hi, nullptr, lo}},
      {"interleaved", {hi, lo, hi}, {hi, lo}},
  };
  const uint16_t one[3] = {1, 1, 1};
  for (const auto& c : cases) {
    qv_model* m = MakeCube(one);
    for (int f = 0; f < 12; f++) m->faces[f].material = c.by_face[f / 4];
    QvModelUpdate(m, QV_MODU_ALL);
    std::vector<qv_material*> groups;
    for (int g = 0; g < m->prepared->ngroups; g++) groups.push_back(m->prepared->groups[g].material);
    EXPECT_EQ(groups, c.groups) << c.name;
    QvModelFree(m);
  }
  QvMaterialFree(a);
  QvMaterialFree(b);
}

TEST_F(ModelPreparation, HiddenEdgesAreLeftOutOfTheEdgeList) {
  qv_model* m = QvModelAllocate("quad", 4, 2);
  const float xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; i++) m->vertices[i].p = {{xy[i][0], xy[i][1], 0}};
  m->faces[0] = {{0, 1, 2}, 1, nullptr, {}, QV_FACEF_HIDE_EDGE_20, {}, 0};
  m->faces[1] = {{0, 2, 3}, 1, nullptr, {}, QV_FACEF_HIDE_EDGE_01, {}, 0};
  m->flags = QV_MODF_UPDATEABLE;
  QvModelUpdate(m, QV_MODU_ALL);
  const qv_prepared_group& g = m->prepared->groups[0];
  EXPECT_EQ(g.nedges, 5);  // four sides, numbered from 1
  std::set<int> numbers;
  for (int f = 0; f < 2; f++) {
    int zeros = 0;
    for (int e = 0; e < 3; e++) {
      if (g.faces[f].edges[e] == 0)
        zeros++;
      else
        numbers.insert(g.faces[f].edges[e]);
    }
    EXPECT_EQ(zeros, 1);
  }
  EXPECT_EQ(numbers.size(), 4u);

  // Shown, the diagonal is one edge numbered the same from both faces.
  m->faces[0].flags = m->faces[1].flags = 0;
  QvModelUpdate(m, QV_MODU_ALL);
  EXPECT_EQ(m->prepared->groups[0].nedges, 6);
}

TEST_F(ModelPreparation, NoCornerIsSharedByMoreThan255Faces) {
  // A fan of 300 triangles around one centre vertex, all smoothed together.
  constexpr int kRim = 300;
  qv_model* m = QvModelAllocate("fan", kRim + 1, kRim);
  for (int i = 0; i < kRim; i++) {
    float a = 2 * 3.14159265f * i / kRim;
    m->vertices[i + 1].p = {{std::cos(a), std::sin(a), 0}};
  }
  for (int i = 0; i < kRim; i++) {
    m->faces[i] = {{0, uint16_t(1 + i), uint16_t(1 + (i + 1) % kRim)}, 1, nullptr, {}, 0, {}, 0};
  }
  m->flags = QV_MODF_UPDATEABLE;
  QvModelUpdate(m, QV_MODU_ALL);
  const qv_prepared_group& g = m->prepared->groups[0];
  std::map<int, int> uses;
  for (int f = 0; f < g.nfaces; f++) {
    for (int k = 0; k < 3; k++) uses[g.faces[f].vertices[k]]++;
  }
  for (auto [vertex, count] : uses) EXPECT_LE(count, kQvMaxFacesPerPreparedVertex) << vertex;
  EXPECT_EQ(g.nvertices, kRim + 2);  // the centre is prepared twice
}

TEST_F(ModelPreparation, PreparingAgainInTheSameRoomAllocatesNothing) {
  // A model filled afresh before each preparation, as a car's shadow is each
  // frame: separate triangles, fewer than its arrays hold, materials taking
  // turns so the groups change.
  constexpr int kRoom = 100;
  qv_material* materials[3] = {nullptr, QvMaterialAllocate("first"), QvMaterialAllocate("second")};
  qv_model* m = QvModelAllocate("patch", 3 * kRoom, kRoom);
  m->flags = QV_MODF_KEEP_SOURCE_A | QV_MODF_KEEP_SOURCE_B;
  auto fill = [&](int faces, int turn) {
    for (int f = 0; f < faces; f++) {
      for (int k = 0; k < 3; k++) {
        m->vertices[3 * f + k].p = {{float(2 * f + (k == 1)), 0, float(k == 2)}};
        m->faces[f].vertices[k] = uint16_t(3 * f + k);
      }
      m->faces[f].material = materials[(f + turn) % 3];
    }
    m->nvertices = uint16_t(3 * faces);
    m->nfaces = uint16_t(faces);
  };
  fill(kRoom, 0);
  QvModelUpdate(m, QV_MODU_ALL);  // the largest: the scratchpad and the block grow to it
  CountEngineAllocations engine_blocks;
  long allocations = 0;  // by the preparations alone: the checks allocate too
  for (int faces : {1, 16, 5, kRoom, 40}) {
    for (int turn = 0; turn < 3; turn++) {
      SCOPED_TRACE(testing::Message() << faces << " faces, turn " << turn);
      fill(faces, turn);
      const long before = gAllocations;
      QvModelUpdate(m, QV_MODU_ALL);
      allocations += gAllocations - before;
      ASSERT_EQ(m->prepared->ngroups, std::min(faces, 3));
      int prepared = 0;
      for (int gi = 0; gi < m->prepared->ngroups; gi++) {
        const qv_prepared_group& g = m->prepared->groups[gi];
        prepared += g.nfaces;
        EXPECT_EQ(g.nvertices, 3 * g.nfaces);  // no two faces meet
        // Faces of one material keep the order they were given in.
        for (int f = 0; f < g.nfaces; f++) {
          EXPECT_EQ(m->faces[g.face_map[f]].material, g.material);
          if (f > 0) {
            EXPECT_LT(g.face_map[f - 1], g.face_map[f]);
          }
        }
      }
      EXPECT_EQ(prepared, faces);
    }
  }
  EXPECT_EQ(allocations, 0);
}

TEST_F(ModelPreparation, FlagsKeepOrStripSourceData) {
  const uint16_t groups[3] = {1, 2, 4};
  qv_model* m = MakeCube(groups);
  m->flags = 0;
  QvModelUpdate(m, QV_MODU_ALL);
  ASSERT_NE(m->prepared, nullptr);
  EXPECT_EQ(m->nvertices, 0);
  EXPECT_EQ(m->nfaces, 0);
  EXPECT_EQ(m->vertices, nullptr);
  // Updating again leaves the prepared data alone and reports nothing.
  QvModelUpdate(m, QV_MODU_POSITIONS);
  QvModelUpdate(m, QV_MODU_ALL);
  EXPECT_NE(m->prepared, nullptr);
  EXPECT_TRUE(RecordingDiag::Failures().empty());

  qv_model* kept = MakeCube(groups);
  kept->flags = QV_MODF_KEEP_SOURCE_A;
  QvModelUpdate(kept, QV_MODU_ALL);
  EXPECT_TRUE(kept->flags & QV_MODF_UPDATEABLE);
  EXPECT_EQ(kept->nvertices, 8);

  // No update at all: not even the bounds.
  qv_model* frozen = MakeCube(groups);
  frozen->flags |= QV_MODF_NO_UPDATE;
  QvModelUpdate(frozen, QV_MODU_ALL);
  EXPECT_EQ(frozen->prepared, nullptr);
  EXPECT_EQ(frozen->radius, 0.0f);
}

TEST_F(ModelPreparation, BadModelsAreReportedAndLeftUnprepared) {
  qv_model* empty = QvModelAllocate("empty", 0, 0);
  QvModelUpdate(empty, QV_MODU_ALL);
  ASSERT_EQ(RecordingDiag::Failures().size(), 1u);
  EXPECT_NE(RecordingDiag::Failures()[0].find("model has no faces or vertices (empty)"), std::string::npos);

  qv_model* bad = QvModelAllocate("bad", 3, 1);
  bad->faces[0] = {{0, 1, 9}, 1, nullptr, {}, 0, {}, 0};
  QvModelUpdate(bad, QV_MODU_ALL);
  ASSERT_EQ(RecordingDiag::Failures().size(), 2u);
  EXPECT_NE(RecordingDiag::Failures()[1].find("face references invalid vertex f=0 v=2"), std::string::npos);
  EXPECT_EQ(bad->prepared, nullptr);
  EXPECT_EQ(bad->nvertices, 3);  // kept, so the application can mend it
}

TEST_F(ModelPreparation, NothingIsPreparedWithoutARenderer) {
  ASSERT_EQ(QvRendererEnd(), QV_OK);
  const uint16_t groups[3] = {1, 2, 4};
  qv_model* m = MakeCube(groups);
  QvModelUpdate(m, QV_MODU_ALL);
  EXPECT_EQ(m->prepared, nullptr);
  EXPECT_EQ(m->nvertices, 8);
  EXPECT_EQ(QvRendererEnd(), QV_ERR_FAILED);
}

// Faces (f, f+1, f+2) around a ring of n vertices in the plane z = 0, all of one
// two-sided material and no smoothing group. The vertices sit on a circle at
// angles that jump about, so the faces wind either way: a corner shares its
// prepared vertex only with the corners at its place whose faces wind the same
// way, and no two faces meet at an edge the other way round.
qv_model* MakeRing(int n, qv_material* material) {
  qv_model* m = QvModelAllocate("ring", n, n);
  for (int i = 0; i < n; i++) {
    const double turn = std::fmod(0.7548776662 * i + 0.5698402910 * double(i) * i, 1.0);
    const float a = float(2 * 3.14159265358979 * turn);
    m->vertices[i].p = {{std::cos(a), std::sin(a), 0}};
  }
  for (int f = 0; f < n; f++) {
    m->faces[f] = {{uint16_t(f), uint16_t((f + 1) % n), uint16_t((f + 2) % n)}, 0, material, {}, 0, {}, 0};
  }
  m->flags = QV_MODF_UPDATEABLE;
  return m;
}

// One material with more prepared vertices or edges than a group can count is
// prepared as several groups of that material, which draw as one.
TEST_F(ModelPreparation, LargeMaterialRunsSplitIntoGroupsThatFitTheirCounts) {
  qv_material* two_sided = QvMaterialAllocate("two sided");
  two_sided->flags = QV_MATF_TWO_SIDED;
  QvMaterialUpdate(two_sided, QV_MATU_ALL);
  for (int n : {40000, 45000, 65535}) {
    SCOPED_TRACE(n);
    qv_model* m = MakeRing(n, two_sided);
    QvModelUpdate(m, QV_MODU_ALL);
    ASSERT_NE(m->prepared, nullptr);
    const qv_prepared_model& pm = *m->prepared;
    std::vector<int> seen(size_t(n), 0);
    int faces = 0;
    for (int gi = 0; gi < pm.ngroups; gi++) {
      const qv_prepared_group& g = pm.groups[gi];
      EXPECT_EQ(g.stored, pm.groups[0].stored);
      ASSERT_GT(g.nfaces, 0);
      ASSERT_GT(g.nvertices, 0);
      faces += g.nfaces;
      for (int f = 0; f < g.nfaces; f++) {
        const qv_prepared_face& pf = g.faces[f];
        const qv_face& src = m->faces[g.face_map[f]];
        seen[g.face_map[f]]++;
        for (int k = 0; k < 3; k++) {
          ASSERT_LT(pf.vertices[k], g.nvertices) << "group " << gi << " face " << f;
          ASSERT_GT(pf.edges[k], 0) << "group " << gi << " face " << f;
          ASSERT_LT(pf.edges[k], g.nedges) << "group " << gi << " face " << f;
          const qv_vector3& p = m->vertices[src.vertices[k]].p;
          for (int i = 0; i < 3; i++) ASSERT_EQ(g.vertices[pf.vertices[k]].p.v[i], p.v[i]) << "group " << gi;
        }
      }
    }
    EXPECT_EQ(faces, n);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), n);

    // Drawn as faces and as edges: every face once, and every edge once
    // (no face shares an edge with another).
    qv_actor* world = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    qv_actor* camera = QvActorAdd(world, QvActorAllocate(QV_ACTOR_CAMERA, nullptr));
    static_cast<qv_camera*>(camera->type_data)->yon_z = 100;
    qv_actor* ring = QvActorAdd(world, QvActorAllocate(QV_ACTOR_MODEL, nullptr));
    ring->model = m;
    ring->t.type = QV_TRANSFORM_TRANSLATION;
    ring->t.t.translate.t = {{0, 0, -6}};
    qv_pixelmap colour{}, depth{};
    colour.width = depth.width = 640;
    colour.height = depth.height = 480;
    colour.origin_x = depth.origin_x = 320;
    colour.origin_y = depth.origin_y = 240;
    fake_primitives::gLog.drawn.clear();
    QvZbSceneRender(world, camera, &colour, &depth);
    EXPECT_EQ(fake_primitives::gLog.drawn.size(), size_t(n));
    fake_primitives::gLog.drawn.clear();
    ring->render_style = QV_RSTYLE_EDGES;
    QvZbSceneRender(world, camera, &colour, &depth);
    EXPECT_EQ(fake_primitives::gLog.drawn.size(), size_t(3 * n));
    fake_primitives::gLog = {};
    QvActorFree(world);
    QvModelFree(m);
    EXPECT_TRUE(RecordingDiag::Failures().empty());
  }
}

TEST_F(ModelPreparation, FitMapSpansTheBounds) {
  const uint16_t groups[3] = {1, 2, 4};
  qv_model* m = MakeCube(groups, 3.0f);
  QvModelUpdate(m, QV_MODU_ALL);
  qv_matrix34 fit;
  QvModelFitMap(m, 0, 1, &fit);  // u along +X, v along +Y
  QvModelApplyMap(m, 0, &fit);
  for (int i = 0; i < 8; i++) {
    EXPECT_NEAR(m->vertices[i].map.v[0], i & 1 ? 1.0f : 0.0f, 1e-6f);
    EXPECT_NEAR(m->vertices[i].map.v[1], i & 2 ? 1.0f : 0.0f, 1e-6f);
  }
}

}  // namespace
