// Instances of the bone library: bone rotations from angle bytes, poses
// pinned to the parents' anchors, starting, queueing and stepping moves
// (live and in the replay, forwards and backwards), blends, turning the
// figure and its actor sets. The fixture's personality P1 stands on the form
// TWO: move 0 STILL (one frame), move 1 STEP (three frames of 0.5 along z,
// stride scale 2, 40 ms a frame, holding its ends, placed on the ground
// 0.25 up).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "ai/quilm/quilm.h"
#include "ai/quilm/quilm_local.h"
#include "engine/scene/qv_actor.h"
#include "support/quilm_fixture.h"

namespace {

using quilm_fixture::QuilmData;

constexpr int kStill = 0, kStep = 1;

struct Replay {
  static inline bool shown = false, backwards = false;
  static int Shown() { return shown; }
  static int Backwards() { return backwards; }
};

class QuilmInstance : public QuilmData {
 protected:
  void SetUp() override {
    QuilmData::SetUp();
    WriteAll();
    Replay::shown = Replay::backwards = false;
    tQuilm_game_hooks hooks{};
    hooks.replay_shown = Replay::Shown;
    hooks.replay_backwards = Replay::Backwards;
    QuilmSetGameHooks(&hooks);
    qv_matrix34 at;
    QvMatrix34Identity(&at);
    inst_ = QuilmNewInstance("P1", &at);
    ASSERT_EQ(QuilmTakeActorSet(inst_, 0), 0);
  }
  void TearDown() override {
    QuilmReleaseActorSet(inst_);
    QuilmFreeInstance(inst_);
    QuilmData::TearDown();
  }
  qv_vector3 Root() {
    const qv_matrix34& m = *QuilmGetInstanceMatrix(inst_);
    return {{m.m[3][0], m.m[3][1], m.m[3][2]}};
  }
  tQuilm_char_instance* inst_ = nullptr;
};

void ExpectNear(const qv_matrix34& a, const qv_matrix34& b, float tolerance = 1e-5f) {
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a.m[r][k], b.m[r][k], tolerance) << r << "," << k;
}

qv_vector3 Point(const qv_vector3& p, const qv_matrix34& m) {
  qv_vector3 out;
  QvMatrix34ApplyPoint(&out, &p, &m);
  return out;
}

// The cross product, or, for (nearly) parallel vectors, a crossed with a
// coordinate axis: a's smallest component's (ties X, then Y) for the
// perpendicular, X or Z by |a.x| <= |a.z| for turning.
TEST(QuilmAxes, ParallelVectorsTakeACoordinateAxis) {
  struct Case {
    bool turn;
    qv_vector3 a, b, out;
  } cases[] = {
      {false, {{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}},  {false, {{1, 0, 0}}, {{2, 0, 0}}, {{0, 0, 1}}},
      {false, {{0, 0, 1}}, {{0, 0, 1}}, {{0, 1, 0}}},  {false, {{0, 3, 0}}, {{0, 1, 0}}, {{0, 0, -3}}},
      {true, {{0, 1, 0}}, {{0, -1, 0}}, {{0, 0, -1}}}, {true, {{1, 0, 0}}, {{-1, 0, 0}}, {{0, -1, 0}}},
  };
  for (const Case& c : cases) {
    qv_vector3 out;
    (c.turn ? QuilmTurnAxis : QuilmPerpendicularAxis)(&out, &c.a, &c.b);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(out.v[k], c.out.v[k]) << &c - cases << "," << k;
  }
}

TEST_F(QuilmData, BoneRotationsAreEulerOrderZeroOfTheBytes) {
  const uint8_t cases[][3] = {{0, 0, 0}, {64, 0, 0}, {0, 64, 0}, {0, 0, 64}, {10, 200, 33}, {255, 128, 1}};
  for (const auto& c : cases) {
    qv_matrix34 r, e;
    QuilmBoneRotation(&r, c);
    const qv_euler euler{static_cast<qv_angle>(c[0] << 8), static_cast<qv_angle>(c[1] << 8),
                         static_cast<qv_angle>(c[2] << 8), QV_EULER_XYZ_S};
    QvEulerToMatrix34(&e, &euler);
    SCOPED_TRACE(testing::Message() << int(c[0]) << " " << int(c[1]) << " " << int(c[2]));
    ExpectNear(r, e, 1e-4f);
  }
  // A quarter turn about y: rows (0, 0, -1), (0, 1, 0), (1, 0, 0).
  qv_matrix34 r;
  const uint8_t quarter[3] = {0, 64, 0};
  QuilmBoneRotation(&r, quarter);
  ExpectNear(r, {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}}});
}

