// The track's column grid: the world cut into cells on the ground plane
// (x, z), each holding the actors placed in it, so that drawing, searching
// and colliding look only at what is near. Building it also gathers the
// track's non-car scenery actors and pulls the faces of smashable materials
// of each cell into a model of their own. The race's surface table and the
// track's extra actor are kept beside it.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"
#include "game/records/program_state.h"

struct qv_actor;
struct qv_material;
struct qv_model;
struct qv_pixelmap;

// Room the non-car list keeps beyond the track's own objects for actors added in the race.
constexpr int kNon_car_extra_room = 250;
// Room of a cell's smashable model for vertices and for faces.
constexpr int kSmashable_model_room = 2000;

// The race's track (its grid; the same record as gProgram_state.track), the
// model actor the track keeps beside the grid (or none), and the material
// every cell's source actor takes.
extern tTrack_columns& gTrack_columns;
extern qv_actor* gTrack_additional_actor;
extern qv_material* gDefault_track_material;

// Makes and registers gDefault_track_material: flat (ka 1, kd and ks 0), the
// one colour index 227 and, when render_palette is given, that entry's colour.
void CreateDefaultTrackMaterial(const qv_pixelmap* render_palette);

// Room of the non-car list (count + 250 when built) and the count of the
// track's own objects in it; later entries are run-time actors the list owns.
extern int32_t gNon_car_capacity;
extern int32_t gInitial_non_car_count;
// Draw whole cells (1, the start) or only their source actors (0).
extern int gRender_whole_columns;

// What the grid builder asks of the smash effects and the pedestrians; every
// slot may be empty (no smashables, no spawn points).
struct tTrack_column_hooks {
  void (*tag_smashable_actor)(qv_actor* actor);
  int (*is_geometry_smash_material)(
      const qv_material* material);                         // non-zero: the face moves to the cell's smashable model
  int (*estimate_smash_split_size)(const qv_model* model);  // extra vertices and faces to room for splitting
  void (*spawn_peds_on_face)(qv_model* model, int face);
};
// Installs the hooks (NULL: none).
void SetTrackColumnHooks(const tTrack_column_hooks* hooks);
const tTrack_column_hooks& GetTrackColumnHooks();

// Builds the grid of a freshly loaded track from its world actor's
// identifier ("PP" form or "columns rows margin non-car-count"; without
// numbers a single cell holding the whole world). file_name names the world
// actor's file in fatal errors (an identifier of the old three-number form,
// a wrong "PP" format, a grid of 0 columns or rows, or a non-car count below
// 0 or above the actors of the world).
void ExtractTrackColumns(tTrack_columns* track, const char* file_name);
// Frees the grid: the smashable models, the rows, the run-time non-car
// actors and the non-car list. The world tree itself belongs to the track.
// Does nothing for a track without a grid.
void DisposeTrackColumns(tTrack_columns* track);
// The cell holding the ground position (x, z), clamped to the grid.
void GetTrackColumnOfPoint(uint8_t* column, uint8_t* row, qv_scalar x, qv_scalar z, const tTrack_columns* track);
// Adds the cells near the camera's view to the current z-buffer render, or
// the root actor whole when the track has no grid.
void RenderVisibleColumns(qv_actor* root, const tTrack_columns* track, qv_actor* camera,
                          const qv_matrix34* camera_matrix);

// Match kinds and flags of FindActorsNear.
enum : int {
  kActor_match_none = 0,
  kActor_match_model_name = 1,  // the character of the actor's model's identifier
  kActor_match_actor_name = 2,  // the character of the actor's own identifier
};
enum : unsigned {
  kActor_near_ampersand = 0x01,      // actors named "&..." (0x02 too)
  kActor_near_other_name = 0x04,     // actors without a name or with one not led by '&'
  kActor_near_models_only = 0x1000,  // kind flag 0x10 in the high byte: MODEL actors only
};
using tActor_near_callback = intptr_t (*)(qv_actor* actor, void* user);
// Calls callback for each actor of the cells within radius of point that
// passes the filter (name flags in the low byte of flags, kind flags in the
// high byte; match_position counts back from the end when negative); returns
// the first non-zero answer, else 0.
intptr_t FindActorsNear(const tTrack_columns* track, const qv_vector3* point, qv_scalar radius, int match_kind,
                        char match_character, signed char match_position, unsigned flags, tActor_near_callback callback,
                        void* user);

// The search the sound generators use (SetNearActorSearch): MODEL actors
// named "&..." of the race's track within radius of point whose model's
// identifier begins with name_char, until visit answers non-zero; returns
// that answer, else 0.
int FindSoundActorsNear(const float* point, float radius, char name_char, int (*visit)(qv_actor* actor, void* data),
                        void* data);

// Replaces how RenderVisibleColumns adds an actor to the render (NULL: the
// z-buffer scene's own add), for tests.
void SetColumnRenderAdd(void (*add)(qv_actor* actor));
// Puts the grid's module state back (hooks, counts, the render switch) for tests.
void ResetTrackColumns();
