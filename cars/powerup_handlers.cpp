// The power-ups' effects: the three handler tables (got, lose, periodic) by
// handler index, with what each handler reads of its record's parameters.
#include "cars/powerup_handlers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cars/car_animation.h"
#include "cars/car_physics.h"
#include "cars/car_set_up.h"
#include "cars/crush/repair.h"
#include "cars/oil_spills.h"
#include "cars/powerups.h"
#include "effects/depth_effects.h"
#include "engine/core/qv_core.h"
#include "engine/math/qv_convert.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "game/data/general_parameters.h"
#include "game/data/options.h"
#include "game/drawing/palettes.h"
#include "game/hooks/up_calls.h"
#include "game/net/net_items.h"
#include "game/net/net_messages.h"
#include "game/net/net_player_list.h"
#include "game/records/frame_timing.h"
#include "game/records/game_flags.h"
#include "game/records/net_mode.h"
#include "game/records/powerup_effects.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/records/race_progress.h"
#include "game/roster/race_cars.h"
#include "game/world/scene_set_up.h"
#include "physics/physics_glue.h"
#include "physics/zolt/zolt.h"
#include "services/binary_io.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/memory_classes.h"
#include "services/random.h"
#include "services/trigonometry.h"
#include "services/world_scale.h"
#include "sound/game_sound.h"

// Carries out what the power-ups do. The table at the end pairs a handler index with a got, a lose
// and a periodic function, and with the number of parameters a record must supply. A got answers
// the index of the record that counts as started, or -1 when the caller should start nothing.
// Effects are written into car fields or globals, and the loses put back fixed normal values, not
// saved ones. Repulsion also travels over the network: CarRepulsion sends an item, and
// NetApplyCarRepulsion runs the same push for the sender's car without sending again.
int gFree_repairs = 0;
int gShow_all_on_map = 0;
int32_t gInstant_handbrake = 0;
int gView_wobble = 0;
int gFree_recoveries = 0;

float gOpponent_speed_factor = 1.0f;
float gPolice_speed_factor = 1.0f;

