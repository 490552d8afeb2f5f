// The FLIC player: every chunk kind on hand-built files, transparency,
// centring and clipping, the stream window against the copy in memory, the
// refused files, the queue, the panels and the translation texts.
#include <string>
#include <vector>

#include "frontend_fixture.h"
#include "game/drawing/flics.h"
#include "platform/screen.h"
#include "tools/flic_writer/flic_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What the player asks of the front end, in the order it asks: F a frame's
// routine, I the idle service, R the cursor taken off, D the cursor drawn.
std::string gHook_calls;
// Lambdas without captures convert to the plain function pointers of the hook table, so they log
// into a global. One string for all of them lets a test compare the order of calls across hooks,
// not just their number. A test clears the string before use and puts the hooks back to null
// afterwards.
constexpr tFlic_hooks kLogged_hooks = {
    .idle_service = [] { gHook_calls += 'I'; },
    .restore_cursor = [] { gHook_calls += 'R'; },
    .draw_cursor = [] { gHook_calls += 'D'; },
};

// Most tests build a file with Frames or the writer, start it with Open or from a file laid down
// by Anim, decode it, then read the destination back with Pixel or Row. The player keeps global
// state (queue, panels, transparency, streaming, palette suppression), hence the reset on both
// sides of a test.
class Flics : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    ResetFlicPlayer();
    InitFlicPalette();
  }
  void TearDown() override {
    ResetFlicPlayer();
    gBack_screen = nullptr;
    FrontEndTest::TearDown();
  }
  // Writes bytes as DATA/ANIM/name.
  void Anim(const std::string& name, const Bytes& bytes) {
    Data("ANIM/" + name, std::string(bytes.begin(), bytes.end()));
  }
  // A file of w x h whose frames each hold the given sub-chunks.
  static Bytes Frames(int w, int h, const std::vector<std::vector<std::pair<uint16_t, Bytes>>>& frames,
                      uint16_t speed = 50) {
    // The outer vector holds frames, the inner one the sub-chunks of a frame as type and body.
    // Bodies go in through FlicRawSubChunk rather than an encoder, which lets a test write damaged
    // data, such as a copy chunk one byte short. The speed is the frame period in milliseconds.
    tFlic_writer f;
    FlicBegin(&f, w, h, speed);
    for (const auto& chunks : frames) {
      FlicBeginFrame(&f);
      for (const auto& [type, body] : chunks) FlicRawSubChunk(&f, type, body);
      FlicEndFrame(&f);
    }
    return FlicFinish(&f);
  }
  // Opens bytes from memory into dst at x, y.
  static tFlic_playback Open(const Bytes& bytes, qv_pixelmap* dst, int x = 0, int y = 0) {
    tFlic_playback pb;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // a playback cannot do.
    EXPECT_EQ(OpenFlicChecked("T.FLI", 5, &pb, bytes.data(), static_cast<uint32_t>(bytes.size()), dst, x, y, 0),
              kFlic_ok);
    return pb;
  }
  // Decodes every frame; returns the number of decode calls.
  static int DecodeAll(tFlic_playback* pb) {
    // Starts at 1 because the call that returns non-zero ends the loop before it is counted. Three
    // plain frames give 0, 0, 1 and so a count of 3.
    int calls = 1;
    while (DecodeFlicFrame(pb) == 0) ++calls;
    return calls;
  }
  static std::string Row(qv_pixelmap* pm, int y) {
    std::string s;
    // One character a pixel: values 0 to 9 read as digits. Larger 8-bit values become other
    // characters, still a different one for each value, so comparing two rows stays exact.
    for (int x = 0; x < pm->width; ++x) s += static_cast<char>('0' + Pixel(pm, x, y));
    return s;
  }
};

