// Smash processing: contacts to smashes, side effects, flags and the
// power-ups credited by pickups.
#include "effects/smash_processing.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "cars/oil_spills.h"
#include "cars/powerups.h"
#include "effects/car_stand_ins.h"
#include "effects/track_smashables.h"
#include "engine/math/qv_convert.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "frontend/headup.h"
#include "frontend/replay/replay_recording.h"
#include "game/records/car.h"
#include "physics/zolt/zolt.h"
#include "services/game_clock.h"
#include "services/random.h"
#include "sound/game_sound.h"

namespace {

constexpr float kMost_scaled_credits = 20000;
constexpr float kMost_scaled_seconds = 60;
constexpr int kSmash_sound_volume = 255;
// Flag operation values that act instead of being stored.
constexpr uint16_t kFlag_toggle = 0x8001, kFlag_increment = 0x8002, kFlag_decrement = 0x8003;

// What SmashByImpact needs of an entry: the track's entries and the default
// one (a pickup's) are different records.
struct tImpact_entry {
  int32_t kind;
  tSmash_level* level;
  qv_model* replacement;
};

struct tCredited_powerup {
  tCar_spec* car;
  int index;
};

struct {
  std::array<int8_t, kSmash_flag_count> flags;
  std::array<tCredited_powerup, kMax_credited_powerups> credited;
  int credited_count;
} gSmash;

bool FlagIndexValid(int index) { return index >= 0 && index < kSmash_flag_count; }

bool Hidden(const qv_actor* actor) { return actor->render_style == QV_RSTYLE_NONE; }

// The body gathers its world faces anew at its next step (a face it touched
// may have gone).
void MarkFacesStale(tCollision_object* body) {
  if (body) body->face_stamp = static_cast<uint16_t>(ZoltGetWorld()->face_generation - 2);
}

tPhysical_head* OwnerHead(const tCollision_object* body) {
  return body && body->owner_kind == 1 ? static_cast<tPhysical_head*>(body->owner) : nullptr;
}

// The player's car when body is its body, else NULL.
tCar_spec* PlayerCarOf(const tCollision_object* body) {
  tPhysical_head* head = OwnerHead(body);
  return head && head->driver == kDriver_local_player ? static_cast<tCar_spec*>(head) : nullptr;
}

// The player's car when body is its body or an object the player touched last.
tCar_spec* PlayerStriker(const tCollision_object* body) {
  if (tCar_spec* car = PlayerCarOf(body)) return car;
  tPhysical_head* head = OwnerHead(body);
  if (!head || head->driver > kDriver_non_car) return nullptr;
  return PlayerCarOf(static_cast<tNon_car_spec*>(head)->last_toucher);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsPickupName(const char* name) { return name && name[0] && static_cast<unsigned char>(name[1]) == kPickup_mark; }

// The table entry of an "&NN" actor, or NULL.
tTrack_smashable* ActorNumberEntry(const char* name) {
  if (!name || name[0] != '&' || !IsDigit(name[1]) || !IsDigit(name[2])) return nullptr;
  return gSmashable_by_actor[(name[1] - '0') * 10 + (name[2] - '0')];
}

// The entry of a tagged identifier (12 characters, '|' at 5, the index in
// the two digits after it), or NULL.
tTrack_smashable* TaggedEntry(const char* name) {
  if (!name || strlen(name) != 12 || name[5] != '|' || !IsDigit(name[6]) || !IsDigit(name[7])) return nullptr;
  const int index = (name[6] - '0') * 10 + (name[7] - '0');
  return index < gTrack_smashable_count ? &gTrack_smashables[index] : nullptr;
}

// An "&NN" actor takes the hit: direct contacts when its hit flags' bit 0 is
// set and it is not loose ('!' at 3), or bit 2 when it is; hits by objects
// when bit 1 is set.
bool ActorTakesHit(const tTrack_smashable* e, const char* name, int by_object) {
  if (by_object) return e->actor_hit_flags & 2;
  const bool loose = name[3] == '!';
  return ((e->actor_hit_flags & 1) && !loose) || ((e->actor_hit_flags & 4) && loose);
}

tImpact_entry EntryOf(tTrack_smashable* e) { return {e->kind, &e->level, e->replacement}; }

float SmashEntry(const tImpact_entry& e, tCollision_object* body, qv_actor* actor, float energy,
                 const qv_vector3* point, int* smashed) {
  *smashed = 0;
  if (energy < e.level->threshold) return -1;
  switch (e.kind) {
    case kSmash_kind_nochange:
      *smashed = 1;
      break;
    case kSmash_kind_remove:
      if (!Hidden(actor)) {
        actor->render_style = QV_RSTYLE_NONE;
        PipeActorModelChange(actor, actor->model, nullptr);
        *smashed = 1;
      }
      MarkFacesStale(body);
      break;
    case kSmash_kind_replacemodel:
      // The replacement's fires wait for the flames.
      if (e.replacement && actor->model != e.replacement) {
        PipeActorModelChange(actor, actor->model, e.replacement);
        actor->model = e.replacement;
        *smashed = 1;
      }
      MarkFacesStale(body);
      break;
    default:
      break;
  }
  if (*smashed) ApplySmashEffects(body, e.level, actor, point, actor->model ? &actor->model->bounds : nullptr, energy);
  return e.level->threshold;
}

void CreditPowerup(tCar_spec* car, int index) {
  if (gSmash.credited_count < kMax_credited_powerups) gSmash.credited[gSmash.credited_count++] = {car, index};
}

void Award(const tSmash_level& level, float energy) {
  if (level.credits > 0)
    AwardCredits(ClampToInt32(level.credits));
  else
    AwardCreditsRounded(ClampToInt32(std::min(-(energy * level.credits), kMost_scaled_credits)));
  if (level.time > 0)
    AwardTime(ClampToInt32(level.time));
  else
    AwardTimeRounded(ClampToInt32(std::min(-(energy * level.time), kMost_scaled_seconds)));
  if (level.text_number) NewQueueableTextHeadup(4, 0, 1000, -4, GetMiscText(level.text_number));
  if (level.announcement) NewAnnouncementHeadup(level.announcement);
}

void ApplyFlagOperation(const tFlag_operation& op) {
  switch (static_cast<uint16_t>(op.value)) {
    case kFlag_toggle:
      ToggleSmashFlag(op.index);
      break;
    case kFlag_increment:
      AddToSmashFlag(op.index, 1);
      break;
    case kFlag_decrement:
      AddToSmashFlag(op.index, -1);
      break;
    default:
      SetSmashFlag(op.index, op.value);
      break;
  }
}

}  // namespace

float SmashAtContact(tCollision_object* body, tCollision_face* face, float energy, const qv_vector3* point,
                     const qv_vector3*, const qv_vector3*, int by_object, int) {
  qv_actor* actor = face ? face->actor : nullptr;
  const char* name = actor ? actor->identifier : nullptr;
  if (IsPickupName(name)) {
    if (!Hidden(actor)) {
      tCar_spec* player = PlayerStriker(body);
      if (player && IsDigit(name[2]) && IsDigit(name[3])) CreditPowerup(player, (name[2] - '0') * 10 + (name[3] - '0'));
      int smashed = 0;
      SmashEntry({gDefault_smashable.kind, &gDefault_smashable.level, nullptr}, body, actor, energy, point, &smashed);
    }
    MarkFacesStale(body);
    return 0;
  }
  if (tTrack_smashable* e = ActorNumberEntry(name); e && ActorTakesHit(e, name, by_object)) {
    int smashed = 0;
    return SmashEntry(EntryOf(e), body, actor, energy, point, &smashed);
  }
  // Tagged material faces break by texture tiles or lose their faces: not built yet.
  tTrack_smashable* e = TaggedEntry(name);
  if (!e) return -1;
  if ((by_object && (e->hit_flags & 2)) || (!by_object && (e->hit_flags & 1))) return -1;
  int smashed = 0;
  return SmashEntry(EntryOf(e), body, actor, energy, point, &smashed);
}

float SmashFromCollision(tCollision_object* body, qv_actor* actor, float energy, const qv_vector3* point,
                         const qv_vector3*, const qv_vector3*, int by_object) {
  const char* name = actor ? actor->identifier : nullptr;
  tTrack_smashable* e = ActorNumberEntry(name);
  if (!e || !ActorTakesHit(e, name, by_object)) return -1;
  int smashed = 0;
  return SmashEntry(EntryOf(e), body, actor, energy, point, &smashed);
}

float SmashByImpact(tTrack_smashable* entry, tCollision_object* body, qv_actor* actor, float energy,
                    const qv_vector3* point, const qv_vector3*, const qv_vector3*, int* smashed) {
  return SmashEntry(EntryOf(entry), body, actor, energy, point, smashed);
}

void ApplySmashEffects(tCollision_object* body, tSmash_level* level, qv_actor* actor, const qv_vector3* point,
                       const qv_bounds3* size, float energy) {
  if (level->sound_count > 0) {
    const int id = level->sounds[RandomInt(0, level->sound_count - 1)];
    PlaySoundAt(GetSoundOutlet(kSound_outlet_effects), id, point->v, nullptr, 1, kSmash_sound_volume,
                RandomInt(0xE000, 0x12000), 0x10000);
  }
  if (PlayerCarOf(body) &&
      (level->award_mode == kAward_repeated || (level->award_mode == kAward_singleshot && !level->awarded))) {
    level->awarded = 1;
    Award(*level, energy);
  }
  if (level->explosion.count > 0) StartExplosion(&level->explosion, actor, size, nullptr);
  const tSpill_spec& s = level->spill;
  if (s.material)
    QueueOilSpill(nullptr, actor, actor->model, static_cast<uint32_t>(s.delay_ms), s.size_min, s.size_max, s.growth_min,
                  s.growth_max, s.param_1, s.param_2, s.param_3, s.param_4, s.param_5, s.material, s.material_2);
  for (int i = 0; i < level->flag_operation_count; ++i) ApplyFlagOperation(level->flag_operations[i]);
}

void ProcessQueuedSmashes(int defer_powerups) {
  // Power-ups are never granted inside a physics step.
  if (defer_powerups) return;
  for (int i = 0; i < gSmash.credited_count; ++i) CollectPowerup(gSmash.credited[i].car, gSmash.credited[i].index);
  gSmash.credited_count = 0;
}

void ClearSmashQueue() {}

int CreditedPowerupCount() { return gSmash.credited_count; }

void ClearSmashFlags() { gSmash.flags.fill(0); }

int SetSmashFlag(int index, int value) {
  if (!FlagIndexValid(index)) return 0;
  return gSmash.flags[index] = static_cast<int8_t>(static_cast<uint8_t>(value));
}

int AddToSmashFlag(int index, int delta) {
  if (!FlagIndexValid(index)) return 0;
  return SetSmashFlag(index, gSmash.flags[index] + delta);
}

int ToggleSmashFlag(int index) {
  if (!FlagIndexValid(index)) return 0;
  return SetSmashFlag(index, gSmash.flags[index] ? 0 : 1);
}

int GetSmashFlag(int index) { return FlagIndexValid(index) ? gSmash.flags[index] : 0; }

void ClearDebrisAndNetSmashes() { gSmash.credited_count = 0; }
