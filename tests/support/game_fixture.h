// A fixture for the game tier's loaders: a temporary working directory whose
// DATA folder is the data directory, a begun engine and scene database with
// the game's memory classes, a 16-bit screen in the race mode, and the module
// state the loaders fill put back to its start.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/pixelmap/qv_pixelmap_files.h"
#include "engine/scene/qv_scene.h"
#include "game/data/data_hooks.h"
#include "game/data/headup_map.h"
#include "game/data/key_map.h"
#include "game/data/misc_text.h"
#include "game/data/movie_settings.h"
#include "game/data/opponents.h"
#include "game/data/options.h"
#include "game/data/race_images.h"
#include "game/data/registries.h"
#include "game/data/render_options.h"
#include "game/data/save_games.h"
#include "game/data/view_options.h"
#include "game/drawing/palettes.h"
#include "game/flow/lifetimes.h"
#include "game/flow/wiring.h"
#include "game/net/network.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "platform/screen.h"
#include "platform/screen_modes.h"
#include "services/data_files.h"
#include "services/loader_hooks.h"
#include "services/memory_classes.h"
#include "services/storage_spaces.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

class GameDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    RecordingDiag::Clear();
    QvDiagHandlerSet(RecordingDiag::Handler());
    ASSERT_EQ(QvFullBegin(), QV_OK);
    RegisterMemoryClasses();
    std::filesystem::create_directory(tmp_.path() + "/DATA");
    SetDataDirectory("DATA");
    gScreen_depth = 16;
    gScreen_mode = 1;
    ResetState();
    InstallAllHooks();
    CreateGeneralStorage();
  }
  void TearDown() override {
    ResetState();
    DisposeStorageSpace(&gGeneral_storage);
    ResetLoaderHooks();
    ResetDataHooks();
    QvFullEnd();
    // The screen's pixelmaps (its palette among them) went with the engine.
    ResetScreenState();
    QvDiagHandlerSet(nullptr);
  }
  static void ResetState() {
    ResetAllForTests();
    ResetKeyState();
  }

  // Writes text as DATA/rel.
  void Data(const std::string& rel, const std::string& text) const { tmp_.Write("DATA/" + rel, text); }
  // An RGB 5-6-5 picture of w x h saved as DATA/rel with the given identifier.
  void Picture(const std::string& rel, const char* identifier, int w = 4, int h = 4) const {
    tmp_.Write("DATA/" + rel, "");
    qv_pixelmap* pm = QvPixelmapAllocate(QV_PMT_RGB_565, w, h, nullptr, 0);
    pm->identifier = QvResStrDup(pm, identifier);
    ASSERT_EQ(QvPixelmapSave((tmp_.path() + "/DATA/" + rel).c_str(), pm), 1);
    QvPixelmapFree(pm);
  }

  // The 20 flame frames every track loads (the image folder DATA/COMMON/FLAMES,
  // a file a frame), or as many as given.
  void FlameFrames(int count = 20) const {
    std::filesystem::remove_all(tmp_.path() + "/DATA/COMMON/FLAMES");
    for (int i = 0; i < count; ++i) {
      char file[48];
      snprintf(file, sizeof file, "DATA/COMMON/FLAMES/PIX16/FLAME%02d.PIX", i);
      tmp_.Write(file, "");
      qv_pixelmap* pm = QvPixelmapAllocate(QV_PMT_RGB_565, 2, 2, nullptr, 0);
      ASSERT_EQ(QvPixelmapSave((tmp_.path() + "/" + file).c_str(), pm), 1);
      QvPixelmapFree(pm);
    }
  }

  TempDir tmp_;
};