TEST_F(Flics, APrefixChunkIsSkippedWithoutCountingAsAFrame) {
  const std::vector<uint8_t> a(16, 1), b(16, 2), c(16, 3);
  tFlic_writer f;
  FlicBegin(&f, 4, 4, 10);
  for (const auto* picture : {&a, &b, &c}) {
    // The prefix goes in before the second frame, so a decoder that took it for a frame would
    // miscount with pictures still to come. Skipping it uses up one decode call that returns 0,
    // hence 3 + 1 = 4 calls while current_frame ends at 3.
    if (picture == &b) FlicPrefixChunk(&f, 0xF100, Bytes(10, 9));
    FlicBeginFrame(&f);
    FlicCopy(&f, *picture);
    FlicEndFrame(&f);
  }
  const Bytes bytes = FlicFinish(&f);
  qv_pixelmap* dst = Pixelmap(QV_PMT_INDEX_8, 4, 4);
  tFlic_playback pb = Open(bytes, dst);
  EXPECT_EQ(DecodeAll(&pb), 4) << "three frames and the call that skipped the prefix";
  EXPECT_EQ(pb.current_frame, 3);
  EXPECT_EQ(Pixel(dst, 3, 3), 3u);
  CloseFlic(&pb);
}

TEST_F(Flics, PalettePacketsStayWithinTheTwoHundredAndFiftySixEntries) {
  Bytes all = {1, 0, 0, 0};  // one packet: skip 0, count 0 = 256
  for (int i = 0; i < 256; ++i) all.insert(all.end(), {static_cast<uint8_t>(i), 1, 2});
  // The packet ends after 63, 0, 1; the last 2 is a spare byte. Six-bit levels are multiplied by
  // 4, so 63, 0, 1 becomes FC, 00, 04.
  Bytes sixty_four = {1, 0, 3, 1, 63, 0, 1, 2};  // skip 3, one entry
  Bytes past_the_end = {2, 0, 250, 10};          // skip 250, ten entries; then a second packet
  for (int i = 0; i < 10; ++i) past_the_end.insert(past_the_end.end(), {9, 9, 9});
  // Entries 250 to 259 are asked for and the last four do not exist. An index that wrapped at 256
  // would stand at 4 by now, and this second packet would turn entry 4 into 070707. That is why
  // entry 4 is checked below for its value from the first frame.
  past_the_end.insert(past_the_end.end(), {0, 1, 7, 7, 7});
  const Bytes bytes = Frames(4, 4, {{{4, all}}, {{11, sixty_four}}, {{4, past_the_end}}});
  tFlic_playback pb = Open(bytes, Pixelmap(QV_PMT_INDEX_8, 4, 4));
  DecodeFlicFrame(&pb);
  EXPECT_EQ(PaletteEntry(GetFlicPalette(), 255), 0xFF0102u);
  EXPECT_EQ(PaletteEntry(GetCurrentPalette(), 200), 0xC80102u) << "shown";
  DecodeFlicFrame(&pb);
  EXPECT_EQ(PaletteEntry(GetFlicPalette(), 3), 0xFC0004u) << "COLOR_64: 63 becomes 252";
  DecodeFlicFrame(&pb);
  EXPECT_EQ(PaletteEntry(GetFlicPalette(), 255), 0x090909u);
  EXPECT_EQ(PaletteEntry(GetFlicPalette(), 4), 0x040102u) << "the index went past 255: the next packet is dropped";
  CloseFlic(&pb);
}

TEST_F(Flics, SuppressedPalettesChangeOnlyTheFlicPalette) {
  // A flat palette that differs from the colour in the file, so that any leak into the shown
  // palette would be seen.
  SetPalette(Palette([](int) { return 0x111111u; }));
  const Bytes bytes = Frames(4, 4, {{{4, {1, 0, 5, 1, 0xAA, 0xBB, 0xCC}}}});
  tFlic_playback pb = Open(bytes, Pixelmap(QV_PMT_INDEX_8, 4, 4));
  SuppressFlicPalette();
  DecodeFlicFrame(&pb);
  EXPECT_EQ(PaletteEntry(GetFlicPalette(), 5), 0xAABBCCu);
  EXPECT_EQ(PaletteEntry(GetCurrentPalette(), 5), 0x111111u);
  CloseFlic(&pb);
}

