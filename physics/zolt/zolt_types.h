// Records of the rigid-body library: shapes and hulls, contacts, world faces,
// joints and constraint blocks, the body, the callback records, the world and
// the workspace. Records are natural 64-bit layouts, shared with the game.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_material;
struct tCollision_object;
struct tSpecial_volume;  // the game's medium volume; the library reads it through tZolt_game_services

// ---------------------------------------------------------------- limits
constexpr int kZolt_max_bodies = 100;
constexpr uint32_t kZolt_sub_step_ms = 40;
constexpr qv_scalar kZolt_sub_step_seconds = 0.04f;
constexpr int kZolt_max_sub_steps = 5;
constexpr qv_scalar kZolt_no_surface = 10000.0f;  // surface_distance when there is no medium surface
constexpr int kZolt_face_table_size = 300;
constexpr int kZolt_contact_buffer_size = 40;
constexpr int kZolt_contact_list_size = 4;  // contacts one narrow-phase test keeps
// A pass buffer holding this many contacts has no room for one more test's
// list, so the narrow-phase tests are skipped.
constexpr int kZolt_full_contacts = kZolt_contact_buffer_size - kZolt_contact_list_size + 1;
constexpr qv_scalar kZolt_contact_empty_time = 2.0f;
constexpr int kZolt_friction_list_size = 50;
constexpr int kZolt_max_solver_rows = 100;      // rows of one group's solve
constexpr int kZolt_max_hull_input = 300;       // points a hull is built from
constexpr int kZolt_max_hull_points = 64;       // points a finished hull may keep
constexpr int kZolt_max_shape_points = 64;      // test points of one shape in the world tests
constexpr int kZolt_max_spread_vertices = 512;  // model vertices the spread pick reads
// Workspace layout in bytes: three solver areas, then the bump area.
constexpr size_t kZolt_workspace_area_size = 40000;
constexpr size_t kZolt_workspace_bump_offset = 120000;
constexpr size_t kZolt_workspace_min_bump = 50000;

// ---------------------------------------------------------------- shapes
enum : int32_t {
  kZolt_shape_box = 0,
  kZolt_shape_polyhedron = 1,
  kZolt_shape_wire_frame = 2,
  kZolt_shape_polygon = 3,
  kZolt_shape_sphere = 4,
};

// A convex hull: points, edges as point-index pairs, faces as planes (unit
// normal and d, n.x + d >= 0 inside). The tables follow the record in the
// same block with room for `capacity` points, max(3N - 6, N) edges and
// max(2N - 4, 1) faces. A flat hull (polygon) is one ring: edge k = (k, k + 1),
// the last closing to point 0, and one face.
struct tConvex_hull {
  int32_t point_count;
  int32_t edge_count;
  int32_t face_count;
  qv_vector3* points;
  uint8_t (*edges)[2];
  qv_scalar (*faces)[4];
  int32_t capacity;  // points the tables have room for
};

struct tZolt_wire_frame {
  int32_t point_count;
  int32_t edge_count;
  qv_vector3* points;
  uint8_t (*edges)[2];
};

// The five scalars the sphere tests take.
struct tZolt_sphere {
  qv_scalar radius;
  qv_vector3 centre;
  qv_scalar radius_squared;
};

// A collision shape; a body's shapes form a list through `next`. For a box
// the bounds are the shape itself. Polyhedra, polygons and wire frames keep
// their tables behind the record in the same block.
struct tCollision_shape {
  int32_t kind;
  qv_bounds3 bounds;     // body coordinates
  qv_bounds3 swept_box;  // working storage of the body-against-world test
  tCollision_shape* next;
  union {
    tConvex_hull hull;  // polyhedron, polygon
    tZolt_wire_frame wire;
    tZolt_sphere sphere;
  };
};

// ---------------------------------------------------------------- world faces
// One world triangle gathered for the collision tests.
enum : uint32_t {
  kZolt_face_skip_edge_01 = 0x01,
  kZolt_face_skip_edge_12 = 0x02,
  kZolt_face_skip_edge_20 = 0x04,
  kZolt_face_culled = 0x80,  // culled for the shape being tested
};

struct tCollision_face {
  qv_material* material;
  qv_vector3 corners[3];    // world coordinates
  const qv_scalar* map[3];  // u, v of each corner's prepared vertex
  qv_vector3 normal;        // unit
  uint32_t flags;
  qv_scalar offset;  // normal . corner 0
  qv_actor* actor;
  int16_t group;  // -1 for models that keep their source faces
  int16_t face;
};

