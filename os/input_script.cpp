// The scripted input source: timed steps that hold and release keys, move the
// mouse, work virtual joysticks and send window events, for tests and
// end-to-end runs without a keyboard; a step may wait for a file, so that a
// test goes on with the keys when what it watches has happened.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "os/input_local.h"
#include "os/os.h"

namespace {

constexpr size_t kMax_script_bytes = 1 << 20;
constexpr int kMax_script_sticks = 8;
constexpr int kMax_stick_axes = 8;
constexpr int kMax_stick_buttons = 32;
constexpr long kMax_mouse = 100000;
constexpr uint32_t kWait_look_ms = 50;

enum class StepKind {
  key,
  mouse_move,
  mouse_button,
  stick_attach,
  stick_axis,
  stick_button,
  stick_detach,
  window,
  wait
};

struct Step {
  uint32_t at;  // ms from the start
  StepKind kind;
  int a, b, c;
  std::string file;  // what a wait step waits for
};

constexpr std::array<int, kMax_script_sticks> kNo_sticks = [] {
  std::array<int, kMax_script_sticks> none{};
  none.fill(-1);
  return none;
}();

struct Script {
  std::vector<Step> steps;
  size_t next = 0;
  uint32_t start = 0;
  std::array<bool, kOs_key_codes> held{};
  // A key's last change no keyboard read has seen yet, and the script's time
  // of that change.
  std::array<bool, kOs_key_codes> unseen{};
  std::array<uint32_t, kOs_key_codes> changed_at{};
  bool window_away = false;  // the script deactivated the window: no key is read
  bool mouse_set = false;
  int mouse_x = 0, mouse_y = 0;
  std::array<int, kMax_script_sticks> sticks = kNo_sticks;  // handles of the script's sticks 1..n
  int attached = 0;                                         // sticks attached so far
  uint32_t last_look = 0;                                   // when a wait step last looked for its file
};

Script gScript;

// One line's words; the last may be taken whole (key names hold blanks).
struct Words {
  std::vector<std::string_view> at;
  std::string_view line;
  std::string_view RestFrom(size_t i) const {
    if (i >= at.size()) return {};
    size_t from = static_cast<size_t>(at[i].data() - line.data());
    std::string_view rest = line.substr(from);
    return rest.substr(0, rest.find_last_not_of(" \t\r") + 1);
  }
};

Words Split(std::string_view line) {
  Words w{{}, line};
  size_t i = 0;
  while (i < line.size()) {
    size_t start = line.find_first_not_of(" \t\r", i);
    if (start == std::string_view::npos) break;
    size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
    w.at.push_back(line.substr(start, end - start));
    i = end;
  }
  return w;
}

bool Number(std::string_view word, long lo, long hi, int* out) {
  std::string text(word);
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long v = strtol(text.c_str(), &end, 10);
  if (errno || *end || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

// Reads the state word "down" or "up".
bool DownOrUp(std::string_view word, int* down) {
  if (word != "down" && word != "up") return false;
  *down = word == "down";
  return true;
}

struct Parser {
  const char* name = "";
  int line_number = 0;
  std::vector<Step> steps;
  int stick_count = 0;
  std::array<int, kMax_script_sticks> stick_axes{};
  std::array<int, kMax_script_sticks> stick_buttons{};
  std::array<bool, kMax_script_sticks> detached{};

  bool Fail(const char* why) {
    OsLog("Input script %s line %d: %s", name, line_number, why);
    return false;
  }

  // The script's stick n (from 1), attached earlier and not yet detached.
  bool Stick(std::string_view word, int* n) { return Number(word, 1, stick_count, n) && !detached[*n - 1]; }

  bool Line(std::string_view line) {
    Words w = Split(line);
    if (w.at.empty() || w.at[0][0] == '#') return true;
    Step s{};
    int at;
    if (!Number(w.at[0], 0, INT_MAX, &at)) return Fail("a step starts with its time in ms");
    s.at = static_cast<uint32_t>(at);
    if (!steps.empty() && s.at < steps.back().at) return Fail("steps must come in time order");
    size_t n = w.at.size();
    std::string_view what = n > 1 ? w.at[1] : "";
    if (what == "key" && n >= 4 && DownOrUp(w.at[2], &s.b)) {
      std::string key(w.RestFrom(3));
      s.kind = StepKind::key;
      s.a = OsKeyCodeOfScancode(SDL_GetScancodeFromName(key.c_str()));
      if (!s.a) return Fail("no such key");
    } else if (what == "mouse" && n == 5 && w.at[2] == "move") {
      s.kind = StepKind::mouse_move;
      if (!Number(w.at[3], -kMax_mouse, kMax_mouse, &s.a) || !Number(w.at[4], -kMax_mouse, kMax_mouse, &s.b))
        return Fail("bad mouse position");
    } else if (what == "mouse" && n == 4 && DownOrUp(w.at[2], &s.b)) {
      s.kind = StepKind::mouse_button;
      s.a = w.at[3] == "left" ? OS_MOUSE_LEFT : w.at[3] == "right" ? OS_MOUSE_RIGHT : 0;
      if (!s.a) return Fail("the mouse buttons are left and right");
    } else if (what == "stick" && n == 5 && w.at[2] == "attach") {
      if (stick_count == kMax_script_sticks) return Fail("too many sticks");
      s.kind = StepKind::stick_attach;
      if (!Number(w.at[3], 0, kMax_stick_axes, &s.a) || !Number(w.at[4], 0, kMax_stick_buttons, &s.b))
        return Fail("bad stick size");
      stick_axes[stick_count] = s.a;
      stick_buttons[stick_count] = s.b;
      ++stick_count;
    } else if (what == "stick" && n >= 4 && Stick(w.at[2], &s.a)) {
      if (w.at[3] == "axis" && n == 6) {
        s.kind = StepKind::stick_axis;
        if (!Number(w.at[4], 1, stick_axes[s.a - 1], &s.b) || !Number(w.at[5], 0, 65535, &s.c))
          return Fail("bad axis or value");
      } else if (w.at[3] == "button" && n == 6) {
        s.kind = StepKind::stick_button;
        if (!Number(w.at[4], 1, stick_buttons[s.a - 1], &s.b) || !DownOrUp(w.at[5], &s.c)) return Fail("bad button");
      } else if (w.at[3] == "detach" && n == 4) {
        s.kind = StepKind::stick_detach;
        detached[s.a - 1] = true;
      } else {
        return Fail("a stick step is axis, button or detach");
      }
    } else if (what == "wait" && n >= 3) {
      s.kind = StepKind::wait;
      s.file = w.RestFrom(2);
    } else if (what == "window" && n == 3) {
      s.kind = StepKind::window;
      std::string_view event = w.at[2];
      s.a = event == "close"        ? OS_EVENT_CLOSE
            : event == "quit"       ? OS_EVENT_QUIT
            : event == "activate"   ? OS_EVENT_ACTIVATION
            : event == "deactivate" ? OS_EVENT_ACTIVATION
                                    : OS_EVENT_OTHER;
      s.b = event == "activate";
      if (s.a == OS_EVENT_OTHER) return Fail("the window steps are close, quit, activate and deactivate");
    } else {
      return Fail("not a step");
    }
    steps.push_back(s);
    return true;
  }
};

void Apply(const Step& s) {
  switch (s.kind) {
    case StepKind::key:
      if (gScript.held[s.a] == (s.b != 0)) break;
      gScript.held[s.a] = s.b != 0;
      gScript.unseen[s.a] = true;
      gScript.changed_at[s.a] = s.at;
      break;
    case StepKind::mouse_move:
      gScript.mouse_set = true;
      gScript.mouse_x = s.a;
      gScript.mouse_y = s.b;
      break;
    case StepKind::mouse_button:
      OsEventPush(OsEvent{s.b ? OS_EVENT_MOUSE_DOWN : OS_EVENT_MOUSE_UP, false, false, s.a});
      break;
    case StepKind::stick_attach:
      gScript.sticks[gScript.attached++] = OsJoystickAttachVirtual(s.a, s.b);
      break;
    case StepKind::stick_axis:
      OsJoystickSetVirtualAxis(gScript.sticks[s.a - 1], s.b - 1, s.c);
      break;
    case StepKind::stick_button:
      OsJoystickSetVirtualButton(gScript.sticks[s.a - 1], s.b, s.c != 0);
      break;
    case StepKind::stick_detach:
      OsJoystickDetachVirtual(gScript.sticks[s.a - 1]);
      break;
    case StepKind::window:
      if (s.a == OS_EVENT_ACTIVATION) gScript.window_away = s.b == 0;
      OsEventPush(OsEvent{static_cast<OsEventType>(s.a), s.b != 0, false, 0});
      break;
    case StepKind::wait:
      break;
  }
}

// A slow program may take one read after steps long past: a press and its
// release due together would then never be seen. So a key step waits (and
// the steps after it with it) until a keyboard read has seen the key's last
// change: a press is always seen down, a release always seen up, unless the
// script presses the key again in the same ms (it meant no release). While
// the script has the window deactivated no read comes, and nothing waits.
bool WaitsForARead(const Step& s) {
  if (s.kind != StepKind::key || !gScript.unseen[s.a] || gScript.window_away) return false;
  const bool down = s.b != 0;
  return gScript.held[s.a] != down && !(down && s.at == gScript.changed_at[s.a]);
}

bool FileThere(const std::string& path) {
  FILE* file = OsFileOpen(path.c_str(), "rb");
  if (file) fclose(file);
  return file != nullptr;
}

}  // namespace

bool OsInputScriptStart(const char* text, const char* name) {
  OsInputScriptStop();
  Parser parser;
  parser.name = name ? name : "(script)";
  std::string_view rest = text ? text : "";
  while (!rest.empty()) {
    ++parser.line_number;
    size_t end = std::min(rest.find('\n'), rest.size());
    if (!parser.Line(rest.substr(0, end))) return false;
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  gScript.steps = std::move(parser.steps);
  gScript.start = OsClockMs();
  return true;
}

bool OsInputScriptLoad(const char* path) {
  FILE* file = path ? OsFileOpen(path, "rb") : nullptr;
  if (!file) {
    OsLog("Can't open the input script %s", path ? path : "(none)");
    return false;
  }
  std::string text(kMax_script_bytes + 1, '\0');
  size_t n = fread(text.data(), 1, text.size(), file);
  fclose(file);
  if (n > kMax_script_bytes) {
    OsLog("Input script %s is longer than %zu bytes", path, kMax_script_bytes);
    return false;
  }
  text.resize(n);
  return OsInputScriptStart(text.c_str(), path);
}

void OsInputScriptStop() {
  for (int handle : gScript.sticks) OsJoystickDetachVirtual(handle);
  gScript = Script{};
}

void OsInputScriptAdvance() {
  const uint32_t clock = OsClockMs();
  while (gScript.next < gScript.steps.size()) {
    const Step& s = gScript.steps[gScript.next];
    if (s.at > clock - gScript.start) break;
    if (s.kind == StepKind::wait) {
      // Until the file is there the script's time stands at the step, the
      // keys held staying held. Input is read many times a frame: the file
      // is looked for every 50 ms.
      const bool look = clock - gScript.last_look >= kWait_look_ms;
      if (look) gScript.last_look = clock;
      if (!look || !FileThere(s.file)) {
        gScript.start = clock - s.at;
        break;
      }
    }
    if (WaitsForARead(s)) break;
    Apply(gScript.steps[gScript.next++]);
  }
}

void OsInputScriptReleaseAfterEnd() {
  if (!OsInputScriptPending()) gScript.held.fill(false);
}

bool OsInputScriptPending() { return gScript.next < gScript.steps.size(); }

bool OsInputScriptKeyHeld(int code) { return code >= 0 && code < kOs_key_codes && gScript.held[code]; }

void OsInputScriptKeysRead() { gScript.unseen.fill(false); }

bool OsInputScriptMouse(int* x, int* y) {
  if (!gScript.mouse_set) return false;
  *x = gScript.mouse_x;
  *y = gScript.mouse_y;
  return true;
}
