// The rigid-body library: one world of at most 100 bodies stepped in 40 ms
// sub-steps, their shapes and convex hulls, swept contact primitives and
// contact lists, the fixed workspace and the fatal error path. Calls return
// 0 or a small result code and never allocate while the world steps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "physics/zolt/zolt_types.h"

struct qv_model;

// ---------------------------------------------------------------- result and error codes
enum : int {
  kZolt_ok = 0,
  kZolt_table_full = 1,
  kZolt_already_in_world = 2,
  kZolt_not_in_world = 3,
  kZolt_not_at_rest = 4,
  kZolt_bad_parameter = 5,
};

// Codes of the fatal error path (ZoltRaiseError); the exit code is the code.
enum : int {
  kZolt_error_unknown_shape = 1,
  kZolt_error_wire_frame_no_points = 2,
  kZolt_error_polyhedron_few_points = 3,
  kZolt_error_polygon_few_points = 4,
  kZolt_error_joint_kind = 5,
  kZolt_error_workspace_exhausted = 6,
  kZolt_error_joint_count_kind = 8,
  kZolt_error_network_state = 9,  // raised by the game's network layer
  kZolt_error_corrupt_group = 10,
  kZolt_error_no_partner = 11,
  kZolt_error_workspace_too_small = 12,
  kZolt_error_shape_too_complex = 13,  // more than 64 points, or an edge past them
  kZolt_error_table_full = 14,         // a body queued in a pass would not fit the table
};

// Results of the hull builder.
enum : int {
  kZolt_hull_solid = 0,
  kZolt_hull_collinear = 1,
  kZolt_hull_flat = 2,
  kZolt_hull_target_not_below = 3,
  kZolt_hull_out_of_memory = 4,
  kZolt_hull_no_model = 5,
  kZolt_hull_maximum_below_3 = 6,
  kZolt_hull_coplanar = 7,  // internal: turned into the planar build
  // The hull would keep more than kZolt_max_hull_points points, or more edges
  // and faces than its tables or the builder's storage hold.
  kZolt_hull_too_complex = 8,
};

// Body parameters (ZoltSetBodyParam, ZoltGetBodyParam).
enum : int {
  kZolt_param_weight = 0,
  kZolt_param_align_children = 1,
  kZolt_param_drag = 2,
  kZolt_param_no_world_faces = 3,
  kZolt_param_no_self_collision = 4,
  kZolt_param_joint_limits_off = 5,
  kZolt_param_record_matrix = 6,
  kZolt_param_medium = 7,
  kZolt_param_buoyancy = 8,
};

// ---------------------------------------------------------------- shapes
// New zero-filled shapes in the caller's engine memory class; NULL when out of memory.
tCollision_shape* ZoltNewBoxShape(uint8_t mem_class);
// Room for n points and their hull; all counts 0 (the caller fills points and the count).
tCollision_shape* ZoltNewPolyhedronShape(int n, uint8_t mem_class);
// n points and m edges; counts set and tables placed.
tCollision_shape* ZoltNewWireFrameShape(int n, int m, uint8_t mem_class);
// Room for n points and a flat ring; the point count is set to n.
tCollision_shape* ZoltNewPolygonShape(int n, uint8_t mem_class);
tCollision_shape* ZoltNewSphereShape(uint8_t mem_class);
void ZoltFreeShape(tCollision_shape* shape);
// Frees the shapes linked after shape, from the last back, and then shape.
void ZoltFreeShapeList(tCollision_shape* shape);
// Finishes a shape after its points were filled: hull (a flat polyhedron
// becomes a polygon), bounds, the sphere's radius squared. Errors 1 to 4 for
// an unknown kind or too few points, 13 for a wire frame of more than 64
// points or with an edge past its points; an unusable polyhedron is a fatal
// error.
void ZoltPrepareShape(tCollision_shape* shape);
// Whether ZoltPrepareShape would finish the shape (its kind as it is) with
// these n points in place of its own, without an error: 0 for too few points
// or points that make no hull. For points from outside (a peer's crush state).
int ZoltShapePointsUsable(const tCollision_shape* shape, const qv_vector3* points, int n);
// Min and max over n points (n at least 1).
void ZoltCalcPointBounds(const qv_vector3* points, int n, qv_bounds3* out);
// The body's local_bounds, query_bounds, radius and radius squared from its
// shapes; nothing changes when it has none.
void ZoltCalcBodyBounds(tCollision_object* body);
// The axis-aligned box of a box after a matrix.
void ZoltTransformBounds(qv_bounds3* out, const qv_bounds3* box, const qv_matrix34* m);
// 1 when the boxes overlap on all three axes (touching counts), 0 when not or
// when any component is infinite or not a number.
int ZoltBoundsOverlap(const qv_bounds3* a, const qv_bounds3* b);

