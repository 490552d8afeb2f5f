// The race's rules and loop over the null sound device: a bank of the race's
// sounds, the sounds played kept for the test to read, the game clock under
// the test's control, and the race records put back before and after.
#pragma once

#include <algorithm>
#include <vector>

#include "frontend/replay/replay_kinds.h"
#include "game/flow/main_loop.h"
#include "game/race/camera.h"
#include "game/race/frame_render.h"
#include "game/race/race_structure.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/records/race_progress.h"
#include "game/replay/replay_buffer.h"
#include "services/data_files.h"
#include "services/game_clock.h"
#include "sound/game_sound.h"
#include "sound/game_sound_fixture.h"
#include "sound/n7_fixture.h"

namespace race_test {

class RaceTest : public n7_test::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    ResetRecords();
    SetDataDirectory("DATA");
    std::vector<n7_test::Entry> bank;
    for (int id : {1001, 8000, 8001, 8002, 8003, 8004, 8005, 8010, 8011, 8012, 8013, 8014, 8015, 8016})
      bank.push_back({.id = id});
    WriteFile("SOUND.TXT", n7_test::BankText(bank));
    SetUpGameSound();
    ASSERT_TRUE(GameSoundPossible());
    // The sounds played are read back from a replay buffer of the test's own.
    SetPipeBufferSource(game_sound_test::TestReplayBuffer);
    SetUpPipeBuffer(1, PipeChunkTypes());
    gGame_clock.race_running = 1;
    SetGameTime(100000);
  }
  void TearDown() override {
    FreePipeBuffer();
    SetPipeBufferSource(nullptr);
    ResetGameSound();
    ResetRecords();
    ResetDataFileState();
    SoundTest::TearDown();
  }
  static void ResetRecords() {
    ResetGameState();
    ResetRaceProgress();
    ResetGameFlags();
    ResetRaceStructure();
    ResetRaceLoop();
    ResetCamera();
    ResetGameClock();
  }
  // The game time becomes ms (the frame period 0).
  static void SetGameTime(uint32_t ms) {
    gGame_clock.frame_time_stamp = ms;
    gGame_clock.frame_period = 0;
  }
  // How often the sound was played since the buffer was last emptied.
  static int Played(int id) {
    int n = 0;
    for (const game_sound_test::Recorded& r : game_sound_test::RecordedSounds()) n += r.id == id;
    return n;
  }
  static void ForgetPlayed() { EmptyPipeBuffer(); }
};

}  // namespace race_test
