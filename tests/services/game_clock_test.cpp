// The game clock: game time, time texts, the flasher, screen texts, the
// background service's interval, the waits and the quit-key check.
#include "services/game_clock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "support/fake_input.h"

namespace {

using GameClock = FakeInputTest;

// Times round to the nearest second, or tenth if asked, before the form is chosen: 59499 gives 59,
// but 59500 gives 60 and so 1:00. Tenths are dropped once minutes show. The largest value checks
// that rounding does not wrap: 4294967 seconds are 71582 minutes and 47 seconds, where adding 500
// in 32 bits would give 0.
TEST(FormatTimeText, RoundsToSecondsAndSwitchesToMinutes) {
  struct Case {
    uint32_t ms;
    int slash, force, tenths;
    const char* want;
  } cases[] = {
      {59499, 0, 0, 0, "59"},
      {59500, 0, 0, 0, "1:00"},
      {12345, 0, 0, 1, "12.3"},
      {5000, 0, 1, 0, "0:05"},
      {125000, 1, 0, 0, "2/05"},
      {0, 0, 0, 0, "0"},
      {499, 0, 0, 0, "0"},
      {500, 0, 0, 0, "1"},
      {999, 0, 0, 1, "1.0"},
      {3599499, 0, 0, 1, "59:59"},
      {4294967295u, 0, 0, 0, "71582:47"},
  };
  for (const Case& c : cases) {
    char buffer[16];
    EXPECT_STREQ(FormatTimeText(c.ms, buffer, c.slash, c.force, c.tenths), c.want) << c.ms;
  }
  // "10:00" needs six bytes; three keep "10" and the terminator.
  char small[3];
  EXPECT_STREQ(FormatTimeText(600000, small, 0, 0, 0), "10") << "cut to fit";
}

TEST_F(GameClock, GameTimeFollowsTheReplayAndLeavesOutLostTime) {
  gGame_clock.frame_time_stamp = 50000;
  gGame_clock.frame_period = 40;
  AddLostTime(1000);
  AddLostTime(500);
  // The time is the frame's stamp less the lost time plus the frame's period, here 48540. The two
  // losses add up.
  EXPECT_EQ(GetGameTime(), 50000u - 1500u + 40u);
  gGame_clock.network_mode = 2;
  EXPECT_EQ(GetGameTime(), 50040u) << "no lost time in network games";
  gGame_clock.replay_playing = 1;
  // The replay's clock wins although network_mode is still 2.
  gGame_clock.replay_clock = 1234;
  EXPECT_EQ(GetGameTime(), 1234u);

  // A whole new clock also clears the network mode, the replay and the lost time set above.
  gGame_clock = tGame_clock{.frame_time_stamp = 9000, .frame_period = 40};
  gFake_now = 12000;
  // The gap of 3000 between the old stamp and now goes into the lost time as the stamp moves up to
  // 12000, so 12000 - 3000 + 40 gives 9040.
  ResyncFrameClock();
  EXPECT_EQ(gGame_clock.lost_time, 3000u);
  EXPECT_EQ(gGame_clock.frame_time_stamp, 12000u);
  EXPECT_EQ(GetGameTime(), 9040u) << "game time carries on from where it stopped";

  gGame_clock.race_start_stamp = 11000;
  // 12000 - 11000; the 3000 of lost time is not taken off here.
  EXPECT_EQ(GetMsSinceStart(), 1000u);
}

TEST_F(GameClock, FlasherTogglesOnlyAfterMoreThanItsPeriod) {
  uint32_t last = gFake_now;
  int state = 0;
  gFake_now += 250;
  EXPECT_EQ(UpdateFlasher(250, &last, &state), 0);
  gFake_now += 1;
  // The refused update at 250 ms must leave last alone, or this one would see only 1 ms gone by. A
  // toggle then sets last to the present time, not to the old value plus the period.
  EXPECT_EQ(UpdateFlasher(250, &last, &state), 1);
  EXPECT_EQ(last, gFake_now);
  gFake_now += 251;
  EXPECT_EQ(UpdateFlasher(250, &last, &state), 0);
}

TEST_F(GameClock, ScreenTextsAreCopiedToFit) {
  static const char* const texts[] = {"ZERO", nullptr, "Press a key"};
  SetMiscTexts(texts);
  EXPECT_STREQ(GetMiscText(2), "Press a key");
  // A null entry, an index past the end and a negative one all read as an empty text.
  EXPECT_STREQ(GetMiscText(1), "");
  EXPECT_STREQ(GetMiscText(3), "");
  EXPECT_STREQ(GetMiscText(-1), "");
  char buffer[6];
  // The count includes the terminator: 4 + 1 for "ZERO", and 5 + 1 for the longer text cut to
  // "Press".
  EXPECT_EQ(CopyMiscText(0, buffer), 5u);
  EXPECT_STREQ(buffer, "ZERO");
  EXPECT_EQ(CopyMiscText(2, buffer), 6u);
  EXPECT_STREQ(buffer, "Press");
}

int gMusic_calls = 0;
int gNet_calls = 0;
// Starts at a value the hook is not expected to pass, so that a 0 must have come from a call.
int gNet_blocked = -1;

TEST_F(GameClock, ServicesRunAfterMoreThan200msAndNeverInARace) {
  // The counters are globals that other tests also change, so each test sets its own start.
  gMusic_calls = gNet_calls = 0;
  SetMusicServiceHook([] { ++gMusic_calls; });
  SetNetServiceHook([](int blocked) {
    ++gNet_calls;
    gNet_blocked = blocked;
  });
  // The first call runs the services at once. After that the gap must be over 200 ms: 200 does
  // nothing, 201 runs them.
  KeepServicesAlive();
  EXPECT_EQ(gMusic_calls, 1);
  EXPECT_EQ(gNet_calls, 1);
  EXPECT_EQ(gNet_blocked, 0);
  gFake_now += 200;
  KeepServicesAlive();
  EXPECT_EQ(gMusic_calls, 1);
  gFake_now += 1;
  KeepServicesAlive();
  EXPECT_EQ(gMusic_calls, 2);
  EXPECT_EQ(gNet_calls, 2);

  gGame_clock.race_running = 1;
  gFake_now += 5000;
  KeepServicesAlive();
  EXPECT_EQ(gMusic_calls, 2);

  // Loaders keep the services going as they read their lines.
  gGame_clock.race_running = 0;
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  fputs("ONE\nTWO\n", f);
  rewind(f);
  char line[kData_line_size];
  GetDataLine(f, line);
  EXPECT_EQ(gMusic_calls, 3);
  gFake_now += 201;
  // "TWO" holds no number and reads as 0. What counts is that reading the line runs the services
  // again after 201 ms.
  EXPECT_EQ(ReadInt(f), 0);
  EXPECT_EQ(gMusic_calls, 4);
  fclose(f);
}

TEST_F(GameClock, WaitEndsAfterItsTimeOrAtAKey) {
  gMusic_calls = 0;
  SetMusicServiceHook([] { ++gMusic_calls; });
  // Lets the fake clock move on during the wait, which would otherwise never see its time run out.
  gFake_step = 10;
  uint32_t start = gFake_now;
  WaitMsOrAnyKey(200);
  EXPECT_GE(gFake_now - start, 200u);
  EXPECT_GT(gMusic_calls, 1);
  gFake_input.held[kKey_space] = true;
  start = gFake_now;
  WaitMsOrAnyKey(60000);
  // Not at once, as a key lookup reads the devices again only when the last poll is over 500 ms
  // old.
  EXPECT_LT(gFake_now - start, 1000u);
}

int gQuit_screen_answer = 0;
int gQuit_screens = 0;
int gQuit_games = 0;

// Ctrl and Q (the default quit keys) held until 300 ms after gQuit_start.
uint32_t gQuit_start = 0;
void QuitKeysBriefly(tKey_slots slots, int stamp) {
  // The unsigned difference gives the time since gQuit_start, so setting that to the present
  // presses the keys afresh.
  bool held = gFake_now - gQuit_start < 300;
  gFake_input.held[kKey_ctrl] = gFake_input.held[kKey_ctrl_too] = gFake_input.held[kKey_q] = held;
  FakeReadKeyboard(slots, stamp);
}

TEST_F(GameClock, QuitKeysAskForConfirmationOnceReleased) {
  EXPECT_EQ(CheckQuitKeys(), 0) << "no keys held";
  tInput_devices timed = kFake_input_devices;
  timed.read_keyboard = QuitKeysBriefly;
  // The devices are a local copy with only the keyboard reader replaced, so the other readers stay
  // the fake ones.
  SetInputDevices(&timed);
  SetQuitScreenHook([](int in_race) {
    ++gQuit_screens;
    EXPECT_EQ(in_race, 1);
    EXPECT_EQ(AnyKeyPressed(), 0) << "asked only once the keys are up";
    EXPECT_EQ(CheckQuitKeys(), 0) << "the check does not run inside itself";
    return gQuit_screen_answer;
  });
  SetQuitGameHook([] { ++gQuit_games; });
  // Time must pass inside the check, or the keys would never come up and the wait for their
  // release would not end.
  gFake_step = 5;
  for (int answer : {0, 1}) {
    gQuit_screen_answer = answer;
    gQuit_screens = gQuit_games = 0;
    gQuit_start = gFake_now;
    PollInputDevices();
    // Gives 1 for either answer: it tells that the question was asked, not that the game quits.
    EXPECT_EQ(CheckQuitKeys(), 1);
    EXPECT_EQ(gQuit_screens, 1);
    EXPECT_EQ(gQuit_games, answer) << "quits only on yes";
  }
}

TEST_F(GameClock, QuitKeysNeedBothKeys) {
  gFake_input.held[kKey_q] = true;
  PollInputDevices();
  EXPECT_EQ(CheckQuitKeys(), 0);
  gFake_input.held[kKey_q] = false;
  gFake_input.held[kKey_ctrl] = true;
  // Clears what the slots still hold of Q, so that it can't pair up with the Ctrl pressed now.
  ClearKeyStates();
  PollInputDevices();
  EXPECT_EQ(CheckQuitKeys(), 0);
}

std::string gShown_text;
int gShown_leave = -1;

TEST(MessageScreen, ShowAndWaitShowsTheTextWithoutLeaving) {
  EXPECT_EQ(ShowMessageScreenAndWait(76), 0) << "nothing installed: nothing shown";
  tMessage_screen old = SetMessageScreen([](const char* text, int leave) {
    gShown_text = text;
    gShown_leave = leave;
  });
  // Just long enough for 76 to be the last valid index.
  std::vector<const char*> texts(77, nullptr);
  texts[76] = "No network";
  SetMiscTexts(texts);
  EXPECT_EQ(ShowMessageScreenAndWait(76), 0);
  EXPECT_EQ(gShown_text, "No network");
  EXPECT_EQ(gShown_leave, 0);
  ShowMessageTextAndWait("ME has left");
  EXPECT_EQ(gShown_text, "ME has left");
  // The table's vector ends with this test, so an empty table replaces it first, and then the
  // earlier screen goes back.
  SetMiscTexts({});
  SetMessageScreen(old);
}

}  // namespace
