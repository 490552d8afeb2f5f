// Port ranges for the tests that open the real network transport. Every test
// on this machine takes its range from one pool, by a lock on the range's file
// held as long as the process runs, so ranges that are in use never overlap
// and a test's search for games never reaches another test's game. The shell
// scripts take theirs the same way (tests/support/test_ports.sh): keep the two
// in step.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/net_transport.h"

// Below the kernel's ephemeral ports (32768 up), where the system picks ports
// of its own.
constexpr int kTest_port_first = 20000;
constexpr int kTest_port_ranges = (32768 - kTest_port_first) / kPD_port_range;

// The first port of this process's range of kPD_port_range ports.
inline uint16_t TestPortBase() {
  static const uint16_t base = [] {
    const char* tmp = getenv("TMPDIR");
    const std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/roadmangler-test-ports";
    mkdir(dir.c_str(), 0777);
    for (int i = 0; i < kTest_port_ranges; ++i) {
      const int slot = (getpid() + i) % kTest_port_ranges;
      const int fd = open((dir + "/" + std::to_string(slot)).c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
      if (fd < 0) continue;
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) return static_cast<uint16_t>(kTest_port_first + slot * kPD_port_range);
      close(fd);  // the lock, when taken, stays with the open file until the process ends
    }
    fprintf(stderr, "no free test port range in %s\n", dir.c_str());
    abort();
  }();
  return base;
}
