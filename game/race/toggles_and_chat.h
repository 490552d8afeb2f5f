// The smaller player commands: the full-screen map and the keys that move
// it, flight mode ("lift off"), the render-detail switches of the "Options"
// edit layer, and the chat line of network games with its ten taunts.
#pragma once

#include <cstdint>

#include "cars/driving_controls.h"

// ---------------------------------------------------------------- map and flight
extern int32_t gSaved_view_size;  // the view size while the full-screen map is up
extern uint32_t gFull_map_time;   // when it went up
// Full-screen map on or off (refused for the tagged player in network game
// type 6 and for the others in type 5); the view size is applied either way.
void ToggleFullMap();
// While the map is full-screen: command keys 31 to 34 move its picture by
// the frame period x 0.1 pixels, kept on screen.
void PollFullMapKeys(uint32_t period);

// Toggles flight when a typed code made it available outside network
// games; otherwise switches it off.
void ToggleLiftOff();

// ---------------------------------------------------------------- render detail
// Each steps its option and shows its text (key 4, 2000 ms).
void CycleCarSimplification();  // 0..4; text 119 with the level in place of its "%d"
void CycleCarTexturing();       // 0..2; texts 50-52
void CycleWallTexturing();      // 0..2; texts 55-57
void CycleRoadTexturing();      // 0..2; texts 53, 54, none
void CycleYonFactor();          // halves, below 0.1 back to 1.0; texts 100-103
void CycleSoundDetail();        // 0..2; texts 116-118
void ToggleAccessories();       // texts 120/121; 124 (no change) in network games
void ToggleSmoke();             // texts 122/123
void CycleShadowMode();         // 0..3; texts 104-107
// The sky and the depth cue switched with their stashed alternatives (2000
// ms, queued): sky texts 108 (shown), 109 (stashed), 110 (the track has
// none); depth-cue texts 111 (on), 112 (off), 113 (the track has none).
void ToggleSkyTexture();
void ToggleDepthCueing();
// The draw distance + 5 / - 5 (at least 5): texts 114 / 115 followed by the
// race camera's yon.
void IncreaseYon();
void DecreaseYon();
// Text n with the number in place of its first "%d" (the text is never a
// format): the result in out (size bytes).
void FormatTextWithNumber(char* out, int size, const char* text, int number);

// ---------------------------------------------------------------- chat
constexpr int kMax_chat_text = 63;
constexpr int kTaunt_count = 10;
constexpr int kMax_chat_name = 18;  // longer names send nothing
extern int32_t gChat_state;         // 0 off, 1 waiting for no key, 2 typing
extern char* gTaunts[kTaunt_count];
// Key command 34: starts a chat line in a network game that allows messages.
void StartChat();
// 1 while a chat line is being typed.
int ChatTypingActive();
// Per frame: the newest pressed key edits, sends or ends the line (key
// repeat: at once, after 500 ms, then every 100 ms). 1 while chatting.
int ChatKeyEntry();
// The line's text (at most 63 characters).
const char* ChatText();
// Sends "name: text" to every player when the name has at most 18
// characters (else nothing), empties the line and ends the chat.
void SendChatLine(const char* name);
// Per frame in network games: the prompt and the line over a dimmed box.
void DrawChatLine();
// ABUSE.TXT beside the program: up to 10 lines, each cut to 63 characters
// without trailing control characters; a missing file leaves none.
void LoadTauntTexts();
// Loads from path (tests).
void LoadTauntTextsFrom(const char* path);
void FreeTauntTexts();

// Reset for tests: chat off and empty, no taunts, flight off, map state cleared.
void ResetTogglesAndChat();
