// The race loop.
#include "game/flow/main_loop.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "ai/ai_lifecycle.h"
#include "ai/opponent_collisions.h"
#include "ai/opponents.h"
#include "ai/peds/ped_behaviour.h"
#include "ai/peds/ped_impacts.h"
#include "ai/peds/ped_lifecycle.h"
#include "ai/quilm/quilm.h"
#include "ai/traffic/drone_driving.h"
#include "ai/traffic/drone_paths.h"
#include "cars/car_animation.h"
#include "cars/car_damage.h"
#include "cars/car_physics.h"
#include "cars/car_recovery.h"
#include "cars/crush/crush_processing.h"
#include "cars/crush/crush_report.h"
#include "cars/driving_controls.h"
#include "cars/oil_spills.h"
#include "cars/powerups.h"
#include "effects/depth_effects.h"
#include "effects/funk_groove.h"
#include "effects/particles/effects_state.h"
#include "effects/particles/flames.h"
#include "effects/particles/sparks.h"
#include "effects/skid_marks.h"
#include "effects/smash/debris.h"
#include "effects/smash/flashes.h"
#include "effects/smash/smash_queue.h"
#include "effects/smash_processing.h"
#include "engine/scene/qv_actor.h"
#include "frontend/headup.h"
#include "frontend/replay/replay_kinds.h"
#include "frontend/replay/replay_viewer.h"
#include "game/data/general_parameters.h"
#include "game/data/key_map.h"
#include "game/data/opponents.h"
#include "game/data/options.h"
#include "game/drawing/drawing_2d.h"
#include "game/drawing/flics.h"
#include "game/drawing/palettes.h"
#include "game/editors/placement_editor.h"
#include "game/flow/effects_in_view.h"
#include "game/flow/game.h"
#include "game/hooks/up_calls.h"
#include "game/net/net_messages.h"
#include "game/net/net_player_list.h"
#include "game/net/network.h"
#include "game/network/net_players.h"
#include "game/network/net_scoreboard.h"
#include "game/network/net_scoring.h"
#include "game/race/camera.h"
#include "game/race/edit_modes.h"
#include "game/race/frame_profile.h"
#include "game/race/frame_render.h"
#include "game/race/key_commands.h"
#include "game/race/race_structure.h"
#include "game/race/replay_cameras.h"
#include "game/race/toggles_and_chat.h"
#include "game/records/frame_timing.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/records/race_progress.h"
#include "game/records/root_actors.h"
#include "game/replay/replay_buffer.h"
#include "game/replay/replay_recording.h"
#include "game/roster/race_cars.h"
#include "game/world/scene_set_up.h"
#include "game/world/track_loading.h"
#include "os/os.h"
#include "physics/zolt/zolt.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "services/game_clock.h"
#include "services/key_state.h"
#include "services/random.h"
#include "services/trigonometry.h"
#include "sound/game_sound.h"
#include "sound/n7/n7.h"
#include "sound/sound_generators.h"

tRace_loop gRace_loop = {};

