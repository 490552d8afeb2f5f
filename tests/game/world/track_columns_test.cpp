// The actor-to-actor transform and relinking, and the track's column grid:
// building it from the world actor, the cell of a point, the visible cells
// and the radius search.
#include "game/world/track_columns.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/world/actor_transforms.h"
#include "services/memory_classes.h"
#include "services/random.h"
#include "support/scene_fixture.h"
#include "world_fixture.h"

namespace {

// Builds one node of a test tree. The name is duplicated as a resource of the actor, so a literal
// or a stack buffer may be passed. A null name leaves the identifier as allocated, and a null
// parent leaves a root that the caller has to free. QvActorAdd puts the newcomer at the head of
// the parent's children, which decides the visiting order some tests depend on.
qv_actor* Actor(qv_actor* parent, const char* name, uint8_t type = QV_ACTOR_NONE) {
  qv_actor* a = QvActorAllocate(type, nullptr);
  if (name) a->identifier = QvResStrDup(a, name);
  if (parent) QvActorAdd(parent, a);
  return a;
}

// The type says which member of t.t is read, so it has to be one of the matrix types for mat to
// count.
void SetMatrix(qv_actor* a, uint16_t type, const qv_matrix34& m) {
  a->t.type = type;
  a->t.t.mat = m;
}

qv_matrix34 Moved(float x, float y, float z) {
  qv_matrix34 m;
  QvMatrix34Translate(&m, x, y, z);
  return m;
}

// Compares four rows of three; row 3 is the translation. The tolerance is absolute, wide enough
// for the rounding of a product or an inverse at the small coordinates used here.
void ExpectNear(const qv_matrix34& a, const qv_matrix34& b) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-4) << r << "," << c;
  }
}

}  // namespace

class ActorTransformTest : public SceneTest {};

namespace {

// A transform of each type, none of them trivial.
qv_transform TransformOfType(uint16_t type) {
  // Zeroed first, so that a type falling to the default, the identity, carries nothing but its
  // type.
  qv_transform t{};
  t.type = type;
  switch (type) {
    case QV_TRANSFORM_MATRIX34:
      // The translation is applied after the scale, so row 3 holds -4, 0, 1 unscaled.
      QvMatrix34Scale(&t.t.mat, 2, 1, 0.5f);
      QvMatrix34PostTranslate(&t.t.mat, -4, 0, 1);
      break;
    case QV_TRANSFORM_MATRIX34_LP:
      QvMatrix34RotateY(&t.t.mat, 5000);
      QvMatrix34PostTranslate(&t.t.mat, 1, 2, 3);
      break;
    case QV_TRANSFORM_QUAT:
      // A unit quaternion: 0.36 + 0.64 = 1. One of another length would bring a scale into the
      // comparison.
      t.t.quat.q = {0.6f, 0, 0, 0.8f};
      t.t.quat.t = qv_vector3{{0, 1, 0}};
      break;
    case QV_TRANSFORM_EULER:
      t.t.euler.e = {1000, 2000, 3000, QV_EULER_XYZ_S};
      t.t.euler.t = qv_vector3{{7, 0, -2}};
      break;
    case QV_TRANSFORM_LOOK_UP:
      t.t.look_up.look = qv_vector3{{1, 0, 0}};
      t.t.look_up.up = qv_vector3{{0, 1, 0}};
      t.t.look_up.t = qv_vector3{{0, 0, 4}};
      break;
    case QV_TRANSFORM_TRANSLATION:
      t.t.translate.t = qv_vector3{{0, 5, 0}};
      break;
    default:
      break;
  }
  return t;
}

}  // namespace

TEST_F(ActorTransformTest, TypesAndMatricesFollowTheProducts) {
  // The row is the type of a, the column that of p. A general matrix (0) on either side gives 0,
  // two of the types 1 to 4 give a length-preserving matrix (1), and a translation (5) or identity
  // (6) leaves the other's type standing. So table[5][2] is 2: a translation under a quaternion
  // stays a quaternion.
  constexpr uint16_t table[7][7] = {
      {0, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 2, 2}, {0, 1, 1, 1, 1, 3, 3},
      {0, 1, 1, 1, 1, 4, 4}, {0, 1, 2, 3, 4, 5, 5}, {0, 1, 2, 3, 4, 5, 6},
  };
  // root -> p -> a: a's space to root's is a's transform, then p's.
  for (uint16_t first = 0; first < 7; ++first) {
    for (uint16_t second = 0; second < 7; ++second) {
      qv_actor* root = Actor(nullptr, "root");
      qv_actor* p = Actor(root, "p");
      qv_actor* a = Actor(p, "a");
      a->t = TransformOfType(first);
      p->t = TransformOfType(second);
      qv_matrix34 ma, mp, product, result;
      QvTransformToMatrix34(&ma, &a->t);
      QvTransformToMatrix34(&mp, &p->t);
      QvMatrix34Mul(&product, &ma, &mp);
      SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(second));
      // The type is the return value and the matrix goes to result, so the two are checked apart.
      // A right matrix with too general a type would make later code treat a rigid transform as a
      // scaled one.
      EXPECT_EQ(ActorToActorTransform(&result, a, root), table[first][second]);
      ExpectNear(result, product);
      // The other way: the inverse of the product.
      qv_matrix34 inverse;
      QvMatrix34Inverse(&inverse, &product);
      // On the way down just the matrix is compared; the type returned for it is not pinned here.
      ActorToActorTransform(&result, root, a);
      ExpectNear(result, inverse);
      QvActorFree(root);
    }
  }
}

