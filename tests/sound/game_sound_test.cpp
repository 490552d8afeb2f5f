// The game's sound layer: outlets by detail level, the plays kept out of the
// action replay, music draws, and the cars' engine sounds.
#include <memory>
#include <set>

#include "frontend/replay/replay_playback.h"
#include "game/world/special_volumes.h"
#include "game_sound_fixture.h"
#include "physics/zolt/zolt_types.h"
#include "services/random.h"
#include "sound/n7/n7_local.h"

namespace game_sound_test {
namespace {

// Takes a snapshot of the outlet pointers by index, so that a test can compare them before and
// after a set-up.
std::array<tN7_outlet*, kSound_outlet_count> Outlets() {
  std::array<tN7_outlet*, kSound_outlet_count> outlets{};
  for (int i = 0; i < kSound_outlet_count; ++i) outlets[i] = GetSoundOutlet(i);
  return outlets;
}

TEST_F(GameSoundTest, ADetailChangeMakesTheFourSizedOutletsAgainAndTheSameLevelNothing) {
  SetUpAt(0);
  auto at_0 = Outlets();
  // Channels per outlet at level 0, in outlet index order.
  const int counts_0[] = {1, 2, 1, 2, 3, 1, 2};
  for (int i = 0; i < kSound_outlet_count; ++i) {
    ASSERT_NE(at_0[i], nullptr) << i;
    EXPECT_EQ(N7GetOutletChannelCount(at_0[i]), counts_0[i]) << i;
    EXPECT_EQ(GetSoundOutletIndex(at_0[i]), i);
  }
  // A second set-up does not read the bank again.
  WriteFile("SOUND.TXT", "# empty\n");
  // The bank file is empty by now while the count still comes from the first set-up, so reading
  // the file again would show as a changed count.
  int entries = N7BankEntryCount();

  SetUpAt(2);
  auto at_2 = Outlets();
  EXPECT_EQ(N7BankEntryCount(), entries);
  for (int kept : {kSound_outlet_spare, kSound_outlet_music, kSound_outlet_interface})
    EXPECT_EQ(at_2[kept], at_0[kept]) << kept;
  // Indices 1, 3, 4 and 5 grow with the level. They are checked by channel count and not by
  // address, since a new outlet may be allocated where the old one was.
  const int counts_2[] = {1, 6, 1, 4, 5, 5, 2};
  for (int i = 0; i < kSound_outlet_count; ++i) {
    EXPECT_EQ(N7GetOutletChannelCount(at_2[i]), counts_2[i]) << i;
    EXPECT_EQ(GetSoundOutletIndex(at_2[i]), i);
  }

  SetUpAt(2);
  EXPECT_EQ(Outlets(), at_2);
  // Null answers 0, which is also the index of a real outlet, so the result alone cannot tell the
  // two apart.
  EXPECT_EQ(GetSoundOutletIndex(nullptr), 0);
}

// A source holds a pointer to its outlet. When a detail change makes the outlets again, sources
// left as they were would point at the old ones, so both the car's source and the continuous ones
// are compared with the current outlets.
TEST_F(GameSoundTest, SourcesFollowTheOutletsMadeAgain) {
  SetUpAt(0);
  tCar_spec& player = gProgram_state.player_car;
  player.driver = 8;
  ASSERT_EQ(StartCarSounds(), 1);
  ASSERT_NE(player.sound_source, nullptr);
  ChangeSoundDetailLevel(2);
  ASSERT_NE(player.sound_source, nullptr);
  EXPECT_EQ(player.sound_source->outlet, GetSoundOutlet(kSound_outlet_engines));
  for (const tContinuous_slot& slot : gGame_sound.continuous) {
    ASSERT_NE(slot.source, nullptr);
    EXPECT_EQ(slot.source->outlet, GetSoundOutlet(kSound_outlet_ambient));
  }
}

TEST_F(GameSoundTest, VolumeLevelsReachTheirOutletsAndTheAmbientKeepsItsOwn) {
  SetUpAt(1);
  // The three sounds start before the levels change, so the new volumes must reach channels that
  // are already playing.
  tN7_tag effect = PlayGameSound(GetSoundOutlet(kSound_outlet_effects), 5000);
  tN7_tag music = PlayGameSound(GetSoundOutlet(kSound_outlet_music), 5001);
  tN7_tag ambient = PlayGameSound(GetSoundOutlet(kSound_outlet_ambient), 5002);
  gProgram_state.effects_volume = 3;
  gProgram_state.music_volume = 5;
  EXPECT_EQ(ApplySoundVolumes(), 0);
  // Each level step is worth 42 here: 3 * 42 = 126 for the effects and 5 * 42 = 210 for the music.
  EXPECT_EQ(N7FindChannel(effect)->left_volume, 126);
  EXPECT_EQ(N7FindChannel(music)->left_volume, 210);
  EXPECT_EQ(N7FindChannel(ambient)->left_volume, 200);  // the bank's
}

TEST_F(GameSoundTest, TheAlternativeModeReadsTheAlternativeBank) {
  std::filesystem::rename(dir_ / "DATA" / "SOUND" / "SOUND.TXT", dir_ / "DATA" / "SOUND" / "KSOUND.TXT");
  // The mode has to be set before the set-up, which is when the bank is read. With SOUND.TXT
  // renamed away, a playing sound can only come from KSOUND.TXT.
  gProgram_state.alternative_mode = 1;
  SetUpAt(0);
  EXPECT_NE(PlayGameSound(GetSoundOutlet(kSound_outlet_interface), 3000), 0u);
}

TEST_F(GameSoundTest, SoundsKeptOutOfTheReplayAreNotRecorded) {
  SetUpAt(1);
  tN7_outlet* effects = GetSoundOutlet(kSound_outlet_effects);
  // These ids must still be heard; a non-zero tag proves the play, and the empty record after the
  // loop proves that it left no trace in the replay.
  for (int id : {1000, 3000, 3007, 5300, 5320}) {
    EXPECT_EQ(SoundIdKeptOutOfReplay(id), 1) << id;
    EXPECT_NE(PlayGameSound(effects, id), 0u) << id;
    StopAllGameSounds();
  }
  EXPECT_TRUE(RecordedSounds().empty());
  // 999, 3008 and 5321 each lie one step outside a kept-out id, which pins down the edges.
  for (int id : {999, 3008, 5321}) EXPECT_EQ(SoundIdKeptOutOfReplay(id), 0) << id;

  // A play without options is recorded with volumes 0 and pitch -1, standing for the bank's own
  // values. It is kept although the explicit play with both volumes 0 below is dropped.
  PlayGameSound(effects, 3008);
  PlayGameSoundWithOptions(effects, 5321, 1, 100, 50, 70000, -1);
  PlayGameSoundWithOptions(effects, 5321, 1, 0, 0, 70000, -1);                           // both volumes 0
  PlayGameSoundWithOptions(GetSoundOutlet(kSound_outlet_music), 5000, 1, 9, 9, -1, -1);  // music
  PlayGameSoundWithOptions(effects, 3000, 1, 9, 9, -1, -1);                              // kept out
  const float at[3] = {1, 2, 3};  // the replay tells a positional sound by a non-zero position
  PlaySoundAt(GetSoundOutlet(kSound_outlet_race), 5000, at, nullptr, 1, 200, 65536, 65536);
  PlaySoundAt(GetSoundOutlet(kSound_outlet_race), 5000, at, nullptr, 1, 0, 65536, 65536);  // volume 0
  PlayGameSoundUnrecorded(effects, 5001);
  // Plain sounds store both volumes in one number, left in the low byte: 100 and 50 become 100 +
  // 50 * 256 = 12900. A positional sound stores a single volume, which the fixture reports as left
  // with right 0.
  const std::vector<Recorded> expected = {
      {kSound_outlet_effects, 3008, 0, 0, -1, false},
      {kSound_outlet_effects, 5321, 100, 50, 70000, false},
      {kSound_outlet_race, 5000, 200, 0, 65536, true},
  };
  EXPECT_EQ(RecordedSounds(), expected);

  // Nothing is recorded while a replay plays, and nothing plays while sound is off.
  EmptyPipeBuffer();
  StopAllGameSounds();
  gGame_clock.replay_playing = 1;
  EXPECT_NE(PlayGameSound(effects, 5001), 0u);
  gGame_clock.replay_playing = 0;
  // The toggle returns the new state, 0 for off. While sound is off a play yields tag 0 and is not
  // recorded either.
  EXPECT_EQ(ToggleGameSound(), 0);
  EXPECT_EQ(PlayGameSound(effects, 5001), 0u);
  EXPECT_EQ(StopAllGameSounds(), 0);
  EXPECT_TRUE(RecordedSounds().empty());
  EXPECT_EQ(ToggleGameSound(), 1);
  StopAllGameSounds();
  // This play is recorded again, so the check for an empty record has to stand before it.
  EXPECT_NE(PlayGameSound(effects, 5001), 0u);
}

TEST_F(GameSoundTest, ReplayedSoundsPlayAtTheReplaysSpeed) {
  SetUpAt(1);
  tN7_outlet* effects = GetSoundOutlet(kSound_outlet_effects);
  PlayGameSoundWithOptions(effects, 5321, 1, 100, 50, 65536, -1);
  PlayGameSound(effects, 3008);  // the bank's volumes and pitch
  const tPipe_view view = GetPipeView();
  std::vector<const uint8_t*> chunks;
  // Takes the first chunk of each group, and the two sounds are expected in two groups. The
  // pointers lead straight into the replay buffer and stay good because nothing more is recorded
  // once the replay flag is set.
  for (const uint8_t* g = view.oldest; g && g != view.newest; g = NextPipeGroup(g))
    chunks.push_back(PipeGroupChunks(g));
  ASSERT_EQ(chunks.size(), 2u);
  gGame_clock.replay_playing = 1;
  struct Case {
    size_t chunk;
    float speed;
    int frequency, left, right;
  } cases[] = {
      {0, 2.0f, 44100, 100, 50},   // 22050 Hz at twice its recorded pitch
      {0, -0.5f, 11025, 100, 50},  // backwards counts by its size
      {1, 2.0f, 44100, 200, 200},
  };
  for (const Case& c : cases) {
    // Stopping and servicing clears the previous case's sound, so that the one active channel
    // found below is the sound just replayed.
    StopAllGameSounds();
    ServiceGameSound();
    SetReplaySpeed(c.speed);
    ApplySound(chunks[c.chunk]);
    const tN7_channel* played = nullptr;
    for (const tN7_channel* ch = effects->channels; ch; ch = ch->next)
      if (ch->active) played = ch;
    ASSERT_NE(played, nullptr) << c.chunk << " " << c.speed;
    // The frequency is the sound's rate times the size of the replay speed: 22050 * 2 = 44100, and
    // 22050 * 0.5 = 11025 for -0.5. The second chunk has no pitch or volumes of its own and falls
    // back on the bank's 22050 Hz and 200.
    EXPECT_EQ(played->frequency, c.frequency) << c.chunk << " " << c.speed;
    EXPECT_EQ(played->left_volume, c.left);
    EXPECT_EQ(played->right_volume, c.right);
  }
  EXPECT_EQ(RecordedSounds().size(), 2u);  // nothing recorded while the replay plays
}

TEST_F(GameSoundTest, MusicDrawsNeverRepeatAndCdMusicStaysSilent) {
  SetUpAt(0);
  std::set<int> seen;
  int last = DrawMusicId();
  // There are seven ids, 9600 to 9606, and no draw may equal the one before it. With evenly spread
  // draws, 200 rounds make it all but impossible to miss one, which the size check after the loop
  // relies on.
  for (int i = 0; i < 200; ++i) {
    int id = DrawMusicId();
    EXPECT_NE(id, last);
    EXPECT_GE(id, 9600);
    EXPECT_LE(id, 9606);
    seen.insert(id);
    last = id;
  }
  EXPECT_EQ(seen.size(), 7u);
  // CD audio is never enabled here: no track starts and music is not given up.
  EXPECT_EQ(StartMusic(), 0u);
  ServiceMusic();
  EXPECT_EQ(CountGameSoundsPlaying(GetSoundOutlet(kSound_outlet_music)), 0);
}

TEST_F(GameSoundTest, TheEngineTableWithItsClampsAndTheReplaySpeed) {
  struct Case {
    float revs;
    int kind;
    float noise;
    int replaying;
    float speed;
    int pitch, volume;
  };
  // For kind 0 the pitch is 40960 plus 10 per rev, so 1000 revs give 50960, and 100000 revs would
  // give 1040960 but stop at 131072. The replay speed counts by its size: 0.05 would give 2048 and
  // is lifted to 4096. The volume is cut at 255 before the noise factor applies, which is why 320
  // can appear.
  const Case cases[] = {
      {0, 0, 1, 0, 1, 40960, 160},       {0, 1, 1, 0, 1, 30720, 255},     // 320, capped
      {0, 2, 1, 0, 1, 22528, 128},       {1000, 0, 1, 0, 1, 50960, 163},  // 65.5 x 2.5
      {100000, 0, 1, 0, 1, 131072, 255},                                  // both capped
      {0, 0, 1, 1, 0.5f, 20480, 160},                                     // the replay scales the pitch
      {0, 0, 1, 1, -0.5f, 20480, 160},                                    // backwards too
      {0, 0, 1, 1, 0.05f, 4096, 160},                                     // at least 4096
      {0, 0, 13, 0, 1, 40960, 320},                                       // the noise factor raises the capped volume
      {0, 0, 0.5f, 0, 1, 40960, 160},                                     // a factor of 1 or less changes nothing
  };
  for (const Case& c : cases) {
    tEngine_sound levels = EngineSoundLevels(c.revs, c.kind, c.noise, c.replaying, c.speed);
    EXPECT_EQ(levels.pitch, c.pitch) << c.revs << " kind " << c.kind << " speed " << c.speed;
    EXPECT_EQ(levels.volume, c.volume) << c.revs << " kind " << c.kind << " noise " << c.noise;
  }
}

TEST_F(GameSoundTest, RaceFramesDriveTheEngineSourcesAndTheListener) {
  SetUpAt(0);
  tCar_spec& player = PlayerWithEngine();
  tCar_spec& opponent = opponent_;
  tCar_spec& police = police_;
  opponent.driver = police.driver = 6;
  opponent.engine_sound_on = police.engine_sound_on = 1;
  // Only the police car gets a body, because its sound depends on whether that body moves. The
  // player has none and must still get its engine levels.
  tCollision_object police_body{};
  police.collision_object = &police_body;
  // Other cars must be in the race list before StartCarSounds, which gives out the sources. The
  // player's car is not added, since it is found through the program state.
  AddRaceCar(kVehicle_opponent, &opponent);
  AddRaceCar(kVehicle_police, &police);
  ASSERT_EQ(StartCarSounds(), 1);
  ASSERT_NE(player.sound_source, nullptr);
  ASSERT_NE(police.sound_source, nullptr);
  EXPECT_EQ(opponent.sound_source, nullptr);  // only at detail 2
  EXPECT_EQ(police.sound_source->sound_id, kPolice_engine_sound);

  gGame_clock.race_running = 1;
  gGame_clock.frame_period = 100;
  gProgram_state.camera_world_matrix.m[0][0] = 1;  // looking along z, right along x
  gProgram_state.camera_world_matrix.m[3][2] = 1;  // moved 1 unit in 100 ms
  UpdateRaceSounds();
  // The velocity is in units per second, worked out from the camera's change of place: 1 unit in
  // 100 ms is 10. The ear is the camera's right axis negated, so it points to the listener's left.
  EXPECT_FLOAT_EQ(gGame_sound.listener_velocity[2], 10.0f);
  EXPECT_FLOAT_EQ(gGame_sound.listener_ear[0], -1.0f);
  EXPECT_EQ(player.sound_source->volume, 160);
  EXPECT_EQ(player.sound_source->pitch, 40960);
  // The range is 250 in live play and becomes 300 once a replay runs, as checked further down.
  EXPECT_FLOAT_EQ(player.sound_source->range, 250.0f);
  EXPECT_EQ(police.sound_source->volume, 0);  // standing still

  police_body.velocity = {{1, 0, 0}};
  gGame_clock.replay_playing = 1;
  SetReplaySpeed(0.5f);
  UpdateRaceSounds();
  EXPECT_EQ(police.sound_source->volume, 255);
  // The police sound keeps its pitch of 65536 at half speed, while the player's engine drops from
  // 40960 to 20480.
  EXPECT_EQ(police.sound_source->pitch, 65536);
  EXPECT_FLOAT_EQ(police.sound_velocity.v[0], 1.0f);
  EXPECT_EQ(player.sound_source->pitch, 20480);
  EXPECT_FLOAT_EQ(player.sound_source->range, 300.0f);

  // Too fast a replay, a pause or a muted engine silence the cars.
  SetReplaySpeed(2.0f);
  UpdateRaceSounds();
  EXPECT_EQ(player.sound_source->volume, 0);
  EXPECT_EQ(police.sound_source->volume, 0);
  // The speed is still 2.0 from here on but has no say without a replay, as the police car's
  // volume of 255 at the end shows.
  gGame_clock.replay_playing = 0;
  gProgram_state.halted = 1;
  UpdateRaceSounds();
  EXPECT_EQ(player.sound_source->volume, 0);
  gProgram_state.halted = 0;
  player.engine_sound_muted = 1;
  UpdateRaceSounds();
  EXPECT_EQ(player.sound_source->volume, 0);
  // Muting belongs to one car, so the police car is heard again as soon as the pause is over.
  EXPECT_EQ(police.sound_source->volume, 255);

  // The race end releases the cars' sources and keeps the continuous ones.
  ASSERT_EQ(StopCarSounds(), 1);
  EXPECT_EQ(player.sound_source, nullptr);
  EXPECT_EQ(police.sound_source, nullptr);
  for (const tContinuous_slot& slot : gGame_sound.continuous) EXPECT_NE(slot.source, nullptr);
}

// A car's engine sounds as the engine-noise index of the volume its body is
// in says (the engine kind of the table above), and as kind 0 in none.
TEST_F(GameSoundTest, AnEngineTakesTheEngineNoiseOfTheVolumeItsBodyIsIn) {
  SetUpAt(0);
  tCar_spec& player = PlayerWithEngine();
  tCollision_object body{};
  player.collision_object = &body;
  ASSERT_EQ(StartCarSounds(), 1);
  // The hook turns the volume a body is in into an engine kind. Static storage keeps the table
  // valid beyond this test's body, until the reset takes the hooks away.
  static constexpr tSound_world_hooks kWorld = {
      .play_sounds_near = nullptr,
      .engine_kind = [](const tSpecial_volume* volume) { return int{volume->engine_noise_index}; },
  };
  SetSoundWorldHooks(&kWorld);
  tSpecial_volume water{};
  water.engine_noise_index = 2;
  // The last step leaves the water again, so a kind remembered from the frame before would fail.
  // Index 2 must give the kind 2 levels of the engine table, 22528 and 128.
  const struct {
    tSpecial_volume* volume;
    int pitch, volume_level;
  } steps[] = {{nullptr, 40960, 160}, {&water, 22528, 128}, {nullptr, 40960, 160}};
  for (const auto& step : steps) {
    body.special_volume = step.volume;
    UpdateRaceSounds();
    EXPECT_EQ(player.sound_source->pitch, step.pitch) << (step.volume ? "in the water" : "in no volume");
    EXPECT_EQ(player.sound_source->volume, step.volume_level);
  }
}

TEST_F(GameSoundTest, EveryCarSoundsAtDetailTwo) {
  SetUpAt(2);
  tCar_spec& opponent = opponent_;
  // Neither a driver nor the engine flag is set on this car, yet at level 2 the noise id and a
  // place in the race list are enough for a source. At level 0 an opponent with both set got none.
  opponent.engine_noises[0] = 5300;
  AddRaceCar(kVehicle_opponent, &opponent);
  ASSERT_EQ(StartCarSounds(), 1);
  ASSERT_NE(opponent.sound_source, nullptr);
  EXPECT_EQ(opponent.sound_source->sound_id, 5300);
  EXPECT_EQ(opponent.sound_source->outlet, GetSoundOutlet(kSound_outlet_engines));
}

// A network player's car freed mid-race takes its engine source with it: the
// library would go on reading the freed car's position and velocity.
TEST_F(GameSoundTest, ACarLeavingMidRaceReleasesItsEngineSource) {
  SetUpAt(2);
  // The car is owned here until the test ends, so its address stays valid for the comparison with
  // the sources left in the library.
  auto gone = std::make_unique<tCar_spec>();
  gone->engine_noises[0] = 5300;
  AddRaceCar(kVehicle_net_player, gone.get());
  ASSERT_EQ(StartCarSounds(), 1);
  ASSERT_NE(gone->sound_source, nullptr);
  const int sources = gN7.source_count;

  // The car leaves the race list first and then gives up its source; taking it off the list is not
  // relied on to release the sound.
  RemoveRaceCar(gone.get());
  ReleaseCarSoundSource(gone.get());
  EXPECT_EQ(gone->sound_source, nullptr);
  EXPECT_EQ(gN7.source_count, sources - 1);
  // The count alone could hide the release of a wrong source, so the list is searched for one that
  // still reads this car's position.
  for (const tN7_source* s = gN7.sources; s; s = s->next) EXPECT_NE(s->position, gone->pos.v);
  // The first release cleared the pointer, so a second call finds nothing and must leave the count
  // alone.
  ReleaseCarSoundSource(gone.get());  // once only
  EXPECT_EQ(gN7.source_count, sources - 1);
}

TEST_F(GameSoundTest, WithoutABankSoundIsImpossibleAndEverythingAnswersZero) {
  WriteFile("SOUND.TXT", "");
  std::filesystem::remove(dir_ / "DATA" / "SOUND" / "SOUND.TXT");
  // Called directly, since SetUpAt asserts that sound is possible and would fail here.
  SetUpGameSound();
  EXPECT_FALSE(GameSoundPossible());
  EXPECT_EQ(GetSoundOutlet(kSound_outlet_effects), nullptr);
  EXPECT_EQ(PlayGameSound(nullptr, 5000), 0u);
  EXPECT_EQ(StartCarSounds(), 0);
  EXPECT_EQ(StartMusic(), 0u);
  // The frame update still runs in a race without sound, so it has to cope with there being no
  // outlets and no sources.
  UpdateRaceSounds();
  EXPECT_TRUE(RecordedSounds().empty());
}

}  // namespace
}  // namespace game_sound_test
