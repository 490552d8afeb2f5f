// What happens when something hits a pedestrian: damage, limbs coming off,
// screams, death and the player's score for it, giblets and blood sprays,
// blood trails under sliding bodies, the power-ups' shocks and pushes, and
// the drawing and damping of severed limbs.
#pragma once

#include <cstdint>

#include "ai/peds/ped_spawn.h"
#include "game/replay/replay_chunks.h"

struct tCar_spec;
struct tCollision_face;
struct tCollision_object;

// The player's killing streak and the bonus a pinned corpse pays again.
struct tPed_scoring {
  int combo;  // 1..10
  uint32_t last_kill;
  int pending_credits;
  const tPed_record* pending_ped;
  int32_t giblet_key;  // -1 down, one per burst or spray
  uint32_t last_dribble;
  float roll_strength;  // the spin of a body rolled over at rest: 8, its sign kept from roll to roll
};
extern tPed_scoring gPed_scoring;
// How dead pedestrians twitch: while it is set their lying move runs on at
// that many times its own frame period, their bones jitter and giblets
// dribble; 0 (each race's start) lets them lie still.
extern int gPed_dead_twitch;
constexpr int kMax_ped_combo = 10;
constexpr int kMax_recorded_ped_renders = 30;

// Announcements of the race images (SPLATTER.PIX first).
enum : int {
  kPed_announce_splatter = 0,
  kPed_announce_pile_driver = 1,
  kPed_announce_extra_style = 2,
  kPed_announce_artistic = 3,
  kPed_announce_maimed = 4,
  kPed_announce_punt = 5,
  kPed_announce_drop = 6,
  kPed_announce_combo = 6,  // plus the combo (2XCOMBO.PIX for 2)
  kPed_announce_billiard = 17,
};

// Race start: the scoring, the giblet key and the recorded renders.
void ResetPedImpacts();

// A contact between a pedestrian's bone body and a car (other) or the world
// (other NULL, the face given): damage, the maiming reward, pinning and the
// pile-driver bonus, giblets and the blood smear. Nothing during the replay.
void HitPedWithCar(tCollision_object* bone, tCollision_object* other, tCollision_face* face, float impact,
                   const qv_vector3* point);
// The physics' collision of a pedestrian body (owner, its instance) with
// other: the bone library wakes the figure and reports the impact. 0 when the
// figure's bodies were set moving here, 1 when it is not in physics.
int PedBodyCollided(void* owner, tCollision_object* other);
// The bone library's impact slot: a pedestrian's body struck something.
void PedBoneImpact(tQuilm_char_instance* instance, tQuilm_body* body, int value);

// Sets a pedestrian's body going at velocity v with spin w: its rest flag
// cleared and its time stamp at the end of the current physics sub-step.
void LaunchPedBody(tQuilm_body* body, const qv_vector3& v, const qv_vector3& w);

// 1 when the pedestrian is (or already was) dead. Moves of -1 are not played.
int DamagePed(tPed_record* ped, int damage, int alive_move, int dead_move, tCollision_object* body);
// Detaches bone with the attached bones below it: how many came off.
int SeverPedLimb(tPed_record* ped, int bone);
void KillPed(tPed_record* ped, tCollision_object* body);
// The kill is scored for the player when the player's car did it; hit is
// the height of a fall (0 for a blow).
void ScorePedDeath(tPed_record* ped, float hit);
// The car (or the car behind a knocked object) that last hit the pedestrian.
void NotePedAttacker(tPed_record* ped, tCollision_object* body);
tCar_spec* PedAttacker(const tPed_record* ped);
// The pedestrians forget car as their attacker: a car freed mid-race (a
// network player gone) would be read when one of them dies later.
void ForgetPedAttacker(const tCar_spec* car);
// The credits for maiming, once a pedestrian, when the player's car did it.
void PayPedMaimingReward(tPed_record* ped);

// Lists 0-3 and 5 interrupt the minor ones (4 and 6-10).
void PlayPedScream(tPed_record* ped, int list, int loop, const tCollision_object* body);
void StopPedScream(tPed_record* ped);

// Flash sprites and a seeded burst of giblet pieces at position.
void BurstPedGiblets(tPed_record* ped, tCollision_object* body, tCollision_object* other, float fraction,
                     const qv_vector3& position, int first_kind);
// The pieces of a burst from seed: the same seed gives the same pieces. The
// shared generator is reseeded afterwards. Answers the number of pieces thrown.
int SpawnGibletPieces(int32_t key, uint32_t time, uint32_t seed, float fraction, int first_kind,
                      const qv_vector3& ped_position, const qv_vector3& position, const qv_vector3& velocity);
// A spray of blood from point along direction (both in the frame of m).
void SprayPedBlood(const qv_matrix34& m, const qv_vector3& point, const qv_vector3& direction,
                   const qv_vector3& velocity);
// The replay puts a burst or spray back (backwards: caught up to now).
void RestoreGibletBurst(int32_t key, const tPipe_giblets& burst, int backwards);
void RestoreBloodSpray(int32_t key, const tPipe_debris_spray& spray, int backwards);

// Each frame of StepAllPeds outside water: the dribble of twitching dead and
// the bleeding of stumps and severed limbs.
void StepPedBleeding(tPed_record* ped, uint32_t now);
// Whether the pedestrian's root lies in a volume of less than full gravity (water).
bool PedInLowGravity(const tPed_record* ped);

// The pedestrians (alive only when asked) within the squared radius of the
// car get callback; 1 when any did.
using tPed_near_callback = void (*)(tPed_record* ped, tCar_spec* car, float distance_squared, uint32_t now, void* data);
int ForEachPedNear(tCar_spec* car, int alive_only, float radius_squared, void* data, tPed_near_callback callback);
// The power-ups: electrocute the living pedestrians near the car, or fling
// every one near it away.
int ShockPedsNear(tCar_spec* car, float radius_squared);
// The shock of one living pedestrian by car: killed (unless unkillable), a bolt, the sound.
void ElectrocutePed(tPed_record* ped, tCar_spec* car, uint32_t now);
int PushPedsNear(tCar_spec* car, float force, float spin, float lift, float radius_squared);

// Once per race frame: the gathered contacts of sliding corpses lay smears.
void LayPedBloodTrails();
// Notes an actor drawn by the pedestrians' render callback (30 a frame).
void NotePedRender(qv_actor* actor);
// For every view: the limbs of the pedestrians drawn that are not in the
// scene by themselves.
void UpdateSeveredLimbs();
// Before each physics sub-step: severed limbs lose spin.
void DampLimbSpin();