// Zero-filled joint with room for limit_count limit records; NULL when out of
// memory, when limit_count is below 0 or when the joint would be larger than
// an engine allocation (4 GB).
tPhysics_joint* ZoltNewJoint(int limit_count, uint8_t mem_class);
// A copy with all its limit records; NULL when out of memory.
tPhysics_joint* ZoltCopyJoint(const tPhysics_joint* joint, uint8_t mem_class);
void ZoltFreeJoint(tPhysics_joint* joint);

// ---------------------------------------------------------------- workspace and errors
// Sets up the workspace in the caller's block (kept for the program's life):
// three 40,000-byte areas, then the bump area. Error 12 when fewer than
// 50,000 bytes remain for the bump area.
void ZoltInitWorkspace(void* base, size_t size);
// Empties the bump area (at the start of every collision pass).
void ZoltResetWorkspace();
// An allocation is the pair: WorkspaceAlloc gives the bump pointer,
// WorkspaceReserve advances it by n (rounded up to 16). Each raises error 6
// when n more bytes would pass the end of the bump area.
void* WorkspaceAlloc(size_t n);
void WorkspaceReserve(size_t n);

using tZolt_error_callback = void (*)(int code, const char* text);
void ZoltSetErrorCallback(tZolt_error_callback callback);
// Calls the error callback (when installed) with code and text (may be NULL),
// then ends the program with exit code = code.
[[noreturn]] void ZoltRaiseError(int code, const char* text);

// ---------------------------------------------------------------- contact lists
// Sorted insertion into a list of at most 4 records (earliest first; equal
// times go after). point is in the body's frame; the stored points are
// relative to the centre of mass. second_point (world) and world_normal (kept
// in normal B by edge contacts) may be NULL. Contacts near a root's
// world-joint anchor and near-duplicates are dropped. Returns the new count.
int ZoltInsertWorldContact(tCollision_contact* list, const qv_vector3* point, qv_scalar time, const qv_vector3* normal,
                           int count, tCollision_object* body, int kind, tCollision_face* face,
                           const qv_vector3* second_point, const qv_vector3* world_normal);
// The same for a body pair; the world normal is stored in each body's frame.
int ZoltInsertPairContact(tCollision_contact* list, const qv_vector3* point_a, qv_scalar time,
                          const qv_vector3* point_b, const qv_vector3* world_normal, int count,
                          tCollision_object* body_a, tCollision_object* body_b, int kind, qv_scalar extra);
// Copies the n records of list behind the first count of array, skipping
// consumed ones, until the array holds 40. Returns the new count.
int AppendContacts(tCollision_contact* array, int count, const tCollision_contact* list, int n);

// ---------------------------------------------------------------- contact primitives
// Segment tests: a point moving from start to end against a shape. Results:
// -1 start inside (point = start), 0 miss, a face code for a hit, 64 touching
// at the end (t = 1). Normals are inward normals of the surface entered.
// Box: 1, 2, 3 through the maximum face of x, y, z; 5, 6, 7 the minimum face.
int ZoltSegmentHitsBox(const qv_vector3* start, const qv_vector3* end, const qv_bounds3* box, qv_vector3* point,
                       qv_scalar* t);
