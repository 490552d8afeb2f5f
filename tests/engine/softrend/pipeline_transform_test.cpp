// Vertex transform, outcodes, projection, the model-space eye and the box test.
#include "support/pipeline_fixture.h"
#include "support/scene_fixture.h"

namespace {

// Every result here can be worked out by hand. SetUp fixes W at 2 and sets the screen scales and
// offsets, so a point is inside while each coordinate runs from -2 up to but not including 2, and
// it projects as scale * p / 2 + offset. Tests load a vertex group, reset the outcodes where they
// read them, run a transform and read screen_ or gQvPipe. The PipelineTest and RendererTest cases
// do without this set-up.
class TransformTest : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    // Clip space = model space with W = 2.
    state_.matrix.view_to_screen.m[3][3] = 2;
    scales_[QV_SV_SX] = 100;
    offsets_[QV_SV_SX] = 320;
    // The negative scale turns Y over: y = 1 lands on -100 * 1 / 2 + 240 = 190.
    scales_[QV_SV_SY] = -100;
    offsets_[QV_SV_SY] = 240;
    scales_[QV_SV_SZ] = 1000;
    Components();
    SoftRendScreenZBiasSet(2);  // -3
    // The matrix was written straight into state_, so the refresh has to follow before a test
    // transforms with it.
    QvPipeModelToScreenRefresh();
  }
};

TEST_F(TransformTest, OutcodesAndProjectionOfKnownPoints) {
  struct Case {
    qv_vector3 p;
    uint32_t flags;
  };
  // Failing plane n sets bit n and clears bit 16 + n. (3, 3, 3) fails planes 1, 2 and 4: 0x16
  // below, 0x0FFF ^ 0x16 = 0x0FE9 above.
  const Case cases[] = {
      {{{0, 0, 0}}, 0x0FFF0000},     {{{1, -1, 0.5f}}, 0x0FFF0000}, {{{2, 0, 0}}, 0x0FFD0002},  // on x = w: outside
      {{{-2, 0, 0}}, 0x0FFF0000},                                                               // on x = -w: inside
      {{{-2.5f, 0, 0}}, 0x0FFE0001}, {{{0, 2, 0}}, 0x0FFB0004},     {{{0, -3, 0}}, 0x0FF70008},
      {{{0, 0, 2}}, 0x0FEF0010},     {{{0, 0, -2.5f}}, 0x0FDF0020}, {{{3, 3, 3}}, 0x0FE90016},
  };
  std::vector<qv_vector3> points;
  for (const Case& c : cases) points.push_back(c.p);
  Group(points);
  const qv_scalar unwritten = 12345;
  // A mark that shows which vertices were projected: those outside a plane must keep it.
  for (qv_screen_vertex& sv : screen_) sv.w[QV_SV_SX].f = unwritten;
  QvPipeOutcodeReset();
  QvPipeTransformOutcodes();
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(i);
    const qv_screen_vertex& sv = screen_[i];
    const qv_vector3& p = cases[i].p;
    EXPECT_EQ(sv.w[QV_SV_FLAGS].u, cases[i].flags);
    EXPECT_FLOAT_EQ(sv.w[QV_SV_X].f, p.v[0]);
    EXPECT_FLOAT_EQ(sv.w[QV_SV_W].f, 2);
    if (cases[i].flags == QV_SVF_INSIDE_ALL) {
      EXPECT_FLOAT_EQ(sv.w[QV_SV_SX].f, 100 * p.v[0] / 2 + 320);
      EXPECT_FLOAT_EQ(sv.w[QV_SV_SY].f, -100 * p.v[1] / 2 + 240);
      EXPECT_FLOAT_EQ(sv.w[QV_SV_SZ].f, 1000 * p.v[2] / 2 - 3);
    } else {
      EXPECT_EQ(sv.w[QV_SV_SX].f, unwritten);
    }
  }
}

TEST_F(TransformTest, UnusedVerticesAreLeftAloneAndBoundsGrowWithProjectedOnes) {
  Group({{{-1, 1, 0}}, {{1, -0.5f, 0}}, {{5, 5, 0}}, {{1.5f, 1.5f, 0}}});
  // The point is inside the volume and would stretch the bounds to (395, 165) if its zero use
  // count were ignored.
  uses_[3] = 0;
  screen_[3].w[QV_SV_X].f = 77;
  QvPipeOutcodeReset();
  QvPipeTransformOutcodesBounds();
  EXPECT_EQ(screen_[3].w[QV_SV_X].f, 77);
  EXPECT_FLOAT_EQ(gQvPipe.min_x, 270);
  EXPECT_FLOAT_EQ(gQvPipe.max_x, 370);
  EXPECT_FLOAT_EQ(gQvPipe.min_y, 190);
  EXPECT_FLOAT_EQ(gQvPipe.max_y, 265);
}