TEST_F(ActorTransformTest, ActorsToThemselvesAndToTheirParents) {
  qv_actor* root = Actor(nullptr, "root");
  qv_actor* p = Actor(root, "p");
  qv_actor* a = Actor(p, "a");
  qv_actor* b = Actor(root, "b");
  a->t = TransformOfType(QV_TRANSFORM_MATRIX34);
  p->t = TransformOfType(QV_TRANSFORM_EULER);
  b->t = TransformOfType(QV_TRANSFORM_LOOK_UP);
  qv_matrix34 m, own;
  // From an actor to itself the matrix is still written, as an identity, and not left as it was.
  EXPECT_EQ(ActorToActorTransform(&m, a, a), QV_TRANSFORM_IDENTITY);
  QvMatrix34Identity(&own);
  ExpectNear(m, own);
  // One step up gives the actor's own transform: p's Euler transform must not enter, and the type
  // stays that of a.
  EXPECT_EQ(ActorToActorTransform(&m, a, p), QV_TRANSFORM_MATRIX34);
  QvTransformToMatrix34(&own, &a->t);
  ExpectNear(m, own);
  // Across the tree: a to the root, then the root to b.
  qv_matrix34 up, down, expected;
  QvActorToAncestorMatrix34(a, root, &up);
  QvActorToAncestorMatrix34(b, root, &down);
  // The path down to b is the inverse of b's path up, and it is multiplied in second because a's
  // way to the root comes first.
  QvMatrix34Inverse(&own, &down);
  QvMatrix34Mul(&expected, &up, &own);
  ActorToActorTransform(&m, a, b);
  ExpectNear(m, expected);
  QvActorFree(root);
}

TEST_F(ActorTransformTest, RelinkKeepsTheWorldPosition) {
  qv_actor* root = Actor(nullptr, "root");
  qv_actor* p = Actor(root, "p");
  qv_actor* q = Actor(root, "q");
  qv_actor* a = Actor(p, "a");
  // In the root's space a stands at (1, 0, 0) + (0, 2, 0) = (1, 2, 0). Under q, which is at (0, 0,
  // 3), its own translation therefore has to become (1, 2, -3).
  SetMatrix(p, QV_TRANSFORM_MATRIX34_LP, Moved(1, 0, 0));
  SetMatrix(q, QV_TRANSFORM_MATRIX34_LP, Moved(0, 0, 3));
  SetMatrix(a, QV_TRANSFORM_MATRIX34_LP, Moved(0, 2, 0));
  qv_matrix34 before, after;
  QvActorToActorMatrix34(&before, a, root);
  // A null return says nothing was moved; a real move returns the actor itself, as the next call
  // shows.
  EXPECT_EQ(RelinkKeepingWorldPosition(p, a), nullptr);  // already there
  EXPECT_EQ(a->parent, p);
  EXPECT_EQ(RelinkKeepingWorldPosition(q, a), a);
  EXPECT_EQ(a->parent, q);
  EXPECT_EQ(q->children, a);
  // The type must not widen to a general matrix: the parents and the actor here are
  // length-preserving, and so is what comes of them.
  EXPECT_EQ(a->t.type, QV_TRANSFORM_MATRIX34_LP);
  QvActorToActorMatrix34(&after, a, root);
  ExpectNear(after, before);
  QvActorFree(root);
}

// A world of boxes: a model actor per cell named "x z", with a floor model.
class TrackColumnsTest : public WorldTest {
 protected:
  // A quad model spanning x0..x1, z0..z1 at y 0, two faces with the given materials.
  static qv_model* Quad(float x0, float z0, float x1, float z1, qv_material* m0 = nullptr, qv_material* m1 = nullptr) {
    // Four corners serve two triangles, which share the edge between vertices 1 and 2. The smash
    // tests count on this when they expect four vertices for two faces.
    qv_model* m = QvModelAllocate("quad", 4, 2);
    m->vertices[0].p = qv_vector3{{x0, 0, z0}}, m->vertices[1].p = qv_vector3{{x0, 0, z1}};
    m->vertices[2].p = qv_vector3{{x1, 0, z0}}, m->vertices[3].p = qv_vector3{{x1, 0, z1}};
    m->faces[0].vertices[0] = 0, m->faces[0].vertices[1] = 1, m->faces[0].vertices[2] = 2;
    m->faces[1].vertices[0] = 2, m->faces[1].vertices[1] = 1, m->faces[1].vertices[2] = 3;
    m->faces[0].material = m0, m->faces[1].material = m1;
    // Set before the update, because the extraction later takes faces out of this same model.
    m->flags = QV_MODF_UPDATEABLE;
    QvModelUpdate(m, QV_MODU_ALL);
    return m;
  }
  // Makes the root the extraction starts from. Its name is the input that gets parsed: columns,
  // rows, margin, then the non-car count. The former root is not freed here, so a test that builds
  // a second world disposes of the grid and frees the first one itself.
  qv_actor* World(const char* name) {
    gTrack_columns.world_actor = Actor(nullptr, name);
    return gTrack_columns.world_actor;
  }
  // A cell source "x z" under parent with a quad over its ground.
  qv_actor* Cell(qv_actor* parent, int x, int z, qv_material* m0 = nullptr, qv_material* m1 = nullptr) {
    char name[16];
    // The extraction finds a cell's source by this name, column first. The grid's array is indexed
    // the other way round, cells[z][x].
    std::snprintf(name, sizeof name, "%d %d", x, z);
    qv_actor* a = Actor(parent, name, QV_ACTOR_MODEL);
    // Cells are 10 units wide and deep, so Cell(world, 2, 1) covers x 20..30 and z 10..20. The
    // quads' outlines are what the world's bounds are taken from.
    a->model = Quad(float(x) * 10, float(z) * 10, float(x + 1) * 10, float(z + 1) * 10, m0, m1);
    return a;
  }
};

