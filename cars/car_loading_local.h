// What the parts of the car loader share: the open files of one load and the
// readers of its sections (cockpit, mechanics and wheels).
#pragma once

#include <cstdio>

#include "services/data_lines.h"
#include "services/helpers.h"

struct qv_actor;
struct tCar_spec;
struct tStorage_space;

// One car load.
struct tCar_load {
  FILE* f;                        // the resolution-independent file
  FILE* r;                        // the resolution-dependent file
  const char* name;               // the car file's name (EAGLE3.TXT), which the file repeats
  const char* r_path;             // the resolution-dependent file's path, for errors
  char folder[kMax_path_length];  // DATA\CARS\NAME
  char file[kMax_path_length];    // the car file's path, for errors
  int version;
  int funk_base;
};

// Fields of a data line split at tab, blank, comma and slash (and extra
// separators); the line is changed. Returns how many (at most max).
int SplitDataLine(char* line, const char* extra_separators, char** fields, int max);
// The next data line of f split into fields (an empty line at the end of the file).
int ReadDataFields(FILE* f, char* line, char** fields, int max);
// An int field, 0 when missing or not a number.
int FieldInt(const char* const* fields, int count, int i);
// A float field of the line just read from f, 0 when missing or not a number
// (one that is not finite refuses the line).
float FieldFloat(FILE* f, const char* const* fields, int count, int i);
// A text field, "" when missing.
const char* FieldText(const char* const* fields, int count, int i);

// One data line read into its fields.
struct tData_fields {
  static constexpr int kMax = 16;
  char line[kData_line_size];
  char* at[kMax];
  int n = 0;
  FILE* from = nullptr;
  // Reads the next data line of f (none at the end of the file).
  void Read(FILE* f) {
    from = f;
    n = ReadDataFields(f, line, at, kMax);
  }
  int Int(int i) const { return FieldInt(at, n, i); }
  float Float(int i) const { return FieldFloat(from, at, n, i); }
  const char* Text(int i) const { return FieldText(at, n, i); }
};
// The funk slot of a car of driver kind driver: 0 for the local player's,
// else the lowest free of 1 to 49 (none free is fatal 113).
int TakeFunkSlot(int driver);

// The local player's cockpit: the resolution-dependent file's instruments,
// damage indicators and backdrops, the head position and mirror from the
// car file, and HEADUP.TXT of the mode folder.
void ReadCockpit(tCar_load& load, tCar_spec* car);
// The mechanics and the four wheel blocks up to the body's shapes, then the
// values derived from them (the physics body must exist).
void ReadMechanics(tCar_load& load, tCar_spec* car);
