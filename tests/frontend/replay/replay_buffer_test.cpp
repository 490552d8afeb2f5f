// The replay's ring buffer over a small kind table of the test's own: commit,
// wrap and eviction, nesting, key searches, steps by rewind class, the
// reversed-sound pass and switching the replay in and out.
#include <gtest/gtest.h>

#include <string>

#include "replay_fixture.h"

namespace replay_test {
namespace {

enum : int {
  kTime = 0,   // frame time (u32)
  kSlot = 1,   // u32 value, rewind class 3, slot keys
  kSound = 2,  // u32 value, played by the reversed-sound pass
  kRef = 3,    // u32 value, rewind class 2, keys matched whole
  kOdd = 4,    // 3 bytes: makes a group of odd size
  kUndo = 5,   // u32 value, rewind class 4
  kBytes = 6,  // u32 size, then size - 4 bytes
};

std::vector<std::string> gLog;
int gResets = 0;

uint32_t Value(const uint8_t* chunk) { return ReadPipePayload<uint32_t>(chunk); }

void Log(const char* what, const uint8_t* chunk) {
  gLog.push_back(std::string(what) + " " + std::to_string(PipeChunkKey(chunk)) + "=" + std::to_string(Value(chunk)));
}

void ApplyTime(const uint8_t* chunk) { SetReplayClock(Value(chunk)); }
void ApplySlot(const uint8_t* chunk) { Log("slot", chunk); }
void ApplySound(const uint8_t* chunk) { Log("sound", chunk); }
void ApplyRef(const uint8_t* chunk) { Log("ref", chunk); }
void ApplyUndo(const uint8_t* chunk) { Log("do", chunk); }
void Undo(const uint8_t* chunk, const uint8_t* previous) {
  Log("undo", chunk);
  gLog.back() += previous ? " from " + std::to_string(Value(previous)) : " from none";
}
void ResetSlots() { ++gResets; }
uint32_t BytesSize(const uint8_t* chunk) { return Value(chunk); }

constexpr tPipe_chunk_type kKinds[] = {
    {nullptr, 4, nullptr, ApplyTime, kRewind_nothing, nullptr, 0, 0},
    {ResetSlots, 4, nullptr, ApplySlot, kRewind_previous_or_this, nullptr, 0, 0},
    {nullptr, 4, nullptr, ApplySound, kRewind_nothing, nullptr, 0, 0},
    {nullptr, 4, nullptr, ApplyRef, kRewind_previous, nullptr, 1, 0},
    {nullptr, 3, nullptr, nullptr, kRewind_nothing, nullptr, 0, 0},
    {nullptr, 4, nullptr, ApplyUndo, kRewind_undo_previous, Undo, 0, 0},
    {nullptr, 0, BytesSize, nullptr, kRewind_nothing, nullptr, 0, 0},
};
// A group of one 4-byte chunk: header, key, payload, trailer.
constexpr uint32_t kOne = kPipe_group_header_size + kPipe_key_size + 4 + kPipe_trailer_size;

void One(int kind, tPipe_key key, uint32_t value) { PipeOneChunk(kind, key, &value, sizeof value); }

// A frame: its slot chunks, then its frame time.
void Frame(uint32_t time, std::initializer_list<std::pair<tPipe_key, uint32_t>> slots) {
  for (auto [key, value] : slots) One(kSlot, key, value);
  One(kTime, 0, time);
}

class ReplayBuffer : public ReplayTest {
 protected:
  void SetUp() override {
    ReplayTest::SetUp();
    gLog.clear();
    gResets = 0;
  }
};

TEST_F(ReplayBuffer, FirstCommitSetsOldestAndEmptyGroupsAreNotStored) {
  UseBuffer(1000, kKinds);
  OpenPipeGroup(kSlot);
  EndPipeGroup();
  EXPECT_EQ(GetPipeView().oldest, nullptr);
  One(kSlot, 1, 10);
  EXPECT_EQ(GetPipeView().oldest, Start());
  EXPECT_EQ(GetPipeView().newest, Start() + kOne);
  EXPECT_EQ(GetGroupSize(Start()), kOne);
}

TEST_F(ReplayBuffer, AGroupThatDoesNotFitGoesToTheStartEvictingTheOldest) {
  UseBuffer(100, kKinds);  // room for four groups, 12 bytes spare
  for (uint32_t i = 0; i < 5; ++i) One(kSlot, i, i);
  tPipe_view v = GetPipeView();
  EXPECT_EQ(v.wrap_limit, Start() + 4 * kOne);
  EXPECT_EQ(v.newest, Start() + kOne);
  // Groups 0 and 1 make way; a group never ends right at oldest.
  EXPECT_EQ(v.oldest, Start() + 2 * kOne);
  EXPECT_EQ(Groups(), (std::vector<Group>{{kSlot, 1, 2}, {kSlot, 1, 3}, {kSlot, 1, 4}}));
  EXPECT_EQ(GroupsBackwards(), (std::vector<Group>{{kSlot, 1, 4}, {kSlot, 1, 3}, {kSlot, 1, 2}}));

  // Evicting past the wrap limit: oldest back to the start, the limit to the end.
  One(kSlot, 5, 5);
  One(kSlot, 6, 6);
  v = GetPipeView();
  EXPECT_EQ(v.oldest, Start());
  EXPECT_EQ(v.wrap_limit, v.end);
  EXPECT_EQ(Groups(), (std::vector<Group>{{kSlot, 1, 4}, {kSlot, 1, 5}, {kSlot, 1, 6}}));
}

TEST_F(ReplayBuffer, KeepsTheNewestGroupsWholeOverManyWraps) {
  UseBuffer(997, kKinds);
  uint32_t next_value = 0;
  for (uint32_t n = 0; n < 3000; ++n) {
    // Groups of 1 to 3 chunks of 4 to 60 bytes each, every one marked with n.
    OpenPipeGroup(kBytes);
    for (uint32_t c = 0; c < 1 + n % 3; ++c) {
      uint8_t chunk[60];
      const uint32_t size = 4 + 2 * ((n * 7 + c * 13) % 29);
      memcpy(chunk, &size, 4);
      memset(chunk + 4, static_cast<int>(n & 0xFF), size - 4);
      AppendPipeChunk(kBytes, n, chunk, size);
    }
    EndPipeGroup();
    next_value = n + 1;
    const std::vector<Group> groups = Groups();
    ASSERT_FALSE(groups.empty());
    ASSERT_EQ(groups.back().first_key, n);
    // Consecutive groups, the same both ways, and every payload intact.
    for (size_t i = 1; i < groups.size(); ++i) ASSERT_EQ(groups[i].first_key, groups[i - 1].first_key + 1) << n;
    std::vector<Group> backwards = GroupsBackwards();
    std::reverse(backwards.begin(), backwards.end());
    ASSERT_EQ(backwards, groups) << n;
    const tPipe_view v = GetPipeView();
    for (const uint8_t* g = v.oldest; g != v.newest; g = NextPipeGroup(g)) {
      const uint8_t* chunk = PipeGroupChunks(g);
      for (uint32_t c = 0; c < PipeGroupCount(g); ++c, chunk += GetChunkSize(chunk, kBytes))
        for (uint32_t b = 4; b < Value(chunk); ++b)
          ASSERT_EQ(PipeChunkPayload(chunk)[b], PipeChunkKey(chunk) & 0xFF) << n;
    }
  }
  EXPECT_EQ(next_value, 3000u);
}

TEST_F(ReplayBuffer, AGroupOfOddSizeIsFatal) {
  UseBuffer(1000, kKinds);
  const uint8_t three[3] = {1, 2, 3};
  PipeOneChunk(kOdd, 1, three, 3);
  EXPECT_EXIT(GetGroupSize(GetPipeView().oldest), testing::ExitedWithCode(15),
              "Something in the piping system went odd");
}

TEST_F(ReplayBuffer, NestedGroupsCommitTheOuterAndReopenIt) {
  UseBuffer(2000, kKinds);
  OpenPipeGroup(kSlot);
  uint32_t v = 1;
  AppendPipeChunk(kSlot, 1, &v, 4);
  OpenPipeGroup(kRef);
  AppendPipeChunk(kRef, 100, &v, 4);
  EndPipeGroup();
  AppendPipeChunk(kSlot, 2, &v, 4);
  EndPipeGroup();
  // An outer group reopened but given nothing is not stored.
  OpenPipeGroup(kSlot);
  OpenPipeGroup(kRef);
  AppendPipeChunk(kRef, 101, &v, 4);
  EndPipeGroup();
  EndPipeGroup();
  EXPECT_EQ(Groups(), (std::vector<Group>{{kSlot, 1, 1}, {kRef, 1, 100}, {kSlot, 1, 2}, {kRef, 1, 101}}));
}

TEST_F(ReplayBuffer, OpensBeyondTheDepthAreRefusedWithTheirChunks) {
  UseBuffer(4000, kKinds);
  uint32_t v = 0;
  for (int depth = 1; depth <= kPipe_max_depth; ++depth) {
    OpenPipeGroup(depth % 2 ? kSlot : kRef);
    AppendPipeChunk(0, static_cast<tPipe_key>(depth), &v, 4);
  }
  OpenPipeGroup(kUndo);  // the sixth: refused
  AppendPipeChunk(kUndo, 6, &v, 4);
  EndPipeGroup();
  AppendPipeChunk(0, 55, &v, 4);  // back in the fifth
  for (int depth = kPipe_max_depth; depth >= 1; --depth) EndPipeGroup();
  const std::vector<Group> groups = Groups();
  ASSERT_EQ(groups.size(), 5u);
  EXPECT_EQ(groups[4], (Group{kSlot, 2, 5}));
  for (const Group& g : groups) EXPECT_NE(g.kind, kUndo);
}

TEST_F(ReplayBuffer, ChunksThatDoNotFitTheirGroupAreDropped) {
  UseBuffer(40000, kKinds);
  std::vector<uint8_t> big(kPipe_group_limit);
  auto append = [&](uint32_t size) {
    memcpy(big.data(), &size, 4);
    AppendPipeChunk(kBytes, size, big.data(), size);
  };
  OpenPipeGroup(kBytes);
  const uint32_t room = kPipe_group_limit - kPipe_group_header_size - kPipe_key_size - 2;
  append(room);
  append(4);
  EndPipeGroup();
  ASSERT_EQ(Groups(), (std::vector<Group>{{kBytes, 1, room}}));
  EXPECT_LE(GetGroupSize(GetPipeView().oldest), kPipe_group_limit);
}

TEST_F(ReplayBuffer, NothingIsRecordedWhileTheReplayPlaysOrOutsideTheRace) {
  UseBuffer(1000, kKinds);
  gGame_clock.race_running = 0;
  One(kSlot, 1, 1);
  gGame_clock.race_running = 1;
  gGame_clock.replay_playing = 1;
  One(kSlot, 2, 2);
  gGame_clock.replay_playing = 0;
  EXPECT_TRUE(Groups().empty());
  SetUpPipeBuffer(0, {});
  One(kSlot, 3, 3);
  EXPECT_FALSE(IsReplayBufferAllocated());
}

TEST_F(ReplayBuffer, FieldChunksStoreEachWidth) {
  static constexpr tPipe_chunk_type kFields[] = {{nullptr, 16, nullptr, nullptr, kRewind_nothing, nullptr, 0, 0}};
  UseBuffer(1000, kFields);
  const uint8_t three[3] = {7, 8, 9};
  const tPipe_field fields[] = {
      {.width = 1, .offset = 0, .value = 0x1FF},
      {.width = 2, .offset = 2, .value = 0x12345},
      {.width = 4, .offset = 4, .value = 0xA0B0C0D0},
      {.width = -1, .offset = 12, .number = 1.5f},  // from before a 4-byte key
      {.width = 3, .offset = 12, .bytes = three},
      {.width = 4, .offset = 4990, .value = 1},      // past the frame
      {.width = -1, .offset = 2, .number = 9.0f},    // on the key: skipped
      {.width = 3, .offset = 12, .bytes = nullptr},  // no address: nothing
  };
  PipeOneChunkFields(0, 77, fields);
  const uint8_t* chunk = PipeGroupChunks(GetPipeView().oldest);
  EXPECT_EQ(PipeChunkKey(chunk), 77u);
  EXPECT_EQ(GetChunkSize(chunk, 0), kPipe_key_size + 16);
  const uint8_t* p = PipeChunkPayload(chunk);
  float number;
  memcpy(&number, p + 8, 4);
  EXPECT_EQ(p[0], 0xFF);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(ReadPipePayload<uint32_t>(chunk) >> 16, 0x2345u);
  EXPECT_EQ(p[4], 0xD0);
  EXPECT_EQ(p[7], 0xA0);
  EXPECT_EQ(number, 1.5f);
  EXPECT_EQ((std::vector<uint8_t>(p + 12, p + 16)), (std::vector<uint8_t>{7, 8, 9, 0}));
}

TEST_F(ReplayBuffer, BackwardSearchesMatchSlotKeysByTheirLowBitsAndReferencesWhole) {
  UseBuffer(40000, kKinds);
  One(kSlot, 0x1005, 1);
  One(kRef, 0x1005, 2);
  One(kTime, 0, 0);
  const uint8_t* newest = GetPipeView().newest;
  struct Case {
    int kind;
    tPipe_key key;
    bool found;
  } cases[] = {
      {kSlot, 0x1005, true}, {kSlot, 0x0005, true}, {kSlot, 0x8005, true},  {kSlot, 0x0006, false},
      {kRef, 0x1005, true},  {kRef, 0x0005, false}, {kRef, 0x11005, false},
  };
  for (const Case& c : cases) EXPECT_EQ(FindPreviousPipeChunk(newest, c.kind, c.key) != nullptr, c.found) << c.key;

  // Forwards from the head the key must match exactly.
  JumpReplayToOldest();
  EXPECT_NE(FindUpcomingPipeChunk(kSlot, 0x1005), nullptr);
  EXPECT_EQ(FindUpcomingPipeChunk(kSlot, 0x0005), nullptr);

  // A backward search gives up after its limit of groups.
  for (int i = 0; i < kPipe_search_limit - 3; ++i) One(kTime, 0, 0);
  EXPECT_NE(FindPreviousPipeChunk(GetPipeView().newest, kSlot, 0x1005), nullptr);
  One(kTime, 0, 0);
  EXPECT_EQ(FindPreviousPipeChunk(GetPipeView().newest, kSlot, 0x1005), nullptr);
}

TEST_F(ReplayBuffer, StepsUndoAFrameByRewindClassAndApplyItAgain) {
  UseBuffer(4000, kKinds);
  One(kUndo, 9, 1);
  One(kRef, 100, 5);
  Frame(1000, {{1, 10}});
  One(kUndo, 9, 2);
  Frame(1040, {{1, 11}, {2, 20}});
  Frame(1080, {{1, 12}});
  EXPECT_EQ(GetOldestReplayTime(), 1000u);
  SetGameTime(1080);
  ASSERT_EQ(SwitchActionReplay(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  SetReplaySpeed(-1);
  SetReplayDirection(-1);
  int between = 0;
  static int* between_count;
  between_count = &between;
  const tReplay_step_callbacks callbacks = {[](int) { ++*between_count; }, nullptr, nullptr};

  StepReplayGroups(-1, &callbacks);
  EXPECT_EQ(gLog, (std::vector<std::string>{"slot 1=11"}));
  EXPECT_EQ(gGame_clock.replay_clock, 1040u);
  EXPECT_EQ(gResets, 1);
  gLog.clear();
  StepReplayGroups(-1, &callbacks);
  EXPECT_EQ(gLog, (std::vector<std::string>{"slot 2=20", "slot 1=10", "undo 9=2 from 1"}));
  EXPECT_EQ(gGame_clock.replay_clock, 1000u);
  gLog.clear();
  StepReplayGroups(-1, &callbacks);
  // The first state of a slot applies itself; a reference without an earlier chunk does nothing.
  EXPECT_EQ(gLog, (std::vector<std::string>{"slot 1=10", "undo 9=1 from none"}));
  EXPECT_EQ(GetReplayHead(), GetPipeView().oldest);

  // At oldest a further step cannot move: paused and halted.
  gLog.clear();
  StepReplayGroups(-1, &callbacks);
  EXPECT_TRUE(gLog.empty());
  EXPECT_TRUE(IsReplayPaused());
  EXPECT_TRUE(IsReplayHalted());

  // Forwards the same groups apply again, a frame per step, up to newest.
  SetReplaySpeed(1);
  SetReplayDirection(1);
  SetReplayHalted(0);
  StepReplayGroups(1, &callbacks);
  EXPECT_EQ(gLog, (std::vector<std::string>{"do 9=1", "ref 100=5", "slot 1=10"}));
  EXPECT_EQ(gGame_clock.replay_clock, 1000u);
  gLog.clear();
  StepReplayGroups(3, &callbacks);
  EXPECT_EQ(gLog, (std::vector<std::string>{"do 9=2", "slot 1=11", "slot 2=20", "slot 1=12"}));
  EXPECT_EQ(GetReplayHead(), GetPipeView().newest);
  EXPECT_TRUE(IsReplayPaused());
  EXPECT_TRUE(IsReplayHalted());
  EXPECT_GT(between, 0);
}

// The direction of play: backwards at newest, forwards at oldest, else by
// the speed's sign, or the direction's while paused; the head can move while
// the direction does not point past its end.
TEST_F(ReplayBuffer, TheDirectionOfPlayFollowsTheEndsThenTheSpeedThenTheDirection) {
  UseBuffer(4000, kKinds);
  Frame(1000, {});
  const uint8_t* middle = GetPipeView().newest;
  Frame(1040, {});
  const uint8_t* oldest = GetPipeView().oldest;
  const uint8_t* newest = GetPipeView().newest;
  const struct {
    const uint8_t* head;
    float speed;
    float direction;
    int forwards;
    int can_move;
  } cases[] = {
      {newest, 1, 1, 0, 0},  {oldest, -1, -1, 1, 0}, {middle, 2, -1, 1, 1},
      {middle, -1, 1, 0, 1}, {middle, 0, 1, 1, 1},   {middle, 0, -1, 0, 1},
  };
  for (const auto& c : cases) {
    SetReplayHead(c.head);
    SetReplaySpeed(c.speed);
    SetReplayDirection(c.direction);
    EXPECT_EQ(IsReplayMovingForwards(), c.forwards) << c.speed << " " << c.direction;
    EXPECT_EQ(IsReplayDirectionForwards(), c.forwards) << c.speed << " " << c.direction;
    EXPECT_EQ(CanReplayMove(), c.can_move) << c.speed << " " << c.direction;
  }
}

// The direction is stored truncated to a whole number; a speed past the
// steps an int counts steps as many as it can, forwards.
TEST_F(ReplayBuffer, DirectionAndStepsAreTheValuesTruncated) {
  const struct {
    float given;
    int stored;
  } cases[] = {{2.7f, 2}, {-1.5f, -1}, {0.5f, 0}, {-1.0f, -1}};
  for (const auto& c : cases) {
    SetReplayDirection(c.given);
    EXPECT_EQ(GetReplayDirection(), c.stored) << c.given;
  }
  UseBuffer(4000, kKinds);
  Frame(1000, {{1, 10}});
  Frame(1040, {{1, 11}});
  ASSERT_EQ(SwitchActionReplay(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  SetReplaySpeed(3.0e9f);
  StepReplayBySpeed(nullptr);
  EXPECT_EQ(GetReplayHead(), GetPipeView().newest);
  EXPECT_TRUE(IsReplayHalted());
}

TEST_F(ReplayBuffer, ABackwardStepPlaysTheSoundsEndingWithinIt) {
  UseBuffer(4000, kKinds);
  for (uint32_t f = 0; f < 4; ++f) {
    One(kSound, 7 + f, 0);
    Frame(1000 + 40 * f, {});
  }
  SetGameTime(1120);
  SwitchActionReplay(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  SetReplaySpeed(-1);
  StepReplayGroups(-1, nullptr);
  // Without a loaded sample a sound ends as it starts: the one of the frame
  // the step went back to plays, not the one of the frame it undid.
  EXPECT_EQ(gLog, (std::vector<std::string>{"sound 9=0"}));
  // Winding plays nothing.
  gLog.clear();
  RewindReplayToOldest(nullptr);
  EXPECT_EQ(GetReplayHead(), GetPipeView().oldest);
  EXPECT_TRUE(gLog.empty());
}

TEST_F(ReplayBuffer, SwitchingTheReplayWindsBackToNewestAndRestoresTheSavedValues) {
  static int enters, leaves, switches;
  enters = leaves = switches = 0;
  auto enter = [] { ++enters; };
  auto leave = [] { ++leaves; };
  auto after = [] { ++switches; };
  EXPECT_EQ(SwitchActionReplay(enter, leave, after, nullptr, nullptr, nullptr), 0);  // no buffer
  EXPECT_EQ(enters + switches, 0);

  UseBuffer(4000, kKinds);
  Frame(1000, {{1, 10}});
  Frame(1040, {{1, 11}});
  uint32_t saved = 5;
  ASSERT_EQ(SwitchActionReplay(enter, leave, after, nullptr, &saved, nullptr), 1);
  EXPECT_EQ(gGame_clock.replay_playing, 1);
  EXPECT_EQ(GetReplayHead(), GetPipeView().newest);
  EXPECT_TRUE(IsReplayHalted());
  saved = 9;
  SetReplaySpeed(-1);
  StepReplayGroups(-1, nullptr);
  EXPECT_NE(GetReplayHead(), GetPipeView().newest);
  SetReplaySpeed(-1);
  ASSERT_EQ(SwitchActionReplay(enter, leave, after, nullptr, &saved, nullptr), 1);
  EXPECT_EQ(GetReplayHead(), GetPipeView().newest);
  EXPECT_EQ(GetReplaySpeed(), -1.0f);
  EXPECT_EQ(saved, 5);
  EXPECT_EQ(gGame_clock.replay_playing, 0);
  EXPECT_EQ(enters, 1);
  EXPECT_EQ(leaves, 1);
  EXPECT_EQ(switches, 2);
}

// Entered with no saved values the frame period is remembered, and it is the
// frame period that gets it back, however the replay is left: with no pointers
// (Escape) or with the viewer's pair, whose second is the frame-time average.
TEST_F(ReplayBuffer, AFramePeriodRememberedForNoPointerGoesBackToTheFramePeriod) {
  UseBuffer(4000, kKinds);
  Frame(1000, {{1, 10}});
  for (const bool with_pair : {false, true}) {
    gGame_clock.frame_period = 40;
    ASSERT_EQ(SwitchActionReplay(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    gGame_clock.frame_period = 320;  // as the replay's speed left it
    uint32_t average_x10 = 400;
    if (with_pair)
      SwitchActionReplay(nullptr, nullptr, nullptr, nullptr, &gGame_clock.frame_period, &average_x10);
    else
      SwitchActionReplay(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(gGame_clock.frame_period, 40u) << with_pair;
    EXPECT_EQ(average_x10, 400u) << with_pair;
  }
}

}  // namespace
}  // namespace replay_test
