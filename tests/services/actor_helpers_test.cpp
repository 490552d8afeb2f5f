// Actor-tree walks and searches, cloning, world positions and model edits.
#include "services/actor_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "services/loader_hooks.h"
#include "support/scene_fixture.h"

namespace {

// Builds small actor trees by hand and checks what the actor helpers find in them, carry through
// them or change. Some tests point gLoader_hooks at lambdas of their own, so the hooks are reset
// before and after each test and nothing set by one reaches the next. Trees are made with Child,
// which puts the newest child first; many expected orders rest on that. A test frees only the root
// actors it made, and then the models and materials those actors pointed at.
class ActorTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    ResetLoaderHooks();
  }
  void TearDown() override {
    // The world_root hook of one test still answers with an actor that the test has freed, so the
    // hooks go before the base fixture takes its scene down.
    ResetLoaderHooks();
    SceneTest::TearDown();
  }
  // Gives back the new actor, as a root of its own when parent is null. A null name leaves the
  // identifier unset, which lets a test check that searches get past unnamed actors.
  qv_actor* Child(qv_actor* parent, const char* name) {
    qv_actor* a = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    if (name) a->identifier = QvResStrDup(a, name);
    return parent ? QvActorAdd(parent, a) : a;
  }
  // Replaces the whole matrix, so an earlier rotation is lost, and puts the offset in row 3. The
  // transform type is not touched: the actor must already be one whose transform is read as a
  // matrix.
  static void Translate(qv_actor* a, float x, float y, float z) {
    QvMatrix34Identity(&a->t.t.mat);
    a->t.t.mat.m[3][0] = x, a->t.t.mat.m[3][1] = y, a->t.t.mat.m[3][2] = z;
  }
};

// Lists the direct children in the order of their next links, with "-" for one without a name.
std::vector<std::string> Names(qv_actor* parent) {
  std::vector<std::string> names;
  for (qv_actor* c = parent->children; c; c = c->next) names.emplace_back(c->identifier ? c->identifier : "-");
  return names;
}

TEST_F(ActorTest, SearchesArePreOrderAndTheRootMatchesFirst) {
  qv_actor* root = Child(nullptr, "car");
  qv_actor* body = Child(root, nullptr);
  Child(body, "car");
  Child(root, "wheel");
  int visited = 0;
  // A non-null answer ends the search. The callback gives back its own counter, so it can run just
  // once.
  FindInActorTree(
      root,
      [](qv_actor*, void* n) -> void* {
        ++*static_cast<int*>(n);
        return n;
      },
      &visited);
  EXPECT_EQ(visited, 1);  // the root answered: no child was visited
  EXPECT_EQ(FindActorByName(root, "car"), root);
  EXPECT_EQ(FindActorByName(root, "wheel"), root->children);  // the newest child comes first
  EXPECT_EQ(FindActorByName(root, "Wheel"), nullptr);
  // The search starts at an actor without an identifier, which must count as no match and still
  // have its children searched.
  EXPECT_EQ(FindActorByName(body, "car"), body->children);
  QvActorFree(root);
}

TEST_F(ActorTest, AWalkPassesTheInheritedMaterial) {
  qv_material* red = QvMaterialAllocate("red");
  qv_material* blue = QvMaterialAllocate("blue");
  qv_actor* root = Child(nullptr, "root");
  root->material = red;
  qv_actor* plain = Child(root, "plain");
  qv_actor* own = Child(plain, "own");
  own->material = blue;
  Child(own, "under");
  std::string seen;
  // An actor's own material replaces the inherited one for itself and everything below it: "plain"
  // has none and gets red, "under" gets blue from "own".
  WalkActorTreeWithMaterial(
      root, nullptr,
      [](qv_actor* a, qv_material* m, void* s) {
        *static_cast<std::string*>(s) += std::string(a->identifier) + "=" + m->identifier + " ";
        return 0;
      },
      &seen);
  EXPECT_EQ(seen, "root=red plain=red own=blue under=blue ");
  // A non-zero answer stops the walk and becomes its result. The root has a material and answers
  // 0; "plain" has none and answers 9.
  EXPECT_EQ(WalkActorTreeWithMaterial(
                root, nullptr, [](qv_actor* a, qv_material*, void*) { return a->material ? 0 : 9; }, nullptr),
            9);
  QvActorFree(root);
  QvMaterialFree(red);
  QvMaterialFree(blue);
}

