// The placement editor and the special-volume editor: drops, names and
// serials, the transform steps, what a save leaves out, the autosave rule,
// SPECSAVE.TXT's layout, and the bodies that point into the volume array
// while the editor grows and shrinks it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene_files.h"
#include "game/editors/editor_keys.h"
#include "game/editors/placement_editor.h"
#include "game/editors/volume_editor.h"
#include "game/race/edit_modes.h"
#include "game/records/program_state.h"
#include "game/records/root_actors.h"
#include "game/world/additional_stuff.h"
#include "game/world/special_volumes.h"
#include "game/world/track_columns.h"
#include "physics/physics_glue.h"
#include "platform/engine_hooks.h"
#include "services/data_files.h"
#include "services/key_state.h"
#include "support/game_keys_fixture.h"
#include "support/text_stream.h"

namespace {

// The one face under the player's car: a plane through the origin.
qv_vector3 gEditor_floor_normal = {{0, 1, 0}};

// Ignores the query box and reports the same single face for any query, so a drop finds ground
// wherever the car is. The capacity test comes first because faces[0] is written without further
// checks. The return value is the number of faces filled in.
int FloorUnderCar(tFace_query_box*, tCollision_face* faces, int capacity, tWorld_callbacks*) {
  if (capacity < 1) return 0;
  faces[0] = {};
  faces[0].normal = gEditor_floor_normal;
  faces[0].offset = 0;
  return 1;
}

// Binary mode keeps the line endings as written, so exact comparisons hold. A file that can't be
// opened gives an empty string.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Eleven parameter lines of a volume block, the gravity given.
std::string VolumeParams(const char* gravity) {
  // After the gravity the lines are viscosity 1, three zeros for the two damages and the camera
  // effect, sky colour -1, windscreen "none", entry and exit sounds -1, then engine noise and
  // material 0. The sound keyword is not part of the block, so callers add NONE, SATURATED or
  // SCATTERED themselves.
  return std::string(gravity) + "\n1\n0\n0\n0\n-1\nnone\n-1\n-1\n0\n0\n";
}

}  // namespace

