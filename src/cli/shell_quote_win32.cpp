#include "cli/shell_quote.h"

namespace verup::cli {

std::string ShellQuoted(std::string_view argument) {
  constexpr std::string_view kPlain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-./:\\@+,=";
  if (!argument.empty() && argument.find_first_not_of(kPlain) == std::string_view::npos) {
    return std::string(argument);
  }
  // A Windows file name cannot hold a double quote: nothing inside needs an escape.
  return "\"" + std::string(argument) + "\"";
}

}  // namespace verup::cli
