// The world and its bodies: the table and root list, queued changes, states,
// parameters, masks, kinetic measures and the sleep setters.
#include <memory>
#include <vector>

#include "physics/zolt/zolt_local.h"
#include "physics_fixture.h"

namespace {

using ::testing::ExitedWithCode;

class ZoltWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The world is one global shared by the tests, so each starts from an empty table. The game
    // services are cleared too, since one test installs a counter that must not run in the others.
    ZoltResetWorld();
    ZoltSetGameServices(nullptr);
  }
  void TearDown() override { ZoltResetWorld(); }
  // What the world does while a collision pass runs.
  static void PassRunning(bool on) { gZolt_world.collision_pass_running = on; }
  // Runs the world with no callbacks set. Tests that queue changes use it to get them applied,
  // after switching the simulated pass off.
  static void Step(uint32_t now) {
    tPhysics_callbacks none{};
    ZoltStepWorld(&none, now, 40);
  }
};

// Returns the roots in list order, which lets a test compare the order as well as the contents.
std::vector<tCollision_object*> Roots() {
  std::vector<tCollision_object*> r;
  for (tCollision_object* b = ZoltGetFirstBody(); b; b = ZoltGetNextBody(b)) r.push_back(b);
  return r;
}

TEST_F(ZoltWorldTest, TheTableHoldsAHundredBodiesOnce) {
  // The world links bodies by address, so each is allocated on its own. Stored by value, they
  // would move whenever the vector grew.
  std::vector<std::unique_ptr<BodyWithActor>> bodies;
  for (int i = 0; i < 101; ++i) bodies.push_back(std::make_unique<BodyWithActor>());
  for (int i = 0; i < 100; ++i) ASSERT_EQ(ZoltAddBody(bodies[i]->get()), kZolt_ok);
  EXPECT_EQ(ZoltGetFreeBodySlots(), 0);
  EXPECT_EQ(ZoltAddBody(bodies[100]->get()), kZolt_table_full);
  EXPECT_EQ(ZoltGetBodyState(bodies[100]->get()), kZolt_state_none);
  // The table is full at this point, yet the answer is that the body is already in the world:
  // membership is checked before room.
  EXPECT_EQ(ZoltAddBody(bodies[7]->get()), kZolt_already_in_world);
  EXPECT_EQ(ZoltRemoveBody(bodies[7]->get()), kZolt_ok);
  EXPECT_EQ(ZoltGetFreeBodySlots(), 1);
  EXPECT_EQ(ZoltRemoveBody(bodies[7]->get()), kZolt_not_in_world);
  EXPECT_EQ(ZoltAddBody(bodies[100]->get()), kZolt_ok);
  // The slot that body 7 gave up has gone to body 100, so body 7 cannot get back in.
  EXPECT_EQ(ZoltAddBody(bodies[7]->get()), kZolt_table_full);
}

TEST_F(ZoltWorldTest, ANewBodyGoesSecondInTheRootList) {
  BodyWithActor a, b, c;
  ZoltAddBody(a.get());
  ZoltAddBody(b.get());
  ZoltAddBody(c.get());
  // Each addition goes in right behind the head: a, then a b, then a c b. The first root stays in
  // front until it is removed itself, and then its successor takes over as head.
  EXPECT_EQ(Roots(), (std::vector<tCollision_object*>{a.get(), c.get(), b.get()}));
  EXPECT_EQ(a->membership, kZolt_member_table);
  EXPECT_TRUE(a->flags & kZolt_body_at_rest);
  EXPECT_EQ(ZoltGetBodyState(a.get()), kZolt_state_at_rest);
  ZoltRemoveBody(c.get());
  EXPECT_EQ(Roots(), (std::vector<tCollision_object*>{a.get(), b.get()}));
  ZoltRemoveBody(a.get());
  EXPECT_EQ(Roots(), (std::vector<tCollision_object*>{b.get()}));
  EXPECT_EQ(a->slot, nullptr);
  EXPECT_EQ(a->membership, kZolt_member_none);
}