// Every kind of chunk writing zeros: the transparent decoders leave the
// destination alone where the animation is 0.
TEST_F(Flics, TransparentDecodingNeverWritesZero) {
  const struct {
    const char* what;
    uint16_t type;
    // The byte run's first row is two packets: 2 repeats 0 twice, 0xFE (-2) copies 0 and 3, giving
    // 0003. The FLI line reads the signs the other way: 0xFE repeats 0 twice, 2 copies 6 and 0,
    // giving 0060. The FLC line counts in pairs: 0xFF (-1) repeats (0, 6) once, 1 copies (7, 0),
    // giving 0670. Each 0 then leaves the 5 beneath it.
    Bytes body;
    const char* row0;  // the top row afterwards, over a destination of 5s
  } cases[] = {
      {"byte run fill and literal", 15, {2, 2, 0, 0xFE, 0, 3, 1, 4, 0, 1, 4, 0, 1, 4, 0}, "5553"},
      {"copy", 16, Bytes{0, 3, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "5353"},
      {"black", 13, {}, "5555"},
      {"FLI line: fill of zeros, literal", 12, {0, 0, 1, 0, 2, 0, 0xFE, 0, 0, 2, 6, 0}, "5565"},
      {"FLC pairs: fill of (0, 6), literal", 7, {1, 0, 2, 0, 0, 0xFF, 0, 6, 0, 1, 7, 0}, "5675"},
  };
  for (const auto& c : cases) {
    qv_pixelmap* dst = Pixelmap(QV_PMT_INDEX_8, 4, 4, 5);
    const Bytes bytes = Frames(4, 4, {{{c.type, c.body}}});
    // Asked for again before every open, so no case relies on the mode lasting from one animation
    // to the next.
    SetFlicTransparent();
    tFlic_playback pb = Open(bytes, dst);
    EXPECT_EQ(DecodeFlicFrameChecked(&pb), 1) << c.what;
    EXPECT_EQ(Row(dst, 0), c.row0) << c.what;
    CloseFlic(&pb);
  }
}

TEST_F(Flics, AnimationsAreCentredAndClippedToTheirDestination) {
  const std::vector<uint8_t> picture(200 * 10, 4);
  tFlic_writer f;
  FlicBegin(&f, 200, 10, 10);
  FlicBeginFrame(&f);
  FlicByteRun(&f, picture);
  FlicEndFrame(&f);
  const Bytes bytes = FlicFinish(&f);
  qv_pixelmap* wide = Pixelmap(QV_PMT_INDEX_8, 320, 10);
  // A coordinate of -1 asks for centring: (320 - 200) / 2 = 60, so the animation covers columns 60
  // to 259, and the checks sit on both sides of each edge.
  tFlic_playback pb = Open(bytes, wide, -1, 0);
  EXPECT_EQ(pb.x, 60);
  DecodeFlicFrame(&pb);
  EXPECT_EQ(Pixel(wide, 59, 0), 0u);
  EXPECT_EQ(Pixel(wide, 60, 0), 4u);
  EXPECT_EQ(Pixel(wide, 259, 9), 4u);
  EXPECT_EQ(Pixel(wide, 260, 9), 0u);
  CloseFlic(&pb);
  qv_pixelmap* narrow = Pixelmap(QV_PMT_INDEX_8, 16, 4);
  // Centring something larger than its destination gives a negative place: (16 - 200) / 2 = -92
  // and (4 - 10) / 2 = -3. The decoder has to drop the pixels before the left and top edges as
  // well as those past the right and bottom.
  pb = Open(bytes, narrow, -1, -1);
  EXPECT_EQ(pb.x, -92);
  EXPECT_EQ(pb.y, -3);
  DecodeFlicFrame(&pb);
  EXPECT_EQ(CountNot(narrow, 4), 0) << "the middle of the animation, clipped";
  CloseFlic(&pb);
}

TEST_F(Flics, StreamedAndInMemoryDecodingGiveTheSamePixels) {
  // 160 x 160 pictures: three frames of copies run past the 75,000-byte window.
  const int w = 160, h = 160;
  tFlic_writer f;
  FlicBegin(&f, w, h, 20);
  std::vector<uint8_t> previous(static_cast<size_t>(w * h));
  // Three copies of 25,600 bytes make 76,800, already more than the window. The deltas come after
  // them, so they are read once the window has had to move on. The values run from 1 to 250 and
  // shift by 13 a frame, so every pixel changes between frames and none is 0.
  for (int frame = 0; frame < 6; ++frame) {
    std::vector<uint8_t> next(previous.size());
    for (size_t i = 0; i < next.size(); ++i)
      next[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(frame) * 13) % 250 + 1);
    FlicBeginFrame(&f);
    if (frame < 3)
      FlicCopy(&f, next);
    else if (frame == 3)
      FlicDeltaFlc(&f, previous, next);
    else
      FlicDeltaFli(&f, previous, next);
    FlicEndFrame(&f);
    previous = next;
  }
  const Bytes bytes = FlicFinish(&f);
  // Guards the test itself: a file that fitted in the window would never make the stream refill
  // it.
  ASSERT_GT(bytes.size(), kFlic_window_size);
  Anim("BIG.FLI", bytes);
  qv_pixelmap* memory = Pixelmap(QV_PMT_INDEX_8, w, h);
  qv_pixelmap* stream = Pixelmap(QV_PMT_INDEX_8, w, h);
  tFlic_playback a = Open(bytes, memory);
  tFlic_playback b;
  // Null data with a size of 0 makes the player read the named file through the window.
  ASSERT_EQ(OpenFlicChecked("BIG.FLI", 5, &b, nullptr, 0, stream, 0, 0, 0), kFlic_ok);
  for (int frame = 0; frame < 6; ++frame) {
    EXPECT_EQ(DecodeFlicFrameChecked(&a), DecodeFlicFrameChecked(&b)) << frame;
    // Every 17th row is enough to name the frame where the two part ways; the last picture is
    // compared in full below.
    for (int y = 0; y < h; y += 17) ASSERT_EQ(Row(memory, y), Row(stream, y)) << frame << " row " << y;
  }
  // Compared with the source picture and not with the stream, so an error that both ways of
  // decoding share is caught too.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(Pixel(memory, x, y), previous[static_cast<size_t>(y * w + x)]);
  CloseFlic(&a);
  CloseFlic(&b);
}

