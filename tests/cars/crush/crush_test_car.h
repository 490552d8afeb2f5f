// A small crushable car built in memory for the flap, twist and repair
// tests: a root actor over a box-shaped body model (4 long, z -2..2) with a
// crush part, and a door on the body's +x side, hinged along y at z -0.5 with
// its free edge at z 0.5. Both models have crush vertex tables; the car has
// one crush shape (the body's box, kept out of the collision rebuild) and a
// body.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cars/crush_data.h"
#include "cars/crush_set_up.h"
#include "cars/crush_settings.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_model.h"
#include "game/records/car.h"
#include "physics/zolt/zolt_types.h"
#include "services/vector_helpers.h"
#include "support/engine_fixture.h"

// Builds a complete car record from fixture members and a few allocated engine objects, so that
// tests can push, open, detach and repair parts without loading a car. SetUp makes the actor tree
// and fills both models, then Bind links each model to its crush data and vertex table, and
// MakeShape copies the body's corners into the crush shape. The records point at one another and
// into the fixture's arrays and vectors, so these must keep their addresses while a test runs.
// TearDown frees the actors and models and restores the global crush settings.
class CrushCarTest : public EngineTest {
 protected:
  // Door vertices: a 3 x 3 grid in x = 1, y -0.4..0.4 (columns), z -0.5..0.5 (rows).
  static constexpr int kDoor_hinge_a = 0;  // (1, -0.4, -0.5)
  static constexpr int kDoor_hinge_b = 2;  // (1, 0.4, -0.5)
  static constexpr int kDoor_edge = 6;     // (1, -0.4, 0.5)
  static constexpr int kDoor_vertices = 9;
  static constexpr int kBody_vertices = 10;

  void SetUp() override {
    EngineTest::SetUp();
    // The settings are global, so they are copied before the first change and put back in
    // TearDown; otherwise later tests would run with these values.
    saved_settings_ = gCrush_settings;
    gCrush_settings.flap_kick_chance = 40;
    gCrush_settings.flap_swing_gain = 0.6f;
    gCrush_settings.flap_swing_bias = 0;
    gCrush_settings.twist_threshold = 0.15f;
    gCrush_settings.max_impact_amount = 10;

    root_ = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    Identity(root_);
    body_actor_ = QvActorAdd(root_, QvActorAllocate(QV_ACTOR_MODEL, nullptr));
    Identity(body_actor_);
    door_actor_ = QvActorAdd(body_actor_, QvActorAllocate(QV_ACTOR_MODEL, nullptr));
    Identity(door_actor_);

    body_model_ = QvModelAllocate("BODY", kBody_vertices, 0);
    // The low three bits of v choose the side on x, y and z: v = 5 (binary 101) gives (1, -0.5,
    // 2). MakeShape relies on this numbering for its edges.
    for (int v = 0; v < 8; ++v)
      body_model_->vertices[v].p = {{v & 1 ? 1.0f : -1.0f, v & 2 ? 0.5f : -0.5f, v & 4 ? 2.0f : -2.0f}};
    body_model_->vertices[8].p = {{1, -0.4f, -0.5f}};  // where the door's hinge sits
    body_model_->vertices[9].p = {{1, -0.4f, 0.5f}};   // beside the door's free edge
    body_model_->bounds = {{{-1, -0.5f, -2}}, {{1, 0.5f, 2}}};
    door_model_ = QvModelAllocate("DOOR", kDoor_vertices, 0);
    // The index is row * 3 + column: vertex 5 is row 1, column 2, at (1, 0.4, 0).
    for (int v = 0; v < kDoor_vertices; ++v)
      door_model_->vertices[v].p = {{1, -0.4f + 0.4f * (v % 3), -0.5f + 0.5f * (v / 3)}};
    door_model_->bounds = {{{1, -0.4f, -0.5f}}, {{1, 0.4f, 0.5f}}};

    body_part_.softness = 1;
    body_part_.part_id = 1;
    door_part_.softness = 1;
    door_part_.part_id = 2;
    // The loose part tests set a detach factor of 2, which puts the door's knock limit at 20 * 2 =
    // 40.
    door_part_.mass = 20;
    door_part_.flap = &flap_;
    flap_.hinge_vertex_1 = kDoor_hinge_a;
    flap_.hinge_vertex_2 = kDoor_hinge_b;
    flap_.edge_vertex = kDoor_edge;
    flap_.body_vertex = 8;
    flap_.body_edge_vertex = 9;
    flap_.free = 1;
    // A full turn is 65536, so 16380 is just under a quarter turn, about 89.98 degrees.
    flap_.max_angle = flap_.angle_range = 16380;
    flap_.push_limit = 0.64f;
    flap_.door = 1;
    // Bind packs the positions the vertices have at that moment, so both models must be filled
    // first. MarkFlapVertices works on the table that Bind sets up and has to follow it.
    Bind(body_actor_, body_model_, &body_part_, &body_table_, &body_lod_, body_vertices_);
    Bind(door_actor_, door_model_, &door_part_, &door_table_, &door_lod_, door_vertices_);
    MarkFlapVertices(door_model_, &door_part_, &door_table_);

    MakeShape();
    crush_.shape_count = 1;
    crush_.shapes = &crush_shape_;
    crush_.twist_low = -1;
    crush_.twist_high = 1;
    // One entry for every vertex of both models: 10 + 9 = 19.
    crush_.saved_vertex_capacity = kBody_vertices + kDoor_vertices;
    saved_.resize(size_t(crush_.saved_vertex_capacity));
    crush_.saved_vertices = saved_.data();

    body_.actor = root_;
    body_.mass = 1000;
    body_.local_bounds = body_model_->bounds;
    body_.centre_of_mass = {{0, -0.1f, 0.2f}};
    car_.car_master_actor = root_;
    car_.car_model_actor = body_actor_;
    car_.collision_object = &body_;
    car_.crush_data = &crush_;
    car_.driver = kDriver_local_player;
    car_.lod_count = 1;
    // Written in the units of the body model and scaled by 6.9 when stored, so x = 0.9 becomes
    // 6.21.
    const float wheels[4][3] = {{-0.9f, -0.5f, 1.5f}, {0.9f, -0.5f, 1.5f}, {-0.9f, -0.5f, -1.5f}, {0.9f, -0.5f, -1.5f}};
    for (int w = 0; w < 4; ++w)
      for (int k = 0; k < 3; ++k) car_.wheel_pos[w].v[k] = wheels[w][k] * 6.9f;
    car_.front_susp_give = car_.rear_susp_give = 0.02f;
    car_.damping_ratio = 0.5f;
    car_.pristine = 1;
  }

