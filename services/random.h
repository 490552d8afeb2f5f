// The game's random numbers: one 15-bit generator (state = state * 214013 +
// 2531011, value = (state >> 16) & 0x7FFF) that every subsystem draws from, so
// peers and replays draw the same sequence from the same seed.
#pragma once

#include <cstdint>

constexpr int kRandom_max = 32767;

// Starts the sequence from seed; until the first seed the state is 1.
void RandomSeed(uint32_t seed);
uint32_t RandomState();
void RandomSetState(uint32_t state);
// The next value, 0 to 32767.
int RandomNext();
// The same generator stepping a state of the caller's own, for draws that
// must leave the game's sequence alone.
int RandomNextOf(uint32_t* state);
// The helpers below over such a state, with the same arithmetic.
int RandomIntOf(uint32_t* state, int a, int b);
int RandomIntPlusMinusOf(uint32_t* state, int a);
float RandomFloatPlusMinusOf(uint32_t* state, float a);
int RandomChancePerSecondOf(uint32_t* state, int ms, float rate_per_second);

int RandomInt(int a, int b);          // a..b inclusive
int RandomIntPlusMinus(int a);        // -a..a
int PercentageChance(int percent);    // 0/1; 0 never draws
float RandomFloat(float a, float b);  // a <= value < b
float ScalarRandomFloat(float a, float b);
float RandomFloatPlusMinus(float a);  // -a <= value < a
float ScalarRandomFloatPlusMinus(float a);
int RandomChancePerSecond(int ms, float rate_per_second);  // 0/1
