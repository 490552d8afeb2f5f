// A fake datagram transport for network game tests: every sent message is
// recorded (bytes, destination, clock), received datagrams come from a queue
// with a settable sender, and helpers build headers and items byte by byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "game/net/net_messages.h"
#include "os/os.h"
#include "platform/platform.h"
#include "services/binary_io.h"
#include "support/test_ports.h"

namespace fake_net {

struct tSent {
  std::vector<uint8_t> bytes;
  bool to_all;
  tPD_net_address address;
  uint32_t time;
};
inline std::vector<tSent> gSent;
inline std::vector<std::vector<uint8_t>> gIncoming;
inline tPD_net_address gIncoming_sender;

inline void Record(tNet_game_details* game, tNet_message* message, bool to_all, const tPD_net_address* address) {
  const uint8_t* bytes = NetMessageBytes(message);
  gSent.push_back(
      {{bytes, bytes + NetMessageHeader(message).length}, to_all, address ? *address : tPD_net_address{}, OsClockMs()});
  NetReleaseSentMessage(game, message);
}

inline const tNet_transport kTransport = {
    .send_to_address =
        [](tNet_game_details* g, tNet_message* m, const tPD_net_address* a) {
          Record(g, m, false, a);
          return 0;
        },
    .send_to_all =
        [](tNet_game_details* g, tNet_message* m) {
          Record(g, m, true, nullptr);
          return 0;
        },
    .next_message = [](tNet_game_details*, const tPD_net_address** sender) -> tNet_message* {
      if (gIncoming.empty()) return nullptr;
      std::vector<uint8_t> bytes = gIncoming.front();
      gIncoming.erase(gIncoming.begin());
      tNet_message* m = NetAllocateMessage(static_cast<uint32_t>(bytes.size()));
      memcpy(NetMessageBytes(m), bytes.data(), bytes.size());
      *sender = &gIncoming_sender;
      return m;
    },
};

// Opens the real transport on ports of this process's own (the message pools
// come with it), then puts the fake in its place, on the stepped clock, with
// nothing sent or waiting.
inline bool StartFakeNetwork() {
  PDSetNetworkConfigPath("");
  PDNetSetPortRange(TestPortBase(), kPD_port_range);
  if (NetInitialise() != 0) return false;
  OsClockUseStepped(true);
  NetResetMessages();
  gNet_transport = kTransport;
  gSent.clear();
  gIncoming.clear();
  return true;
}
// Closes it all again, back on the real clock and outside network games.
inline void StopFakeNetwork() {
  NetResetMessages();
  NetShutdown();
  OsClockUseStepped(false);
  PDNetSetPortRange(0, 0);
  gNet_mode = eNet_mode_none;
}

// The address of test machine i on loopback, and its player id.
inline tPD_net_address PlayerAddress(int i) {
  return PDNetMakeAddress(0, 0x7F000001, static_cast<uint16_t>(30001 + i), kPD_default_socket);
}
inline uint32_t Id(int i) { return PDNetAddressID(PlayerAddress(i)); }

// A datagram: the header (guarantee number, sender id, count, length) and the items.
inline std::vector<uint8_t> Datagram(uint32_t guarantee, uint32_t sender, std::vector<std::vector<uint8_t>> items,
                                     int count = -1, int length = -1) {
  std::vector<uint8_t> bytes(kNet_header_size);
  for (const auto& item : items) bytes.insert(bytes.end(), item.begin(), item.end());
  tNet_header h{{},
                {'X', 'P', ':', 'v'},
                guarantee,
                sender,
                1,
                0,
                static_cast<uint16_t>(count < 0 ? items.size() : static_cast<size_t>(count)),
                static_cast<uint16_t>(length < 0 ? bytes.size() : static_cast<size_t>(length))};
  tByte_writer w = WriterToMemory(bytes);
  WriteNetHeader(&w, h);
  return bytes;
}
// An item of type and size, its data bytes all fill.
inline std::vector<uint8_t> Item(uint8_t type, size_t size, uint8_t fill = 0) {
  std::vector<uint8_t> item(size, fill);
  item[0] = static_cast<uint8_t>(size);
  item[1] = type;
  return item;
}

inline uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
  tByte_reader r = ReaderFromMemory(std::span(bytes).subspan(at), "test");
  return ReadU32(&r);
}

}  // namespace fake_net
