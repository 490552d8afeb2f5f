// Packed body trees: the quantiser, a car with a hinged part, a child part
// the receiver lacks, hostile trees refused whole, and the two-row matrix.
#include "game/net/net_body_packing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/math/qv_math.h"
#include "engine/scene/qv_actor.h"
#include "physics/physics_glue.h"
#include "physics/zolt/zolt.h"
#include "physics/zolt/zolt_types.h"

namespace {

qv_matrix34 Turned(float angle, float x, float y, float z) {
  const float c = std::cos(angle), s = std::sin(angle);
  return {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}, {x, y, z}}};
}

// A car body with hinged and ball-jointed child parts of the given part numbers.
struct tTree {
  tCollision_object body{};
  tCollision_object parts[2]{};
  tPhysics_joint joints[2]{};

  explicit tTree(std::vector<uint8_t> part_ids, std::vector<int> kinds) {
    body.matrix = Turned(0.3f, 1, 2, 3);
    body.velocity = {{4, 5, 6}};
    body.angular_velocity = {{0.5f, -1, 2}};
    tCollision_object** link = &body.child;
    for (size_t i = 0; i < part_ids.size(); ++i) {
      joints[i].kind = kinds[i];
      joints[i].hinge_axis = {{1, 0, 0}};
      joints[i].anchor = {{0.1f, 0, 0}};
      joints[i].parent_anchor = {{0.5f, 0.2f, 0}};
      parts[i].joint = &joints[i];
      parts[i].part_id = part_ids[i];
      parts[i].parent = &body;
      parts[i].matrix = Turned(0.1f * float(i + 1), 0, 0, 0);
      *link = &parts[i];
      link = &parts[i].next;
    }
  }
};

