// Film decoding on libavformat, libavcodec and libswscale.
#include "frontend/film_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/qv_core.h"
#include "os/os.h"
#include "services/memory_classes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

// A film that does not say how long its frames last shows about 15 a second.
constexpr uint32_t kDefault_frame_ms = 66;

// Owns everything it points to except bytes, which belong to the caller. The pointers start as
// NULL so that CloseFilm can release a film at whatever step its opening stopped.
struct tFilm {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVIOContext* io = nullptr;  // films in memory
  const uint8_t* bytes = nullptr;
  size_t size = 0, position = 0;
  int stream = -1;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* scaler = nullptr;
  uint8_t* converted = nullptr;  // 3-3-2 pixels of a film that is not palettised
  // Bytes allocated at converted; the buffer grows when a frame needs more and does not shrink.
  int converted_size = 0;
  uint8_t palette[1024] = {};
  // Stays 0 until a frame has been handed out, so the first frame reports a changed palette
  // whatever its colours.
  int have_palette = 0;
  uint32_t duration_ms = kDefault_frame_ms;
  // Set once the container gives no more packets; from then on DecodeFrame only collects the
  // frames the decoder still holds.
  int draining = 0;
  // Once set, NextFilmFrame returns 0 without touching the decoder again, whether the film ran out
  // or failed.
  int ended = 0;
};

namespace {

constexpr int kIo_buffer_size = 4096;

tFilm* NewFilm() {
  // The block is raw memory, so placement new has to run the member defaults (stream -1, 66 ms a
  // frame). For the same reason CloseFilm calls the destructor by hand before QvMemFree.
  void* block = QvMemCalloc(1, sizeof(tFilm), kMem_misc);
  return block ? new (block) tFilm : nullptr;
}

// libavformat's read callback, with the film as opaque. Near the end it gives a short read: at
// position 8192 of 10000 bytes, a request for 4096 returns 1808.
int ReadMemory(void* opaque, uint8_t* buffer, int size) {
  tFilm* film = static_cast<tFilm*>(opaque);
  const size_t left = film->size - film->position;
  const size_t n = std::min(left, static_cast<size_t>(size));
  // The end must be reported as AVERROR_EOF: libavformat does not accept a count of 0 as the end
  // of the data.
  if (n == 0) return AVERROR_EOF;
  memcpy(buffer, film->bytes + film->position, n);
  film->position += n;
  return static_cast<int>(n);
}

// The seek callback: returns the new position, or -1 with the position unchanged. AVSEEK_SIZE asks
// for the total size and moves nothing.
int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
  tFilm* film = static_cast<tFilm*>(opaque);
  if (whence & AVSEEK_SIZE) return static_cast<int64_t>(film->size);
  int64_t base = 0;
  // AVSEEK_FORCE is a flag that may be combined with the origin, so it is masked out before the
  // comparison.
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = static_cast<int64_t>(film->position);
      break;
    case SEEK_END:
      base = static_cast<int64_t>(film->size);
      break;
    default:
      return -1;
  }
  // Bounds offset before the addition so that base + offset cannot overflow. From position 100, an
  // offset of -101 is refused here.
  if (offset > static_cast<int64_t>(film->size) || offset < -base) return -1;
  const int64_t to = base + offset;
  if (to < 0 || to > static_cast<int64_t>(film->size)) return -1;
  film->position = static_cast<size_t>(to);
  return to;
}

// The 3-3-2 palette of converted films: red in the top three bits.
void FixedPalette(uint8_t (&palette)[1024]) {
  // Scales each field to 0..255, in the order blue, green, red, alpha. Index 146 (binary 100 100
  // 10) gives blue 2 * 255 / 3 = 170 and green and red 4 * 255 / 7 = 145. The layout must match
  // AV_PIX_FMT_RGB8, which the scaler writes.
  for (int i = 0; i < 256; ++i) {
    palette[i * 4 + 0] = static_cast<uint8_t>((i & 3) * 255 / 3);
    palette[i * 4 + 1] = static_cast<uint8_t>((i >> 2 & 7) * 255 / 7);
    palette[i * 4 + 2] = static_cast<uint8_t>((i >> 5 & 7) * 255 / 7);
    palette[i * 4 + 3] = 255;
  }
}

