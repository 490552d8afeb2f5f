// Storage spaces: add results, single and list loaders, folder loaders and
// their fatal errors.
#include "services/storage_spaces.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "engine/scene/qv_scene_files.h"
#include "platform/engine_hooks.h"
#include "services/data_files.h"
#include "services/loader_hooks.h"
#include "services/pixelmap_helpers.h"
#include "services/texture_conversion.h"
#include "services/tiff_reader.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Each call of the fixture's folder loader adds "folder|name" here. The lambdas given to the hooks
// capture nothing, so what they record has to live at file scope or in statics.
std::vector<std::string> gLoads;
int gSample_loads = 0;

// Makes a 1x1 pixelmap. The name is duplicated as a resource of the pixelmap, so it goes when the
// pixelmap is freed. A null name leaves the identifier unset, which the duplicate test below
// relies on.
qv_pixelmap* Named(const char* name) {
  qv_pixelmap* pm = QvPixelmapAllocate(QV_PMT_RGB_565, 1, 1, nullptr, 0);
  if (name) pm->identifier = QvResStrDup(pm, name);
  return pm;
}

class StorageTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The registry must be open before a loader adds to it or a test looks up a name.
    ASSERT_EQ(QvDbBegin(), QV_OK);
    ResetLoaderHooks();
    SetDataDirectory("DATA");
    gLoads.clear();
    gSample_loads = 0;
    // The game's folder loader: every name gives a pixelmap of that name.
    gLoader_hooks.load_pixelmap_from_dir = [](const char* folder, const char* name, qv_pixelmap*, int, int* failed) {
      gLoads.push_back(std::string(folder) + "|" + name);
      *failed = 0;
      return Named(name);
    };
    // Three pixelmap slots and two of each other kind, small enough for a few adds to fill them.
    InitStorageSpace(0, &space_, 3, 2, 2, 2, 2);
  }
  // The order matters: emptying takes the stored items out of the registry, so it has to run
  // before QvDbEnd closes it.
  void TearDown() override {
    EmptyStorageSpace(&space_);
    DisposeStorageSpace(&space_);
    ResetLoaderHooks();
    QvDbEnd();
    EngineTest::TearDown();
  }
  // Writes the text as LIST.TXT and opens it for reading. Each call overwrites the same file, and
  // the caller closes the stream. The fatal messages below are matched against this file name.
  FILE* List(const std::string& text) {
    tmp_.Write("LIST.TXT", text);
    return fopen((tmp_.path() + "/LIST.TXT").c_str(), "r");
  }
  TempDir tmp_;
  tStorage_space space_{};
};

TEST_F(StorageTest, AddingAnswersFullDuplicateOrAdded) {
  qv_pixelmap* a = Named("A");
  qv_pixelmap* a2 = Named("A");
  qv_pixelmap* lower = Named("a");
  qv_pixelmap* nameless = Named(nullptr);
  EXPECT_EQ(StoreAddPixelmap(&space_, a), kStorage_added);
  EXPECT_EQ(StoreAddPixelmap(&space_, a2), kStorage_duplicate);
  EXPECT_EQ(StoreAddPixelmap(&space_, nameless), kStorage_added);  // no identifier: never a duplicate
  EXPECT_EQ(StoreAddPixelmap(&space_, lower), kStorage_added);     // exact case
  // A, the nameless one and a now fill the three slots, so a new name is refused.
  EXPECT_EQ(StoreAddPixelmap(&space_, Named("B")), kStorage_full);
  // The space is still full, yet the answer is duplicate: names are compared before room is
  // checked. Callers can therefore find the stored twin even in a full space.
  EXPECT_EQ(StoreAddPixelmap(&space_, Named("A")), kStorage_duplicate);
  EXPECT_EQ(space_.pixelmaps_count, 3);

  qv_model* m1 = QvModelAllocate("M", 0, 0);
  qv_model* m2 = QvModelAllocate("M", 0, 0);
  EXPECT_EQ(StoreAddModel(&space_, m1), kStorage_added);
  EXPECT_EQ(StoreAddModel(&space_, m2), kStorage_added);  // models are tested only on request
  // This space has room for two models and nothing else. Its flag turns on the name test that
  // space_ skips.
  tStorage_space strict;
  InitStorageSpace(kStorage_refuse_duplicate_models, &strict, 0, 0, 0, 2, 0);
  // m1 now sits in both spaces. strict is disposed without being emptied, so only space_ is
  // emptied of it at tear-down.
  EXPECT_EQ(StoreAddModel(&strict, m1), kStorage_added);
  EXPECT_EQ(StoreAddModel(&strict, m2), kStorage_duplicate);
  EXPECT_EQ(StoreAddPixelmap(&strict, a), kStorage_full);  // no room at all
  DisposeStorageSpace(&strict);

  qv_material* mat = QvMaterialAllocate("MAT");
  // A stale user value is put in the slot first, to show that adding a material resets it to 0.
  space_.material_user[0] = 5;
  EXPECT_EQ(StoreAddMaterial(&space_, mat), kStorage_added);
  EXPECT_EQ(space_.material_user[0], 0);

  EXPECT_EQ(StoreAddSound(&space_, 0), kStorage_added);
  EXPECT_EQ(StoreAddSound(&space_, 0), kStorage_added);  // a stored 0 never matches
  // The two zeros took both sound slots, so even a stored 0, which matches nothing, uses up room.
  EXPECT_EQ(StoreAddSound(&space_, 7), kStorage_full);
}

