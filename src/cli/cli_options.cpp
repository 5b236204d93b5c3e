/*
 * Turns the command line into a CliOptions and composes the help text. ParseCliOptions first walks
 * the arguments, separating names, values and operands, and then checks the combination, so those
 * checks do not depend on the order of the options. Errors leave through Refuse as exceptions, and
 * a result that is returned has passed the checks of its mode. An option given twice keeps its
 * last value. CliUsage joins separately translated blocks with text shared with the port and exit
 * code modules.
 */
#include "cli/cli_options.h"

#include <stdexcept>

#include "cli/outcome.h"
#include "cli/port_option.h"
#include "cli/translation.h"

namespace verup::cli {
namespace {

// Translates the pattern before filling it, since a text with values already in it would match no
// catalogue entry. The values are views, so their strings must live until the call ends. It does
// not return, which lets callers use it in the middle of a function without a fallback value.
[[noreturn]] void Refuse(const char* pattern, std::initializer_list<std::string_view> values = {}) {
  throw std::invalid_argument(Fill(Tr(pattern), values));
}

}  // namespace

CliOptions ParseCliOptions(const std::vector<std::string>& args) {
  CliOptions options;
  std::vector<std::string> operands;
  // Set by "--"; from then on arguments count as operands even when they begin with a dash, so an
  // image named "-x.bin" can be given.
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is an operand, not an option without a letter.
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
    // A long option splits at its first "=", so "--log=a=b" gives the value "a=b".
    if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    } else if (!arg.starts_with("--") && arg.size() > 2) {
      // A short option takes the rest of its word as the value: "-b38400" is "-b" with "38400".
      // Short flags therefore cannot be bundled; "-yh" reads as "-y" with the value "h", which
      // no_value refuses.
      name = arg.substr(0, 2);
      value = arg.substr(2);
      has_value = true;
    }
    // Call this once per option, as it may consume the next argument. The next argument is taken
    // whatever it looks like, so "--log --yes" logs to a file named "--yes".
    const auto take_value = [&]() -> std::string {
      // Tests the flag and not the text: "--log=" has a value, an empty one, and must not swallow
      // the next argument.
      if (has_value) return value;
      if (i + 1 == args.size()) Refuse(N_("%s needs a value"), {name});
      return args[++i];
    };
    // Without this check "--yes=no" would be taken as a plain --yes.
    const auto no_value = [&] {
      if (has_value) Refuse(N_("%s takes no value"), {name});
    };
    if (name == "--port" || name == "-p") {
      // Normalised before the check, so the stored name and the one quoted in the message are both
      // the normal form.
      options.port = NormalPortName(take_value());
      if (!IsPortName(options.port)) {
        Refuse(N_("--port: %s, not \"%s\""), {Tr(kPortNames), options.port});
      }
    } else if (name == "--speed" || name == "-b") {
      const std::string speed = take_value();
      // Compared as text, so another spelling of the same number, such as "0115200", is refused.
      if (speed == "38400") {
        options.speed = 38400;
      } else if (speed == "115200") {
        options.speed = 115200;
      } else {
        Refuse(N_("--speed: 38400 or 115200, not \"%s\""), {speed});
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
    } else if (name == "--allow-reinstall") {
      no_value();
      options.allow_reinstall = true;
    } else if (name == "--allow-older") {
      no_value();
      options.allow_older = true;
    } else if (name == "--identify") {
      no_value();
      options.identify = true;
    } else if (name == "--force") {
      no_value();
      options.force = true;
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
      Refuse(N_("unknown option %s"), {name});
    }
    // Points at the field just filled when the option names a file, and is null for the others.
    const std::string* file = name == "--json"               ? &options.json
                              : name == "--log"              ? &options.log
                              : name == "--save-settings"    ? &options.save_settings
                              : name == "--restore-settings" ? &options.restore_settings
                              : name == "--backup-settings"  ? &options.backup_settings
                                                             : nullptr;
    // An empty string in these fields means "not given" further down, so "--json=" would otherwise
    // be silently ignored.
    if (file != nullptr && file->empty()) Refuse(N_("%s needs a file name"), {name});
  }
  // These need no image and skip the combination checks, so "--help --force" still shows the help.
  // Errors met in the loop come first: "--help --bogus" is refused.
  if (options.help || options.version || options.list_ports) return options;
  // Checked ahead of the modes, so it holds for --identify and --restore-settings as well as for
  // an update.
  if (options.force && options.backup_settings.empty()) {
    Refuse(N_("--force has no use without --backup-settings"));
  }
  if (options.identify) {
    // Names the first conflict in this order, whatever the order on the line: with --check and
    // --restore-settings both given, the message names --restore-settings.
    const char* other = !options.restore_settings.empty()  ? "--restore-settings"
                        : !options.backup_settings.empty() ? "--backup-settings"
                        : options.check                    ? "--check"
                                                           : nullptr;
    if (other != nullptr) Refuse(N_("--identify and %s cannot go together"), {other});
    if (!operands.empty()) Refuse(N_("%s takes no image"), {"--identify"});
    // Options that matter only when something is written are refused rather than ignored. The
    // port, speed, log, JSON and --yes options pass.
    for (const auto& [given, option] :
         {std::pair{options.allow_reinstall, "--allow-reinstall"},
          std::pair{options.allow_older, "--allow-older"},
          std::pair{!options.save_settings.empty(), "--save-settings"}}) {
      if (given) Refuse(N_("%s has no use with %s"), {option, "--identify"});
    }
    // The image stays empty in this mode, as it does for a backup or a restore.
    return options;
  }
  // With this pair excluded, exactly one of the two is set in the block below, and the choice of
  // mode there is unambiguous.
  if (!options.restore_settings.empty() && !options.backup_settings.empty()) {
    Refuse(N_("--restore-settings and --backup-settings cannot go together"));
  }
  if (!options.restore_settings.empty() || !options.backup_settings.empty()) {
    const char* mode =
        options.restore_settings.empty() ? "--backup-settings" : "--restore-settings";
    if (!operands.empty()) Refuse(N_("%s takes no image"), {mode});
    if (options.check) Refuse(N_("%s and --check cannot go together"), {mode});
    if (options.allow_reinstall || options.allow_older) {
      // When both are given, the message names --allow-reinstall alone.
      Refuse(N_("%s has no use with %s"),
             {options.allow_reinstall ? "--allow-reinstall" : "--allow-older", mode});
    }
    // Refused for a backup only; a restore writes settings too and may keep --save-settings.
    if (!options.save_settings.empty() && !options.backup_settings.empty()) {
      Refuse(N_("--save-settings has no use with --backup-settings"));
    }
    return options;
  }
  // Reached by a plain update and by --check, which both need exactly one image.
  if (operands.size() != 1) {
    Refuse(operands.empty() ? N_("no firmware image given")
                            : N_("only one firmware image can be given"));
  }
  options.image = operands[0];
  return options;
}

