// The FLIC player's table of interface animations and their copies in
// memory, the flic groups, and the player's flags.
#include "game/drawing/flics.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "game/drawing/flic_player_local.h"
#include "game/drawing/palettes.h"
#include "services/data_files.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/memory_classes.h"
#include "services/pixelmap_helpers.h"

// Builds the animation rows at compile time from a list of names and keeps them as the shared
// table that loading, playing and text lookup index by row number. A group is only a list of such
// row numbers, and each way of freeing copies, by row, by group or in full, ends in
// FreeInterfaceFlic, which works on the row itself. The remaining functions write the player's
// shared flags, its one palette and its hook table. Those setters overwrite what was there and
// count nothing, so the last call decides.
tFlic_player_flags gFlic_flags;
const tFlic_hooks* gFlic_hooks = nullptr;

namespace {

// Rows are addressed by position, by the group lists below among others, so a name may be replaced
// but not inserted or removed in the middle; blank entries hold the numbering. The number beside a
// name in the list is the row of the first name in its run of six: ENDFLIC.FLI, marked 0, is row
// 5, and MAINCOME.FLI, marked 6, is row 11.
constexpr int kNamed_rows = 340;

// Rows 0-339 name an animation (some an empty one); 340-371 have none.
constexpr const char* kFlic_names[kNamed_rows] = {
    "MAINSTIL.FLI",
    "DEMSTRT2.FLI",
    "DEMSTRT1.FLI",
    "NEWFLIC.FLI",
    "GOTOFLIC.FLI",
    "ENDFLIC.FLI",  // 0
    "OVERFLIC.FLI",
    "DEMO8.FLI",
    "COMPLETE.FLI",
    "DEMOEND.FLI",
    "MAINSTIL.FLI",
    "MAINCOME.FLI",  // 6
    "MAINAWAY.FLI",
    "MAINCNFL.FLI",
    "MAINCNGL.FLI",
    "MAINCNIN.FLI",
    "MAINABFL.FLI",
    "MAINABGL.FLI",  // 12
    "MAINQTFL.FLI",
    "MAINQTGL.FLI",
    "MAINSVFL.FLI",
    "MAINSVGL.FLI",
    "MAINLDFL.FLI",
    "MAINLDGL.FLI",  // 18
    "MAINRCFL.FLI",
    "MAINRCGL.FLI",
    "MAINARFL.FLI",
    "MAINARGL.FLI",
    "MAINOPFL.FLI",
    "MAINOPGL.FLI",  // 24
    "MAI2STIL.FLI",
    "MAI2COME.FLI",
    "MAI2AWAY.FLI",
    "",
    "",
    "MAINRCGY.FLI",  // 30
    "MAINARGY.FLI",
    "",
    "",
    "",
    "SVVYSTIL.FLI",
    "SVVYAWAY.FLI",  // 36
    "BGBUTTFL.FLI",
    "BGBUTTGL.FLI",
    "SVVYOKIN.FLI",
    "CANBUTIN.FLI",
    "",
    "",  // 42
    "",
    "",
    "SAVECOME.FLI",
    "SAVEAWAY.FLI",
    "SMLBUTFL.FLI",
    "SMLBUTGL.FLI",  // 48
    "",
    "",
    "SMLBUTFL.FLI",
    "SMLBUTGL.FLI",
    "",
    "SAVECAIN.FLI",  // 54
    "NRACCOME.FLI",
    "NRACAWAY.FLI",
    "NCARCOME.FLI",
    "NSUMSTIL.FLI",
    "NSUMAWAY.FLI",
    "NOPTCOME.FLI",  // 60
    "NOPTAWAY.FLI",
    "NOPTDEIN.FLI",
    "NOPT00GL.FLI",
    "NOPT00FL.FLI",
    "LOADSTIL.FLI",
    "LOADCOME.FLI",  // 66
    "LOADAWAY.FLI",
    "LOADHIFL.FLI",
    "LOADHIGL.FLI",
    "NOPT01GL.FLI",
    "NOPT01FL.FLI",
    "NOPT02GL.FLI",  // 72
    "NOPT02FL.FLI",
    "NOPT03GL.FLI",
    "NEWGCOME.FLI",
    "NEWGAWAY.FLI",
    "NEWGHLFL.FLI",
    "NEWGHLGL.FLI",  // 78
    "NEWGDNAV.FLI",
    "NEWGDNGY.FLI",
    "NEWGDNFL.FLI",
    "NEWGDNGL.FLI",
    "NEWGDNIN.FLI",
    "NEWGCAIN.FLI",  // 84
    "NEWNSTIN.FLI",
    "NEWNSTFL.FLI",
    "NEWNSTGL.FLI",
    "CHCKBXFL.FLI",
    "CHCKBXGL.FLI",
    "CHCKBXON.FLI",  // 90
    "CHCKBXOF.FLI",
    "RADBUTFL.FLI",
    "RADBUTGL.FLI",
    "RADBUTON.FLI",
    "NEWNCOME.FLI",
    "NEWNAWAY.FLI",  // 96
    "NETTCOME.FLI",
    "NETTAWAY.FLI",
    "NETOCOME.FLI",
    "NETOAWAY.FLI",
    "NETNCOME.FLI",
    "NETNAWAY.FLI",  // 102
    "RADBUTOF.FLI",
    "NOPT03FL.FLI",
    "SKILCOME.FLI",
    "SKILAWAY.FLI",
    "NOPT04GL.FLI",
    "NOPT04FL.FLI",  // 108
    "NOPT05GL.FLI",
    "SKILL1FL.FLI",
    "SKILL1GL.FLI",
    "SKILLIN.FLI",
    "SKILL2FL.FLI",
    "SKILL2GL.FLI",  // 114
    "SKILL3FL.FLI",
    "SKILL3GL.FLI",
    "NCHOCOME.FLI",
    "NCHOAWAY.FLI",
    "NCHOOPIN.FLI",
    "ERRRSTIL.FLI",  // 120
    "NOPT05FL.FLI",
    "NOPT06GL.FLI",
    "NOPT06FL.FLI",
    "NOPT07GL.FLI",
    "QUT1STIL.FLI",
    "QUT2STIL.FLI",  // 126
    "QUT3STIL.FLI",
    "NOPT07FL.FLI",
    "NOPT08GL.FLI",
    "QUITOKIN.FLI",
    "NOPT08FL.FLI",
    "NOPT09GL.FLI",  // 132
    "NOPT09FL.FLI",
    "NOPT10GL.FLI",
    "OPTNCOME.FLI",
    "OPTNAWAY.FLI",
    "NOPT10FL.FLI",
    "NOPT11GL.FLI",  // 138
    "OPTNSNIN.FLI",
    "OPTNCNIN.FLI",
    "OPTNGRIN.FLI",
    "OPTNMSIN.FLI",
    "NOPT11FL.FLI",
    "",  // 144
    "SNDOCOME.FLI",
    "SNDOAWAY.FLI",
    "",
    "",
    "DNEBUTIN.FLI",
    "SNDOOLFL.FLI",  // 150
    "SNDOOLGL.FLI",
    "",
    "",
    "",
    "GRPHCOME.FLI",
    "GRPHAWAY.FLI",  // 156
    "NCHO00GL.FLI",
    "NCHO01GL.FLI",
    "NCHO02GL.FLI",
    "NCHO03GL.FLI",
    "NCHO04GL.FLI",
    "NCHO05GL.FLI",  // 162
    "NCHO06GL.FLI",
    "",
    "CNTLCOME.FLI",
    "CNTLAWAY.FLI",
    "CNTLDNIN.FLI",
    "CNTLCAIN.FLI",  // 168
    "CNTLDFIN.FLI",
    "CNTLMRIN.FLI",
    "CNTLDNFL.FLI",
    "CNTLDNGL.FLI",
    "",
    "CNTLSTIL.FLI",  // 174
    "OTHRCOME.FLI",
    "OTHRAWAY.FLI",
    "NCHO00FL.FLI",
    "NCHO01FL.FLI",
    "NCHO02FL.FLI",
    "NCHO03FL.FLI",  // 180
    "NCHO04FL.FLI",
    "NCHO05FL.FLI",
    "NCHO06FL.FLI",
    "",
    "STRTSTIL.FLI",
    "STRTCOME.FLI",  // 186
    "STRTAWAY.FLI",
    "CNTL00FL.FLI",
    "CNTL00GL.FLI",
    "STRTCRIN.FLI",
    "",
    "",  // 192
    "",
    "",
    "STRTPSIN.FLI",
    "STRTSRIN.FLI",
    "STRTCCIN.FLI",
    "NTSHSTIL.FLI",  // 198
    "NTSCSTIL.FLI",
    "NTSHSTIN.FLI",
    "NTSHENIN.FLI",
    "NTSCLVIN.FLI",
    "NTSHSTEN.FLI",
    "NTSXSTIL.FLI",  // 204
    "VWSC2IN.FLI",
    "",
    "VWIN2OPP.FLI",
    "VWOPP2SC.FLI",
    "",
    "",  // 210
    "",
    "",
    "",
    "",
    "2BUTONFL.FLI",
    "2BUTONGL.FLI",  // 216
    "VWOPUPIN.FLI",
    "VWOPDWFL.FLI",
    "VWOPDWGL.FLI",
    "VWOPDWIN.FLI",
    "",
    "",  // 222
    "",
    "",
    "CHRCCOME.FLI",
    "CHRCAWAY.FLI",
    "",
    "",  // 228
    "",
    "",
    "CHCRCOME.FLI",
    "CHCRAWAY.FLI",
    "GRPH00GL.FLI",
    "GRPH01GL.FLI",  // 234
    "GRPH02GL.FLI",
    "GRPH03GL.FLI",
    "GRPH04GL.FLI",
    "GRPH05GL.FLI",
    "GRPH06GL.FLI",
    "GRPH07GL.FLI",  // 240
    "GRPH08GL.FLI",
    "GRPH09GL.FLI",
    "GRPH10GL.FLI",
    "GRPH11GL.FLI",
    "PARTCOME.FLI",
    "PARTAWAY.FLI",  // 246
    "",
    "PARTARGL.FLI",
    "PARTARIN.FLI",
    "PARTPFIN.FLI",
    "PARTOFIN.FLI",
    "",  // 252
    "",
    "",
    "PARTEXIN.FLI",
    "PARTSPIN.FLI",
    "PARTARGL.FLI",
    "PARTPFGL.FLI",  // 258
    "PARTOFGL.FLI",
    "GRPH00FL.FLI",
    "GRPH01FL.FLI",
    "GRPH02FL.FLI",
    "GRPH03FL.FLI",
    "GRPH04FL.FLI",  // 264
    "GRPH05FL.FLI",
    "GRPH06FL.FLI",
    "GRPH07FL.FLI",
    "GRPH08FL.FLI",
    "GRPH09FL.FLI",
    "GRPH10FL.FLI",  // 270
    "GRPH11FL.FLI",
    "",
    "",
    "",
    "PSRMCOME.FLI",
    "PSRMAWAY.FLI",  // 276
    "",
    "",
    "PSRMDIIN.FLI",
    "RADBUTFL.FLI",
    "RADBUTGL.FLI",
    "RADBUTOF.FLI",  // 282
    "RADBUTON.FLI",
    "",
    "GRIDSTIL.FLI",
    "GRIDAWAY.FLI",
    "GRIDLFFL.FLI",
    "GRIDLFGL.FLI",  // 288
    "GRIDLFIN.FLI",
    "GRIDRTFL.FLI",
    "GRIDRTGL.FLI",
    "GRIDRTIN.FLI",
    "",
    "",  // 294
    "",
    "DARECOME.FLI",
    "",
    "",
    "DAREACIN.FLI",
    "DARECHIN.FLI",  // 300
    "",
    "",
    "",
    "",
    "SUM1STIL.FLI",
    "SUM1AWAY.FLI",  // 306
    "",
    "",
    "",
    "",
    "",
    "",  // 312
    "",
    "",
    "SUM2STIL.FLI",
    "BGBUT8GL.FLI",
    "BGBUT8FL.FLI",
    "DNBUT8IN.FLI",  // 318
    "BKBUT8IN.FLI",
    "BKBUTOFF.FLI",
    "BKBUTON.FLI",
    "",
    "",
    "",  // 324
    "MAI2QTFL.FLI",
    "MAI2QTGL.FLI",
    "MAI2LDFL.FLI",
    "MAI2LDGL.FLI",
    "MAI2N1FL.FLI",
    "MAI2N1GL.FLI",  // 330
    "MAI2NNFL.FLI",
    "MAI2NNGL.FLI",
    "MAI2OPFL.FLI",
    "MAI2OPGL.FLI",  // 336
};

// The numbers are rows of the table: 10 is MAINSTIL.FLI, 42 and 43 are BGBUTTFL.FLI and
// BGBUTTGL.FLI. Groups overlap, since screens share buttons: 42 and 43 stand in every group but
// the load one. Freeing a group therefore also takes the shared copies away from the others.
constexpr int kGroup_main[] = {10, 11, 12, 13, 14, 15, 16, 17,  18,  19,  20, 21, 22,  23, 24,
                               25, 35, 26, 27, 36, 28, 29, 130, 131, 132, 42, 43, 135, 45};
constexpr int kGroup_options[] = {140, 141, 42, 43, 144, 145, 146, 147, 45,  150, 151, 42,  43, 154, 155, 156,
                                  160, 161, 42, 43, 154, 170, 171, 176, 177, 172, 180, 181, 42, 43,  154};
constexpr int kGroup_load[] = {70, 71, 72, 73, 74, 56, 57, 59};
// Rows 73, 74, 56, 57 and 59 are in the load group too, so freeing either group drops them for
// both.
constexpr int kGroup_save[] = {40, 41, 42, 43, 44, 45, 50, 51, 73, 74, 56, 57, 59};
constexpr int kGroup_new_game[] = {80,  81, 82, 83, 84,  85,  42,  43,  88,  45,  110,
                                   111, 42, 43, 45, 115, 116, 117, 118, 119, 120, 121};
constexpr int kGroup_network[] = {100, 101, 42, 43, 45};
// Rows are listed per screen, without removing repeats: 220 and 221 come up six times here, and
// freeing the group visits them as often.
constexpr int kGroup_start_race[] = {190, 191, 192, 42,  43,  195, 200, 201, 210, 212, 213, 220, 221,
                                     222, 220, 221, 225, 230, 231, 42,  43,  154, 45,  220, 221, 222,
                                     220, 221, 225, 250, 251, 42,  43,  254, 255, 256, 154, 42,  43,
                                     260, 220, 221, 222, 220, 221, 225, 280, 281, 42,  43,  284};
// Each of these rows is also in the main group, so freeing the main group covers this one.
constexpr int kGroup_quit[] = {130, 131, 132, 42, 43, 135, 45};
constexpr int kGroup_grid[] = {290, 291, 292, 293, 294, 295, 296, 297, 42, 43, 154, 301, 42, 43, 304, 305};

// Takes the count from the array's type, so a list can grow or shrink without a number to keep in
// step; kGroup_network gives 5. The result points at the array instead of copying it, which holds
// because the lists have static storage.
template <size_t N>
constexpr tFlic_group Group(const int (&indices)[N]) {
  return {static_cast<int>(N), indices};
}

// The rows: 0-9 carry the first word, the rows leaving a screen ("...AWAY")
// the second. Positions are not fixed per row: an animation queued at its
// row's place is centred.
constexpr std::array<tFlic_descriptor, kFlic_descriptor_count> Descriptors() {
  // The empty braces zero what the loop doesn't set: words[2] and words[3], and the copy's pointer
  // and size. A row thus starts out owning no memory.
  std::array<tFlic_descriptor, kFlic_descriptor_count> rows{};
  for (int i = 0; i < kFlic_descriptor_count; ++i) {
    tFlic_descriptor& row = rows[static_cast<size_t>(i)];
    // The bound keeps rows 340 to 371 from reading past the name list; they get NULL.
    row.file_name = i < kNamed_rows ? kFlic_names[i] : nullptr;
    row.x = row.y = -1;
    row.words[0] = i < 10;
    // The NULL test must come first, as a string_view cannot be made from a null pointer. Row 12,
    // MAINAWAY.FLI, gets 1 here, while row 11, MAINCOME.FLI, gets 0.
    row.words[1] = row.file_name && std::string_view(row.file_name).ends_with("AWAY.FLI");
  }
  return rows;
}

int gLast_flic_marker = 0;
int gSaved_last_flic_marker = 0;

}  // namespace