int ZoltSegmentEntersBox(const qv_vector3* start, const qv_vector3* end, const qv_bounds3* box, qv_vector3* point,
                         qv_vector3* normal, qv_scalar* t);
// Sphere: 1 hit (normal from the point to the centre); 2 touching at the end.
int ZoltSegmentHitsSphere(const qv_vector3* start, const qv_vector3* end, const tZolt_sphere* sphere, qv_vector3* point,
                          qv_vector3* normal, qv_scalar* t);
int ZoltSegmentEntersSphere(const qv_vector3* start, const qv_vector3* end, const tZolt_sphere* sphere,
                            qv_vector3* point, qv_vector3* normal, qv_scalar* t);
// Hull planes: k + 1 when entered through plane k.
int ZoltSegmentHitsPlanes(const qv_vector3* start, const qv_vector3* end, const tConvex_hull* hull, qv_vector3* point,
                          qv_scalar tolerance, qv_scalar* t);
int ZoltSegmentEntersPlanes(const qv_vector3* start, const qv_vector3* end, const tCollision_shape* shape,
                            qv_vector3* point, qv_vector3* normal, qv_scalar* t);
// By the shape's kind; a wire frame is never hit; a kind above 4 is error 1.
int ZoltSegmentHitsShape(const qv_vector3* start, const qv_vector3* end, const tCollision_shape* shape,
                         qv_vector3* point, qv_scalar* t, qv_vector3* normal);
int ZoltSegmentEntersShape(const qv_vector3* start, const qv_vector3* end, const tCollision_shape* shape,
                           qv_vector3* point, qv_vector3* normal, qv_scalar* t);
// 1 when the squared distance from point to the box is at most limit; clamped
// receives the point clamped into the box.
int ZoltPointNearBox(const qv_bounds3* box, const qv_vector3* point, qv_scalar limit, qv_vector3* clamped);

// Sphere sweeps: the sphere's centre moves from start to end; t = 100 when
// nothing is hit, else the hit's fraction of the motion (1 for a touch within
// the 0.002 skin at the end).
// Sphere B moving against sphere A at rest; the normal points from B's centre to A's.
void ZoltSweepSphereSphere(const tZolt_sphere* a, const tZolt_sphere* b, const qv_vector3* start, const qv_vector3* end,
                           qv_vector3* normal, qv_scalar* t);
// Against the segment edge_start..edge_end; the corners are tested when asked.
void ZoltSweepSphereEdge(const qv_vector3* edge_start, const qv_vector3* edge_end, const qv_vector3* start,
                         const qv_vector3* end, const tZolt_sphere* sphere, qv_vector3* point, qv_vector3* normal,
                         qv_scalar* t, int test_start_corner, int test_end_corner);
void ZoltSweepSpherePoint(const qv_vector3* target, const qv_vector3* start, const qv_vector3* motion,
                          const tZolt_sphere* sphere, qv_vector3* point, qv_vector3* normal, qv_scalar* t);
void ZoltSweepSpherePolyhedron(const tZolt_sphere* sphere, const tConvex_hull* hull, const qv_vector3* start,
                               const qv_vector3* end, qv_vector3* point, qv_vector3* normal, qv_scalar* t);
void ZoltSweepSphereBox(const tZolt_sphere* sphere, const qv_bounds3* box, const qv_vector3* start,
                        const qv_vector3* end, qv_vector3* point, qv_vector3* normal, qv_scalar* t);

// ---------------------------------------------------------------- world faces
// Completes a query box whose matrix and local box are set: its world centre,
// radius (half the local diagonal) and world bounds.
void ZoltPrepareFaceQueryBox(tFace_query_box* box);
// Appends to out (room records) the faces of the actor's subtree that touch
// the query box, with the model and material inherited from above (either may
// be NULL) and the matrix accumulated from actors named "&..." (NULL: none).
// Actors named "&" and a digit are the game's objects: the callbacks' actor
// slot is asked before their faces are taken. Returns the room left.
int ZoltCollectFacesInTree(tFace_query_box* box, qv_actor* actor, qv_model* model, qv_material* material,
                           tCollision_face* out, int room, const qv_matrix34* accumulated, tWorld_callbacks* callbacks);
