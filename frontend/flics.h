// FLIC animations: the race and opponent pictures the race screens play. The
// loaders of the race lists read them into memory (game/data/flic_files.h).
#pragma once

#include "game/data/flic_files.h"
