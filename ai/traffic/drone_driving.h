// The traffic's driving: each drone's state machine, the driver that follows
// its path sections (accelerating on straights, braking for corners and, for
// smooth types, driving arcs between sections), the physics body a drone has
// only near the viewpoint, the physics callbacks of that body, the drone
// camera and the replay's visibility chunks.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct tCollision_object;
struct tDrone_spec;

// Drones with a body in the world, and shown, at most.
constexpr int kMax_drone_bodies = 20;
constexpr int kMax_drones_shown = 10;

// Whether the drones run (set at race start, cleared by the path editor's
// delete and move), how many have a body and how many are shown.
extern int gDrones_enabled;
extern int gDrone_bodies_in_world;
extern int gDrones_shown;
// Advanced once per physics sub-step.
extern uint32_t gDrone_frame_counter;

// Race start: drones enabled, none shown, the drone camera on drone 0, every
// drone back to its start node.
void StartDronesForRace();
// Per race frame: the path display's upkeep, then every drone: bodies added
// and removed by distance from the viewpoint (5 units ahead of the camera),
// shown and hidden, and its state's step.
void ProcessDrones();
// Per live race frame, after the physics: the matrix of each drone that
// moved since it was last recorded, or stood for 8 frames since (every drone
// the first time), for the replay, keyed by the drone's car_ID (vehicle kind 4).
void RecordDronePositions();
// Race end: every drone's body out of the world and its shape freed.
void FreeDroneBodies();

// A state change (to a different state only): the old state's exit, the
// change time and the two previous states, the new state's entry.
void ChangeDroneState(tDrone_spec* drone, int32_t state);
// Adds the drone's body to the physics world when it may have one: fewer
// than 20 bodies, more than 1000 ms since the last attempt, nothing in the
// way.
void AddDroneBody(tDrone_spec* drone);
// Takes the drone's body out of the world and hides the drone.
void RemoveDroneBody(tDrone_spec* drone);
// Drives a drone for period seconds (its driving state's step).
void DriveDrone(tDrone_spec* drone, float period);
// The arc of a smooth turn from the drone's current node through its next
// node to the node after (radius and turn distance 0 when there is none).
void CalcDroneTurnArc(tDrone_spec* drone);

// The body callbacks (owner kind 16): a hit makes the drone a free physics
// object and sets its body moving (0: the physics need not); coming to rest
// stops it (1 lets the body rest).
void MoveMyDroneBaby(tCollision_object* body);
int MyDroneHathHalteth(tCollision_object* body);
int MyDroneHathCollideth(tCollision_object* body);
// Once per physics sub-step.
void AdvanceDroneFrameCounter();

// The drone camera: available while a race runs and there are drones; the
// watched drone's actor matrix and velocity ((0, 0, -1) when it stands).
int IsDroneCamAvailable();
int GetDroneCamMatrix(qv_matrix34* out);
int GetDroneCamVelocity(qv_vector3* out);
// The watched drone, one on or back (wrapping), shown as "Drone %d".
void NextDroneCam();
void PreviousDroneCam();

// The replay's drone visibility: shown (inverted while the replay runs
// backwards) shows or hides the drone's actor.
void ApplyDroneVisibility(int drone, int shown);