namespace {

constexpr uint32_t kPre_race_pause_ms = 1500;
constexpr int kFirst_countdown_image = 4;  // head-up image of countdown value 0 is 4, of 5 is 9
constexpr int kCountdown_sound = 8000;
constexpr int kTick_sound = 1001;
constexpr int kBonus_sound = 8015;
constexpr int kRecovery_parked_x = 500;
// Head-up keys and fonts of the loop.
constexpr int kKey_race_texts = 3;
constexpr int kKey_countdown = 5;
constexpr int kKey_bonus_texts[2] = {9, 10};
// The font's highlight bytes round a number, and before a name.
constexpr char kHighlight_on = '\xF8';
constexpr char kHighlight_name = '\xF9';
constexpr char kHighlight_off = '\xFA';
constexpr uint32_t kMost_clock_shown = 1199000;  // 19:59
constexpr int kQuit_command = 0;

qv_vector3 gPrevious_viewpoint = {{1000, 1000, 1000}};
// Identity until the first race frame with a mirror sets it, as the main
// camera's matrix is from start-up.
qv_matrix34 gMirror_camera_world_matrix = [] {
  qv_matrix34 m;
  QvMatrix34Identity(&m);
  return m;
}();
float gCamera_heading = 0;
float gView_distance_squared = 0;
tFunk_race_view gFunk_view = {};
FILE* gTrace = nullptr;  // ROADMANGLER_TRACE: one line a frame

// The frames the loop may run (ROADMANGLER_FRAMES, a bounded run), -1 no limit.
long FrameLimit() {
  const char* text = getenv("ROADMANGLER_FRAMES");
  return text && *text ? strtol(text, nullptr, 10) : -1;
}

bool Replaying() { return gGame_clock.replay_playing != 0; }

tN7_outlet* RaceOutlet() { return GetSoundOutlet(kSound_outlet_race); }

int Difficulty() {
  const int d = gProgram_state.difficulty;
  return d < 0 ? 0 : d > 2 ? 2 : d;
}

tCar_spec* PlayerCar() { return &gProgram_state.player_car; }

// Credit sums stop at the ends of their range: the rates and bonuses come
// from the data files and may be large.
int32_t AddClamped(int32_t total, int64_t amount) {
  return static_cast<int32_t>(std::clamp<int64_t>(total + amount, INT32_MIN, INT32_MAX));
}

// The credits a time bonus pays for ms of the race clock (whole seconds).
int64_t TimeBonusCredits(int32_t ms) {
  return static_cast<int64_t>(ms / 1000) * gGeneral.time_bonus_credits[Difficulty()];
}

// ---------------------------------------------------------------- head-up texts

// "<highlight>n<end>" into out.
void WriteTexts() {
  tRace_loop& loop = gRace_loop;
  const tRace_progress& race = gRace_progress;
  const tRace_headup_slots& slots = gRace_headup_slots;
  char text[256];

  const int credits = loop.displayed_credits;
  const int credits_text = credits < 0 ? 17 : credits >= 100000 ? 47 : 16;
  snprintf(text, sizeof text, "%c%d%c %s", kHighlight_on, credits < 0 ? -credits : credits, kHighlight_off,
           GetMiscText(credits_text));
  ChangeHeadupText(slots.credits, text);

  snprintf(text, sizeof text, "%c%d%c/%d %s", kHighlight_on, GetPedKillCount(), kHighlight_off, GetPedCount(),
           GetMiscText(18));
  ChangeHeadupText(slots.peds, text);

  tRecent_events& recent = gRecent_events;
  const uint32_t now = GetGameTime();
  if (recent.count && now - recent.changed > kRecent_event_ms) {
    for (int i = 1; i < recent.count; ++i) recent.opponents[i - 1] = recent.opponents[i];
    --recent.count;
    recent.changed = now;
  }
  if (recent.count) {
    const int opponent = recent.opponents[0];
    const char* name = opponent >= 0 && opponent < gOpponent_count ? gOpponents[opponent].name : "";
    if (UpdateFlasher(150, &loop.flasher_time, &loop.flasher_state))
      snprintf(text, sizeof text, "%c%s %s", kHighlight_name, name, GetMiscText(46));
    else
      snprintf(text, sizeof text, " ");
  } else {
    const int opponents = GetCarCount(kVehicle_opponent);
    snprintf(text, sizeof text, "%s %c%d%c/%d", GetMiscText(19), kHighlight_on, opponents - CountOpponentsRunning(),
             kHighlight_off, opponents);
  }
  ChangeHeadupText(slots.opponents, text);

  const uint32_t shown = loop.displayed_time_left < 0 ? 0 : static_cast<uint32_t>(loop.displayed_time_left);
  FormatTimeText(shown > kMost_clock_shown ? kMost_clock_shown : shown, text, 1, 1, 0);
  ChangeHeadupText(slots.clock, text);

  snprintf(text, sizeof text, "%s %c%d%c/%d %s %c%d%c/%d", GetMiscText(21), kHighlight_on, race.checkpoint,
           kHighlight_off, race.checkpoints_per_lap, GetMiscText(20), kHighlight_on, race.lap, kHighlight_off,
           race.laps);
  ChangeHeadupText(slots.checkpoints, text);
}

void SetBonusText(int which, int text_number, int value) {
  char text[128];
  snprintf(text, sizeof text, "%s %d", GetMiscText(text_number), value);
  ChangeHeadupText(gRace_loop.bonus.text[which], text);
}

// The head-up work of a live frame.
void DoHeadupWork(uint32_t period) {
  ClearHeadupByKey(kKey_race_texts);
  UpdateDisplayedCredits(period);
  if (gRace_progress.start_countdown) UpdateStartCountdown(OsClockMs());
  UpdateDisplayedTimeLeft(period);
  if (gNet_mode) {
    UpdateNetHeadupTexts(gRace_loop.displayed_credits);
    return;
  }
  WriteTexts();
  UpdateTimeBonus();
}

// ---------------------------------------------------------------- the frame

// Frames per second x 10 into the history.
void SampleFrameRate() {
  tRace_loop& loop = gRace_loop;
  const uint32_t now = OsClockMs();
  if (now == loop.last_sample_time) return;
  const int32_t sample = static_cast<int32_t>(10000 / (now - loop.last_sample_time));
  int32_t sum = sample;
  for (int32_t s : loop.frame_rate_samples) sum += s;
  loop.average_frame_rate = sum / 31;
  for (int i = 1; i < 30; ++i) loop.frame_rate_samples[i - 1] = loop.frame_rate_samples[i];
  loop.frame_rate_samples[29] = sample;
  loop.last_sample_time = now;
}

// The palette back up unless a recovery fade or a parked car holds it.
void KeepPaletteUp() {
  if (CarRecoveryRequested() || NetRecoveryFadeRunning()) return;
  if (gProgram_state.program_state != kProgram_racing) return;
  const tCar_spec* player = PlayerCar();
  const bool on_track =
      !player->car_master_actor || player->car_master_actor->t.t.mat.m[3][0] < static_cast<float>(kRecovery_parked_x);
  if (!gNet_mode || !Replaying() || on_track) {
    ReinstateRenderPalette();
    EnsurePaletteUp();
  }
}

void TraceCarBody(int index, const tCar_spec* car) {
  const tCollision_object* body = car->collision_object;
  if (!body || !car->car_master_actor) return;
  // The actor's matrix: the body's while racing, the recorded one in the replay.
  const qv_scalar(*m)[3] = car->car_master_actor->t.t.mat.m;
  const qv_bounds3& box = body->local_bounds;
  fprintf(gTrace,
          " body %d %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f box %.4f %.4f %.4f %.4f %.4f %.4f "
          "wheels %d",
          index, m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2], m[3][0], m[3][1],
          m[3][2], box.min.v[0], box.min.v[1], box.min.v[2], box.max.v[0], box.max.v[1], box.max.v[2],
          car->wheels_on_ground);
  // The points of its hull, which the crushing moves: a crushed corner no
  // longer reaches the box's corner, and the hull is what meets the walls.
  int points = 0;
  for (const tCollision_shape* s = body->shapes; s; s = s->next) {
    if (s->kind == kZolt_shape_polyhedron) points += s->hull.point_count;
  }
  fprintf(gTrace, " hull %d", points);
  for (const tCollision_shape* s = body->shapes; s; s = s->next) {
    if (s->kind != kZolt_shape_polyhedron) continue;
    for (const qv_vector3& p : std::span(s->hull.points, size_t(s->hull.point_count))) {
      fprintf(gTrace, " %.4f %.4f %.4f", p.v[0], p.v[1], p.v[2]);
    }
  }
}

