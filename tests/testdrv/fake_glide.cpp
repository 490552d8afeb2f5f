// A stand-in for the 3DFX library: the launcher only asks whether it loads.
extern "C" int FakeGlideLoaded() { return 1; }
