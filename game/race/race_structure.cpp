// The rules of a race.
#include "game/race/race_structure.h"

#include <cstdio>

#include "ai/opponents.h"
#include "cars/crush/repair.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "frontend/headup.h"
#include "game/data/flic_files.h"
#include "game/data/general_parameters.h"
#include "game/data/options.h"
#include "game/data/races.h"
#include "game/drawing/graf_data.h"
#include "game/hooks/up_calls.h"
#include "game/net/network.h"
#include "game/network/net_players.h"
#include "game/network/net_scoring.h"
#include "game/race/race_view_local.h"
#include "game/race/toggles_and_chat.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/records/race_progress.h"
#include "game/roster/race_cars.h"
#include "physics/zolt/zolt.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/random.h"
#include "sound/game_sound.h"

// Runs checkpoints, laps, the end of a race, upgrades, pausing and the choice of the next race.
// CheckCheckpointCrossings tests each car's movement since the last call against the checkpoint
// quads, and a hit goes to a network player's checkpoint word or, in single player, to
// PassCheckpoint or WrongCheckpoint. These work on gRace_progress, and the final lap leads to
// RaceOver. A nonzero race_over_countdown is what marks the race as over, and it blocks further
// passes and a second ending.
tRecent_events gRecent_events = {};

namespace {

// Head-up text keys and fonts of this module.
constexpr int kMessage_key = 4;
constexpr int kMessage_font = -4;
// Sounds on the race outlet.
constexpr int kSound_checkpoint = 8012;
constexpr int kSound_wrong_checkpoint = 8013;
constexpr int kSound_last_lap = 8014;
constexpr int kSound_jump_start = 8016;
constexpr int kSound_race_won = 8011;
constexpr int kSound_time_up = 8010;
// Special codes sent to network players.
constexpr int kNet_checkpoint_counts = 0;
constexpr int kNet_checkpoint_wrong = 1;
constexpr int kNet_paused = 5;
constexpr int kNet_unpaused = 6;
constexpr int kStandard_opponents = 7;

// Checkpoint faces are crossed from either side.
qv_material gCheckpoint_material = [] {
  qv_material m{};
  m.flags = QV_MATF_TWO_SIDED;
  return m;
}();

void PlayRaceSound(int id) { PlayGameSound(GetSoundOutlet(kSound_outlet_race), id); }

void ShowMessage(int text, int duration_ms) {
  NewQueueableTextHeadup(kMessage_key, 0, duration_ms, kMessage_font, GetMiscText(text));
}

// Column of a cost table: the difficulty itself in single player, and 3 plus the game type in a
// network game, so type 2 reads column 5.
int NetGameTypeColumn() { return gNet_mode ? 3 + gNet_game_type : gProgram_state.difficulty; }

// What a crossing of checkpoint c by car means.
void CheckpointCrossed(tCar_spec* car, int c) {
  tRace_progress& race = gRace_progress;
  if (gNet_mode) {
    const int player = NetFindPlayerOfCar(car);
    int32_t* word = player >= 0 ? NetPlayerCheckpoints(player) : nullptr;
    // A car that belongs to no network player has no checkpoint word, so its crossings are
    // ignored.
    if (!word) return;
    if (gNet_game_type == kNet_type_checkpoints) {
      // Each checkpoint a bit still to visit.
      const int32_t bit = 1 << c;
      // With word 10 (checkpoints 1 and 3 left), crossing c = 3 tests bit 8, counts and leaves 2.
      // Crossing it again finds the bit clear and reports a wrong checkpoint.
      const int counts = (*word & bit) != 0;
      if (counts) *word &= ~bit;
      NetSendSpecialToPlayer(NetPlayerID(player), counts ? kNet_checkpoint_counts : kNet_checkpoint_wrong,
                             {c, 0, 0, 0});
    } else {
      // The checkpoints in order, counted.
      const int counts = race.checkpoints_per_lap > 0 && *word % race.checkpoints_per_lap == c;
      if (counts) ++*word;
      NetSendSpecialToPlayer(NetPlayerID(player), counts ? kNet_checkpoint_counts : kNet_checkpoint_wrong,
                             {c, 0, 0, 0});
    }
    return;
  }
  // c counts from 0 while race.checkpoint, the one due next, counts from 1.
  if (c + 1 == race.checkpoint)
    PassCheckpoint();
  else
    WrongCheckpoint(c);
}

// The car's movement this frame against every checkpoint.
void CheckCarCrossings(tCar_spec* car) {
  if (!car || !car->car_master_actor) return;
  const qv_matrix34& now = car->car_master_actor->t.t.mat;
  // Row 3 of the matrix is the position, so the segment tested runs from the position saved at the
  // last call to the present one. Testing the path rather than the point catches a fast car that
  // is before the quad in one frame and beyond it in the next.
  const qv_vector3& from = reinterpret_cast<const qv_vector3&>(car->saved_matrix.m[3]);
  qv_vector3 movement;
  QvVector3Sub(&movement, &reinterpret_cast<const qv_vector3&>(now.m[3]), &from);
  const int count = gRace_info.checkpoint_count < kMax_checkpoints ? gRace_info.checkpoint_count : kMax_checkpoints;
  for (int c = 0; c < count; ++c) {
    const tCheckpoint& checkpoint = gRace_info.checkpoints[c];
    for (int q = 0; q < checkpoint.quad_count && q < kMax_checkpoint_quads; ++q) {
      if (!SegmentCrossesCheckpointQuad(&checkpoint, q, &from, &movement)) continue;
      CheckpointCrossed(car, c);
      // One hit is enough: a path through two quads of the same checkpoint counts once. Different
      // checkpoints crossed in one frame are reported in index order, not in the order of the
      // path.
      break;
    }
  }
  // The next call's segment starts here. Without this the same crossing would be found again on
  // later calls.
  car->saved_matrix = now;
}

}  // namespace

