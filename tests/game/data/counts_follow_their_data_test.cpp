// Counts read from data files are bounded by the data that follows them, not
// by ceilings of our own: across the readers, a count at and just past the
// bound each used to have loads, and one larger than the rest of the file
// can hold is refused as a file cut short, naming the file and line.
// (Fonts, textures and the track file's own counts are tried in their
// readers' tests, which build the images and tracks they need.)
#include <gtest/gtest.h>

#include <string>

#include "ai/opponent_paths.h"
#include "ai/peds/ped_spawn.h"
#include "ai/quilm/quilm.h"
#include "cars/car_loading.h"
#include "cars/crush/crush_smashables.h"
#include "cars/crush_data.h"
#include "cars/powerups.h"
#include "effects/funk_groove.h"
#include "effects/smash_specs.h"
#include "effects/track_smashables.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene_files.h"
#include "game/data/general_parameters.h"
#include "game/data/text_pages.h"
#include "game/records/car.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/records/root_actors.h"
#include "game/world/special_volumes.h"
#include "services/memory_classes.h"
#include "sound/sound_generators.h"
#include "support/game_fixture.h"
#include "support/text_stream.h"

namespace {

// n may be 0, which gives an empty text, but not negative: the cast to size_t would turn -1 into a
// huge size for reserve.
std::string Times(int n, const std::string& text) {
  std::string all;
  all.reserve(text.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) all += text;
  return all;
}

// A line of n numbers.
std::string Numbers(int n) {
  // The comma goes in front of each number but the first, so 3 gives "1,1,1" and a line end. With
  // n at 0 only the line end is left.
  std::string line;
  for (int i = 0; i < n; ++i) line += i ? ",1" : "1";
  return line + "\n";
}

// A smash level's effects with no sounds, debris, explosion, spill, side
// effects, award or flag operations.
const std::string kNo_effects = "0\n0\n0\nnone\n0\n0\n0,0\nnone\n0\n";
const std::string kMotion = "0,0\n0\n0\n0\n0\n0\n";

// The pedestrian settings down to their move styles and groups.
std::string PedSettings(int styles, int given_styles, int groups, int given_groups, int group_size, int given_names) {
  // Each count is passed apart from the number of records that follow it, so that a case can
  // announce 1000000 groups and write one. A case that varies one pair leaves the others at 1 and
  // 1, which keeps the rest of the text consistent.
  std::string text =
      "20\n1.5\n40\n0.3\n3\n1.0\n100,200,300\n5,4,3\n30\n20\n2\n0.02\n"
      "0\nsphereclumped\n0.05\nimpact\n0.1,0.3\n0.2\n0.3\n0.5\n0.2\n30\n1,2\n"
      "0\n0\n0\n0\nnone\n3\n200\n10\n"
      "sphereclumped\n0.02\nimpact\n0.05,0.1\n0.1\n0.1\n0.2\n0.1\n10\n0.5,1\n"
      "1\n0\n200,10,10\nSPRAY\n";
  text += std::to_string(styles) + "\n" + Times(given_styles, "1\n2\n5\n0.3\n0.36\n");
  text += std::to_string(groups) + "\n";
  // Only the first group takes group_size and given_names. The later ones hold one name each, so
  // the group count can grow without the names growing with it, and the group size case reads its
  // answer from group 0.
  for (int g = 0; g < given_groups; ++g)
    text += g ? "1\nBLOKE\n" : std::to_string(group_size) + "\n" + Times(given_names, "BLOKE\n");
  return text;
}

// One reader under test. The text builder and the loader are plain function pointers, so the
// lambdas in the table may not capture anything; whatever a case needs must come through its
// arguments, globals or the fixture.
struct CountCase {
  const char* reader;
  int old_bound;  // the largest count the reader's own ceiling let through
  // A file whose count is count, followed by given records.
  std::string (*text)(int count, int given);
  // Loads text, answers the records loaded and frees them.
  int (*load)(const std::string& text);
  // A count larger than one record's data can back, and what refuses it;
  // none where the count is of the file's own lines.
  int too_many;
  // Spliced as it stands into the pattern for the fatal message, so it must hold no unescaped
  // regular expression characters. A null pointer skips the refusal check for the case.
  const char* refusal;
};

constexpr const char* kCut_short = "more than the rest of the file holds";

// The folder must exist already, since fopen creates none: SetUp puts empty files at the paths
// used here. Mode "w" empties the file first, so the second count of a case replaces the text of
// the first.
void WriteText(const char* path, const std::string& text) {
  FILE* f = fopen(path, "w");
  fputs(text.c_str(), f);
  fclose(f);
}

// The text describes a single power-up, so its counts are in record 0. The count is copied out
// before FreePowerups lets the records go.
int LoadPowerups(const std::string& text, bool floats) {
  Text f(text);
  ReadPowerupRecords(f, "DATA/POWERUP.TXT");
  const int n = floats ? gPowerup_array[0].float_count : gPowerup_array[0].int_count;
  FreePowerups();
  return n;
}

// The pointer to member picks which of the level's counts to answer, so that cases differing only
// in the list they fill can share one load and free.
int LoadSmashLevel(const std::string& text, int tSmash_level::*count) {
  Text f(text);
  ReadDefaultSmashLevel(f, "DATA/GENERAL.TXT");
  const int n = gDefault_smashable.level.*count;
  FreeDefaultSmashLevel();
  return n;
}

// The text must hold one debris record at least, as the count comes from debris[0]. The reading is
// opened with the folder where SetUp saved PART.ACT and ROOT.ACT. The level is freed before the
// templates are disposed of and the reading is ended, and the names of the non-cars go last.
int LoadDebris(const std::string& text, int32_t tSmash_debris::*count) {
  BeginTrackSmashReading("DATA/RACES/T");
  Text f(text);
  ReadDefaultSmashLevel(f, "DATA/RACES/T/T.TXT");
  const int n = gDefault_smashable.level.debris[0].*count;
  FreeDefaultSmashLevel();
  DisposeSmashTemplates();
  EndTrackSmashReading();
  FreeSmashNonCarNames();
  return n;
}

// Leaves the settings loaded, and the 0 it answers is not a count. The caller reads what it wants
// from gPed_settings and then calls FreePedSettings.
int LoadPedSettings(const std::string& text) {
  Text f(text);
  ReadPedSettingsFile(f, "DATA/PEDS/SETTINGS.TXT");
  return 0;
}

// Each text is complete for its reader, with the count under test in its place and the other lists
// empty or as short as the case allows. Each load ends by freeing what it read, because the same
// process goes on to the next count and the next reader.
const CountCase kCases[] = {
    {"power-up floats", 64,
     [](int count, int given) {
       // A count of 0 has no row of numbers after it, so the integer count follows the floats
       // directly as "0". The numbers share one line, so the limit tried here is the line's and
       // not the file's: 129 is refused with a message of its own.
       return "1\nThing\nnone\n0\n10\n0\n-1\n" + std::to_string(count) + "\n" + Numbers(given) + "0\n0\n-1\n0\n";
     },
     [](const std::string& text) { return LoadPowerups(text, true); }, 129, "more numbers than a line holds"},
    {"power-up integers", 64,
     [](int count, int given) {
       return "1\nThing\nnone\n0\n10\n0\n-1\n0\n" + std::to_string(count) + "\n" + Numbers(given) + "0\n-1\n0\n";
     },
     [](const std::string& text) { return LoadPowerups(text, false); }, 129, "more numbers than a line holds"},
    {"opponent path nodes", 10000,
     [](int count, int given) {
       // The count of nodes is followed by one row for each, then by two empty lists before the
       // closing line. 10000 and 10001 load with as many rows behind them, while 32768 with a
       // single row is refused.
       return "START OF OPPONENT PATHS\n" + std::to_string(count) + "\n" + Times(given, "0,0,0\n") +
              "0\n0\nEND OF OPPONENT PATHS\n";
     },
     [](const std::string& text) {
       Text f(text);
       LoadInOppoPaths(f, "DATA/RACES/T/T.TXT");
       const int n = gPath_network.node_count;
       DisposeOppoPaths();
       return n;
     },
     32768, kCut_short},
    {"opponent path sections", 9999,
     [](int count, int given) {
       // The clearest case of the rule: 10000 is one past the old bound and loads when 10000 rows
       // follow, yet the same 10000 is refused when only one row does.
       return "START OF OPPONENT PATHS\n2\n0,0,0\n1,0,0\n" + std::to_string(count) + "\n" +
              Times(given, "0,1,0,0,0,0,1,0\n") + "0\nEND OF OPPONENT PATHS\n";
     },
     [](const std::string& text) {
       Text f(text);
       LoadInOppoPaths(f, "DATA/RACES/T/T.TXT");
       const int n = gPath_network.section_count;
       DisposeOppoPaths();
       return n;
     },
     10000, kCut_short},
    {"bone remap entries", 10000,
     [](int, int given) {
       // No count is written, so the first argument is unused. NEXT BONE stands between bones and
       // END OF BONES closes the last, hence given - 1 repeats and one bone more: 10000 gives 9999
       // separated bones and the final one. given must be at least 1.
       return "START OF BONES\n" + Times(given - 1, "B\n+X\n+Y\n+Z\n+X\n+Y\n+Z\nNEXT BONE\n") +
              "B\n+X\n+Y\n+Z\n+X\n+Y\n+Z\nEND OF BONES\n";
     },
     [](const std::string& text) {
       WriteText("DATA/PEDS/REMAPS/MANY", text);
       QuilmInit(nullptr);
       // The count is copied out of the remap before QuilmFreeAll, after which the pointer must
       // not be used.
       const int n = QuilmLoadRemap("MANY")->bone_count;
       QuilmFreeAll();
       return n;
     },
     0, nullptr},
    {"bone joint limits", 255,
     [](int count, int given) {
       // The limits belong to the second bone, ARM, because the first has NONE for its joint. That
       // is why the loader looks at bones[1] and can follow its joint pointer.
       return "1\n0\n0\n0\nNONE\nSTART OF BONES\nROOT\n5000\nBOX\nNONE\nNEXT BONE\nARM\n2000\nBOX\nBALLNSOCKET\n0\n" +
              std::to_string(count) + "\n" + Times(given, "PLANE\n0,1,0\n0,1,0\n60\n") +
              "END OF BONES\nSTART OF MOVES\nEND OF MOVES\n";
     },
     [](const std::string& text) {
       WriteText("DATA/PEDS/FORMS/LIMITS.TXT", text);
       QuilmInit(nullptr);
       const int n = QuilmLoadForm("LIMITS")->bones[1].joint->limit_count;
       QuilmFreeAll();
       return n;
     },
     1000000, kCut_short},
    {"pedestrian move styles", 10000, [](int count, int given) { return PedSettings(count, given, 1, 1, 1, 1); },
     [](const std::string& text) {
       LoadPedSettings(text);
       const int n = gPed_settings.move_style_count;
       FreePedSettings();
       return n;
     },
     1000000, kCut_short},
    {"pedestrian groups", 10000, [](int count, int given) { return PedSettings(1, 1, count, given, 1, 1); },
     [](const std::string& text) {
       LoadPedSettings(text);
       const int n = gPed_settings.group_count;
       FreePedSettings();
       return n;
     },
     1000000, kCut_short},
    {"pedestrian group size", 10000, [](int count, int given) { return PedSettings(1, 1, 1, 1, count, given); },
     [](const std::string& text) {
       LoadPedSettings(text);
       const int n = gPed_settings.groups[0].count;
       FreePedSettings();
       return n;
     },
     1000000, kCut_short},
    {"pedestrian spawn materials", 10000,
     [](int count, int given) { return std::to_string(count) + "\n" + Times(given, "PAVEMENT.MAT\n0\n0\n-1\n0\n0\n"); },
     [](const std::string& text) {
       // Each load marks the material's name for the faces: a fresh one.
       QvMaterialAdd(QvMaterialAllocate("PAVEMENT.MAT"));
       // The settings, with one move style and one group, are loaded before the spawn materials
       // and freed after them. Only the material count varies, so a refusal can come from no other
       // count in the case.
       LoadPedSettings(PedSettings(1, 1, 1, 1, 1, 1));
       Text f(text);
       ReadPedSpawnMaterials(f, "DATA/RACES/T/T.TXT");
       const int n = gPed_spawn_material_count;
       ReleasePedSpawnMaterials();
       FreePedSettings();
       return n;
     },
     1000000, kCut_short},
    {"camera-texture cameras", 16,
     [](int count, int given) {
       return "PANEL.MAT\nconstant\nnone\nnone\ncamera\nstatic\n1,1\n0\n" + std::to_string(count) + "\n" +
              Times(given, "0,0,0\n0,0\n") + "END OF FUNK\n";
     },
     [](const std::string& text) {
       Text f(text);
       LoadFunkotronics(f, "DATA/RACES/T/T.TXT", kFunk_owner_track, kTrack_funk_variable_base);
       // The count is taken from spec 0, which relies on ResetFunkGroove having emptied the table
       // after the load before. Without the reset, a second load could be judged by the record of
       // the first.
       const int n = gFunk_specs[0].camera.count;
       ResetFunkGroove();
       return n;
     },
     1000000, kCut_short},
    {"smash activations", 1000,
     [](int count, int given) {
       // The rows are those of kNo_effects with the fifth, the count of activations, filled in.
       // The chain smashes take the sixth row in the same way, the explosion entries the third and
       // the debris cases the second.
       return "0\n0\n0\nnone\n" + std::to_string(count) + "\n" +
              Times(given, "1,2\nrelative\n-1\n0,0,0\n1,1,1\n" + kMotion) + "0\n0,0\nnone\n0\n";
     },
     [](const std::string& text) { return LoadSmashLevel(text, &tSmash_level::activation_count); }, 1000000,
     kCut_short},
    {"chain smashes", 1000,
     [](int count, int given) {
       return "0\n0\n0\nnone\n0\n" + std::to_string(count) + "\n" +
              Times(given, "1,2\n*\nrelative\n0,0,0\n1,1,1\nparallel\n1\n") + "0,0\nnone\n0\n";
     },
     [](const std::string& text) { return LoadSmashLevel(text, &tSmash_level::chain_count); }, 1000000, kCut_short},
    {"explosion entries", 1000,
     [](int count, int given) {
       return "0\n0\n" + std::to_string(count) + "\n" +
              Times(given, "1,1\n0,0\n0,0,0\n0,0\n0,0\n0,0\n10,10\n1,1\nnorotate\n0\n") + "none\n0\n0\n0,0\nnone\n0\n";
     },
     [](const std::string& text) {
       // The count sits inside the level's explosion list and not in the level itself, so a
       // pointer to a member of tSmash_level, as LoadSmashLevel takes, can't reach it.
       Text f(text);
       ReadDefaultSmashLevel(f, "DATA/GENERAL.TXT");
       const int n = gDefault_smashable.level.explosion.count;
       FreeDefaultSmashLevel();
       return n;
     },
     1000000, kCut_short},
    {"smash levels", 1000,
     [](int count, int given) {
       return "PANEL\n" + std::to_string(count) + "\n" + Times(given, "1\n0\n" + kNo_effects + "0\n");
     },
     [](const std::string& text) {
       Text f(text);
       int count = 0;
       tSmash_level* levels = ReadSmashLevels(f, "DATA/CARS/C/C.TXT", &count, 0, nullptr);
       // The levels are freed with the count as the reader gave it. With 1000 levels in the text
       // it is 1001, and 1 comes off only for the answer.
       FreeSmashLevels(levels, count);
       return count - 1;  // level 0 is the intact state
     },
     1000000, kCut_short},
    {"ghost parts", 1000,
     [](int count, int given) {
       // One debris record whose parts all name PART.ACT, the actor file saved by SetUp. Repeating
       // one name is enough, as it is the length of the list that is tried.
       return "0\n1\nghostparts\n" + kMotion + "actorbased\n1,2\n0,0\n" + std::to_string(count) + "\n" +
              Times(given, "PART.ACT\n") + "0\nnone\n0\n0\n0,0\nnone\n0\n";
     },
     [](const std::string& text) { return LoadDebris(text, &tSmash_debris::part_count); }, 1000000, kCut_short},
    {"debris templates", 1000,
     [](int count, int given) {
       // Every template names CHILD, the actor that SetUp hangs below the root in ROOT.ACT. A
       // change to either name has to be made in both places.
       return "0\n1\nnoncars\n" + kMotion + "actorbased\n0,0\n0\nROOT.ACT\n" + std::to_string(count) + "\n" +
              Times(given, "CHILD\nCONE.TXT\n") + "0\nnone\n0\n0\n0,0\nnone\n0\n";
     },
     [](const std::string& text) { return LoadDebris(text, &tSmash_debris::template_count); }, 1000000, kCut_short},
    {"crush smashables", 1000,
     [](int count, int given) { return std::to_string(count) + "\n" + Times(given, "WINDOW.MAT\nPANEL\n0\n"); },
     [](const std::string& text) {
       Text f(text);
       tCrush_data part{};
       ReadCrushSmashables(f, "DATA/CARS/C/CRUSH.TXT", &part, nullptr);
       const int n = part.smashable_count;
       FreeCrushSmashables(&part);
       return n;
     },
     1000000, kCut_short},
    {"track smashables", 10000,
     [](int count, int given) {
       return std::to_string(count) + "\n" + Times(given, "0\nPANEL.MAT\nnochange\n0\n" + kNo_effects + "0\n0\n0\n0\n");
     },
     [](const std::string& text) {
       Text f(text);
       ReadTrackSmashables(f, "DATA/RACES/T/T.TXT", "DATA/RACES/T");
       const int n = gTrack_smashable_count;
       ClearTrackSmashables();
       return n;
     },
     1000000, kCut_short},
    {"point sound generators", 100,
     [](int count, int given) { return std::to_string(count) + "\n" + Times(given, "POINT\n0,0,0\nNONE\n"); },
     [](const std::string& text) {
       Text f(text);
       ReadSoundGenerators(f, "DATA/RACES/T/T.TXT", nullptr);
       const int n = gProgram_state.sound_generator_count;
       DisposeSoundGenerators();
       return n;
     },
     1000000, kCut_short},
    {"special volumes", 500,
     [](int count, int given) {
       return "0\n" + std::to_string(count) + "\n" + Times(given, "DEFAULT\n1\n1\n0\n0\n0\n-1\nnone\n-1\n-1\n0\n0\n");
     },
     [](const std::string& text) {
       Text f(text);
       ReadSpecialVolumes(f, "DATA/RACES/T/T.TXT");
       const int n = gProgram_state.special_volume_count;
       FreeSpecialVolumes();
       return n;
     },
     1000000, kCut_short},
    {"information pages", 1000,
     [](int count, int given) { return std::to_string(count) + "\n" + Times(given, "0,0\n0,0\n0\n"); },
     [](const std::string& text) {
       Text f(text);
       int32_t count = 0;
       tText_page* pages = nullptr;
       ReadTextPages(f, "DATA/RACES.TXT", &count, &pages, kMem_race_text_chunk, kMem_race_text_str);
       // FreeTextPages is given the address of count and can change it, so the answer is copied
       // first.
       const int n = count;
       FreeTextPages(&count, &pages);
       return n;
     },
     1000000, kCut_short},
    {"car damage clauses", 1000,
     [](int count, int given) { return std::to_string(count) + "\n" + Times(given, "x>0.5\n0\n") + "0\n0\n0\n0\n0\n"; },
     [](const std::string& text) {
       Text f(text);
       // Zeroed so that a clause list the reader leaves alone stays a null pointer, which the loop
       // below passes over. The text holds six counts, with the one under test first and five
       // zeros after it.
       tCar_spec car{};
       ReadDamageClauses(f, "DATA/CARS/C/C.TXT", &car);
       for (tDamage_clause* clauses : car.damage_clauses)
         if (clauses) QvMemFree(clauses);
       return car.damage_clause_count[0];
     },
     1000000, kCut_short},
};

class CountsFollowTheirData : public GameDataTest {
 protected:
  // Registers what the texts refer to by name: the materials PANEL.MAT and WINDOW.MAT, the
  // pixelmap PANEL and the model SPRAY. A text that names something new needs it added here.
  void SetUp() override {
    GameDataTest::SetUp();
    for (const char* name : {"PANEL.MAT", "WINDOW.MAT"}) QvMaterialAdd(QvMaterialAllocate(name));
    qv_pixelmap* panel = QvPixelmapAllocate(QV_PMT_RGB_565, 2, 2, nullptr, 0);
    // The identifier is set before QvMapAdd, so that the pixelmap is already named when it enters
    // the registry.
    panel->identifier = QvResStrDup(panel, "PANEL");
    QvMapAdd(panel);
    QvModelAdd(QvModelAllocate("SPRAY", 0, 0));
    gRoot_actor = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    // No GENERAL.TXT is loaded in these tests, so the camera values are set by hand, with the near
    // distance below the far one.
    gGeneral.camera_yon = 100;
    gGeneral.camera_hither = 0.1f;
    gGeneral.camera_angle = 60;
    // The debris actors of the track's folder: a part, and a root holding a template.
    Data("RACES/T/PART.ACT", "");
    Data("RACES/T/ROOT.ACT", "");
    // Empty for now: these two put the files and their folders in place, and WriteText fills them
    // in when their cases run.
    Data("PEDS/REMAPS/MANY", "");
    Data("PEDS/FORMS/LIMITS.TXT", "");
    qv_actor* part = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    part->identifier = QvResStrDup(part, "PART");
    ASSERT_EQ(QvActorSave((tmp_.path() + "/DATA/RACES/T/PART.ACT").c_str(), part), 1);
    QvActorFree(part);
    qv_actor* root = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    root->identifier = QvResStrDup(root, "ROOT");
    // The child is hung below the root before the save, so both go into one file. The save still
    // answers 1, and freeing the root is all the cleaning up that is done for the pair.
    qv_actor* child = QvActorAdd(root, QvActorAllocate(QV_ACTOR_NONE, nullptr));
    child->identifier = QvResStrDup(child, "CHILD");
    ASSERT_EQ(QvActorSave((tmp_.path() + "/DATA/RACES/T/ROOT.ACT").c_str(), root), 1);
    QvActorFree(root);
  }
  void TearDown() override {
    // Freed and cleared before the base class tears down, so that nothing run there finds a
    // pointer to a freed actor.
    QvActorFree(gRoot_actor);
    gRoot_actor = nullptr;
    GameDataTest::TearDown();
  }
};

TEST_F(CountsFollowTheirData, ACountLoadsUpToTheDataAndOneLargerThanTheDataIsRefused) {
  for (const CountCase& c : kCases) {
    SCOPED_TRACE(c.reader);
    // The same n serves as the count and as the number of records, so the data backs the count
    // exactly. For the power-up floats that is 64 and then 65.
    for (const int n : {c.old_bound, c.old_bound + 1}) EXPECT_EQ(c.load(c.text(n, n)), n);
    if (!c.refusal) continue;
    // The refusal ends the program with code 15, so it runs in a child process and leaves the
    // table loop and the globals here untouched. One record follows the large count. The part
    // about the count is optional in the pattern, since not every refusal has to quote it.
    EXPECT_EXIT(c.load(c.text(c.too_many, 1)), testing::ExitedWithCode(15),
                std::string("File DATA/[A-Z0-9/]+\\.TXT \\(line [0-9]+: (a count of [0-9]+, )?") + c.refusal +
                    "\\) is corrupted");
  }
}

}  // namespace