TEST_F(ActorTest, WorldPositionsFollowTheAncestorsMatrices) {
  qv_actor* world = Child(nullptr, "world");
  qv_actor* parent = Child(world, "parent");
  qv_matrix34& m = parent->t.t.mat;
  // A quarter turn about y with an offset of 5 along z. The child's point (1, 0, 0) picks row 0,
  // (0, 0, -1), and adding row 3, (0, 0, 5), gives (0, 0, 4).
  m = {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 5}}};
  qv_actor* child = Child(parent, "child");
  Translate(child, 1, 0, 0);
  // The hook's lambda captures nothing, so it can name a static variable but not the local world.
  static qv_actor* root;
  root = world;
  gLoader_hooks.world_root = [] { return root; };
  world->t.t.mat.m[3][0] = 100;  // the world root's own transform is left out
  qv_vector3 p;
  GetActorWorldPosition(&p, child);
  EXPECT_FLOAT_EQ(p.v[0], 0);
  EXPECT_FLOAT_EQ(p.v[1], 0);
  EXPECT_FLOAT_EQ(p.v[2], 4);

  // A parent turned about x has m[0][0] = 1 but is no translation.
  QvMatrix34RotateX(&m, QvDegreesToAngle(90));
  // The rotation has rewritten the matrix, so the offset along z is set again.
  m.m[3][2] = 5;
  Translate(child, 0, 1, 0);
  qv_vector3 expected, local{{0, 1, 0}};
  QvMatrix34ApplyPoint(&expected, &local, &m);
  GetActorWorldPosition(&p, child);
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(p.v[j], expected.v[j], 1e-5f) << j;
  // The quarter turn takes the child's y from 1 to about 0, a full unit from what a plain sum
  // would give, so a margin of 0.5 tells the two apart.
  EXPECT_GT(std::abs(p.v[1] - 1.0f), 0.5f);  // not the translation sum (0, 1, 5)
  QvActorFree(world);
}

TEST_F(ActorTest, MatrixWalksAccumulateFromTheParentOrFromTheStart) {
  qv_actor* root = Child(nullptr, "root");
  Translate(root, 1, 0, 0);
  qv_actor* child = Child(root, "child");
  QvMatrix34RotateY(&child->t.t.mat, QvDegreesToAngle(90));
  qv_actor* leaf = Child(child, "leaf");
  Translate(leaf, 0, 0, 2);
  struct Seen {
    qv_matrix34 leaf;
    qv_matrix34 root;
  } seen{};
  // Copies the matrices of the two named actors and answers 0 so that the walk goes on to the
  // leaf.
  auto keep = [](qv_actor* a, const qv_matrix34* m, void* s) {
    auto* out = static_cast<Seen*>(s);
    if (std::string(a->identifier) == "leaf") out->leaf = *m;
    if (std::string(a->identifier) == "root") out->root = *m;
    return 0;
  };
  WalkActorTreeWithMatrix(root, nullptr, keep, &seen);
  EXPECT_FLOAT_EQ(seen.root.m[3][0], 1);  // the root's own matrix
  qv_vector3 origin{{0, 0, 0}}, at;
  // parent x own: the leaf's point taken through the parent matrices first.
  qv_matrix34 expected, partial;
  QvMatrix34Mul(&partial, &root->t.t.mat, &child->t.t.mat);
  QvMatrix34Mul(&expected, &partial, &leaf->t.t.mat);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(seen.leaf.m[i][j], expected.m[i][j], 1e-5f);
  // This walk overwrites both matrices in seen, so the first walk's results had to be checked
  // before it.
  WalkActorTreeRootRelative(root, nullptr, keep, &seen);
  EXPECT_FLOAT_EQ(seen.root.m[3][0], 0);  // the start is the identity
  QvMatrix34ApplyPoint(&at, &origin, &seen.leaf);
  qv_matrix34 leaf_to_root;
  QvActorToAncestorMatrix34(leaf, root, &leaf_to_root);
  // Only the position is compared. The leaf's offset of 2 along z must pass through the child's
  // quarter turn, and the root's own offset of 1 along x must not show.
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(at.v[j], leaf_to_root.m[3][j], 1e-5f);
  QvActorFree(root);
}