TEST_F(TransformTest, OutcodesKeepTheFrontAndBackBitsOfTheCulling) {
  Group({{{0, 0, 0}}, {{2, 0, 0}}});
  QvPipeOutcodeReset();
  // Set between reset and transform, so the transform must merge its outcodes into the word
  // instead of storing over it.
  screen_[0].w[QV_SV_FLAGS].u |= QV_SVF_FRONT;
  screen_[1].w[QV_SV_FLAGS].u |= QV_SVF_FRONT | QV_SVF_BACK;
  QvPipeTransformOutcodes();
  EXPECT_EQ(screen_[0].w[QV_SV_FLAGS].u, QV_SVF_FRONT | 0x0FFF0000);
  EXPECT_EQ(screen_[1].w[QV_SV_FLAGS].u, QV_SVF_FRONT | QV_SVF_BACK | 0x0FFD0002);
}

TEST_F(TransformTest, UserPlanesAreTestedInClipSpaceOnlyWhenPresent) {
  state_.clips[2] = {PLANE, {{1, 0, 0, 0}}};  // keeps X >= 0
  Group({{{-1, 0, 0}}, {{1, 0, 0}}});
  QvPipeOutcodeReset();
  QvPipeTransformOutcodes();
  EXPECT_EQ(screen_[0].w[QV_SV_FLAGS].u, QV_SVF_INSIDE_ALL);  // the flag is not set yet
  gQvPipe.user_planes = 1;
  QvPipeOutcodeReset();
  QvPipeTransformOutcodes();
  // User plane 2 owns bits 8 and 24: 0x00400040 << 2 is 0x01000100, which turns 0x0FFF0000 into
  // 0x0EFF0100.
  EXPECT_EQ(screen_[0].w[QV_SV_FLAGS].u, QV_SVF_INSIDE_ALL ^ (0x00400040u << 2));
  EXPECT_EQ(screen_[1].w[QV_SV_FLAGS].u, QV_SVF_INSIDE_ALL);
}

TEST_F(TransformTest, ForceFrontPutsVerticesJustInsideTheFarSide) {
  Group({{{0, 0, 1}}});
  QvPipeTransform();
  QvPipeForceFront();
  EXPECT_EQ(screen_[0].w[QV_SV_SZ].f, 0);
  // The largest float below W = 2. Z equal to W would already be outside, as the (0, 0, 2) case
  // shows.
  EXPECT_EQ(screen_[0].w[QV_SV_Z].f, 2 - 1.1920929e-07f);
}

TEST_F(PipelineTest, EyeFollowsTheModelToViewMatrix) {
  state_.matrix.view_to_screen_hint = PERSPECTIVE;
  // Moving the model by -5 puts the eye at +5 in model space, with (0, 0, 1) as its direction.
  QvMatrix34Translate(&state_.matrix.model_to_view, 0, 0, -5);
  QvPipeMatrixCacheRefresh();
  EXPECT_FLOAT_EQ(gQvPipe.eye.v[2], 5);
  EXPECT_FLOAT_EQ(gQvPipe.eye.v[3], 1);
  EXPECT_FLOAT_EQ(gQvPipe.eye_direction.v[2], 1);

  // The general form reads the inverse and agrees.
  state_.matrix.model_to_view_hint = NONE;
  gQvSoftRendCaches.inverse_model_to_view_valid = 0;
  QvPipeMatrixCacheRefresh();
  EXPECT_FLOAT_EQ(gQvPipe.eye.v[2], 5);

  // A camera at the model origin has no direction to it.
  QvMatrix34Identity(&state_.matrix.model_to_view);
  state_.matrix.model_to_view_hint = LENGTH_PRESERVING;
  QvPipeMatrixCacheRefresh();
  // A zero vector cannot be normalised, so the direction falls back to the unit X axis.
  EXPECT_EQ(gQvPipe.eye_direction.v[0], 1);
  EXPECT_EQ(gQvPipe.eye_direction.v[1], 0);
  EXPECT_EQ(gQvPipe.eye_direction.v[2], 0);
}