// Gives each test an empty additional layer for TRACK1, a car at (5, 1, 7) above the flat floor,
// and two accessories on disk, TREE and PUP. The list files that map a drop's number to an
// accessory are left to each test.
class EditorTest : public GameKeysTest {
 protected:
  void SetUp() override {
    GameKeysTest::SetUp();
    // A root is made here if none exists yet; own_root_ and own_moving_ record that, so TearDown
    // frees just what this fixture allocated.
    if (!gRoot_actor) gRoot_actor = own_root_ = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    if (!gMoving_actors_root) {
      gMoving_actors_root = own_moving_ = QvActorAllocate(QV_ACTOR_NONE, nullptr);
      QvActorAdd(gRoot_actor, gMoving_actors_root);
    }
    // Opening a file for writing does not create its directory, so both must exist before an
    // accessory or the layer is saved.
    std::filesystem::create_directories(tmp_.path() + "/DATA/ACTORS");
    std::filesystem::create_directories(tmp_.path() + "/DATA/MODELS");
    // The names must be set before the read, which starts the layer; the saves and autosaves are
    // then named after TRACK1.
    SetAdditionalStuffFiles("TRACK1.TXT");
    ReadAdditionalStuff();
    old_faces_ = gWorld_callbacks.faces_in_box;
    gWorld_callbacks.faces_in_box = FloorUnderCar;
    // The normal is a global that a test may tilt, so it is put back to straight up for every
    // test.
    gEditor_floor_normal = {{0, 1, 0}};
    car_actor_ = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    car_actor_->t.type = QV_TRANSFORM_MATRIX34;
    QvMatrix34Identity(&car_actor_->t.t.mat);
    // Row 3 of the matrix is the translation. The car is one unit above the plane, so a drop that
    // lands on the floor (y = 0) can be told from one that takes the car's own height (y = 1).
    car_actor_->t.t.mat.m[3][0] = 5;
    car_actor_->t.t.mat.m[3][1] = 1;
    car_actor_->t.t.mat.m[3][2] = 7;
    gProgram_state.player_car.car_master_actor = car_actor_;
    SaveAccessory("TREE");
    SaveAccessory("PUP");
  }
  void TearDown() override {
    // The editor's current pointer may name an actor in the layer, so the editor is reset before
    // the layer is freed.
    ResetPlacementEditor();
    FreeAdditionalStuff();
    gProgram_state.player_car.car_master_actor = nullptr;
    // A test may have pointed this at a body on its own stack. Clearing it here covers a test that
    // a failed ASSERT ended early.
    gProgram_state.player_car.collision_object = nullptr;
    QvActorFree(car_actor_);
    gWorld_callbacks.faces_in_box = old_faces_;
    // The moving root hangs under the root actor, so it is unlinked and freed before its parent.
    // The commas keep all three steps under the one condition.
    if (own_moving_) QvActorRemove(own_moving_), QvActorFree(own_moving_), gMoving_actors_root = nullptr;
    if (own_root_) QvActorFree(own_root_), gRoot_actor = nullptr;
    GameKeysTest::TearDown();
  }
  // ACTORS/name.ACT: a model actor of a registered triangle name.DAT with a
  // corner one unit along x.
  void SaveAccessory(const std::string& name) {
    // The model stays registered after the actor is freed, because the saved actor refers to it by
    // name. The three corners lie on different axes, so a test can tell from one vertex which way
    // the geometry was moved or turned.
    qv_model* model = QvModelAllocate((name + ".DAT").c_str(), 3, 1);
    model->vertices[0].p = {{1, 0, 0}};
    model->vertices[1].p = {{0, 0, 1}};
    model->vertices[2].p = {{0, 1, 0}};
    model->faces[0].vertices[1] = 1;
    model->faces[0].vertices[2] = 2;
    model->flags = QV_MODF_UPDATEABLE;
    QvModelAdd(model);
    qv_actor* actor = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
    actor->identifier = QvResStrDup(actor, (name + ".ACT").c_str());
    actor->model = model;
    ASSERT_EQ(QvActorSave((tmp_.path() + "/DATA/ACTORS/" + name + ".ACT").c_str(), actor), 1);
    QvActorFree(actor);
  }
  // A list file whose line n names file (the others name TREE.ACT).
  void List(const char* list, int n, const char* file) const {
    // n counts from 0, so the file has n + 1 lines: n = 2 with PUP.ACT gives TREE.ACT, TREE.ACT,
    // PUP.ACT.
    std::string text;
    for (int i = 0; i <= n; ++i) text += std::string(i == n ? file : "TREE.ACT") + "\n";
    Data(list, text);
  }
  // Index 0 is the newest drop, since new actors go to the front of the layer. An index past the
  // end gives null.
  static qv_actor* Child(int i) {
    qv_actor* a = gTrack_additional_actor->children;
    while (a && i-- > 0) a = a->next;
    return a;
  }
  // Counts the layer's direct children, not actors nested below them.
  static int ChildCount() {
    int n = 0;
    for (qv_actor* a = gTrack_additional_actor->children; a; a = a->next) ++n;
    return n;
  }
  std::string DataPath(const std::string& rel) const { return tmp_.path() + "/DATA/" + rel; }

  qv_actor* car_actor_ = nullptr;
  qv_actor* own_root_ = nullptr;
  qv_actor* own_moving_ = nullptr;
  decltype(gWorld_callbacks.faces_in_box) old_faces_ = nullptr;
};

