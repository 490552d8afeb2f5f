// The datagram transport on loopback: NETWORK.INI, discovery and the join
// list under a test clock, sending to players, receiving game messages and
// shrugging off malformed datagrams.
#include "platform/net_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/qv_core.h"
#include "os/os.h"
#include "platform/platform.h"
#include "services/fatal_errors.h"
#include "services/random.h"
#include "support/temp_dir.h"
#include "support/test_ports.h"

namespace {

// ---------------------------------------------------------------- what the message layer lends

struct TestPlayer {
  tPD_net_address address;
};

struct FakeGame {
  static constexpr int kSlots = 8;
  alignas(8) uint8_t slots[kSlots][kNet_max_message_size + 4] = {};
  bool busy[kSlots] = {};
  int releases = 0;
  uint32_t released_guarantee = 0;
  int mode = 0;
  TestPlayer players[6] = {};
  int player_count = 0;
  int own_index = 0;
};
FakeGame gGame;

tNet_message* FakeAllocate(uint32_t bytes) {
  if (bytes > kNet_max_message_size) return nullptr;
  for (int i = 0; i < FakeGame::kSlots; ++i) {
    if (gGame.busy[i]) continue;
    gGame.busy[i] = true;
    memset(gGame.slots[i], 0xEE, sizeof gGame.slots[i]);  // stale bytes a short datagram must not expose
    return reinterpret_cast<tNet_message*>(gGame.slots[i]);
  }
  return nullptr;
}

int FakeRelease(tNet_game_details*, tNet_message* message) {
  ++gGame.releases;
  gGame.released_guarantee = NetMessageHeader(message).guarantee_number;
  if (gGame.released_guarantee != 0) return -1;
  for (int i = 0; i < FakeGame::kSlots; ++i)
    if (NetMessageBytes(message) == gGame.slots[i]) gGame.busy[i] = false;
  return 0;
}

const tPD_net_game_hooks kHooks = {
    .allocate_message = FakeAllocate,
    .release_sent_message = FakeRelease,
    .network_mode = [] { return gGame.mode; },
    .player_count = [] { return gGame.player_count; },
    .own_player_index = [] { return gGame.own_index; },
    .player = [](int i) { return reinterpret_cast<tNet_player*>(&gGame.players[i]); },
};

uint32_t gTransport_now = 1000;
uint32_t TestClock() { return gTransport_now; }

// A range of ports of its own for each test process, so tests run in parallel
// neither collide nor find each other's games.
uint16_t PortBase() { return TestPortBase(); }

// The address the transport gives this machine, which names every game on it.
uint32_t ThisMachine() { return PDNetAddressIP(PDNetLocalAddress()); }

// This machine's networks' broadcast addresses, each once.
std::vector<uint32_t> BroadcastAddresses() {
  OsNetInterface interfaces[16];
  std::vector<uint32_t> found;
  for (int i = 0, n = OsNetInterfaces(interfaces, 16); i < n; ++i)
    if (interfaces[i].broadcast && std::find(found.begin(), found.end(), interfaces[i].broadcast) == found.end())
      found.push_back(interfaces[i].broadcast);
  return found;
}

// ---------------------------------------------------------------- peers: plain sockets

struct Peer {
  int fd = -1;
  uint16_t port = 0;
  explicit Peer(uint16_t wanted = 0) {
    fd = OsUdpOpen(wanted, nullptr);
    OsUdpAddress local{};
    if (fd >= 0 && OsUdpLocalAddress(fd, &local)) port = local.port;
  }
  ~Peer() { OsUdpClose(fd); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  tPD_net_address Address() const { return PDNetMakeAddress(0, ThisMachine(), port, kPD_default_socket); }
  void SendTo(uint16_t to, const std::vector<uint8_t>& bytes, uint32_t ip = kOs_loopback_ip) const {
    ASSERT_TRUE(OsUdpSend(fd, {ip, to}, bytes.data(), bytes.size(), nullptr));
  }
  void SendToTransport(const std::vector<uint8_t>& bytes) const {
    SendTo(PDNetAddressPort(PDNetLocalAddress()), bytes);
  }
  // The datagrams that arrive within wait_ms, and where each came from.
  std::vector<std::vector<uint8_t>> Received(int wait_ms = 30, std::vector<OsUdpAddress>* from = nullptr) const {
    std::vector<std::vector<uint8_t>> got;
    for (int t = 0; t <= wait_ms; ++t) {
      uint8_t buffer[2048];
      OsUdpDatagram d{};
      while (OsUdpReceive(fd, buffer, sizeof buffer, &d, nullptr) == OS_UDP_RECEIVED) {
        got.emplace_back(buffer, buffer + std::min(d.length, sizeof buffer));
        if (from) from->push_back(d.from);
      }
      OsSleepMs(1);
    }
    return got;
  }
};

std::vector<uint8_t> Discovery(tPD_discovery_kind kind) {
  std::vector<uint8_t> bytes(kPD_discovery_size);
  PDNetBuildDiscovery(kind, std::span<uint8_t, kPD_discovery_size>(bytes.data(), kPD_discovery_size));
  return bytes;
}

// size bytes: the header with its length field, the text after it.
std::vector<uint8_t> GameMessage(uint16_t length, const std::string& text, size_t size = 0) {
  std::vector<uint8_t> bytes(size ? size : length, 0);
  tNet_header h{{}, {'X', 'P', ':', 'v'}, 0, 0, 1, 0, 1, length};
  tByte_writer w = WriterToMemory(bytes);
  WriteNetHeader(&w, h);
  WriteBytes(&w, text.data(), std::min(text.size(), bytes.size() - w.at));
  return bytes;
}

// The next message delivered within 200 ms, or NULL.
tNet_message* NextMessageSoon(const tPD_net_address** sender) {
  for (int t = 0; t < 200; ++t) {
    if (tNet_message* m = PDNetGetNextMessage(nullptr, sender)) return m;
    OsSleepMs(1);
  }
  return nullptr;
}

struct GameRecord {
  tPD_net_address host;
  uint8_t rest[16];
};

class NetTransport : public testing::Test {
 protected:
  void SetUp() override {
    gGame = FakeGame{};
    gTransport_now = 1000;
    OsClockSet(TestClock);
    PDSetNetworkConfigPath(dir_.path().c_str());
    PDNetSetPortRange(PortBase(), kPD_port_range);
    PDNetSetGameHooks(&kHooks);
  }
  void TearDown() override {
    PDNetEndJoinList();
    PDNetShutdown();
    PDNetSetGameHooks(nullptr);
    PDNetSetPortRange(0, 0);
    PDSetNetworkConfigPath("");
    OsClockSet(nullptr);
  }
  void Open() { ASSERT_EQ(PDNetInitialise(), 0); }

