#include "cli/cli_options.h"

#include <stdexcept>

#include "cli/outcome.h"
#include "cli/port_option.h"

namespace verup::cli {

CliOptions ParseCliOptions(const std::vector<std::string>& args) {
  CliOptions options;
  std::vector<std::string> operands;
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_end || arg == "-" || !arg.starts_with("-")) {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    std::string name = arg;
    std::string value;
    bool has_value = false;
    if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    const auto take_value = [&]() -> std::string {
      if (has_value) return value;
      if (i + 1 == args.size()) throw std::invalid_argument(name + " needs a value");
      return args[++i];
    };
    const auto no_value = [&] {
      if (has_value) throw std::invalid_argument(name + " takes no value");
    };
    if (name == "--port") {
      options.port = take_value();
      if (!IsPortName(options.port)) {
        throw std::invalid_argument(std::string("--port: ") + kPortNames + ", not \"" +
                                    options.port + "\"");
      }
    } else if (name == "--speed") {
      const std::string speed = take_value();
      if (speed == "38400") {
        options.speed = 38400;
      } else if (speed == "115200") {
        options.speed = 115200;
      } else {
        throw std::invalid_argument("--speed: 38400 or 115200, not \"" + speed + "\"");
      }
    } else if (name == "--yes" || name == "-y") {
      no_value();
      options.yes = true;
    } else if (name == "--log") {
      options.log = take_value();
    } else if (name == "--save-settings") {
      options.save_settings = take_value();
    } else if (name == "--list-ports") {
      no_value();
      options.list_ports = true;
    } else if (name == "--help" || name == "-h") {
      no_value();
      options.help = true;
    } else {
      throw std::invalid_argument("unknown option " + name);
    }
    if ((name == "--log" || name == "--save-settings") &&
        (name == "--log" ? options.log : options.save_settings).empty()) {
      throw std::invalid_argument(name + " needs a file name");
    }
  }
  if (options.help || options.list_ports) return options;
  if (operands.size() != 1) {
    throw std::invalid_argument(operands.empty() ? "no firmware image given"
                                                 : "only one firmware image can be given");
  }
  options.image = operands[0];
  return options;
}

std::string CliUsage() {
  return std::string("Usage: verup-cli [--port ") + kPortSynopsis +
         "] [--speed 38400|115200] [--yes] [--log FILE]\n" +
         R"(                 [--save-settings FILE] IMAGE
       verup-cli --list-ports
Updates the firmware of the ISDN terminal adapter on a serial port with IMAGE (KX*.???) and
writes its settings back, as the window program does, on a terminal.

)" + kPortHelp +
         R"(  --speed BPS           38400 or 115200 (default 115200)
  --yes, -y             answer the start-up question and the version confirmation with yes
                        (for scripts; without it the questions need a terminal)
  --log FILE            write the dialogue with the adapter, with times, to FILE (for support)
  --save-settings FILE  when the settings cannot be written back, save them to FILE without
                        asking
  --list-ports          list the machine's serial ports, one a line: the device, its
                        /dev/serial/by-id name ("-" when none) and what it is, separated by tabs
  --help, -h            this text

The port is told before the first command is sent ("接続ポート: ...").

Ctrl+C asks before cancelling; once the adapter has confirmed the new program (LOADCOMP) the
update can no longer be cancelled. Only one update runs at a time per user (this program or the
window program).

Exit codes:
)" + ExitCodeTable();
}

}  // namespace verup::cli