// Suspended, the world answers nothing, but a body removed leaves it: its
// owner frees it next, and the race's end still walks the table.
TEST_F(ZoltWorldTest, ASuspendedWorldAnswersNothingButLetsBodiesGo) {
  BodyWithActor a, b, c;
  ZoltAddBody(a.get());
  ZoltAddBody(c.get());
  ZoltSuspendWorld();
  EXPECT_EQ(ZoltGetFirstBody(), nullptr);
  EXPECT_EQ(ZoltAddBody(b.get()), 0);
  EXPECT_EQ(ZoltGetBodyState(a.get()), 0);
  EXPECT_EQ(ZoltSetBodyParam(a.get(), kZolt_param_weight, 3.0), 0);
  EXPECT_EQ(ZoltGetBodyParam(a.get(), kZolt_param_weight), 0.0f);
  // The free count still answers while suspended: 100 less the two bodies added.
  EXPECT_EQ(ZoltGetFreeBodySlots(), 98);
  // The return value is 0 whether or not something was removed, so the effect has to be read from
  // the free count, which rises from 98 to 99, and from the body's own fields.
  EXPECT_EQ(ZoltRemoveBody(a.get()), 0);
  EXPECT_EQ(ZoltRemoveBody(b.get()), 0);  // never added: still 0 while suspended
  EXPECT_EQ(ZoltGetFreeBodySlots(), 99);
  EXPECT_EQ(a->slot, nullptr);
  EXPECT_EQ(a->membership, kZolt_member_none);
  // ZoltGetFirstBody returns null while the world is suspended, so the root list is read directly
  // to see that c has become its head.
  EXPECT_EQ(ZoltGetWorld()->roots, c.get());
  EXPECT_EQ(c->next, nullptr);
  ZoltResetWorld();
  EXPECT_EQ(ZoltGetFreeBodySlots(), 100);
  EXPECT_EQ(ZoltGetFirstBody(), nullptr);
  EXPECT_EQ(ZoltGetWorld()->clock, 0u);
  EXPECT_EQ(ZoltGetWorld()->remaining, 1);
}

TEST_F(ZoltWorldTest, ABodyAddedAndRemovedInOnePassNeverEntersTheTable) {
  BodyWithActor a;
  PassRunning(true);
  // During a pass the body goes into the queue and takes no slot, yet it already counts as in the
  // world: it has a state, and a second addition is refused. Removing it cancels the queued
  // addition, so the step finds nothing to apply.
  EXPECT_EQ(ZoltAddBody(a.get()), kZolt_ok);
  EXPECT_EQ(a->membership, kZolt_member_queued);
  EXPECT_EQ(ZoltGetBodyState(a.get()), kZolt_state_at_rest);
  EXPECT_EQ(ZoltAddBody(a.get()), kZolt_already_in_world);
  EXPECT_EQ(ZoltRemoveBody(a.get()), kZolt_ok);
  EXPECT_EQ(ZoltGetBodyState(a.get()), kZolt_state_none);
  PassRunning(false);
  Step(1000);
  EXPECT_EQ(ZoltGetFreeBodySlots(), 100);
  EXPECT_EQ(ZoltGetBodyState(a.get()), kZolt_state_none);
  EXPECT_EQ(ZoltGetFirstBody(), nullptr);
}

