// Program start-up and exit.
#include <cstring>
#include <ctime>

#include "engine/qv_core.h"
#include "game/game.h"
#include "platform/platform.h"
#include "services/data_files.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"
#include "services/memory_classes.h"
#include "services/random.h"

namespace {

// Takes the program from locating its data directory through initialisation to shutdown. The data
// directory is set before the install check and the initialisation. This flag records that QvBegin
// succeeded, so that QuitGame ends only an engine that was begun.
int gEngine_begun = 0;

}  // namespace

void RunGame(int argc, char** argv) {
  char data_directory[kMax_path_length];
  if (!PDGetApplicationPath(data_directory, sizeof data_directory)) FatalError(kFatal_application_path);
  OpenDiagnostics();
  // strlen leaves out the terminator, so >= reserves its byte: a 256-byte buffer would allow at
  // most 251 characters before DATA.
  if (strlen(data_directory) + strlen("DATA") >= sizeof data_directory) FatalError(kFatal_application_path);
  strcat(data_directory, "DATA");
  SetDataDirectory(data_directory);

  if (!CheckFullInstall()) {
    char cd_path[kCD_path_size];
    // When GetCDPath gives no path, start-up carries on without the message.
    if (GetCDPath(cd_path, sizeof cd_path) && !PathExists(cd_path)) {
      PDCreateMainWindow();  // so that the message can be shown
      PDFatalError("Can't find the Roadmangler CD\n");
    }
  }
  InitialiseApplication(argc, argv);
  PDTestHook(kPD_test_point_running);
  QuitGame();
}

void InitialiseApplication(int argc, char** argv) {
  PDCreateMainWindow();
  InitMemoryDiagnostics();
  RandomSeed(static_cast<uint32_t>(time(nullptr)));
  if (QvBegin() == QV_OK) gEngine_begun = 1;
  RegisterMemoryClasses();
  if (!PDSelectGraphicsSpec(argc, argv)) FatalError(kFatal_screen_depth);
  PDInitialiseSystem();
  PDLateInitialiseHook();
}

void QuitGame() {
  PDShutdownHook();
  if (gEngine_begun) QvEnd();
  gEngine_begun = 0;
  PDShutdownSystem();
}
