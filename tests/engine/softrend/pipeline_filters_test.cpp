// Chain filters between the faces and the block: seam fix, back-face
// relighting, flat copy, edges and points out of faces, number conversion.
#include "support/pipeline_fixture.h"

namespace {

class FilterTest : public PipelineTest {
 protected:
  // Everything but U is zero, so U serves as a label that tells which vertex was drawn.
  static qv_screen_vertex WithU(qv_scalar u) {
    qv_screen_vertex v{};
    v.w[QV_SV_U].f = u;
    return v;
  }
};

TEST_F(FilterTest, SeamFixMovesVerticesThatLieMoreThanHalfARangeBelowAnother) {
  scales_[QV_SV_U] = -256;  // the range is the magnitude
  Components();
  struct Case {
    qv_scalar u[3];
    qv_scalar expected[3];
  };
  // Half the range is 128. In the first row 12.8 lies 230.4 below 243.2 and gains 256, giving
  // 268.8, while 128 lies only 115.2 below and stays. The last two rows put the low vertex first
  // and last, so the result must not depend on its position in the triangle.
  const Case cases[] = {
      {{0.95f * 256, 0.05f * 256, 0.5f * 256}, {0.95f * 256, 1.05f * 256, 0.5f * 256}},
      {{10, 20, 30}, {10, 20, 30}},
      {{10, 250, 240}, {266, 250, 240}},
      {{250, 240, 10}, {250, 240, 266}},
  };
  for (const Case& c : cases) {
    Drawn().clear();
    qv_screen_vertex a = WithU(c.u[0]), b = WithU(c.u[1]), d = WithU(c.u[2]);
    Run(QvPipeFilterSeamFix, &a, &b, &d);
    ASSERT_EQ(Drawn().size(), 1u);
    for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(Drawn()[0][k].w[QV_SV_U].f, c.expected[k]) << k;
  }
}

TEST_F(FilterTest, FlatCopyCopiesTheFlatWordsFromTheFirstVertex) {
  // Each bit stands for one vertex word: word 10 alone, words 11 to 13, then words 8 and 9.
  for (uint32_t mask : {0x400u, 0x3800u, 0x0300u}) {
    block_.flat_mask = mask;
    qv_screen_vertex v[3];
    for (int k = 0; k < 3; k++) {
      // The same word differs by 10 from one vertex to the next, so a copied value shows its
      // source: under 0x400, word 10 of the last vertex goes from 30 to 10.
      for (int w = 0; w < QV_SV_WORDS; w++) v[k].w[w].f = qv_scalar(10 * k + w);
    }
    Run(QvPipeFilterFlatCopy, &v[0], &v[1], &v[2]);
    // The check reads v[2] itself and not the drawn copy, because this filter writes into the
    // vertex it is given.
    for (int w = 0; w < QV_SV_WORDS; w++) {
      const qv_scalar expected = (mask >> w) & 1 ? qv_scalar(w) : qv_scalar(20 + w);
      EXPECT_EQ(v[2].w[w].f, expected) << std::hex << mask << " word " << w;
    }
  }
}

TEST_F(FilterTest, EdgesAreDrawnOnceAndEdgeZeroNever) {
  // There is one entry per edge number. Entry 0 starts out set, which makes edge 0 count as
  // already drawn.
  std::vector<uint8_t> done = {1, 0, 0, 0, 0, 0};
  gQvPipe.edge_done = done.data();
  qv_screen_vertex v[4] = {WithU(0), WithU(1), WithU(2), WithU(3)};
  // Edge number k of a face runs from its vertex k to the next one, wrapping round. Face f0 draws
  // 0-1, 1-2 and 2-0; f1 finds edge 3 done, draws 2-3 as edge 4 and skips edge 0.
  const qv_prepared_face f0 = {{0, 1, 2}, {1, 2, 3}, {}, 0};
  const qv_prepared_face f1 = {{0, 2, 3}, {3, 4, 0}, {}, 0};  // shares edge 3; edge 0 hidden
  Run(QvPipeFilterEdgeSplit, &v[0], &v[1], &v[2], &f0);
  Run(QvPipeFilterEdgeSplit, &v[0], &v[2], &v[3], &f1);
  ASSERT_EQ(Drawn().size(), 4u);
  const qv_scalar ends[4][2] = {{0, 1}, {1, 2}, {2, 0}, {2, 3}};
  for (int i = 0; i < 4; i++) {
    ASSERT_EQ(Drawn()[i].size(), 2u);
    EXPECT_EQ(Drawn()[i][0].w[QV_SV_U].f, ends[i][0]);
    EXPECT_EQ(Drawn()[i][1].w[QV_SV_U].f, ends[i][1]);
  }
}

TEST_F(FilterTest, PointsAreDrawnOnceAndOutsideOnesNeverInTheClippingChain) {
  std::vector<uint8_t> done(4, 0);
  gQvPipe.point_done = done.data();
  qv_screen_vertex v[4] = {Clip(0, 0, 0, 1), Clip(5, 0, 0, 1), Clip(0, 0.5f, 0, 1), Clip(0.5f, 0, 0, 1)};
  const qv_prepared_face f0 = {{0, 1, 2}, {}, {}, 0};
  const qv_prepared_face f1 = {{0, 2, 3}, {}, {}, 0};
  Run(QvPipeFilterPointsOutcode, &v[0], &v[1], &v[2], &f0);
  Run(QvPipeFilterPointsOutcode, &v[0], &v[2], &v[3], &f1);
  EXPECT_EQ(Drawn().size(), 3u);  // 0, 2, 3: vertex 1 lies outside
  // A skipped point is not marked as done, so it can still be drawn later.
  EXPECT_EQ(done[1], 0);
  Drawn().clear();
  Run(QvPipeFilterPoints, &v[0], &v[1], &v[2], &f0);
  // Vertices 0 and 2 were marked by the earlier runs, so only vertex 1 is left, and this filter
  // draws it without looking at the outcode.
  ASSERT_EQ(Drawn().size(), 1u);
  EXPECT_EQ(Drawn()[0].size(), 1u);
}

TEST_F(FilterTest, ConversionAppliesFixedThenIntegerMasks) {
  // These masks are indexed by vertex word, unlike the QV_COMP component masks used elsewhere.
  block_.fixed_mask = (1u << QV_SV_SX) | (1u << QV_SV_SZ) | (1u << QV_SV_U);
  block_.integer_mask = (1u << QV_SV_SZ) | (1u << QV_SV_SY);
  qv_screen_vertex v{};
  v.w[QV_SV_SX].f = 1.5f;
  v.w[QV_SV_SY].f = -2.75f;
  v.w[QV_SV_SZ].f = 3.9f;
  v.w[QV_SV_U].f = 1e12f;  // clamped, not undefined
  v.w[QV_SV_V].f = 0.25f;
  Run(QvPipeFilterConvert, &v, nullptr, nullptr);
  ASSERT_EQ(Drawn().size(), 1u);
  const qv_screen_vertex& out = Drawn()[0][0];
  // Fixed point has 16 fraction bits: 1.5 * 65536 = 98304.
  EXPECT_EQ(out.w[QV_SV_SX].i, 98304);
  // Conversion to integer cuts toward zero; rounding down would give -3.
  EXPECT_EQ(out.w[QV_SV_SY].i, -2);
  EXPECT_EQ(out.w[QV_SV_SZ].i, 3);  // in both masks: the integer wins
  EXPECT_EQ(out.w[QV_SV_U].i, INT32_MAX);
  EXPECT_EQ(out.w[QV_SV_V].f, 0.25f);
  EXPECT_EQ(v.w[QV_SV_SX].f, 1.5f);  // the group's vertex is left as it was
}

TEST_F(FilterTest, BackFacesRelightSharedVerticesWithTheNormalTurned) {
  state_.surface.lighting = 1;
  // With no ambient term, R stays exactly 0 unless the normal is turned towards the light.
  state_.surface.ambient = 0;
  state_.lights[0] = {DIRECT, MODEL, {}, {{0, 0, -1}}, 0xFFFFFF, 0, 0, 0, 1, 0};
  block_.vertex_mask = QV_COMP_R;
  Components();
  Group({{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}});  // normals +z, lit from behind
  QvPipeLightSetup();
  QvPipeMatrixCacheRefresh();
  gQvPipe.colour = 0x00FFFFFF;
  // Vertices 0 and 2 belong to faces of both kinds, so their one stored colour is for the front
  // and needs relighting here. Vertex 1 has only back faces and must pass unchanged; its R is 0
  // because no vertex stage ran in this test.
  screen_[0].w[QV_SV_FLAGS].u = QV_SVF_FRONT | QV_SVF_BACK;
  screen_[1].w[QV_SV_FLAGS].u = QV_SVF_BACK;
  screen_[2].w[QV_SV_FLAGS].u = QV_SVF_FRONT | QV_SVF_BACK;
  const qv_prepared_face face = {{0, 1, 2}, {}, {{0, 0, 1}}, 0};
  Run(QvPipeFilterRelightBack, &screen_[0], &screen_[1], &screen_[2], &face, {0, QV_PFR_BACK | QV_PFR_VISIBLE, 0});
  ASSERT_EQ(Drawn().size(), 1u);
  EXPECT_GT(Drawn()[0][0].w[QV_SV_R].f, 0.9f);
  EXPECT_EQ(Drawn()[0][1].w[QV_SV_R].f, 0);  // lit by the vertex stage already
  EXPECT_GT(Drawn()[0][2].w[QV_SV_R].f, 0.9f);
  EXPECT_EQ(screen_[0].w[QV_SV_R].f, 0);  // the copies change, not the group

  Drawn().clear();
  // Without QV_PFR_BACK in the record the same vertices go through untouched.
  Run(QvPipeFilterRelightBack, &screen_[0], &screen_[1], &screen_[2], &face, {0, QV_PFR_VISIBLE, 0});
  EXPECT_EQ(Drawn()[0][0].w[QV_SV_R].f, 0);
}

}  // namespace
