// The replay viewer: entering and leaving the replay, its keys and buttons,
// the step at the chosen speed with its pacing, and the overlay over the
// rendered picture.
#include "frontend/replay/replay_viewer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "ai/peds/ped_behaviour.h"
#include "ai/peds/ped_effects.h"
#include "cars/car_animation.h"
#include "cars/car_set_up.h"
#include "cars/oil_spills.h"
#include "cars/powerups.h"
#include "effects/funk_groove.h"
#include "effects/particles/splashes.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "frontend/cursor.h"
#include "frontend/headup.h"
#include "frontend/movie/movie_recorder.h"
#include "frontend/replay/replay_keep.h"
#include "game/data/race_images.h"
#include "game/data/registries.h"
#include "game/data/view_options.h"
#include "game/drawing/drawing_2d.h"
#include "game/drawing/fonts.h"
#include "game/drawing/graf_data.h"
#include "game/drawing/palettes.h"
#include "game/hooks/up_calls.h"
#include "game/network/net_scoring.h"
#include "game/records/frame_timing.h"
#include "game/records/net_mode.h"
#include "game/records/race_progress.h"
#include "game/replay/replay_buffer.h"
#include "game/roster/race_cars.h"
#include "os/os.h"
#include "platform/screen.h"
#include "services/game_clock.h"
#include "services/key_state.h"
#include "services/pixelmap_helpers.h"
#include "sound/game_sound.h"

