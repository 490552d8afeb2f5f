// The traffic's drone path graph read from a track file, and its writer.
#include "ai/traffic/drone_paths.h"

#include <cmath>
#include <cstring>

#include "ai/traffic/drone_types.h"
#include "engine/math/qv_convert.h"
#include "platform/platform.h"
#include "services/atomic_file.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/helpers.h"

tDrone_node gDrone_nodes[kMax_drone_nodes];
int gDrone_node_count = 0;
tDrone_spec gDrone_specs[kMax_drones];
int gDrone_count = 0;

namespace {

char gDpath_file[kMax_path_length] = "";

// The path section's own messages, with the file and line to mend, which the
// texts alone do not name.
[[noreturn]] void DroneFatal(FILE* f, const char* source, const char* message) { FatalTextAtLine(f, source, message); }

void PlaceDrone(int node_index, int type) {
  tDrone_spec& d = gDrone_specs[gDrone_count];
  d = {};
  d.index = gDrone_count;
  d.type = &gDrone_types[type];
  d.start_node = d.current_node = static_cast<int16_t>(node_index);
  d.next_node = d.node_after = -1;
  d.position = gDrone_nodes[node_index].position;
  d.sub_state = kDrone_choose_section;
  d.crushable_copy = -1;
  d.state = kDrone_state_loaded;
  ++gDrone_count;
}

// Node i of count; every link must name a node of the graph (or be -1, none)
// before it is cut to its 16 bits (65537 would otherwise become node 1).
void ReadNode(FILE* f, const char* source, int i, int count) {
  tDrone_node& node = gDrone_nodes[i];
  node = {};
  ReadVector3(f, &node.position);
  char line[kData_line_size] = "";
  ReadString(f, line, sizeof line);
  char type[kData_line_size];
  StrToUpperCopy(type, sizeof type, line);
  char message[kData_line_size + 64];
  if (type[0] == '\0') {
    snprintf(message, sizeof message, "Corrupt race text file - drone type corrupt in drone node %d", i);
    DroneFatal(f, source, message);
  }
  node.drone_type = -1;
  if (strcmp(type, "NONE") != 0) {
    node.drone_type = FindDroneType(type);
    if (node.drone_type < 0) {
      snprintf(message, sizeof message, "ERROR - '%s' no such drone type in drone node %d", type, i);
      DroneFatal(f, source, message);
    }
  }
  float v[3] = {};
  ReadThreeScalars(f, &v[0], &v[1], &v[2]);
  // A value beyond 16 bits is held at the end of the range: a float past it
  // has no defined cut.
  node.wait = ClampToInt16(v[0]);
  node.flags = static_cast<uint16_t>(ClampToInt32(v[1]));  // the low 16 bits, as stored
  node.third_value = ClampToInt16(v[2]);
  const int sections = ReadInt(f);
  if (sections > kMax_drone_sections) {
    snprintf(message, sizeof message, "ERROR - drone node %d has too many sections", i);
    DroneFatal(f, source, message);
  }
  node.section_count = static_cast<uint16_t>(CheckedField(f, source, sections, 0, kMax_drone_sections));
  for (int k = 0; k < sections; ++k) {
    int a = 0, b = 0, c = 0;
    ReadThreeInts(f, &a, &b, &c);
    // -1 is no link (the editor's two-way chains end in one); a section
    // linking to any other node outside the graph would be followed off its end.
    node.sections[k].link_node = static_cast<int16_t>(a == -1 ? -1 : CheckedField(f, source, a, 0, count - 1));
    node.sections[k].second_value = static_cast<uint16_t>(b);
    node.sections[k].third_value = static_cast<uint8_t>(c);
  }
  if (node.drone_type < 0) return;
  if (gDrone_count >= kMax_drones) {
    snprintf(message, sizeof message, "Too many drones in race (limit %d)", kMax_drones);
    DroneFatal(f, source, message);
  }
  PlaceDrone(i, node.drone_type);
}

}  // namespace

