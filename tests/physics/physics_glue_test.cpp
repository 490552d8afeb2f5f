// The game's physics glue: start-up and the texts of library errors.
#include "physics/physics_glue.h"

#include "physics/zolt/zolt_local.h"
#include "physics_fixture.h"

namespace {

using ::testing::ExitedWithCode;

// Checks that start-up gives the library a workspace whose bump area is what lies past the fixed
// offset, and that a physics error ends the process with status 15 and a text picked by its code.
// The handler is called directly first, then reached through ZoltRaiseError after InitPhysics.
// Each fatal call runs in a child process, so the test itself goes on.
TEST(InitPhysics, HandsTheLibraryItsWorkspace) {
  InitPhysics();
  EXPECT_EQ(ZoltGetWorkspace()->bump_size, kPhysics_workspace_size - kZolt_workspace_bump_offset);
  PreparePhysicsForRace();
}

TEST(PhysicsErrorHandlerDeathTest, EveryCodeEndsWithATextOfItsOwn) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {{1, "Physics Error: Unknown shape type"},
                        {2, "Physics Error: Wire frame shape has no points"},
                        {3, "Physics Error: Polyhedron shape has no points"},
                        {5, "Physics Error: Unknown hinge type"},
                        {9, "Physics Error: netphys got messed up"},
                        {10, "Physics Error: Corrupt group"},
                        {12, "Physics Error: Physics workspace too small"},
                        {13, "Physics Error: Shape has more than 64 points or an edge past its points"},
                        {14, "Physics Error: Physics body table full"},
                        {77, "Physics Error: Unknown physics error"}};
  for (const Case& c : cases) {
    EXPECT_EXIT(PhysicsErrorHandler(c.code, nullptr), ExitedWithCode(15), c.text) << c.code;
  }
  // Through the library: its own text is not used.
  InitPhysics();
  EXPECT_EXIT(ZoltRaiseError(4, "ignored"), ExitedWithCode(15), "Physics Error: Polygon shape has too few points");
  // The callback belongs to the whole process, so it is cleared for the tests that follow.
  ZoltSetErrorCallback(nullptr);
  // Codes outside the table, such as 0, must give a text too.
  for (int code = 0; code < 20; ++code) EXPECT_NE(PhysicsErrorText(code), nullptr);
}

}  // namespace