  void TearDown() override {
    // Only the root is freed by name, as the body and door hang below it. A test that moves the
    // door elsewhere must link it back before this runs.
    QvActorFree(root_);
    QvModelFree(body_model_);
    QvModelFree(door_model_);
    gCrush_settings = saved_settings_;
    EngineTest::TearDown();
  }

  static void Identity(qv_actor* actor) {
    actor->t.type = QV_TRANSFORM_MATRIX34;
    QvMatrix34Identity(&actor->t.t.mat);
  }

  static void Bind(qv_actor* actor, qv_model* model, tCrush_data* part, tCrush_model* table, tLod_table* lod,
                   std::vector<tCrush_vertex>& vertices) {
    actor->model = model;
    actor->user = lod;
    lod->models[0] = model;
    lod->crush_data = part;
    model->user = table;
    vertices.assign(model->nvertices, tCrush_vertex{});
    for (int v = 0; v < model->nvertices; ++v) {
      // Positions are packed for the range -10 to 10, so test models have to stay inside it.
      PackVectorTo16Bit(&vertices[size_t(v)].initial, &model->vertices[v].p, -10, 10);
      // A zeroed entry would name smashable 0, so the "none" value has to be set explicitly.
      vertices[size_t(v)].smashable = kCrush_vertex_no_smashable;
    }
    *table = {0, vertices.data(), model->nvertices, 0};
  }

  // The body's box as a crush shape with room for 8 more points; excluded
  // from the collision rebuild (the tests have no physics world).
  void MakeShape() {
    for (int i = 0; i < 8; ++i) {
      hull_points_[i] = body_model_->vertices[i].p;
      samples_[i].initial = samples_[i].current = samples_[i].target = hull_points_[i];
    }
    int e = 0;
    // Joins each corner to those with one more bit set, so every edge is listed once: corner 5
    // yields only 5-7, and the total is 8 * 3 / 2 = 12.
    for (int a = 0; a < 8; ++a)
      for (int bit = 1; bit < 8; bit <<= 1)
        if (!(a & bit)) {
          hull_edges_[e][0] = uint8_t(a);
          hull_edges_[e++][1] = uint8_t(a | bit);
        }
    hull_.kind = kZolt_shape_polyhedron;
    hull_.hull.point_count = 8;
    hull_.hull.edge_count = 12;
    hull_.hull.points = hull_points_;
    hull_.hull.edges = hull_edges_;
    // Must match the length of hull_points_ and samples_, since points may be added up to this
    // count.
    hull_.hull.capacity = 16;
    crush_shape_.shape = &hull_;
    crush_shape_.excluded = 1;
    crush_shape_.point_count = 8;
    crush_shape_.capacity = 16;
    crush_shape_.samples = samples_;
  }

  // The door's vertex v in the body's model (through the door's matrix).
  qv_vector3 DoorPointInBody(int v) const {
    qv_vector3 out;
    QvMatrix34ApplyPoint(&out, &door_model_->vertices[v].p, &door_actor_->t.t.mat);
    return out;
  }

  static float Distance(const qv_vector3& a, const qv_vector3& b) {
    qv_vector3 d;
    QvVector3Sub(&d, &a, &b);
    return QvVector3Length(&d);
  }

  // Returns copies, so a test can keep the positions from before a push and compare them
  // afterwards.
  std::vector<qv_vector3> Vertices(const qv_model* model) const {
    std::vector<qv_vector3> out;
    for (int v = 0; v < model->nvertices; ++v) out.push_back(model->vertices[v].p);
    return out;
  }

  tCrush_settings saved_settings_{};
  qv_actor* root_ = nullptr;
  qv_actor* body_actor_ = nullptr;
  qv_actor* door_actor_ = nullptr;
  qv_model* body_model_ = nullptr;
  qv_model* door_model_ = nullptr;
  tCrush_data body_part_{};
  tCrush_data door_part_{};
  tFlap_data flap_{};
  tCrush_model body_table_{};
  tCrush_model door_table_{};
  tLod_table body_lod_{};
  tLod_table door_lod_{};
  // The crush tables hold raw pointers into these vectors; resizing one after Bind would leave its
  // table dangling.
  std::vector<tCrush_vertex> body_vertices_;
  std::vector<tCrush_vertex> door_vertices_;
  std::vector<tPacked_vector3> saved_;
  tCollision_shape hull_{};
  qv_vector3 hull_points_[16] = {};
  uint8_t hull_edges_[24][2] = {};
  tCrush_sample samples_[16] = {};
  tCrush_shape crush_shape_{};
  tCar_crush crush_{};
  tCollision_object body_{};
  tCar_spec car_{};
};
