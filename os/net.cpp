// IPv4 datagram sockets over POSIX, the interface list and the host name.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/os.h"

namespace {

sockaddr_in ToSockaddr(OsUdpAddress address) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(address.ip);
  sa.sin_port = htons(address.port);
  return sa;
}

OsUdpAddress FromSockaddr(const sockaddr_in& sa) { return {ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)}; }

}  // namespace

// Returns a non-blocking socket or -1. A taken port is reported through in_use and not logged;
// port 0 lets the system choose one, which OsUdpLocalAddress then tells.
int OsUdpOpen(uint16_t port, bool* in_use) {
  if (in_use) *in_use = false;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    OsLog("OsUdpOpen: socket: %s", strerror(errno));
    return -1;
  }
  sockaddr_in sa = ToSockaddr({INADDR_ANY, port});
  if (bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    // Kept before close, which may overwrite errno.
    int error = errno;
    close(fd);
    if (error == EADDRINUSE) {
      if (in_use) *in_use = true;
    } else {
      OsLog("OsUdpOpen: bind to port %u: %s", port, strerror(error));
    }
    return -1;
  }
  return fd;
}

// Without this option the system refuses sends to a broadcast address.
bool OsUdpAllowBroadcast(int socket) {
  int on = 1;
  if (setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0) return true;
  OsLog("OsUdpAllowBroadcast: %s", strerror(errno));
  return false;
}

bool OsUdpLocalAddress(int socket, OsUdpAddress* out) {
  sockaddr_in sa{};
  socklen_t n = sizeof sa;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&sa), &n) != 0 || sa.sin_family != AF_INET) return false;
  *out = FromSockaddr(sa);
  return true;
}

bool OsUdpSend(int socket, OsUdpAddress to, const void* bytes, size_t size, int* error) {
  sockaddr_in sa = ToSockaddr(to);
  ssize_t sent = sendto(socket, bytes, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  if (sent >= 0 && static_cast<size_t>(sent) == size) return true;
  // A short send sets no errno, so it is reported as EMSGSIZE.
  if (error) *error = sent < 0 ? errno : EMSGSIZE;
  return false;
}

// Never waits for a datagram. The out fields are written only when one was received, an empty one
// of length 0 included.
OsUdpReceiveResult OsUdpReceive(int socket, void* buffer, size_t size, OsUdpDatagram* out, int* error) {
  sockaddr_in sa{};
  socklen_t n = sizeof sa;
  // MSG_TRUNC makes the answer the datagram's real length, so an oversize one is seen.
  ssize_t got = recvfrom(socket, buffer, size, MSG_TRUNC, reinterpret_cast<sockaddr*>(&sa), &n);
  if (got < 0) {
    int e = errno;
    if (error) *error = e;
    switch (e) {
      case EAGAIN:
#if EWOULDBLOCK != EAGAIN
      // Compiled only where the two values differ, as equal case labels are an error.
      case EWOULDBLOCK:
#endif
      case EINTR:
      // This and the two unreachable errors can stem from an earlier send, so the socket still
      // counts as usable.
      case ECONNREFUSED:
      case EHOSTUNREACH:
      case ENETUNREACH:
        return OS_UDP_NOTHING;
      default:
        return OS_UDP_FAILED;
    }
  }
  out->length = static_cast<size_t>(got);
  // A 600-byte datagram read into 512 bytes has length 600 and is marked truncated; only 512 bytes
  // of the buffer are filled.
  out->truncated = out->length > size;
  out->from = sa.sin_family == AF_INET ? FromSockaddr(sa) : OsUdpAddress{0, 0};
  return OS_UDP_RECEIVED;
}

void OsUdpClose(int socket) {
  if (socket >= 0) close(socket);
}

// Gives one entry per IPv4 address, so an interface with two appears twice. A failed query also
// returns 0.
int OsNetInterfaces(OsNetInterface* out, int max) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  int count = 0;
  for (ifaddrs* i = list; i && count < max; i = i->ifa_next) {
    // An interface without an address has a null ifa_addr.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
    OsNetInterface entry{ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr), 0};
    // The flag is tested first because the broadcast field can share its storage with a
    // point-to-point peer's address. Without a broadcast address the entry keeps 0.
    if ((i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr && i->ifa_broadaddr->sa_family == AF_INET)
      entry.broadcast = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr);
    out[count++] = entry;
  }
  freeifaddrs(list);
  return count;
}

bool OsHostName(char* out, size_t size) {
  char name[256];
  if (gethostname(name, sizeof name) != 0 || size == 0) return false;
  // A name cut short by gethostname may come without its terminator.
  name[sizeof name - 1] = '\0';
  if (name[0] == '\0') return false;
  // Size 0 was refused above, so size - 1 can't wrap. A longer name is cut: "workshop" with size 5
  // gives "work".
  size_t n = strnlen(name, size - 1);
  memcpy(out, name, n);
  out[n] = '\0';
  return true;
}
