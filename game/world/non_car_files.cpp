// Non-car object files, physics shape lists and the simple-material cache.
#include "game/world/non_car_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/math/qv_convert.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_scene.h"
#include "game/records/car.h"
#include "physics/zolt/zolt.h"
#include "platform/platform.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"
#include "services/material_helpers.h"
#include "services/memory_classes.h"
#include "services/world_scale.h"

namespace {

constexpr eFatal_error kFatal_extra_points = 93;  // "Too many extra points for car index '%'"
constexpr eFatal_error kFatal_shape_data = 173;
constexpr eFatal_error kFatal_non_car_command = 174;
constexpr int kNew_form = 100;
constexpr float kDegrees_to_radians = 0.017444444f;
constexpr float kDegrees_to_angle = 182.04444f;  // a break angle's units; a little above the engine's 182.0444
constexpr float kSpeed_factor = 1 / kWorld_scale;
constexpr float kTwelfth = 0.083333336f;

struct tObsolete_colour {
  int code;
  uint8_t r, g, b;
};
constexpr std::array<tObsolete_colour, 11> kObsolete_colours = {{
    {0, 93, 3, 3},
    {2, 165, 110, 4},
    {3, 169, 169, 5},
    {8, 0, 104, 104},
    {13, 60, 54, 38},
    {14, 33, 33, 33},
    {21, 40, 76, 33},
    {25, 0, 50, 106},
    {26, 147, 73, 29},
    {30, 192, 191, 192},
    {35, 20, 20, 20},
}};

qv_material* gSimple_materials[kMax_simple_materials];
int gSimple_material_count;

// The obsolete colour of a text "Mnn" (its first two digits), or NULL for a
// code the table lacks.
const tObsolete_colour* ObsoleteColour(const char* text) {
  if (!std::isdigit(static_cast<unsigned char>(text[1])) || !std::isdigit(static_cast<unsigned char>(text[2])))
    return nullptr;
  const int code = (text[1] - '0') * 10 + (text[2] - '0');
  for (const tObsolete_colour& c : kObsolete_colours)
    if (c.code == code) return &c;
  return nullptr;
}

// A new ball joint to the world with count zeroed limit records. One that
// cannot be made is named with the line just read from f (file_name): for a
// count the file gives, the line that gave it.
tPhysics_joint* NewWorldJoint(FILE* f, const char* file_name, int count, const qv_vector3& anchor, float value) {
  tPhysics_joint* j = ZoltNewJoint(count, kMem_physics_joint);
  if (!j) FatalErrorAtLine(f, file_name, kFatal_out_of_memory, "physics joint");
  j->kind = kZolt_joint_ball_and_socket;
  j->friction = value;
  j->anchor = anchor;
  return j;
}

void ReplaceWorldJoint(tNon_car_spec* record, tCollision_object* body, tPhysics_joint* joint) {
  if (body->world_joint) ZoltFreeJoint(body->world_joint);
  body->world_joint = joint;
  record->joint = joint;
}

// Steps 5 to 10 of both forms: masses, inertia, the break angle and the hold.
void ReadMassesAndJoint(FILE* f, tNon_car_spec* record, tCollision_object* body, const qv_vector3& joint_point) {
  ReadTwoFloats(f, &record->mass_when_free, &record->mass_when_fixed);
  float x = 0, y = 0, z = 0;
  ReadThreeFloats(f, &x, &y, &z);
  float angle = ReadFloat(f);
  qv_angle q = QvAngleFromUnits(angle * kDegrees_to_angle);
  record->break_cosine = std::cos(2 * float(M_PI) * float(q) / 65536.0f);
  float radians = angle * kDegrees_to_radians;
  record->break_angle_squared = radians * radians;
  float length = ReadFloat(f) * kSpeed_factor;
  record->fixed_value = length * length;
  record->inertia_factors =
      qv_vector3{{(y * y + z * z) * kTwelfth, (x * x + z * z) * kTwelfth, (x * x + y * y) * kTwelfth}};
  if (angle != 0) {
    tPhysics_joint* j = NewWorldJoint(f, nullptr, 1, joint_point, 0);
    ZoltJointLimits(j)[0].kind = kZolt_limit_hold;
    ZoltJointLimits(j)[0].threshold = record->fixed_value;
    ReplaceWorldJoint(record, body, j);
  }
  ZoltCalcBodyBounds(body);
  body->actor = record->car_master_actor;
  body->query_bounds = body->local_bounds;
}

// The track's table from object numbers to records holds 100 entries: a
// number outside it would be written past the table's end.
int CheckedObjectNumber(FILE* f, int number, const char* file_name) {
  if (number < 0 || number >= kMax_non_car_numbers) RefuseLine(f, file_name, "an object number outside 0 to 99");
  return number;
}

// The keyword lines of a version above 100, up to "END".
void ReadNonCarKeywords(FILE* f, const char* file_name, tNon_car_spec* record, tCollision_object* body) {
  for (;;) {
    char word[kData_line_size] = "";
    ReadString(f, word, sizeof word);
    if (StrCaseCompare(word, "END") == 0) return;
    if (StrCaseCompare(word, "WORLD_FRICTION") == 0) {
      body->world_friction = ReadFloat(f) - 1;
    } else if (StrCaseCompare(word, "OBJECT_FRICTION") == 0) {
      body->object_friction = ReadFloat(f) - 1;
    } else if (StrCaseCompare(word, "TUMBLE") == 0) {
      record->tumble_factor = ReadFloat(f);
      record->tumble_threshold = ReadFloat(f) * kSpeed_factor;
    } else if (StrCaseCompare(word, "WORLD_BALL_JOINT") == 0 || StrCaseCompare(word, "WORLD_HINGE_JOINT") == 0) {
      qv_vector3 point{}, axis{};
      ReadVector3(f, &point);
      if (StrCaseCompare(word, "WORLD_HINGE_JOINT") == 0) ReadVector3(f, &axis);  // read, not used
      float value = ReadFloat(f);
      // The count sizes the joint; its limit records start zero-filled, the
      // file holding none of them.
      int count = ReadInt(f);
      if (count < 0) RefuseLine(f, file_name, "a joint limit count below 0");
      ReplaceWorldJoint(record, body, NewWorldJoint(f, file_name, count, point, value));
    } else if (StrCaseCompare(word, "DRIVABLE_ON") == 0) {
      record->drivable_on = 1;
    } else {
      // A file cut short lands here too, with an empty word.
      FatalErrorAtLine(f, file_name, kFatal_non_car_command, nullptr);
    }
  }
}

void ReadPoints(FILE* f, qv_vector3* points, int count) {
  for (int i = 0; i < count; ++i) ReadVector3(f, &points[i]);
}

// A shape's point count: above the kind's maximum a fatal stop with the
// count in the text, naming the file and line; below 0 the shape data is wrong. Too few for
// the kind (a polyhedron needs 4, a wire frame 1) is refused here, naming
// the file and line: the physics library would stop on it later with a
// message that names neither.
int ReadPointCount(FILE* f, int kind, const char* file_name) {
  int points = ReadInt(f);
  bool wire = kind == kZolt_shape_wire_frame;
  if (points > (wire ? kMax_wire_frame_points : kMax_polyhedron_points)) {
    char text[80];
    if (wire) {
      std::snprintf(text, sizeof text, "Wire frame physics shape has too many points (%d)", points);
    } else {
      std::snprintf(text, sizeof text, "Ow! Physics shape is mad (having %d points is silly)", points);
    }
    FatalTextAtLine(f, file_name, text);
  }
  if (points < 0) FatalErrorAtLine(f, file_name, kFatal_shape_data, nullptr);
  if (points < (wire ? 1 : 4)) RefuseLine(f, file_name);
  return points;
}

}  // namespace

