// The action replay as the player watches it inside the race loop: the key
// that enters and leaves it, a step a frame at the chosen speed, pacing,
// the keys and the eight buttons of the overlay, and the overlay itself.
#pragma once

#include <cstdint>

struct qv_pixelmap;

// The overlay's pictures, in this order (missing ones are not drawn).
enum eReplay_image : int {
  eReplay_image_title,    // REPLAY.PIX
  eReplay_image_buttons,  // RBUTTONS.PIX
  eReplay_image_rewound,  // REWSTART.PIX
  eReplay_image_rewinding,
  eReplay_image_backwards,
  eReplay_image_paused,
  eReplay_image_playing,
  eReplay_image_winding,
  eReplay_image_wound,   // FWDEND.PIX
  eReplay_image_camera,  // CAMERA.PIX
  kReplay_image_count
};

// Key slots the viewer reads, and the keys its eight buttons stand for.
enum : int {
  kReplay_key_comma = 59,
  kReplay_key_period = 58,
  kReplay_key_backspace = 50,
  kReplay_key_home = 66,
  kReplay_key_end = 67,
  kReplay_key_page_up = 68,
  kReplay_key_page_down = 69,
  kReplay_key_pad_star = 76,
  kReplay_key_pad_0 = 81,
  kReplay_key_pad_1 = 82,
  kReplay_key_pad_3 = 84,
  kReplay_key_pad_4 = 85,
  kReplay_key_pad_5 = 86,
  kReplay_key_pad_6 = 87,
  kReplay_key_pad_7 = 88,
  kReplay_key_pad_9 = 90,
};
constexpr int kReplay_button_count = 8;
// Fast winding runs from this speed up to kReplay_fastest, gaining
// kReplay_wind_gain a millisecond while its key is held.
constexpr float kReplay_wind_start = 1.2f;
constexpr float kReplay_fastest = 8.0f;
constexpr float kReplay_wind_gain = 0.002f;

// Every race frame while the replay is off: the replay key (command 58)
// pressed, no chat line typed, enters the replay; without a buffer the
// head-up display says so.
void CheckStartReplayKey();
// Every race frame while the replay is on: its keys and buttons. A change of
// speed scales *frame_period with it (paused: 0, so that what runs by the
// frame period stands still); leaving the replay puts back both values as
// they were when it was entered.
void HandleReplayKeys(uint32_t* frame_period, uint32_t* average_period);
// Enters or leaves the replay (leaving, two frames are drawn first).
void ToggleActionReplay();
// The race loop's replay step: one step at the replay's speed.
void AdvanceActionReplay(uint32_t period);
// After a replay frame is drawn, before the frame render presents it (its
// order): waits until the frame has lasted its period at the replay's speed;
// a single step pauses after its frame.
void PaceReplayPlayback();
// The frame render's overlay: DrawReplayOverlay(0).
void DrawReplayControls();
// winding < 0 while rewinding, > 0 while winding forwards, 0 otherwise.
void DrawReplayOverlay(int winding);
// After the frame is presented: the screen under the mouse cursor back.
void RemoveReplayCursor();
// Loads the ten pictures, converted to the screen's layout.
void LoadReplayImages();
const qv_pixelmap* GetReplayImage(int image);

// The button under the point in a screen of that width (640: the 640x480
// rectangles, else the 320x200 ones), -1 for none; and the key it stands for.
int ReplayButtonAt(int x, int y, int screen_width);
int ReplayButtonKey(int button);

// The viewer's state back to its start, its pictures freed (tests).
void ResetReplayViewer();
