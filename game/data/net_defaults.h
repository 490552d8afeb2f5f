// The network defaults file NETDEFLT.TXT: seven records of eleven int lines,
// one per network game type, in the text order of the options file's records.
#pragma once

struct tNet_options;

// The first record becomes the current settings, then the seven records those
// of game types 0..6. 0 when the file is missing (nothing changes), else 1.
// Every value is checked against its field's range: one outside it is fatal
// error 115 naming the file and the line.
int LoadNetDefaults();
// The record of one game type (0..6) into *options, keeping its target
// value: 0 when the type is outside 0..6 or the file is missing.
int LoadNetDefaultsOfType(int type, tNet_options* options);
