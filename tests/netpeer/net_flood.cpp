// Sends a flood of malformed and random datagrams at a hosting game:
//   net_flood PORT COUNT SEED ID...
// COUNT datagrams to 127.0.0.1:PORT, in bursts, of these kinds in turn:
// shorter than a header, longer than any message, header lengths that do not
// match, item size bytes of 0, 1 or past the end, well-framed items of the
// players' types with indices and counts out of range, well-framed headers
// over random items, and discovery look-alikes. Sender ids are random or one
// of the ids given (the players', to impersonate them). Prints how many went.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "os/os.h"
#include "platform/net_wire.h"
#include "services/binary_io.h"
#include "services/random.h"

namespace {

constexpr int kBurst = 500;
constexpr int kKinds = 7;

std::vector<uint32_t> gIds;

uint8_t RandomByte() { return static_cast<uint8_t>(RandomInt(0, 255)); }
uint32_t RandomWord() { return static_cast<uint32_t>(RandomNext()) << 17 ^ static_cast<uint32_t>(RandomNext()) << 2; }

uint32_t SenderId() {
  return !gIds.empty() && RandomInt(0, 1) ? gIds[RandomInt(0, static_cast<int>(gIds.size()) - 1)] : RandomWord();
}

void PutHeader(std::vector<uint8_t>& bytes, uint16_t count, uint16_t length) {
  tNet_header h{{},    {'X', 'P', ':', 'v'}, RandomInt(0, 3) ? 0 : RandomWord(), SenderId(), 1, RandomWord(), count,
                length};
  tByte_writer w = WriterToMemory({bytes.data(), kNet_header_size});
  WriteNetHeader(&w, h);
}

std::vector<uint8_t> RandomBytes(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = RandomByte();
  return bytes;
}

// A well-framed item of type and size, its fields random or out of range.
void AppendItem(std::vector<uint8_t>& bytes, uint8_t type, size_t size) {
  std::vector<uint8_t> item = RandomBytes(size);
  item[0] = static_cast<uint8_t>(size);
  item[1] = type;
  if (size >= 16) {
    tByte_writer w = WriterToMemory(std::span(item).subspan(4, 12));
    const int32_t hostile[] = {-1, 0, 6, 7, 100, INT32_MIN, INT32_MAX};
    for (int k = 0; k < 3; ++k) WriteS32(&w, hostile[RandomInt(0, 6)]);
  }
  bytes.insert(bytes.end(), item.begin(), item.end());
}

std::vector<uint8_t> Datagram(int kind) {
  std::vector<uint8_t> bytes(kNet_header_size);
  switch (kind) {
    case 0:  // short
      return RandomBytes(static_cast<size_t>(RandomInt(0, kNet_header_size - 1)));
    case 1: {  // oversize
      bytes = RandomBytes(static_cast<size_t>(RandomInt(kNet_max_message_size + 1, 1400)));
      PutHeader(bytes, 1, static_cast<uint16_t>(bytes.size()));
      return bytes;
    }
    case 2: {  // a length that does not match
      AppendItem(bytes, 10, 8);
      const uint16_t lengths[] = {0, 27, 29, static_cast<uint16_t>(bytes.size() + 1), 512, 65535};
      PutHeader(bytes, 1, lengths[RandomInt(0, 5)]);
      return bytes;
    }
    case 3: {  // bad size bytes
      AppendItem(bytes, 10, 8);
      const size_t at = bytes.size();
      AppendItem(bytes, static_cast<uint8_t>(RandomInt(0, 41)), 16);
      const uint8_t sizes[] = {0, 1, 2, 3, 255};
      bytes[at] = sizes[RandomInt(0, 4)];
      PutHeader(bytes, static_cast<uint16_t>(RandomInt(1, 40)), static_cast<uint16_t>(bytes.size()));
      return bytes;
    }
    case 4: {  // the players' items, well framed, indices and counts out of range
      const struct {
        uint8_t type;
        size_t size;
      } items[] = {{2, 196}, {3, 208}, {6, 128}, {7, 2}, {8, 2}, {10, 8}, {1, 124}, {5, 2}};
      const auto& item = items[RandomInt(0, 7)];
      AppendItem(bytes, item.type, item.size);
      PutHeader(bytes, 1, static_cast<uint16_t>(bytes.size()));
      return bytes;
    }
    case 5: {  // good headers over random items
      const int count = RandomInt(1, 5);
      for (int i = 0; i < count && bytes.size() < 400; ++i)
        AppendItem(bytes, RandomByte(), static_cast<size_t>(RandomInt(2, 100)));
      PutHeader(bytes, static_cast<uint16_t>(count), static_cast<uint16_t>(bytes.size()));
      return bytes;
    }
    default: {  // discovery look-alikes
      bytes = RandomBytes(static_cast<size_t>(RandomInt(11, 20)));
      const char tag[] = "XXXXQZ95MSG";
      for (int i = 0; i < 11; ++i) bytes[i] = static_cast<uint8_t>(tag[i]);
      return bytes;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: net_flood PORT COUNT SEED [ID...]\n");
    return 2;
  }
  const OsUdpAddress to{kOs_loopback_ip, static_cast<uint16_t>(atoi(argv[1]))};
  const long count = atol(argv[2]);
  RandomSeed(static_cast<uint32_t>(atol(argv[3])));
  for (int i = 4; i < argc; ++i) gIds.push_back(static_cast<uint32_t>(strtoul(argv[i], nullptr, 16)));
  const int socket = OsUdpOpen(0, nullptr);
  if (socket < 0) return 1;
  long sent = 0;
  for (long i = 0; i < count; ++i) {
    const std::vector<uint8_t> bytes = Datagram(static_cast<int>(i % kKinds));
    if (OsUdpSend(socket, to, bytes.data(), bytes.size(), nullptr)) ++sent;
    if (i % kBurst == kBurst - 1) OsSleepMs(1);
  }
  OsUdpClose(socket);
  printf("flood: %ld of %ld datagrams sent\n", sent, count);
  return 0;
}
