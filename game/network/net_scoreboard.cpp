// The network race's scoreboard, head-up lines and pause screen.
#include "game/network/net_scoreboard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_material.h"
#include "game/data/general_parameters.h"
#include "game/data/registries.h"
#include "game/drawing/drawing_2d.h"
#include "game/drawing/fonts.h"
#include "game/drawing/graf_data.h"
#include "game/drawing/palettes.h"
#include "game/hooks/up_calls.h"
#include "game/net/network.h"
#include "game/network/net_scoring.h"
#include "game/records/game_flags.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/race_progress.h"
#include "os/os.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "services/game_clock.h"
#include "services/pixelmap_helpers.h"

// Draws what a network race shows over the game: the ranked rows of players, the two head-up lines
// and the pause screen. DrawNetScoreboard goes through RankNetPlayers, which stores each racing
// player's place and then calls back DrawNetScoreboardRows, so the rows are placed by stored
// position and nothing is sorted here. The Format functions write into the caller's buffer, and
// the result is then drawn or handed to the head-up. Flash states stay in gFlashers between
// frames, and the pause loop watches gNet_scoring.pause_armed, which NetHandleSpecial clears on an
// unpause.
qv_pixelmap* gHeadup_digits = nullptr;

namespace {

constexpr uint32_t kFlash_ms = 200;
constexpr int kHeadup_ms = 2000;
constexpr int kMessage_key = 4;
constexpr int kMessage_font = -4;
constexpr int kScoreboard_font = kFont_oppostat;
constexpr uint8_t kColour_on = 0xF8;  // the head-up font's colour switches
constexpr uint8_t kColour_off = 0xFA;
// Screen texts.
constexpr int kText_game_type_first = 59;
constexpr int kText_credits = 94;
constexpr int kText_out = 173;
constexpr int kText_lap = 92;
constexpr int kText_eliminated = 93;
constexpr int kText_pause = 228;
// Indexed by game type, as is the table below; a 0 means the type has no such text, and the users
// test for it before asking for one.
constexpr int kText_respawn[7] = {0, 0, 219, 220, 221, 0, 222};
constexpr int kText_game_line[7] = {0, 181, 180, 0, 0, 183, 182};

// The scoreboard's layout words: left, top, right, row pitch, digit x, name x,
// name column right, score right edge, text y within a row (from the left of
// the board and the top of the row), car icon x and the icon image's row
// height.
struct tBoard_layout {
  int left, top, right, pitch, digit_x, name_x, name_right, score_right, text_y, icon_x, icon_height;
};
tBoard_layout BoardLayout() {
  const int32_t* w = gGraf_data->net_scoreboard;
  // A pitch of 0 or less in the data becomes 1, so that the rows still step down the screen.
  return {w[0], w[1], w[2], std::max(1, w[3]), w[4], w[5], w[6], w[7], w[8], w[9], w[10]};
}

// Each flasher needs its own time and state kept from one frame to the next, since UpdateFlasher
// works through pointers to them.
struct tFlashers {
  uint32_t name_time = 0, out_time = 0, credits_time = 0;
  int name = 0, out = 0, credits = 0;
};
tFlashers gFlashers;

int Type() { return gCurrent_net_game.type; }

// The player's name cut from its end until it fits width pixels.
void FitName(char* name, const tFont* font, int width) {
  // Cuts the stored name itself, one byte at a time, and measures again after each cut; a width no
  // text can meet ends with an empty name.
  for (size_t n = strlen(name); n > 0 && TextWidth(font, name) > width; --n) name[n - 1] = '\0';
}

void ShowPauseText() {
  if (!gBack_screen) return;
  const qv_font* font = &qv_font_proportional_7x9;
  const char* text = GetMiscText(kText_pause);
  const uint32_t white = gBack_screen->type == QV_PMT_RGB_565 ? 0xFFFF : 0xFF;
  // The origin is taken off because the text position counts from it: 640 wide with a text of 100
  // and an origin of 320 gives 270 - 320 = -50.
  QvPixelmapText(gBack_screen,
                 (gBack_screen->width - QvPixelmapTextWidth(gBack_screen, font, text)) / 2 - gBack_screen->origin_x,
                 (gBack_screen->height - QvPixelmapTextHeight(gBack_screen, font)) / 2 - gBack_screen->origin_y, white,
                 font, text);
  PDPresentBackScreen(0);
}

bool PauseEnds() {
  // Leaving for the main menu or a race over with reason 3 also ends the wait, so a machine that
  // gets no unpause is not held here.
  return !gNet_scoring.pause_armed || gProgram_state.program_state == kProgram_main_menu ||
         gRace_progress.race_over_reason == 3;
}

}  // namespace

