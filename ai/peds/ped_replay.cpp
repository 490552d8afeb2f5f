// The pedestrians' records in the action replay and the routines that put
// them back.
#include "ai/peds/ped_replay.h"

#include "ai/peds/ped_impacts.h"
#include "ai/quilm/quilm.h"
#include "engine/scene/qv_actor.h"
#include "game/records/root_actors.h"
#include "game/replay/replay_buffer.h"
#include "game/replay/replay_recording.h"
#include "services/game_clock.h"

namespace {

// Returned as an int8_t because the record's field has a third value: RecordPedMode stores -1
// there when nothing changed.
int8_t Held(const tPed_record* ped) { return ped->instance->actor_set >= 0 ? 1 : 0; }

// Gives a reference to the instance's own matrix, so assigning to the result moves the figure's
// root in place.
qv_matrix34& Root(tPed_record* ped) { return *QuilmGetInstanceMatrix(ped->instance); }

// The translation is row 3 of the matrix; rows 0 to 2 are not read.
qv_vector3 RootPosition(const tPed_record* ped) {
  const qv_matrix34& m = *QuilmGetInstanceMatrix(ped->instance);
  return {{m.m[3][0], m.m[3][1], m.m[3][2]}};
}

bool IsZero(const qv_vector3& v) { return v.v[0] == 0 && v.v[1] == 0 && v.v[2] == 0; }

// Takes or gives back the actor set as the record says.
void ApplyActorSet(tPed_record* ped, int held, int set) {
  // A negative value means the change left the actor set as it was, so neither the flag nor the
  // set is touched.
  if (held < 0) return;
  if (held) {
    // The active flag is changed together with the set, so that flag and figure agree after each
    // replayed step.
    ped->flags |= kPed_flag_active;
    QuilmTakeActorSet(ped->instance, set);
  } else {
    ped->flags &= static_cast<uint8_t>(~kPed_flag_active);
    QuilmReleaseActorSet(ped->instance);
  }
}

void Repose(tPed_record* ped) { QuilmUpdatePose(ped->instance, 3, 0); }

// The body of the figure's limb set for a severed bone takes that bone's
// actor: the limb's recorded matrices move the body, and the set may have
// carried another figure's limb since.
void GiveLimbBody(tQuilm_char_instance* inst, int bone) {
  // Without an actor set there is no actor to move, and a limb set outside 0 to boned_count - 1
  // names no body to hand over.
  if (inst->actor_set >= 0 && inst->limb_set >= 0 && inst->limb_set < inst->personality->form->boned_count)
    QuilmMakeLimbBody(inst, bone, 0, 0);
}

// Index 0 of each pair in the record is the value before the change and index 1 the value after.
// Forwards, the new mode is simply written. Backwards, the root matrix saved before the change has
// to return as well whenever the active bit flips.
void RestorePhysicsMode(tPed_record* ped, const tPipe_ped_state& s, bool backwards) {
  tQuilm_char_instance* inst = ped->instance;
  const int i = backwards ? 0 : 1;
  const uint32_t mode = static_cast<uint32_t>(s.mode[i]);
  // Both bits are worked out before physics_mode is overwritten; the tests below need the old
  // value.
  const bool was_active = (inst->physics_mode & kQuilm_physics_active) != 0;
  const bool to_active = (mode & kQuilm_physics_active) != 0;
  if (!backwards) {
    inst->physics_mode = mode;
    inst->physics_set = s.physics_set[i];
    // The rebase runs only when physics is being left, and after the new mode is in place.
    if (was_active && !to_active) QuilmRebasePose(inst);
    return;
  }
  if (!to_active && was_active) {
    // The matrix is written after the facing and before the repose, so the pose is rebuilt on the
    // recorded root.
    QuilmSetInstanceDirection(inst, &s.facing, &s.up);
    Root(ped) = s.matrix;
    Repose(ped);
  } else if (to_active && !was_active) {
    // Back into the ragdoll it was: the pose the physics had left it in.
    Root(ped) = s.matrix;
    Repose(ped);
  }
  // Going backwards, the mode is written last, so the repose above still runs under the mode being
  // undone.
  inst->physics_mode = mode;
  inst->physics_set = s.physics_set[i];
}

void RestoreMode(tPed_record* ped, const tPipe_ped_state& s, bool backwards) {
  tQuilm_char_instance* inst = ped->instance;
  const int i = backwards ? 0 : 1;
  // The actor set comes first because GiveLimbBody below does nothing while the instance holds
  // none. Backwards this step is taken every time, since the 'before' half holds 0 or 1 and not
  // -1.
  ApplyActorSet(ped, s.actor_set_held[i], s.actor_set[i]);
  // The 'after' half decides for both directions: it is -1 when the mode did not change, while
  // mode[0] is filled in regardless.
  if (s.mode[1] >= 0) RestorePhysicsMode(ped, s, backwards);
  // Added to the reverse of a state change, which by itself leaves the limb
  // bodies alone: stepping back to a figure in physics with severed limbs
  // gives its limb set's bodies back to its bones. The set was freed when
  // the figure left physics, and another figure's severed bone may have
  // taken it since; replaying that handed the set's bodies to the other
  // figure's actors, so this figure's limbs lay still while their recorded
  // flight moved the other figure's bones.
  if (backwards && inst->physics_mode != kQuilm_physics_off)
    for (int b = 0; b < inst->personality->form->bone_count && b < 32; ++b)
      if (inst->bone_mask >> b & 1) GiveLimbBody(inst, b);
}

// Replays a move change by restarting the recorded move under the recorded root matrix. A record
// with a move of -1 skips that and can still change the state. Stepping back over a blended record
// also leaves the running move alone, yet ped->state and ped->move are still put back.
void RestoreMove(tPed_record* ped, const tPipe_ped_move& m, bool backwards) {
  tQuilm_char_instance* inst = ped->instance;
  const uint32_t now = GetGameTime();
  const int move = backwards ? m.previous_move : m.new_move;
  if (move >= 0 && !(backwards && m.blend)) {
    // Move ids count from 1 and the record's moves from 0, so id 5 is move 4 and id 0 becomes -1.
    // It is read before QuilmStartMove so that the comparison below is with the move that was
    // running.
    const int current = QuilmGetCurrentMoveId(inst) - 1;
    Root(ped) = m.matrix;
    QuilmStartMove(inst, move, static_cast<int>(backwards ? m.previous_speed : m.new_speed), 0, m.flagged, now);
    // A figure under active physics is not placed here; it keeps the root matrix set above.
    if (!(inst->physics_mode & kQuilm_physics_active)) {
      const qv_vector3 at = backwards ? m.previous_position : m.new_position;
      QuilmPlaceInstance(inst, &at, -1);
    }
    if (move != current) {
      // Only stepping back takes the recorded frame: the chunk holds one,
      // the frame the replaced move had reached. Played forwards, the new
      // move starts at its first frame, as it did in the race; the old
      // move's frame would pose it where the race never had it.
      if (backwards) {
        inst->current_frame = static_cast<uint16_t>(m.previous_frame);
        inst->last_step_time = now;
      }
      Repose(ped);
    }
  }
  const int32_t state = backwards ? m.previous_state : m.new_state;
  // new_state is -1 when the state did not change, so it is tested in both directions. For a state
  // that stayed 3 the record holds previous 3 and new -1, and nothing is written.
  if (m.new_state >= 0) ped->state = state;
  if (move >= 0) ped->move = move;
}

// Forwards, marks the bone as severed and gives it the limb body; backwards, clears the marks and
// poses the figure whole again. The bone's bit is its index shifted, so bone 3 is 0x8 in both
// masks.
void RestoreBoneDetached(tPed_record* ped, const tPipe_ped_bone_detach& d, bool backwards) {
  tQuilm_char_instance* inst = ped->instance;
  const uint32_t bit = 1u << d.bone;
  if (d.bone >= inst->personality->form->bone_count) return;
  // The actor exists only while the figure holds an actor set; the steps that use it are skipped
  // otherwise.
  qv_actor* actor =
      inst->actor_set >= 0 ? inst->personality->form->actor_sets[inst->actor_set].actors[d.bone] : nullptr;
  if (!backwards) {
    inst->bone_mask |= bit;
    inst->limb_set = d.after;
    // Must follow the assignment of limb_set, which GiveLimbBody reads to choose the body.
    GiveLimbBody(inst, d.bone);
    // The parent test keeps an actor that is already in a hierarchy from being added a second
    // time; the removal below tests the opposite.
    if (actor && !actor->parent && gMoving_actors_root) QvActorAdd(gMoving_actors_root, actor);
  } else {
    inst->bone_mask &= ~bit;
    inst->restore_mask &= ~bit;
    inst->limb_set = d.before;
    Repose(ped);
    if (actor && actor->parent) QvActorRemove(actor);
  }
}

void RestoreBoneModel(tPed_record* ped, const tPipe_ped_bone_model& b, bool backwards) {
  tQuilm_char_instance* inst = ped->instance;
  if (b.bone < 0) {
    // For all bones at once the record holds no previous model, since RecordPedBoneModel stores
    // null for a negative bone. Only the earlier selector can be given back, with -1 passed as the
    // level.
    if (backwards)
      QuilmSetAllBoneModelLevels(inst, -1, b.previous_selector);
    else
      QuilmSetAllBoneModelLevels(inst, b.level, b.selector);
  } else if (b.bone < inst->personality->form->bone_count) {
    if (backwards)
      QuilmSetBoneModel(inst, b.bone, const_cast<qv_model*>(b.previous_model), b.previous_selector);
    else
      QuilmSetBoneModelLevel(inst, b.bone, b.level, b.selector);
  }
}

void RestorePosition(tPed_record* ped, const qv_vector3& at) {
  // A position of exactly zero marks a pedestrian that is gone. It is flagged and left where it
  // stands, and ped->position keeps its last value. A later non-zero position, in either
  // direction, clears the flag again.
  if (IsZero(at)) {
    ped->flags |= kPed_flag_gone;
    return;
  }
  QuilmPlaceInstance(ped->instance, &at, -1);
  ped->position = at;
  ped->flags &= static_cast<uint8_t>(~kPed_flag_gone);
}

}  // namespace

