// The drone path display and editor.
#include "ai/traffic/drone_path_display.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "ai/ai_lifecycle.h"
#include "ai/traffic/drone_driving.h"
#include "ai/traffic/drone_paths.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/hooks/up_calls.h"
#include "game/records/program_state.h"
#include "game/records/root_actors.h"

// Keeps a 3D view of the drone node graph and carries out edits made from the camera's position. A
// command passes its guards, then changes gDrone_nodes directly; edits to nodes, links or flags
// end in Rebuild, which lays out the static model again and saves the path file, while a changed
// wait is saved without a rebuild. While elasticating is set, selected is the node the next link
// starts from, and UpdateDronePathDisplay stretches the band from it to the camera. Links are
// array indices, so a deletion must renumber them. The actors and models are made on first use and
// stay in gParts until DisposeDronePathDisplay.
tDrone_path_display gDrone_path_display = {0, 0, -1, -1, 0};

namespace {

constexpr float kNear_node = 2.0f;
constexpr float kLongest_section = 255.0f;
// Already squared, unlike the two limits above: nodes may not be closer than about 0.71 units.
constexpr float kClosest_nodes_squared = 0.5f;
constexpr int kMost_wait = 10000;
constexpr int kSmall_steps_up_to = 1000;
constexpr uint32_t kHighlight_ms = 1000;

// The view's actors, models and materials: cubes and bars in the normal set
// (0-2), the two-way set (3-5) and the highlight set (6-7), the AI's display
// materials of these render palette entries.
constexpr int kMaterial_entries[8] = {50, 51, 52, 66, 67, 68, 130, 132};
struct tDisplay_parts {
  qv_actor* static_actor;
  qv_actor* band_actor;
  qv_model* static_model;
  qv_model* band_model;
  qv_material* materials[8];
};
// A null member has not been made yet; MakeParts fills in what is missing.
tDisplay_parts gParts = {};

tDrone_path_display& D() { return gDrone_path_display; }

void Message(int ms, const char* text) { gHeadup_calls.new_queueable_text(kHeadup_key_message, 0, ms, -4, text); }

// The last row of the camera's world matrix is its translation.
qv_vector3 CameraPosition() {
  const qv_matrix34& c = gProgram_state.camera_world_matrix;
  return {{c.m[3][0], c.m[3][1], c.m[3][2]}};
}

// Left squared to spare the root, so callers compare it with a squared limit: 2 units is tested as
// 4.
float DistanceSquared(const qv_vector3& a, const qv_vector3& b) {
  float sum = 0;
  for (int k = 0; k < 3; ++k) sum += (a.v[k] - b.v[k]) * (a.v[k] - b.v[k]);
  return sum;
}

// The Need functions guard the commands: on false the reason is already on the display, and the
// command returns with the graph untouched.
bool NeedShown() {
  if (D().shown) return true;
  Message(3000, "You must show Drone Paths first");
  return false;
}

bool NeedNotElastic() {
  if (!D().elasticating) return true;
  Message(3000, "Stop elasticating first");
  return false;
}

// Measures from the selected node to the camera, where the new section would end, against 255
// units.
bool NeedElasticWithinReach() {
  if (!D().elasticating || D().selected < 0) {
    Message(3000, "You must be elasticating to do that");
    return false;
  }
  if (DistanceSquared(gDrone_nodes[D().selected].position, CameraPosition()) > kLongest_section * kLongest_section) {
    Message(3000, "New section too long");
    return false;
  }
  return true;
}

// The node nearest the camera within 2 units, or -1 (said).
int NearestNode() {
  const qv_vector3 camera = CameraPosition();
  int best = -1;
  float best_d = kNear_node * kNear_node;
  for (int i = 0; i < gDrone_node_count; ++i) {
    const float d = DistanceSquared(gDrone_nodes[i].position, camera);
    // The strict test leaves out a node exactly 2 units away, and of two equally near nodes the
    // lower number wins.
    if (d < best_d) best = i, best_d = d;
  }
  if (best < 0) Message(3000, "Get nearer to a drone node");
  return best;
}

// AppendNode does not test the array's limit itself, so a caller must do it first, here or, as
// ExtendDronePath does, on its own.
bool RoomForNode() {
  if (gDrone_node_count >= kMax_drone_nodes) {
    Message(3000, "Out of spare nodes. Sorry.");
    return false;
  }
  const qv_vector3 camera = CameraPosition();
  for (int i = 0; i < gDrone_node_count; ++i)
    if (DistanceSquared(gDrone_nodes[i].position, camera) < kClosest_nodes_squared) {
      Message(3000, "Too close. Move a bit.");
      return false;
    }
  return true;
}

// A new node at the camera, at the end of the array; its index.
int AppendNode() {
  const int n = gDrone_node_count++;
  tDrone_node& node = gDrone_nodes[n];
  // The slot may still hold a node that a deletion moved down, so it is cleared first. Zero is a
  // real node number and drone type, hence the -1 values set below for none.
  node = {};
  node.position = CameraPosition();
  for (tDrone_section& s : node.sections) s.link_node = -1;
  node.third_value = -1;
  node.drone_type = -1;
  char text[64];
  snprintf(text, sizeof text, "Shat out drone path node #%d", n);
  Message(2000, text);
  return n;
}

// A full node is left as it is, without a message. The commands that start elasticating pick a new
// node or one with a free link, so the selected node has room here.
void LinkFrom(int from, int to) {
  tDrone_node& node = gDrone_nodes[from];
  if (node.section_count >= kMax_drone_sections) return;
  node.sections[node.section_count++].link_node = static_cast<int16_t>(to);
}

void ShowWait(int n) {
  char text[64];
  // Waits are stored in tenths: 25 is shown as 2.5.
  snprintf(text, sizeof text, "Drone node #%d, Wait %4.1f", n, gDrone_nodes[n].wait * 0.1);
  Message(1000, text);
}

void ShowStatus(int n) {
  const uint16_t f = gDrone_nodes[n].flags;
  char text[128];
  snprintf(text, sizeof text, "Drone node #%d, %s, %s, %s, %s", n,
           f & kDrone_node_small ? "SMALL vehicles" : "ALL sizes", f & kDrone_node_private ? "PRIVATE" : "ANY vehicle",
           f & kDrone_node_parking ? "PARKING SPACE" : "-", f & kDrone_node_layby ? "LAYBY" : "-");
  Message(1000, text);
}

// Up to 1000 the small step applies, above it the big one, chosen by the value before the change.
// DroneWaitUp1 takes 1000 to 1001 and then to 1011; DroneWaitDown1 takes 1001 to 991.
void ChangeWait(int small, int big) {
  if (!NeedShown() || !NeedNotElastic()) return;
  const int n = NearestNode();
  if (n < 0) return;
  int wait = gDrone_nodes[n].wait;
  wait += wait <= kSmall_steps_up_to ? small : big;
  // Clamped while still an int, so the result, 0 to 10000, fits the 16-bit field.
  gDrone_nodes[n].wait = static_cast<int16_t>(wait < 0 ? 0 : wait > kMost_wait ? kMost_wait : wait);
  SaveDronePaths();
  ShowWait(n);
}

// The node whose section 0 links to n, when exactly one does (else -1, and
// *many set when more than one does).
int OnlyPredecessor(int n, bool* many) {
  int found = -1;
  *many = false;
  for (int i = 0; i < gDrone_node_count; ++i) {
    const tDrone_node& node = gDrone_nodes[i];
    // Section 0 is the forward link. In a two-way chain section 1 points back and must not count
    // as a predecessor.
    if (node.section_count == 0 || node.sections[0].link_node != n) continue;
    if (found >= 0) *many = true;
    found = i;
  }
  return *many ? -1 : found;
}

// An orphan has no sections of its own and no section of another node linking to it.
bool IsOrphan(int n) {
  if (gDrone_nodes[n].section_count != 0) return false;
  for (int i = 0; i < gDrone_node_count; ++i) {
    if (i == n) continue;
    const tDrone_node& node = gDrone_nodes[i];
    for (int k = 0; k < node.section_count; ++k)
      if (node.sections[k].link_node == n) return false;
  }
  return true;
}

// Drones starting at node n leave the array, their actors freed (they would
// stay in the world, shown, with nothing to move them). Every body leaves the
// world first: the bodies live in the records that move down.
void RemoveDronesStartingAt(int n) {
  for (int i = 0; i < gDrone_count; ++i) RemoveDroneBody(&gDrone_specs[i]);
  int kept = 0;
  for (int i = 0; i < gDrone_count; ++i) {
    tDrone_spec& d = gDrone_specs[i];
    if (d.start_node == n) {
      if (d.actor) {
        if (d.actor->parent) QvActorRemove(d.actor);
        QvActorFree(d.actor);
      }
      continue;
    }
    // Closes the gaps in place and keeps the order: with drones 0 to 3 and drone 1 leaving, 2
    // moves to 1 and 3 to 2.
    if (kept != i) gDrone_specs[kept] = d;
    gDrone_specs[kept].index = kept;
    // The copied record still carries its old index and a body owner pointing at its old slot, so
    // both are set again for the new one.
    gDrone_specs[kept].body.owner = &gDrone_specs[kept];
    ++kept;
  }
  gDrone_count = kept;
}

qv_model* MakeModel(const char* name, int vertices, int faces) {
  qv_model* model = QvModelAllocate(name, vertices, faces);
  if (!model) return nullptr;
  model->flags |= QV_MODF_SHARE_BY_SOURCE | QV_MODF_KEEP_SOURCE_A | QV_MODF_KEEP_SOURCE_B;
  QvModelAdd(model);
  return model;
}

qv_actor* MakeActor() {
  qv_actor* actor = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
  if (!actor) return nullptr;
  // Stays invisible until ShowDronePaths has decided what is to be drawn.
  actor->render_style = QV_RSTYLE_NONE;
  // Under the moving actors' root, which the frame render adds, as the drones.
  if (gMoving_actors_root) QvActorAdd(gMoving_actors_root, actor);
  return actor;
}

// Can be called again after a failure: parts already made are kept, and just the missing ones are
// tried.
bool MakeParts() {
  for (int i = 0; i < 8; ++i)
    if (!(gParts.materials[i] = PathDisplayMaterial(kMaterial_entries[i]))) return false;
  if (!gParts.static_model && !(gParts.static_model = MakeModel("StaticDronePathModel", 3, 1))) return false;
  if (!gParts.band_model && !(gParts.band_model = MakeModel("ElasticateyDronePathModel", 4, 2))) return false;
  if (!gParts.static_actor && !(gParts.static_actor = MakeActor())) return false;
  if (!gParts.band_actor && !(gParts.band_actor = MakeActor())) return false;
  gParts.static_actor->model = gParts.static_model;
  gParts.band_actor->model = gParts.band_model;
  return true;
}

// The static model with room for v vertices and f faces (a new one when it
// has less).
bool SizeStaticModel(int v, int f) {
  qv_model* model = gParts.static_model;
  if (v > model->nvertices || f > model->nfaces) {
    // The bigger model is made before the old one is freed, so a failed allocation leaves the old
    // model attached and usable.
    qv_model* bigger = MakeModel("StaticDronePathModel", v, f);
    if (!bigger) return false;
    QvModelRemove(model);
    QvModelFree(model);
    gParts.static_model = bigger;
    gParts.static_actor->model = bigger;
    model = bigger;
  }
  // These counts are also what the next call compares with, so growth after a shrink makes a new
  // model.
  model->nvertices = static_cast<uint16_t>(v);
  model->nfaces = static_cast<uint16_t>(f);
  return true;
}

// Does nothing while the view is hidden, and then the file is not written either.
void Rebuild() {
  if (D().shown && !ShowDronePaths()) Message(5000, "Drone Path Error - Can't allocate actors/models");
}

}  // namespace