namespace {

constexpr int kReplay_command = 58;
constexpr int kNo_key = -1;
constexpr int kEntered_key = 52;  // so that a key already down does not act
constexpr int kNo_replay_text = 37;
constexpr int kRecording_text = 260;
constexpr int kRecording_text_right = 100;
constexpr int kCamera_name_texts = 262;
constexpr uint32_t kCamera_name_ms = 2000;
constexpr uint32_t kTitle_blink_ms = 400;
constexpr uint32_t kWinding_redraw_ms = 50;
constexpr int kWinding_redraw_steps = 10000;  // winding to an end steps further than this
constexpr int kNet_pause = 5, kNet_unpause = 6;

constexpr std::array<const char*, kReplay_image_count> kImage_names = {
    "REPLAY.PIX", "RBUTTONS.PIX", "REWSTART.PIX", "REW.PIX",    "REVPLAY.PIX",
    "PAUSE.PIX",  "PLAY.PIX",     "FFWD.PIX",     "FWDEND.PIX", "CAMERA.PIX",
};

// The buttons left to right: left, top inclusive, right, bottom exclusive.
struct tButton_rect {
  int left, top, right, bottom;
};
constexpr tButton_rect kButtons_640[kReplay_button_count] = {
    {143, 437, 197, 475}, {199, 437, 250, 475}, {252, 437, 301, 475}, {303, 437, 345, 475},
    {347, 437, 397, 475}, {399, 437, 450, 475}, {452, 437, 501, 475}, {503, 437, 559, 475},
};
constexpr tButton_rect kButtons_320[kReplay_button_count] = {
    {63, 182, 92, 198},   {93, 182, 118, 198},  {119, 182, 144, 198}, {145, 182, 166, 198},
    {167, 182, 192, 198}, {193, 182, 218, 198}, {219, 182, 244, 198}, {245, 182, 272, 198},
};
constexpr int kButton_keys[kReplay_button_count] = {
    kReplay_key_pad_7,  kReplay_key_pad_4, kReplay_key_comma, kReplay_key_pad_5,
    kReplay_key_period, kReplay_key_pad_6, kReplay_key_pad_9, kReplay_key_pad_star,
};

// The progress bar of each mode: from x0 to x1 on three rows from y.
struct tProgress_bar {
  int x0, x1, y;
};
constexpr tProgress_bar kBar_640 = {141, 558, 429};
constexpr tProgress_bar kBar_320 = {70, 279, 178};
// Palette indices of the bar: done (2 on 4), still to come (81 on 82).
constexpr int kBar_done_edge = 2, kBar_done = 4, kBar_left_edge = 81, kBar_left = 82;

struct tReplay_viewer {
  int key = kNo_key;
  int previous_key = kNo_key;
  float remembered_speed = 0.0f;
  uint32_t fast_wind_stamp = 0;
  int single_step = 0;
  int camera_button_held = 0;
  uint32_t camera_changed_at = 0;
  int clicked = 0;
  uint32_t bar_start = 0, bar_end = 0;
  uint32_t entered_at = 0;
  uint32_t last_frame_at = 0;
  uint32_t last_winding_redraw = 0;
  int winding_overlay = 0;
  int racing_camera = 0;
  qv_pixelmap* images[kReplay_image_count] = {};
};
tReplay_viewer gViewer;

bool Replaying() { return gGame_clock.replay_playing != 0; }

// A key pressed this frame: the previous one was none or Caps Lock.
bool Pressed(int key) {
  return gViewer.key == key && (gViewer.previous_key == kNo_key || gViewer.previous_key == kKey_caps_lock);
}

void ShowNoReplay() { NewTextHeadup(kHeadup_key_message, 0, 1000, -4, GetMiscText(kNo_replay_text), 1); }

void RenderTwoFrames() {
  if (!Replaying()) return;
  gRace_calls.render_game_frame();
  gRace_calls.render_game_frame();
}

// The buffer's switch lies below the front end: the viewer's pictures are
// loaded here, as it calls this on entering, and a movie capture is ended by
// SwitchReplay once it has left.
void EnterReplayScreen() {
  PedsEnterReplay();
  // Left, the replay puts the race back as it was here, not as its newest
  // records have it: watching a replay must not change the race, whose
  // simulation depends only on the clock, the input and the seed.
  KeepRaceAside();
  LoadReplayImages();
  if (gMap_mode == 2) gRace_calls.toggle_full_map();
  if (gNet_mode == eNet_mode_host) NetSendSpecialToAll(kNet_pause);
  tReplay_viewer& v = gViewer;
  v.entered_at = OsClockMs();
  v.bar_start = GetOldestReplayTime();
  LoadInterfaceCursors();
  StartCursor();
  v.key = kEntered_key;
  v.remembered_speed = 0.0f;
  v.camera_changed_at = v.entered_at;
  v.bar_end = GetGameTime();
  if (!gRace_calls.race_is_over()) gRace_calls.save_camera_zoom_and_yaw(0);
  // The camera keeps each mode in its own type by the replay's state, which
  // is still off here: the racing type is put back after the switch.
  v.racing_camera = gRace_calls.get_camera_mode();
  gRace_calls.set_camera_mode(gReplay_camera_type);
  gRace_camera_type = v.racing_camera;
  CollectSplashSources();
}

void LeaveReplayScreen() {
  EndCursor();
  FreeInterfaceCursors();
  ResyncFrameClock();
  if (!gRace_calls.race_is_over()) gRace_calls.restore_camera_zoom_and_yaw(0);
  if (gNet_mode == eNet_mode_host) NetSendSpecialToAll(kNet_unpause);
  const int replay_camera = gRace_calls.get_camera_mode();
  gRace_calls.set_camera_mode(gViewer.racing_camera);
  gReplay_camera_type = replay_camera;
  PedsLeaveReplay();
  BringRaceBack();
}

void BeforeReplayStep(uint32_t period) {
  uint32_t render_period = 0;
  UpdateFrameTiming(&render_period);
  if (GetReplaySpeed() < 0.0f) StepAllPeds(period);
}

void AfterReplayStep(uint32_t period) {
  ProcessOilSpills(period);
  if (GetReplaySpeed() >= 0.0f) StepAllPeds(period);
  TickPowerupEffects(period);
}

void RedrawWhileWinding(int n) {
  const uint32_t now = OsClockMs();
  if (std::abs(n) <= kWinding_redraw_steps || now - gViewer.last_winding_redraw <= kWinding_redraw_ms || !gBack_screen)
    return;
  DrawReplayOverlay(n);
  PDPresentBackScreen(0);
  RestoreTransientBitmaps(1);
  gViewer.last_winding_redraw = now;
}

constexpr tReplay_step_callbacks kViewer_steps = {RedrawWhileWinding, BeforeReplayStep, AfterReplayStep};

// Enters or leaves the replay; while leaving, the saved values come back.
void SwitchReplay(uint32_t* saved_a, uint32_t* saved_b) {
  const bool leaving = Replaying();
  if (!SwitchActionReplay(EnterReplayScreen, LeaveReplayScreen, RefreshActiveCarList, &kViewer_steps, saved_a,
                          saved_b)) {
    ShowNoReplay();
    return;
  }
  if (!leaving) return;
  EndMovieCapture();
  // The frame clock was set again at the time the replay stopped at (the
  // race's last step) plus a frame period, but this frame ran the replay's
  // step, not the race's: without that period taken off, the race's next
  // step would come a frame late, the frame between never stepped.
  AddLostTime(gGame_clock.frame_period);
}

// Rewinds to the start (direction +1) or winds to the end (direction -1);
// either way the replay is left paused there.
void WindToAnEnd(int direction, uint32_t period) {
  gViewer.last_winding_redraw = 0;
  if (IsMovieCaptureOn()) gViewer.winding_overlay = 1;
  RenderTwoFrames();
  if (direction > 0)
    RewindReplayToOldest(&kViewer_steps);
  else
    WindReplayToNewest(&kViewer_steps);
  gViewer.winding_overlay = 0;
  SetReplaySpeed(static_cast<float>(direction));
  UpdateCarAnimations(period);
  ProcessGroovidelics();
  SetReplaySpeed(0.0f);
  SetReplayDirection(static_cast<float>(direction));
  SetReplayHalted(1);
}

// The speed a held fast-wind key gives: at least 1.2 at once, then 0.002 a
// millisecond more, at most 8 (sign: the direction).
float FastWindSpeed(float speed, float sign, uint32_t now) {
  float s = sign * speed;
  s = std::max(s, kReplay_wind_start);
  if (gViewer.fast_wind_stamp) s += kReplay_wind_gain * static_cast<float>(now - gViewer.fast_wind_stamp);
  return sign * std::min(s, kReplay_fastest);
}

void DrawImage(qv_pixelmap* screen, int image, int x, int y) {
  const qv_pixelmap* pm = gViewer.images[image];
  if (pm) CopyRectTransparent(screen, x, y, pm, 0, 0, pm->width, pm->height);
}

uint32_t OverlayColour(int index) {
  if (gScreen_depth == 8) return static_cast<uint32_t>(index);
  return Get16BitPaletteColour(GetCurrentPalette(), index);
}

void DrawProgressBar(qv_pixelmap* screen) {
  const tProgress_bar& bar = screen->width >= 640 ? kBar_640 : kBar_320;
  const tReplay_viewer& v = gViewer;
  // Entered with nothing elapsed the bar stands full.
  double fraction = 1.0;
  if (v.bar_end > v.bar_start)
    fraction = (static_cast<double>(GetGameTime()) - v.bar_start) / static_cast<double>(v.bar_end - v.bar_start);
  const int h = bar.x0 + static_cast<int>(std::clamp(fraction, 0.0, 1.0) * (bar.x1 - bar.x0));
  const uint32_t rows[2][3] = {
      {OverlayColour(kBar_done_edge), OverlayColour(kBar_done), OverlayColour(kBar_done_edge)},
      {OverlayColour(kBar_left_edge), OverlayColour(kBar_left), OverlayColour(kBar_left_edge)},
  };
  for (int r = 0; r < 3; ++r) {
    if (h > bar.x0) FillPixelmapRectangle(screen, bar.x0, bar.y + r, h - bar.x0, 1, rows[0][r]);
    if (h < bar.x1) FillPixelmapRectangle(screen, h, bar.y + r, bar.x1 - h, 1, rows[1][r]);
  }
  FillPixelmapRectangle(screen, bar.x0 - 1, bar.y, 1, 3, rows[0][0]);
  FillPixelmapRectangle(screen, bar.x1, bar.y, 1, 3, rows[1][0]);
}

int LitImage(int winding) {
  const float speed = GetReplaySpeed();
  if (winding < 0) return eReplay_image_rewound;
  if (winding > 0) return eReplay_image_wound;
  if (speed < -1.0f) return eReplay_image_rewinding;
  if (speed > 1.0f) return eReplay_image_winding;
  if (speed == 1.0f) return eReplay_image_playing;
  if (speed == -1.0f) return eReplay_image_backwards;
  return eReplay_image_paused;
}

}  // namespace