// Where the segment start..start+vector crosses the face: t (100 on a miss,
// at most 1; a segment ending within 0.003 of the plane counts), the point
// and the face normal (negated from behind, which only two-sided materials
// allow). Special faces are missed while excluded.
void ZoltSegmentHitsFace(const tCollision_face* face, const qv_vector3* start, const qv_vector3* vector,
                         qv_vector3* normal, qv_scalar* t, qv_vector3* point);
// The same for n points all moving by vector (each may start up to 0.001
// behind the plane); t[i] = 100 for a point that misses.
void ZoltPointsCrossFace(int n, const tCollision_face* face, const qv_vector3* points, const qv_vector3* vector,
                         qv_vector3* normal, qv_scalar* t);
// The face of the list crossed first by the segment, skipping culled faces;
// t starts at 2.0 and only a smaller t replaces the best. NULL when none.
tCollision_face* FindNearestFaceContact(const qv_vector3* start, const qv_vector3* vector, qv_vector3* normal,
                                        qv_scalar* t, qv_vector3* point, tCollision_face* faces, int count);
// The same over the body's range of the world face table.
tCollision_face* ZoltFindNearestBodyFace(const qv_vector3* start, const qv_vector3* vector, qv_vector3* normal,
                                         qv_scalar* t, qv_vector3* point, const tCollision_object* body);
// Faces whose material names begin with '!' or '?' are special: the face
// tests and ZoltFindFaceAlongLine skip them while excluded (the state at start).
void ZoltExcludeSpecialFaces();
void ZoltIncludeSpecialFaces();
int ZoltSpecialFacesExcluded();
// The face one unit straight down from the point; when there is none and
// raise is not 0, the face down from the point raised by raise. NULL when none.
tCollision_face* ZoltFindFaceBelowPoint(const qv_vector3* point, tCollision_face* faces, int count, qv_scalar raise,
                                        qv_vector3* out_point);

// The nearest model face of the actor tree crossed by the segment start +
// t vector, t in [0, 1], straight from the prepared models: t = 100 and
// nothing else written when there is none; otherwise t, the face's normal (in
// the frame of its model's actor, which differs from the world under actors
// named "&..."), its material and, when asked, its actor. Of equal hits the
// first in tree, group and face order wins.
void ZoltFindFaceAlongLine(const qv_vector3* start, const qv_vector3* vector, qv_actor* root, qv_vector3* normal,
                           qv_scalar* t, qv_material** material, qv_actor** actor);

// ---------------------------------------------------------------- bodies against world faces
// The body's contacts with the world faces of its range, swept from its
// matrix (start) to its actor (end): the earliest four go into list (kinds 0
// to 4). Returns 0 when there is none, else how many leading contacts have
// normals agreeing with the first (dot above 0.95). Nothing is done when the
// range is empty or the caller's array is full (stored, kZolt_full_contacts).
int CollideBodyWithWorld(tCollision_object* body, tCollision_contact* list, int stored);
// The point brought into the matrix's frame (translation off, transposed rotation).
void ZoltWorldToLocalPoint(qv_vector3* out, const qv_vector3* point, const qv_matrix34* m);
// A sphere's centre moving from start to end against a face: t (100 = no
// hit) and the face normal.
void ZoltSweepSphereFace(const tCollision_face* face, const qv_vector3* start, const qv_vector3* end, qv_scalar radius,
                         qv_vector3* normal, qv_scalar* t);

// ---------------------------------------------------------------- overlap tests
// 1 when an edge of shape p of body x (a hull's edges, else its box's),
// placed by x's matrix into y's frame, enters shape q of body y grown by
// 0.005 or starts inside it.
int ZoltShapeCrossesShape(const tCollision_object* x, const tCollision_object* y, const tCollision_shape* p,
                          const tCollision_shape* q);
