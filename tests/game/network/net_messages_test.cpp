// The message layer over a fake transport and the stepped clock: batching at
// 512 bytes, guarantee numbers, resends and give-up, acknowledgements, copies
// of guaranteed messages handled once, the race-only and leaving filters, and
// hostile framing dropped unhandled.
#include "game/net/net_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/flow/wiring.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "os/os.h"
#include "platform/platform.h"
#include "services/binary_io.h"
#include "support/fake_net_transport.h"

namespace {

using namespace fake_net;

// Global because the handlers are plain function pointers and can capture nothing. A test that
// checks several cases clears it before each, so its size counts that case's items only.
std::vector<std::vector<uint8_t>> gHandled;  // items handled, in order

// Makes this machine player 0, the host of a four-player race, with player 1 as the sender of
// whatever arrives. A test changes the mode, the program state or the sender when it needs another
// situation.
class NetMessages : public testing::Test {
 protected:
  void SetUp() override {
    InstallAllHooks();
    ASSERT_TRUE(StartFakeNetwork());
    // Items of these types record what reaches them, whoever sends them.
    for (uint8_t type : {uint8_t{5}, uint8_t{13}, uint8_t{15}, uint8_t{22}}) {
      gNet_item_handlers[type] = [](const tNet_received_item& item) {
        gHandled.emplace_back(item.bytes.begin(), item.bytes.end());
      };
      // With sending open to any player, an item missing from gHandled was stopped by the message
      // layer's own checks and not by the rule on who may send its type.
      gNet_item_senders[type] = kNet_sent_by_any_player;
    }
    gHandled.clear();
    gNet_mode = eNet_mode_host;
    gNumber_of_net_players = 4;
    gThis_net_player_index = 0;
    for (int i = 0; i < 4; ++i) {
      gNet_players[i] = tNet_player{};
      gNet_players[i].address = PlayerAddress(i);
      gNet_players[i].id = Id(i);
    }
    gIncoming_sender = PlayerAddress(1);
    gProgram_state.program_state = kProgram_racing;
  }
  void TearDown() override {
    StopFakeNetwork();
    gNumber_of_net_players = 0;
    gProgram_state.program_state = 0;
  }
  // The datagram carries the sender's id, while gIncoming_sender gives the address it comes from.
  // The two must name the same player for a player's items to be handled, so tests set both.
  static void Receive(std::vector<uint8_t> datagram) {
    gIncoming.push_back(std::move(datagram));
    NetReceiveMessages();
  }
};

TEST_F(NetMessages, BatchItemsUpTo512BytesAndFlushBeforeTheOneThatWouldNotFit) {
  EXPECT_EQ(NetGetBroadcastContents(kNet_item_car_state, 256), nullptr);  // a batched item's size is one byte
  ASSERT_NE(NetGetBroadcastContents(kNet_item_car_state, 242), nullptr);
  uint8_t* second = NetGetBroadcastContents(kNet_item_car_state, 242);  // 28 + 484: exactly 512
  ASSERT_NE(second, nullptr);
  // The space handed out begins with the item's own size and type, already filled in.
  EXPECT_EQ(second[0], 242);
  EXPECT_EQ(second[1], kNet_item_car_state);
  EXPECT_TRUE(gSent.empty());

  ASSERT_NE(NetGetBroadcastContents(13, 0), nullptr);  // 514 would not fit: the full one goes first
  ASSERT_EQ(gSent.size(), 1u);
  EXPECT_TRUE(gSent[0].to_all);
  EXPECT_EQ(gSent[0].bytes.size(), 512u);
  EXPECT_EQ(NetMessageHeader(reinterpret_cast<const tNet_message*>(gSent[0].bytes.data())).count, 2);
  EXPECT_EQ(U32At(gSent[0].bytes, 12), Id(0));  // stamped with our id

  // Items for the host gather in a batch apart from the broadcast one, so the flush sends two
  // messages: the broadcast left over from above, 28 + 2 = 30 bytes, and this one to the host's
  // address.
  ASSERT_NE(NetGetToHostContents(13, 0), nullptr);
  NetFlushContents();
  ASSERT_EQ(gSent.size(), 3u);
  EXPECT_EQ(gSent[1].bytes.size(), 30u);
  EXPECT_FALSE(gSent[2].to_all);
  EXPECT_EQ(memcmp(gSent[2].address.bytes, gCurrent_net_game.host_address.bytes, kPD_net_address_size), 0);

  // Outside a network game the to-host message is released unsent.
  gNet_mode = eNet_mode_none;
  ASSERT_NE(NetGetToHostContents(13, 0), nullptr);
  NetFlushContents();
  EXPECT_EQ(gSent.size(), 3u);
}

// One message is shared by three entries, one for each other player, each with its own consecutive
// number. The message's slot may be freed only when the last entry goes, or a resend would read a
// slot already given up.
TEST_F(NetMessages, GuaranteeEachDestinationAndFreeTheMessageWithItsLastEntry) {
  tNet_message* m = NetBuildMessage(13, 0);
  ASSERT_EQ(NetSendGuaranteedToAll(&gCurrent_net_game, m, nullptr), 0);
  ASSERT_EQ(gSent.size(), 3u);
  EXPECT_EQ(NetGuaranteeCount(), 3);
  const uint32_t first = U32At(gSent[0].bytes, kNet_guarantee_offset);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(U32At(gSent[i].bytes, kNet_guarantee_offset), first + i);
    EXPECT_EQ(PDNetAddressID(gSent[i].address), Id(i + 1));
  }
  // The acknowledged number stands at byte 4 of the item, and only its low byte is written here,
  // which is enough while the numbers stay below 256. The datagram's own number is 0, so it asks
  // for no acknowledgement itself.
  auto acknowledge = [](uint32_t number) {
    std::vector<uint8_t> ack = Item(kNet_item_ack, 8);
    ack[4] = static_cast<uint8_t>(number);
    Receive(Datagram(0, Id(1), {ack}));
    NetProcessGuarantees();
  };
  // The middle entry goes first, to show that entries end in any order and that the message
  // outlives the first of them.
  acknowledge(first + 1);
  EXPECT_EQ(NetGuaranteeCount(), 2);
  EXPECT_NE(NetMessageBytes(m)[kNet_first_type_offset], kNet_free_slot_mark);
  acknowledge(first);
  acknowledge(first + 2);
  EXPECT_EQ(NetGuaranteeCount(), 0);
  // A freed slot is known by the mark in its first item's type, which is why m is still read here
  // after its release.
  EXPECT_EQ(NetMessageBytes(m)[kNet_first_type_offset], kNet_free_slot_mark);