TEST_F(Flics, RefusedFiles) {
  // The layout the patches below rely on: the file header takes bytes 0 to 127, the frame header
  // 128 to 143, the sub-chunk header 144 to 149, and the 8 pixels follow from 150. The frame's
  // size is thus at 128, its sub-chunk count at 134 and the sub-chunk's size at 144.
  Bytes good = Frames(4, 2, {{{16, Bytes(8, 1)}}});
  // Returns a patched copy and leaves good as it was, so the cases do not build on one another.
  // Numbers are little-endian: 0x01, 0x24 at offset 8 is a width of 0x2401 = 9217.
  auto with = [&](size_t at, std::vector<uint8_t> patch) {
    Bytes b = good;
    for (size_t i = 0; i < patch.size(); ++i) b[at + i] = patch[i];
    return b;
  };
  const struct {
    const char* what;
    Bytes bytes;
    // The expected result of opening and of the first decode. The second is not looked at when
    // opening is refused.
    int open, decode;
  } cases[] = {
      {"not a FLIC", with(4, {0x34, 0x12}), kFlic_not_a_flic, 0},
      {"fewer than six bytes", Bytes(good.begin(), good.begin() + 5), kFlic_not_a_flic, 0},
      {"header cut short", Bytes(good.begin(), good.begin() + 100), kFlic_corrupt, 0},
      {"16 bits deep", with(12, {16}), kFlic_not_8_bits, 0},
      {"no frame rate", with(16, {0, 0}), kFlic_no_frame_rate, 0},
      {"9217 pixels wide", with(8, {0x01, 0x24}), kFlic_corrupt, 0},
      {"11265 pixels high", with(10, {0x01, 0x2C}), kFlic_corrupt, 0},
      {"frame past the data", with(128, {0xFF, 0x00}), kFlic_ok, kFlic_corrupt},
      {"frame shorter than its header", with(128, {8, 0}), kFlic_ok, kFlic_corrupt},
      {"sub-chunk past the frame", with(144, {0x40, 0}), kFlic_ok, kFlic_corrupt},
      {"sub-chunk shorter than its header", with(144, {3, 0}), kFlic_ok, kFlic_corrupt},
      {"two sub-chunks announced", with(134, {2}), kFlic_ok, kFlic_corrupt},
      {"copy data cut short", Frames(4, 2, {{{16, Bytes(7, 1)}}}), kFlic_ok, kFlic_corrupt},
      {"frame missing", Bytes(good.begin(), good.begin() + 128), kFlic_ok, kFlic_corrupt},
      {"good", good, kFlic_ok, 1},
  };
  for (const auto& c : cases) {
    tFlic_playback pb;
    ASSERT_EQ(OpenFlicChecked("BAD.FLI", 0, &pb, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()),
                              Pixelmap(QV_PMT_INDEX_8, 4, 2), 0, 0, 0),
              c.open)
        << c.what;
    if (c.open == kFlic_ok) {
      EXPECT_EQ(DecodeFlicFrameChecked(&pb), c.decode) << c.what;
    }
    // Runs after a refused open too, so a refusal must leave the playback fit to be closed.
    CloseFlic(&pb);
  }
}