// The position here is the number FreeFlicGroup takes: 0 is main, 7 quit, 8 grid. Reordering the
// entries changes which rows a caller frees.
const tFlic_group kFlic_groups[kFlic_group_count] = {
    Group(kGroup_main),    Group(kGroup_options),    Group(kGroup_load), Group(kGroup_save), Group(kGroup_new_game),
    Group(kGroup_network), Group(kGroup_start_race), Group(kGroup_quit), Group(kGroup_grid),
};

// Not const, because the rows also carry the pointers to their loaded copies. A file named in two
// rows, such as MAINSTIL.FLI in 0 and 10, has a separate copy pointer in each. RowOfName stops at
// the first match, so it answers 0 for that name.
std::array<tFlic_descriptor, kFlic_descriptor_count> gFlic_descriptors = Descriptors();

int PreloadInterfaceFlic(int) { return 0; }

// An index outside 0 to 371 is ignored. A row without a copy is passed on as it is, so this relies
// on FreeFlicInMemory accepting a null pointer; FreeAllPreloadedFlics and the repeated rows of a
// group depend on that.
void FreeInterfaceFlic(int index) {
  if (index < 0 || index >= kFlic_descriptor_count) return;
  // Both fields go by address, so the call acts on the row's own pointer and size, not on
  // temporaries.
  FreeFlicInMemory(&gFlic_descriptors[index].preloaded, &gFlic_descriptors[index].preloaded_size);
}

