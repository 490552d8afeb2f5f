// The launcher's probe chain and run against a machine of fake probes: what it
// lists, which option it ends on, when it launches by itself and what it starts.
#include "launcher/launcher_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One fake device and the answers of its tests.
struct FakeDevice {
  // The defaults describe a device that passes each test, so a test case only has to spoil the
  // field it is about. The memory is in bytes: 4 << 20 is listed as 4096k.
  std::string description = "Fake Card";
  std::string name = "fake";
  bool creates = true, gives_caps = true, is_3d = true, no_2d = false, interface = true, hardware = true;
  uint64_t memory = 4u << 20;
};

struct FakeMachine {
  bool display = true;
  bool enumerates = true;
  bool glide = false;
  bool starts = true;
  std::vector<FakeDevice> devices;
  // What the launcher did.
  std::vector<std::string> started, boxes;
  int created = 0, released = 0, readmes = 0;
  uint32_t waited_ms = 0;
};
// The services are plain function pointers, so the fakes share their answers and their records
// through this one object. SetUp replaces it, which keeps one test's records out of the next.
FakeMachine gM;

bool OpenDisplay() { return gM.display; }
void CloseDisplay() {}
// The guid handed out is the index into gM.devices. The other fakes use it as that index without a
// check, so the list must not change between enumerating and testing.
bool Enumerate(tEnum_device_fn fn, void* context) {
  if (!gM.enumerates) return false;
  for (size_t i = 0; i < gM.devices.size(); ++i)
    fn(static_cast<int>(i), gM.devices[i].description.c_str(), gM.devices[i].name.c_str(), context);
  return true;
}
// Only a successful creation is counted, so created and released must match when the launcher
// gives back each device it got.
bool Create(int guid) {
  if (!gM.devices[guid].creates) return false;
  ++gM.created;
  return true;
}
bool Caps(int guid, tDevice_caps* caps) {
  const FakeDevice& d = gM.devices[guid];
  *caps = tDevice_caps{d.memory, d.is_3d, d.no_2d};
  return d.gives_caps;
}
bool Interface(int guid) { return gM.devices[guid].interface; }
bool Hardware(int guid) { return gM.devices[guid].hardware; }
void Release(int) { ++gM.released; }
bool Glide() { return gM.glide; }
void Readme() { ++gM.readmes; }
// The name is recorded before the answer is given, so a start that fails also appears in started.
bool Start(const char* name) {
  gM.started.emplace_back(name);
  return gM.starts;
}
void Box(const char* caption, const char* text) { gM.boxes.push_back(std::string(caption) + ": " + text); }
// Adds up the time asked for instead of sleeping, so the tests can check the two seconds without
// spending them.
void Wait(uint32_t ms) { gM.waited_ms += ms; }

// The entries are matched by position, so they must keep the order of the fields in
// tLauncher_services. The last two services stay null.
constexpr tLauncher_services kFake = {OpenDisplay, CloseDisplay, Enumerate, Create, Caps, Interface, Hardware, Release,
                                      Glide,       Readme,       Start,     Box,    Wait, nullptr,   nullptr};

class LauncherTest : public ::testing::Test {
 protected:
  // Tests with several cases also call this by hand, to begin each case with a fresh machine and
  // an empty dialog.
  void SetUp() override {
    gM = FakeMachine{};
    LauncherInitDialog(&dialog, &kFake);
  }
  // Runs the probe chain by itself, without LauncherRun, so nothing waits or launches here. When
  // the drain returns, the messages have been handled and the list and radios can be checked.
  void Probe() {
    ASSERT_TRUE(LauncherPostMessage(&dialog, kMsg_start_probing));
    LauncherDrainMessages(&dialog);
  }
  std::vector<std::string> Lines() const { return {dialog.list, dialog.list + dialog.list_count}; }
  bool Listed(const std::string& line) const {
    for (const std::string& l : Lines())
      if (l == line) return true;
    return false;
  }
  tLauncher_dialog dialog;
};

FakeDevice Device(const char* description) {
  FakeDevice d;
  d.description = description;
  return d;
}

