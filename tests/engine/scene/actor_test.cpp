// The actor tree: linking, relinking in place, path search, matrices between
// actors and to the screen, camera projections and subtree bounds.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_model.h"
#include "support/scene_fixture.h"

namespace {

// The matrix has four rows of three: rows 0 to 2 hold the axes and row 3 the translation. The
// indices are printed so that a failure names the element.
void ExpectNear(const qv_matrix34& a, const qv_matrix34& b, float tol = 1e-5f) {
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 3; j++) EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << i << "," << j;
  }
}

// The identifier is set to the caller's string itself, here literals, so nothing may write through
// it. With a parent given, the new actor becomes that parent's first child.
qv_actor* Named(uint8_t type, const char* name, qv_actor* parent = nullptr) {
  qv_actor* a = QvActorAllocate(type, nullptr);
  a->identifier = const_cast<char*>(name);
  if (parent) QvActorAdd(parent, a);
  return a;
}

void Place(qv_actor* a, qv_angle yaw, float x, float y, float z) {
  // The rotation overwrites the matrix, so it has to come first. The translation is then applied
  // after it, and x, y and z reach row 3 unrotated.
  QvMatrix34RotateY(&a->t.t.mat, yaw);
  QvMatrix34PostTranslate(&a->t.t.mat, x, y, z);
}

qv_matrix34 World(qv_actor* a) {
  // A null ancestor means the walk goes all the way up, giving a matrix that can be compared
  // between actors in one tree.
  qv_matrix34 m;
  EXPECT_EQ(QvActorToAncestorMatrix34(a, nullptr, &m), 1);
  return m;
}

using ActorTree = SceneTest;

TEST_F(ActorTree, NewActorsCarryIdentityMatricesAndDefaultPayloads) {
  qv_actor* a = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  EXPECT_EQ(a->t.type, QV_TRANSFORM_MATRIX34);
  qv_matrix34 id;
  QvMatrix34Identity(&id);
  ExpectNear(a->t.t.mat, id, 0);
  EXPECT_EQ(a->type_data, nullptr);

  qv_actor* light = QvActorAllocate(QV_ACTOR_LIGHT, nullptr);
  auto* l = static_cast<qv_light*>(light->type_data);
  EXPECT_EQ(l->type, QV_LIGHT_DIRECT);
  EXPECT_EQ(l->colour, 0xFFFFFFu);
  EXPECT_EQ(l->cone_outer, 2730);
  EXPECT_EQ(QvResClass(l), QV_MEMORY_LIGHT);
  // The default payload is a resource child of its actor, so freeing the actor releases it as
  // well.
  EXPECT_TRUE(QvResIsChild(light, l));

  qv_actor* cam = QvActorAllocate(QV_ACTOR_CAMERA, nullptr);
  auto* c = static_cast<qv_camera*>(cam->type_data);
  // In the units where 0x2000 is 45 degrees, 8190 falls just short of that.
  EXPECT_EQ(c->field_of_view, 8190);
  EXPECT_EQ(c->yon_z, 10.0f);
  auto* plane = static_cast<qv_plane*>(QvActorAllocate(QV_ACTOR_CLIP_PLANE, nullptr)->type_data);
  EXPECT_EQ(plane->eqn.v[2], 1.0f);

  qv_camera mine = {};
  // A payload supplied by the caller is used in place, with no copy made.
  EXPECT_EQ(QvActorAllocate(QV_ACTOR_CAMERA, &mine)->type_data, &mine);
  QvActorFree(light);
}

TEST_F(ActorTree, AddRemoveAndFreeKeepDepthsAndLinks) {
  qv_actor* root = Named(QV_ACTOR_NONE, "root");
  qv_actor* a = Named(QV_ACTOR_NONE, "a", root);
  qv_actor* b = Named(QV_ACTOR_NONE, "b", root);
  qv_actor* c = Named(QV_ACTOR_NONE, "c", a);
  EXPECT_EQ(root->children, b);  // newest first
  EXPECT_EQ(b->next, a);
  EXPECT_EQ(c->depth, 2);
  // Removing a makes it the root of its own tree at depth 0, and the change carries down to c.
  // Added again under b, which is at depth 1, a becomes 2 and c becomes 3.
  QvActorRemove(a);
  EXPECT_EQ(root->children, b);
  EXPECT_EQ(b->next, nullptr);
  EXPECT_EQ(a->depth, 0);
  EXPECT_EQ(c->depth, 1);
  QvActorAdd(b, a);
  EXPECT_EQ(c->depth, 3);

  // The enumeration visits direct children only. By now a hangs below b, so root has a single
  // child and the count is 1.
  int seen = 0;
  EXPECT_EQ(
      QvActorChildEnum(
          root, [](qv_actor* child, void* arg) { return ++*static_cast<int*>(arg), child == nullptr ? 1 : 0; }, &seen),
      0);
  EXPECT_EQ(seen, 1);
  // Unlinking before freeing leaves root with no pointer to the freed actor.
  QvActorRemove(b);
  QvActorFree(b);  // with its subtree
  EXPECT_EQ(root->children, nullptr);
}

