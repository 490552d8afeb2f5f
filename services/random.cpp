// The 15-bit generator and the random helpers over it (integer arithmetic as
// the formulas give it: their distributions depend on it).
#include "services/random.h"

namespace {

// Produces pseudo-random integers, floats and yes-or-no chances by scaling one 15-bit draw per
// call. The helpers step either the shared state below or a state the caller passes. Each draw
// moves its state on by one step, so adding, dropping or reordering calls changes every later
// result.
uint32_t gState = 1;

}  // namespace

void RandomSeed(uint32_t seed) { gState = seed; }
uint32_t RandomState() { return gState; }
void RandomSetState(uint32_t state) { gState = state; }

int RandomNext() { return RandomNextOf(&gState); }

int RandomNextOf(uint32_t* state) {
  *state = *state * 214013u + 2531011u;
  // The low bits of such a generator repeat in short cycles, so the value comes from bits 16 to
  // 30. State 1 becomes 2745024 and gives 41.
  return static_cast<int>((*state >> 16) & 0x7FFFu);
}

int RandomIntOf(uint32_t* state, int a, int b) {
  // The 64-bit span keeps the product from overflowing. For 1 to 6 the span is 6, and the largest
  // draw gives 1 + 32767 * 6 / 32768 = 6.
  int64_t span = static_cast<int64_t>(b) - a + 1;
  return static_cast<int>(a + RandomNextOf(state) * span / 32768);
}
int RandomInt(int a, int b) { return RandomIntOf(&gState, a, b); }

int RandomIntPlusMinusOf(uint32_t* state, int a) {
  int64_t span = 2 * static_cast<int64_t>(a) + 1;
  return static_cast<int>(RandomNextOf(state) * span / 32768 - a);
}
int RandomIntPlusMinus(int a) { return RandomIntPlusMinusOf(&gState, a); }

int PercentageChance(int percent) {
  if (percent == 0) return 0;
  return RandomNext() * 100 / 32768 < percent;
}

float RandomFloat(float a, float b) { return a + (b - a) * static_cast<float>(RandomNext()) / 32768.0f; }
float ScalarRandomFloat(float a, float b) { return RandomFloat(a, b); }
float RandomFloatPlusMinusOf(uint32_t* state, float a) {
  return -a + 2.0f * a * static_cast<float>(RandomNextOf(state)) / 32768.0f;
}
float RandomFloatPlusMinus(float a) { return RandomFloatPlusMinusOf(&gState, a); }
float ScalarRandomFloatPlusMinus(float a) { return RandomFloatPlusMinus(a); }

int RandomChancePerSecondOf(uint32_t* state, int ms, float rate_per_second) {
  return static_cast<float>(RandomNextOf(state)) * (1.0f / 32768.0f) <=
         static_cast<float>(ms) * rate_per_second * 0.001f;
}
int RandomChancePerSecond(int ms, float rate_per_second) {
  return RandomChancePerSecondOf(&gState, ms, rate_per_second);
}
