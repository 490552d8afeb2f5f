// The pedestrians' side of the bone library: the client record (rest, root
// moves, move ends, body masks, the form's and personality's extra data)
// and the game hooks (figures in the world, dead twitching, the replay).
#include "ai/peds/ped_callbacks.h"

#include <cmath>
#include <cstring>

#include "ai/ai_storage.h"
#include "ai/peds/ped_behaviour.h"
#include "ai/peds/ped_face_cache.h"
#include "ai/peds/ped_impacts.h"
#include "ai/peds/ped_replay.h"
#include "cars/non_car_physics.h"
#include "effects/particles/splashes.h"
#include "effects/smash_processing.h"
#include "engine/core/qv_core.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_scene.h"
#include "game/records/powerup_effects.h"
#include "game/records/root_actors.h"
#include "game/replay/replay_buffer.h"
#include "game/world/world_rays.h"
#include "physics/zolt/zolt.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/memory_classes.h"
#include "services/random.h"
#include "services/storage_spaces.h"

namespace {

constexpr uint8_t kLooping_face[] = {3, 1, 2, 1};
constexpr uint32_t kBone_group = 0x10000, kLimb_group = 0x40000, kBone_ignore = 0x50000;
constexpr float kTumble_factor = 1.39f;

tPed_record* PedOf(tQuilm_char_instance* inst) { return inst ? static_cast<tPed_record*>(inst->client) : nullptr; }

bool ReplayOn() { return gGame_clock.replay_playing != 0; }

void SetBodyMasks(tQuilm_body* body, int owner_kind) {
  body->collide_mask = owner_kind == kQuilm_owner_limb ? kLimb_group : kBone_group;
  body->ignore_mask = kBone_ignore;
}

// Starts the lying move: 93 with the looping face while alive, 94 dead.
void LieDown(tPed_record* ped, uint32_t now) {
  if (ped->hit_points > 0) {
    StartPedMove(ped, 93, -1, 0, 0, now, kPed_impacting);
    StartPedFaceSequence(ped, kLooping_face, now);
  } else {
    StartPedMove(ped, 94, -1, 0, 0, now, kPed_impacting);
  }
}

// A body come to rest dead: its lying move stops, or runs on slowly while
// the dead twitch.
void LieStill(tPed_record* ped, uint32_t now) { SetPedMoveSpeed(ped->instance, -1, -gPed_dead_twitch, 0, 0, now); }

bool InReactionMove(const tPed_record* ped) {
  const int id = ped->move;
  return (id >= 90 && id <= 92) || id == 97 || id == 113;
}

// The row the get-up selector names (-n: row n negated).
qv_vector3 SelectedAxis(const qv_matrix34& m, int selector) {
  const int row = selector < 0 ? -selector : selector;
  qv_vector3 v{{m.m[row][0], m.m[row][1], m.m[row][2]}};
  if (selector < 0) QvVector3Negate(&v, &v);
  return v;
}

// The lying move under the keep-orientation switch, for a pedestrian that
// is still in the move of a blow.
void LieDownKeepingOrientation(tPed_record* ped, uint32_t now) {
  if (!InReactionMove(ped)) return;
  QuilmKeepOrientationOn();
  LieDown(ped, now);
  QuilmKeepOrientationOff();
}

// The bone library has just taken the active bit off: that change is the
// replay's record.
void RecordLeftActive(const tPed_record* ped) {
  tPipe_ped_state s = PedModeBefore(ped);
  s.mode[0] = static_cast<int8_t>(ped->instance->physics_mode | kQuilm_physics_active);
  RecordPedMode(ped, s);
}

// The most upward normal of the contacts that pushed body in the last
// collision pass (its friction list keeps them until the next pass).
bool PedSupportNormal(const tCollision_object* body, qv_vector3* out) {
  const tZolt_world* w = ZoltGetWorld();
  if (!w) return false;
  bool found = false;
  for (int i = 0; i < w->friction_count && i < kZolt_friction_list_size; ++i) {
    const tCollision_contact& c = w->friction_list[i];
    qv_vector3 n;
    if (c.body == body) {
      QvMatrix34ApplyVector(&n, &c.normal_a, &body->matrix);
    } else if (c.other == body) {
      // The normal points towards the first body: this one is pushed the other way.
      QvMatrix34ApplyVector(&n, &c.normal_b, &body->matrix);
      QvVector3Negate(&n, &n);
    } else {
      continue;
    }
    if (!found || n.v[1] > out->v[1]) *out = n;
    found = true;
  }
  return found;
}

}  // namespace