void ReadPhysicsObject(FILE* f, const char* file_name, tNon_car_spec* record) {
  tCollision_object* body = record->collision_object;
  record->driver = 0;
  int version = ReadInt(f);
  qv_vector3 joint_point{};
  if (version < kNew_form) {
    record->index = CheckedObjectNumber(f, version, file_name);
    ReadVector3(f, &body->centre_of_mass);
    ReadVector3(f, &joint_point);
    tCollision_shape* box = AllocatedOrFatal(ZoltNewBoxShape(kMem_collision_shape), "physics shape");
    ReadVector3(f, &box->bounds.min);
    ReadVector3(f, &box->bounds.max);
    ZoltPrepareShape(box);
    if (body->shapes) ZoltFreeShapeList(body->shapes);
    body->shapes = box;
    int extra = ReadInt(f);
    if (extra > kMax_extra_points) {
      char number[16];
      std::snprintf(number, sizeof number, "%d", record->index);
      FatalErrorAtLine(f, file_name, kFatal_extra_points, number);
    }
    for (int i = 0; i < extra; ++i) {
      qv_vector3 unused;
      ReadVector3(f, &unused);
    }
    ReadMassesAndJoint(f, record, body, joint_point);
    return;
  }
  record->index = CheckedObjectNumber(f, ClampToInt32(ReadFloat(f)), file_name);
  ReadVector3(f, &body->centre_of_mass);
  ReadVector3(f, &joint_point);
  ReadPhysicsShape(&body->shapes, f, file_name);
  ReadMassesAndJoint(f, record, body, joint_point);
  record->shrapnel_material_count = ReadShrapnelColours(f, file_name, record->shrapnel_materials);
  body->object_friction = 0.4f;
  if (version > kNew_form) ReadNonCarKeywords(f, file_name, record, body);
}

