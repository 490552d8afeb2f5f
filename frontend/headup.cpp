// The head-up display: timed slots placed by message key, the message queue,
// announcements, awards, gauges, the head-up frame and the car's instruments.
#include "frontend/headup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>

#include "engine/math/qv_convert.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "frontend/headup_frame.h"
#include "game/data/race_images.h"
#include "game/data/registries.h"
#include "game/drawing/drawing_2d.h"
#include "game/drawing/fonts.h"
#include "game/drawing/graf_data.h"
#include "game/hooks/up_calls.h"
#include "game/network/net_scoreboard.h"
#include "game/records/game_flags.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/race_progress.h"
#include "os/os.h"
#include "platform/screen.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/world_scale.h"

// Keeps a fixed pool of timed slots and draws them over the back screen with the gauges, damage
// indicators and dials. Creating a slot finds one by key, takes the key's placement from the
// player's car and returns a number for later changes. ProcessHeadups then releases a waiting
// message, updates the gauges and frame, and draws or expires each slot. The award functions keep
// running sums on top of the text slots. View slides write the shared offsets that moving parts
// add when drawn. The images have to be loaded before they can show.
tHeadup gHeadups[kMax_headups];
// Written by SetHeadupOffset and, during a view slide, by ProcessViewTransition; added at drawing
// time, so stored slot positions do not change.
int32_t gHeadup_offset_x = 0;
int32_t gHeadup_offset_y = 0;
// A NULL member is an image that is missing or freed; the drawing code here tests for it and skips
// it.
tHeadup_images gHeadup_images;

void SetHeadupOffset(int x, int y) {
  gHeadup_offset_x = x;
  gHeadup_offset_y = y;
}

void ResetHeadupOffset() { SetHeadupOffset(0, 0); }

