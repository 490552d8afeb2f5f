// Screen projection and picking: points to the screen and back, outcodes,
// and the conversions between depths, distances and depth-buffer values.
#include <cmath>

#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_projection.h"
#include "engine/softrend/pipeline_local.h"
#include "support/scene_fixture.h"

namespace {

class ProjectionTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    camera_ = QvActorAllocate(QV_ACTOR_CAMERA, nullptr);
    qv_camera* c = Camera();
    c->type = QV_CAMERA_PERSPECTIVE;
    c->field_of_view = QvDegreesToAngle(60);
    c->aspect = 4.0f / 3.0f;
    c->hither_z = 1;
    c->yon_z = 100;
    qv_state_matrix& m = Renderer()->state.matrix;
    QvMatrix34Translate(&m.model_to_view, 0, 0, -10);  // model origin 10 ahead
    ASSERT_EQ(CameraToScreenMatrix4(&m.view_to_screen, camera_), kQvCameraPerspective);
    // Projected x and y are spread around the centre (320.5, 240.5). The negative y scale turns
    // the picture over, because screen rows count downwards.
    QvProjectionViewportSet(320.5f, 240.5f, 320, -240);
    // The state matrices were written directly, so projection data kept from an earlier setup must
    // be dropped before the first query.
    QvProjectionInvalidate();
  }
  void TearDown() override {
    // The bias outlives a test, so it goes back to 0 for the next one.
    SoftRendScreenZBiasSet(0);
    QvProjectionInvalidate();
    QvActorFree(camera_);
    SceneTest::TearDown();
  }
  qv_camera* Camera() { return static_cast<qv_camera*>(camera_->type_data); }

  qv_actor* camera_ = nullptr;
};

TEST_F(ProjectionTest, OriginStraightAheadProjectsToTheCentre) {
  qv_vector2 xy;
  QvOriginToScreen(&xy);
  EXPECT_FLOAT_EQ(xy.v[0], 320.5f);
  EXPECT_FLOAT_EQ(xy.v[1], 240.5f);
  qv_vector3 xyz;
  EXPECT_EQ(QvOriginToScreenOutcode(&xyz), kQvOutcodeInside);
  EXPECT_GT(xyz.v[2], -32768);
  EXPECT_LT(xyz.v[2], 32768);
  qv_matrix34 mv;
  ASSERT_EQ(QvModelToViewMatrixQuery(&mv), QV_OK);
  EXPECT_EQ(mv.m[3][2], -10);
}

TEST_F(ProjectionTest, PointRoundTripsToTheScreenAndBackForBothCameraTypes) {
  qv_pixelmap screen{};
  screen.width = 640;
  screen.height = 480;
  screen.origin_x = 20;  // pixels are counted from the origin
  screen.origin_y = 10;
  Camera()->width = 16;
  Camera()->height = 12;
  const qv_vector3 points[] = {{{1, 2, 0}}, {{-3, -1, 5}}, {{2, -2, -30}}};
  for (uint8_t type : {QV_CAMERA_PERSPECTIVE, QV_CAMERA_PARALLEL}) {
    Camera()->type = type;
    CameraToScreenMatrix4(&Renderer()->state.matrix.view_to_screen, camera_);
    QvProjectionInvalidate();
    for (const qv_vector3& p : points) {
      SCOPED_TRACE(testing::Message() << int(type) << " " << p.v[0]);
      qv_vector3 s;
      ASSERT_EQ(QvPointToScreenOutcode(&s, &p), kQvOutcodeInside);
      qv_vector3 back;
      // Takes off 0.5 for the pixel centre and 20 and 10 for the origin, so a screen x of 320.5
      // becomes pixel 300. The cast drops the fraction, which is why x and y are allowed an error
      // of 1.5 pixels.
      QvZbScreenToCamera(&back, camera_, &screen, int16_t(s.v[0] - 0.5f - 20), int16_t(s.v[1] - 0.5f - 10), s.v[2]);
      // For the pixel size below, 0.5236 is half of 60 degrees in radians. At z = -10 a pixel is
      // 20 * 0.577 / 480 = 0.024 units; the parallel camera has 12 / 480 = 0.025 at any depth.
      const qv_scalar z = p.v[2] - 10;  // camera space
      // One pixel in world units at that depth.
      const qv_scalar pixel = type == QV_CAMERA_PARALLEL ? 12.0f / 480 : -z * 2 * std::tan(0.5236f) / 480;
      EXPECT_NEAR(back.v[2], z, 0.01f * -z);
      EXPECT_NEAR(back.v[0], p.v[0], 1.5f * pixel);
      EXPECT_NEAR(back.v[1], p.v[1], 1.5f * pixel);
    }
  }
}

