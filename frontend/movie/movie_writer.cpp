// Movie files on libavformat ("mov") and libavcodec, with libswscale for the
// codecs that do not take 5-5-5 pixels.
#include "frontend/movie/movie_writer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/qv_core.h"
#include "services/memory_classes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// Turns raw 5-5-5 frames into a movie by pushing each through an encoder and handing the packets
// that come out to a muxer. OpenMovieFile builds one tMovie_file with both, AddMovieFrame feeds
// it, and CloseMovieFile drains the encoder, ends the file and frees everything. Times run in
// milliseconds up to the muxer, and each frame's duration waits in a ring until its packet
// appears. The codec is opened before the file because the stream's parameters are copied from it.
constexpr AVRational kTime_base = {1, 1000};
constexpr int kRow_bytes = kMovie_width * 2;
// Frames waiting in the codec, by their durations (the codecs used keep none
// or few: none reorders).
constexpr int kPending_frames = 64;

struct tCodec_choice {
  uint32_t code;
  AVCodecID id;
};
// Codes without an encoder of their own take the animation codec.
constexpr tCodec_choice kCodecs[] = {
    {MovieCodec("rle "), AV_CODEC_ID_QTRLE},   {MovieCodec("raw "), AV_CODEC_ID_RAWVIDEO},
    {MovieCodec("rpza"), AV_CODEC_ID_RPZA},    {MovieCodec("jpeg"), AV_CODEC_ID_MJPEG},
    {MovieCodec("cvid"), AV_CODEC_ID_CINEPAK},
};

AVCodecID CodecOf(uint32_t code) {
  for (const tCodec_choice& c : kCodecs)
    if (c.code == code) return c.id;
  return AV_CODEC_ID_QTRLE;
}

// The encoder's own pixel format: 5-5-5 big-endian when it takes it.
AVPixelFormat PixelFormatFor(const AVCodec* codec) {
  // An encoder without a format list states no restriction, so the frames' own format is tried.
  if (!codec->pix_fmts) return AV_PIX_FMT_RGB555BE;
  for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
    if (*f == AV_PIX_FMT_RGB555BE) return *f;
  // The first listed format is taken instead, and OpenCodec then sets up a scaler to convert to
  // it.
  return codec->pix_fmts[0];
}

}  // namespace

struct tMovie_file {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  int64_t next_pts = 0;
  // A ring: pending_first is the oldest entry and new ones go in behind it, so with first 62 and
  // count 3 the next goes to slot 1.
  uint32_t durations[kPending_frames] = {};
  int pending_first = 0, pending_count = 0;
  int header_written = 0;
  int failed = 0;
};

namespace {

// Also takes a half-built movie, since the library's free functions accept null. The file is
// closed first because freeing the format context does not close it.
void FreeMovie(tMovie_file* movie) {
  if (movie->format && movie->format->pb) avio_closep(&movie->format->pb);
  avformat_free_context(movie->format);
  avcodec_free_context(&movie->codec);
  av_frame_free(&movie->frame);
  av_packet_free(&movie->packet);
  sws_freeContext(movie->scaler);
  // The struct was built by placement new in a QvMemCalloc block, so it is destroyed and its
  // memory released in two steps.
  movie->~tMovie_file();
  QvMemFree(movie);
}

// Writes every packet the codec has ready; false on a failure.
bool WritePackets(tMovie_file* movie) {
  for (;;) {
    const int got = avcodec_receive_packet(movie->codec, movie->packet);
    // Both are normal ends: the codec wants another frame, or it has been flushed and is empty.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) return false;
    // Packets come out in the order the frames went in, so the oldest waiting duration belongs to
    // this one.
    if (movie->pending_count > 0) {
      movie->packet->duration = movie->durations[movie->pending_first];
      movie->pending_first = (movie->pending_first + 1) % kPending_frames;
      --movie->pending_count;
    }
    // The muxer may choose another time base when the header is written. This converts the
    // duration too, so it has to be set before.
    av_packet_rescale_ts(movie->packet, kTime_base, movie->stream->time_base);
    movie->packet->stream_index = movie->stream->index;
    if (av_interleaved_write_frame(movie->format, movie->packet) < 0) return false;
  }
}

bool OpenCodec(tMovie_file* movie, uint32_t code, int quality) {
  const AVCodec* encoder = avcodec_find_encoder(CodecOf(code));
  if (!encoder) return false;
  AVCodecContext* c = movie->codec = avcodec_alloc_context3(encoder);
  if (!c) return false;
  c->width = kMovie_width;
  c->height = kMovie_height;
  c->time_base = kTime_base;
  c->framerate = {25, 1};
  c->gop_size = kMovie_key_frame_rate;
  c->pix_fmt = PixelFormatFor(encoder);
  if (encoder->id == AV_CODEC_ID_MJPEG) {
    // Quality 0..1024 onto the quantiser 31..1.
    c->flags |= AV_CODEC_FLAG_QSCALE;
    // Quality 512 gives 31 - 15 = 16, and 1024 gives 1, the finest; values outside the range are
    // clamped.
    c->global_quality = FF_QP2LAMBDA * (31 - std::clamp(quality, 0, 1024) * 30 / 1024);
  }
  // Such a container stores the codec's headers once for the whole file. The flag only counts if
  // set before avcodec_open2.
  if (movie->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(c, encoder, nullptr) < 0) return false;
  // Both sizes are the same, so the scaler only changes the pixel format.
  if (c->pix_fmt != AV_PIX_FMT_RGB555BE) {
    movie->scaler = sws_getContext(kMovie_width, kMovie_height, AV_PIX_FMT_RGB555BE, kMovie_width, kMovie_height,
                                   c->pix_fmt, SWS_POINT, nullptr, nullptr, nullptr);
    if (!movie->scaler) return false;
  }
  movie->frame = av_frame_alloc();
  movie->packet = av_packet_alloc();
  if (!movie->frame || !movie->packet) return false;
  movie->frame->format = c->pix_fmt;
  movie->frame->width = kMovie_width;
  movie->frame->height = kMovie_height;
  // The buffer is sized from the format, width and height set just above.
  return av_frame_get_buffer(movie->frame, 0) >= 0;
}

bool OpenFile(tMovie_file* movie, const char* path) {
  movie->stream = avformat_new_stream(movie->format, nullptr);
  if (!movie->stream) return false;
  movie->stream->time_base = kTime_base;
  if (avcodec_parameters_from_context(movie->stream->codecpar, movie->codec) < 0) return false;
  // Only a file: a name is never taken as a network address or a device.
  AVDictionary* io = nullptr;
  av_dict_set(&io, "protocol_whitelist", "file", 0);
  const int opened = avio_open2(&movie->format->pb, path, AVIO_FLAG_WRITE, nullptr, &io);
  av_dict_free(&io);
  if (opened < 0) return false;
  // With faststart the muxer opens the file again by itself to move the index, so the format
  // context needs the same restriction.
  if (av_opt_set(movie->format, "protocol_whitelist", "file", 0) < 0) return false;
  // The index goes before the frames, as a flattened movie has it.
  AVDictionary* muxing = nullptr;
  av_dict_set(&muxing, "movflags", "+faststart", 0);
  const int written = avformat_write_header(movie->format, &muxing);
  av_dict_free(&muxing);
  // CloseMovieFile writes a trailer only when this is set, as the library requires a written
  // header first.
  movie->header_written = written >= 0;
  return movie->header_written;
}

}  // namespace

