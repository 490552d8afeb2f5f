// The contact response: the least impact, grouping into impacts, the hit
// factors of opponents and players, non-cars touched by cars, the crash
// sound's volume, the tyre sound's draws, skid points and where a world
// contact meets its face.
#include "cars/collision_response.h"

#include <gtest/gtest.h>

#include <memory>

#include "cars/car_set_up.h"
#include "game/data/general_parameters.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "services/random.h"
#include "support/driving_world.h"
#include "support/zolt_faces.h"

namespace {

class CollisionResponse : public ::testing::Test {
 protected:
  void SetUp() override {
    for (float& f : gGeneral.car_hit_factor_a) f = 1;
    for (float& f : gGeneral.car_hit_factor_b) f = 1;
    for (float& f : gGeneral.armour_factors) f = 1;
    for (float& f : gGeneral.offence_factors) f = 1;
    car_ = world_.AddCar(0, 0);
    object_ = std::make_unique<tNon_car_spec>();
    object_->driver = kDriver_non_car;
    body_.owner = object_.get();
    body_.owner_kind = 1;
    body_.mass = 5;
    body_.inertia = {{1, 1, 1}};
    QvMatrix34Identity(&body_.matrix);
  }
  // A contact of the car at its front with a scenery object, pushed back along +z.
  tCollision_contact ObjectContact(bool car_first = true) {
    tCollision_contact c{};
    c.body = car_first ? car_->collision_object : &body_;
    c.other = car_first ? &body_ : car_->collision_object;
    c.point_a = {{0, 0, -0.3f}};
    c.normal_a = c.normal_b = {{0, 0, 1}};
    c.kind = kZolt_contact_point_shape;
    return c;
  }

  DrivingWorld world_;
  tCar_spec* car_ = nullptr;
  // The object's record is exactly its own size: a car's field written into
  // it would land outside (the sanitizer run reports it).
  std::unique_ptr<tNon_car_spec> object_;
  tCollision_object body_{};
};

TEST_F(CollisionResponse, ImpactsAboveTheLeastGroupFourLikeContactsAtMost) {
  struct Case {
    int contacts;
    float magnitude;
    float energy;  // (0.2 x the armour's 1.2 x each group's magnitudes) squared, added
  } const cases[] = {
      {1, kLeast_impact, 0},
      {1, 0.03f, 0.0072f * 0.0072f},
      {4, 0.03f, 0.0288f * 0.0288f},
      {5, 0.03f, 0.0288f * 0.0288f + 0.0072f * 0.0072f},  // the fifth starts a group of its own
  };
  // A crash that is not credited leaves the energy to be read.
  car_->wasted_credited = 1;
  // The car takes the same whichever body the solver put first.
  for (bool car_first : {true, false}) {
    for (const Case& c : cases) {
      car_->impact_energy = 0;
      tCollision_contact contacts[5];
      float magnitudes[5];
      for (int i = 0; i < c.contacts; ++i) contacts[i] = ObjectContact(car_first), magnitudes[i] = c.magnitude;
      CarCollisionResponse(contacts, magnitudes, c.contacts);
      EXPECT_NEAR(car_->impact_energy, c.energy, 1e-9f) << c.contacts << " x " << c.magnitude << " " << car_first;
    }
  }
}

// The car keeps the object it hit and the object the car's body, each in a
// field of its own record (nothing of a car's is written into the object).
TEST_F(CollisionResponse, ACarAndAnObjectTouchingKeepEachOther) {
  for (bool car_first : {true, false}) {
    object_->last_toucher = nullptr;
    car_->last_collision_car = nullptr;
    tCollision_contact c = ObjectContact(car_first);
    float magnitude = 1;
    CarCollisionResponse(&c, &magnitude, 1);
    EXPECT_EQ(object_->last_toucher, car_->collision_object) << car_first;
    EXPECT_EQ(car_->last_collision_car, object_.get()) << car_first;
  }
}

TEST_F(CollisionResponse, HitFactorsOfTheCameraDistanceContactAgeAndTheOtherCar) {
  const uint32_t now = 100000;
  gProgram_state.camera_world_matrix = {};
  struct Case {
    const char* what;
    int driver_a;
    float distance_squared;  // of a from the camera
    uint32_t contact_age;
    int driver_b;  // 0: no other car
    float expected;
  } const cases[] = {
      {"an opponent at 225 from the camera", kDriver_opponent, 225, 0, 0, 0},
      {"an opponent at 196", kDriver_opponent, 196, 0, 0, 2},
      {"touched the player 5000 ms ago", kDriver_opponent, 0, 5000, 0, 2},
      {"touched the player 5001 ms ago", kDriver_opponent, 0, 5001, 0, 2 * 0.2f},
      {"two opponents", kDriver_opponent, 0, 0, kDriver_opponent, 2 * 0.2f / 2},
      {"the player hit by an opponent", kDriver_local_player, 1e6f, 0, kDriver_opponent, 2 * 3 * 1.2f / 2},
      {"the player hit by a player", kDriver_local_player, 0, 0, kDriver_net_player,
       2 * 3 * 1.2f * 5 * 7 * 1.5f * 0.9f / 2},
      {"the player and a body that is no car", kDriver_local_player, 0, 0, kDriver_non_car, 2 * 3 * 1.2f},
      {"an opponent long untouched and a body that is no car", kDriver_opponent, 0, 5001, kDriver_non_car, 2 * 0.2f},
  };
  const int column = UpgradeColumn();
  gGeneral.car_hit_factor_a[column] = 2;
  gGeneral.car_hit_factor_b[column] = 5;
  gGeneral.armour_factors[4] = 3;
  gGeneral.offence_factors[6] = 7;
  for (const Case& c : cases) {
    tCar_spec a{}, b{};
    a.driver = c.driver_a;
    a.pos = {{std::sqrt(c.distance_squared), 0, 0}};
    a.last_contact_time = now - c.contact_age;
    a.upgrade_levels[0] = 4;
    b.driver = c.driver_b;
    b.upgrade_levels[2] = 6;
    b.hit_multiplier = 1.5f;
    b.damage_multiplier = 0.7f;
    EXPECT_NEAR(CarHitFactor(&a, c.driver_b ? &b : nullptr, now), c.expected, 1e-6f * (1 + c.expected)) << c.what;
  }
}

// A sliding wheel's tyre-sound slot and its one chance in five are drawn
// from the race's numbers, heard or not; the sound and pitch that start are
// the sound's own.
TEST_F(CollisionResponse, ASlidingWheelDrawsItsSlotAndChanceFromTheRacesNumbers) {
  tMaterial_modifiers& row = gRace_info.material_modifiers[0];
  const tMaterial_modifiers saved = row;
  row.tyre_sound = 0;
  row.smoke_type = 0;
  // Enough seeds that some meet the chance.
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    RandomSeed(seed);
    WheelSurfaceEffects(car_, 0, 10, 0);
    uint32_t two_on = seed;
    RandomNextOf(&two_on);
    RandomNextOf(&two_on);
    EXPECT_EQ(RandomState(), two_on) << seed;
  }
  row = saved;
}