// Opens the video stream's decoder once the container is open.
tFilm* Finish(tFilm* film) {
  // Each failure here closes the film and returns NULL, so the callers pass the result on and must
  // not close it again.
  if (avformat_find_stream_info(film->format, nullptr) < 0) return CloseFilm(film), nullptr;
  const AVCodec* decoder = nullptr;
  film->stream = av_find_best_stream(film->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (film->stream < 0 || !decoder) return CloseFilm(film), nullptr;
  const AVStream* stream = film->format->streams[film->stream];
  const AVCodecParameters* par = stream->codecpar;
  if (par->width < 1 || par->height < 1 || par->width > kMax_film_width || par->height > kMax_film_height)
    return CloseFilm(film), nullptr;
  film->codec = avcodec_alloc_context3(decoder);
  if (!film->codec || avcodec_parameters_to_context(film->codec, par) < 0) return CloseFilm(film), nullptr;
  film->codec->thread_count = 1;  // the game has one thread
  if (avcodec_open2(film->codec, decoder, nullptr) < 0) return CloseFilm(film), nullptr;
  film->packet = av_packet_alloc();
  film->frame = av_frame_alloc();
  if (!film->packet || !film->frame) return CloseFilm(film), nullptr;
  // The average rate is preferred, then r_frame_rate; if neither is usable, duration_ms keeps its
  // default of 66.
  AVRational rate = stream->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
  if (rate.num > 0 && rate.den > 0) {
    // A rate of 30000/1001 gives 33.37, stored as 33; one frame in five seconds gives 5000, held
    // to 1000.
    const double ms = 1000.0 * rate.den / rate.num;
    film->duration_ms = static_cast<uint32_t>(std::clamp(ms, 10.0, 1000.0));
  }
  return film;
}

// Decodes until a frame comes: 1, or 0 at the end or on an error.
int DecodeFrame(tFilm* film) {
  for (;;) {
    // Frames are asked for before packets are fed, since one packet may yield several frames and
    // some packets yield none. EAGAIN means the decoder wants more input.
    const int got = avcodec_receive_frame(film->codec, film->frame);
    if (got == 0) return 1;
    if (got != AVERROR(EAGAIN) || film->draining) return 0;
    const int read = av_read_frame(film->format, film->packet);
    // A read error counts as the end of the input too. The NULL packet switches the decoder to
    // flushing, so frames it held back for reordering still come out.
    if (read < 0) {
      film->draining = 1;
      if (avcodec_send_packet(film->codec, nullptr) < 0) return 0;
      continue;
    }
    int sent = 0;
    if (film->packet->stream_index == film->stream) sent = avcodec_send_packet(film->codec, film->packet);
    // av_read_frame hands over a reference each time, so it is dropped for packets of other
    // streams as well.
    av_packet_unref(film->packet);
    if (sent < 0 && sent != AVERROR(EAGAIN)) return 0;
  }
}

}  // namespace

tFilm* OpenFilm(const char* path) {
  av_log_set_level(AV_LOG_QUIET);
  // A data path may use '\' and any case: the libraries open the file as it lies.
  char resolved[1024];
  if (!OsResolvePath(path, resolved, sizeof resolved)) return nullptr;
  tFilm* film = NewFilm();
  if (!film) return nullptr;
  // Only files: the libraries would also take a URL or a device for a name.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const int opened = avformat_open_input(&film->format, resolved, nullptr, &options);
  // The library leaves the options it did not use in this dictionary, so it is freed on success
  // and failure alike.
  av_dict_free(&options);
  if (opened < 0) return CloseFilm(film), nullptr;
  return Finish(film);
}

