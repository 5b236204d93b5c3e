/*
 * Copies the argument words into owned strings, bytes unchanged.
 */
#include "cli/command_line.h"

namespace verup::cli {

std::vector<std::string> ProgramArguments(int argc, char* argv[]) {
  // Starts past argv[0]; argc 1 gives an empty list.
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace verup::cli
