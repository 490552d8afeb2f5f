// What the replay's own files (and their tests) share of the buffer: where
// its memory comes from and where its ends lie.
#pragma once

#include <cstdint>

// Where SetUpPipeBuffer takes its memory (NULL: the platform's replay
// buffer); returns the source replaced.
using tPipe_buffer_source = void (*)(void** buffer, uint32_t* size);
tPipe_buffer_source SetPipeBufferSource(tPipe_buffer_source source);

// The ring's positions: groups lie from oldest to newest, going on from the
// buffer start when they reach the wrap limit. oldest is NULL while empty.
struct tPipe_view {
  const uint8_t* start;
  const uint8_t* end;
  const uint8_t* newest;
  const uint8_t* oldest;
  const uint8_t* wrap_limit;
};
tPipe_view GetPipeView();

// The group after group, wrapping at the wrap limit (newest stays newest).
const uint8_t* NextPipeGroup(const uint8_t* group);
