#include "core/restore_check.h"

#include <cctype>

#include "core/Verup.h"
#include "core/ansi.h"
#include "core/dialogue.h"

namespace verup {
namespace {

// One command of an "AT" line: an optional prefix, a letter, its number and, after '=', its value.
struct AtToken {
  char prefix = 0;
  char letter = 0;
  std::string_view number;
  std::optional<std::string_view> value;
};

bool IsPrefix(char c) {
  return c == '&' || c == '\\' || c == '%' || c == '*';
}
bool IsLetter(char c) {
  return c >= 'A' && c <= 'Z';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The token at `at` of an upper-cased line; nothing when the byte there starts none (it is then
// skipped, so that a command after a stray byte is still seen).
std::optional<AtToken> ReadToken(std::string_view text, size_t& at) {
  AtToken token;
  size_t i = at;
  if (i < text.size() && IsPrefix(text[i])) token.prefix = text[i++];
  if (i >= text.size() || !IsLetter(text[i])) {
    at = i + 1;
    return std::nullopt;
  }
  token.letter = text[i++];
  const size_t number = i;
  while (i < text.size() && IsDigit(text[i]))
    ++i;
  token.number = text.substr(number, i - number);
  if (i < text.size() && text[i] == '=') {
    const size_t value = ++i;
    while (i < text.size() && !IsLetter(text[i]) && !IsPrefix(text[i]))
      ++i;
    token.value = text.substr(value, i - value);
  }
  at = i;
  return token;
}

// A register's number and value as the adapter reads them: leading zeros do not count.
int NumberOf(std::string_view digits) {
  int value = 0;
  for (const char c : digits) {
    if (!IsDigit(c)) break;
    value = std::min(value * 10 + (c - '0'), 100000);
  }
  return value;
}

std::optional<std::string> HarmOfToken(const AtToken& t) {
  const std::string_view n = t.number;
  switch (t.prefix) {
    case 0:
      switch (t.letter) {
        case 'E':
          if (n == "1") return "エコーを有効にします (書き戻しの応答が読めなくなります)";
          break;
        case 'Q':
          if (n == "1") return "結果コードを止めます (書き戻しの応答が読めなくなります)";
          break;
        case 'V':
          if (n.empty() || NumberOf(n) == 0) {
            return "結果コードを数字にします (書き戻しの応答が読めなくなります)";
          }
          break;
        case 'Z':
          return "本機TAをリセットします";
        case 'A':
          return "着信に応答します";
        case 'D':
          return "発信します";
        case 'O':
          return "通信状態に戻ります";
        case 'S': {
          // S3 and S4 are the characters that end the adapter's answers.
          const int reg = NumberOf(n);
          if (t.value &&
              ((reg == 3 && NumberOf(*t.value) != 13) || (reg == 4 && NumberOf(*t.value) != 10))) {
            return "応答の行末の文字を変えます (書き戻しの応答が読めなくなります)";
          }
          break;
        }
        default:
          break;
      }
      break;
    case '&':
      if (t.letter == 'F') return "工場出荷時の設定に戻します";
      if (t.letter == 'V') return "ローダーの起動または設定一覧のコマンドです";
      break;
    case '%':
      if (t.letter == 'M') return "本機TAを再起動してローダーに切り替えます";
      break;
    case '\\':
      if (t.letter == 'T') return "本機TAを再起動します";
      break;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> HarmOfSettingsLine(std::string_view command) {
  std::string upper;
  for (const char c : command) {
    upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  if (!upper.starts_with("AT")) return "ATコマンドではありません (本機TAは応答しません)";
  for (size_t at = 2; at < upper.size();) {
    if (const std::optional<AtToken> token = ReadToken(upper, at)) {
      if (std::optional<std::string> harm = HarmOfToken(*token)) return harm;
    }
  }
  return std::nullopt;
}

RestoreCheck CheckRestoreFile(const SettingsFile& file) {
  RestoreCheck check;
  for (size_t i = 0; i < file.commands.size(); ++i) {
    std::string command = file.commands[i];
    // The write-back sets the first line's answer modes as the session needs them.
    if (i == 0) dialogue::PatchAnswerModes(command.data(), command.size());
    check.listing_bytes += command.size() + 2;  // CR LF
    if (std::optional<std::string> harm = HarmOfSettingsLine(command)) {
      const int line =
          i < file.line_numbers.size() ? file.line_numbers[i] : static_cast<int>(i) + 1;
      check.refused.push_back({line, file.commands[i], std::move(*harm)});
    }
  }
  // The write-back holds the listing with the adapter's closing "OK" line, as a capture would.
  check.too_long = check.listing_bytes + dialogue::kListingEnd.size() >
                   static_cast<size_t>(TMain_Form::kValbufCapacity);
  return check;
}

std::string RestoreCheckDetails(const RestoreCheck& check) {
  std::string details;
  if (check.too_long) {
    details += "設定の長さ: " + std::to_string(check.listing_bytes) + " バイト (書き戻せるのは " +
               std::to_string(TMain_Form::kValbufCapacity - dialogue::kListingEnd.size()) +
               " バイトまで)\n";
  }
  if (!check.refused.empty()) {
    if (!details.empty()) details += "\n";
    details += "書き戻せない行:\n";
    for (const RefusedSettingsLine& refused : check.refused) {
      details += "  " + std::to_string(refused.line) + "行目: ";
      AppendAnsiAsUtf8(details, refused.command);
      details += "\n    " + refused.reason + "\n";
    }
  }
  while (details.ends_with('\n'))
    details.pop_back();
  return details;
}

}  // namespace verup
