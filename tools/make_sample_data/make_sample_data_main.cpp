// Writes the binary files of the sample data set into a data directory:
//   make_sample_data DATA_DIR
// Engine failures are printed and make the run fail.
#include <cstdio>
#include <filesystem>

#include "engine/core/qv_core.h"
#include "engine/datafile/qv_datafile.h"
#include "engine/scene/qv_scene.h"
#include "sample_data.h"

namespace {

// Runs a fixed table of writers against one target directory and stops at the first that fails. A
// writer counts as failed if it returns false or if the engine's handler has raised the failure
// count, so an engine error ends the run even after a writer reports success. Later writers may
// rely on what earlier ones wrote or registered, so the table's order matters.
int gFailures = 0;

int Warning(const char* message) {
  fprintf(stderr, "make_sample_data: %s\n", message);
  return 0;
}
// Counts the failure and returns, so main sees it only once the current writer has finished.
int Failure(const char* message) {
  fprintf(stderr, "make_sample_data: %s\n", message);
  ++gFailures;
  return 0;
}
const qv_diaghandler kReport{"make_sample_data", Warning, Failure};

// In load order: what a file names must be written (and registered) first.
constexpr sample_data::Writer kWriters[] = {
    {"textures, palettes and shade tables", sample_data::WriteTextures},
    {"materials, models and actors", sample_data::WriteSceneFiles},
    {"sounds", sample_data::WriteSounds},
    {"registries", sample_data::WriteRegistries},
    {"effects' pictures", sample_data::WriteEffectsFiles},
    {"depth tables, sky, shadow and mark materials", sample_data::WriteAtmosphereFiles},
    {"front end's animations and pictures", sample_data::WriteFrontEndFiles},
    {"front end's fonts", sample_data::WriteFonts},
    {"head-up display's pictures", sample_data::WriteHeadupImages},
    {"replay overlay's pictures", sample_data::WriteReplayImages},
    {"race maps' pictures", sample_data::WriteMapImages},
    {"power-ups' and oil spills' pictures", sample_data::WritePowerupImages},
    {"sample track", sample_data::WriteTrackFiles},
    {"sample cars", sample_data::WriteCarFiles},
    {"sample pedestrian", sample_data::WritePedFiles},
    {"cut-scene films", sample_data::WriteFilms},
    {"placement editor's pieces", sample_data::WriteEditorFiles},
};

}  // namespace

std::string sample_data::Target::Path(const char* folder, const char* file) const {
  // Folders are made on demand, and one that already exists is no error, so writers need no set-up
  // step.
  std::filesystem::path dir = std::filesystem::path(data_dir) / folder;
  std::filesystem::create_directories(dir);
  return (dir / file).string();
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_sample_data DATA_DIR\n");
    // Exit status 2 marks wrong usage; 1 marks an engine start or writer that failed.
    return 2;
  }
  // Installed before the engine starts, so that start-up failures are reported through it too.
  QvDiagHandlerSet(&kReport);
  if (QvFullBegin() != QV_OK) return 1;
  DfOpenModeSet(QV_FILE_MODE_BINARY);
  sample_data::Target target{argv[1]};
  int result = 0;
  for (const sample_data::Writer& w : kWriters)
    if (!w.write(target) || gFailures) {
      fprintf(stderr, "make_sample_data: could not write the %s\n", w.what);
      result = 1;
      break;
    }
  QvFullEnd();
  return result;
}