  // Polls the join list as a caller does (index 0 first) and returns the hosts,
  // waiting up to 300 ms for at least wanted of them.
  std::vector<tPD_net_address> Listed(size_t wanted = 0) {
    std::vector<tPD_net_address> hosts;
    for (int t = 0; t < 300; ++t) {
      hosts.clear();
      GameRecord record{};
      for (int i = 0; PDNetGetNextJoinGame(reinterpret_cast<tNet_game_details*>(&record), i); ++i)
        hosts.push_back(record.host);
      if (hosts.size() >= wanted) break;
      OsSleepMs(1);
    }
    return hosts;
  }
  static bool Has(const std::vector<tPD_net_address>& hosts, const Peer& peer) {
    return std::any_of(hosts.begin(), hosts.end(), [&](const tPD_net_address& a) {
      return PDNetAddressIP(a) == ThisMachine() && PDNetAddressPort(a) == peer.port;
    });
  }

  TempDir dir_;
};

// ---------------------------------------------------------------- NETWORK.INI

TEST(NetConfig, ReadsTheSocketAndTheNetworksByTheirRules) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string ini;
    uint16_t socket;
    std::vector<uint32_t> networks;  // after the local network 0
  } cases[] = {
      {"no file", "", 0x2FFE, {}},
      {"socket 5000", "[Network]\nIPXSocket=5000\n", 0x5000, {}},
      {"0x and blanks", "[network]\n  ipxsocket = 0x4001 \n", 0x4001, {}},
      {"digits then text as %x reads", "[Network]\nIPXSocket=12zz\n", 0x12, {}},
      {"unreadable", "[Network]\nIPXSocket=xyz\n", 0x2FFE, {}},
      {"beyond 16 bits: cut to them", "[Network]\nIPXSocket=12345\n", 0x2345, {}},
      {"beyond 32 bits", "[Network]\nNetwork1=123456789\n", 0x2FFE, {}},
      {"other section", "[Other]\nIPXSocket=5000\n[Network]\n", 0x2FFE, {}},
      {"key order, local skipped, equal ones kept",
       "[Network]\nNetwork2=7F0000FF\nNetwork3=0\nNetwork1=7f0000ff\nNetwork15=A\nNetwork16=B\nNetwork0=C\n",
       0x2FFE,
       {0x7F0000FF, 0x7F0000FF, 0xA}},
      {"a line too long is refused whole, with its tail",
       "[Network]\nNetwork1=" + std::string(600, '1') + "\n;" + std::string(510, 'x') + "IPXSocket=1234\nNetwork2=5\n",
       0x2FFE,
       {5}},
  };
  for (const Case& c : cases) {
    std::remove("NETWORK.INI");
    if (!c.ini.empty()) dir.Write("NETWORK.INI", c.ini);
    tPD_net_config config = PDNetReadConfig((dir.path() + "\\NETWORK.INI").c_str(), 0);
    EXPECT_EQ(config.socket_number, c.socket) << c.name;
    ASSERT_EQ(config.network_count, 1 + static_cast<int>(c.networks.size())) << c.name;
    EXPECT_EQ(config.networks[0], 0u) << c.name;
    for (size_t i = 0; i < c.networks.size(); ++i) EXPECT_EQ(config.networks[i + 1], c.networks[i]) << c.name;
  }
  EXPECT_EQ(PDNetReadConfig(nullptr, 0).socket_number, 0x2FFE);
  // The socket counts as set (and is logged as new) whenever the key reads,
  // the default's own number too.
  EXPECT_FALSE(PDNetReadConfig(nullptr, 0).socket_configured);
  dir.Write("NETWORK.INI", "[Network]\nIPXSocket=2ffe\n");
  EXPECT_TRUE(PDNetReadConfig((dir.path() + "/NETWORK.INI").c_str(), 0).socket_configured);
}

