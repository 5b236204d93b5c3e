// verup-sim: a simulated adapter on a pseudo-terminal. Prints the slave device path, then serves
// until stopped.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "sim/pty_server.h"
#include "sim/sim_options.h"

int main(int argc, char** argv) {
  using namespace verup::sim;
  SimOptions options;
  try {
    options = ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "verup-sim: " << e.what() << "\n(see verup-sim --help)" << std::endl;
    return 2;
  }
  if (options.help) {
    std::cout << SimUsage();
    return 0;
  }
  try {
    PtyServer server(options.adapter, options.server);
    std::cout << server.SlavePath() << std::endl;
    return server.Run();
  } catch (const std::exception& e) {
    std::cerr << "verup-sim: " << e.what() << std::endl;
    return 1;
  }
}
