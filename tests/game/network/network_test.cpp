// The message pools: which pool serves a request, falling through to larger
// pools and the heap, the stamp, release and what the transport borrows.
#include "game/net/network.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "game/flow/wiring.h"
#include "os/os.h"
#include "platform/platform.h"
#include "support/test_ports.h"

namespace {

class NetPools : public testing::Test {
 protected:
  void SetUp() override {
    InstallAllHooks();  // the transport reaches the pools and the player list through them
    PDSetNetworkConfigPath("");
    PDNetSetPortRange(TestPortBase(), kPD_port_range);
    ASSERT_EQ(NetInitialise(), 0);
  }
  void TearDown() override {
    NetShutdown();
    PDNetSetPortRange(0, 0);
    gNet_mode = eNet_mode_none;
  }
};

ptrdiff_t Distance(tNet_message* a, tNet_message* b) { return NetMessageBytes(b) - NetMessageBytes(a); }

TEST_F(NetPools, ServeEachRequestFromTheSmallestPoolWithAFreeSlot) {
  // Slots sit their capacity plus 4 spare bytes apart, which tells the pools apart.
  std::vector<tNet_message*> middle;
  for (int i = 0; i < kNet_mid_message_slots; ++i) middle.push_back(NetAllocateMessage(33));
  for (int i = 1; i < kNet_mid_message_slots; ++i) EXPECT_EQ(Distance(middle[i - 1], middle[i]), 132) << i;

  std::vector<tNet_message*> large;
  for (int i = 0; i < kNet_max_message_slots; ++i) large.push_back(NetAllocateMessage(33));
  for (int i = 1; i < kNet_max_message_slots; ++i) EXPECT_EQ(Distance(large[i - 1], large[i]), 516) << i;

  tNet_message* heap = NetAllocateMessage(33);
  ASSERT_NE(heap, nullptr);
  ptrdiff_t from_large = Distance(large[0], heap);
  EXPECT_TRUE(from_large < 0 || from_large >= 516 * kNet_max_message_slots);

  // A released slot is found again from the cursor.
  EXPECT_EQ(NetReleaseSentMessage(nullptr, middle[4]), 0);
  EXPECT_EQ(NetMessageBytes(middle[4])[29], '*');
  EXPECT_EQ(NetAllocateMessage(100), middle[4]);

  tNet_message* a = NetAllocateMessage(32);
  tNet_message* b = NetAllocateMessage(1);
  EXPECT_EQ(Distance(a, b), 36);
  EXPECT_EQ(NetAllocateMessage(65536), nullptr);
  EXPECT_NE(NetAllocateMessage(2000), nullptr);
}

TEST_F(NetPools, StampTheHeaderAndKeepGuaranteedMessages) {
  tNet_message* m = NetAllocateMessage(40);
  memset(NetMessageBytes(m), 0x55, 40);
  NetSetMessageGuarantee(m, 0);
  ASSERT_EQ(NetReleaseSentMessage(nullptr, m), 0);
  ASSERT_EQ(NetAllocateMessage(40), m);  // the same slot, stamped afresh
  tNet_header h = NetMessageHeader(m);
  EXPECT_EQ(memcmp(h.magic, "XP:v", 4), 0);
  EXPECT_EQ(h.guarantee_number, 0u);
  EXPECT_EQ(h.format_word, 1u);
  EXPECT_NE(NetMessageBytes(m)[29], '*');  // busy until released

  NetSetMessageGuarantee(m, 3);
  EXPECT_EQ(NetReleaseSentMessage(nullptr, m), -1);
  EXPECT_NE(NetMessageBytes(m)[29], '*');
  EXPECT_NE(NetAllocateMessage(40), m);

  // Heap messages are freed from the head of their list only (the leak checker sees the rest go at shutdown).
  std::vector<tNet_message*> heap;
  for (int i = 0; i < 40; ++i) heap.push_back(NetAllocateMessage(500));
  for (size_t i = 25; i < heap.size(); ++i) NetReleaseSentMessage(nullptr, heap[i]);
  NetFreeFinishedHeapMessages();
  EXPECT_EQ(NetMessageBytes(heap.back())[29], '*');  // still there behind a busy one
}

TEST_F(NetPools, LendTheTransportLargeMessagesAndThePlayerList) {
  int peer = OsUdpOpen(0, nullptr);
  ASSERT_GE(peer, 0);
  OsUdpAddress local{};
  ASSERT_TRUE(OsUdpLocalAddress(peer, &local));
  uint8_t bytes[40] = {0, 0, 0, 0, 'X', 'P', ':', 'v'};
  bytes[26] = 40;
  ASSERT_TRUE(OsUdpSend(peer, {kOs_loopback_ip, PDNetAddressPort(PDNetLocalAddress())}, bytes, sizeof bytes, nullptr));
  tNet_game_details game{};
  const tPD_net_address* sender = nullptr;
  tNet_message* m = nullptr;
  for (int t = 0; t < 200 && !m; ++t, OsSleepMs(1)) m = PDNetGetNextMessage(&game, &sender);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(PDNetAddressPort(*sender), local.port);
  EXPECT_EQ(NetReleaseSentMessage(&game, m), 0);

  // Send to all: the list of the game, the own entry skipped.
  gNumber_of_net_players = 2;
  gThis_net_player_index = 0;
  gNet_players[0].address = PDNetLocalAddress();
  gNet_players[1].address = PDNetMakeAddress(0, kOs_loopback_ip, local.port, kPD_default_socket);
  tNet_message* out = NetAllocateMessage(40);
  memcpy(NetMessageBytes(out), bytes, sizeof bytes);
  EXPECT_EQ(PDNetSendMessageToAllPlayers(&game, out), 0);
  EXPECT_EQ(NetMessageBytes(out)[29], '*');
  uint8_t got[64];
  OsUdpDatagram d{};
  OsUdpReceiveResult r = OS_UDP_NOTHING;
  for (int t = 0; t < 200 && (r = OsUdpReceive(peer, got, sizeof got, &d, nullptr)) != OS_UDP_RECEIVED; ++t)
    OsSleepMs(1);
  ASSERT_EQ(r, OS_UDP_RECEIVED);
  EXPECT_EQ(d.length, 40u);
  gNumber_of_net_players = 0;
  OsUdpClose(peer);
}

TEST(NetPlayerRecord, ASavedMatrixOfInfinityOrNaNIsRefused) {
  for (float bad : {0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    tNet_player sent{};
    QvMatrix34Identity(&sent.saved_matrix);
    sent.saved_matrix.m[3][1] = bad;
    uint8_t bytes[kNet_player_size];
    tByte_writer w = WriterToMemory(bytes);
    WriteNetPlayer(&w, sent);
    tByte_reader r = ReaderFromMemory(bytes, "peer");
    tNet_player read{};
    EXPECT_EQ(ReadNetPlayer(&r, &read), bad == 0.0f) << bad;
  }
}

}  // namespace
