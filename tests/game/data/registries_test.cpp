// The REG registries and the named asset loaders.
#include "game/data/registries.h"

#include <gtest/gtest.h>

#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene_files.h"
#include "game/drawing/palettes.h"
#include "services/data_lines.h"
#include "support/game_fixture.h"
#include "support/text_stream.h"

namespace {

// The engine's file system with its opens counted.
int gOpens = 0;
// The engine is given this object's address, so it has to outlive the test body's use of the file
// system.
qv_filesystem gCounting;
// Counts the attempt before passing it on, so an open that fails is counted too.
void* CountingOpen(const char* name, int id_bytes, qv_identify_cbfn identify, int* mode) {
  ++gOpens;
  return QvStdioFilesystem.open_read(name, id_bytes, identify, mode);
}

class Registries : public GameDataTest {
 protected:
  // Writes a 256-entry palette whose identifier is independent of its file name. Entry 7 is forced
  // to black so that a test can see blacks being changed on load; the others are multiples of
  // 0x010203. The empty file is written first so that the folder is there when the engine saves
  // over it. The function returns void because ASSERT_EQ needs that, and a failed assertion leaves
  // only this helper, not the calling test.
  void Palette(const char* rel, const char* identifier) {
    tmp_.Write("DATA/" + std::string(rel), "");
    qv_pixelmap* pm = QvPixelmapAllocate(QV_PMT_RGBX_888, 1, 256, nullptr, 0);
    pm->identifier = QvResStrDup(pm, identifier);
    for (int i = 0; i < 256; ++i) QvPixelmapPixelSet(pm, 0, i, i == 7 ? 0 : 0x010203u * i);
    ASSERT_EQ(QvPixelmapSave((tmp_.path() + "/DATA/" + rel).c_str(), pm), 1);
    QvPixelmapFree(pm);
  }
  // The file names A and B differ from the identifiers on purpose: the registries find a palette
  // by the identifier stored in it.
  void RequiredPalettes() {
    Palette("REG/PALETTES/A.PAL", "VXRENDER.PAL");
    Palette("REG/PALETTES/B.PAL", "VXACEFLC.PAL");
  }
};

TEST_F(Registries, NoneNeedsNoDisk) {
  gTexture_conversion_off = 1;  // PIX files are read through the engine's file system
  // Real pictures with this name lie in both folders, so a null result below cannot be explained
  // by a missing file.
  Picture("PIXELMAP/PIX16/none.PIX", "none");
  Picture("64X48X8/PIXELMAP/PIX16/NONE.PIX", "none");
  // Copying the whole table keeps the engine's other file functions, and only the open function is
  // replaced.
  gCounting = QvStdioFilesystem;
  gCounting.open_read = CountingOpen;
  QvFilesystemSet(&gCounting);
  // Counting starts here, so whatever was opened during the setup does not matter.
  gOpens = 0;
  EXPECT_EQ(LoadPixelmapByName("none"), nullptr);
  EXPECT_EQ(LoadPixelmapByName("none.pix"), nullptr);
  EXPECT_EQ(gOpens, 0);
  EXPECT_EQ(LoadPixelmapByName("nothing.pix"), nullptr);
  EXPECT_GT(gOpens, 0);  // the counter does see opens
  // Takes the counter out again, so that later tests in the same process do not read through it.
  QvFilesystemSet(nullptr);
}

TEST_F(Registries, ModeFolderFirstThenTheDataDirectory) {
  Picture("64X48X8/PIXELMAP/PIX16/BOTH.PIX", "from mode folder", 8, 8);
  Picture("PIXELMAP/PIX16/BOTH.PIX", "from data folder", 4, 4);
  Picture("PIXELMAP/PIX16/DATAONLY.PIX", "whatever", 6, 6);
  // The name is asked for in lower case with another extension and still finds BOTH.PIX. The
  // extension is dropped from the identifier too. The two copies differ in width, 8 against 4,
  // which tells the folders apart.
  qv_pixelmap* both = LoadPixelmapByName("both.tif");
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(both->width, 8);
  EXPECT_STREQ(both->identifier, "both");  // a single pixelmap takes the name asked for
  // The mode folder has no such file, so the search falls through to the data folder.
  qv_pixelmap* data_only = LoadPixelmapByName("DATAONLY");
  ASSERT_NE(data_only, nullptr);
  EXPECT_EQ(data_only->width, 6);
  // The menu mode looks in its own folder.
  gScreen_mode = 0;
  // The same name now gives the 4-wide copy, because the folder with the 8-wide one belongs to
  // another mode.
  qv_pixelmap* menu = LoadPixelmapByName("BOTH");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->width, 4);
  for (qv_pixelmap* pm : {both, data_only, menu}) QvPixelmapFree(pm);
}

