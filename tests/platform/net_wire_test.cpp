// The network address, the message header and the discovery datagram byte for
// byte, and the sorting of received datagrams.
#include "platform/net_wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the network code's layouts against literal bytes, so a changed field order or byte order
// fails here even where reading and writing still agree with each other. Addresses are built from
// numbers and read back through accessors, while a header goes through a writer and is then read
// in place from the same buffer. The last test feeds a table of datagrams, many of them made by
// Message, to PDNetCheckDatagram and compares the kind it returns.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A datagram of size bytes that starts with a header whose length field is length.
std::vector<uint8_t> Message(size_t size, uint16_t length, const char* head = "\0\0\0\0XP:v") {
  std::vector<uint8_t> bytes(size, 0);
  // The first four bytes of head may be zero, so strlen starts after them and 4 is added back: the
  // default head gives 4 + 4 = 8 bytes to copy. A smaller size cuts the copy.
  memcpy(bytes.data(), head, std::min<size_t>(size, strlen(head + 4) + 4));
  // The length field sits in bytes 26 and 27, low byte first, so a 27-byte datagram has no room
  // for it and the length argument goes unused.
  if (size >= 28) {
    bytes[26] = static_cast<uint8_t>(length);
    bytes[27] = static_cast<uint8_t>(length >> 8);
  }
  return bytes;
}

TEST(NetAddress, IsFamilySixThenNetworkNodeAndSocketMostSignificantFirst) {
  tPD_net_address a = PDNetMakeAddress(0x01020304, 0x7F000001, 0x3001, 0x2FFE);
  const uint8_t expected[14] = {6, 0, 1, 2, 3, 4, 127, 0, 0, 1, 0x30, 0x01, 0x2F, 0xFE};
  EXPECT_EQ(memcmp(a.bytes, expected, sizeof expected), 0);
  EXPECT_EQ(PDNetAddressFamily(a), 6);
  EXPECT_EQ(PDNetAddressNetwork(a), 0x01020304u);
  EXPECT_EQ(PDNetAddressIP(a), 0x7F000001u);
  EXPECT_EQ(PDNetAddressPort(a), 0x3001);
  EXPECT_EQ(PDNetAddressSocket(a), 0x2FFE);
  EXPECT_EQ(PDNetAddressID(a), 0x00013001u);  // bytes 8 to 11
  char text[kPD_net_address_text_size];
  PDNetAddressText(a, text, sizeof text);
  EXPECT_STREQ(text, "01020304:7f0000013001,2ffe");

  PDNetSetAddressNetwork(&a, 0xAABBCCDD);
  EXPECT_EQ(PDNetAddressNetwork(a), 0xAABBCCDDu);
  tPD_net_address other_port = PDNetMakeAddress(0, 0x7F000001, 0x3002, 0x2FFE);
  // Differs from a in network (5 against 0xAABBCCDD) and in socket, yet counts as the same node,
  // because IP and port decide.
  tPD_net_address other_network = PDNetMakeAddress(5, 0x7F000001, 0x3001, 0x1234);
  EXPECT_FALSE(PDNetSameNode(a, other_port));
  EXPECT_TRUE(PDNetSameNode(a, other_network));
  EXPECT_NE(PDNetAddressID(a), PDNetAddressID(other_port));
}

TEST(NetDiscovery, DatagramsAreExactlyTheirThirteenBytes) {
  uint8_t request[kPD_discovery_size];
  uint8_t reply[kPD_discovery_size];
  PDNetBuildDiscovery(kPD_discovery_request, request);
  PDNetBuildDiscovery(kPD_discovery_reply, reply);
  EXPECT_EQ(memcmp(request, "XXXXQZ95MSG1\0", 13), 0);
  EXPECT_EQ(memcmp(reply, "XXXXQZ95MSG2\0", 13), 0);
  EXPECT_EQ(PDNetCheckDatagram(request, 13).kind, kPD_datagram_request);
  EXPECT_EQ(PDNetCheckDatagram(reply, 13).kind, kPD_datagram_reply);
}

