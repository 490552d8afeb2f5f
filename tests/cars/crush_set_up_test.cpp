// A car's crush state made ready after loading: crush shapes, limits and
// zones, part masses, detach anchors, flap vertices, the refused vertex
// numbers, the pools and the disposal.
#include "cars/crush_set_up.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cars/crush_data.h"
#include "effects/funk_groove.h"
#include "effects/track_smashables.h"
#include "support/car_fixture.h"

namespace {

constexpr const char* kHeader = "VERSION 4\n1\n-0.05\n0\n0\n0\n0\n0\n1\n0\n0\n1\n0.2\n0, 0, 0\n1\n";

class CrushSetUp : public CarFileTest {
 protected:
  const tCrush_data* Part() {
    qv_actor* part = FindActorByName(car_.car_model_actor, "BODYPART.ACT");
    return part ? static_cast<tLod_table*>(part->user)->crush_data : nullptr;
  }
};

TEST_F(CrushSetUp, ShapesLimitsZonesAndVertexTablesAreMade) {
  WriteCar({});
  Load();
  const tCar_crush* crush = car_.crush_data;
  ASSERT_NE(crush, nullptr);
  const tCollision_object* body = car_.collision_object;
  // One crush copy of the body's polyhedron, with room for 8 more points.
  ASSERT_EQ(crush->shape_count, 1);
  const tCrush_shape& shape = crush->shapes[0];
  EXPECT_EQ(shape.point_count, 8);
  EXPECT_EQ(shape.capacity, 16);
  EXPECT_EQ(body->shapes, shape.shape);
  ASSERT_NE(crush->body_shapes, nullptr);
  EXPECT_FLOAT_EQ(shape.samples[7].current.v[2], crush->body_shapes->hull.points[7].v[2]);
  // The body's bounds appended to the limits, widened by 0.2 m.
  EXPECT_EQ(crush->limit_counts[1][0], 1);
  EXPECT_FLOAT_EQ(crush->limits[1][0][0], body->local_bounds.min.v[1] - kCrush_bound_margin);
  EXPECT_FLOAT_EQ(crush->limits[2][1][0], body->local_bounds.max.v[2] + kCrush_bound_margin);
  // Zones: the limits and the wheel box, low side decreasing.
  EXPECT_EQ(crush->zone_counts[0][0], 2);
  EXPECT_GT(crush->zones[0][0][0], crush->zones[0][0][1]);
  for (int s = 0; s < shape.point_count; ++s) EXPECT_TRUE(shape.samples[s].weight == 0 || shape.samples[s].weight == 1);
  // Every crushable model has a vertex table, and the twist has room for them all.
  const qv_model* part_model =
      static_cast<tLod_table*>(FindActorByName(car_.car_model_actor, "BODYPART.ACT")->user)->models[0];
  const auto* block = static_cast<const tCrush_model*>(part_model->user);
  ASSERT_NE(block->vertices, nullptr);
  EXPECT_EQ(block->vertex_count, 6);
  EXPECT_EQ(block->vertices[5].smashable, kCrush_vertex_no_smashable);
  EXPECT_GE(crush->saved_vertex_capacity, 6);
  for (const tCollision_shape* line : crush->wheel_lines) ASSERT_NE(line, nullptr);
  ASSERT_NE(crush->half_actor, nullptr);
  EXPECT_STREQ(crush->half_actor->identifier, "Sx?!");
  // The part's mass: its box volume times the car's density.
  float density = body->mass / (0.2f * 0.16f * 0.6f);
  EXPECT_NEAR(Part()->mass, 0.1f * 0.1f * 1.0f * density, 1.0f);
  tCollision_shape* own = crush->body_shapes;
  DisposeCarCrush(car_.crush_data, &car_);
  EXPECT_EQ(car_.crush_data, nullptr);
  EXPECT_EQ(car_.collision_object->shapes, own);
}

// A part that comes off: the parent's vertices at its box corners, the corner
// nearest the body's box faces and the face it hangs from.
TEST_F(CrushSetUp, DetachAnchorsAreTheNearestCornerAndFace) {
  crush_text_ = std::string(kHeader) + "BODYPART.ACT\nnormal\ndetach\nnormal\nnormal\nbox\n0\n";
  WriteCar({});
  Load();
  const tDetach_data* detach = Part()->detach;
  ASSERT_NE(detach, nullptr);
  EXPECT_EQ(detach->car, &car_);
  EXPECT_EQ(detach->body_vertex_1, 0);  // a tie: the first vertex wins
  EXPECT_EQ(detach->body_vertex_2, 7);
  EXPECT_EQ(detach->axis_signs, 1);  // maximum x touches the body's side
  EXPECT_EQ(detach->joint_vertex, 1);
  EXPECT_EQ(detach->axis, 1);
}

// A smashable whose material the part's model lacks is named with its line.
TEST_F(CrushSetUp, ASmashableOfNoMaterialIsNamedWithItsLine) {
  Picture("CARS/TESTCAR/PIX16/LAMPON.PIX", "LAMPON");
  Picture("CARS/TESTCAR/PIX16/LAMPOFF.PIX", "LAMPOFF");
  crush_text_ = std::string(kHeader) +
                "BODYPART.ACT\nsoft\nboring\n1\nLAMP\nLAMPON\n1\n100\n0\n0\n0\n0\nnone\n0\n0\n0,0\nnone\n"
                "0\n1\nLAMPOFF\n";
  WriteCar({});
  EXPECT_EXIT(Load(), testing::ExitedWithCode(15),
              "Can't find smash material 'LAMP' in DATA/CARS/TESTCAR/TESTCARC.TXT \\(line 20\\)");
}

// Two cars of one file whose part has a smashable lamp with a flashing funk:
// each car's funk animates its own lamp, which the binding took the name
// off, so the second car loaded a lamp of its own and smashing one leaves
// the other flashing.
TEST_F(CrushSetUp, EachCarsFunkOnAPartsSmashableAnimatesItsOwnMaterial) {
  WriteModels("LAMP");
  Picture("CARS/TESTCAR/PIX16/LAMPON.PIX", "LAMPON");
  Picture("CARS/TESTCAR/PIX16/LAMPOFF.PIX", "LAMPOFF");
  crush_text_ = std::string(kHeader) +
                "BODYPART.ACT\nsoft\nboring\n1\nLAMP\nLAMPON\n1\n100\n0\n0\n0\n0\nnone\n0\n0\n0,0\nnone\n"
                "0\n1\nLAMPOFF\n";
  CarFiles files;
  files.funk = "LAMP\nconstant\nnone\nnone\nframes\napproximate\nlinear\n5\n2\nLAMPON\nLAMPOFF\n";
  WriteCar(files);
  Load();
  tCar_spec other{};
  LoadCar("TESTCAR.TXT", 6, &other, 2, "Other", &gOpponent_car_storage);
  tSmashable_info* lamps[2] = {&Part()->smashables[0], nullptr};
  const qv_actor* other_part = FindActorByName(other.car_model_actor, "BODYPART.ACT");
  ASSERT_NE(other_part, nullptr);
  lamps[1] = &static_cast<tLod_table*>(other_part->user)->crush_data->smashables[0];
  const tFunk_spec* funks[2] = {nullptr, nullptr};
  for (int i = 0; i < gFunk_spec_count; ++i) {
    if (gFunk_specs[i].owner == car_.index) funks[0] = &gFunk_specs[i];
    if (gFunk_specs[i].owner == other.index) funks[1] = &gFunk_specs[i];
  }
  for (int k = 0; k < 2; ++k) {
    ASSERT_NE(funks[k], nullptr) << k;
    EXPECT_NE(lamps[k]->material, nullptr) << k;
    EXPECT_EQ(funks[k]->material, lamps[k]->material) << k;
    EXPECT_EQ(&gFunk_specs[lamps[k]->funk_index], funks[k]) << k;
    EXPECT_EQ(lamps[k]->material->identifier, nullptr) << k;
  }
  EXPECT_NE(lamps[0]->material, lamps[1]->material);
  DisposeLoadedCar(&other);
}

TEST_F(CrushSetUp, VertexNumbersBeyondThePartModelAreRefused) {
  struct Case {
    const char* what;
    const char* part;
  } const cases[] = {
      {"hinge", "BODYPART.ACT\nnormal\nflap\n0\n6\n2\n0\neasy\nbox\n0\n"},
      {"edge", "BODYPART.ACT\nnormal\nflap\n0\n1\n9\n0\neasy\nbox\n0\n"},
      {"sample point", "BODYPART.ACT\nnormal\ndetach\neasy\nnormal\npoly\n2\n1\n6\n0\n"},
      {"joint vertex", "BODYPART.ACT\nnormal\ndetach\neasy\njoint_index\n6\nbox\n0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    crush_text_ = std::string(kHeader) + c.part;
    WriteCar({});
    // Named with the line of the part's entry.
    EXPECT_EXIT(Load(), testing::ExitedWithCode(15),
                "File DATA/CARS/TESTCAR/TESTCARC.TXT \\(line 16: a vertex number beyond the part's model\\) is "
                "corrupted");
  }
}

TEST_F(CrushSetUp, ACarWithCrushDataNeedsPolyhedronShapes) {
  CarFiles c;
  c.fire = "";
  WriteCar(c);
  // The same car with a box for its body.
  std::string text = CarText(c);
  size_t at = text.find("1\npolyhedron\n8\n");
  ASSERT_NE(at, std::string::npos);
  size_t end = at;
  for (int lines = 0; lines < 11; ++lines) end = text.find('\n', end) + 1;
  text.replace(at, end - at, "1\nbox\n-0.1, 0.04, -0.3\n0.1, 0.2, 0.3\n");
  Data("CARS/TESTCAR/TESTCAR.TXT", text);
  // The car file's line of the shape.
  const int line = static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 2;
  EXPECT_EXIT(Load(), testing::ExitedWithCode(15),
              "File DATA/CARS/TESTCAR/TESTCAR.TXT \\(line " + std::to_string(line) +
                  ": a shape other than a polyhedron for a body that crushes\\) is corrupted");
}

// Flap vertices swing: beyond 0.1 m of the hinge and not more than 0.01 m
// behind the flap's plane.
TEST(FlapVertices, AreMarkedByHingeDistanceAndPlane) {
  qv_model model{};
  qv_vertex vertices[10] = {};
  const qv_vector3 points[10] = {
      {{0, 0, 0}},
      {{1, 0, 0}},
      {{0, 0, 1}},  // hinge A, B and the edge
      {{0.5f, 0, 0}},
      {{0.5f, 0, 0.1f}},
      {{0.5f, 0.001f, 0.1f}},  // on the hinge; swings; just behind
      {{0.5f, 0.002f, 0.1f}},  // too far behind
      {{0.5f, 0, 0.0144f}},
      {{0.5f, 0, 0.0146f}},  // 0.1 m from the hinge, either side
      {{2, 0, 0.01f}},       // past B: distance from B
  };
  const bool swings[10] = {false, false, true, false, true, true, false, false, true, true};
  for (int v = 0; v < 10; ++v) vertices[v].p = points[v];
  model.vertices = vertices;
  model.nvertices = 10;
  tFlap_data flap{};
  flap.hinge_vertex_1 = 0;
  flap.hinge_vertex_2 = 1;
  flap.edge_vertex = 2;
  tCrush_data part{};
  part.flap = &flap;
  tCrush_vertex table_vertices[10] = {};
  for (tCrush_vertex& v : table_vertices) v.flags = kCrush_vertex_flap;
  tCrush_model table{0, table_vertices, 10, 0};
  MarkFlapVertices(&model, &part, &table);
  for (int v = 0; v < 10; ++v)
    EXPECT_EQ((table_vertices[v].flags & kCrush_vertex_flap) != 0, swings[v]) << "vertex " << v;
}

TEST_F(CarTest, PoolsAreMadeAndTheRaceResetFreesTheirJoints) {
  AllocateCrushPools();
  for (tNon_car_spec* slot : gPart_slots) {
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(slot->collision_object, nullptr);
    EXPECT_EQ(slot->collision_object->owner, slot);
    EXPECT_EQ(slot->collision_object->shapes->kind, kZolt_shape_polyhedron);
  }
  int half_shapes = 0;
  for (tCollision_shape* s = gCrush_half_slots[2]->collision_object->shapes; s; s = s->next) ++half_shapes;
  EXPECT_EQ(half_shapes, kCrush_half_shapes);
  EXPECT_EQ(gPart_joints[31]->limit_count, kCrush_joint_limits);
  gPart_joints[3]->kind = kZolt_joint_ball_and_socket;
  gPart_slots[2]->driver = kPart_slot_detached;
  gNext_recycled_part = 5;
  ResetCrushForRace();
  EXPECT_EQ(gPart_joints[3]->kind, kZolt_joint_free);
  EXPECT_EQ(gPart_slots[2]->driver, kPart_slot_free);
  EXPECT_EQ(gNext_recycled_part, 0);
  FreeCrushPools();
  EXPECT_EQ(gPart_slots[0], nullptr);
}

// Part bodies and split halves share ids 10000..19999.
TEST(PartBodyIds, WrapFrom19999To10000) {
  gPart_body_id = 19999;
  EXPECT_EQ(NextPartBodyId(), 19999);
  EXPECT_EQ(NextPartBodyId(), 10000);
  EXPECT_EQ(NextPartBodyId(), 10001);
  gPart_body_id = kFirst_part_body_id;
}

}  // namespace
