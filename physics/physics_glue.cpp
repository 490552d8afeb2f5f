// The game's side of the physics library: start-up, the error handler and the
// records of what the game hands the library, which the wiring fills.
#include "physics/physics_glue.h"

#include "physics/zolt/zolt.h"
#include "services/fatal_errors.h"

namespace {

alignas(16) uint8_t gPhysics_workspace[kPhysics_workspace_size];

int NoJointRows(tCollision_contact**, qv_scalar*, int) { return 0; }

}  // namespace

qv_scalar gGravity_multiplier = 1.0f;

tZolt_game_services gGame_services = {
    .gravity_multiplier = &gGravity_multiplier,
    .check_body_under_special_face = nullptr,  // the special volumes' functions, from the wiring
    .water_depth_fraction = nullptr,
    .update_body_special_volume = nullptr,
    .volume_medium = nullptr,
    .pipe_body_matrix = nullptr,  // the action replay's, from the wiring
};

tWorld_callbacks gWorld_callbacks = {
    .contact = nullptr,  // the cars' contact response, from the wiring
    .joint_rows = NoJointRows,
    .surface = nullptr,
    .faces_in_box = nullptr,  // the track's faces and friction, from the wiring
    .actor_found = nullptr,   // the scenery objects made physical, from the wiring
    .faces_taken = nullptr,
    .friction = nullptr,
    .contact_notice = nullptr,
};

tPhysics_callbacks gPhysics_callbacks = {
    .world = &gWorld_callbacks,
    .per_sub_step = nullptr,
    .after_collisions = nullptr,
    .body_moved = nullptr,
    .body_halted = nullptr,
    .bodies_collided = nullptr,
};

const char* PhysicsErrorText(int code) {
  switch (code) {
    case kZolt_error_unknown_shape:
      return "Unknown shape type";
    case kZolt_error_wire_frame_no_points:
      return "Wire frame shape has no points";
    case kZolt_error_polyhedron_few_points:
      return "Polyhedron shape has no points";
    case kZolt_error_polygon_few_points:
      return "Polygon shape has too few points";
    case kZolt_error_joint_kind:
      return "Unknown hinge type";
    case kZolt_error_workspace_exhausted:
      return "Physics workspace exhausted";
    case kZolt_error_joint_count_kind:
      return "Unknown joint or limit type";
    case kZolt_error_network_state:
      return "netphys got messed up";
    case kZolt_error_corrupt_group:
      return "Corrupt group";
    case kZolt_error_no_partner:
      return "Jointed body has no partner";
    case kZolt_error_workspace_too_small:
      return "Physics workspace too small";
    case kZolt_error_shape_too_complex:
      return "Shape has more than 64 points or an edge past its points";
    case kZolt_error_table_full:
      return "Physics body table full";
    default:
      return "Unknown physics error";
  }
}

void PhysicsErrorHandler(int code, const char*) { FatalError(kFatal_physics_base + code, PhysicsErrorText(code)); }

void InitPhysics() {
  ZoltSetErrorCallback(PhysicsErrorHandler);
  ZoltInitWorkspace(gPhysics_workspace, sizeof gPhysics_workspace);
}

void PreparePhysicsForRace() {}
