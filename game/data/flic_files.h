// FLIC animations held in memory: the race and opponent pictures the race
// screens play. Files are read whole from the data directory's ANIM folder.
#pragma once

#include <cstdint>

// While streaming is on, animations are read from their files as they play
// and nothing is held in memory. It starts off.
void EnableFlicStreaming();
void DisableFlicStreaming();
int IsFlicStreaming();
// Reads ANIM\name whole into a new block unless *data is already set or
// streaming is on (both answer 1 and load nothing). 0 when the file cannot be
// opened or read or memory is short.
int LoadFlicIntoMemory(const char* name, void** data, uint32_t* size);
// Frees a block of LoadFlicIntoMemory and clears the pointer and size.
void FreeFlicInMemory(void** data, uint32_t* size);