namespace {

constexpr float kTwo_pi = 6.2831853f;
// One entry for each element of a camera's 3x3 matrix part: entry i belongs to row i / 3, column i
// % 3, so entry 5 is row 1, column 2.
constexpr int kWobble_entries = 9;
constexpr int kPalette_entries = 256;
// The distortion moves entries 1 to 223; entry 0 and entries 224 to 255 keep their own colours.
constexpr int kDistorted_last = 223;
constexpr int kDifficulty_columns = 3;  // of the general parameters' ten-column tables
constexpr int kSpeed_opponent = 29;     // the opponent the opponents' speed power-up also tunes
constexpr int kSuspension_source = 5;   // the power-up whose floats tune that opponent
constexpr int kJump_reaction = 42;
constexpr int kBounce_sound = 9010;
constexpr int kRepulsion_sound = 4900;

// The undistorted colours, taken at the first distortion and kept after it ends so that later ones
// can use them again. Owned here; freed only by the test reset.
uint32_t* gPalette_copy = nullptr;
float gWobble_amplitudes[kWobble_entries];
float gWobble_periods[kWobble_entries];

bool IsPlayer(const tCar_spec* car) { return car && car->driver == kDriver_local_player; }
// The index is the distance from the start of the array, so p must point into gPowerup_array.
int Own(const tPowerup_record* p) { return static_cast<int>(p - gPowerup_array); }
// There is no bounds check here. ReadRecord refuses a record with fewer parameters than its row in
// kPowerup_handlers asks for, so a handler that reads a further index needs a higher count in its
// row.
float F(const tPowerup_record* p, int i) { return p->float_params[i]; }
int I(const tPowerup_record* p, int i) { return p->int_params[i]; }
uint32_t Now() { return GetGameTime(); }
tN7_outlet* CarOutlet() { return GetSoundOutlet(kSound_outlet_effects); }
// Outside network games the column is the difficulty. Network games follow after those three, one
// column per game type: game type 2 reads column 5.
int CreditColumn() { return gNet_mode ? kDifficulty_columns + gNet_game_type : gProgram_state.difficulty; }

void Wake(tCar_spec* car) {
  if (car->collision_object) ZoltWakeBody(car->collision_object);
}

// Flags: a got that sets an int field to 1 and a lose that clears it.
template <int tCar_spec::*field>
int SetCarFlag(tPowerup_record* p, tCar_spec* car) {
  car->*field = 1;
  return Own(p);
}
// Flags are not counted: one lose clears the field however many times it was set before.
template <int tCar_spec::*field>
void ClearCarFlag(tPowerup_record*, tCar_spec* car) {
  car->*field = 0;
}
// The flag's address is a template argument, so each table row gets a function of its own with the
// plain handler signature, and int and int32_t flags can share the code.
template <auto* flag>
int SetFlag(tPowerup_record* p, tCar_spec*) {
  *flag = 1;
  return Own(p);
}
template <auto* flag>
void ClearFlag(tPowerup_record*, tCar_spec*) {
  *flag = 0;
}
// The got of a network player's power-up runs here too, with that player's car. Without the test,
// another player's pick-up would switch on the local player's flag.
template <auto* flag>
int SetPlayerFlag(tPowerup_record* p, tCar_spec* car) {
  if (IsPlayer(car)) *flag = 1;
  return Own(p);
}
template <auto* flag>
void ClearPlayerFlag(tPowerup_record*, tCar_spec* car) {
  if (IsPlayer(car)) *flag = 0;
}
// A float field set from f0 and put back to its normal value.
template <float tCar_spec::*field>
int SetCarFloat(tPowerup_record* p, tCar_spec* car) {
  car->*field = F(p, 0);
  return Own(p);
}
// The normal value is a constant, not the value found at the start, so starting twice and ending
// once still leaves the field normal.
template <float tCar_spec::*field, int normal>
void RestoreCarFloat(tPowerup_record*, tCar_spec* car) {
  car->*field = static_cast<float>(normal);
}
template <float* value>
int SetFloat(tPowerup_record* p, tCar_spec*) {
  *value = F(p, 0);
  return Own(p);
}
// The table gives 1 as the normal value, except for gPed_lift, whose normal value is 0.
template <float* value, int normal>
void RestoreFloat(tPowerup_record*, tCar_spec*) {
  *value = static_cast<float>(normal);
}
// Answers its own index, so the record still starts, shows its name and, if timed, runs its time
// like any other.
int NoEffect(tPowerup_record* p, tCar_spec*) { return Own(p); }

// ---------------------------------------------------------------- handlers by index

int GotCredits(tPowerup_record* p, tCar_spec* car) {  // 0
  if (!IsPlayer(car)) return Own(p);
  // Integer division rounds down to whole hundreds: a draw of 1987 awards 1900, and one below 100
  // awards 0.
  const int amount = RandomInt(I(p, 0), I(p, 1)) / 100 * 100;
  // The extra bytes leave room for the space after the longest name.
  char prefix[kPowerup_name_size + 2];
  snprintf(prefix, sizeof prefix, "%s ", p->name);
  gHeadup_calls.award_credits_with_text(amount, prefix);
  return Own(p);
}

int GotPedScale(tPowerup_record* p, tCar_spec*) {  // 2
  gAi_calls.set_ped_scale(F(p, 0), F(p, 1), F(p, 2));
  return Own(p);
}
void LosePedScale(tPowerup_record*, tCar_spec*) { gAi_calls.set_ped_scale(1, 1, 1); }

// The ints are the indices to choose from. Collecting, and not starting, the choice lets a held
// power-up go into a slot. The choice does its own bookkeeping, so the -1 keeps the caller from
// starting the random record as well.
int GotRandomPowerup(tPowerup_record* p, tCar_spec* car) {  // 4
  CollectPowerup(car, I(p, RandomInt(0, p->int_count - 1)));
  return -1;
}

int GotInstantRepair(tPowerup_record* p, tCar_spec* car) {  // 7
  if (IsPlayer(car)) ResetPlayerCarCrush();
  return Own(p);
}

int GotTimerFreeze(tPowerup_record* p, tCar_spec* car) {  // 8
  // A toggle: a second pick-up sets the clock going again. ShowHeldName reads the same flag to
  // choose which half of the name to show.
  if (IsPlayer(car)) gRace_progress.clock_frozen = !gRace_progress.clock_frozen;
  return Own(p);
}
void LoseTimerFreeze(tPowerup_record*, tCar_spec* car) {
  if (IsPlayer(car)) gRace_progress.clock_frozen = 0;
}

// Reads f0 to f6, so the array must hold seven floats. The suspension arguments are not in record
// order: f6 goes third, before f4 and f5.
void TuneCar(tCar_spec* car, const float* f) {
  car->engine_power = f[0];
  car->grip_multiplier = f[1];
  SetCarSuspension(car, f[2], f[3], f[6], f[4], f[5]);
}
// The multipliers go back to 1 and the last two suspension arguments to 0; LoseSuspension uses the
// same neutral set.
void UntuneCar(tCar_spec* car) {
  car->engine_power = 1.0f;
  car->grip_multiplier = 1.0f;
  SetCarSuspension(car, 1, 1, 1, 0, 0);
}
int GotTuning(tPowerup_record* p, tCar_spec* car) {  // 9
  TuneCar(car, p->float_params);
  return Own(p);
}
void LoseTuning(tPowerup_record*, tCar_spec* car) { UntuneCar(car); }

int GotTimeBonus(tPowerup_record* p, tCar_spec* car) {  // 11
  // In a network game another power-up is started in its place and its index handed back.
  // StartNested notices the inner start, so the name is not shown twice and no second item is
  // sent.
  if (gNet_mode) return StartPowerup(car, gGeneral.net_powerup_index, 1, 1, 0);
  if (IsPlayer(car)) gHeadup_calls.award_time(RandomInt(I(p, 0), I(p, 1)));
  return Own(p);
}

int GotRandomCrush(tPowerup_record* p, tCar_spec* car) {  // 12
  CrushCarRandomly(car, 0.5f);
  // Three sounds, 5000 to 5002, start together, but only for the local player's car.
  if (IsPlayer(car))
    for (int id = 5000; id <= 5002; ++id) PlayGameSoundWithOptions(CarOutlet(), id, 1, 255, 255, -1, -1);
  return Own(p);
}

// 13: the palette distortion.
void SetPaletteEntry(int i, uint32_t colour) {
  qv_pixelmap* pm = gRender_palette;
  // Entry i lies at column i % width, row i / width. The pixel call counts from the pixelmap's
  // origin, so the origin is taken off: in a palette one pixel wide, entry 5 is row 5, column 0.
  QvPixelmapPixelSet(pm, i % pm->width - pm->origin_x, i / pm->width - pm->origin_y, colour);
}
int GotDistortion(tPowerup_record* p, tCar_spec* car) {
  if (!IsPlayer(car)) return Own(p);
  // Copied only when there is no copy yet. A second pick-up during a distortion would otherwise
  // save the shifted colours as the true ones.
  if (!gPalette_copy && gRender_palette) {
    gPalette_copy = static_cast<uint32_t*>(
        AllocatedOrFatal(QvMemAllocate(sizeof(uint32_t) * kPalette_entries, kMem_misc), "palette copy"));
    for (int i = 0; i < kPalette_entries; ++i) gPalette_copy[i] = PaletteEntry(gRender_palette, i);
  }
  gPowerup_distortion = 1;
  return Own(p);
}
void LoseDistortion(tPowerup_record*, tCar_spec* car) {
  if (!IsPlayer(car)) return;
  // The flag is cleared before the palette tests, so it goes off even when there is no copy to put
  // back.
  gPowerup_distortion = 0;
  if (!gPalette_copy || !gRender_palette) return;
  for (int i = 0; i < kPalette_entries; ++i) SetPaletteEntry(i, gPalette_copy[i]);
  UseRenderPalette();
}
void TickDistortion(tPowerup_record*, uint32_t) {
  if (!gPalette_copy || !gRender_palette) return;
  // The shift grows by one entry every 100 ms of game time.
  const uint32_t shift = Now() / 100;
  // Colours come from the copy, not from the live palette, so shifts do not pile up. With a shift
  // of 10, entry 5 shows colour 15 and entry 250 its own. The index wraps at 256: with a shift of
  // 40, entry 223 shows colour 7.
  for (int i = 0; i < kPalette_entries; ++i)
    SetPaletteEntry(
        i, i >= 1 && i <= kDistorted_last ? gPalette_copy[(shift + static_cast<uint32_t>(i)) % 256] : gPalette_copy[i]);
  UseRenderPalette();
}

// 14: the opponents' speed; opponent 29 on the grid is tuned too.
tCar_spec* SpeedOpponentCar() {
  // Bounded by the array size as well as by the count. The null answer, when that opponent is not
  // in the race, is tested by both callers.
  for (int i = 0; i < gRace_info.opponent_count && i < kMax_race_opponents; ++i)
    if (gRace_info.opponents[i].index == kSpeed_opponent) return gRace_info.opponents[i].car;
  return nullptr;
}
int GotOpponentSpeed(tPowerup_record* p, tCar_spec*) {
  gOpponent_speed_factor = F(p, 0);
  tCar_spec* car = SpeedOpponentCar();
  // The source is a record index, not a handler index, so nothing ties it to a tuning record. Both
  // the index and the seven floats TuneCar reads are therefore checked here.
  if (car && kSuspension_source < gNumber_of_powerups && gPowerup_array[kSuspension_source].float_count >= 7)
    TuneCar(car, gPowerup_array[kSuspension_source].float_params);
  return Own(p);
}
void LoseOpponentSpeed(tPowerup_record*, tCar_spec*) {
  gOpponent_speed_factor = 1.0f;
  if (tCar_spec* car = SpeedOpponentCar()) UntuneCar(car);
}

int GotGravity(tPowerup_record* p, tCar_spec*) {  // 16
  gGravity_multiplier = F(p, 0);
  return Own(p);
}
// Normal gravity comes from the general parameters, unlike the other multipliers, which go back to
// 1.
void LoseGravity(tPowerup_record*, tCar_spec*) { gGravity_multiplier = gGeneral.default_gravity; }

// Shared by the single jump and the repeated bounce. The speed is added to the body's vertical
// velocity, so a falling car is slowed before it rises; a car without a body still gets the
// reaction and the sound.
void Jump(tCar_spec* car, float speed) {
  PlayGurncamReaction(kJump_reaction);
  if (car->collision_object) car->collision_object->velocity.v[1] += speed / kWorld_scale;
  PlayGameSoundWithOptions(CarOutlet(), kBounce_sound, 1, 255, 255, -1, -1);
  Wake(car);
}

int GotBounce(tPowerup_record* p, tCar_spec* car) {  // 19
  // f0 is a rate per second, turned into the least number of milliseconds between bounces: 2 gives
  // 500.
  car->no_settle = 1000.0f / F(p, 0);
  car->bounce_speed = F(p, 1);
  // With a last bounce at time 0, the first one need not wait a full interval after the pick-up.
  car->last_bounce_time = 0;
  return Own(p);
}
void LoseBounce(tPowerup_record*, tCar_spec* car) {
  car->no_settle = 0;
  car->bounce_speed = 0;
}
void TickBounce(tPowerup_record*, uint32_t) {
  // A periodic handler is given no car, so the bounce acts on the local player's car.
  tCar_spec* car = &gProgram_state.player_car;
  const uint32_t now = Now();
  // A bounce needs the interval to have passed and at least three wheels on the ground. The
  // subtraction is unsigned, so it stays right when the clock wraps.
  if (static_cast<float>(now - car->last_bounce_time) < car->no_settle || car->wheels_on_ground <= 2) return;
  car->last_bounce_time = now;
  Jump(car, car->bounce_speed);
}

int GotSuspension(tPowerup_record* p, tCar_spec* car) {  // 20
  // The record's order differs from the function's: f4 goes third, and f2 and f3 go last.
  SetCarSuspension(car, F(p, 0), F(p, 1), F(p, 4), F(p, 2), F(p, 3));
  return Own(p);
}
void LoseSuspension(tPowerup_record*, tCar_spec* car) { SetCarSuspension(car, 1, 1, 1, 0, 0); }

int GotFreeRecoveries(tPowerup_record* p, tCar_spec* car) {  // 26
  if (IsPlayer(car)) AddFreeRecoveries(I(p, 0));
  return Own(p);
}
// The counter is both the number beside the icon and the end condition: once it is copied here as
// 0, the next TickPowerupTimers ends the power-up.
void TickFreeRecoveries(tPowerup_record* p, uint32_t) { p->counter = GetFreeRecoveries(); }

int GotKick(tPowerup_record* p, tCar_spec* car) {  // 30
  if (tCollision_object* body = car->collision_object) {
    // A body without mass (the car file refuses one) is kicked as one of mass
    // 1 rather than divided by zero.
    const float mass = body->mass > 0 ? body->mass : 1.0f;
    // Dividing by the mass makes a heavy car move less: the same draw gives a body of mass 2 half
    // the speed.
    body->velocity.v[1] += RandomFloat(F(p, 0), F(p, 1)) / (mass * kWorld_scale);
    // f2 and f3 are turns, made into radians: with f2 at 0.5 and mass 1, the change lies within
    // about 3.14 either way. f2 spins about axis 2 and f3 about axis 0.
    body->angular_velocity.v[2] += RandomFloatPlusMinus(F(p, 2)) * kTwo_pi / mass;
    body->angular_velocity.v[0] += RandomFloatPlusMinus(F(p, 3)) * kTwo_pi / mass;
  }
  if (car->driver > 5 && !car->invulnerable) {
    // Scaled so that a multiplier of 0.7 gives 1: a crush of 0.1 and up to 15 damage a unit. A
    // multiplier of 1.4 doubles both, to 0.2 and 30.
    const float k = car->damage_multiplier / 0.7f;
    CrushCarRandomly(car, 0.1f * k);
    // The car file's multiplier is outside data: the draw's top is range-checked
    // on its way to an integer, and otherwise taken as it is.
    const int most = ClampToInt32(15.0f * k);
    // Each unit has a draw of its own, so damage is spread unevenly.
    for (int unit = 0; unit < kDamage_unit_count; ++unit) AddDamageToUnit(car, unit, RandomInt(0, most));
  }
  Wake(car);
  return Own(p);
}

int GotPedRadius(tPowerup_record* p, tCar_spec* car) {  // 31
  // Kept squared, for comparing with a squared distance without a root: a radius of 3 is stored as
  // 9.
  car->ped_effect_radius_squared = F(p, 0) * F(p, 0);
  return Own(p);
}
void LosePedRadius(tPowerup_record*, tCar_spec* car) { car->ped_effect_radius_squared = 0; }

int GotPedUniformScale(tPowerup_record* p, tCar_spec*) {  // 32
  gAi_calls.set_ped_uniform_scale(F(p, 0));
  return Own(p);
}
void LosePedUniformScale(tPowerup_record*, tCar_spec*) { gAi_calls.set_ped_uniform_scale(1.0f); }

// Reads nothing from the record; the spill's figures are fixed here. A car without a model actor
// passes a null model.
int GotOil(tPowerup_record* p, tCar_spec* car) {  // 35
  qv_model* model = car->car_model_actor ? car->car_model_actor->model : nullptr;
  QueueOilSpill(nullptr, car->car_master_actor, model, 0, 0.35f, 0.6f, 0.00009f, 0.0003f, 0.2f, 1.5f, 2.5f, 0.01f,
                0.15f, DefaultOilMaterial(), nullptr);
  return Own(p);
}

int GotJump(tPowerup_record* p, tCar_spec* car) {  // 36
  Jump(car, F(p, 0));
  return Own(p);
}

int GotShockPeds(tPowerup_record* p, tCar_spec* car) {  // 37
  // When the call answers 0, the -1 stops the start before the name is shown or an item is sent.
  return gAi_calls.shock_peds_near(car, F(p, 0)) ? Own(p) : -1;
}

// Sends its own network item, which is why StartNested leaves this handler out of the usual
// started item.
int GotRepulsion(tPowerup_record* p, tCar_spec* car) { return CarRepulsion(p, car, 1); }  // 38

int GotPedsTranslucent(tPowerup_record* p, tCar_spec*) {  // 40
  gAi_calls.make_peds_translucent();
  return Own(p);
}
void LosePedsTranslucent(tPowerup_record*, tCar_spec*) { gAi_calls.make_peds_opaque(); }

int GotPushPeds(tPowerup_record* p, tCar_spec* car) {  // 45
  // The hook takes f2 before f1, so the arguments are deliberately not in record order.
  return gAi_calls.push_peds_near(car, F(p, 0), F(p, 2), F(p, 1), F(p, 3)) ? Own(p) : -1;
}

// 46, 47: the upgrades. raise(car, category, amount) answers the gain.
using tRaise = int (*)(tCar_spec* car, int category, int amount);
// Three non-zero amounts raise all three categories. Otherwise the first non-zero amount is tried
// on its own category and then on the other two. If nothing rises, or all the amounts are 0,
// credits are awarded and the answer is -1.
int Upgrade(tPowerup_record* p, tCar_spec* car, tRaise raise, const int* credits) {
  const int amounts[3] = {I(p, 0), I(p, 1), I(p, 2)};
  int rose = -1, first = 0;
  if (amounts[0] && amounts[1] && amounts[2]) {
    int gained = 0;
    // The bitwise or has no short cut, so the later categories are raised even after the first has
    // gained.
    for (int c = 0; c < 3; ++c) gained |= raise(car, c, amounts[c]);
    if (gained) rose = 0;
  } else {
    while (first < 3 && !amounts[first]) ++first;
    if (first < 3) {
      if (raise(car, first, amounts[first])) {
        rose = first;
      } else {
        // A coin toss decides which of the other two categories is tried first. Adding 3 keeps the
        // index from going negative: with first 0 and direction -1, the order is 2, then 1.
        const int direction = PercentageChance(50) ? 1 : -1;
        for (int n = 1; n <= 2 && rose < 0; ++n) {
          const int c = (first + direction * n + 3) % 3;
          if (raise(car, c, amounts[first])) rose = c;
        }
      }
    }
  }
  if (rose < 0) {
    gHeadup_calls.award_credits(credits[CreditColumn()]);
    return -1;
  }
  // Relies on the single-category records standing next to each other in category order. If record
  // 10 upgrades category 1 but category 2 rose instead, the answer is 11, so the name shown fits
  // what was gained.
  return Own(p) + (rose - (first < 3 ? first : 0));
}
int RaiseUpgradeMaximum(tCar_spec* car, int category, int amount) {
  const int before = car->upgrade_maxima[category];
  car->upgrade_maxima[category] = std::min(before + amount, gGame_flags.upgrade_caps[category]);
  // The gain is what was really added after the cap: a maximum of 4 raised by 3 under a cap of 5
  // gains 1.
  return std::max(car->upgrade_maxima[category] - before, 0);
}
int GotUpgrade(tPowerup_record* p, tCar_spec* car) {
  return Upgrade(p, car, RaiseUpgradeLevel, gGeneral.powerup_credits_a);
}
int GotUpgradeMaximum(tPowerup_record* p, tCar_spec* car) {
  return Upgrade(p, car, RaiseUpgradeMaximum, gGeneral.powerup_credits_b);
}

// 48: the wobbly view.
void SetIdentity3x3(qv_actor* actor) {
  if (!actor) return;
  // Only the 3x3 part is written; the camera's position stays as it is.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) actor->t.t.mat.m[r][c] = r == c ? 1.0f : 0.0f;
}
int GotWobble(tPowerup_record* p, tCar_spec*) {
  gView_wobble = 1;
  for (int i = 0; i < kWobble_entries; ++i) {
    // Each matrix element gets a random amplitude between -1 and 1, while all the periods are the
    // same.
    gWobble_amplitudes[i] = RandomFloatPlusMinus(1.0f);
    gWobble_periods[i] = 1.0f;
  }
  return Own(p);
}
void LoseWobble(tPowerup_record*, tCar_spec*) {
  gView_wobble = 0;
  // TickWobble adds to these matrices in place, so the end sets them to identity.
  SetIdentity3x3(gCamera);
  SetIdentity3x3(gMirror_camera);
}
void TickWobble(tPowerup_record*, uint32_t) {
  if (!gView_wobble) return;
  const float period = static_cast<float>(gGame_clock.frame_period);
  for (qv_actor* camera : {gCamera, gMirror_camera}) {
    if (!camera) continue;
    for (int i = 0; i < kWobble_entries; ++i) {
      // The angle comes from the frame's length, not from the clock, and is turned from radians
      // into 65536ths of a turn. A 20 ms frame with period 1 gives about 1.15 radians, or 11999
      // units.
      const float turn = std::fmod(period / gWobble_periods[i], kTwo_pi);
      const float sine = SinAngle(static_cast<qv_angle>(static_cast<int>(turn / kTwo_pi * 65536.0f)));
      // The 1 keeps the divisor above 0 for a frame of 0 ms. A 20 ms frame adds about 0.04 of the
      // amplitude.
      camera->t.t.mat.m[i / 3][i % 3] += gWobble_amplitudes[i] * sine / (period + 1.0f);
    }
  }
}

}  // namespace