TEST_F(StorageTest, ASingleLoadOfAStoredNameGivesTheRegisteredOne) {
  static int loads;
  loads = 0;
  gLoader_hooks.load_pixelmap_by_name = [](const char* name) {
    ++loads;
    return Named(name);
  };
  qv_pixelmap* first = LoadSinglePixelmap(&space_, "SMOKE");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(QvMapFind("SMOKE"), first);
  // The loader runs before the name is compared, so the second call makes a copy as well: loads
  // reaches 2 while the count stays 1. The caller must use the returned pointer, which is the
  // stored pixelmap.
  EXPECT_EQ(LoadSinglePixelmap(&space_, "SMOKE"), first);  // the new copy freed
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(space_.pixelmaps_count, 1);
}

TEST_F(StorageTest, EmptyingKeepsTheSoundIds) {
  gLoader_hooks.load_sample = [](int) { ++gSample_loads; };
  static int stops;
  stops = 0;
  gLoader_hooks.stop_all_sounds = [] { ++stops; };
  EXPECT_EQ(LoadSingleSound(&space_, 5000), 5000);
  EXPECT_EQ(gSample_loads, 1);
  // Stores and registers a pixelmap by hand, as a loader would, so that emptying has something to
  // remove from both places.
  QvMapAdd(space_.pixelmaps[space_.pixelmaps_count++] = Named("GONE"));
  EmptyStorageSpace(&space_);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(space_.pixelmaps_count, 0);
  EXPECT_EQ(QvMapFind("GONE"), nullptr);
  // Pixelmaps are dropped but sound ids stay. The next load of 5000 is then a duplicate, and the
  // sample hook is not called a second time.
  EXPECT_EQ(space_.sounds_count, 1);
  EXPECT_EQ(LoadSingleSound(&space_, 5000), 5000);  // a duplicate: not loaded again
  EXPECT_EQ(gSample_loads, 1);
  // For 9000 the hook reports the sample as already loaded, so the id comes back without taking a
  // slot.
  gLoader_hooks.sample_loaded = [](int id) { return id == 9000 ? 1 : 0; };
  EXPECT_EQ(LoadSingleSound(&space_, 9000), 9000);  // the library has it: not stored
  EXPECT_EQ(space_.sounds_count, 1);
}

TEST_F(StorageTest, AFolderGivesEachImageNameOnceInItsKindsOrder) {
  for (const char* f : {"DATA/T/TIFFX/ROAD.TIF", "DATA/T/PIX8/ROAD.PIX", "DATA/T/PIX8/NOTES.PIXEL",
                        "DATA/T/PIX8/README.TXT", "DATA/T/PIX16/SKY.PIX", "DATA/T/TIFFRGB/sky.tif",
                        "DATA/T/TIFFRGB/GRASS.TIF", "DATA/T/PIX16/AVERYLONGTEXTURENAME.PIX.lnk"})
    tmp_.Write(f, "");
  std::vector<std::string> names;
  CollectImageNames("DATA\\T", &names);
  // TIFFX gives ROAD, PIX8 adds NOTES, TIFFRGB adds GRASS and SKY, and PIX16 adds only the long
  // name. Repeats are dropped whatever their case, and sky.tif comes out in capitals. README.TXT
  // is no image, while .PIXEL passes as one and the .lnk ending is ignored.
  EXPECT_EQ(names, (std::vector<std::string>{"ROAD", "NOTES", "GRASS", "SKY", "AVERYLONGTEXTURENAME"}));
  static int off;
  off = 1;
  gLoader_hooks.texture_conversion_off = [] { return off; };
  CollectImageNames("DATA\\T", &names);
  // With conversion off only PIX8 and PIX16 are read, so GRASS, which exists only as a TIFF, is
  // gone. The vector is refilled on each call, not appended to.
  EXPECT_EQ(names, (std::vector<std::string>{"NOTES", "ROAD", "AVERYLONGTEXTURENAME", "SKY"}));

  fs::remove_all(tmp_.path() + "/DATA/T");
  // Five files more than the limit: the surplus is dropped and the list stops at exactly
  // kMax_directory_images.
  for (int i = 0; i < kMax_directory_images + 5; ++i) tmp_.Write("DATA/T/PIX8/P" + std::to_string(i) + ".PIX", "");
  CollectImageNames("DATA\\T", &names);
  EXPECT_EQ(names.size(), static_cast<size_t>(kMax_directory_images));
}