TEST_F(Flics, RefusedFilesAreFatalNamingThem) {
  // EXPECT_EXIT runs its statement in a child process, so the fatal exit ends the child and the
  // same pb can serve the next check.
  Bytes good = Frames(4, 2, {{{16, Bytes(8, 1)}}});
  Bytes deep = good, slow = good, cut = good, wide = good;
  deep[12] = 16;
  wide[9] = 0x24;
  slow[16] = slow[17] = 0;
  // Keeps the headers up to byte 149 and loses the pixels. The file header is whole, so opening
  // succeeds and the damage is met at the first decode.
  cut.resize(150);
  tFlic_playback pb;
  EXPECT_EXIT(OpenFlic("MISSING.FLI", 0, &pb, nullptr, 0, nullptr, 0, 0, 0), testing::ExitedWithCode(15),
              "Couldn't load FLIC file 'MISSING.FLI'");
  const auto size = static_cast<uint32_t>(good.size());
  EXPECT_EXIT(OpenFlic("DEEP.FLI", 0, &pb, deep.data(), size, nullptr, 0, 0, 0), testing::ExitedWithCode(15),
              "The FLIC file 'DEEP.FLI' was not 8-bits deep");
  EXPECT_EXIT(OpenFlic("SLOW.FLI", 0, &pb, slow.data(), size, nullptr, 0, 0, 0), testing::ExitedWithCode(15),
              "Couldn't ascertain a frame-rate for FLIC file 'SLOW.FLI'");
  EXPECT_EXIT(OpenFlic("WIDE.FLI", 0, &pb, wide.data(), size, nullptr, 0, 0, 0), testing::ExitedWithCode(15),
              "File WIDE.FLI is corrupted");
  ASSERT_EQ(OpenFlic("CUT.FLI", 0, &pb, cut.data(), static_cast<uint32_t>(cut.size()), nullptr, 0, 0, 0), 0);
  EXPECT_EXIT(DecodeFlicFrame(&pb), testing::ExitedWithCode(15), "File CUT.FLI is corrupted");
  CloseFlic(&pb);
  // Data that is no FLIC at all is an answer of -1 and not fatal, unlike a FLIC that is damaged or
  // of the wrong kind.
  EXPECT_EQ(OpenFlic("TEXT.FLI", 0, &pb, "hello, world", 12, nullptr, 0, 0, 0), -1);
}

TEST_F(Flics, AFrameLargerThanTheWindowCannotBeStreamed) {
  const int w = 320, h = 240;  // 76,800 bytes copied in one frame
  tFlic_writer f;
  FlicBegin(&f, w, h, 20);
  FlicBeginFrame(&f);
  FlicCopy(&f, std::vector<uint8_t>(static_cast<size_t>(w * h), 3));
  FlicEndFrame(&f);
  const Bytes bytes = FlicFinish(&f);
  Anim("HUGE.FLI", bytes);
  tFlic_playback pb = Open(bytes, Pixelmap(QV_PMT_INDEX_8, w, h));
  EXPECT_EQ(DecodeFlicFrameChecked(&pb), 1) << "from memory it decodes";
  CloseFlic(&pb);
  // The bytes are handed over again below, and they have just decoded from memory. The refusal
  // therefore also shows that, with streaming on, the file is read through the window even when
  // the data is given.
  EnableFlicStreaming();
  ASSERT_EQ(OpenFlic("HUGE.FLI", 0, &pb, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr, 0, 0, 0), 0);
  EXPECT_EXIT(DecodeFlicFrame(&pb), testing::ExitedWithCode(15), "File HUGE.FLI is corrupted");
  CloseFlic(&pb);
}