TEST_F(ActorTest, AClonedTreeSharesItsModelsAndReversesItsChildren) {
  qv_model* box = QvModelAllocate("box", 3, 1);
  qv_actor* root = Child(nullptr, "root");
  root->model = box;
  root->render_style = QV_RSTYLE_EDGES;
  Translate(root, 3, 0, 0);
  Child(root, "A");
  Child(root, "B");
  ASSERT_EQ(Names(root), (std::vector<std::string>{"B", "A"}));
  // The children are copied from first to last and each copy goes to the front of the clone's
  // list, so B, A becomes A, B. Cloning the clone would restore the order.
  qv_actor* clone = CloneActorTree(root);
  EXPECT_EQ(Names(clone), (std::vector<std::string>{"A", "B"}));
  // The model is shared, so it is freed once, after both trees.
  EXPECT_EQ(clone->model, box);
  EXPECT_STREQ(clone->identifier, "root");
  // The name is a copy of its own: freeing the clone first leaves the original's name intact.
  EXPECT_NE(clone->identifier, root->identifier);
  // The render style is not carried over, unlike the transform.
  EXPECT_EQ(clone->render_style, QV_RSTYLE_DEFAULT);
  EXPECT_FLOAT_EQ(clone->t.t.mat.m[3][0], 3);
  QvActorFree(clone);
  QvActorFree(root);
  QvModelFree(box);
}

TEST_F(ActorTest, ModelHelpersScaleFindMaterialsAndMarkBounds) {
  qv_material* paint = QvMaterialAllocate("paint");
  qv_model* tri = QvModelAllocate("tri", 3, 1);
  tri->vertices[1].p = {{1, 0, 0}};
  tri->vertices[2].p = {{0, 2, 0}};
  tri->faces[0].vertices[1] = 1;
  tri->faces[0].vertices[2] = 2;
  tri->faces[0].material = paint;
  tri->flags = QV_MODF_UPDATEABLE;
  qv_actor* root = Child(nullptr, "root");
  qv_actor* holder = Child(root, "holder");
  holder->model = tri;
  // The paint is on a face of the model and not on an actor. It is found only when the last
  // argument asks for the faces to be searched too.
  EXPECT_EQ(FindMaterialInActorTree("paint", root, 1), paint);
  EXPECT_EQ(FindMaterialInActorTree("paint", root, 0), nullptr);
  EXPECT_EQ(FindMaterialInActorTree("Paint", root, 1), nullptr);

  ScaleModel(tri, 2.0f);
  EXPECT_FLOAT_EQ(tri->vertices[2].p.v[1], 4.0f);
  // Nothing here has updated the model by hand: ScaleModel itself prepares it after moving the
  // vertices.
  ASSERT_NE(tri->prepared, nullptr);
  QvMaterialAdd(paint);
  UpdateModelFaceGroups(tri, QV_MODU_ALL);
  // The material was added after the model had been prepared, so the face groups must pick up its
  // stored form again.
  EXPECT_EQ(tri->prepared->groups[0].stored, paint->stored);

  // Vertex colours: white on a 16-bit screen, untouched on an 8-bit one or without a screen.
  tri->vertices[0].colour[0] = 7;
  qv_model* models[] = {tri};
  SetVertexColoursWhite(models, 1);
  EXPECT_EQ(tri->vertices[0].colour[1], 0);
  gLoader_hooks.screen_pixel_type = [] { return static_cast<int>(QV_PMT_INDEX_8); };
  SetVertexColoursWhite(models, 1);
  EXPECT_EQ(tri->vertices[0].colour[1], 0);
  gLoader_hooks.screen_pixel_type = [] { return static_cast<int>(QV_PMT_RGB_565); };
  SetVertexColoursWhite(models, 1);
  // The first colour element keeps its 7; the white goes into the elements after it.
  EXPECT_EQ(tri->vertices[0].colour[0], 7);
  EXPECT_EQ(tri->vertices[0].colour[1], 255);
  EXPECT_EQ(tri->vertices[0].colour[3], 255);

  qv_model* empty = QvModelAllocate("empty", 0, 0);
  holder->type = QV_ACTOR_MODEL;
  // A model without vertices or faces is not kept: the actor loses both its model and its model
  // type, and the answer is 0.
  EXPECT_EQ(UpdateActorModel(holder, empty, QV_MODU_ALL), 0);
  EXPECT_EQ(holder->type, QV_ACTOR_NONE);
  EXPECT_EQ(holder->model, nullptr);
  EXPECT_EQ(UpdateActorModel(holder, tri, QV_MODU_ALL), 1);

  qv_bounds3 bounds{{{-1, -2, -3}}, {{1, 2, 3}}};
  qv_actor* marker = AddBoundsActor(root, &bounds);
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->parent, root);
  EXPECT_EQ(marker->render_style, QV_RSTYLE_BOUNDING_EDGES);
  EXPECT_STREQ(marker->model->identifier, "Bounds");
  EXPECT_FLOAT_EQ(marker->model->bounds.max.v[2], 3);
  EXPECT_EQ(QvModelFind("Bounds"), marker->model);
  // Both halves must go: the model from the registry, and the marker from the front of the root's
  // list, where holder is first again.
  RemoveBoundsActor(marker);
  EXPECT_EQ(QvModelFind("Bounds"), nullptr);
  EXPECT_EQ(root->children, holder);

  QvActorFree(root);
  QvModelFree(empty);
  QvModelFree(tri);
  // Undoes the QvMaterialAdd above before the memory goes, once the model whose face uses the
  // material has been freed.
  QvMaterialRemove(paint);
  QvMaterialFree(paint);
}

}  // namespace