namespace {

constexpr uint32_t kMessage_gap_ms = 1000;  // between two key-4 texts
constexpr uint32_t kAward_sum_ms = 2000;    // an award adds to the last one's text this long
constexpr uint32_t kAward_duration_ms = 2000;
constexpr uint32_t kAnnouncement_ms = 2000;
// Announcement n shows race image n + 10, so number 3 takes image 13.
constexpr int kAnnouncement_image_base = 10;
constexpr int kMap_full_screen = 2;
constexpr int kCredit_font = -4, kTime_font = -2;
constexpr int kText_credits = 12, kText_credit = 13, kText_lost = 14;
constexpr int kGauge_blocks = 10, kGauge_rows = 3, kGauge_row_pitch = 5;
constexpr int kDamage_levels = 5;
// Each half of the slide lasts 87.5 ms in the arithmetic; these are the first whole milliseconds
// past each half.
constexpr int64_t kView_slide_out_ms = 88, kView_slide_in_end_ms = 176;
constexpr int kDriver_unit = 2;  // has no indicator

// The arguments of a delayed NewTextHeadup call. The text is copied, because the caller's string
// may be gone by the time it shows.
struct tQueued_message {
  int flashes_per_s;
  int duration_ms;
  int font;
  char text[256];
};

// Bookkeeping that lasts between frames. The slot members are indices into gHeadups, with -1 for
// none.
struct tHeadup_state {
  tQueued_message queue[kMax_queued_headups];
  int queue_length;
  // Has a meaning only once message_shown is set.
  uint32_t last_message_time;
  int message_shown;  // a key-4 text has been shown
  int credit_slot = -1;
  int credit_sum;
  uint32_t credit_time;
  int time_slot = -1;
  int time_sum;
  uint32_t time_time;
  // In seconds, the newest first.
  int recent_time_awards[kRecent_time_awards];
  int announcement_slot = -1;
  int announcement_number;
  uint32_t announcement_time;
  // -1 marks a gauge not drawn yet: it differs from any level of 0 or more, so DrawGauges draws
  // that gauge on its next call.
  int gauge_levels[3] = {-1, -1, -1};
  int gauge_maxima[3] = {-1, -1, -1};
  int images_freed;  // by the end of a game: the next race start loads them
};
tHeadup_state gState;

// The placements, backdrops, gauges and cockpit belong to the player's car;
// the instruments show the car the camera follows.
const tCar_spec& PlayerCar() { return gProgram_state.player_car; }
const tCar_spec& ViewedCar() { return gGame_flags.viewed_car ? *gGame_flags.viewed_car : PlayerCar(); }

int OffsetX() { return gHeadup_offset_x; }
int OffsetY() { return gHeadup_offset_y; }

// The in-car view with a cockpit chosen uses the second placement set.
int PlacementSet() { return gProgram_state.cockpit_view && gProgram_state.cockpit_index >= 0 ? 1 : 0; }

// NULL for a key outside the table, which TakePlacement turns into position 0, 0 with no alignment
// and no offset.
const tHeadup_slot* Placement(int key) {
  if (key < 0 || key >= kMax_headup_slots) return nullptr;
  return &PlayerCar().headup_slots[PlacementSet()][key];
}

// Callers may give a font with either sign: -4 and 4 both name slot 4.
int FontSlot(int font) { return font < 0 ? -font : font; }

// Any byte of 128 or more selects the mixed measuring and drawing functions. The cast matters
// where char is signed, as such bytes would be negative. The answer is kept in wide_text, so it
// must be worked out again when the text changes.
bool IsWide(const char* text) {
  for (const char* c = text; *c; ++c)
    if (static_cast<unsigned char>(*c) >= 128) return true;
  return false;
}

int ContentWidth(const tHeadup& h) {
  if (h.type == kHeadup_image || h.type == kHeadup_announcement) return h.image ? h.image->width : 0;
  const tFont* font = GetFont(h.font);
  return h.wide_text ? TextWidthMixed(font, h.text) : TextWidth(font, h.text);
}

// x and the right edge from the reference x and the alignment.
void PlaceHorizontally(tHeadup& h) {
  const int width = ContentWidth(h);
  // With reference 320 and width 100, alignment 1 ends the text at 320 (x 220), 2 centres it (x
  // 270) and other values start it there.
  h.x = h.alignment == 1 ? h.reference_x - width : h.alignment == 2 ? h.reference_x - width / 2 : h.reference_x;
  h.right_x = h.x + width;
}

// Takes the key's placement: position, alignment and the words kept with it.
void TakePlacement(tHeadup& h, int key) {
  h.key = key;
  const tHeadup_slot* p = Placement(key);
  h.reference_x = p ? p->x : 0;
  h.y = p ? p->y : 0;
  h.follows_offset = p ? p->clip : 0;
  h.alignment = p ? p->justification : 0;
  const int words[5] = {p ? p->has_extra : 0, p ? p->v : 0, p ? p->extra[0] : 0, p ? p->extra[1] : 0,
                        p ? p->extra[2] : 0};
  std::copy(std::begin(words), std::end(words), h.placement_words);
}

// The check that lets callers hold on to a slot number: one that is out of range or already free
// gives NULL.
tHeadup* Live(int slot) {
  return slot >= 0 && slot < kMax_headups && gHeadups[slot].type != kHeadup_free ? &gHeadups[slot] : nullptr;
}

// Changes a live slot (a free or negative one is ignored) and places it again.
template <typename Change>
void ChangeLiveSlot(int slot, Change change) {
  // The change may alter the width, so x and right_x are derived again afterwards.
  if (tHeadup* h = Live(slot)) {
    change(*h);
    PlaceHorizontally(*h);
  }
}

qv_pixelmap* RaceImage(int image) {
  return image >= 0 && image < kRace_popup_count ? gRace_popup_images[image] : nullptr;
}

// The reason is negative while the race is still running.
bool RaceIsOver() { return gRace_progress.race_over_reason >= 0; }

// Rounds to the nearest multiple of m (halves up), negative amounts included.
int RoundToNearest(int amount, int m) {
  const int half = m / 2;
  // The second + m is needed because % keeps the sign of a negative amount. For m = 100, 149 gives
  // rest 99 and so 100; 150 gives rest 0 and so 200; -70 gives rest 80 and so -100.
  const int rest = ((amount + half) % m + m) % m;
  return amount - rest + half;
}

void DrawImage(qv_pixelmap* image, int x, int y) {
  if (image) CopyRectTransparent(gBack_screen, x, y, image, 0, 0, image->width, image->height);
}

// The image drawn with its height changed by extra rows, about its middle.
void DrawStretched(qv_pixelmap* image, int x, int y, int extra) {
  if (!image) return;
  // At least one row is kept however far the image shrinks. A height of 40 with 20 extra rows
  // gives 60, drawn 10 rows higher so the middle stays put.
  const int h = std::max(image->height + extra, 1);
  CopyRectStretchY(gBack_screen, x, y + (image->height - h) / 2, image, 0, 0, image->width, h);
}

// One frame of an announcement (p: the frame period): it slides in from the
// right, pops (phase 1), rests at its place (phases 1 to 3: the slide's
// offset, the image's height, only sizes the pop) and slides out to the left
// from there.
void AnimateAnnouncement(tHeadup& h, int slot, uint32_t p, uint32_t now, int x, int y) {
  const uint32_t elapsed = now - h.phase_start;
  switch (h.phase) {
    case 0:
      // 500 pixels a second: a frame of 40 ms moves the image 20 pixels.
      h.offset -= static_cast<int>(p * 500 / 1000);
      if (h.offset <= h.target) {
        h.offset = h.target;
        h.phase = 1;
        h.phase_start = now;
      }
      DrawImage(h.image, x + h.offset, y);
      return;
    case 1: {
      // e is ten times the elapsed time. k climbs from -500 to 500 in the first 100 ms and falls
      // to 0 by 150 ms. An image 60 rows high thus grows from a single row to 120 rows and settles
      // at 60.
      const int64_t e = int64_t{elapsed} * 10;
      int k = e <= 1000 ? static_cast<int>(e - 500) : static_cast<int>(1500 - e);
      if (e > 1500) {
        h.phase = 2;
        h.phase_start = now;
        k = 0;
      }
      DrawStretched(h.image, x, y, k * h.target / 500);
      return;
    }
    case 2:
      DrawImage(h.image, x, y);
      // Rests for a second at its natural height before it shrinks.
      if (elapsed >= 1000) {
        h.phase = 3;
        h.phase_start = now;
      }
      return;
    case 3: {
      // Shrinks over 100 ms: after 50 ms m is 500, and an image of 60 rows is drawn with 30.
      const int m = static_cast<int>(std::min<uint32_t>(elapsed * 10, 1000));
      DrawStretched(h.image, x, y, -m * h.target / 1000);
      if (elapsed >= 100) {
        h.phase = 4;
        h.offset = 0;
      }
      return;
    }
    default:
      h.offset -= static_cast<int>(p / 2);
      // The announcement ends itself here; its end_time is not looked at in DrawSlot.
      if (h.offset < h.leaving_offset) {
        FreeHeadup(slot);
        return;
      }
      DrawImage(h.image, x + h.offset, y);
  }
}

// A gauge's texture: the icon, then 30 blocks in three rows of ten (each row
// two pixels further left): the level lit, up to the maximum green, the rest grey.
void DrawGauge(qv_pixelmap* texture, qv_pixelmap* icon, int level, int maximum) {
  if (!texture) return;
  const tHeadup_images& im = gHeadup_images;
  const int icon_width = icon ? icon->width : 0;
  if (icon) CopyRectTransparent(texture, 2, 0, icon, 0, 0, icon->width, icon->height);
  for (int i = 0; i < kGauge_rows * kGauge_blocks; ++i) {
    qv_pixelmap* block = i < level ? im.lit_block : i < maximum ? im.green_block : im.grey_block;
    if (!block) continue;
    const int row = i / kGauge_blocks;
    // Block 12 lies in row 1, column 2: with blocks 8 wide and an icon 20 wide, x is -2 + 16 + 20
    // + 2 = 36 and y is 5.
    const int x = -2 * row + (i % kGauge_blocks) * block->width + icon_width + 2;
    CopyRectTransparent(texture, x, row * kGauge_row_pitch, block, 0, 0, block->width, block->height);
  }
}

// The gauge textures drawn again where the armour, power or offence level or
// maximum changed; their objects show them in the head-up frame.
void DrawGauges() {
  const tCar_spec& car = PlayerCar();
  for (int k = 0; k < 3; ++k) {
    if (car.upgrade_levels[k] == gState.gauge_levels[k] && car.upgrade_maxima[k] == gState.gauge_maxima[k]) continue;
    gState.gauge_levels[k] = car.upgrade_levels[k];
    gState.gauge_maxima[k] = car.upgrade_maxima[k];
    DrawGauge(gHeadup_images.power_bars[k], gHeadup_images.icons[k], car.upgrade_levels[k], car.upgrade_maxima[k]);
    RefreshHeadupTexture(gHeadup_images.power_bars[k]);
  }
}

void ShowQueuedMessage(uint32_t now) {
  // Releases at most one text a call. The unsigned difference stays right when the clock wraps.
  if (gState.queue_length == 0 || now - gState.last_message_time < kMessage_gap_ms) return;
  // Copied out first, because the shift below overwrites entry 0. The gap has passed by now, so
  // NewTextHeadup shows the text instead of queueing it again.
  const tQueued_message m = gState.queue[0];
  std::copy(gState.queue + 1, gState.queue + gState.queue_length, gState.queue);
  --gState.queue_length;
  NewTextHeadup(kHeadup_key_message, m.flashes_per_s, m.duration_ms, m.font, m.text, 1);
}

void DrawSlot(int slot, uint32_t now) {
  tHeadup& h = gHeadups[slot];
  if (h.type == kHeadup_free) return;
  // Slots that move with the view are drawn in layout 2 alone; the others show in every layout.
  if (h.follows_offset && gProgram_state.view_layout != 2) return;
  // An empty text is skipped before the expiry test, so its slot stays taken until it is changed,
  // reused or freed.
  if ((h.type == kHeadup_text || h.type == kHeadup_message) && h.text[0] == '\0') return;
  // An end_time of 0 means no time limit. The signed difference keeps the comparison right across
  // a wrap of the clock.
  if (h.type != kHeadup_announcement && h.end_time != 0 && static_cast<int32_t>(now - h.end_time) >= 0) {
    FreeHeadup(slot);
    return;
  }
  // Tested after the expiry, so a flashing slot ends on time even in its hidden half.
  if (h.flash_period && UpdateFlasher(static_cast<uint32_t>(h.flash_period), &h.flash_time, &h.flash_state)) return;
  const int ox = h.follows_offset ? OffsetX() : 0, oy = h.follows_offset ? OffsetY() : 0;
  const tFont* font = GetFont(h.font);
  switch (h.type) {
    case kHeadup_text:
      if (h.wide_text)
        DrawTextMixed(gBack_screen, h.x + ox, h.y + oy, font, h.text, h.right_x + ox);
      else
        DrawText(gBack_screen, h.x + ox, h.y + oy, font, h.text, h.right_x + ox);
      return;
    case kHeadup_image:
      DrawImage(h.image, h.x + ox, h.y + oy);
      return;
    // Ignores the slot's x and alignment: the text wraps between a tenth and nine tenths of the
    // screen, 64 to 576 on a width of 640, in a box 60 pixels high. The vertical offset applies
    // whether or not the slot follows the offsets.
    case kHeadup_message: {
      const int width = gBack_screen->width;
      const int top = h.y + OffsetY();
      DrawTextWrapped(h.font, h.text, gBack_screen, width / 10, top, width * 9 / 10, top + 60, 1);
      return;
    }
    default:
      AnimateAnnouncement(h, slot, gGame_clock.frame_period, now, h.x + ox, h.y + oy);
  }
}

// Adds amount to the running sum of an award whose text still shows.
int SumAward(int amount, int slot, int sum, uint32_t since, uint32_t now) {
  // An award of 100 followed by 50 within two seconds shows 150. The callers store the new time,
  // so each award starts the two seconds again.
  return Live(slot) && now - since < kAward_sum_ms ? amount + sum : amount;
}

// The speed shown: the car's speed in the display's units, never negative.
int ShownSpeed(const tCar_spec& car) {
  const float shown = car.speed * kWorld_scale * 2250.0f;
  // Limited before the cast, since converting a float beyond the range of int is undefined. A NaN
  // fails the comparison and shows 0.
  return shown > 0.0f ? static_cast<int>(std::min(shown, 1.0e6f)) : 0;
}

bool InCarWithCockpit() { return gProgram_state.cockpit_view && gProgram_state.cockpit_index >= 0; }

// The images by name (NULL where one is missing).
void LoadImages() {
  tHeadup_images& im = gHeadup_images;
  for (int i = 0; i < 13; ++i) {
    char name[16];
    snprintf(name, sizeof name, "rev%d.tif", i + 1);
    im.rev[i] = LoadPixelmapByName(name);
  }
  // Loaded once for each gauge, because DrawGauge paints each gauge's own blocks into its texture.
  for (qv_pixelmap*& bar : im.power_bars) bar = LoadPixelmapByName("powerbar.tif");
  im.icon_test = LoadPixelmapByName("icontest.tif");
  im.curves[0] = LoadPixelmapByName("hudcurve1.tif");
  im.curves[1] = LoadPixelmapByName("hudcurve2.tif");
  im.curves[2] = LoadPixelmapByName("hudcurve3.tif");
  im.grey_top = LoadPixelmapByName("greytop5.tif");
  im.timer_left = LoadPixelmapByName("timerlhs.tif");
  im.timer_right = LoadPixelmapByName("timerrhs.tif");
  im.icons[0] = LoadPixelmapByName("iconarmour.tif");
  im.icons[1] = LoadPixelmapByName("iconpower.tif");
  im.icons[2] = LoadPixelmapByName("iconoffense.tif");
  im.grey_block = LoadPixelmapByName("greybloc1.tif");
  im.lit_block = LoadPixelmapByName("litbloc1.tif");
  im.green_block = LoadPixelmapByName("grnblock1.tif");
  gState.images_freed = 0;
  AttachHeadupTextures();
}

}  // namespace

