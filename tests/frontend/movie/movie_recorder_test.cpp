// The movie recorder: the pixel table, numbered files moved into place, the
// banner at both ends and paused time, read back through libavformat.
#include "frontend/movie/movie_recorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/pixelmap/qv_pixelmap.h"
#include "frontend/movie/movie_writer.h"
#include "game/data/movie_settings.h"
#include "services/game_clock.h"
#include "support/game_fixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// What a written movie holds, read back by libavformat.
struct tMovie_facts {
  // Stays false unless the file opens, its stream information can be read and it holds exactly one
  // stream; the other facts then keep their defaults.
  bool opened = false;
  AVCodecID codec = AV_CODEC_ID_NONE;
  int width = 0, height = 0;
  int frames = 0;
  int64_t duration_ms = 0;
};

// Counts packets without decoding them, which is enough for the frame count and the end time. A
// failed open leaves no context to close.
tMovie_facts ReadMovieFacts(const std::string& path) {
  tMovie_facts facts;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return facts;
  if (avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams == 1) {
    const AVStream* stream = format->streams[0];
    facts.opened = true;
    facts.codec = stream->codecpar->codec_id;
    facts.width = stream->codecpar->width;
    facts.height = stream->codecpar->height;
    AVPacket* packet = av_packet_alloc();
    int64_t end = 0;
    while (av_read_frame(format, packet) >= 0) {
      ++facts.frames;
      // The movie lasts until its latest packet ends, in milliseconds: a last packet at 360 ms
      // that lasts 40 ms gives 400.
      end = std::max(end, av_rescale_q(packet->pts + packet->duration, stream->time_base, {1, 1000}));
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    facts.duration_ms = end;
  }
  avformat_close_input(&format);
  return facts;
}

class MovieRecorder : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    ResetMovieRecorder();
    dir_ = std::filesystem::current_path().string() + "/DATA";
    snprintf(gMovie_settings.temp_path, kMovie_text_size, "%s/QTTMP", dir_.c_str());
    snprintf(gMovie_settings.path_stub, kMovie_text_size, "%s/MOVIE", dir_.c_str());
    snprintf(gMovie_settings.compressor, kMovie_text_size, "animation");
    snprintf(gMovie_settings.quality, kMovie_text_size, "normal");
    // With no banner a movie holds just the captured frames, so exact counts can be compared.
    gMovie_settings.banner_on = 0;
    screen_ = QvPixelmapAllocate(QV_PMT_RGB_565, 640, 480, nullptr, 0);
    gGame_clock.replay_playing = 1;
  }
  void TearDown() override {
    ResetMovieRecorder();
    QvPixelmapFree(screen_);
    GameDataTest::TearDown();
  }
  // Records frames of 40 ms, pausing for the paused frames in between.
  void Record(int frames, int paused_frames = 0) {
    // The same call starts, pauses and resumes one movie. CaptureMovieFrame returns 1 for a frame
    // taken and 0 for one refused in the pause. With a pause the frames are recorded twice, before
    // and after it, so Record(5, 7) takes 10 and refuses 7.
    BeginMovieCapture();
    for (int f = 0; f < frames; ++f) EXPECT_EQ(CaptureMovieFrame(screen_, 40), 1);
    if (paused_frames) {
      BeginMovieCapture();
      for (int f = 0; f < paused_frames; ++f) EXPECT_EQ(CaptureMovieFrame(screen_, 40), 0);
      BeginMovieCapture();
      for (int f = 0; f < frames; ++f) EXPECT_EQ(CaptureMovieFrame(screen_, 40), 1);
    }
    EndMovieCapture();
  }
  std::string Named(const char* file) const { return dir_ + "/" + file; }

  std::string dir_;
  qv_pixelmap* screen_ = nullptr;
};

// Green loses its lowest bit and the two bytes are swapped. 0x07E0 is green 63, which becomes 31,
// or 0x03E0, stored as 0xE003; 0x0020 holds just the dropped bit and becomes 0.
TEST(MoviePixels, ScreenPixelsBecomeBigEndianFiveFiveFive) {
  constexpr struct {
    uint16_t screen, movie;
  } kCases[] = {{0xF800, 0x007C}, {0x07E0, 0xE003}, {0x001F, 0x1F00}, {0xFFFF, 0xFF7F}, {0x0020, 0x0000}};
  for (const auto& c : kCases) EXPECT_EQ(MovieFramePixel(c.screen), c.movie) << std::hex << c.screen;
}

