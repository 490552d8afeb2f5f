// The material (funk) and actor (groove) animations of tracks and cars: the
// records their file sections describe, the table of controlled variables
// both share, and the readers of the sections.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

#include "engine/math/qv_math.h"
#include "game/drawing/flics.h"

struct qv_actor;
struct qv_material;
struct qv_pixelmap;
struct tCar_spec;
struct tSmashable_info;

// The controlled variables: slot numbers 0..5759; a car in owner slot s
// numbers from s x 36, a track from 5400.
constexpr int kFunk_variable_count = 5760;
constexpr int kTrack_funk_variable_base = 5400;
// The owner of a free record and the track's owner id.
constexpr int kFunk_owner_free = -999;
constexpr int kFunk_owner_track = -2;

// Speed kinds (the waves both animations use).
enum : int32_t {
  kSpeed_linear = 0,
  kSpeed_harmonic = 1,
  kSpeed_flash = 2,
  kSpeed_controlled = 3,
  kSpeed_absolute = 4,
  kSpeed_continuous = 5,
  kSpeed_texturebits = 6,
};

// A list of light-bit letters ("THBVLRF" positions 0..6) and the car whose
// bits it reads (none for a track).
struct tFunk_bit_list {
  uint8_t count;
  uint8_t bits[35];
  tCar_spec* car;
};

// A face collected for distance activation, in model coordinates.
struct tFunk_prox_face {
  qv_vector3 v[3];
  qv_vector3 normal;  // (1, 0, 0) for a degenerate face
  float minus_d;      // the face's plane distance negated
};

constexpr int kMax_funk_frames = 8;
constexpr int kMax_funk_prox_faces = 500;

enum : int32_t { kFunk_constant = 0, kFunk_distance = 1, kFunk_lastlap = 2, kFunk_otherlaps = 3 };
enum : int32_t { kFunk_spin = 0, kFunk_rock = 1, kFunk_throb = 2, kFunk_slither = 3, kFunk_roll = 4 };
enum : int32_t { kFunk_frames = 0, kFunk_flic = 1, kFunk_camera = 2, kFunk_mirror = 3 };

struct tFunk_frames {
  int32_t speed_kind;
  float speed;
  int32_t count;
  int32_t current;
  int32_t has_matrices;
  qv_pixelmap* pixelmaps[kMax_funk_frames];
  qv_matrix23 matrices[kMax_funk_frames];
  tFunk_bit_list* bits;  // texturebits only
};

// An animation playing into the material: an 8-bit picture of the
// animation's size (rows rounded up to 4 bytes) coloured by the animation's
// own palette, so that neither the screen's palette nor other animations
// change it.
struct tFunk_flic {
  void* data;  // the whole file
  uint32_t size;
  tFlic_playback playback;
  qv_pixelmap* pixelmap;
  qv_pixelmap* palette;  // 1 x 256
  int32_t frame_count;
};

struct tFunk_cameras {
  int32_t tracking;  // 0 static, 1 tracking
  int32_t kept;      // read from the file and kept
  int32_t count;
  qv_actor** cameras;  // count camera actors
};

struct tFunk_mirror {
  float yon;  // the file's factor x the main camera's yon
  int32_t kept;
  qv_actor* camera;  // none without faces
  qv_matrix34 reflection;
  qv_vector3 min, max;  // the faces' rectangle in the mirror's plane basis
};