// Each block is a message of its own, so rewording one leaves the translations of the others in
// use. A changed block needs its catalogue entries updated, as the English text is the key.
std::string CliUsage() {
  std::string usage =
      Tr("Usage: verup-cli [OPTION]... IMAGE\n"
         "       verup-cli [OPTION]... --check IMAGE\n"
         "       verup-cli [OPTION]... --identify\n"
         "       verup-cli [OPTION]... --backup-settings FILE [--force]\n"
         "       verup-cli [OPTION]... --restore-settings FILE\n"
         "       verup-cli --list-ports | --help | --version\n");
  // Blank lines between sections are added outside the translated text, so the spacing is the same
  // in all languages.
  usage += "\n";
  usage +=
      Tr("Updates the firmware of the ISDN terminal adapter on a serial port with IMAGE\n"
         "(KX*.??"  // split so as not to make a trigraph
         "?) and writes its settings back, as the window program does, on a\n"
         "terminal. Before the adapter's program is erased, its settings are kept in a\n"
         "file of the folder named below; any such file can be written back with\n"
         "--restore-settings.\n");
  usage += "\n";
  usage += Tr("Options:\n");
  usage += Tr(kPortHelp);
  // Descriptions start at column 24, counted from 0. A name too long to leave a gap before that
  // column, such as "--save-settings FILE", has its description start on the next line.
  usage +=
      Tr("  -b, --speed BPS       38400 or 115200 (the default)\n"
         "  -y, --yes             answer the start-up question and the version question\n"
         "                        with yes (for scripts; without it the questions need a\n"
         "                        terminal)\n"
         "      --log FILE        write the dialogue with the adapter, with times, to\n"
         "                        FILE (for support)\n"
         "      --save-settings FILE\n"
         "                        when the settings cannot be written back, save them to\n"
         "                        FILE without asking\n"
         "      --json FILE       write the outcome to FILE as JSON for scripts (see the\n"
         "                        manual page verup-cli(1))\n");
  // The codes 0, 13 and 22 are written out here and must agree with the table that ends the help.
  usage +=
      Tr("      --allow-reinstall\n"
         "                        with --yes, write IMAGE also when its version is the\n"
         "                        adapter's own\n"
         "      --allow-older     with --yes, write IMAGE also when its version is older\n"
         "                        than the adapter's\n"
         "      --check           identify the adapter, check that IMAGE fits it and\n"
         "                        whether its version is newer, then stop; nothing on the\n"
         "                        adapter changes (exit code 0: it fits and --yes would\n"
         "                        write it, 13: it does not fit, 22: --yes would not\n"
         "                        write its version)\n"
         "      --identify        instead of an update: write the adapter's model and\n"
         "                        version (\"KX550 1.00\") to standard output; nothing on\n"
         "                        the adapter changes\n"
         "      --backup-settings FILE\n"
         "                        instead of an update: identify the adapter and save its\n"
         "                        settings to FILE (a file that is there already only\n"
         "                        with --force); nothing on the adapter changes\n"
         "      --force           let --backup-settings replace its FILE\n"
         "      --restore-settings FILE\n"
         "                        instead of an update: write the settings of FILE (a\n"
         "                        file this program saved or kept) back to the adapter\n"
         "                        and store them; a file of another model is refused\n");
  usage +=
      Tr("      --list-ports      list the machine's serial ports, one a line: the\n"
         "                        device, its stable name (\"-\" when none) and what it\n"
         "                        is, separated by tabs\n"
         "  -h, --help            this text\n"
         "  -V, --version         the program's version\n");
  usage += "\n";
  /* xgettext:no-c-format */
  usage +=
      Tr("Settings copies: before every erase the adapter's settings (phone numbers\n"
         "included) are kept in $XDG_STATE_HOME/verup (by default ~/.local/state/verup;\n"
         "on Windows %LOCALAPPDATA%\\verup), readable by you alone; the newest 20 are\n"
         "kept. When no copy can be written, you are asked whether to go on without it;\n"
         "--yes does not answer that question (the program stops before the erase).\n");
  usage += "\n";
  usage +=
      Tr("The port is told before the first command is sent. Questions are asked on\n"
         "standard error when it is a terminal, else on standard output. Ctrl+C asks\n"
         "before cancelling; once the adapter has confirmed the new program (LOADCOMP)\n"
         "the update can no longer be cancelled. A closed terminal (SIGHUP) cancels an\n"
         "update that has not erased the adapter yet; from the erase on, the update goes\n"
         "on to its end without the terminal (see --log). SIGTERM cancels as an answered\n"
         "Ctrl+C does. Only one update runs at a time on each port (this program or\n"
         "the window program). A closing line sums up the run.\n");
  usage += "\n";
  usage += Tr("Exit codes:\n");
  // The codes come from ExitCodeTable instead of a second list here, so a new code needs no change
  // to this function unless a block above mentions it.
  return usage + ExitCodeTable();
}

}  // namespace verup::cli