// Queued additions are applied before removals: the one that would not fit
// the table then is reported when it is queued. One cancelled in the same
// pass leaves its room.
TEST_F(ZoltWorldTest, AQueuedAdditionBeyondTheTablesRoomIsReported) {
  std::vector<std::unique_ptr<BodyWithActor>> bodies;
  for (int i = 0; i < 101; ++i) bodies.push_back(std::make_unique<BodyWithActor>());
  // With 98 bodies in, two slots remain. The queued removal frees none for this pass, and the
  // cancelled addition gives its place back, so bodies 99 and 100 use up the room.
  for (int i = 0; i < 98; ++i) ASSERT_EQ(ZoltAddBody(bodies[i]->get()), kZolt_ok);
  PassRunning(true);
  ASSERT_EQ(ZoltRemoveBody(bodies[0]->get()), kZolt_ok);  // applied after the additions
  ASSERT_EQ(ZoltAddBody(bodies[98]->get()), kZolt_ok);
  ASSERT_EQ(ZoltRemoveBody(bodies[98]->get()), kZolt_ok);  // cancelled
  ASSERT_EQ(ZoltAddBody(bodies[99]->get()), kZolt_ok);
  ASSERT_EQ(ZoltAddBody(bodies[100]->get()), kZolt_ok);
  BodyWithActor one_more;
  // During a pass the overflow ends the program instead of returning a table-full code. The check
  // runs in a child process, so this process's world is unchanged and the test can go on.
  EXPECT_EXIT(ZoltAddBody(one_more.get()), ExitedWithCode(kZolt_error_table_full), "");
  PassRunning(false);
  Step(1000);
  // The step brings the table to 98 + 2 - 1 = 99 bodies.
  EXPECT_EQ(ZoltGetFreeBodySlots(), 1);
  EXPECT_EQ(ZoltGetBodyState(bodies[100]->get()), kZolt_state_at_rest);
}

TEST_F(ZoltWorldTest, QueuedAdditionsAreAppliedWithTheirMatrixVelocityAndParameters) {
  std::vector<std::unique_ptr<BodyWithActor>> bodies;
  for (int i = 0; i < 3; ++i) bodies.push_back(std::make_unique<BodyWithActor>());
  qv_matrix34 m = Translation(5, 6, 7);
  qv_vector3 v = V(0, 0, 2), spin = V(0, 1, 0);
  PassRunning(true);
  for (auto& b : bodies) EXPECT_EQ(ZoltAddBodyMoving(b->get(), &m, &v, &spin), kZolt_ok);
  // A queued body follows the same rules as one in the table: it was added moving, so its matrix
  // may not be set, but parameters are accepted and must still be there once it gets its slot.
  EXPECT_EQ(ZoltSetBodyMatrix(bodies[0]->get(), &m), kZolt_not_at_rest);
  EXPECT_EQ(ZoltSetBodyParam(bodies[1]->get(), kZolt_param_drag, 0.5), kZolt_ok);
  EXPECT_EQ(ZoltSetBodyParam(bodies[1]->get(), kZolt_param_record_matrix, 1), kZolt_ok);
  EXPECT_EQ(ZoltGetBodyState(bodies[1]->get()), kZolt_state_moving);
  // Waiting in the queue uses no slots. The count drops to 97 once the step has applied the three
  // additions.
  EXPECT_EQ(ZoltGetFreeBodySlots(), 100);
  PassRunning(false);
  Step(1000);  // applied after the sub-step's pass, shown at the clock (no extrapolation)
  EXPECT_EQ(ZoltGetFreeBodySlots(), 97);
  for (auto& b : bodies) {
    EXPECT_EQ(ZoltGetBodyState(b->get()), kZolt_state_moving);
    EXPECT_EQ((*b)->membership, kZolt_member_table);
    EXPECT_EQ((*b)->velocity.v[2], 2);
    EXPECT_EQ((*b)->angular_velocity.v[1], 1);
    EXPECT_EQ(b->ActorMatrix().m[3][0], 5);
    EXPECT_FALSE((*b)->flags & kZolt_body_at_rest);
  }
  EXPECT_EQ(ZoltGetBodyParam(bodies[1]->get(), kZolt_param_drag), 0.5f);
  EXPECT_EQ(ZoltGetBodyParam(bodies[1]->get(), kZolt_param_record_matrix), 1.0f);
  // Adding a body moving does not grant it permission to halt. That flag is set through the last
  // argument of ZoltSetBodyMoving.
  EXPECT_FALSE(bodies[1]->get()->slot->flags & kZolt_slot_halting_allowed);
}