TEST_F(Flics, QueuedAnimationsReplaceOneAtTheirPlaceAndLeaveWhenFinished) {
  gBack_screen = Pixelmap(QV_PMT_INDEX_8, 32, 32);
  Anim("MAINCOME.FLI", Frames(4, 4, {{{16, Bytes(16, 1)}}, {{16, Bytes(16, 2)}}}));
  Anim("MAINAWAY.FLI", Frames(4, 4, {{{16, Bytes(16, 3)}}}));
  EnableFlicStreaming();
  // The last argument says whether the animation must finish. Numbers 11 and 12 are MAINCOME and
  // MAINAWAY.
  ASSERT_EQ(QueueFlic(11, 4, 4, 1), 0);
  ASSERT_EQ(QueueFlic(12, 8, 8, 0), 0);
  // Same place as the first entry, so it replaces it, and the must-finish mark goes with the old
  // entry: that is why none is left in the next check. Pixel (4, 4) then shows MAINAWAY's 3 and
  // not MAINCOME's 1.
  ASSERT_EQ(QueueFlic(12, 4, 4, 0), 0);
  EXPECT_EQ(FlicQueueLength(), 2) << "the third took the first's place";
  EXPECT_EQ(NoMustFinishFlicQueued(), 1);
  ServiceFlicQueue();
  EXPECT_EQ(FlicQueueLength(), 0) << "one-frame animations finish at once";
  EXPECT_EQ(Pixel(gBack_screen, 4, 4), 3u);
  ASSERT_EQ(QueueFlic(11, 20, 20, 0), 0);
  FlushFlicQueue();
  EXPECT_EQ(FlicQueueLength(), 0);
  EXPECT_EQ(Pixel(gBack_screen, 20, 20), 0u) << "nothing must finish: emptied without decoding";
}

TEST_F(Flics, FlushingPlaysWhatMustFinishUnderTheCursor) {
  gBack_screen = Pixelmap(QV_PMT_INDEX_8, 32, 32);
  // Each pass is presented: memory pixelmaps stand in for the device's.
  gFront_screen = Pixelmap(QV_PMT_RGB_565, 640, 480);
  gReal_back_screen = Pixelmap(QV_PMT_RGB_565, 640, 480);
  gOffscreen_buffer = gBack_screen;
  Anim("MAINCOME.FLI", Frames(4, 4, {{{16, Bytes(16, 1)}}, {{16, Bytes(16, 2)}}}));
  // One frame longer than MAINCOME. After the two passes MAINCOME needs, this one has shown 4, and
  // its last picture, 5, must never appear.
  Anim("MAINAWAY.FLI", Frames(4, 4, {{{16, Bytes(16, 3)}}, {{16, Bytes(16, 4)}}, {{16, Bytes(16, 5)}}}));
  EnableFlicStreaming();
  ASSERT_EQ(QueueFlic(11, 0, 0, 1), 0);
  ASSERT_EQ(QueueFlic(12, 8, 8, 0), 0);
  gHook_calls.clear();
  SetFlicHooks(&kLogged_hooks);
  // The period is 50 ms, so a step of 60 keeps the flush from spending passes in which nothing is
  // decoded, which would lengthen the logged string.
  gClock_step = 60;  // each pass finds a frame due (20 a second)
  FlushFlicQueue();
  SetFlicHooks(nullptr);
  EXPECT_EQ(FlicQueueLength(), 0);
  EXPECT_EQ(Pixel(gBack_screen, 0, 0), 2u) << "played to its end";
  EXPECT_EQ(Pixel(gBack_screen, 8, 8), 4u) << "played beside it while it had to finish, then dropped";
  EXPECT_EQ(gHook_calls, "RDRD") << "each pass takes the cursor off, decodes, draws it again";
  // TearDown clears just gBack_screen, so the other screens are dropped here.
  gFront_screen = gReal_back_screen = gOffscreen_buffer = nullptr;
}

