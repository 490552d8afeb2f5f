// The projected route and its planners.
#include "ai/opponent_routes.h"

#include <algorithm>

#include "ai/opponent_paths.h"
#include "engine/scene/qv_actor.h"
#include "game/records/car.h"
#include "platform/platform.h"
#include "services/random.h"

namespace {

// Keeps each opponent's route as a short queue of path sections with a travel direction. Planners
// append at the back, continuing from the finish node of the last entry, and ShiftToCurrentEntry
// drops driven entries from the front and renumbers the current code to match. An empty route is
// the signal to start over from the section nearest the car. The planners towards a car or home
// join paths from SearchForSection with random entries; the search keeps its visited bits and best
// length in the global network, so only one search can run at a time.
const tPath_section& Section(int s) { return gPath_network.sections[s]; }

// Direction 1 ends at node[1] and direction 0 at node[0].
int FinishNode(const tNext_section& e) { return Section(e.section).node[e.direction ? 1 : 0]; }

bool Cheating(const tOpponent_spec* o) { return (o->flags & kOpponent_cheating) != 0; }

// The section nearest the opponent's car, or -1.
int NearestSection(const tOpponent_spec* o, qv_vector3* direction, qv_vector3* point) {
  float distance = 0.0f;
  return FindNearestPathSection(nullptr, &o->car->pos, direction, point, &distance);
}

// One of the candidates at random (a draw only when there is a choice).
int Pick(const int* candidates, int count) { return candidates[count > 1 ? RandomInt(0, count - 1) : 0]; }

}  // namespace

int AddToProjectedRoute(tOpponent_spec* o, int section, int direction) {
  if (o->route_length >= kMax_route_sections) return 0;
  o->next_sections[o->route_length++] = {static_cast<int16_t>(section), static_cast<uint8_t>(direction)};
  return 1;
}

int ShiftProjectedRoute(tOpponent_spec* o, int n) {
  // Dropping the whole route is refused as well, so a successful shift leaves at least one entry
  // for the planners to continue from.
  if (n < 0 || n >= o->route_length) return 0;
  // Copies the unused tail along with the live entries. The destination lies before the source, so
  // the overlapping forward copy is sound.
  std::copy(o->next_sections + n, o->next_sections + kMax_route_sections, o->next_sections);
  o->route_length -= n;
  return 1;
}

void TopUpRandomRoute(tOpponent_spec* o, int n) {
  if (n == 0) PDEnterDebugger("TopUpRandomRoute: no entries asked for");
  // Each new entry continues from the last one, so an empty route has nothing to grow from.
  if (o->route_length <= 0) return;
  // With 5 entries and n = 3 the target is 8; any sum above 11 fills the route to 12.
  const int target = n < 0 || o->route_length + n > 11 ? kMax_route_sections : o->route_length + n;
  while (o->route_length < target) {
    const tNext_section last = o->next_sections[o->route_length - 1];
    const int c = FinishNode(last);
    const tPath_node& node = gPath_network.nodes[c];
    int candidates[kMax_sections_per_node];
    int count = 0;
    if (node.section_count > 1)
      for (int k = 0; k < node.section_count; ++k) {
        const int s = node.sections[k];
        if (s == last.section) continue;
        // A one-way section whose node[1] is this node could only be entered against its
        // direction.
        if (Section(s).one_way && Section(s).node[1] == c) continue;
        if (Section(s).type == 2 && !Cheating(o)) continue;
        candidates[count++] = s;
      }
    if (count == 0) {
      // A dead end turns the car round on the section it came by, without the one-way test. That
      // way each pass adds an entry and the loop is sure to end.
      AddToProjectedRoute(o, last.section, 1 - last.direction);
      continue;
    }
    const int s = Pick(candidates, count);
    // The direction must lead away from node c: a section that ends at c is driven backwards.
    AddToProjectedRoute(o, s, Section(s).node[1] == c ? 0 : 1);
  }
}

