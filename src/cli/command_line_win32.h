// The wide command line of a Windows program, split into its arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace verup::cli {

// `command_line` split as Windows splits a program's command line (quotes, backslashes), without
// its first word (the program), as UTF-8.
std::vector<std::string> SplitCommandLine(std::wstring_view command_line);

}  // namespace verup::cli