TEST_F(TrackColumnsTest, AWorldWithoutNumbersIsOneCellHoldingTheWorld) {
  qv_actor* world = World("WORLD");
  Cell(world, 0, 0);
  ExtractTrackColumns(&gTrack_columns, "T.ACT");
  EXPECT_EQ(gTrack_columns.columns, 1);
  EXPECT_EQ(gTrack_columns.rows, 1);
  EXPECT_EQ(gTrack_columns.non_car_count, 0);
  // The capacity is the named count plus room for 250 more; a count of 3 gives 253 in a later
  // test.
  EXPECT_EQ(gNon_car_capacity, 250);
  EXPECT_EQ(gTrack_columns.cells[0][0].column_actor, world);
  std::vector<qv_actor*> added;
  // The render hook is given a lambda without captures, which can reach a static but not a local.
  // The static pointer is set again on each run to the vector of that run.
  static std::vector<qv_actor*>* sink;
  sink = &added;
  SetColumnRenderAdd([](qv_actor* a) { sink->push_back(a); });
  qv_actor* camera = Actor(nullptr, "cam", QV_ACTOR_CAMERA);
  qv_matrix34 m = Moved(5, 1, 5);
  RenderVisibleColumns(world, &gTrack_columns, camera, &m);
  // The whole world is offered once, since the single cell's column actor is the world itself.
  EXPECT_EQ(added, std::vector<qv_actor*>{world});
  QvActorFree(camera);
}

TEST_F(TrackColumnsTest, NamedChildrenBecomeCellsUnderColumnActors) {
  // Three columns, two rows, a margin of 1 and no non-cars.
  qv_actor* world = World("3 2 1.0 0");
  qv_actor* group = Actor(world, "group");
  qv_actor* c00 = Cell(group, 0, 0);
  qv_actor* c21 = Cell(world, 2, 1);
  // Column 3 lies beyond the columns 0..2. Its quad still counts towards the bounds, which is why
  // they reach x = 40 and not 30.
  qv_actor* outside = Cell(world, 3, 0);  // not a source: its children are searched
  qv_actor* inner = Cell(outside, 1, 1);
  ExtractTrackColumns(&gTrack_columns, "T.ACT");
  EXPECT_EQ(gTrack_columns.columns, 3);
  EXPECT_EQ(gTrack_columns.rows, 2);
  // The bounds run 0..40 along x and 0..20 along z, widened by the margin.
  EXPECT_FLOAT_EQ(gTrack_columns.x_origin, -1);
  EXPECT_FLOAT_EQ(gTrack_columns.z_origin, -1);
  // The margin is added on both sides before dividing: 40 + 2 * 1 = 42 over three columns, and 20
  // + 2 = 22 over two rows.
  EXPECT_FLOAT_EQ(gTrack_columns.cell_width, 42.0f / 3);
  EXPECT_FLOAT_EQ(gTrack_columns.cell_depth, 22.0f / 2);
  const tTrack_column_cell& a = gTrack_columns.cells[0][0];
  EXPECT_EQ(a.source_actor, c00);
  // A new plain actor takes the source's place under the source's former parent, and the source
  // hangs below it. The tree above a cell is thus kept, here with group still in the path.
  EXPECT_EQ(c00->parent, a.column_actor);
  EXPECT_EQ(a.column_actor->parent, group);
  EXPECT_EQ(a.column_actor->type, QV_ACTOR_NONE);
  EXPECT_EQ(gTrack_columns.cells[1][2].source_actor, c21);
  EXPECT_EQ(gTrack_columns.cells[1][1].source_actor, inner);
  // No actor is named "1 0", so that cell stays empty. Code walking the grid has to allow for null
  // cells.
  EXPECT_EQ(gTrack_columns.cells[0][1].column_actor, nullptr);
}

TEST_F(TrackColumnsTest, PointsOutsideTheGridMapToTheNearestEdgeCell) {
  tTrack_columns t{};
  // Filled by hand, as the lookup needs just these numbers and no actors. The grid covers x
  // -20..20 and z 0..15.
  t.columns = 4, t.rows = 3, t.cell_width = 10, t.cell_depth = 5, t.x_origin = -20, t.z_origin = 0;
  // An inner border belongs to the cell after it: x = -10 gives (-10 + 20) / 10 = 1, while -10.5
  // gives 0.95, so column 0. The far border has no cell after it: x = 20 gives 4 and is held to
  // column 3, and z = 15 gives 3 and is held to row 2.
  struct {
    float x, z;
    int column, row;
  } cases[] = {{-100, -100, 0, 0},   {-20, 0, 0, 0}, {-10.5f, 4.9f, 0, 0}, {-10, 5, 1, 1},
               {19.9f, 14.9f, 3, 2}, {20, 15, 3, 2}, {1000, 7, 3, 1}};
  for (const auto& c : cases) {
    uint8_t column, row;
    GetTrackColumnOfPoint(&column, &row, c.x, c.z, &t);
    EXPECT_EQ(column, c.column) << c.x;
    EXPECT_EQ(row, c.row) << c.z;
  }
}

TEST_F(TrackColumnsTest, RefusesBrokenWorldIdentifiers) {
  // The last: a count of more non-cars than the world's two actors.
  for (const char* name : {"0 2 1.0 0", "3 0 1.0 0", "256 2 1.0 0", "3 512 1.0 0", "3 2 1.0 -1", "3 2 1.0 3"}) {
    // 256 and 512 are refused for the same reason as 0: a side keeps its low byte, and that byte
    // is 0 for both.
    World(name);
    Cell(gTrack_columns.world_actor, 0, 0);
    // Named from its data folder, with what is wrong.
    EXPECT_EXIT(ExtractTrackColumns(&gTrack_columns, "/games/rm/DATA/RACES/T/BROKEN.ACT"),
                ::testing::ExitedWithCode(15),
                "File DATA/RACES/T/BROKEN.ACT \\(a column grid of no cells or a non-car count the world cannot "
                "fill\\) is corrupted")
        << name;
    // The exit happens in the death test's child process, so this process still has its world and
    // must free it before the next name is tried.
    QvActorFree(gTrack_columns.world_actor);
    gTrack_columns.world_actor = nullptr;
  }
  // A name beginning with PP that does not fit the accepted form ends with the same exit status
  // but a message of its own.
  World("PP12 3 2 1.0 0");
  EXPECT_EXIT(ExtractTrackColumns(&gTrack_columns, "T.ACT"), ::testing::ExitedWithCode(15),
              "The World has officially ended: Wrong format of track!!! in T.ACT");
}