// A car's damage as the trace gives it: all its units' levels added.
int DamageTotal(const tCar_spec* car) {
  int damage = 0;
  for (const tDamage_unit& unit : car->damage_units) damage += unit.level;
  return damage;
}

void TraceFrame() {
  if (!gTrace) return;
  const tRace_progress& race = gRace_progress;
  const qv_vector3& camera = reinterpret_cast<const qv_vector3&>(gProgram_state.camera_world_matrix.m[3]);
  const tCar_spec* player = PlayerCar();
  const qv_vector3& car = player->pos;
  fprintf(gTrace,
          "frame %d time %u period %u left %d countdown %d over %d reason %d lap %d/%d checkpoint %d/%d credits %d "
          "camera %.4f %.4f %.4f car %.4f %.4f %.4f random %u damage %d",
          gRace_loop.frame, GetGameTime(), gGame_clock.frame_period, race.time_left, race.start_countdown,
          race.race_over_countdown, race.race_over_reason, race.lap, race.laps, race.checkpoint,
          race.checkpoints_per_lap, gProgram_state.credits, camera.v[0], camera.v[1], camera.v[2], car.v[0], car.v[1],
          car.v[2], RandomState(), DamageTotal(player));
  // Each opponent: where its car is, whether its physics is on and whether it
  // cheats, its objective, grudge and status code, its pursuit state and the
  // section code it follows.
  for (int i = 0; i < gOpponent_spec_count; ++i) {
    const tOpponent_spec& o = gOpponent_specs[i];
    if (!o.car) continue;
    fprintf(gTrace,
            " opponent %d %.4f %.4f %.4f physics %d cheating %d objective %d grudge %d status %d pursuit %d section %d",
            i, o.car->pos.v[0], o.car->pos.v[1], o.car->pos.v[2], (o.flags & kOpponent_physics_on) ? 1 : 0,
            (o.flags & kOpponent_cheating) ? 1 : 0, o.objective, OpponentGrudge(&o), GetOpponentStatusCode(o.car),
            o.pursuit_state, o.current_section);
  }
  // Each drone: where its actor is, its state and whether it is shown.
  for (int i = 0; i < gDrone_count; ++i) {
    const tDrone_spec& d = gDrone_specs[i];
    if (!d.actor) continue;
    const float* at = d.actor->t.t.mat.m[3];
    fprintf(gTrace, " drone %d %.4f %.4f %.4f state %d shown %d", i, at[0], at[1], at[2], d.state,
            d.actor->render_style == QV_RSTYLE_FACES ? 1 : 0);
  }
  // Each person with a figure in the world: where it stands.
  for (int i = 0; i < gPed_count; ++i) {
    const tPed_record& p = gPeds[i];
    if (!p.instance || p.instance->actor_set < 0 || (p.flags & kPed_flag_gone)) continue;
    fprintf(gTrace, " ped %d %.4f %.4f %.4f", i, p.position.v[0], p.position.v[1], p.position.v[2]);
  }
  // Each car's body (-1 the player's, else the opponent's index): its matrix
  // (the three axes, then the position) and its box in its own frame, so that
  // a check can put the camera or the walls in the body's frame, and how many
  // of its wheels touch the ground. Then the
  // mode the camera was last placed in, the car it follows, numbered as the
  // bodies (-2 another), and 1 while the replay plays (a frame that leaves
  // the replay drew the replay's cars but ends with the race's).
  const tCar_spec* viewed = GetViewedCar();
  int viewed_index = viewed == player ? -1 : -2;
  TraceCarBody(-1, player);
  for (int i = 0; i < gOpponent_spec_count; ++i) {
    if (!gOpponent_specs[i].car) continue;
    TraceCarBody(i, gOpponent_specs[i].car);
    if (gOpponent_specs[i].car == viewed) viewed_index = i;
  }
  fprintf(gTrace, " view %d %d %d", gCamera_motion.previous_mode, viewed_index, Replaying() ? 1 : 0);
  // Each other network player's car, by its place in the player list: where
  // it is and its damage (as the player's own above).
  for (int i = 0; gNet_mode && i < NetPlayerCount(); ++i) {
    const tCar_spec* other = NetPlayerCar(i);
    if (i == gThis_net_player_index || !other) continue;
    fprintf(gTrace, " net %d %.4f %.4f %.4f damage %d", i, other->pos.v[0], other->pos.v[1], other->pos.v[2],
            DamageTotal(other));
  }
  // Each limb a person lost ("limb person.bone"): where it lies or flies.
  for (int i = 0; i < gPed_count; ++i) {
    const tQuilm_char_instance* inst = gPeds[i].instance;
    if (!inst || inst->actor_set < 0 || !inst->bone_mask) continue;
    const tQuilm_form* form = inst->personality->form;
    for (int b = 0; b < form->bone_count && b < 32; ++b) {
      const qv_actor* limb = form->actor_sets[inst->actor_set].actors[b];
      if (!(inst->bone_mask >> b & 1) || !limb) continue;
      const float* at = limb->t.t.mat.m[3];
      fprintf(gTrace, " limb %d.%d %.4f %.4f %.4f", i, b, at[0], at[1], at[2]);
    }
  }
  // Each piece of a smash's debris ("debris break-up"): where it flies.
  for (int i = 0; i < kDebris_piece_count; ++i) {
    const tDebris_piece* piece = GetDebrisPiece(i);
    if (!piece->free_time || piece->key < 0 || !piece->actor) continue;
    const float* at = piece->actor->t.t.mat.m[3];
    fprintf(gTrace, " debris %d %.4f %.4f %.4f", piece->key, at[0], at[1], at[2]);
  }
  // How many sparks, pieces of shrapnel, smoke puffs, fires and splashes are
  // alive: a replay entered with them alive must leave them as they were.
  const tEffects_state& e = gEffects;
  fprintf(gTrace, " effects %d %d %d %d %d", std::popcount(e.sparks.mask), std::popcount(e.shrapnel.mask),
          std::popcount(e.smoke.mask), std::popcount(e.flames.mask), std::popcount(e.splashes.mask));
  // Each car's engine sound (numbered as the bodies), while it has one: the
  // volume and pitch its source plays at.
  const auto trace_engine = [](int index, const tCar_spec* sounding) {
    if (const tN7_source* source = sounding ? sounding->sound_source : nullptr)
      fprintf(gTrace, " engine %d %d %d", index, source->volume, source->pitch);
  };
  trace_engine(-1, player);
  for (int i = 0; i < gOpponent_spec_count; ++i) trace_engine(i, gOpponent_specs[i].car);
  // Last, so the opponents' fields keep their places: where the player's car faces.
  if (const qv_actor* actor = player->car_master_actor)
    fprintf(gTrace, " heading %.4f %.4f", -actor->t.t.mat.m[2][0], -actor->t.t.mat.m[2][2]);
  fputc('\n', gTrace);
}

