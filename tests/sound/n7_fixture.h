// A sound library over the null device in a scratch folder: WAV files and a
// bank written in code, the game clock under the test's control.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "os/os.h"
#include "services/random.h"
#include "sound/n7/n7.h"

namespace n7_test {

inline uint32_t gNow = 1000;
inline uint32_t FakeClock() { return gNow; }

// One bank entry as text, one field per line.
struct Entry {
  int id;
  int type = kN7_type_sample;
  int flags = 0;
  std::string name = "TONE8.WAV";
  int priority = 1;
  int repeats = 1;
  std::string volume = "200,200";
  std::string pitch = "0,0";
  std::string speed = "0,0";
  std::vector<int> alternatives = {};
};

inline std::string BankText(const std::vector<Entry>& entries) {
  std::string text = "# test bank\n";
  for (const Entry& e : entries) {
    text += std::to_string(e.id) + "\n" + std::to_string(e.type) + "," + std::to_string(e.flags) + "\n" + e.name +
            "\n" + std::to_string(e.priority) + "\n" + std::to_string(e.repeats) + "\n" + e.volume + "\n" + e.pitch +
            "\n" + e.speed + "\n0\n" + std::to_string(e.alternatives.size()) + "\n";
    for (int a : e.alternatives) text += std::to_string(a) + "\n";
  }
  return text;
}

// 8-bit mono frames of a constant offset from silence (128 + level).
inline std::vector<uint8_t> Constant8(size_t frames, int level) {
  return std::vector<uint8_t>(frames, static_cast<uint8_t>(128 + level));
}

// 16-bit mono frames counting 0, 1, 2 ... (little-endian).
inline std::vector<uint8_t> Ramp16(size_t frames) {
  std::vector<uint8_t> data;
  for (size_t i = 0; i < frames; ++i) {
    data.push_back(static_cast<uint8_t>(i));
    data.push_back(static_cast<uint8_t>(i >> 8));
  }
  return data;
}

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_dir_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() / ("n7_test_" + std::to_string(getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "DATA" / "SOUND");
    std::filesystem::current_path(dir_);
    gNow = 1000;
    OsClockSet(FakeClock);
    RandomSeed(1);
    N7UseDevice(kN7_device_null);
    // 22050 Hz, one second: a looping tone and a one-shot.
    WriteWave("TONE8.WAV", 1, 8, 22050, Constant8(22050, 64));
    WriteWave("RAMP16.WAV", 1, 16, 22050, Ramp16(22050));
  }
  void TearDown() override {
    N7Shutdown();
    N7UseDevice(kN7_device_audio);
    OsClockSet(nullptr);
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(dir_);
  }

  void WriteWave(const char* name, int channels, int bits, uint32_t rate, const std::vector<uint8_t>& data) {
    ASSERT_TRUE(N7WriteWaveFile((dir_ / "DATA" / "SOUND" / name).c_str(), channels, bits, rate, data));
  }
  void WriteFile(const char* name, const std::string& text) {
    FILE* f = fopen((dir_ / "DATA" / "SOUND" / name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  std::string BankPath() const { return (dir_ / "DATA" / "SOUND" / "SOUND.TXT").string(); }
  // Writes the bank and starts the library on it.
  int Init(const std::vector<Entry>& entries, int variant = 0) {
    WriteFile("SOUND.TXT", BankText(entries));
    return N7Init(BankPath().c_str(), variant);
  }
  void Advance(uint32_t ms) { gNow += ms; }
  // One service tick after ms of game time.
  void Tick(uint32_t ms = 10, int mode = 1) {
    Advance(ms);
    N7Service(0, mode);
  }

  std::filesystem::path old_dir_;
  std::filesystem::path dir_;
};

}  // namespace n7_test