int PedBodiesHalted(tQuilm_char_instance* inst, tQuilm_body* body) {
  tPed_record* ped = PedOf(inst);
  if (!ped || ReplayOn() || !body) return 1;
  if (gPed_physics_going_off) {
    RecordLeftActive(ped);
    return 1;
  }
  const uint32_t now = GetGameTime();
  ped->position = reinterpret_cast<const qv_vector3&>(body->matrix.m[3]);
  tPed_process_data* p = ped->process;
  // Only a simple body is turned over or stood up: the library never hands
  // this slot a contact, so a boned figure is simply let go.
  if (inst->physics_mode & kQuilm_passive_simple) {
    // The long axis of the body against what it rests on.
    int longest = 0;
    qv_vector3 size;
    QvVector3Sub(&size, &body->local_bounds.max, &body->local_bounds.min);
    for (int k = 1; k < 3; ++k)
      if (size.v[k] > size.v[longest]) longest = k;
    const qv_vector3 axis{{-body->matrix.m[longest][0], -body->matrix.m[longest][1], -body->matrix.m[longest][2]}};
    qv_vector3 support{};
    const bool supported = PedSupportNormal(body, &support);
    const float t = supported ? QvVector3Dot(&axis, &support) : 0.0f;
    const bool lying = supported && std::fabs(t) < 0.706f;
    const bool alive = ped->hit_points > 0;
    if (p && lying && p->roll_count < (alive ? 3 : 2)) {
      // Over it rolls, this way or back, to lie another way up.
      LieDownKeepingOrientation(ped, now);
      if (!(inst->physics_mode & kQuilm_physics_active)) SetPedPhysicsMode(ped, kQuilm_active_simple, now);
      float& strength = gPed_scoring.roll_strength;
      if (PedChance(50)) strength = -strength;
      PlayPedScream(ped, 3, 0, nullptr);
      qv_vector3 roll;
      QvVector3Scale(&roll, &axis, strength);
      AddTumbleSpin(body, &roll, kTumble_factor, 0.0f);
      ++p->roll_count;
      body->asleep = 0;
      RefreshStoredRows(body);
      return 0;
    }
    RecordLeftActive(ped);
    ++ped->serial;
    LieDownKeepingOrientation(ped, now);
    if (p) p->roll_count = 0;
    if (!alive) {
      LieStill(ped, now);
      // Once, three times in four, a pool of blood spreads under the body.
      if (!(ped->flags & kPed_flag_pool_chance) && !PedInLowGravity(ped)) {
        ped->flags |= kPed_flag_pool_chance;
        qv_actor* root = GetPedRootActor(ped);
        if (PedChance(75) && root && gPed_settings.giblets.spill.material) {
          QueueSpillAtActor(gPed_settings.giblets.spill, root);
          DiagnosticPrintf("Ped %d time %u lays a pool of blood", static_cast<int>(ped - gPeds), now);
        }
      }
    } else if (p && (!lying || gPeds_unkillable)) {
      int looked = 0, changed = 0;
      qv_vector3 ground{};
      RefreshPedFaceCache(ped, &looked, &changed, &ground, now);
      const uint32_t mask = inst->bone_mask;
      if ((mask & kPed_bone_3_detached) && (mask & kPed_bone_5_detached)) {
        LieDown(ped, now);
        PayPedMaimingReward(ped);
      } else {
        if (mask) PayPedMaimingReward(ped);
        ped->flags &= static_cast<uint8_t>(~kPed_flag_pinned);
        const tQuilm_form* form = inst->personality->form;
        const int selector = static_cast<int8_t>(form->client[t > 0 ? 2 : 3]);
        const qv_vector3 d = SelectedAxis(body->matrix, selector);
        SetPedHeading(ped, d, 0, now);
        StartPedMove(ped, t > 0 ? 80 : 81, -1, 0, kPed_move_notify, now, kPed_getting_up);
        ProbePedObstacles(ped, nullptr);
        CheckPedThreats(ped, now);
      }
    } else if (p) {
      // Still lying after its rolls: it cannot get up, and dies lying
      // (move 93, as the living lie).
      PlayPedScream(ped, 5, 0, nullptr);
      KillPed(ped, nullptr);
      QuilmKeepOrientationOn();
      StartPedMove(ped, 93, -1, 0, 0, now, kPed_impacting);
      QuilmKeepOrientationOff();
      LieStill(ped, now);
    }
  }
  RefreshStoredRows(body);
  SetBodyMasks(body, body->owner_kind);
  MarkOutOfWater(body);
  return 1;
}

