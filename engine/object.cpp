// Engine objects and object containers.
#include "engine/framework_state.h"

void QvObjectFreeCallback(void*, uint8_t, uint32_t) {}
