// The full-screen map and its keys, flight mode, the render-detail switches
// and the chat line with its taunts.
#include "game/race/toggles_and_chat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "effects/depth_effects.h"
#include "effects/particles/flames.h"
#include "effects/render_detail.h"
#include "engine/core/qv_core.h"
#include "engine/math/qv_convert.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "frontend/headup.h"
#include "frontend/map_window.h"
#include "game/data/headup_map.h"
#include "game/data/options.h"
#include "game/data/render_options.h"
#include "game/data/view_options.h"
#include "game/drawing/drawing_2d.h"
#include "game/drawing/fonts.h"
#include "game/drawing/graf_data.h"
#include "game/hooks/up_calls.h"
#include "game/net/net_messages.h"
#include "game/network/net_scoring.h"
#include "game/race/frame_render.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/race_progress.h"
#include "game/world/scene_set_up.h"
#include "os/os.h"
#include "platform/input_devices.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/key_state.h"
#include "services/memory_classes.h"
#include "sound/game_sound.h"

// The view size from before the full map opened. ToggleFullMap writes it on opening and puts it
// back on closing, so it means something only while gMap_mode is 2.
int32_t gSaved_view_size = 0;
uint32_t gFull_map_time = 0;
// 0 closed, 1 opened but waiting until no key is down, 2 taking keys. DrawChatLine shows the line
// only in state 2.
int32_t gChat_state = 0;
// Each entry is its own allocation or NULL; UseTaunt leaves the typed text alone for a NULL one.
char* gTaunts[kTaunt_count] = {};