TEST_F(LauncherTest, ListsEveryProbeAndEndsOnTheLastUsableDevice) {
  // The unusable card stands between two usable ones. This shows that a failure does not end the
  // search and that the choice moves on from device 1 to device 3.
  FakeDevice flat = Device("Flat Card");
  flat.is_3d = false;
  gM.devices = {Device("First Card"), flat, Device("Third Card")};
  Probe();
  const std::vector<std::string> expected = {
      "Detecting...",
      "DIRECT DRAW:",
      "  Ok",
      "  Direct Draw Not Presently Available",
      "DIRECT 3D:",
      "  Dev[1] First Card [fake]",
      "    Ok. Memory=4096k",
      "  Dev[2] Flat Card [fake]",
      "    Failed: Not 3D device",
      "  Dev[3] Third Card [fake]",
      "    Ok. Memory=4096k",
      "3DFX GLIDE:",
      "  Failed",
  };
  EXPECT_EQ(Lines(), expected);
  EXPECT_EQ(dialog.option, 5);  // device 3
  EXPECT_TRUE(dialog.found);
  // radios[n] belongs to option n + 1: radios[1] is 3DFX, option 2, and the devices start at
  // radios[2], option 3. Device 3 is therefore option 5 and radios[4]. The flat card's radio gets
  // its text but stays disabled.
  EXPECT_TRUE(dialog.radios[2].enabled && !dialog.radios[2].checked);
  EXPECT_FALSE(dialog.radios[3].enabled);
  EXPECT_TRUE(dialog.radios[4].enabled && dialog.radios[4].checked);
  EXPECT_STREQ(dialog.radios[3].text, "D3D2 Flat Card");
  EXPECT_FALSE(dialog.radios[0].enabled);  // software drawing is never offered by probing
  EXPECT_TRUE(dialog.launch_enabled && dialog.recheck_enabled && dialog.readme_enabled);
  EXPECT_EQ(gM.created, 3);
  // The flat card was created before it failed, so it has to be released as well.
  EXPECT_EQ(gM.released, 3);
}

