// What travels between machines in a network game, byte for byte: the 14-byte
// network address, the game message's header, the discovery datagram, and the
// check every received datagram passes before anything uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "services/binary_io.h"

// ---------------------------------------------------------------- addresses
// The network address, kept as its 14 bytes everywhere (records, wire):
//   0  u16 family, 6, little-endian
//   2  u32 network number, most significant byte first
//   6  6   node: the IPv4 address (4 bytes) and the UDP port (2 bytes), both
//          most significant byte first, so every running game has its own
//   12 u16 socket number, most significant byte first
constexpr size_t kPD_net_address_size = 14;
constexpr uint16_t kPD_net_family = 6;
struct tPD_net_address {
  uint8_t bytes[kPD_net_address_size];
};

// The address of family 6 with these parts.
tPD_net_address PDNetMakeAddress(uint32_t network, uint32_t ip, uint16_t port, uint16_t socket_number);
uint16_t PDNetAddressFamily(const tPD_net_address& address);
uint32_t PDNetAddressNetwork(const tPD_net_address& address);
uint32_t PDNetAddressIP(const tPD_net_address& address);
uint16_t PDNetAddressPort(const tPD_net_address& address);
uint16_t PDNetAddressSocket(const tPD_net_address& address);
void PDNetSetAddressNetwork(tPD_net_address* address, uint32_t network);
// The player or game id of an address: bytes 8 to 11, byte 8 most
// significant, which over IPv4 are the low 16 bits of the address and the
// port. Ids are unique among the machines of one network of at most 65536
// addresses (a /16 or smaller). On a larger network, or across the networks
// NETWORK.INI names, two machines whose addresses end in the same 16 bits
// and that run on the same port share an id, and the two cannot play in one
// game: each drops the other's messages, which carry its own id.
uint32_t PDNetAddressID(const tPD_net_address& address);
// Whether the two node numbers (bytes 6 to 11) are the same.
bool PDNetSameNode(const tPD_net_address& a, const tPD_net_address& b);
// The address as "network:node,socket" in hex digits (out holds at least 28 bytes).
constexpr size_t kPD_net_address_text_size = 28;
void PDNetAddressText(const tPD_net_address& address, char* out, size_t out_size);

// ---------------------------------------------------------------- game messages
// A message is held in memory as the bytes it travels as: the header, then
// its items. Nothing is declared of its contents here; its bytes are reached
// through NetMessageBytes.
struct tNet_message;
inline uint8_t* NetMessageBytes(tNet_message* message) { return reinterpret_cast<uint8_t*>(message); }
inline const uint8_t* NetMessageBytes(const tNet_message* message) { return reinterpret_cast<const uint8_t*>(message); }

// The header (little-endian fields):
//   0 reserved for the platform   4 magic "XP:v"   8 guarantee number
//   12 sender's player id   16 format word, 1   20 send time (ms)
//   24 u16 item count   26 u16 total length in bytes, header included
// Byte 29 is the type of the first item; '*' there marks a free pool slot.
constexpr size_t kNet_header_size = 28;
constexpr size_t kNet_max_message_size = 512;
constexpr size_t kNet_guarantee_offset = 8;
constexpr size_t kNet_length_offset = 26;
constexpr size_t kNet_first_type_offset = 29;
constexpr uint8_t kNet_free_slot_mark = '*';
constexpr uint8_t kNet_magic[4] = {'X', 'P', ':', 'v'};

struct tNet_header {
  uint8_t platform[4];
  uint8_t magic[4];
  uint32_t guarantee_number;
  uint32_t sender_id;
  uint32_t format_word;
  uint32_t send_time;
  uint16_t count;
  uint16_t length;
};
// Reads / writes the 28 header bytes.
tNet_header ReadNetHeader(tByte_reader* r);
void WriteNetHeader(tByte_writer* w, const tNet_header& header);
// The header of a message (which holds at least kNet_header_size bytes).
tNet_header NetMessageHeader(const tNet_message* message);
// Writes the guarantee number into a message's header.
void NetSetMessageGuarantee(tNet_message* message, uint32_t number);

// ---------------------------------------------------------------- discovery
// The discovery datagram: "XXXX" "QZ95MSG", the kind as one digit, 0.
constexpr size_t kPD_discovery_size = 13;
enum tPD_discovery_kind : uint8_t { kPD_discovery_request = '1', kPD_discovery_reply = '2' };
// Writes the 13 bytes of a discovery datagram of kind into out.
void PDNetBuildDiscovery(tPD_discovery_kind kind, std::span<uint8_t, kPD_discovery_size> out);

// ---------------------------------------------------------------- received datagrams
enum tPD_datagram_kind : int {
  kPD_datagram_request,  // a machine looks for hosted games
  kPD_datagram_reply,    // a host answers
  kPD_datagram_message,  // a game message whose header's length fits what arrived
  kPD_datagram_bad,      // anything else: dropped
};
struct tPD_datagram {
  tPD_datagram_kind kind;
  const char* problem;  // why a bad one is bad, for the log
};
// Sorts out a received datagram. bytes holds what was kept of it, length is
// its whole length (longer than bytes when it was cut). A discovery datagram
// has "QZ95MSG" at bytes 4 to 10 and '1' or '2' at byte 11; anything else is
// taken as a game message, which must be at most kNet_max_message_size bytes
// and at least a header, with a header length from the header's size up to
// what arrived; its first item's type may not be the free-slot mark.
tPD_datagram PDNetCheckDatagram(std::span<const uint8_t> bytes, size_t length);
