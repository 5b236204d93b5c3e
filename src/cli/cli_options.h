// The terminal program's command line.
#pragma once

#include <string>
#include <vector>

namespace verup::cli {

struct CliOptions {
  std::string port;    // as port_option.h says; empty: not given (port_choice.h)
  int speed = 115200;  // 38400 or 115200
  bool yes = false;
  std::string log;            // the dialogue log's file; empty: none
  std::string save_settings;  // where kept settings are saved without asking; empty: ask
  // Instead of an update: the settings file to write back to the adapter; empty: none.
  std::string restore_settings;
  // Instead of an update: where the adapter's settings are saved; empty: none.
  std::string backup_settings;
  std::string image;   // empty with --restore-settings and --backup-settings
  bool check = false;  // identification and compatibility only
  // With --yes (and what --check says of it): the image may bring the adapter's own version again,
  // or an older one.
  bool allow_reinstall = false;
  bool allow_older = false;
  std::string json;       // where the outcome is written as JSON; empty: nowhere
  bool identify = false;  // instead of an update: the adapter's model and version only
  bool force = false;     // --backup-settings replaces a file that is there
  bool help = false;
  bool version = false;
  bool list_ports = false;  // list the serial ports and stop
};

// Throws std::invalid_argument with a message for the user. `args` without the program name.
// A short option takes its value in the next argument or attached to it ("-b38400").
CliOptions ParseCliOptions(const std::vector<std::string>& args);

// --help.
std::string CliUsage();

}  // namespace verup::cli