// The 2 by 2 picture is stretched to 640 by 480, so each source pixel covers 320 by 240. The red
// one begins at column 320, row 240; the pixel diagonally before it is still black.
TEST_F(MovieRecorder, SmallAndEightBitPicturesFillTheFrameWithoutOverReading) {
  qv_pixelmap* palette = QvPixelmapAllocate(QV_PMT_RGBX_888, 1, 256, nullptr, 0);
  palette->origin_x = palette->origin_y = 0;
  QvPixelmapPixelSet(palette, 0, 7, 0xFF0000);
  qv_pixelmap* small = QvPixelmapAllocate(QV_PMT_INDEX_8, 2, 2, nullptr, 0);
  static_cast<uint8_t*>(small->pixels)[small->row_bytes + 1] = 7;  // bottom right red
  // Filled with a value that is neither black nor red, so a checked pixel left unwritten fails.
  std::vector<uint16_t> frame(640 * 480, 0xAAAA);
  ConvertMovieFrame(small, palette, frame);
  EXPECT_EQ(frame[0], 0);
  EXPECT_EQ(frame[479 * 640 + 639], MovieFramePixel(0xF800));
  EXPECT_EQ(frame[240 * 640 + 320], MovieFramePixel(0xF800));
  EXPECT_EQ(frame[239 * 640 + 319], 0);
  QvPixelmapFree(small);
  QvPixelmapFree(palette);
}

// The recorder makes MOVIE000 and MOVIE001 itself, but MOVIE002 appears without it. The next
// recording must find that name taken and move on to 003.
TEST_F(MovieRecorder, RecordingsAreNumberedAndNeverReplaceAMovie) {
  Record(3);
  Record(2);
  std::filesystem::copy_file(Named("MOVIE001.MOV"), Named("MOVIE002.MOV"));
  Record(1);
  EXPECT_EQ(ReadMovieFacts(Named("MOVIE000.MOV")).frames, 3);
  EXPECT_EQ(ReadMovieFacts(Named("MOVIE001.MOV")).frames, 2);
  EXPECT_EQ(ReadMovieFacts(Named("MOVIE002.MOV")).frames, 2);  // the copy stays
  EXPECT_EQ(ReadMovieFacts(Named("MOVIE003.MOV")).frames, 1);
  EXPECT_FALSE(std::filesystem::exists(gMovie_settings.temp_path));
}

// The 7 paused frames would add 280 ms if they counted. The banner's frames come twice, on top of
// the 10 captured ones of 40 ms each.
TEST_F(MovieRecorder, TheBannerOpensAndClosesAndPausedTimeAddsNothing) {
  Picture("PIXELMAP/PIX16/BANNER.PIX", "BANNER.PIX", 320, 200);
  snprintf(gMovie_settings.banner, kMovie_text_size, "BANNER.PIX");
  gMovie_settings.banner_on = 1;
  Record(5, 7);
  const tMovie_facts facts = ReadMovieFacts(Named("MOVIE000.MOV"));
  ASSERT_TRUE(facts.opened);
  EXPECT_EQ(facts.codec, AV_CODEC_ID_QTRLE);
  EXPECT_EQ(facts.width, 640);
  EXPECT_EQ(facts.height, 480);
  EXPECT_EQ(facts.frames, 2 * kMovie_banner_frames + 10);
  EXPECT_EQ(facts.duration_ms, 2 * kMovie_banner_frames * kMovie_banner_ms + 10 * 40);
}

// A capital letter is enough to miss: Cinepak gives the QuickTime animation codec instead.
TEST_F(MovieRecorder, CompressorNamesAreMatchedExactly) {
  constexpr struct {
    const char* name;
    AVCodecID codec;
  } kCases[] = {{"cinepak", AV_CODEC_ID_CINEPAK},
                {"Cinepak", AV_CODEC_ID_QTRLE},
                {"raw", AV_CODEC_ID_RAWVIDEO},
                {"jpeg", AV_CODEC_ID_MJPEG}};
  for (const auto& c : kCases) {
    ResetMovieRecorder();
    snprintf(gMovie_settings.compressor, kMovie_text_size, "%s", c.name);
    // Left in place, the old movie would keep its name, the new one would get the next number, and
    // the old codec would be read again.
    std::filesystem::remove(Named("MOVIE000.MOV"));
    Record(2);
    const tMovie_facts facts = ReadMovieFacts(Named("MOVIE000.MOV"));
    EXPECT_EQ(facts.codec, c.codec) << c.name;
    EXPECT_EQ(facts.frames, 2) << c.name;
  }
}

TEST_F(MovieRecorder, AMovieThatCannotBeOpenedRecordsNothing) {
  // The folder does not exist, so the temporary file cannot be created. Capture then stays off,
  // and ending it must cope with a recording that never began.
  snprintf(gMovie_settings.temp_path, kMovie_text_size, "%s/no such folder/QTTMP", dir_.c_str());
  BeginMovieCapture();
  EXPECT_EQ(IsMovieCaptureOn(), 0);
  EXPECT_EQ(CaptureMovieFrame(screen_, 40), 0);
  EndMovieCapture();
  EXPECT_FALSE(std::filesystem::exists(Named("MOVIE000.MOV")));
}

}  // namespace