TEST_F(Registries, EightBitScreensReadPix8) {
  gTexture_conversion_off = 1;
  Picture("PIXELMAP/PIX16/N.PIX", "sixteen", 16, 16);
  Picture("PIXELMAP/PIX8/N.PIX", "eight", 8, 8);
  qv_pixelmap* sixteen = LoadPixelmapByName("N");
  ASSERT_NE(sixteen, nullptr);
  EXPECT_EQ(sixteen->width, 16);
  // Nothing but the depth changes between the two loads, so it alone decides between PIX16 and
  // PIX8.
  gScreen_depth = 8;
  qv_pixelmap* eight = LoadPixelmapByName("N");
  ASSERT_NE(eight, nullptr);
  EXPECT_EQ(eight->width, 8);
  QvPixelmapFree(sixteen);
  QvPixelmapFree(eight);
}

TEST_F(Registries, PixFilesWithSeveralPixelmaps) {
  gTexture_conversion_off = 1;
  // This file only makes the folder exist for the save below.
  tmp_.Write("DATA/F/PIX16/x", "");
  qv_pixelmap* pms[3];
  const char* names[3] = {"one", "two", "three"};
  for (int i = 0; i < 3; ++i) {
    pms[i] = QvPixelmapAllocate(QV_PMT_RGB_565, 2 + i, 2, nullptr, 0);
    pms[i]->identifier = QvResStrDup(pms[i], names[i]);
  }
  ASSERT_EQ(QvPixelmapSaveMany((tmp_.path() + "/DATA/F/PIX16/MANY.PIX").c_str(), pms, 3), 3);
  for (qv_pixelmap* pm : pms) QvPixelmapFree(pm);
  qv_pixelmap* out[4] = {};
  // The folder is given without PIX16 and the file without its extension; the loader adds both.
  // The array has room for four, and the result is the number read, 3.
  EXPECT_EQ(LoadPixFileFromDir("DATA\\F", "MANY", out, 4), 3);
  EXPECT_STREQ(out[1]->identifier, "two");  // several keep their names
  for (int i = 0; i < 3; ++i) QvPixelmapFree(out[i]);
  int failed = 0;
  // Asking for one pixelmap from a file of several gives the first. With conversion off it keeps
  // its stored name, "one".
  qv_pixelmap* first = LoadPixelmapFromDir("DATA\\F", "MANY", nullptr, 0, &failed);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->identifier, "one");
  EXPECT_EQ(failed, 0);
  QvPixelmapFree(first);
  gTexture_conversion_off = 0;  // a converted texture takes the name asked for
  first = LoadPixelmapFromDir("DATA\\F", "MANY", nullptr, 0, &failed);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->identifier, "MANY");
  QvPixelmapFree(first);
  // A missing file gives null and also sets the flag, which the successful load above left at 0.
  EXPECT_EQ(LoadPixelmapFromDir("DATA\\F", "NONE_HERE", nullptr, 0, &failed), nullptr);
  EXPECT_EQ(failed, 1);
}

TEST_F(Registries, RegisteredMapsLoseTheirOrigins) {
  qv_pixelmap* pms[2];
  const char* names[2] = {"MAPA", "MAPB"};
  for (int i = 0; i < 2; ++i) {
    pms[i] = QvPixelmapAllocate(QV_PMT_RGB_565, 4, 4, nullptr, 0);
    pms[i]->identifier = QvResStrDup(pms[i], names[i]);
    // The origins are saved as 2 so that the zeros checked after loading can only come from the
    // registration.
    pms[i]->origin_x = pms[i]->origin_y = 2;
  }
  tmp_.Write("DATA/x", "");
  const std::string path = tmp_.path() + "/DATA/MAPS.PIX";
  ASSERT_EQ(QvPixelmapSaveMany(path.c_str(), pms, 2), 2);
  for (qv_pixelmap* pm : pms) QvPixelmapFree(pm);
  EXPECT_EQ(LoadRegisteredMaps(path.c_str()), 2);
  for (const char* name : names) {
    qv_pixelmap* map = QvMapFind(name);
    ASSERT_NE(map, nullptr) << name;
    EXPECT_EQ(map->origin_x, 0);
    EXPECT_EQ(map->origin_y, 0);
    // The map leaves the registry before it is freed; otherwise the registry would keep a pointer
    // to freed memory.
    QvMapRemove(map);
    QvPixelmapFree(map);
  }
}