tMovie_file* OpenMovieFile(const char* path, uint32_t codec, int quality) {
  if (!path || !*path) return nullptr;
  void* block = QvMemCalloc(1, sizeof(tMovie_file), kMem_misc);
  if (!block) return nullptr;
  tMovie_file* movie = new (block) tMovie_file;
  if (avformat_alloc_output_context2(&movie->format, nullptr, "mov", path) < 0 || !movie->format ||
      !OpenCodec(movie, codec, quality) || !OpenFile(movie, path)) {
    FreeMovie(movie);
    return nullptr;
  }
  return movie;
}

int AddMovieFrame(tMovie_file* movie, const uint16_t* pixels, uint32_t duration_ms) {
  // A full ring refuses the frame, as another entry would overwrite the oldest duration still
  // waiting.
  if (!movie || movie->failed || !pixels || movie->pending_count == kPending_frames) return 0;
  AVFrame* frame = movie->frame;
  // The codec may still hold the buffer of the last frame; this gives the frame one of its own
  // before it is written to.
  if (av_frame_make_writable(frame) < 0) return 0;
  const uint8_t* rows = reinterpret_cast<const uint8_t*>(pixels);
  if (movie->scaler) {
    const uint8_t* planes[1] = {rows};
    const int strides[1] = {kRow_bytes};
    sws_scale(movie->scaler, planes, strides, 0, kMovie_height, frame->data, frame->linesize);
  } else {
    // Copied row by row, since the frame's rows may be padded beyond 1280 bytes.
    for (int y = 0; y < kMovie_height; ++y)
      memcpy(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0], rows + y * kRow_bytes, kRow_bytes);
  }
  frame->pts = movie->next_pts;
  movie->durations[(movie->pending_first + movie->pending_count) % kPending_frames] = duration_ms;
  ++movie->pending_count;
  if (avcodec_send_frame(movie->codec, frame) < 0) {
    // No packet will come for a refused frame, so its duration leaves the ring again.
    --movie->pending_count;
    return 0;
  }
  // Advances only for accepted frames: three of 41 ms start at 0, 41 and 82.
  movie->next_pts += duration_ms;
  if (!WritePackets(movie)) {
    movie->failed = 1;
    return 0;
  }
  return 1;
}

int CloseMovieFile(tMovie_file* movie) {
  if (!movie) return 0;
  bool ok = !movie->failed && movie->header_written;
  // Sending a null frame flushes the codec, and WritePackets then collects what it still held.
  if (ok) ok = avcodec_send_frame(movie->codec, nullptr) >= 0 && WritePackets(movie);
  // Written even after a failed frame, so the muxer can finish and release its own data; ok stays
  // false then.
  if (movie->header_written && av_write_trailer(movie->format) < 0) ok = false;
  FreeMovie(movie);
  return ok;
}
