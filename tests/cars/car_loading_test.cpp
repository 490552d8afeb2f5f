// Loading a car from its files: the sections of the car file, the cockpit of
// the player's car, the refused files, the cars of a race and the funk slots.
#include "cars/car_loading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "cars/car_animation.h"
#include "cars/car_loading_local.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene_files.h"
#include "game/data/general_parameters.h"
#include "game/data/opponents.h"
#include "game/drawing/graf_data.h"
#include "game/hooks/up_calls.h"
#include "game/network/net_players.h"
#include "game/world/scene_set_up.h"
#include "services/actor_helpers.h"
#include "services/helpers.h"
#include "services/random.h"
#include "support/car_fixture.h"
#include "support/text_stream.h"

namespace {

// The CarFileTest tests write a set of data files from a CarFiles description, load the car into
// car_ and compare the resulting fields, so most of them change one text field and leave the rest
// at the fixture's defaults. WriteCar has to come before Load, and a car has to be disposed of
// before the same car_ is loaded again. Refusals end the process, so they run as death tests in a
// child and leave the parent's state untouched. The last tests work on process-wide state such as
// the funk slots, the opponents and the screen mode, and put back much of it by hand. The level of
// detail test needs no files, since it builds its models in memory.
TEST_F(CarFileTest, TheSectionsOfAVersion2FileLand) {
  WriteCar({});
  Load();
  const tCar_spec& c = car_;
  EXPECT_STREQ(c.name, "TESTCAR.TXT");
  EXPECT_STREQ(c.driver_name, "Driver");
  EXPECT_EQ(c.driver_is_girl, 1);
  EXPECT_FLOAT_EQ(c.damage_multiplier, 1.5f);
  EXPECT_EQ(c.can_be_stolen, 1);
  EXPECT_EQ(c.engine_noises[2], 5302);
  EXPECT_STREQ(c.grid_image_names[2], "TESTG3");
  // The cockpit: a digital speedometer and a needle rev counter.
  EXPECT_EQ(c.speedometer[0].outer_radius, -1);
  EXPECT_EQ(c.speedometer[0].digit_height, 10);
  EXPECT_EQ(c.rev_counter[0].outer_radius, 30);
  EXPECT_EQ(c.rev_counter[0].needle_colour, 7);
  // Screen positions move by the layout's cockpit origin; the mirror's source does not.
  const int ox = gGraf_data->cockpit_origin_x, oy = gGraf_data->cockpit_origin_y;
  EXPECT_EQ(c.cockpit_rects[0][2], 2 - ox);  // left of view 2
  EXPECT_EQ(c.cockpit_rects[1][2], 10 - oy);
  EXPECT_EQ(c.mirror_rect[3], 56 - oy);
  EXPECT_EQ(c.mirror_source_rect[2], 640);
  EXPECT_EQ(c.damage_units[2].image, nullptr);
  EXPECT_EQ(c.damage_units[3].x, 2 - ox);  // the driver's unit has no line
  EXPECT_EQ(c.damage_units[0].flash_half_periods[1], 250);
  EXPECT_EQ(c.headup_slots[0][0].number, 3);
  EXPECT_EQ(c.headup_slots[0][0].justification, 1);
  EXPECT_EQ(c.headup_slots[0][0].clip, 1);
  EXPECT_EQ(c.headup_slots[0][0].has_extra, 0);
  EXPECT_FLOAT_EQ(c.head_position.v[2], 0.3f);
  // Damage clauses: two conditions split at '&', two effects.
  ASSERT_EQ(c.damage_clause_count[0], 1);
  const tDamage_clause& clause = c.damage_clauses[0][0];
  ASSERT_EQ(clause.condition_count, 2);
  EXPECT_EQ(clause.conditions[1].axis, 2);
  EXPECT_EQ(clause.conditions[1].direction, 0);
  EXPECT_FLOAT_EQ(clause.conditions[1].threshold, -0.25f);
  EXPECT_EQ(clause.effects[1].damage_unit, 8);
  // Animation numbers offset by the funk base (the player's slot 0).
  EXPECT_EQ(c.funk_slot, 0);
  // A reference of -1 stays -1 and is not moved by the slot's base. Slot 0 has a base of 0, so the
  // other numbers here equal those in the file; OtherCarsSkipTheCockpit checks a base that is not
  // 0.
  EXPECT_EQ(c.steering_refs[1], -1);
  EXPECT_EQ(c.non_driven_wheel_spin_refs[1], 15);
  EXPECT_NEAR(c.driven_wheel_circumference, 2 * 3.14159265f * 0.5f, 1e-5f);
  // Models, shell, crush data bound to its part.
  EXPECT_EQ(c.lod_count, 1);
  // These checks are ASSERTs because the lines below follow the pointers; an EXPECT would go on
  // and crash the whole test program.
  ASSERT_NE(c.shell_model, nullptr);
  ASSERT_NE(c.main_model_actor, nullptr);
  EXPECT_STREQ(c.main_model_actor->model->identifier, "TESTCAR.DAT");
  ASSERT_NE(c.crush_data, nullptr);
  qv_actor* part = FindActorByName(c.car_model_actor, "BODYPART.ACT");
  ASSERT_NE(part, nullptr);
  // The crush data of a part is reached through the level of detail table that its actor's user
  // pointer holds, not through the actor itself.
  const tCrush_data* data = static_cast<tLod_table*>(part->user)->crush_data;
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->part_id, 1);
  EXPECT_FLOAT_EQ(data->softness, 2.0f);
  // The car's root actor carries crush data too, under the default part id, so it can be told from
  // a part the file lists by number.
  EXPECT_EQ(static_cast<tLod_table*>(c.car_model_actor->user)->crush_data->part_id, kDefault_crush_part_id);
  EXPECT_EQ(c.shrapnel_material_count, 1);
  ASSERT_NE(c.wheel_actors[0], nullptr);
  EXPECT_EQ(c.pivot_actors[0], nullptr);
  EXPECT_EQ(c.not_simulated, 1);
}

