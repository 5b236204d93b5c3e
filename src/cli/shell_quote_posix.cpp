/*
 * Quotes an argument for a POSIX shell, leaving plain ones bare. An empty argument becomes '',
 * since bare it would vanish from the command.
 */
#include "cli/shell_quote.h"

namespace verup::cli {

std::string ShellQuoted(std::string_view argument) {
  constexpr std::string_view kPlain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-./:@%+,=";
  if (!argument.empty() && argument.find_first_not_of(kPlain) == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted = "'";
  for (const char c : argument) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and reopens them.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace verup::cli