namespace {

constexpr int kText_key = 4;
constexpr int kText_font = -4;
constexpr int kChat_font = kFont_newhite;
constexpr int kText_tagged_refusal = 214;
constexpr int kText_untagged_refusal = 215;
constexpr int kText_message_sent = 226;
constexpr int kText_chat_prompt = 227;
constexpr int kMap_up = 31, kMap_down = 32, kMap_left = 33, kMap_right = 34;
constexpr int kChat_end_command = 43;
constexpr uint32_t kRepeat_first_ms = 500;
constexpr uint32_t kRepeat_next_ms = 100;

// Set when the chat is to close once no key is down, so that the key that ended it is still taken
// by the chat while held.
int32_t gChat_end_on_release = 0;
int32_t gChat_last_key = -1;
// The OS clock time, in ms, after which a key held down acts again.
uint32_t gChat_repeat_time = 0;
// [name][": "][text][terminator]: the name goes in front of the text when sent.
char gChat_line[kPlayer_name_size + kMax_chat_name + 2 + kMax_chat_text + 1];
// The text has a fixed place, and the name is written backwards from it, so typing never has to
// move for names of different lengths.
char* const gChat_text = gChat_line + kMax_chat_name + 2;

bool NetGame() { return gNet_mode != eNet_mode_none; }
// The net mode is tested first, so the current net game's options count only while there is such a
// game.
bool ChatAllowed() { return NetGame() && gCurrent_net_game.options.allow_taunts; }
void ShowText(int ms, const char* text) { NewTextHeadup(kText_key, 0, ms, kText_font, text, 0); }
void ShowQueueableText(int ms, const char* text) { NewQueueableTextHeadup(kText_key, 0, ms, kText_font, text); }

// The draw distance by step (not below 5, which the setter keeps) and text
// n followed by the race camera's new yon.
void StepYon(float step, int n) {
  SetYon(GetYon() + step);
  // The yon is read back from the camera after the set, so the text shows what the camera holds
  // and not what was asked for; without a camera it shows 0.
  const qv_camera* camera = gRace_camera ? static_cast<const qv_camera*>(gRace_camera->type_data) : nullptr;
  char text[128];
  snprintf(text, sizeof text, "%s %d", GetMiscText(n), camera ? ClampToInt32(camera->yon_z) : 0);
  ShowQueueableText(2000, text);
}
void ShowNumberedText(int ms, int n) { ShowText(ms, GetMiscText(n)); }
// Wraps to 0 after the last level: with a count of 3 the levels run 0, 1, 2, 0.
int Step(int level, int count) { return (level + 1) % count; }

// The hunted player of a tag game may not look at the map.
int MapRefusal() {
  // 0 lets the map open. Anything else is both the refusal and the number of the text to show, so
  // a refusal can never use text 0.
  if (!NetWeAreHunted()) return 0;
  return gNet_game_type == kNet_type_tag ? kText_tagged_refusal : kText_untagged_refusal;
}

// Keeps one coordinate of the map picture on screen: from the margin rounded
// up to a multiple of step to the far edge less the size and the margin,
// rounded down.
float KeepOnScreen(float v, int margin, int screen, int size, int step) {
  // With margin 10 and step 4 the lower limit is 13 / 4 * 4 = 12; with a screen of 640 and a size
  // of 200 the upper is 430 / 4 * 4 = 428. Only the limits are multiples of step: a position
  // between them stays as it is.
  const int low = (margin + step - 1) / step * step;
  // A window too large for the screen would put the upper limit under the lower, which std::clamp
  // does not allow; it is then held at the lower one.
  const int high = std::max(low, (screen - size - margin) / step * step);
  return std::clamp(v, static_cast<float>(low), static_cast<float>(high));
}

// The typed text is kept, so a line left unsent is there again when the chat is next opened.
void EndChat() {
  gChat_state = 0;
  gChat_end_on_release = 0;
}

void UseTaunt(int i) {
  // The taunt replaces what was typed so far. It is not sent yet, and can still be edited.
  if (gTaunts[i]) StrCopyBounded(gChat_text, kMax_chat_text + 1, gTaunts[i]);
}

void TypeKey(int key) {
  const size_t length = strlen(gChat_text);
  // The last character may go in at kMax_chat_text - 1, which leaves the terminator its place at
  // kMax_chat_text.
  if (length >= kMax_chat_text) return;
  const int c = PDGetASCIIForKey(key);
  const tFont* font = GetFont(kChat_font);
  // A character the chat font has no glyph for is dropped here, since DrawChatLine draws the line
  // with that font.
  if (!font || c < font->first_character || c >= font->first_character + font->count) return;
  gChat_text[length] = static_cast<char>(c);
  gChat_text[length + 1] = '\0';
}

// One key of the line (the key-state slot of the newest pressed key).
void ChatKey(int key) {
  if (key == 50 || key == 65 || key == 70) {
    const size_t length = strlen(gChat_text);
    if (length) gChat_text[length - 1] = '\0';
  } else if (key == kKey_return || key == kKey_kp_enter) {
    SendChatLine(gProgram_state.net_name);
  } else if (key == kKey_ctrl || key == kKey_ctrl_too || key == 53 || key == kKey_escape ||
             key == KeyMapSlot(kChat_end_command)) {
    // Closing waits for the release in ChatKeyEntry; the last group of keys below closes the chat
    // at once instead.
    gChat_end_on_release = 1;
  } else if (key >= 82 && key <= 90) {
    // Slots 82 to 90 give taunts 0 to 8, and slot 81 gives taunt 9.
    UseTaunt(key - 82);
  } else if (key == 81) {
    UseTaunt(9);
  } else if ((key >= 75 && key <= 80) || (key >= 91 && key <= 105)) {
    EndChat();
  } else if (key != kKey_shift) {
    TypeKey(key);
  }
}

}  // namespace

// ---------------------------------------------------------------- map and flight

void ToggleFullMap() {
  // Only the current map mode changes: the "MapMode" option is the head-up
  // map's own setting, which Shift+9 flips and the options file keeps.
  if (gMap_mode == 2) {
    // Closing is tested before the replay and the refusal, so an open map can be closed in either
    // case.
    gMap_mode = gHeadup_map.mode;
    gView_size = gSaved_view_size;
  } else if (gGame_clock.replay_playing) {
    // The replay shows no full map: the key only closes one.
  } else if (const int refusal = MapRefusal()) {
    ShowNumberedText(1000, refusal);
  } else {
    // The size must be saved before it is set to 0, or closing the map would restore 0.
    gSaved_view_size = gView_size;
    gView_size = 0;
    gMap_mode = 2;
    gFull_map_time = OsClockMs();
  }
  ApplyViewSize();
}

