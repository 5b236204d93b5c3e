/*
 * Folds a key's bytes into a zero-padded, fixed-length hex name.
 */
#include "system/port_guard.h"

#include <cstdio>

namespace verup::system {

std::string PortGuardHash(const std::string& key) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : key) {
    // Unsigned first: a negative char would sign-extend into the upper bits.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace verup::system
