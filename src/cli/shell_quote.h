// An argument as a person would type it into the system's shell, for the commands the terminal
// program suggests (a kept copy's path, the image's).
#pragma once

#include <string>
#include <string_view>

namespace verup::cli {

// `argument` unchanged when it holds only characters no shell treats specially; otherwise quoted:
// in single quotes on POSIX systems (a single quote inside as '\''), in double quotes on Windows.
std::string ShellQuoted(std::string_view argument);

}  // namespace verup::cli
