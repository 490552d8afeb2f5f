// Pixelmap datafiles: textures, palettes and lookup tables loaded from and
// saved to the engine's chunked files, one or many to a file, each with its
// palette when it has one.
#pragma once

struct qv_pixelmap;

// The file's first pixelmap, or NULL unless one was read.
qv_pixelmap* QvPixelmapLoad(const char* name);
// Up to max pixelmaps of the file into out; how many were read (0 when the
// file cannot be opened).
int QvPixelmapLoadMany(const char* name, qv_pixelmap** out, int max);
// 1, or 0 when the file cannot be opened for writing.
int QvPixelmapSave(const char* name, qv_pixelmap* pm);
// The number written, or 0 when the file cannot be opened for writing.
int QvPixelmapSaveMany(const char* name, qv_pixelmap* const* pms, int count);