  // Alone in the game: released at once; outside one: refused and released.
  gNumber_of_net_players = 1;
  m = NetBuildMessage(13, 0);
  EXPECT_EQ(NetSendGuaranteedToAll(&gCurrent_net_game, m, nullptr), 0);
  EXPECT_EQ(NetMessageBytes(m)[kNet_first_type_offset], kNet_free_slot_mark);
  gNet_mode = eNet_mode_none;
  m = NetBuildMessage(13, 0);
  EXPECT_EQ(NetSendGuaranteed(&gCurrent_net_game, m, &gIncoming_sender, nullptr), -3);
  EXPECT_EQ(NetMessageBytes(m)[kNet_first_type_offset], kNet_free_slot_mark);
}

// Steps the clock a millisecond at a time so that the send times and the age at which the entry
// goes are exact. The gaps between sends are 101, 120, 144, 172 and 206 ms, each about a fifth
// longer than the one before.
TEST_F(NetMessages, ResendAtGrowingIntervalsAndGiveUp) {
  struct tCase {
    tNet_give_up_callback give_up;
    uint32_t last_entry_ms;  // the entry is gone after this age
  };
  // Without a callback the entry goes once it is older than 10000 ms. The callback ends it by
  // returning nonzero; 800 lies between the resend at 743 and the next, so it is asked on passes
  // with no resend due as well.
  const tCase cases[] = {
      {nullptr, 10001},
      {[](uint32_t ms, tNet_message*) { return ms >= 800 ? 1 : 0; }, 800},
  };
  for (const tCase& c : cases) {
    gSent.clear();
    const uint32_t start = OsClockMs();
    NetSendGuaranteed(&gCurrent_net_game, NetBuildMessage(13, 0), &gIncoming_sender, c.give_up);
    uint32_t gone_at = 0;
    for (uint32_t t = 1; t <= 12000 && !gone_at; ++t) {
      OsClockAdvance(1);
      NetProcessGuarantees();
      if (NetGuaranteeCount() == 0) gone_at = t;
    }
    EXPECT_EQ(gone_at, c.last_entry_ms);
    // Six sends are what both cases share: the sixth leaves at 743, before the shorter case gives
    // up at 800.
    ASSERT_GE(gSent.size(), 6u);
    const uint32_t expected[] = {0, 101, 221, 365, 537, 743};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(gSent[i].time - start, expected[i]) << i;
    // A resend keeps its first number, since that is how the receiver knows it for a copy.
    for (const tSent& s : gSent) EXPECT_EQ(U32At(s.bytes, kNet_guarantee_offset), U32At(gSent[0].bytes, 8));
  }
}

