// The palettes.
#include <gtest/gtest.h>

#include "engine/scene/qv_material.h"
#include "frontend/palettes.h"
#include "support/game_fixture.h"

namespace {

class FrontEndFiles : public GameDataTest {};

TEST_F(FrontEndFiles, BothPalettesAreRequired) {
  EXPECT_EXIT(InitPalettes(), testing::ExitedWithCode(15), "Unable to find required palette");
}

}  // namespace