TEST_F(StorageTest, FolderImagesAreLoadedThroughTheConversionAndRegistered) {
  // Caches are written through the compressed file system, so it is set for this test and taken
  // out again at the end.
  SetCompressedFilesystem(&gZlib_filesystem);
  fs::create_directories(tmp_.path() + "/DATA/T/TIFFRGB");
  const uint8_t red[3] = {255, 0, 0}, green[3] = {0, 255, 0};
  ASSERT_TRUE(TiffWrite((tmp_.path() + "/DATA/T/TIFFRGB/RED.TIF").c_str(), 1, 1, 3, red, nullptr));
  ASSERT_TRUE(TiffWrite((tmp_.path() + "/DATA/T/TIFFRGB/GREEN.TIF").c_str(), 1, 1, 3, green, nullptr));
  // Replaces the recording loader with the real conversion, so that the folder walk, the TIFF
  // reader and the cache are tested together.
  gLoader_hooks.load_pixelmap_from_dir = [](const char* folder, const char* name, qv_pixelmap* palette, int,
                                            int* failed) {
    int error = 0;
    qv_pixelmap* pm = ConvertAndLoadTexture(folder, name, palette, kTexture_16_bit | kTexture_write_cache, &error);
    *failed = pm == nullptr;
    return pm;
  };
  LoadDirectoryPixelmaps(&space_, "DATA\\T");
  EXPECT_EQ(space_.pixelmaps_count, 2);
  ASSERT_NE(QvMapFind("RED"), nullptr);
  // Full red in 5-6-5 is 255 >> 3 = 31, and 31 << 11 = 0xF800.
  EXPECT_EQ(QvPixelmapPixelQuery(QvMapFind("RED"), 0, 0), 0xF800u);
  EXPECT_TRUE(fs::exists(tmp_.path() + "/DATA/T/PIX16/GREEN.PIX"));
  SetCompressedFilesystem(nullptr);
}

TEST_F(StorageTest, ListsLoadEachNamedFileIntoTheSpace) {
  fs::create_directories(tmp_.path() + "/DATA/MATERIAL");
  qv_material* mats[2] = {QvMaterialAllocate("ROAD"), QvMaterialAllocate("WALL")};
  // Saved as prelit so that the change made on loading can be seen: afterwards LIT is set and
  // PRELIT is clear.
  mats[0]->flags = QV_MATF_PRELIT;
  ASSERT_EQ(QvMaterialSaveMany((tmp_.path() + "/DATA/MATERIAL/TRACK.MAT").c_str(), mats, 2), 2);
  // The originals are freed, so the lookups below can only find what the list loaded.
  QvMaterialFree(mats[0]);
  QvMaterialFree(mats[1]);
  FILE* list = List("TRACK.MAT, the track's\n");
  // One list entry names one file holding two materials, and the result counts materials, not
  // entries. The text after the comma is ignored.
  EXPECT_EQ(LoadMaterialList(&space_, list, 1), 2);
  fclose(list);
  ASSERT_NE(QvMaterialFind("ROAD"), nullptr);
  EXPECT_EQ(QvMaterialFind("ROAD")->flags & (QV_MATF_LIT | QV_MATF_PRELIT), QV_MATF_LIT);  // hints applied

  tmp_.Write("DATA/FX/CIRCLES/PIX16/C1.PIX", "");
  tmp_.Write("DATA/FX/CIRCLES/PIX16/C2.PIX", "");
  static const char* folder = "FX";
  gLoader_hooks.current_load_folder = [] { return folder; };
  list = List("CIRCLES.PIX\n");
  // CIRCLES.PIX is not a file here. The entry without its extension names a folder under the
  // current load folder, and each image in it is loaded, giving 2.
  EXPECT_EQ(LoadPixelmapList(&space_, list, 1), 2);
  fclose(list);
  EXPECT_EQ(gLoads, (std::vector<std::string>{"DATA\\FX\\CIRCLES|C1", "DATA\\FX\\CIRCLES|C2"}));
}

