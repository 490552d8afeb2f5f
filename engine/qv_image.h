// Driver images: static export tables of the engine and loaded shared objects.
#pragma once

// Adds / removes the engine's core export table to / from the image list.
int QvImageCoreAdd();
int QvImageCoreRemove();