void PollFullMapKeys(uint32_t period) {
  if (gMap_mode != 2 || !gBack_screen) return;
  // A tenth of a pixel per ms, rounded to whole pixels: a period of 40 ms moves 4, one of 16 ms
  // moves 2.
  const float step = static_cast<float>(static_cast<int>(static_cast<float>(period) * 0.1f + 0.5f));
  IsCommandKeyPressed(8);
  float dx = 0, dy = 0;
  if (IsCommandKeyPressed(kMap_up)) dy -= step;
  if (IsCommandKeyPressed(kMap_down)) dy += step;
  if (IsCommandKeyPressed(kMap_left)) dx -= step;
  if (IsCommandKeyPressed(kMap_right)) dx += step;
  if (dx == 0 && dy == 0) return;
  gHeadup_map.render_x += dx;
  gHeadup_map.render_y += dy;
  PlaceMapWindow();
  // The layout records keep no margin of the full map: its window keeps its
  // dimmed frame on screen (the head-up map's rectangle, read here before,
  // pinned the window to one place). Races always run on the undoubled
  // mode, so the limits are never halved for a doubled picture.
  const int margin = kMap_window_frame;
  gHeadup_map.render_x = KeepOnScreen(gHeadup_map.render_x, margin, gBack_screen->width, gMap_window.width, 4);
  gHeadup_map.render_y = KeepOnScreen(gHeadup_map.render_y, margin, gBack_screen->height, gMap_window.height, 2);
  // Placed a second time because the limits may have changed render_x and render_y since the
  // first.
  PlaceMapWindow();
  ApplyViewSize();
}

void ToggleLiftOff() {
  if (gLift_off_available && !NetGame()) {
    gFlight_mode = !gFlight_mode;
    ShowText(500, gFlight_mode ? "We have lift off!!" : "Back down to Earth");
  } else {
    // Where flight is not allowed the key also ends a flight already under way, without a text.
    gFlight_mode = 0;
  }
}

// ---------------------------------------------------------------- render detail

void FormatTextWithNumber(char* out, int size, const char* text, int number) {
  // The text is never used as a format itself: only its first "%d" is replaced, and other percent
  // signs are copied as they are. "Level %d of 5" with 3 is joined from "Level ", "3" and " of 5".
  // A text without "%d" is copied without the number.
  char digits[16];
  snprintf(digits, sizeof digits, "%d", number);
  const char* at = strstr(text, "%d");
  if (!at) {
    StrCopyBounded(out, static_cast<size_t>(size), text);
    return;
  }
  snprintf(out, static_cast<size_t>(size), "%.*s%s%s", static_cast<int>(at - text), text, digits, at + 2);
}

void CycleCarSimplification() {
  const int level = Step(GetCarSimplificationLevel(), 5);
  SetCarSimplificationLevel(level);
  const char* format = GetMiscText(119);
  // The 20 spare bytes hold the longest int, 11 characters with its sign, and the terminator.
  const int size = static_cast<int>(strlen(format)) + 20;
  char* text = static_cast<char*>(QvMemAllocate(static_cast<uint32_t>(size), kMem_misc));
  // The new level is already set by now; only its text is lost when memory runs out.
  if (!text) return;
  FormatTextWithNumber(text, size, format, level);
  ShowText(2000, text);
  QvMemFree(text);
}

void CycleCarTexturing() {
  const int level = Step(GetCarTexturingLevel(), 3);
  SetCarTexturingLevel(level);
  ShowNumberedText(2000, 50 + level);
}

void CycleWallTexturing() {
  const int level = Step(GetWallTexturingLevel(), 3);
  ApplyWallTexturingLevel(level);
  SetWallTexturingLevel(level);
  ShowNumberedText(2000, 55 + level);
}

