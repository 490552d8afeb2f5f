// The opponents' path network read from a track file.
#include "ai/opponent_paths.h"

#include <cmath>
#include <cstring>

#include "engine/core/qv_core.h"
#include "engine/math/qv_convert.h"
#include "game/records/car.h"
#include "game/records/net_mode.h"
#include "platform/platform.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/memory_classes.h"

// Holds the one path network that the route planners walk and the section code accessors read.
// Loading fills it in a fixed order: nodes first, since sections check and index them, then
// sections, and last the police start points, which are turned by a nearest-segment search over
// the finished sections. The same search also serves a car's trail, whose segments come back as
// codes from 15000 up. The second half resolves codes: small helpers test a code against the table
// it points into, and the accessors built on them have a fixed answer for a code that does not
// match.
tPath_network gPath_network;

namespace {

// Grows a table by n records: a new block, the old records copied across.
// Growing by none keeps the table (an empty section allocates nothing).
template <typename T>
T* Grow(T* old, int old_count, int n, uint8_t mem_class, const char* source) {
  if (n == 0) return old;
  // AttachSection counts section_count up without ever setting it, so the new records have to
  // start zeroed.
  T* grown = static_cast<T*>(CallocOrFatal(static_cast<uint32_t>(old_count + n), sizeof(T), mem_class, source));
  if (old) {
    // Records move as raw bytes, so T must stay a plain type with no constructor or self-pointer
    // to honour.
    memcpy(grown, old, sizeof(T) * static_cast<size_t>(old_count));
    QvMemFree(old);
  }
  return grown;
}

[[noreturn]] void RefusePaths(FILE* f, const char* source, const char* why, int value) {
  char text[kData_line_size];
  snprintf(text, sizeof text, "%s (%d)", why, value);
  RefuseLine(f, source, text);
}

// A count from the file: past limit, below 0, or more lines than the rest
// of the file holds, is refused.
int ReadCountOf(FILE* f, const char* source, int limit, const char* what) {
  int n = ReadInt(f);
  // The limit itself passes: 32768 nodes are numbered 0 to 32767, which still fits int16_t, and
  // 10000 sections are numbered 0 to 9999.
  if (n > limit) RefusePaths(f, source, what, n);
  return CheckedRecordCount(f, source, n, 1);
}

// A speed truncated to an integer and kept in its byte as the file's value
// would be; a value no int holds is held to the int range first.
uint8_t Speed(float v) { return static_cast<uint8_t>(ClampToInt32(v)); }

void AttachSection(tPath_node* node, int section) {
  // A section refused here stays in the section table, so the nearest-segment search can still
  // return it, but a route arriving at this node will not find it as a way on.
  if (node->section_count >= kMax_sections_per_node) {
    DiagnosticPrintf("Opponent paths: node has more than %d sections; section %d not attached", kMax_sections_per_node,
                     section);
    return;
  }
  node->sections[node->section_count++] = static_cast<int16_t>(section);
}

void ReadPoliceStartPoints(FILE* f, const char* source) {
  tPath_network& p = gPath_network;
  int count = ReadInt(f);
  // The table limit matters only outside a network game, because in one the lines are skipped and
  // nothing is stored.
  if (gNet_mode == eNet_mode_none && count > kMax_police_start_points)
    RefusePaths(f, source, "more police start points than 10", count);
  CheckedRecordCount(f, source, count, 1);
  if (gNet_mode != eNet_mode_none) {
    char line[kData_line_size];
    // The lines still have to be consumed, one per point, to leave the file position behind the
    // list.
    for (int i = 0; i < count; ++i) GetDataLine(f, line);
    p.police_start_count = 0;
    return;
  }
  p.police_start_count = count;
  for (int i = 0; i < count; ++i) {
    KeepServicesAlive();
    float v[6] = {};
    ReadScalarArray(f, 6, v);
    qv_vector3 position = {{v[0], v[1], v[2]}};
    // Three nines in place of the last three numbers mark the special point; if several points
    // carry them, the last one read wins.
    if (v[3] == 9.0f && v[4] == 9.0f && v[5] == 9.0f) p.special_police_start = i;
    qv_vector3 d{}, nearest{};
    float distance = 0.0f;
    // Needs the sections already loaded. With an empty network d stays zero, and so does the
    // stored direction.
    FindNearestPathSection(nullptr, &position, &d, &nearest, &distance);
    // The section's direction turned a quarter in the ground plane: (0, 0, 1) gives (1, 0, 0). It
    // is not scaled back to unit length, so on a slope with d = (0, 0.6, 0.8) its length is 0.8.
    qv_vector3 across = {{d.v[2], 0.0f, -d.v[0]}};
    float side = (nearest.v[0] - position.v[0]) * across.v[0] + (nearest.v[2] - position.v[2]) * across.v[2];
    // A negative projection means the vector points away from the path, so it is reversed. With
    // the point at x = 5, the path at x = 0 and across = (1, 0, 0), side is -5 and the result is
    // (-1, 0, 0), facing the path.
    if (side < 0.0f) across = {{-across.v[0], 0.0f, -across.v[2]}};
    p.police_start_points[i] = position;
    p.police_start_directions[i] = across;
  }
}

}  // namespace

