// The controls a player needs, written from the sample key map: the list in
// README.md and in the launcher's readme.txt must be the one the key map
// gives today, and so must the editors' keys in README.md. After a deliberate
// change of the key map or of a list, run this test once with
// RM_WRITE_CONTROLS=1 to write the lists into the files.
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
struct tListed_key {
  const char* action;
  int command;
  int modifier;
};

constexpr tListed_key kControls[] = {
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
    {"Type a message (network game)", 71, kControl_alone},
    {"Sound on or off", 37, kControl_alone},
    {"Abandon the race", 4, kControl_ctrl},
    {"Leave the replay, or quit at once", 0, kControl_alone},
    {"Quit the game", 1, kControl_ctrl},
};

// The editors' keys: the edit-mode key and the edit keys (commands 19-25,
// 15, 38-44, 16, 17 are edit keys 0-16; edit key 6 does nothing). Before the
// slash what a key does in "Accessories", "Powerups" and "Special Volumes",
// after it in "AI Cars".
constexpr tListed_key kEditor_keys[] = {
    {"Next edit mode", 18, kControl_alone},
    {"Drop entry 0 / show the paths", 19, kControl_alone},
    {"Drop entry 1 / new node", 20, kControl_alone},
    {"Drop entry 2 / stretch a band", 21, kControl_alone},
    {"Drop entry 3 / node, stop the band", 22, kControl_alone},
    {"Drop entry 4 / link to the nearest", 23, kControl_alone},
    {"Drop entry 5 / stop the band", 24, kControl_alone},
    {"Drop entry 6 / node's wait up", 15, kControl_alone},
    {"Drop entry 7 / show node's wait", 38, kControl_alone},
    {"Drop entry 8 / small vehicles flag", 39, kControl_alone},
    {"Drop entry 9 / two-way path", 40, kControl_alone},
    {"Move along x / node to the camera", 41, kControl_alone},
    {"Move along y", 42, kControl_alone},
    {"Move along z", 43, kControl_alone},
    {"Turn", 44, kControl_alone},
    {"Scale", 16, kControl_alone},
    {"Lock on / delete (Shift) / save", 17, kControl_alone},
};

constexpr const char* kControls_begin = "-- controls (from data/KEYMAP_0.TXT) --";
constexpr const char* kControls_end = "-- end of controls --";
constexpr const char* kEditor_begin = "-- editor keys (from data/KEYMAP_0.TXT) --";
constexpr const char* kEditor_end = "-- end of editor keys --";

std::string ControlKeyName(int command) { return PDKeySlotName(KeyMapSlot(command)); }

// A list: the marks around one line per action, the action padded to a column.
template <size_t kCount>
std::string WrittenList(const tListed_key (&rows)[kCount], const char* begin, const char* end) {
  std::string list = std::string(begin) + "\n";
  for (const auto& c : rows) {
    std::string keys = ControlKeyName(c.command);
    if (c.modifier != kControl_alone) keys = ControlKeyName(c.modifier) + "+" + keys;
    std::string line = c.action;
    line.resize(36, ' ');
    list += line + keys + "\n";
  }
  return list + end + "\n";
}

std::string ReadControlsFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The block between the marks (both included), or "" when a mark is missing.
std::string ListBlock(const std::string& text, const char* begin_mark, const char* end_mark, size_t* at, size_t* size) {
  const size_t begin = text.find(begin_mark), end = text.find(end_mark);
  if (begin == std::string::npos || end == std::string::npos || end < begin) return "";
  const size_t stop = text.find('\n', end);
  const size_t length = (stop == std::string::npos ? text.size() : stop + 1) - begin;
  if (at) *at = begin;
  if (size) *size = length;
  return text.substr(begin, length);
}

class ControlsList : public GameDataTest {};

TEST_F(ControlsList, EveryControlHasAKeyAndTheReadmesListThem) {
  SetDataDirectory(RM_SOURCE_DATA_DIR);
  LoadKeyMap();
  for (const auto& c : kControls) {
    EXPECT_STRNE(ControlKeyName(c.command).c_str(), "") << c.action << ": command " << c.command << " has no key";
    if (c.modifier != kControl_alone) {
      EXPECT_STRNE(ControlKeyName(c.modifier).c_str(), "") << c.action;
    }
  }
  for (const auto& c : kEditor_keys)
    EXPECT_STRNE(ControlKeyName(c.command).c_str(), "") << c.action << ": command " << c.command << " has no key";
  const std::string controls = WrittenList(kControls, kControls_begin, kControls_end);
  const std::string editor = WrittenList(kEditor_keys, kEditor_begin, kEditor_end);
  const bool write = getenv("RM_WRITE_CONTROLS") != nullptr;
  const struct {
    const char* file;
    const std::string& list;
    const char* begin;
    const char* end;
  } kLists[] = {
      {"/../README.md", controls, kControls_begin, kControls_end},
      {"/../programs/krazo2/readme.txt", controls, kControls_begin, kControls_end},
      {"/../README.md", editor, kEditor_begin, kEditor_end},
  };
  for (const auto& l : kLists) {
    const std::string path = std::string(RM_SOURCE_DATA_DIR) + l.file;
    std::string text = ReadControlsFile(path);
    size_t at = 0, size = 0;
    const std::string block = ListBlock(text, l.begin, l.end, &at, &size);
    ASSERT_NE(block, "") << path << " has no list between \"" << l.begin << "\" and \"" << l.end << "\"";
    if (write && block != l.list) {
      text.replace(at, size, l.list);
      std::ofstream(path, std::ios::binary) << text;
      continue;
    }
    EXPECT_EQ(block, l.list) << path << " lists other keys than the key map; run with RM_WRITE_CONTROLS=1";
  }
}

}  // namespace
