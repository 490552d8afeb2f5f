// Engine tokens and the static token table.
#include "engine/qv_token.h"

int QvTokenStaticLoad() { return 0; }