// Call it before the change and hand the result to RecordPedMode afterwards. The 'after' halves
// stay zero until then, so the result is not yet a complete record.
tPipe_ped_state PedModeBefore(const tPed_record* ped) {
  const tQuilm_char_instance* inst = ped->instance;
  tPipe_ped_state s{};
  s.actor_set_held[0] = Held(ped);
  s.mode[0] = static_cast<int8_t>(inst->physics_mode);
  s.actor_set[0] = inst->actor_set;
  s.physics_set[0] = inst->physics_set;
  s.facing = inst->direction;
  s.up = inst->up;
  s.matrix = *QuilmGetInstanceMatrix(ped->instance);
  return s;
}

// Call it once the change is done, as the 'after' halves are read from the instance as it now
// stands.
void RecordPedMode(const tPed_record* ped, tPipe_ped_state s) {
  if (!IsPipeRecording()) return;
  const tQuilm_char_instance* inst = ped->instance;
  const bool set_changed = s.actor_set_held[0] != Held(ped);
  // Going from no set to a set stores 1, the reverse stores 0, and holding one both before and
  // after stores -1.
  s.actor_set_held[1] = set_changed ? Held(ped) : -1;
  s.actor_set[1] = inst->actor_set;
  // A new physics_set counts as a change even when the mode is the same. The mode is narrowed to
  // int8_t as PedModeBefore did, so like is compared with like.
  const bool mode_changed =
      s.mode[0] != static_cast<int8_t>(inst->physics_mode) || s.physics_set[0] != inst->physics_set;
  s.mode[1] = mode_changed ? static_cast<int8_t>(inst->physics_mode) : -1;
  s.physics_set[1] = inst->physics_set;
  PipePedMode(ped, s);
}