TEST_F(ZoltWorldTest, RemovalsInAPassWaitForItsEnd) {
  BodyWithActor a, b;
  ZoltAddBody(a.get());
  ZoltAddBody(b.get());
  PassRunning(true);
  EXPECT_EQ(ZoltRemoveBody(a.get()), kZolt_ok);
  // Removing the same body twice in one pass is accepted, and the free count of exactly 100
  // afterwards shows that its slot is released once.
  EXPECT_EQ(ZoltRemoveBody(a.get()), kZolt_ok);
  EXPECT_EQ(ZoltRemoveBody(b.get()), kZolt_ok);
  EXPECT_EQ(ZoltGetBodyState(a.get()), kZolt_state_at_rest);
  // Until the pass ends, both bodies keep their slots and their state, so code running in the pass
  // can go on using them.
  EXPECT_EQ(ZoltGetFreeBodySlots(), 98);
  PassRunning(false);
  Step(1000);
  EXPECT_EQ(ZoltGetFreeBodySlots(), 100);
  EXPECT_EQ(ZoltGetFirstBody(), nullptr);
}

TEST_F(ZoltWorldTest, AddingNowSkipsTheQueue) {
  BodyWithActor a;
  qv_vector3 v = V(1, 0, 0);
  PassRunning(true);
  // The matrix and the spin may be null. The body gets its slot at once although a pass is
  // running.
  EXPECT_EQ(ZoltAddBodyMovingNow(a.get(), nullptr, &v, nullptr), kZolt_ok);
  EXPECT_EQ(a->membership, kZolt_member_table);
  EXPECT_EQ(ZoltGetFreeBodySlots(), 99);
  EXPECT_EQ(ZoltGetBodyState(a.get()), kZolt_state_moving);
  // The switch that bypasses the queue must be back at 0 after the call, or later additions in the
  // same pass would skip the queue as well.
  EXPECT_EQ(gZolt_world.add_now, 0);
  PassRunning(false);
}

TEST_F(ZoltWorldTest, MatricesAreSetOnlyAtRest) {
  BodyWithActor a, out;
  ZoltAddBody(a.get());
  qv_matrix34 m = Translation(1, 2, 3);
  EXPECT_EQ(ZoltSetBodyMatrix(out.get(), &m), kZolt_not_in_world);
  // Setting the matrix of a resting body writes to its actor and leaves the body's own matrix as
  // it was, which is why the two differ in the checks that follow.
  EXPECT_EQ(ZoltSetBodyMatrix(a.get(), &m), kZolt_ok);
  EXPECT_EQ(a.ActorMatrix().m[3][1], 2);
  EXPECT_EQ(a->matrix.m[3][1], 0);  // the pass notices the move
  ZoltSetBodyMoving(a.get(), nullptr, nullptr, 0);
  qv_matrix34 n = Translation(9, 9, 9);
  // A refused call must leave no trace, so the actor still shows the height 2 set earlier and not
  // 9.
  EXPECT_EQ(ZoltSetBodyMatrix(a.get(), &n), kZolt_not_at_rest);
  EXPECT_EQ(a.ActorMatrix().m[3][1], 2);
  EXPECT_EQ(ZoltSetBodyAtRest(a.get()), kZolt_ok);
  EXPECT_TRUE(a->flags & kZolt_body_at_rest);
  EXPECT_EQ(ZoltSetBodyAtRest(out.get()), kZolt_not_in_world);
}

int gSurface_checks;
void CountSurfaceCheck(tCollision_object*) { ++gSurface_checks; }