// A HEADUP.TXT that ends where the second view's count is due reads it as
// none: that view has no slots.
TEST_F(CarFileTest, AHeadupFileOfOneBlockLeavesTheOtherViewNoSlots) {
  CarFiles files;
  // One view's block: a count of 1 and its single slot. The text stops there, so nothing follows
  // for view 1.
  files.headup = "1\n3, 10, 20, 30, rc, -1\n";
  WriteCar(files);
  Load();
  EXPECT_EQ(car_.headup_slots[0][0].number, 3);
  EXPECT_EQ(car_.headup_slots[1][0].number, 0);
}

// The derived handling values, from the mechanics the test file gives.
TEST_F(CarFileTest, DerivedValuesFollowTheMechanics) {
  WriteCar({});
  Load();
  const tCar_spec& c = car_;
  const tCollision_object* body = c.collision_object;
  ASSERT_NE(body, nullptr);
  // The factor t is 1/12, as in the inertia of a solid box: each axis takes the squares of the two
  // other sides. For the x axis that is 1000 * (0.01 + 0.36) / 12, about 30.83.
  const float m = 1000, t = 0.083333336f;
  // The turning value 2 is a divisor, which is why a value of 0 is among the refused files. The
  // result is 1 / 2 / 6.9, about 0.0725.
  EXPECT_FLOAT_EQ(c.max_curvature, 1 / 2.0f / 6.9f);
  EXPECT_FLOAT_EQ(body->inertia.v[0], m * (0.1f * 0.1f + 0.6f * 0.6f) * t);
  EXPECT_FLOAT_EQ(body->inertia.v[1], m * (0.2f * 0.2f + 0.6f * 0.6f) * t);
  EXPECT_FLOAT_EQ(body->inertia.v[2], m * (0.2f * 0.2f + 0.1f * 0.1f) * t);
  EXPECT_FLOAT_EQ(c.brake_base, 0.5f * m * 12);
  // The same factor 6.9 scales the lengths from the file: 0.05 * 6.9 gives a ride height of 0.345.
  EXPECT_FLOAT_EQ(c.ride_height, (0.04f + 0.01f) * 6.9f);
  EXPECT_FLOAT_EQ(c.cmpos.v[2], 0.05f * 6.9f);
  // Worked through: 200 * 0.4444 / 4 is about 22.22, and times 0.00016667 that gives about 0.0037.
  EXPECT_FLOAT_EQ(c.speed_per_rev, 200 * 0.44444445f / 4 * 0.00016666666f);
  EXPECT_FLOAT_EQ(c.torque_scale, m * 1.25f * 4);
  // zr = 0.2, zf = -0.2, cz = 0.05.
  float rear = std::sqrt(5 * m * (-0.2f - 0.05f) / (-0.2f - 0.2f));
  // The centre of mass is 0.25 from the front axle and 0.15 from the rear, so the rear carries
  // 0.25 / 0.4 of the load: sqrt(5000 * 0.625) is about 55.9, and the grip about 8.06. The
  // tolerance is absolute because the square root and tangent may round differently in the loader.
  EXPECT_NEAR(c.grip_rear, rear * std::tan(30 * 0.017444444f) / 4, 1e-3f);
  EXPECT_NEAR(c.grip_slide_rear, rear * std::tan(20 * 0.017444444f) / 4, 1e-3f);
  // The front takes the remaining 0.15 / 0.4 of the load: sqrt(5000 * 0.375) is about 43.3, which
  // gives a grip of about 5.05.
  EXPECT_NEAR(c.grip_front, std::sqrt(5 * m * (0.2f - 0.05f) / 0.4f) * std::tan(25 * 0.017444444f) / 4, 1e-3f);
  EXPECT_FLOAT_EQ(c.front_susp_give, 0.02f);
  EXPECT_FLOAT_EQ(c.rear_susp_give, 0.03f);
  EXPECT_FLOAT_EQ(c.rolling_resistance[0], 0.04f);
  EXPECT_FLOAT_EQ(c.rolling_resistance[1], 0.06f);
  EXPECT_FLOAT_EQ(body->object_friction, 0.4f);
}

