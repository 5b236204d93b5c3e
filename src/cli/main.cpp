// verup-cli: the firmware update from a terminal.
#include <string>
#include <vector>

#include "cli/cli_program.h"

int main(int argc, char* argv[]) {
  return verup::cli::RunCli(std::vector<std::string>(argv + 1, argv + argc));
}