// One animated material.
struct tFunk_spec {
  int32_t owner;  // car owner slot, -2 track, -999 free
  int32_t stopped;
  qv_material* material;
  int32_t activation;
  int32_t mapping_kind;  // -1 none
  int32_t mapping_speed_kind;
  // spin {speed}; rock {speed, centre u, centre v, angle}; throb {speed u,
  // speed v, centre u, centre v, amplitude u, amplitude v}; slither {speed u,
  // speed v, amplitude u, amplitude v}; roll {speed u, speed v}.
  float mapping[6];
  tFunk_bit_list* mapping_bits;  // texturebits spin only
  int32_t lighting_speed_kind;   // -1 none
  float lighting_speed;
  tFunk_bit_list* lighting_bits;
  float lighting[6];       // ka mid, ka half-range, kd mid, kd half-range, ks mid, ks half-range
  int32_t texture_kind;    // -1 none
  int32_t texture_timing;  // 0 approximate, 1 accurate
  float last_change_time;
  tFunk_frames frames;
  tFunk_flic flic;
  tFunk_cameras camera;
  tFunk_mirror mirror;
  int32_t face_count;
  tFunk_prox_face* faces;
};

enum : int32_t { kGroove_straight = 0, kGroove_circular = 1 };
enum : int32_t { kGroove_spin = 0, kGroove_rock = 1, kGroove_throb = 2, kGroove_shear = 3 };

// One animated actor.
struct tGroove_spec {
  int32_t owner;
  int32_t applied;
  int32_t pause_bits;  // 1 path, 2 object motion
  qv_actor* actor;
  int32_t lollipop;    // 0 x, 1 y, 2 z, -1 none
  int32_t activation;  // 0 constant, 1 distance
  int32_t path_kind;   // -1 none
  int32_t path_speed_kind;
  int32_t path_state;
  float path_target;
  float path_speed;
  // straight: amplitudes x, y, z, centre x, y, z; circular: radius, centre x, y, z.
  float path[6];
  int32_t path_axis;  // circular: 0 x, 1 y, 2 z
  qv_vector3 object_centre;
  qv_vector3 path_position;
  int32_t object_kind;  // -1 none
  int32_t object_speed_kind;
  int32_t object_state;
  float object_target;
  // spin: speed; rock: speed, maximum angle, current angle; throb and
  // shear: speeds x, y, z, amplitudes x, y, z.
  float object[6];
  int32_t object_axis;   // spin and rock: 0 x, 1 y, 2 z
  tFunk_bit_list* bits;  // texturebits speeds
};

// The records (free ones among them) and their counts.
extern tFunk_spec* gFunk_specs;
extern int gFunk_spec_count;
extern tGroove_spec* gGroove_specs;
extern int gGroove_spec_count;

// A car's crush part as its funk sees it: the part's smashables and the
// actor whose models hold their materials.
struct tFunk_crush_part {
  tSmashable_info* smashables;
  int count;
  qv_actor* actor;
};

// Reads a funk section whose "START OF FUNK" line the caller has read, up to
// "END OF FUNK", appending records for owner; variable numbers in the file
// are added to variable_base. source names the file in errors. A material
// named by a smashable of one of crush_parts (a car's) is that smashable's,
// which takes the record's index as its funk; any other is found by name.
// Fatal 62 (a record not led by "NEXT FUNK"), 64 (an unknown material), 66
// (an unknown frame pixelmap), 72 (a variable out of range) and 115 (a file
// that ends inside the section, more than 8 frames, a tile count of 0, more
// than 500 faces, a count of more lines than the rest of the file holds or a
// mirror whose faces span no area), each naming the file and line; 5 (no
// camera).
void LoadFunkotronics(FILE* f, const char* source, int owner, int variable_base,
                      std::span<const tFunk_crush_part> crush_parts = {});
// Reads a groove section up to "END OF GROOVE" for owner, finding actors
// under root. Fatal 63 (a record not led by "NEXT GROOVE"), 65 (an unknown
// actor), 72, and 115 for a file that ends inside the section, each naming
// the file and line.
void LoadGroovidelics(FILE* f, const char* source, int owner, qv_actor* root, int variable_base, int allow_proxy = 0);
// The proxy that stands in for the actors a car's groove names and its car
// lacks ("PROXY.DAT" under the hidden holder), made on first need; NULL
// until then.
qv_actor* GetGrooveProxyActor();
// Free an owner's records and what they own.
void DisposeFunkotronics(int owner);
void DisposeGroovidelics(int owner);
// A wrecked car's animations stop: its records are freed except those the
// car still drives (a "controlled" or "absolute" mapping or lighting, or
// frames driven by "controlled" or "texturebits"; a groove whose path or
// object motion is "controlled" or "absolute"). Killed funk keeps its buffers.
void KillFunkotronics(int owner);
void KillGroovidelics(int owner);
// Rewinds the file and reads to its "START OF FUNK" ("START OF GROOVE")
// line: 1 when found, 0 at the end of the file.
int FindFunkSection(FILE* f);
int FindGrooveSection(FILE* f);

