// Prints what a movie file holds, as libavformat reads it: the codec, the
// picture size, the number of frames, the total duration in ms and how many
// frames at its start and at its end last the given ms, one "name=value" a
// line. Exits 1 when the file is not a movie it can read.
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: movie_probe FILE MS\n");
    return 2;
  }
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, argv[1], nullptr, nullptr) < 0) return 1;
  if (avformat_find_stream_info(format, nullptr) < 0 || format->nb_streams != 1) {
    avformat_close_input(&format);
    return 1;
  }
  const AVStream* stream = format->streams[0];
  AVPacket* packet = av_packet_alloc();
  const int64_t ms = atoll(argv[2]);
  long frames = 0, keys = 0, leading = 0, trailing = 0;
  int64_t end = 0;
  while (av_read_frame(format, packet) >= 0) {
    ++frames;
    if (packet->flags & AV_PKT_FLAG_KEY) ++keys;
    const int64_t packet_end = av_rescale_q(packet->pts + packet->duration, stream->time_base, {1, 1000});
    const bool lasts = av_rescale_q(packet->duration, stream->time_base, {1, 1000}) == ms;
    if (lasts && leading == frames - 1) ++leading;
    trailing = lasts ? trailing + 1 : 0;
    if (packet_end > end) end = packet_end;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  printf("codec=%s\nwidth=%d\nheight=%d\nframes=%ld\nkey_frames=%ld\nduration_ms=%lld\nleading=%ld\ntrailing=%ld\n",
         avcodec_get_name(stream->codecpar->codec_id), stream->codecpar->width, stream->codecpar->height, frames, keys,
         static_cast<long long>(end), leading, trailing);
  avformat_close_input(&format);
  return 0;
}