int PedBodyMoved(tQuilm_char_instance* inst, tQuilm_body* body, int) {
  tPed_record* ped = PedOf(inst);
  if (!ped || !body) return 0;
  ped->position = reinterpret_cast<const qv_vector3&>(body->matrix.m[3]);
  inst->velocity = body->velocity;
  AddTumbleSpin(body, &body->velocity, kTumble_factor, 0.1f);
  const bool low_gravity = PedInLowGravity(ped);
  const int id = ped->move;
  if (id == 93 || id == 94 || id == 97) {
    // The lying move keeps pace with the tumbling body, slower in water.
    const float speed = QvVector3Length(&body->velocity);
    int value = 0;
    if (speed > 0) {
      float v = std::fmin(150.0f, std::fmax(20.0f, PedRandomFloat(0.6f, 1.4f) * 25.0f / speed));
      if (low_gravity) v *= 1.5f;
      value = static_cast<int>(v);
    }
    SetPedMoveSpeed(inst, -1, value, 0, 0, GetGameTime());
  }
  if (low_gravity && ped->hit_points > 0) {
    // The living struggle in the water and bob up to its surface.
    if (QvVector3Length(&body->angular_velocity) < 1.0f)
      for (float& w : body->angular_velocity.v) w += PedRandomFloat(-5.0f, 5.0f);
    if (body->immersion < 1.0f && body->velocity.v[1] > -0.02f) body->velocity.v[1] += PedRandomFloat(-0.3f, 0.0f);
  }
  if (!ReplayOn()) RecordPedMatrix(ped);
  return 0;
}

