// The information pages of races and opponents, read from their lists: per
// page a line of x and y, a line of the first and end frames, a line count m
// and m text lines, of which the last eight are kept.
#pragma once

#include <cstdint>
#include <cstdio>

struct tText_page;

// Reads the page count line and the pages into a new array (memory class
// chunk_class; each kept line its own block of str_class). A count below 0
// or of more pages than the rest of the file holds, or a file that ends
// inside the pages, is fatal error 115 naming source and the line.
void ReadTextPages(FILE* f, const char* source, int32_t* count, tText_page** pages, uint8_t chunk_class,
                   uint8_t str_class);
// Reads the page count line and passes over the pages (the same checks).
void SkipTextPages(FILE* f, const char* source);
void FreeTextPages(int32_t* count, tText_page** pages);