TEST_F(NetTransport, BindsTheFirstFreePortAndCarriesTheConfiguredSocketNumber) {
  dir_.Write("NETWORK.INI", "[Network]\nIPXSocket=5000\n");
  Peer squatter(PortBase());
  ASSERT_GE(squatter.fd, 0);
  Open();
  const tPD_net_address& local = PDNetLocalAddress();
  EXPECT_EQ(local.bytes[12], 0x50);
  EXPECT_EQ(local.bytes[13], 0x00);
  EXPECT_EQ(PDNetAddressFamily(local), 6);
  // Not the 0.0.0.0 the socket names: the machine's place on its network,
  // where peers on other machines reach it, or loopback on a machine with none.
  EXPECT_EQ(PDNetAddressIP(local) == kOs_loopback_ip, BroadcastAddresses().empty());
  EXPECT_EQ(PDNetAddressPort(local), PortBase() + 1);
  EXPECT_EQ(PDNetExtractPlayerID(), PDNetAddressID(local));
  const tPD_net_address* hosted = nullptr;
  EXPECT_EQ(PDNetHostGame(nullptr, &hosted), 1);
  EXPECT_EQ(memcmp(hosted->bytes, local.bytes, 14), 0);
  EXPECT_EQ(PDNetGetHeaderSize(), 0);
}

