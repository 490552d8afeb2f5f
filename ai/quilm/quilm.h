// The bone library: skeleton forms, keyframed moves, axis remaps and
// personalities loaded from the PEDS folder of the data directory; character
// instances that play, queue and blend moves and pose one actor per bone; and
// the hand-over of an instance's bodies to the physics library (passive
// obstacles or an active ragdoll) and back. The library knows nothing of the
// game: the client fills its callback record and the game hooks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

#include "engine/math/qv_math.h"
#include "physics/zolt/zolt_types.h"

struct qv_actor;
struct qv_model;
struct qv_material;
struct tStorage_space;
struct tByte_reader;

// ---------------------------------------------------------------- limits
constexpr int kQuilm_max_remaps = 10;
constexpr int kQuilm_max_moves = 250;
constexpr int kQuilm_max_forms = 20;
constexpr int kQuilm_max_personalities = 50;
constexpr int kQuilm_name_size = 40;            // names and bone names: 39 characters
constexpr int kQuilm_max_bones = 32;            // a form's bones: one bit each in the bone mask
constexpr int kQuilm_max_file_bones = 50;       // bones of a move file
constexpr int kQuilm_move_file_name_size = 33;  // a move file's bone name field
constexpr int kQuilm_max_frames = 65535;        // a move's frame count is 16-bit
constexpr int kQuilm_max_form_moves = 100;
constexpr int kQuilm_part_models = 4;
constexpr int kQuilm_max_stored_materials = 50;
constexpr int kQuilm_blend_slots = 20;
constexpr int kQuilm_blend_bones = 50;

// Axis codes of remaps: "+X" 0, "+Y" 1, "+Z" 2, "-X" 3, "-Y" 4, "-Z" 5.
enum : int32_t { kQuilm_axis_plus_x = 0, kQuilm_axis_minus_x = 3 };

// Shape keywords of a form's bones (indices 0 to 4 and 8).
enum : uint8_t {
  kQuilm_shape_box = 0,
  kQuilm_shape_polyhedron = 1,
  kQuilm_shape_line = 2,
  kQuilm_shape_polygon = 3,
  kQuilm_shape_sphere = 4,
  kQuilm_shape_none = 8,
};

// Joint keywords (the joint's kind is the index).
enum : int32_t {
  kQuilm_joint_none = 0,
  kQuilm_joint_hinge = 1,
  kQuilm_joint_universal = 2,
  kQuilm_joint_ball_and_socket = 3,
  kQuilm_joint_quick_hinge = 4,
  kQuilm_joint_phantom = 8,
  kQuilm_joint_false = 9,
};

// Physics modes of an instance: bit 0 simple body, bit 1 boned bodies, bit 2 active.
enum : uint32_t {
  kQuilm_physics_off = 0,
  kQuilm_passive_simple = 1,
  kQuilm_passive_boned = 2,
  kQuilm_physics_active = 4,
  kQuilm_active_simple = 5,
  kQuilm_active_boned = 6,
};

// Play bits of an instance.
enum : uint8_t {
  kQuilm_play_posed = 0x01,          // cleared by every pose
  kQuilm_play_notify_at_end = 0x02,  // call the client's next-move slot at the last frame
  kQuilm_play_queued_notify = 0x04,  // the notify bit the queued move receives
};

constexpr uint32_t kQuilm_move_hold_ends = 0x1;    // play flag: stop at the ends instead of wrapping
constexpr int32_t kQuilm_force_restart = 1 << 30;  // bit of a move identifier or a blend value
constexpr int32_t kQuilm_placement_ground = 0;     // a move setting's placement "GROUND"

// Body owner kinds written by the library.
enum : uint8_t {
  kQuilm_owner_simple = 2,
  kQuilm_owner_first_bones = 3,  // boned bones 0 and 1
  kQuilm_owner_bone = 4,
  kQuilm_owner_limb = 5,  // a detached bone
};

// ---------------------------------------------------------------- records
struct tQuilm_remap_bone {
  char name[kQuilm_name_size];
  int32_t direction[3];  // axis codes for direction and position vectors
  int32_t scale[3];      // axis codes for scale factors
};