// Starts the slide to layout; between layouts 1 and 3 it passes through 2.
void StartViewTransition(int layout) {
  tProgram_state& s = gProgram_state;
  if (layout == s.view_layout) return;
  s.view_layout_before = s.view_layout;
  const bool through_two = (layout == 1 && s.view_layout == 3) || (layout == 3 && s.view_layout == 1);
  // From 1 to 3, the first slide goes to 2 and 3 is queued; ProcessViewTransition runs the command
  // for 3 when that slide ends.
  s.view_layout_target = through_two ? 2 : layout;
  s.view_command_queued = through_two ? layout : 0;
  // Taken from the system clock, not the game time, and ProcessViewTransition must measure against
  // the same clock.
  s.view_change_time = OsClockMs();
  gRace_calls.clear_screen_shakes();
}

// ResetHeadups forgets the image pointers without freeing them, so images loaded earlier must go
// through FreeHUDImages first.
void LoadHUDImages() {
  ResetHeadups();
  LoadImages();
}

void FreeHUDImages() {
  // Detached while the pixelmaps still exist.
  DetachHeadupTextures();
  tHeadup_images& im = gHeadup_images;
  for (qv_pixelmap* pm :
       {im.icon_test, im.grey_top, im.timer_left, im.timer_right, im.grey_block, im.lit_block, im.green_block})
    if (pm) QvPixelmapFree(pm);
  for (std::span<qv_pixelmap*> row : {std::span<qv_pixelmap*>(im.rev), std::span<qv_pixelmap*>(im.power_bars),
                                      std::span<qv_pixelmap*>(im.curves), std::span<qv_pixelmap*>(im.icons)})
    for (qv_pixelmap* pm : row)
      if (pm) QvPixelmapFree(pm);
  im = {};
  // Makes the next ClearAllHeadups load the images again.
  gState.images_freed = 1;
  // The gauges are drawn again into the new textures.
  std::fill(std::begin(gState.gauge_levels), std::end(gState.gauge_levels), -1);
}