// Works in two passes: the first counts the bars to size the model, the second fills it, cubes
// first and then bars. Both passes must choose the same sections, or the geometry would not match
// the size reserved.
int ShowDronePaths() {
  if (!MakeParts()) return 0;
  tDisplay_parts& p = gParts;
  p.static_actor->render_style = gDrone_node_count ? QV_RSTYLE_FACES : QV_RSTYLE_NONE;
  p.band_actor->render_style = D().elasticating ? QV_RSTYLE_FACES : QV_RSTYLE_NONE;
  int bars = 0;
  for (int i = 0; i < gDrone_node_count; ++i) {
    const tDrone_node& node = gDrone_nodes[i];
    // A two-way node's section 1 is the way back along a section its neighbour already draws, so
    // one bar per node is enough.
    const int drawn = node.flags & kDrone_node_two_way ? (node.section_count ? 1 : 0) : node.section_count;
    for (int k = 0; k < drawn; ++k) bars += node.sections[k].link_node >= 0;
  }
  // A cube takes 8 vertices and 12 faces, a bar 4 and 2: three nodes joined by two bars need 32
  // vertices and 40 faces.
  const int vertices = 8 * gDrone_node_count + 4 * bars, faces = 12 * gDrone_node_count + 2 * bars;
  // The model's counts are 16 bits wide, so a larger graph is refused before SizeStaticModel
  // narrows them.
  if (vertices > 0xFFFF || faces > 0xFFFF || !SizeStaticModel(vertices, faces)) return 0;
  qv_material* const* m = p.materials;
  // The next free vertex and face. With three nodes the cubes fill vertices 0 to 23 and faces 0 to
  // 35, and the first bar starts at 24 and 36.
  int a = 0, b = 0;
  for (int i = 0; i < gDrone_node_count; ++i) {
    const tDrone_node& node = gDrone_nodes[i];
    const bool two_way = node.flags & kDrone_node_two_way;
    if (i == D().highlighted)
      AddMarkerCube(p.static_model, a, b, &node.position, m[6], m[7], m[6]);
    else if (two_way)
      AddMarkerCube(p.static_model, a, b, &node.position, m[3], m[4], m[5]);
    else
      AddMarkerCube(p.static_model, a, b, &node.position, m[0], m[1], m[2]);
    a += 8, b += 12;
  }
  for (int i = 0; i < gDrone_node_count; ++i) {
    const tDrone_node& node = gDrone_nodes[i];
    const bool two_way = node.flags & kDrone_node_two_way;
    const int drawn = two_way ? (node.section_count ? 1 : 0) : node.section_count;
    for (int k = 0; k < drawn; ++k) {
      const int link = node.sections[k].link_node;
      if (link < 0) continue;
      AddMarkerBar(p.static_model, a, b, &node.position, &gDrone_nodes[link].position, m[two_way ? 3 : 0],
                   m[two_way ? 4 : 1]);
      a += 4, b += 2;
    }
  }
  // An empty graph has nothing to update, so its actor is hidden instead.
  if (vertices > 0)
    QvModelUpdate(p.static_model, 0x7fff);
  else
    p.static_actor->render_style = QV_RSTYLE_NONE;
  // Reached after a successful build; the failure returns above leave the file as it was.
  SaveDronePaths();
  return 1;
}

