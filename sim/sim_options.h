// The command line of verup-sim: adapter settings and server options.
#pragma once

#include <string>
#include <vector>

#include "sim/adapter_settings.h"
#include "sim/pty_server.h"

namespace verup::sim {

struct SimOptions {
  AdapterSettings adapter;
  ServerOptions server;
  // A `verup-cli --log` file whose adapter side is played back instead of the model; the
  // adapter options then have no effect.
  std::string replay;
  bool help = false;
};

// Parses the arguments after the program name ("--name value" or "--name=value"). Throws
// std::invalid_argument with a message naming the option when one is unknown or its value is
// wrong.
SimOptions ParseSimOptions(const std::vector<std::string>& args);

// The text of --help.
std::string SimUsage();

// Bytes from an option text: "\0", "\r", "\n", "\\" and "\xNN" stand for the byte they name.
std::string UnescapeBytes(const std::string& text);

}  // namespace verup::sim
