// Driver images and the image list.
#include "engine/qv_image.h"

int QvImageCoreAdd() { return 1; }
int QvImageCoreRemove() { return 1; }

#include "engine/framework_state.h"

void QvImageFreeCallback(void*, uint8_t, uint32_t) {}
