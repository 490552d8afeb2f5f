// Non-car object files in their old and new forms, physics shape lists and
// the simple materials.
#include "game/world/non_car_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/scene/qv_material.h"
#include "game/records/car.h"
#include "physics/zolt/zolt.h"
#include "services/memory_classes.h"
#include "support/scene_fixture.h"
#include "support/text_stream.h"
#include "world_fixture.h"

// Feeds short object files, written as strings, to the physics object reader and checks what it
// leaves in a spec record and in the collision object linked to that record. The link is made
// before each test, because shapes, bounds and friction land in the body while masses, break
// values and materials land in the record. Broken texts are read in a child process that must exit
// with code 15 and a message naming the file and line. The remaining tests cover the simple
// materials, which are shared through a cache keyed by colour.
class NonCarFilesTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    record_.collision_object = &body_;
    // Just the address matters here: the old-form test expects it back as the body's actor. It
    // points at an int, so nothing may read through it as an actor.
    record_.car_master_actor = reinterpret_cast<qv_actor*>(&actor_tag_);
  }
  // The shapes and the joint hang off the body. record_.joint is the same joint as
  // body_.world_joint, so it is freed once, through the body.
  void TearDown() override {
    if (body_.shapes) ZoltFreeShapeList(body_.shapes);
    if (body_.world_joint) ZoltFreeJoint(body_.world_joint);
    WorldTest::TearDown();
  }
  void Read(const std::string& text) {
    Text f(text);
    ReadPhysicsObject(f, "THING.TXT", &record_);
  }
  int Shapes() const {
    int n = 0;
    for (const tCollision_shape* s = body_.shapes; s; s = s->next) ++n;
    return n;
  }
  int actor_tag_ = 0;
  tCollision_object body_{};
  tNon_car_spec record_{};
};

namespace {

// Masses, inertia box, break angle and hold length.
std::string Tail(float angle) { return "30, 60\n1, 2, 3\n" + std::to_string(angle) + "\n6.9\n"; }
// A count of 4, then one shape of each kind. The mixed upper and lower case shows that shape names
// match in either. The wire frame lists 3 points, then 2 edges as pairs of point indices.
const std::string kShapes =
    "4\nbox\n-1,-1,-1\n1,1,1\nSPHERE\n0.5\n0,1,0\nPolyhedron\n4\n0,0,0\n1,0,0\n0,1,0\n0,0,1\n"
    "wire\n3\n0,0,0\n1,0,0\n0,1,0\n2\n0,1\n1,2\n";

}  // namespace

TEST_F(NonCarFilesTest, TheOldFormHasOneBoxAndAJoint) {
  // Set to something other than 0 so that the check below proves the reader resets it.
  record_.driver = 4;
  // In this form the first number is the object's own index, not a version. Then come the centre
  // of mass, the joint's anchor, the box's two corners and 2 extra points, which add no shape of
  // their own.
  Read("12\n0, 0.5, 0\n0, -1, 0\n-1, 0, -2\n1, 2, 2\n2\n0,0,0\n1,1,1\n" + Tail(45));
  EXPECT_EQ(record_.index, 12);
  EXPECT_EQ(record_.driver, 0);
  EXPECT_FLOAT_EQ(body_.centre_of_mass.v[1], 0.5f);
  ASSERT_EQ(Shapes(), 1);
  EXPECT_EQ(body_.shapes->kind, kZolt_shape_box);
  EXPECT_FLOAT_EQ(body_.shapes->bounds.max.v[2], 2);
  EXPECT_FLOAT_EQ(body_.local_bounds.min.v[2], -2);
  EXPECT_FLOAT_EQ(body_.query_bounds.max.v[1], 2);
  EXPECT_FLOAT_EQ(record_.mass_when_free, 30);
  EXPECT_FLOAT_EQ(record_.mass_when_fixed, 60);
  // Factors per unit of mass for a solid box of sides 1, 2, 3: about x they use the other two
  // sides, (2 * 2 + 3 * 3) / 12, and about z (1 * 1 + 2 * 2) / 12.
  EXPECT_FLOAT_EQ(record_.inertia_factors.v[0], (4 + 9) / 12.0f);
  EXPECT_FLOAT_EQ(record_.inertia_factors.v[2], (1 + 4) / 12.0f);
  EXPECT_NEAR(record_.break_cosine, std::cos(45 * M_PI / 180), 1e-3);
  // 45 degrees is about 0.785 radians, and its square about 0.616.
  EXPECT_NEAR(record_.break_angle_squared, 0.6162f, 1e-3);
  // The hold length of 6.9 in the file becomes 1 here, and the joint's hold limit takes this
  // converted value as its threshold.
  EXPECT_NEAR(record_.fixed_value, 1.0f, 1e-5);
  ASSERT_NE(record_.joint, nullptr);
  EXPECT_EQ(body_.world_joint, record_.joint);
  EXPECT_EQ(record_.joint->kind, kZolt_joint_ball_and_socket);
  EXPECT_FLOAT_EQ(record_.joint->anchor.v[1], -1);
  ASSERT_EQ(record_.joint->limit_count, 1);
  EXPECT_EQ(ZoltJointLimits(record_.joint)[0].kind, kZolt_limit_hold);
  EXPECT_FLOAT_EQ(ZoltJointLimits(record_.joint)[0].threshold, record_.fixed_value);
  EXPECT_EQ(record_.shrapnel_material_count, 0);
  EXPECT_EQ(body_.actor, record_.car_master_actor);
}

