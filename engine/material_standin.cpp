// Material queries for model preparation until materials are prepared for a renderer.
#include "engine/model_material.h"

void* QvMaterialStoredState(const qv_material*) { return nullptr; }
bool QvMaterialNeedsBlending(const qv_material*) { return false; }
