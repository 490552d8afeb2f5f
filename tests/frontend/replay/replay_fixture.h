// A fixture for the action replay: a buffer of the test's size taken from the
// test's own memory (so the sanitizers see every byte past its end), the
// clock in a race, and helpers that list what the buffer holds.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/records/program_state.h"
#include "game/replay/replay_buffer.h"
#include "game/replay/replay_local.h"
#include "game/roster/race_cars.h"
#include "services/game_clock.h"
#include "services/key_state.h"

namespace replay_test {

inline std::vector<uint8_t>& Memory() {
  static std::vector<uint8_t> memory;
  return memory;
}

inline void TestBuffer(void** buffer, uint32_t* size) {
  *buffer = Memory().data();
  *size = static_cast<uint32_t>(Memory().size());
}

// One group as a reader sees it.
struct Group {
  int kind;
  uint32_t count;
  tPipe_key first_key;
  bool operator==(const Group&) const = default;
};

class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    ResetAll();
    gGame_clock.race_running = 1;
    SetPipeBufferSource(TestBuffer);
  }
  void TearDown() override {
    ResetAll();
    SetPipeBufferSource(nullptr);
  }
  static void ResetAll() {
    ResetActionReplay();
    ResetGameClock();
    ResetGameState();
    ClearRaceCars();
    ResetKeyState();
  }
  // A buffer of bytes (filled with a pattern that no group starts with).
  static void UseBuffer(size_t bytes, std::span<const tPipe_chunk_type> kinds) {
    Memory().assign(bytes, 0xEE);
    SetUpPipeBuffer(1, kinds);
  }
  static const uint8_t* Start() { return GetPipeView().start; }
  // The groups from oldest to newest.
  static std::vector<Group> Groups() {
    std::vector<Group> groups;
    const tPipe_view v = GetPipeView();
    for (const uint8_t* g = v.oldest; g && g != v.newest; g = NextPipeGroup(g))
      groups.push_back({PipeGroupKind(g), PipeGroupCount(g), PipeChunkKey(PipeGroupChunks(g))});
    return groups;
  }
  // The groups walked back from newest to oldest, newest first.
  static std::vector<Group> GroupsBackwards() {
    std::vector<Group> groups;
    const uint8_t* cursor = GetPipeView().newest;
    while (!StepBackOneGroup(cursor))
      groups.push_back({PipeGroupKind(cursor), PipeGroupCount(cursor), PipeChunkKey(PipeGroupChunks(cursor))});
    return groups;
  }
  // The game time of the frames recorded next.
  static void SetGameTime(uint32_t ms) {
    gGame_clock.frame_time_stamp = ms;
    gGame_clock.frame_period = 0;
  }
};

}  // namespace replay_test