// 1 when the masks allow contact, the swept bounds overlap and some shape
// pair crosses one way or the other.
int ZoltBodiesIntersect(const tCollision_object* a, const tCollision_object* b);
// ZoltBodiesIntersect with other (unless it is the body, its parent or its
// child), else with each of other's descendants.
int ZoltBodyIntersectsTree(const tCollision_object* body, const tCollision_object* other);
// The way out for a stuck body: the mean normal of the world faces between
// its centre and its surface, else the direction from the box centre of the
// first body of the list (next links) that it intersects to its own; in
// world coordinates. 0 found, -1 none (direction untouched). A world face
// found sets the body's spin back to its saved_spin, as in the pass.
int ZoltFindCollisionNormal(tCollision_object* body, tCollision_object* list, qv_vector3* direction,
                            tWorld_callbacks* callbacks);
// How many bodies of the list after the first (next links) find no way out
// (ZoltFindCollisionNormal against the whole list gives -1).
int ZoltFindCollisionNormalAll(tCollision_object* first, tWorld_callbacks* callbacks);
// 1 when the two segments lie within 0.002 of one plane and cross inside both.
int ZoltSegmentsCross(const qv_vector3* a0, const qv_vector3* a1, const qv_vector3* b0, const qv_vector3* b1);
// 1 when two bodies of the list whose first shapes are boxes and whose swept
// bounds overlap have box edges crossing (placed by their actors).
int ZoltAnyBoxEdgesCross(const tCollision_object* list);

// ---------------------------------------------------------------- contact solving
// Applies an impulse along a row: body A gets it, body B (unless absent or
// the row is one-sided) the opposite. Nothing for a consumed row or 0.
void ZoltApplyImpulse(const tCollision_contact* row, qv_scalar impulse);
// Friction for one recorded contact (its time field holds its impulse).
void ZoltApplyContactFriction(const tCollision_contact* contact, tWorld_callbacks* callbacks);
// For the game's contact callback: when the chosen impulses add up to more
// than limit they are scaled to add up to it and every other impulse becomes
// 0; then every contact is consumed and the contact set is marked handled
// (the resolver applies none of them). Nothing changes at or below the limit.
void ZoltCapContactImpulses(tCollision_contact* contacts, qv_scalar* impulses, int count, const int* chosen,
                            int chosen_count, qv_scalar limit);
// A spin turning more than 1.57 radians in a sub-step is cut to 0.3925
// radians a sub-step (with its quick-hinge partner's), the inertia raised to
// match and the body's spin hook called: 1, else 0.
int ZoltLimitSpin(tCollision_object* body);
// The same test, cutting the spin to 0.785 radians a sub-step and nothing else.
void ZoltCapSpin(tCollision_object* body);
// Inverse through the adjugate and determinant (zero when singular).
void ZoltInvert3x3(qv_scalar out[3][3], const qv_scalar m[3][3]);

// ---------------------------------------------------------------- convex hulls
// Bytes of a hull's tables for n points.
size_t ZoltHullTableBytes(int n);
// A hull block with room for n points in engine class APPLICATION, all counts
// 0; NULL when out of memory. Freed with QvMemFree.
tConvex_hull* ZoltNewConvexHull(int n);
// Builds the hull of the point table's first point_count points (at most 300):
// kZolt_hull_solid, _collinear, _flat (a polygon was built) or _too_complex.
int BuildConvexHull(tConvex_hull* hull);
// The flat ring of the points: 0, _collinear or _too_complex.
int BuildPlanarHull(tConvex_hull* hull);
// Writes target model vertex indices (of the first 512 vertices), well spread,
// in increasing order: 0, _target_not_below or _out_of_memory.
int PickSpreadVertices(const qv_model* model, int target, int* indices);
// The hull of target spread vertices (or of all vertices when target is not
// below the vertex count; indices 0, 1, 2, ...).
int HullFromVertices(tConvex_hull* hull, int* indices, const qv_model* model, int target);
// The hull of a model's vertices with about `wanted` points, at most
// `maximum` (and at most 64). The hull needs room for min(maximum, 64) points.
int ZoltBuildHullWithVertexBudget(tConvex_hull* hull, const qv_model* model, int wanted, int maximum, int* indices);
// The same search on a hull of its own; target receives the last target tried.
int ZoltMeasureHullVertexTarget(int* target, int* indices, const qv_model* model, int wanted, int maximum);

