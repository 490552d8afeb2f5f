// The smashables of a car's crushable part: read with the part from the
// car's crush data file and bound to the part's model when the car is set up.
#pragma once

#include <cstdio>

struct qv_actor;
struct tCrush_data;
struct tCrush_model;
struct tStorage_space;

// A count line (0..65535; anything else is fatal 115 naming source), then per
// smashable a name line (15 characters kept) and its smash levels without
// collision kinds, into part's smashable list; the levels' sound ids are
// loaded into space (NULL: kept as read). Each starts with no funk.
void ReadCrushSmashables(FILE* f, const char* source, tCrush_data* part, tStorage_space* space);
// Frees the part's smashables and their levels and clears the list.
void FreeCrushSmashables(tCrush_data* part);
// Binds each of the part's smashables to the material of its name among the
// faces of the actor's own model (none: fatal 120 with the name and its line
// of file, the crush data file): the
// vertices of those faces are marked with the smashable's index in table,
// the material loses its name (so no other car's look-up finds it) and
// shows the smashable's intact texture.
void BindCrushSmashables(qv_actor* actor, tCrush_data* part, tCrush_model* table, const char* file);
