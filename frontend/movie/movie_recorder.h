// Recording the action replay as a movie: each presented replay frame is
// added to a numbered movie file (the settings' stub followed by 000.MOV,
// 001.MOV ... within one run), opened and closed by a banner picture. The
// movie is written to the settings' temporary path and moved to its name
// when complete, never over an existing file.
#pragma once

#include <cstdint>
#include <span>

struct qv_pixelmap;

constexpr int kMovie_banner_frames = 48;
constexpr uint32_t kMovie_banner_ms = 41;

// Starts a recording while the replay plays, or pauses or resumes the one
// running. A movie that cannot be opened is told once on the head-up display.
void BeginMovieCapture();
// While recording and not paused: the screen as one frame lasting frame_ms.
// 1 when the frame was added.
int CaptureMovieFrame(const qv_pixelmap* screen, uint32_t frame_ms);
// Ends the recording and names its file; nothing when not recording.
void EndMovieCapture();
// 1 while recording and not paused.
int IsMovieCaptureOn();
// The key command: in the replay, BeginMovieCapture.
void ToggleMovieCapture();

// The 5-6-5 pixel p of the screen as the movie's 5-5-5 pixel, in host order
// holding the big-endian bytes.
uint16_t MovieFramePixel(uint16_t p);
// The picture as a movie frame of 640x480: scaled to fill it, 16-bit pixels
// through MovieFramePixel, 8-bit ones through palette (0x00RRGGBB entries; NULL:
// the pixelmap's own, else the current palette).
void ConvertMovieFrame(const qv_pixelmap* picture, const qv_pixelmap* palette, std::span<uint16_t> frame);
// The file the next recording is moved to.
const char* NextMovieName();
// The recorder back to its start: not recording, the counter at 0 (tests).
void ResetMovieRecorder();
