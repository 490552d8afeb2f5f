// Recording the race into the action replay: set-up, car identities, the
// per-frame record of all cars, and the two builders of every chunk kind.
//
// Each kind has an Add form, which appends one chunk to the group the caller
// opened with OpenPipeGroup(kind) and closes with EndPipeGroup, and a Pipe
// form, which records the chunk as a group of its own. Both take the key and
// the payload fields (see replay_chunks.h) and do nothing unless recording
// runs: a buffer exists, the replay is off and the race loop runs.
#pragma once

#include <cstdint>
#include <span>

#include "game/replay/replay_chunks.h"

// ---------------------------------------------------------------- set-up

// The first race frame: the buffer with the kind table (PipeChunkTypes, kept
// above this layer) and the recording scratch; in a network game no buffer
// (nothing is ever recorded).
void InitReplayRecording(std::span<const tPipe_chunk_type> kinds);
// The end of the race: the buffer and the scratch go. With the environment
// variable ROADMANGLER_REPLAY_DUMP set, every group (kind, chunk count, size,
// first key; a frame-time group's time) is first written to the log.
void DisposeReplayRecording();
// The vehicle kinds past those with car records: drones and non-cars.
constexpr int kVehicle_drone = 4;
constexpr int kVehicle_non_car = 5;
// Race start: every car of vehicle kinds 0 to 5 gets car_ID = kind x 256 +
// index; the cars of kinds 0 to 4 forget the damage levels last recorded.
void AssignCarIDs();
// The cars of kinds 0 to 4 leave the physics world (their flag only).
void ClearCarsSimulatedFlags();
// Once per live race frame after the car tick: a kind-5 group of every car's
// state; a kind-7 group of the player's damage changes when there are any
// (and the car is in the physics world); a kind-14 group of the matrices of
// every body jointed below each car's body.
void RecordAllCars();
// Writes every group to the log, oldest first (the test hook above).
void DumpReplayGroups();

// The car state a kind-5 chunk holds for car (speed, revs and gear clamped to
// their fields).
tPipe_car_state PackCarState(const tCar_spec& car);

// ---------------------------------------------------------------- builders

// Kind 0, key 0: the game time.
void AddFrameTimeToPipe();
void PipeFrameTime();
// Kind 1, key kPipe_event_car_crash.
void AddCarCrashEventToPipe(float strength, uint16_t car_ID, const qv_vector3& position);
void PipeCarCrashEvent(float strength, uint16_t car_ID, const qv_vector3& position);
// Kind 1, key kPipe_event_ped_hit.
void AddPedHitEventToPipe(const tPed_record* ped, uint32_t value);
void PipePedHitEvent(const tPed_record* ped, uint32_t value);
// Kind 2: AddSoundToPipe and PipeSound (sound/replay_sounds.h).
// Kind 3, key kPipe_crush_key: one amount per point of the crushed model.
// More than kMax_crush_points is not recorded (the count comes from a model
// file), and logged.
void AddModelCrushToPipe(const qv_model* model, const qv_vector3& direction, std::span<const float> amounts);
void PipeModelCrush(const qv_model* model, const qv_vector3& direction, std::span<const float> amounts);
// Kind 5, key the car's car_ID.
void AddCarStateToPipe(const tCar_spec& car);
void PipeCarState(const tCar_spec& car);
// Kind 6, key car_ID.
void AddCarWheelsToPipe(uint16_t car_ID, float steering, std::span<const float, 4> wheels);
void PipeCarWheels(uint16_t car_ID, float steering, std::span<const float, 4> wheels);
// Kind 7, key car_ID.
void AddCarDamageToPipe(uint16_t car_ID, std::span<const int8_t, kPipe_damage_units> changes);
void PipeCarDamage(uint16_t car_ID, std::span<const int8_t, kPipe_damage_units> changes);
// Kind 8 (key kPipe_palette_fade_down).
void AddPaletteFadeToPipe(uint32_t key);
void PipePaletteFade(uint32_t key);
// Kind 10, key spark slot + spark kind x 256.
void AddSparkToPipe(uint32_t key, const qv_vector3& position, const qv_vector3& streak);
void PipeSpark(uint32_t key, const qv_vector3& position, const qv_vector3& streak);
// Kind 11, key the piece's slot; with kPipe_shrapnel_extras also its age and
// material.
void AddShrapnelToPipe(uint32_t key, const qv_vector3& position, uint16_t age, const qv_material* material);
void PipeShrapnel(uint32_t key, const qv_vector3& position, uint16_t age, const qv_material* material);
// Kind 12, key 0: the offsets clamped to -128..127.
void AddHeadupOffsetToPipe(int x, int y);
void PipeHeadupOffset(int x, int y);
// Kind 13, key the groove record's index.
void AddGroovePathToPipe(uint32_t index, uint32_t path_state, uint32_t object_state, float path_target,
                         float object_target, const qv_matrix34& matrix);