void CycleRoadTexturing() {
  const int level = Step(GetRoadTexturingLevel(), 3);
  ApplyRoadTexturingLevel(level);
  SetRoadTexturingLevel(level);
  // Level 2 has no text of its own: 53 + 2 is 55, which CycleWallTexturing shows for its level 0.
  if (level < 2) ShowNumberedText(2000, 53 + level);
}

void CycleYonFactor() {
  // The factor runs 1, 0.5, 0.25, 0.125 and back to 1, as 0.0625 is under 0.1. The limits in the
  // text choice lie between these steps, giving texts 100 to 103 in that order.
  float factor = GetYonFactor() * 0.5f;
  if (factor < 0.1f) factor = 1.0f;
  SetYonFactor(factor);
  ShowNumberedText(2000, factor > 0.75f ? 100 : factor > 0.375f ? 101 : factor > 0.187f ? 102 : 103);
}

void CycleSoundDetail() {
  const int level = Step(GetSoundDetailLevel(), 3);
  ChangeSoundDetailLevel(level);
  SetSoundDetailLevel(level);
  ShowNumberedText(2000, 116 + level);
}

void ToggleAccessories() {
  if (NetGame()) {
    ShowNumberedText(2000, 124);
    return;
  }
  SetAccessoryRendering(!GetAccessoryRendering());
  ShowNumberedText(2000, GetAccessoryRendering() ? 120 : 121);
}

void ToggleSmoke() {
  SetSmokeOn(!GetSmokeOn());
  // Switching smoke off also clears what is already in the air.
  if (!GetSmokeOn()) ClearSmokeAndFlames();
  ShowNumberedText(2000, GetSmokeOn() ? 122 : 123);
}

void CycleShadowMode() {
  const int level = Step(GetShadowLevel(), kShadow_levels);
  SetShadowLevel(level);
  // Texts 104 to 107 serve levels 0 to 3; a fifth level would show 108, which belongs to
  // ToggleSkyTexture.
  ShowNumberedText(2000, 104 + level);
}
void ToggleSkyTexture() {
  SetSkyTextureOn(!GetSkyTextureOn());
  // The text follows the state after the switch: 108 when a sky is in use, 109 when one is only
  // stashed, 110 when there is neither.
  ShowQueueableText(2000, GetMiscText(gDepth_cue_current.sky ? 108 : GetStashedSky() ? 109 : 110));
}

void ToggleDepthCueing() {
  SetDepthCueingOn(!GetDepthCueingOn());
  // Chosen like the sky's text, with mode -1 standing for no depth cueing, in use or stashed.
  const int text = gDepth_cue_current.mode != -1 ? 111 : GetStashedDepthMode() != -1 ? 112 : 113;
  ShowQueueableText(2000, GetMiscText(text));
}

void IncreaseYon() { StepYon(5.0f, 114); }
void DecreaseYon() { StepYon(-5.0f, 115); }

// ---------------------------------------------------------------- chat

void StartChat() {
  if (ChatAllowed()) gChat_state = 1;
}

int ChatTypingActive() { return gChat_state != 0; }
const char* ChatText() { return gChat_text; }

int ChatKeyEntry() {
  if (!gChat_state || !ChatAllowed()) return 0;
  const int key = GetPressedKey();
  if (gChat_state == 1) {
    // The key that opened the chat must come up first, or it would be typed as the first
    // character.
    if (key == -1) gChat_state = 2;
    return 1;
  }
  if (key < 0) {
    gChat_last_key = -1;
    if (gChat_end_on_release) EndChat();
    return gChat_state != 0;
  }
  const uint32_t now = OsClockMs();
  if (key == gChat_last_key) {
    // The signed difference stays right when the clock wraps. A key pressed at 1000 acts at once,
    // again after 1500, then after 1600, 1700 and so on.
    if (static_cast<int32_t>(now - gChat_repeat_time) <= 0) return 1;
    // Counted from the time that was due and not from now, so late frames do not slow the repeat.
    gChat_repeat_time += kRepeat_next_ms;
  } else {
    gChat_last_key = key;
    gChat_repeat_time = now + kRepeat_first_ms;
  }
  ChatKey(key);
  return gChat_state != 0;
}