void OpenTrace() {
  const char* path = getenv("ROADMANGLER_TRACE");
  gTrace = path && *path ? OsFileOpen(path, "w") : nullptr;
}

void CloseTrace() {
  if (gTrace) fclose(gTrace);
  gTrace = nullptr;
}

// Everything a race needs before its first frame.
void BeginRaceLoop() {
  tRace_loop& loop = gRace_loop;
  gGame_clock.race_start_stamp = OsClockMs();
  gGame_flags.viewed_car = PlayerCar();
  ResetCameraForRace();
  gFrame_timing.last_replay_timer = 0;
  loop.displayed_credits = 0;
  loop.displayed_time_left = gRace_progress.time_left;
  loop.bonus = {.stage = 0, .stage_start = 0, .last = 0, .accumulator = 0, .text = {-1, -1}};
  loop.last_tick_seconds = -1;
  loop.frame = 0;
  ResetReplayClock();

  SetFixedFramePeriod(PDState().fixed_frame_ms);
  StartFrameTiming();
  gRecent_events = {};
  loop.flasher_state = 0;
  RestoreRenderPalette();

  gRace_progress.leave_race = 0;
  gGame_flags.first_race = 0;
  gRace_progress.race_over_reason = kRace_over_none;
  EditModeEnterRace();
  gProgram_state.race_running = 1;
  gGame_clock.race_running = 1;
  if (gNet_mode == eNet_mode_host) gNet_race_running = 2;
  NetSetPlayerStatus(eNet_status_racing);

  CentreOfAllCars(&gRace_info);
  // A test that needs the rivals to stand on the grid puts them in neutral.
  if (const char* still = getenv("ROADMANGLER_OPPONENTS_STOPPED"); still && *still && strcmp(still, "0") != 0)
    gOpponents_stopped = 1;
  // A test on the small sample circuit shortens the opponents' sight of the player.
  if (const char* sight = getenv("ROADMANGLER_AI_SIGHT"); sight && *sight) {
    const float units = strtof(sight, nullptr);
    if (units >= 1.0f && units <= 10000.0f) gAI_step.out_of_sight_distance = units;
  }
  // The race benchmark measures a frame with the effect pools full.
  const char* effects = getenv("ROADMANGLER_EFFECTS_IN_VIEW");
  loop.effects_in_view = effects && *effects && strcmp(effects, "0") != 0;
  RefreshActiveCarList();
  gFunk_view = {.player_lap = gRace_progress.lap,
                .race_laps = gRace_progress.laps,
                .player_position = &PlayerCar()->pos,
                .camera_to_world = &gProgram_state.camera_world_matrix,
                .replay_on = 0,
                .replay_paused = 0,
                .camera_yon = 0,
                .is_point_out_of_sight = IsPointOutOfSight};
  SetFunkRaceView(&gFunk_view);

  uint32_t render_period = 0;
  UpdateFrameTiming(&render_period);
  gPrevious_viewpoint = {{1000, 1000, 1000}};
  UpdateViewpoint(render_period);

  void* buffer = nullptr;
  uint32_t size = 0;
  PDGetActionReplayBuffer(&buffer, &size);
  if (buffer) TouchPages(buffer, size);
  TouchHeap();

  OsSleepMs(kPre_race_pause_ms);
  gGame_clock.race_start_stamp = OsClockMs();
  loop.last_sample_time = gGame_clock.race_start_stamp;
  ClearScreens();
  UseRenderPalette();
}

