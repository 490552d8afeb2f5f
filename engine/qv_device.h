// Engine devices and the device table.
#pragma once

struct qv_device;

// The first registered device whose identifier matches pattern (NULL: any).
qv_device* QvDevFind(const char* pattern);
// Ends and removes a device; 0 or an engine error code.
int QvDevRemove(qv_device* device);