// Accepts any number, so callers need not test for -1. The key is cleared with the type, and a
// freed announcement no longer holds back lower-numbered ones.
void FreeHeadup(int slot) {
  if (slot < 0 || slot >= kMax_headups) return;
  gHeadups[slot].type = kHeadup_free;
  gHeadups[slot].key = -1;
  if (slot == gState.announcement_slot) gState.announcement_slot = -1;
}

// Stopping at the first match is enough for slots made here: FindHeadupSlot reuses a live slot
// that has the same key.
void ClearHeadupByKey(int key) {
  for (int i = 0; i < kMax_headups; ++i)
    if (gHeadups[i].type != kHeadup_free && gHeadups[i].key == key) {
      FreeHeadup(i);
      return;
    }
}

// Leaves last_message_time and message_shown alone, so the one-second gap between key-4 texts also
// holds across a clear.
void ClearAllHeadups() {
  if (gState.images_freed) LoadImages();
  for (int i = 0; i < kMax_headups; ++i) FreeHeadup(i);
  const tHeadup_state fresh{};
  gState.queue_length = fresh.queue_length;
  gState.credit_slot = gState.time_slot = gState.announcement_slot = -1;
  gState.credit_sum = gState.time_sum = 0;
  gState.credit_time = gState.time_time = gState.announcement_time = 0;
  std::fill(std::begin(gState.recent_time_awards), std::end(gState.recent_time_awards), 0);
}