TEST_F(NonCarFilesTest, TheNewFormReadsShapesColoursAndNoKeywordsAtVersion100) {
  // The leading 100 is the version, and the index on the next line is cut to a whole number, 7.9
  // to 7. The trailing WORLD_FRICTION has no value after it; at this version it is left unread, so
  // world_friction stays 0 below.
  Read("100\n7.9\n0,0,0\n0,0,0\n" + kShapes + Tail(0) + "2\n255,128,7\nM14\nWORLD_FRICTION\n");
  EXPECT_EQ(record_.index, 7);
  EXPECT_EQ(Shapes(), 4);
  const tCollision_shape* s = body_.shapes;
  EXPECT_EQ(s->kind, kZolt_shape_box);
  EXPECT_EQ(s->next->kind, kZolt_shape_sphere);
  // The sphere keeps its radius squared: 0.5 * 0.5.
  EXPECT_FLOAT_EQ(s->next->sphere.radius_squared, 0.25f);
  EXPECT_EQ(s->next->next->kind, kZolt_shape_polyhedron);
  const tCollision_shape* wire = s->next->next->next;
  EXPECT_EQ(wire->kind, kZolt_shape_wire_frame);
  EXPECT_EQ(wire->wire.edges[1][1], 2);
  // A break angle of 0: no joint, free from the start.
  EXPECT_EQ(record_.joint, nullptr);
  EXPECT_FLOAT_EQ(record_.break_cosine, 1);
  ASSERT_EQ(record_.shrapnel_material_count, 2);
  EXPECT_EQ(record_.shrapnel_materials[0]->colour, 0xff8007u);
  // M14 stands for the colour 33,33,33, which is 0x21 in each channel.
  EXPECT_EQ(record_.shrapnel_materials[1]->colour, 0x212121u);
  EXPECT_FLOAT_EQ(body_.object_friction, 0.4f);
  EXPECT_FLOAT_EQ(body_.world_friction, 0);
}

TEST_F(NonCarFilesTest, Version101ReadsKeywordsUpToEnd) {
  // The break angle of 10 first makes an ordinary break joint, so that the hinge further down has
  // one to replace.
  Read("101\n3\n0,0,0\n0,0,0\n1\nbox\n0,0,0\n1,1,1\n" + Tail(10) +
       "0\nworld_friction\n1.5\nOBJECT_FRICTION\n0.5\nTUMBLE\n2\n6.9\nWORLD_HINGE_JOINT\n1,2,3\n0,1,0\n0.25\n256\n"
       "DRIVABLE_ON\nEND\n");
  // Both frictions are stored less 1: 1.5 becomes 0.5, and 0.5 becomes -0.5.
  EXPECT_FLOAT_EQ(body_.world_friction, 0.5f);
  EXPECT_FLOAT_EQ(body_.object_friction, -0.5f);
  EXPECT_FLOAT_EQ(record_.tumble_factor, 2);
  EXPECT_NEAR(record_.tumble_threshold, 1, 1e-6);
  EXPECT_EQ(record_.drivable_on, 1);
  ASSERT_NE(record_.joint, nullptr);  // the hinge replaced the break joint
  EXPECT_EQ(body_.world_joint, record_.joint);
  EXPECT_EQ(record_.joint->limit_count, 256);  // as many as it says
  EXPECT_FLOAT_EQ(record_.joint->friction, 0.25f);
  EXPECT_FLOAT_EQ(record_.joint->anchor.v[2], 3);
}

