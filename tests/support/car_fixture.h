// Fixtures for the car tests: the game tier's loader fixture with a
// software renderer (so that models are prepared), the car storage spaces,
// the root actors and the pick camera, and the disposal of loaded cars
// (their actors, crush state, part records and body); and a small test car
// written into the data directory, whose files a test varies.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cars/car_loading.h"
#include "cars/crush_data.h"
#include "cars/crush_set_up.h"
#include "effects/funk_groove.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene_files.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/records/root_actors.h"
#include "game/roster/race_cars.h"
#include "game/world/non_car_files.h"
#include "game/world/world_rays.h"
#include "physics/zolt/zolt.h"
#include "services/actor_helpers.h"
#include "support/game_fixture.h"
#include "support/scene_fixture.h"

class CarTest : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    AddRendererDrivers();
    ASSERT_EQ(QvRendererBegin(nullptr, nullptr), QV_OK);
    CreateRootActors();
    CreateCarStorageSpaces();
    MakePickCamera();
    ResetCarFunkSlots();
    ClearRaceCars();
  }
  void TearDown() override {
    ClearRaceCars();
    EmptyStorageSpace(&gOpponent_car_storage);
    EmptyStorageSpace(&gRace_car_storage);
    DisposeCarStorageSpaces();
    DisposePickCamera();
    ResetFunkGroove();
    ResetSimpleMaterials();
    DisposeRootActors();
    if (QvRendererQuery()) QvRendererEnd();
    GameDataTest::TearDown();
  }

  // Frees what LoadCar made for car (not the record itself).
  static void DisposeLoadedCar(tCar_spec* car) {
    if (!car->car_master_actor) return;
    DisposeCarCrush(car->crush_data, car);
    FreeCarPartRecords(car->car_model_actor);
    if (car->car_master_actor->parent) QvActorRemove(car->car_master_actor);
    QvActorFree(car->car_master_actor);
    if (car->main_model_actor) QvActorFree(car->main_model_actor);
    for (int side = 0; side < kImpact_sides; ++side)
      if (car->damage_clauses[side]) QvMemFree(car->damage_clauses[side]);
    if (car->blended_materials) QvMemFree(car->blended_materials);
    if (tCollision_object* body = car->collision_object) {
      if (body->shapes) ZoltFreeShapeList(body->shapes);
      QvMemFree(body);
    }
    ReleaseCarFunkSlot(car);
    *car = {};
  }
};

// The parts of a test car's files a test changes.
struct CarFiles {
  std::string version = "VERSION 2";
  std::string sex = "GIRL";
  std::string name = "TESTCAR.TXT";
  std::string cockpit_images = "none, none, none, none";
  std::string rev_counter = "needle, 400, 300, TACHO, 40, 40, 5, 30, 10, 200, 7";
  std::string steering_images = "0";
  std::string damage_rate = "2";
  std::string headup_backdrops = "0";
  std::string headup = "1\n3, 10, 20, 30, rc, -1\n0\n";
  std::string clauses = "1\nx>0.5&z<-0.25\n2\nengine, 0.5\nlf_wheel, 1.5\n0\n0\n0\n0\n0\n";
  std::string grid = "TESTG1, TESTG2, TESTG3";
  std::string lods = "0";
  std::string crush_line = "TESTCARC.TXT";
  std::string blend = "none";  // the reflective texture's name, and its percentage from version 2
  std::string blend_percent = "100";
  std::string steering_refs = "2\n3\n-1";
  std::string wheel_refs = "0, 1, 2, 3\n4, 5, 6, 7\n8, 9\n10, 11\n-1, -1, 12, 13\n14, 15, -1, -1";
  std::string centre = "0, 0.1, 0.05";
  std::string turning = "2";
  std::string mass = "1000";
  std::string wheel_count = "4";
  std::string downforce_speed = "120";
  std::string long_grip_ratio = "1.5";
  std::string grip_angles[2] = {"30, 20", "25, 15"};  // rear, front: gripping and sliding
  // Rear left, rear right, front left, front right: position, axle.
  std::string wheels[4] = {"-0.14, 0.05, 0.2\n0", "0.14, 0.05, 0.2\n0", "0, 0, 0\n1", "0.14, 0.05, -0.2\n1"};
  std::string shrapnel = "1\nM14";
  std::string fire = "0\n1\n2\n";  // then the file ends
  std::string tail;
  std::string funk;  // the funk section's records
};