TEST_F(PipelineTest, BoxTestAcceptsRejectsAndSplits) {
  qv_matrix4 m;
  QvMatrix4Identity(&m);  // view volume -1..1 on every axis
  struct Case {
    qv_bounds3 box;
    int32_t expected;
  };
  // REJECT needs the whole box beyond one plane. The -5..5 box has all its corners outside the
  // volume but not behind any single plane, so it is PARTIAL.
  const Case cases[] = {
      {{{{-0.5f, -0.5f, -0.5f}}, {{0.5f, 0.5f, 0.5f}}}, ACCEPT},
      {{{{0.5f, -0.5f, -0.5f}}, {{1.5f, 0.5f, 0.5f}}}, PARTIAL},
      {{{{2, -0.5f, -0.5f}}, {{3, 0.5f, 0.5f}}}, REJECT},
      {{{{2, -5, -5}}, {{3, 5, 5}}}, REJECT},  // beyond one plane, straddling others
      {{{{-5, -5, -5}}, {{5, 5, 5}}}, PARTIAL},
      {{{{-0.5f, -0.5f, -3}}, {{0.5f, 0.5f, -1.5f}}}, REJECT},
  };
  for (const Case& c : cases) EXPECT_EQ(QvPipeBoxTest(&m, &c.box), c.expected);

  state_.clips[5] = {PLANE, {{1, 0, 0, 0}}};  // keeps x >= 0
  const qv_bounds3 left = {{{-0.9f, -0.5f, -0.5f}}, {{-0.1f, 0.5f, 0.5f}}};
  const qv_bounds3 across = {{{-0.5f, -0.5f, -0.5f}}, {{0.5f, 0.5f, 0.5f}}};
  EXPECT_EQ(QvPipeBoxTest(&m, &left), REJECT);
  EXPECT_EQ(QvPipeBoxTest(&m, &across), PARTIAL);
}

// A renderer starts with identity matrices: the view volume is -1..1 in model space.
TEST_F(RendererTest, BoundsTestsKeepOrLeaveTheModelToScreenCache) {
  const qv_bounds3 box = {{{-0.5f, -0.5f, -0.5f}}, {{0.5f, 0.5f, 0.5f}}};
  int32_t result = 0;
  ASSERT_EQ(d->boundsTest(r, &result, &box), QV_OK);
  EXPECT_EQ(result, ACCEPT);
  EXPECT_EQ(gQvSoftRendCaches.model_to_screen_valid, 1);
  QvMatrix34Translate(&r->state.matrix.model_to_view, 3, 0, 0);  // behind the cache's back
  d->boundsTest(r, &result, &box);
  // The valid flag is still 1, so the old matrix is used, although the box now spans x 2.5 to 3.5.
  EXPECT_EQ(result, ACCEPT);
  // A copy, so that modelMul does not read its argument from the matrix it changes. The move
  // becomes 3 + 3 = 6.
  const qv_matrix34 moved = r->state.matrix.model_to_view;
  d->modelMul(r, &moved);  // clears the caches
  d->boundsTest(r, &result, &box);
  EXPECT_EQ(result, REJECT);

  // 16.16 fixed point, minimum corner first: 32768 / 65536 = 0.5, the same box as above.
  const int32_t fixed[6] = {-32768, -32768, -32768, 32768, 32768, 32768};
  QvMatrix34Identity(&r->state.matrix.model_to_view);
  gQvSoftRendCaches.model_to_screen_valid = 0;
  ASSERT_EQ(d->boundsTestFixed(r, &result, fixed), QV_OK);
  EXPECT_EQ(result, ACCEPT);
  EXPECT_EQ(gQvSoftRendCaches.model_to_screen_valid, 0);
}

TEST_F(PipelineTest, ScreenDepthBiasLevelsGiveStepsOfOneAndAHalf) {
  const qv_scalar expected[] = {0, -1.5f, -3, -4.5f, -6, -7.5f, -9, 0, 0};
  for (uint32_t level = 0; level < 9; level++) {
    SoftRendScreenZBiasSet(level);
    EXPECT_EQ(SoftRendScreenZBias(), expected[level]);
  }
  // Read as signed, this level would be -1 and slip past a check of the upper bound alone.
  SoftRendScreenZBiasSet(0xFFFFFFFFu);
  EXPECT_EQ(SoftRendScreenZBias(), 0);
}

}  // namespace