// Cells of no size: a point's cell comes of a division by 0, an edge cell on
// either side of the grid's origin.
TEST_F(TrackColumnsTest, CellsOfNoSizeSendEachPointToAnEdge) {
  qv_actor* world = World("2 2 -10.0 0");  // the world runs 0..20 both ways; the margin takes it all
  Cell(world, 0, 0);
  Cell(world, 1, 1);
  ExtractTrackColumns(&gTrack_columns, "T.ACT");
  // The negative margin takes 10 off each end: the origin is 0 + 10 = 10 and the width (20 - 20) /
  // 2 = 0.
  EXPECT_FLOAT_EQ(gTrack_columns.cell_width, 0);
  EXPECT_FLOAT_EQ(gTrack_columns.x_origin, 10);
  EXPECT_NE(gTrack_columns.cells[1][1].column_actor, nullptr);
  uint8_t column, row;
  // x gives 5 / 0, plus infinity, hence the last column; z gives -5 / 0, minus infinity, hence row
  // 0. The clamp has to come before the conversion to a byte, since converting such values is
  // undefined.
  GetTrackColumnOfPoint(&column, &row, 15, 5, &gTrack_columns);
  EXPECT_EQ(column, 1);
  EXPECT_EQ(row, 0);
  GetTrackColumnOfPoint(&column, &row, 10, 25, &gTrack_columns);  // 0 / 0 is no number: the first cell
  EXPECT_EQ(column, 0);
  EXPECT_EQ(row, 1);
}

// The non-car count is bounded by the actors the world holds, not by the
// four digits of a non-car's number.
TEST_F(TrackColumnsTest, ANonCarCountMayReachTheActorsOfTheWorld) {
  qv_actor* world = World("1 1 0.0 10002");
  qv_actor* cell = Cell(world, 0, 0);
  // These 10000 with the world and the cell make exactly 10002 actors, the highest count this
  // world can name.
  for (int i = 0; i < 10000; ++i) Actor(cell, nullptr);
  ExtractTrackColumns(&gTrack_columns, "T.ACT");
  EXPECT_EQ(gTrack_columns.non_car_count, 10002);
  EXPECT_EQ(gNon_car_capacity, 10252);
}

// The grid's sides keep the low byte of the numbers the world names.
TEST_F(TrackColumnsTest, SidesAboveAByteKeepTheirLowByte) {
  // 258 is 256 + 2, so two columns remain. The count of 3 is just met by the world and its two
  // cells.
  qv_actor* world = World("258 1 2.0 3");
  qv_actor* far = Cell(world, 1, 0);
  Cell(world, 0, 0);
  ExtractTrackColumns(&gTrack_columns, "T.ACT");
  EXPECT_EQ(gTrack_columns.columns, 2);
  EXPECT_EQ(gTrack_columns.rows, 1);
  EXPECT_EQ(gTrack_columns.non_car_count, 3);
  EXPECT_EQ(gTrack_columns.cells[0][1].source_actor, far);
}

TEST_F(TrackColumnsTest, ThePreprocessorFormSkipsItsHeader) {
  // Scanning begins at the sixth character, after "PP11x", and so reads 2 columns and 1 row.
  qv_actor* world = World("PP11x2 1 0.0 0");
  Cell(world, 1, 0);
  Cell(world, 0, 0);
  ExtractTrackColumns(&gTrack_columns, "T.ACT");
  EXPECT_EQ(gTrack_columns.columns, 2);
  EXPECT_EQ(gTrack_columns.rows, 1);
  EXPECT_NE(gTrack_columns.cells[0][1].column_actor, nullptr);
  // The grid is given up before the actors it points at are freed.
  DisposeTrackColumns(&gTrack_columns);
  QvActorFree(world);
  // A name that ends before its sixth character leaves nothing to scan.
  world = World("PPx1");
  ExtractTrackColumns(&gTrack_columns, "T.ACT");
  EXPECT_EQ(gTrack_columns.columns, 1);
  // With no numbers to read, the result is the one-cell grid holding the world, as for a name
  // without any.
  EXPECT_EQ(gTrack_columns.cells[0][0].column_actor, world);
}

TEST_F(TrackColumnsTest, NonCarActorsAreListedAndTheirMatricesMended) {
  qv_actor* world = World("1 1 0.0 3");
  qv_actor* cell = Cell(world, 0, 0);
  qv_actor* shrunk = Actor(cell, "&00n0000", QV_ACTOR_MODEL);
  qv_matrix34 m;
  // A shortened x axis marks the matrix as shrunk. It is expected to be sent 2000 units along x,
  // from 1 to 2001, with its scale left alone.
  QvMatrix34Scale(&m, 0.5f, 1, 1);
  QvMatrix34PostTranslate(&m, 1, 2, 3);
  SetMatrix(shrunk, QV_TRANSFORM_MATRIX34, m);
  // Puts the next non-car one level deeper, to show that the search goes below the cell's direct
  // children.
  qv_actor* group = Actor(cell, "group");
  qv_actor* grown = Actor(group, "&01n0001", QV_ACTOR_MODEL);
  // A lengthened y axis is brought back to length 1 where it stands, in contrast to the shrunk
  // one.
  QvMatrix34Scale(&m, 1, 3, 1);
  SetMatrix(grown, QV_TRANSFORM_MATRIX34, m);
  qv_actor* kept = Actor(cell, "&02n0002", QV_ACTOR_MODEL);
  // A pure rotation has axes of length 1 and must come through unchanged.
  QvMatrix34RotateZ(&m, 3000);
  SetMatrix(kept, QV_TRANSFORM_MATRIX34, m);
  // Any non-null value will do here: the extraction has to clear the field, and it is never
  // followed in this test.
  kept->type_data = kept;
  ExtractTrackColumns(&gTrack_columns, "T.ACT");
  EXPECT_EQ(gTrack_columns.non_car_count, 3);
  EXPECT_EQ(gNon_car_capacity, 253);
  EXPECT_EQ(gInitial_non_car_count, 3);
  EXPECT_EQ(gTrack_columns.non_cars[0], shrunk);
  EXPECT_EQ(gTrack_columns.non_cars[1], grown);
  EXPECT_EQ(gTrack_columns.non_cars[2], kept);
  EXPECT_FLOAT_EQ(shrunk->t.t.mat.m[3][0], 2001);  // moved away, not normalised
  EXPECT_FLOAT_EQ(shrunk->t.t.mat.m[0][0], 0.5f);
  EXPECT_FLOAT_EQ(grown->t.t.mat.m[1][1], 1);  // normalised, not moved
  EXPECT_FLOAT_EQ(grown->t.t.mat.m[3][0], 0);
  ExpectNear(kept->t.t.mat, m);
  EXPECT_EQ(kept->type_data, nullptr);
}

