// The race's frame profile, on the main thread's CPU clock.
#include "game/race/frame_profile.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Splits the main thread's CPU time among the stages of a race frame. ProfileStart clears the
// shared record and decides whether to count; each ProfileSwitch then charges the time since the
// last one to the stage that was running, and ProfilePrint turns the sums into averages per frame.
struct tProfile {
  bool on;
  tProfile_stage running;
  int64_t since_ns;
  int64_t stage_ns[kProfile_stage_count];
  long frames;
};
tProfile gProfile;

constexpr const char* kStage_names[kProfile_stage_count] = {"simulation",      "AI",     "effects", "rendering",
                                                            "head-up display", "present"};

int64_t ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

void ProfileStart() {
  const char* wanted = getenv("ROADMANGLER_PROFILE");
  gProfile = {};
  gProfile.on = wanted && *wanted && !(wanted[0] == '0' && !wanted[1]);
  gProfile.running = kProfile_simulation;
  if (gProfile.on) gProfile.since_ns = ThreadCpuNs();
}

// While counting is off the running stage does not change, so callers can still pass the result
// back harmlessly.
tProfile_stage ProfileSwitch(tProfile_stage stage) {
  const tProfile_stage was = gProfile.running;
  if (!gProfile.on) return was;
  const int64_t now = ThreadCpuNs();
  gProfile.stage_ns[was] += now - gProfile.since_ns;
  gProfile.since_ns = now;
  gProfile.running = stage;
  return was;
}

void ProfileFrameDone() { ++gProfile.frames; }

void ProfilePrint(int race_over_reason) {
  if (!gProfile.on || !gProfile.frames) return;
  // Switching to the running stage itself charges its unfinished stretch without changing anything
  // else.
  ProfileSwitch(gProfile.running);
  int64_t total_ns = 0;
  for (int64_t ns : gProfile.stage_ns) total_ns += ns;
  if (total_ns <= 0) return;
  // 3,000,000,000 ns over 300 frames prints as 3.000 CPU s, 100.0 frames per CPU second and 10.000
  // ms per frame.
  const double frames = static_cast<double>(gProfile.frames), total = static_cast<double>(total_ns) * 1e-9;
  printf("race: %ld frames in %.3f CPU s: %.1f frames per CPU second; per frame %.3f ms:", gProfile.frames, total,
         frames / total, total * 1000 / frames);
  for (int s = 0; s < kProfile_stage_count; ++s) {
    const double ns = static_cast<double>(gProfile.stage_ns[s]);
    printf("%s %s %.3f ms (%.1f%%)", s ? "," : "", kStage_names[s], ns * 1e-6 / frames,
           100 * ns / static_cast<double>(total_ns));
  }
  printf("; race-over reason %d\n", race_over_reason);
  fflush(stdout);
}
