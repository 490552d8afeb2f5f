// What the action replay does to smashed objects: a model changed, hidden or
// shown again, faces taken out of a model or put back, a material's texture
// changed (kinds 33, 34 and 36, both ways).
#pragma once

#include <cstdint>
#include <span>

struct qv_actor;
struct qv_material;
struct qv_model;
struct qv_pixelmap;
struct tCar_spec;
struct tPipe_smash_face;

void SetActorModel(qv_actor* actor, qv_model* model);
void ShowSmashActor(qv_actor* actor);
void HideSmashActor(qv_actor* actor);
// The last n faces of the model go.
void RemoveSmashFaces(qv_model* model, int n);
// The faces come back at the end of the model's list with the material; those
// the model's face array has no room for stay out.
void RestoreSmashFaces(qv_model* model, std::span<const tPipe_smash_face> faces, qv_material* material);
// The material shows the new map (the old one is the chunk's other half);
// a car's material has the in-car view sorted again.
void ApplySmashTexture(qv_material* material, tCar_spec* car, qv_pixelmap* old_map, qv_pixelmap* new_map);