TEST_F(ZoltWorldTest, SettingABodyMovingCopiesWhatIsGivenAndAsksForTheSurface) {
  tZolt_game_services services{};
  services.check_body_under_special_face = CountSurfaceCheck;
  ZoltSetGameServices(&services);
  gSurface_checks = 0;
  BodyWithActor a, out;
  ZoltAddBody(a.get());
  // A null velocity means keep the present one, so this value has to survive the call while the
  // spin is overwritten.
  a->velocity = V(1, 1, 1);
  qv_vector3 spin = V(0, 3, 0);
  EXPECT_EQ(ZoltSetBodyMoving(a.get(), nullptr, &spin, 1), kZolt_ok);
  EXPECT_EQ(a->velocity.v[0], 1);
  EXPECT_EQ(a->angular_velocity.v[1], 3);
  EXPECT_TRUE(a->slot->flags & kZolt_slot_halting_allowed);
  EXPECT_FALSE(a->flags & kZolt_body_at_rest);
  EXPECT_EQ(gSurface_checks, 1);
  EXPECT_EQ(ZoltSetBodyMoving(out.get(), nullptr, nullptr, 0), kZolt_not_in_world);
  // The last argument is applied on each call, so passing 0 withdraws the permission to halt that
  // the earlier call gave.
  ZoltSetBodyMoving(a.get(), nullptr, nullptr, 0);
  EXPECT_FALSE(a->slot->flags & kZolt_slot_halting_allowed);
}

TEST_F(ZoltWorldTest, ParametersGoToTheirSlotFieldsAndFlags) {
  BodyWithActor a, out;
  ZoltAddBody(a.get());
  // The cases mix plain values with on/off settings. Weight, drag and buoyancy read back as they
  // were set, while a flag reads back as 1 for a non-zero value: align children is given 7 and
  // returns 1.
  struct Case {
    int index;
    double value;
    float read;
  } cases[] = {
      {kZolt_param_weight, 1.5, 1.5f},       {kZolt_param_align_children, 7, 1},
      {kZolt_param_drag, 0.25, 0.25f},       {kZolt_param_no_world_faces, 1, 1},
      {kZolt_param_no_self_collision, 1, 1}, {kZolt_param_joint_limits_off, 1, 1},
      {kZolt_param_record_matrix, 1, 1},     {kZolt_param_medium, 1, 1},
      {kZolt_param_buoyancy, 2, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZoltSetBodyParam(a.get(), c.index, c.value), kZolt_ok) << c.index;
    EXPECT_EQ(ZoltGetBodyParam(a.get(), c.index), c.read) << c.index;
  }
  EXPECT_EQ(a->slot->weight, 1.5f);
  EXPECT_EQ(a->slot->drag, 0.25f);
  EXPECT_EQ(a->slot->buoyancy, 2.0f);
  // The on/off settings are split between two words: three bits land in the body's flags (0x08,
  // 0x10 and 0x40) and three in the slot's (0x1, 0x4 and 0x8).
  EXPECT_EQ(a->flags & 0x58u, 0x58u);
  EXPECT_EQ(a->slot->flags, 0x1 | 0x4 | 0x8);
  EXPECT_EQ(a->surface_distance, kZolt_no_surface);

  EXPECT_EQ(ZoltSetBodyParam(a.get(), 9, 1), kZolt_bad_parameter);
  // Reading an unknown index returns 5.0, while a body outside the world returns 0.0. Neither is
  // marked as an error, and a real parameter could hold the same number.
  EXPECT_EQ(ZoltGetBodyParam(a.get(), 9), 5.0f);
  EXPECT_EQ(ZoltGetBodyParam(a.get(), -1), 5.0f);
  EXPECT_EQ(ZoltSetBodyParam(out.get(), 0, 1), kZolt_not_in_world);
  EXPECT_EQ(ZoltGetBodyParam(out.get(), 0), 0.0f);

  // Clearing a flag clears only its bit; clearing 3 asks for faces anew.
  a->slot->flags |= kZolt_slot_halting_allowed;
  ZoltSetBodyParam(a.get(), kZolt_param_align_children, 0);
  // Align children owns bit 0x1 and the halting permission bit 0x2. Clearing the first must leave
  // the second alone, along with 0x4 and 0x8.
  EXPECT_EQ(a->slot->flags, 0x2 | 0x4 | 0x8);
  ZoltSetBodyParam(a.get(), kZolt_param_no_world_faces, 0);
  EXPECT_FALSE(a->flags & kZolt_body_no_world_faces);
  EXPECT_EQ(ZoltGetBodyParam(a.get(), kZolt_param_no_world_faces), 0.0f);
  // Setting the stamp two generations back makes it differ from the current one. The sum is done
  // in 16 bits, so it wraps: at generation 1 the stamp is 65535.
  EXPECT_EQ(a->face_stamp, uint16_t(ZoltGetWorld()->face_generation - 2));
}

