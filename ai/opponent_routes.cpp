// The projected route and the race objective.
#include "ai/opponent_routes.h"

#include <algorithm>

#include "ai/opponent_paths.h"
#include "ai/path_following.h"
#include "engine/scene/qv_actor.h"
#include "game/records/car.h"
#include "platform/platform.h"
#include "services/random.h"

namespace {

const tPath_section& Section(int s) { return gPath_network.sections[s]; }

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
  if (n < 0 || n >= o->route_length) return 0;
  std::copy(o->next_sections + n, o->next_sections + kMax_route_sections, o->next_sections);
  o->route_length -= n;
  return 1;
}

void TopUpRandomRoute(tOpponent_spec* o, int n) {
  if (n == 0) PDEnterDebugger("TopUpRandomRoute: no entries asked for");
  if (o->route_length <= 0) return;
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
        if (Section(s).one_way && Section(s).node[1] == c) continue;
        if (Section(s).type == 2 && !Cheating(o)) continue;
        candidates[count++] = s;
      }
    if (count == 0) {
      AddToProjectedRoute(o, last.section, 1 - last.direction);
      continue;
    }
    const int s = Pick(candidates, count);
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
      o->ran_out_of_race_path = 1;
    } else {
      AddToProjectedRoute(o, last.section, 1 - last.direction);
    }
  }
}

void ShiftToCurrentEntry(tOpponent_spec* o) {
  if (o->current_section <= kSection_code_route) return;
  if (ShiftProjectedRoute(o, o->current_section - kSection_code_route))
    o->current_section = kSection_code_route;
  else
    o->route_length = 0;  // the entry is gone: plan again
}

namespace {

void StartRacing(tOpponent_spec* o) {
  o->route_length = 0;
  CalcRaceRoute(o);
  ProcessFollowPath(o, ePOC_start, 0, 0, 0);
}

}  // namespace

void ProcessCompleteRace(tOpponent_spec* o, int command) {
  if (command == ePOC_start) {
    StartRacing(o);
    return;
  }
  if (command != ePOC_process) return;
  ShiftToCurrentEntry(o);
  if (o->route_length <= 10 && !o->ran_out_of_race_path) CalcRaceRoute(o);
  if (o->route_length == 0) {
    // No path to race on: choose again at the next step.
    o->flags |= kOpponent_must_choose;
    return;
  }
  switch (ProcessFollowPath(o, ePOC_process, 0, 0, 0)) {
    case 1:
      // The race route ran out: the objective is complete.
      o->flags |= kOpponent_must_choose;
      break;
    case 2:
      StartRacing(o);
      break;
    default:
      break;
  }
}