TEST_F(ProjectionTest, PointsBehindTheCameraGetNoScreenPosition) {
  // With the model origin 10 ahead, z = 20 lands at camera z = +10, behind the camera, and z = 0
  // lands at -10.
  const qv_vector3 points[] = {{{0, 0, 20}}, {{0, 0, 0}}};
  qv_vector3 out[2] = {{{-1, -1, -1}}, {{-1, -1, -1}}};
  uint32_t codes[2];
  QvPointsToScreenOutcode(out, codes, points, 2);
  EXPECT_NE(codes[0] & 0xFFF, 0u);
  // A rejected point leaves its output untouched, so a caller must test the code before reading
  // the position.
  EXPECT_EQ(out[0].v[0], -1);
  EXPECT_EQ(codes[1], kQvOutcodeInside);
  EXPECT_FLOAT_EQ(out[1].v[0], 320.5f);

  qv_vector2 xy[2];
  QvPointsToScreen(xy, points, 2);
  EXPECT_FLOAT_EQ(xy[1].v[1], 240.5f);
}

TEST_F(ProjectionTest, ScreenDepthFollowsTheBias) {
  qv_vector3 a, b;
  QvOriginToScreenOutcode(&a);
  SoftRendScreenZBiasSet(4);
  QvOriginToScreenOutcode(&b);
  // The difference cancels the depth of the origin itself and leaves what the bias added: -6 for a
  // bias of 4.
  EXPECT_FLOAT_EQ(b.v[2] - a.v[2], -6);
}

TEST_F(ProjectionTest, DepthConversions) {
  EXPECT_EQ(QvZbScreenZToDepth(0), 0x80000000u);
  EXPECT_EQ(QvZbDepthToScreenZ(0x80000000u), 0);
  EXPECT_EQ(QvZbScreenZToDepth(-40000), 0u);
  EXPECT_EQ(QvZbScreenZToDepth(40000), 0xFFFFFFFFu);
  // The conversion is (z + 32768) * 65536, held to 32 bits: 32766.5 * 65536 = 0x7FFE8000, so the
  // low half keeps the fraction.
  EXPECT_EQ(QvZbScreenZToDepth(-1.5f), 0x7FFE8000u);
  EXPECT_EQ(QvZbDepthToScreenZ(0x7FFE8000u), -1.5f);

  const qv_camera* c = Camera();
  // Distances are spread evenly between hither 1 and yon 100: (50.5 - 1) / 99 = 0.5, the middle of
  // -32768..32768. Distances outside are held to the ends.
  EXPECT_EQ(QvZbViewDistanceToScreenZ(50.5f, c), 0);
  EXPECT_EQ(QvZbViewDistanceToScreenZ(0.5f, c), -32768);
  EXPECT_EQ(QvZbViewDistanceToScreenZ(200, c), 32768);
  EXPECT_NEAR(QvZbScreenZToViewDistance(QvZbViewDistanceToScreenZ(30, c), c), 30, 1e-3);
  EXPECT_EQ(QvZbScreenZToViewDistance(-40000, c), 1);

  EXPECT_EQ(QvZbScreenZToCameraZ(camera_, -32768), -1);
  EXPECT_EQ(QvZbScreenZToCameraZ(camera_, 32768), -100);
  Camera()->type = QV_CAMERA_PARALLEL;
  EXPECT_FLOAT_EQ(QvZbScreenZToCameraZ(camera_, 0), -50.5f);
  Camera()->type = 7;
  EXPECT_EQ(QvZbScreenZToCameraZ(camera_, 0), 0);
}

TEST(ProjectionWithoutRenderer, QueriesAnswerFailureOrOutside) {
  QvProjectionInvalidate();
  qv_matrix34 m;
  EXPECT_EQ(QvModelToViewMatrixQuery(&m), QV_ERR_FAILED);
  qv_vector3 out;
  EXPECT_NE(QvOriginToScreenOutcode(&out) & 0xFFF, 0u);
}

}  // namespace
