// Program entry of the game.
#include "engine/qv_core.h"
#include "os/os.h"

int main() {
  OsChangeDir(OsProgramDir());
  if (QvBegin() != QV_OK) return 15;
  QvEnd();
  return 0;
}