TEST_F(NetTransport, FailsWhenEveryPortOfTheRangeIsTaken) {
  PDNetSetPortRange(PortBase(), 2);
  Peer a(PortBase()), b(PortBase() + 1);
  ASSERT_GE(a.fd, 0);
  ASSERT_GE(b.fd, 0);
  EXPECT_EQ(PDNetInitialise(), -1);
}

// ---------------------------------------------------------------- receiving

TEST_F(NetTransport, AnswersRequestsOnlyWhileHostingAndPassesGameMessagesUp) {
  Open();
  Peer peer;
  peer.SendToTransport(Discovery(kPD_discovery_request));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(PDNetGetNextMessage(nullptr, nullptr), nullptr);
  EXPECT_TRUE(peer.Received().empty());

  gGame.mode = kPD_net_mode_host;
  peer.SendToTransport(Discovery(kPD_discovery_request));
  std::vector<std::vector<uint8_t>> got;
  for (int t = 0; t < 200 && got.empty(); ++t) {
    EXPECT_EQ(PDNetGetNextMessage(nullptr, nullptr), nullptr);
    got = peer.Received(1);
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::vector<uint8_t>(std::begin("XXXXQZ95MSG2"), std::end("XXXXQZ95MSG2")));

  // A reply, and a request whose bytes 8 to 11 ("MSG1") read as a guarantee
  // number, go back to the pool unguaranteed: no slot stays kept.
  peer.SendToTransport(Discovery(kPD_discovery_reply));
  peer.SendToTransport(Discovery(kPD_discovery_request));
  OsSleepMs(20);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(PDNetGetNextMessage(nullptr, nullptr), nullptr);
  EXPECT_EQ(peer.Received().size(), 1u);
  EXPECT_EQ(std::count(std::begin(gGame.busy), std::end(gGame.busy), true), 0);

  // Digit 3 in place of the kind: a game message like any other.
  std::vector<uint8_t> digit3 = GameMessage(30, "", 34);
  memcpy(digit3.data(), "XXXXQZ95MSG3", 12);
  peer.SendToTransport(digit3);
  const tPD_net_address* sender = nullptr;
  tNet_message* m = NextMessageSoon(&sender);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(memcmp(NetMessageBytes(m), digit3.data(), 34), 0);  // what arrived, beyond the header's 30
  ASSERT_NE(sender, nullptr);
  EXPECT_EQ(PDNetAddressPort(*sender), peer.port);
  EXPECT_EQ(PDNetAddressIP(*sender), ThisMachine());  // a game on this machine, whichever address it sent from
  EXPECT_EQ(peer.Received().size(), 0u);              // no reply to it
}

TEST_F(NetTransport, OneCallPassesOverEveryOtherDatagramToTheNextGameMessage) {
  gGame.mode = kPD_net_mode_host;
  Open();
  Peer peer;
  std::vector<uint8_t> bad = GameMessage(28, "", 28);
  bad[26] = 200;  // claims more than arrived
  peer.SendToTransport(Discovery(kPD_discovery_request));
  peer.SendToTransport(Discovery(kPD_discovery_reply));
  peer.SendToTransport(bad);
  peer.SendToTransport(GameMessage(40, "first"));
  peer.SendToTransport(GameMessage(40, "second"));
  OsSleepMs(20);
  for (const char* text : {"first", "second"}) {
    tNet_message* m = PDNetGetNextMessage(nullptr, nullptr);
    ASSERT_NE(m, nullptr) << text;
    EXPECT_EQ(memcmp(NetMessageBytes(m), GameMessage(40, text).data(), 40), 0) << text;
    NetSetMessageGuarantee(m, 0);
    FakeRelease(nullptr, m);
  }
  EXPECT_EQ(PDNetGetNextMessage(nullptr, nullptr), nullptr);
  EXPECT_EQ(peer.Received(1).size(), 1u) << "the request was answered";
  EXPECT_EQ(PDNetDroppedCount(), 1u);
  EXPECT_EQ(std::count(std::begin(gGame.busy), std::end(gGame.busy), true), 0);
}

