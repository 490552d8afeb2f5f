// Contact lists: time order, the duplicate and world-joint rejections, pair
// records in each body's frame, and gathering into the 40-record buffer.
#include <vector>

#include "physics_fixture.h"

namespace {

// Only the time is set. A zeroed record would carry time 0, which sorts ahead of each contact
// these tests insert.
tCollision_contact Empty() {
  tCollision_contact c{};
  c.time = kZolt_contact_empty_time;
  return c;
}

TEST(ZoltInsertWorldContact, KeepsTheFourEarliestInTimeOrder) {
  BodyWithActor b;
  tCollision_contact list[4] = {Empty(), Empty(), Empty(), Empty()};
  int n = 0;
  // Traced through the loop, four insertions give 0.1, 0.2, 0.5, 0.9. The fifth, 0.7, pushes out
  // 0.9 and the count stays at 4.
  float times[] = {0.5f, 0.2f, 0.9f, 0.1f, 0.7f};
  for (int i = 0; i < 5; ++i) {
    qv_vector3 p = V(float(i), 0, 0), up = V(0, 1, 0);  // far apart: no duplicates
    n = ZoltInsertWorldContact(list, &p, times[i], &up, n, b.get(), kZolt_contact_vertex_face, nullptr, nullptr,
                               nullptr);
  }
  ASSERT_EQ(n, 4);
  float expected[] = {0.1f, 0.2f, 0.5f, 0.7f};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list[i].time, expected[i]);
  // Each point's x is its loop index, so 4 identifies the record inserted with time 0.7 and shows
  // that its point travelled with its time.
  EXPECT_EQ(list[3].point_a.v[0], 4.0f);  // the record moved whole

  // A later time than a full list's four is dropped.
  qv_vector3 p = V(9, 0, 0), up = V(0, 1, 0);
  EXPECT_EQ(ZoltInsertWorldContact(list, &p, 0.8f, &up, n, b.get(), 1, nullptr, nullptr, nullptr), 4);
  EXPECT_EQ(list[3].time, 0.7f);
}

TEST(ZoltInsertWorldContact, AnEqualTimeGoesAfterAndPointsAreRelativeToTheCentreOfMass) {
  BodyWithActor b;
  b->centre_of_mass = V(1, 0, 0);
  tCollision_face face{};
  tCollision_contact list[4] = {Empty(), Empty(), Empty(), Empty()};
  // The two points lie 5 apart, so the equal times test ordering alone and the duplicate check
  // stays out of the way.
  qv_vector3 p1 = V(2, 0, 0), p2 = V(2, 5, 0), up = V(0, 1, 0), second = V(7, 7, 7);
  int n = ZoltInsertWorldContact(list, &p1, 0.5f, &up, 0, b.get(), kZolt_contact_vertex_face, &face, nullptr, nullptr);
  n = ZoltInsertWorldContact(list, &p2, 0.5f, &up, n, b.get(), kZolt_contact_edge_edge, &face, &second, &up);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(list[0].kind, kZolt_contact_vertex_face);
  EXPECT_EQ(list[1].kind, kZolt_contact_edge_edge);
  // World x is 2 and the centre of mass is at x = 1, so the stored offset is 2 - 1 = 1.
  EXPECT_EQ(list[0].point_a.v[0], 1.0f);
  // The second point is stored as it was passed: 7, not 7 - 1 = 6.
  EXPECT_EQ(list[1].point_b.v[0], 7.0f);
  EXPECT_EQ(list[1].normal_b.v[1], 1.0f);  // an edge contact keeps the world normal
  EXPECT_EQ(list[0].body, b.get());
  EXPECT_EQ(list[0].other, nullptr);
  EXPECT_EQ(list[0].face, &face);
}

TEST(ZoltInsertWorldContact, DropsNearDuplicates) {
  struct Case {
    // The opposite-normal limit applies to the squared distance: 0.05 squared is 0.0025, under
    // 0.0045, while 0.07 squared is 0.0049 and passes. For equal normals the limit falls somewhere
    // between 0.01 and 0.05.
    float distance;
    qv_vector3 normal;
    bool inserted;
  } cases[] = {
      {0.01f, V(0, 1, 0), false},   // same point, same normal
      {0.01f, V(1, 0, 0), true},    // turned by 90 degrees
      {0.01f, V(0, -1, 0), false},  // opposite normal
      {0.05f, V(0, 1, 0), true},    // near, but not the same point
      {0.05f, V(0, -1, 0), false},  // opposite normals are dropped within 0.0045
      {0.07f, V(0, -1, 0), true},
  };
  for (const Case& c : cases) {
    BodyWithActor b;
    tCollision_contact list[4] = {Empty(), Empty(), Empty(), Empty()};
    qv_vector3 p = V(0, 0, 0), up = V(0, 1, 0), q = V(c.distance, 0, 0);
    int n = ZoltInsertWorldContact(list, &p, 0.5f, &up, 0, b.get(), 1, nullptr, nullptr, nullptr);
    // The second contact is the earlier one, 0.4 against 0.5, and is still dropped when it repeats
    // the first: place and normal decide, not time.
    n = ZoltInsertWorldContact(list, &q, 0.4f, &c.normal, n, b.get(), 1, nullptr, nullptr, nullptr);
    EXPECT_EQ(n, c.inserted ? 2 : 1) << c.distance << " " << c.normal.v[0] << " " << c.normal.v[1];
  }
}