TEST_F(QuilmInstance, ChildBonesTakeTheirFrameRotationPinnedToTheParentsAnchor) {
  ASSERT_EQ(QuilmStartMove(inst_, kStep, -1, 0, 0, 1000), 0);
  EXPECT_NEAR(Root().v[1], 0.25f, 1e-6f);  // on the ground plus the clearance
  QuilmAdvance(inst_, 1000);
  EXPECT_EQ(QuilmAdvance(inst_, 1040), 1);
  ASSERT_EQ(inst_->current_frame, 1);
  const qv_matrix34& root = *QuilmGetBoneMatrix(inst_, 0);
  const qv_matrix34& leg = *QuilmGetBoneMatrix(inst_, 2);
  // The leg turned 45 degrees about x (byte 32), absolutely, not after its parent.
  qv_matrix34 want;
  const uint8_t bytes[3] = {32, 0, 0};
  QuilmBoneRotation(&want, bytes);
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(leg.m[r][k], want.m[r][k], 1e-5f);
  // Its anchor (0, 0.25, 0) meets the root's anchor for it (0.2, -0.5, 0).
  const qv_vector3 a = Point({{0, 0.25f, 0}}, leg), b = Point({{0.2f, -0.5f, 0}}, root);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a.v[k], b.v[k], 1e-5f);
  // The massless tail hangs on the root's origin.
  const qv_vector3 tail = Point({{0, 0, 0}}, *QuilmGetBoneMatrix(inst_, 3));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(tail.v[k], root.m[3][k], 1e-5f);
}

TEST_F(QuilmInstance, AdvanceStepsWholeFramesCarriesTheFractionAndWraps) {
  ASSERT_EQ(QuilmStartMove(inst_, kStep, -1, 0, 0, 1000), 0);
  QuilmAdvance(inst_, 1000);  // the first call only poses
  const float z0 = Root().v[2];
  struct Step {
    uint32_t now;
    int steps, frame;
    float z;  // each frame moves 0.5 x stride 2 along z
  } steps[] = {
      {1060, 1, 1, 1},
      {1080, 1, 2, 2},              // 1.5 frames, then 0.5 + 0.5
      {1120, 1, 0, 3},              // past the last frame live: back to frame 0
      {1120 + 40 * 25, 10, 1, 13},  // a jump of 25 frames steps 10
  };
  for (const Step& s : steps) {
    EXPECT_EQ(QuilmAdvance(inst_, s.now), s.steps) << s.now;
    EXPECT_EQ(inst_->current_frame, s.frame) << s.now;
    EXPECT_NEAR(Root().v[2] - z0, s.z, 1e-4f) << s.now;
  }
  EXPECT_NEAR(inst_->velocity.v[2], 25, 1e-2f);  // 1 unit a 40 ms frame
}

TEST_F(QuilmInstance, TheEndOfAMoveNotifiesOnceThenStartsTheQueuedMove) {
  static int calls;
  static int answer;
  calls = 0, answer = 0;
  tQuilm_client_callbacks c{};
  c.next_move = [](tQuilm_char_instance* inst) {
    ++calls;
    EXPECT_FALSE(inst->play_bits & kQuilm_play_notify_at_end);  // cleared before the call
    return answer;
  };
  quilm::gLibrary.callbacks = c;
  ASSERT_EQ(QuilmStartMove(inst_, kStep, -1, 0, 1, 1000), 0);
  EXPECT_EQ(QuilmStartMove(inst_, kStill, 50, -1, 0, 1000), 1);  // queued
  EXPECT_EQ(inst_->queued_move, 0);
  QuilmAdvance(inst_, 1000);
  EXPECT_EQ(QuilmAdvance(inst_, 1000 + 40 * 5), 3);  // stops where the queued move starts
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(inst_->current_move, kStill);
  EXPECT_EQ(inst_->frame_period, 50);
  EXPECT_EQ(inst_->queued_move, -1);
  // A client that starts a move itself keeps the queued one from starting.
  answer = 1;
  ASSERT_EQ(QuilmStartMove(inst_, kStep, -1, 0, 1, 2000), 0);
  QuilmStartMove(inst_, kStill, -1, -1, 0, 2000);
  QuilmAdvance(inst_, 2000);
  QuilmAdvance(inst_, 2000 + 40 * 5);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(inst_->current_move, kStep);
}