void LoadReplayImages() {
  for (int i = 0; i < kReplay_image_count; ++i) {
    if (gViewer.images[i]) QvPixelmapFree(gViewer.images[i]);
    gViewer.images[i] = LoadPixelmapByName(kImage_names[i]);
    if (gViewer.images[i]) ConvertPixelmap565To555(gViewer.images[i], gScreen_pixel_type);
  }
}

const qv_pixelmap* GetReplayImage(int image) {
  return image >= 0 && image < kReplay_image_count ? gViewer.images[image] : nullptr;
}

int ReplayButtonAt(int x, int y, int screen_width) {
  const tButton_rect* rects = screen_width >= 640 ? kButtons_640 : kButtons_320;
  for (int i = 0; i < kReplay_button_count; ++i) {
    const tButton_rect& r = rects[i];
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return i;
  }
  return -1;
}

int ReplayButtonKey(int button) {
  return button >= 0 && button < kReplay_button_count ? kButton_keys[button] : kNo_key;
}

void CheckStartReplayKey() {
  if (Replaying()) return;
  if (!ReadCommandKeyState(kReplay_command)) {
    gViewer.key = gViewer.previous_key = kNo_key;
    return;
  }
  // The key last read, not the one before it: leaving the replay with its
  // key leaves the one before it none and the last one the replay key, which
  // would enter the replay again at once while it is still held.
  if (gViewer.key != kNo_key || gRace_calls.chat_typing_active()) return;
  SwitchReplay(nullptr, nullptr);
}

