// Lights of each type, the clamp of lit values, map coordinates in every
// form including environment maps, and the clip interpolation mask.
#include <cmath>

#include "support/pipeline_fixture.h"

namespace {

constexpr uint32_t kGrey = 0x00808080;  // every channel 128: half

class LightingTest : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    state_.surface.lighting = 1;
  }

  qv_state_light& Light(int i, int32_t type, qv_vector3 position, qv_vector3 direction) {
    qv_state_light& l = state_.lights[i];
    l.type = type;
    l.space = MODEL;
    l.position = position;
    l.direction = direction;
    l.colour = kGrey;
    l.attenuation_c = 1;
    return l;
  }

  // Lit R, G, B of a model point with a normal, lit by the lights set.
  std::array<qv_scalar, 3> Lit(qv_vector3 p, qv_vector3 n, uint32_t colour = kGrey) {
    block_.vertex_mask = QV_COMP_R | QV_COMP_G | QV_COMP_B;
    Components();
    QvPipeLightSetup();
    QvPipeMatrixCacheRefresh();
    qv_screen_vertex sv{};
    const qv_scalar map[2] = {0, 0};
    QvPipeVertexComponentsRun(&p, map, &n, colour, &sv);
    return {sv.w[QV_SV_R].f, sv.w[QV_SV_G].f, sv.w[QV_SV_B].f};
  }
};

// With light and surface at half, a share of value v reads 0.25 v.
TEST_F(LightingTest, DirectLightFollowsTheCosineAndItsConstantAttenuation) {
  Light(0, DIRECT, {}, {{0, 0, 1}});
  EXPECT_FLOAT_EQ(Lit({}, {{0, 0.6f, 0.8f}})[0], 0.25f * 0.8f);
  EXPECT_FLOAT_EQ(Lit({}, {{0, 0, -1}})[1], 0);  // facing away
  state_.lights[0].attenuation_c = 2;
  EXPECT_FLOAT_EQ(Lit({}, {{0, 0.6f, 0.8f}})[2], 0.25f * 0.4f);
}

TEST_F(LightingTest, PointLightUnattenuatedAndAttenuated) {
  qv_state_light& l = Light(0, POINT, {{0, 0, 10}}, {});
  l.attenuation_c = 2;
  EXPECT_FLOAT_EQ(Lit({}, {{0, 0, 1}})[0], 0.25f / 2);  // 1/ac at any distance
  EXPECT_FLOAT_EQ(Lit({{0, 0, -90}}, {{0, 0, 1}})[0], 0.25f / 2);

  l.attenuation_c = 1;
  l.attenuation_l = 0.1f;
  EXPECT_FLOAT_EQ(Lit({}, {{0, 0, 1}})[0], 0.25f / (1 + 0.1f * 10));

  l.attenuation_l = 0;
  l.attenuation_q = 1;
  EXPECT_FLOAT_EQ(Lit({}, {{0, 0, 1}})[0], 0.25f / (1 + 100));
  // Beyond 180 units the squared distance is held at 32767.
  EXPECT_FLOAT_EQ(Lit({{0, 0, -190}}, {{0, 0, 1}})[0], 0.25f / (1 + 32767));
}

TEST_F(LightingTest, ZeroConstantAttenuationLeavesTheLightUnscaled) {
  Light(0, POINT, {{0, 0, 10}}, {}).attenuation_c = 0;
  Light(1, DIRECT, {}, {{0, 0, 1}}).attenuation_c = 0;
  const auto rgb = Lit({}, {{0, 0, 1}});
  EXPECT_TRUE(std::isfinite(rgb[0]));
  EXPECT_FLOAT_EQ(rgb[0], 0.25f + 0.25f);
}

TEST_F(LightingTest, SpotLightInsideBetweenAndOutsideItsCone) {
  qv_state_light& l = Light(0, SPOT, {{0, 0, 10}}, {{0, 0, 1}});
  l.spot_outer = 0.5f;
  l.spot_inner = 0.9f;
  const qv_vector3 up = {{0, 0, 1}};
  EXPECT_FLOAT_EQ(Lit({}, up)[0], 0.25f);
  // Off to the side where the cosine to the axis is 0.7: half way through the fall-off.
  const qv_scalar x = 10 * std::sqrt(1 / (0.7f * 0.7f) - 1);
  EXPECT_NEAR(Lit({{x, 0, 0}}, up)[0], 0.25f * 0.7f * 0.5f, 1e-5);
  EXPECT_EQ(Lit({{100, 0, 0}}, up)[0], 0);
}

