// The back end: the volume table, pan and frequency of the voice, one-shots
// and loops, the mixer's output level, and hostile WAV files.
#include <cmath>
#include <cstring>

#include "n7_fixture.h"
#include "services/binary_io.h"
#include "sound/n7/n7_local.h"

namespace n7_test {
namespace {

using BackendTest = SoundTest;

// Turns hundredths of a decibel into a linear amplitude factor: 0 gives 1.0, -2000 gives 0.1 and
// -1970 about 0.104. The tests use it to check the voice's gains and the mixer's output against
// entries of the volume table.
float Gain(int units) { return static_cast<float>(std::pow(10.0, units / 2000.0)); }

TEST_F(BackendTest, TheVolumeTableHoldsItsKnownValues) {
  ASSERT_EQ(Init({{.id = 1}}), kN7_init_ok);
  // The index is the sum of the left and right volumes, each 0 to 255, so 510 is the loudest sum
  // two sides can give and 511 lies just past it.
  EXPECT_EQ(N7VolumeTableEntry(0), -9997);
  EXPECT_EQ(N7VolumeTableEntry(128), -2962);
  EXPECT_EQ(N7VolumeTableEntry(255), -1970);
  EXPECT_EQ(N7VolumeTableEntry(510), -969);
  EXPECT_EQ(N7VolumeTableEntry(511), -967);
}

TEST_F(BackendTest, OnlyPositionalChannelsArePanned) {
  ASSERT_EQ(Init({{.id = 1, .repeats = 0}, {.id = 2, .name = "RAMP16.WAV", .repeats = 0}}), kN7_init_ok);
  tN7_outlet* outlet = N7CreateOutlet(2);
  tN7_tag plain = N7StartSoundWithOptions(outlet, 1, 0, 255, 0, -1, -1);
  // Entry 1 has no preload flag, so its buffer exists only once the start has loaded it; the
  // lookup has to follow the start.
  tN7_voice_state v = N7GetVoiceState(N7FindDescriptor(1)->buffer);
  // Left 255 and right 0 add up to 255, entry -1970, and both sides play at it: without a position
  // the difference between the sides is lost.
  EXPECT_NEAR(v.gain_left, Gain(-1970), 1e-4);
  EXPECT_NEAR(v.gain_right, Gain(-1970), 1e-4);
  EXPECT_EQ(N7FindDescriptor(1)->buffer->pan, 0);
  ASSERT_NE(plain, 0u);

  // Left 255, right 0 on a positional channel: pan (0 - 255) x 9999 / 510.
  float ear[3] = {1, 0, 0}, here[3] = {0, 0, 0};
  N7SetListenerOrientation(ear);
  N7Service(1, 0);
  tN7_tag positional = N7StartSound3D(outlet, 2, here, nullptr, 0, 255, -1, -1);
  tN7_channel* c = N7FindChannel(positional);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->left_volume, 255);
  ASSERT_EQ(c->right_volume, 0);
  // -255 x 9999 / 510 is -4999.5, cut toward zero to -4999.
  EXPECT_EQ(N7FindDescriptor(2)->buffer->pan, -4999);
  v = N7GetVoiceState(N7FindDescriptor(2)->buffer);
  EXPECT_NEAR(v.gain_left, Gain(-1970), 1e-4);
  // A negative pan leaves the left side at the table gain and takes only the right side down, its
  // own attenuation multiplied onto the table's.
  EXPECT_NEAR(v.gain_right, Gain(-1970) * Gain(-4999), 1e-4);
}

TEST_F(BackendTest, BankVolumesBeyondTheirRangeAreHeldAtTheLoudestAndQuietest) {
  // Volumes the bank holds as any int: their sum must stay defined.
  ASSERT_EQ(Init({{.id = 1, .repeats = 0, .volume = "2147483600,2147483646"},
                  {.id = 2, .repeats = 0, .volume = "-2147483647,-2147483600"},
                  {.id = 3, .type = kN7_type_midi, .name = "SONG", .volume = "2147483600,2147483646"}}),
            kN7_init_ok);
  // One channel for each of the three starts: no service tick runs between them, so no channel is
  // freed and a smaller outlet would refuse the last one.
  tN7_outlet* outlet = N7CreateOutlet(3);
  struct Case {
    int id;
    // Any value in the first range is far above 255, so both sides are held at 255 and the sum 510
    // gives -969. The second range lies far below 0 and ends at entry 0, -9997.
    int units;
  } cases[] = {{1, -969}, {2, -9997}};
  for (const Case& c : cases) {
    ASSERT_NE(N7StartSound(outlet, c.id), 0u) << c.id;
    tN7_voice_state v = N7GetVoiceState(N7FindDescriptor(c.id)->buffer);
    EXPECT_NEAR(v.gain_left, Gain(c.units), 1e-4) << c.id;
  }
  EXPECT_NE(N7StartSound(outlet, 3), 0u);
}

TEST_F(BackendTest, FrequencyIsCappedAndZeroPlaysTheRecordedRate) {
  ASSERT_EQ(Init({{.id = 1, .repeats = 0}}), kN7_init_ok);
  tN7_outlet* outlet = N7CreateOutlet(1);
  tN7_channel* c = N7FindChannel(N7StartSound(outlet, 1));
  ASSERT_NE(c, nullptr);
  const tN7_buffer* b = N7FindDescriptor(1)->buffer;
  // The step is source frames per output frame in 32.32 fixed point: 22050 / 44100 is 0.5, or
  // 0x80000000. The operand is widened to 64 bits before the shift, which would not fit in 32.
  EXPECT_EQ(N7GetVoiceState(b).step, (uint64_t{22050} << 32) / 44100);  // loaded by the start: frequency 0
  c->frequency = 120000;
  N7SetBufferFrequency(c);
  EXPECT_EQ(N7GetVoiceState(b).step, (uint64_t{100000} << 32) / 44100);
  // The factor is 16.16 fixed point, so 32768 is one half. It applies to the recorded rate, giving
  // 11025, and not to the 120000 set above, which would give 60000.
  EXPECT_EQ(N7ChangePitch(c->tag, 32768), 0);
  EXPECT_EQ(c->frequency, 11025);
  EXPECT_EQ(N7GetVoiceState(b).step, (uint64_t{11025} << 32) / 44100);
}

TEST_F(BackendTest, AOneShotRestartsFromItsStartWhileALoopGoesOn) {
  ASSERT_EQ(Init({{.id = 1, .repeats = 1}, {.id = 2, .name = "RAMP16.WAV", .repeats = 0}}), kN7_init_ok);
  tN7_outlet* outlet = N7CreateOutlet(4);
  // The comma expression loads the sample first, so that the descriptor has a buffer to point to
  // before any start.
  const tN7_buffer* once = (N7LoadSample(1), N7FindDescriptor(1)->buffer);
  const tN7_buffer* loop = (N7LoadSample(2), N7FindDescriptor(2)->buffer);
  ASSERT_NE(N7StartSound(outlet, 1), 0u);
  ASSERT_NE(N7StartSound(outlet, 2), 0u);
  // Only the game clock moves, with no service tick: the voice's position follows from the time,
  // 500 ms x 22050 Hz = 11025 frames.
  Advance(500);
  EXPECT_NEAR(static_cast<double>(N7GetVoiceState(once).frame), 11025, 2);
  ASSERT_NE(N7StartSound(outlet, 1), 0u);
  ASSERT_NE(N7StartSound(outlet, 2), 0u);
  EXPECT_EQ(N7GetVoiceState(once).frame, 0u);
  EXPECT_NEAR(static_cast<double>(N7GetVoiceState(loop).frame), 11025, 2);

  // Past the end: the one-shot stops at its start, the loop wraps round.
  Advance(1200);
  tN7_voice_state o = N7GetVoiceState(once), l = N7GetVoiceState(loop);
  EXPECT_FALSE(o.playing);
  EXPECT_EQ(o.frame, 0u);
  EXPECT_TRUE(l.playing);
  // 1200 ms are 26460 frames. The loop was not restarted, so it counts on from 11025 to 37485 and
  // wraps to 15435.
  EXPECT_NEAR(static_cast<double>(l.frame), (11025 + 26460) % 22050, 2);
}

TEST_F(BackendTest, TheMixerPlaysAtTheTableGainWithLoopsAndOneShotsEnding) {
  // Little-endian 16-bit pairs: 0x4000 is 16384 and 0xC000 is -16384. At 44100 Hz, the output
  // rate, each source frame fills exactly one output frame.
  WriteWave("SHORT.WAV", 2, 16, 44100, std::vector<uint8_t>{0x00, 0x40, 0x00, 0xC0, 0x00, 0x40, 0x00, 0xC0});
  ASSERT_EQ(Init({{.id = 1, .repeats = 0}, {.id = 2, .name = "SHORT.WAV", .repeats = 1}}), kN7_init_ok);
  tN7_outlet* outlet = N7CreateOutlet(2);
  ASSERT_NE(N7StartSoundWithOptions(outlet, 1, 0, 255, 255, -1, -1), 0u);
  int16_t out[2 * 64];
  // The mixer lock is held around the direct call to N7MixFrames.
  N7MixerLock();
  N7MixFrames(out, 64);
  N7MixerUnlock();
  // 8-bit +64 is 16384 at full scale; volume 255 + 255 is table entry 510.
  int expected = static_cast<int>(16384 * Gain(-969));
  // 64 stereo frames are 128 samples. The tone is constant, so stepping through it at half speed
  // cannot change the level, about 5369.
  for (int i = 0; i < 128; ++i) EXPECT_NEAR(out[i], expected, 2) << i;

  // A two-frame stereo one-shot: left +16384, right -16384, then it ends.
  N7StopAllSounds();
  Tick();
  ASSERT_NE(N7StartSoundWithOptions(outlet, 2, 1, 255, 255, -1, -1), 0u);
  N7MixerLock();
  N7MixFrames(out, 4);
  N7MixerUnlock();
  EXPECT_NEAR(out[0], expected, 2);
  EXPECT_NEAR(out[1], -expected, 2);
  // The two source frames fill out[0] to out[3]; index 4 is the left side of the third frame, past
  // the end, and must be silent.
  EXPECT_EQ(out[4], 0);
  EXPECT_EQ(out[5], 0);
  EXPECT_FALSE(N7GetVoiceState(N7FindDescriptor(2)->buffer).playing);
}

// ---------------------------------------------------------------- hostile WAV files

struct Chunk {
  // Riff copies exactly four characters, so a shorter id needs its trailing space, as in "fmt ".
  const char* id;
  std::vector<uint8_t> body;
  uint32_t claimed = UINT32_MAX;  // the size field; UINT32_MAX: the body's size
};

// Builds a fmt chunk body of the given size. The bits field sits at offset 14 and the frame size
// at 12, so 14 bytes leave out the bits and 12 leave out both.
std::vector<uint8_t> Fmt(uint16_t size, uint16_t tag = 1, uint16_t channels = 1, uint16_t bits = 8,
                         uint32_t bytes_per_second = 0) {
  std::vector<uint8_t> b(size);
  tByte_writer w = WriterToMemory(b);
  WriteU16(&w, tag);
  WriteU16(&w, channels);
  WriteU32(&w, 22050);
  // Zero means the true rate, such as 22050 x 2 x 16 / 8 = 88200 for 16-bit stereo; any other
  // value goes in as given, even if it contradicts the format.
  WriteU32(&w, bytes_per_second ? bytes_per_second : 22050u * channels * bits / 8);
  WriteU16(&w, static_cast<uint16_t>(channels * bits / 8));
  WriteU16(&w, bits);
  return b;
}

// Wraps the chunks in a RIFF header. Only the size fields can lie, through claimed and riff_extra;
// the bytes themselves are all written.
std::vector<uint8_t> Riff(const std::vector<Chunk>& chunks, int32_t riff_extra = 0) {
  std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
  for (const Chunk& c : chunks) {
    uint32_t size = c.claimed == UINT32_MAX ? static_cast<uint32_t>(c.body.size()) : c.claimed;
    body.insert(body.end(), c.id, c.id + 4);
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(size >> (8 * i)));
    body.insert(body.end(), c.body.begin(), c.body.end());
    // The pad byte follows the real body length, not the claimed one, and is not counted in the
    // chunk's size field.
    if (c.body.size() & 1) body.push_back(0);
  }
  std::vector<uint8_t> image = {'R', 'I', 'F', 'F'};
  auto riff = static_cast<uint32_t>(static_cast<int32_t>(body.size()) + riff_extra);
  for (int i = 0; i < 4; ++i) image.push_back(static_cast<uint8_t>(riff >> (8 * i)));
  image.insert(image.end(), body.begin(), body.end());
  return image;
}