void PipeGroovePath(uint32_t index, uint32_t path_state, uint32_t object_state, float path_target, float object_target,
                    const qv_matrix34& matrix);
// Kind 14, key a car_ID or the caller's: the actor and its matrix.
void AddActorMatrixToPipe(uint32_t key, qv_actor* actor);
void PipeActorMatrix(uint32_t key, qv_actor* actor);
// Kind 15, key the puff's slot.
void AddSmokePuffToPipe(uint32_t slot, const qv_vector3& position, const qv_vector3& camera_position, float size,
                        float strength, int kind);
void PipeSmokePuff(uint32_t slot, const qv_vector3& position, const qv_vector3& camera_position, float size,
                   float strength, int kind);
// Kind 16, key the spill's slot.
void AddOilSpillToPipe(uint32_t slot, const tPipe_oil_spill& spill);
void PipeOilSpill(uint32_t slot, const tPipe_oil_spill& spill);
// Kind 17, key flame record slot + smoke colour x 16384.
void AddCarFlamesToPipe(uint32_t key, int32_t kind, const void* car, const void* actor, uint16_t vertex);
void PipeCarFlames(uint32_t key, int32_t kind, const void* car, const void* actor, uint16_t vertex);
// Kind 18, key flame record x 16 + sprite.
void AddFlameSpriteToPipe(uint32_t key, int frame, float sx, float sy, float tx, float tz);
void PipeFlameSprite(uint32_t key, int frame, float sx, float sy, float tx, float tz);
// Kind 19, key car_ID: the first kMax_scorch_entries entries.
void AddCarScorchToPipe(uint16_t car_ID, uint32_t value, std::span<const tPipe_scorch_entry> entries);
void PipeCarScorch(uint16_t car_ID, uint32_t value, std::span<const tPipe_scorch_entry> entries);
// Kind 20, key the body: its water level and water normal.
void AddBodyContactPlaneToPipe(const tCollision_object* body);
void PipeBodyContactPlane(const tCollision_object* body);
// Kind 21, key the bolt's slot.
void AddElectroBoltToPipe(uint32_t slot, uint16_t ped_index, uint16_t car_ID, uint32_t start_time);
void PipeElectroBolt(uint32_t slot, uint16_t ped_index, uint16_t car_ID, uint32_t start_time);
// Kind 22, key the mark's index.
void AddSkidMarkToPipe(uint32_t index, const qv_matrix34& matrix, const qv_material* material);
void PipeSkidMark(uint32_t index, const qv_matrix34& matrix, const qv_material* material);
// Kind 23, key the flap part's actor.
void AddCrushSampleChangeToPipe(qv_actor* actor, int16_t angle_change);
void PipeCrushSampleChange(qv_actor* actor, int16_t angle_change);
// Kind 24, key the model: one offset per point. More than kMax_offset_points
// is not recorded, and logged.
void AddModelVertexOffsetsToPipe(const qv_model* model, std::span<const qv_vector3> offsets);
void PipeModelVertexOffsets(const qv_model* model, std::span<const qv_vector3> offsets);
// Kind 25, key the actor: its parent now and the new one (NULL: none).
void AddActorRelinkToPipe(qv_actor* actor, qv_actor* new_parent);
void PipeActorRelink(qv_actor* actor, qv_actor* new_parent);
// Kind 26, key the actor.
void AddActorMatrixResetToPipe(qv_actor* actor);
void PipeActorMatrixReset(qv_actor* actor);
// Kind 27, key car_ID; cut 0 puts the uncut car back.
void AddCarCutToPipe(uint16_t car_ID, std::span<const float, 4> plane, int cut);
void PipeCarCut(uint16_t car_ID, std::span<const float, 4> plane, int cut);
// Kinds 28 and 29, the caller's key.
void AddSpare28ToPipe(uint32_t key, const tPipe_spare_28& payload);
void PipeSpare28(uint32_t key, const tPipe_spare_28& payload);
void AddSpare29ToPipe(uint32_t key, const tPipe_spare_29& payload);
void PipeSpare29(uint32_t key, const tPipe_spare_29& payload);
// Kind 30, key the debris key.
void AddModelBreakUpToPipe(uint32_t key, const tPipe_model_break_up& payload);
void PipeModelBreakUp(uint32_t key, const tPipe_model_break_up& payload);
// Kind 31, key the flash slot: the record (at most kFlash_sprite_record_size
// bytes are kept).
void AddExplosionFlashToPipe(uint32_t slot, std::span<const uint8_t> record);
void PipeExplosionFlash(uint32_t slot, std::span<const uint8_t> record);
// Kind 32, key the non-car's index.
void AddNonCarShownToPipe(uint32_t index);
void PipeNonCarShown(uint32_t index);
// Kind 33, key the actor (new_model NULL: the actor is hidden).
void AddActorModelChangeToPipe(qv_actor* actor, const qv_model* old_model, const qv_model* new_model);
void PipeActorModelChange(qv_actor* actor, const qv_model* old_model, const qv_model* new_model);
// Kind 34, key the model: the faces taken from the end of its face list. A
// list too long for the scratch (the count comes from a model file) is not
// recorded, and logged.
void AddSmashFacesToPipe(const qv_model* model, const qv_material* material, std::span<const tPipe_smash_face> faces);
void PipeSmashFaces(const qv_model* model, const qv_material* material, std::span<const tPipe_smash_face> faces);
// Kind 35, key the decal quad's slot.
void AddSmashPieceShownToPipe(uint32_t slot);
void PipeSmashPieceShown(uint32_t slot);
// Kind 36, key the material.
void AddTextureChangeToPipe(const qv_material* material, const tCar_spec* car, const qv_pixelmap* old_map,
                            const qv_pixelmap* new_map);
