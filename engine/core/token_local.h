// Records and helpers shared by the token, token-value and lexer modules.
#pragma once

#include <cstdint>

#include "engine/core/qv_core.h"
#include "engine/math/qv_convert.h"

// A token in the framework's token list.
struct TokenRecord {
  qv_node node;
  const char* identifier;
  int32_t type;
  int32_t value;
  int32_t base_length;  // length of the name without its type suffix
};

// Whether a token type's value is a pointer (pointers, objects, handles,
// strings and lists) rather than a 32-bit word.
bool PointerValued(int32_t type);