// A live slot with the same key is taken over, so a new text replaces the old one; a negative key
// goes straight to the free slots. Those are searched from the top down, and as slots are drawn in
// ascending order, the higher ones lie over the lower. Returns -1 when none is left.
int FindHeadupSlot(int key) {
  if (key >= 0)
    for (int i = 0; i < kMax_headups; ++i)
      if (gHeadups[i].type != kHeadup_free && gHeadups[i].key == key) return i;
  for (int i = kMax_headups - 1; i >= 0; --i)
    if (gHeadups[i].type == kHeadup_free) return i;
  return -1;
}

// Returns the slot, or -1 when the text was queued or no slot is free. Callers that keep the
// number must allow for -1.
int NewTextHeadup(int key, int flashes_per_s, int duration_ms, int font, const char* text, int may_queue) {
  if (!text) text = "";
  const uint32_t now = GetGameTime();
  // Only after a key-4 text: before the first there is no last one, and a
  // text in the game clock's first second would wait as if there were.
  if (may_queue && key == kHeadup_key_message && gState.message_shown &&
      now - gState.last_message_time < kMessage_gap_ms) {
    // A full queue drops its oldest text.
    if (gState.queue_length == kMax_queued_headups) {
      std::copy(gState.queue + 1, gState.queue + kMax_queued_headups, gState.queue);
      --gState.queue_length;
    }
    tQueued_message& m = gState.queue[gState.queue_length++];
    m = {flashes_per_s, duration_ms, font, ""};
    StrCopyBounded(m.text, text);
    return -1;
  }
  const int slot = FindHeadupSlot(key);
  if (slot < 0) return -1;
  tHeadup& h = gHeadups[slot];
  if (key == kHeadup_key_message) {
    gState.last_message_time = now;
    gState.message_shown = 1;
  }
  // Wipes what the slot's last user left behind, such as its image and animation phase.
  h = tHeadup{};
  h.type = key == kHeadup_key_message ? kHeadup_message : kHeadup_text;
  StrCopyBounded(h.text, text);
  // Font, wide_text and placement must all be set before PlaceHorizontally, which measures the
  // text with them.
  h.font = FontSlot(font);
  h.wide_text = IsWide(h.text);
  TakePlacement(h, key);
  PlaceHorizontally(h);
  // Four flashes a second give a period of 250 ms; a rate above 1000 comes out as 0, which means
  // no flashing.
  h.flash_period = flashes_per_s > 0 ? 1000 / flashes_per_s : 0;
  h.end_time = duration_ms > 0 ? now + static_cast<uint32_t>(duration_ms) : 0;
  return slot;
}

int NewQueueableTextHeadup(int key, int flashes_per_s, int duration_ms, int font, const char* text) {
  return NewTextHeadup(key, flashes_per_s, duration_ms, font, text, 1);
}

int NewImageHeadup(int key, int flashes_per_s, int duration_ms, int image) {
  // Refused before a slot is looked up, so a bad number does not wipe the image already shown
  // under that key.
  if (image < 0 || image >= kRace_popup_count) return -1;
  const int slot = FindHeadupSlot(key);
  if (slot < 0) return -1;
  tHeadup& h = gHeadups[slot];
  h = tHeadup{};
  h.type = kHeadup_image;
  h.image = RaceImage(image);
  TakePlacement(h, key);
  PlaceHorizontally(h);
  h.flash_period = flashes_per_s > 0 ? 1000 / flashes_per_s : 0;
  h.end_time = duration_ms > 0 ? GetGameTime() + static_cast<uint32_t>(duration_ms) : 0;
  return slot;
}

void NewAnnouncementHeadup(int n) {
  if (gMap_mode == kMap_full_screen) return;
  const uint32_t now = GetGameTime();
  // For two seconds a lower number cannot displace a higher one. While 5 shows, 3 is ignored,
  // another 5 starts over and 7 replaces it.
  if (Live(gState.announcement_slot) && now - gState.announcement_time <= kAnnouncement_ms &&
      n < gState.announcement_number)
    return;
  // Created as an image to get the key's placement, then turned into an announcement below so that
  // DrawSlot animates it.
  const int slot =
      NewImageHeadup(kHeadup_key_announcement, 0, static_cast<int>(kAnnouncement_ms), n + kAnnouncement_image_base);
  if (slot < 0) return;
  tHeadup& h = gHeadups[slot];
  const int screen_width = gBack_screen ? gBack_screen->width : 640;
  const int image_width = h.image ? h.image->width : 0;
  h.type = kHeadup_announcement;
  // On a screen 640 wide, an image 200 wide starts at 420 and leaves at -420, the distances that
  // put a centred image just outside either edge.
  h.offset = (screen_width + image_width) / 2;
  h.target = h.image ? h.image->height : 0;
  h.leaving_offset = -(screen_width + image_width) / 2;
  h.phase = 0;
  h.phase_start = now;
  gState.announcement_slot = slot;
  gState.announcement_number = n;
  gState.announcement_time = now;
}

