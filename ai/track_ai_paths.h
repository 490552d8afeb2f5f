// What the track loader asks of the AI: both path sections of a track file.
#pragma once

#include <cstdio>

// Reads the opponent path section and then the drone path section.
void LoadTrackAIPaths(FILE* f, const char* source);