tFilm* OpenFilmInMemory(const uint8_t* bytes, size_t size) {
  av_log_set_level(AV_LOG_QUIET);
  tFilm* film = NewFilm();
  if (!film) return nullptr;
  film->bytes = bytes;
  film->size = size;
  // Must come from av_malloc, because libavformat may free this buffer and put another in its
  // place. CloseFilm therefore frees io->buffer, not this pointer.
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIo_buffer_size));
  if (!buffer) return CloseFilm(film), nullptr;
  film->io = avio_alloc_context(buffer, kIo_buffer_size, 0, film, ReadMemory, nullptr, SeekMemory);
  // Until the context exists nothing else owns the buffer; afterwards CloseFilm frees both.
  if (!film->io) {
    av_free(buffer);
    return CloseFilm(film), nullptr;
  }
  film->format = avformat_alloc_context();
  if (!film->format) return CloseFilm(film), nullptr;
  film->format->pb = film->io;
  // On failure the library frees the context it was given.
  if (avformat_open_input(&film->format, nullptr, nullptr, nullptr) < 0) return CloseFilm(film), nullptr;
  return Finish(film);
}

int NextFilmFrame(tFilm* film, tFilm_frame* out) {
  if (!film || film->ended) return 0;
  if (!DecodeFrame(film)) {
    film->ended = 1;
    return 0;
  }
  AVFrame* f = film->frame;
  // Checked again although Finish checked the stream's size, since a stream may change its frame
  // size while it plays.
  if (f->width < 1 || f->height < 1 || f->width > kMax_film_width || f->height > kMax_film_height || !f->data[0]) {
    film->ended = 1;
    return 0;
  }
  uint8_t palette[1024];
  const uint8_t* pixels = f->data[0];
  int row_bytes = f->linesize[0];
  // For PAL8, data[1] holds 256 native 32-bit ARGB entries, which lie in memory as blue, green,
  // red, alpha on a little-endian machine.
  if (f->format == AV_PIX_FMT_PAL8 && f->data[1]) {
    memcpy(palette, f->data[1], sizeof palette);
  } else {
    // Anything else goes through the fixed 3-3-2 palette.
    film->scaler = sws_getCachedContext(film->scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                        f->width, f->height, AV_PIX_FMT_RGB8, SWS_POINT, nullptr, nullptr, nullptr);
    // Cannot overflow: both sides are at most 2048, so the product is at most 4194304.
    const int size = f->width * f->height;
    if (!film->scaler) {
      film->ended = 1;
      return 0;
    }
    if (size > film->converted_size) {
      av_free(film->converted);
      film->converted = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(size)));
      film->converted_size = film->converted ? size : 0;
      if (!film->converted) {
        film->ended = 1;
        return 0;
      }
    }
    uint8_t* planes[4] = {film->converted, nullptr, nullptr, nullptr};
    int strides[4] = {f->width, 0, 0, 0};
    sws_scale(film->scaler, f->data, f->linesize, 0, f->height, planes, strides);
    pixels = film->converted;
    row_bytes = f->width;
    FixedPalette(reinterpret_cast<uint8_t(&)[1024]>(palette));
  }
  // Also ends the film on a negative linesize, which libavcodec uses for pictures stored bottom
  // up.
  if (row_bytes < f->width) {
    film->ended = 1;
    return 0;
  }
  // Compared before the copy below overwrites the last frame's palette.
  out->palette_changed = !film->have_palette || memcmp(palette, film->palette, sizeof palette) != 0;
  memcpy(film->palette, palette, sizeof palette);
  film->have_palette = 1;
  out->width = f->width;
  out->height = f->height;
  out->pixels = pixels;
  out->row_bytes = row_bytes;
  // Points to the film's copy, because the local array is gone when this returns.
  out->palette = film->palette;
  out->duration_ms = film->duration_ms;
  return 1;
}

void CloseFilm(tFilm* film) {
  if (!film) return;
  av_frame_free(&film->frame);
  av_packet_free(&film->packet);
  avcodec_free_context(&film->codec);
  // Closed before io, which the container reads through. The library leaves an AVIOContext
  // supplied by the caller alone, so it is freed separately below.
  avformat_close_input(&film->format);
  if (film->io) {
    av_freep(&film->io->buffer);
    avio_context_free(&film->io);
  }
  sws_freeContext(film->scaler);
  av_free(film->converted);
  film->~tFilm();
  QvMemFree(film);
}