TEST_F(Flics, APanelLoopsBackToItsFirstFrame) {
  gBack_screen = Pixelmap(QV_PMT_INDEX_8, 32, 32);
  const Bytes bytes = Frames(4, 4, {{{16, Bytes(16, 1)}}, {{16, Bytes(16, 2)}}, {{16, Bytes(16, 3)}}}, 100);
  InitPanelFlic(1, 2, 2, 4, 4);
  StartPanelFlic(1, bytes.data(), static_cast<uint32_t>(bytes.size()));
  // Starting a panel already decodes its first frame, so the count stands at 1 before any service.
  EXPECT_EQ(GetPanelFlicFrame(1), 1);
  // At 100 ms a frame, 250 ms makes two frames due, the second and the third. The third is the
  // last, so the count goes back to 0 while its picture stays on the screen until the next period.
  gClock_ms += 250;  // two periods
  ServicePanelFlics(1);
  EXPECT_EQ(GetPanelFlicFrame(1), 0) << "the third frame ended the animation, which starts again";
  EXPECT_EQ(Pixel(gBack_screen, 2, 2), 3u);
  gClock_ms += 100;
  ServicePanelFlics(1);
  EXPECT_EQ(GetPanelFlicFrame(1), 1);
  // The panel's far corner: it starts at 2 and is 4 wide and high, so it ends at 5.
  EXPECT_EQ(Pixel(gBack_screen, 5, 5), 1u);
  SuspendPanelFlics();
  // A whole period passes while suspended, which would have moved the count to 2.
  gClock_ms += 100;
  ServicePanelFlics(1);
  EXPECT_EQ(GetPanelFlicFrame(1), 1);
  DisposePanelFlic(1);
  EXPECT_EQ(GetPanelPixelmap(1), nullptr);
}