TEST_F(NetTransport, LogsAFloodOfBadDatagramsOnceASecond) {
  gGame.mode = kPD_net_mode_host;
  Open();
  Peer peer;
  setenv("ROADMANGLER_LOG", "1", 1);
  OpenDiagnostics();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 20; ++i) peer.SendToTransport(GameMessage(20, ""));  // shorter than a header
  for (int t = 0; t < 200 && PDNetDroppedCount() < 20; ++t) {
    EXPECT_EQ(PDNetGetNextMessage(nullptr, nullptr), nullptr);
    OsSleepMs(1);
  }
  const std::string within_the_second = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  gTransport_now += 1000;
  EXPECT_EQ(PDNetGetNextMessage(nullptr, nullptr), nullptr);
  const std::string a_second_later = testing::internal::GetCapturedStderr();
  CloseDiagnostics();
  unsetenv("ROADMANGLER_LOG");
  EXPECT_EQ(PDNetDroppedCount(), 20u);
  EXPECT_EQ(std::count(within_the_second.begin(), within_the_second.end(), '\n'), 1) << within_the_second;
  EXPECT_NE(a_second_later.find("dropped a datagram of 20 bytes"), std::string::npos) << a_second_later;
  EXPECT_NE(a_second_later.find("(and 18 more like it in 1000 ms)"), std::string::npos) << a_second_later;
}

TEST_F(NetTransport, IgnoresItsOwnDatagrams) {
  gGame.mode = kPD_net_mode_host;
  Open();
  auto send_to_self = [](const std::vector<uint8_t>& bytes) {
    tNet_message* m = FakeAllocate(static_cast<uint32_t>(bytes.size()));
    memcpy(NetMessageBytes(m), bytes.data(), bytes.size());
    EXPECT_EQ(PDNetSendMessageToAddress(nullptr, m, &PDNetLocalAddress()), 0);
    OsSleepMs(20);
  };
  send_to_self(GameMessage(40, "to myself"));
  EXPECT_EQ(PDNetGetNextMessage(nullptr, nullptr), nullptr);
  // A request from ourselves must not be answered, or the answer would list us as a host.
  std::vector<uint8_t> request = GameMessage(28, "");
  memcpy(request.data(), "XXXXQZ95MSG1", 12);
  send_to_self(request);
  EXPECT_EQ(PDNetGetNextMessage(nullptr, nullptr), nullptr);
  OsSleepMs(20);
  PDNetStartProducingJoinList();
  EXPECT_TRUE(Listed().empty());
  EXPECT_EQ(PDNetDroppedCount(), 0u);
}

// ---------------------------------------------------------------- discovery