void DisposeOppoPaths() {
  tPath_network& p = gPath_network;
  if (p.nodes) QvMemFree(p.nodes);
  if (p.sections) QvMemFree(p.sections);
  if (p.node_visited) QvMemFree(p.node_visited);
  // Clearing the pointers lets a second call pass without freeing twice. The police start points
  // are not touched here; they have their own clearing function.
  p.nodes = nullptr;
  p.sections = nullptr;
  p.node_visited = nullptr;
  p.node_count = p.section_count = 0;
}

// Only the count drops; the stored points and special_police_start keep their values, so readers
// must go by the count.
void ClearCopStartPoints() { gPath_network.police_start_count = 0; }

void LoadInOppoPaths(FILE* f, const char* source) {
  tPath_network& p = gPath_network;
  p.node_count = p.section_count = 0;
  // The old pointers are overwritten, not freed, so a network still loaded has to go through
  // DisposeOppoPaths first. This happens before the section is looked for, so a file without one
  // leaves empty tables.
  p.nodes = nullptr;
  p.sections = nullptr;
  p.node_visited = nullptr;
  p.special_police_start = -1;
  if (!SkipToDataLine(f, "START OF OPPONENT PATHS")) return;

  // Nodes are numbered in 16 bits (a section's ends, a node's sections).
  int n = ReadCountOf(f, source, kMax_path_nodes, "more nodes than 16-bit numbers name");
  p.nodes = Grow(p.nodes, p.node_count, n, kMem_oppo_new_nodes, source);
  for (int i = 0; i < n; ++i) ReadVector3(f, &p.nodes[p.node_count + i].position);
  p.node_count += n;

  // Sections 0..9999 are plain section codes; a section numbered 10000 or
  // more would read as an opponent's private segment or a route entry.
  int s = ReadCountOf(f, source, kSection_code_private, "more sections than the codes 0 to 9999 name");
  p.sections = Grow(p.sections, p.section_count, s, kMem_oppo_new_sections, source);
  for (int i = 0; i < s; ++i) {
    KeepServicesAlive();
    float a[8] = {};
    // The eight numbers are the two end nodes, minimum and maximum speed for entry 0, the same
    // pair for entry 1, the width, and the type with its one-way mark.
    ReadScalarArray(f, 8, a);
    tPath_section& section = p.sections[p.section_count];
    for (int k = 0; k < 2; ++k) {
      int node = ClampToInt32(a[k]);
      // A section naming a node the table does not hold would reach past it.
      if (node < 0 || node >= p.node_count)
        RefusePaths(f, source, "section names a node the table does not hold", node);
      section.node[k] = static_cast<int16_t>(node);
    }
    // The byte keeps only the low eight bits: 300.7 is cut to 300 and stored as 44.
    section.min_speed[0] = Speed(a[2]);
    section.max_speed[0] = Speed(a[3]);
    section.min_speed[1] = Speed(a[4]);
    section.max_speed[1] = Speed(a[5]);
    // A negative width would make the corner geometry take a root of a negative number.
    section.width = a[6] > 0.0f ? a[6] : 0.0f;
    const qv_vector3& from = p.nodes[section.node[0]].position;
    const qv_vector3& to = p.nodes[section.node[1]].position;
    float dx = to.v[0] - from.v[0], dy = to.v[1] - from.v[1], dz = to.v[2] - from.v[2];
    // Straight-line length in all three axes; SearchForSection adds these up to compare paths.
    section.length = std::sqrt(dx * dx + dy * dy + dz * dz);
    int type = ClampToInt32(a[7]);
    // The thousand is a flag on top of the type: 1002 is a one-way section of type 2, while 2 is
    // the same type open both ways.
    section.one_way = type >= 1000;
    section.type = static_cast<uint8_t>(type >= 1000 ? type - 1000 : type);
    // One-way sections are attached at both ends too, so whoever walks a node's list must itself
    // reject those that end there.
    for (int k = 0; k < 2; ++k) AttachSection(&p.nodes[section.node[k]], p.section_count);
    ++p.section_count;
  }
  ReadPoliceStartPoints(f, source);
  SkipToDataLine(f, "END OF OPPONENT PATHS");
  if (p.section_count > 0) {
    // One bit per node, rounded up, plus a spare byte: 9 nodes take 3 bytes. Without sections the
    // pointer stays null, which SearchForSection takes as nothing to search.
    p.node_visited = static_cast<uint8_t*>(
        QvMemCalloc(static_cast<uint32_t>((p.node_count + 7) / 8 + 1), 1, kMem_oppo_bit_per_node));
    if (!p.node_visited) FatalError(kFatal_out_of_memory, source);
  }
}