// The race-end step of a frame: 1 when the loop ends after it.
int RaceEndStep(uint32_t period) {
  tRace_progress& race = gRace_progress;
  if (gProgram_state.program_state != kProgram_racing || !race.race_over_countdown) return 0;
  if (gNet_mode && race.race_over_reason < 0) return 0;
  int ending = 0;
  if (race.race_over_countdown <= static_cast<int32_t>(period)) {
    if (race.time_left > 0 && !gNet_mode && race.race_over_reason != kRace_over_player_wasted &&
        !gRace_loop.bonus.stage) {
      race.race_over_countdown = (race.time_left + 300) * 15;
      StartTimeBonus();
    } else {
      race.race_over_countdown = 0;
      ending = 1;
    }
  } else {
    race.race_over_countdown -= static_cast<int32_t>(period);
  }
  if (IsKeyPressed(kKey_return) || IsKeyPressed(kKey_kp_enter)) ending = 1;
  return ending;
}

// One frame; 1 when the loop is to end after it.
int RunFrame() {
  tRace_loop& loop = gRace_loop;
  tRace_progress& race = gRace_progress;
  uint32_t render_period = gFrame_timing.render_period;
  // 1.-2.
  if (!Replaying()) UpdateFrameTiming(&render_period);
  render_period = gFrame_timing.render_period;
  ResetPollCounter();
  ClearSmashQueue();
  CheckKeyCommands(1);
  ClearTextureCameras();
  NetReceiveMessages();
  // 3.
  if (race.leave_race || gProgram_state.program_state == kProgram_main_menu) return -1;
  // 4.
  if (gMap_mode == 2 && NetWeAreHunted()) ToggleFullMap();
  // 5.-7.
  ResetGrooveFlags();
  ServiceInRace();
  ChatKeyEntry();
  TickPiping();
  const uint32_t period = gGame_clock.frame_period;
  if (!Replaying()) TickPowerupTimers(period);
  ClearFrameList();
  TickPalette();
  // 8. The simulation, or the replay's step.
  if (!Replaying()) {
    ProfileSwitch(kProfile_ai);
    ProcessDrones();
    TickAI(period);
    ProfileSwitch(kProfile_simulation);
    ReadCarControls();
  }
  // The race's clock and its end run by the frames that stepped the race,
  // not by the replay's state at their step: the frame that enters the replay
  // stepped the race and went untimed, and one that leaves it on Escape
  // counted the replay's period (0 paused, up to a second winding) with
  // nothing stepped.
  const bool stepped = !Replaying();
  if (stepped) {
    ProfileSwitch(kProfile_ai);
    StepAllPeds(period);
    ProfileSwitch(kProfile_simulation);
    DrivePlayerCar(period);
    RunCarPhysics(GetSimulatedClock() - gGame_clock.race_start_stamp, period);
    SetCarLightBits();
    RecordAllCars();
    RecordDronePositions();
    ProcessCrush();
    NetFlushContents();
    TickCarRecovery(GetSimulatedClock() - gGame_clock.race_start_stamp + period);
  } else {
    AdvanceActionReplay(period);
  }
  // 9.-11.
  ReadCameraAndMapKeys();
  UpdateRaceSounds();
  UpdateViewpoint(render_period);
  if (!Replaying()) {
    CheckCheckpointCrossings();
    TickSoundGenerators();
  }
  ProcessViewTransition();
  UpdateCarAnimations(period);
  gFunk_view.player_lap = race.lap;
  gFunk_view.replay_on = Replaying();
  gFunk_view.replay_paused = Replaying() && IsReplayPaused();
  ProfileSwitch(kProfile_effects);
  ProcessFunkotronics();
  ProcessGroovidelics();
  ProfileSwitch(kProfile_simulation);
  WobbleDamagedWheels(period);
  // 12.-14.
  SampleFrameRate();
  ContinueDirectorCamera(PlayerCar(), render_period);
  if (!Replaying()) {
    ProfileSwitch(kProfile_headup);
    DoHeadupWork(period);
    ProfileSwitch(kProfile_effects);
    ProcessOilSpills(period);
    ProfileSwitch(kProfile_simulation);
  }
  // 15.
  ProfileSwitch(kProfile_effects);
  ProcessSmashActivations();
  UpdateEffects(period);
  if (loop.effects_in_view && !Replaying()) KeepEffectsInView(PlayerCar());
  if (!Replaying()) TickPowerupEffects(period);
  ResetDepthEffects();
  ServiceInRace();
  ChatKeyEntry();
  ResetSkidMarkPositions();
  ProcessQueuedSmashes(0);
  ProcessDebrisAndRepairs();
  AnimateSkyFlic();
  UpdateFlashSprites();
  LayPedBloodTrails();
  ProfileSwitch(kProfile_simulation);
  PickCarModelLevels();
  // 16.-18.
  if (!gGame_flags.rendering_suspended) RenderGameFrame();
  RestoreCarModelLevels();
  CheckStartReplayKey();
  KeepPaletteUp();
  NetHostGameTick();
  // 19.
  const int quit_slot = KeyMapSlot(kQuit_command);
  if (quit_slot >= 0 && IsKeyPressed(quit_slot) && !ChatTypingActive()) {
    WaitUntilNoKeys();
    if (Replaying())
      ToggleActionReplay();
    else
      QuitGame();
  }
  // 20.
  if (stepped) TickRaceClock(period);
  if (Replaying()) HandleReplayKeys(&gGame_clock.frame_period, &gFrame_timing.average_period_x10);
  // 21.-22.
  if (loop.frame == 0) InitReplayRecording(PipeChunkTypes());
  if (gNet_mode == eNet_mode_client && gGame_flags.abandon) {
    gProgram_state.program_state = kProgram_main_menu;
    gGame_flags.abandon = 0;
  }
  TraceFrame();
  ++loop.frame;
  // 23.-24.
  return stepped ? RaceEndStep(period) : 0;
}

}  // namespace