inline std::string CarText(const CarFiles& c) {
  std::string t = c.version + "\n" + c.sex + "\n" + c.name + "\n1.5\n0\n";
  t += "0.1, 0.2, 0.3\n60, 30\n0, 0.2, 0.05, 45\n" + c.cockpit_images + "\nEND OF DRIVABLE STUFF\n";
  t += "5300, 5301, 5302\nstealworthy\n" + c.clauses + c.grid + "\n" + c.lods + "\n";
  if (c.version != "") t += c.crush_line + "\n";
  t += c.blend + "\n";
  if (c.version == "VERSION 2") t += c.blend_percent + "\n";
  t += c.steering_refs + "\n" + c.wheel_refs + "\n0.5\n0.25\n";
  t += "START OF FUNK\n" + c.funk + "END OF FUNK\nSTART OF GROOVE\nEND OF GROOVE\n";
  t += c.version == "" ? "some old crush notes\nSTART OF MECHANICS STUFF\n" : "START OF MECHANICS STUFF\n";
  t += c.turning + "\n0.5\n1.5\n4\n200\n1.25\n0\n0\n0\n0\n" + c.centre + "\n" + c.mass + "\n0.2, 0.1, 0.6\n" +
       c.downforce_speed + "\n" + c.wheel_count + "\n";
  const char* actors[4] = {"RLWHEEL.ACT", "RRWHEEL.ACT", "flwheel.act", "FRWHEEL.ACT"};
  for (int w = 0; w < 4; ++w)
    t += std::string("0\nW\n") + actors[w] + "\n" + c.wheels[w] + "\n0\n" + (w < 2 ? "0.03" : "0.02") + "\n0.5\n0.9\n" +
         c.grip_angles[w / 2] + "\n" + c.long_grip_ratio + "\n" + (w < 2 ? "0.06" : "0.04") + "\n";
  t += "1\npolyhedron\n8\n";
  for (int k = 0; k < 8; ++k)
    t += std::to_string(k & 1 ? 0.1 : -0.1) + ", " + (k & 2 ? "0.2" : "0.04") + ", " + (k & 4 ? "0.3" : "-0.3") + "\n";
  t += "0\n0\n" + c.shrapnel + "\n" + c.fire + c.tail;
  return t;
}

inline std::string CockpitText(const CarFiles& c) {
  std::string t;
  for (int k = 0; k < 3; ++k) t += "IMAGE\n" + std::to_string(k) + ", 10, 600, 400\n";
  t += "digital, 500, 400, SPEEDO, 10\n0\n" + c.rev_counter + "\n0\n";
  t += "600, 380, GEARS\n0\n" + c.steering_images + "\n8, 8, 128, 56\n0, 0, 640, 480\n";
  for (int unit = 0; unit < 11; ++unit)
    t += std::to_string(unit) + ", 400, 1, " + c.damage_rate + ", 3, 4, 5, DAMAGE\n";
  t += "10, 430, 100, 470, none\n" + c.headup_backdrops + "\n";
  return t;
}

// The test car's crush data file: no limits, one soft part.
constexpr const char* kCrush_file =
    "VERSION 4\n0\n0\n0\n0\n0\n0\n1\n0\n0\n1\n0.2\n0, 0, 0\n1\nBODYPART.ACT\nsoft\nboring\n0\n";

class CarFileTest : public CarTest {
 protected:
  void SetUp() override {
    CarTest::SetUp();
    for (const char* image : {"SPEEDO", "TACHO", "GEARS", "DAMAGE", "STEER"})
      Picture(std::string("PIXELMAP/PIX16/") + image + ".PIX", image, 8, 100);
    WriteModels();
  }
  void TearDown() override {
    DisposeLoadedCar(&car_);
    CarTest::TearDown();
  }

