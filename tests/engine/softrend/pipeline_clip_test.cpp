// Clipping of triangles and lines at the view volume and user planes, and
// subdivision of triangles spanning a large depth range.
#include "support/pipeline_fixture.h"

namespace {

constexpr qv_scalar kHair = 2.3841858e-07f;  // 2^-22

// Screen x in these tests is 100 * x / w + 320, so a clip-space x of 0.25 at w = 1 lands on 345.
class ClipTest : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    // Clipping interpolates X and Y (wanted as SX, SY), Z, W and U.
    block_.vertex_mask = QV_COMP_SX | QV_COMP_SY | QV_COMP_SZ | QV_COMP_U;
    scales_[QV_SV_SX] = 100;
    offsets_[QV_SV_SX] = 320;
    // Components() derives the clip interpolation mask from the vertex mask, so it has to come
    // after block_ is filled.
    Components();
    SoftRendScreenZBiasSet(1);  // -1.5
  }
  // The vertices come in by value, so a test can compare its own vertices with what was drawn
  // after the filter has worked on these copies.
  void Clip3(qv_screen_vertex a, qv_screen_vertex b, qv_screen_vertex c) {
    Run(QvPipeFilterClip, &a, &b, &c, nullptr, RecordFor(a, b, c));
  }
  static void ExpectAt(const qv_screen_vertex& v, qv_scalar x, qv_scalar z, qv_scalar u) {
    EXPECT_FLOAT_EQ(v.w[QV_SV_X].f, x);
    EXPECT_FLOAT_EQ(v.w[QV_SV_Z].f, z);
    EXPECT_FLOAT_EQ(v.w[QV_SV_U].f, u);
  }
};

// Both crossings lie half way along their edges: from a, z goes 0 to 2 and u goes 0 to 2, giving x
// = -0.25, u = 1; from b, u goes 1 to 2, giving x = 0.25, u = 1.5. The four corners left are
// fanned from the first one, the crossing on c-a.
TEST_F(ClipTest, TriangleAcrossTheNearPlaneBecomesTwoSharingTheFirstVertex) {
  // c lies beyond z = w (plane 4); the two crossings sit exactly on it.
  Clip3(Clip(-0.5f, -0.5f, 0, 1, 0), Clip(0.5f, -0.5f, 0, 1, 1), Clip(0, 0.5f, 2, 1, 2));
  ASSERT_EQ(Drawn().size(), 2u);
  const Primitive& t0 = Drawn()[0];
  const Primitive& t1 = Drawn()[1];
  ExpectAt(t0[0], -0.25f, 1, 1);  // crossing on c-a, found from a
  ExpectAt(t0[1], -0.5f, 0, 0);   // a
  ExpectAt(t0[2], 0.5f, 0, 1);    // b
  ExpectAt(t1[0], -0.25f, 1, 1);
  ExpectAt(t1[1], 0.5f, 0, 1);
  ExpectAt(t1[2], 0.25f, 1, 1.5f);  // crossing on b-c
  EXPECT_EQ(t1[2].w[QV_SV_FLAGS].u, QV_SVF_NEW);
  EXPECT_FLOAT_EQ(t1[2].w[QV_SV_SX].f, 100 * 0.25f + 320);
  EXPECT_FLOAT_EQ(t1[2].w[QV_SV_SZ].f, 1 - 1.5f);  // projected with the bias
  // The extent is 295, from the crossing at x = -0.25. Vertex a at x = -0.5 would give 270, so its
  // position is not counted in this run.
  EXPECT_FLOAT_EQ(gQvPipe.min_x, 100 * -0.25f + 320);
}

TEST_F(ClipTest, CrossingOnTheLeftPlaneLiesAHairInside) {
  Clip3(Clip(-3, 0, 0, 1), Clip(0, 0, 0, 1), Clip(0, 0.5f, 0, 1));
  ASSERT_EQ(Drawn().size(), 2u);
  // The comparison must be exact. Floats just below 1 are 2^-24 apart, so the hair is four steps,
  // and EXPECT_FLOAT_EQ, which allows four, would also accept a crossing at exactly -1.
  EXPECT_EQ(Drawn()[0][0].w[QV_SV_X].f, kHair - 1);
}

// One corner survives, so the result is a single triangle. Both crossings are half way to c, at x
// = 0, z = 0.25 and u = 1; only Y tells them apart, 0 on the edge c-a and 0.25 on b-c.
TEST_F(ClipTest, UserPlaneCutsInClipSpaceInterpolatingEveryWord) {
  state_.clips[0] = {PLANE, {{1, 0, 0, 0}}};  // keeps X >= 0
  gQvPipe.user_planes = 1;
  Clip3(Clip(-1, 0, 0, 1, 0), Clip(-1, 0.5f, 0, 1, 0), Clip(1, 0, 0.5f, 1, 2));
  ASSERT_EQ(Drawn().size(), 1u);
  const Primitive& t = Drawn()[0];
  ExpectAt(t[0], 0, 0.25f, 1);
  ExpectAt(t[1], 0, 0.25f, 1);
  EXPECT_FLOAT_EQ(t[1].w[QV_SV_Y].f, 0.25f);
  ExpectAt(t[2], 1, 0.5f, 2);
}

