// Grid images, interface cursors and race pop-up images.
#include "game/data/race_images.h"

#include "engine/pixelmap/qv_pixelmap.h"
#include "game/data/registries.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"

// Loads and frees three groups of race pictures: car grid images, interface cursors and pop-ups.
// Cursors and pop-ups sit in the global arrays here, where a null slot means not loaded; grid
// images hang from the car records. The cursor loader skips groups whose first frame is set, so
// freeing or resetting them is what makes it load again.
qv_pixelmap* gCursor_sets[2][kCursor_frames];
qv_pixelmap* gCursor_giblets[kCursor_giblet_frames];
qv_pixelmap* gRace_popup_images[kRace_popup_count];

namespace {

enum { kAlways, kNetwork_only, kSingle_only };
struct tPopup {
  const char* name;
  int mode;
};
// The position is the pop-up's index, shared with gRace_popup_images, so an entry put in the
// middle renumbers all after it. POLITE.PIX stands at both 17 and 28, and each slot gets its own
// load call.
constexpr tPopup kPopups[kRace_popup_count] = {
    {"LADY.PIX", kAlways},
    {"GENT.PIX", kAlways},
    {"CODGER.PIX", kAlways},
    {"SPROG.PIX", kAlways},
    {"GO.PIX", kAlways},
    {"NUMBER1.PIX", kAlways},
    {"NUMBER2.PIX", kAlways},
    {"NUMBER3.PIX", kAlways},
    {"NUMBER4.PIX", kAlways},
    {"NUMBER5.PIX", kAlways},
    {"SPLATTER.PIX", kAlways},
    {"PILEDRIV.PIX", kAlways},
    {"EXTRASTY.PIX", kAlways},
    {"ARTISTIC.PIX", kAlways},
    {"PLAYWITH.PIX", kAlways},
    {"PUNT.PIX", kAlways},
    {"DROP.PIX", kAlways},
    {"POLITE.PIX", kAlways},
    {"2XCOMBO.PIX", kAlways},
    {"3XCOMBO.PIX", kAlways},
    {"4XCOMBO.PIX", kAlways},
    {"5XCOMBO.PIX", kAlways},
    {"6XCOMBO.PIX", kAlways},
    {"7XCOMBO.PIX", kAlways},
    {"8XCOMBO.PIX", kAlways},
    {"9XCOMBO.PIX", kAlways},
    {"10XCOMBO.PIX", kAlways},
    {"BILLIARD.PIX", kAlways},
    {"POLITE.PIX", kAlways},
    {"HEADON.PIX", kAlways},
    {"DESTROY.PIX", kAlways},
    {"CHECKPNT.PIX", kAlways},
    {"TIMEUP.PIX", kSingle_only},
    {"RACEOVER.PIX", kAlways},
    {"UWASTED.PIX", kAlways},
    {"MAD.PIX", kNetwork_only},
    {"GAMEOVER.PIX", kNetwork_only},
    {"UBROKE.PIX", kNetwork_only},
    {"ULOST.PIX", kNetwork_only},
    {"UWON.PIX", kNetwork_only},
    {"DTIMEOUT.PIX", kSingle_only},
};

}  // namespace

void LoadGridImage(tRace_info* info, int row) {
  if (row < 0 || row >= kMax_race_opponents) return;
  tRace_opponent_row& r = info->opponents[row];
  // Leaves an image already there in place, so a repeated call does not load it twice.
  if (r.index < 0 || !r.car || r.car->grid_image) return;
  r.car->grid_image = LoadPixelmapByName(r.car->grid_image_names[0]);
  if (!r.car->grid_image) FatalError(57);
}

void LoadGridImages(tRace_info* info) {
  for (int row = 0; row < info->opponent_count && row < kMax_race_opponents; ++row) LoadGridImage(info, row);
  tCar_spec& car = gProgram_state.player_car;
  // Any character but 1 counts as 0, which keeps the name index below at 1 or 2; entry 0 is the
  // one opponents' cars use.
  int character = gProgram_state.player_character == 1 ? 1 : 0;
  car.grid_image = LoadPixelmapByName(car.grid_image_names[1 + character]);
}

void LoadInterfaceCursors() {
  const char* names[2][2] = {{"HANDX.PIX", "HANDPX.PIX"}, {"GHANDX.PIX", "GHANDPX.PIX"}};
  // The mode matters only when a set is loaded: a set already held stays as it is if the mode
  // changes.
  const char* const* set_names = names[gProgram_state.alternative_mode ? 1 : 0];
  for (int set = 0; set < 2; ++set) {
    // The first frame stands for the whole set, since a set with fewer than four frames is a fatal
    // error.
    if (gCursor_sets[set][0]) continue;
    if (LoadInterfacePixelmaps(set_names[set], gCursor_sets[set], kCursor_frames) != kCursor_frames) FatalError(22);
  }
  // Loaded once, as each cursor set: loading them at every call would leave
  // the earlier 18 frames allocated (the quit question calls twice before
  // its screen frees them).
  if (!gCursor_giblets[0] &&
      LoadInterfacePixelmaps("CURSGIBX.PIX", gCursor_giblets, kCursor_giblet_frames) != kCursor_giblet_frames)
    FatalError(23);
}

// Clears the pointers and frees nothing; the giblet frames are left alone, unlike in
// FreeInterfaceCursors.
void ResetInterfaceCursors() {
  for (auto& set : gCursor_sets)
    for (qv_pixelmap*& frame : set) frame = nullptr;
}

void ResetRaceImages() {
  ResetInterfaceCursors();
  for (qv_pixelmap*& frame : gCursor_giblets) frame = nullptr;
  for (qv_pixelmap*& image : gRace_popup_images) image = nullptr;
}

const char* RacePopupName(int i) { return i >= 0 && i < kRace_popup_count ? kPopups[i].name : ""; }

bool RacePopupWanted(int i, bool network_game) {
  if (i < 0 || i >= kRace_popup_count) return false;
  // For the two limited modes the comparison yields true when mode and game agree. TIMEUP.PIX in a
  // network game gives false == true, so it is not wanted; in a single-player game false == false,
  // so it is.
  return kPopups[i].mode == kAlways || (kPopups[i].mode == kNetwork_only) == network_game;
}

// Every slot is overwritten, so images still held must go through FreeRacePopupImages first. A
// null from the loader is stored without a fatal error.
void LoadRacePopupImages() {
  // The back screen is RGB 5-6-5, the images' own layout: nothing to convert.
  for (int i = 0; i < kRace_popup_count; ++i)
    gRace_popup_images[i] =
        RacePopupWanted(i, gNet_mode != eNet_mode_none) ? LoadPixelmapByName(kPopups[i].name) : nullptr;
}

namespace {

// Takes the slot by reference to null it, so freeing twice does nothing the second time.
void FreeImage(qv_pixelmap*& image) {
  if (image) QvPixelmapFree(image);
  image = nullptr;
}

}  // namespace

void FreeInterfaceCursors() {
  for (auto& set : gCursor_sets) {
    for (qv_pixelmap*& frame : set) FreeImage(frame);
    KeepServicesAlive();
  }
  for (qv_pixelmap*& frame : gCursor_giblets) FreeImage(frame);
}

void FreeRacePopupImages() {
  // Slots that the game's mode left null are passed over by FreeImage.
  for (qv_pixelmap*& image : gRace_popup_images) FreeImage(image);
}