// A panel shows its whole pixelmap: its colour 0 is palette entry 0 on the
// screen, not a hole to the screen's picture.
TEST_F(Flics, APanelCoversTheScreenWithItsColourZero) {
  gBack_screen = Pixelmap(QV_PMT_INDEX_8, 8, 8);
  QvPixelmapFill(gBack_screen, 7);
  Bytes frame(16, 5);
  // Index 5 in a picture 4 wide is column 1, row 1. With the panel at (2, 2) that is (3, 3) on the
  // screen, where the 7 beneath would show if 0 were transparent.
  frame[5] = 0;
  const Bytes bytes = Frames(4, 4, {{{16, frame}}}, 100);
  InitPanelFlic(0, 2, 2, 4, 4);
  StartPanelFlic(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
  ServicePanelFlics(1);
  EXPECT_EQ(Pixel(gBack_screen, 2, 2), 5u);
  EXPECT_EQ(Pixel(gBack_screen, 3, 3), 0u) << "the panel's colour 0";
  EXPECT_EQ(Pixel(gBack_screen, 1, 1), 7u) << "outside the panel";
  DisposePanelFlic(0);
}

TEST_F(Flics, PlayingPacesFramesAndCallsTheRoutineAfterEach) {
  gHook_calls.clear();
  SetFlicHooks(&kLogged_hooks);
  Anim("MAINSTIL.FLI", Frames(4, 4, {{{16, Bytes(16, 1)}}, {{16, Bytes(16, 2)}}, {{16, Bytes(16, 3)}}}, 40));
  qv_pixelmap* dst = Pixelmap(QV_PMT_INDEX_8, 4, 4);
  // Far shorter than the 40 ms period, so the player has to wait between frames, and the 80 ms
  // checked below come from its pacing and not from the clock's step.
  gClock_step = 10;
  const uint32_t start = gClock_ms;
  EXPECT_EQ(PlayFlic(
                0, 0, nullptr, dst, 0, 0, [] { gHook_calls += 'F'; }, 0, 0),
            0);
  SetFlicHooks(nullptr);
  EXPECT_EQ(gHook_calls, "FIFIFII") << "the idle service after each frame and once at the end";
  EXPECT_GE(gClock_ms - start, 80u) << "two periods of 40 ms between three frames";
  EXPECT_EQ(Pixel(dst, 0, 0), 3u);
  // 200 zero bytes are long enough for a header but lack the FLIC mark, so playing returns -1 and
  // the test goes on.
  Anim("DEMSTRT2.FLI", Bytes(200, 0));
  EXPECT_EQ(PlayFlic(1, 0, nullptr, dst, 0, 0, nullptr, 0, 0), -1);
}

TEST_F(Flics, TranslationTextsLieOverTheLastFrame) {
  tFont& font = gFonts[kFont_bluehead];
  // A font of one letter, A, 2 pixels wide with no spacing, drawn in colour 9: a text is twice as
  // wide as it has letters. Both heading fonts get it, so the font number in the texts does not
  // affect the result.
  font.height = 1, font.spacing = 0, font.first_character = 'A', font.count = 1, font.widths[0] = 2, font.loaded = 1;
  font.image = Pixelmap(QV_PMT_INDEX_8, 2, 1, 9);
  gFonts[kFont_orangehead] = font;
  // The fields are name, x, y, font, alignment and text, split by commas, slashes or spaces. The
  // line starting with # is not counted, hence two translations.
  Data("TRNSLATE.TXT", "# texts\nMAINCOME.FLI, 10, 1, 1, R, AA\nMAINAWAY/4/2/0/C/AAA\n");
  LoadFlicTranslations();
  ASSERT_EQ(GetFlicTranslationCount(), 2);
  // A black chunk leaves the frame all 0, so whatever else is in the row is the text. The text can
  // only be there if it is drawn after the frame.
  Anim("MAINAWAY.FLI", Frames(4, 4, {{{13, {}}}}));
  qv_pixelmap* dst = Pixelmap(QV_PMT_INDEX_8, 16, 4);
  EXPECT_EQ(PlayFlic(12, 0, nullptr, dst, 2, 0, nullptr, 0, 0), 0);
  // The text's x is relative to the animation's, 2 here. The centre is at 6, and 6 pixels round it
  // fill columns 3 to 8.
  EXPECT_EQ(Row(dst, 2), "0009999990000000") << "AAA (6 wide) centred on 2 + 4";
  QvPixelmapFill(dst, 0);
  Anim("MAINCOME.FLI", Frames(4, 4, {{{13, {}}}}));
  PlayFlic(11, 0, nullptr, dst, 2, 0, nullptr, 0, 0);
  // Right alignment takes x as the end: 2 + 10 = 12, so 4 pixels fill columns 8 to 11.
  EXPECT_EQ(Row(dst, 1), "0000000099990000") << "AA ending at 2 + 10";
  Data("TRNSLATE.TXT", "maincome.fli 0 0 0 L x\n");
  // The stem keeps its lower case in the message, and that is what fails to match; the extension
  // is given as .FLI although the text has .fli.
  EXPECT_EXIT(LoadFlicTranslations(), testing::ExitedWithCode(15), "Can't find the FLIC 'maincome.FLI'")
      << "names match exactly";
  // Each refusal names the file and the line.
  Data("TRNSLATE.TXT", "MAINAWAY.FLI 0 0 0 L x\nNOSUCH.FLI 0 0 0 L x\n");
  // The first line is valid, so the message has to count lines to say 2. The brackets are escaped
  // because the expected text is a regular expression.
  EXPECT_EXIT(LoadFlicTranslations(), testing::ExitedWithCode(15),
              "Can't find the FLIC 'NOSUCH.FLI' referenced in the interface translation file in DATA/TRNSLATE.TXT "
              "\\(line 2\\)");
  Data("TRNSLATE.TXT", "MAINAWAY.FLI 0 0 2 L x\n");
  EXPECT_EXIT(LoadFlicTranslations(), testing::ExitedWithCode(15),
              "File DATA/TRNSLATE.TXT \\(line 1: a font other than 0 and 1\\) is corrupted");
}

}  // namespace
