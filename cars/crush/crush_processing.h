// The crush work of a race frame: collisions only queue impacts, flap
// requests and loose parts; once a frame, after the car tick and the replay
// recording, the queued impacts are applied (or become twist candidates),
// crushed collision shapes are rebuilt, flaps open, shut and swing, at most
// one part a second comes loose, and cars hit too hard to crush may twist.
// Also the network form of an impact.
#pragma once

#include <cstdint>

#include "game/net/net_items.h"

struct qv_actor;
struct tCar_spec;
struct tCrush_impact;

constexpr int kPacked_impact_size = 40;
constexpr float kPacked_impact_range = 10.0f;  // points over -10..10, amounts over 0..10
constexpr uint8_t kNet_crush_impact_item_size = 48;
constexpr uint32_t kLoose_part_interval = 1000;  // ms between parts coming loose

// An impact as peers receive it: count (1 byte), 1 byte unused, 4 packed
// points (6 bytes each, only count written), the amount (u16), the packed
// direction, 2 bytes unused, the seed (4 bytes); little-endian.
struct tPacked_impact {
  uint8_t bytes[kPacked_impact_size];
};

// Game time (ms) before which no further part comes loose; 0 at race start.
extern uint32_t gNext_loose_time;
// Physics clock (ms) of the last flap pass; every car's flaps swing over the same span.
extern uint32_t gFlap_sample_time;

// Once per race frame, in the race loop.
void ProcessCrush();
void PackCrushImpact(const tCrush_impact* impact, tPacked_impact* packed);
// The impact back from its packed form, centre the mean of its points.
// Returns 0 (impact untouched) when the count is not 1..4.
int UnpackCrushImpact(tCrush_impact* impact, const tPacked_impact* packed);
// Rebuilds the car's collision shapes from its crush samples (as its
// changed bits ask) and, when they may have grown, pushes the car out of
// whatever it now overlaps. Returns 1 when no free place was found in ten
// tries: the car keeps its old shapes and position and changed its bits.
int ApplyCrushedShapes(tCar_spec* car);
// 1 when a twisted car's part reaches the 40 % of the bent end nearest the
// pivot, where it must not come loose (a part without a model counts).
int IsPartInTwistZone(qv_actor* actor, float pivot_z, float far_z);