void CalcRaceRoute(tOpponent_spec* o) {
  if (o->route_length >= kMax_route_sections) return;
  if (o->route_length == 0) {
    o->ran_out_of_race_path = 0;
    o->on_race_path = 0;
    qv_vector3 direction, point;
    const int s = NearestSection(o, &direction, &point);
    if (s < 0) return;
    // The race route begins in the section's own direction, whichever way the car faces.
    AddToProjectedRoute(o, s, 1);
    if (Section(s).type == 1) o->on_race_path = 1;
  }
  while (o->route_length < kMax_route_sections && !o->ran_out_of_race_path) {
    const tNext_section last = o->next_sections[o->route_length - 1];
    const int c = FinishNode(last);
    const tPath_node& node = gPath_network.nodes[c];
    int race[kMax_sections_per_node], forward[kMax_sections_per_node], reverse[kMax_sections_per_node];
    int races = 0, forwards = 0, reverses = 0;
    for (int k = 0; k < node.section_count; ++k) {
      const int s = node.sections[k];
      if (s == last.section) continue;
      const tPath_section& section = Section(s);
      // The three lists are ranked: once a race section turns up the lesser ones are no longer
      // collected, and those gathered earlier lose out in the choice below.
      if (section.type == 1 && section.node[0] == c) {
        race[races++] = s;
        o->on_race_path = 1;
      } else if (races == 0 && section.node[0] == c) {
        forward[forwards++] = s;
      } else if (races == 0 && forwards == 0 && section.node[1] == c && !section.one_way) {
        reverse[reverses++] = s;
      }
    }
    if (races) {
      AddToProjectedRoute(o, Pick(race, races), 1);
    } else if (forwards) {
      AddToProjectedRoute(o, Pick(forward, forwards), 1);
    } else if (reverses) {
      AddToProjectedRoute(o, Pick(reverse, reverses), 0);
    } else if (o->on_race_path) {
      // A race route does not turn back. The flag ends this loop and later calls add nothing until
      // the route is emptied.
      o->ran_out_of_race_path = 1;
    } else {
      AddToProjectedRoute(o, last.section, 1 - last.direction);
    }
  }
}

int ShiftToCurrentEntry(tOpponent_spec* o) {
  // Covers the first entry and the codes that are not route entries; neither needs a shift. Code
  // 20003 shifts the route by 3 and becomes 20000.
  if (o->current_section <= kSection_code_route) return 1;
  if (ShiftProjectedRoute(o, o->current_section - kSection_code_route)) {
    o->current_section = kSection_code_route;
    return 1;
  }
  o->route_length = 0;  // the entry is gone: plan again
  return 0;
}

int StartRouteFromNearestSection(tOpponent_spec* o) {
  o->route_length = 0;
  qv_vector3 direction, point;
  const int s = NearestSection(o, &direction, &point);
  if (s < 0) return -1;
  const qv_vector3& d = o->car->direction;
  // The found direction runs from node[0] to node[1], so a dot product of 0 or more means the car
  // faces along the section and travels it with direction 1.
  const float along = d.v[0] * direction.v[0] + d.v[1] * direction.v[1] + d.v[2] * direction.v[2];
  AddToProjectedRoute(o, s, along >= 0.0f ? 1 : 0);
  return s;
}

namespace {

// Node 13 is bit 5 of byte 1.
bool NodeVisited(int node) { return (gPath_network.node_visited[node >> 3] >> (node & 7)) & 1; }
void MarkNode(int node, bool visited) {
  const uint8_t bit = static_cast<uint8_t>(1u << (node & 7));
  if (visited)
    gPath_network.node_visited[node >> 3] |= bit;
  else
    gPath_network.node_visited[node >> 3] &= static_cast<uint8_t>(~bit);
}

// Appends the path's entries after its first, as many as fit: 1 when the
// path had at least two entries.
bool AppendFoundPath(tOpponent_spec* o, const tNext_section* path, int length) {
  // Entry 0 of a found path is the route's own last entry, so it is not appended again and a path
  // of one entry adds nothing.
  if (length < 2) return false;
  for (int i = 1; i < length && AddToProjectedRoute(o, path[i].section, path[i].direction); ++i) {}
  return true;
}

}  // namespace