TEST_F(ClipTest, VertexOnThePlaneIsKeptWithoutACrossingAndProjected) {
  qv_screen_vertex on = Clip(1, 0, 0, 1);  // x = w: outside by the outcode, inside for clipping
  ASSERT_EQ(on.w[QV_SV_FLAGS].u & QV_SVF_OUTSIDE_MASK, 0x2u);
  Clip3(Clip(0, 0, 0, 1), on, Clip(0, 0.5f, 0, 1));
  ASSERT_EQ(Drawn().size(), 1u);
  // The vertex was flagged outside, so clipping has to supply its screen position: 100 * 1 + 320.
  EXPECT_FLOAT_EQ(Drawn()[0][1].w[QV_SV_SX].f, 420);
  EXPECT_EQ(Drawn()[0][1].w[QV_SV_FLAGS].u, on.w[QV_SV_FLAGS].u);
}

TEST_F(ClipTest, ClipWithConstantsComputesThemIntoTheFirstClippedVertex) {
  block_.constant_mask = QV_COMP_A;
  scales_[QV_SV_A] = 256;
  Components();
  gQvPipe.colour = 0x40000000;
  qv_prepared_face face{};
  Group({{{0, 0, 0}}});
  qv_screen_vertex a = Clip(-0.5f, -0.5f, 0, 1), b = Clip(0.5f, -0.5f, 0, 1), c = Clip(0, 0.5f, 2, 1);
  Run(QvPipeFilterClipConstants, &a, &b, &c, &face, RecordFor(a, b, c));
  ASSERT_EQ(Drawn().size(), 2u);
  // The first drawn vertex is the crossing on c-a, not a, so the constant must be written after
  // clipping. Alpha 0x40 is 64 / 256, times the scale of 256 gives 64.
  EXPECT_EQ(Drawn()[0][0].w[QV_SV_A].f, 64);
}

TEST_F(ClipTest, LinesAreCutDroppedOrKeptAtATouchingEnd) {
  qv_screen_vertex a = Clip(0, 0, 0, 1, 0), b = Clip(3, 0, 0, 1, 3);
  Run(QvPipeFilterClipLine, &a, &b, nullptr);
  ASSERT_EQ(Drawn().size(), 1u);
  ASSERT_EQ(Drawn()[0].size(), 2u);
  // The cut at x = w is a third of the way along, where u has gone from 0 to 1.
  ExpectAt(Drawn()[0][1], 1, 0, 1);
  EXPECT_FLOAT_EQ(Drawn()[0][0].w[QV_SV_SX].f, 320);

  Drawn().clear();
  // Both ends are beyond x = w, so nothing of the line remains.
  qv_screen_vertex c = Clip(2, 0, 0, 1), d = Clip(3, 1, 0, 1);
  Run(QvPipeFilterClipLine, &c, &d, nullptr);
  EXPECT_TRUE(Drawn().empty());

  qv_screen_vertex e = Clip(1, 0, 0, 1, 5), f = Clip(0, 0, 0, 1);
  Run(QvPipeFilterClipLine, &e, &f, nullptr);
  ASSERT_EQ(Drawn().size(), 1u);
  ExpectAt(Drawn()[0][0], 1, 0, 5);
}

TEST_F(ClipTest, SubdivisionSplitsOnlyWhenTheDepthRatioPassesAndStops) {
  gQvPipe.subdivide_factor = QvPipeSubdivideFactor(0);
  EXPECT_FLOAT_EQ(gQvPipe.subdivide_factor, 0.8f);
  auto run = [this](qv_scalar z0, qv_scalar z1) {
    Drawn().clear();
    qv_screen_vertex a = Clip(0, 0, z0, 100), b = Clip(1, 0, z1, 100), c = Clip(0, 1, z1, 100);
    Run(QvPipeFilterSubdivide, &a, &b, &c);
    return Drawn().size();
  };
  // The nearer depth is compared with 0.8 of the farther: 10 / 12.4 is about 0.806 and stays
  // whole, while 10 / 12.5 is 0.8 and splits, so equality counts as passing.
  EXPECT_EQ(run(10, 12.4f), 1u);
  EXPECT_GT(run(10, 12.5f), 1u);
  // At depth 0 the test passes at every level until the budget of six levels runs out.
  EXPECT_EQ(run(0, 0), 4096u);
}

TEST_F(ClipTest, SubdivideWithClipDropsWhollyOutsideAndClipsTheRest) {
  gQvPipe.subdivide_factor = QvPipeSubdivideFactor(0);
  // The chain is linked by hand, subdivision to clipping to the block, because two filters are
  // under test together.
  qv_chain_entry clip = {QvPipeFilterEntry(QvPipeFilterClip), &block_};
  const qv_chain_entry sub = {QvPipeFilterEntry(QvPipeFilterSubdivideClip), &clip};
  qv_screen_vertex a = Clip(2, 0, 0, 1), b = Clip(3, 0, 0, 1), c = Clip(2, 0.5f, 0, 1);
  qv_pipe_face_record rec = RecordFor(a, b, c);
  QvPipeFilterSubdivideClip(&sub, &a, &b, &c, nullptr, &rec);
  EXPECT_TRUE(Drawn().empty());

  qv_screen_vertex d = Clip(0, 0, 0, 1), e = Clip(2, 0, 0.5f, 1), f = Clip(0, 0.5f, 0.5f, 1);
  // The record is computed from the vertices, so it is rebuilt for the second triangle.
  rec = RecordFor(d, e, f);
  QvPipeFilterSubdivideClip(&sub, &d, &e, &f, nullptr, &rec);
  ASSERT_FALSE(Drawn().empty());
  for (const Primitive& t : Drawn()) {
    // Crossings may lie exactly on the plane, hence less or equal, with no tolerance beyond it.
    for (const qv_screen_vertex& v : t) EXPECT_LE(v.w[QV_SV_X].f, v.w[QV_SV_W].f);
  }
}

}  // namespace
