// The hooks the asset helpers reach the layers above through.
#include "services/loader_hooks.h"

tLoader_hooks gLoader_hooks{};

void ResetLoaderHooks() { gLoader_hooks = {}; }

int TextureConversionOff() { return gLoader_hooks.texture_conversion_off ? gLoader_hooks.texture_conversion_off() : 0; }

qv_pixelmap* CurrentPalette() { return gLoader_hooks.current_palette ? gLoader_hooks.current_palette() : nullptr; }