TEST_F(NetMessages, FilterByTheFirstItemAndAcknowledgeEvenDroppedMessages) {
  struct tCase {
    const char* what;
    bool racing;
    bool leaving;
    std::vector<std::vector<uint8_t>> items;
    size_t handled;
  };
  // The first item decides for the whole message: a car state in front outside a race takes the
  // plain item behind it down too. In the last case the acknowledgement is not recorded in
  // gHandled, so the 1 is the item after it.
  const tCase cases[] = {
      {"car state first outside a race", false, false, {Item(15, 20), Item(13, 2)}, 0},
      {"plain item first outside a race", false, false, {Item(13, 2), Item(22, 12)}, 2},
      {"racing", true, false, {Item(15, 20), Item(22, 12)}, 2},
      {"leaving, no acknowledgement first", true, true, {Item(13, 2)}, 0},
      {"leaving, acknowledgement first", true, true, {Item(kNet_item_ack, 8), Item(13, 2)}, 1},
  };
  uint32_t number = 77;
  for (const tCase& c : cases) {
    gHandled.clear();
    gSent.clear();
    gProgram_state.program_state = c.racing ? kProgram_racing : 0;
    NetSetLeaving(c.leaving);
    // A fresh number for each case, from 78 on, keeps a message from being taken for a copy of the
    // one before.
    Receive(Datagram(++number, Id(1), c.items));
    EXPECT_EQ(gHandled.size(), c.handled) << c.what;
    ASSERT_EQ(gSent.size(), 1u) << c.what;  // the acknowledgement, to the sender
    // The acknowledgement is the first item after the 28-byte header: its type is at 28 + 1 and
    // the number it answers at 28 + 4.
    EXPECT_EQ(gSent[0].bytes[29], kNet_item_ack) << c.what;
    EXPECT_EQ(U32At(gSent[0].bytes, 32), number) << c.what;
    EXPECT_EQ(PDNetAddressID(gSent[0].address), Id(1)) << c.what;
  }
}

// A resent copy (our acknowledgement of the first was lost) is acknowledged
// again and handled no more: a smash or an award is made once. A machine not
// in the game (9 here) sends only what may be handled again, and may have
// run anew since its last message, numbering from 1 again.
TEST_F(NetMessages, HandleEachGuaranteedMessageOncePerSender) {
  struct tCase {
    const char* what;
    int sender;
    uint32_t number;
    bool handled;
    uint8_t type = 13;
  };
  // The order matters, as each case builds on the receipts left by those before it. After 9000 the
  // record no longer reaches back to 5, and a number that old counts as already handled; 8999 is
  // still within reach and new, so it is taken.
  const tCase cases[] = {
      {"a guaranteed message", 1, 5, true},
      {"its copy", 1, 5, false},
      {"the same number from another sender", 2, 5, true},
      {"an older one not seen before", 1, 3, true},
      {"its copy", 1, 3, false},
      {"the first again", 1, 5, false},
      {"a plain message", 1, 0, true},
      {"a plain message again", 1, 0, true},
      {"a number far ahead", 1, 9000, true},
      {"one behind it not seen yet", 1, 8999, true},
      {"the first, now older than the record reaches", 1, 5, false},
      {"another sender's copy", 2, 5, false},
      {"a joining machine's car choice", 9, 5, true, 5},
      {"and its copy", 9, 5, true, 5},
  };
  for (const tCase& c : cases) {
    gHandled.clear();
    gSent.clear();
    gIncoming_sender = PlayerAddress(c.sender);
    Receive(Datagram(c.number, Id(c.sender), {Item(c.type, 2)}));
    EXPECT_EQ(gHandled.size(), c.handled ? 1u : 0u) << c.what;
    // Number 0 marks a plain message, which is neither checked for copies nor acknowledged.
    if (c.number == 0) continue;
    ASSERT_EQ(gSent.size(), 1u) << c.what;  // acknowledged every time
    EXPECT_EQ(U32At(gSent[0].bytes, 32), c.number) << c.what;
    EXPECT_EQ(PDNetAddressID(gSent[0].address), Id(c.sender)) << c.what;
  }
  // A player that left and comes back numbers its messages from 1 again.
  NetForgetReceipts(Id(1));
  gHandled.clear();
  gIncoming_sender = PlayerAddress(1);
  Receive(Datagram(5, Id(1), {Item(13, 2)}));
  gIncoming_sender = PlayerAddress(2);
  Receive(Datagram(5, Id(2), {Item(13, 2)}));  // the others are still known
  EXPECT_EQ(gHandled.size(), 1u);
}