void ShowDronePathsCommand() {
  // Set before the build and taken back if it fails, so the editing commands stay refused without
  // a view.
  D().shown = 1;
  if (ShowDronePaths()) {
    Message(3000, "Showing Drone Paths");
  } else {
    D().shown = 0;
    Message(5000, "Drone Path Error - Can't allocate actors/models");
  }
}

// Elasticating is left as it is, so a band in use comes back when the paths are shown again.
void HideDronePathsCommand() {
  if (gParts.static_actor) gParts.static_actor->render_style = QV_RSTYLE_NONE;
  if (gParts.band_actor) gParts.band_actor->render_style = QV_RSTYLE_NONE;
  SaveDronePaths();
  D().shown = 0;
}

void DisposeDronePathDisplay() {
  // The actors go before the models they point to.
  for (qv_actor* actor : {gParts.static_actor, gParts.band_actor})
    if (actor) {
      if (actor->parent) QvActorRemove(actor);
      QvActorFree(actor);
    }
  for (qv_model* model : {gParts.static_model, gParts.band_model})
    if (model) {
      QvModelRemove(model);
      QvModelFree(model);
    }
  gParts = {};  // the materials are the AI's, kept for its other displays
  gDrone_path_display = {0, 0, -1, -1, 0};
}

void UpdateDronePathDisplay() {
  tDrone_path_display& d = D();
  if (d.shown && d.elasticating && d.selected >= 0 && gParts.band_model) {
    const qv_vector3 camera = CameraPosition();
    // Rewrites the same 4 vertices and 2 faces from offset 0, as the band model holds just this
    // one bar.
    AddMarkerBar(gParts.band_model, 0, 0, &gDrone_nodes[d.selected].position, &camera, gParts.materials[6],
                 gParts.materials[7]);
    QvModelUpdate(gParts.band_model, 0x7fff);
  }
  // The signed difference keeps working when the 32-bit clock wraps: with the end at 0xFFFFFFF0
  // and the clock at 5 it is 21, so the highlight has expired.
  if (d.highlighted >= 0 && int32_t(gAI_clock - d.highlight_end) >= 0) {
    d.highlighted = -1;
    Rebuild();
  }
}

