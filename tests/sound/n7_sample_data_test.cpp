// The sample data's sound bank and WAV files load: every entry parses and
// every sample plays, from the program's folder as the game runs.
#include <filesystem>

#include "n7_fixture.h"
#include "sound/n7/n7_local.h"

namespace n7_test {
namespace {

TEST(SampleSounds, TheBankLoadsAndEverySamplePlays) {
  std::filesystem::path old_dir = std::filesystem::current_path();
  std::filesystem::current_path(RM_BIN_DIR);
  N7UseDevice(kN7_device_null);
  ASSERT_EQ(N7Init("DATA/SOUND/SOUND.TXT", 0), kN7_init_ok);
  EXPECT_EQ(N7BankEntryCount(), 35);
  tN7_outlet* outlet = N7CreateOutlet(1);
  int samples = 0;
  for (tN7_descriptor* d = gN7.bank_head->next; d; d = d->next) {
    if (d->type == kN7_type_sample) {
      ++samples;
      EXPECT_EQ(N7LoadSample(d->id), 0) << d->file_name;
      EXPECT_GT(N7GetSampleLengthMs(d->id), 100) << d->file_name;
      EXPECT_EQ(d->flags & kN7_flag_preload, d->repeats == 0 ? kN7_flag_preload : 0u) << d->id;
    }
    tN7_tag tag = N7StartSound(outlet, d->id);
    EXPECT_NE(tag, 0u) << d->id;
    N7StopSound(tag);
    N7Service(0, 1);
  }
  EXPECT_EQ(samples, 28);
  N7Shutdown();
  N7UseDevice(kN7_device_audio);
  std::filesystem::current_path(old_dir);
}

}  // namespace
}  // namespace n7_test