// A centre of mass on an axle leaves the other axle no grip.
TEST_F(CarFileTest, ACentreOfMassOnAnAxleTakesTheOtherAxlesGrip) {
  for (bool front : {true, false}) {
    SCOPED_TRACE(front ? "front axle" : "rear axle");
    CarFiles files;
    // The axles lie at z = -0.2 and z = 0.2. With the centre at -0.2 the rear's share is (-0.2 +
    // 0.2) / -0.4 = 0, while the front's is 0.4 / 0.4 = 1. Both ends of the range are accepted; a
    // centre beyond them is refused.
    files.centre = front ? "0, 0.1, -0.2" : "0, 0.1, 0.2";
    WriteCar(files);
    Load();
    EXPECT_EQ(car_.grip_front > 0, front);
    EXPECT_EQ(car_.grip_rear > 0, !front);
    EXPECT_EQ(car_.grip_slide_rear > 0, !front);
    // The loop loads into the same car_ again, so the first car has to be released before the
    // second pass.
    DisposeLoadedCar(&car_);
  }
}

// Entries 0 and 1 are the rear wheels and 2 and 3 the front ones, with the left wheel of each pair
// first. Left is negative x and front is negative z.
TEST_F(CarFileTest, WheelsGoToTheirEntriesByAxleAndSide) {
  WriteCar({});
  Load();
  // Entry 2 (front left) was given as (0, 0, 0): the FLWHEEL actor's place.
  const qv_vector3* w = car_.wheel_pos;
  EXPECT_FLOAT_EQ(w[0].v[0], -0.14f * 6.9f);
  EXPECT_FLOAT_EQ(w[1].v[0], 0.14f * 6.9f);
  // The x of -0.15 differs from the -0.14 of the rear left wheel, so a position copied from
  // another wheel would be noticed. Scaled by 6.9 it is -1.035.
  EXPECT_FLOAT_EQ(w[2].v[0], -0.15f * 6.9f);
  EXPECT_FLOAT_EQ(w[2].v[2], -0.2f * 6.9f);
  EXPECT_FLOAT_EQ(w[3].v[2], -0.2f * 6.9f);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(w[i].v[1], car_.ride_height);
}

// A material drawn with the car's reflective texture takes the blend table
// and is drawn flat and unlit: its flags are replaced, not added to the ones
// the folder's load gave it.
TEST_F(CarFileTest, ABlendedMaterialIsFlatAndUnlit) {
  // The models, the picture and the blend table must be on disk before the load. SHINY ties them
  // together: it is the texture of the WINDOWS material and also the name the car file gives for
  // blending.
  WriteModels("WINDOWS", "SHINY");
  Picture("CARS/TESTCAR/PIX16/SHINY.PIX", "SHINY");
  Picture("CARS/TESTCAR/BLEND50.TAB", "BLEND50.TAB");
  CarFiles files;
  files.blend = "SHINY";
  files.blend_percent = "50";
  WriteCar(files);
  Load();
  ASSERT_EQ(car_.blended_material_count, 1);
  const qv_material* windows = car_.blended_materials[0].material;
  EXPECT_STREQ(windows->colour_map->identifier, "SHINY");
  // Without this check a table that failed to load would be null on both sides of the next
  // comparison, which could then pass.
  ASSERT_NE(QvTableFind("BLEND50.TAB"), nullptr);
  EXPECT_EQ(windows->index_blend, QvTableFind("BLEND50.TAB"));
  // The whole flag word is compared rather than single bits, so a flag left over from the folder's
  // load makes this fail.
  EXPECT_EQ(windows->flags, 0x1020u);
}