void ResetRaceStructure() { gRecent_events = {}; }

// Splits the quad along the diagonal from corner 0 to corner 2 and tests each triangle. Both use
// the quad's single normal, so its four corners should lie in one plane.
int SegmentCrossesCheckpointQuad(const tCheckpoint* checkpoint, int quad, const qv_vector3* from,
                                 const qv_vector3* vector) {
  const qv_vector3* p = checkpoint->quads[quad];
  static constexpr int kTriangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (const auto& corners : kTriangles) {
    tCollision_face face{};
    face.material = &gCheckpoint_material;
    for (int k = 0; k < 3; ++k) face.corners[k] = p[corners[k]];
    face.normal = checkpoint->normals[quad];
    face.offset = QvVector3Dot(&face.normal, &face.corners[0]);
    qv_vector3 normal, point;
    // t is the fraction of the movement at which the face is hit, 0 at the start and 1 at the end.
    // The starting value of 100 lies outside that range and so reads as a miss.
    qv_scalar t = 100;
    ZoltSegmentHitsFace(&face, from, vector, &normal, &t, &point);
    if (t >= 0 && t <= 1) return 1;
  }
  return 0;
}

void CheckCheckpointCrossings() {
  // Clients test nothing; the host judges the crossings and sends the results to the players.
  if (gNet_mode == eNet_mode_client) return;
  if (gNet_mode == eNet_mode_host && gNet_game_type != kNet_type_checkpoints && gNet_game_type != kNet_type_sequence)
    return;
  // Single player: the player's car alone; a host also the other players' and the opponents'.
  const int last_kind = gNet_mode ? kVehicle_opponent : kVehicle_player;
  for (int kind = kVehicle_player; kind <= last_kind; ++kind) {
    if (kind == kVehicle_player) {
      CheckCarCrossings(PlayerCar());
      continue;
    }
    for (int i = 0; i < GetCarCount(kind); ++i) CheckCarCrossings(GetCarSpec(kind, i));
  }
}

// With 4 checkpoints and 3 laps, passing checkpoint 4 on lap 1 gives lap 2, checkpoint 1. Passing
// it on lap 2 gives lap 3 with the last-lap message. Passing it on lap 3 ends the race.
void PassCheckpoint() {
  tRace_progress& race = gRace_progress;
  if (race.race_over_countdown) return;
  race.last_checkpoint_time = GetGameTime();
  bool last_lap_sound = false;
  if (race.checkpoint < race.checkpoints_per_lap) {
    ++race.checkpoint;
  } else {
    const int lap_before = race.lap;
    race.checkpoint = 1;
    ++race.lap;
    if (lap_before >= race.laps) {
      // The lap was already raised past the total, so lap and checkpoint are put back to the last
      // valid pair.
      race.lap = race.laps;
      race.checkpoint = race.checkpoints_per_lap;
      RaceOver(kRace_over_laps_done);
    } else if (race.lap == race.laps) {
      ShowMessage(42, 1000);
      PlayRaceSound(kSound_last_lap);
      last_lap_sound = true;
    }
  }
  // RaceOver may have just set the countdown; the finishing pass then gets no checkpoint
  // announcement, sound or credits.
  if (race.race_over_countdown) return;
  NewAnnouncementHeadup(21);
  if (!last_lap_sound) PlayRaceSound(kSound_checkpoint);
  const int credits = gGeneral.checkpoint_credits[gProgram_state.difficulty];
  if (credits) AwardCredits(credits);
}

