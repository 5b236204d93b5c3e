// What the utility keeps of a settings listing, and how it writes it back, computed with the
// session's own rules: for tests that compare it with what an adapter received.
#pragma once

#include <string>
#include <vector>

#include "core/dialogue.h"

namespace verup::testing {

// The captured configuration text for a listing: the E, Q and V digits patched, the storing
// trailer appended; empty for an empty listing.
inline std::string CapturedText(const std::string& listing) {
  std::string buffer = listing + std::string(dialogue::kListingEnd);
  const auto received = static_cast<int32_t>(buffer.size());
  buffer.resize(buffer.size() + 16);
  const int32_t length = dialogue::FinishCapture(buffer.data(), received);
  return buffer.substr(0, static_cast<size_t>(length));
}

// The captured text cut into the lines the replay sends, each through its CR.
inline std::vector<std::string> ReplayLinesOf(const std::string& text) {
  std::vector<std::string> lines;
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t at = 0; at < length;) {
    const int32_t end = dialogue::ReplayLineEnd(text, at);
    lines.push_back(text.substr(static_cast<size_t>(at), static_cast<size_t>(end - at + 1)));
    at = end + 1;
  }
  return lines;
}

}  // namespace verup::testing