TEST(ZoltInsertWorldContact, IgnoresContactsAtARootsWorldJointAnchor) {
  BodyWithActor b;
  b->local_bounds = {V(-1, -1, -1), V(1, 1, 1)};
  tPhysics_joint joint{};
  joint.kind = kZolt_joint_ball_and_socket;
  joint.anchor = V(0, 1, 0);
  b->world_joint = &joint;
  tCollision_contact list[4] = {Empty(), Empty(), Empty(), Empty()};
  // Measured from the anchor, near is off by 1, 0.5 and 1, all within the reach of 1.01. The other
  // point is off by 1.02 on x and so counts as a real contact.
  qv_vector3 up = V(0, 1, 0), near = V(1.0f, 0.5f, -1.0f), beyond = V(1.02f, 1, 0);
  // Reach: 1 on x and z, capped at half the height (1), plus 0.01.
  EXPECT_EQ(ZoltInsertWorldContact(list, &near, 0.5f, &up, 0, b.get(), 1, nullptr, nullptr, nullptr), 0);
  // Each call here passes a count of 0, so a record left by an earlier call is not taken for a
  // duplicate.
  EXPECT_EQ(ZoltInsertWorldContact(list, &beyond, 0.5f, &up, 0, b.get(), 1, nullptr, nullptr, nullptr), 1);
  // A free joint holds nothing in place, so the same near point is now accepted.
  joint.kind = kZolt_joint_free;
  EXPECT_EQ(ZoltInsertWorldContact(list, &near, 0.5f, &up, 0, b.get(), 1, nullptr, nullptr, nullptr), 1);
  joint.kind = kZolt_joint_ball_and_socket;
  BodyWithActor parent;
  b->parent = parent.get();  // only roots are held
  EXPECT_EQ(ZoltInsertWorldContact(list, &near, 0.5f, &up, 0, b.get(), 1, nullptr, nullptr, nullptr), 1);
}

TEST(ZoltInsertPairContact, StoresTheNormalInEachBodysFrame) {
  BodyWithActor a, b;
  a->centre_of_mass = V(0, 1, 0);
  b->centre_of_mass = V(0, 0, 2);
  QvMatrix34RotateZ(&b->matrix, 16384);  // B is turned a quarter about z
  tCollision_contact list[4] = {Empty(), Empty(), Empty(), Empty()};
  list[0].face = reinterpret_cast<tCollision_face*>(&list);  // cleared by the insertion
  qv_vector3 pa = V(1, 1, 1), pb = V(2, 2, 2), n = V(1, 0, 0);
  ASSERT_EQ(ZoltInsertPairContact(list, &pa, 0.3f, &pb, &n, 0, a.get(), b.get(), kZolt_contact_spheres, 0.25f), 1);
  const tCollision_contact& c = list[0];
  EXPECT_EQ(c.other, b.get());
  EXPECT_EQ(c.face, nullptr);
  EXPECT_EQ(c.extra, 0.25f);
  EXPECT_EQ(c.point_a.v[1], 0.0f);
  // The offset along z is 2 - 2 = 0. B turns about z, so this component is the same in world and
  // body axes.
  EXPECT_EQ(c.point_b.v[2], 0.0f);
  EXPECT_NEAR(c.normal_a.v[0], 1, 1e-6);
  // After the quarter turn B's own y axis points along world -x, so the world normal (1, 0, 0)
  // reads (0, -1, 0) in B's frame. A is not turned and keeps it unchanged.
  EXPECT_NEAR(c.normal_b.v[0], 0, 1e-6);
  EXPECT_NEAR(c.normal_b.v[1], -1, 1e-6);
}

TEST(AppendContacts, SkipsConsumedRecordsAndStopsAtForty) {
  std::vector<tCollision_contact> array(kZolt_contact_buffer_size, Empty());
  tCollision_contact list[4] = {Empty(), Empty(), Empty(), Empty()};
  for (tCollision_contact& c : list) c.kind = kZolt_contact_consumed;
  // All four records are consumed, so nothing is copied and the count comes back as it went in.
  EXPECT_EQ(AppendContacts(array.data(), 5, list, 4), 5);
  list[1].kind = kZolt_contact_vertex_face;
  list[1].time = 0.25f;
  // Only list[1] is live. It lands in slot 5, the first free one, with no gap left for the skipped
  // record before it.
  EXPECT_EQ(AppendContacts(array.data(), 5, list, 4), 6);
  EXPECT_EQ(array[5].time, 0.25f);
  for (tCollision_contact& c : list) c.kind = kZolt_contact_point_shape;
  // 38 + 4 would be 42. Two records fit and the other two are dropped; the array has no room past
  // the fortieth, so a write beyond it would leave the vector.
  EXPECT_EQ(AppendContacts(array.data(), 38, list, 4), 40);
}

}  // namespace
