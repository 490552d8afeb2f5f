// The head-up display drawn over the race picture: up to 15 timed messages
// (texts, images and sliding announcements) placed by message key, the queue
// of the centred message line, credit and time awards with their running
// sums, the power-up gauges and head-up frame, the speedometer and rev
// counter, the damage indicators, the steering images of the in-car view and
// the slide of the display when the view layout changes.
//
// Positions come from the viewed car's placements (two sets: the in-car view
// with a cockpit, else the external view) and move with the head-up offsets.
// Fonts are passed as negative font slots: -n is slot n (-1 ORANGHED, -2
// BLUEHEAD, -4 MEDIUMHD).
#pragma once

#include <cstdint>

#include "game/hooks/up_calls.h"

struct qv_pixelmap;
struct tCar_spec;

constexpr int kMax_headups = 15;
constexpr int kHeadup_text_size = 253;  // 252 characters and the end
constexpr int kMax_queued_headups = 4;
constexpr int kRecent_time_awards = 10;

// Message keys used here.
constexpr int kHeadup_key_announcement = 6;  // sliding announcements
constexpr int kHeadup_key_time_award = 11;

enum eHeadup_type {
  kHeadup_free = 0,
  kHeadup_text = 2,
  kHeadup_image = 3,
  kHeadup_announcement = 4,
  kHeadup_message = 5
};

struct tHeadup {
  int type;  // eHeadup_type
  int x, y;
  int reference_x;
  int right_x;
  int flash_period;  // ms; 0 steady
  int key;           // -1 none
  int placement_words[5];
  int wide_text;       // the text switches fonts
  int follows_offset;  // drawn only in view layout 2, moved by the head-up offsets
  uint32_t flash_time;
  int flash_state;
  int alignment;      // 0 left, 1 right, 2 centred
  uint32_t end_time;  // game time; 0 until removed
  char text[kHeadup_text_size];
  qv_pixelmap* image;
  // A sliding announcement.
  int offset, target, leaving_offset, phase;
  uint32_t phase_start;
  int font;  // the font slot
};
extern tHeadup gHeadups[kMax_headups];
// Added to every head-up item's position (the screen shake, the view layout).
extern int32_t gHeadup_offset_x;
extern int32_t gHeadup_offset_y;
void SetHeadupOffset(int x, int y);
// Both offsets 0: also the reset of the replay's recorded head-up offset.
void ResetHeadupOffset();

// The images the head-up display draws from (NULL when missing): the rev
// counter (13), the gauge textures, icons and blocks, the frame pieces and
// the timers.
struct tHeadup_images {
  qv_pixelmap* rev[13];
  qv_pixelmap* power_bars[3];  // armour, power and offence gauge textures
  qv_pixelmap* icon_test;
  qv_pixelmap* curves[3];
  qv_pixelmap* grey_top;
  qv_pixelmap* timer_left;
  qv_pixelmap* timer_right;
  qv_pixelmap* icons[3];  // armour, power, offence
  qv_pixelmap* grey_block;
  qv_pixelmap* lit_block;
  qv_pixelmap* green_block;
};
extern tHeadup_images gHeadup_images;

// Frees every slot and loads the images by name (start-up).
void LoadHUDImages();
// Frees the images (the end of a game); the next race start loads them again.
void FreeHUDImages();

void FreeHeadup(int slot);
// Frees the first live slot of the key.
void ClearHeadupByKey(int key);
// Frees every slot and forgets the award sums, the recent time awards, the
// queue and the announcement (race start); loads the images again when the
// end of a game freed them.
void ClearAllHeadups();
// The slot holding the key (key >= 0), else the last free slot, else -1.
int FindHeadupSlot(int key);

// Shows text in the key's slot for duration_ms (0: until removed), flashing
// flashes_per_s times a second (0: steady). A key-4 text that may queue and
// comes within 1000 ms of the last one waits in the queue (a fifth drops the
// oldest) and -1 is answered. Returns the slot, -1 when all 15 are busy. The
// text is cut to 252 characters.
int NewTextHeadup(int key, int flashes_per_s, int duration_ms, int font, const char* text, int may_queue);
int NewQueueableTextHeadup(int key, int flashes_per_s, int duration_ms, int font, const char* text);
// One of the race's 41 head-up images in the key's slot; -1 when none is free
// or the image number is out of range.
int NewImageHeadup(int key, int flashes_per_s, int duration_ms, int image);
// Image n + 10 slides in as an announcement (key 6, 2000 ms), unless the full
// map is up or a higher announcement began less than 2000 ms ago.
void NewAnnouncementHeadup(int n);
// Change a live slot and place it again; a negative slot is ignored.
void ChangeHeadupText(int slot, const char* text);
void ChangeHeadupImage(int slot, int image);
void MoveHeadup(int slot, int reference_x, int y);
void ChangeHeadupFont(int slot, int font);
// Moves every live slot by the difference between the two placement sets.
void RebaseHeadupsForView();

// The per-frame drawing: in a network game the scoreboard, then the queue,
// the gauges, the head-up frame (through the 2D camera), then every live
// slot (frame_time is the frame's period in ms).
void ProcessHeadups(uint32_t frame_time);

// Awards (nothing once the race is over). Credits: a text of the amount
// summed with the previous award's while its text shows (2000 ms).
void AwardCreditsWithText(int amount, const char* prefix);
void AwardCredits(int amount);
void AwardCreditsRounded(int amount);  // to the nearest 100
// Takes the amount from the credits, never below 0: the shortfall (negative)
// or 0.
int SpendCredits(int amount);
// Adds race time with a text of the summed seconds; nothing in network games,
// while the race clock is stopped, or for 0.
void AwardTime(int seconds);
void AwardTimeRounded(int seconds);  // to the nearest multiple of 5
// The last 10 time awards, newest first.
const int* RecentTimeAwards();
// The race time left as FormatTimeText writes it.
void FormatRaceTimeText(char* buffer, int size, int slash);

// Darkens the viewed car's backdrop rectangles of the view, corners kept.
void DimHeadupBackdrops();
// Draws each damage unit of the player's car (while it is the one viewed) at
// its place in the armour area, the grey top panel the head-up frame shows;
// the frame copies the grey top in again once it is drawn.
void DrawDamageIndicators(uint32_t frame_time);
void DrawSpeedometer(uint32_t frame_time);
void DrawSteeringImages();
// Starts the head-up slide to view layout 1, 2 or 3 (shakes cleared); between
// layouts 1 and 3 it passes through 2, the second half queued.
void StartViewTransition(int layout);
// The slide of the head-up display while the view layout changes; once it
// ends, the queued layout command runs.
void ProcessViewTransition();
// Whether a change of the view layout is under way.
int ViewTransitionInProgress();

// Every slot, sum and image forgotten (tests).
void ResetHeadups();