// Keeps two contests going over the segments, the nearest end point and the nearest perpendicular
// foot, and lets the closer winner decide at the end. Distances stay squared until then.
int FindNearestPathSection(const tCar_spec* trail_owner, const qv_vector3* position, qv_vector3* direction,
                           qv_vector3* point, float* distance) {
  const tPath_network& p = gPath_network;
  constexpr float kLargest = 3.4028235e38f;
  float best_end = kLargest, best_perp = kLargest;
  int end_segment = -1, perp_segment = -1;
  qv_vector3 end_point{};
  auto dist2 = [](const qv_vector3& a, const qv_vector3& b) {
    float x = a.v[0] - b.v[0], y = a.v[1] - b.v[1], z = a.v[2] - b.v[2];
    return x * x + y * y + z * z;
  };
  auto unit = [](const qv_vector3& a, const qv_vector3& b) {
    qv_vector3 d = {{b.v[0] - a.v[0], b.v[1] - a.v[1], b.v[2] - a.v[2]}};
    float len = std::sqrt(d.v[0] * d.v[0] + d.v[1] * d.v[1] + d.v[2] * d.v[2]);
    if (len > 0.0f)
      for (float& c : d.v) c /= len;
    return d;
  };
  // n trail points make n - 1 segments; an empty trail gives -1 and the loop does not run.
  const int count = trail_owner ? trail_owner->trail.point_count - 1 : p.section_count;
  auto ends = [&](int i, const qv_vector3** a, const qv_vector3** b) {
    if (trail_owner) {
      *a = &trail_owner->trail.points[i];
      *b = &trail_owner->trail.points[i + 1];
    } else {
      *a = &p.nodes[p.sections[i].node[0]].position;
      *b = &p.nodes[p.sections[i].node[1]].position;
    }
  };
  for (int i = 0; i < count; ++i) {
    const qv_vector3 *pa, *pb;
    ends(i, &pa, &pb);
    const qv_vector3 &a = *pa, &b = *pb;
    for (const qv_vector3* e : {&b, &a}) {
      float d2 = dist2(*position, *e);
      // The strict comparison gives a node shared by several segments to the first one in the
      // table.
      if (d2 < best_end) {
        best_end = d2;
        end_point = *e;
        end_segment = i;
      }
    }
    float l2 = dist2(a, b);
    // Below a length of 0.01 the division would be by almost nothing, so such a segment competes
    // through its end points only.
    if (l2 < 0.0001f) continue;
    // The fraction along the segment where the perpendicular lands. For a = (0, 0, 0), b = (10, 0,
    // 0) and position (4, 3, 0) it is 40 / 100 = 0.4, the foot is (4, 0, 0) and the squared
    // distance 9. Outside 0 to 1 the foot misses the segment.
    float t = ((position->v[0] - a.v[0]) * (b.v[0] - a.v[0]) + (position->v[1] - a.v[1]) * (b.v[1] - a.v[1]) +
               (position->v[2] - a.v[2]) * (b.v[2] - a.v[2])) /
              l2;
    if (t < 0.0f || t > 1.0f) continue;
    qv_vector3 on = {{a.v[0] + t * (b.v[0] - a.v[0]), a.v[1] + t * (b.v[1] - a.v[1]), a.v[2] + t * (b.v[2] - a.v[2])}};
    float d2 = dist2(*position, on);
    // The outputs are written as soon as a foot leads; if an end point proves closer in the end,
    // they are overwritten below.
    if (d2 < best_perp) {
      best_perp = d2;
      *point = on;
      *direction = unit(a, b);
      perp_segment = i;
    }
  }
  const int base = trail_owner ? kSection_code_trail : 0;
  if (end_segment < 0 && perp_segment < 0) {
    *distance = std::sqrt(kLargest);
    return -1;
  }
  // A tie goes to the foot. With no foot found best_perp is still the largest float, so this
  // branch is not entered with perp_segment at -1.
  if (!(best_end < best_perp)) {
    *distance = std::sqrt(best_perp);
    return base + perp_segment;
  }
  // The direction still runs from the segment's first point to its second, whichever end was
  // nearest, and is zero when the two coincide.
  const qv_vector3 *a, *b;
  ends(end_segment, &a, &b);
  *point = end_point;
  *direction = unit(*a, *b);
  *distance = std::sqrt(best_end);
  return base + end_segment;
}

