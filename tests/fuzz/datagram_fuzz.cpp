// Fuzz target: arbitrary bytes as a received datagram, sorted as the transport
// sorts it, and a game message's header and the address read back from it;
// the same bytes as a NETWORK.INI value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "platform/net_transport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // What the receive keeps of a datagram is at most a large message; its whole length may be more.
  uint8_t kept[kNet_max_message_size];
  size_t n = size < sizeof kept ? size : sizeof kept;
  memcpy(kept, data, n);
  tPD_datagram d = PDNetCheckDatagram(std::span<const uint8_t>(kept, n), size);
  if (d.kind == kPD_datagram_message) {
    tByte_reader r = ReaderFromMemory(std::span<const uint8_t>(kept, n), "fuzz");
    tNet_header h = ReadNetHeader(&r);
    if (r.overflowed || h.length < kNet_header_size || h.length > size || size > kNet_max_message_size) abort();
  } else if (d.kind == kPD_datagram_bad && !d.problem) {
    abort();
  }
  if (n >= kPD_net_address_size) {
    tPD_net_address a;
    memcpy(a.bytes, kept, sizeof a.bytes);
    char text[kPD_net_address_text_size];
    PDNetAddressText(a, text, sizeof text);
    tPD_net_address b =
        PDNetMakeAddress(PDNetAddressNetwork(a), PDNetAddressIP(a), PDNetAddressPort(a), PDNetAddressSocket(a));
    if (memcmp(a.bytes + 2, b.bytes + 2, kPD_net_address_size - 2) != 0) abort();
  }
  std::string value(reinterpret_cast<const char*>(data), size);
  uint32_t hex = 0;
  PDNetReadHex(value.c_str(), &hex);
  char name[32];
  PDNetMakeUserName(value.c_str(), name, sizeof name);
  return 0;
}