TEST_F(ZoltWorldTest, AligningChildrenMeetsTheirJointAnchors) {
  BodyWithActor root, child;
  tPhysics_joint joint{};
  joint.kind = kZolt_joint_ball_and_socket;
  joint.anchor = V(0, 1, 0);          // the child's top
  joint.parent_anchor = V(0, -2, 0);  // under the root
  // The child is linked by hand in both directions before the root is added, because the alignment
  // reaches it through the root's tree.
  child->joint = &joint;
  child->parent = root.get();
  root->child = child.get();
  root->matrix = Translation(10, 0, 0);
  ZoltAddBody(root.get());
  ZoltSetBodyParam(root.get(), kZolt_param_align_children, 1);
  // The root's anchor is at (10,-2,0) in the world. The child's own anchor sits 1 above its
  // origin, so its origin must go to y -2 - 1 = -3. This happens as the parameter is set, without
  // a step.
  EXPECT_EQ(child->matrix.m[3][0], 10);
  EXPECT_EQ(child->matrix.m[3][1], -3);
}

TEST(ZoltBodiesMayCollide, MasksExcludeEachOther) {
  struct Case {
    uint32_t collide_a, ignore_a, collide_b, ignore_b, flags_a;
    int may;
  } cases[] = {
      {1, 0, 1, 0, 0, 1}, {1, 0, 0, 1, 0, 0}, {0, 2, 2, 0, 0, 0}, {1, 2, 4, 8, 0, 1}, {0, 0, 0, 0, 0x04, 0},
  };
  // A pair is ruled out when either body's collide mask shares a bit with the other's ignore mask.
  // In the fourth case 1 & 8 and 4 & 2 are both 0, so the pair may collide. In the last the masks
  // are empty and the flag 0x04 alone forbids it. Each pair is asked both ways, as the answer must
  // not depend on order.
  for (const Case& c : cases) {
    BodyWithActor a, b;
    a->collide_mask = c.collide_a;
    a->ignore_mask = c.ignore_a;
    b->collide_mask = c.collide_b;
    b->ignore_mask = c.ignore_b;
    a->flags = c.flags_a;
    EXPECT_EQ(ZoltBodiesMayCollide(a.get(), b.get()), c.may);
    EXPECT_EQ(ZoltBodiesMayCollide(b.get(), a.get()), c.may);
  }
}

TEST(ZoltKineticMeasure, IsTwiceTheKineticEnergyOverBodiesAndTrees) {
  BodyWithActor a, child, b;
  a->mass = 2;
  a->velocity = V(1, 2, 3);
  a->inertia = V(1, 2, 3);
  a->angular_velocity = V(1, 1, 1);
  // Mass times speed squared is 2 * (1 + 4 + 9) = 28, and inertia times spin squared adds 1 + 2 +
  // 3 = 6, which makes 34. There is no factor of one half.
  EXPECT_FLOAT_EQ(ZoltBodyKineticMeasure(a.get()), 2 * 14 + 6);
  child->velocity = V(0, 0, 1);
  a->child = child.get();
  b->angular_velocity = V(2, 0, 0);
  a->next = b.get();
  // The tree measure follows child links as well as next links: 34 for a, 1 for its child and 4
  // for its sibling b.
  EXPECT_FLOAT_EQ(ZoltTreeKineticMeasure(a.get()), 34 + 1 + 4);
}