// ---------------------------------------------------------------- section codes

namespace {

// The route entry a code names, or NULL.
const tNext_section* RouteEntry(const tOpponent_spec* o, int code) {
  const int i = code - kSection_code_route;
  if (i < 0 || i >= o->route_length || i >= kMax_route_sections) return nullptr;
  // The stored section number is checked as well, so callers can index the section table with a
  // returned entry without testing it again.
  const int s = o->next_sections[i].section;
  if (s < 0 || s >= gPath_network.section_count) return nullptr;
  return &o->next_sections[i];
}

// The trail segment a code names (its number), or -1.
int TrailSegment(const tOpponent_spec* o, int code) {
  if (code < kSection_code_trail || code >= kSection_code_route || !o->pursued_car) return -1;
  const int i = code - kSection_code_trail;
  // Segment i needs point i + 1, so with 5 points the last valid code is 15003.
  return i < o->pursued_car->trail.point_count - 1 ? i : -1;
}

const tPath_section* PlainSection(int code) {
  // The loader admits at most 10000 sections, so private, trail and route codes all fail this
  // test.
  return code >= 0 && code < gPath_network.section_count ? &gPath_network.sections[code] : nullptr;
}

void NotTaken(const char* what, int code) {
  char text[96];
  snprintf(text, sizeof text, "%s: section code %d not taken", what, code);
  PDEnterDebugger(text);
}

int EntryNode(const tOpponent_spec* o, int code, bool finish, const char* what) {
  const tNext_section* e = RouteEntry(o, code);
  if (!e) {
    NotTaken(what, code);
    return -1;
  }
  // Direction 1 travels from node[0] to node[1], direction 0 the other way, so the direction is
  // itself the index of the finish node and its complement that of the start node.
  const int end = finish ? e->direction : 1 - e->direction;
  return gPath_network.sections[e->section].node[end ? 1 : 0];
}

bool EntryPoint(const tOpponent_spec* o, int code, bool finish, qv_vector3* out, const char* what) {
  // A plain section number is not accepted here: only a route entry stores the direction that
  // tells which end is the start.
  if (RouteEntry(o, code)) {
    *out = gPath_network.nodes[EntryNode(o, code, finish, what)].position;
    return true;
  }
  if (const int i = TrailSegment(o, code); i >= 0) {
    *out = o->pursued_car->trail.points[finish ? i + 1 : i];
    return true;
  }
  if (code == kSection_code_private) {
    *out = finish ? o->private_target.position : o->private_start.position;
    return true;
  }
  NotTaken(what, code);
  return false;
}

}  // namespace

int GetOpponentsSectionStartNode(const tOpponent_spec* o, int code) {
  return EntryNode(o, code, false, "GetOpponentsSectionStartNode");
}