// A funk record by its index stops or runs again (recorded for the replay);
// SetFunkRunning takes 1 to run, 0 to stop.
void StopFunk(int index);
void StartFunk(int index);
void SetFunkRunning(int index, int running);

// Controlled variables: a negative number is ignored; above 5759 is fatal
// 73; an unbound variable ignores writes and reads as 0.
void SetFunkVariable(int number, float value);
// The bound value becomes fmod(value + delta, 1) and is returned (0 unbound).
float AddToFunkVariable(int number, float delta);
// The bound value as it stands (0 unbound, or for a negative number).
float GetFunkVariable(int number);

// The wave of a speed kind at game time t (ms): S the speed value (a period
// or a variable's value), A the amplitude, bits the list of "texturebits".
float FunkWave(int kind, float speed, float amplitude, float t, const tFunk_bit_list* bits);

// What the race tells the per-frame step: the player's lap and the race's lap
// count, the player's position and the main camera (none: distance records do
// not run), and whether an action replay is shown paused.
struct tFunk_race_view {
  int player_lap;
  int race_laps;
  const qv_vector3* player_position;
  const qv_matrix34* camera_to_world;
  int replay_on;      // an action replay is shown
  int replay_paused;  // and stands still
  float camera_yon;
  // 1 when no camera sees the point within the squared range (0: each
  // camera's own yon); none: every point is out of sight.
  int (*is_point_out_of_sight)(const qv_vector3* point, float range_squared);
};
// Installs the view the race keeps up to date (NULL: no race; only constant
// records run).
void SetFunkRaceView(const tFunk_race_view* view);
// The squared activation range of distance records becomes (yon x 1.02)^2.
void SetFunkActivationRange(float yon);
// Once per race frame: every running record animates its material's mapping,
// lighting and texture at the game time: frames flip, animations decode
// their next frames (looping, and moving on while a replay runs backwards),
// and camera and mirror views are queued for rendering into their materials.
void ProcessFunkotronics();

// Once per race frame, first: clears every groove record's applied flag.
void ResetGrooveFlags();
// Once per race frame: every groove record not yet applied this frame moves
// its actor at the game time.
void ProcessGroovidelics();
// Moves one record's actor at game time t when it is in sight. With
// on_demand (the physics asking ahead of the frame) the catch-up states are
// set so that the frame's own evaluation does not pull the actor back.
void ApplyGroove(tGroove_spec* spec, float t, int on_demand);
// The groove that drives actor, or NULL.
tGroove_spec* FindGrooveByActor(const qv_actor* actor);
// The physics' groove callback, when it takes faces of a moving actor: the
// first record of the actor, unless it is catching up, applied on demand at
// this frame's time, so that the physics meets the actor where the frame
// will draw it.
void GrooveOnDemand(qv_actor* actor);
// The replay puts a record's actor and catch-up states back.
void RestoreGrooveState(int index, const qv_matrix34* matrix, int path_state, int object_state, float path_target,
                        float object_target);
// Pause bits (1 path, 2 object motion) of the actor's first record: set or
// cleared. Returns its index, or the record count when none drives it.
int PauseGroove(const qv_actor* actor, int bits);
int UnpauseGroove(const qv_actor* actor, int bits);
// Frees every record that drives the actor.
void KillGroovesOfActor(const qv_actor* actor);

// Frees every record and unbinds every variable (for tests).
void ResetFunkGroove();
