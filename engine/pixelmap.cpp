// The pixelmap library.
#include "engine/qv_pixelmap.h"

int QvPixelmapBegin() { return 0; }
int QvPixelmapEnd() { return 0; }