TEST_F(EditorTest, TheAutosaveWaitsForTheLayersFirstChild) {
  const std::string autosave = DataPath("ACTORS/TRACK1.ACT autosave");
  // With an empty layer this call must write nothing, or an autosave of no edits could replace a
  // useful one.
  AutosaveEdits();
  EXPECT_FALSE(std::filesystem::exists(autosave));
  List("ACCESSRY.TXT", 0, "TREE.ACT");
  // The drop autosaves by itself; the test makes no second call to AutosaveEdits.
  DropAccessory(0, 0);
  ASSERT_EQ(ChildCount(), 1);
  EXPECT_TRUE(std::filesystem::exists(autosave));
  EXPECT_TRUE(std::filesystem::exists(DataPath("MODELS/TRACK1.DAT autosave")));
  EXPECT_FALSE(std::filesystem::exists(DataPath("ACTORS/TRACK1.ACT")));  // only an explicit save writes these
}

TEST_F(EditorTest, ScenerySitsOnTheFaceWithItsPlacementInItsOwnModel) {
  List("ACCESSRY.TXT", 1, "TREE.ACT");
  DropAccessory(1, 0);
  DropAccessory(1, 0);
  ASSERT_EQ(ChildCount(), 2);
  // Newest first: two consecutive serials, each a private model of its own.
  qv_actor* first = Child(1);
  qv_actor* second = Child(0);
  // The @ takes the place of the first letter, and the serial fills the name up to eight
  // characters: TREE gives @REE and 0001, while PUP gives @UP and 00001.
  EXPECT_STREQ(first->identifier, "@REE0001.ACT");
  EXPECT_STREQ(second->identifier, "@REE0002.ACT");
  // The placement is baked into the vertices, so a shared model would move the first tree when the
  // second was dropped.
  ASSERT_NE(first->model, second->model);
  EXPECT_STREQ(first->model->identifier, "@REE0001.DAT");
  EXPECT_EQ(gAdditional_stuff.model_count, 2);
  // Stood on the floor under the car (5, 1, 7): the geometry carries it.
  EXPECT_FLOAT_EQ(first->model->vertices[1].p.v[0], 5);
  // Vertex 1 was saved as (0, 0, 1). The drop point is (5, 0, 7), so it ends at (5, 0, 8), with
  // the floor's height and not the car's.
  EXPECT_FLOAT_EQ(first->model->vertices[1].p.v[1], 0);
  EXPECT_FLOAT_EQ(first->model->vertices[1].p.v[2], 8);
  // The actor's own matrix keeps no translation; otherwise the placement would be applied twice.
  EXPECT_FLOAT_EQ(first->t.t.mat.m[3][0], 0);
  EXPECT_EQ(HighestPrivateSerial(gRoot_actor), 2);
}

TEST_F(EditorTest, CapsLockAddsEightyAndKeepsTheDropUpright) {
  // A unit vector (0.64 + 0.36 = 1) leaning towards z, so an upright drop and one turned to the
  // face give different results.
  gEditor_floor_normal = {{0, 0.8f, 0.6f}};
  List("ACCESSRY.TXT", 80, "PUP.ACT");
  Hold({kKey_caps_lock});
  DropAccessory(0, 0);
  ASSERT_EQ(ChildCount(), 1);
  EXPECT_STREQ(Child(0)->identifier, "@UP00001.ACT");
  // Upright: the corner along x only moved with the drop.
  const qv_vector3 moved = Child(0)->model->vertices[0].p;
  const qv_vector3 drop = gPlacement_editor.drop_position;
  EXPECT_NEAR(moved.v[0] - drop.v[0], 1, 1e-5);
  EXPECT_NEAR(moved.v[1] - drop.v[1], 0, 1e-5);
  // Turned to the face without Caps Lock: its up is the face's normal.
  Hold({});
  List("ACCESSRY.TXT", 0, "TREE.ACT");
  DropAccessory(0, 0);
  // Vertex 2 was saved as (0, 1, 0), the model's up direction, so its offset from the drop point
  // must equal the normal (0, 0.8, 0.6).
  const qv_vector3 up = Child(0)->model->vertices[2].p;
  const qv_vector3 at = gPlacement_editor.drop_position;
  EXPECT_NEAR(up.v[1] - at.v[1], 0.8f, 1e-5);
  EXPECT_NEAR(up.v[2] - at.v[2], 0.6f, 1e-5);
}

