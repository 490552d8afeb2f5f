// Playing FLIC animations: blocking playback of the interface rows, the
// background queue advanced a frame at a time, and the two looping panels.
#include <algorithm>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "game/drawing/drawing_2d.h"
#include "game/drawing/flic_player_local.h"
#include "game/drawing/flics.h"
#include "game/drawing/palettes.h"
#include "os/os.h"
#include "platform/screen.h"
#include "services/key_state.h"
#include "services/memory_classes.h"
#include "services/pixelmap_helpers.h"
#include "sound/game_sound.h"

namespace {

// Queued animations ignore the speed in their file: OpenFlic turns this into a period of 1000 / 20
// = 50 ms.
constexpr int kQueue_fps = 20;

// Linked through next, in the order queued. A pass decodes from the head, so where two animations
// overlap the later one is drawn on top.
tFlic_playback* gQueue = nullptr;

// The playback decodes at 0, 0 of the panel's own pixelmap; x and y place that pixelmap on the
// back screen. The bytes at data are borrowed and must outlive the animation, since each loop
// opens them again.
struct tPanel {
  int x, y;
  qv_pixelmap* pixelmap;
  tFlic_playback playback;
  const void* data;
  uint32_t size;
  uint32_t last_frame_time;
};
tPanel gPanels[kFlic_panel_count];

// Gives an empty string, not NULL, for a bad index or a row without a file name.
const char* RowName(int index) {
  return index >= 0 && index < kFlic_descriptor_count && gFlic_descriptors[static_cast<size_t>(index)].file_name
             ? gFlic_descriptors[static_cast<size_t>(index)].file_name
             : "";
}

// Runs a slot of the wiring's table when the table and the slot are there.
void RunHook(void (*tFlic_hooks::*slot)()) {
  if (gFlic_hooks && gFlic_hooks->*slot) (gFlic_hooks->*slot)();
}

void IdleService() { RunHook(&tFlic_hooks::idle_service); }

// Starts the sound of the cue once the clock has reached its time.
void ServiceSoundCue(uint32_t now) {
  // The signed difference keeps the test right when the clock wraps: a cue at 0xFFFFFFFB seen at 5
  // gives 10, so it is due. A cue_sound of 0 means no cue, and clearing it below makes a cue sound
  // once.
  if (gFlic_flags.cue_sound == 0 || static_cast<int32_t>(now - gFlic_flags.cue_time) < 0) return;
  PlayGameSound(GetSoundOutlet(kSound_outlet_interface), gFlic_flags.cue_sound);
  gFlic_flags.cue_sound = 0;
}

// Frees the playback record only; the preloaded bytes it read from stay with the descriptor row.
void FreeQueued(tFlic_playback* pb) {
  CloseFlic(pb);
  QvMemFree(pb);
}

// One pass over the queue: each animation whose period has passed decodes a
// frame; finished ones leave it.
void DecodeDueQueuedFrames() {
  const tQuiet_transparent_decoding quiet;
  for (tFlic_playback** link = &gQueue; *link;) {
    tFlic_playback* pb = *link;
    const uint32_t now = OsClockMs();
    // At most one frame a pass: a late animation doesn't catch up, its next period simply starts
    // from now.
    if (now - pb->last_frame_time >= pb->frame_period) {
      pb->last_frame_time = now;
      if (DecodeFlicFrame(pb)) {
        *link = pb->next;
        FreeQueued(pb);
        // link stays where it is, as it already leads to the animation after the removed one.
        continue;
      }
    }
    link = &pb->next;
  }
}

tPanel* Panel(int slot) { return slot >= 0 && slot < kFlic_panel_count ? &gPanels[slot] : nullptr; }

// Panels always play from their copy in memory, streaming or not.
void OpenPanelAnimation(tPanel* panel, int slot) {
  if (!panel->data) return;
  // While streaming, OpenFlic would ignore the data and look for a file by the empty name given
  // here, so streaming goes off for the call and back on only if it was on.
  const int streaming = IsFlicStreaming();
  DisableFlicStreaming();
  OpenFlic("", slot, &panel->playback, panel->data, panel->size, panel->pixelmap, 0, 0, 0);
  if (streaming) EnableFlicStreaming();
}

}  // namespace

