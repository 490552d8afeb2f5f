// The cut-scene films of CUTSCENE: short palettised films written through
// libavformat and libavcodec (palettised PNG frames, which keep their
// palette, in the NUT container; the player probes the content, so the names
// keep their usual ending): the title, the introduction's drive past, and the
// two garage films.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "sample_data.h"

namespace sample_data {
namespace {

constexpr int kFilm_width = 320;
constexpr int kFilm_height = 200;
constexpr int kFilm_fps = 15;

// The films' palette: 0 black, 1-63 sky from night blue to sunset orange,
// then the road, its lines, the car, its wheels, the title and a highlight.
enum : uint8_t { kBlack = 0, kRoad = 64, kLine = 65, kCar = 66, kWheel = 67, kTitle = 68, kGlow = 69, kDoor = 70 };

std::vector<uint32_t> FilmPalette() {
  std::vector<uint32_t> p(256, 0xFF000000u);
  for (int i = 1; i < 64; ++i) {
    const float t = static_cast<float>(i) / 63;
    const int r = static_cast<int>(20 + t * 235), g = static_cast<int>(24 + t * 110), b = static_cast<int>(90 - t * 60);
    p[i] = 0xFF000000u | static_cast<uint32_t>(r << 16 | g << 8 | b);
  }
  p[kRoad] = 0xFF505058;
  p[kLine] = 0xFFF0F0E0;
  p[kCar] = 0xFFD02020;
  p[kWheel] = 0xFF181818;
  p[kTitle] = 0xFFFF9020;
  p[kGlow] = 0xFFFFF060;
  p[kDoor] = 0xFF707880;
  return p;
}

using tFrame = std::vector<uint8_t>;  // 320 x 200 indices

void Box(tFrame* f, int x0, int y0, int x1, int y1, uint8_t colour) {
  for (int y = std::max(y0, 0); y < std::min(y1, kFilm_height); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, kFilm_width); ++x) (*f)[y * kFilm_width + x] = colour;
}

void Sky(tFrame* f, int horizon) {
  for (int y = 0; y < horizon; ++y) Box(f, 0, y, kFilm_width, y + 1, static_cast<uint8_t>(1 + y * 62 / horizon));
}

// A road running to the horizon at y = 100, its dashes moving with phase.
void Road(tFrame* f, int phase) {
  for (int y = 100; y < kFilm_height; ++y) {
    const int half = 10 + (y - 100) * 3 / 2;
    Box(f, 160 - half, y, 160 + half, y + 1, kRoad);
    if (((y * y / 40 + phase) / 6) % 2 == 0) Box(f, 159 - (y - 100) / 30, y, 161 + (y - 100) / 30, y + 1, kLine);
  }
}

// A car seen from the side, its wheels' spokes turning with phase.
void Car(tFrame* f, int x, int y, int phase) {
  Box(f, x, y - 14, x + 60, y - 4, kCar);
  Box(f, x + 14, y - 24, x + 42, y - 14, kCar);
  Box(f, x + 18, y - 21, x + 38, y - 15, kLine);
  for (int wx : {x + 12, x + 48}) {
    Box(f, wx - 6, y - 8, wx + 6, y + 4, kWheel);
    if (phase % 2)
      Box(f, wx - 1, y - 7, wx + 1, y + 3, kRoad);
    else
      Box(f, wx - 5, y - 3, wx + 5, y - 1, kRoad);
  }
}

// The game's name, the engine's font magnified, its left edge at x.
void Title(tFrame* f, int x, int y, int scale, uint8_t colour) {
  qv_pixelmap* text = QvPixelmapAllocate(QV_PMT_INDEX_8, 80, 10, nullptr, 0);
  if (!text) return;
  text->origin_x = text->origin_y = 0;
  QvPixelmapFill(text, 0);
  QvPixelmapText(text, 0, 0, 1, &qv_font_proportional_7x9, "ROADMANGLER 2");
  for (int ty = 0; ty < text->height; ++ty)
    for (int tx = 0; tx < text->width; ++tx)
      if (QvPixelmapPixelQuery(text, tx, ty))
        Box(f, x + tx * scale, y + ty * scale, x + (tx + 1) * scale, y + (ty + 1) * scale, colour);
  QvPixelmapFree(text);
}

// Writes count frames drawn by draw(frame, index) to CUTSCENE/name.
bool WriteFilm(const Target& target, const char* name, int count, const std::function<void(tFrame*, int)>& draw) {
  const std::string path = target.Path("CUTSCENE", name);
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  AVFormatContext* out = nullptr;
  if (!codec || avformat_alloc_output_context2(&out, nullptr, "nut", path.c_str()) < 0 || !out) {
    QvFailure("%s: no film writer", path.c_str());
    return false;
  }
  AVStream* stream = avformat_new_stream(out, nullptr);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  bool ok = stream && c && frame && packet;
  if (ok) {
    c->width = kFilm_width;
    c->height = kFilm_height;
    c->pix_fmt = AV_PIX_FMT_PAL8;
    c->time_base = {1, kFilm_fps};
    stream->time_base = c->time_base;
    ok = avcodec_open2(c, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, c) >= 0 &&
         avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
  }
  const std::vector<uint32_t> palette = FilmPalette();
  auto drain = [&] {
    while (avcodec_receive_packet(c, packet) == 0) {
      av_packet_rescale_ts(packet, c->time_base, stream->time_base);
      packet->stream_index = stream->index;
      ok = ok && av_interleaved_write_frame(out, packet) >= 0;
    }
  };
  for (int i = 0; ok && i < count; ++i) {
    tFrame pixels(kFilm_width * kFilm_height, kBlack);
    draw(&pixels, i);
    av_frame_unref(frame);
    frame->format = AV_PIX_FMT_PAL8;
    frame->width = kFilm_width;
    frame->height = kFilm_height;
    ok = av_frame_get_buffer(frame, 0) >= 0;
    if (!ok) break;
    for (int y = 0; y < kFilm_height; ++y)
      memcpy(frame->data[0] + y * frame->linesize[0], &pixels[y * kFilm_width], kFilm_width);
    memcpy(frame->data[1], palette.data(), 1024);
    frame->pts = i;
    ok = avcodec_send_frame(c, frame) >= 0;
    drain();
  }
  if (ok) {
    avcodec_send_frame(c, nullptr);
    drain();
    ok = av_write_trailer(out) >= 0;
  }
  if (out && out->pb) avio_closep(&out->pb);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&c);
  avformat_free_context(out);
  if (!ok) QvFailure("%s: the film could not be written", path.c_str());
  return ok;
}

}  // namespace