struct tQuilm_remap {
  char name[kQuilm_name_size];
  int32_t bone_count;
  tQuilm_remap_bone* bones;
};

struct tQuilm_frame {
  qv_matrix34 root;  // rows 0-2 the root bone's rotation, row 3 its displacement from the previous frame
  uint8_t* angles;   // three bytes per bone of the form, in form bone order
};

struct tQuilm_move {
  char name[kQuilm_name_size];
  uint16_t frame_count;
  uint8_t stationary;
  uint8_t kept_axes;  // bit 0 X, bit 1 Y, bit 2 Z
  int32_t frame_period;
  uint32_t play_flags;
  qv_vector3 travel;  // unit, or zero when stationary
  qv_vector3 facing;
  tQuilm_frame* frames;
};

// A body of the library: the physics record and what the library keeps beside it.
struct tQuilm_body : tCollision_object {
  uint8_t bone;
  uint8_t shape_kind;  // the bone's shape keyword
  uint8_t awake;       // set at set-up and when the body is woken
  qv_scalar scale;     // 1.0 at set-up
  void* client;        // cleared at set-up and when the body leaves the world
  uint8_t set_up;      // its shape has been built from bounds
  // The car physics' time stamp of the body: the end of the sub-step in
  // which the pedestrians launched it (a push, an electrocution).
  uint32_t step_stamp;
};

struct tQuilm_bone_info {
  char name[kQuilm_name_size];
  int8_t parent;  // -1 for a root
  tQuilm_remap_bone* remap;
  tPhysics_joint* joint;
  qv_scalar mass;
  uint8_t shape_kind;
};

struct tQuilm_actor_set {
  uint8_t in_use;
  qv_actor** actors;  // one MODEL actor per bone
};

struct tQuilm_phys_set {
  uint8_t in_use;
  tQuilm_body** bodies;  // one per bone, none for bones without mass
};

struct tQuilm_simple_set {
  uint8_t in_use;
  tQuilm_body* body;
};

struct tQuilm_form_move {
  int32_t id;
  tQuilm_move* move;
};

struct tQuilm_form {
  char name[kQuilm_name_size];
  uint8_t move_count;
  uint8_t bone_count;
  uint8_t actor_set_count;
  uint8_t simple_count;
  uint8_t boned_count;
  uint8_t stored_count;
  tQuilm_actor_set* actor_sets;
  tQuilm_phys_set* boned_sets;
  tQuilm_simple_set* simple_sets;
  tQuilm_bone_info* bones;
  tQuilm_form_move* moves;
  tQuilm_remap* remap;
  qv_matrix34** stored;  // per-bone pose buffers; first scalar 0 free, 1 taken
  uint8_t client[4];
};

struct tQuilm_part_model {
  qv_model* model;
  qv_model* copy;
};

struct tQuilm_person_part {
  tQuilm_part_model models[kQuilm_part_models];
  qv_vector3 anchor;         // in the bone's frame
  qv_vector3 parent_anchor;  // in the parent's frame
  tPhysics_joint* joint;     // this personality's copy of the bone's joint
  uint8_t given;             // its entry has been read
};

struct tQuilm_person_move {
  int32_t placement;  // kQuilm_placement_ground or -1
  qv_scalar clearance;
  qv_scalar stride_scale;
};

struct tQuilm_personality {
  char name[kQuilm_name_size];
  tQuilm_form* form;
  tQuilm_person_part* parts;
  tQuilm_person_move* moves;
  qv_bounds3 box;
  qv_scalar mass;
  qv_vector3 centre;
  qv_scalar extent;
  void* client;
};

struct tQuilm_blend_bone {
  uint8_t start[3];
  int8_t delta[3];
};

struct tQuilm_blend {
  qv_scalar t;
  qv_scalar rate;  // per ms; 0 = free slot
  qv_vector3 old_velocity;
  qv_vector3 new_velocity;
  qv_vector3 old_facing;
  uint8_t keep_orientation;
  tQuilm_blend_bone bones[kQuilm_blend_bones];
};