TEST(NetBodyPacking, QuantiserSpreadsItsRangeOver0To65534) {
  const struct {
    float value, lo, hi;
    uint16_t packed;
  } cases[] = {
      {1, -1, 1, 65534},
      {-1, -1, 1, 0},
      {0, -1, 1, 32767},
      {50, -kNet_angular_speed_limit, kNet_angular_speed_limit, 65534},
      {kNet_angular_speed_limit, -kNet_angular_speed_limit, kNet_angular_speed_limit, 65534},
      {-2, -1, 1, 0},
      {std::numeric_limits<float>::quiet_NaN(), -1, 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(QuantiseTo16Bit(c.value, c.lo, c.hi), c.packed) << c.value;
  EXPECT_NEAR(DequantiseFrom16Bit(32767, -1, 1), 0.0f, 1e-6f);
}

TEST(NetBodyPacking, CarWithOneHingedPartPacksTo52BytesAndBack) {
  tTree car({3}, {kZolt_joint_hinge});
  uint8_t out[104] = {};
  ASSERT_EQ(GetBodyTreePhysicsSize(&car.body), 52);
  ASSERT_EQ(PackBodyTreePhysics(&car.body, out), 52);
  EXPECT_EQ(out[0], kNet_record_has_children);  // unjointed body, children follow
  EXPECT_EQ(out[40], kZolt_joint_hinge);        // the only child: no sibling bit
  EXPECT_EQ(out[41], 3);
  EXPECT_EQ(GetPackedTreeSize(out), 52);
  EXPECT_EQ(PackBodyTreePhysics(&car.body, std::span<uint8_t>(out, 51)), -1);

  tTree copy({3}, {kZolt_joint_hinge});
  copy.body.matrix = {};
  copy.body.velocity = {};
  ASSERT_EQ(UnpackBodyTreePhysics(out, &copy.body, kNet_unpack_into_body), 52);
  for (int r = 0; r < 4; ++r)
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(copy.body.matrix.m[r][a], car.body.matrix.m[r][a], 1e-3f);
  EXPECT_FLOAT_EQ(copy.body.velocity.v[2], 6.0f);
  EXPECT_NEAR(copy.body.angular_velocity.v[1], -1.0f, 1e-3f);
  // The hinged part hangs where its joint holds it: its anchor on the body's.
  qv_vector3 anchor, parent_anchor;
  QvMatrix34ApplyPoint(&anchor, &copy.joints[0].anchor, &copy.parts[0].matrix);
  QvMatrix34ApplyPoint(&parent_anchor, &copy.joints[0].parent_anchor, &copy.body.matrix);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(anchor.v[a], parent_anchor.v[a], 1e-4f);
}

TEST(NetBodyPacking, ChildPartTheReceiverLacksIsSkippedAndTheNextSiblingRead) {
  tTree sender({7, 2}, {kZolt_joint_hinge, kZolt_joint_ball_and_socket});
  sender.parts[1].matrix = Turned(1.0f, 0, 0, 0);
  uint8_t out[104] = {};
  ASSERT_EQ(PackBodyTreePhysics(&sender.body, out), 40 + 12 + 16);
  EXPECT_EQ(out[40] & kNet_record_has_sibling, kNet_record_has_sibling);

  tTree receiver({1, 2}, {kZolt_joint_hinge, kZolt_joint_ball_and_socket});
  const qv_matrix34 untouched = receiver.parts[0].matrix;
  ASSERT_EQ(UnpackBodyTreePhysics(out, &receiver.body, kNet_unpack_into_body), 68);
  EXPECT_EQ(memcmp(&receiver.parts[0].matrix, &untouched, sizeof untouched), 0);
  EXPECT_NEAR(receiver.parts[1].matrix.m[0][0], std::cos(1.0f), 1e-3f);
}

TEST(NetBodyPacking, HostileTreesAreRefusedWholeAndChangeNothing) {
  tTree car({3}, {kZolt_joint_hinge});
  uint8_t good[52] = {};
  ASSERT_EQ(PackBodyTreePhysics(&car.body, good), 52);
  auto with = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> bytes(good, good + 52);
    bytes[at] = value;
    return bytes;
  };
  std::vector<uint8_t> nan_position(good, good + 52);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  memcpy(&nan_position[28], &nan, 4);
  const std::vector<std::vector<uint8_t>> hostile = {
      with(40, 5),                                            // a joint kind above 3
      with(40, kZolt_joint_hinge | kNet_record_has_sibling),  // a sibling that never comes
      std::vector<uint8_t>(good, good + 45),                  // cut short
      std::vector<uint8_t>(good, good + 40),                  // children announced, none there
      nan_position,
  };
  for (const auto& bytes : hostile) {
    EXPECT_EQ(GetPackedTreeSize(bytes), -1);
    tTree target({3}, {kZolt_joint_hinge});
    const tCollision_object before = target.body;
    EXPECT_EQ(UnpackBodyTreePhysics(bytes, &target.body, kNet_unpack_into_body), -1);
    EXPECT_EQ(memcmp(&target.body.matrix, &before.matrix, sizeof before.matrix), 0);
  }
  tTree other_part({3}, {kZolt_joint_hinge});
  other_part.body.part_id = 9;
  EXPECT_EQ(UnpackBodyTreePhysics(good, &other_part.body, kNet_unpack_into_body), -1);
}

// Our own bodies are what we pack: a car's opened flap (a quick hinge) goes as
// the hinge it is; a joint kind no record carries is the physics error 9, as
// fatal when packed or measured. A peer's record of such a kind is only
// dropped (above).
TEST(NetBodyPacking, QuickHingeGoesAsAHinge) {
  tTree flap({3}, {kZolt_joint_quick_hinge});
  uint8_t out[104] = {};
  ASSERT_EQ(PackBodyTreePhysics(&flap.body, out), 52);
  EXPECT_EQ(out[40], kZolt_joint_hinge);
}

TEST(NetBodyPackingDeathTest, OurOwnJointOfNoRecordKindIsPhysicsError9) {
  const auto fatal = [](auto step) {
    ZoltSetErrorCallback(PhysicsErrorHandler);
    step();
  };
  tTree car({3}, {7});
  uint8_t out[104] = {};
  EXPECT_EXIT(fatal([&] { PackBodyTreePhysics(&car.body, out); }), testing::ExitedWithCode(15),
              "netphys got messed up");
  EXPECT_EXIT(fatal([&] { GetBodyTreePhysicsSize(&car.body); }), testing::ExitedWithCode(15), "netphys got messed up");
}

TEST(NetBodyPacking, BodyMatrixAndTwoRowMatrixRebuildThePose) {
  tTree car({}, {});
  uint8_t out[40];
  ASSERT_EQ(PackCarPhysics(&car.body, out), 40);
  qv_matrix34 m{};
  ASSERT_EQ(UnpackBodyMatrix(out, &m), 40);
  float packed[9];
  PackMatrixTwoRows(packed, &car.body.matrix);
  qv_matrix34 rows{};
  UnpackMatrixTwoRows(&rows, packed);
  for (int r = 0; r < 4; ++r)
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(m.m[r][a], car.body.matrix.m[r][a], 1e-3f);
      EXPECT_NEAR(rows.m[r][a], car.body.matrix.m[r][a], 1e-6f);
    }
}

// A state taken a sub-step early goes into the actors: the body ends the
// sub-step there, awake or asleep by the network, whatever pose it had.
TEST(NetBodyPacking, AStateInTheActorIsWhereTheBodyEndsItsSubStep) {
  tTree sender({}, {});
  sender.body.velocity = {};
  sender.body.angular_velocity = {};
  uint8_t out[40];
  ASSERT_EQ(PackCarPhysics(&sender.body, out), 40);
  for (const uint8_t asleep : {uint8_t{0}, uint8_t{2}}) {
    SCOPED_TRACE(int(asleep));
    ZoltResetWorld();
    qv_actor actor{};
    actor.t.type = QV_TRANSFORM_MATRIX34;
    QvMatrix34Identity(&actor.t.t.mat);
    tCollision_object body{};
    body.actor = &actor;
    body.mass = 1;
    body.inertia = {{1, 1, 1}};
    body.surface_distance = kZolt_no_surface;
    QvMatrix34Identity(&body.matrix);
    ASSERT_EQ(ZoltAddBodyMoving(&body, nullptr, nullptr, nullptr), 0);
    body.asleep = asleep;
    ASSERT_EQ(UnpackBodyTreePhysics(out, &body, kNet_unpack_into_actor), 40);
    tPhysics_callbacks none{};
    ZoltStepWorld(&none, 0, 40);
    for (int r = 0; r < 4; ++r)
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(body.matrix.m[r][a], sender.body.matrix.m[r][a], 1e-3f) << r << a;
    ZoltResetWorld();
  }
}

}  // namespace