int RaceResult() {
  if (gGame_flags.abandon) return kRace_result_abandoned;
  const int reason = gRace_progress.race_over_reason;
  if (gRace_progress.leave_race || gProgram_state.program_state != kProgram_racing || reason < 0)
    return kRace_result_left;
  if (reason == kRace_over_time_up || reason == kRace_over_player_wasted) return kRace_result_timed_out;
  return kRace_result_finished;
}

void PayRemainingTimeBonus() {
  tTime_bonus& bonus = gRace_loop.bonus;
  if (!bonus.stage) return;
  bonus.accumulator = AddClamped(bonus.accumulator, TimeBonusCredits(gRace_progress.time_left));
  gProgram_state.credits = AddClamped(gProgram_state.credits, bonus.accumulator);
  bonus.accumulator = 0;
}

namespace {

// Everything after the last frame; returns the result.
int EndRaceLoop() {
  ZoltSuspendWorld();
  FadePaletteDown();
  ClearScreens();
  ClearLastFlicMarker();
  RestoreRenderPalette();
  if (gMap_mode == 2) ToggleFullMap();
  EditModeLeaveRace();
  FadePaletteDown();
  NetSetPlayerStatus(eNet_status_in_menus);
  AutosaveEdits();
  if (gProgram_state.program_state == kProgram_racing) ClearCarSpecialVolumes();
  if (gNet_mode == eNet_mode_host && gGame_flags.abandon && gRace_progress.race_over_reason < kRace_over_net_won)
    NetSendRaceOver(kRace_over_host_ended);
  if (Replaying()) ToggleActionReplay();
  const int result = RaceResult();
  gProgram_state.last_race = result < kRace_result_finished ? gProgram_state.current_race : -1;
  gGame_flags.abandon = 0;
  gRace_progress.leave_race = 0;
  StopAllGameSounds();
  PayRemainingTimeBonus();
  if (gNet_mode)
    for (int i = 0; i < NetPlayerCount(); ++i) StopCarPulse(NetPlayerCar(i));
  gProgram_state.race_running = 0;
  gGame_clock.race_running = 0;
  if (gNet_mode == eNet_mode_host) gNet_race_running = 0;
  SetFunkRaceView(nullptr);
  WaitUntilNoKeys();
  return result;
}

}  // namespace

