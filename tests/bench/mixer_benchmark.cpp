// The mixer's cost: 32 busy voices (half 8-bit, half 16-bit mono samples at
// 22,050 Hz, looping, each with its own volume and pan) mixed into 44.1 kHz
// stereo through SDL's disk driver, faster than real time, while the game
// side moves every source and changes its pitch each millisecond of wall
// time. Prints CPU seconds per second of output.
//   mixer_benchmark [seconds of output, default 20] [disk driver delay in ms
//                   per 1024 frames, default 0: as fast as it can; 1 gives
//                   about 40 changes per second of output, as a game makes]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "os/os.h"
#include "sound/n7/n7.h"

namespace {

constexpr int kVoices = 32;
constexpr uint32_t kRate = 22050;

// A mono sine of frames frames at hz, 8- or 16-bit.
std::vector<uint8_t> Sine(int bits, int frames, double hz) {
  std::vector<uint8_t> data;
  for (int i = 0; i < frames; ++i) {
    double v = std::sin(i * hz * 6.2831853 / kRate) * 0.6;
    if (bits == 8) {
      data.push_back(static_cast<uint8_t>(128 + v * 127));
    } else {
      auto s = static_cast<int16_t>(v * 32767);
      data.push_back(static_cast<uint8_t>(s));
      data.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
  }
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? atof(argv[1]) : 20.0;
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIODELAY", argc > 2 ? argv[2] : "0", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "mixer_benchmark";
  std::filesystem::create_directories(dir / "DATA" / "SOUND");
  std::filesystem::current_path(dir);

  std::string bank;
  for (int i = 0; i < kVoices; ++i) {
    std::string name = "V" + std::to_string(i) + ".WAV";
    int bits = i % 2 ? 16 : 8;
    if (!N7WriteWaveFile(("DATA/SOUND/" + name).c_str(), 1, bits, kRate, Sine(bits, 22050 + 997 * i, 110 + 37 * i)))
      return 1;
    bank += std::to_string(i + 1) + "\n0,1\n" + name + "\n1\n0\n255,255\n0,0\n0,0\n0\n0\n";
  }
  FILE* f = fopen("DATA/SOUND/SOUND.TXT", "w");
  if (!f) return 1;
  fputs(bank.c_str(), f);
  fclose(f);
  if (N7Init("DATA/SOUND/SOUND.TXT", 0) != 0) {
    fprintf(stderr, "mixer_benchmark: no audio device\n");
    return 1;
  }

  // Each voice is a source on a circle round the listener: its own volume,
  // and a pan that follows its angle.
  tN7_outlet* outlet = N7CreateOutlet(kVoices);
  static float positions[kVoices][3];
  static float velocities[kVoices][3];
  static float ear[3] = {1, 0, 0};
  static float listener[3] = {0, 0, 0};
  N7BindListenerPosition(listener);
  N7BindListenerVelocity(velocities[0]);
  N7BindListenerOrientation(ear);
  tN7_source* sources[kVoices];
  for (int i = 0; i < kVoices; ++i) {
    sources[i] = N7CreateSoundSource(positions[i], velocities[i], outlet);
    N7BindAmbientSoundToSource(outlet, i + 1, sources[i], 250.0f, 0, 0, 60 + 6 * i, 65536, 65536);
  }
  auto move = [&](double t) {
    for (int i = 0; i < kVoices; ++i) {
      double a = t * (0.5 + 0.05 * i) + i;
      positions[i][0] = static_cast<float>(4.0 * std::cos(a));
      positions[i][2] = static_cast<float>(4.0 * std::sin(a));
    }
  };
  move(0.0);
  N7Service(1, 1);

  const uint64_t want = static_cast<uint64_t>(seconds * kOs_audio_rate);
  const uint64_t start_frames = N7MixedFrames();
  const std::clock_t start = std::clock();
  int changes = 0;
  while (N7MixedFrames() - start_frames < want) {
    double t = static_cast<double>(N7MixedFrames() - start_frames) / kOs_audio_rate;
    move(t);
    for (int i = 0; i < kVoices; ++i) {
      int pitch = static_cast<int>(65536 * (1.0 + 0.25 * std::sin(t * 3.0 + i)));
      N7UpdateSoundSource(-1, sources[i], -1.0f, -1, -1, -1, pitch, -1);
    }
    N7Service(1, 1);
    ++changes;
    OsSleepMs(1);
  }
  double used = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  double out = static_cast<double>(N7MixedFrames() - start_frames) / kOs_audio_rate;
  int playing = N7CountPlayingInOutlet(outlet);
  printf("n7 mixer 32 voices: %.4f cpu s per output s (%.2f%% of a core), %.1f s mixed, %d voices, %d updates\n",
         used / out, 100 * used / out, out, playing, changes);
  for (tN7_source* s : sources) N7ReleaseSoundSource(s);
  N7Shutdown();
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::remove_all(dir);
  return playing == kVoices ? 0 : 1;
}
