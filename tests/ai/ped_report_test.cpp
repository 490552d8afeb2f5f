// The pedestrians' debug report.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ai/peds/ped_effects.h"
#include "ai/peds/ped_spawn.h"

namespace {

// A record with no instance (as the other readers of the array allow) is
// passed by, not read through.
TEST(PedReport, PassesByAPedWithoutAnInstance) {
  EXPECT_EXIT(
      {
        tPed_record peds[1] = {};
        gPeds = peds;
        gPed_count = 1;
        PrintPedReport(0);
        exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