// A NULL text empties the slot without freeing it.
void ChangeHeadupText(int slot, const char* text) {
  ChangeLiveSlot(slot, [text](tHeadup& h) {
    StrCopyBounded(h.text, text ? text : "");
    h.wide_text = IsWide(h.text);
  });
}

void ChangeHeadupImage(int slot, int image) {
  ChangeLiveSlot(slot, [image](tHeadup& h) { h.image = RaceImage(image); });
}

// Takes the reference x, not the left edge; the slot's alignment still applies to it.
void MoveHeadup(int slot, int reference_x, int y) {
  ChangeLiveSlot(slot, [reference_x, y](tHeadup& h) {
    h.reference_x = reference_x;
    h.y = y;
  });
}

void ChangeHeadupFont(int slot, int font) {
  ChangeLiveSlot(slot, [font](tHeadup& h) { h.font = FontSlot(font); });
}

// Adds the difference between the two placement sets, so a shift made by MoveHeadup survives. A
// slot moved from 320 to 330 goes to 310 if the other set has 300. Call it once for each switch of
// set, after the view has changed, because the current set is taken as the destination.
void RebaseHeadupsForView() {
  const tCar_spec& car = PlayerCar();
  const int set = PlacementSet();
  for (tHeadup& h : gHeadups) {
    if (h.type == kHeadup_free || h.key < 0 || h.key >= kMax_headup_slots) continue;
    const tHeadup_slot& to = car.headup_slots[set][h.key];
    const tHeadup_slot& from = car.headup_slots[1 - set][h.key];
    h.reference_x += to.x - from.x;
    h.y += to.y - from.y;
    PlaceHorizontally(h);
  }
}

// The frame's time is the game time, which the slots read themselves; an
// announcement slides by the frame period.
void ProcessHeadups(uint32_t /*frame_time*/) {
  if (!gBack_screen) return;
  const uint32_t now = GetGameTime();
  if (gNet_mode != eNet_mode_none) DrawNetScoreboard();
  // Runs before the slots are drawn, so a released message shows in this same frame.
  ShowQueuedMessage(now);
  // Comes before the frame, which displays these textures; the slots follow last and lie on top of
  // both.
  DrawGauges();
  DrawHeadupFrame(OffsetX(), OffsetY());
  const bool lock = gReal_back_screen != nullptr;
  if (lock) LockBackScreen();
  for (int slot = 0; slot < kMax_headups; ++slot) DrawSlot(slot, now);
  if (lock) UnlockBackScreen();
}

void AwardCreditsWithText(int amount, const char* prefix) {
  // Once the race is over the amount is dropped altogether, not just its text.
  if (amount == 0 || RaceIsOver()) return;
  const uint32_t now = GetGameTime();
  const int c = SumAward(amount, gState.credit_slot, gState.credit_sum, gState.credit_time, now);
  if (!prefix) prefix = "";
  char text[kHeadup_text_size];
  if (c >= 2)
    snprintf(text, sizeof text, "%s%d %s", prefix, c, GetMiscText(kText_credits));
  else if (c == 1)
    snprintf(text, sizeof text, "%s1 %s", prefix, GetMiscText(kText_credit));
  else if (c <= -2)
    snprintf(text, sizeof text, "%s%s %d %s", GetMiscText(kText_lost), prefix, -c, GetMiscText(kText_credits));
  else
    snprintf(text, sizeof text, "%s%s 1 %s", prefix, GetMiscText(kText_lost), GetMiscText(kText_credit));
  // Adds this award alone, although the text shows the running sum: after 100 and then 50 it reads
  // 150, and 50 is added here.
  gProgram_state.credits += amount;
  gState.credit_sum = c;
  gState.credit_time = now;
  // A queued text gives -1, which SumAward treats as no text showing, so the next award starts a
  // new sum.
  gState.credit_slot =
      NewTextHeadup(kHeadup_key_message, 0, static_cast<int>(kAward_duration_ms), kCredit_font, text, 1);
}

void AwardCredits(int amount) { AwardCreditsWithText(amount, ""); }

void AwardCreditsRounded(int amount) { AwardCredits(RoundToNearest(amount, 100)); }

// Returns 0, or the part that could not be paid as a negative number. Spending 500 out of 300
// leaves 0 credits and returns -200.
int SpendCredits(int amount) {
  gProgram_state.credits -= amount;
  if (gProgram_state.credits >= 0) return 0;
  const int shortfall = gProgram_state.credits;
  gProgram_state.credits = 0;
  return shortfall;
}