using StorageDeathTest = StorageTest;

// EXPECT_EXIT runs its statement in a child process, so neither the exit nor a change to the space
// reaches the checks that follow.
TEST_F(StorageDeathTest, EmptyEntriesAndFullSpacesAreFatalWithTheirNames) {
  auto list_of = [this](const char* name) { return List(std::string(name) + "\n"); };
  // A list's entry is named with the list's line, a file from its data folder.
  EXPECT_EXIT(LoadPixelmapList(&space_, list_of("NOTHERE.PIX"), 1), testing::ExitedWithCode(15),
              "Can't load pixelmap file 'NOTHERE' \\(or it's empty\\) in .*LIST.TXT \\(line 1\\)");
  EXPECT_EXIT(LoadShadeTableList(&space_, list_of("NONE.TAB"), 1), testing::ExitedWithCode(15),
              "Can't load shade table file 'DATA/SHADETAB/NONE.TAB' \\(or it's empty\\) in .*LIST.TXT \\(line 1\\)");
  EXPECT_EXIT(LoadMaterialList(&space_, list_of("NONE.MAT"), 1), testing::ExitedWithCode(15),
              "Can't load material file 'DATA/MATERIAL/NONE.MAT' \\(or it's empty\\) in .*LIST.TXT \\(line 1\\)");
  EXPECT_EXIT(LoadModelList(&space_, list_of("NONE.DAT"), 1), testing::ExitedWithCode(15),
              "Can't load model file 'DATA/MODELS/NONE.DAT' \\(or it's empty\\) in .*LIST.TXT \\(line 1\\)");
  EXPECT_EXIT(LoadMaterialListEntry(&space_, List("// a material\nNONE.MAT\n")), testing::ExitedWithCode(15),
              "Can't load material file 'DATA/MATERIAL/NONE.MAT' \\(or it's empty\\) in .*LIST.TXT \\(line 2\\)");
  // The dots in the pattern match any character, so either path separator passes.
  EXPECT_EXIT(LoadModelFile(&space_, "DATA\\MODELS\\NONE.DAT"), testing::ExitedWithCode(15),
              "Can't load model file 'DATA.MODELS.NONE.DAT'");
  gLoader_hooks.load_pixelmap_from_dir = nullptr;  // the game's loader finds nothing
  EXPECT_EXIT(LoadPixelmapFile(&space_, "DATA\\NONE"), testing::ExitedWithCode(15),
              "Can't load pixelmap file 'DATA.NONE'");

  tStorage_space none;
  // No slots of any kind. The hooks below always deliver an item, so the failure comes from
  // storing it and not from loading it.
  InitStorageSpace(0, &none, 0, 0, 0, 0, 0);
  gLoader_hooks.load_pixelmap_by_name = [](const char* name) { return Named(name); };
  gLoader_hooks.load_shade_table_by_name = [](const char* name) { return Named(name); };
  gLoader_hooks.load_material_by_name = [](const char* name) { return QvMaterialAllocate(name); };
  EXPECT_EXIT(LoadSinglePixelmap(&none, "X"), testing::ExitedWithCode(15), "Insufficient pixelmap slots");
  EXPECT_EXIT(LoadSingleShadeTable(&none, "X"), testing::ExitedWithCode(15), "Insufficient shade table slots");
  EXPECT_EXIT(LoadSingleMaterial(&none, "X"), testing::ExitedWithCode(15), "Insufficient material slots");
  EXPECT_EXIT(LoadSingleSound(&none, 3), testing::ExitedWithCode(15), "Insufficient sound slots");
  fs::create_directories(tmp_.path() + "/DATA/MODELS");
  qv_model* box = QvModelAllocate("BOX", 3, 1);
  // The model comes from a real file, so the list entry loads and the missing slot is what ends
  // the run.
  ASSERT_EQ(QvModelSave((tmp_.path() + "/DATA/MODELS/BOX.DAT").c_str(), box), 1);
  QvModelFree(box);
  EXPECT_EXIT(LoadModelList(&none, list_of("BOX.DAT"), 1), testing::ExitedWithCode(15), "Insufficient model slots");
}

}  // namespace