struct tQuilm_char_instance {
  tQuilm_personality* personality;
  int8_t actor_set;
  int8_t physics_set;
  int8_t limb_set;
  int8_t current_move;
  int8_t queued_move;
  uint8_t play_bits;
  int8_t model_selector;
  uint32_t bone_mask;
  uint32_t restore_mask;
  uint32_t physics_mode;
  qv_scalar frame_fraction;
  uint16_t current_frame;
  int16_t frame_period;  // negative: the move plays backwards
  int16_t queued_period;
  uint32_t last_step_time;
  qv_matrix34* stored_pose;
  qv_matrix34 root;
  qv_matrix34 travel_orientation;
  qv_matrix34 pose_orientation;
  tQuilm_blend* blend;
  qv_vector3 direction;
  qv_vector3 up;
  qv_vector3 velocity;
  void* client;
  qv_matrix34* override_matrices;
};

// The client's callback record; any slot may be empty.
struct tQuilm_client_callbacks {
  void (*impact)(tQuilm_char_instance* instance, tQuilm_body* body, int value);
  int (*may_leave_physics)(tQuilm_char_instance* instance, tQuilm_body* body);
  int (*body_moved)(tQuilm_char_instance* instance, tQuilm_body* body, int value);
  int (*next_move)(tQuilm_char_instance* instance);
  void (*body_set_up)(tQuilm_body* body, int owner_kind);
  void (*form_extra)(tQuilm_form* form, FILE* file);
  void (*form_freed)(tQuilm_form* form);
  void (*personality_extra)(tQuilm_personality* personality, FILE* file);
  void (*personality_freed)(tQuilm_personality* personality);
};

// What the library asks of the game beyond the client record; empty entries
// give: no replay shown, ground at height 0, no actor attached to the world,
// no twitch, buoyancy 0 and no asset storage.
struct tQuilm_game_hooks {
  int (*replay_shown)();
  int (*replay_backwards)();  // while shown: the replay runs backwards
  qv_scalar (*ground_height_under)(const qv_vector3* point);
  void (*attach_bone_actor)(tQuilm_char_instance* instance, int bone, qv_actor* actor);
  void (*twitch)(tQuilm_char_instance* instance, int bone, uint8_t angles[3]);
  qv_scalar buoyancy;       // body parameter 8 of bodies added to the world
  tStorage_space* storage;  // where a personality's folder of assets loads
};

// ---------------------------------------------------------------- set-up and data files
// Stores the client record (may be NULL), empties the caches and the stored
// materials, fills the trigonometry tables and clears the switches.
void QuilmInit(const tQuilm_client_callbacks* callbacks);
// Installs the game hooks (NULL: none); kept until replaced.
void QuilmSetGameHooks(const tQuilm_game_hooks* hooks);

// Applies an entry's direction codes to v in place (component k becomes v[c_k mod 3], negated when c_k > 2).
void QuilmRemapVector(const tQuilm_remap_bone* entry, qv_vector3* v);

// The loaders: fatal "QUILM ERROR" texts for a missing or refused file (the
// refusal names the file and what is wrong) and for a full cache. The Find
// forms answer the cached record of that name or load it.
tQuilm_remap* QuilmLoadRemap(const char* name);  // NULL for "NONE"
tQuilm_remap* QuilmFindRemap(const char* name);
tQuilm_move* QuilmLoadMove(const char* file_name, tQuilm_form* form, const char* kept_axes, const qv_vector3* facing,
                           uint32_t play_flags);
tQuilm_move* QuilmFindMove(const char* file_name, tQuilm_form* form, const char* kept_axes, const qv_vector3* facing,
                           uint32_t play_flags);
tQuilm_form* QuilmLoadForm(const char* name);
tQuilm_form* QuilmFindForm(const char* name);
tQuilm_personality* QuilmLoadPersonality(const char* name);
tQuilm_personality* QuilmFindPersonality(const char* name);

// Reads a binary move file for form from r (named by r's name): the move, or
// NULL with *refusal saying what is wrong (nothing is kept then). The record
// is not named, timed or cached.
tQuilm_move* QuilmReadMove(tByte_reader* r, const tQuilm_form* form, const char* kept_axes, const qv_vector3* facing,
                           uint32_t play_flags, const char** refusal);