TEST_F(ActorTree, RelinkKeepsTheWorldPosition) {
  qv_actor* root = Named(QV_ACTOR_NONE, "root");
  qv_actor* moved = Named(QV_ACTOR_NONE, "moved", root);
  qv_actor* parent = Named(QV_ACTOR_NONE, "parent", root);
  QvMatrix34Translate(&parent->t.t.mat, 3, 0, 0);
  QvActorRelink(parent, moved);
  EXPECT_EQ(moved->parent, parent);
  EXPECT_EQ(moved->t.type, QV_TRANSFORM_MATRIX34);
  // The world position stays at 0 while the new parent sits at 3, so the local translation must
  // become -3.
  EXPECT_FLOAT_EQ(moved->t.t.mat.m[3][0], -3);

  // Deeper, rotated, and kept in Euler form.
  qv_actor* arm = Named(QV_ACTOR_NONE, "arm", parent);
  Place(arm, 0x3000, 0, 2, 1);
  qv_actor* hand = Named(QV_ACTOR_NONE, "hand", arm);
  hand->t.type = QV_TRANSFORM_EULER;
  hand->t.t.euler.e = {0x1000, 0x0800, 0, QV_EULER_XYZ_S};
  hand->t.t.euler.t = {{1, 1, 1}};
  // The world matrix is taken before the relink, since the relink rewrites hand's local transform.
  qv_matrix34 before = World(hand);
  QvActorRelink(moved, hand);
  EXPECT_EQ(hand->t.type, QV_TRANSFORM_EULER);
  EXPECT_EQ(hand->depth, 3);
  // Relinking turns a matrix back into Euler angles to keep the transform's type. That conversion
  // loses some precision, hence the wider tolerance.
  ExpectNear(World(hand), before, 2e-3f);
}

TEST_F(ActorTree, MatricesBetweenActorsOfAThreeLevelTree) {
  // root -> left -> left_child -> leaf, root -> right -> right_child
  qv_actor* root = Named(QV_ACTOR_NONE, "root");
  qv_actor* left = Named(QV_ACTOR_NONE, "left", root);
  qv_actor* lchild = Named(QV_ACTOR_NONE, "lchild", left);
  qv_actor* leaf = Named(QV_ACTOR_NONE, "leaf", lchild);
  qv_actor* right = Named(QV_ACTOR_NONE, "right", root);
  qv_actor* rchild = Named(QV_ACTOR_NONE, "rchild", right);
  Place(left, 0x1000, 1, 2, 3);
  Place(lchild, 0x2000, -1, 0, 4);
  Place(leaf, 0x0400, 0, 1, 0);
  Place(right, 0x6000, 5, 0, 0);
  // A scale by 2 changes lengths, so transposing the rotation part would not invert this matrix.
  QvMatrix34Scale(&rchild->t.t.mat, 2, 2, 2);  // general: needs the full inverse
  QvMatrix34PostTranslate(&rchild->t.t.mat, 0, 0, 1);

  struct Case {
    qv_actor *a, *b;
    uint16_t type;
  } cases[] = {
      {leaf, rchild, QV_TRANSFORM_MATRIX34}, {leaf, right, QV_TRANSFORM_MATRIX34},
      {rchild, leaf, QV_TRANSFORM_MATRIX34}, {leaf, left, QV_TRANSFORM_MATRIX34},
      {left, leaf, QV_TRANSFORM_MATRIX34},   {lchild, left, QV_TRANSFORM_MATRIX34},
      {left, lchild, QV_TRANSFORM_MATRIX34}, {leaf, root, QV_TRANSFORM_MATRIX34},
      {leaf, leaf, QV_TRANSFORM_IDENTITY},
  };
  for (const Case& c : cases) {
    qv_matrix34 out, inv_b, expect;
    qv_matrix34 wa = World(c.a), wb = World(c.b);
    ASSERT_NE(QvMatrix34Inverse(&inv_b, &wb), 0.0f);
    // Points are row vectors, so the product reads left to right: out of a's space into the world,
    // then back down into b's. The expected value goes through the root each time, independent of
    // any shorter path the function takes through a common ancestor.
    QvMatrix34Mul(&expect, &wa, &inv_b);
    EXPECT_EQ(QvActorToActorMatrix34(&out, c.a, c.b), c.type) << c.a->identifier << " to " << c.b->identifier;
    ExpectNear(out, expect, 1e-4f);
  }

  // Rigid chains are typed 1 and inverted by transposition.
  for (qv_actor* a : {left, lchild, leaf}) a->t.type = QV_TRANSFORM_MATRIX34_LP;
  qv_matrix34 out;
  // Only leaf, lchild and left were retyped; root still has the general type. The result is
  // length-preserving all the same, because root's own transform is not part of the path between
  // the two.
  EXPECT_EQ(QvActorToActorMatrix34(&out, root, leaf), QV_TRANSFORM_MATRIX34_LP);
  uint8_t type = 0;
  EXPECT_EQ(QvActorToAncestorMatrix34(leaf, left, &out, &type), 1);
  EXPECT_EQ(type, QV_TRANSFORM_MATRIX34_LP);
  EXPECT_EQ(QvActorToAncestorMatrix34(leaf, right, &out), 0);  // not an ancestor
}

