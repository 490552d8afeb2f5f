// The datagram transport: the socket, discovery of hosted games and the
// sending and receiving of game messages.
#include "platform/net_transport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "engine/core/qv_core.h"
#include "os/os.h"
#include "platform/platform.h"
#include "services/fatal_errors.h"

namespace {

// Datagrams one receive call passes over before it gives up for this call.
constexpr int kMax_datagrams_passed_over = 256;

struct tJoin_list_entry {
  tPD_net_address address;
  uint32_t last_seen;  // ms
};

constexpr int kMax_local_ips = 16;

struct tTransport {
  int socket = -1;
  uint16_t socket_number = kPD_default_socket;
  uint16_t port_base_wanted = 0;  // 0: the socket number
  int port_count = kPD_port_range;
  uint16_t port_base = kPD_default_socket;
  tPD_net_address local_address{};
  tPD_net_config config{};
  char local_text[kPD_net_address_text_size] = "";
  uint32_t local_ips[kMax_local_ips] = {};
  int local_ip_count = 0;
  // This machine's networks: each interface's broadcast address, once.
  uint32_t local_broadcasts[kMax_local_ips] = {};
  int local_broadcast_count = 0;
  uint8_t discovery_buffer[kNet_max_message_size] = {};
  tJoin_list_entry* join_list = nullptr;
  int join_count = 0;
  uint32_t next_broadcast = 0;
  bool broadcast_sent = false;
  tPD_net_address sender{};
  tPD_net_game_hooks hooks{};
  bool have_hooks = false;
  uint32_t dropped = 0;
  tDiagnostic_summary drop_log;
};
tTransport gTransport;

// Whether the u32 clock time a is later than b (the clock wraps).
bool Later(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

// Whether ip is one of this machine's addresses (loopback among them).
bool OnThisMachine(uint32_t ip) {
  if (ip >> 24 == 127 || ip == PDNetAddressIP(gTransport.local_address)) return true;
  for (int i = 0; i < gTransport.local_ip_count; ++i)
    if (gTransport.local_ips[i] == ip) return true;
  return false;
}

// A game on this machine answers at loopback and at each of the machine's
// addresses; it is named by the one address the game gives itself, so that it
// is listed once and every peer knows it by the address it sends from.
tPD_net_address AddressOf(OsUdpAddress from) {
  uint32_t ip = OnThisMachine(from.ip) ? PDNetAddressIP(gTransport.local_address) : from.ip;
  return PDNetMakeAddress(0, ip, from.port, gTransport.socket_number);
}

// Where a datagram to address goes; false when it names no UDP endpoint (another
// family, or port 0, which sendto refuses), so the send fails as a send error.
bool UdpOf(const tPD_net_address& address, OsUdpAddress* out) {
  *out = {PDNetAddressIP(address), PDNetAddressPort(address)};
  return PDNetAddressFamily(address) == kPD_net_family && out->port != 0;
}

// Our own datagrams come back from the port we hold at one of our addresses.
bool FromOurselves(OsUdpAddress from) {
  return from.port == PDNetAddressPort(gTransport.local_address) && OnThisMachine(from.ip);
}

void DropBad(const char* where, OsUdpAddress from, size_t length, const char* problem) {
  ++gTransport.dropped;
  char text[kPD_net_address_text_size];
  PDNetAddressText(AddressOf(from), text, sizeof text);
  DiagnosticPrintfSummarised(&gTransport.drop_log, "%s: dropped a datagram of %zu bytes from %s: %s", where, length,
                             text, problem);
}

bool SendBytes(OsUdpAddress to, const void* bytes, size_t size, const char* where) {
  int error = 0;
  if (OsUdpSend(gTransport.socket, to, bytes, size, &error)) return true;
  DiagnosticPrintf("%s: sendto() failed - error=%d", where, error);
  return false;
}

void SendRequestToPorts(uint32_t ip, std::span<const uint8_t> request) {
  for (int p = 0; p < gTransport.port_count; ++p) {
    OsUdpAddress to{ip, static_cast<uint16_t>(gTransport.port_base + p)};
    SendBytes(to, request.data(), request.size(), "PDNetGetNextJoinGame");
  }
}

// The request to every port of the range on every network of the list. The
// local network is every network this machine is on: loopback, for games on
// this machine, then the broadcast address of each interface, which reaches
// every machine of that network. Another network's number spells its
// broadcast address.
void BroadcastRequest() {
  uint8_t request[kPD_discovery_size];
  PDNetBuildDiscovery(kPD_discovery_request, request);
  for (int n = 0; n < gTransport.config.network_count; ++n) {
    uint32_t network = gTransport.config.networks[n];
    if (network != 0) {
      SendRequestToPorts(network, request);
      continue;
    }
    SendRequestToPorts(kOs_loopback_ip, request);
    for (int b = 0; b < gTransport.local_broadcast_count; ++b)
      SendRequestToPorts(gTransport.local_broadcasts[b], request);
  }
}

void NoteHost(const tPD_net_address& host, uint32_t now) {
  for (int i = 0; i < gTransport.join_count; ++i) {
    if (PDNetSameNode(gTransport.join_list[i].address, host)) {
      gTransport.join_list[i].last_seen = now;
      return;
    }
  }
  if (gTransport.join_count < kPD_max_join_games) gTransport.join_list[gTransport.join_count++] = {host, now};
}

void ExpireHosts(uint32_t now) {
  int kept = 0;
  for (int i = 0; i < gTransport.join_count; ++i) {
    if (Later(now, gTransport.join_list[i].last_seen + kPD_join_expiry_ms)) continue;
    gTransport.join_list[kept++] = gTransport.join_list[i];
  }
  gTransport.join_count = kept;
}

// Takes every waiting datagram, keeping the hosts that replied.
void ReceiveReplies(uint32_t now) {
  FlushDiagnosticSummary(&gTransport.drop_log, false);
  for (;;) {
    OsUdpDatagram d{};
    int error = 0;
    OsUdpReceiveResult got =
        OsUdpReceive(gTransport.socket, gTransport.discovery_buffer, sizeof gTransport.discovery_buffer, &d, &error);
    if (got != OS_UDP_RECEIVED) {
      if (got == OS_UDP_FAILED) DiagnosticPrintf("PDNetGetNextJoinGame: recvfrom() failed - error=%d", error);
      return;
    }
    if (FromOurselves(d.from)) continue;
    size_t kept = d.truncated ? sizeof gTransport.discovery_buffer : d.length;
    tPD_datagram kind = PDNetCheckDatagram({gTransport.discovery_buffer, kept}, d.length);
    if (kind.kind == kPD_datagram_bad) {
      DropBad("PDNetGetNextJoinGame", d.from, d.length, kind.problem);
    } else if (kind.kind == kPD_datagram_reply) {
      NoteHost(AddressOf(d.from), now);
    }
  }
}

// Bound to every address, the socket names none: we are seen at the address
// of the interface that a configured network broadcasts on, else at that of
// the first interface on a network (the machine's own place on its network,
// which peers on other machines can reach), else at loopback.
uint32_t SeenAt(const OsNetInterface* interfaces, int count) {
  for (int n = 1; n < gTransport.config.network_count; ++n)
    for (int i = 0; i < count; ++i)
      if (interfaces[i].broadcast != 0 && interfaces[i].broadcast == gTransport.config.networks[n])
        return interfaces[i].ip;
  for (int i = 0; i < count; ++i)
    if (interfaces[i].broadcast != 0 && interfaces[i].ip >> 24 != 127) return interfaces[i].ip;
  return kOs_loopback_ip;
}

void NoteLocalNetworks(const OsNetInterface* interfaces, int count) {
  gTransport.local_ip_count = count;
  gTransport.local_broadcast_count = 0;
  for (int i = 0; i < count; ++i) {
    gTransport.local_ips[i] = interfaces[i].ip;
    uint32_t broadcast = interfaces[i].broadcast;
    if (broadcast == 0) continue;
    const uint32_t* begin = gTransport.local_broadcasts;
    const uint32_t* end = begin + gTransport.local_broadcast_count;
    if (std::find(begin, end, broadcast) == end)
      gTransport.local_broadcasts[gTransport.local_broadcast_count++] = broadcast;
  }
}

void ReleaseReceived(tNet_game_details* game, tNet_message* message) {
  NetSetMessageGuarantee(message, 0);
  gTransport.hooks.release_sent_message(game, message);
}

// Sends the message to one address; true when it went.
bool SendMessage(tNet_message* message, const tPD_net_address& address, const char* where) {
  OsUdpAddress to{};
  if (!UdpOf(address, &to)) {
    DiagnosticPrintf("%s: not an address to send to", where);
    return false;
  }
  return SendBytes(to, NetMessageBytes(message), NetMessageHeader(message).length, where);
}

}  // namespace

void PDNetSetGameHooks(const tPD_net_game_hooks* hooks) {
  gTransport.have_hooks = hooks != nullptr;
  gTransport.hooks = hooks ? *hooks : tPD_net_game_hooks{};
}

const tPD_net_game_hooks* PDNetGetGameHooks() { return gTransport.have_hooks ? &gTransport.hooks : nullptr; }

void PDNetSetPortRange(uint16_t base, int count) {
  gTransport.port_base_wanted = base;
  gTransport.port_count = count > 0 ? count : kPD_port_range;
}

int PDNetInitialise() {
  PDNetShutdown();  // a second initialise would leak the open socket and keep its port
  gTransport.config = PDNetReadConfig(PDNetworkConfigPathValid() ? PDNetworkConfigPath() : nullptr, 0);
  gTransport.socket_number = gTransport.config.socket_number;
  if (gTransport.config.socket_configured) DiagnosticPrintf("New IPX socket %4.4x", gTransport.socket_number);

  uint32_t base = gTransport.port_base_wanted ? gTransport.port_base_wanted : gTransport.socket_number;
  // Our UDP port range starts at the default socket when it would start at 0
  // (any free port, where no peer looks) or run past 65535 (wrapping to port 0).
  if (base == 0 || base + static_cast<uint32_t>(gTransport.port_count) > UINT16_MAX + 1u) base = kPD_default_socket;
  gTransport.port_base = static_cast<uint16_t>(base);
  for (int p = 0; p < gTransport.port_count && gTransport.socket < 0; ++p) {
    bool in_use = false;
    gTransport.socket = OsUdpOpen(static_cast<uint16_t>(base + p), &in_use);
    if (gTransport.socket < 0 && !in_use) break;
  }
  if (gTransport.socket < 0) {
    DiagnosticPrintf("PDNetInitialise: no free port from %u to %u", gTransport.port_base,
                     gTransport.port_base + gTransport.port_count - 1);
    return -1;
  }
  OsUdpAllowBroadcast(gTransport.socket);  // no SO_LINGER: it means nothing to a UDP socket

  OsUdpAddress bound{};
  // Without the bound address we could name ourselves to no peer: give up
  // as when the socket cannot be opened.
  if (!OsUdpLocalAddress(gTransport.socket, &bound)) {
    DiagnosticPrintf("PDNetInitialise: getsockname() failed");
    PDNetShutdown();
    return -1;
  }
  OsNetInterface interfaces[kMax_local_ips];
  NoteLocalNetworks(interfaces, OsNetInterfaces(interfaces, kMax_local_ips));
  uint32_t ip = bound.ip ? bound.ip : SeenAt(interfaces, gTransport.local_ip_count);
  gTransport.local_address = PDNetMakeAddress(0, ip, bound.port, gTransport.socket_number);
  PDNetAddressText(gTransport.local_address, gTransport.local_text, sizeof gTransport.local_text);
  DiagnosticPrintf("PDNetInitialise: local address %s", gTransport.local_text);
  gTransport.broadcast_sent = false;
  gTransport.dropped = 0;
  return 0;
}

int PDNetShutdown() {
  FlushDiagnosticSummary(&gTransport.drop_log, true);
  if (gTransport.socket >= 0) OsUdpClose(gTransport.socket);
  gTransport.socket = -1;
  return 0;
}

int PDNetGetHeaderSize() { return 0; }

void PDNetStartProducingJoinList() {
  PDNetEndJoinList();
  gTransport.join_list = static_cast<tJoin_list_entry*>(
      QvMemAllocate(sizeof(tJoin_list_entry) * kPD_max_join_games, QV_MEMORY_APPLICATION));
  if (!gTransport.join_list) PDFatalError("Can't allocate memory for joinable games");
}

void PDNetEndJoinList() {
  QvMemFree(gTransport.join_list);
  gTransport.join_list = nullptr;
  gTransport.join_count = 0;
}

int PDNetGetNextJoinGame(tNet_game_details* game, int index) {
  if (!gTransport.join_list) return 0;
  uint32_t now = OsClockMs();
  if (index == 0) {
    ExpireHosts(now);
    if (gTransport.socket >= 0 && (!gTransport.broadcast_sent || Later(now, gTransport.next_broadcast))) {
      gTransport.broadcast_sent = true;
      gTransport.next_broadcast = now + kPD_request_interval_ms;
      BroadcastRequest();
    }
  }
  if (gTransport.socket >= 0) ReceiveReplies(now);
  if (index < 0 || index >= gTransport.join_count) return 0;
  *PDNetGameAddress(game) = gTransport.join_list[index].address;
  return 1;
}

int PDNetHostGame(tNet_game_details*, const tPD_net_address** address) {
  if (address) *address = &gTransport.local_address;
  return 1;
}

int PDNetJoinGame(tNet_game_details*, const char*) {
  DiagnosticPrintf("PDNetJoinGame");
  return 0;
}
void PDNetLeaveGame(tNet_game_details*) { DiagnosticPrintf("PDNetLeaveGame"); }
void PDNetHostFinishGame(tNet_game_details*) { DiagnosticPrintf("PDNetHostFinishGame"); }
void PDNetDisposeGameDetails(tNet_game_details*) { DiagnosticPrintf("PDNetDisposeGameDetails"); }
void PDNetDisposePlayer(tNet_player*) { DiagnosticPrintf("PDNetDisposePlayer"); }
int PDNetInitClient(tNet_game_details*) {
  DiagnosticPrintf("PDNetInitClient");
  return 0;
}

uint32_t PDNetExtractGameID(tNet_game_details* game) { return PDNetAddressID(*PDNetGameAddress(game)); }
uint32_t PDNetExtractPlayerID() { return PDNetAddressID(gTransport.local_address); }
const tPD_net_address& PDNetLocalAddress() { return gTransport.local_address; }

void PDNetSetPlayerSystemInfo(tNet_player* player, const tPD_net_address* address) {
  *PDNetPlayerAddress(player) = *address;
}

void PDNetMakeUserName(const char* computer_name, char* buffer, int size) {
  if (!computer_name || !buffer || size <= 0) return;
  size_t n = strnlen(computer_name, static_cast<size_t>(size) - 1);
  for (size_t i = 0; i < n; ++i)
    buffer[i] = strchr("_=(){}[]<>!$%^&*/:@~;'#,?\\|`\"", computer_name[i]) ? '-' : computer_name[i];
  buffer[n] = '\0';
}

int PDNetObtainSystemUserName(char* buffer, int size) {
  // Room for 15 characters and the end. Linux host names run to 64 characters
  // where a computer name held 15: a longer one is cut rather than lost.
  char name[16];
  if (OsHostName(name, sizeof name)) PDNetMakeUserName(name, buffer, size);
  return 0;
}

int PDNetSendMessageToAddress(tNet_game_details* game, tNet_message* message, const tPD_net_address* address) {
  bool sent = gTransport.socket >= 0 && SendMessage(message, *address, "PDNetSendMessageToAddress");
  if (gTransport.have_hooks) gTransport.hooks.release_sent_message(game, message);
  return sent ? 0 : 1;
}

int PDNetSendMessageToAllPlayers(tNet_game_details* game, tNet_message* message) {
  if (!gTransport.have_hooks) return 1;
  const tPD_net_game_hooks& h = gTransport.hooks;
  bool sent = gTransport.socket >= 0;
  int own = h.own_player_index();
  for (int i = 0, count = h.player_count(); i < count && sent; ++i) {
    if (i == own) continue;
    sent = SendMessage(message, *PDNetPlayerAddress(h.player(i)), "PDNetSendMessageToAllPlayers");
  }
  h.release_sent_message(game, message);
  return sent ? 0 : 1;
}

int PDNetSendMessageToPlayer(tNet_game_details* game, tNet_message* message, uint32_t player_id) {
  if (!gTransport.have_hooks) return 1;
  const tPD_net_game_hooks& h = gTransport.hooks;
  bool sent = gTransport.socket >= 0;
  for (int i = 0, count = h.player_count(); i < count && sent; ++i) {
    const tPD_net_address& address = *PDNetPlayerAddress(h.player(i));
    if (PDNetAddressID(address) == player_id) {
      sent = SendMessage(message, address, "PDNetSendMessageToPlayer");
      break;
    }
  }
  h.release_sent_message(game, message);
  return sent ? 0 : 1;
}

tNet_message* PDNetGetNextMessage(tNet_game_details* game, const tPD_net_address** sender) {
  if (!gTransport.have_hooks || gTransport.socket < 0) return nullptr;
  FlushDiagnosticSummary(&gTransport.drop_log, false);
  tNet_message* message = gTransport.hooks.allocate_message(kNet_max_message_size);
  if (!message) return nullptr;
  // Datagrams that are not game messages (discovery, our own, bad ones) are
  // dealt with and passed over, so that a caller's loop sees every waiting
  // message; a bounded number per call, so a flood cannot hold the frame.
  for (int passed = 0; passed < kMax_datagrams_passed_over; ++passed) {
    OsUdpDatagram d{};
    int error = 0;
    OsUdpReceiveResult got =
        OsUdpReceive(gTransport.socket, NetMessageBytes(message), kNet_max_message_size, &d, &error);
    if (got == OS_UDP_FAILED) {
      char text[kPD_fatal_text_size];
      snprintf(text, sizeof text, "PDNetGetNextMessage(): Error on recvfrom() - WSAGetLastError=%d", error);
      PDFatalError(text);
    }
    if (got != OS_UDP_RECEIVED) break;
    if (FromOurselves(d.from)) continue;
    size_t kept = d.truncated ? kNet_max_message_size : d.length;
    tPD_datagram kind = PDNetCheckDatagram({NetMessageBytes(message), kept}, d.length);
    switch (kind.kind) {
      case kPD_datagram_request:
        if (gTransport.hooks.network_mode() == kPD_net_mode_host) {
          uint8_t reply[kPD_discovery_size];
          PDNetBuildDiscovery(kPD_discovery_reply, reply);
          SendBytes(d.from, reply, sizeof reply, "PDNetGetNextMessage");
        }
        break;
      case kPD_datagram_reply:
        break;
      case kPD_datagram_bad:
        DropBad("PDNetGetNextMessage", d.from, d.length, kind.problem);
        break;
      case kPD_datagram_message:
        gTransport.sender = AddressOf(d.from);
        if (sender) *sender = &gTransport.sender;
        return message;
    }
  }
  ReleaseReceived(game, message);
  return nullptr;
}

uint32_t PDNetDroppedCount() { return gTransport.dropped; }