void LoadHeadupDigits() {
  // A second call must not load and register the image again, as the first one would then be lost.
  if (gHeadup_digits) return;
  gHeadup_digits = LoadPixelmapByName("HDIGITS");
  if (gHeadup_digits) QvMapAdd(gHeadup_digits);
}

void FreeHeadupDigits() {
  if (!gHeadup_digits) return;
  // Taken out of the engine's maps before it is freed, so the engine keeps no pointer to freed
  // memory; the null afterwards lets LoadHeadupDigits load it again.
  QvMapRemove(gHeadup_digits);
  QvPixelmapFree(gHeadup_digits);
  gHeadup_digits = nullptr;
}

void DrawNetScoreboard() { RankNetPlayers(0); }

const char* FormatNetScore(char* text, size_t size, int type, int32_t score, int flash_on, int tagged) {
  // Tested ahead of the type, and in both signs, because the referee stores the negative one for a
  // wasted car in a survival game.
  if (score == kNet_out_score || score == -kNet_out_score) {
    snprintf(text, size, "%s", flash_on ? GetMiscText(kText_out) : "");
    return text;
  }
  char time[32];
  switch (type) {
    case kNet_type_survival:
      snprintf(text, size, "%d%%", score);
      break;
    case kNet_type_checkpoints:
      // The upper 16 bits hold the count that NetRefereeFrame packs there: 0x00030015 has bits 0,
      // 2 and 4 set and reads "3 left".
      snprintf(text, size, "%d left", score >> 16);
      break;
    case kNet_type_sequence:
      if (score < 0)
        snprintf(text, size, "%s", flash_on ? GetMiscText(kText_eliminated) : "");
      else
        snprintf(text, size, "%s -%d-", GetMiscText(kText_lap), score);
      break;
    case kNet_type_tag_out:
    case kNet_type_tag:
      if (score < 0)
        snprintf(text, size, "%s", GetMiscText(kText_eliminated));
      else if (tagged && !flash_on)
        snprintf(text, size, "%s", "");
      else
        snprintf(text, size, "%s", FormatTimeText(static_cast<uint32_t>(score), time, 0, 0, 0));
      break;
    default:
      snprintf(text, size, "%d", score);
      break;
  }
  return text;
}

void DrawNetScoreboardRows() {
  qv_pixelmap* screen = gBack_screen;
  if (!screen) return;
  qv_pixelmap* icons = gHeadup_calls.car_icons();
  const tFont* font = GetFont(kScoreboard_font);
  const bool have_font = font && font->image;
  const tBoard_layout b = BoardLayout();
  const uint32_t now = GetGameTime();
  // Both flashers advance once per draw, ahead of the loop, so that rows flashing together stay in
  // step.
  const int name_flash = UpdateFlasher(kFlash_ms, &gFlashers.name_time, &gFlashers.name);
  const int out_flash = UpdateFlasher(kFlash_ms, &gFlashers.out_time, &gFlashers.out);
  (void)now;
  const int type = Type();
  const bool tag_game = IsTagGameType(type);
  const int count = std::clamp(gNumber_of_net_players, 0, kMax_net_players);
  for (int i = 0; i < count; ++i) {
    tNet_player& p = gNet_players[i];
    if (p.status < eNet_status_racing) continue;
    const int row = std::clamp(p.scoreboard_position, 0, kMax_net_players - 1);
    const int top = b.top + row * b.pitch;
    // Stops short of the next row: with a pitch of 20 a row at 40 ends at 58 and the next begins
    // at 60.
    const int bottom = top + b.pitch - 2;
    DimRectangleClipped(screen, b.left, top, b.right, bottom, 1);
    if (gHeadup_digits) {
      // The image is a column of kMax_net_players cells of equal height, and the row number picks
      // the cell.
      const int h = gHeadup_digits->height / kMax_net_players;
      CopyRectTransparent(screen, b.left + b.digit_x, top + (b.pitch - h) / 2, gHeadup_digits, 0, row * h,
                          gHeadup_digits->width, h);
    }
    // The car the player chose, its row of the head-up's car icons.
    if (icons && b.icon_height > 0 && p.car_index >= 0 && (p.car_index + 1) * b.icon_height <= icons->height)
      CopyRectTransparent(screen, b.left + b.icon_x, top + (b.pitch - b.icon_height) / 2, icons, 0,
                          p.car_index * b.icon_height, icons->width, b.icon_height);
    if (have_font) {
      // Done once per name, since the cut is permanent; the terminator goes in first because
      // FitName relies on strlen.
      if (p.name_to_fit) {
        p.name[sizeof p.name - 1] = '\0';
        FitName(p.name, font, b.name_right - b.name_x - 2);
        p.name_to_fit = 0;
      }
      const bool tagged = tag_game && i == gNet_scoring.tagged;
      if (!tagged || name_flash) DrawText(screen, b.left + b.name_x, top + b.text_y, font, p.name, 0);
      char score[64];
      FormatNetScore(score, sizeof score, type, p.score, out_flash, tagged);
      DrawText(screen, b.left + b.score_right - TextWidth(font, score), top + b.text_y, font, score, 0);
    }
    if (i == gThis_net_player_index)
      DrawRectangleOutline(screen, b.left, top, b.right, bottom, gStandard_colours[eColour_white]);
  }
}

