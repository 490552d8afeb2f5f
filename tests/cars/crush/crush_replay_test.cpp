// Replaying crush: a flap's swing matrix, vertex moves undone exactly, and
// the material switches counting only what changed.
#include "cars/crush/crush_replay.h"

#include <gtest/gtest.h>

#include <cstring>

#include "crush_test_car.h"
#include "engine/scene/qv_material.h"
#include "frontend/replay/replay_fixture.h"
#include "frontend/replay/replay_kinds.h"
#include "game/replay/replay_recording.h"

namespace {

using CrushReplay = CrushCarTest;

// The matrix is T(-A) R(angle about B - A) T(P): hinge vertex 1 lands on the
// body vertex, the hinge line stays put, and the edge turns about it.
TEST_F(CrushReplay, SwingCrushFlapTurnsTheFlapAboutItsHinge) {
  // The step is added to the angle the flap already holds, modulo 65536 to the turn: 65000 + 1000
  // - 65536 = 464. The matrix is then expected to follow from that total, not from the step of
  // 1000.
  flap_.angle = 65000;
  SwingCrushFlap(door_actor_, 1000);  // wraps to 464
  EXPECT_EQ(flap_.angle, 464);
  const qv_vector3 a = door_model_->vertices[kDoor_hinge_a].p;
  const qv_vector3 axis = {{0, 1, 0}};  // B - A along +y
  qv_matrix34 expected, turn;
  QvMatrix34Translate(&expected, -a.v[0], -a.v[1], -a.v[2]);
  QvMatrix34Rotate(&turn, 464, &axis);
  qv_matrix34 step;
  // Row vectors multiply from the left, so the first factor acts first: hinge to origin, turn,
  // then out to the body vertex. Swapping the factors would turn the door about the wrong line.
  QvMatrix34Mul(&step, &expected, &turn);
  const qv_vector3 p = body_model_->vertices[flap_.body_vertex].p;
  QvMatrix34Translate(&turn, p.v[0], p.v[1], p.v[2]);
  QvMatrix34Mul(&expected, &step, &turn);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(door_actor_->t.t.mat.m[r][c], expected.m[r][c], 1e-5f) << r << c;
  // 464 units are about 0.0445 radians. The edge starts at x = 1 and gains the sine of the angle,
  // so it should stand near 1.0445.
  const float radians = 464 * 6.2831853f / 65536;
  EXPECT_NEAR(DoorPointInBody(kDoor_edge).v[0], 1 + std::sin(radians), 1e-4f);
  // Swung back, it is closed again; an actor without a flap is left alone.
  SwingCrushFlap(door_actor_, -464);
  EXPECT_EQ(flap_.angle, 0);
  EXPECT_NEAR(DoorPointInBody(kDoor_edge).v[0], 1, 1e-5f);
  const qv_matrix34 body_before = body_actor_->t.t.mat;
  SwingCrushFlap(body_actor_, 100);
  EXPECT_EQ(std::memcmp(&body_actor_->t.t.mat, &body_before, sizeof body_before), 0);
}

TEST_F(CrushReplay, VertexMovesForwardsAndBackLeaveTheModelAsItWas) {
  // A copy taken before the moves, which the model is compared with at the end.
  const auto start = Vertices(door_model_);
  const qv_vector3 direction = {{0.5f, -1, 0}};
  // Each vertex moves by its amount times the direction, which is not normalised: the amount 2
  // lowers vertex 8 by 2 in y, and an amount of 0 must leave a vertex exactly as it was.
  float amounts[kDoor_vertices] = {0, 0.25f, 0, 0, -1, 0, 0, 0, 2};
  MoveModelVerticesAlong(door_model_, &direction, amounts);
  EXPECT_EQ(Vertices(door_model_)[0].v[0], start[0].v[0]);
  EXPECT_NEAR(Vertices(door_model_)[8].v[1], start[8].v[1] - 2, 1e-6f);
  qv_vector3 offsets[kDoor_vertices] = {};
  offsets[3] = {{0.1f, 0.2f, 0.3f}};
  AddModelVertexOffsets(door_model_, offsets);
  EXPECT_NEAR(Vertices(door_model_)[3].v[2], start[3].v[2] + 0.3f, 1e-6f);
  // Undone in the reverse order of application. The final comparison has a tolerance because
  // adding and then subtracting a float can round.
  SubtractModelVertexOffsets(door_model_, offsets);
  MoveModelVerticesBack(door_model_, &direction, amounts);
  const auto end = Vertices(door_model_);
  for (int v = 0; v < kDoor_vertices; ++v)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(end[v].v[k], start[v].v[k], 1e-6f) << v << k;
}

TEST_F(CrushReplay, MaterialSwitchesCountOnlyWhatChanged) {
  qv_model* model = QvModelAllocate("SIDES", 3, 2);
  qv_material* one = QvMaterialAllocate("ONE");
  qv_material* two = QvMaterialAllocate("TWO");
  two->flags |= QV_MATF_TWO_SIDED;
  model->faces[0].material = one;
  model->faces[1].material = two;
  // Only the first material lacks the flag, so one change is counted; a second call finds both set
  // and counts none.
  EXPECT_EQ(MakeModelTwoSided(model), 1);
  EXPECT_TRUE(one->flags & QV_MATF_TWO_SIDED);
  EXPECT_EQ(MakeModelTwoSided(model), 0);
  // Both materials are two-sided by now, including the one that was so from the start, so both are
  // switched back.
  EXPECT_EQ(MakeModelOneSided(model), 2);
  EXPECT_FALSE(two->flags & QV_MATF_TWO_SIDED);
  EXPECT_EQ(MakeModelOneSided(nullptr), 0);
  QvModelFree(model);
  QvMaterialFree(one);
  QvMaterialFree(two);
}

// What the game records, the replay's kind table plays forwards and, undone
// newest first, back to where it started.
TEST_F(CrushReplay, RecordedCrushPlaysForwardsAndBackThroughTheKindTable) {
  using namespace replay_test;
  // The buffer is filled with a non-zero pattern, so recording cannot pass by relying on cleared
  // memory.
  Memory().assign(1 << 18, 0xEE);
  SetPipeBufferSource(TestBuffer);
  gGame_clock.race_running = 1;
  InitReplayRecording(PipeChunkTypes());
  ASSERT_TRUE(IsReplayBufferAllocated());
  const auto start = Vertices(door_model_);
  qv_material* material = QvMaterialAllocate("FLAP");
  qv_model* sides = QvModelAllocate("SIDES", 3, 1);
  sides->faces[0].material = material;

  const qv_vector3 direction = {{1, 0, 0}};
  float amounts[kDoor_vertices] = {0, 0, 0, 0.5f};
  qv_vector3 offsets[kDoor_vertices] = {};
  offsets[7] = {{0, 0.25f, 0}};
  // Recording does not apply anything itself: the checks after playback find each change made
  // once, such as 0.5 and not 1 for vertex 3.
  PipeModelCrush(door_model_, direction, amounts);
  PipeModelVertexOffsets(door_model_, offsets);
  PipeCrushSampleChange(door_actor_, 2000);
  PipeMaterialToggle(sides, 1);

  std::vector<std::pair<int, const uint8_t*>> chunks;
  const tPipe_view v = GetPipeView();
  // The walk stops before the newest position and still finds all four groups, so that position
  // marks the end of the recording and not a group to read.
  for (const uint8_t* g = v.oldest; g && g != v.newest; g = NextPipeGroup(g))
    chunks.emplace_back(PipeGroupKind(g), PipeGroupChunks(g));
  ASSERT_EQ(chunks.size(), 4u);
  const auto kinds = PipeChunkTypes();
  for (const auto& [kind, chunk] : chunks) kinds[size_t(kind)].apply(chunk);
  EXPECT_NEAR(Vertices(door_model_)[3].v[0], start[3].v[0] + 0.5f, 1e-6f);
  EXPECT_NEAR(Vertices(door_model_)[7].v[1], start[7].v[1] + 0.25f, 1e-6f);
  EXPECT_EQ(flap_.angle, 2000);
  EXPECT_TRUE(material->flags & QV_MATF_TWO_SIDED);
  // The chunks point into the replay buffer, so they are undone before the recording is disposed
  // of.
  for (auto it = chunks.rbegin(); it != chunks.rend(); ++it) kinds[size_t(it->first)].undo(it->second, nullptr);
  const auto end = Vertices(door_model_);
  for (int i = 0; i < kDoor_vertices; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(end[i].v[k], start[i].v[k], 1e-6f) << i << k;
  EXPECT_EQ(flap_.angle, 0);
  EXPECT_FALSE(material->flags & QV_MATF_TWO_SIDED);

  // The recording, buffer source and race flag outlive this test, so they are put back for the
  // tests that follow.
  DisposeReplayRecording();
  SetPipeBufferSource(nullptr);
  ResetActionReplay();
  gGame_clock.race_running = 0;
  QvModelFree(sides);
  QvMaterialFree(material);
}

}  // namespace
