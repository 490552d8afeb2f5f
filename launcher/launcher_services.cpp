// The launcher's probes and process starts over the os layer.
#include "launcher/launcher_services.h"

#include <cstdio>

#include "os/os.h"

namespace {

// The 3DFX library the 3DFX build needs.
constexpr const char* kGlide_library = "libglide2x.so";
// Variables a started build may get: a window, a sound device, the test settings.
constexpr int kMax_passed_variables = 64;

OsRenderDevice* gDevice = nullptr;  // the device under test, one at a time
int gDevice_guid = -1;

bool OpenDisplay() { return OsVideoProbeBegin(); }
void CloseDisplay() { OsVideoProbeEnd(); }

bool EnumerateDevices(tEnum_device_fn fn, void* context) {
  int count = OsRenderDriverCount();
  if (count < 0) return false;
  for (int i = 0; i < count; ++i) {
    char name[kDevice_text_size];
    if (!OsRenderDriverName(i, name, sizeof name)) continue;
    if (!fn(i, name, OsVideoDriverName(), context)) break;
  }
  return true;
}

bool CreateDevice(int guid) {
  gDevice = OsRenderDeviceOpen(guid);
  gDevice_guid = gDevice ? guid : -1;
  return gDevice != nullptr;
}

bool Query(int guid, OsRenderDeviceInfo* info) { return guid == gDevice_guid && OsRenderDeviceQuery(gDevice, info); }

bool GetCaps(int guid, tDevice_caps* caps) {
  OsRenderDeviceInfo info{};
  if (!Query(guid, &info)) return false;
  // Every renderer may draw 2D between its 3D: no driver here forbids it.
  *caps = tDevice_caps{info.memory_bytes, info.accelerated, false};
  return true;
}

// A renderer that was made is the 3D interface itself.
bool Query3dInterface(int guid) { return guid == gDevice_guid; }

bool FindHardwareDevice(int guid) {
  OsRenderDeviceInfo info{};
  return Query(guid, &info) && info.accelerated;
}

void ReleaseDevice(int) {
  OsRenderDeviceClose(gDevice);
  gDevice = nullptr;
  gDevice_guid = -1;
}

bool GlidePresent() { return OsLibraryPresent(kGlide_library); }

void OpenReadme() {
  static const char* const argv[] = {"xdg-open", "readme.txt", nullptr};
  OsProcessStart(argv[0], argv, nullptr, true);
}

bool StartBuild(const char* name) {
  char path[4096];
  if (snprintf(path, sizeof path, "%s/%s", OsProgramDir(), name) >= static_cast<int>(sizeof path)) return false;
  const char* const argv[] = {name, nullptr};
  const char* env[kMax_passed_variables + 1];
  OsDisplayEnvironment(env, kMax_passed_variables + 1);
  return OsProcessStart(path, argv, env, false) > 0;
}

void PrintLine(const char* line) {
  printf("%s\n", line);
  fflush(stdout);
}

void CaptureMouse(bool capture) { OsMouseCapture(capture); }

constexpr tLauncher_services kMachine = {
    OpenDisplay,      CloseDisplay,       EnumerateDevices, CreateDevice, GetCaps,
    Query3dInterface, FindHardwareDevice, ReleaseDevice,    GlidePresent, OpenReadme,
    StartBuild,       OsMessageBox,       OsSleepMs,        CaptureMouse, PrintLine,
};

}  // namespace

const tLauncher_services* LauncherMachineServices() { return &kMachine; }

void LauncherLockPath(char* out, size_t out_size) { snprintf(out, out_size, "%s/krazo2.lock", OsProgramDir()); }