void CompleteLap() {
  // n takes its start from the progress once and then counts on its own, although PassCheckpoint
  // changes the checkpoint. With 5 per lap and 3 due next, it makes three passes, the last of
  // which completes the lap.
  for (int n = gRace_progress.checkpoint; n <= gRace_progress.checkpoints_per_lap; ++n) PassCheckpoint();
}

void WrongCheckpoint(int c) {
  tRace_progress& race = gRace_progress;
  // PassCheckpoint sets the same time, so a correct pass also holds back the wrong-checkpoint
  // message for a while.
  const uint32_t since = GetGameTime() - race.last_checkpoint_time;
  if (c == race.last_wrong_checkpoint ? since <= kSame_wrong_checkpoint_ms : since <= kOther_wrong_checkpoint_ms)
    return;
  if (!gNet_mode) {
    // Crossing back through the checkpoint just passed is not wrong.
    int expected = c + 2;
    // c + 2 is the 1-based number of the checkpoint after c. With 5 per lap, c = 1 gives 3, so
    // nothing is said if 3 is due. c = 4 gives 6, which wraps to 1 after the first lap. On lap 1
    // it becomes -1, which matches nothing, because the last checkpoint has not yet been passed.
    if (expected > race.checkpoints_per_lap) expected = race.lap > 1 ? 1 : -1;
    if (expected == race.checkpoint) return;
  }
  ShowMessage(43, 1000);
  PlayRaceSound(kSound_wrong_checkpoint);
  race.last_checkpoint_time = GetGameTime();
  race.last_wrong_checkpoint = c;
}

void AnnounceCheckpoint(int with_sound) {
  NewAnnouncementHeadup(21);
  if (with_sound) PlayRaceSound(kSound_checkpoint);
}

// Ends the race once; a later call changes nothing and returns the countdown already running, so
// the first reason stands.
int32_t RaceOver(int reason) {
  tRace_progress& race = gRace_progress;
  if (race.race_over_countdown) return race.race_over_countdown;
  if (gNet_mode == eNet_mode_host && reason < kRace_over_net_won) NetSendRaceOver(reason);
  race.race_over_reason = reason;
  if (gMap_mode == 2) ToggleFullMap();
  struct tRace_end {
    int announcement;  // 0 none
    int sound;         // 0 none
  };
  // Indexed by reason, so the rows must stay in the order of the reason values. A reason beyond
  // the table ends the race without announcement or sound.
  static constexpr tRace_end kEnds[] = {
      {23, kSound_race_won},  // 0 laps done
      {23, kSound_race_won},  // 1 every pedestrian killed
      {23, kSound_race_won},  // 2 every opponent wasted
      {0, 0},                 // 3 the host ended the game
      {22, kSound_time_up},   // 4 out of time
      {24, 0},                // 5 the player's car wasted
      {0, 0},                 // 6 not used
      {29, 0},                // 7 from the host
      {26, 0},                // 8 from the host
  };
  if (reason >= 0 && reason < static_cast<int>(sizeof kEnds / sizeof kEnds[0])) {
    if (kEnds[reason].announcement) NewAnnouncementHeadup(kEnds[reason].announcement);
    if (kEnds[reason].sound) PlayRaceSound(kEnds[reason].sound);
  }
  if (reason == kRace_over_host_ended && gNet_mode == eNet_mode_client) {
    race.leave_race = 1;
    ShowMessageScreenAndWait(87);
  }
  // Set last, so RaceIsOver still returns 0 during the calls above, including the wait on the
  // message screen. Both constants must be nonzero, or the race would not count as over.
  race.race_over_countdown = gNet_mode ? kNet_race_over_countdown : kRace_over_countdown;
  return race.race_over_countdown;
}

int StartCountdownRunning() { return gRace_progress.start_countdown != 0; }

int RaceIsOver() { return gRace_progress.race_over_countdown != 0; }

int CountOpponentsRunning() {
  int running = 0;
  for (int i = 0; i < GetCarCount(kVehicle_opponent); ++i) {
    const tCar_spec* car = GetCarSpec(kVehicle_opponent, i);
    if (car && !car->wasted) ++running;
  }
  return running;
}

// k is 0 for armour, 1 for power and 2 for offence, and also picks the confirmation text, 175 to
// 177. The maximum is tested before the price, so a full upgrade is reported as such even to a
// player without credits.
void BuyUpgrade(int k) {
  if (k < 0 || k > 2) return;
  tCar_spec* car = PlayerCar();
  constexpr int kDuration = 3000;
  if (car->upgrade_levels[k] >= car->upgrade_maxima[k]) {
    ShowMessage(174, kDuration);
    return;
  }
  const int price = gGeneral.upgrade_cost[NetGameTypeColumn()];
  // Credits equal to the price are enough. Otherwise the price is put into text 179 and nothing is
  // bought.
  if (gProgram_state.credits < price) {
    char text[256], number[16];
    CopyMiscText(179, text);
    snprintf(number, sizeof number, "%d", price);
    SubstituteStrings(text, sizeof text, number);
    NewQueueableTextHeadup(kMessage_key, 0, kDuration, kMessage_font, text);
    return;
  }
  SpendCredits(price);
  ++car->upgrade_levels[k];
  ShowMessage(175 + k, kDuration);
}