// The single-row form for callers that also want the services kept going; the group and full frees
// call FreeInterfaceFlic directly and skip that step.
void FreePreloadedFlic(int index) {
  KeepServicesAlive();
  FreeInterfaceFlic(index);
}

void FreeAllPreloadedFlics() {
  for (int i = 0; i < kFlic_descriptor_count; ++i) FreeInterfaceFlic(i);
}

// Only for a moment when no row owns a copy: a pointer cleared here is lost to the free functions,
// and its memory would stay allocated. Names, words and positions are left alone.
void ClearPreloadedFlics() {
  for (tFlic_descriptor& row : gFlic_descriptors) {
    row.preloaded = nullptr;
    row.preloaded_size = 0;
  }
}

// A group number outside 0 to 8 does nothing. Before freeing a group while another screen is still
// in use, check the rows they share: group 7 also frees 42, 43 and 45, which most other groups
// list.
void FreeFlicGroup(int group) {
  if (group < 0 || group >= kFlic_group_count) return;
  for (int i = 0; i < kFlic_groups[group].count; ++i) FreeInterfaceFlic(kFlic_groups[group].indices[i]);
}

// These switches don't nest: one AllowFlicPalette undoes any number of earlier suppressions. Code
// that must leave the decoding flags as it found them uses tQuiet_transparent_decoding, which
// saves and restores both.
void SuppressFlicPalette() { gFlic_flags.palette_suppressed = 1; }
void AllowFlicPalette() { gFlic_flags.palette_suppressed = 0; }
void SetFlicTransparent() { gFlic_flags.transparent = 1; }
void ClearFlicTransparent() { gFlic_flags.transparent = 0; }
void StopFlicPaletteRestore() { gFlic_flags.keep_faded = 1; }
// The fade is requested on every call, whether or not StopFlicPaletteRestore came before, so this
// is more than the opposite of setting the flag.
void ResumeFlicPaletteRestore() {
  gFlic_flags.keep_faded = 0;
  FadePaletteUp();
}
void SuspendPanelFlics() { gFlic_flags.panels_suspended = 1; }
void ResumePanelFlics() { gFlic_flags.panels_suspended = 0; }