void ToggleActionReplay() {
  RenderTwoFrames();
  SwitchReplay(nullptr, nullptr);
}

void HandleReplayKeys(uint32_t* frame_period, uint32_t* average_period) {
  tReplay_viewer& v = gViewer;
  const uint32_t now = OsClockMs();
  const float s0 = GetReplaySpeed();
  v.previous_key = v.key;
  v.key = GetPressedKey();
  if ((v.previous_key == kNo_key || v.previous_key == kKey_caps_lock) && ReadCommandKeyState(kReplay_command)) {
    StopAllGameSounds();
    RenderTwoFrames();
    SwitchReplay(frame_period, average_period);
    return;
  }
  // The mouse on a button acts as its key, also while it keeps winding.
  const int p = v.previous_key;
  if (v.key == kNo_key && (p == kNo_key || p == kKey_caps_lock || p == kReplay_key_pad_4 || p == kReplay_key_pad_6 ||
                           p == kReplay_key_pad_star)) {
    if (AnyMouseButtonDown()) {
      int x = 0, y = 0;
      GetMousePosition(&x, &y);
      const qv_pixelmap* screen = gBack_screen;
      const int button = ReplayButtonAt(x, y, screen ? screen->width : 640);
      v.key = ReplayButtonKey(button);
      if (button < 0 && !v.clicked) ReplayClickOffButtons(0);
      v.clicked = 1;
    } else {
      v.clicked = 0;
    }
  }
  if (v.key == kReplay_key_pad_star) {
    v.camera_button_held = 1;
    if (Pressed(kReplay_key_pad_star)) {
      gRace_calls.cycle_camera_mode();
      v.camera_changed_at = now;
    }
  } else {
    v.camera_button_held = 0;
  }
  if (Pressed(kReplay_key_pad_5) || Pressed(kKey_space)) SetReplayHalted(!IsReplayHalted());
  if (Pressed(kReplay_key_pad_0) || Pressed(kReplay_key_backspace)) {
    SetReplayDirection(static_cast<float>(-GetReplayDirection()));
    if (IsReplayHalted()) SetReplayHalted(0);
  }
  if (Pressed(kReplay_key_pad_1) || Pressed(kReplay_key_pad_3)) {
    const float direction = Pressed(kReplay_key_pad_1) ? -1.0f : 1.0f;
    SetReplaySpeed(direction);
    SetReplayDirection(direction);
    v.single_step = 1;
  } else if (v.key == kReplay_key_pad_4 || v.key == kReplay_key_page_up) {
    SetReplaySpeed(FastWindSpeed(GetReplaySpeed(), -1.0f, now));
  } else if (v.key == kReplay_key_pad_6 || v.key == kReplay_key_page_down) {
    SetReplaySpeed(FastWindSpeed(GetReplaySpeed(), 1.0f, now));
  } else if (v.key == kReplay_key_comma || v.key == kReplay_key_period) {
    const float direction = v.key == kReplay_key_comma ? -1.0f : 1.0f;
    SetReplaySpeed(direction);
    SetReplayDirection(direction);
    SetReplayHalted(0);
  } else {
    SetReplaySpeed(IsReplayHalted() ? 0.0f : static_cast<float>(GetReplayDirection()));
  }
  if (Pressed(kReplay_key_pad_7) || Pressed(kReplay_key_home)) WindToAnEnd(1, *frame_period);
  if (Pressed(kReplay_key_pad_9) || Pressed(kReplay_key_end)) WindToAnEnd(-1, *frame_period);
  // A change of direction passes through one frame at speed 0.
  if (v.remembered_speed != 0.0f) {
    SetReplaySpeed(v.remembered_speed);
    v.remembered_speed = 0.0f;
  }
  const float speed = GetReplaySpeed();
  if (speed * s0 < 0.0f) {
    v.remembered_speed = speed;
    SetReplaySpeed(0.0f);
  }
  // The speed and s0 share a sign here (a flip stopped the speed above), so
  // the period scales by at most 8 / 1; the floor only keeps the conversion
  // defined.
  if (s0 != 0.0f) {
    const double scaled = GetReplaySpeed() / s0 * static_cast<double>(*frame_period);
    *frame_period = static_cast<uint32_t>(std::max(scaled, 0.0));
  }
  v.fast_wind_stamp = std::fabs(GetReplaySpeed()) >= kReplay_wind_start ? now : 0;
  if (s0 <= 0.0f && GetReplaySpeed() > 0.0f)
    RemoveReverseSampleHook();
  else if (s0 >= 0.0f && GetReplaySpeed() < 0.0f)
    InstallReverseSampleHook();
}

