// Sound through a real audio device: SDL's "disk" driver writes what the
// mixer produces to a file, which must hold the sound at its level and pan.
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

#include "n7_fixture.h"

namespace n7_test {
namespace {

struct Peaks {
  int left = 0, right = 0;
  size_t loud_frames = 0;  // frames whose left channel is above half its peak
};

class DeviceTest : public SoundTest {
 protected:
  // Starts the library on the disk driver writing to file, plays one sound
  // to its end, closes the device and measures what was written.
  Peaks Measure(const char* file, const std::function<tN7_tag(tN7_outlet*)>& start) {
    std::string path = (dir_ / file).string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "2", 1);  // about ten times faster than real time
    N7UseDevice(kN7_device_audio);
    int init = Init({{.id = 1, .repeats = 1}});
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_EQ(init, kN7_init_ok);
    if (init != kN7_init_ok) return {};
    tN7_tag tag = start(N7CreateOutlet(1));
    EXPECT_NE(tag, 0u);
    for (int i = 0; i < 1000 && N7SoundStillPlaying(tag); ++i) OsSleepMs(5);
    EXPECT_EQ(N7SoundStillPlaying(tag), 0);
    OsSleepMs(20);
    N7Shutdown();

    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    memcpy(samples.data(), bytes.data(), samples.size() * 2);
    Peaks p;
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
      p.left = std::max(p.left, std::abs(static_cast<int>(samples[i])));
      p.right = std::max(p.right, std::abs(static_cast<int>(samples[i + 1])));
    }
    for (size_t i = 0; i + 1 < samples.size(); i += 2)
      p.loud_frames += std::abs(static_cast<int>(samples[i])) > p.left / 2 ? 1 : 0;
    return p;
  }
};

TEST_F(DeviceTest, TheDiskDriverRecordsTheSoundAtItsLevelAndPan) {
  // 8-bit +64 is 16384 at full scale; volume 255 + 255 is table entry 510.
  const double level = 16384 * std::pow(10.0, -969 / 2000.0);
  Peaks plain = Measure("plain.raw", [](tN7_outlet* o) { return N7StartSoundWithOptions(o, 1, 1, 255, 255, -1, -1); });
  EXPECT_NEAR(plain.left, level, 3);
  EXPECT_NEAR(plain.right, level, 3);
  // One second of 22,050 Hz sound is 44,100 output frames.
  EXPECT_NEAR(static_cast<double>(plain.loud_frames), 44100, 10);

  // All to the left: table entry 255, and pan -4999 takes the right down.
  Peaks panned = Measure("panned.raw", [](tN7_outlet* o) {
    float ear[3] = {1, 0, 0}, here[3] = {0, 0, 0};
    N7SetListenerOrientation(ear);
    N7Service(1, 0);
    return N7StartSound3D(o, 1, here, nullptr, 1, 255, -1, -1);
  });
  const double left = 16384 * std::pow(10.0, -1970 / 2000.0);
  EXPECT_NEAR(panned.left, left, 3);
  EXPECT_NEAR(panned.right, left * std::pow(10.0, -4999 / 2000.0), 2);
  EXPECT_NEAR(static_cast<double>(panned.loud_frames), 44100, 10);
}

// The device plays in real time; on the stepped clock, which runs at the
// machine's speed, a sound still plays exactly as long as the game clock says.
TEST_F(DeviceTest, OnTheSteppedClockASoundPlaysAsLongAsTheGameClockSays) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  N7UseDevice(kN7_device_audio);
  OsClockUseStepped(true);
  ASSERT_EQ(Init({{.id = 1, .repeats = 1}}), kN7_init_ok);
  tN7_tag tag = N7StartSoundWithOptions(N7CreateOutlet(1), 1, 1, 255, 255, -1, -1);
  ASSERT_NE(tag, 0u);
  OsClockAdvance(990);  // the device has played next to nothing of it yet
  EXPECT_EQ(N7SoundStillPlaying(tag), 1);
  OsClockAdvance(20);  // one second of game time: its end
  EXPECT_EQ(N7SoundStillPlaying(tag), 0);
  OsClockUseStepped(false);
}

}  // namespace
}  // namespace n7_test