void NewDroneNodeElastic() {
  if (!NeedShown() || !NeedNotElastic() || !RoomForNode()) return;
  D().selected = AppendNode();
  D().elasticating = 1;
  Rebuild();
}

// While elasticating, drops a node at the camera, links the selected node to it and carries the
// band on from the new node, so repeated calls lay a chain. Otherwise it picks up the nearest node
// as the band's start, provided that node has a free link.
void ExtendDronePath() {
  if (!NeedShown()) return;
  if (D().elasticating && D().selected >= 0) {
    if (gDrone_node_count >= kMax_drone_nodes) {
      Message(3000, "Out of spare nodes. Sorry.");
      return;
    }
    const int n = AppendNode();
    LinkFrom(D().selected, n);
    D().selected = n;
  } else {
    const int n = NearestNode();
    if (n < 0) return;
    if (gDrone_nodes[n].section_count >= kMax_drone_sections) {
      Message(3000, "No more free links on this node");
      return;
    }
    D().selected = n;
  }
  D().elasticating = 1;
  Rebuild();
}

// Ends the band with a new node at the camera, where ExtendDronePath would continue it.
void NewDroneNodeLinked() {
  if (!NeedShown() || !NeedElasticWithinReach() || !RoomForNode()) return;
  const int n = AppendNode();
  LinkFrom(D().selected, n);
  D().elasticating = 0;
  Rebuild();
}