TEST_F(BackendTest, HostileWaveFilesAreRefusedAndOddLayoutsLoad) {
  const std::vector<uint8_t> samples(100, 0x80);
  const std::vector<uint8_t> valid = Riff({{"fmt ", Fmt(16)}, {"data", samples}});
  std::vector<uint8_t> cut = valid;
  // The fmt body starts at byte 20, after the 12-byte RIFF header and the 8-byte chunk header, so
  // 30 bytes keep only 10 of its 16.
  cut.resize(30);
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    bool loads;
  };
  // A RIFF size that is too large is tolerated, but one that is too small hides what lies behind
  // it: 136 - 108 = 28 covers just WAVE and the fmt chunk. A fmt size past the end matters only
  // while the data is still to be found.
  const Case cases[] = {
      {"a plain file", valid, true},
      {"data before fmt", Riff({{"data", samples}, {"fmt ", Fmt(16)}}), true},
      {"an odd chunk and its pad byte", Riff({{"LIST", {1, 2, 3}}, {"fmt ", Fmt(16)}, {"data", samples}}), true},
      {"a 14-byte fmt", Riff({{"fmt ", Fmt(14)}, {"data", samples}}), true},
      {"empty", {}, false},
      {"short", {'R', 'I', 'F', 'F', 4, 0, 0}, false},
      {"cut inside fmt", cut, false},
      {"not WAVE", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, false},
      {"RIFF size past the end", Riff({{"fmt ", Fmt(16)}, {"data", samples}}, 1000), true},
      {"RIFF size ending before data", Riff({{"fmt ", Fmt(16)}, {"data", samples}}, -108), false},
      {"data size past the end", Riff({{"fmt ", Fmt(16)}, {"data", samples, 1000}}), false},
      {"fmt size past the end", Riff({{"fmt ", Fmt(16), 0xFFFFFFF0u}, {"data", samples}}), false},
      {"fmt after data, its size past the end", Riff({{"data", samples}, {"fmt ", Fmt(16), 0xFFFFFFF0u}}), true},
      {"fmt of 12 bytes", Riff({{"fmt ", Fmt(12)}, {"data", samples}}), false},
      {"no data", Riff({{"fmt ", Fmt(16)}}), false},
      {"no fmt", Riff({{"data", samples}}), false},
  };
  for (const Case& c : cases) {
    tN7_wave w{};
    EXPECT_EQ(N7FindWaveChunks(c.image, &w), c.loads) << c.what;
    if (c.loads) {
      EXPECT_EQ(w.data.size(), samples.size()) << c.what;
      // This holds for the 14-byte fmt too, which carries no bits field.
      EXPECT_EQ(w.bits, 8) << c.what;
    }
  }

  // Through the file: refused with error 4, also for formats the mixer cannot play.
  ASSERT_EQ(Init({{.id = 1}}), kN7_init_ok);
  // Most of these are well-formed chunk layouts that fail on the format instead: the tag, 24 bits,
  // three channels, or one byte of data where a frame takes two.
  const std::vector<uint8_t> refused[] = {
      Riff({{"fmt ", Fmt(12)}, {"data", samples}}),           Riff({{"fmt ", Fmt(16)}, {"data", samples, 1000}}),
      Riff({{"fmt ", Fmt(16, 3, 1, 32)}, {"data", samples}}),  // floating point
      Riff({{"fmt ", Fmt(16, 1, 1, 24)}, {"data", samples}}), Riff({{"fmt ", Fmt(16, 1, 3, 8)}, {"data", samples}}),
      Riff({{"fmt ", Fmt(16, 1, 1, 16)}, {"data", {1}}}),  // less than a frame
  };
  for (const std::vector<uint8_t>& image : refused) {
    WriteFile("BAD.WAV", std::string(image.begin(), image.end()));
    tN7_sound_header header{};
    EXPECT_EQ(N7LoadWaveIntoBuffer("DATA/SOUND/BAD.WAV", &header), nullptr);
    EXPECT_EQ(N7GetLastError(), kN7_err_file);
  }
  EXPECT_EQ(N7LoadWaveIntoBuffer("DATA/SOUND/NONE.WAV", nullptr), nullptr);
  // The header as the file gives it: the data chunk's size (a part frame
  // too) and the format's own average bytes per second.
  const std::vector<uint8_t> odd_image =
      Riff({{"fmt ", Fmt(16, 1, 2, 16, 12345)}, {"data", std::vector<uint8_t>(101, 0)}});
  WriteFile("ODD.WAV", std::string(odd_image.begin(), odd_image.end()));
  tN7_sound_header header{};
  // N7ReleaseBuffer takes a descriptor, so a local one holds the buffer, which belongs to no bank
  // entry.
  tN7_descriptor odd{};
  odd.buffer = N7LoadWaveIntoBuffer("DATA/SOUND/ODD.WAV", &header);
  ASSERT_NE(odd.buffer, nullptr);
  // A frame is 4 bytes, so 101 bytes are 25 frames and one byte over; the header reports the size
  // unrounded.
  EXPECT_EQ(header.data_size, 101u);
  EXPECT_EQ(header.sample_rate, 22050u);
  EXPECT_EQ(header.bytes_per_second, 12345u);
  EXPECT_EQ(header.channels, 2u);
  N7ReleaseBuffer(&odd);
  // The successful load and the release leave the earlier failure's code in place.
  EXPECT_EQ(N7GetLastError(), kN7_err_file);
  // The message names the file with '/' however the bank spelt its path.
  testing::internal::CaptureStderr();
  // BAD.WAV still holds the last image the loop wrote.
  EXPECT_EQ(N7LoadWaveIntoBuffer("DATA\\SOUND\\BAD.WAV", nullptr), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: .WAV file 'DATA/SOUND/BAD.WAV' is crap\n");
}

}  // namespace
}  // namespace n7_test