TEST_F(EditorTest, PowerupsAndObjectsShareOneSerialAboveTheWorldsHighest) {
  // This actor hangs under the world's root, outside the additional layer. Its serial 41 must
  // still count, which makes the next one 42.
  qv_actor* old = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  old->identifier = QvResStrDup(old, "&01C0041.ACT");
  QvActorAdd(gRoot_actor, old);
  List("POWRSHIT.TXT", 2, "PUP.ACT");
  DropAccessory(2, 1);
  ASSERT_EQ(ChildCount(), 1);
  // Spelt out character by character because a hex escape in a string literal would swallow the
  // digits after it. The name holds the entry number 2 as 02 and the serial 42 as 0042.
  const char expected[] = {'&', static_cast<char>(0xA3), '0', '2', '0', '0', '4', '2', '.', 'A', 'C', 'T', 0};
  EXPECT_STREQ(Child(0)->identifier, expected);
  EXPECT_EQ(HighestObjectSerial(gRoot_actor), 42);
  // Placed by its matrix, not baked.
  EXPECT_FLOAT_EQ(Child(0)->t.t.mat.m[3][0], 5);
  EXPECT_FLOAT_EQ(Child(0)->t.t.mat.m[3][2], 7);
  // Unlinked before it is freed, so the root is not left with a dead child.
  QvActorRemove(old);
  QvActorFree(old);
}

TEST_F(EditorTest, AMissingEntryOrActorChangesNothing) {
  // Three failures follow in turn: an entry whose actor file does not exist, a number beyond the
  // list, and no list file.
  List("ACCESSRY.TXT", 0, "NOSUCH.ACT");
  DropAccessory(0, 0);
  DropAccessory(5, 0);  // past the list's end
  std::filesystem::remove(DataPath("ACCESSRY.TXT"));
  DropAccessory(0, 0);
  EXPECT_EQ(ChildCount(), 0);
  // A private model registered before the failure was noticed would show up here even with no
  // actor added.
  EXPECT_EQ(gAdditional_stuff.model_count, 0);
}

TEST_F(EditorTest, ASaveLeavesOutObjectsStillAtTheOrigin) {
  List("POWRSHIT.TXT", 0, "PUP.ACT");
  DropAccessory(0, 1);
  // No transform is set, so it stays at the origin, unlike the powerup dropped under the car at
  // (5, 0, 7).
  qv_actor* unplaced = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  unplaced->identifier = QvResStrDup(unplaced, "&01X0009.ACT");
  QvActorAdd(gTrack_additional_actor, unplaced);
  SaveAdditionalStuffQuietly();
  // Read back from disk under a separate root, so the check sees what was written and not the
  // layer in memory.
  qv_actor* saved = QvActorLoad(DataPath("ACTORS/TRACK1.ACT").c_str());
  ASSERT_NE(saved, nullptr);
  int n = 0;
  for (qv_actor* a = saved->children; a; a = a->next, ++n) EXPECT_STRNE(a->identifier, "&01X0009.ACT");
  EXPECT_EQ(n, 1);
  // Two actors were in the layer before the save and one remains, so the save removes the unplaced
  // object from memory as well as leaving it out of the file.
  EXPECT_EQ(ChildCount(), 1);
  QvActorFree(saved);
}