// The binary move file: bone_count names (at most 32 characters each) and
// frame_count x bone_count matrices in the file's Z-up frame, frame by frame.
// false when a write fails or the counts are out of range.
bool QuilmWriteMoveFile(FILE* stream, std::span<const char* const> bone_names, int frame_count,
                        std::span<const qv_matrix34> matrices);
// The file's Z-up matrix of a matrix of the engine's frame (the reader's conversion undone).
qv_matrix34 QuilmMoveFileMatrix(const qv_matrix34& engine);

void QuilmFreeRemap(tQuilm_remap* remap);
void QuilmFreeMove(tQuilm_move* move);
void QuilmFreeForm(tQuilm_form* form);
void QuilmFreePersonality(tQuilm_personality* personality);
void QuilmFreeAllRemaps();
void QuilmFreeAllMoves();
void QuilmFreeAllForms();
void QuilmFreeAllPersonalities();
// Remaps, personalities, moves, forms; the blend slots; the cloned materials; the frozen switch.
void QuilmFreeAll();

// out = a x b; when every component is below 2.3841858e-6 in size, a x E with
// E the axis of a's smallest component (ties prefer X, then Y).
void QuilmPerpendicularAxis(qv_vector3* out, const qv_vector3* a, const qv_vector3* b);
// The same for turning a onto b: the fallback E is X when |a.x| <= |a.z|, else Z.
void QuilmTurnAxis(qv_vector3* out, const qv_vector3* a, const qv_vector3* b);

// ---------------------------------------------------------------- instances, moves and pose
// A new instance of the personality (found or loaded) placed at matrix: no
// sets, no moves, masks and bits 0, both orientations identity.
tQuilm_char_instance* QuilmNewInstance(const char* personality, const qv_matrix34* matrix);
void QuilmFreeInstance(tQuilm_char_instance* instance);

// Actor sets: 0 taken, 1 none free, 2 the instance already has one; releasing: 0, or 11 without one.
int QuilmTakeActorSet(tQuilm_char_instance* instance, int set);
int QuilmTakeFreeActorSet(tQuilm_char_instance* instance);
int QuilmReleaseActorSet(tQuilm_char_instance* instance);

// The root's matrix (its own without an actor set, else the first override,
// else the set's first actor's), bone i's matrix the same way (NULL for a
// child bone without a set), and the set's first actor (NULL without one).
qv_matrix34* QuilmGetInstanceMatrix(tQuilm_char_instance* instance);
qv_matrix34* QuilmGetBoneMatrix(tQuilm_char_instance* instance, int bone);
qv_actor* QuilmGetInstanceActor(tQuilm_char_instance* instance);

// Starts (or with a negative blend queues) the move of identifier (bit 30:
// restart even when it plays; -1: the current move, only its speed changes).
// speed >= 0 is the frame period in ms, a negative one multiplies the move's
// own period. blend > 0 blends from the previous move (bit 30: keep the
// orientation at its end). 0 started, 1 nothing to start, 2 no such move.
int QuilmStartMove(tQuilm_char_instance* instance, int32_t identifier, int speed, int32_t blend, int notify,
                   uint32_t now);
// Steps the current move to now (at most 10 frames either way): the frames stepped.
int QuilmAdvance(tQuilm_char_instance* instance, uint32_t now);
// Poses the bones from the current frame: mode 0 all, 1 root only, 2 root
// translation only, 3 child bones only; the root moves by the frame's
// displacement when apply_displacement is set.
void QuilmUpdatePose(tQuilm_char_instance* instance, int mode, int apply_displacement);
// Turns the figure to face direction (NULL: the last one given) on up (NULL: y).
void QuilmSetInstanceDirection(tQuilm_char_instance* instance, const qv_vector3* direction, const qv_vector3* up);
// Puts the root at point: mode -1 as given, 0 on the ground under it plus the
// move's clearance, 1 at its height plus the clearance.
void QuilmPlaceInstance(tQuilm_char_instance* instance, const qv_vector3* point, int mode);
void QuilmRebasePose(tQuilm_char_instance* instance);
void QuilmCancelBlend(tQuilm_char_instance* instance);
// A frame's bone rotation Rx(a) Ry(b) Rz(c) from its three angle bytes (translation 0).
void QuilmBoneRotation(qv_matrix34* out, const uint8_t angles[3]);

