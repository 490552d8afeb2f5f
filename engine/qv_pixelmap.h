// Pixelmaps and the pixelmap library.
#pragma once

int QvPixelmapBegin();
int QvPixelmapEnd();