void LinkDroneNodes() {
  if (!NeedShown() || !NeedElasticWithinReach()) return;
  const int n = NearestNode();
  if (n < 0) return;
  // Choosing the selected node itself adds no link, but still ends the band.
  if (n != D().selected) LinkFrom(D().selected, n);
  D().elasticating = 0;
  Rebuild();
}

void StopElastic() {
  D().elasticating = 0;
  Rebuild();
}

void DroneWaitUp1() { ChangeWait(1, 10); }
void DroneWaitUp10() { ChangeWait(10, 100); }
void DroneWaitDown1() { ChangeWait(-1, -10); }
void DroneWaitDown10() { ChangeWait(-10, -100); }

// Changes nothing, so it is allowed while elasticating.
void ShowDroneWait() {
  if (!NeedShown()) return;
  if (const int n = NearestNode(); n >= 0) ShowWait(n);
}

void ToggleDroneSmall() {
  if (!NeedShown() || !NeedNotElastic()) return;
  const int n = NearestNode();
  if (n < 0) return;
  gDrone_nodes[n].flags ^= kDrone_node_small;
  ShowStatus(n);
  D().highlighted = n;
  // UpdateDronePathDisplay takes the highlight off once the clock reaches this time.
  D().highlight_end = gAI_clock + kHighlight_ms;
  Rebuild();
}

void ShowDroneNodeStatus() {
  if (!NeedShown() || !NeedNotElastic()) return;
  if (const int n = NearestNode(); n >= 0) ShowStatus(n);
}