TEST_F(LauncherTest, DeviceTestsStopAtTheFirstFailure) {
  // Each fault spoils one device, and releases is 0 only where the device was never created. The
  // two cases with double faults fix the order of the tests: memory is judged before 3D, and 3D
  // before the hardware device.
  struct Case {
    void (*fault)(FakeDevice*);
    const char* text;
    int releases;
  } cases[] = {
      {[](FakeDevice* d) { d->creates = false; }, "    Failed: Can't Create", 0},
      {[](FakeDevice* d) { d->gives_caps = false; }, "    Failed: Can't Get Caps", 1},
      {[](FakeDevice* d) { d->memory = 2047; }, "    Failed: Not Enough Memory", 1},
      {[](FakeDevice* d) { d->memory = 2047, d->is_3d = false; }, "    Failed: Not Enough Memory", 1},
      {[](FakeDevice* d) { d->is_3d = false, d->hardware = false; }, "    Failed: Not 3D device", 1},
      {[](FakeDevice* d) { d->no_2d = true; }, "    Failed: Non Valid Caps", 1},
      {[](FakeDevice* d) { d->interface = false; }, "    Failed: Cant Create D3D interface", 1},
      {[](FakeDevice* d) { d->hardware = false; }, "    Failed: Cant Get hardware device", 1},
      {[](FakeDevice* d) { d->memory = 2048; }, "    Ok. Memory=2k", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetUp();
    FakeDevice d;
    c.fault(&d);
    gM.devices = {d};
    Probe();
    EXPECT_TRUE(Listed(c.text));
    EXPECT_EQ(gM.released, c.releases);
    // The expected outcome is read from the text: only the passing case contains "Ok.". A passing
    // device is the first one and so gives option 3, while after a failure the option stays at -1.
    bool usable = std::string(c.text).find("Ok.") != std::string::npos;
    EXPECT_EQ(dialog.found, usable);
    EXPECT_EQ(dialog.launch_enabled, usable);
    EXPECT_EQ(dialog.option, usable ? 3 : -1);
  }
}

TEST_F(LauncherTest, AFifthDeviceIsNeitherListedNorOffered) {
  gM.devices = {Device("A"), Device("B"), Device("C"), Device("D"), Device("E")};
  Probe();
  // The fifth device must not even be created. With four devices accepted, the last one takes
  // option 3 + 3 = 6, the highest option that has a build.
  EXPECT_EQ(dialog.device_count, kMax_devices);
  EXPECT_EQ(gM.created, kMax_devices);
  EXPECT_TRUE(Listed("  Dev[4] D [fake]"));
  for (const std::string& line : Lines()) EXPECT_EQ(line.find("Dev[5]"), std::string::npos) << line;
  EXPECT_EQ(dialog.option, 6);
}

TEST_F(LauncherTest, GlideWinsAndLaunchesItsBuildAfterTwoSeconds) {
  gM.devices = {Device("Card")};
  gM.glide = true;
  // The pump does nothing and keeps returning true, so the launch has to come from the run itself
  // once the wait is over.
  EXPECT_EQ(LauncherRun(
                &dialog, [](tLauncher_dialog*, void*) { return true; }, nullptr),
            0);
  EXPECT_EQ(dialog.option, 2);
  // The card was usable and would have been option 3. Glide is probed after the devices and takes
  // the choice over, and the card's radio must lose its mark.
  EXPECT_TRUE(dialog.radios[1].checked && !dialog.radios[2].checked);
  EXPECT_TRUE(Listed("  3DFX Ok"));
  EXPECT_EQ(gM.started, std::vector<std::string>{"krazo2_3dfx"});
  EXPECT_EQ(gM.waited_ms, 2000u);
}

// A pump that plays a list of actions, one per call: 0 nothing, -1 interrupt, else a control.
struct Script {
  std::vector<int> actions;
  size_t next = 0;
  int calls = 0;
};
// Plays at most one action per call. When the script is used up it goes on returning true, so the
// run can still end by its own launch but is never told that the window has gone.
bool PlayScript(tLauncher_dialog* d, void* arg) {
  auto* s = static_cast<Script*>(arg);
  ++s->calls;
  if (s->next < s->actions.size()) {
    int action = s->actions[s->next++];
    if (action < 0)
      LauncherInterrupt(d);
    else if (action > 0)
      LauncherCommand(d, action);
  }
  return true;
}

TEST_F(LauncherTest, AnInterruptKeepsTheDialogUntilLaunchOrCancel) {
  gM.devices = {Device("Card")};
  // The long rows of zeros after an interrupt outlast the two seconds. If the interrupt were
  // ignored, the run would launch during them and the script would end before its last action,
  // which the check on script.next catches.
  struct Case {
    std::vector<int> actions;
    std::vector<std::string> started;
  } cases[] = {
      // Interrupted in the two seconds; the user then picks nothing else and launches.
      {{0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kControl_launch}, {"krazo2_d3d"}},
      // Interrupted, then cancelled.
      {{-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kControl_cancel}, {}},
      // Cancelled within the two seconds, without an interrupt.
      {{0, kControl_cancel}, {}},
      // Launched within the two seconds.
      {{0, kControl_launch}, {"krazo2_d3d"}},
  };
  for (const Case& c : cases) {
    SetUp();
    gM.devices = {Device("Card")};
    Script script{c.actions};
    EXPECT_EQ(LauncherRun(&dialog, PlayScript, &script), 0);
    EXPECT_EQ(gM.started, c.started);
    EXPECT_EQ(script.next, c.actions.size());  // it waited for the last action
  }
}

TEST_F(LauncherTest, AFailingEnumerationStopsProbingWithLaunchDisabled) {
  // Glide is present here, yet the chain must end at the Direct 3D heading and never get as far as
  // finding it.
  gM.enumerates = false;
  gM.glide = true;
  // The commands for launch, recheck, readme and the Glide radio go to disabled controls and must
  // have no effect. The idle calls then give the run time to launch by itself, which it must not
  // do, so only the final cancel ends it.
  Script script{{0,
                 kControl_launch,
                 kControl_recheck,
                 kControl_readme,
                 kControl_glide,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 kControl_cancel}};
  EXPECT_EQ(LauncherRun(&dialog, PlayScript, &script), 0);
  EXPECT_EQ(Lines().back(), "DIRECT 3D:");
  EXPECT_FALSE(Listed("3DFX GLIDE:"));
  EXPECT_FALSE(dialog.launch_enabled || dialog.recheck_enabled || dialog.readme_enabled);
  EXPECT_EQ(dialog.option, -1);
  EXPECT_EQ(gM.readmes, 0);
  EXPECT_TRUE(gM.started.empty());
  EXPECT_EQ(dialog.result, kResult_cancel);
}

TEST_F(LauncherTest, AMissingDisplayStillProbesGlide) {
  // Without a display the Direct 3D part is left out altogether: the card is there but is never
  // created, and the chain goes straight on to Glide.
  gM.display = false;
  gM.devices = {Device("Card")};
  gM.glide = true;
  Probe();
  const std::vector<std::string> expected = {"Detecting...", "DIRECT DRAW:", "  Failed.", "3DFX GLIDE:", "  3DFX Ok"};
  EXPECT_EQ(Lines(), expected);
  EXPECT_EQ(gM.created, 0);
  EXPECT_EQ(dialog.option, 2);
}

TEST_F(LauncherTest, NothingFoundWithoutAWindowEndsWithoutLaunching) {
  gM.devices = {};
  // A pump that returns false ends the run with the cancel result. The return value is still 0,
  // because 1 is kept for a launch that failed.
  EXPECT_EQ(LauncherRun(
                &dialog, [](tLauncher_dialog*, void*) { return false; }, nullptr),
            0);
  EXPECT_FALSE(Listed("  Dev[1]  []"));  // an empty enumeration lists no device
  EXPECT_TRUE(gM.started.empty());
  EXPECT_EQ(dialog.result, kResult_cancel);
}

TEST_F(LauncherTest, RecheckRunsTheChainAgain) {
  // This first pass has neither devices nor Glide. It finds nothing, but it must leave Recheck
  // enabled, or the command below would be ignored.
  Probe();
  EXPECT_FALSE(dialog.found);
  gM.glide = true;
  LauncherCommand(&dialog, kControl_recheck);
  // Recheck only queues the chain, so the messages have to be drained before the results show. The
  // new lines are added after the old ones, which is why "Detecting..." is counted twice. Readme,
  // in contrast, acts at once.
  LauncherDrainMessages(&dialog);
  std::vector<std::string> lines = Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Detecting..."), 2);
  EXPECT_TRUE(dialog.found && dialog.launch_enabled);
  LauncherCommand(&dialog, kControl_readme);
  EXPECT_EQ(gM.readmes, 1);
}

TEST_F(LauncherTest, OptionsOutsideTheBuildsAreRefused) {
  // Indexed by option: 1 is software drawing, 2 is Glide, and 3 to 6, the four devices, share one
  // build. Options 0 and 7 lie just outside, and EXPECT_STREQ accepts two null pointers as equal.
  const char* expected[] = {nullptr,      "krazo2_ddraw", "krazo2_3dfx", "krazo2_d3d",
                            "krazo2_d3d", "krazo2_d3d",   "krazo2_d3d",  nullptr};
  for (int option = 0; option <= 7; ++option) EXPECT_STREQ(LauncherBuildForOption(option), expected[option]);
  EXPECT_EQ(LauncherBuildForOption(-1), nullptr);

  gM.glide = true;
  // Glide makes the run choose option 2 and launch by itself, but the pump overwrites the option
  // on each call. The run therefore ends on 7, shows the box, starts nothing and returns 1.
  auto invalid = [](tLauncher_dialog* d, void*) {
    d->option = 7;
    return true;
  };
  EXPECT_EQ(LauncherRun(&dialog, invalid, nullptr), 1);
  EXPECT_EQ(gM.boxes, std::vector<std::string>{"Roadmangler 2 Launcher: Invalid Option"});
  EXPECT_TRUE(gM.started.empty());
}

TEST_F(LauncherTest, ABuildThatWillNotStartIsReported) {
  gM.glide = true;
  // Glide is found and its build is tried, but the start fails. The box then carries the build's
  // name as its caption, and the run returns 1.
  gM.starts = false;
  EXPECT_EQ(LauncherRun(
                &dialog, [](tLauncher_dialog*, void*) { return true; }, nullptr),
            1);
  EXPECT_EQ(gM.boxes, std::vector<std::string>{"krazo2_3dfx: Can't Find Executable"});
}

TEST_F(LauncherTest, LongNamesAndLinesAreCutToTheirBuffers) {
  // At 300 characters both texts are longer than their buffers. Each copy must stop one short of
  // the buffer's size to leave room for the terminating zero.
  FakeDevice d;
  d.description = std::string(300, 'D');
  d.name = std::string(300, 'N');
  gM.devices = {d};
  Probe();
  EXPECT_EQ(strlen(dialog.devices[0].description), size_t{kDevice_text_size - 1});
  EXPECT_EQ(strlen(dialog.devices[0].name), size_t{kDevice_text_size - 1});
  EXPECT_EQ(Lines()[5].size(), size_t{kList_line_size - 1});
  EXPECT_EQ(Lines()[5].rfind("  Dev[1] DDD", 0), 0u);
  EXPECT_EQ(strlen(dialog.radios[2].text), size_t{kRadio_text_size - 1});
  // A list that is full drops its oldest lines.
  for (int i = 0; i < kList_max_lines; ++i) ListPrintf(&dialog, kControl_list, kList_add_string, "line %d", i);
  EXPECT_EQ(dialog.list_count, kList_max_lines);
  EXPECT_STREQ(dialog.list[0], "line 0");
  EXPECT_STREQ(dialog.list[kList_max_lines - 1], "line 199");
}

}  // namespace