void FormatNetCreditsLine(char* text, size_t size, int credits) {
  snprintf(text, size, "%c%d%c %s", kColour_on, credits, kColour_off, GetMiscText(kText_credits));
}

void FormatNetGameLine(char* text, size_t size, int type, int32_t target, int32_t points_target) {
  const int line = type >= 0 && type < 7 ? kText_game_line[type] : 0;
  if (!line) {
    if (size) text[0] = '\0';
    return;
  }
  char value[32];
  // A tag game's target is a time. A negative one is raised to 0 first, or the unsigned cast would
  // turn it into a huge time.
  if (IsTagGameType(type))
    FormatTimeText(static_cast<uint32_t>(std::max(target, 0)), value, 0, 1, 0);
  else
    snprintf(value, sizeof value, "%d", type == kNet_type_points ? points_target : target);
  snprintf(text, size, "%s %c%s%c", GetMiscText(line), kColour_on, value, kColour_off);
}

void UpdateNetHeadupTexts(int displayed_credits) {
  const int type = Type();
  const uint32_t now = GetGameTime();
  // ResetNetScores renews the whole of gNet_scoring, and with it this flag, so each game gets its
  // own announcement.
  if (!gNet_scoring.start_announced) {
    gNet_scoring.start_announced = 1;
    gHeadup_calls.new_queueable_text(kMessage_key, 0, kHeadup_ms, kMessage_font,
                                     GetMiscText(kText_game_type_first + type));
  }
  // A time of 0 means nothing is pending, so clearing it here makes the announcement a single one.
  if (gNet_scoring.respawn_announce_time && now >= gNet_scoring.respawn_announce_time) {
    gNet_scoring.respawn_announce_time = 0;
    if (type >= 0 && type < 7 && kText_respawn[type])
      gHeadup_calls.new_queueable_text(kMessage_key, 0, kHeadup_ms, kMessage_font, GetMiscText(kText_respawn[type]));
  }
  char text[128];
  FormatNetCreditsLine(text, sizeof text, displayed_credits);
  const int group = std::clamp(3 + type, 0, kGame_type_group - 1);
  const bool low = displayed_credits < static_cast<int>(gGeneral.recovery_cost[group]);
  // The flasher is advanced only while credits are low; in its off phase an empty text blanks the
  // line.
  if (low && !UpdateFlasher(kFlash_ms, &gFlashers.credits_time, &gFlashers.credits)) text[0] = '\0';
  gHeadup_calls.change_text(gRace_headup_slots.net[0], text);
  FormatNetGameLine(text, sizeof text, type, gCurrent_net_game.options.target_value, gNet_scoring.points_target);
  gHeadup_calls.change_text(gRace_headup_slots.net[1], text);
}

void NetWaitWhilePaused() {
  // The loop below services the network, so another pause event can lead back here; the flag makes
  // that inner call return at once.
  if (gNet_scoring.pause_showing) return;
  gNet_scoring.pause_showing = 1;
  // Only the screen is kept: a palette copy set back afterwards would count as
  // another palette shown, and the race would then put its own back and drop
  // the palette effects running. The fade up returns to the current palette.
  qv_pixelmap* saved = CopyOfPixelmap(gBack_screen);
  ShowPauseText();
  // NetHandleSpecial comes here while an item is being handled, and the loop needs NetService to
  // work from inside that. The guard is put back only if this call released it.
  const int released = NetReleaseServiceGuard();
  while (!PauseEnds()) {
    PDPumpMessages();
    NetService(0);
    if (CheckQuitKeys()) ShowPauseText();
    OsSleepMs(10);
  }
  if (released) NetRestoreServiceGuard();
  // Armed again for the next pause; left at 0, PauseEnds would be true at once and that pause
  // would not hold.
  gNet_scoring.pause_armed = 1;
  FadePaletteDown();
  // The screen as it was before the pause, when there was one to show.
  if (saved) {
    QvPixelmapCopy(gBack_screen, saved);
    QvPixelmapFree(saved);
    PDPresentBackScreen(0);
  }
  FadePaletteUp();
  gNet_scoring.pause_showing = 0;
}
