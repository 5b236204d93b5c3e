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
    if (name == "--port" || name == "-p") {
      options.port = NormalPortName(take_value());
      if (!IsPortName(options.port)) {
        throw std::invalid_argument(std::string("--port: ") + kPortNames + ", not \"" +
                                    options.port + "\"");
      }
    } else if (name == "--speed" || name == "-b") {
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
    } else if (name == "--restore-settings") {
      options.restore_settings = take_value();
    } else if (name == "--backup-settings") {
      options.backup_settings = take_value();
    } else if (name == "--check") {
      no_value();
      options.check = true;
    } else if (name == "--json") {
      options.json = take_value();
    } else if (name == "--list-ports") {
      no_value();
      options.list_ports = true;
    } else if (name == "--help" || name == "-h") {
      no_value();
      options.help = true;
    } else if (name == "--version" || name == "-V") {
      no_value();
      options.version = true;
    } else {
      throw std::invalid_argument("unknown option " + name);
    }
    const std::string* file = name == "--json"               ? &options.json
                              : name == "--log"              ? &options.log
                              : name == "--save-settings"    ? &options.save_settings
                              : name == "--restore-settings" ? &options.restore_settings
                              : name == "--backup-settings"  ? &options.backup_settings
                                                             : nullptr;
    if (file != nullptr && file->empty()) throw std::invalid_argument(name + " needs a file name");
  }
  if (options.help || options.version || options.list_ports) return options;
  if (!options.restore_settings.empty() && !options.backup_settings.empty()) {
    throw std::invalid_argument("--restore-settings and --backup-settings cannot go together");
  }
  if (!options.restore_settings.empty() || !options.backup_settings.empty()) {
    const char* mode =
        options.restore_settings.empty() ? "--backup-settings" : "--restore-settings";
    if (!operands.empty()) throw std::invalid_argument(std::string(mode) + " takes no image");
    if (options.check) {
      throw std::invalid_argument(std::string(mode) + " and --check cannot go together");
    }
    if (!options.save_settings.empty() && !options.backup_settings.empty()) {
      throw std::invalid_argument("--save-settings has no use with --backup-settings");
    }
    return options;
  }
  if (operands.size() != 1) {
    throw std::invalid_argument(operands.empty() ? "no firmware image given"
                                                 : "only one firmware image can be given");
  }
  options.image = operands[0];
  return options;
}

std::string CliUsage() {
  const std::string common =
      std::string("[--port ") + kPortSynopsis + "] [--speed 38400|115200] [--log FILE]";
  std::string usage = "Usage: verup-cli " + common + " [--yes]\n";
  usage += "                 [--save-settings FILE] [--json FILE] IMAGE\n";
  usage += "       verup-cli " + common + " --check [--json FILE] IMAGE\n";
  usage += "       verup-cli " + common + " --backup-settings FILE\n";
  usage += "       verup-cli " + common + " [--save-settings FILE]\n";
  usage += "                 --restore-settings FILE\n";
  usage += "       verup-cli --list-ports | --help | --version\n";
  usage +=
      R"(Updates the firmware of the ISDN terminal adapter on a serial port with IMAGE (KX*.???) and
writes its settings back, as the window program does, on a terminal. Before the adapter's program
is erased, its settings are kept in a file of the folder below; any such file can be written back
with --restore-settings.

)";
  usage += kPortHelp;
  usage += R"(  --speed, -b BPS       38400 or 115200 (default 115200)
  --yes, -y             answer the start-up question and the version confirmation with yes
                        (for scripts; without it the questions need a terminal)
  --log FILE            write the dialogue with the adapter, with times, to FILE (for support)
  --save-settings FILE  when the settings cannot be written back, save them to FILE without
                        asking
  --json FILE           write the outcome to FILE as JSON: exit code, model, versions, port,
                        bytes, duration, the settings lines not written back, the kept copy
  --check               identify the adapter and check that IMAGE fits it, then stop; nothing
                        on the adapter changes (exit code 0: it fits, 13: it does not)
  --backup-settings FILE
                        instead of an update: identify the adapter and save its settings to
                        FILE; nothing on the adapter changes
  --restore-settings FILE
                        instead of an update: write the settings of FILE (a file this program
                        saved or kept) back to the adapter and store them; a file taken from
                        another model is refused
  --list-ports          list the machine's serial ports, one a line: the device, its
                        /dev/serial/by-id name (on Windows its hardware ID; "-" when none) and
                        what it is, separated by tabs
  --help, -h            this text
  --version, -V         the program's version

Settings copies: before every erase the adapter's settings (phone numbers included) are kept in
$XDG_STATE_HOME/verup (by default ~/.local/state/verup; on Windows %LOCALAPPDATA%\verup), readable
by you alone; the newest 20 are kept. When no copy can be written, you are asked whether to go on
without it; --yes does not answer that question (the program stops before the erase).

The port is told before the first command is sent ("接続ポート: ..."). Questions are asked on
standard error when it is a terminal, else on standard output. Ctrl+C asks before cancelling; once
the adapter has confirmed the new program (LOADCOMP) the update can no longer be cancelled. A
closed terminal (SIGHUP) cancels an update that has not erased the adapter yet; from the erase on,
the update goes on to its end without the terminal (see --log). SIGTERM cancels as an answered
Ctrl+C does. Only one update runs at a time per user (this program or the window program). A
closing line sums up the run.

Exit codes:
)";
  return usage + ExitCodeTable();
}

}  // namespace verup::cli
