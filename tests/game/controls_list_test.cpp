// The controls a player needs, written from the sample key map: the list in
// README.md and in the launcher's readme.txt must be the one the key map
// gives today. After a deliberate change of the key map or of the list, run
// this test once with RM_WRITE_CONTROLS=1 to write the list into both files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "game/data/key_map.h"
#include "platform/input_devices.h"
#include "services/key_state.h"
#include "support/game_fixture.h"

namespace {

constexpr int kControl_alone = -1;
constexpr int kControl_ctrl = 7, kControl_shift = 8;

// What a player does, and the key-map command (with the one held with it) that does it.
constexpr struct {
  const char* action;
  int command;
  int modifier;
} kControls[] = {
    {"Accelerate", 49, kControl_alone},
    {"Brake", 50, kControl_alone},
    {"Steer left", 47, kControl_alone},
    {"Steer right", 48, kControl_alone},
    {"Handbrake", 54, kControl_alone},
    {"Change down a gear", 56, kControl_alone},
    {"Next camera", 75, kControl_alone},
    {"In-car view on or off", 46, kControl_alone},
    {"Put the car back on the road", 60, kControl_alone},
    {"Repair (hold)", 45, kControl_alone},
    {"Full-screen map", 57, kControl_alone},
    {"Head-up map on or off", 57, kControl_shift},
    {"Action replay on or off", 58, kControl_alone},
    {"Record the replay as a movie", 58, kControl_ctrl},
    {"Open or shut the doors", 74, kControl_alone},
    {"Sound on or off", 37, kControl_alone},
    {"Abandon the race", 4, kControl_ctrl},
    {"Leave the replay, or quit", 0, kControl_alone},
    {"Quit the game", 1, kControl_ctrl},
};

constexpr const char* kControls_begin = "-- controls (from data/KEYMAP_0.TXT) --";
constexpr const char* kControls_end = "-- end of controls --";

std::string ControlKeyName(int command) { return PDKeySlotName(KeyMapSlot(command)); }

// The list: the marks around one line per action, the action padded to a column.
std::string WrittenControls() {
  std::string list = std::string(kControls_begin) + "\n";
  for (const auto& c : kControls) {
    std::string keys = ControlKeyName(c.command);
    if (c.modifier != kControl_alone) keys = ControlKeyName(c.modifier) + "+" + keys;
    std::string line = c.action;
    line.resize(36, ' ');
    list += line + keys + "\n";
  }
  return list + kControls_end + "\n";
}

std::string ReadControlsFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The block between the marks (both included), or "" when a mark is missing.
std::string ControlsBlock(const std::string& text, size_t* at = nullptr, size_t* size = nullptr) {
  const size_t begin = text.find(kControls_begin), end = text.find(kControls_end);
  if (begin == std::string::npos || end == std::string::npos || end < begin) return "";
  const size_t stop = text.find('\n', end);
  const size_t length = (stop == std::string::npos ? text.size() : stop + 1) - begin;
  if (at) *at = begin;
  if (size) *size = length;
  return text.substr(begin, length);
}

class ControlsList : public GameDataTest {};

TEST_F(ControlsList, EveryControlHasAKeyAndBothReadmesListThem) {
  SetDataDirectory(RM_SOURCE_DATA_DIR);
  LoadKeyMap();
  for (const auto& c : kControls) {
    EXPECT_STRNE(ControlKeyName(c.command).c_str(), "") << c.action << ": command " << c.command << " has no key";
    if (c.modifier != kControl_alone) {
      EXPECT_STRNE(ControlKeyName(c.modifier).c_str(), "") << c.action;
    }
  }
  const std::string list = WrittenControls();
  const bool write = getenv("RM_WRITE_CONTROLS") != nullptr;
  for (const char* file : {"/../README.md", "/../programs/krazo2/readme.txt"}) {
    const std::string path = std::string(RM_SOURCE_DATA_DIR) + file;
    std::string text = ReadControlsFile(path);
    size_t at = 0, size = 0;
    const std::string block = ControlsBlock(text, &at, &size);
    ASSERT_NE(block, "") << path << " has no controls list between \"" << kControls_begin << "\" and \""
                         << kControls_end << "\"";
    if (write && block != list) {
      text.replace(at, size, list);
      std::ofstream(path, std::ios::binary) << text;
      continue;
    }
    EXPECT_EQ(block, list) << path << " lists other keys than the key map; run with RM_WRITE_CONTROLS=1";
  }
}

}  // namespace