TEST_F(TrackColumnsTest, ANonCarNumberOutsideTheListEndsTheColumnAndShortNamesAreRefused) {
  // With a count of 1 the list has one slot, so 0 is the only number that fits.
  qv_actor* world = World("1 1 0.0 1");
  qv_actor* cell = Cell(world, 0, 0);
  qv_actor* later = Actor(cell, "&00n0000", QV_ACTOR_MODEL);  // visited after the next (children newest first)
  Actor(cell, "&01n0005", QV_ACTOR_MODEL);
  ExtractTrackColumns(&gTrack_columns, "T.ACT");
  // Number 5 is met first and stops the walk of this column, so the valid number 0 behind it is
  // never reached and its slot stays null. The extraction itself still returns.
  EXPECT_EQ(gTrack_columns.non_cars[0], nullptr);
  EXPECT_NE(later, nullptr);
  DisposeTrackColumns(&gTrack_columns);
  QvActorFree(gTrack_columns.world_actor);
  world = World("1 1 0.0 1");
  cell = Cell(world, 0, 0);
  Actor(cell, "&0abc", QV_ACTOR_MODEL);
  EXPECT_EXIT(ExtractTrackColumns(&gTrack_columns, "SHORT.ACT"), ::testing::ExitedWithCode(15),
              "File SHORT.ACT \\(a non-car actor's name of fewer than 8 characters\\) is corrupted");
}

namespace {
qv_material* gSmash_material;
// The null check keeps a face without a material from matching while gSmash_material is itself
// null.
int IsSmash(const qv_material* m) { return m && m == gSmash_material; }
std::vector<int> gSpawned;
void Spawn(qv_model*, int face) { gSpawned.push_back(face); }
}  // namespace

TEST_F(TrackColumnsTest, SmashableFacesMoveToTheirOwnModel) {
  gSmash_material = QvMaterialAllocate("GLASS");
  qv_material* road = QvMaterialAllocate("ROAD");
  gSpawned.clear();
  // Value-initialised, so a hook that a test does not set is null; later tests leave some of them
  // that way.
  tTrack_column_hooks hooks{};
  hooks.is_geometry_smash_material = IsSmash;
  hooks.spawn_peds_on_face = Spawn;
  hooks.estimate_smash_split_size = [](const qv_model*) { return 5; };
  SetTrackColumnHooks(&hooks);
  qv_actor* world = World("2 1 0.0 0");
  qv_actor* mixed = Cell(world, 0, 0, road, gSmash_material);
  qv_actor* all = Cell(world, 1, 0, gSmash_material, gSmash_material);
  ExtractTrackColumns(&gTrack_columns, "T.ACT");
  // Faces are offered to the pedestrians at each index examined.
  EXPECT_EQ(gSpawned.size(), 4u);
  const tTrack_column_cell& a = gTrack_columns.cells[0][0];
  ASSERT_NE(a.smashable_actor, nullptr);
  EXPECT_EQ(a.smashable_actor->parent, a.column_actor);
  EXPECT_EQ(a.smashable_actor->render_style, QV_RSTYLE_FACES);
  // The smashable face leaves the source model as it enters the new one, so a face is never drawn
  // by both.
  EXPECT_EQ(mixed->model->nfaces, 1);
  EXPECT_EQ(mixed->model->faces[0].material, road);
  EXPECT_EQ(a.smashable_actor->model->nfaces, 1);
  EXPECT_EQ(a.smashable_actor->model->nvertices, 3);
  EXPECT_EQ(QvResSize(a.smashable_actor->model->vertices) / sizeof(qv_vertex), 8u);  // 3 + 5 room
  EXPECT_EQ(QvModelCount("smashables"), 2);
  // All faces smashable: the source is no longer drawn; shared corners are shared.
  const tTrack_column_cell& b = gTrack_columns.cells[0][1];
  // An emptied source gives up its model, so code that uses a cell's source actor must allow for a
  // null model.
  EXPECT_EQ(all->model, nullptr);
  EXPECT_EQ(all->render_style, QV_RSTYLE_NONE);
  EXPECT_EQ(b.smashable_actor->model->nfaces, 2);
  EXPECT_EQ(b.smashable_actor->model->nvertices, 4);
}