TEST_F(QuilmInstance, TheReplayHoldsAMoveAtItsEndAndRunsDisplacementsBackwards) {
  ASSERT_EQ(QuilmStartMove(inst_, kStep, -1, 0, 1, 1000), 0);
  QuilmAdvance(inst_, 1000);
  Replay::shown = true;
  EXPECT_EQ(QuilmAdvance(inst_, 1000 + 40 * 5), 2);  // holds the last frame (the move holds its ends)
  EXPECT_EQ(inst_->current_frame, 2);
  EXPECT_EQ(inst_->current_move, kStep);
  const float z = Root().v[2];
  Replay::backwards = true;
  EXPECT_EQ(QuilmAdvance(inst_, 1000 + 40 * 3), -2);
  EXPECT_EQ(inst_->current_frame, 0);
  EXPECT_NEAR(Root().v[2], z - 2, 1e-4f);  // each frame's displacement taken off
}

TEST_F(QuilmInstance, StartMoveAnswersAndSpeeds) {
  EXPECT_EQ(QuilmStartMove(inst_, -1, 30, 0, 0, 1000), 1);  // no current move
  EXPECT_EQ(QuilmStartMove(inst_, 99, -1, 0, 0, 1000), 2);
  EXPECT_EQ(QuilmStartMove(inst_, kStep, -2, 0, 0, 1000), 0);
  EXPECT_EQ(inst_->frame_period, 80);  // twice its own
  QuilmAdvance(inst_, 1000);
  QuilmAdvance(inst_, 1080);
  EXPECT_EQ(inst_->current_frame, 1);
  EXPECT_EQ(QuilmStartMove(inst_, kStep, -1, 0, 0, 1100), 1);  // already playing: only the speed
  EXPECT_EQ(inst_->frame_period, 40);
  EXPECT_EQ(inst_->current_frame, 1);
  EXPECT_EQ(QuilmStartMove(inst_, -1, 25, 0, 0, 1100), 1);
  EXPECT_EQ(inst_->frame_period, 25);
  EXPECT_EQ(QuilmStartMove(inst_, kStep | kQuilm_force_restart, -1, 0, 0, 1100), 0);
  EXPECT_EQ(inst_->current_frame, 0);
  EXPECT_EQ(QuilmGetCurrentMoveId(inst_), kStep + 1);
}

TEST_F(QuilmInstance, BlendsRunThroughTheShortWayAndEndWhenNothingDiffers) {
  tQuilm_form* form = inst_->personality->form;
  form->moves[kStill].move->frames[0].angles[3 * 2] = 250;
  form->moves[kStep].move->frames[0].angles[3 * 2] = 4;
  // Started 1 ms into the game: the first step, with no step since the
  // restart, counts from 0.
  ASSERT_EQ(QuilmStartMove(inst_, kStill, -1, 0, 0, 1), 0);
  ASSERT_EQ(QuilmStartMove(inst_, kStep, -1, 64, 0, 1), 0);
  ASSERT_TRUE(inst_->blend);
  EXPECT_EQ(inst_->blend->bones[2].start[0], 250);
  EXPECT_EQ(inst_->blend->bones[2].delta[0], 10);  // through 0, not back 246
  // The other deltas: the arm's byte 64 goes to 0 (-64); a rate of 1 / (74 / 12) per ms.
  EXPECT_NEAR(inst_->blend->rate, 12.0f / 74.0f, 1e-6f);
  QuilmAdvance(inst_, 1);  // t = 12 / 74
  QuilmAdvance(inst_, 3);  // t = 36 / 74
  const float t = 3 * 12.0f / 74.0f;
  qv_matrix34 want;
  const uint8_t bytes[3] = {static_cast<uint8_t>(250 + static_cast<int>(10 * t)), 0, 0};
  QuilmBoneRotation(&want, bytes);
  const qv_matrix34& leg = *QuilmGetBoneMatrix(inst_, 2);
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(leg.m[r][k], want.m[r][k], 1e-5f);
  // The root travelled during the step and the leg stays on its anchor.
  EXPECT_GT(Root().v[2], 1e-3f);
  const qv_vector3 on_leg = Point({{0, 0.25f, 0}}, leg);
  const qv_vector3 on_root = Point({{0.2f, -0.5f, 0}}, *QuilmGetBoneMatrix(inst_, 0));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(on_leg.v[k], on_root.v[k], 1e-5f) << k;
  QuilmAdvance(inst_, 10);
  EXPECT_EQ(inst_->blend, nullptr);  // t passed 1
  for (const tQuilm_blend& b : quilm::gLibrary.blends) EXPECT_EQ(b.rate, 0);
  // The same frame again: no deltas, the blend ends at its first step.
  ASSERT_EQ(QuilmStartMove(inst_, kStill, -1, 0, 0, 1100), 0);
  ASSERT_EQ(QuilmStartMove(inst_, kStill | kQuilm_force_restart, -1, 64, 0, 1100), 0);
  EXPECT_EQ(inst_->blend, nullptr);
  // No free slot: the move starts at once.
  for (tQuilm_blend& b : quilm::gLibrary.blends) b.rate = 1;
  ASSERT_EQ(QuilmStartMove(inst_, kStep, -1, 64, 0, 1200), 0);
  EXPECT_EQ(inst_->blend, nullptr);
  EXPECT_EQ(inst_->current_move, kStep);
  for (tQuilm_blend& b : quilm::gLibrary.blends) b.rate = 0;
  // A blend started at 1300 takes its first step over the 1300 ms since the
  // restart's 0, and ends there.
  ASSERT_EQ(QuilmStartMove(inst_, kStill, -1, 64, 0, 1300), 0);
  ASSERT_TRUE(inst_->blend);
  QuilmAdvance(inst_, 1300);
  EXPECT_EQ(inst_->blend, nullptr);
}

