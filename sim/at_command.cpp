#include "sim/at_command.h"

#include <cctype>
#include <optional>

namespace verup::sim {

namespace {

// One command of an "AT" line: an optional prefix ('&', '\', '%', '*'), a letter and its
// parameter (digits, optionally '=' and a value).
struct Token {
  char prefix = 0;
  char letter = 0;
  std::string_view param;
};

bool IsPrefix(char c) {
  return c == '&' || c == '\\' || c == '%' || c == '*';
}
bool IsLetter(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0;
}
bool IsDigit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Reads the token at `at`; nothing when the byte there starts no command.
std::optional<Token> ReadToken(std::string_view text, size_t& at) {
  Token token;
  size_t i = at;
  if (i < text.size() && IsPrefix(text[i])) token.prefix = text[i++];
  if (i >= text.size() || !IsLetter(text[i])) return std::nullopt;
  token.letter = text[i++];
  const size_t param_start = i;
  while (i < text.size() && IsDigit(text[i]))
    ++i;
  if (i < text.size() && text[i] == '=') {
    ++i;
    while (i < text.size() && !IsLetter(text[i]) && !IsPrefix(text[i]))
      ++i;
  }
  token.param = text.substr(param_start, i - param_start);
  at = i;
  return token;
}

// The value of a one-digit parameter within 0..max; an empty parameter counts as 0.
std::optional<int> Digit(std::string_view param, int max) {
  if (param.empty()) return 0;
  if (param.size() != 1 || !IsDigit(param[0])) return std::nullopt;
  const int value = param[0] - '0';
  if (value > max) return std::nullopt;
  return value;
}

bool SetMode(const Token& token, CommandModes& modes) {
  if (token.prefix != 0) return false;
  const auto value = Digit(token.param, 1);
  if (!value) return false;
  switch (token.letter) {
    case 'E':
      modes.echo = *value == 1;
      return true;
    case 'Q':
      modes.quiet = *value == 1;
      return true;
    case 'V':
      modes.verbose = *value == 1;
      return true;
    default:
      return false;
  }
}

// The commands of the adapter's settings, as its listing shows them; the modes and the options
// with a one-digit value are checked for range, registers and the others take any value.
bool KnownCommand(const Token& token) {
  struct Known {
    char prefix;
    const char* letters;
  };
  static constexpr Known kKnown[] = {
      {0, "EQVXS"}, {'&', "CDKELOPRSTYZ"}, {'\\', "QVNGJX"}, {'%', "CBDLN"}, {'*', "NBCADFGHS"}};
  for (const Known& known : kKnown) {
    if (known.prefix != token.prefix) continue;
    if (std::string_view(known.letters).find(token.letter) == std::string_view::npos) return false;
    if (token.prefix == 0 && token.letter == 'S')
      return !token.param.empty() && IsDigit(token.param[0]);
    if (token.prefix == 0 && token.letter != 'X') return Digit(token.param, 1).has_value();
    if (token.prefix == 0) return Digit(token.param, 4).has_value();
    if (token.prefix == '\\' && token.letter == 'Q') return Digit(token.param, 3).has_value();
    return true;
  }
  return false;
}

}  // namespace

LineVerdict JudgeCommandLine(std::string_view text) {
  if (!text.starts_with("AT")) return LineVerdict::NoAnswer;
  size_t at = 2;
  while (at < text.size()) {
    const auto token = ReadToken(text, at);
    if (!token || !KnownCommand(*token)) return LineVerdict::Refused;
  }
  return LineVerdict::Accepted;
}

bool ApplyBasicCommands(std::string_view text, CommandModes& modes) {
  if (!text.starts_with("AT")) return false;
  CommandModes changed = modes;
  size_t at = 2;
  while (at < text.size()) {
    const auto token = ReadToken(text, at);
    if (!token) return false;
    if (SetMode(*token, changed)) continue;
    const bool x = token->prefix == 0 && token->letter == 'X' && Digit(token->param, 4);
    const bool q3 = token->prefix == '\\' && token->letter == 'Q' && Digit(token->param, 3);
    if (!x && !q3) return false;
  }
  modes = changed;
  return true;
}

bool ApplySettingsLine(std::string_view text, CommandModes& modes) {
  if (!text.starts_with("AT")) return false;
  size_t at = 2;
  while (at < text.size()) {
    const auto token = ReadToken(text, at);
    if (token) {
      SetMode(*token, modes);
    } else {
      ++at;  // a byte that starts no command is skipped
    }
  }
  return true;
}

std::string ResultCode(bool ok, const CommandModes& modes) {
  if (modes.quiet) return {};
  if (!modes.verbose) return ok ? "0\r" : "4\r";
  return ok ? "\r\nOK\r\n" : "\r\nERROR\r\n";
}

}  // namespace verup::sim
