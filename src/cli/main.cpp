// verup-cli: the firmware update from a terminal.
#include "cli/cli_program.h"
#include "cli/command_line.h"

int main(int argc, char* argv[]) {
  return verup::cli::RunCli(verup::cli::ProgramArguments(argc, argv));
}