TEST_F(NonCarFilesTest, AWireFrameTakesEveryEdgeItsLinesGiveRepeatedOrNot) {
  Read("100\n0\n0,0,0\n0,0,0\n1\nwire\n2\n0,0,0\n1,0,0\n3\n0,1\n1,0\n0,1\n" + Tail(0) + "0\n");
  ASSERT_EQ(Shapes(), 1);
  // Edges are kept in file order with their direction, so 1,0 is not folded into 0,1.
  ASSERT_EQ(body_.shapes->wire.edge_count, 3);
  EXPECT_EQ(body_.shapes->wire.edges[1][0], 1);
  EXPECT_EQ(body_.shapes->wire.edges[2][1], 1);
}

TEST_F(NonCarFilesTest, RefusesBrokenObjectFiles) {
  struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"100\n0\n0,0,0\n0,0,0\n1\ncone\n", "Shape data is wrong in THING.TXT \\(line 6\\)"},
      {"100\n0\n0,0,0\n0,0,0\n2\nsphere\n1\n0,0,0\n", "Shape data is wrong in THING.TXT \\(cut short at line 8\\)"},
      {"100\n0\n0,0,0\n0,0,0\n1\npolyhedron\n33\n", "having 33 points is silly\\) in THING.TXT \\(line 7\\)"},
      {"100\n0\n0,0,0\n0,0,0\n1\nwire\n65\n", "too many points \\(65\\) in THING.TXT \\(line 7\\)"},
      // Too few points for the shape: the file and line, not the physics library's stop.
      {"100\n0\n0,0,0\n0,0,0\n1\npolyhedron\n3\n0,0,0\n1,0,0\n0,1,0\n", "File THING.TXT \\(line 7\\) is corrupted"},
      {"100\n0\n0,0,0\n0,0,0\n1\nwire\n0\n0\n", "File THING.TXT \\(line 7\\) is corrupted"},
      {"100\n0\n0,0,0\n0,0,0\n1\nwire\n2\n0,0,0\n1,0,0\n1000\n0,1\n",
       "File THING.TXT \\(line 10: a count of 1000, more than the rest of the file holds\\) is corrupted"},
      {"100\n0\n0,0,0\n0,0,0\n1\nwire\n2\n0,0,0\n1,0,0\n1\n0,2\n",
       "File THING.TXT \\(line 11: an edge to a point it lacks\\) is corrupted"},
      {"12\n0,0,0\n0,0,0\n0,0,0\n1,1,1\n7\n", "Too many extra points for car index '12' in THING.TXT \\(line 6\\)"},
      {"100\n100\n", "File THING.TXT \\(line 2: an object number outside 0 to 99\\) is corrupted"},
      {"100\n1e30\n", "File THING.TXT \\(line 2: an object number outside 0 to 99\\) is corrupted"},
      {"100\n-1e30\n", "File THING.TXT \\(line 2: an object number outside 0 to 99\\) is corrupted"},
      {"-1\n", "File THING.TXT \\(line 1: an object number outside 0 to 99\\) is corrupted"},
      {"101\n0\n0,0,0\n0,0,0\n0\n" + Tail(0) + "0\nFLOAT\n", "Unknown non-car command in THING.TXT \\(line 11\\)"},
      // No END before the end: the file is named as cut short.
      {"101\n0\n0,0,0\n0,0,0\n0\n" + Tail(0) + "0\n",
       "Unknown non-car command in THING.TXT \\(cut short at line 10\\)"},
      {"101\n0\n0,0,0\n0,0,0\n0\n" + Tail(0) + "0\nWORLD_BALL_JOINT\n0,0,0\n0\n-1\n",
       "File THING.TXT \\(line 14: a joint limit count below 0\\) is corrupted"},
      // A joint larger than an engine allocation can hold.
      {"101\n0\n0,0,0\n0,0,0\n0\n" + Tail(0) + "0\nWORLD_BALL_JOINT\n0,0,0\n0\n200000000\n",
       "run out of memory \\(physics joint\\) in THING.TXT \\(line 14\\)"},
      {"100\n0\n0,0,0\n0,0,0\n0\n" + Tail(0) + "11\n",
       "File THING.TXT \\(line [0-9]+: a shrapnel colour count outside 0 to 10\\) is corrupted"},
      {"100\n0\n0,0,0\n0,0,0\n0\n" + Tail(0) + "2\nM14\nM99\n", "Obsolete simple material in THING.TXT \\(line 12\\)"},
  };
  for (const auto& c : cases) {
    // Each read happens in its own child process, so a half-read object never reaches record_ here
    // and the cases stay independent.
    EXPECT_EXIT(Read(c.text), ::testing::ExitedWithCode(15), c.message) << c.text;
  }
}