// A partial installation reads the layer from the CD as it reads the other
// data files: the placed scenery and its private models come back.
TEST_F(EditorTest, ALayerOnTheCDIsRead) {
  List("ACCESSRY.TXT", 0, "TREE.ACT");
  DropAccessory(0, 0);
  DropAccessory(0, 0);
  // Saved before the layer is freed, since the files are then the one remaining copy.
  SaveAdditionalStuffQuietly();
  FreeAdditionalStuff();
  // The files are moved, not copied, so a read that looked in the local DATA directory alone would
  // find nothing.
  for (const char* rel : {"ACTORS/TRACK1.ACT", "MODELS/TRACK1.DAT"}) {
    std::filesystem::create_directories(std::filesystem::path(tmp_.path() + "/CD/DATA/" + rel).parent_path());
    std::filesystem::rename(DataPath(rel), tmp_.path() + "/CD/DATA/" + rel);
  }
  Data("PATHS.TXT", "CD\nx\nPartial\n");
  tmp_.Write("CD/DATA/GENERAL.TXT", "general");
  // As at start-up: the CD not looked for yet, the engine's files opened by the game.
  SetDataDirectory("DATA");
  // The installation must be recognised as partial before the layer is read, or the test would not
  // exercise the CD path.
  ASSERT_EQ(CheckFullInstall(), 0);
  QvFilesystemSet(nullptr);
  InstallFilesystemHooks();
  ReadAdditionalStuff();
  EXPECT_EQ(gAdditional_stuff.model_count, 2);
  ASSERT_EQ(ChildCount(), 2);
  // The newest-first order survives the save and the load.
  EXPECT_STREQ(Child(0)->identifier, "@REE0002.ACT");
  // Each loaded actor must find its private model again by name, so the models file has to be read
  // as well as the actors file.
  ASSERT_NE(Child(0)->model, nullptr);
  EXPECT_STREQ(Child(0)->model->identifier, "@REE0002.DAT");
}

TEST_F(EditorTest, FourQuarterTurnsFallSixteenUnitsShort) {
  qv_matrix34 turned, once;
  QvMatrix34Identity(&turned);
  QvMatrix34Identity(&once);
  // A full circle is 65536 units, so a true quarter is 16384. Each step of 16380 is 4 short, and
  // four of them make 65520.
  for (int i = 0; i < 4; ++i) PreRotateExactly(&turned, 1, 16380);
  PreRotateExactly(&once, 1, 65520);
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(turned.m[r][k], once.m[r][k], 1e-5) << r << "," << k;
  // Sixteen units are about 0.0015 radians, far above the tolerance, so the shortfall can't pass
  // for rounding. The absolute value makes the check independent of the turn's direction.
  EXPECT_NEAR(std::fabs(turned.m[0][2]), std::sin(16 * 2 * 3.14159265 / 65536), 1e-5);
}

TEST_F(EditorTest, MovesScalesAndTurnsChangeTheCurrentActorInFixedSteps) {
  // A powerup keeps its placement in its matrix, so each step can be read straight from it.
  List("POWRSHIT.TXT", 0, "PUP.ACT");
  DropAccessory(0, 1);
  qv_actor* pup = Child(0);
  ASSERT_EQ(gPlacement_editor.current, pup);
  // The last three arguments are the Shift, Alt and Ctrl states, and 1 is returned for a key that
  // was handled.
  EXPECT_EQ(EditorKey(3, 11, 0, 0, 1), 1);  // Ctrl: x + 0.2
  EXPECT_EQ(EditorKey(3, 12, 1, 1, 1), 1);  // Shift+Ctrl+Alt: y - 0.002
  EXPECT_NEAR(pup->t.t.mat.m[3][0], 5.2f, 1e-5);
  // The object landed at y = 0, so the small step down is the whole value.
  EXPECT_NEAR(pup->t.t.mat.m[3][1], -0.002f, 1e-5);
  CycleScaleMode();  // X only
  ScaleCurrent(1.2f);
  // The length of a row is the scale along that axis: row 0 grows to 1.2 while row 1 must stay at
  // 1.
  EXPECT_NEAR(std::hypot(pup->t.t.mat.m[0][0], pup->t.t.mat.m[0][1], pup->t.t.mat.m[0][2]), 1.2f, 1e-5);
  EXPECT_NEAR(std::hypot(pup->t.t.mat.m[1][0], pup->t.t.mat.m[1][1], pup->t.t.mat.m[1][2]), 1.0f, 1e-5);
  // Putting the orientation back also undoes the scale, so m[0][0] returns from 1.2 to 1.
  EditorKey(3, 15, 0, 1, 1);  // Ctrl+Alt: orientation back
  EXPECT_NEAR(pup->t.t.mat.m[0][0], 1.0f, 1e-6);
  EXPECT_NEAR(pup->t.t.mat.m[3][0], 5.2f, 1e-5);  // the translation stays
}

