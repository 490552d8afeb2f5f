// The opponents' path network read from a track file.
#include "ai/opponent_paths.h"

#include <cmath>
#include <cstring>

#include "engine/core/qv_core.h"
#include "engine/math/qv_convert.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/memory_classes.h"

tPath_network gPath_network;
int gPaths_network_game = 0;

namespace {

// Grows a table by n records: a new block, the old records copied across.
// Growing by none keeps the table (an empty section allocates nothing).
template <typename T>
T* Grow(T* old, int old_count, int n, uint8_t mem_class, const char* source) {
  if (n == 0) return old;
  T* grown = static_cast<T*>(QvMemCalloc(static_cast<uint32_t>(old_count + n), sizeof(T), mem_class));
  if (!grown) FatalError(kFatal_out_of_memory, source);
  if (old) {
    memcpy(grown, old, sizeof(T) * static_cast<size_t>(old_count));
    QvMemFree(old);
  }
  return grown;
}

// A count from the file: negative or past the 16-bit numbering is refused.
int ReadCountOf(FILE* f, const char* source, int already) {
  int n = ReadInt(f);
  if (n < 0 || already + n > 10000) FatalError(115, source);
  return n;
}

// A speed truncated to an integer and kept in its byte as the file's value
// would be; a value no int holds is held to the int range first.
uint8_t Speed(float v) { return static_cast<uint8_t>(ClampToInt32(v)); }

void AttachSection(tPath_node* node, int section) {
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
  if (count < 0) FatalError(115, source);
  if (gPaths_network_game) {
    char line[kData_line_size];
    for (int i = 0; i < count; ++i) GetDataLine(f, line);
    p.police_start_count = 0;
    return;
  }
  if (count > kMax_police_start_points) FatalError(115, source);
  p.police_start_count = count;
  for (int i = 0; i < count; ++i) {
    float v[6] = {};
    ReadScalarArray(f, 6, v);
    qv_vector3 position = {{v[0], v[1], v[2]}};
    if (v[3] == 9.0f && v[4] == 9.0f && v[5] == 9.0f) p.special_police_start = i;
    qv_vector3 d{}, nearest{};
    float distance = 0.0f;
    FindNearestPathSection(&position, &d, &nearest, &distance);
    qv_vector3 across = {{d.v[2], 0.0f, -d.v[0]}};
    float side = (nearest.v[0] - position.v[0]) * across.v[0] + (nearest.v[2] - position.v[2]) * across.v[2];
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
  p.nodes = nullptr;
  p.sections = nullptr;
  p.node_visited = nullptr;
  p.node_count = p.section_count = 0;
}

void LoadInOppoPaths(FILE* f, const char* source) {
  tPath_network& p = gPath_network;
  p.node_count = p.section_count = 0;
  p.nodes = nullptr;
  p.sections = nullptr;
  p.node_visited = nullptr;
  p.special_police_start = -1;
  if (!SkipToDataLine(f, "START OF OPPONENT PATHS")) return;

  int n = ReadCountOf(f, source, p.node_count);
  p.nodes = Grow(p.nodes, p.node_count, n, kMem_oppo_new_nodes, source);
  for (int i = 0; i < n; ++i) ReadVector3(f, &p.nodes[p.node_count + i].position);
  p.node_count += n;

  int s = ReadCountOf(f, source, p.section_count);
  p.sections = Grow(p.sections, p.section_count, s, kMem_oppo_new_sections, source);
  for (int i = 0; i < s; ++i) {
    KeepServicesAlive();
    float a[8] = {};
    ReadScalarArray(f, 8, a);
    tPath_section& section = p.sections[p.section_count];
    for (int k = 0; k < 2; ++k) {
      int node = ClampToInt32(a[k]);
      // A section naming a node the table does not hold would reach past it.
      if (node < 0 || node >= p.node_count) FatalError(115, source);
      section.node[k] = static_cast<int16_t>(node);
    }
    section.min_speed[0] = Speed(a[2]);
    section.max_speed[0] = Speed(a[3]);
    section.min_speed[1] = Speed(a[4]);
    section.max_speed[1] = Speed(a[5]);
    section.width = a[6];
    const qv_vector3& from = p.nodes[section.node[0]].position;
    const qv_vector3& to = p.nodes[section.node[1]].position;
    float dx = to.v[0] - from.v[0], dy = to.v[1] - from.v[1], dz = to.v[2] - from.v[2];
    section.length = std::sqrt(dx * dx + dy * dy + dz * dz);
    int type = ClampToInt32(a[7]);
    section.one_way = type >= 1000;
    section.type = static_cast<uint8_t>(type >= 1000 ? type - 1000 : type);
    for (int k = 0; k < 2; ++k) AttachSection(&p.nodes[section.node[k]], p.section_count);
    ++p.section_count;
  }
  ReadPoliceStartPoints(f, source);
  SkipToDataLine(f, "END OF OPPONENT PATHS");
  if (p.section_count > 0) {
    p.node_visited = static_cast<uint8_t*>(
        QvMemCalloc(static_cast<uint32_t>((p.node_count + 7) / 8 + 1), 1, kMem_oppo_bit_per_node));
    if (!p.node_visited) FatalError(kFatal_out_of_memory, source);
  }
}

int FindNearestPathSection(const qv_vector3* position, qv_vector3* direction, qv_vector3* point, float* distance) {
  const tPath_network& p = gPath_network;
  constexpr float kLargest = 3.4028235e38f;
  float best_end = kLargest, best_perp = kLargest;
  int end_section = -1, perp_section = -1;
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
  for (int i = 0; i < p.section_count; ++i) {
    const qv_vector3& a = p.nodes[p.sections[i].node[0]].position;
    const qv_vector3& b = p.nodes[p.sections[i].node[1]].position;
    for (const qv_vector3* e : {&b, &a}) {
      float d2 = dist2(*position, *e);
      if (d2 < best_end) {
        best_end = d2;
        end_point = *e;
        end_section = i;
      }
    }
    float l2 = dist2(a, b);
    if (l2 < 0.0001f) continue;
    float t = ((position->v[0] - a.v[0]) * (b.v[0] - a.v[0]) + (position->v[1] - a.v[1]) * (b.v[1] - a.v[1]) +
               (position->v[2] - a.v[2]) * (b.v[2] - a.v[2])) /
              l2;
    if (t < 0.0f || t > 1.0f) continue;
    qv_vector3 on = {{a.v[0] + t * (b.v[0] - a.v[0]), a.v[1] + t * (b.v[1] - a.v[1]), a.v[2] + t * (b.v[2] - a.v[2])}};
    float d2 = dist2(*position, on);
    if (d2 < best_perp) {
      best_perp = d2;
      *point = on;
      *direction = unit(a, b);
      perp_section = i;
    }
  }
  if (end_section < 0 && perp_section < 0) {
    *distance = std::sqrt(kLargest);
    return -1;
  }
  if (!(best_end < best_perp)) {
    *distance = std::sqrt(best_perp);
    return perp_section;
  }
  const tPath_section& s = p.sections[end_section];
  *point = end_point;
  *direction = unit(p.nodes[s.node[0]].position, p.nodes[s.node[1]].position);
  *distance = std::sqrt(best_end);
  return end_section;
}
