// The presentable screen opens and presents headless (dummy video driver).
#include <gtest/gtest.h>

#include <vector>

#include "os/os.h"

TEST(Screen, OpensPresentsBothRowOrdersAndCloses) {
  OsScreen* s = OsScreenOpen("screen test", 64, 48, false);
  ASSERT_NE(s, nullptr);
  std::vector<uint16_t> pixels(64 * 48, 0xF800);
  EXPECT_TRUE(OsScreenPresent(s, pixels.data(), 128));
  EXPECT_TRUE(OsScreenPresent(s, pixels.data() + 64 * 47, -128));
  EXPECT_FALSE(OsScreenPresent(s, nullptr, 128));
  OsScreenClose(s);
  EXPECT_EQ(OsScreenOpen("bad", 0, 48, false), nullptr);
  OsScreenClose(nullptr);
}