TEST_F(EditorTest, PrivateSceneryTurnsAboutWhereItWasDropped) {
  List("ACCESSRY.TXT", 0, "TREE.ACT");
  DropAccessory(0, 0);
  qv_actor* tree = Child(0);
  RotateCurrent(16380);
  // The corner one unit along x from the drop point stays one unit from it, turned.
  const qv_vector3 p = tree->model->vertices[0].p;
  EXPECT_NEAR(std::hypot(p.v[0] - 5, p.v[2] - 7), 1, 1e-4);
  // The turn is 4 units short of a quarter, which leaves about 0.0004 of the corner's x offset;
  // the tolerance allows for that.
  EXPECT_NEAR(p.v[0], 5, 2e-3);
  EXPECT_NEAR(p.v[1], 0, 1e-5);
  // The turn went into the vertices about the drop point, and the matrix is the identity again.
  // Turning about the world's origin would have swung the tree away from (5, 0, 7).
  EXPECT_FLOAT_EQ(tree->t.t.mat.m[0][0], 1);  // baked again
}

TEST_F(EditorTest, MurderTakesTheActorAndItsPrivateModelsAway) {
  List("ACCESSRY.TXT", 0, "TREE.ACT");
  DropAccessory(0, 0);
  ASSERT_EQ(gAdditional_stuff.model_count, 1);
  MurderCurrent();
  EXPECT_EQ(ChildCount(), 0);
  EXPECT_EQ(gAdditional_stuff.model_count, 0);
  // The actor is gone, so the editor must not keep pointing at it; the second call below relies on
  // this.
  EXPECT_EQ(gPlacement_editor.current, nullptr);
  EXPECT_EQ(QvModelFind("@REE0001.DAT"), nullptr);
  MurderCurrent();  // nothing current: nothing happens
}

TEST_F(EditorTest, TheEditModeKeyStepsThroughTheModesWithKeys) {
  CycleEditMode();
  EXPECT_EQ(gEdit_mode, 0);  // no permission
  gEdit_permission = kEdit_permission_single;
  // Six steps cover the whole cycle and its wrap: 2, 3, 4, 6, 0 and 2 again. Modes 1 and 5 are
  // passed over.
  int seen[6];
  for (int& mode : seen) CycleEditMode(), mode = gEdit_mode;
  EXPECT_EQ(seen[0], 2);
  EXPECT_EQ(seen[1], 3);
  EXPECT_EQ(seen[2], 4);
  EXPECT_EQ(seen[3], 6);  // "AI Cars": the drone path editor
  EXPECT_EQ(seen[4], 0);
  EXPECT_EQ(seen[5], 2);
  EXPECT_EQ(gPlacement_editor.special_volume_mode, 0);
  // The loop ended in mode 2, so two more steps reach mode 4, where the special-volume flag comes
  // on.
  CycleEditMode();
  CycleEditMode();
  EXPECT_EQ(gPlacement_editor.special_volume_mode, 1);
  // Shift steps backwards, from 4 to 3, and leaving mode 4 must clear the flag again.
  Hold({kKey_shift});
  CycleEditMode();
  EXPECT_EQ(gEdit_mode, 3);
  EXPECT_EQ(gPlacement_editor.special_volume_mode, 0);
}

class VolumeEditorTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    // Two templates with no shape of their own, told apart by their gravities, 0.25 and 3.
    Data("SPECVOL.TXT", "2\n" + VolumeParams("0.25") + "NONE\n" + VolumeParams("3") + "NONE\n");
  }
  // Loads volumes from text as a track file would supply them, so a test can start with volumes
  // already in the array.
  static void Read(const std::string& text) {
    Text f(text);
    ReadSpecialVolumes(f, "TRACK.TXT");
  }
  std::string Saved() const { return FileText(DataPath("SPECSAVE.TXT")); }
};