void SendChatLine(const char* name) {
  const size_t name_length = strlen(name);
  // A longer name would begin in front of gChat_line, so the line is not sent and stays as typed.
  if (name_length > kMax_chat_name) return;
  // A name of 3 letters starts 5 bytes before the text, so that name, ": " and text form one
  // string.
  char* start = gChat_text - name_length - 2;
  memcpy(start, name, name_length);
  start[name_length] = ':';
  start[name_length + 1] = ' ';
  NetSendTextToAll(start);
  gChat_text[0] = '\0';
  ShowNumberedText(1000, kText_message_sent);
  gChat_end_on_release = 1;
}

void DrawChatLine() {
  if (gChat_state != 2 || !NetGame() || !gBack_screen || !gGraf_data) return;
  const tFont* font = GetFont(kChat_font);
  if (!font || !font->image) return;
  const size_t length = strlen(gChat_text);
  const bool cursor = length < kMax_chat_text && (OsClockMs() & 0x200);
  // The cursor is written into the line itself for the drawing, on and off for 512 ms each. A full
  // line gets none.
  if (cursor) gChat_text[length] = '_', gChat_text[length + 1] = '\0';
  const int w = gBack_screen->width, y = gGraf_data->chat_line_y, h = font->height;
  // On a screen 640 wide the dimmed band runs from 96 to 544, and the prompt and the text start at
  // 128.
  DimRectangle(gBack_screen, w * 15 / 100, y - h, w * 85 / 100, y + 6 * h, 1);
  DrawText(gBack_screen, w / 5, y, font, GetMiscText(kText_chat_prompt), 0);
  DrawTextWrapped(kChat_font, gChat_text, gBack_screen, w / 5, y + 2 * h, w * 8 / 10, y + 6 * h, 0);
  // Takes the cursor out again; left in, it would be sent as part of the line.
  gChat_text[length] = '\0';
}

void LoadTauntTexts() {
  char folder[kMax_path_length], path[kMax_path_length];
  // Freed before the path is looked up, so a failure there leaves no old taunts behind.
  FreeTauntTexts();
  if (!PDGetApplicationPath(folder, sizeof folder)) return;
  PathJoin(path, folder, "ABUSE.TXT");
  LoadTauntTextsFrom(path);
}

void LoadTauntTextsFrom(const char* path) {
  FreeTauntTexts();
  FILE* f = VXfopen(path, "rt");
  if (!f) return;
  char line[kData_line_size];
  int count = 0;
  for (; count < kTaunt_count && ReadTextLine(f, line); ++count) {
    // Cut to the longest chat text, so a taunt fits the line whole.
    line[kMax_chat_text] = '\0';
    size_t length = strlen(line);
    while (length && static_cast<unsigned char>(line[length - 1]) < 32) line[--length] = '\0';
    gTaunts[count] = static_cast<char*>(QvMemAllocate(static_cast<uint32_t>(length + 1), kMem_abuse_text));
    // A failed allocation leaves its entry NULL but still counts, so later taunts keep their keys.
    if (gTaunts[count]) memcpy(gTaunts[count], line, length + 1);
  }
  fclose(f);
  DiagnosticPrintf("Taunts: %d lines", count);
}

void FreeTauntTexts() {
  for (char*& taunt : gTaunts) {
    if (taunt) QvMemFree(taunt);
    // Cleared through the reference, so that calling this twice, as loading does, frees nothing
    // twice.
    taunt = nullptr;
  }
}

void ResetTogglesAndChat() {
  FreeTauntTexts();
  EndChat();
  // Needed besides EndChat, which keeps the text.
  gChat_text[0] = '\0';
  gChat_last_key = -1;
  gChat_repeat_time = 0;
  gFlight_mode = 0;
  gLift_off_available = 0;
  gSaved_view_size = 0;
  gFull_map_time = 0;
}