void ResetDronePaths() {
  gDrone_node_count = 0;
  gDrone_count = 0;
}

void CalcDroneSectionGeometry() {
  for (int i = 0; i < gDrone_node_count; ++i) {
    tDrone_node& node = gDrone_nodes[i];
    for (int k = 0; k < node.section_count; ++k) {
      tDrone_section& s = node.sections[k];
      // The editor may leave a section without a link.
      const qv_vector3& to = s.link_node >= 0 ? gDrone_nodes[s.link_node].position : node.position;
      for (int c = 0; c < 3; ++c) s.delta.v[c] = to.v[c] - node.position.v[c];
      s.length = std::sqrt(s.delta.v[0] * s.delta.v[0] + s.delta.v[1] * s.delta.v[1] + s.delta.v[2] * s.delta.v[2]);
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
    if (!GetDataLine(f, line)) DroneFatal(f, source, "Corrupt race text file - No drone path info");
    if (strcmp(line, "START OF DRONE PATHS") == 0) break;
  }
  ResetDronePaths();
  const int version = ReadInt(f);
  if (version > 0) {
    // The node table is fixed; more nodes would run past it.
    const int count = CheckedField(f, source, ReadInt(f), 0, kMax_drone_nodes);
    for (int i = 0; i < count; ++i) ReadNode(f, source, i, count);
    gDrone_node_count = count;
  }
  while (GetDataLine(f, line))
    if (strcmp(line, "END OF DRONE PATHS") == 0) break;
  CalcDroneSectionGeometry();
}

int WriteDronePaths(FILE* f) {
  bool ok = fprintf(f, "%s\n", "START OF DRONE PATHS") >= 0;
  ok = ok && fprintf(f, "\n%-3d   // version\n", 1) >= 0;
  ok = ok && fprintf(f, "%-3d   // n_nodes\n", gDrone_node_count) >= 0;
  for (int i = 0; ok && i < gDrone_node_count; ++i) {
    const tDrone_node& n = gDrone_nodes[i];
    const char* type = n.drone_type >= 0 && n.drone_type < gDrone_type_count ? gDrone_types[n.drone_type].name : "NONE";
    ok = fprintf(f, "\t\n// %d:\n", i) >= 0 &&
         fprintf(f, "\t%.3f, %.3f, %.3f\n", double(n.position.v[0]), double(n.position.v[1]),
                 double(n.position.v[2])) >= 0 &&
         fprintf(f, "\t%s\n", type) >= 0 && fprintf(f, "\t%d, %d, %d\n", n.wait, n.flags, n.third_value) >= 0 &&
         fprintf(f, "\t%d\n", n.section_count) >= 0;
    for (int k = 0; ok && k < n.section_count; ++k) {
      const tDrone_section& s = n.sections[k];
      ok = fprintf(f, "\t\t%d, %d, %d\n", s.link_node, s.second_value, s.third_value) >= 0;
    }
  }
  ok = ok && fprintf(f, "\n%s\n", "END OF DRONE PATHS") >= 0;
  return ok ? 1 : 0;
}

void ResetDronePathFileName() { gDpath_file[0] = '\0'; }

void SaveDronePaths() {
  if (gDpath_file[0] == '\0') {
    // At least three digits: DPATH999.TXT is followed by DPATH1000.TXT.
    for (long n = 0;; ++n) {
      char name[32];
      snprintf(name, sizeof name, "DPATH%.3ld.TXT", n);
      if (PathJoin(gDpath_file, DataDirectory(), name) != 0) break;
      FILE* f = VXfopen(gDpath_file, "r+");
      if (!f) break;
      fclose(f);
      gDpath_file[0] = '\0';
    }
    if (gDpath_file[0] == '\0') PDFatalError("Unable to open drone path output file");
  }
  if (!WriteFileAtomically(gDpath_file, "wt", [](FILE* f) { return WriteDronePaths(f) != 0; }))
    PDFatalError("Unable to open drone path output file");
}
