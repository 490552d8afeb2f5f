// The game's side of the physics library: start-up, the error handler, the
// track faces and surface friction the collision pass asks for.
#include "physics/physics_glue.h"

#include <algorithm>

#include "engine/scene/qv_material.h"
#include "game/world/special_volumes.h"
#include "game/world/track_columns.h"
#include "physics/zolt/zolt.h"
#include "services/fatal_errors.h"

namespace {

alignas(16) uint8_t gPhysics_workspace[kPhysics_workspace_size];

int NoJointRows(tCollision_contact**, qv_scalar*, int) { return 0; }

// Appends the faces of one actor tree; returns how many were added.
int CollectTree(tFace_query_box* query, qv_actor* actor, tCollision_face* faces, int room,
                tWorld_callbacks* callbacks) {
  return room - ZoltCollectFacesInTree(query, actor, nullptr, gDefault_track_material, faces, room, nullptr, callbacks);
}

}  // namespace

qv_scalar gGravity_multiplier = 1.0f;

const tZolt_game_services gGame_services = {
    .gravity_multiplier = &gGravity_multiplier,
    .check_body_under_special_face = CheckBodyUnderSpecialFace,
    .water_depth_fraction = WaterDepthFraction,
    .update_body_special_volume = UpdateBodySpecialVolume,
    .volume_medium = GetVolumeMedium,
    .pipe_body_matrix = nullptr,  // the action replay joins here
};

tWorld_callbacks gWorld_callbacks = {
    .contact = nullptr,  // the cars' contact response joins here
    .joint_rows = NoJointRows,
    .surface = nullptr,
    .faces_in_box = FindFacesInBox,
    .actor_found = nullptr,
    .faces_taken = nullptr,
    .friction = GetFaceFriction,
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
      return "Shape has more than 64 points";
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
  ZoltSetGameServices(&gGame_services);
}

void PreparePhysicsForRace() {}

int FindFacesInBox(tFace_query_box* query, tCollision_face* faces, int capacity, tWorld_callbacks* callbacks) {
  ZoltPrepareFaceQueryBox(query);
  if (capacity <= 0) return 0;
  const tTrack_columns& track = gTrack_columns;
  int count = 0;
  if (track.cells && track.columns && track.rows) {
    uint8_t c0, r0, c1, r1;
    GetTrackColumnOfPoint(&c0, &r0, query->world_bounds.min.v[0], query->world_bounds.min.v[2], &track);
    GetTrackColumnOfPoint(&c1, &r1, query->world_bounds.max.v[0], query->world_bounds.max.v[2], &track);
    // One cell more on each side, within the grid.
    if (c0 > 0) --c0;
    if (r0 > 0) --r0;
    if (c1 + 1 < track.columns) ++c1;
    if (r1 + 1 < track.rows) ++r1;
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        qv_actor* actor = track.cells[r][c].column_actor;
        if (actor) count += CollectTree(query, actor, faces + count, capacity - count, callbacks);
      }
    }
  }
  if (gTrack_additional_actor) {
    count += CollectTree(query, gTrack_additional_actor, faces + count, capacity - count, callbacks);
  }
  return count;
}

qv_scalar GetFaceFriction(tCollision_face* face) {
  const qv_material* m = face ? face->material : nullptr;
  int i = m && m->identifier ? m->identifier[0] - 47 : 0;  // '0' gives 1
  if (i < 0 || i >= kSurface_rows) i = 0;
  return gSurface_friction[i];
}