// ---------------------------------------------------------------- the world and its bodies
// While the world is suspended the body calls do nothing and return 0 (or
// no body), and the step does nothing; only a removal still takes its body
// out, so that the owner may free it.
int ZoltResetWorld();  // empties the world and ends suspension
void ZoltSuspendWorld();
int ZoltGetFreeBodySlots();
// The body enters at rest. While a collision pass runs the addition is
// queued and applied after it; one that would not fit the table then (with
// the additions queued before it) is error kZolt_error_table_full at once.
// 0, 1 table full, 2 already in the world.
int ZoltAddBody(tCollision_object* body);
// 0, or 3 when the body is not in the world (0 while suspended).
int ZoltRemoveBody(tCollision_object* body);
tCollision_object* ZoltGetFirstBody();
tCollision_object* ZoltGetNextBody(tCollision_object* body);
// 1 at rest, 2 moving, 0 not in the world.
int ZoltGetBodyState(tCollision_object* body);
int ZoltSetBodyAtRest(tCollision_object* body);
// Velocities may be NULL (left as they are). 0 or 3.
int ZoltSetBodyMoving(tCollision_object* body, const qv_vector3* velocity, const qv_vector3* angular_velocity,
                      int halting_allowed);
// Writes matrix into the body's actor transform: 0, 3 not in the world, 4 not
// at rest. The next pass takes the move up for a resting body; a moving
// body's pass starts from its `matrix` (ZoltSetBodyAndActorMatrix sets both).
int ZoltSetBodyMatrix(tCollision_object* body, const qv_matrix34* matrix);
int ZoltAddBodyMoving(tCollision_object* body, const qv_matrix34* matrix, const qv_vector3* velocity,
                      const qv_vector3* angular_velocity);
// As the two above, but never queued.
int ZoltAddBodyNow(tCollision_object* body);
int ZoltAddBodyMovingNow(tCollision_object* body, const qv_matrix34* matrix, const qv_vector3* velocity,
                         const qv_vector3* angular_velocity);
// Scalar parameters take the value; flag parameters set their bit when it is
// non-zero and clear only that bit otherwise. 0, 3 not in the world, 5 bad index.
int ZoltSetBodyParam(tCollision_object* body, int index, double value);
// Flags as 0.0 or 1.0; 0.0 when suspended or not in the world; 5.0 for a bad index.
qv_scalar ZoltGetBodyParam(tCollision_object* body, int index);
int ZoltBodiesMayCollide(const tCollision_object* a, const tCollision_object* b);
// Twice the kinetic energy: sum of mass v_i^2 + inertia_i spin_i^2.
qv_scalar ZoltBodyKineticMeasure(const tCollision_object* body);
// The same summed over a body list and all descendants.
qv_scalar ZoltTreeKineticMeasure(const tCollision_object* first);
// asleep = value, still_bits = 0 over the body's group ring (or the body's
// tree) and all descendants.
void ZoltSetGroupAsleep(tCollision_object* body, int value);
void ZoltSetTreeAsleep(tCollision_object* body, int value);
// Inside a contact callback, after the game changed a body tree: rebuilds the
// tree's constraint block at zero time and marks the contact set handled.
void ZoltRefreshBodyContacts(tCollision_object* body);
// The world record, for reading (clock, remaining, flags, roots, faces).
const tZolt_world* ZoltGetWorld();
// Installs the game's services (NULL: none).
void ZoltSetGameServices(const tZolt_game_services* services);

