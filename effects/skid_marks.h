// Skid marks, oil trails and pedestrian smears: one pool of 100 flat quads
// reused round-robin. A trail is a chain of marks: a mark stretches while the
// trail runs straight over one surface and a new one starts in the next slot
// when it bends, changes surface, grows too long or changes width.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_material;
struct tCar_spec;

constexpr int kSkid_mark_slots = 100;
// The decal layer (1 to 4) the marks hang in.
constexpr int kSkid_mark_layer = 4;
// The two mark materials: the oil smear and the giblet smear.
constexpr int kSkid_mark_materials = 2;
// The width of a wheel's mark and the least distance a wheel moves before
// the trail goes on.
constexpr float kWheel_skid_width = 0.05f;
constexpr float kSkid_min_step = 0.05f;
constexpr float kSkid_max_length = 0.5f;

struct tSkid_mark {
  qv_actor* actor;
  qv_vector3 normal;
  qv_vector3 centre;
};

// At program start: the two materials (built from their pictures when not
// registered; neither: the engine's fatal route) and the 100 hidden marks
// under decal layer 4.
void SetUpSkidMarks();
qv_material* GetSkidMarkMaterial(int which);
const tSkid_mark& GetSkidMark(int slot);
int GetNextSkidMarkSlot();
// At race start: every mark hidden. One mark hidden.
void HideAllSkidMarks();
void HideSkidMark(int slot);
// After each physics step, per wheel: goes on with the wheel's trail where
// it skids or carries oil.
void LayWheelSkid(tCar_spec* car, int wheel);
// Stretches the current mark (*index) to new_point or starts the next one;
// 1 when the surface turned (nothing laid, *index -1), else 0.
int ExtendSkidMark(int16_t* index, qv_vector3* start, qv_vector3* end, qv_material* material,
                   const qv_vector3* new_point, const qv_vector3* new_normal, const qv_vector3* last_point,
                   const qv_vector3* last_normal, float distance, float width);
// A car's trails end and its oil trails dry (car reset).
void ResetCarSkids(tCar_spec* car);
// Once per frame: every visible mark back at its centre.
void ResetSkidMarkPositions();
// The replay puts a mark back: its matrix and material, shown.
void SetSkidMark(int slot, const qv_matrix34* matrix, qv_material* material);

// Forgets the pool (for tests; frees nothing).
void ResetSkidMarkState();
