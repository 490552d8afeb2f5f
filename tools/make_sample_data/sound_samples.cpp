// The sample sounds of DATA\SOUND, synthesised: an engine loop, a crash, a
// skid, a splash, a beep and a horn, written as PCM WAV files by the sound
// library's writer. Mostly 8-bit mono at 11,025 Hz; the skid is 16-bit at 22,050 Hz.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sample_data.h"
#include "services/random.h"
#include "sound/n7/n7.h"

namespace sample_data {
namespace {

constexpr uint32_t kRate8 = 11025;
constexpr uint32_t kRate16 = 22050;
constexpr double kPi = 3.14159265358979323846;

// A value in -1..1 as an 8-bit (offset) sample.
uint8_t To8(double v) {
  v = v < -1.0 ? -1.0 : v > 1.0 ? 1.0 : v;
  return static_cast<uint8_t>(std::lround(128.0 + v * 127.0));
}

double Noise() { return RandomNext() / 16383.5 - 1.0; }

// A 110 Hz sawtooth with a touch of its octave: exactly 50 periods of 100
// samples, so it loops without a click.
std::vector<uint8_t> Engine() {
  std::vector<uint8_t> s;
  for (int i = 0; i < 5000; ++i) {
    double saw = (i % 100) / 50.0 - 1.0;
    double octave = (i % 50) / 25.0 - 1.0;
    s.push_back(To8(0.45 * saw + 0.15 * octave));
  }
  return s;
}

// Noise under a fast attack and an exponential decay, low-passed by k.
std::vector<uint8_t> Burst(int samples, double decay, double k) {
  std::vector<uint8_t> s;
  double low = 0.0;
  for (int i = 0; i < samples; ++i) {
    low += k * (Noise() - low);
    double envelope = std::min(1.0, i / 40.0) * std::exp(-decay * i / kRate8);
    s.push_back(To8(0.9 * envelope * low / std::sqrt(k)));
  }
  return s;
}

// A squeal: noise ringing round 1.2 kHz, 16-bit.
std::vector<uint8_t> Skid() {
  std::vector<uint8_t> s;
  double y1 = 0.0, y2 = 0.0;
  const double r = 0.995, w = 2.0 * kPi * 1200.0 / kRate16;
  const int n = kRate16 * 6 / 10;
  for (int i = 0; i < n; ++i) {
    double y = Noise() * 0.02 + 2.0 * r * std::cos(w) * y1 - r * r * y2;
    y2 = y1;
    y1 = y;
    double envelope = std::min(1.0, i / 200.0) * std::min(1.0, (n - i) / 800.0);
    auto v = static_cast<int16_t>(std::lround(std::clamp(y * envelope * 2.5, -1.0, 1.0) * 30000.0));
    s.push_back(static_cast<uint8_t>(v));
    s.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  }
  return s;
}

// Sine tones (one frequency, or two a third apart for the horn) with short ramps.
std::vector<uint8_t> Tone(double seconds, double f1, double f2, bool square) {
  std::vector<uint8_t> s;
  const int n = static_cast<int>(seconds * kRate8);
  for (int i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / kRate8;
    double a = std::sin(2.0 * kPi * f1 * t), b = f2 > 0.0 ? std::sin(2.0 * kPi * f2 * t) : 0.0;
    if (square) {
      a = a >= 0.0 ? 1.0 : -1.0;
      b = f2 > 0.0 ? (b >= 0.0 ? 1.0 : -1.0) : 0.0;
    }
    double envelope = std::min(1.0, i / 100.0) * std::min(1.0, (n - i) / 300.0);
    s.push_back(To8(envelope * (f2 > 0.0 ? 0.35 * (a + b) : 0.7 * a)));
  }
  return s;
}

}  // namespace

bool WriteSounds(const Target& target) {
  RandomSeed(26);
  struct Sound {
    const char* name;
    int bits;
    std::vector<uint8_t> data;
  };
  const Sound sounds[] = {
      {"ENGINE.WAV", 8, Engine()},
      {"CRASH.WAV", 8, Burst(kRate8 * 8 / 10, 6.0, 0.6)},
      {"SKID.WAV", 16, Skid()},
      {"SPLASH.WAV", 8, Burst(kRate8 * 7 / 10, 4.0, 0.15)},
      {"BEEP.WAV", 8, Tone(0.15, 880.0, 0.0, false)},
      {"HORN.WAV", 8, Tone(0.5, 400.0, 500.0, true)},
  };
  for (const Sound& s : sounds) {
    std::string path = target.Path("SOUND", s.name);
    if (!N7WriteWaveFile(path.c_str(), 1, s.bits, s.bits == 16 ? kRate16 : kRate8, s.data)) {
      fprintf(stderr, "make_sample_data: cannot write %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace sample_data