int RaiseUpgradeLevel(tCar_spec* car, int category, int amount) {
  // Category 1 cannot be raised while NetWeAreHunted holds. The 0 looks like a full category to
  // Upgrade, which goes on to try another.
  if (category == 1 && NetWeAreHunted()) return 0;
  const int before = car->upgrade_levels[category];
  const int maximum = car->upgrade_maxima[category];
  // With level 2 and maximum 5, an amount of 4 gives 5 and a gain of 3, and so does any negative
  // amount. The max keeps a level already above the maximum from being lowered by a negative
  // amount.
  car->upgrade_levels[category] = amount < 0 ? std::max(before, maximum) : std::min(before + amount, maximum);
  return std::max(car->upgrade_levels[category] - before, 0);
}

// The push falls off evenly from full strength at the car to nothing at the radius. A network
// client only draws the rings and sends the item; as it pushes nothing, its answer is -1 and it
// plays no sound here.
int CarRepulsion(tPowerup_record* powerup, tCar_spec* car, int send) {
  const float push = F(powerup, 0), lift = F(powerup, 1), spin = F(powerup, 2), radius = F(powerup, 3);
  int pushed = 0;
  const uint32_t now = Now();
  for (int kind = 0; kind < kVehicle_kind_count; ++kind) {
    for (int i = 0; i < GetCarCount(kind); ++i) {
      tCar_spec* target = GetCarSpec(kind, i);
      if (!target || target == car) continue;
      qv_vector3 offset;
      QvVector3Sub(&offset, &target->pos, &car->pos);
      const float d = QvVector3Length(&offset);
      // Written as a negation so that a distance that is not a number is skipped too. Passing the
      // test also means the radius is above 0, so the division by it below holds.
      if (!(d < radius)) continue;
      if (gNet_mode != eNet_mode_client && target->collision_object) {
        tCollision_object* body = target->collision_object;
        // The mass power-up may set a multiplier of 0 from its file: the push
        // divides by it, so such a car is pushed as one of plain mass.
        const float s = ((radius - d) / radius) / (target->mass_multiplier != 0 ? target->mass_multiplier : 1.0f);
        // Cars in almost the same spot have no usable direction, so they are pushed along the x
        // axis.
        qv_vector3 direction = {{1, 0, 0}};
        if (d > 2.3841858e-7f)
          for (int j = 0; j < 3; ++j) direction.v[j] = offset.v[j] / d;
        // A nearly level direction gets f1 as its vertical part, so the car is lifted as well as
        // pushed away.
        if (std::fabs(direction.v[1]) < 0.1f) direction.v[1] = lift;
        // With radius 10, distance 4 and plain mass, s is 0.6, so a push of 5 adds 3 along the
        // direction. The spin is drawn for each axis, within 0.6 of f2.
        for (int j = 0; j < 3; ++j) {
          body->velocity.v[j] += s * push * direction.v[j];
          body->angular_velocity.v[j] += RandomFloatPlusMinus(s * spin);
        }
        ZoltWakeBody(body);
        // States its player sent from before the push are stale: those
        // stamped up to a sub-step ahead of the physics clock.
        MarkNetStatesStaleBefore(target, kZolt_sub_step_ms);
        // The contact is recorded as though the repelling car had touched this one.
        target->last_contact_time = now;
        target->last_contact_car = car;
        ++pushed;
      }
      // The ring keeps pointers to both positions, so it follows the cars. It is drawn for every
      // car in range, pushed on this machine or not.
      StartPowerupEffect(now, &car->pos, &target->pos, 0.06f, 0.12f);
    }
  }
  // Sent before the test on pushed: a client pushes nothing itself, so the item must go out for
  // the push to happen elsewhere.
  if (gNet_mode && send) {
    uint8_t bytes[kRepulsion_item_size];
    PackRepulsionItem({NetOwnPlayerID(), Own(powerup)}, bytes);
    NetSendGuaranteedItemToAll(bytes);
  }
  if (!pushed) return -1;
  const float still[3] = {0, 0, 0};
  PlaySoundAt(CarOutlet(), kRepulsion_sound, car->pos.v, still, 1, 255, 65536, 65536);
  return Own(powerup);
}