TEST_F(TrackColumnsTest, CornersAreSharedOnlyWhenPositionAndTextureAreEqual) {
  gSmash_material = QvMaterialAllocate("GLASS");
  tTrack_column_hooks hooks{};
  hooks.is_geometry_smash_material = IsSmash;
  SetTrackColumnHooks(&hooks);
  qv_actor* world = World("1 1 0.0 0");
  qv_actor* c = Actor(world, "0 0", QV_ACTOR_MODEL);
  // Two faces over six source vertices: 3 equals 2 exactly, 4 is 1's place with another u.
  qv_model* m = QvModelAllocate("pair", 6, 2);
  // The whole of vertex 2 is copied to 3, texture coordinates included, so the two are equal in
  // everything that is compared.
  m->vertices[0].p = qv_vector3{{0, 0, 0}}, m->vertices[1].p = qv_vector3{{0, 0, 1}};
  m->vertices[2].p = qv_vector3{{1, 0, 0}}, m->vertices[3] = m->vertices[2];
  m->vertices[4].p = qv_vector3{{0, 0, 1}}, m->vertices[4].map.v[0] = 0.5f;
  m->vertices[5].p = qv_vector3{{1, 0, 1}};
  m->faces[0].vertices[0] = 0, m->faces[0].vertices[1] = 1, m->faces[0].vertices[2] = 2;
  m->faces[1].vertices[0] = 3, m->faces[1].vertices[1] = 4, m->faces[1].vertices[2] = 5;
  m->faces[0].material = m->faces[1].material = gSmash_material;
  m->flags = QV_MODF_UPDATEABLE;
  QvModelUpdate(m, QV_MODU_ALL);
  c->model = m;
  ExtractTrackColumns(&gTrack_columns, "T.ACT");
  const qv_model* smash = gTrack_columns.cells[0][0].smashable_actor->model;
  // Six corners with one pair merged leave five. Merging by position alone would give four and put
  // the wrong texture on the second face.
  EXPECT_EQ(smash->nvertices, 5);
  EXPECT_EQ(smash->faces[1].vertices[0], smash->faces[0].vertices[2]);
  EXPECT_NE(smash->faces[1].vertices[1], smash->faces[0].vertices[1]);
}

namespace {
// What the spawn hook saw: the index it was given and the corners of the face there.
std::vector<std::array<int, 4>> gSeen;
// Looks the face up in the model during the call, so it also checks that the array is in order at
// that moment: after earlier removals, the face at this index must be the one under examination.
void SeeFace(qv_model* m, int face) {
  const qv_face& f = m->faces[face];
  gSeen.push_back({face, f.vertices[0], f.vertices[1], f.vertices[2]});
}

// The extraction as plainly stated, on copies of the arrays: each face in
// turn, a smashable one appended (its corners looked for one by one) and the
// later faces moved down over it.
struct tPlain_extraction {
  // What stays in the source, in its original order; vertices and faces describe the smashable
  // model, and seen lists the calls expected of the spawn hook.
  std::vector<qv_face> kept;
  std::vector<qv_vertex> vertices;
  std::vector<qv_face> faces;
  std::vector<std::array<int, 4>> seen;
};
// Faces alike in what the extraction copies (the plane is the preparation's).
bool SameFace(const qv_face& a, const qv_face& b) {
  // Compared field by field, since a comparison of the whole structure would take in the plane and
  // any padding.
  return memcmp(a.vertices, b.vertices, sizeof a.vertices) == 0 && a.smoothing == b.smoothing &&
         a.material == b.material && memcmp(a.colour, b.colour, sizeof a.colour) == 0 && a.flags == b.flags;
}

tPlain_extraction ExtractPlainly(const qv_model* m) {
  tPlain_extraction out;
  // Works on a copy, leaving the model whole for the real extraction that follows.
  std::vector<qv_face> faces(m->faces, m->faces + m->nfaces);
  // Uses the floating-point ==, by which -0 equals 0 and a NaN differs even from itself. A corner
  // with a NaN is therefore appended each time it occurs.
  auto same = [](const qv_vertex& a, const qv_vertex& b) {
    return a.p.v[0] == b.p.v[0] && a.p.v[1] == b.p.v[1] && a.p.v[2] == b.p.v[2] && a.map.v[0] == b.map.v[0] &&
           a.map.v[1] == b.map.v[1];
  };
  // The index is not advanced in the loop header: after a removal the next face already sits at i,
  // and stepping on would skip it.
  for (size_t i = 0; i < faces.size();) {
    out.seen.push_back({int(i), faces[i].vertices[0], faces[i].vertices[1], faces[i].vertices[2]});
    // Three free vertices are demanded even if the face would share its corners. A smashable face
    // that finds no room stays in the source, and the walk goes on so that later faces are still
    // offered to the hook.
    if (!IsSmash(faces[i].material) || out.faces.size() >= kSmashable_model_room ||
        out.vertices.size() > kSmashable_model_room - 3) {
      ++i;
      continue;
    }
    qv_face copy = faces[i];
    for (int k = 0; k < 3; ++k) {
      const qv_vertex& v = m->vertices[faces[i].vertices[k]];
      size_t at = 0;
      while (at < out.vertices.size() && !same(out.vertices[at], v)) ++at;
      if (at == out.vertices.size()) out.vertices.push_back(v);
      // The face now numbers its corners within the smashable model, no longer within the source.
      copy.vertices[k] = uint16_t(at);
    }
    out.faces.push_back(copy);
    faces.erase(faces.begin() + long(i));
  }
  out.kept = faces;
  return out;
}
}  // namespace