TEST_F(NetTransport, JoinListKeepsSixteenHostsInOrderOfReply) {
  Open();
  PDNetStartProducingJoinList();
  std::vector<std::unique_ptr<Peer>> hosts;
  for (int i = 0; i < 17; ++i) {
    hosts.push_back(std::make_unique<Peer>());
    hosts.back()->SendToTransport(Discovery(kPD_discovery_reply));
    OsSleepMs(1);  // so the replies arrive in order
  }
  hosts[3]->SendToTransport(Discovery(kPD_discovery_reply));  // refreshes, adds nothing
  Peer other;
  other.SendToTransport(GameMessage(40, "not a reply"));
  std::vector<tPD_net_address> listed = Listed(16);
  ASSERT_EQ(listed.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(PDNetAddressPort(listed[i]), hosts[i]->port) << i;
  EXPECT_FALSE(Has(listed, *hosts[16]));
  EXPECT_FALSE(Has(listed, other));
  GameRecord record{};
  EXPECT_EQ(PDNetGetNextJoinGame(reinterpret_cast<tNet_game_details*>(&record), 16), 0);
  EXPECT_EQ(PDNetGetNextJoinGame(reinterpret_cast<tNet_game_details*>(&record), 2), 1);
  EXPECT_EQ(PDNetExtractGameID(reinterpret_cast<tNet_game_details*>(&record)), PDNetAddressID(hosts[2]->Address()));
}

TEST_F(NetTransport, HostsSilentForMoreThanTenSecondsLeaveTheList) {
  Open();
  PDNetStartProducingJoinList();
  Peer a, b;
  a.SendToTransport(Discovery(kPD_discovery_reply));
  ASSERT_EQ(Listed(1).size(), 1u);
  gTransport_now = 6000;
  b.SendToTransport(Discovery(kPD_discovery_reply));
  ASSERT_EQ(Listed(2).size(), 2u);
  gTransport_now = 11000;  // a's last reply plus 10000: not yet earlier than now
  EXPECT_EQ(Listed().size(), 2u);
  gTransport_now = 11001;
  std::vector<tPD_net_address> listed = Listed();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(Has(listed, b));
  gTransport_now = 12000;
  a.SendToTransport(Discovery(kPD_discovery_reply));  // back again, after b
  listed = Listed(2);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(PDNetAddressPort(listed[1]), a.port);
}

TEST_F(NetTransport, SendsTheRequestAtMostOnceEveryThreeSeconds) {
  Open();
  // Listen on the range's other ports, as other games would.
  std::vector<std::unique_ptr<Peer>> listeners;
  for (int p = 0; p < kPD_port_range; ++p) {
    uint16_t port = static_cast<uint16_t>(PortBase() + p);
    if (port != PDNetAddressPort(PDNetLocalAddress())) listeners.push_back(std::make_unique<Peer>(port));
  }
  ASSERT_EQ(listeners.size(), static_cast<size_t>(kPD_port_range - 1));
  PDNetStartProducingJoinList();
  GameRecord record{};
  auto* game = reinterpret_cast<tNet_game_details*>(&record);
  // A round reaches each port once at loopback and once through each of the
  // machine's broadcast addresses.
  const size_t round = 1 + BroadcastAddresses().size();
  auto requests = [&] {
    size_t n = listeners[0]->Received().size();
    for (size_t i = 1; i < listeners.size(); ++i) EXPECT_EQ(listeners[i]->Received(0).size(), n);
    return n;
  };
  struct Step {
    uint32_t now;
    int index;
    size_t rounds;
  } steps[] = {{1000, 0, 1}, {1000, 0, 0}, {2500, 0, 0}, {4000, 0, 0},
               {4001, 1, 0}, {4001, 0, 1}, {7001, 0, 0}, {7002, 0, 1}};
  for (const Step& s : steps) {
    gTransport_now = s.now;
    PDNetGetNextJoinGame(game, s.index);
    PDNetGetNextJoinGame(game, s.index);
    EXPECT_EQ(requests(), s.rounds * round) << "at " << s.now;
  }
  gTransport_now = 20000;
  PDNetGetNextJoinGame(game, 0);
  std::vector<OsUdpAddress> from;
  std::vector<std::vector<uint8_t>> got = listeners[0]->Received(30, &from);
  ASSERT_EQ(got.size(), round);
  for (const std::vector<uint8_t>& request : got)
    EXPECT_EQ(request, std::vector<uint8_t>(std::begin("XXXXQZ95MSG1"), std::end("XXXXQZ95MSG1")));
}

TEST_F(NetTransport, FindsAGameOfThisMachineThroughABroadcastAddressAndListsItOnce) {
  if (BroadcastAddresses().empty()) GTEST_SKIP() << "this machine is on no network with a broadcast address";
  Open();
  // A host at one of the range's ports that answers only what came through
  // a broadcast address, as a host on another machine of the network sees it.
  uint16_t port = PortBase() + (PDNetAddressPort(PDNetLocalAddress()) == PortBase() ? 1 : 0);
  Peer host(port);
  ASSERT_GE(host.fd, 0);
  PDNetStartProducingJoinList();
  GameRecord record{};
  PDNetGetNextJoinGame(reinterpret_cast<tNet_game_details*>(&record), 0);
  std::vector<OsUdpAddress> from;
  host.Received(30, &from);
  size_t broadcast_requests = 0;
  for (const OsUdpAddress& f : from) {
    if (f.ip >> 24 == 127) continue;
    ++broadcast_requests;
    ASSERT_TRUE(OsUdpSend(host.fd, f, Discovery(kPD_discovery_reply).data(), kPD_discovery_size, nullptr));
  }
  EXPECT_EQ(broadcast_requests, BroadcastAddresses().size());
  // The same host answering at loopback too is the same game.
  host.SendToTransport(Discovery(kPD_discovery_reply));
  std::vector<tPD_net_address> listed = Listed(1);
  OsSleepMs(20);
  listed = Listed();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(Has(listed, host));
}

TEST(NetJoinListDeathTest, NoMemoryForTheListIsFatal) {
  static const qv_allocator kNo_memory = {"none", [](uint32_t, int) -> void* { return nullptr; }, [](void*) {},
                                          [](int) { return 0u; }, nullptr};
  EXPECT_EXIT(
      {
        QvAllocatorSet(&kNo_memory);
        PDNetStartProducingJoinList();
      },
      testing::ExitedWithCode(15), "Can't allocate memory for joinable games");
}

// ---------------------------------------------------------------- sending

TEST_F(NetTransport, SendsToEveryPlayerButItselfAndReleasesTheMessage) {
  Open();
  Peer p0, own, p2;
  gGame.players[0].address = p0.Address();
  gGame.players[1].address = own.Address();
  gGame.players[2].address = p2.Address();
  gGame.player_count = 3;
  gGame.own_index = 1;
  std::vector<uint8_t> bytes = GameMessage(40, "hello", 60);  // 20 bytes past its length stay home

  auto message = [&](uint32_t guarantee) {
    tNet_message* m = FakeAllocate(60);
    memcpy(NetMessageBytes(m), bytes.data(), bytes.size());
    NetSetMessageGuarantee(m, guarantee);
    return m;
  };
  EXPECT_EQ(PDNetSendMessageToAllPlayers(nullptr, message(0)), 0);
  EXPECT_EQ(gGame.releases, 1);
  std::vector<std::vector<uint8_t>> got0 = p0.Received(), got2 = p2.Received(0);
  ASSERT_EQ(got0.size(), 1u);
  ASSERT_EQ(got2.size(), 1u);
  EXPECT_EQ(got0[0], std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40));
  EXPECT_TRUE(own.Received(0).empty());

  // A guaranteed message stays with the message layer.
  EXPECT_EQ(PDNetSendMessageToPlayer(nullptr, message(9), PDNetAddressID(p2.Address())), 0);
  EXPECT_EQ(gGame.released_guarantee, 9u);
  EXPECT_EQ(p2.Received().size(), 1u);
  EXPECT_TRUE(p0.Received(0).empty());
  EXPECT_EQ(PDNetSendMessageToPlayer(nullptr, message(0), 12345), 0);  // nobody has the id
  EXPECT_TRUE(p0.Received().empty() && p2.Received(0).empty());

  // The first error stops the walk; the message is released all the same.
  gGame.players[0].address.bytes[0] = 0;  // no longer an address to send to
  int before = gGame.releases;
  EXPECT_EQ(PDNetSendMessageToAllPlayers(nullptr, message(0)), 1);
  EXPECT_EQ(gGame.releases, before + 1);
  EXPECT_TRUE(p2.Received().empty());
  EXPECT_EQ(PDNetSendMessageToAddress(nullptr, message(0), &gGame.players[0].address), 1);
  EXPECT_EQ(gGame.releases, before + 2);
}

