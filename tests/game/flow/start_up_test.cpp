// Application start-up: an engine that does not begin stops the program.
#include <gtest/gtest.h>

#include "engine/scene/qv_scene.h"
#include "game/flow/game.h"

namespace {

TEST(StartUpDeathTest, AnEngineThatDoesNotBeginIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        QvFullBegin();  // so that start-up's own begin is refused
        InitialiseApplication(0, nullptr);
      },
      testing::ExitedWithCode(15), "Zandrix error detected:\nFailure: Unable to begin the engine \\(error 4103\\)");
}

}  // namespace