// A lollipop whose parent stands 10 along x in the world faces the camera
// from where it stands: straight ahead of it here, so it keeps its matrix.
TEST_F(ActorTest, ALollipopFacesTheCameraFromItsPlaceInTheWorld) {
  qv_actor* world = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  qv_actor* parent = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  parent->t.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34Translate(&parent->t.t.mat, 10, 0, 0);
  QvActorAdd(world, parent);
  qv_actor* a = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
  a->t.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34Identity(&a->t.t.mat);
  QvActorAdd(parent, a);
  qv_matrix34 camera;
  // Seen from the actor at x = 10 the camera is at (0, 3, 10), and the height does not count, so
  // it lies straight along z. Measured from the actor's own zero offset it would be at (10, 3,
  // 10), and the turn of 45 degrees would make m[0][0] about 0.71.
  QvMatrix34Translate(&camera, 10, 3, 10);
  FaceLollipopToCamera(a, &camera, 1);
  EXPECT_NEAR(a->t.t.mat.m[0][0], 1, 1e-6);
  EXPECT_NEAR(a->t.t.mat.m[2][2], 1, 1e-6);
  QvActorFree(world);
}

TEST_F(ActorTest, LollipopsTurnAboutTheirAxisToTheCamera) {
  qv_actor* a = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
  a->t.type = QV_TRANSFORM_TRANSLATION;
  a->t.t.translate.t = qv_vector3{{0, 0, 0}};
  qv_matrix34 camera;
  QvMatrix34Translate(&camera, 10, 3, 0);
  // The last argument is the index of the axis to turn about, here y. The actor starts as a bare
  // translation and must come out with a full matrix, which the checks read.
  FaceLollipopToCamera(a, &camera, 1);
  const qv_matrix34& m = a->t.t.mat;
  EXPECT_NEAR(m.m[1][1], 1, 1e-6);  // the axis stays
  // Without its height the camera lies along +x, so row 2 becomes (1, 0, 0) and row 0, at right
  // angles to it and to y, becomes (0, 0, -1).
  EXPECT_NEAR(m.m[2][0], 1, 1e-6);  // its face turns to the camera
  EXPECT_NEAR(m.m[0][2], -1, 1e-6);
  qv_matrix34 identity;
  QvMatrix34Identity(&identity);
  qv_actor* b = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
  b->t.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34Identity(&b->t.t.mat);
  QvMatrix34Translate(&camera, 0, 0, 10);
  FaceLollipopToCamera(b, &camera, 0);  // already facing: unchanged
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(b->t.t.mat.m[r][c], identity.m[r][c], 1e-6);
  }
  QvActorFree(a);
  QvActorFree(b);
}