// There is room for one cue: a second call replaces the first, sound and time together. A sound of
// 0 cancels the cue, whatever the time.
void SetFlicSoundCue(int sound_id, uint32_t time) {
  gFlic_flags.cue_sound = sound_id;
  gFlic_flags.cue_time = time;
}

// Can be called again at no cost: an existing palette is kept, along with the colours in it.
// Running out of memory is a fatal error, so callers need no check of their own.
void InitFlicPalette() {
  if (!gFlic_flags.palette) gFlic_flags.palette = AllocatePixelmap(QV_PMT_RGBX_888, 1, kPalette_entries, nullptr, 0);
  if (!gFlic_flags.palette) FatalError(kFatal_out_of_memory, "FLIC palette");
}

// Creates the palette on first use, so the order relative to InitFlicPalette doesn't matter. The
// player keeps ownership: if a caller freed the result, the stored pointer would still be set and
// no new palette would be made.
qv_pixelmap* GetFlicPalette() {
  InitFlicPalette();
  return gFlic_flags.palette;
}

// Saves one level only. From a marker of 0, one call leaves 0 saved and -1 current; a second call
// before RestoreLastFlicMarker saves the -1, and the 0 is gone.
void ClearLastFlicMarker() {
  gSaved_last_flic_marker = gLast_flic_marker;
  gLast_flic_marker = -1;
}

void RestoreLastFlicMarker() { gLast_flic_marker = gSaved_last_flic_marker; }

// Stores the pointer, not a copy, so the table must outlive its installation. Passing the returned
// pointer to a later call puts the previous hooks back.
const tFlic_hooks* SetFlicHooks(const tFlic_hooks* hooks) {
  const tFlic_hooks* old = gFlic_hooks;
  gFlic_hooks = hooks;
  return old;
}
