// Positional sound: range, Doppler shift, attenuation and the ear's split,
// and sound sources starting, changing and stopping.
#include "n7_fixture.h"

namespace n7_test {
namespace {

class PositionalTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    ASSERT_EQ(Init({{.id = 1, .repeats = 0}}), kN7_init_ok);
    N7Set3DSoundEnvironment(0.14492753f, -1.0f, -1.0f);
    outlet_ = N7CreateOutlet(2);
    N7SetVector(ear_, 1.0f, 0.0f, 0.0f);
    N7BindListenerPosition(listener_);
    N7BindListenerVelocity(listener_velocity_);
    N7BindListenerOrientation(ear_);
    N7Service(1, 1);  // in the car: no 1.3 boost
  }
  // The channel a source plays, or NULL.
  static tN7_channel* SourceChannel(const tN7_source* s) { return N7FindChannel(s->current_tag); }

  tN7_outlet* outlet_ = nullptr;
  float listener_[3] = {0, 0, 0};
  float listener_velocity_[3] = {0, 0, 0};
  float ear_[3] = {};
};

TEST_F(PositionalTest, TheRangeIsASquaredDistanceAndBeyondItNothingStarts) {
  EXPECT_NEAR(N7SpeedOfSound(), 47.70f, 0.01f);
  N7StartSound(outlet_, 99);             // leaves error 6
  const float at_range[3] = {5, 5, 10};  // 25 + 25 + 100 = 150
  const float beyond[3] = {5, 5, 10.01f};
  EXPECT_EQ(N7StartSound3D(outlet_, 1, beyond, nullptr, 1, 200, -1, -1), 0u);
  EXPECT_EQ(N7CountPlayingInOutlet(outlet_), 0);
  EXPECT_EQ(N7GetLastError(), kN7_err_unknown_sound);
  EXPECT_NE(N7StartSound3D(outlet_, 1, at_range, nullptr, 1, 200, -1, -1), 0u);
}

TEST_F(PositionalTest, AttenuationAndTheEarSplitTheVolume) {
  const float here[3] = {0, 0, 0};
  // Distance 0: direction (1, 0, 0) along the ear: all left.
  tN7_channel* c = N7FindChannel(N7StartSound3D(outlet_, 1, here, nullptr, 1, 100, -1, -1));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->left_volume, 100);
  EXPECT_EQ(c->right_volume, 0);
  N7StopAllSounds();
  Tick(10, 0);
  // Ear across the direction: an even split; six units away: half as loud.
  N7SetVector(ear_, 0.0f, 0.0f, 2.0f);
  N7Service(1, 1);
  const float six[3] = {6, 0, 0};
  c = N7FindChannel(N7StartSound3D(outlet_, 1, six, nullptr, 1, 200, -1, -1));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->left_volume, 50);
  EXPECT_EQ(c->right_volume, 50);
  // Outside the car everything is 1.3 times louder.
  N7Service(0, 1);
  EXPECT_NEAR(c->left_volume, 65, 1);
  EXPECT_NEAR(c->right_volume, 65, 1);
}

TEST_F(PositionalTest, DopplerHalvesARecedingSoundAndDoublesAnApproachingOne) {
  float position[3] = {2, 0, 0};
  float velocity[3] = {100, 0, 0};  // faster than sound, away from the listener
  tN7_source* s = N7CreateSoundSource(position, velocity, outlet_);
  ASSERT_EQ(N7BindAmbientSoundToSource(outlet_, 1, s, 250.0f, 0, 0, 200, -1, -1), 0);
  Tick();
  ASSERT_NE(SourceChannel(s), nullptr);
  EXPECT_EQ(SourceChannel(s)->frequency, 11025);
  velocity[0] = -100;
  Tick();
  EXPECT_EQ(SourceChannel(s)->frequency, 44100);
  velocity[0] = 0;
  Tick();
  EXPECT_EQ(SourceChannel(s)->frequency, 22050);
  N7ReleaseSoundSource(s);
}

TEST_F(PositionalTest, ASilentSourceStartsWhenGivenAVolumeAndUpdatesKeepOrStopIt) {
  float position[3] = {3, 0, 0};
  tN7_source* s = N7CreateSoundSource(position, nullptr, outlet_);
  ASSERT_EQ(N7BindAmbientSoundToSource(outlet_, 1, s, 250.0f, 0, 0, 0, -1, -1), 0);
  Tick();
  Tick();
  EXPECT_EQ(s->current_tag, 0u);
  EXPECT_EQ(N7CountPlayingInOutlet(outlet_), 0);

  N7UpdateSoundSource(-1, s, -1.0f, -1, -1, 180, -1, -1);
  Tick();
  tN7_tag tag = s->current_tag;
  ASSERT_NE(tag, 0u);
  EXPECT_EQ(SourceChannel(s)->spatial, kN7_source_driven);

  // A new range alone keeps the sound.
  EXPECT_EQ(N7UpdateSoundSource(-1, s, 100.0f, -1, -1, -1, -1, -1), 0);
  Tick();
  EXPECT_EQ(s->current_tag, tag);
  EXPECT_EQ(N7SoundStillPlaying(tag), 1);

  // Moving out of range silences the source until it gets a volume again.
  position[0] = 20;
  Tick();
  EXPECT_EQ(N7SoundStillPlaying(tag), 0);
  EXPECT_EQ(s->volume, 0);
  position[0] = 3;
  N7UpdateSoundSource(-1, s, -1.0f, -1, -1, 180, -1, -1);
  Tick();
  tag = s->current_tag;
  ASSERT_NE(tag, 0u);

  // Volume 0 stops it.
  N7UpdateSoundSource(-1, s, -1.0f, -1, -1, 0, -1, -1);
  EXPECT_EQ(N7SoundStillPlaying(tag), 0);
  Tick();
  EXPECT_EQ(s->current_tag, 0u);
  EXPECT_EQ(N7CountPlayingInOutlet(outlet_), 0);
  N7ReleaseSoundSource(s);
}

TEST_F(PositionalTest, AReleasedSourceLeavesNoChannelFollowingIt) {
  float position[3] = {1, 0, 0};
  tN7_source* s = N7CreateSoundSource(position, nullptr, outlet_);
  EXPECT_EQ(N7StartSoundFromSource(1, s), 0u);  // one-shots at a source need the sample loaded
  EXPECT_EQ(N7GetLastError(), kN7_err_no_source);
  ASSERT_EQ(N7LoadSample(1), 0);
  tN7_tag one_shot = N7StartSoundFromSourceWithOptions(1, s, 0, 200, -1, -1);
  ASSERT_NE(one_shot, 0u);
  EXPECT_EQ(N7FindChannel(one_shot)->source, s);
  N7ReleaseSoundSource(s);
  EXPECT_EQ(N7FindChannel(one_shot)->source, nullptr);
  Tick();  // recomputes the channel without the freed source
  EXPECT_EQ(N7SoundStillPlaying(one_shot), 1);
  EXPECT_EQ(N7StartSoundFromSource(1, nullptr), 0u);
  EXPECT_EQ(N7BindAmbientSoundToSource(outlet_, 1, nullptr, 1, 0, 0, 1, -1, -1), kN7_err_no_source);
}

}  // namespace
}  // namespace n7_test
