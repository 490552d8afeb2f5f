// Engine devices and the device table.
#include "engine/qv_device.h"

qv_device* QvDevFind(const char*) { return nullptr; }
int QvDevRemove(qv_device*) { return 0; }
