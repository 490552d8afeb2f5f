// The race's opponent rows.
#include "game/flow/race_structure.h"

#include "game/data/general_parameters.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "services/random.h"

// Fills the rows in the order of gRace_opponents and draws each value separately, so rows may tie;
// rank 50 gives bounds 40 and 60.
void FillRaceOpponentList(tRace_info* info) {
  constexpr int kRows = 7;
  info->opponent_count = kRows;
  const int rank = gProgram_state.rank;
  for (int i = 0; i < kRows; ++i) {
    info->opponents[i].index = gRace_opponents[i];
    info->opponents[i].value = RandomInt(rank - 10, rank + 10);
  }
}