void PackRepulsionItem(const tNet_repulsion_item& item, std::span<uint8_t, kRepulsion_item_size> out) {
  tByte_writer w = WriterToMemory(out);
  WriteNetItemHeader(&w, kRepulsion_item_size, kNet_item_repulsion);
  // The sender comes first and the index second, four bytes each after the header;
  // UnpackRepulsionItem must read them in the same order.
  WriteU32(&w, item.player_id);
  WriteS32(&w, item.index);
}

int UnpackRepulsionItem(std::span<const uint8_t> bytes, tNet_repulsion_item* out) {
  tByte_reader r = ReaderFromMemory(bytes, "item 34");
  // A wrong size or kind is refused before out is touched.
  if (!ReadNetItemHeader(&r, kRepulsion_item_size, kNet_item_repulsion)) return 0;
  out->player_id = ReadU32(&r);
  out->index = ReadS32(&r);
  return !r.overflowed;
}

void NetApplyCarRepulsion(std::span<const uint8_t> bytes) {
  tNet_repulsion_item item;
  // The index came over the network, so it is checked against both ends before it is used on the
  // array.
  if (!UnpackRepulsionItem(bytes, &item) || item.index < 0 || item.index >= gNumber_of_powerups) return;
  tPowerup_record* powerup = &gPowerup_array[item.index];
  // The sender names the record: only a repulsion's is sure to hold the four
  // values the push reads (another record may hold fewer).
  if (powerup->handler != kRepulsion_handler) return;
  // Send is 0 here; otherwise each receiver would send the item on again.
  if (tCar_spec* car = NetFindCarOfPlayerID(item.player_id)) CarRepulsion(powerup, car, 0);
}

