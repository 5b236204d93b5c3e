// The program's arguments, without its name, as UTF-8.
#pragma once

#include <string>
#include <vector>

namespace verup::cli {

// On Linux argv as it is. On Windows argv holds the arguments in the ANSI code page, which loses
// every character it lacks (a Japanese file name on a system set to another language): they are
// taken from the wide command line instead.
std::vector<std::string> ProgramArguments(int argc, char* argv[]);

}  // namespace verup::cli
