// The library core: channel stealing, tags, outlet volume, release rules,
// the sample filter, drawn pitch and the disabled CD front end.
#include <cstring>

#include "n7_fixture.h"
#include "sound/n7/n7_local.h"

namespace n7_test {
namespace {

using CoreTest = SoundTest;

TEST_F(CoreTest, AStartInAFullOutletFailsAndStealsOnlyFromALessImportantSound) {
  ASSERT_EQ(Init({{.id = 1, .priority = 1, .repeats = 0}, {.id = 2, .priority = 10, .repeats = 0}}), kN7_init_ok);
  tN7_outlet* outlet = N7CreateOutlet(1);
  ASSERT_NE(outlet, nullptr);

  // The busy channel is louder: nothing is stopped.
  tN7_tag loud = N7StartSound(outlet, 2);
  ASSERT_NE(loud, 0u);
  EXPECT_EQ(N7StartSound(outlet, 1), 0u);
  EXPECT_EQ(N7GetLastError(), kN7_err_no_channel);
  EXPECT_EQ(N7FindChannel(loud)->stopped, 0u);
  EXPECT_EQ(N7SoundStillPlaying(loud), 1);
  EXPECT_EQ(N7StopSound(loud), 0);
  Tick();

  // The busy channel is less important: it is stopped, the start still fails,
  // and the channel is free after the next tick.
  tN7_tag quiet = N7StartSound(outlet, 1);
  ASSERT_NE(quiet, 0u);
  EXPECT_EQ(N7StartSound(outlet, 2), 0u);
  EXPECT_EQ(N7GetLastError(), kN7_err_no_channel);
  EXPECT_EQ(N7FindChannel(quiet)->stopped, 1u);
  EXPECT_EQ(N7SoundStillPlaying(quiet), 0);
  EXPECT_EQ(N7StartSound(outlet, 2), 0u);  // still release-pending before the tick
  Tick();
  EXPECT_NE(N7StartSound(outlet, 2), 0u);
}

// A channel still being released does not stop the walk for a channel to
// take: past it, the last of the least important busy channels is stopped.
TEST_F(CoreTest, AChannelBeingReleasedDoesNotShieldTheOthersFromAStart) {
  ASSERT_EQ(Init({{.id = 1, .priority = 1, .repeats = 0}, {.id = 2, .priority = 10, .repeats = 0}}), kN7_init_ok);
  tN7_outlet* outlet = N7CreateOutlet(2);
  ASSERT_NE(outlet, nullptr);
  tN7_tag loud = N7StartSound(outlet, 2);
  tN7_tag quiet = N7StartSound(outlet, 1);
  ASSERT_NE(quiet, 0u);
  ASSERT_EQ(N7StopSound(loud), 0);  // the first channel: release pending until the tick
  EXPECT_EQ(N7StartSound(outlet, 2), 0u);
  EXPECT_EQ(N7GetLastError(), kN7_err_no_channel);
  EXPECT_EQ(N7FindChannel(quiet)->stopped, 1u);
  Tick();
  EXPECT_NE(N7StartSound(outlet, 2), 0u);
}

TEST_F(CoreTest, TagsNameOutletAndStartAndDieWithTheirChannel) {
  ASSERT_EQ(Init({{.id = 1}}), kN7_init_ok);
  tN7_outlet* first = N7CreateOutlet(1);
  tN7_outlet* second = N7CreateOutlet(2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->id, first->id + 1);

  tN7_tag a = N7StartSound(second, 1);
  tN7_tag b = N7StartSound(second, 1);
  EXPECT_EQ(a & 0xFFu, second->id);
  EXPECT_EQ(b - a, 256u);
  EXPECT_EQ(N7FindChannel(a)->tag, a);

  // The channel of a is freed and taken by another sound: a names nothing.
  N7StopSound(a);
  Tick();
  tN7_tag c = N7StartSound(second, 1);
  ASSERT_NE(c, 0u);
  EXPECT_EQ(N7FindChannel(a), nullptr);
  EXPECT_EQ(N7StopSound(a), kN7_err_no_tag);
  EXPECT_EQ(N7ChangeVolume(a, 10), kN7_err_no_tag);
  EXPECT_EQ(N7StopSound(0), kN7_err_no_tag);
  EXPECT_EQ(N7StartSound(nullptr, 1), 0u);
  EXPECT_EQ(N7GetLastError(), kN7_err_unknown_sound);
  EXPECT_EQ(N7StartSound(first, 99), 0u);
  EXPECT_EQ(N7GetLastError(), kN7_err_unknown_sound);
}

TEST_F(CoreTest, OutletVolumeIsHeldBetween10And255) {
  ASSERT_EQ(Init({{.id = 1, .repeats = 0}}), kN7_init_ok);
  tN7_outlet* outlet = N7CreateOutlet(2);
  tN7_tag tag = N7StartSoundWithOptions(outlet, 1, 0, 300, -5, -1, -1);
  tN7_channel* c = N7FindChannel(tag);
  EXPECT_EQ(c->left_volume, 255);
  EXPECT_EQ(c->right_volume, 128);
  N7SetOutletVolume(outlet, 3);
  EXPECT_EQ(c->left_volume, 10);
  EXPECT_EQ(c->right_volume, 10);
  N7SetOutletVolume(outlet, 1000);
  EXPECT_EQ(c->left_volume, 255);
}

TEST_F(CoreTest, AnEndedSampleIsReleasedOnlyForFlagsTwoAStopForAnyBitOne) {
  ASSERT_EQ(Init({{.id = 1, .flags = kN7_flag_release_after_play},
                  {.id = 2, .flags = kN7_flag_preload | kN7_flag_release_after_play}}),
            kN7_init_ok);
  tN7_outlet* outlet = N7CreateOutlet(2);
  EXPECT_NE(N7GetSampleHeader(2), nullptr);  // preloaded

  ASSERT_NE(N7StartSound(outlet, 1), 0u);
  ASSERT_NE(N7StartSound(outlet, 2), 0u);
  EXPECT_NE(N7GetSampleHeader(1), nullptr);  // loaded by the start
  Tick(1100);                                // both one-second samples end by themselves
  EXPECT_EQ(N7CountPlayingInOutlet(outlet), 0);
  EXPECT_EQ(N7GetSampleHeader(1), nullptr);
  EXPECT_NE(N7GetSampleHeader(2), nullptr);

  tN7_tag tag = N7StartSound(outlet, 2);
  EXPECT_EQ(N7StopSound(tag), 0);
  EXPECT_EQ(N7GetSampleHeader(2), nullptr);
}

TEST_F(CoreTest, TheReverseFilterWorksByFramesAndTwiceRestoresTheSample) {
  ASSERT_EQ(Init({{.id = 1, .name = "RAMP16.WAV"}}), kN7_init_ok);
  tN7_outlet* outlet = N7CreateOutlet(1);
  auto first_frame = [] {
    const tN7_buffer* b = N7FindDescriptor(1)->buffer;
    return static_cast<int>(static_cast<int16_t>(b->data[0] | b->data[1] << 8));
  };

  N7SetSampleFilters(ReverseSampleForReplay, ReverseSampleForReplay);
  tN7_tag tag = N7StartSound(outlet, 1);
  ASSERT_NE(tag, 0u);
  EXPECT_EQ(first_frame(), 22049);  // the last frame, its bytes kept in order
  EXPECT_EQ(N7FindDescriptor(1)->reversed, 1u);
  N7StopSound(tag);
  Tick();
  ASSERT_NE(N7StartSound(outlet, 1), 0u);  // already reversed: played backwards again
  EXPECT_EQ(first_frame(), 22049);

  N7SetSampleFilters(nullptr, nullptr);
  N7StopAllSounds();
  Tick();
  ASSERT_NE(N7StartSound(outlet, 1), 0u);
  EXPECT_EQ(first_frame(), 0);
  EXPECT_EQ(N7FindDescriptor(1)->reversed, 0u);
}

TEST_F(CoreTest, EqualPitchBoundsLeaveTheRateAndOthersDrawOnALogScale) {
  ASSERT_EQ(Init({{.id = 1, .pitch = "1.5,1.5"}, {.id = 2, .pitch = "0.5,2"}}), kN7_init_ok);
  tN7_outlet* outlet = N7CreateOutlet(1);
  tN7_tag tag = N7StartSound(outlet, 1);
  N7StopSound(tag);  // loaded now: the next start draws from its rate
  Tick();
  tag = N7StartSound(outlet, 1);
  EXPECT_EQ(N7FindChannel(tag)->frequency, 22050);

  EXPECT_EQ(N7RandomPitch(32768, 131072, 22050) >= 11025, true);
  int low = INT32_MAX, high = 0;
  for (int i = 0; i < 200; ++i) {
    int f = N7RandomPitch(32768, 131072, 22050);
    low = std::min(low, f);
    high = std::max(high, f);
  }
  EXPECT_GE(low, 11025);
  EXPECT_LE(high, 44100);
  EXPECT_LT(low, 13000);
  EXPECT_GT(high, 37000);
  EXPECT_EQ(N7RandomPitch(-1, 131072, 22050), 22050);
  // The draws leave the game's sequence alone.
  const uint32_t game_state = RandomState();
  N7RandomPitch(32768, 131072, 22050);
  N7RandomVolume(10, 20, 128);
  EXPECT_EQ(RandomState(), game_state);
  EXPECT_EQ(N7RandomVolume(-1, 10, 128), 128);
  EXPECT_EQ(N7RandomVolume(50, 50, 128), 50);
  for (int i = 0; i < 50; ++i) {
    int v = N7RandomVolume(10, 20, 128);
    EXPECT_TRUE(v >= 10 && v < 20);
  }
}

TEST_F(CoreTest, ACDEntryGivesATagWithoutSoundAndItsStopFailsWith12) {
  ASSERT_EQ(Init({{.id = 9600, .type = kN7_type_cd, .name = "5"}}), kN7_init_ok);
  EXPECT_STREQ(N7FindDescriptor(9600)->file_name, "5");
  tN7_outlet* outlet = N7CreateOutlet(1);
  tN7_tag tag = N7StartSound(outlet, 9600);
  ASSERT_NE(tag, 0u);
  EXPECT_EQ(N7CDEnabled(), 0);
  Tick();
  EXPECT_EQ(N7CountPlayingInOutlet(outlet), 1);  // stays active until stopped
  EXPECT_EQ(N7SoundStillPlaying(tag), 0);
  EXPECT_EQ(N7StopSound(tag), kN7_err_change);
}

TEST_F(CoreTest, DisabledLibraryDoesNothingAndAMissingDeviceLeavesItSilent) {
  ASSERT_EQ(Init({{.id = 1}}), kN7_init_ok);
  tN7_outlet* outlet = N7CreateOutlet(1);
  N7Disable();
  EXPECT_EQ(N7StartSound(outlet, 1), 0u);
  EXPECT_EQ(N7StopSound(5), 0);
  N7Enable();
  EXPECT_NE(N7StartSound(outlet, 1), 0u);
  N7Shutdown();

  EXPECT_EQ(N7Init("NO/SUCH/BANK.TXT", 0), kN7_init_no_bank);
  N7Shutdown();
  // No audio device (an unknown driver): the library stays off, never stops the game.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  N7UseDevice(kN7_device_audio);
  EXPECT_EQ(N7Init(BankPath().c_str(), 0), kN7_init_no_platform);
  EXPECT_EQ(N7IsEnabled(), 0);
  EXPECT_EQ(N7LoadSample(1), 0);
  EXPECT_EQ(N7GetSampleHeader(1), nullptr);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace
}  // namespace n7_test