void PipeTextureChange(const qv_material* material, const tCar_spec* car, const qv_pixelmap* old_map,
                       const qv_pixelmap* new_map);
// Kind 37, key the effect slot.
void AddPowerupEffectToPipe(uint32_t slot, const qv_vector3* from, const qv_vector3* to, uint32_t start_time);
void PipePowerupEffect(uint32_t slot, const qv_vector3* from, const qv_vector3* to, uint32_t start_time);
// Kind 38, the caller's key: payload size = length / 4 + 258, made even,
// holding the record's first bytes (zeros past its end). A size beyond the
// recording scratch is fatal error 125.
void AddRecordSnapshotToPipe(uint32_t key, std::span<const uint8_t> record);
void PipeRecordSnapshot(uint32_t key, std::span<const uint8_t> record);
// Kind 39, key the actor.
void AddObjectShiftToPipe(qv_actor* actor, const qv_vector3& shift);
void PipeObjectShift(qv_actor* actor, const qv_vector3& shift);
// Kind 40, key the pedestrian.
void AddPedModeToPipe(const tPed_record* ped, const tPipe_ped_state& state);
void PipePedMode(const tPed_record* ped, const tPipe_ped_state& state);
// Kind 41, key the pedestrian's index (low 16 bits).
void AddPedDirectionToPipe(uint32_t ped_index, const qv_vector3& direction);
void PipePedDirection(uint32_t ped_index, const qv_vector3& direction);
// Kind 42, key the pedestrian.
void AddPedMoveToPipe(const tPed_record* ped, const tPipe_ped_move& move);
void PipePedMove(const tPed_record* ped, const tPipe_ped_move& move);
// Kind 43, key the pedestrian.
void AddPedMatrixToPipe(const tPed_record* ped, const qv_matrix34& matrix);
void PipePedMatrix(const tPed_record* ped, const qv_matrix34& matrix);
// Kind 44, key the pedestrian.
void AddPedBoneGroupToPipe(const tPed_record* ped, uint16_t bone, int before, int after);
void PipePedBoneGroup(const tPed_record* ped, uint16_t bone, int before, int after);
// Kind 45, key the pedestrian.
void AddPedMoveChangeToPipe(const tPed_record* ped, float held, float given);
void PipePedMoveChange(const tPed_record* ped, float held, float given);
// Kind 46, key the pedestrian (next zero: the pedestrian is gone).
void AddPedPositionToPipe(const tPed_record* ped, const qv_vector3& previous, const qv_vector3& next);
void PipePedPosition(const tPed_record* ped, const qv_vector3& previous, const qv_vector3& next);
// Kind 47, key the pedestrian.
void AddPedBoneMaterialToPipe(const tPed_record* ped, int bone, int level, int selector, int previous_selector,
                              const qv_model* previous_model);