void ReadPhysicsShape(tCollision_shape** list, FILE* f, const char* file_name, bool polyhedra_only) {
  tCollision_shape** end = list;
  while (*end) end = &(*end)->next;
  int count = ReadInt(f);
  for (int i = 0; i < count; ++i) {
    char word[kData_line_size] = "";
    ReadString(f, word, sizeof word);
    if (polyhedra_only && StrCaseCompare(word, "polyhedron") != 0)
      RefuseLine(f, file_name, "a shape other than a polyhedron for a body that crushes");
    tCollision_shape* shape = nullptr;
    if (StrCaseCompare(word, "box") == 0) {
      shape = AllocatedOrFatal(ZoltNewBoxShape(kMem_collision_shape), "physics shape");
      ReadVector3(f, &shape->bounds.min);
      ReadVector3(f, &shape->bounds.max);
    } else if (StrCaseCompare(word, "polyhedron") == 0) {
      int points = ReadPointCount(f, kZolt_shape_polyhedron, file_name);
      shape = AllocatedOrFatal(ZoltNewPolyhedronShape(points, kMem_collision_shape), "physics shape");
      ReadPoints(f, shape->hull.points, points);
      shape->hull.point_count = points;
    } else if (StrCaseCompare(word, "sphere") == 0) {
      shape = AllocatedOrFatal(ZoltNewSphereShape(kMem_collision_shape), "physics shape");
      shape->sphere.radius = ReadFloat(f);
      ReadVector3(f, &shape->sphere.centre);
    } else if (StrCaseCompare(word, "wire") == 0) {
      int points = ReadPointCount(f, kZolt_shape_wire_frame, file_name);
      std::array<qv_vector3, kMax_wire_frame_points> read{};
      ReadPoints(f, read.data(), points);
      // An edge a line, repeated ones taken as they come.
      int edges = ReadRecordCount(f, file_name, 1);
      shape = AllocatedOrFatal(ZoltNewWireFrameShape(points, edges, kMem_collision_shape), "physics shape");
      std::copy(read.begin(), read.begin() + points, shape->wire.points);
      for (int e = 0; e < edges; ++e) {
        int a = -1, b = -1;
        ReadTwoInts(f, &a, &b);
        if (a < 0 || a >= points || b < 0 || b >= points) RefuseLine(f, file_name, "an edge to a point it lacks");
        shape->wire.edges[e][0] = uint8_t(a);
        shape->wire.edges[e][1] = uint8_t(b);
      }
    } else {
      FatalErrorAtLine(f, file_name, kFatal_shape_data, nullptr);
    }
    ZoltPrepareShape(shape);
    shape->next = nullptr;
    *end = shape;
    end = &shape->next;
  }
}

qv_material* GetSimpleMaterial(const char* text) {
  int r = 0, g = 0, b = 0;
  if (text[0] == 'M') {
    const tObsolete_colour* found = ObsoleteColour(text);
    if (!found) PDFatalError("Obsolete simple material");
    r = found->r, g = found->g, b = found->b;
  } else {
    // Red, green and blue as "%d,%d,%d" would read them, each held to the int range.
    int* channels[3] = {&r, &g, &b};
    const char* at = text;
    for (int k = 0; k < 3; ++k) {
      if (k > 0 && *at++ != ',') break;
      char* end = nullptr;
      long v = std::strtol(at, &end, 10);
      if (end == at) break;
      *channels[k] = static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
      at = end;
    }
  }
  uint32_t colour = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
  for (int i = 0; i < gSimple_material_count; ++i) {
    if (gSimple_materials[i]->colour == colour) return gSimple_materials[i];
  }
  // Past the 32 cached the caller would get no material at all, and the
  // shrapnel drawn with it would have none to draw in.
  if (gSimple_material_count >= kMax_simple_materials) return QvDbDefaultMaterial();
  qv_material* m = AllocatedOrFatal(QvMaterialAllocate("Simple"), "simple material");
  m->colour = colour;
  ApplyTextureHintsToMaterials(&m, 1);
  QvMaterialAdd(m);
  gSimple_materials[gSimple_material_count++] = m;
  return m;
}

int ReadShrapnelColours(FILE* f, const char* file_name, qv_material** materials) {
  int count = ReadInt(f);
  if (count < 0 || count > kMax_shrapnel_colours) RefuseLine(f, file_name, "a shrapnel colour count outside 0 to 10");
  for (int i = 0; i < count; ++i) {
    // The whole line: a colour's three numbers are fields of their own.
    std::array<char, kData_line_size> line{};
    GetDataLine(f, line);
    // An unknown code is refused here, where its line can be named.
    if (line[0] == 'M' && !ObsoleteColour(line.data())) FatalTextAtLine(f, file_name, "Obsolete simple material");
    materials[i] = GetSimpleMaterial(line.data());
  }
  return count;
}

void ResetSimpleMaterials() {
  gSimple_material_count = 0;
  for (qv_material*& m : gSimple_materials) m = nullptr;
}
