// Writing a movie file through libavformat's "mov" muxer and libavcodec: one
// video track of 640x480 frames given as big-endian 5-5-5 pixels, a time base
// of 1/1000 s, each frame lasting its own milliseconds, a key frame every 32.
#pragma once

#include <cstdint>

constexpr int kMovie_width = 640;
constexpr int kMovie_height = 480;
constexpr int kMovie_key_frame_rate = 32;

// Four-character codec codes of the compressor names.
constexpr uint32_t MovieCodec(const char (&code)[5]) {
  return static_cast<uint32_t>(code[0]) << 24 | static_cast<uint32_t>(code[1]) << 16 |
         static_cast<uint32_t>(code[2]) << 8 | static_cast<uint32_t>(code[3]);
}

struct tMovie_file;

// A new movie at path (a plain file: no other protocol is opened), written
// with the codec of the code (an unknown code: the animation codec) at the
// quality (0..1024); NULL when the file or the codec cannot be opened.
tMovie_file* OpenMovieFile(const char* path, uint32_t codec, int quality);
// Adds a frame of kMovie_width x kMovie_height pixels lasting duration_ms;
// 1 when it was compressed and written.
int AddMovieFrame(tMovie_file* movie, const uint16_t* pixels, uint32_t duration_ms);
// Ends the movie and frees it (NULL: nothing); 1 when the file is complete.
int CloseMovieFile(tMovie_file* movie);