TEST_F(ActorTree, ActorToScreenThroughACamera) {
  qv_actor* root = Named(QV_ACTOR_NONE, "root");
  qv_actor* rig = Named(QV_ACTOR_NONE, "rig", root);
  qv_actor* cam = Named(QV_ACTOR_CAMERA, "cam", rig);
  qv_actor* car = Named(QV_ACTOR_NONE, "car", root);
  qv_actor* wheel = Named(QV_ACTOR_MODEL, "wheel", car);
  auto* c = static_cast<qv_camera*>(cam->type_data);
  // By the same angle units this is 90 degrees. Half of it is 45, whose cotangent is 1, which
  // gives the two scale entries checked below.
  c->field_of_view = 0x4000;
  QvMatrix34Translate(&rig->t.t.mat, 0, 0, 10);
  QvMatrix34Translate(&car->t.t.mat, 0, 0, 2);
  QvMatrix34Translate(&wheel->t.t.mat, 1, 0, 0);

  qv_matrix4 screen;
  EXPECT_EQ(CameraToScreenMatrix4(&screen, cam), kQvCameraPerspective);
  EXPECT_NEAR(screen.m[0][0], 1.0f, 1e-6f);
  EXPECT_NEAR(screen.m[1][1], 1.0f, 1e-6f);

  // The wheel's origin is 8 in front of the camera and 1 to the right.
  QvActorToScreenMatrix4(&screen, wheel, cam);
  qv_vector3 origin = {{0, 0, 0}};
  qv_vector4 clip;
  QvMatrix4ApplyPoint(&clip, &origin, &screen);
  // The wheel stands at z 2 and the camera at z 10 looking down negative z, so the depth that ends
  // up in w is 8. Dividing x = 1 by it gives 1/8 on screen.
  EXPECT_NEAR(clip.v[3], 8.0f, 1e-5f);
  EXPECT_NEAR(clip.v[0] / clip.v[3], 1.0f / 8, 1e-6f);
  EXPECT_NEAR(clip.v[1], 0.0f, 1e-6f);

  // From the camera to itself only the projection remains, and its -1 in this place is what turns
  // negative z into positive w.
  QvActorToScreenMatrix4(&screen, cam, cam);
  EXPECT_EQ(screen.m[2][3], -1.0f);
}

TEST_F(ActorTree, ParallelCamerasCheckTheirSizes) {
  qv_actor* cam = Named(QV_ACTOR_CAMERA, "cam");
  auto* c = static_cast<qv_camera*>(cam->type_data);
  c->type = QV_CAMERA_PARALLEL;
  c->width = 4, c->height = 2;
  qv_matrix4 m;
  EXPECT_EQ(CameraToScreenMatrix4(&m, cam), kQvCameraParallel);
  // The scale is 2 divided by the width: 2 / 4. The z offset below is (1 + 10) / 9, from near and
  // far distances of 1 and 10.
  EXPECT_FLOAT_EQ(m.m[0][0], 0.5f);
  EXPECT_FLOAT_EQ(m.m[3][2], (1 + 10) / 2.0f * 2 / 9);
  c->width = 0;
  CameraToScreenMatrix4(&m, cam);
  // A zero width is reported through the diagnostics handler, which records it here and lets the
  // call return. The count is asserted first because the next line indexes the list.
  ASSERT_EQ(RecordingDiag::Failures().size(), 1u);
  EXPECT_NE(RecordingDiag::Failures()[0].find("Parallel camera has zero width"), std::string::npos);
  c->type = 9;
  // An unknown camera type returns 0, which a caller can tell from the two projection results.
  EXPECT_EQ(CameraToScreenMatrix4(&m, cam), 0);
}