TEST_F(VolumeEditorTest, NoVolumesWriteTheHeadAndACountOfNought) {
  WriteSpecialVolumesFile();
  EXPECT_EQ(Saved(), "// SPECIAL EFFECTS VOLUMES\n\n0\t\t\t\t// # special effects volumes\n\n");
}

// Each volume's shape (a plane's four values with no keyword), its values
// with the multipliers and damages rounded to whole numbers, and no sound.
TEST_F(VolumeEditorTest, EachShapeAndItsValuesInTheFilesLayout) {
  // The values are picked for the rounding: 1e-4 must come out as 0.000, gravity 0.25 as 0 and
  // 2.75 as 3. The three sound blocks differ in kind and length, so reading one wrongly would
  // upset the volume after it.
  Read("7\n3\nBOX\n2 0 0\n0 0.70710677 -0.70710677\n0 0.5 0.5\n10.25 -3 1e-4\n" + VolumeParams("0.25") +
       "SATURATED\nRANDOM\n1.5, 4\n10\n2\n5000\n5001\nPLANE\n0, 1, 0, -2\n" + VolumeParams("2.75") +
       "SCATTERED\nPERIODIC\n0.25\n0\n1\n7\nDEFAULT\n" + VolumeParams("1"));
  ASSERT_EQ(gProgram_state.special_volume_count, 3);
  WriteSpecialVolumesFile();
  // Shared by all three volumes, because VolumeParams varies the gravity alone. The number of tabs
  // differs from line to line and is part of the layout compared.
  const std::string values_tail =
      "1\t\t\t\t// viscosity multiplier\n0\t\t\t\t// Car damage per millisecond\n"
      "0\t\t\t\t// Pedestrian damage per millisecond\n"
      "0\t\t\t\t\t// camera effect index\n-1\t\t\t\t\t// sky colour\nnone\t\t\t\t// Windscreen texture to use\n"
      "-1\t\t\t\t\t// Sound ID of entry noise\n-1\t\t\t\t\t// Sound ID of exit noise\n"
      "0\t\t\t\t\t// Engine noise index\n0\t\t\t\t\t// material index\n\n";
  EXPECT_EQ(Saved(),
            "// SPECIAL EFFECTS VOLUMES\n\n3\t\t\t\t// # special effects volumes\n\n"
            "BOX\n2.000, 0.000, 0.000\n0.000, 0.707, -0.707\n0.000, 0.500, 0.500\n10.250, -3.000, 0.000\n"
            "0\t\t\t\t// gravity multiplier\n" +
                values_tail + "0.000, 1.000, 0.000, -2.000\n3\t\t\t\t// gravity multiplier\n" + values_tail +
                "DEFAULT\n1\t\t\t\t// gravity multiplier\n" + values_tail);
}

TEST_F(VolumeEditorTest, ATemplatePastTheFilesCountAddsNothing) {
  EnterSpecialVolumeMode();
  // Templates are numbered from 1 and the file holds two, so 3 is the first number past the end.
  // The failed drop must not write the save file either.
  DropSpecialVolume(3);
  EXPECT_EQ(gProgram_state.special_volume_count, 0);
  EXPECT_FALSE(std::filesystem::exists(DataPath("SPECSAVE.TXT")));
  DropSpecialVolume(2);
  ASSERT_EQ(gProgram_state.special_volume_count, 1);
  const tSpecial_volume& v = gProgram_state.special_volumes[0];
  EXPECT_EQ(v.kind, kVolume_box);
  EXPECT_FLOAT_EQ(v.gravity_multiplier, 3);
  // A volume takes the car's matrix as it is and, unlike an accessory, is not lowered to the
  // floor.
  EXPECT_FLOAT_EQ(v.matrix[3][0], 5);  // the car's matrix
  ASSERT_NE(GetVolumeActor(0), nullptr);
  EXPECT_EQ(gPlacement_editor.current, GetVolumeActor(0)->actor);
  // The newline before the 1 ties the match to the start of the count line, so a count such as 11
  // would not pass.
  EXPECT_NE(Saved().find("\n1\t\t\t\t// # special effects volumes"), std::string::npos);
}

