// Crushing a car at an impact: the limit of a zone, the samples pushed only
// down or along the car, a part that is soft 0 or out of reach, the dent
// of a model stopped by the impact's level, the twisted car's box pass and
// the deferred model update.
#include "cars/crush/impact_crush.h"

#include <gtest/gtest.h>

#include "cars/crush/crush_impacts.h"
#include "crush_test_models.h"
#include "effects/smash/smash_queue.h"
#include "effects/smash_specs.h"
#include "effects/track_smashables.h"
#include "engine/scene/qv_actor.h"
#include "support/car_fixture.h"
#include "support/test_scene.h"
#include "support/vector_literal.h"

namespace {

// Zone code of a point whose binding limit is index k on side s (0..5 = axis x 2 + high).
uint16_t Zone(int side, int k) { return uint16_t(k << (2 * side)); }

TEST(CrushLimit, ClampsToTheLimitOfTheZoneTheLevelReaches) {
  float limits[3][2][kMax_crush_list] = {};
  limits[0][1][1] = 0.5f;   // x high side, second limit
  limits[2][0][0] = -0.4f;  // z low side, first limit
  struct Case {
    const char* what;
    int axis;
    float p, u;
    uint16_t zone;
    int level;
    float expected;
  } const cases[] = {
      {"up to the plane", 0, 0.3f, 0.5f, Zone(1, 1), 1, 0.4f},
      {"not past the amount", 0, 0.3f, 2.0f, Zone(1, 1), 3, 0.1f},
      {"level below the zone", 0, 0.3f, 0.5f, Zone(1, 1), 0, 0},
      {"already past the plane", 0, 0.6f, 0.5f, Zone(1, 1), 1, 0},
      {"low side of z", 2, 0.0f, -1.0f, Zone(4, 0), 0, 0.4f},
      {"the other side's zone does not bind", 2, 0.0f, -1.0f, Zone(5, 3), 0, 0.4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    float amount = 1;
    ClampToCrushLimit(&amount, c.axis, c.p, c.u, c.zone, &limits[0][0][0], c.level);
    EXPECT_NEAR(amount, c.expected, 1e-6f);
  }
  const float list[3] = {0.1f, 0.3f, 0.6f};
  EXPECT_EQ(FindImpactLevel(list, 3, 0.35f, 1), 2);
  EXPECT_EQ(FindImpactLevel(list, 3, 0.9f, 1), 0);
}

// A car of hand-made records: one crush shape of three samples, limits at
// +-1 on every side, a master actor and a part below it.
class CarCrush : public testing::Test {
 protected:
  void SetUp() override {
    SetTestCrushSettings();
    for (int a = 0; a < 3; ++a)
      for (int side = 0; side < 2; ++side) {
        crush_.zone_counts[a][side] = crush_.limit_counts[a][side] = 1;
        crush_.zones[a][side][0] = crush_.limits[a][side][0] = side ? 1.0f : -1.0f;
      }
    const qv_vector3 targets[3] = {V(0, 0, 0.5f), V(0, 0, 0.55f), V(0.5f, 0, 0.5f)};
    for (int s = 0; s < 3; ++s) samples_[s].target = targets[s];
    shape_.samples = samples_;
    shape_.point_count = 3;
    crush_.shapes = &shape_;
    crush_.shape_count = 1;
    master_.t.type = QV_TRANSFORM_IDENTITY;
    car_.crush_data = &crush_;
    car_.car_master_actor = &master_;
    car_.car_model_actor = &master_;
    car_.lod_count = 1;
    car_.pristine = 1;
  }
  tCrush_impact Impact(qv_vector3 point, qv_vector3 direction, float amount = 1) {
    tCrush_impact impact{};
    impact.count = 1;
    impact.points[0] = impact.centre = point;
    impact.direction = direction;
    impact.amount = amount;
    return impact;
  }
  // A part under parent: its model, crush data and table.
  struct Part {
    TestCrushModel model;
    tCrush_data data{};
    tDetach_data detach{};
    tLod_table table{};
    qv_actor actor{};
    Part(std::initializer_list<qv_vector3> points, qv_actor* parent, float softness) : model(points) {
      data.softness = softness;
      data.detach = &detach;
      detach.threshold = 100;
      table.models[0] = &model.model;
      table.crush_data = &data;
      actor.user = &table;
      actor.t.type = QV_TRANSFORM_IDENTITY;
      actor.parent = parent;
      actor.next = parent->children;
      parent->children = &actor;
    }
  };
  tCrush_sample samples_[3]{};
  tCrush_shape shape_{};
  tCar_crush crush_{};
  qv_actor master_{};
  tCar_spec car_{};
};

// Samples are pushed only downwards and along the car, never sideways or up.
TEST_F(CarCrush, SamplesMoveOnlyDownAndAlongTheCar) {
  struct Case {
    const char* what;
    qv_vector3 direction;
    qv_vector3 moved;  // of the sample at the impact
  } const cases[] = {
      {"sideways", V(1, 0, 0), V(0, 0, 0)},
      {"upwards and back", V(0, 0.8f, -0.6f), V(0, 0, -0.6f)},
      {"downwards and back", V(0, -0.8f, -0.6f), V(0, -0.8f, -0.6f)},
      {"straight back", V(0, 0, -1), V(0, 0, -1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    tCrush_impact impact = Impact(V(0, 0, 0.5f), c.direction, 2);
    gCrush_settings.max_impact_amount = 1;  // the per-point amount is capped
    ApplyCrushImpact(&car_, &master_, &impact);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(samples_[0].target.v[a], V(0, 0, 0.5f).v[a] + c.moved.v[a], 1e-5f);
    EXPECT_FLOAT_EQ(samples_[2].target.v[2], 0.5f);  // out of reach
    EXPECT_EQ(crush_.changed, c.direction.v[0] == 1 ? 0 : 7);
    EXPECT_EQ(car_.pristine, 0);
  }
  // The low limit at z = -1 stops a hard push: 1.5 from the first sample.
  SetUp();
  gCrush_settings.crush_depth_scale = 3;
  tCrush_impact impact = Impact(V(0, 0, 0.5f), V(0, 0, -1));
  ApplyCrushImpact(&car_, &master_, &impact);
  EXPECT_FLOAT_EQ(samples_[0].target.v[2], -1);
  // A split car is never crushed.
  SetUp();
  crush_.split = 1;
  ApplyCrushImpact(&car_, &master_, &impact);
  EXPECT_EQ(car_.pristine, 1);
}

// A part of softness 0 does not dent but gathers detach energy and is marked
// crushed; a part out of reach is skipped while its children are crushed.
TEST_F(CarCrush, SoftnessZeroAndPartsOutOfReach) {
  Part hard({V(0, 0, 0.5f), V(0, 0.1f, 0.5f)}, &master_, 0);
  Part far({V(3, 3, 3), V(3, 3, 3.1f)}, &master_, 1);
  Part child({V(0.05f, 0, 0.5f), V(0.05f, 0.5f, 0.5f)}, &far.actor, 1);
  tCrush_impact impact = Impact(V(0, 0, 0.5f), V(0, 0, -1), 2);
  ApplyCrushImpact(&car_, &master_, &impact);
  EXPECT_FLOAT_EQ(hard.model.At(0).v[2], 0.5f);
  EXPECT_EQ(hard.data.crushed, 1);
  EXPECT_FLOAT_EQ(hard.detach.energy, 2);  // per-point amount x the largest weight (1)
  EXPECT_EQ(far.data.crushed, 0);
  EXPECT_EQ(child.data.crushed, 1);
  EXPECT_LT(child.model.At(0).v[2], 0.5f);
  // Energy past the threshold asks for the part to come loose.
  ClearLooseParts();
  hard.detach.threshold = 3;
  ApplyCrushImpact(&car_, &master_, &impact);
  ASSERT_EQ(gLoose_part_count, 1);
  EXPECT_EQ(gLoose_parts[0].actor, &hard.actor);
  ClearLooseParts();
}

// A part's smashable is hit as hard as the impact lies near the centre its
// faces had when it was bound, wherever its vertices have moved since.
TEST_F(CarCrush, ASmashableIsHitByItsDistanceFromItsBoundCentre) {
  Part part({V(0, 0, 0.5f), V(0, 0.5f, 0.5f)}, &master_, 1);
  part.actor.model = &part.model.model;
  part.model.table_vertices[0].smashable = kCrush_vertex_no_smashable;
  part.model.table_vertices[1].smashable = 0;  // dented away from the centre
  tSmash_level levels[2]{};
  levels[1].threshold = 10;  // the bound centre gives 26, the vertex 2
  tSmashable_info smashable{};
  smashable.level_count = 2;
  smashable.levels = levels;
  smashable.centre = V(0, 0, 0.5f);
  part.data.smashables = &smashable;
  part.data.smashable_count = 1;
  ClearSmashQueue();
  tCrush_impact impact = Impact(V(0, 0, 0.5f), V(0, 0, -1));
  ApplyCrushImpact(&car_, &master_, &impact);
  EXPECT_EQ(QueuedSmashCount(), 1);
  ClearSmashQueue();
}

// A vertex whose zone needs level 2 is not moved by an impact of level 1,
// however close; the largest weight and its vertex are reported.
TEST_F(CarCrush, TheImpactLevelGatesTheZones) {
  TestCrushModel m({V(0, 0, 0.5f), V(0, 0.01f, 0.5f), V(0, 0.02f, 0.5f)});
  m.table_vertices[0].zone = Zone(4, 2);
  m.table_vertices[1].zone = Zone(4, 1);
  float limits[3][2][kMax_crush_list] = {};
  limits[2][0][1] = 0.45f;
  const qv_vector3 point = V(0, 0.01f, 0.5f), dir = V(0, 0, -1);
  float weight, moved;
  int index;
  CrushModelAtImpact(&m.model, 1, &point, &dir, 1, &limits[0][0][0], 2, 1, &weight, &moved, &index);
  EXPECT_FLOAT_EQ(m.At(0).v[2], 0.5f);
  EXPECT_FLOAT_EQ(m.At(1).v[2], 0.45f);
  EXPECT_EQ(index, 1);
  EXPECT_FLOAT_EQ(weight, 1);
  EXPECT_NEAR(moved, 0.05f, 1e-6f);
  // Energy 0: nothing moves, the weight is still found.
  const qv_vector3 first = m.At(0);
  CrushModelAtImpact(&m.model, 1, &first, &dir, 0, &limits[0][0][0], 2, 3, &weight, &moved, &index);
  EXPECT_FLOAT_EQ(m.At(0).v[2], 0.5f);
  EXPECT_FLOAT_EQ(weight, 1);
  EXPECT_FLOAT_EQ(moved, 0);
}

// A twisted car's models are also dented inside its crush box.
TEST_F(CarCrush, ATwistedCarsModelsStopAtTheCrushBox) {
  Part part({V(0, 0, 0.5f), V(0, 0.1f, 0.5f)}, &master_, 1);
  for (int vertex = 0; vertex < 2; ++vertex) part.model.table_vertices[size_t(vertex)].zone = Zone(4, 3);
  crush_.twisted = 1;
  const float box[6] = {-1, -1, 0.45f, 1, 1, 0.48f};
  std::copy(box, box + 6, crush_.crush_box);
  tCrush_impact impact = Impact(V(0, 0, 0.5f), V(0, 0, -1));
  ApplyCrushImpact(&car_, &master_, &impact);
  EXPECT_FLOAT_EQ(part.model.At(0).v[2], 0.48f);
}

class DeferredUpdate : public CarTest {};

// However often a model is dented before its next render, it is prepared
// again once, when it is drawn.
TEST_F(DeferredUpdate, PreparesTheModelOnceAtItsNextRender) {
  qv_model* model = test_scene::Square("DENTED", 1, false);
  tCrush_vertex vertices[4]{};
  tCrush_model table{0, vertices, 4, 0};
  model->user = &table;
  model->vertices[0].p.v[2] = -0.25f;
  DeferModelUpdate(model);
  EXPECT_TRUE(model->flags & QV_MODF_CUSTOM_RENDER);
  EXPECT_EQ(model->render_callback, DeferredModelRender);
  EXPECT_EQ(table.update_pending, 0);
  DeferModelUpdate(model);
  EXPECT_EQ(table.update_pending, 1);
  model->render_callback(nullptr, model, nullptr, nullptr, 0, 0);
  EXPECT_FALSE(model->flags & QV_MODF_CUSTOM_RENDER);
  EXPECT_EQ(table.update_pending, 0);
  bool moved = false;
  const qv_prepared_group& group = model->prepared->groups[0];
  for (int v = 0; v < group.nvertices; ++v) moved |= group.vertices[v].p.v[2] == -0.25f;
  EXPECT_TRUE(moved);
  model->user = nullptr;
  QvModelFree(model);
}

}  // namespace
