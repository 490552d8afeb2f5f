// The 15-bit generator and the random helpers.
#include "services/random.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// These tests pin down a generator whose whole state is one 32-bit number, and the helpers that
// turn its 15-bit draws into ranges and chances. Reseeding or restoring that number makes a
// sequence repeat exactly, which the tests use to compare results and to detect unwanted draws.
TEST(Random, SeedOneGivesTheClassicSequence) {
  RandomSeed(1);
  for (int expected : {41, 18467, 6334, 26500, 19169}) EXPECT_EQ(RandomNext(), expected);
}

TEST(Random, StateCanBeSavedAndRestored) {
  RandomSeed(12345);
  RandomNext();
  uint32_t saved = RandomState();
  int a = RandomNext(), b = RandomNext();
  RandomSetState(saved);
  EXPECT_EQ(RandomNext(), a);
  EXPECT_EQ(RandomNext(), b);
}

TEST(Random, HelpersStayInTheirRanges) {
  RandomSeed(7);
  // Both start outside the range on the wrong side, so the first draw replaces them. After 20000
  // draws both ends, 0 and 6, must have appeared.
  int lo = 100, hi = -100;
  for (int i = 0; i < 20000; ++i) {
    int v = RandomInt(0, 6);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    EXPECT_EQ(RandomIntPlusMinus(0), 0);
    int pm = RandomIntPlusMinus(3);
    EXPECT_TRUE(pm >= -3 && pm <= 3);
    float f = RandomFloat(2.0f, 4.0f);
    EXPECT_TRUE(f >= 2.0f && f < 4.0f);
    float g = RandomFloatPlusMinus(1.5f);
    EXPECT_TRUE(g >= -1.5f && g < 1.5f);
    EXPECT_EQ(PercentageChance(100), 1);
  }
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 6);
}

TEST(Random, ZeroPercentDrawsNothing) {
  RandomSeed(99);
  EXPECT_EQ(PercentageChance(0), 0);
  // The seed is the state itself, so an unchanged 99 shows that no draw was made.
  EXPECT_EQ(RandomState(), 99u);
}

TEST(Random, ChancePerSecondFollowsElapsedTime) {
  RandomSeed(3);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(RandomChancePerSecond(1000, 1.0f), 1);
    int chance = RandomChancePerSecond(0, 1.0f);
    // Recovers the number just drawn from bits 16 to 30 of the state, without drawing again. With
    // no time elapsed, a draw of 0 still counts as a hit.
    int drawn = static_cast<int>(RandomState() >> 16 & 0x7FFF);
    EXPECT_EQ(chance, drawn == 0 ? 1 : 0);
  }
}

TEST(Random, ASequenceOfItsOwnDrawsTheSameNumbersAndLeavesTheGamesAlone) {
  RandomSeed(5);
  const int i = RandomInt(3, 9), pm = RandomIntPlusMinus(1000);
  const float f = RandomFloatPlusMinus(2.5f);
  const int chance = RandomChancePerSecond(40, 3.0f);
  const uint32_t after = RandomState();
  // A different seed for the shared state makes any accidental use of it visible at the end.
  RandomSeed(77);
  uint32_t own = 5;
  // The calls repeat the order used above, since each result depends on the draws before it.
  EXPECT_EQ(RandomIntOf(&own, 3, 9), i);
  EXPECT_EQ(RandomIntPlusMinusOf(&own, 1000), pm);
  EXPECT_EQ(RandomFloatPlusMinusOf(&own, 2.5f), f);
  EXPECT_EQ(RandomChancePerSecondOf(&own, 40, 3.0f), chance);
  EXPECT_EQ(own, after);
  EXPECT_EQ(RandomState(), 77u);
}

}  // namespace