TEST_F(TrackColumnsTest, SmashableExtractionAgreesWithTheFaceByFaceMoves) {
  gSmash_material = QvMaterialAllocate("GLASS");
  qv_material* road = QvMaterialAllocate("ROAD");
  tTrack_column_hooks hooks{};
  hooks.is_geometry_smash_material = IsSmash;
  hooks.spawn_peds_on_face = SeeFace;
  SetTrackColumnHooks(&hooks);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A fixed seed makes the models the same on each run, so a failure can be repeated.
  RandomSeed(777);
  struct Case {
    const char* what;
    int faces;
    int places;  // distinct corner places to draw from
  } cases[] = {
      {"a few faces", 12, 4},
      {"shared corners", 600, 40},
      {"more faces than the model has room for", 2600, 30},
      {"more corners than the model has room for", 1500, 2000},
  };
  for (const Case& c : cases) {
    qv_actor* world = World("1 1 0.0 0");
    qv_actor* cell = Actor(world, "0 0", QV_ACTOR_MODEL);
    // Three vertices per face, none shared by index, so any sharing in the result comes from
    // comparing contents. The largest case needs 2600 * 3 = 7800, well within the 16-bit indices.
    qv_model* m = QvModelAllocate("mixed", c.faces * 3, c.faces);
    for (int v = 0; v < c.faces * 3; ++v) {
      int place = RandomInt(0, c.places - 1);
      // Zeros of both signs are equal; an undefined coordinate equals nothing.
      float x = place % 7 == 0 ? (RandomInt(0, 1) ? -0.0f : 0.0f) : float(place % 7);
      m->vertices[v].p = qv_vector3{{x, 0.0f, float(place % 11 + place / 77)}};
      m->vertices[v].map.v[0] = float(place % 3) * 0.5f;
      // Place 49 is the first with an undefined coordinate, so just the last case, drawing from
      // 2000 places, can meet one.
      m->vertices[v].map.v[1] = place % 50 == 49 ? nan : 0.0f;
    }
    for (int f = 0; f < c.faces; ++f) {
      for (int k = 0; k < 3; ++k) m->faces[f].vertices[k] = uint16_t(f * 3 + k);
      // About seven faces in ten are smashable; of 2600 that is some 1820, mixed with ones that
      // stay, so removals fall throughout the array.
      m->faces[f].material = PercentageChance(70) ? gSmash_material : road;
    }
    m->flags = QV_MODF_UPDATEABLE;
    QvModelUpdate(m, QV_MODU_ALL);
    cell->model = m;
    // Worked out before the extraction, which changes the model's faces.
    const tPlain_extraction expected = ExtractPlainly(m);
    gSeen.clear();
    ExtractTrackColumns(&gTrack_columns, "T.ACT");
    EXPECT_EQ(gSeen, expected.seen) << c.what;
    // A source that lost all its faces has no model, which counts as 0 here and keeps the loop
    // below from touching it.
    ASSERT_EQ(cell->model ? int(cell->model->nfaces) : 0, int(expected.kept.size())) << c.what;
    for (size_t f = 0; f < expected.kept.size(); ++f)
      EXPECT_TRUE(SameFace(cell->model->faces[f], expected.kept[f])) << c.what << ", face " << f;
    const qv_model* smash = gTrack_columns.cells[0][0].smashable_actor->model;
    ASSERT_EQ(int(smash->nfaces), int(expected.faces.size())) << c.what;
    ASSERT_EQ(int(smash->nvertices), int(expected.vertices.size())) << c.what;
    for (size_t f = 0; f < expected.faces.size(); ++f)
      EXPECT_TRUE(SameFace(smash->faces[f], expected.faces[f])) << c.what << ", smashable face " << f;
    // Compared as bytes to show which of several equal corners was stored: -0 and 0 are equal as
    // numbers but not as bytes, so the first one met has to be kept. It also lets a NaN match
    // itself.
    EXPECT_EQ(memcmp(smash->vertices, expected.vertices.data(), expected.vertices.size() * sizeof(qv_vertex)), 0)
        << c.what;
    DisposeTrackColumns(&gTrack_columns);
    QvActorFree(gTrack_columns.world_actor);
    gTrack_columns.world_actor = nullptr;
  }
  QvMaterialFree(road);
}

namespace {
std::vector<qv_actor*> gFound;
// Zero asks the search to go on, so this gathers every actor that passes the filters.
intptr_t Collect(qv_actor* actor, void*) {
  gFound.push_back(actor);
  return 0;
}
TEST(GetTrackColumnOfPoint, ClampsToTheGrid) {
  tTrack_columns t{};
  t.columns = 4, t.rows = 2, t.cell_width = 10, t.cell_depth = 5, t.x_origin = -20, t.z_origin = 0;
  struct Case {
    float x, z;
    int column, row;
  };
  // x = -0.5 gives 19.5 / 10 = 1.95, so column 1, and x = 0 gives exactly 2. The point (100, 100)
  // gives 12 and 20, held to column 3 and row 1.
  const Case cases[] = {{-20, 0, 0, 0}, {-0.5f, 4.9f, 1, 0}, {0, 5, 2, 1}, {-100, -100, 0, 0}, {100, 100, 3, 1}};
  for (const Case& c : cases) {
    uint8_t column, row;
    GetTrackColumnOfPoint(&column, &row, c.x, c.z, &t);
    EXPECT_EQ(column, c.column) << c.x;
    EXPECT_EQ(row, c.row) << c.z;
  }
}

}  // namespace