// Returns -1 when the animation can't be opened, and 0 both when it ends and when a key stops it.
// Without data the file named by the descriptor row is streamed.
int PlayFlic(int descriptor_index, uint32_t size, const void* data, qv_pixelmap* destination, int x, int y,
             tFlic_frame_routine routine, int interruptible, int fps) {
  tFlic_playback pb;
  if (OpenFlic(RowName(descriptor_index), descriptor_index, &pb, data, size, destination, x, y, fps) != 0) return -1;
  bool first = true;
  uint32_t last = 0;
  for (int finished = 0; !finished;) {
    if (interruptible && AnyKeyPressed()) break;
    const uint32_t now = OsClockMs();
    ServiceSoundCue(now);
    // Waiting in 1 ms steps keeps keys and the sound cue polled between frames. The first frame
    // doesn't wait.
    if (!first && now - last < pb.frame_period) {
      OsSleepMs(1);
      continue;
    }
    first = false;
    finished = DecodeFlicFrame(&pb);
    // Runs after the last frame too, since finished is tested only at the top of the loop.
    if (routine) routine();
    if (!gFlic_flags.keep_faded) EnsurePaletteUp();
    IdleService();
    // Taken before the decoding, so its time counts towards the period: with 50 ms a frame and 15
    // ms of decoding, about 35 ms are waited.
    last = now;
  }
  IdleService();
  CloseFlic(&pb);
  return 0;
}

void PresentFlicFrame() { PDPresentBackScreen(0); }

void RunInterfaceFlic(int descriptor_index, int x, int y) {
  // Must come before the row's preloaded fields are read. They are freed only after PlayFlic
  // returns, as the playback reads straight from them.
  PreloadInterfaceFlic(descriptor_index);
  const tFlic_descriptor* row = descriptor_index >= 0 && descriptor_index < kFlic_descriptor_count
                                    ? &gFlic_descriptors[static_cast<size_t>(descriptor_index)]
                                    : nullptr;
  PlayFlic(descriptor_index, row ? row->preloaded_size : 0, row ? row->preloaded : nullptr, gBack_screen, x, y,
           PresentFlicFrame, 0, 0);
  FreeInterfaceFlic(descriptor_index);
}

int QueueFlic(int descriptor_index, int x, int y, int must_finish) {
  const tFlic_descriptor* row = descriptor_index >= 0 && descriptor_index < kFlic_descriptor_count
                                    ? &gFlic_descriptors[static_cast<size_t>(descriptor_index)]
                                    : nullptr;
  // The row's place stands in for a negative x or y before the queue is
  // searched, so that an animation queued at its row's place replaces the one
  // already playing there rather than stacking on it.
  if (x < 0 && row) x = row->x;
  if (y < 0 && row) y = row->y;
  for (tFlic_playback** link = &gQueue; *link; link = &(*link)->next) {
    tFlic_playback* pb = *link;
    if (pb->x != x || pb->y != y) continue;
    *link = pb->next;
    FreeQueued(pb);
    break;
  }
  PreloadInterfaceFlic(descriptor_index);
  auto* pb = static_cast<tFlic_playback*>(QvMemAllocate(sizeof(tFlic_playback), kMem_misc));
  if (!pb) return -1;
  // Resets the whole record, so next is NULL before the record is appended. On failure it has
  // closed what it opened, leaving only the record to free.
  const int result = OpenFlic(RowName(descriptor_index), descriptor_index, pb, row ? row->preloaded : nullptr,
                              row ? row->preloaded_size : 0, gBack_screen, x, y, kQueue_fps);
  if (result != 0) {
    QvMemFree(pb);
    return result;
  }
  pb->last_frame_time = 0;
  pb->must_finish = must_finish;
  tFlic_playback** end = &gQueue;
  while (*end) end = &(*end)->next;
  *end = pb;
  return result;
}

void ServiceFlicQueue() { DecodeDueQueuedFrames(); }