// Switches the path through the nearest node between one-way and two-way. A two-way path is walked
// from its start and its back links dropped. A one-way path is first checked for forks and joins
// around the node, then each node on it gets section 0 as the way forward and section 1 as the way
// back.
void CheckDronePath() {
  if (!NeedShown() || !NeedNotElastic()) return;
  const int n = NearestNode();
  if (n < 0) return;
  // No walk needs more steps than there are nodes; the limit ends one caught in a loop that does
  // not pass through n.
  const int count = gDrone_node_count;
  bool many = false;
  if (gDrone_nodes[n].flags & kDrone_node_two_way) {
    // Back to the path's start (a bounded walk: the graph may loop before n).
    int start = n;
    bool loop = false;
    for (int steps = 0; steps < count; ++steps) {
      const int p = OnlyPredecessor(start, &many);
      if (p < 0) break;
      if (p == n) {
        loop = true;
        break;
      }
      start = p;
    }
    int cur = loop ? n : start;
    for (int steps = 0; steps < count && cur >= 0; ++steps) {
      tDrone_node& node = gDrone_nodes[cur];
      node.sections[1].link_node = -1;
      // Undoes the conversion below: a chain's last node has -1 in section 0 and returns to no
      // sections, while a node in a loop keeps its one forward link.
      node.section_count = node.section_count && node.sections[0].link_node >= 0 ? 1 : (loop ? 1 : 0);
      node.flags &= static_cast<uint16_t>(~kDrone_node_two_way);
      // Read after section_count is reduced, so the walk stops at the chain's end.
      cur = node.section_count ? node.sections[0].link_node : -1;
      if (cur == n && loop) break;
    }
    Rebuild();
    return;
  }
  // Forward from n through nodes of one section each.
  int end = n;
  bool loop = false;
  for (int steps = 0; steps < count; ++steps) {
    const tDrone_node& node = gDrone_nodes[end];
    if (node.section_count != 1 || node.sections[0].link_node < 0) break;
    end = node.sections[0].link_node;
    if (end == n) {
      loop = true;
      break;
    }
  }
  // Stopping at a node with two or more sections means the path forks, and section 1 would then
  // not be free for the way back.
  bool valid = loop || gDrone_nodes[end].section_count <= 1;
  // Back from n: no node with two nodes linking to it by their section 0.
  int start = n;
  for (int steps = 0; valid && steps < count; ++steps) {
    const int p = OnlyPredecessor(start, &many);
    if (many) valid = false;
    if (p < 0 || p == n) break;
    start = p;
  }
  if (!valid) {
    Message(2000, "NOT a valid path");
    return;
  }
  // A loop has no first node, so the walk begins at n and stops on returning to it.
  int cur = loop ? n : start;
  int previous = -1;
  for (int steps = 0; steps < count && cur >= 0; ++steps) {
    tDrone_node& node = gDrone_nodes[cur];
    const int next = node.section_count ? node.sections[0].link_node : -1;
    // In a chain the way back is the node just visited, or -1 at the start. In a loop it is looked
    // up, as the first node has no previous one yet; the lookup still works on converted nodes
    // because their section 0 is unchanged. The chain 4, 7, 9 becomes 4 with links 7 and -1, 7
    // with 9 and 4, and 9 with -1 and 7.
    const int back = loop ? OnlyPredecessor(cur, &many) : previous;
    if (loop || node.section_count) {
      node.flags |= kDrone_node_two_way;
      node.section_count = 2;
      node.sections[1].link_node = static_cast<int16_t>(back);
    } else {  // the chain's end
      node.flags |= kDrone_node_two_way;
      node.section_count = 2;
      node.sections[0].link_node = -1;
      node.sections[1].link_node = static_cast<int16_t>(back);
    }
    previous = cur;
    cur = next;
    if (loop && cur == n) break;
  }
  Rebuild();
  Message(2000, "OK, valid path");
}

void MoveDroneNode() {
  if (!NeedShown() || !NeedNotElastic()) return;
  const int n = NearestNode();
  if (n < 0) return;
  gDrone_nodes[n].position = CameraPosition();
  // Moving a node alters its own sections and those of nodes linking to it, so the stored lengths
  // and directions are worked out again for the whole graph.
  CalcDroneSectionGeometry();
  gDrones_enabled = 0;
  Message(2000, "BOINK!");
  Rebuild();
}

// Needs a valid n. Drones are not touched here, so those starting at n must be removed beforehand.
void DeleteNodeAndSections(int n) {
  for (int i = 0; i < gDrone_node_count; ++i) {
    if (i == n) continue;
    tDrone_node& node = gDrone_nodes[i];
    int kept = 0;
    for (int k = 0; k < node.section_count; ++k) {
      tDrone_section s = node.sections[k];
      if (s.link_node == n) continue;
      // Matches the move down below: after deleting node 2, a link to 5 becomes 4, a link to 1
      // stays and a link to 2 is dropped.
      if (s.link_node > n) --s.link_node;
      // Packs the kept sections to the front; kept never passes k, so no unread section is
      // overwritten.
      node.sections[kept++] = s;
    }
    node.section_count = static_cast<uint16_t>(kept);
  }
  for (int i = n; i + 1 < gDrone_node_count; ++i) gDrone_nodes[i] = gDrone_nodes[i + 1];
  --gDrone_node_count;
}

void DeleteNodeSectionsAndOrphans() {
  if (!NeedShown() || !NeedNotElastic()) return;
  const int n = NearestNode();
  if (n < 0) return;
  // Must come before the deletion, while n still names the node the drones were placed on.
  RemoveDronesStartingAt(n);
  DeleteNodeAndSections(n);
  // Deleting a node can leave others with no links at all. Each removal renumbers the array, so
  // the search starts again from node 0 until it finds none.
  for (bool found = true; found;) {
    found = false;
    for (int i = 0; i < gDrone_node_count; ++i)
      if (IsOrphan(i)) {
        DeleteNodeAndSections(i);
        found = true;
        break;
      }
  }
  gDrones_enabled = 0;
  D().selected = D().highlighted = -1;  // numbers the renumbering left stale
  char text[96];
  snprintf(text, sizeof text, "DELETED node #%d. All nodes have been re-numbered.", n);
  Message(3500, text);
  Rebuild();
}
