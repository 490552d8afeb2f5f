// The title scene: it reads from the data directory and logs why it has
// nothing to show.
#include "game/flow/title_scene.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/scene/qv_scene.h"
#include "services/data_files.h"
#include "services/fatal_errors.h"

namespace {

TEST(TitleSceneDeathTest, ReadsTheDataDirectoryAndLogsWhyThereIsNoScene) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("ROADMANGLER_LOG", "1", 1);
        OpenDiagnostics();
        QvFullBegin();
        SetDataDirectory("NOWHERE\\DATA");
        exit(TitleSceneLoad());
      },
      testing::ExitedWithCode(0),
      "Title scene: can't read the folder NOWHERE\\\\DATA\\\\SHADETAB\n"
      ".*Title scene: can't load the actor file NOWHERE\\\\DATA\\\\ACTORS\\\\SAMPLE.ACT; showing the plain backdrop");
}

}  // namespace
