// The engine's begin and end in one place: what starts, in which order, and
// the reverse on the way out.
#include "engine/core/qv_config.h"
#include "engine/core/qv_core.h"
#include "engine/core/qv_device.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_scene.h"

namespace {

bool gEngineBegun = false;
qv_app_hooks gAppHooks{};

}  // namespace

qv_app_hooks QvAppHooksSet(const qv_app_hooks* hooks) {
  qv_app_hooks old = gAppHooks;
  gAppHooks = hooks ? *hooks : qv_app_hooks{};
  return old;
}

int QvBegin() {
  if (gEngineBegun) return QV_ERR_ALREADY_BEGUN;
  QvFwBegin();
  HostBegin();
  QvPixelmapBegin();
  gEngineBegun = true;
  if (gAppHooks.begin) gAppHooks.begin();
  return QV_OK;
}

int QvEnd() {
  if (!gEngineBegun) return QV_ERR_NOT_BEGUN;
  if (gAppHooks.end) gAppHooks.end();
  gEngineBegun = false;
  qv_device* dev = nullptr;
  while (QvDevFind(&dev, nullptr) == QV_OK) QvDevRemove(dev);
  QvPixelmapEnd();
  HostEnd();
  QvFwEnd();
  return QV_OK;
}

int QvFullBegin() {
  QvBegin();
  return QvDbBegin();
}

int QvFullEnd() {
  QvDbEnd();  // 4102 when the database was never begun: nothing to end
  return QvEnd();
}