// Plays the whole queue on until no must_finish animation is left, then drops the others wherever
// they are.
void FlushFlicQueue() {
  while (gQueue) {
    if (NoMustFinishFlicQueued()) {
      while (gQueue) {
        tFlic_playback* pb = gQueue;
        gQueue = pb->next;
        FreeQueued(pb);
      }
      return;
    }
    // The cursor is taken off before frames are decoded into the back screen and drawn again over
    // them before presenting.
    RunHook(&tFlic_hooks::restore_cursor);
    DecodeDueQueuedFrames();
    RunHook(&tFlic_hooks::draw_cursor);
    PDPresentBackScreen(0);
  }
}

void ClearFlicQueue() { gQueue = nullptr; }

int NoMustFinishFlicQueued() {
  for (const tFlic_playback* pb = gQueue; pb; pb = pb->next)
    if (pb->must_finish) return 0;
  return 1;
}

int FlicQueueLength() {
  int n = 0;
  for (const tFlic_playback* pb = gQueue; pb; pb = pb->next) ++n;
  return n;
}

void InitPanelFlic(int slot, int x, int y, int width, int height) {
  tPanel* panel = Panel(slot);
  if (!panel || width <= 0 || height <= 0) return;
  // Releases the pixelmap of an earlier use of the slot, which the allocation below would
  // otherwise lose.
  DisposePanelFlic(slot);
  panel->x = x;
  panel->y = y;
  panel->playback = {};
  panel->pixelmap = AllocatePixelmap(QV_PMT_INDEX_8, width, height, nullptr, 0);
}

void StartPanelFlic(int slot, const void* data, uint32_t size) {
  tPanel* panel = Panel(slot);
  if (!panel || !panel->pixelmap) return;
  CloseFlic(&panel->playback);
  panel->data = data;
  panel->size = size;
  // Delta frames leave unchanged pixels alone, so remains of the previous animation would show
  // through.
  QvPixelmapFill(panel->pixelmap, 0);
  OpenPanelAnimation(panel, slot);
  // A time of 0 makes the call below decode one frame at once, so the pixelmap has a picture
  // before anything draws it, unless panels are suspended.
  panel->last_frame_time = 0;
  ServicePanelFlics(0);
}

void ServicePanelFlics(int draw) {
  if (gFlic_flags.panels_suspended) return;
  const tQuiet_transparent_decoding quiet;
  for (int slot = 0; slot < kFlic_panel_count; ++slot) {
    tPanel& panel = gPanels[slot];
    if (!panel.pixelmap || !panel.playback.open) continue;
    const uint32_t now = OsClockMs();
    // Panels catch up, unlike the queue: at 70 ms a frame, 150 ms give 2 frames and the odd 10 ms
    // are dropped. Below one period the result is 0 and last_frame_time stays, so the wait adds
    // up.
    const uint32_t frames =
        panel.last_frame_time == 0 ? 1 : (now - panel.last_frame_time) / panel.playback.frame_period;
    for (uint32_t i = 0; i < frames; ++i) {
      const int last = DecodeFlicFrame(&panel.playback);
      panel.last_frame_time = now;
      // Reopening from the same bytes makes the panel loop; frames still due continue from the new
      // start.
      if (last) {
        CloseFlic(&panel.playback);
        OpenPanelAnimation(&panel, slot);
      }
    }
    // The whole panel, its colour 0 as palette entry 0.
    if (draw)
      CopyRectOpaque(gBack_screen, panel.x, panel.y, panel.pixelmap, 0, 0, panel.pixelmap->width,
                     panel.pixelmap->height);
  }
}

void DisposePanelFlic(int slot) {
  tPanel* panel = Panel(slot);
  if (!panel) return;
  // Closed before the pixelmap is freed, because the playback's destination points to it.
  CloseFlic(&panel->playback);
  if (panel->pixelmap) QvPixelmapFree(panel->pixelmap);
  panel->pixelmap = nullptr;
}

qv_pixelmap* GetPanelPixelmap(int slot) { return Panel(slot) ? Panel(slot)->pixelmap : nullptr; }

// Counts from the latest opening, so it starts over with each loop.
int GetPanelFlicFrame(int slot) { return Panel(slot) ? Panel(slot)->playback.current_frame : 0; }

void ResetFlicPlayer() {
  gQueue = nullptr;
  for (tPanel& panel : gPanels) panel = {};
  gFlic_flags = {};
  DisableFlicStreaming();
  ClearPreloadedFlics();
  FreeFlicTranslations();
}