TEST_F(LightingTest, LocalPointLightFadesToNothingAtItsRadius) {
  qv_state_light& l = Light(0, POINT_LOCAL_1, {{0, 0, 5}}, {});
  l.attenuation_q = 100;  // squared radius
  EXPECT_FLOAT_EQ(Lit({}, {{0, 0, 1}})[0], 0.75f * 128 * 128 / 65536);
  EXPECT_EQ(Lit({{0, 0, -6}}, {{0, 0, 1}})[0], 0);
  l.type = POINT_LOCAL_2;
  EXPECT_FLOAT_EQ(Lit({}, {{0, 0.8f, 0.6f}})[0], 0.75f * 0.6f * 128 * 128 / 65536);
}

TEST_F(LightingTest, ViewSpaceLightSeesThePointInViewSpace) {
  QvMatrix34Translate(&state_.matrix.model_to_view, 0, 0, -20);
  qv_state_light& l = Light(0, POINT, {{0, 0, -10}}, {});
  l.space = VIEW;
  l.attenuation_l = 0.1f;
  EXPECT_FLOAT_EQ(Lit({}, {{0, 0, 1}})[0], 0.25f / 2);
}

TEST_F(LightingTest, AmbientAndClampAtFullLight) {
  state_.surface.ambient = 0.5f;
  EXPECT_FLOAT_EQ(Lit({}, {{0, 0, 1}})[0], 0.25f);
  state_.surface.ambient = 1;
  EXPECT_EQ(Lit({}, {{0, 0, 1}}, 0x00FFFFFF)[0], 0.99609375f);  // 255/256 below full
  state_.surface.ambient = 4;
  EXPECT_EQ(Lit({}, {{0, 0, 1}})[0], 1 - 1.1920929e-07f);  // never offset + scale
  state_.surface.ambient = -1;
  EXPECT_EQ(Lit({}, {{0, 0, 1}})[0], 0);
}

TEST_F(LightingTest, LitIndexWithOneDirectLightAndSpecular) {
  Light(0, DIRECT, {}, {{0, 0, 1}});
  state_.surface.ambient = 0.1f;
  block_.vertex_mask = QV_COMP_I;
  Components();
  QvPipeLightSetup();
  QvPipeMatrixCacheRefresh();
  EXPECT_TRUE(gQvPipe.single_light);
  qv_screen_vertex sv{};
  const qv_scalar map[2] = {0, 0};
  const qv_vector3 p = {}, n = {{0, 0.6f, 0.8f}};
  QvPipeVertexComponentsRun(&p, map, &n, 0, &sv);
  EXPECT_FLOAT_EQ(sv.w[QV_SV_I].f, 0.1f + 0.8f);

  // The half vector between light and eye is +z here; x = 0.8 is above the threshold.
  state_.surface.diffuse = 0.5f;
  state_.surface.specular = 0.5f;
  state_.surface.power = 4;
  sv = {};
  QvPipeVertexComponentsRun(&p, map, &n, 0, &sv);
  EXPECT_NEAR(sv.w[QV_SV_I].f, 0.1f + 0.5f * 0.8f + 0.5f * 0.8f / (4 - 4 * 0.8f + 0.8f), 1e-6);
}

TEST_F(PipelineTest, MapCoordinatesInEachMatrixForm) {
  struct Case {
    qv_matrix23 m;
    qv_scalar u, v;
  };
  const qv_scalar a = 0.25f, b = 0.75f;
  const Case cases[] = {
      {{{{1, 0}, {0, 1}, {0, 0}}}, a, b},                   // copy
      {{{{2, 0}, {0, 3}, {0, 0}}}, 2 * a, 3 * b},           // scale
      {{{{2, 0}, {0, 3}, {1, -1}}}, 2 * a + 1, 3 * b - 1},  // offset
      {{{{0, 1}, {1, 0}, {0.5f, 0}}}, b + 0.5f, a},         // general
  };
  block_.vertex_mask = QV_COMP_U | QV_COMP_V;
  scales_[QV_SV_V] = 2;
  offsets_[QV_SV_V] = 10;
  for (const Case& c : cases) {
    state_.surface.map_matrix = c.m;
    Components();
    qv_screen_vertex sv{};
    const qv_scalar map[2] = {a, b};
    const qv_vector3 p = {}, n = {};
    QvPipeVertexComponentsRun(&p, map, &n, 0, &sv);
    EXPECT_FLOAT_EQ(sv.w[QV_SV_U].f, c.u);
    EXPECT_FLOAT_EQ(sv.w[QV_SV_V].f, 2 * c.v + 10);
  }
  // Planar projections take two coordinates of the model point.
  QvMatrix23Identity(&state_.surface.map_matrix);
  scales_[QV_SV_V] = 1;
  offsets_[QV_SV_V] = 0;
  const qv_vector3 p = {{1, 2, 3}};
  const std::pair<int32_t, std::pair<qv_scalar, qv_scalar>> planar[] = {
      {GEOMETRY_X, {2, 3}}, {GEOMETRY_Y, {3, 1}}, {GEOMETRY_Z, {1, 2}}};
  for (const auto& [source, uv] : planar) {
    state_.surface.mapping_source = source;
    Components();
    qv_screen_vertex sv{};
    QvPipeVertexComponentsRun(&p, nullptr, nullptr, 0, &sv);
    EXPECT_EQ(sv.w[QV_SV_U].f, uv.first);
    EXPECT_EQ(sv.w[QV_SV_V].f, uv.second);
  }
}