TEST_F(CarFileTest, AVersion0FileSkipsCrushAndBlendToTheMechanics) {
  CarFiles c;
  c.version = "";
  WriteCar(c);
  Load();
  EXPECT_EQ(car_.crush_data, nullptr);
  EXPECT_EQ(car_.blend_pixelmap, nullptr);
  // The right curvature shows that the reader reached the mechanics at the correct line; had it
  // taken those lines for crush or blend data, the value would differ.
  EXPECT_FLOAT_EQ(car_.max_curvature, 1 / 2.0f / 6.9f);
}

TEST_F(CarFileTest, FireVerticesAreRandomOnceTheFileEnds) {
  WriteCar({});
  // A fixed seed makes the drawn vertices repeatable and gives a known state to compare with after
  // the load.
  RandomSeed(7);
  Load();
  // The three listed vertices, then random ones within the main model.
  int prepared = 0;
  // The vertex total is summed over the prepared model's groups, since that is the range the
  // random vertices must stay in. A model without prepared data leaves it at 0, and the ASSERT
  // below then stops the test.
  if (const qv_prepared_model* p = car_.main_model_actor->model->prepared)
    for (int g = 0; g < p->ngroups; ++g) prepared += p->groups[g].nvertices;
  ASSERT_GT(prepared, 1);
  for (int i = 3; i < kDamage_unit_count; ++i) EXPECT_LT(car_.fire_vertices[i], prepared) << i;
  EXPECT_NE(RandomState(), 7u);
  CarFiles with_all;
  // This list gives a vertex for each damage unit before END, so nothing is left to fill in at
  // random.
  with_all.fire = "1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\nEND\n";
  DisposeLoadedCar(&car_);
  WriteCar(with_all);
  RandomSeed(7);
  // The state is read after seeding and before loading, so a single random draw during the load
  // would show up as a difference.
  uint32_t before = RandomState();
  Load();
  EXPECT_EQ(RandomState(), before);  // no vertex was drawn at random
}

TEST_F(CarFileTest, CameraSectionsAreReadUntilEnd) {
  CarFiles c;
  // The fire list is complete here and has no END of its own, so reading carries on into the
  // camera sections of the tail.
  c.fire = "0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n";
  // The section names are matched whatever their case, and the unknown word SOMETHING is passed
  // over. The turn-off section holds one material, NOSUCH, followed by a count of 2 and the names
  // A and B.
  c.tail = "camera_positions\n1, 2, 3\n4, 5, 6\nSOMETHING\nCAMERA_TURN_OFF_MATERIALS\n1\nNOSUCH\n2\nA\nB\nend\n";
  WriteCar(c);
  Load();
  EXPECT_FLOAT_EQ(car_.camera_positions[1].v[2], 6.0f);
  EXPECT_EQ(car_.camera_turn_off_count, 1);
  EXPECT_EQ(car_.camera_turn_off_materials[0].count, 2);
}

// The player's cockpit sizes the view and points the mirror camera as the car
// file says; an opponent's car leaves both alone.
TEST_F(CarFileTest, ThePlayersCockpitSetsTheViewAndTheMirror) {
  WriteCar({});
  // The cameras must exist before the player's car is loaded, because the cockpit part of the load
  // writes to the mirror camera.
  CreateCameras();
  // A lambda can become a plain function pointer only if it captures nothing, so the counter has
  // to be static. It is set to 0 below because a static keeps its value if the test is repeated in
  // one run.
  static int view_sizings;
  view_sizings = 0;
  const auto apply = std::exchange(gRace_calls.apply_view_size, [] { ++view_sizings; });
  tCar_spec& player = gProgram_state.player_car;
  LoadCar("TESTCAR.TXT", 8, &player, 1, "Driver", &gRace_car_storage);
  const auto* mirror = static_cast<const qv_camera*>(gMirror_camera->type_data);
  EXPECT_EQ(view_sizings, 1);
  EXPECT_EQ(mirror->field_of_view, QvDegreesToAngle(45.0f));
  // Row 3 of the matrix holds the translation, so these two are the mirror camera's y and z.
  EXPECT_FLOAT_EQ(gMirror_camera->t.t.mat.m[3][1], 0.2f);
  EXPECT_FLOAT_EQ(gMirror_camera->t.t.mat.m[3][2], 0.05f);
  // An opponent's car goes through the same loader, and the counter staying at 1 shows that it did
  // not size the view again.
  Load(6);
  EXPECT_EQ(view_sizings, 1);
  gRace_calls.apply_view_size = apply;
  DisposeLoadedCar(&player);
  DisposeSceneObjects();
}

