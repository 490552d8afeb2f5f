// The frame renderer's set-up: the screen, the render window the 3D view is
// drawn into with its depth buffer, the hybrid renderer; the view size; the
// screen shakes.
#pragma once

struct qv_pixelmap;

// The part of the back screen the 3D view is drawn into, its origin at its centre.
extern qv_pixelmap* gRender_window;

// Allocates the screen and its buffers, the render window over the whole
// back screen and its depth buffer (fatal errors 1 and 2), and begins the
// hybrid renderer.
void SetUpRenderWindow();
// Places the render window on the view rectangle of the race mode and
// re-derives the cameras' projection.
void ApplyViewSize();
// Start-up: the shake slots; the picture "Evalu01.PIX" is loaded when it is
// there (it is never drawn).
void InitScreenShakes();
// Frees every shake slot.
void ClearScreenShakes();