int SearchForSection(tNext_section* work, tNext_section* path, int* path_length, int target, int depth,
                     float length_so_far, const tOpponent_spec* o) {
  // Only the outermost call resets the shared search state; deeper calls build on it.
  if (depth == 1) {
    const int bytes = (gPath_network.node_count + 7) / 8;
    for (int i = 0; i < bytes && gPath_network.node_visited; ++i) gPath_network.node_visited[i] = 0;
    gPath_network.search_best_length = 3.4028235e38f;
    gPath_network.search_found = 0;
    *path_length = 0;
  }
  if (depth >= 10 || !gPath_network.node_visited) return 0;
  const int n = FinishNode(work[depth - 1]);
  // The mark covers nodes on the path being tried, not all nodes seen. The start node of work[0]
  // is not marked, so a path may turn back along the section it starts on unless that is one-way.
  MarkNode(n, true);
  const tPath_node& node = gPath_network.nodes[n];
  for (int i = 0; i < node.section_count; ++i) {
    const int k = node.sections[i];
    const tPath_section& section = Section(k);
    // The index of the far end as seen from node n, which is also the travel direction stored in
    // the entry.
    const int direction = section.node[1] != n ? 1 : 0;
    if (NodeVisited(section.node[direction])) continue;
    if (section.one_way && section.node[1] == n) continue;
    if (section.type == 2 && !Cheating(o)) continue;
    work[depth] = {static_cast<int16_t>(k), static_cast<uint8_t>(direction)};
    const float length = length_so_far + section.length;
    // A later path counts only if it is shorter than the best so far, so the copy in path is
    // replaced only by an improvement.
    if (k == target && length < gPath_network.search_best_length) {
      gPath_network.search_best_length = length;
      *path_length = depth + 1;
      std::copy(work, work + depth + 1, path);
      // Answering 1 unwinds every level at once and leaves visited bits set; the next search
      // clears them at depth 1.
      if (++gPath_network.search_found == 2) return 1;
      MarkNode(n, false);
      return 0;
    }
    // At depth 9 the entry just placed is work[9], the tenth and last one allowed.
    if (depth < 9 && SearchForSection(work, path, path_length, target, depth + 1, length, o)) return 1;
  }
  // Unmarking on the way out lets another branch pass through this node.
  MarkNode(n, false);
  return 0;
}

void CalcGetNearPlayerRoute(tOpponent_spec* o, const tCar_spec* target) {
  if (o->route_length >= kMax_route_sections) return;
  qv_vector3 direction, point;
  float distance = 0.0f;
  const int c = FindNearestPathSection(nullptr, &target->pos, &direction, &point, &distance);
  if (c < 0) {
    PDEnterDebugger("CalcGetNearPlayerRoute: no section near the target");
    return;
  }
  // While the target stays on the same section the route is kept and only extended at its end.
  if (c != o->players_section_when_last_calced_full_path) o->route_length = 0;
  if (o->route_length == 0) {
    o->players_section_when_last_calced_full_path = static_cast<int16_t>(c);
    // The first entry runs the way the car faces; the side of the centre
    // line it drives on says nothing of that.
    if (StartRouteFromNearestSection(o) < 0) return;
  }
  // The search looks for the target among sections after the last entry, so a route already ending
  // there first takes one step off it.
  if (o->next_sections[o->route_length - 1].section == c) TopUpRandomRoute(o, 1);
  tNext_section work[kSearch_entries], path[kSearch_entries];
  while (o->route_length < kMax_route_sections) {
    work[0] = o->next_sections[o->route_length - 1];
    int length = 0;
    SearchForSection(work, path, &length, c, 1, 0.0f, o);
    if (!AppendFoundPath(o, path, length)) {
      // 14 minus the length always asks for a total of 14, which TopUpRandomRoute cuts to a full
      // 12.
      if (o->route_length < 11) TopUpRandomRoute(o, 14 - o->route_length);
      break;
    }
    TopUpRandomRoute(o, 1);
  }
}

void CalcReturnToStartRoute(tOpponent_spec* o) {
  o->route_length = 0;
  qv_vector3 direction, point;
  const int s = NearestSection(o, &direction, &point);
  if (s < 0) return;
  const qv_vector3& d = o->car->direction;
  // Here a car exactly square to the section gets direction 0, where StartRouteFromNearestSection
  // would give 1.
  AddToProjectedRoute(o, s, d.v[0] * direction.v[0] + d.v[1] * direction.v[1] + d.v[2] * direction.v[2] > 0.0f);
  tNext_section work[kSearch_entries], path[kSearch_entries];
  work[0] = o->next_sections[0];
  int length = 0;
  SearchForSection(work, path, &length, o->home_section, 1, 0.0f, o);
  if (!AppendFoundPath(o, path, length)) {
    TopUpRandomRoute(o, 14 - o->route_length);
    return;
  }
  // Gives the route an entry beyond the home section if there is still room.
  TopUpRandomRoute(o, 1);
}