// Model selection: level 0..3 (or -1: the same slot) under selector 0 (listed
// models) or 1 (the copies); 1 done, 0 not.
int QuilmSetBoneModelLevel(tQuilm_char_instance* instance, int bone, int level, int selector);
void QuilmSetAllBoneModelLevels(tQuilm_char_instance* instance, int level, int selector);
void QuilmSetBoneModel(tQuilm_char_instance* instance, int bone, qv_model* model, int selector);
qv_model* QuilmGetBoneModel(tQuilm_char_instance* instance, int bone);
int QuilmGetModelSelector(tQuilm_char_instance* instance);

int QuilmFindBone(tQuilm_char_instance* instance, const char* name);  // -1 when none
// The personality's clearance for the move at position move (an engine failure outside the table).
qv_scalar GetClearance(tQuilm_char_instance* instance, int move);
int QuilmGetCurrentMoveId(tQuilm_char_instance* instance);  // the identifier plus one, 0 without a move

// Scales bone (-1 every bone, -2 the form's client-chosen bone in client byte
// 1) of every personality and form by s, the physics values too when asked.
void QuilmScaleAll(int bone, const qv_vector3* s, int also_physics);
void QuilmScaleModel(qv_model* model, qv_scalar sx, qv_scalar sy, qv_scalar sz);
void QuilmScaleModelUniform(qv_model* model, qv_scalar s);
void QuilmForEachMaterial(void (*callback)(qv_material* material));
void QuilmForEachBody(void (*callback)(tQuilm_body* body));  // NULL for bones without mass
void QuilmForEachModel(void (*callback)(qv_model* model));

void QuilmFreeze();
void QuilmUnfreeze();
void QuilmKeepOrientationOn();
void QuilmKeepOrientationOff();

// ---------------------------------------------------------------- ragdoll physics
// Sets a body up for an instance's bone (kind 0 simple, 1 bones 0 and 1,
// 2 other bones, 3 a detached bone) from its actor and box bounds (NULL: its
// shape's box), adding it to the world when asked: 1, or 0 when it could not be added.
int QuilmMakeBoneBody(tQuilm_char_instance* instance, tQuilm_body* body, qv_actor* actor, const qv_bounds3* bounds,
                      const qv_vector3* centre, int kind, int active, int add, int bone, const qv_vector3* point_a,
                      const qv_vector3* point_b);
// Enters the physics world passive (boned: one jointed tree of the bones'
// bodies; simple: one box): 0, 21 no free set or actor set, 23 already at that level.
int QuilmGoPhysical(tQuilm_char_instance* instance, int boned, int active, int set);
int QuilmLeavePhysics(tQuilm_char_instance* instance);  // 0, or 31 when not in physics
int QuilmGoActive(tQuilm_char_instance* instance);      // 0, 23 already active, 21 not in physics
int QuilmLeaveActive(tQuilm_char_instance* instance);   // 1 back to animation, 0 kept physical by the client
// Wanted mode 0, 1, 2, 5 or 6 (kQuilm_physics_*); active is for modes 1 and 2.
void QuilmSetPhysics(tQuilm_char_instance* instance, uint32_t wanted, int active);
int QuilmDetachBone(tQuilm_char_instance* instance, int bone, const qv_vector3* velocity, const qv_vector3* spin);
tQuilm_body* QuilmMakeLimbBody(tQuilm_char_instance* instance, int bone, int active, int add);
tQuilm_body* QuilmGetBonedBody(tQuilm_char_instance* instance);
// The body that stands for the instance in the world (its simple body, or the
// first shaped boned body); NULL while it is not in physics.
tQuilm_body* QuilmGetMainBody(tQuilm_char_instance* instance);
// The physics dispatchers' calls for bodies the library owns.
int QuilmBodyCollided(tQuilm_char_instance* instance, int value);
int QuilmBodyHalted(tQuilm_char_instance* instance);
int QuilmBodyMoved(tQuilm_char_instance* instance, int value);