void ResetRaceLoop() {
  gRace_loop = {};
  gRace_loop.bonus.text[0] = gRace_loop.bonus.text[1] = -1;
  gRace_loop.last_tick_seconds = -1;
  gPrevious_viewpoint = {{1000, 1000, 1000}};
}

// ---------------------------------------------------------------- the head-up steps

void UpdateDisplayedCredits(uint32_t frame_period) {
  int32_t& shown = gRace_loop.displayed_credits;
  const double d = static_cast<double>(gProgram_state.credits) - shown;
  const double p = frame_period ? frame_period : 1;
  if (std::fabs(d) / p > 1.2) {
    const double step = (std::fabs(d) + 1000) * p * 0.0012;
    const double next = d > 0 ? shown + step : shown - step;
    shown = static_cast<int32_t>(std::fmax(-2147483647.0, std::fmin(2147483647.0, std::trunc(next))));
  } else {
    shown = gProgram_state.credits;
  }
}

void UpdateStartCountdown(uint32_t now) {
  tRace_progress& race = gRace_progress;
  // Real time from the start, less the time action replays took: counted
  // through a replay watched during it, the countdown came back shorter and
  // let the rivals go at another moment of the race.
  const uint32_t raced = now - gGame_clock.race_start_stamp - gFrame_timing.replay_timer_ms;
  const double elapsed = 0.001 * static_cast<double>(raced);
  const double left = std::trunc(7.5 - elapsed);
  const int v = left < 0 ? 0 : static_cast<int>(left);
  if (v == race.start_countdown || v > 5) return;
  race.start_countdown = v;
  NewImageHeadup(kKey_countdown, 0, 800, v + kFirst_countdown_image);
  PlayGameSound(RaceOutlet(), kCountdown_sound + v);
  if (v == 0) PedsAtRaceGo();
}

void UpdateDisplayedTimeLeft(uint32_t frame_period) {
  int32_t& shown = gRace_loop.displayed_time_left;
  const int32_t d = gRace_progress.time_left - shown;
  const int32_t p = frame_period ? static_cast<int32_t>(frame_period) : 1;
  if (d > 0 && d / p > 10)
    shown += 10 * p;
  else
    shown = gRace_progress.time_left;
}

void StartTimeBonus() {
  tTime_bonus& bonus = gRace_loop.bonus;
  for (int i = 0; i < 2; ++i) bonus.text[i] = NewQueueableTextHeadup(kKey_bonus_texts[i], 0, -1, -4, "");
  bonus.accumulator = 0;
  bonus.stage_start = GetGameTime();
  bonus.last = 0;
  bonus.stage = 1;
}