TEST_F(ActorTree, SearchByNamePatternPaths) {
  qv_actor* root = Named(QV_ACTOR_NONE, "root");
  qv_actor* car1 = Named(QV_ACTOR_NONE, "CAR1", root);
  qv_actor* car2 = Named(QV_ACTOR_NONE, "car2", root);
  // An actor without a name has to be passed over by the pattern matching; it still counts when no
  // pattern is given.
  Named(QV_ACTOR_NONE, nullptr, root);
  qv_actor* w1 = Named(QV_ACTOR_NONE, "wheel.L", car1);
  qv_actor* w2 = Named(QV_ACTOR_NONE, "wheel.R", car1);
  qv_actor* w3 = Named(QV_ACTOR_NONE, "wheel.L", car2);

  qv_actor* out[8];
  EXPECT_EQ(QvActorSearchMany(root, nullptr, out, 2), 2);  // the first children, newest first
  EXPECT_EQ(out[1], car2);
  // Names match without regard to case, so the pattern finds "CAR1" as well.
  EXPECT_EQ(QvActorSearchMany(root, "car?", out, 8), 2);
  EXPECT_EQ(out[0], car2);
  EXPECT_EQ(out[1], car1);
  EXPECT_EQ(QvActorSearchMany(root, "car*/wheel.*", out, 8), 3);
  // Results follow the tree's order, newest first at each level: car2's wheel, then the two of
  // CAR1 with the later one in front.
  EXPECT_EQ(out[0], w3);
  EXPECT_EQ(out[1], w2);
  EXPECT_EQ(out[2], w1);
  // Leading and doubled slashes are skipped, so they do not stand for an empty name.
  EXPECT_EQ(QvActorSearchMany(root, "//car1//wheel.l", out, 8), 1);
  EXPECT_EQ(out[0], w1);
  EXPECT_EQ(QvActorSearchMany(root, "car*/wheel.*", out, 2), 2);  // max holds across levels
  EXPECT_EQ(QvActorSearchMany(root, "wheel.L", out, 8), 0);       // only direct children
  // The single search answers only when exactly one actor matches; none and several both give
  // null.
  EXPECT_EQ(QvActorSearch(root, "car1/wheel.R"), w2);
  EXPECT_EQ(QvActorSearch(root, "car*/wheel.L"), nullptr);  // two match
  EXPECT_EQ(QvActorSearch(root, "boat"), nullptr);
}

TEST_F(ActorTree, BoundsOfSubtreesInTheActorsOwnSpace) {
  qv_actor* group = Named(QV_ACTOR_NONE, "group");
  qv_bounds3 b;
  QvActorToBounds(&b, group);
  // With no models below, the bounds stay inverted, min above max. Any box merged into them
  // replaces them, and a caller can recognise the empty case by this.
  EXPECT_EQ(b.min.v[0], FLT_MAX);
  EXPECT_EQ(b.max.v[0], -FLT_MAX);

  qv_model box = {};
  box.bounds = {{{-1, -1, -1}}, {{1, 1, 1}}};
  QvMatrix34Translate(&group->t.t.mat, 100, 0, 0);  // the actor's own transform is not applied
  qv_actor* holder = Named(QV_ACTOR_NONE, "holder", group);
  holder->model = &box;  // inherited by the model actor below
  QvMatrix34Translate(&holder->t.t.mat, 5, 0, 0);
  qv_actor* shape = Named(QV_ACTOR_MODEL, "shape", holder);
  // The scale applies inside holder's space, so the box spans -2 to 2 in x and then moves by 5, to
  // 3 and 7. The smallest x therefore comes from the rotated box, at minus the square root of 2.
  QvMatrix34Scale(&shape->t.t.mat, 2, 1, 1);
  qv_actor* spun = Named(QV_ACTOR_MODEL, "spun", group);
  spun->model = &box;
  QvMatrix34RotateZ(&spun->t.t.mat, 0x2000);  // 45 degrees: the box's corners reach sqrt 2
  QvActorToBounds(&b, group);
  EXPECT_NEAR(b.min.v[0], -std::sqrt(2.0f), 1e-5f);
  EXPECT_NEAR(b.max.v[0], 7.0f, 1e-5f);
  EXPECT_NEAR(b.max.v[1], std::sqrt(2.0f), 1e-5f);
  EXPECT_NEAR(b.min.v[2], -1.0f, 1e-5f);

  // A model actor with no model anywhere above uses the default model's box.
  qv_actor* plain = Named(QV_ACTOR_MODEL, "plain");
  QvActorToBounds(&b, plain);
  EXPECT_EQ(b.max.v[1], 1.0f);
}

}  // namespace