void RecordPedDirection(const tPed_record* ped) {
  if (ped->instance->physics_mode & kQuilm_physics_active) return;
  // The key is the index in gPeds, so ped must point into that table.
  PipePedDirection(static_cast<uint32_t>(ped - gPeds), ped->instance->direction);
}

tPed_move_before PedMoveBefore(const tPed_record* ped) {
  tQuilm_char_instance* inst = ped->instance;
  return {static_cast<int16_t>(QuilmGetCurrentMoveId(inst) - 1), static_cast<int16_t>(inst->current_frame),
          static_cast<float>(inst->frame_period), RootPosition(ped), ped->state};
}

// Call it after the move has started: the new position and the matrix are taken from the instance
// now, while the previous values come from before.
void RecordPedMove(const tPed_record* ped, const tPed_move_before& before, int move, int speed, int flags) {
  if (!IsPipeRecording()) return;
  tPipe_ped_move m{};
  m.new_move = static_cast<int16_t>(move);
  m.previous_move = before.move;
  m.flagged = flags != 0;
  m.previous_frame = before.frame;
  m.new_speed = static_cast<float>(speed);
  m.previous_speed = before.speed;
  m.previous_position = before.position;
  m.new_position = RootPosition(ped);
  m.previous_state = before.state;
  m.new_state = ped->state != before.state ? ped->state : -1;
  m.matrix = *QuilmGetInstanceMatrix(ped->instance);
  PipePedMove(ped, m);
}

void RecordPedMatrix(const tPed_record* ped) { PipePedMatrix(ped, *QuilmGetInstanceMatrix(ped->instance)); }

// Call it after the limb set has been assigned, because the 'after' value is read from the
// instance here.
void RecordPedBoneDetached(const tPed_record* ped, int bone, int limb_set_before) {
  PipePedBoneGroup(ped, static_cast<uint16_t>(bone), limb_set_before, ped->instance->limb_set);
}

void RecordPedMoveSpeed(const tPed_record* ped, float held, float given) { PipePedMoveChange(ped, held, given); }

void RecordPedPosition(const tPed_record* ped, const qv_vector3& previous, const qv_vector3& next) {
  PipePedPosition(ped, previous, next);
}