void UpdateTimeBonus() {
  tTime_bonus& bonus = gRace_loop.bonus;
  if (!bonus.stage) return;
  tRace_progress& race = gRace_progress;
  const uint32_t now = GetGameTime();
  const uint32_t e = now - bonus.stage_start;
  const int32_t rate = gGeneral.time_bonus_credits[Difficulty()];
  auto next_stage = [&] {
    ++bonus.stage;
    bonus.stage_start = now;
    bonus.last = 0;
  };
  if (bonus.stage <= 6) race.race_over_countdown = kRace_over_countdown;
  switch (bonus.stage) {
    case 1:
      if (e > 500) {
        const int reason = race.race_over_reason;
        const int completion = reason >= 0 && reason <= 2 ? gRace_info.completion_bonus[reason][Difficulty()] : 0;
        SetBonusText(0, 22, completion);
        PlayGameSound(RaceOutlet(), kBonus_sound);
        gProgram_state.credits = AddClamped(gProgram_state.credits, completion);
        next_stage();
      }
      break;
    case 2:
      if (e > 2000) next_stage();
      break;
    case 3:
      if (race.time_left > 0) {
        if (e - bonus.last > 15) {
          const uint32_t n = (e - bonus.last) / 15;
          const int32_t old_left = race.time_left;
          const int64_t taken = static_cast<int64_t>(n) * 1000;
          race.time_left = taken >= old_left ? 0 : old_left - static_cast<int32_t>(taken);
          bonus.accumulator = AddClamped(bonus.accumulator, TimeBonusCredits(old_left - race.time_left));
          bonus.last += 15 * n;
        }
        SetBonusText(1, 23, bonus.accumulator);
      }
      if (race.time_left <= 0) next_stage();
      break;
    case 4:
      if (e > 1000) next_stage();
      break;
    case 5:
      if (bonus.accumulator > 0) {
        if (e - bonus.last > 15) {
          const uint32_t steps = e - bonus.last;
          int64_t take = static_cast<int64_t>(static_cast<uint32_t>(rate) * steps / 15);
          if (take > bonus.accumulator) take = bonus.accumulator;
          bonus.accumulator -= static_cast<int32_t>(take);
          gProgram_state.credits = AddClamped(gProgram_state.credits, take);
          bonus.last += 15 * (steps / 15);
        }
        SetBonusText(1, 23, bonus.accumulator);
      }
      if (bonus.accumulator <= 0) {
        bonus.accumulator = 0;
        next_stage();
      }
      break;
    case 6:
      if (e > 2000) {
        if (race.race_over_countdown > 1) race.race_over_countdown = 1;
        bonus.stage = 7;  // done: the countdown ends the loop
      }
      break;
    default:
      break;
  }
}

void TickRaceClock(uint32_t frame_period) {
  tRace_progress& race = gRace_progress;
  if (race.clock_frozen || race.start_countdown || race.race_over_countdown) return;
  if (race.time_left <= static_cast<int32_t>(frame_period)) {
    race.time_left = 0;
    RaceOver(kRace_over_time_up);
  } else if (!gNet_mode) {
    race.time_left -= static_cast<int32_t>(frame_period);
  }
  const int seconds = (race.time_left + 500) / 1000;
  if (seconds != gRace_loop.last_tick_seconds && seconds <= 10) PlayGameSound(RaceOutlet(), kTick_sound);
  gRace_loop.last_tick_seconds = seconds;
}

// ---------------------------------------------------------------- the viewpoint

void UpdateViewpoint(uint32_t render_period) {
  UpdateCamera(PlayerCar(), render_period);
  if (!gRace_camera) return;
  QvActorToActorMatrix34(&gProgram_state.camera_world_matrix, gRace_camera, gRoot_actor);
  if (gMirror_camera) QvActorToActorMatrix34(&gMirror_camera_world_matrix, gMirror_camera, gRoot_actor);
  const qv_matrix34& m = gProgram_state.camera_world_matrix;
  gCamera_heading = ScalarArcTan2Degrees(m.m[2][0], m.m[2][2]);
  const float yon = static_cast<const qv_camera*>(gRace_camera->type_data)->yon_z;
  gView_distance_squared = (gTrack_scale_factor * yon) * (gTrack_scale_factor * yon);
  gFunk_view.camera_yon = yon;
  const qv_vector3& position = reinterpret_cast<const qv_vector3&>(m.m[3]);
  qv_vector3 moved;
  QvVector3Sub(&moved, &position, &gPrevious_viewpoint);
  if (QvVector3LengthSquared(&moved) > 400) RequestPedRescan();
  gPrevious_viewpoint = position;
}

void TouchPages(void* buffer, size_t length) {
  static const size_t page = OsPageSize();
  auto* bytes = static_cast<volatile uint8_t*>(buffer);
  for (size_t offset = 16 * page; offset < length; offset += page) {
    bytes[offset - 16 * page] = bytes[offset - 16 * page];
    bytes[offset] = bytes[offset];
  }
}

void TouchHeap() {}

int MainLoop() {
  OpenTrace();
  const long limit = FrameLimit();
  BeginRaceLoop();
  ProfileStart();
  for (;;) {
    if (limit >= 0 && gRace_loop.frame >= limit) {
      // A bounded run's picture is the race's last frame.
      PDScreenshotHook();
      break;
    }
    const int end = RunFrame();
    ProfileFrameDone();
    if (end < 0) break;  // left at the top of the frame
    if (end || gGame_flags.abandon || gRace_progress.leave_race) break;
  }
  CloseTrace();
  ProfilePrint(gRace_progress.race_over_reason);
  ReportCarCrush(&gProgram_state.player_car);
  return EndRaceLoop();
}
