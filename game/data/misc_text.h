// The numbered screen texts of TEXT.TXT: text n is the n-th data line.
#pragma once

constexpr int kMisc_text_count = 300;

// Reads TEXT.TXT (missing: fatal error 99): each data line becomes the next
// text, at most 300, and the table is handed to GetMiscText (services/
// game_clock.h); earlier texts are freed first.
void LoadMiscText();
// Frees every text (GetMiscText then answers "").
void FreeMiscText();