// ---------------------------------------------------------------- names

TEST(NetUserName, TurnsEachSpecialCharacterIntoADashWithinTheSize) {
  struct Case {
    const char* name;
    int size;
    const char* expected;
  } cases[] = {
      {"MY_PC(1)", 16, "MY-PC-1-"},
      {"_=(){}[]<>!$%^&*/:@~;'#,?\\|`\"", 64, "-----------------------------"},
      {"plain-name.local", 64, "plain-name.local"},
      {"ABCDEF", 4, "ABC"},
      {"A", 1, ""},
  };
  for (const Case& c : cases) {
    char buffer[64] = "old";
    PDNetMakeUserName(c.name, buffer, c.size);
    EXPECT_STREQ(buffer, c.expected) << c.name;
  }
  char untouched[8] = "old";
  PDNetMakeUserName("NAME", untouched, 0);
  EXPECT_STREQ(untouched, "old");

  char host[256];
  ASSERT_TRUE(OsHostName(host, 16));  // the name as the system gives it, 15 characters at most
  char expected[64], got[64] = "";
  PDNetMakeUserName(host, expected, sizeof expected);
  EXPECT_EQ(PDNetObtainSystemUserName(got, sizeof got), 0);
  EXPECT_STREQ(got, expected);
}

// ---------------------------------------------------------------- hostile datagrams

