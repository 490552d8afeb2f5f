// Start-up's look at the first race's track: its track is loaded with the
// rest of the start-up, and when asked (ROADMANGLER_VIEW=track) the program
// shows the world through the track's visible columns from the start point
// instead of the title scene, until the race flow takes over.
#pragma once

#include <cstdint>

struct qv_pixelmap;

// Loads the first race of the race list and its track.
void LoadStartingTrack();
// Whether the environment asks for the track view.
int TrackViewRequested();
// Makes the camera at the start point, looking along the start heading, for
// the z-buffered renderer already begun; 0 (logged) when it cannot.
int TrackViewBegin(const qv_pixelmap* view);
// Draws the track into colour and depth.
void TrackViewRender(qv_pixelmap* colour, qv_pixelmap* depth);