void BuyArmour() { BuyUpgrade(0); }

void BuyPower() {
  // The hunted player of a tag game: the fox (type 6), or not the hot potato (type 5).
  if (NetWeAreHunted()) {
    ShowMessage(gNet_game_type == kNet_type_tag ? 214 : 215, 1000);
    return;
  }
  BuyUpgrade(1);
}

void BuyOffence() { BuyUpgrade(2); }

void AddFreeUpgrade(tCar_spec* car, int k) {
  if (!car || k < 0 || k > 2) return;
  // This can take the level past upgrade_maxima; the >= in BuyUpgrade then still refuses a
  // purchase.
  ++car->upgrade_levels[k];
  ShowMessage(175 + k, 3000);
}

void RepairAndAnnounce() {
  ResetCarCrush(PlayerCar());
  ShowMessage(41, 1000);
}

void JumpStartRace() {
  const int price = gGeneral.jump_start_penalty[gProgram_state.difficulty];
  // Only a network game refuses the jump start for lack of credits.
  if (gNet_mode && gProgram_state.credits < price) return;
  // The remaining countdown must be read here, before the next line clears it.
  DelayOpponentStarts(gRace_progress.start_countdown);
  gRace_progress.start_countdown = 0;
  // Stopped before the jump-start sound is played, because both use the race outlet.
  StopGameOutletSounds(GetSoundOutlet(kSound_outlet_race));
  PlayRaceSound(kSound_jump_start);
  SpendCredits(price);
  char text[256];
  snprintf(text, sizeof text, "%s %d %s", GetMiscText(gProgram_state.player_character == 1 ? 49 : 44), price,
           GetMiscText(45));
  NewQueueableTextHeadup(kMessage_key, 0, 1000, kMessage_font, text);
}

// Paired with UnpauseGame, which undoes the flag, the flic streaming and the screen mode. Only a
// host tells the other players.
void PauseGame() {
  gProgram_state.paused = 1;
  EnableFlicStreaming();
  UseMenuScreenMode();
  if (gNet_mode == eNet_mode_host) NetSendSpecialToAll(kNet_paused);
}

void UnpauseGame() {
  gProgram_state.paused = 0;
  DisableFlicStreaming();
  UseRaceScreenMode();
  if (gNet_mode == eNet_mode_host) NetSendSpecialToAll(kNet_unpaused);
}

void FillRaceOpponentList(tRace_info* info) {
  info->opponent_count = kStandard_opponents;
  const int rank = gProgram_state.rank;
  for (int i = 0; i < kStandard_opponents; ++i) {
    info->opponents[i].index = gGeneral.race_opponents[i];
    // Drawn anew for each opponent around the player's rank: rank 50 gives values between 40 and
    // 60.
    info->opponents[i].value = RandomInt(rank - 10, rank + 10);
  }
}

// In order, the race after n is taken, wrapping to 0. At random, the pick is among the least
// played races other than n: with play counts 2, 1, 1, 3 and n = 1, only race 2 qualifies, and its
// count becomes 2. Only a random pick raises play_count.
int PickNextRace(int n, int random) {
  if (gRace_count <= 0) return 0;
  if (!random) return n + 1 < gRace_count ? n + 1 : 0;
  int least = 10000;
  for (int i = 0; i < gRace_count; ++i)
    if (gRace_list[i].play_count < least) least = gRace_list[i].play_count;
  int picks[kMax_races];
  int count = 0;
  for (int i = 0; i < gRace_count; ++i)
    if (i != n && gRace_list[i].play_count == least) picks[count++] = i;
  // Nothing else is played least (a list of one race, say): the next in the list.
  if (count == 0) return n + 1 < gRace_count ? n + 1 : 0;
  const int pick = picks[RandomInt(0, count - 1)];
  ++gRace_list[pick].play_count;
  return pick;
}

// Keeps the latest opponents, oldest first. When the list is full, the oldest is dropped and the
// rest move down one place. The changed time is set when entry 0 becomes a different event, so
// adding behind an existing entry leaves it alone.
void AddRecentEvent(int opponent) {
  tRecent_events& e = gRecent_events;
  if (e.count == kMax_recent_events) {
    for (int i = 1; i < kMax_recent_events; ++i) e.opponents[i - 1] = e.opponents[i];
    --e.count;
    e.changed = GetGameTime();
  }
  if (e.count == 0) e.changed = GetGameTime();
  e.opponents[e.count++] = opponent;
}