void PipePedBoneMaterial(const tPed_record* ped, int bone, int level, int selector, int previous_selector,
                         const qv_model* previous_model);
// Kind 48, key the body: the matrix of its actor.
void AddBodyMatrixToPipe(const tCollision_object* body);
void PipeBodyMatrix(const tCollision_object* body);
// Kind 49, key the burst's debris key.
void AddGibletBurstToPipe(uint32_t key, const tPipe_giblets& burst);
void PipeGibletBurst(uint32_t key, const tPipe_giblets& burst);
// Kind 50, key the spray's debris key.
void AddDebrisSprayToPipe(uint32_t key, const tPipe_debris_spray& spray);
void PipeDebrisSpray(uint32_t key, const tPipe_debris_spray& spray);
// Kind 51, key the actor.
void AddGroovePauseToPipe(qv_actor* actor, uint32_t flag, uint32_t bits);
void PipeGroovePause(qv_actor* actor, uint32_t flag, uint32_t bits);
// Kinds 52 and 53, key the power-up record.
void AddPowerupGotToPipe(const tPowerup_record* powerup, const tCar_spec* car);
void PipePowerupGot(const tPowerup_record* powerup, const tCar_spec* car);
void AddPowerupLostToPipe(const tPowerup_record* powerup, const tCar_spec* car);
void PipePowerupLost(const tPowerup_record* powerup, const tCar_spec* car);
// Kind 54, key the controlled funk's index.
void AddFunkControlToPipe(uint32_t index, int value);
void PipeFunkControl(uint32_t index, int value);
// Kind 55, key the pedestrian's instance.
void AddPedBoneMaskToPipe(const tQuilm_char_instance* instance, uint32_t previous, uint32_t next);
void PipePedBoneMask(const tQuilm_char_instance* instance, uint32_t previous, uint32_t next);
// Kind 56, key the list of materials.
void AddMaterialToggleToPipe(const void* materials, int alternative);
void PipeMaterialToggle(const void* materials, int alternative);
// Kind 57, key the record: the first bytes of it and of the records its first
// and third words refer to (zeros past the ends given).
void AddPedSnapshotToPipe(const void* record, std::span<const uint8_t> head, std::span<const uint8_t> first,
                          std::span<const uint8_t> third);
void PipePedSnapshot(const void* record, std::span<const uint8_t> head, std::span<const uint8_t> first,
                     std::span<const uint8_t> third);
// Kind 58, key the point: the vector added to it.
void AddPointShiftToPipe(const qv_vector3* point, const qv_vector3& shift);
void PipePointShift(const qv_vector3* point, const qv_vector3& shift);
// Kind 59, key the splash source (a body, an actor or a pedestrian).
void AddContactSourceToPipe(const void* source, const tPipe_splash_source& splash);
void PipeContactSource(const void* source, const tPipe_splash_source& splash);
// Kinds 60 and 61, key the drone's index.
void AddDroneVisibilityToPipe(uint32_t drone, int shown);
void PipeDroneVisibility(uint32_t drone, int shown);
void AddDroneStateToPipe(uint32_t drone, int value);
void PipeDroneState(uint32_t drone, int value);
// The car-to-car impact hooks: they record nothing.
void AddCarImpactToPipe(const tCar_spec* car, float energy);
void PipeCarImpact(const tCar_spec* car, float energy);
