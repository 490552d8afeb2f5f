// Datagram sockets on loopback: binding, sending, receiving, cut datagrams.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "os/os.h"

namespace {

// Pairs a descriptor with its port, so that one socket can send to another over loopback without
// fixed port numbers. OpenAnyPort asks for port 0 and reads back the port it got, and ReceiveSoon
// polls until something arrives. Nothing closes a Socket by itself, so each test closes its own
// descriptors.
struct Socket {
  int fd;
  uint16_t port;
};

// A socket on a port the system picks.
Socket OpenAnyPort() {
  int fd = OsUdpOpen(0, nullptr);
  OsUdpAddress local{};
  EXPECT_GE(fd, 0);
  EXPECT_TRUE(OsUdpLocalAddress(fd, &local));
  EXPECT_EQ(local.ip, 0u);  // bound to every address
  return {fd, local.port};
}

// Waits briefly for a datagram (loopback delivers at once, but not in the same instant).
OsUdpReceiveResult ReceiveSoon(int fd, void* buffer, size_t size, OsUdpDatagram* d) {
  OsUdpReceiveResult r = OS_UDP_NOTHING;
  // Gives up after 200 tries, about 200 ms of sleeping, and then returns OS_UDP_NOTHING; any other
  // result ends the loop at once.
  for (int tries = 0; tries < 200 && (r = OsUdpReceive(fd, buffer, size, d, nullptr)) == OS_UDP_NOTHING; ++tries)
    OsSleepMs(1);
  return r;
}

TEST(OsUdp, APortHeldByOneSocketIsReportedInUseToTheNext) {
  Socket a = OpenAnyPort();
  bool in_use = false;
  EXPECT_EQ(OsUdpOpen(a.port, &in_use), -1);
  EXPECT_TRUE(in_use);
  OsUdpClose(a.fd);
  // in_use is still true from the refused open, so the check below also shows that a successful
  // open clears it.
  int again = OsUdpOpen(a.port, &in_use);
  EXPECT_GE(again, 0);
  EXPECT_FALSE(in_use);
  OsUdpClose(again);
}

TEST(OsUdp, CarriesADatagramWithItsSenderAndReportsOneCutShort) {
  Socket a = OpenAnyPort();
  Socket b = OpenAnyPort();
  EXPECT_TRUE(OsUdpAllowBroadcast(a.fd));
  uint8_t buffer[64];
  OsUdpDatagram d{};
  int error = 0;
  // Nothing has been sent yet: the call reports EAGAIN instead of blocking, which is why
  // ReceiveSoon has to poll.
  EXPECT_EQ(OsUdpReceive(b.fd, buffer, sizeof buffer, &d, &error), OS_UDP_NOTHING);
  EXPECT_EQ(error, EAGAIN);

  const char text[] = "hello";
  ASSERT_TRUE(OsUdpSend(a.fd, {kOs_loopback_ip, b.port}, text, sizeof text, nullptr));
  ASSERT_EQ(ReceiveSoon(b.fd, buffer, sizeof buffer, &d), OS_UDP_RECEIVED);
  EXPECT_EQ(d.length, sizeof text);
  EXPECT_FALSE(d.truncated);
  EXPECT_EQ(d.from.ip, kOs_loopback_ip);
  EXPECT_EQ(d.from.port, a.port);
  EXPECT_EQ(memcmp(buffer, text, sizeof text), 0);

  // 600 bytes go into a 64-byte buffer: length reports the full 600, not the 64 that fit, so
  // truncated tells whether the buffer holds everything.
  std::vector<uint8_t> big(600, 0xAB);
  ASSERT_TRUE(OsUdpSend(a.fd, {kOs_loopback_ip, b.port}, big.data(), big.size(), nullptr));
  ASSERT_EQ(ReceiveSoon(b.fd, buffer, sizeof buffer, &d), OS_UDP_RECEIVED);
  EXPECT_EQ(d.length, 600u);
  EXPECT_TRUE(d.truncated);
  EXPECT_EQ(OsUdpReceive(b.fd, buffer, sizeof buffer, &d, nullptr), OS_UDP_NOTHING);  // the rest is gone
  OsUdpClose(a.fd);
  OsUdpClose(b.fd);
}

TEST(OsNet, ListsLoopbackAndGivesTheHostNameCutToFit) {
  OsNetInterface list[16];
  int n = OsNetInterfaces(list, 16);
  bool loopback = false;
  for (int i = 0; i < n; ++i) loopback = loopback || list[i].ip == kOs_loopback_ip;
  EXPECT_TRUE(loopback);
  char name[256] = "unchanged";
  ASSERT_TRUE(OsHostName(name, sizeof name));
  EXPECT_GT(strlen(name), 0u);
  // Room for two characters and the terminator. A one-character host name passes too, since
  // strncmp stops at the matching terminators.
  char small[3];
  ASSERT_TRUE(OsHostName(small, sizeof small));
  EXPECT_EQ(strncmp(small, name, 2), 0);
  EXPECT_LE(strlen(small), 2u);
}

}  // namespace