// ---------------------------------------------------------------- the step
// Simulates up to now + span in 40 ms sub-steps, at most five per call, and
// shows moving bodies at now + span. Returns 0.
int ZoltStepWorld(tPhysics_callbacks* callbacks, uint32_t now, uint32_t span);
// Adds step_weight to the velocity of every awake body of a list and its descendants.
void ZoltApplyGravityStep(tCollision_object* first);
// spin += impulse / 6.9^2 / inertia, per body axis.
void ZoltAddAngularImpulse(tCollision_object* body, const qv_vector3* impulse);
// spin -= amount / 6.9^2 / inertia, per axis; a component never passes zero.
void ZoltDampAngularVelocity(tCollision_object* body, const qv_vector3* amount);
void ZoltSetBodyAndActorMatrix(tCollision_object* body, const qv_matrix34* matrix);

// ---------------------------------------------------------------- the collision pass
// Refreshes the body's range of the world face table through the faces-in-box
// slot when its motion has left the box of the last query (restarting the
// table and raising its generation when it fills), then tells the surface
// slot the last '!' face taken (or none).
void ZoltGatherWorldFaces(tCollision_object* body, tWorld_callbacks* callbacks);
// Wakes the root of the body's joint chain with its subtree (its faces are
// gathered anew), then every sleeping root within 0.01 of it, and so on.
void ZoltWakeBody(tCollision_object* body);
// The second half of the above: wakes the sleeping roots near a woken tree.
void ZoltWakeTouching(tCollision_object* woken);
// Wakes a sleeping root with its subtree when any of its bodies comes within
// 0.01 of any body of the woken tree, and then the roots near it; 1 when it woke.
int ZoltWakeTouchingTree(tCollision_object* sleeper, tCollision_object* woken);

// ---------------------------------------------------------------- body trees
// The child becomes the parent's first child.
void ZoltAttachChildBody(tCollision_object* parent, tCollision_object* child);
// Every body of the sibling chain gets the parent and the chain goes in front
// of the parent's children; returns the chain's last body.
tCollision_object* ZoltAttachChildList(tCollision_object* parent, tCollision_object* first);
// Unlinks the body from its parent's children; parent and next become none.
void ZoltDetachBody(tCollision_object* body);
using tZolt_body_fn = int (*)(tCollision_object* body, void* user);
// Calls fn on the body, then depth first on every descendant; stops at and
// returns the first non-zero result, else 0.
int ZoltForEachBodyInTree(tCollision_object* body, tZolt_body_fn fn, void* user);
// The same for everything below the body.
int ZoltForEachDescendantBody(tCollision_object* body, tZolt_body_fn fn, void* user);
// After the game moved the body's actor: every descendant's actor is moved
// with it (change NULL: inverse(matrix) x actor, re-orthonormalised) and every
// body's matrix becomes its actor transform.
void ZoltMoveTreeWithActor(tCollision_object* body, const qv_matrix34* change);
// Moves every descendant so its joint anchor meets its partner's (a rigidly
// attached body takes parent_matrix x its partner's matrix).
void ZoltAlignChildBodies(tCollision_object* body);
// The same on the actor transforms.
void ZoltPullChildrenToParent(tCollision_object* body);
// Attaches the body rigidly to its nearest ancestor that is not rigidly
// attached; the joints of its children are re-expressed for that ancestor.
void ZoltFixRigidChild(tCollision_object* body);
// Copy whole body records of a body list and its descendants (depth first)
// into or out of an array of capacity records; return the capacity left.
int ZoltSaveBodyTree(tCollision_object* first, tCollision_object* array, int capacity);
int ZoltRestoreBodyTree(tCollision_object* first, const tCollision_object* array, int capacity);
// The tree's joint rows: sets each body's partner and pairs quick hinges (a
// quick hinge whose partner is already paired becomes a hinge for good).
// Error 8 for an unknown joint kind; a world joint of a kind outside 1 to 3
// counts no rows (writing its rows is error 5).
int ZoltCountJointRows(tCollision_object* root);
// Impulses for new targets of a factorised block, and its factorisation again
// after inertias changed.
void ZoltSolveBlock(const tZolt_constraint_block* block, const qv_scalar* targets, qv_scalar* impulses);
void ZoltRefactorBlock(tZolt_constraint_block* block);
