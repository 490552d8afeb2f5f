// The test driver image: a shared object whose entry begins a fake device
// named "TESTDRV" with the argument string it is given.
#include "support/fake_driver.h"

extern "C" __attribute__((visibility("default"))) qv_device* QvDrv1Begin(const char* args) {
  return fake_driver::Begin("TESTDRV", 16, args);
}
