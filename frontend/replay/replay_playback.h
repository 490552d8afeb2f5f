// What playback does with the chunks the replay itself owns: frame times,
// sounds and car states, and the car a car_ID key names.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"
#include "game/roster/race_cars.h"

struct tCar_spec;

// A recorded car position: the matrix's translation plus the car's centre
// offset (kept x 6.9) turned by it.
qv_vector3 RecordedCarPosition(const qv_matrix34& matrix, const tCar_spec& car);

// Kind 0: the replay clock takes the frame's time.
void ApplyFrameTime(const uint8_t* chunk);
// Kind 2: plays the sound at |replay speed| times its pitch on the outlet of
// its slot, with its volumes or, when both were 0, the bank's (nothing while
// winding).
void ApplySound(const uint8_t* chunk);
// A recorded 16.16 pitch (-1: the bank's, taken as 65536) at the replay's
// speed: |speed| times it, as the sound layer takes it.
int ScaledPitch(float speed, int pitch);
// Kind 5: the car takes the recorded matrix, velocity, direction, position,
// speed, revs, gear, replay flag and animation value.
void ApplyCarState(const uint8_t* chunk);

// The kinds whose owners keep a restore routine (replay_restores.cpp): the
// apply and, where a step back needs one, the undo of each, and the reset
// hooks run before every replay step.
// Kind 15: a smoke puff back in its slot, placed from the camera.
void ApplySmokePuff(const uint8_t* chunk);
// Kinds 17 and 18: a fire record switched on or off, a flame sprite's frame.
void ApplyCarFlames(const uint8_t* chunk);
void ApplyFlameSprite(const uint8_t* chunk);
// Kinds 33, 34 and 36: a smashed object's model, faces and texture, and back.
void ApplyModelChange(const uint8_t* chunk);
void UndoModelChange(const uint8_t* chunk, const uint8_t* previous);
void ApplySmashFaces(const uint8_t* chunk);
void UndoSmashFaces(const uint8_t* chunk, const uint8_t* previous);
void ApplyDecalQuad(const uint8_t* chunk);
void UndoDecalQuad(const uint8_t* chunk, const uint8_t* previous);
void ApplyTextureChange(const uint8_t* chunk);
void UndoTextureChange(const uint8_t* chunk, const uint8_t* previous);
// Kind 30: a smash's shards or ghost parts made again; stepped back over the
// end of their flight, made again as they were then.
void ApplyModelBreakUp(const uint8_t* chunk);
void UndoModelBreakUp(const uint8_t* chunk, const uint8_t* previous);
// Kind 59: a splash source; undone, the previous chunk's values or the source
// forgotten.
void ApplySplashSource(const uint8_t* chunk);
void UndoSplashSource(const uint8_t* chunk, const uint8_t* previous);
// Kinds 10 and 11: a spark or a shrapnel piece back in its slot.
void ApplySpark(const uint8_t* chunk);
void ApplyShrapnel(const uint8_t* chunk);
void ApplyCarWheels(const uint8_t* chunk);
void ApplyCarDamage(const uint8_t* chunk);
void UndoCarDamage(const uint8_t* chunk, const uint8_t* previous);
// Kind 8: a fade only at up to normal speed, the same either way.
void ApplyPaletteFade(const uint8_t* chunk);
void UndoPaletteFade(const uint8_t* chunk, const uint8_t* previous);
// Kind 12: the head-up offsets; undone, the previous chunk's or 0 and 0.
void ApplyHeadupOffset(const uint8_t* chunk);
void UndoHeadupOffset(const uint8_t* chunk, const uint8_t* previous);
void ApplyGroovePath(const uint8_t* chunk);
void ApplyActorMatrix(const uint8_t* chunk);
void ApplyOilSpill(const uint8_t* chunk);
// Kind 19: each vertex's colour byte moves by its amount (undone: back).
void ApplyCarScorch(const uint8_t* chunk);
void UndoCarScorch(const uint8_t* chunk, const uint8_t* previous);
// Kind 20: undone without an earlier chunk the body is out of the water.
void ApplyContactPlane(const uint8_t* chunk);
void UndoContactPlane(const uint8_t* chunk, const uint8_t* previous);
void ApplySkidMark(const uint8_t* chunk);
void UndoSkidMark(const uint8_t* chunk, const uint8_t* previous);
void ApplyActorRelink(const uint8_t* chunk);
void UndoActorRelink(const uint8_t* chunk, const uint8_t* previous);
void ApplyMatrixReset(const uint8_t* chunk);
void ApplyExplosionFlash(const uint8_t* chunk);
void ApplyNonCarShown(const uint8_t* chunk);
void UndoNonCarShown(const uint8_t* chunk, const uint8_t* previous);
void ApplyPowerupEffect(const uint8_t* chunk);
void ApplyObjectShift(const uint8_t* chunk);
void UndoObjectShift(const uint8_t* chunk, const uint8_t* previous);
void ApplyBodyMatrix(const uint8_t* chunk);
void ApplyGroovePause(const uint8_t* chunk);
void UndoGroovePause(const uint8_t* chunk, const uint8_t* previous);
void ApplyPowerupGot(const uint8_t* chunk);
void UndoPowerupGot(const uint8_t* chunk, const uint8_t* previous);
void ApplyPowerupLost(const uint8_t* chunk);
void UndoPowerupLost(const uint8_t* chunk, const uint8_t* previous);
void ApplyFunkControl(const uint8_t* chunk);
void UndoFunkControl(const uint8_t* chunk, const uint8_t* previous);
void ApplyPointShift(const uint8_t* chunk);
void UndoPointShift(const uint8_t* chunk, const uint8_t* previous);

// The pedestrians' and the traffic's kinds (replay_people_and_drones.cpp).
// Kind 21: a bolt back in its slot; the slots are emptied before each step.
void ApplyElectroBolt(const uint8_t* chunk);
void ResetElectroBolts();
// Kinds 40-47 and 55: the pedestrian the key names, put back or undone.
void ApplyPedState(const uint8_t* chunk);
void UndoPedState(const uint8_t* chunk, const uint8_t* previous);
void ApplyPedDirection(const uint8_t* chunk);
void ApplyPedMove(const uint8_t* chunk);
void UndoPedMove(const uint8_t* chunk, const uint8_t* previous);
void ApplyPedMatrix(const uint8_t* chunk);
void ApplyPedBoneDetach(const uint8_t* chunk);
void UndoPedBoneDetach(const uint8_t* chunk, const uint8_t* previous);
void ApplyPedMoveValue(const uint8_t* chunk);
void UndoPedMoveValue(const uint8_t* chunk, const uint8_t* previous);
void ApplyPedPosition(const uint8_t* chunk);
void UndoPedPosition(const uint8_t* chunk, const uint8_t* previous);
void ApplyPedBoneModel(const uint8_t* chunk);
void UndoPedBoneModel(const uint8_t* chunk, const uint8_t* previous);
void ApplyPedBoneMask(const uint8_t* chunk);
void UndoPedBoneMask(const uint8_t* chunk, const uint8_t* previous);
// Kinds 49 and 50: the burst made again from its seed; undone, the previous
// burst of the key made again and aged to now.
void ApplyGiblets(const uint8_t* chunk);
void UndoGiblets(const uint8_t* chunk, const uint8_t* previous);
void ApplyDebrisSpray(const uint8_t* chunk);
void UndoDebrisSpray(const uint8_t* chunk, const uint8_t* previous);
// Kind 60: the drone shown or hidden (the other way round while the replay
// runs backwards).
void ApplyDroneShown(const uint8_t* chunk);