void AdvanceActionReplay(uint32_t) {
  gViewer.last_winding_redraw = 0;
  StepReplayBySpeed(&kViewer_steps);
}

void PaceReplayPlayback() {
  // On the stepped clock a replay frame lasts the fixed frame period, so
  // that timed input goes on while the replay plays or stands paused.
  if (OsClockIsStepped()) OsClockAdvance(gFrame_timing.fixed_period ? gFrame_timing.fixed_period : kMin_frame_period);
  for (;;) {
    const float speed = std::fabs(GetReplaySpeed());
    const uint32_t elapsed = OsClockMs() - gViewer.last_frame_at;
    if (speed == 0.0f || static_cast<float>(gGame_clock.frame_period) / speed <= static_cast<float>(elapsed)) break;
    gRace_calls.service_in_race();
    if (OsClockIsStepped()) OsClockAdvance(1);
  }
  gViewer.last_frame_at = OsClockMs();
  if (gViewer.single_step) {
    SetReplaySpeed(0.0f);
    gViewer.single_step = 0;
  }
}

void DrawReplayControls() { DrawReplayOverlay(0); }

void DrawReplayOverlay(int winding) {
  qv_pixelmap* screen = gBack_screen;
  if (!screen || !LockBackScreen()) return;
  if (KeySlot(kKey_shift)) {
    UnlockBackScreen();
    return;
  }
  const tReplay_layout& layout = gGraf_data->replay;
  const uint32_t now = OsClockMs();
  const tFont* font = GetFont(kFont_orangehead);
  if (IsMovieCaptureOn()) {
    if (font) DrawText(screen, 8, 8, font, GetMiscText(kRecording_text), kRecording_text_right);
  } else if ((now / kTitle_blink_ms) % 2 == 1) {
    DrawImage(screen, eReplay_image_title, layout.title_x, layout.title_y);
  }
  DrawImage(screen, eReplay_image_buttons, layout.strip_x, layout.strip_y);
  const int lit = LitImage(winding);
  DrawImage(screen, lit, layout.lit_x[lit - eReplay_image_rewound], layout.button_row_y);
  DrawProgressBar(screen);
  if (gViewer.camera_button_held) DrawImage(screen, eReplay_image_camera, layout.camera_button_x, layout.button_row_y);
  if (font && now - gViewer.camera_changed_at < kCamera_name_ms) {
    const char* name = GetMiscText(kCamera_name_texts + gRace_calls.get_camera_mode());
    DrawText(screen, layout.camera_name_x - TextWidth(font, name), layout.camera_name_y, font, name, 0);
  }
  if (!gViewer.winding_overlay) AnimateCursor();
  UnlockBackScreen();
}

void RemoveReplayCursor() { RestoreTransientBitmaps(1); }

void ResetReplayViewer() {
  for (qv_pixelmap*& pm : gViewer.images)
    if (pm) QvPixelmapFree(pm);
  gViewer = tReplay_viewer{};
}