TEST_F(TrackColumnsTest, FindActorsNearFiltersByPlaceNameAndModel) {
  qv_actor* world = World("2 2 0.0 0");
  qv_actor* cells[4] = {Cell(world, 0, 0), Cell(world, 1, 0), Cell(world, 0, 1), Cell(world, 1, 1)};
  // The searches look at the model's name and not its shape, so an empty model does, and one is
  // shared by four actors.
  qv_model* siren = QvModelAllocate(")07", 0, 0);
  qv_actor* near = Actor(cells[0], "&noise", QV_ACTOR_MODEL);
  near->model = siren;
  // Lies about 1.41 from the search point (10, 0, 10), as does the actor at (11, 0, 11) on the
  // other side of the cell border. The one at (19, 0, 19) is about 12.7 away, beyond the radius of
  // 3.
  SetMatrix(near, QV_TRANSFORM_MATRIX34_LP, Moved(9, 0, 9));
  qv_actor* across = Actor(cells[3], "&noise2", QV_ACTOR_MODEL);  // in the next cell, still within reach
  across->model = siren;
  SetMatrix(across, QV_TRANSFORM_MATRIX34_LP, Moved(11, 0, 11));
  qv_actor* far = Actor(cells[3], "&far", QV_ACTOR_MODEL);
  far->model = siren;
  SetMatrix(far, QV_TRANSFORM_MATRIX34_LP, Moved(19, 0, 19));
  qv_actor* plain = Actor(cells[0], "lamp", QV_ACTOR_MODEL);
  plain->model = siren;
  SetMatrix(plain, QV_TRANSFORM_MATRIX34_LP, Moved(10, 0, 10));
  // Run after the actors are in place; the cells then hold them below their sources.
  ExtractTrackColumns(&gTrack_columns, "T.ACT");
  qv_vector3 p{{10, 0, 10}};
  gFound.clear();
  // The character is looked for at the given position, 0 being the first, so ')' finds ")07". The
  // lamp has the same model and stands on the very point, but is left out for having no '&' in its
  // name.
  EXPECT_EQ(FindActorsNear(&gTrack_columns, &p, 3, kActor_match_model_name, ')', 0,
                           kActor_near_ampersand | kActor_near_models_only, Collect, nullptr),
            0);
  EXPECT_EQ(gFound, (std::vector<qv_actor*>{near, across}));
  gFound.clear();
  // Position -1 is the last character: "lamp" is found by its final p. The flag turns the name
  // filter round, to actors without the '&'.
  FindActorsNear(&gTrack_columns, &p, 3, kActor_match_actor_name, 'p', -1, kActor_near_other_name, Collect, nullptr);
  EXPECT_EQ(gFound, std::vector<qv_actor*>{plain});
  // The first non-zero answer ends the search.
  intptr_t r = FindActorsNear(
      &gTrack_columns, &p, 3, kActor_match_none, 0, 0, kActor_near_ampersand,
      [](qv_actor* a, void*) { return reinterpret_cast<intptr_t>(a); }, nullptr);
  // The callback's value is handed back unchanged. The cell of near is visited before that of
  // across, so near is the one returned.
  EXPECT_EQ(r, reinterpret_cast<intptr_t>(near));
  // The sound generators' search: the same MODEL "&" actors by their models' first character.
  gFound.clear();
  EXPECT_EQ(FindSoundActorsNear(
                p.v, 3, ')', [](qv_actor* a, void*) { return Collect(a, nullptr) ? 1 : 0; }, nullptr),
            0);
  EXPECT_EQ(gFound, (std::vector<qv_actor*>{near, across}));
  // No model begins with '(', so the callback, which would answer 1, is never called and the
  // result stays 0.
  EXPECT_EQ(FindSoundActorsNear(
                p.v, 3, '(', [](qv_actor*, void*) { return 1; }, nullptr),
            0);
  QvModelFree(siren);
  // The shared model is freed once, and the four actors let go of it so that none is left pointing
  // at freed memory.
  for (qv_actor* a : {near, across, far, plain}) a->model = nullptr;
}

TEST_F(TrackColumnsTest, VisibleColumnsFollowTheView) {
  qv_actor* world = World("8 8 0.0 0");
  for (int z = 0; z < 8; ++z) {
    for (int x = 0; x < 8; ++x) {
      // Leaves one empty cell in the grid, at column 4, row 3, outside the two rows this view
      // reaches.
      if (x != 4 || z != 3) Cell(world, x, z);
    }
  }
  ExtractTrackColumns(&gTrack_columns, "T.ACT");
  static std::vector<qv_actor*> added;
  added.clear();
  SetColumnRenderAdd([](qv_actor* a) { added.push_back(a); });
  qv_actor* camera = Actor(nullptr, "cam", QV_ACTOR_CAMERA);
  auto* cam = static_cast<qv_camera*>(camera->type_data);
  cam->field_of_view = 12743;
  cam->aspect = 1;
  cam->yon_z = 40;  // 10 units drawn
  // At (25, 1, 5) looking along -z: the camera's cell is column 2, row 0.
  qv_matrix34 m = Moved(25, 1, 5);
  RenderVisibleColumns(world, &gTrack_columns, camera, &m);
  // The view reaches z = -5 (clamped to row 0) and x 18..32 (columns 1..3),
  // grown by one cell: columns 0..4, rows 0..1. z2.z > 0: rows upwards outer.
  ASSERT_EQ(added.size(), 10u);
  // Columns are the inner loop, so entries 0 to 4 are row 0 and entry 5 opens row 1.
  EXPECT_EQ(added[0], gTrack_columns.cells[0][4].column_actor);  // z2.x = 0: columns downwards
  EXPECT_EQ(added[4], gTrack_columns.cells[0][0].column_actor);
  EXPECT_EQ(added[5], gTrack_columns.cells[1][4].column_actor);
  gRender_whole_columns = 0;
  added.clear();
  RenderVisibleColumns(world, &gTrack_columns, camera, &m);
  // With whole columns off, the source actor is offered in place of the column actor above it; the
  // order of the cells is the same.
  EXPECT_EQ(added[0], gTrack_columns.cells[0][4].source_actor);
  QvActorFree(camera);
}

// Every cell's source actor takes the default track material that start-up
// makes from the render palette's entry 227.
TEST_F(TrackColumnsTest, CellsTakeTheDefaultTrackMaterialOfTheRenderPalette) {
  // One pixel wide and 256 high, so palette entry n is the pixel at x 0, y n.
  qv_pixelmap* palette = QvPixelmapAllocate(QV_PMT_RGBX_888, 1, 256, nullptr, 0);
  ASSERT_NE(palette, nullptr);
  QvPixelmapPixelSet(palette, 0, 227, 0x123456);
  CreateDefaultTrackMaterial(palette);
  // Freed before the material is looked at: the colour must have been copied out of the palette by
  // then.
  QvPixelmapFree(palette);
  qv_material* m = QvMaterialFind("gDefault_track_material");
  ASSERT_NE(m, nullptr) << "registered under its name";
  EXPECT_EQ(m, gDefault_track_material);
  // The top byte is masked off, as only the three colour bytes come from the palette entry.
  EXPECT_EQ(m->colour & 0xFFFFFF, 0x123456u);
  EXPECT_EQ(m->index_base, 227);
  EXPECT_EQ(m->index_range, 1);

  qv_actor* world = World("2 1 1.0 0");
  qv_actor* c0 = Cell(world, 0, 0);
  qv_actor* c1 = Cell(world, 1, 0);
  ExtractTrackColumns(&gTrack_columns, "T.ACT");
  // Neither actor was given a material when it was made, so this one can only come from the
  // extraction. The default therefore has to exist before a track is extracted.
  EXPECT_EQ(c0->material, m);
  EXPECT_EQ(c1->material, m);
}