void AwardTime(int seconds) {
  if (gNet_mode != eNet_mode_none || gRace_progress.clock_frozen || seconds == 0 || RaceIsOver()) return;
  const uint32_t now = GetGameTime();
  // Moves the entries one place along, dropping the oldest. The copy runs backward because the
  // ranges overlap and a forward one would repeat the first entry.
  std::copy_backward(gState.recent_time_awards, gState.recent_time_awards + kRecent_time_awards - 1,
                     gState.recent_time_awards + kRecent_time_awards);
  gState.recent_time_awards[0] = seconds;
  const int sum = SumAward(seconds, gState.time_slot, gState.time_sum, gState.time_time, now);
  // The race clock counts in milliseconds, the awards in seconds.
  gRace_progress.time_left += seconds * 1000;
  char time[32], text[40];
  FormatTimeText(static_cast<uint32_t>(std::max(sum, 0)) * 1000, time, 0, 0, 0);
  snprintf(text, sizeof text, "+%s", time);
  gState.time_sum = sum;
  gState.time_time = now;
  gState.time_slot =
      NewTextHeadup(kHeadup_key_time_award, 0, static_cast<int>(kAward_duration_ms), kTime_font, text, 1);
}

void AwardTimeRounded(int seconds) { AwardTime(RoundToNearest(seconds, 5)); }

// Points at the live array of kRecent_time_awards entries, so its contents shift with the next
// award.
const int* RecentTimeAwards() { return gState.recent_time_awards; }

void FormatRaceTimeText(char* buffer, int size, int slash) {
  if (!buffer || size <= 0) return;
  // A clock below 0 is shown as 0; cast unchanged, -1 would become more than four billion
  // milliseconds.
  FormatTimeText(static_cast<uint32_t>(std::max(gRace_progress.time_left, 0)),
                 std::span<char>(buffer, static_cast<size_t>(size)), slash, 0, 0);
}

void DimHeadupBackdrops() {
  if (!gBack_screen) return;
  const tCar_spec& car = PlayerCar();
  const int set = InCarWithCockpit() ? 1 : 0;
  // The count comes with the car, so it is held to the four rectangles read for a set.
  const int count = std::clamp(car.headup_backdrop_count[set], 0, 4);
  for (int i = 0; i < count; ++i) {
    const int32_t* r = car.headup_backdrops[set][i];
    DimRectangle(gBack_screen, r[0], r[1], r[2], r[3], 1);
  }
}

void DrawDamageIndicators(uint32_t frame_time) {
  qv_pixelmap* area = ArmourArea();
  // The indicators describe the player's car, so they are left out while the camera follows
  // another one.
  if (!area || &ViewedCar() != &PlayerCar()) return;
  const tCar_spec& car = PlayerCar();
  const bool cockpit = InCarWithCockpit();
  if (cockpit && gProgram_state.view_layout != 2) return;
  for (int u = 0; u < kDamage_unit_count; ++u) {
    const tDamage_unit& unit = car.damage_units[u];
    if (u == kDriver_unit || !unit.image) continue;
    // Turns a percentage into levels 0 to 4: 45 gives 2, and 100 would give 5 and is held to 4.
    const int level = std::clamp(unit.level * kDamage_levels / 100, 0, kDamage_levels - 1);
    // A rate of 0 would divide by zero: such a level does not flash.
    const int period = unit.flash_half_periods[level];
    // With a period of 250, time 600 falls in interval 2 (flash 0) and time 800 in interval 3
    // (flash 1).
    const int flash = period > 0 ? static_cast<int>((frame_time / static_cast<uint32_t>(period)) & 1) : 0;
    // The image stacks ten strips, two for each level. Level 2 with flash 1 is strip 5, which
    // starts at row 50 of an image 100 high.
    const int row_height = unit.image->height / (2 * kDamage_levels);
    // The area moves with the head-up offsets as a whole.
    CopyRectTransparent(area, unit.x, unit.y, unit.image, 0, (2 * level + flash) * row_height, unit.image->width,
                        row_height);
  }
}

