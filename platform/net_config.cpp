// NETWORK.INI: the socket number and the further networks to look for games on.
#include <cctype>
#include <cstdio>

#include "engine/core/qv_config.h"
#include "platform/net_transport.h"

namespace {

constexpr int kMax_network_keys = 15;
// A value can be as long as the reader's longest line, so it is never cut.
constexpr int kValue_size = 512;

bool ReadHexKey(const char* path, const char* key, uint32_t* value) {
  char text[kValue_size];
  int length = 0;
  if (HostIniQuery(path, "Network", key, text, sizeof text, &length) != 0 || length == 0) return false;
  return PDNetReadHex(text, value);
}

}  // namespace

bool PDNetReadHex(const char* text, uint32_t* value) {
  const char* s = text;
  while (isspace(static_cast<unsigned char>(*s))) ++s;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && isxdigit(static_cast<unsigned char>(s[2]))) s += 2;
  uint64_t v = 0;
  int digits = 0;
  for (; isxdigit(static_cast<unsigned char>(*s)); ++s, ++digits) {
    int c = tolower(static_cast<unsigned char>(*s));
    v = v * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    if (v > UINT32_MAX) return false;  // "%x" is undefined past 32 bits: unreadable
  }
  if (digits == 0) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

tPD_net_config PDNetReadConfig(const char* path, uint32_t local_network) {
  tPD_net_config config{kPD_default_socket, false, {local_network}, 1};
  if (!path) return config;
  uint32_t value = 0;
  if (ReadHexKey(path, "IPXSocket", &value)) {
    config.socket_number = static_cast<uint16_t>(value);  // the socket number has 16 bits: the rest is cut
    config.socket_configured = true;
  }
  for (int i = 1; i <= kMax_network_keys; ++i) {
    char key[16];
    snprintf(key, sizeof key, "%s%d", "Network", i);
    if (ReadHexKey(path, key, &value) && value != local_network) config.networks[config.network_count++] = value;
  }
  return config;
}