int ChooseNextPedMove(tQuilm_char_instance* inst) {
  tPed_record* ped = PedOf(inst);
  if (!ped) return 0;
  const bool active = (inst->physics_mode & kQuilm_physics_active) != 0;
  if (active) QuilmKeepOrientationOn();
  const uint32_t now = GetGameTime();
  // The move asked for, which the personality may play as a fallback.
  const int ended = ped->move;
  tPed_process_data* p = ped->process;
  const bool can_run = p && !(inst->bone_mask & (kPed_bone_3_detached | kPed_bone_5_detached));
  auto Run = [&](int move) {
    StartPedMove(ped, move, can_run ? 100 : -1, 0, 0, now, kPed_running);
    if (can_run) {
      p->run_speed = 100;
      p->run_decay = 0.09f;
    }
  };
  if ((ended >= 2 && ended <= 6) || ended == 10 || ended == 11) {
    if (p && p->scream_loops) StopPedScream(ped);
    qv_vector3 back = PedFacing(ped);
    QvVector3Negate(&back, &back);
    SetPedHeading(ped, back, 0, now);
    Run(41);
  } else if (ended == 13) {
    Run(40);
  } else if (ended >= 80 && ended <= 85) {
    if (gPeds_oblivious) {
      StartPedMove(ped, 30, RandomWalkingSpeed(ped->move_style), 0, 0, now, kPed_walking);
    } else {
      ped->state = kPed_walking;
      Run(41);
      ped->running_since = now;
    }
  } else if (ended >= 90 && ended <= 92) {
    StartPedMove(ped, 97, -1, 0, kPed_move_notify, now, kPed_impacting);
  } else if (ended == 96 || ended == 97) {
    LieDown(ped, now);
  } else if (ended == 113) {
    // Electrocuted: it falls and is thrown a little.
    LieDown(ped, now);
    SetPedPhysicsMode(ped, kQuilm_active_simple, now);
    if (tQuilm_body* body = inst->physics_set >= 0 && (inst->physics_mode & kQuilm_passive_simple)
                                ? inst->personality->form->simple_sets[inst->physics_set].body
                                : nullptr) {
      const qv_vector3 v{{PedRandomFloat(-0.7f, 0.7f), PedRandomFloat(0, 0.7f), PedRandomFloat(-0.7f, 0.7f)}};
      const qv_vector3 w{{PedRandomFloat(-4, 4), PedRandomFloat(-4, 4), PedRandomFloat(-4, 4)}};
      LaunchPedBody(body, v, w);
    }
  }
  ReleasePedFaceSlot(ped);
  if (active) QuilmKeepOrientationOff();
  return 1;
}

void PedBodyMoved(void* owner, int value) { QuilmBodyMoved(static_cast<tQuilm_char_instance*>(owner), value); }
int PedBodyHalted(void* owner) { return QuilmBodyHalted(static_cast<tQuilm_char_instance*>(owner)); }

void ReadPedFormFields(tQuilm_form* form, FILE* f) {
  const char* source = nullptr;  // the form file, named by its stream
  // The stump counters and the random bones of a hit hold ten bones.
  if (form->bone_count > kPed_max_bones) RefusePedFile(f, source, "a pedestrian form of more than 10 bones");
  char word[kData_line_size] = "";
  ReadString(f, word, sizeof word);
  form->client[0] = strcmp(word, "NONHUMANOID") == 0;
  const int head = ReadInt(f);
  if (head < -1 || head >= form->bone_count) RefusePedFile(f, source, "a head bone that is not a bone of the form");
  form->client[1] = static_cast<uint8_t>(static_cast<int8_t>(head));
  for (int i = 0; i < 2; ++i) {
    const int selector = ReadInt(f);
    if (selector < -2 || selector > 2) RefusePedFile(f, source, "a get-up selector outside -2 to 2");
    form->client[2 + i] = static_cast<uint8_t>(static_cast<int8_t>(selector));
  }
  if (DataFileEnded(f)) RefuseLine(f, source);  // the form's pedestrian lines cut short
}