// The region a face gathering is for.
struct tFace_query_box {
  const qv_matrix34* matrix;  // the box's frame to the world
  qv_vector3 local_min;
  qv_vector3 local_max;
  qv_vector3 world_centre;
  qv_scalar radius;  // half the local diagonal
  qv_bounds3 world_bounds;
};

// ---------------------------------------------------------------- contacts
enum : int32_t {
  kZolt_contact_edge_edge = 0,     // world face edge against shape edge
  kZolt_contact_vertex_face = 1,   // shape vertex through a world face
  kZolt_contact_face_corner = 2,   // world face corner into a shape
  kZolt_contact_sphere_face = 3,   // sphere against a world face
  kZolt_contact_sphere_edge = 4,   // sphere against a world face edge
  kZolt_contact_point_shape = 5,   // point of one body's shape into the other's
  kZolt_contact_body_edges = 6,    // edge against edge of two bodies
  kZolt_contact_spheres = 7,       // two spheres
  kZolt_contact_sphere_shape = 8,  // sphere against box, polyhedron or polygon
  kZolt_contact_consumed = 9,      // skipped when contacts are gathered
  kZolt_row_point = 10,            // solver rows
  kZolt_row_angular = 11,
  kZolt_row_one_sided = 14,
};

union tZolt_solver_word {
  int32_t i;
  qv_scalar f;
};

// One contact (or solver row). Points are relative to each body's centre of
// mass in its own frame; normal A points from the obstacle towards body A.
struct tCollision_contact {
  qv_scalar time;  // fraction of the sub-step; 2.0 = empty slot
  tCollision_object* body;
  tCollision_object* other;  // none for a world contact
  tCollision_face* face;     // none for a body pair
  qv_scalar extra;
  qv_vector3 point_a;
  qv_vector3 point_b;   // world contact: an optional second point
  qv_vector3 normal_a;  // body A's frame
  qv_vector3 normal_b;  // body B's frame; world edge contacts: world coordinates
  tZolt_solver_word solver[6];
  int32_t kind;
};

// ---------------------------------------------------------------- joints
enum : int32_t {
  kZolt_joint_free = 0,
  kZolt_joint_hinge = 1,
  kZolt_joint_universal = 2,
  kZolt_joint_ball_and_socket = 3,
  kZolt_joint_quick_hinge = 4,
};

enum : int32_t {
  kZolt_limit_cone = 0,
  kZolt_limit_twist = 1,  // uses two records
  kZolt_limit_hold = 10,  // world joints only
};

struct tZolt_joint_limit {
  int32_t kind;
  qv_scalar threshold;
  qv_vector3 body_axis;
  qv_vector3 partner_axis;
};

// A joint to the parent (or to the world); its limit records follow it in the
// same block (ZoltJointLimits).
struct tPhysics_joint {
  int32_t kind;
  qv_scalar friction;        // largest spin impulse per second across the joint
  qv_vector3 anchor;         // this body's coordinates
  qv_vector3 parent_anchor;  // the partner's coordinates
  qv_vector3 axis_1;
  qv_vector3 axis_2;
  qv_vector3 hinge_axis;
  qv_vector3 partner_hinge_axis;
  int32_t limit_count;
};

inline tZolt_joint_limit* ZoltJointLimits(tPhysics_joint* joint) {
  return reinterpret_cast<tZolt_joint_limit*>(joint + 1);
}

// A tree's joint rows for one pass, in the workspace: the rows, their
// response matrix and its factorisation (row_count x row_count each).
struct tZolt_constraint_block {
  int32_t row_count;
  tCollision_contact* rows;
  qv_scalar* response;
  qv_scalar* factor;
};

// One body's half of a quick-hinge pair block (workspace).
struct tZolt_pair_half {
  int32_t state;  // 0 while being built, 1 ready
  tCollision_object* other;
  qv_scalar coupling[3][3];    // inverse response of the pair's three rows
  qv_matrix34 other_relative;  // the other body's matrix relative to this one
  // The pair's three rows (a point row along the hinge axis, angular rows
  // about axes 1 and 2; body A the jointed body), shared by both halves:
  // kept so that every impulse on the pair is passed on through them.
  tCollision_contact* rows;
};

