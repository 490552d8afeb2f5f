// What model preparation needs to know of a material. The materials module
// provides these; until it exists every material reads as unprepared and opaque.
#pragma once

struct qv_material;

// The renderer's stored state of the material, or NULL.
void* QvMaterialStoredState(const qv_material* material);
// Whether faces of this material must be drawn blended.
bool QvMaterialNeedsBlending(const qv_material* material);
