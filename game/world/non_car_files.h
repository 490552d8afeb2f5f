// Physical scenery objects (non-cars): the reader of their object files with
// the physics shape lists that car files use too, and the cache of the plain
// "Simple" materials that shrapnel and effects are coloured with.
#pragma once

#include <cstdint>
#include <cstdio>

struct qv_material;
struct tCollision_shape;
struct tNon_car_spec;

// Object numbers index a table of this many entries.
constexpr int kMax_non_car_numbers = 100;
constexpr int kMax_shrapnel_colours = 10;
constexpr int kMax_simple_materials = 32;
constexpr int kMax_polyhedron_points = 32;
constexpr int kMax_wire_frame_points = 64;
constexpr int kMax_extra_points = 6;

// Reads one object file (opened and closed by the caller; file_name names it
// in fatal errors) into the template record and its physics body, which must
// exist (record->collision_object). A first value below 100 is the old form
// (one box, no shrapnel colours); 100 and up is the version of the new form,
// above 100 with keyword lines up to "END". An object number outside
// 0..99 is refused.
void ReadPhysicsObject(FILE* f, const char* file_name, tNon_car_spec* record);
// Reads a shape list (a count, then "box", "polyhedron", "sphere" or "wire"
// shapes, any case) and appends the shapes, prepared, to *list in file order.
// With polyhedra_only (a body that crushes) any other kind refuses its line.
void ReadPhysicsShape(tCollision_shape** list, FILE* f, const char* file_name, bool polyhedra_only = false);
// The cached "Simple" material for "r,g,b" (a missing value counts 0) or an
// obsolete code "Mnn" (an unknown code is a fatal error); made, registered
// and cached on first use. Once 32 colours are cached a new colour gets the
// engine's default material.
qv_material* GetSimpleMaterial(const char* text);
// A count line and that many simple-material lines into a list of at most
// 10 (more is refused naming the file); returns the count.
int ReadShrapnelColours(FILE* f, const char* file_name, qv_material** materials);

// Forgets the cached simple materials (they belong to the engine's registry) for tests.
void ResetSimpleMaterials();