// ---------------------------------------------------------------- the body
enum : uint32_t {
  kZolt_body_query_along_velocity = 0x01,  // else an oriented face query
  kZolt_body_parent_faces = 0x02,
  kZolt_body_no_body_contacts = 0x04,
  kZolt_body_tree_no_self_collision = 0x08,  // parameter 4
  kZolt_body_joint_limits_off = 0x10,        // parameter 5
  kZolt_body_at_rest = 0x20,
  kZolt_body_no_world_faces = 0x40,        // parameter 3
  kZolt_body_touched_world_before = 0x80,  // copy of 0x100 from the last pass
  kZolt_body_touched_world = 0x100,
  kZolt_body_rigid = 0x200,  // rigidly attached to its parent
};

enum : uint8_t {
  kZolt_member_none = 0,
  kZolt_member_table = 1,
  kZolt_member_queued = 2,
};

enum : int32_t {
  kZolt_state_none = 0,
  kZolt_state_at_rest = 1,
  kZolt_state_moving = 2,
};

enum : int32_t {
  kZolt_not_dormant = 0,
  kZolt_dormant_placed = 1,   // the game placed the actor for the coming sub-step
  kZolt_dormant_resting = 2,  // lies at rest; the first touch wakes it
};

struct tZolt_body_slot;

// A broad-phase candidate list (bodies in the pass's fixed store).
struct tZolt_candidates {
  tCollision_object** bodies;
  int32_t count;
  int32_t room;
};

// A rigid body, allocated and owned by the game (zero-filled). The game keeps
// fields of its own in a record that begins with this one.
struct tCollision_object {
  qv_actor* actor;  // its transform is the displayed (inside a pass: the trial) pose
  qv_scalar mass;
  qv_vector3 inertia;  // principal moments about the body axes
  qv_vector3 centre_of_mass;
  tCollision_shape* shapes;
  qv_bounds3 local_bounds;
  qv_bounds3 query_bounds;
  qv_vector3 step_weight;       // velocity added by weight each sub-step
  qv_scalar world_friction;     // friction multiplier minus 1 against world faces
  qv_scalar object_friction;    // and against other bodies
  qv_vector3 velocity;          // world frame, units per second
  qv_vector3 angular_velocity;  // body frame, radians per second
  qv_vector3 world_centre;
  qv_matrix34 matrix;  // end of the last completed sub-step
  uint8_t asleep;
  uint8_t world_touch;
  int32_t dormant;
  qv_bounds3 swept_bounds;
  qv_bounds3 tree_bounds;
  qv_bounds3 query_box;
  qv_scalar radius;
  qv_scalar radius_squared;
  qv_matrix34 query_matrix;
  uint16_t face_first;
  uint16_t face_last;
  uint16_t face_stamp;
  qv_vector3 world_anchor;
  tPhysics_joint* joint;
  tPhysics_joint* world_joint;
  int (*after_move_hook)(tCollision_object* body);
  int (*spin_hook)(tCollision_object* body);
  uint32_t flags;
  uint32_t collide_mask;
  uint32_t ignore_mask;
  qv_vector3 local_velocity;
  qv_vector3 saved_velocity;
  qv_vector3 saved_spin;
  qv_vector3 start_spin;
  tCollision_object* group_next;
  uint8_t group_id;
  uint8_t friction_bits;  // 1 world friction handled, 2 body friction handled
  uint8_t still_bits;     // 1 still in this pass, 2 still in two passes running
  uint8_t was_asleep;
  uint8_t met_body;     // 1 when it met another body in this pass
  intptr_t pair_block;  // quick hinge: 0 none, -1 pairing, else the body's tZolt_pair_half
  qv_matrix34 parent_matrix;
  tZolt_constraint_block* constraint_block;
  qv_scalar inertia_scale;
  tCollision_object* next;  // next root, or next sibling
  tCollision_object* child;
  tCollision_object* parent;
  tCollision_object* prev;  // previous root
  tCollision_object* partner;
  tCollision_object* candidate_next;
  uint8_t owner_kind;
  uint8_t membership;
  uint8_t part_id;  // tells a child from its siblings in packed trees; 0 for a root
  void* owner;
  tZolt_body_slot* slot;  // table entry, or the queued addition's slot fields
  qv_vector3 surface_normal;
  qv_scalar surface_distance;
  qv_scalar immersion;
  tSpecial_volume* special_volume;
  tSpecial_volume* fallback_volume;
};

// ---------------------------------------------------------------- the world
enum : uint16_t {
  kZolt_slot_align_children = 0x1,  // parameter 1
  kZolt_slot_halting_allowed = 0x2,
  kZolt_slot_record_matrix = 0x4,  // parameter 6
  kZolt_slot_medium = 0x8,         // parameter 7
};