TEST_F(VolumeEditorTest, MovingTheBoxMovesTheVolumeAndDeletingTheOnlyOneWritesNought) {
  EnterSpecialVolumeMode();
  DropSpecialVolume(1);
  ASSERT_EQ(gProgram_state.special_volume_count, 1);
  // Axis 1 is y: the volume starts at the car's height of 1 and ends at 2. The actor and the
  // volume must move together, and the move itself rewrites the save file.
  MoveCurrent(1, 1.0f);
  EXPECT_FLOAT_EQ(gProgram_state.special_volumes[0].matrix[3][1], 2);
  EXPECT_NE(Saved().find("5.000, 2.000, 7.000\n"), std::string::npos);
  LockOntoSpecialVolume();
  MurderSpecialVolume();
  EXPECT_EQ(gProgram_state.special_volume_count, 0);
  EXPECT_EQ(GetVolumeActor(0), nullptr);
  EXPECT_EQ(Saved(), "// SPECIAL EFFECTS VOLUMES\n\n0\t\t\t\t// # special effects volumes\n\n");
}

TEST_F(VolumeEditorTest, BodiesFollowTheirVolumesWhileVolumesComeAndGo) {
  Read("7\n3\nBOX\n2 0 0\n0 1 0\n0 0 3\n10 0 0\n" + VolumeParams("0.5") + "NONE\n" +
       "BOX\n1 0 0\n0 1 0\n0 0 1\n-10 0 0\n" + VolumeParams("4") + "NONE\nDEFAULT\n" + VolumeParams("2"));
  tCollision_object body{};
  gProgram_state.player_car.collision_object = &body;
  // Taken after Read, which fills the array. The body is in the second box and falls back on the
  // first, so deleting the first tests both a lost pointer and a shifted one.
  body.special_volume = &gProgram_state.special_volumes[1];
  body.fallback_volume = &gProgram_state.special_volumes[0];
  ASSERT_EQ(GetDefaultSpecialVolume(), &gProgram_state.special_volumes[2]);
  EnterSpecialVolumeMode();
  // The new volume goes to the end at index 3, so the older ones keep their indices and the
  // default stays at 2. Their addresses change with the array, and every pointer into it has to be
  // moved across.
  DropSpecialVolume(1);  // the array moves
  ASSERT_EQ(gProgram_state.special_volume_count, 4);
  EXPECT_EQ(body.special_volume, &gProgram_state.special_volumes[1]);
  // The gravity shows that the pointer still reaches the same volume's data, not merely a matching
  // address.
  EXPECT_FLOAT_EQ(body.special_volume->gravity_multiplier, 4);
  EXPECT_EQ(body.fallback_volume, &gProgram_state.special_volumes[0]);
  EXPECT_EQ(GetDefaultSpecialVolume(), &gProgram_state.special_volumes[2]);
  // Deleting the first box: what pointed at it forgets it, the rest move down.
  gPlacement_editor.current = GetVolumeActor(0)->actor;
  MurderSpecialVolume();
  ASSERT_EQ(gProgram_state.special_volume_count, 3);
  EXPECT_EQ(body.fallback_volume, nullptr);
  // With index 0 gone, the second box moves from 1 to 0 and the default from 2 to 1, and the
  // pointers must follow.
  EXPECT_EQ(body.special_volume, &gProgram_state.special_volumes[0]);
  EXPECT_FLOAT_EQ(body.special_volume->gravity_multiplier, 4);
  EXPECT_EQ(GetDefaultSpecialVolume(), &gProgram_state.special_volumes[1]);
  EXPECT_EQ(GetDefaultSpecialVolume()->kind, kVolume_default);
  LeaveSpecialVolumeMode();
  // The body is a local variable, so the car must let go of it before the test returns.
  gProgram_state.player_car.collision_object = nullptr;
}
