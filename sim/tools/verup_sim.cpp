// verup-sim: a simulated adapter on a pseudo-terminal. Prints the slave device path, then serves
// until stopped.
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/pty_server.h"
#include "sim/replay_script.h"
#include "sim/sim_options.h"

namespace {

// The script of the log at `path`; throws std::runtime_error naming the file.
verup::sim::ReplayScript ReadReplayScript(const std::string& path) {
  // Binary mode keeps the line endings as they are in the file.
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("--replay: cannot read \"" + path + "\"");
  std::ostringstream text;
  text << file.rdbuf();
  try {
    // Errors in the log's content gain the option and the path here; other exceptions pass through
    // unchanged.
    return verup::sim::BuildReplayScript(verup::sim::ParseDialogueLog(text.str()));
  } catch (const verup::sim::ReplayLogError& e) {
    throw std::runtime_error("--replay: " + path + ": " + e.what());
  }
}

}  // namespace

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
  // Stays empty without --replay, and that emptiness later selects the adapter model.
  std::optional<ReplayScript> script;
  if (!options.replay.empty()) {
    try {
      script = ReadReplayScript(options.replay);
    } catch (const std::exception& e) {
      std::cerr << "verup-sim: " << e.what() << std::endl;
      return 2;
    }
    // A log can parse well and still hold no command; it ends here with code 2, before a terminal
    // is created.
    if (script->exchanges.empty()) {
      std::cerr << "verup-sim: --replay: no command in " << options.replay << std::endl;
      return 2;
    }
    // A warning, not an error: the exchanges that follow are still played.
    if (script->unanchored_answers > 0) {
      std::cerr << "verup-sim: --replay: " << script->unanchored_answers
                << " received line(s) before the first command are not played" << std::endl;
    }
  }
  try {
    // The script is moved into the server and must not be read afterwards.
    auto server = script ? std::make_unique<PtyServer>(std::move(*script), options.server)
                         : std::make_unique<PtyServer>(options.adapter, options.server);
    // endl flushes, so a program reading this through a pipe has the path before Run starts
    // serving.
    std::cout << server->SlavePath() << std::endl;
    return server->Run();
  } catch (const std::exception& e) {
    // Failures of the server itself give 1, while bad arguments and unusable logs give 2.
    std::cerr << "verup-sim: " << e.what() << std::endl;
    return 1;
  }
}