struct tZolt_body_slot {
  tCollision_object* body;  // none = free
  uint16_t flags;
  int32_t state;
  qv_scalar drag;      // parameter 2
  qv_scalar weight;    // parameter 0
  qv_scalar buoyancy;  // parameter 8
};

enum : uint8_t {
  kZolt_given_velocity = 1,
  kZolt_given_spin = 2,
  kZolt_given_matrix = 4,
};

// A body addition made while a collision pass runs; begins with the slot
// fields so every body call reaches them through the body's `slot`.
struct tZolt_pending_add {
  tZolt_body_slot slot;
  qv_vector3 velocity;
  qv_vector3 angular_velocity;
  qv_matrix34 matrix;
  uint8_t given;
};

struct tWorld_callbacks;

// What the game is told and asked around each step; every slot may be empty.
struct tPhysics_callbacks {
  tWorld_callbacks* world;
  void (*per_sub_step)();
  void (*after_collisions)();
  void (*body_moved)(tCollision_object* body, int span_ms);
  int (*body_halted)(tCollision_object* body);                                // non-zero: put it to rest
  int (*bodies_collided)(tCollision_object* root, tCollision_object* other);  // non-zero: set it moving
};

// The world table the collision pass calls; every slot may be empty.
struct tWorld_callbacks {
  void (*contact)(tCollision_contact* contacts, qv_scalar* impulses, int count);
  int (*joint_rows)(tCollision_contact** rows, qv_scalar* impulses, int count);
  void (*surface)(tCollision_object* body, tCollision_face* face);
  int (*faces_in_box)(tFace_query_box* query, tCollision_face* faces, int capacity, tWorld_callbacks* callbacks);
  int (*actor_found)(qv_actor* actor);  // non-zero: skip the actor's faces
  void (*faces_taken)(qv_actor* actor, int count);
  qv_scalar (*friction)(tCollision_face* face);
  void (*contact_notice)(tCollision_object* body, tCollision_object* other);
};

// The one world.
struct tZolt_world {
  int32_t suspended = 1;  // until the first reset
  int32_t body_count;
  tZolt_body_slot bodies[kZolt_max_bodies];
  tCollision_object* roots;
  uint32_t clock;         // ms
  int32_t remaining = 1;  // ms still to simulate in a step; 1 between steps
  int32_t collision_pass_running;
  int32_t stepping;
  int32_t add_now;
  // Changes made while a pass runs wait here; the step applies them after it.
  tZolt_pending_add pending_adds[kZolt_max_bodies];
  int32_t pending_add_count;
  tCollision_object* pending_removals[kZolt_max_bodies];
  int32_t pending_removal_count;
  tPhysics_callbacks* callbacks;
  int32_t contact_set_handled;
  int32_t list_changed;
  int32_t extrapolated;
  // World face table.
  tCollision_face faces[kZolt_face_table_size];
  int32_t faces_used;
  int32_t face_generation = 1;
  // Pass state.
  uint8_t group_counter;
  qv_scalar reach_max_x;         // largest tree maximum x minus root position x
  qv_scalar reach_min_x;         // smallest tree minimum x minus root position x
  tZolt_candidates* candidates;  // the list being collected while faces are gathered
  int32_t stationary_collider;
  int32_t world_joint_break;
  tCollision_contact friction_list[kZolt_friction_list_size];
  int32_t friction_count;
  tCollision_contact contact_buffers[2][kZolt_contact_buffer_size];
  // Copies of the faces the pass's contacts were found on, one beside each
  // contact: the face table may restart within a pass and reuse an entry.
  tCollision_face contact_faces[2][kZolt_contact_buffer_size];
  tCollision_face friction_faces[kZolt_friction_list_size];
};

// The scratch memory of the collision pass, given once at start-up.
struct tZolt_workspace {
  uint8_t* base;
  uint8_t* area_a;
  uint8_t* area_b;
  uint8_t* area_c;
  uint8_t* bump_start;
  size_t bump_size;
  uint8_t* bump;
};

// What the library asks of the game beyond the callback records: the race's
// gravity and the medium (special volume) services. Empty entries do nothing.
struct tZolt_game_services {
  const qv_scalar* gravity_multiplier;  // none: 1.0
  void (*check_body_under_special_face)(tCollision_object* body);
  void (*water_depth_fraction)(tCollision_object* body);
  void (*update_body_special_volume)(tCollision_object* body);
  // The volume's gravity and viscosity multipliers.
  void (*volume_medium)(const tSpecial_volume* volume, qv_scalar* gravity_multiplier, qv_scalar* viscosity);
  void (*pipe_body_matrix)(tCollision_object* body);  // into the action replay
};
