// How many columns of a terminal a text takes: Japanese characters two, others one.
#pragma once

#include <string_view>

namespace verup::cli {

// The columns UTF-8 `text` takes on a terminal: East Asian wide and fullwidth characters take two,
// every other character one (control characters are not expected).
int DisplayWidth(std::string_view text);

}  // namespace verup::cli