TEST_F(PipelineTest, EnvironmentMapTurnsTheReflectionIntoAFractionOfATurn) {
  state_.surface.mapping_source = ENVIRONMENT_INFINITE;
  state_.matrix.view_to_screen_hint = PERSPECTIVE;
  QvMatrix34Translate(&state_.matrix.model_to_view, 0, 0, -5);  // eye along +z
  block_.vertex_mask = QV_COMP_U | QV_COMP_V;
  Components();
  QvPipeMatrixCacheRefresh();
  const qv_scalar s = std::sqrt(0.5f);
  struct Case {
    qv_vector3 n;
    qv_scalar u, v;
  };
  const Case cases[] = {
      {{{1, 0, 0}}, 0, 0.5f},       // reflection along -z
      {{{s, 0, s}}, 0.25f, 0.5f},   // along +x
      {{{-s, 0, s}}, 0.75f, 0.5f},  // along -x
      {{{0, 0, 1}}, 0.5f, 0.5f},    // straight back along +z
  };
  const qv_vector3 p = {};
  for (const Case& c : cases) {
    qv_screen_vertex sv{};
    QvPipeVertexComponentsRun(&p, nullptr, &c.n, 0, &sv);
    EXPECT_NEAR(sv.w[QV_SV_U].f, c.u, 2.0 / 65536);
    EXPECT_NEAR(sv.w[QV_SV_V].f, c.v, 1e-6);
  }

  // The local form looks from the eye point; a point straight below it reflects back up.
  state_.surface.mapping_source = ENVIRONMENT_LOCAL;
  Components();
  const qv_vector3 below = {{0, 0, 1}}, n = {{0, s, s}};
  qv_screen_vertex sv{};
  QvPipeVertexComponentsRun(&below, nullptr, &n, 0, &sv);
  EXPECT_NEAR(sv.w[QV_SV_V].f, 0, 1e-6);  // reflection along +y
}

TEST_F(PipelineTest, UnlitColourIndexAndAlphaFromTheColourWord) {
  block_.vertex_mask = QV_COMP_R_UNLIT | QV_COMP_G_UNLIT | QV_COMP_B_UNLIT | QV_COMP_A;
  scales_[QV_SV_R] = 256;
  scales_[QV_SV_A] = 256;
  offsets_[QV_SV_B] = 1;
  Components();
  qv_screen_vertex sv{};
  QvPipeVertexComponentsRun(nullptr, nullptr, nullptr, 0x80402010, &sv);
  EXPECT_EQ(sv.w[QV_SV_R].f, 64);
  EXPECT_EQ(sv.w[QV_SV_G].f, 0.125f);
  EXPECT_EQ(sv.w[QV_SV_B].f, 1 + 0.0625f);
  EXPECT_EQ(sv.w[QV_SV_A].f, 128);
}

TEST_F(PipelineTest, ClipMaskFollowsTheVertexMask) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, 0x18},                                     // Z and W always
      {QV_COMP_SX | QV_COMP_SY | QV_COMP_SZ, 0x1E},  // X and Y with SX and SY
      {QV_COMP_U | QV_COMP_V | QV_COMP_A, 0x718},
      {QV_COMP_I | QV_COMP_R | QV_COMP_G | QV_COMP_B, 0x3C18},
      {QV_COMP_R_UNLIT, 0x818},
  };
  for (const auto& [mask, words] : cases) {
    block_.vertex_mask = mask;
    Components();
    EXPECT_EQ(state_.derived.clip_interpolation_mask, words) << std::hex << mask;
  }
}

}  // namespace
