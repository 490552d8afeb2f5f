// The material (funk) and actor (groove) animations of tracks and cars. For
// now their sections are read past; the records come with the animations.
#pragma once

#include <cstdio>

// Reads a funk section whose start line the caller has read, up to and
// including "END OF FUNK"; source names the file. A file that ends first is
// refused with a fatal error.
void LoadFunkotronics(FILE* f, const char* source, int owner, int variable_base);
// The same for a groove section, up to "END OF GROOVE".
void LoadGroovidelics(FILE* f, const char* source, int owner, int variable_base);
// Free an owner's records.
void DisposeFunkotronics(int owner);
void DisposeGroovidelics(int owner);
