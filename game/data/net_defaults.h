// The network defaults file NETDEFLT.TXT: seven records of eleven int lines,
// one per network game type, in the text order of the options file's records.
#pragma once

// The first record becomes the current settings, then the seven records those
// of game types 0..6. 0 when the file is missing (nothing changes), else 1.
int LoadNetDefaults();