TEST_F(QuilmInstance, TurningTheFigureTurnsItsTravel) {
  ASSERT_EQ(QuilmStartMove(inst_, kStep, -1, 0, 0, 1000), 0);
  const qv_vector3 east{{1, 0, 0}};
  QuilmSetInstanceDirection(inst_, &east, nullptr);
  QuilmAdvance(inst_, 1000);
  const qv_vector3 start = Root();
  QuilmAdvance(inst_, 1040);
  EXPECT_NEAR(Root().v[0] - start.v[0], 1, 1e-4f);  // the move's +z travel now goes east
  EXPECT_NEAR(Root().v[2] - start.v[2], 0, 1e-4f);
  // The root's forward (its +z row) faces east too.
  const qv_matrix34& root = *QuilmGetInstanceMatrix(inst_);
  EXPECT_NEAR(root.m[2][0], 1, 1e-4f);
  // Placed on the ground at a point: the clearance above it.
  const qv_vector3 spot{{5, 3, 5}};
  QuilmPlaceInstance(inst_, &spot, 0);
  EXPECT_NEAR(Root().v[1], 0.25f, 1e-6f);
  QuilmPlaceInstance(inst_, &spot, 1);
  EXPECT_NEAR(Root().v[1], 3.25f, 1e-6f);
  EXPECT_NEAR(Root().v[0], 5, 1e-6f);
  // On a slope the figure stands along the up given: tilted onto it first,
  // then turned about it, its own up (the root's y row) is that up.
  const qv_vector3 slope_up{{0.6f, 0.8f, 0}};
  QuilmSetInstanceDirection(inst_, &east, &slope_up);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(root.m[1][k], slope_up.v[k], 1e-4f) << k;
  // Turned again with no up given, it stands upright.
  QuilmSetInstanceDirection(inst_, &east, nullptr);
  EXPECT_NEAR(root.m[1][1], 1, 1e-4f);
  // On an up straight down it is turned over about z, not x: it still faces
  // east.
  const qv_vector3 down{{0, -1, 0}};
  QuilmSetInstanceDirection(inst_, &east, &down);
  EXPECT_NEAR(root.m[1][1], -1, 1e-4f);
  EXPECT_NEAR(root.m[2][0], 1, 1e-4f);
}

