// Car parts that come loose: a part hangs from its car's body by a joint
// ("jointed") and may later come off as a free body ("detached"). The joints
// a loose part hangs by, the rules that knock it off, and the per-car lists
// of jointed and detached parts.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_model;
struct tCar_crush;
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
// list full stays where it is.
void CompactCrushPartLists(tCar_crush* crush);