void DrawSpeedometer(uint32_t) {
  if (!gBack_screen) return;
  const tCar_spec& car = ViewedCar();
  // A car loaded without a cockpit (an opponent the camera follows) has no
  // instruments: its places would put the rev counter in the screen's corner.
  const tInstrument& fitted = car.speedometer[0];
  if (!fitted.image && fitted.outer_radius == 0) return;
  const bool cockpit = InCarWithCockpit();
  if (cockpit && gProgram_state.view_layout != 2) return;
  const int set = cockpit ? 1 : 0;
  const int speed = ShownSpeed(car);
  // The rev counter in 12 steps of the maximum revs.
  const tInstrument& revs = car.rev_counter[set];
  // With a red line of 6600 a step is 600 revs, so 3000 revs pick image 5 and 6600 or more pick
  // 11. A red line below 11 gives 0, which the test keeps out of the division.
  const int eleventh = car.red_line / 11;
  const int step = eleventh > 0 ? std::clamp(ClampToInt32(car.revs) / eleventh, 0, 11) : 0;
  DrawImage(gHeadup_images.rev[step], revs.x, revs.y);
  if (car.gear_image) {
    const int row_height = car.gear_image->height / 8;
    // Gear -1 takes the top row and gear 0 the second.
    const int row = std::clamp(car.gear + 1, 0, 7);
    CopyRectTransparent(gBack_screen, car.gear_x, car.gear_y, car.gear_image, 0, row * row_height,
                        car.gear_image->width, row_height);
  }
  const tInstrument& dial = car.speedometer[set];
  // An outer radius of -1 marks a digital display: its image supplies the digits and no needle is
  // drawn.
  if (dial.outer_radius == -1) {
    DrawDigits(dial.image, gBack_screen, dial.x, dial.y, dial.digit_pitch, dial.digit_height, speed, 3, 0);
    return;
  }
  DrawImage(dial.image, dial.x, dial.y);
  const float top = car.speedo_max;
  // For a dial from 225 to -45 degrees with a top speed of 160, a speed of 80 gives 225 - 135 =
  // 90, straight up. At or above the top speed the needle stays at the end, and a top of 0 is not
  // divided by.
  const float degrees = top > 0.0f && speed < top
                            ? dial.angle_at_zero + speed * (dial.angle_at_max - dial.angle_at_zero) / top
                            : static_cast<float>(dial.angle_at_max);
  const float a = std::fmod(degrees * 3.14159265f / 180.0f, 2.0f * 3.14159265f);
  const float c = std::cos(a), s = std::sin(a);
  // The radii come from the car's file: kept to the screen's reach.
  auto along = [](float f, int32_t radius) {
    return static_cast<int>(std::clamp(f * static_cast<float>(radius), -4096.0f, 4096.0f));
  };
  // The sine is subtracted because screen rows count downward while the angle turns anticlockwise.
  DrawLineIndexed(gBack_screen, dial.centre_x + along(c, dial.inner_radius),
                  dial.centre_y - along(s, dial.inner_radius), dial.centre_x + along(c, dial.outer_radius),
                  dial.centre_y - along(s, dial.outer_radius), dial.needle_colour);
}

void DrawSteeringImages() {
  if (!gBack_screen || gProgram_state.view_layout != 2 || !InCarWithCockpit()) return;
  const tCar_spec& car = PlayerCar();
  const int count = std::clamp(car.steering_image_count, 0, 7);
  if (count == 0) return;
  // Maps an angle of 10 to 0 and -10 to count. With seven images, angle 0 gives 3.5 and so image
  // 3, while -10 gives 7 and is held to 6. The float is limited before its cast to int.
  const float position = static_cast<float>(count) * (1.0f - car.steering_display_angle * 0.1f) * 0.5f;
  const int i = std::clamp(static_cast<int>(std::clamp(position, -1.0f, 8.0f)), 0, count - 1);
  DrawImage(car.steering_images[i], car.steering_image_x[i] + OffsetX(), car.steering_image_y[i] + OffsetY());
  DrawImage(car.steering_images[i], car.steering_image_x2[i] + OffsetX(), car.steering_image_y2[i] + OffsetY());
}

void ProcessViewTransition() {
  tProgram_state& s = gProgram_state;
  if (!ViewTransitionInProgress()) return;
  gHeadup_offset_x = gHeadup_offset_y = 0;
  // Capped, so a late frame lands on the end of the slide and not beyond it.
  const int64_t t = std::min<int64_t>(OsClockMs() - s.view_change_time, kView_slide_in_end_ms);
  const double w = gGraf_data->view_slide_width;
  // Going to a higher layout, the old view leaves to the left and the new one enters from the
  // right; going to a lower one, both directions are mirrored.
  const bool old_below = s.view_layout_before < s.view_layout_target;
  double x;
  if (t < kView_slide_out_ms) {
    x = static_cast<double>(t) * w / 87.5;
    if (old_below) x = -x;
  } else {
    // The layout changes halfway, when the old view has slid aside. The test makes this happen on
    // the first frame of the second half and not again on later ones.
    if (s.view_layout != s.view_layout_target) {
      s.view_layout = s.view_layout_target;
      s.cockpit_index = s.view_layout == 1 ? 1 : s.view_layout == 3 ? 2 : 0;
      gRace_calls.apply_view_size();
    }
    x = static_cast<double>(175 - t) * w / 87.5;
    if (!old_below) x = -x;
  }
  gHeadup_offset_x = static_cast<int32_t>(std::clamp(x, -1.0e6, 1.0e6));
  if (t < kView_slide_in_end_ms || s.view_layout != s.view_layout_target) return;
  // The slide is over: the queued layout command runs, or none.
  const int next = s.view_command_queued;
  // Cleared before the command runs, because a command that starts another slide would otherwise
  // have its new target wiped.
  s.view_layout_target = 0;
  s.view_command_queued = 0;
  gHeadup_offset_x = 0;
  const std::array<void (*)(), 3> commands = {gRace_calls.toggle_view_layout_1, gRace_calls.return_to_view_layout_2,
                                              gRace_calls.toggle_view_layout_3};
  if (next >= 1 && next <= 3) commands[next - 1]();
}

// A target of 0 stands for no slide, so 0 cannot serve as a layout to slide to.
int ViewTransitionInProgress() { return gProgram_state.view_layout_target != 0; }

// Forgets the images without freeing them and also clears images_freed, so ClearAllHeadups will
// not load them afterwards. The caller has to load them itself, as LoadHUDImages does.
void ResetHeadups() {
  DetachHeadupTextures();
  for (tHeadup& h : gHeadups) {
    h = tHeadup{};
    h.key = -1;
  }
  gState = tHeadup_state{};
  gHeadup_images = {};
}