TEST_F(NonCarFilesTest, SimpleMaterialsAreCachedByColour) {
  qv_material* grey = GetSimpleMaterial("M14");
  EXPECT_EQ(GetSimpleMaterial("33,33,33"), grey);
  EXPECT_STREQ(grey->identifier, "Simple");
  // Looked up while this is the one cached colour: the others carry the same identifier, so the
  // name alone does not tell them apart.
  EXPECT_EQ(QvMaterialFind("Simple"), grey);
  struct {
    const char* code;
    uint32_t colour;
  } codes[] = {{"M00", 0x5d0303}, {"M08", 0x006868}, {"M30", 0xc0bfc0}, {"M35", 0x141414}};
  for (const auto& c : codes) EXPECT_EQ(GetSimpleMaterial(c.code)->colour, c.colour) << c.code;
  EXPECT_EXIT(GetSimpleMaterial("M99"), ::testing::ExitedWithCode(15), "Obsolete simple material");
  // The grey, the four codes above and these 27 colours, 0,1,2 to 26,1,2, make 32. M99 ended in a
  // child process and took no place.
  for (int i = 0; i < 27; ++i) GetSimpleMaterial((std::to_string(i) + ",1,2").c_str());  // 32 cached
  EXPECT_EQ(GetSimpleMaterial("1,2,3"), QvDbDefaultMaterial());                          // no room left
  // A full cache still finds the colours it already holds; just new ones fall back to the default
  // material.
  EXPECT_EQ(GetSimpleMaterial("0,1,2")->identifier, std::string("Simple"));
}

TEST_F(NonCarFilesTest, BreakAnglesWrapAndWildOnesStayDefined) {
  // A full turn is 65536 units and just the low 16 bits count. The largest float below 2^31 is
  // 0x7fffff80, whose low half is 0xff80; its negative is 0x80000080, whose low half is 0x80.
  struct {
    const char* angle;
    double cosine;
  } cases[] = {
      {"405", std::cos(45 * M_PI / 180)},  // a turn and 45 degrees
      {"-45", std::cos(45 * M_PI / 180)},
      {"1e30", std::cos(2 * M_PI * 0xff80 / 65536)},  // held to the int range, then wrapped
      {"-1e30", std::cos(2 * M_PI * 0x80 / 65536)},
  };
  const auto text = [](const char* angle) {
    return std::string("100\n5\n0,0,0\n0,0,0\n0\n30,60\n1,2,3\n") + angle + "\n6.9\n0\n";
  };
  for (const auto& c : cases) {
    Read(text(c.angle));
    EXPECT_NEAR(record_.break_cosine, c.cosine, 1e-3) << c.angle;
    EXPECT_NE(record_.joint, nullptr) << c.angle;
  }
  // Degrees turn into angle units by 182.04444: 5.224 degrees make 951 units, not 950.
  Read(text("5.224"));
  // 5.224 * 182.04444 is about 951.0002, so a factor rounded to 182.044 would give 950.998 and be
  // cut to 950. The 1e-3 tolerance used above could not tell the two apart.
  EXPECT_FLOAT_EQ(record_.break_cosine, std::cos(2 * float(M_PI) * 951 / 65536));
  // A NaN is no angle: the line is refused.
  EXPECT_EXIT(Read(text("nan")), testing::ExitedWithCode(15), "\\(line 8\\) is corrupted");
}

TEST_F(NonCarFilesTest, ColourTextsKeepEveryChannel) {
  // Channels are packed as red << 16 | green << 8 | blue, so 40,50 gives 0x28, 0x32 and 0. Red is
  // not masked: held to 0x7fffffff and shifted, it leaves 0xffff0000, to which blue adds 1.
  struct {
    const char* text;
    uint32_t colour;
  } cases[] = {
      {"1,2,3", 0x010203},
      {"10, 20, 30", 0x0a141e},
      {"40,50", 0x283200},                            // what is missing is 0
      {"60 70 80", 0x3c0000},                         // "%d,%d,%d" stops at a blank
      {"99999999999999,0,1", 0xffffffffu << 16 | 1},  // held to the int range
  };
  for (const auto& c : cases) EXPECT_EQ(GetSimpleMaterial(c.text)->colour, c.colour) << c.text;
}