int GetFreeRecoveries() { return gFree_recoveries; }
void AddFreeRecoveries(int n) { gFree_recoveries += n; }
void ResetPowerupTally() { gFree_recoveries = 0; }

void ResetPowerupHandlersForTests() {
  gFree_repairs = gPowerup_distortion = gShow_all_on_map = gView_wobble = 0;
  gInstant_handbrake = 0;
  gFree_recoveries = 0;
  // Setting the pointer to null makes the next distortion copy the palette afresh.
  if (gPalette_copy) QvMemFree(gPalette_copy);
  gPalette_copy = nullptr;
}

// Handler index: got, lose, periodic, floats and ints the handler reads.
const tPowerup_handler kPowerup_handlers[kPowerup_handler_count] = {
    /* 0 */ {GotCredits, nullptr, nullptr, 0, 2},
    /* 1 */ {SetFloat<&gPed_time_scale>, RestoreFloat<&gPed_time_scale, 1>, nullptr, 1, 0},
    /* 2 */ {GotPedScale, LosePedScale, nullptr, 3, 0},
    /* 3 */ {SetFlag<&gPeds_explode>, ClearFlag<&gPeds_explode>, nullptr, 0, 0},
    /* 4 */ {GotRandomPowerup, nullptr, nullptr, 0, 1},
    /* 5 */ {SetCarFlag<&tCar_spec::invulnerable>, ClearCarFlag<&tCar_spec::invulnerable>, nullptr, 0, 0},
    /* 6 */ {SetPlayerFlag<&gFree_repairs>, ClearPlayerFlag<&gFree_repairs>, nullptr, 0, 0},
    /* 7 */ {GotInstantRepair, nullptr, nullptr, 0, 0},
    /* 8 */ {GotTimerFreeze, LoseTimerFreeze, nullptr, 0, 0},
    /* 9 */ {GotTuning, LoseTuning, nullptr, 7, 0},
    /* 10 */ {SetCarFlag<&tCar_spec::volume_resist>, ClearCarFlag<&tCar_spec::volume_resist>, nullptr, 0, 0},
    /* 11 */ {GotTimeBonus, nullptr, nullptr, 0, 2},
    /* 12 */ {GotRandomCrush, nullptr, nullptr, 0, 0},
    /* 13 */ {GotDistortion, LoseDistortion, TickDistortion, 0, 0},
    /* 14 */ {GotOpponentSpeed, LoseOpponentSpeed, nullptr, 1, 0},
    /* 15 */ {SetFloat<&gPolice_speed_factor>, RestoreFloat<&gPolice_speed_factor, 1>, nullptr, 1, 0},
    /* 16 */ {GotGravity, LoseGravity, nullptr, 1, 0},
    /* 17 */ {NoEffect, nullptr, nullptr, 0, 0},
    /* 18 */ {SetCarFlag<&tCar_spec::grip_anywhere>, ClearCarFlag<&tCar_spec::grip_anywhere>, nullptr, 0, 0},
    /* 19 */ {GotBounce, LoseBounce, TickBounce, 2, 0},
    /* 20 */ {GotSuspension, LoseSuspension, nullptr, 5, 0},
    /* 21 */ {SetCarFloat<&tCar_spec::grip_multiplier>, RestoreCarFloat<&tCar_spec::grip_multiplier, 1>, nullptr, 1, 0},
    /* 22 */ {SetCarFloat<&tCar_spec::hit_multiplier>, RestoreCarFloat<&tCar_spec::hit_multiplier, 1>, nullptr, 1, 0},
    /* 23 */ {SetFlag<&gPeds_unkillable>, ClearFlag<&gPeds_unkillable>, nullptr, 0, 0},
    /* 24 */ {SetFlag<&gPeds_oblivious>, ClearFlag<&gPeds_oblivious>, nullptr, 0, 0},
    /* 25 */ {SetFlag<&gPeds_drawn_to_cars>, ClearFlag<&gPeds_drawn_to_cars>, nullptr, 0, 0},
    /* 26 */ {GotFreeRecoveries, nullptr, TickFreeRecoveries, 0, 1},
    /* 27 */ {SetCarFloat<&tCar_spec::mass_multiplier>, RestoreCarFloat<&tCar_spec::mass_multiplier, 1>, nullptr, 1, 0},
    /* 28 */ {SetPlayerFlag<&gInstant_handbrake>, ClearPlayerFlag<&gInstant_handbrake>, nullptr, 0, 0},
    /* 29 */ {SetPlayerFlag<&gShow_all_on_map>, ClearPlayerFlag<&gShow_all_on_map>, nullptr, 0, 0},
    /* 30 */ {GotKick, nullptr, nullptr, 4, 0},
    /* 31 */ {GotPedRadius, LosePedRadius, nullptr, 1, 0},
    /* 32 */ {GotPedUniformScale, LosePedUniformScale, nullptr, 1, 0},
    /* 33 */ {SetFloat<&gPed_lift>, RestoreFloat<&gPed_lift, 0>, nullptr, 1, 0},
    /* 34 */ {NoEffect, nullptr, nullptr, 0, 0},
    /* 35 */ {GotOil, nullptr, nullptr, 0, 0},
    /* 36 */ {GotJump, nullptr, nullptr, 1, 0},
    /* 37 */ {GotShockPeds, nullptr, nullptr, 1, 0},
    /* 38 */ {GotRepulsion, nullptr, nullptr, 4, 0},
    /* 39 */ {SetFlag<&gPeds_fragile>, ClearFlag<&gPeds_fragile>, nullptr, 0, 0},
    /* 40 */ {GotPedsTranslucent, LosePedsTranslucent, nullptr, 0, 0},
    /* 41 */ {SetFlag<&gPeds_moves_a>, ClearFlag<&gPeds_moves_a>, nullptr, 0, 0},
    /* 42 */ {SetFlag<&gPeds_moves_b>, ClearFlag<&gPeds_moves_b>, nullptr, 0, 0},
    /* 43 */ {SetFloat<&gPed_body_value>, RestoreFloat<&gPed_body_value, 1>, nullptr, 1, 0},
    /* 44 */ {SetFlag<&gPeds_moves_c>, ClearFlag<&gPeds_moves_c>, nullptr, 0, 0},
    /* 45 */ {GotPushPeds, nullptr, nullptr, 4, 0},
    /* 46 */ {GotUpgrade, nullptr, nullptr, 0, 3},
    /* 47 */ {GotUpgradeMaximum, nullptr, nullptr, 0, 3},
    /* 48 */ {GotWobble, LoseWobble, TickWobble, 0, 0},
    /* 49 */ {nullptr, nullptr, nullptr, 0, 0},
};
