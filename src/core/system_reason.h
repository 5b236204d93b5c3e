// A system error told to a person in the words of the interface: the common reasons in
// Japanese. The system's own (English) words stay for the logs.
#pragma once

#include <optional>
#include <string>

namespace verup {

// The reason for an errno value in Japanese, ending with "。"; nothing for a value without one.
std::optional<std::string> JapaneseReason(int error);

// The reason for the user: in Japanese when there is one, else the system's own words.
std::string ReasonForUser(int error);

}  // namespace verup