TEST_F(Registries, LoadsEveryFolderOfReg) {
  RequiredPalettes();
  tmp_.Write("DATA/REG/SHADETAB/x", "");
  // A width of 255 is not a multiple of 4, so the check on row_bytes below shows that the loaded
  // table has padded rows.
  qv_pixelmap* table = QvPixelmapAllocate(QV_PMT_INDEX_8, 255, 3, nullptr, 0);  // rows of 255 bytes
  table->identifier = QvResStrDup(table, "ODD.TAB");
  // Each pixel is worked out from its position, so a row read from the wrong offset shows up as a
  // wrong value: (100, 1) must read 101.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 255; ++x) QvPixelmapPixelSet(table, x, y, static_cast<uint32_t>((x + y) & 0xFF));
  ASSERT_EQ(QvPixelmapSave((tmp_.path() + "/DATA/REG/SHADETAB/ODD.TAB").c_str(), table), 1);
  QvPixelmapFree(table);
  Picture("REG/PIXELMAP/PIX16/GIBSLICK.PIX", "x");
  tmp_.Write("DATA/REG/MATERIAL/x", "");
  qv_material* m = QvMaterialAllocate("REGMAT");
  // PRELIT is saved in the file so that the test can see the registry clear it.
  m->flags = QV_MATF_LIT | QV_MATF_PRELIT;
  ASSERT_EQ(QvMaterialSave((tmp_.path() + "/DATA/REG/MATERIAL/M.MAT").c_str(), m), 1);
  QvMaterialFree(m);
  tmp_.Write("DATA/REG/MODELS/x", "");
  qv_model* model = QvModelAllocate("REGMODEL", 3, 1);
  model->faces[0].vertices[1] = 1;
  model->faces[0].vertices[2] = 2;
  // The saved flag must not survive: the loaded model's flags are compared whole with
  // QV_MODF_UPDATEABLE.
  model->flags = QV_MODF_CREASE;
  ASSERT_EQ(QvModelSave((tmp_.path() + "/DATA/REG/MODELS/M.DAT").c_str(), model), 1);
  QvModelFree(model);
  tmp_.Write("DATA/REG/LIGHTS/x", "");
  qv_actor* light = QvActorAllocate(QV_ACTOR_LIGHT, nullptr);
  // The identifier points at a string literal for the save only. It is set back to null before
  // QvActorFree, so that the free never meets memory the engine did not allocate.
  light->identifier = const_cast<char*>("sun");
  ASSERT_EQ(QvActorSave((tmp_.path() + "/DATA/REG/LIGHTS/SUN.ACT").c_str(), light), 1);
  light->identifier = nullptr;
  QvActorFree(light);

  // One call reads all the folders filled above, so each file has to be on disk before it.
  LoadRegistries();
  ASSERT_NE(QvTableFind("VXRENDER.PAL"), nullptr);
  // The palette globals must be the registered objects themselves and not copies, so the pointers
  // are compared.
  EXPECT_EQ(gRender_palette, QvTableFind("VXRENDER.PAL"));
  EXPECT_EQ(gFront_end_palette, QvTableFind("VXACEFLC.PAL"));
  // The mask drops the unused top byte of the pixel. Entry 7 was saved as 0 and must come back as
  // 0x010101.
  EXPECT_EQ(QvPixelmapPixelQuery(gRender_palette, 0, 7) & 0xFFFFFF, 0x010101u);  // blacks fixed
  qv_pixelmap* odd = QvTableFind("ODD.TAB");
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->row_bytes % 4, 0);
  EXPECT_EQ(QvPixelmapPixelQuery(odd, 254, 2), 0u);  // (254 + 2) & 0xFF
  EXPECT_EQ(QvPixelmapPixelQuery(odd, 100, 1), 101u);
  EXPECT_NE(QvMapFind("GIBSLICK"), nullptr);
  qv_material* registered = QvMaterialFind("REGMAT");
  ASSERT_NE(registered, nullptr);
  EXPECT_EQ(registered->flags & QV_MATF_PRELIT, 0u);
  qv_model* registered_model = QvModelFind("REGMODEL");
  ASSERT_NE(registered_model, nullptr);
  EXPECT_EQ(registered_model->flags, QV_MODF_UPDATEABLE);
  // An actor file that holds a light counts among the lights and not among the actors.
  EXPECT_EQ(gRegistry_actor_count, 0);
  EXPECT_EQ(gRegistry_light_count, 1);
}

