// Car parts that come loose: a part hangs from its car's body by a joint
// ("jointed") and may later come off as a free body ("detached"). The joints
// a loose part hangs by, the rules that knock it off, and the per-car lists
// of jointed and detached parts.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_model;
struct tCar_crush;
struct tCar_spec;
struct tCollision_contact;
struct tCollision_object;
struct tNon_car_spec;
struct tDetach_data;
struct tFlap_data;
struct tLoose_part;
struct tPhysics_joint;

// A joint swung past 45 degrees is over its limit.
constexpr float kJoint_limit_cosine = 0.707107f;

// A ball joint for a loose part at its joint vertex: its anchor in the part
// model's frame and (through part_to_parent, the part's frame into the car
// body actor's) in the body's; two limit records facing out of the side of
// the car the part sits on.
void SetUpBallJoint(tPhysics_joint* joint, const tDetach_data* detach, const qv_model* model,
                    const qv_matrix34* part_to_parent);
// A quick hinge for a flap about its hinge vertices, with limit records at
// its closed position and at its opening limit (max_angle).
void SetUpHingeJoint(tPhysics_joint* joint, const tFlap_data* flap, const qv_model* model,
                     const qv_matrix34* part_to_parent);
// 1 when some limit record of the part's joint, turned by the part's swing
// relative to its car body, leans more than 45 degrees onto its limit.
int IsPartOverJointLimit(const tLoose_part* part);
// Whether a jointed part comes off this pass (now in ms of the part's clock):
// a part marked to come straight off always; a normal or stubborn one once
// over its limit, only by a chance ramping up from 0 while it came loose less
// than the ramp time ago; joint_index parts and physical flaps never.
int ShouldDetachJointedPart(const tLoose_part* part, uint32_t now);
// Moves a car's loose-part records between its jointed and detached lists
// by their detach state, dropping reattached ones. A record that finds its
// list full stays where it is (DetachPart keeps the detached list from
// overflowing).
void CompactCrushPartLists(tCar_crush* crush);

// Makes an attached part of the car a body hanging from the car's body by a
// joint (a hinge for a flap, else a ball joint), turning at spin about the
// hinge, and returns it. NULL when the part has no detach data, is loose
// already, the car has three jointed parts, or no joint or slot is to be had
// (a slot of a detached part is recycled when no slot is free: that part
// vanishes). *undone (undone may be NULL) is 1 when the new body overlapped
// the world or another body and was put back at once, else 0.
tCollision_object* MakePartFlap(tCar_spec* car, qv_actor* actor, float spin, int* undone);
// The body's shape (the hull of its detach points within 8 vertices, else
// the model's box), mass, centre of mass moved towards the car's outside,
// box inertia, the car body's motion at the part, its weight and wake-up.
void SetUpPartBody(tCollision_object* body, tCar_spec* car, qv_actor* actor, const qv_model* model);
// A jointed part comes off: its body leaves the joint and enters the physics
// world as a free object. Nothing unless the body's part is jointed, or when
// the car's detached list is full (the part stays on its joint).
void DetachPart(tCar_spec* car, tCollision_object* body);
// The car's part comes off at once, from its place on the car (it is made a
// jointed part first) or from its joint, and the car's lists are compacted:
// its body, or NULL when the part cannot come off now (no detach data, no
// slot, joint or room) or is off already.
tCollision_object* TakePartOff(tCar_spec* car, qv_actor* actor);
// Puts a jointed (body given: its slot keeps the body and is freed) or
// detached (body NULL: its slot is released) part back under parent, in its
// place on the car, one-sided again.
void ReattachPart(tCar_spec* car, qv_actor* parent, qv_actor* part, tCollision_object* body);
// Takes a detached part's slot back for reuse: its part and any part hanging
// on it (LoseHangingPart) leave the world, then the slot is released.
void RecyclePartSlot(tNon_car_spec* slot);
// A jointed part's body hanging on a body that is recycled (a part slot or a
// split half): its actor goes to its car's lost parts (or stays linked where
// it is when they are full), its slot and joint are freed, the body is
// unlinked, and the car's jointed record keeps the part without the body.
void LoseHangingPart(tCollision_object* part_body);
// The car collision response's check of one contact set (impulses and count
// alike): a hard knock against the hinge of a car's jointed physical flap
// knocks it off (1: the caller skips the rest of the set). The host only
// sends item 36; a client does nothing.
int CheckPartDetach(tCollision_contact* contacts, qv_scalar* impulses, int count);
// Once a frame (not on a client): every car's jointed parts that should come
// off do so (the host sends item 36), then its lists are compacted.
void ProcessJointedParts();
// The host's item 35 (the part comes loose) to everybody, itself included.
void NetSendFlapPart(tCar_spec* car, qv_actor* actor);
// The host's item 36 (the jointed part comes off) to everybody.
void NetSendDetachPart(tCar_spec* car, qv_actor* actor);
// The host's item 37 (a loose part's anchors are back where they were when
// it came loose) to everybody.
void NetSendCrushPartEvent(tCar_spec* car, qv_actor* actor);
// Every part of the car that can come loose comes off at once, flung out
// from the car.
void DetachAllCarParts(tCar_spec* car);
void DetachAllPlayerCarParts();
