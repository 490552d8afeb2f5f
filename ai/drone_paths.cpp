// The traffic's drone path graph read from a track file.
#include "ai/drone_paths.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "engine/math/qv_convert.h"
#include "platform/platform.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"

// Reads the drone path section of a track text file into fixed global tables: the graph's nodes
// with their outgoing sections, and one drone record for each node that names a traffic type. Type
// names are resolved while reading, so SetDroneTypeNames has to run before LoadInDronePaths. The
// load empties both tables, fills them node by node through ReadNode, and computes the section
// geometry last, because a section may link to a node that comes later in the file.
tDrone_node gDrone_nodes[kMax_drone_nodes];
int gDrone_node_count = 0;
tDrone_spec gDrone_specs[kMax_drones];
int gDrone_count = 0;

namespace {

// The table is borrowed, not copied, so the caller's array must stay alive through every later
// load. While it is unset, only nodes of type NONE can load.
const char (*gType_names)[kDrone_type_name_size] = nullptr;
int gType_count = 0;

// When a name is given, the format must take the string first and the number second.
[[noreturn]] void DroneFatal(const char* format, int value, const char* name = nullptr) {
  char text[kData_line_size + 64];
  if (name)
    snprintf(text, sizeof text, format, name, value);
  else
    snprintf(text, sizeof text, format, value);
  PDFatalError(text);
}

int FindDroneType(const char* name) {
  for (int i = 0; i < gType_count; ++i)
    if (strcmp(gType_names[i], name) == 0) return i;
  return -1;
}

// Node i of count; every link must name a node of the graph before it is
// cut to its 16 bits (65537 would otherwise become node 1).
void ReadNode(FILE* f, const char* source, int i, int count) {
  tDrone_node& node = gDrone_nodes[i];
  node = {};
  ReadVector3(f, &node.position);
  char line[kData_line_size] = "";
  ReadString(f, line, sizeof line);
  char type[kData_line_size];
  StrToUpperCopy(type, sizeof type, line);
  if (type[0] == '\0') DroneFatal("Corrupt race text file - drone type corrupt in drone node %d", i);
  node.drone_type = -1;
  if (strcmp(type, "NONE") != 0) {
    node.drone_type = FindDroneType(type);
    if (node.drone_type < 0) DroneFatal("ERROR - '%s' no such drone type in drone node %d", i, type);
  }
  float v[3] = {};
  ReadThreeScalars(f, &v[0], &v[1], &v[2]);
  node.wait = ClampToInt16(v[0]);
  node.flags = static_cast<uint16_t>(ClampToInt32(v[1]));  // the low 16 bits, as stored
  node.third_value = ClampToInt16(v[2]);
  // Checked as a plain int before anything is stored: 8 sections fit the node's array, 9 stop the
  // program.
  int sections = ReadInt(f);
  if (sections > kMax_drone_sections) DroneFatal("ERROR - drone node %d has too many sections", i);
  if (sections < 0) FatalError(115, source);
  node.section_count = static_cast<uint16_t>(sections);
  for (int k = 0; k < sections; ++k) {
    int a = 0, b = 0, c = 0;
    // The range check uses the count declared by the file, since gDrone_node_count is still 0
    // while nodes are being read.
    ReadThreeInts(f, &a, &b, &c);
    // A section linking to a node outside the graph would be followed off its end.
    if (a < 0 || a >= count) FatalError(115, source);
    node.sections[k].link_node = static_cast<int16_t>(a);
    node.sections[k].second_value = static_cast<uint16_t>(b);
    node.sections[k].third_value = static_cast<uint8_t>(c);
  }
  if (node.drone_type < 0) return;
  if (gDrone_count >= kMax_drones) DroneFatal("Too many drones in race (limit %d)", kMax_drones);
  tDrone_spec& d = gDrone_specs[gDrone_count];
  d = {};
  d.index = gDrone_count;
  d.type = node.drone_type;
  d.start_node = d.current_node = static_cast<int16_t>(i);
  d.next_node = d.node_after = -1;
  d.position = node.position;
  // Zeroing the record would leave 0 here, which reads as a copy's index; -1 means none.
  d.crushable_copy = -1;
  ++gDrone_count;
}

}  // namespace

void SetDroneTypeNames(const char (*names)[kDrone_type_name_size], int count) {
  gType_names = names;
  gType_count = count;
}

void ResetDronePaths() {
  // Only the counts are reset. Old records stay in memory until ReadNode clears each one it
  // reuses.
  gDrone_node_count = 0;
  gDrone_count = 0;
}

void CalcDroneSectionGeometry() {
  for (int i = 0; i < gDrone_node_count; ++i) {
    tDrone_node& node = gDrone_nodes[i];
    for (int k = 0; k < node.section_count; ++k) {
      tDrone_section& s = node.sections[k];
      // link_node indexes the table unchecked here; ReadNode has already refused links outside the
      // graph.
      const qv_vector3& to = gDrone_nodes[s.link_node].position;
      for (int c = 0; c < 3; ++c) s.delta.v[c] = to.v[c] - node.position.v[c];
      s.length = std::sqrt(s.delta.v[0] * s.delta.v[0] + s.delta.v[1] * s.delta.v[1] + s.delta.v[2] * s.delta.v[2]);
      // Coincident nodes, or a node linked to itself, would divide by zero, so they get the x axis
      // as a unit direction. Otherwise a delta of (3, 0, 4) gives length 5 and direction (0.6, 0,
      // 0.8).
      if (s.length <= 2.3841858e-7f)
        s.direction = {{1.0f, 0.0f, 0.0f}};
      else
        for (int c = 0; c < 3; ++c) s.direction.v[c] = s.delta.v[c] / s.length;
    }
  }
}

void LoadInDronePaths(FILE* f, const char* source) {
  char line[kData_line_size];
  for (;;) {
    if (!GetDataLine(f, line)) PDFatalError("Corrupt race text file - No drone path info");
    if (strcmp(line, "START OF DRONE PATHS") == 0) break;
  }
  ResetDronePaths();
  int version = ReadInt(f);
  // A version of 0 or less has no node count read and leaves the graph empty.
  if (version > 0) {
    int count = ReadInt(f);
    // The node table is fixed; more nodes would run past it.
    if (count < 0 || count > kMax_drone_nodes) FatalError(115, source);
    for (int i = 0; i < count; ++i) ReadNode(f, source, i, count);
    gDrone_node_count = count;
  }
  // Lines left before the end marker are skipped, and the file ending first is accepted too.
  while (GetDataLine(f, line))
    if (strcmp(line, "END OF DRONE PATHS") == 0) break;
  CalcDroneSectionGeometry();
}
