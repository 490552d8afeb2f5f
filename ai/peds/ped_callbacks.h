// The pedestrians' side of the bone library: the client record it calls and
// the game hooks it is given.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ai/peds/ped_spawn.h"

// Slot 1: the instance's bodies came to rest; 1 lets it leave physics.
int PedBodiesHalted(tQuilm_char_instance* instance, tQuilm_body* body);
// Slot 2: the root body of a physical pedestrian moved.
int PedBodyMoved(tQuilm_char_instance* instance, tQuilm_body* body, int value);
// The physics dispatch of a pedestrian body (owner, its instance).
void PedBodyMoved(void* owner, int value);
int PedBodyHalted(void* owner);
// Slot 3: the current move ended; starts the next one. Returns 1.
int ChooseNextPedMove(tQuilm_char_instance* instance);
// Slot 5: the form's four extra lines (kind, head bone, two get-up
// selectors). A form of more than 10 bones, a head bone outside the form or
// a selector outside -2..2 is refused naming the file and line.
void ReadPedFormFields(tQuilm_form* form, FILE* f);
// Slot 7: the personality's sound file PEDS\SOUND\<name> with its 11 lists
// (at most 5 ids each; more is refused naming the file and line).
void ReadPedSoundLists(tQuilm_personality* personality, FILE* f);
// A personality's sound list: count, then the ids; NULL when it has none.
const int16_t* GetPedSoundList(const tQuilm_personality* personality, int list);

extern const tQuilm_client_callbacks gPed_client_callbacks;
// The bone library's game hooks: figures join the moving actors, the replay
// flag, the bone-body value and the pedestrians' storage space.
void InstallPedGameHooks();