  // The car's body model (8 vertices), its wheels and the actor tree: the body
  // actor "TESTCAR.ACT" with a part "BODYPART.ACT" and four wheels, the front
  // left one at (-0.15, 0.05, -0.2). With part_material the part's faces are
  // drawn in a material of that name, kept in the car's folder, whose colour
  // map is the image named colour_map (when given).
  void WriteModels(const char* part_material = nullptr, const char* colour_map = nullptr) {
    auto box = [](const char* name, int vertices) {
      qv_model* m = QvModelAllocate(name, vertices, 2);
      for (int v = 0; v < vertices; ++v)
        m->vertices[v].p = {{float(v % 2) * 0.1f, float(v / 2 % 2) * 0.1f, float(v / 4)}};
      m->faces[0] = {{0, 1, 2}, 1, nullptr, {}, 0, {}, 0};
      m->faces[1] = {{1, 3, 2}, 1, nullptr, {}, 0, {}, 0};
      m->flags = QV_MODF_UPDATEABLE;  // keeps its vertices once prepared
      return QvModelAdd(m);
    };
    std::vector<qv_model*> models = {box("TESTCAR.DAT", 8), box("BODYPART.DAT", 6), box("SHELL", 4)};
    const char* wheels[4] = {"FLWHEEL", "FRWHEEL", "RLWHEEL", "RRWHEEL"};
    for (const char* w : wheels) models.push_back(box((std::string(w) + ".DAT").c_str(), 4));
    std::string folder = tmp_.path() + "/DATA/CARS/TESTCAR/";
    tmp_.Write("DATA/CARS/TESTCAR/TESTCAR.DAT", "");
    qv_material* material = part_material ? QvMaterialAllocate(part_material) : nullptr;
    qv_pixelmap* map = nullptr;
    if (material && colour_map) {
      map = QvPixelmapAllocate(QV_PMT_RGB_565, 4, 4, nullptr, 0);
      map->identifier = QvResStrDup(map, colour_map);
      material->colour_map = map;
    }
    if (material) {
      tmp_.Write("DATA/CARS/TESTCAR/TESTCAR.MAT", "");
      ASSERT_EQ(QvMaterialSaveMany((folder + "TESTCAR.MAT").c_str(), &material, 1), 1);
      for (int f = 0; f < 2; ++f) models[1]->faces[f].material = material;
    }
    ASSERT_EQ(QvModelSaveMany((folder + "TESTCAR.DAT").c_str(), models.data(), int(models.size())), int(models.size()));
    if (material) {
      for (int f = 0; f < 2; ++f) models[1]->faces[f].material = nullptr;
      material->colour_map = nullptr;
      QvMaterialFree(material);
    }
    if (map) QvPixelmapFree(map);
    qv_actor* root = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
    root->identifier = QvResStrDup(root, "TESTCAR.ACT");
    root->model = models[0];
    auto child = [](qv_actor* parent, const char* name, qv_model* model, float x, float z) {
      qv_actor* a = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
      a->identifier = QvResStrDup(a, name);
      a->model = model;
      a->t.type = QV_TRANSFORM_TRANSLATION;
      a->t.t.translate.t = {{x, 0.05f, z}};
      return QvActorAdd(parent, a);
    };
    child(root, "BODYPART.ACT", models[1], 0, 0);
    const float x[4] = {-0.15f, 0.15f, -0.15f, 0.15f}, z[4] = {-0.2f, -0.2f, 0.2f, 0.2f};
    for (int i = 0; i < 4; ++i) child(root, (std::string(wheels[i]) + ".ACT").c_str(), models[3 + i], x[i], z[i]);
    ASSERT_EQ(QvActorSave((folder + "TESTCAR.ACT").c_str(), root), 1);
    QvActorFree(root);
    for (qv_model* m : models) {
      QvModelRemove(m);
      QvModelFree(m);
    }
  }

  void WriteCar(const CarFiles& c) {
    Data("CARS/TESTCAR/TESTCAR.TXT", CarText(c));
    Data("CARS/TESTCAR/64X48X8/TESTCAR.TXT", CockpitText(c));
    Data("CARS/TESTCAR/TESTCARC.TXT", crush_text_);
    Data("64X48X8/HEADUP.TXT", c.headup);
  }

  void Load(int driver = 8) { LoadCar("TESTCAR.TXT", driver, &car_, 1, "Driver", &gRace_car_storage); }

  tCar_spec car_{};
  std::string crush_text_ = kCrush_file;
};