bool WriteFilms(const Target& target) {
  av_log_set_level(AV_LOG_QUIET);
  // The title slides in over the dark and glows.
  const bool logo = WriteFilm(target, "LOGO.SMK", 30, [](tFrame* f, int i) {
    const int x = std::max(28, 320 - i * 24);
    Title(f, x, 80, 4, i > 20 && i % 2 ? kGlow : kTitle);
    Box(f, 28, 122, 28 + std::min(i, 20) * 13, 126, kCar);
  });
  // A car drives past on the road at sunset.
  const bool drive = WriteFilm(target, "MIX_INTR.SMK", 45, [](tFrame* f, int i) {
    Sky(f, 100);
    Road(f, i * 3);
    Car(f, -70 + i * 9, 170, i);
  });
  // The garage door rises on the car (two ways: quick and slow).
  auto garage = [](int speed) {
    return [speed](tFrame* f, int i) {
      Box(f, 40, 40, 280, 200, kRoad);
      Car(f, 130, 180, 0);
      Box(f, 40, 40, 280, std::max(40, 200 - i * speed), kDoor);
      for (int y = 40; y < std::max(40, 200 - i * speed); y += 16) Box(f, 40, y, 280, y + 2, kWheel);
    };
  };
  return logo && drive && WriteFilm(target, "GARAGE1.SMK", 20, garage(10)) &&
         WriteFilm(target, "GARAGE2.SMK", 30, garage(6));
}

}  // namespace sample_data
