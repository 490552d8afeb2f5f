// The sample-data generator: each subsystem writes its binary sample files
// through the engine's own writers in a source file of its own, and lists its
// writer in the table of make_sample_data_main.cpp, in load order.
#pragma once

#include <string>

namespace sample_data {

// The data directory being written.
struct Target {
  std::string data_dir;
  // folder/file under the data directory, making the folder.
  std::string Path(const char* folder, const char* file) const;
};

// A writer answers false after reporting what it could not write.
struct Writer {
  const char* what;
  bool (*write)(const Target& target);
};

bool WriteTextures(const Target& target);    // PIXELMAP, PALETTES, SHADETAB
bool WriteSceneFiles(const Target& target);  // MATERIAL, MODELS, ACTORS
bool WriteSounds(const Target& target);      // SOUND\*.WAV

}  // namespace sample_data