TEST(ZoltSleep, SettersReachTreesAndGroupRings) {
  BodyWithActor a, b, c, child;
  a->child = child.get();
  child->parent = a.get();
  // The still bits start non-zero so that their clearing by the setters can be seen.
  for (BodyWithActor* x : {&a, &b, &c, &child}) (*x)->still_bits = 3;
  ZoltSetTreeAsleep(a.get(), 1);
  EXPECT_EQ(child->asleep, 1);
  EXPECT_EQ(child->still_bits, 0);
  EXPECT_EQ(b->asleep, 0);
  a->group_next = b.get();
  b->group_next = c.get();
  c->group_next = a.get();
  // Starting from b, the walk goes round the ring through c to a. The child is in no ring of its
  // own and was put to sleep above, so its waking shows that each member's tree is reached too.
  ZoltSetGroupAsleep(b.get(), 0);
  for (BodyWithActor* x : {&a, &b, &c, &child}) EXPECT_EQ((*x)->asleep, 0);
  EXPECT_EQ(c->still_bits, 0);
  BodyWithActor alone;
  ZoltSetGroupAsleep(alone.get(), 1);  // never in a pass: a ring of itself
  EXPECT_EQ(alone->asleep, 1);
}

// From a the links run to b, c and back to b, so a walk that waits to see a again would go on for
// ever. It has to give up and end the program with code 10.
TEST(ZoltSleepDeathTest, ARingThatNeverClosesIsACorruptGroup) {
  BodyWithActor a, b, c;
  a->group_next = b.get();
  b->group_next = c.get();
  c->group_next = b.get();
  EXPECT_EXIT(ZoltSetGroupAsleep(a.get(), 1), ExitedWithCode(10), "");
}

// The last pass's rings stand until the next pass; a body that leaves the
// world in between leaves its ring, and one that comes back is alone in it.
TEST_F(ZoltWorldTest, ABodyLeavesItsGroupRingWithTheWorld) {
  BodyWithActor a, b, c;
  for (BodyWithActor* x : {&a, &b, &c}) ZoltAddBody(x->get());
  a->group_next = b.get();
  b->group_next = c.get();
  c->group_next = a.get();
  // Removal must join the two neighbours, leaving b and c in a ring of two. Otherwise the walk
  // from b would still pass through a, whose owner may already have freed it.
  ZoltRemoveBody(a.get());
  ZoltSetGroupAsleep(b.get(), 1);
  EXPECT_EQ(a->asleep, 0);
  EXPECT_EQ(c->asleep, 1);
  Step(1000);  // the pass leaves b and c alone in their rings
  ZoltAddBody(a.get());
  // The earlier group call put b to sleep. It is woken by hand so that the last check can tell
  // whether the call on a reached it.
  b->asleep = 0;
  ZoltSetGroupAsleep(a.get(), 1);
  EXPECT_EQ(a->asleep, 1);
  EXPECT_EQ(b->asleep, 0);
}

TEST_F(ZoltWorldTest, RefreshingContactsMarksTheSetHandled) {
  BodyWithActor root, child;
  child->parent = root.get();
  root->child = child.get();
  tZolt_constraint_block block{};
  // The block belongs to the root while the refresh is called on the child, so the call has to
  // climb to the root to clear it.
  root->constraint_block = &block;
  // Cleared beforehand so that the 1 read afterwards can only come from the refresh.
  gZolt_world.contact_set_handled = 0;
  ZoltRefreshBodyContacts(child.get());
  EXPECT_EQ(root->constraint_block, nullptr);
  EXPECT_EQ(ZoltGetWorld()->contact_set_handled, 1);
}

}  // namespace