void ReadPedSoundLists(tQuilm_personality* personality, FILE* f) {
  char name[kData_line_size] = "";
  ReadString(f, name, sizeof name);
  if (DataFileEnded(f)) RefuseLine(f, nullptr);  // the personality file lacks its sound line
  char path[kMax_path_length];
  char dir[kMax_path_length];
  if (strpbrk(name, "\\/:") || strstr(name, "..") || PathJoin(dir, DataDirectory(), "PEDS") ||
      PathJoin(dir, dir, "SOUND") || PathJoin(path, dir, name))
    FatalErrorAtLine(f, nullptr, 170, name);
  FILE* sounds = VXfopen(path, "rt");
  if (!sounds) FatalFileNamedAtLine(f, nullptr, 170, path);
  auto* block = static_cast<int16_t*>(
      QvMemCalloc(kPed_sound_lists * (1 + kPed_sound_list_ids), sizeof(int16_t), kMem_misc_poly_ped));
  if (!block) {
    fclose(sounds);
    FatalError(kFatal_out_of_memory, path);
  }
  personality->client = block;
  const char* source = path;
  for (int list = 0; list < kPed_sound_lists; ++list) {
    int16_t* entry = block + list * (1 + kPed_sound_list_ids);
    const int count = ReadInt(sounds);
    if (count < 0 || count > kPed_sound_list_ids) {
      // The message names the file; the stream goes with the refusal.
      RefusePedFile(sounds, source, "a sound list of more than 5 ids");
    }
    entry[0] = static_cast<int16_t>(count);
    for (int i = 0; i < count; ++i) entry[1 + i] = static_cast<int16_t>(ReadInt(sounds));
    // Every list has its lines: a file cut short is no file of empty lists,
    // nor of sound 0.
    if (DataFileEnded(sounds)) RefuseLine(sounds, source);
    for (int i = 0; i < count; ++i) LoadSingleSound(&gPed_storage, entry[1 + i]);
  }
  fclose(sounds);
}

const int16_t* GetPedSoundList(const tQuilm_personality* personality, int list) {
  if (!personality || !personality->client || list < 0 || list >= kPed_sound_lists) return nullptr;
  return static_cast<const int16_t*>(personality->client) + list * (1 + kPed_sound_list_ids);
}

int RecordPedRender(qv_actor* actor, qv_model* model, qv_material* material, qv_order_table* order_table, uint8_t style,
                    int on_screen) {
  NotePedRender(actor);
  return QvModelRenderDefault(actor, model, material, order_table, style, on_screen, 0);
}

const tQuilm_client_callbacks gPed_client_callbacks = {
    .impact = PedBoneImpact,
    .may_leave_physics = PedBodiesHalted,
    .body_moved = PedBodyMoved,
    .next_move = ChooseNextPedMove,
    .body_set_up = SetBodyMasks,
    .form_extra = ReadPedFormFields,
    .form_freed = nullptr,
    .personality_extra = ReadPedSoundLists,
    .personality_freed =
        [](tQuilm_personality* personality) {
          if (personality->client) QvMemFree(personality->client);
          personality->client = nullptr;
        },
};

void InstallPedGameHooks() {
  tQuilm_game_hooks hooks{};
  hooks.replay_shown = [] { return gGame_clock.replay_playing; };
  // The speed's sign is the way the replay steps (winding leaves the
  // direction as it was).
  hooks.replay_backwards = [] { return GetReplaySpeed() < 0.0f ? 1 : 0; };
  // The world's ground: where a move placed on the ground stands a figure,
  // and what its height is scaled about.
  hooks.ground_height_under = [](const qv_vector3* point) { return GroundHeightUnder(point); };
  // The root and the severed bones stand in the world by themselves; the
  // attached bones are drawn after their root (UpdateSeveredLimbs).
  hooks.attach_bone_actor = [](tQuilm_char_instance* inst, int bone, qv_actor* actor) {
    if (actor->parent || !gMoving_actors_root || (bone != 0 && !(inst->bone_mask >> bone & 1))) return;
    QvActorAdd(gMoving_actors_root, actor);
  };
  // Posing a dead pedestrian's bone while the dead twitch and time runs.
  hooks.twitch = [](tQuilm_char_instance* inst, int, uint8_t angles[3]) {
    const tPed_record* ped = PedOf(inst);
    if (!ped || ped->state != kPed_dead || !gPed_dead_twitch || gPed_time_stood_still) return;
    for (int k = 0; k < 3; ++k) angles[k] = static_cast<uint8_t>(angles[k] + PedRandomInt(-30, 30));
  };
  hooks.buoyancy = gPed_settings.bone_body_value;
  hooks.storage = &gPed_storage;
  QuilmSetGameHooks(&hooks);
}
