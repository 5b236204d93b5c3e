// Whether a firmware image brings a newer, the same or an older version than the adapter runs,
// as a person reads versions ("1.00" < "2.01" < "10.0"): runs of digits compared as numbers,
// anything else character by character.
#pragma once

#include <optional>
#include <string_view>

namespace verup::cli {

enum class VersionOrder { kNewer, kSame, kOlder };

// How `image` stands to `adapter`; nothing when either is unknown (empty).
std::optional<VersionOrder> ImageVersionOrder(std::string_view adapter, std::string_view image);

// "newer", "same" or "older", as the JSON names it.
const char* VersionOrderName(VersionOrder order);

}  // namespace verup::cli