// The ground under a figure is the game's: a move placed on the ground
// stands it the clearance above that, and over no ground at all (the
// game's query answers -FLT_MAX) it keeps its height.
TEST_F(QuilmInstance, TheGroundIsTheGamesAndNoGroundKeepsTheHeight) {
  static qv_scalar ground;
  tQuilm_game_hooks hooks{};
  hooks.ground_height_under = [](const qv_vector3*) { return ground; };
  QuilmSetGameHooks(&hooks);
  ground = 1.5f;
  ASSERT_EQ(QuilmStartMove(inst_, kStep, -1, 0, 0, 1000), 0);
  EXPECT_NEAR(Root().v[1], 1.75f, 1e-6f);
  const qv_vector3 spot{{5, 3, 5}};
  QuilmPlaceInstance(inst_, &spot, 0);
  EXPECT_NEAR(Root().v[1], 1.75f, 1e-6f);
  ground = -FLT_MAX;
  QuilmPlaceInstance(inst_, &spot, 0);
  EXPECT_EQ(Root().v[1], 3);
  ASSERT_EQ(QuilmStartMove(inst_, kStill | kQuilm_force_restart, -1, 0, 0, 1100), 0);
  ASSERT_EQ(QuilmStartMove(inst_, kStep, -1, 0, 0, 1100), 0);
  EXPECT_EQ(Root().v[1], 3);
}

TEST_F(QuilmInstance, ActorSetsAreTakenOnceAndGiveTheirMatrixBack) {
  EXPECT_EQ(QuilmTakeActorSet(inst_, 1), 2);  // it holds set 0
  qv_matrix34 at;
  QvMatrix34Translate(&at, 1, 2, 3);
  tQuilm_char_instance* other = QuilmNewInstance("P1", &at);
  static std::vector<int> attached;
  attached.clear();
  tQuilm_game_hooks hooks{};
  hooks.attach_bone_actor = [](tQuilm_char_instance*, int bone, qv_actor*) { attached.push_back(bone); };
  QuilmSetGameHooks(&hooks);
  EXPECT_EQ(QuilmTakeFreeActorSet(other), 0);
  EXPECT_EQ(other->actor_set, 1);
  EXPECT_EQ(attached, (std::vector<int>{0, 1, 2, 3}));
  qv_actor* root = QuilmGetInstanceActor(other);
  EXPECT_EQ(root->t.t.mat.m[3][1], 2);
  EXPECT_EQ(root->model, inst_->personality->parts[0].models[0].model);
  EXPECT_EQ(QuilmSetBoneModelLevel(other, 2, 1, 1), 1);
  EXPECT_EQ(QuilmGetBoneModel(other, 2), inst_->personality->parts[2].models[1].copy);
  EXPECT_EQ(QuilmSetBoneModelLevel(other, 2, 4, 0), 0);
  EXPECT_EQ(QuilmSetBoneModelLevel(other, 2, -1, 0), 1);  // the same slot under the other selector
  EXPECT_EQ(QuilmGetBoneModel(other, 2), inst_->personality->parts[2].models[1].model);
  tQuilm_char_instance* third = QuilmNewInstance("P1", &at);
  EXPECT_EQ(QuilmTakeFreeActorSet(third), 1);  // both sets taken
  root->t.t.mat.m[3][0] = 7;
  EXPECT_EQ(QuilmReleaseActorSet(other), 0);
  EXPECT_EQ(other->root.m[3][0], 7);
  EXPECT_EQ(QuilmReleaseActorSet(other), 11);
  EXPECT_EQ(QuilmTakeFreeActorSet(third), 0);
  QuilmReleaseActorSet(third);
  QuilmFreeInstance(third);
  QuilmFreeInstance(other);
  EXPECT_EQ(QuilmFindBone(inst_, "LEG"), 2);
  EXPECT_EQ(QuilmFindBone(inst_, "WING"), -1);
}

// The replay gives a figure's set back and takes it again as it winds back
// and forth; the race after it finds the set still held, and a second figure
// takes the other one.
TEST_F(QuilmInstance, TheReplayLeavesTheSetsHeldAsTheRaceHadThem) {
  Replay::shown = true;
  EXPECT_EQ(QuilmReleaseActorSet(inst_), 0);
  EXPECT_EQ(QuilmTakeActorSet(inst_, 0), 0);
  Replay::shown = false;
  qv_matrix34 at;
  QvMatrix34Identity(&at);
  tQuilm_char_instance* other = QuilmNewInstance("P1", &at);
  EXPECT_EQ(QuilmTakeFreeActorSet(other), 0);
  EXPECT_EQ(other->actor_set, 1);
  QuilmReleaseActorSet(other);
  QuilmFreeInstance(other);
}

}  // namespace