TEST_F(CarFileTest, OtherCarsSkipTheCockpit) {
  WriteCar({});
  Load(6);
  // The red line is still read, so leaving out the cockpit does not lose the reader's place in the
  // car file.
  EXPECT_EQ(car_.red_line, 8000);
  EXPECT_EQ(car_.speedometer[0].image, nullptr);
  EXPECT_EQ(car_.funk_slot, 1);
  EXPECT_EQ(car_.anim_non_player, 1);
  // The file's number 3 is moved by one slot's size because this car has slot 1. In the player's
  // slot 0 it would stay 3.
  EXPECT_EQ(car_.steering_refs[0], 3 + kFunk_slot_size);
}

// Each limit of the car files is refused naming the file from its data folder
// on and the line, as are values that would divide by zero; those derived
// from several lines name the file alone.
TEST_F(CarFileTest, FilesBeyondTheirLimitsAreRefused) {
  struct Case {
    // Each case holds a label for the trace, one edit to otherwise valid files, and the expected
    // message. The message is a regular expression, so literal brackets in it are escaped.
    const char* what;
    void (*change)(CarFiles&);
    const char* message;
  } const cases[] = {
      {"name", [](CarFiles& c) { c.name = "OTHER.TXT"; },
       "File DATA/CARS/TESTCAR/TESTCAR.TXT \\(line 3\\) is corrupted"},
      {"steering images", [](CarFiles& c) { c.steering_images = "8"; }, "TESTCAR.TXT \\(line [0-9]+\\) is corrupted"},
      {"backdrops", [](CarFiles& c) { c.headup_backdrops = "5"; }, "TESTCAR.TXT \\(line [0-9]+\\) is corrupted"},
      {"steering image position", [](CarFiles& c) { c.steering_images = "1\n2147483647, 0, none, 0, 0"; },
       "TESTCAR.TXT \\(line [0-9]+\\) is corrupted"},
      {"head-up slots", [](CarFiles& c) { c.headup = "21\n"; }, "File DATA/64X48X8/HEADUP.TXT \\(line 1: a count"},
      {"head-up slots past the limit",
       [](CarFiles& c) {
         c.headup = "21\n";
         // With all 21 rows present the count is refused by the slot limit itself. The case above
         // gives the same count with no rows, and its message carries a reason instead.
         for (int i = 0; i < 21; ++i) c.headup += "3, 10, 20, 30, rc, -1\n";
       },
       "HEADUP.TXT \\(line 1\\) is corrupted"},
      {"effects", [](CarFiles& c) { c.clauses = "1\nx>0\n5\n"; }, "TESTCAR.TXT \\(line [0-9]+\\) is corrupted"},
      {"damage unit", [](CarFiles& c) { c.clauses = "1\nx>0\n1\nbumper, 1\n"; },
       "Unknown damage type 'bumper' in DATA/CARS/TESTCAR/TESTCAR.TXT \\(line [0-9]+\\)"},
      {"condition", [](CarFiles& c) { c.clauses = "1\nx=0\n"; },
       "Confused by format of conditional damage in car file in DATA/CARS/TESTCAR/TESTCAR.TXT \\(line [0-9]+\\)"},
      {"steering refs", [](CarFiles& c) { c.steering_refs = "7"; }, "TESTCAR.TXT \\(line [0-9]+\\) is corrupted"},
      {"shrapnel", [](CarFiles& c) { c.shrapnel = "11"; },
       "TESTCAR.TXT \\(line [0-9]+: a shrapnel colour count outside 0 to 10\\) is corrupted"},
      {"grid name", [](CarFiles& c) { c.grid = "FOURTEENCHARSX, A, B"; }, "TESTCAR.TXT \\(line [0-9]+\\) is corrupted"},
      {"turn-offs",
       [](CarFiles& c) {
         // The fire list must be complete, or the camera section would be read as fire vertices
         // and the refusal would come from the wrong place.
         c.fire = "0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n";
         c.tail = "CAMERA_TURN_OFF_MATERIALS\n6\n";
       },
       "TESTCAR.TXT \\(line [0-9]+\\) is corrupted"},
      {"turn-off pixelmaps",
       [](CarFiles& c) {
         c.fire = "0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n";
         c.tail = "CAMERA_TURN_OFF_MATERIALS\n1\nX\n4\n";
       },
       "TESTCAR.TXT \\(line [0-9]+\\) is corrupted"},
      {"flash rate", [](CarFiles& c) { c.damage_rate = "0"; }, "TESTCAR.TXT \\(line [0-9]+\\) is corrupted"},
      {"tacho image", [](CarFiles& c) { c.rev_counter = "needle, 400, 300, GONE, 40, 40, 5, 30, 10, 200, 7"; },
       "Can't load tacho image in DATA/CARS/TESTCAR/64X48X8/TESTCAR.TXT \\(line [0-9]+\\)"},
      {"needle's outer radius -1, a digital dial's mark",
       [](CarFiles& c) { c.rev_counter = "needle, 400, 300, TACHO, 40, 40, 5, -1, 10, 200, 7"; },
       "TESTCAR.TXT \\(line [0-9]+\\) is corrupted"},
      {"levels of detail", [](CarFiles& c) { c.lods = "2\n10\n20"; },
       "Too many levels of detail in DATA/CARS/TESTCAR/TESTCAR.TXT \\(line [0-9]+\\)"},
      {"huge levels of detail", [](CarFiles& c) { c.lods = "2147483647"; }, "Too many levels of detail"},
      {"negative levels of detail", [](CarFiles& c) { c.lods = "-1"; }, "TESTCAR.TXT \\(line [0-9]+\\) is corrupted"},
      {"animation number", [](CarFiles& c) { c.steering_refs = "2\n3\n2147483647"; }, "TESTCAR.TXT \\(line"},
      {"wheel animation number",
       [](CarFiles& c) {
         // The large number is the last of the first row, so the check has to cover each entry of
         // a row. It is the largest 32-bit int, and adding a slot's base above 0 to it would
         // overflow.
         c.wheel_refs = "0, 1, 2, 2147483647\n4, 5, 6, 7\n8, 9\n10, 11\n-1, -1, 12, 13\n14, 15, -1, -1";
       },
       "TESTCAR.TXT \\(line"},
      {"wheel count", [](CarFiles& c) { c.wheel_count = "3"; },
       "Car file DATA/CARS/TESTCAR/TESTCAR.TXT \\(line [0-9]+\\) doesn't have four wheels"},
      {"equal axles",
       [](CarFiles& c) {
         // Moving the front wheels to z = 0.2 puts both axles in one place. The grip formulas
         // divide by the distance between the axles, which is then 0.
         c.wheels[2] = "-0.14, 0.05, 0.2\n1";
         c.wheels[3] = "0.14, 0.05, 0.2\n1";
       },
       "TESTCAR.TXT \\(line [0-9]+: a centre of mass not between the axles\\) is corrupted"},
      {"centre of mass", [](CarFiles& c) { c.centre = "0, 0.1, 0.3"; },
       "TESTCAR.TXT \\(line [0-9]+: a centre of mass not between the axles\\) is corrupted"},
      {"no grip to share the brakes",
       [](CarFiles& c) {
         // Two edits are needed to remove the grip at both ends: the centre on the front axle
         // gives the rear none, and a front angle of 0 gives tan(0) = 0 for the front.
         c.centre = "0, 0.1, -0.2";
         c.grip_angles[1] = "0, 15";
       },
       "TESTCAR.TXT \\(line [0-9]+: no grip to share the brakes between\\) is corrupted"},
      {"turning value 0", [](CarFiles& c) { c.turning = "0"; }, "TESTCAR.TXT \\(line [0-9]+\\) is corrupted"},
      {"mass 0", [](CarFiles& c) { c.mass = "0"; }, "TESTCAR.TXT \\(line [0-9]+\\) is corrupted"},
      {"negative mass", [](CarFiles& c) { c.mass = "-800"; }, "TESTCAR.TXT \\(line [0-9]+\\) is corrupted"},
      {"down force speed 0", [](CarFiles& c) { c.downforce_speed = "0"; },
       "TESTCAR.TXT \\(line [0-9]+: a down force speed of 0\\) is corrupted"},
      {"longitudinal grip ratio 0", [](CarFiles& c) { c.long_grip_ratio = "0"; },
       "TESTCAR.TXT \\(line [0-9]+: a longitudinal grip ratio of 0\\) is corrupted"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CarFiles c;
    k.change(c);
    WriteCar(c);
    // Load runs in a child process that should exit with code 15, so car_ stays unloaded here and
    // needs no disposal between cases. An EXPECT lets the remaining cases run after one fails.
    EXPECT_EXIT(Load(), testing::ExitedWithCode(15), k.message);
  }
}

TEST_F(CarFileTest, MissingFilesAreFatal) {
  // Nothing has been written yet, so the first file asked for is the one reported.
  EXPECT_EXIT(Load(), testing::ExitedWithCode(15),
              "Can't load car resolution-independant file in DATA/CARS/TESTCAR/TESTCAR.TXT");
  // Only the car's main file is written now, which lets the load get as far as the cockpit file.
  Data("CARS/TESTCAR/TESTCAR.TXT", CarText({}));
  // Without its own cockpit file the car falls back on the first player car's.
  StrCopyBounded(gGeneral.player_car_file_names[0], "EAGLE3.TXT");
  EXPECT_EXIT(Load(), testing::ExitedWithCode(15),
              "Can't open car resolution-dependant file in DATA/CARS/EAGLE3/64X48X8/EAGLE3.TXT");
  WriteCar({});
  std::filesystem::remove(tmp_.path() + "/DATA/64X48X8/HEADUP.TXT");
  EXPECT_EXIT(Load(), testing::ExitedWithCode(15), "Can't open headups file");
  // Writing the full set again brings back HEADUP.TXT, so that the model's actor file is the one
  // thing absent in the last check.
  WriteCar({});
  std::filesystem::remove(tmp_.path() + "/DATA/CARS/TESTCAR/TESTCAR.ACT");
  EXPECT_EXIT(Load(), testing::ExitedWithCode(15), "Can't load car actor in DATA/CARS/TESTCAR/TESTCAR.ACT");
}

TEST(LevelOfDetailTables, TakeModelsByDigitOrByStemAndSize) {
  // The identifier is a pointer to mutable char, hence the cast. The names are string literals, so
  // the code under test must not write to them.
  auto model = [](const char* name, int vertices) {
    qv_model m{};
    m.identifier = const_cast<char*>(name);
    m.nvertices = static_cast<uint16_t>(vertices);
    return m;
  };
  // BODYX shares the stem but ends in no digit, so it must not be taken. BODY2 has a digit beyond
  // a table of two.
  qv_model a = model("BODY0", 10), b = model("BODY1", 5), c = model("BODY2", 4), d = model("BODYX", 9);
  // CABIN.X has the most vertices, 99, and would come first if CAB were matched as a mere prefix;
  // the part before the dot has to match in full.
  qv_model e = model("CAB.LOW", 4), f = model("CAB.HI", 12), g = model("CAB.MID", 8), h = model("CABIN.X", 99);
  qv_model* models[] = {&a, &b, &c, &d, &e, &f, &g, &h};
  qv_model* entries[2];
  FillLodTable("BODY", models, 8, 2, entries);
  EXPECT_EQ(entries[0], &a);
  EXPECT_EQ(entries[1], &b);
  FillLodTable("BODY", models, 8, 1, entries);
  // The previous call left &b in this entry, so a null here shows that entries beyond the
  // requested count are cleared, not left alone.
  EXPECT_EQ(entries[1], nullptr);
  // By decreasing vertex count; the third falls off.
  FillLodTable("CAB.ACT", models, 8, 2, entries);
  EXPECT_EQ(entries[0], &f);
  EXPECT_EQ(entries[1], &g);
}

TEST(FunkSlots, ThePlayerHasSlotZeroAndAFiftiethOtherCarIsRefused) {
  // The fast style forks at the death statement, so the child inherits the slots taken by the loop
  // without running the test again.
  GTEST_FLAG_SET(death_test_style, "fast");
  ResetCarFunkSlots();
  EXPECT_EQ(TakeFunkSlot(8), 0);
  // Other cars take the slots in order from 1 up to kMax_funk_slots - 1, after which the next one
  // is refused.
  for (int slot = 1; slot < kMax_funk_slots; ++slot) EXPECT_EQ(TakeFunkSlot(6), slot);
  EXPECT_EXIT(TakeFunkSlot(7), testing::ExitedWithCode(15), "Ran out of funk/groove slot bunches");
  ResetCarFunkSlots();
  // Slot 0 is free after the reset, yet another car still gets 1: slot 0 is kept for the player.
  EXPECT_EQ(TakeFunkSlot(6), 1);
  ResetCarFunkSlots();
}

TEST_F(CarFileTest, OpponentsNamedAsTheFirstCharacterArePoorSods) {
  WriteCar({});
  Data("OPPONENT.TXT",
       "3\n"
       "Kruncher\nK\n99\n1\nall\nM.FLI\nTESTCAR.TXT\nM.FLI\n0\n"
       "Other\nO\n99\n1\nall\nM.FLI\nTESTCAR.TXT\nM.FLI\n0\n"
       "KRUNCHER\nK\n99\n1\nall\nM.FLI\nTESTCAR.TXT\nM.FLI\n0\nEND\n");
  LoadOpponents();
  // The player's car comes from this file name and the driver's name from the next line. "Me"
  // matches no opponent, so the renaming below cannot come from the player's own name.
  StrCopyBounded(gGeneral.player_car_file_names[0], "TESTCAR.TXT");
  StrCopyBounded(gProgram_state.player_names[0], "Me");
  tRace_info& race = gRace_info;
  race.opponent_count = 4;
  // The first number is the opponent's index in the file. Rows 0 and 3 take KRUNCHER and Kruncher,
  // which match the first character's name when case is ignored, the first character himself
  // included.
  race.opponents[0] = {2, 0, 0, nullptr};
  // An index of -1 names no opponent from the file, so no car is loaded for this row and its
  // pointer stays null.
  race.opponents[1] = {-1, 0, 0, nullptr};
  race.opponents[2] = {1, 0, 0, nullptr};
  race.opponents[3] = {0, 0, 0, nullptr};
  LoadCarsForRace(&race);
  EXPECT_STREQ(gProgram_state.player_car.driver_name, "Me");
  EXPECT_STREQ(race.opponents[0].car->driver_name, "POOR SOD 1");
  EXPECT_EQ(race.opponents[1].car, nullptr);
  EXPECT_STREQ(race.opponents[2].car->driver_name, "Other");
  // The number counts the renamed drivers, not the rows: row 3 is the second of them and becomes
  // POOR SOD 2.
  EXPECT_STREQ(race.opponents[3].car->driver_name, "POOR SOD 2");
  for (int row : {0, 2, 3}) {
    DisposeLoadedCar(race.opponents[row].car);
    // An opponent's car structure is itself allocated, so its contents are disposed of first and
    // then its memory is freed. The player's car is part of gProgram_state and needs just the
    // disposal.
    QvMemFree(race.opponents[row].car);
  }
  DisposeLoadedCar(&gProgram_state.player_car);
  FreeOpponents();
}

// A player who joins while the host waits on its start screen has the car
// loaded in the race's mode; the menus stay in theirs.
TEST_F(CarFileTest, ANetworkPlayersCarLeavesTheMenusInTheirMode) {
  WriteCar({});
  tOpponent opponent{};
  StrCopyBounded(opponent.car_file_name, "TESTCAR.TXT");
  // The global points at a local variable, so it has to be cleared before the test returns or it
  // would be left dangling.
  gOpponents = &opponent;
  gOpponent_count = 1;
  tNet_player player{};
  StrCopyBounded(player.name, "Joiner");
  // With index 1 the race uses layout record 1 while the menus use record 0. The two modes can
  // then be told apart by the gGraf_data pointer.
  gGraf_spec_index = 1;
  SelectLayoutRecord();
  for (int menus : {1, 0}) {
    menus ? UseMenuScreenMode() : UseRaceScreenMode();
    NetLoadPlayerCar(&player, &car_, 0);
    EXPECT_STREQ(car_.name, "TESTCAR.TXT");
    // The pointer is compared after the load, so a load that switched to the race's mode and did
    // not switch back fails in the menu pass. The second pass checks that a caller already in the
    // race's mode stays there.
    EXPECT_EQ(gGraf_data, &kGraf_data[menus ? 0 : 1]) << "the mode it was in";
    DisposeLoadedCar(&car_);
    // Clearing the structure makes the second pass start from an empty car, so its name check
    // cannot pass on what the first load left.
    car_ = {};
  }
  gOpponents = nullptr;
  gOpponent_count = 0;
}

}  // namespace