TEST_F(Registries, RequiredPalettes) {
  // Only one of the two required palettes is there, which is enough to stop the load.
  Palette("REG/PALETTES/A.PAL", "VXRENDER.PAL");
  EXPECT_EXIT(LoadRegistries(), testing::ExitedWithCode(15), "Unable to find required palette");
}

TEST_F(Registries, AnEmptyImageOfTheGeneralStoreIsFatal) {
  RequiredPalettes();
  // The file exists but has no bytes. The message names the path without its extension, and the
  // doubled backslashes make the brackets literal in the pattern.
  Data("REG/PIXELMAP/PIX16/EMPTY.PIX", "");
  EXPECT_EXIT(LoadRegistries(), testing::ExitedWithCode(15), "Can't load pixelmap file '.*EMPTY' \\(or it's empty\\)");
}

TEST_F(Registries, NamedDatafiles) {
  tmp_.Write("DATA/MATERIAL/x", "");
  qv_material* m = QvMaterialAllocate("NAMED");
  ASSERT_EQ(QvMaterialSave((tmp_.path() + "/DATA/MATERIAL/NAMED.MAT").c_str(), m), 1);
  QvMaterialFree(m);
  qv_material* loaded = LoadMaterialByName("named.mat");
  ASSERT_NE(loaded, nullptr);
  EXPECT_STREQ(loaded->identifier, "NAMED");
  QvMaterialFree(loaded);
  // For these loaders a missing file is an ordinary null result. They leave it to the caller to
  // decide whether to stop.
  EXPECT_EQ(LoadModelByName("MISSING.DAT"), nullptr);
  EXPECT_EQ(LoadActorByName("MISSING.ACT"), nullptr);
  EXPECT_EQ(LoadShadeTableByName("MISSING.TAB"), nullptr);
}

}  // namespace

namespace {

TEST_F(Registries, CountedListsReadTheirCountLineThenThatManyNames) {
  tmp_.Write("DATA/MATERIAL/x", "");
  qv_material* mats[3] = {QvMaterialAllocate("LISTED1"), QvMaterialAllocate("LISTED2"), QvMaterialAllocate("LISTED3")};
  // One file holds two materials and the other holds one, so the number of names in a list differs
  // from the number of items it adds.
  ASSERT_EQ(QvMaterialSaveMany((tmp_.path() + "/DATA/MATERIAL/TWO.MAT").c_str(), mats, 2), 2);
  ASSERT_EQ(QvMaterialSave((tmp_.path() + "/DATA/MATERIAL/ONE.MAT").c_str(), mats[2]), 1);
  // The originals are freed here, so finding LISTED3 later proves that it came from the disk.
  for (qv_material* m : mats) QvMaterialFree(m);
  tmp_.Write("DATA/MODELS/x", "");
  qv_model* model = QvModelAllocate("LISTEDMODEL", 3, 1);
  ASSERT_EQ(QvModelSave((tmp_.path() + "/DATA/MODELS/M.DAT").c_str(), model), 1);
  QvModelFree(model);
  tStorage_space space;
  InitStorageSpace(0, &space, 10, 10, 10, 10, 10);
  // The added field counts items, not names: two names give 2 + 1 = 3 materials. A count of 0 or
  // below adds nothing.
  struct {
    const char* text;
    int (*reader)(tStorage_space*, FILE*);
    int added;
  } cases[] = {
      {"2\nTWO.MAT\nONE.MAT\nNEXT\n", ReadMaterialList, 3},
      {"1\nM.DAT\nNEXT\n", ReadModelList, 1},
      {"0\nNEXT\n", ReadShadeTableList, 0},
      {"-3\nNEXT\n", ReadPixelmapList, 0},
  };
  // After each reader the next line must be NEXT. This shows that it took its count line and
  // exactly that many names, and that a count of -3 takes no names at all.
  for (const auto& c : cases) {
    Text f(c.text);
    EXPECT_EQ(c.reader(&space, f), c.added) << c.text;
    // Starts empty in each round, so a failed read cannot pass with text left by the round before.
    char next[16] = "";
    ReadString(f, next, sizeof next);
    EXPECT_STREQ(next, "NEXT") << c.text;
  }
  EXPECT_NE(QvMaterialFind("LISTED3"), nullptr);
  EXPECT_NE(QvModelFind("LISTEDMODEL"), nullptr);
  EmptyStorageSpace(&space);
  DisposeStorageSpace(&space);
}

}  // namespace
