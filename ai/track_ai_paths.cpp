// The AI's part of a track load: the opponent paths, then the drone paths.
#include "ai/track_ai_paths.h"

#include "ai/opponent_paths.h"
#include "ai/traffic/drone_paths.h"

void LoadTrackAIPaths(FILE* f, const char* source) {
  LoadInOppoPaths(f, source);
  LoadInDronePaths(f, source);
}
