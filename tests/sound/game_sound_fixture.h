// The game's sound layer over the null device in a scratch folder: a bank
// written in code under DATA/SOUND, the game clock and records put back, and
// the sounds recorded into the action replay kept for the test to read.
#pragma once

#include <vector>

#include "frontend/replay/replay_kinds.h"
#include "game/flow/lifetimes.h"
#include "game/records/program_state.h"
#include "game/replay/replay_chunks.h"
#include "game/replay/replay_local.h"
#include "game/roster/non_car_list.h"
#include "game/roster/race_cars.h"
#include "n7_fixture.h"
#include "services/data_files.h"
#include "services/game_clock.h"
#include "sound/game_sound.h"
#include "sound/game_sound_local.h"
#include "sound/replay_sounds.h"
#include "sound/sound_generators.h"

namespace game_sound_test {

struct Recorded {
  int outlet_index, id, left, right, pitch;
  bool positioned;
  bool operator==(const Recorded&) const = default;
};

// The sounds recorded into the replay buffer, oldest first.
inline std::vector<Recorded> RecordedSounds() {
  std::vector<Recorded> sounds;
  const tPipe_view view = GetPipeView();
  for (const uint8_t* group = view.oldest; group && group != view.newest; group = NextPipeGroup(group)) {
    if (PipeGroupKind(group) != ePipe_chunk_sound) continue;
    const uint8_t* chunk = PipeGroupChunks(group);
    for (uint32_t i = 0; i < PipeGroupCount(group); ++i, chunk += GetChunkSize(chunk, ePipe_chunk_sound)) {
      const tPipe_sound s = ReadPipePayload<tPipe_sound>(chunk);
      const bool positioned = s.position.v[0] != 0 || s.position.v[1] != 0 || s.position.v[2] != 0;
      sounds.push_back({s.outlet, static_cast<int>(PipeChunkKey(chunk)), positioned ? s.volume : s.volume & 0xFF,
                        positioned ? 0 : s.volume >> 8, s.pitch, positioned});
    }
  }
  return sounds;
}

// A replay buffer of its own for the sounds to be recorded into.
inline void TestReplayBuffer(void** buffer, uint32_t* size) {
  static std::vector<uint8_t> memory(1 << 16);
  *buffer = memory.data();
  *size = static_cast<uint32_t>(memory.size());
}

class GameSoundTest : public n7_test::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    ResetAll();
    SetDataDirectory("DATA");
    SetPipeBufferSource(TestReplayBuffer);
    SetUpPipeBuffer(1, PipeChunkTypes());
    gGame_clock.race_running = 1;
    std::vector<n7_test::Entry> bank;
    for (int id : {1000, 3000, 3007, 3008, 5000, 5001, 5002, 5200, 5300, 5320, 5321}) bank.push_back({.id = id});
    bank.push_back({.id = kPolice_engine_sound, .repeats = 0});
    for (int id : kMusic_ids) bank.push_back({.id = id, .type = kN7_type_cd, .name = "1"});
    WriteFile("SOUND.TXT", n7_test::BankText(bank));
  }
  void TearDown() override {
    ResetAll();
    FreePipeBuffer();
    SetPipeBufferSource(nullptr);
    ResetDataFileState();
    SoundTest::TearDown();
  }
  static void ResetAll() {
    ResetAllForTests();
    SetNearActorSearch(nullptr);
    SetSoundWorldHooks(nullptr);
    SetReplaySpeed(1.0f);
    ResetGameClock();
  }
  // Sets up at level with the race's listener at the origin.
  void SetUpAt(int level) {
    SetSoundDetailLevel(level);
    SetUpGameSound();
    ASSERT_TRUE(GameSoundPossible());
  }
  // The local player's car, its engine sound (bank id 5300) on.
  static tCar_spec& PlayerWithEngine() {
    tCar_spec& player = gProgram_state.player_car;
    player.driver = 8;
    player.engine_sound_on = 1;
    player.engine_noises[0] = 5300;
    return player;
  }
  // The game time becomes ms.
  static void SetGameTime(uint32_t ms) { gGame_clock.frame_time_stamp = ms; }

  // Race cars for the tests: they stay alive until the reset has released their sounds.
  tCar_spec opponent_{}, police_{};
};

}  // namespace game_sound_test
