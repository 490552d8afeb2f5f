// A game's network side in a small program, for the two-process test: one
// hosts, the other finds it through discovery, and they trade a text message
// each way over the real transport.
//   net_peer host|join PORT_BASE PORT_COUNT TIMEOUT_MS
// Prints what it does; exits 0 once its side of the exchange is done, 1 on
// time-out or failure.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/flow/wiring.h"
#include "game/net/network.h"
#include "os/os.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t kText_item = 12;

// Sends a one-item text message to address.
bool SendText(const tPD_net_address& address, const char* text) {
  size_t n = strlen(text) + 1;
  uint16_t length = static_cast<uint16_t>(kNet_header_size + 2 + n);
  tNet_message* m = NetAllocateMessage(length);
  if (!m) return false;
  tNet_header h = NetMessageHeader(m);
  h.sender_id = PDNetExtractPlayerID();
  h.send_time = OsClockMs();
  h.count = 1;
  h.length = length;
  tByte_writer w = WriterToMemory({NetMessageBytes(m), length});
  WriteNetHeader(&w, h);
  WriteU8(&w, static_cast<uint8_t>(2 + n));
  WriteU8(&w, kText_item);
  WriteBytes(&w, text, n);
  return PDNetSendMessageToAddress(nullptr, m, &address) == 0;
}

// The text of a received message (whose header length the transport has
// checked against what arrived); "" when it is not one.
std::string ReceiveText(const tPD_net_address** sender) {
  tNet_message* m = PDNetGetNextMessage(nullptr, sender);
  if (!m) return "";
  tNet_header h = NetMessageHeader(m);
  std::string text;
  const uint8_t* bytes = NetMessageBytes(m);
  if (memcmp(h.magic, kNet_magic, 4) == 0 && h.count == 1 && h.length > kNet_header_size + 2 &&
      bytes[kNet_header_size + 1] == kText_item)
    text.assign(reinterpret_cast<const char*>(bytes + kNet_header_size + 2),
                strnlen(reinterpret_cast<const char*>(bytes + kNet_header_size + 2), h.length - kNet_header_size - 2));
  NetSetMessageGuarantee(m, 0);
  NetReleaseSentMessage(nullptr, m);
  return text;
}

int Host(uint32_t deadline) {
  gNet_mode = eNet_mode_host;
  bool got_ping = false;
  while (static_cast<int32_t>(deadline - OsClockMs()) > 0) {
    const tPD_net_address* sender = nullptr;
    std::string text = ReceiveText(&sender);
    if (text == "ping") {
      printf("host %08x: ping from %08x\n", PDNetExtractPlayerID(), PDNetAddressID(*sender));
      got_ping = true;
      tPD_net_address to = *sender;
      if (!SendText(to, "pong")) return 1;
    } else if (text == "bye" && got_ping) {
      printf("host: done\n");
      return 0;
    } else if (text.empty()) {
      OsSleepMs(5);
    }
  }
  return 1;
}

int Join(uint32_t deadline) {
  gNet_mode = eNet_mode_none;
  PDNetStartProducingJoinList();
  tNet_game_details game{};
  while (!PDNetGetNextJoinGame(&game, 0)) {
    if (static_cast<int32_t>(deadline - OsClockMs()) <= 0) return 1;
    OsSleepMs(20);
  }
  PDNetEndJoinList();
  printf("join %08x: found game %08x\n", PDNetExtractPlayerID(), PDNetExtractGameID(&game));
  uint32_t next_ping = 0;
  while (static_cast<int32_t>(deadline - OsClockMs()) > 0) {
    if (static_cast<int32_t>(OsClockMs() - next_ping) >= 0) {
      if (!SendText(game.host_address, "ping")) return 1;
      next_ping = OsClockMs() + 200;
    }
    const tPD_net_address* sender = nullptr;
    if (ReceiveText(&sender) == "pong" && PDNetSameNode(*sender, game.host_address)) {
      printf("join: pong from %08x\n", PDNetAddressID(*sender));
      for (int i = 0; i < 3; ++i) SendText(game.host_address, "bye");
      return 0;
    }
    OsSleepMs(5);
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || (strcmp(argv[1], "host") != 0 && strcmp(argv[1], "join") != 0)) {
    fprintf(stderr, "usage: net_peer host|join PORT_BASE PORT_COUNT TIMEOUT_MS\n");
    return 2;
  }
  PDNetSetPortRange(static_cast<uint16_t>(atoi(argv[2])), atoi(argv[3]));
  InstallAllHooks();
  if (NetInitialise() != 0) {
    fprintf(stderr, "net_peer: the transport did not open\n");
    return 1;
  }
  uint32_t deadline = OsClockMs() + static_cast<uint32_t>(atoi(argv[4]));
  int result = strcmp(argv[1], "host") == 0 ? Host(deadline) : Join(deadline);
  fflush(stdout);
  NetShutdown();
  return result;
}
