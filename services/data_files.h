// Opening the game's data files: the data directory, PATHS.TXT (where the CD
// is and whether the installation is full), the opener that falls back to the
// CD for a partial installation, and file helpers.
//
// PATHS.TXT, read as data lines: the CD path (the folder holding the CD's DATA
// folder), a line that is not used, and the install type; exactly "Full" (or no
// PATHS.TXT at all) is a full installation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "services/helpers.h"

// Room for the CD path as PATHS.TXT gives it.
constexpr size_t kCD_path_size = 256;

// The data directory (the program's folder followed by "DATA"). Setting it
// forgets what was learnt about PATHS.TXT and the CD.
void SetDataDirectory(const char* path);
const char* DataDirectory();
// Puts the opener back as the program starts: data directory "DATA", nothing
// known about PATHS.TXT or the CD (for tests).
void ResetDataFileState();

// Reads the install type from PATHS.TXT; returns and keeps the full-install flag.
int CheckFullInstall();
int IsFullInstall();

// Opens path with mode; when that fails on a partial installation and the CD
// holds DATA\GENERAL.TXT, opens the part of path from its first "DATA" on the
// CD instead. NULL when neither opens: the caller reports a missing file.
FILE* VXfopen(const char* path, const char* mode);
// A failed open is always left to the caller; these keep the interface.
void SetOpenMayFail();
void ClearOpenMayFail();

// Copies the CD path from PATHS.TXT into out (cut to out_size); 1, or 0 when
// PATHS.TXT cannot be opened.
int GetCDPath(char* out, size_t out_size);
// Where the CD path was read, as messages name a place in a file
// ("DATA/PATHS.TXT (line 2)"); the file alone before it was read.
void FormatCDPathPlace(char* out, size_t out_size);

// Gives the file write permission again: 1 when done, 0 when it does not exist.
int PDClearReadOnlyAttribute(const char* path);
// Deletes a file, first making it writable when clear_read_only is set; 0 on success.
int PDDeleteFile(const char* path, int clear_read_only);
// 1 when folder (joined with name when name is given) exists and, for a file,
// holds at least minimum_size bytes; a folder, or a file that cannot be
// opened for reading, counts only for a minimum of 0.
int PDFileExistsWithSize(const char* folder, const char* name, uint64_t minimum_size);
// 1 when path names an existing file or folder.
int PathExists(const char* path);
// The length of an open stream (0 when it cannot be measured); the stream is
// left at its start.
long GetFileLength(FILE* stream);
// Opens for writing the first of data directory\[base]NNNN.ext (NNNN from
// 0000) that cannot be opened for reading; NULL when all 10000 exist.
FILE* FindFreeNumberedFile(const char* base, const char* extension);
// The path FindFreeNumberedFile would open, for a writer that writes it
// whole (see atomic_file.h); false when all 10000 exist.
bool FindFreeNumberedPath(char (&path)[kMax_path_length], const char* base, const char* extension);