void RecordPedBoneModel(const tPed_record* ped, int bone, int level, int selector) {
  if (!IsPipeRecording()) return;
  tQuilm_char_instance* inst = ped->instance;
  PipePedBoneMaterial(ped, bone, level, selector, QuilmGetModelSelector(inst),
                      bone >= 0 ? QuilmGetBoneModel(inst, bone) : nullptr);
}

// The mask must already have its new value. An unchanged mask leaves no record, and the key is the
// instance, not the pedestrian.
void RecordPedBoneMask(const tPed_record* ped, uint32_t previous) {
  if (previous != ped->instance->restore_mask) PipePedBoneMask(ped->instance, previous, ped->instance->restore_mask);
}

tPed_record* PedOfReplayKey(int kind, uint64_t key) {
  if (!gPeds) return nullptr;
  if (kind == ePipe_chunk_ped_direction) return key < static_cast<uint64_t>(gPed_count) ? &gPeds[key] : nullptr;
  if (kind == ePipe_chunk_ped_bone_mask) {
    // Instances are matched one by one, since their addresses are not derived from the table's
    // layout.
    for (int i = 0; i < gPed_count; ++i)
      if (reinterpret_cast<uintptr_t>(gPeds[i].instance) == key) return &gPeds[i];
    return nullptr;
  }
  const uintptr_t first = reinterpret_cast<uintptr_t>(gPeds);
  const uintptr_t end = reinterpret_cast<uintptr_t>(gPeds + gPed_count);
  // The key is the address of a record, so it must lie inside the table and on a record boundary.
  // If a record were 100 bytes, first + 200 would be index 2 and first + 250 would be refused. An
  // empty table refuses every key, as first equals end.
  if (key < first || key >= end || (key - first) % sizeof(tPed_record) != 0) return nullptr;
  return &gPeds[(key - first) / sizeof(tPed_record)];
}

void RestorePedChunk(int kind, uint64_t key, const void* payload, int backwards) {
  // Giblets and sprays are handled before the lookup because their key is a plain number, not a
  // pedestrian.
  if (kind == ePipe_chunk_giblets) {
    RestoreGibletBurst(static_cast<int32_t>(key), *static_cast<const tPipe_giblets*>(payload), backwards);
    return;
  }
  if (kind == ePipe_chunk_debris_spray) {
    RestoreBloodSpray(static_cast<int32_t>(key), *static_cast<const tPipe_debris_spray*>(payload), backwards);
    return;
  }
  tPed_record* ped = PedOfReplayKey(kind, key);
  if (!ped || !ped->instance) return;
  tQuilm_char_instance* inst = ped->instance;
  switch (kind) {
    case ePipe_chunk_ped_state:
      RestoreMode(ped, *static_cast<const tPipe_ped_state*>(payload), backwards);
      break;
    case ePipe_chunk_ped_direction:
      // The record holds one facing and no earlier one, so stepping back leaves the figure as it
      // is.
      if (!backwards) {
        const qv_vector3 up{{0, 1, 0}};
        QuilmSetInstanceDirection(inst, &static_cast<const tPipe_ped_direction*>(payload)->direction, &up);
      }
      break;
    case ePipe_chunk_ped_move:
      RestoreMove(ped, *static_cast<const tPipe_ped_move*>(payload), backwards);
      break;
    case ePipe_chunk_ped_matrix:
      // Only one matrix is recorded, so this kind too acts forwards only. ped->position is copied
      // from its translation row to stay in step with the root.
      if (!backwards) {
        const qv_matrix34& m = static_cast<const tPipe_ped_matrix*>(payload)->matrix;
        Root(ped) = m;
        ped->position = {{m.m[3][0], m.m[3][1], m.m[3][2]}};
        QuilmRebasePose(inst);
        Repose(ped);
      }
      break;
    case ePipe_chunk_ped_bone_detach:
      RestoreBoneDetached(ped, *static_cast<const tPipe_ped_bone_detach*>(payload), backwards);
      break;
    case ePipe_chunk_ped_move_value: {
      const auto& v = *static_cast<const tPipe_ped_move_value*>(payload);
      // The move passed is -1, as only the speed is replayed: the held value going back, the given
      // one going forwards, each cut to a whole number.
      QuilmStartMove(inst, -1, static_cast<int>(backwards ? v.held : v.given), 0, 0, GetGameTime());
      break;
    }
    case ePipe_chunk_ped_position: {
      const auto& p = *static_cast<const tPipe_ped_position*>(payload);
      RestorePosition(ped, backwards ? p.previous : p.next);
      break;
    }
    case ePipe_chunk_ped_bone_model:
      RestoreBoneModel(ped, *static_cast<const tPipe_ped_bone_model*>(payload), backwards);
      break;
    case ePipe_chunk_ped_bone_mask: {
      const auto& m = *static_cast<const tPipe_ped_bone_mask*>(payload);
      inst->restore_mask = backwards ? m.previous : m.next;
      break;
    }
    default:
      break;
  }
}