int GetOpponentsSectionFinishNode(const tOpponent_spec* o, int code) {
  return EntryNode(o, code, true, "GetOpponentsSectionFinishNode");
}

bool GetOpponentsSectionStartNodePoint(const tOpponent_spec* o, int code, qv_vector3* out) {
  return EntryPoint(o, code, false, out, "GetOpponentsSectionStartNodePoint");
}

bool GetOpponentsSectionFinishNodePoint(const tOpponent_spec* o, int code, qv_vector3* out) {
  return EntryPoint(o, code, true, out, "GetOpponentsSectionFinishNodePoint");
}

float GetOpponentsSectionWidth(const tOpponent_spec* o, int code) {
  if (const tNext_section* e = RouteEntry(o, code)) return gPath_network.sections[e->section].width;
  if (code >= kSection_code_trail && code < kSection_code_route) return 0.5f;
  if (code == kSection_code_private) return o->private_segment.width;
  if (const tPath_section* s = PlainSection(code)) return s->width;
  NotTaken("GetOpponentsSectionWidth", code);
  return 0.0f;
}

namespace {

int SectionSpeed(const tOpponent_spec* o, int code, int towards, bool maximum) {
  if (const tNext_section* e = RouteEntry(o, code)) {
    const tPath_section& s = gPath_network.sections[e->section];
    // Picks the same index as EntryNode: towards 1 gives the finish node's entry, towards 0 the
    // start node's. With direction 0, towards 1 reads entry 0.
    const int entry = towards == e->direction ? 1 : 0;
    return maximum ? s.max_speed[entry] : s.min_speed[entry];
  }
  if (code >= kSection_code_trail && code < kSection_code_route) return maximum ? 255 : 0;
  // towards indexes the private segment's arrays directly, so other values are turned away to the
  // fallback.
  if (code == kSection_code_private && (towards == 0 || towards == 1))
    return maximum ? o->private_segment.max_speed[towards] : o->private_segment.min_speed[towards];
  NotTaken(maximum ? "GetOpponentsSectionMaxSpeed" : "GetOpponentsSectionMinSpeed", code);
  return maximum ? 255 : 0;
}

}  // namespace

int GetOpponentsSectionMinSpeed(const tOpponent_spec* o, int code, int towards) {
  return SectionSpeed(o, code, towards, false);
}

int GetOpponentsSectionMaxSpeed(const tOpponent_spec* o, int code, int towards) {
  return SectionSpeed(o, code, towards, true);
}

int GetOpponentsRealSection(const tOpponent_spec* o, int code) {
  if (code >= kSection_code_route) {
    const tNext_section* e = RouteEntry(o, code);
    if (!e) NotTaken("GetOpponentsRealSection", code);
    return e ? e->section : -1;
  }
  if (code >= kSection_code_private) return -1;
  // Not checked against the table: a code below 10000 comes back as it is, and so does -1.
  return code;
}

int GetOpponentsNextSection(const tOpponent_spec* o, int code) {
  if (code >= kSection_code_route) {
    const int next = code + 1;
    const tNext_section* e = RouteEntry(o, next);
    if (!e) return -1;
    // Refusing the entry here stops the car at the end of the section before it, even though the
    // route itself goes on.
    if (!(o->flags & kOpponent_cheating) && gPath_network.sections[e->section].type == 2) return -1;
    return next;
  }
  if (code >= kSection_code_trail) {
    const int i = code - kSection_code_trail;
    // The last segment is point_count - 2 and has no successor: with 5 points, 15002 leads to
    // 15003 and 15003 to -1.
    return o->pursued_car && i < o->pursued_car->trail.point_count - 2 ? code + 1 : -1;
  }
  return -1;
}

int GetOpponentsFirstSection(const tOpponent_spec* o) {
  if (o->objective != kObjective_pursue_and_twat) return kSection_code_route;
  // Following the trail keeps the segment being followed; direct pursuit
  // drives the private segment.
  return o->pursuit_state == 1 ? o->current_section : kSection_code_private;
}

int GetOpponentsSectionDirection(const tOpponent_spec* o) {
  const tNext_section* e = RouteEntry(o, o->current_section);
  // The private segment and trail segments are laid from start to finish, which matches direction
  // 1.
  return e ? e->direction : 1;
}