TEST(CrashSound, VolumeIsSixtyPerUnitOfImpulseUpTo255) {
  struct Case {
    float impulse;
    int volume;
  } const cases[] = {{0, 0}, {0.5f, 30}, {0.6f, 36}, {4.25f, 255}, {100, 255}};
  for (const Case& c : cases) {
    const qv_vector3 impulse{{0, c.impulse, 0}};
    EXPECT_EQ(CrashSoundVolume(&impulse), c.volume) << c.impulse;
  }
}

TEST(SkidPoints, AWheelOnAPlainFaceMarksWhereItMeetsThePlane) {
  qv_material plain{}, smashable{};
  plain.identifier = const_cast<char*>("ROAD.MAT");
  smashable.identifier = const_cast<char*>("SIGN1|00.MAT");
  tCollision_object body{};
  QvMatrix34Identity(&body.matrix);
  body.matrix.m[3][0] = 10;
  tCar_spec car{};
  car.collision_object = &body;
  car.wheel_pos[1] = {{0.69f, 0.69f, 1.38f}};
  car.susp_distance[1] = 0.345f;
  struct Case {
    qv_material* material;
    bool marked;
  } const cases[] = {{nullptr, false}, {&smashable, false}, {&plain, true}};
  for (const Case& c : cases) {
    car.skidding_wheels = 0;
    car.skid_points[1] = {};
    tCollision_face ground = Face({{0, -0.1f, -5}}, {{0, -0.1f, 5}}, {{20, -0.1f, 0}}, c.material);
    tCollision_face* faces[4] = {nullptr, c.material ? &ground : nullptr, nullptr, nullptr};
    SetWheelContactPoint(&car, faces, 1);
    EXPECT_EQ(car.skidding_wheels, c.marked ? 2u : 0u);
    if (!c.marked) continue;
    // Moved 0.1725 m in towards the centre line, then down onto the plane.
    EXPECT_NEAR(car.skid_points[1].v[0], 10 + (0.69f - 0.1725f) / 6.9f, 1e-5f);
    EXPECT_NEAR(car.skid_points[1].v[1], -0.1f, 1e-6f);
    EXPECT_NEAR(car.skid_points[1].v[2], 0.2f, 1e-6f);
  }
}

TEST(ContactFaces, APointInsideIsPutOnThePlaneOneOutsideJustInsideItsNearestCorner) {
  qv_material m{};
  m.identifier = const_cast<char*>("9MUD.MAT");
  const tCollision_face f = Face({{0, 0, 0}}, {{0, 0, 4}}, {{4, 0, 0}}, &m);
  qv_vector3 p = PointOnContactFace(&f, {{1, 0.3f, 1}});
  EXPECT_FLOAT_EQ(p.v[0], 1);
  EXPECT_NEAR(p.v[1], 0, 1e-6f);
  p = PointOnContactFace(&f, {{5, 0, -1}});
  EXPECT_FLOAT_EQ(p.v[0], 0.98f * 4);
  EXPECT_FLOAT_EQ(p.v[2], 0.01f * 4);
  EXPECT_EQ(FaceSurfaceRow(&f), 10);
  m.identifier = const_cast<char*>("MUD.MAT");
  EXPECT_EQ(FaceSurfaceRow(&f), 0);
}

}  // namespace