TEST_F(NetTransport, AMalformedBurstIsDroppedAndAGoodHostIsStillFound) {
  gGame.mode = kPD_net_mode_host;
  Open();
  Peer attacker;
  RandomSeed(1234);
  auto random_bytes = [](size_t n) {
    std::vector<uint8_t> b(n);
    for (uint8_t& x : b) x = static_cast<uint8_t>(RandomInt(0, 255));
    return b;
  };
  auto set_length = [](std::vector<uint8_t>& b, uint32_t length) {
    b[26] = static_cast<uint8_t>(length);
    b[27] = static_cast<uint8_t>(length >> 8);
  };
  uint32_t sent = 0;
  for (int batch = 0; batch < 60; ++batch) {
    for (int i = 0; i < 32; ++i) {
      std::vector<uint8_t> b;
      switch ((batch * 32 + i) % 6) {
        case 0:  // random bytes short of a header
          b = random_bytes(static_cast<size_t>(RandomInt(0, 27)));
          break;
        case 1:  // random bytes beyond the largest message
          b = random_bytes(static_cast<size_t>(RandomInt(513, 1400)));
          break;
        case 2: {  // a header that claims more than arrived
          b = random_bytes(static_cast<size_t>(RandomInt(28, 512)));
          set_length(b, static_cast<uint32_t>(RandomInt(static_cast<int>(b.size()) + 1, 65535)));
          break;
        }
        case 3:  // a header that claims less than itself
          b = GameMessage(28, "", static_cast<size_t>(RandomInt(28, 512)));
          set_length(b, static_cast<uint32_t>(RandomInt(0, 27)));
          break;
        case 4: {  // discovery look-alikes of other kinds, short of a header
          b = Discovery(kPD_discovery_request);
          do b[11] = static_cast<uint8_t>(RandomInt(0, 255));
          while (b[11] == '1' || b[11] == '2');
          break;
        }
        default:  // a well-formed header whose first item claims a free pool slot
          b = GameMessage(64, "", 64);
          b[29] = '*';
          break;
      }
      attacker.SendToTransport(b);
      ++sent;
    }
    for (int t = 0; t < 500 && PDNetDroppedCount() < sent; ++t) {
      ASSERT_EQ(PDNetGetNextMessage(nullptr, nullptr), nullptr);
      if (t > 64) OsSleepMs(1);
    }
  }
  EXPECT_EQ(PDNetDroppedCount(), sent);
  EXPECT_EQ(std::count(std::begin(gGame.busy), std::end(gGame.busy), true), 0);

  // Still answering, still finding, still delivering.
  Peer host;
  PDNetStartProducingJoinList();
  gGame.mode = 0;
  host.SendToTransport(Discovery(kPD_discovery_reply));
  EXPECT_TRUE(Has(Listed(1), host));
  host.SendToTransport(GameMessage(33, "good"));
  const tPD_net_address* sender = nullptr;
  tNet_message* m = NextMessageSoon(&sender);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(memcmp(NetMessageBytes(m) + 28, "good", 4), 0);
  EXPECT_EQ(PDNetAddressPort(*sender), host.port);
}

}  // namespace
