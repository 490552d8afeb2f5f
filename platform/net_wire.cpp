// Network addresses, message headers and discovery datagrams as bytes, and
// the check of received datagrams.
#include "platform/net_wire.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char kDiscovery_filler[] = "XXXX";
constexpr char kDiscovery_text[] = "QZ95MSG";
constexpr size_t kDiscovery_text_offset = 4;
// Follows from the layout: 4 filler bytes and 7 characters of text put the kind at 4 + 7 = 11.
constexpr size_t kDiscovery_kind_offset = 11;

// The big-endian field of type T at offset of an address.
template <typename T>
T BigAt(const tPD_net_address& address, size_t offset) {
  tByte_reader r = ReaderFromMemory(address.bytes, "address");
  SkipBytes(&r, offset);
  return ReadBig<T>(&r);
}

}  // namespace

// The fields are written in order with no gaps, so the order of the calls sets the offsets: 0, 2,
// 6, 10 and 12. Only the family is little-endian.
tPD_net_address PDNetMakeAddress(uint32_t network, uint32_t ip, uint16_t port, uint16_t socket_number) {
  tPD_net_address address{};
  tByte_writer w = WriterToMemory(address.bytes);
  WriteLittle(&w, kPD_net_family);
  WriteBig(&w, network);
  WriteBig(&w, ip);
  WriteBig(&w, port);
  WriteBig(&w, socket_number);
  return address;
}

uint16_t PDNetAddressFamily(const tPD_net_address& address) {
  tByte_reader r = ReaderFromMemory(address.bytes, "address");
  return ReadU16(&r);
}
uint32_t PDNetAddressNetwork(const tPD_net_address& address) { return BigAt<uint32_t>(address, 2); }
uint32_t PDNetAddressIP(const tPD_net_address& address) { return BigAt<uint32_t>(address, 6); }
uint16_t PDNetAddressPort(const tPD_net_address& address) { return BigAt<uint16_t>(address, 10); }
uint16_t PDNetAddressSocket(const tPD_net_address& address) { return BigAt<uint16_t>(address, 12); }

void PDNetSetAddressNetwork(tPD_net_address* address, uint32_t network) {
  // The writer is given bytes 2 to 5 alone, so the node and socket number stay as they were.
  tByte_writer w = WriterToMemory(std::span<uint8_t>(address->bytes).subspan(2, 4));
  WriteBig(&w, network);
}

uint32_t PDNetAddressID(const tPD_net_address& address) { return BigAt<uint32_t>(address, 8); }

bool PDNetSameNode(const tPD_net_address& a, const tPD_net_address& b) {
  // Compares IP and port together, so two games on one machine differ by port; the network and
  // socket numbers play no part.
  return memcmp(a.bytes + 6, b.bytes + 6, 6) == 0;
}

void PDNetAddressText(const tPD_net_address& address, char* out, size_t out_size) {
  const uint8_t* b = address.bytes;
  // Makes 8 + 1 + 12 + 1 + 4 = 26 characters and a terminating null, 27 bytes in all.
  snprintf(out, out_size, "%2.2x%2.2x%2.2x%2.2x:%2.2x%2.2x%2.2x%2.2x%2.2x%2.2x,%2.2x%2.2x", b[2], b[3], b[4], b[5],
           b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13]);
}

// Must read the fields in the order WriteNetHeader writes them. Running short is not reported
// here: the caller has to look at the reader's overflowed flag.
tNet_header ReadNetHeader(tByte_reader* r) {
  tNet_header h{};
  ReadBytes(r, h.platform, sizeof h.platform);
  ReadBytes(r, h.magic, sizeof h.magic);
  h.guarantee_number = ReadU32(r);
  h.sender_id = ReadU32(r);
  h.format_word = ReadU32(r);
  h.send_time = ReadU32(r);
  h.count = ReadU16(r);
  h.length = ReadU16(r);
  return h;
}

void WriteNetHeader(tByte_writer* w, const tNet_header& h) {
  WriteBytes(w, h.platform, sizeof h.platform);
  WriteBytes(w, h.magic, sizeof h.magic);
  WriteU32(w, h.guarantee_number);
  WriteU32(w, h.sender_id);
  WriteU32(w, h.format_word);
  WriteU32(w, h.send_time);
  WriteU16(w, h.count);
  WriteU16(w, h.length);
}

tNet_header NetMessageHeader(const tNet_message* message) {
  tByte_reader r = ReaderFromMemory({NetMessageBytes(message), kNet_header_size}, "message");
  return ReadNetHeader(&r);
}

void NetSetMessageGuarantee(tNet_message* message, uint32_t number) {
  tByte_writer w = WriterToMemory({NetMessageBytes(message) + kNet_guarantee_offset, 4});
  WriteU32(&w, number);
}

void PDNetBuildDiscovery(tPD_discovery_kind kind, std::span<uint8_t, kPD_discovery_size> out) {
  tByte_writer w = WriterToMemory(out);
  // The counts 4 and 7 leave out the strings' terminating nulls, so the total is 4 + 7 + 1 + 1 =
  // 13 bytes.
  WriteBytes(&w, kDiscovery_filler, 4);
  WriteBytes(&w, kDiscovery_text, 7);
  WriteU8(&w, kind);
  WriteU8(&w, 0);
}

tPD_datagram PDNetCheckDatagram(std::span<const uint8_t> bytes, size_t length) {
  // Comes first because first(length) below is only valid when length is within bytes; a datagram
  // cut on receipt has a length beyond it.
  if (length > bytes.size() || length > kNet_max_message_size)
    return {kPD_datagram_bad, "longer than the largest message"};
  tByte_reader r = ReaderFromMemory(bytes.first(length), "datagram");
  uint8_t head[kDiscovery_kind_offset + 1];
  // A datagram under 12 bytes fails this read and falls through to the header check, which rejects
  // it.
  if (ReadBytes(&r, head, sizeof head) &&
      memcmp(head + kDiscovery_text_offset, kDiscovery_text, sizeof kDiscovery_text - 1) == 0) {
    if (head[kDiscovery_kind_offset] == kPD_discovery_request) return {kPD_datagram_request, nullptr};
    if (head[kDiscovery_kind_offset] == kPD_discovery_reply) return {kPD_datagram_reply, nullptr};
  }
  // Anything else is a game message.
  r = ReaderFromMemory(bytes.first(length), "datagram");
  // Starts from byte 0 with a fresh reader, as the discovery test has already consumed 12 bytes.
  tNet_header header = ReadNetHeader(&r);
  // Tested before header.length is used, since that field is the last one read.
  if (r.overflowed) return {kPD_datagram_bad, "shorter than a message header"};
  if (header.length < kNet_header_size) return {kPD_datagram_bad, "its length is shorter than a header"};
  // Extra bytes after the message are accepted: a header length of 40 passes in a datagram of 44,
  // but not in one of 36.
  if (header.length > length) return {kPD_datagram_bad, "shorter than its length"};
  // A received message lives in a pool slot, which this byte would mark free.
  if (length > kNet_first_type_offset && bytes[kNet_first_type_offset] == kNet_free_slot_mark)
    return {kPD_datagram_bad, "its first item has the free-slot type"};
  return {kPD_datagram_message, nullptr};
}