// Nearly every case opens with a good item, and still nothing is handled: the framing of the whole
// message is checked before the first handler runs, so no message takes effect by half.
TEST_F(NetMessages, DropHostileFramingWhole) {
  struct tCase {
    const char* what;
    std::vector<uint8_t> datagram;
  };
  std::vector<uint8_t> zero_size = Item(13, 2);
  // A size of 0 would leave a walk over the items standing at the same place.
  zero_size[0] = 0;
  std::vector<uint8_t> oversize = Item(22, 12);
  oversize[0] = 200;
  // The last arguments override what the datagram claims: 300 items where there is one, and a
  // length of 600 where there are 28 + 2 = 30 bytes.
  const tCase cases[] = {
      {"zero size byte", Datagram(0, Id(1), {Item(13, 2), zero_size})},
      {"size beyond the message", Datagram(0, Id(1), {Item(13, 2), oversize})},
      {"more items than bytes", Datagram(0, Id(1), {Item(13, 2)}, 300)},
      {"no items", Datagram(0, Id(1), {}, 0)},
      {"item shorter than its type", Datagram(0, Id(1), {Item(13, 2), Item(22, 6)})},
      {"length beyond the bytes", Datagram(0, Id(1), {Item(13, 2)}, -1, 600)},
  };
  for (const tCase& c : cases) {
    gHandled.clear();
    Receive(c.datagram);
    EXPECT_TRUE(gHandled.empty()) << c.what;
  }
  // Items of type 7 and up from a sender who is not a player are skipped,
  Receive(Datagram(0, 0xDEADBEEF, {Item(13, 2), Item(22, 12)}));
  EXPECT_TRUE(gHandled.empty());
  Receive(Datagram(0, Id(2), {Item(13, 2), Item(22, 12)}));  // nor from another player's machine
  EXPECT_TRUE(gHandled.empty());
  // Now the address agrees with the id in the message, so the same two items are handled and the
  // player's last heard time is set.
  gIncoming_sender = PlayerAddress(2);
  Receive(Datagram(0, Id(2), {Item(13, 2), Item(22, 12)}));
  EXPECT_EQ(gHandled.size(), 2u);
  EXPECT_EQ(gNet_players[2].last_heard_time, OsClockMs());
}

// A message to our own id goes straight to the handlers without touching the transport, and its
// slot is freed at once. An id that belongs to no player gives -1.
TEST_F(NetMessages, DeliverToOurselvesHereAndCutLongTexts) {
  tNet_message* m = NetBuildMessage(13, 0);
  EXPECT_EQ(NetSendGuaranteedToPlayer(&gCurrent_net_game, m, Id(0), nullptr), 0);
  EXPECT_EQ(gHandled.size(), 1u);
  EXPECT_TRUE(gSent.empty());
  EXPECT_EQ(NetMessageBytes(m)[kNet_first_type_offset], kNet_free_slot_mark);
  EXPECT_EQ(NetSendGuaranteedToPlayer(&gCurrent_net_game, NetBuildMessage(13, 0), 0x12345678, nullptr), -1);

  gHandled.clear();
  // Everybody includes us: one copy is handled here and three are sent, where sending to all
  // leaves us out.
  EXPECT_EQ(NetSendGuaranteedToEverybody(&gCurrent_net_game, NetBuildMessage(13, 0), nullptr), 0);
  EXPECT_EQ(gHandled.size(), 1u);
  EXPECT_EQ(gSent.size(), 3u);

  const std::string text(200, 'a');
  NetSendTextToAll(text.c_str());
  NetFlushContents();
  const std::vector<uint8_t>& sent = gSent.back().bytes;
  // The 130 bytes are the item's size and type and a 128-byte text field, so of 200 letters 127
  // remain, at 0 to 126, with the ending zero at 127.
  ASSERT_EQ(sent.size(), kNet_header_size + 130);
  EXPECT_EQ(sent[kNet_header_size + 2 + 126], 'a');
  EXPECT_EQ(sent[kNet_header_size + 2 + 127], 0);
}

// A handler that calls NetReceiveMessages gets nothing handled inside that call; the new datagram
// stays queued until the handler has returned.
TEST_F(NetMessages, KeepHandlersOutOfANestedReceive) {
  // Static so that the handler can reach it without a capture. It starts at 99 so that a 0
  // afterwards proves the handler ran.
  static size_t handled_inside = 99;
  gNet_item_handlers[14] = [](const tNet_received_item&) {
    gIncoming.push_back(Datagram(0, Id(1), {Item(13, 2)}));
    NetReceiveMessages();
    handled_inside = gHandled.size();
  };
  gNet_item_senders[14] = kNet_sent_by_any_player;
  Receive(Datagram(0, Id(1), {Item(14, 16)}));
  EXPECT_EQ(handled_inside, 0u);
  EXPECT_EQ(gHandled.size(), 1u);  // the outer loop takes it next
}

}  // namespace