TEST(NetHeader, ReadsAndWritesTheTwentyEightBytesLittleEndian) {
  tNet_header h{{1, 2, 3, 4}, {'X', 'P', ':', 'v'}, 0x11223344, 0x55667788, 1, 0xA0B0C0D0, 3, 0x1234};
  uint8_t bytes[kNet_header_size + 2] = {};
  tByte_writer w = WriterToMemory(bytes);
  WriteNetHeader(&w, h);
  EXPECT_EQ(w.at, kNet_header_size);
  const uint8_t expected[28] = {1,    2,    3, 4, 'X', 'P', ':',  'v',  0x44, 0x33, 0x22, 0x11, 0x88, 0x77,
                                0x66, 0x55, 1, 0, 0,   0,   0xD0, 0xC0, 0xB0, 0xA0, 3,    0,    0x34, 0x12};
  EXPECT_EQ(memcmp(bytes, expected, 28), 0);
  tNet_header back = NetMessageHeader(reinterpret_cast<tNet_message*>(bytes));
  EXPECT_EQ(back.guarantee_number, h.guarantee_number);
  EXPECT_EQ(back.send_time, h.send_time);
  EXPECT_EQ(back.length, 0x1234);
  // The guarantee number is overwritten inside the encoded bytes, not in the decoded copy, so it
  // has to be read again from the buffer.
  NetSetMessageGuarantee(reinterpret_cast<tNet_message*>(bytes), 0);
  EXPECT_EQ(NetMessageHeader(reinterpret_cast<tNet_message*>(bytes)).guarantee_number, 0u);
}

TEST(NetDatagram, SortsWhatArrives) {
  // Has the form of the discovery texts but ends in 3, so it is judged by its header. Bytes 4 to 7
  // hold QZ95 here instead of XP:v, and the datagram still counts as a message.
  std::vector<uint8_t> digit3 = Message(28, 28, "XXXXQZ95MSG3");
  std::vector<uint8_t> free_type = Message(40, 40);
  // Items follow the 28-byte header, so this is the second byte of the first item.
  free_type[29] = '*';
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t length;  // whole length; bytes holds what was kept
    tPD_datagram_kind kind;
  } cases[] = {
      {"request without its zero", Bytes("XXXXQZ95MSG1"), 12, kPD_datagram_request},
      {"request with a tail", Bytes("ABCDQZ95MSG1 and more"), 21, kPD_datagram_request},
      {"digit 3 is a game message", digit3, 28, kPD_datagram_message},
      {"digit 3 short of a header", Bytes(std::string("XXXXQZ95MSG3\0", 13)), 13, kPD_datagram_bad},
      {"other text", Bytes(std::string("XXXXQZ96MSG1\0", 13)), 13, kPD_datagram_bad},
      {"empty", {}, 0, kPD_datagram_bad},
      {"one byte short of a header", Message(27, 27), 27, kPD_datagram_bad},
      {"exactly a header", Message(28, 28), 28, kPD_datagram_message},
      {"longer than its length", Message(100, 40), 100, kPD_datagram_message},
      {"shorter than its length", Message(100, 101), 100, kPD_datagram_bad},
      {"length below a header", Message(100, 27), 100, kPD_datagram_bad},
      {"length zero", Message(100, 0), 100, kPD_datagram_bad},
      {"largest message", Message(512, 512), 512, kPD_datagram_message},
      {"cut by the receive", Message(512, 512), 513, kPD_datagram_bad},
      {"first item marks a free slot", free_type, 40, kPD_datagram_bad},
  };
  for (const Case& c : cases) {
    tPD_datagram d = PDNetCheckDatagram(c.bytes, c.length);
    EXPECT_EQ(d.kind, c.kind) << c.name;
    // A problem is reported with the bad kind and with no other.
    EXPECT_EQ(d.problem != nullptr, c.kind == kPD_datagram_bad) << c.name;
  }
}

}  // namespace
