#include "core/kept_settings.h"

#include "core/ansi.h"

namespace verup {

namespace {

bool LineEnd(char c) {
  return c == '\r' || c == '\n';
}

void AppendSection(std::string& out, const char* heading, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  out += heading;
  out += '\n';
  for (const std::string& line : lines) {
    out += "  ";
    AppendAnsiAsUtf8(out, line);
    out += '\n';
  }
  out += '\n';
}

}  // namespace

std::vector<std::string> ListingCommands(std::string_view listing) {
  std::vector<std::string> commands;
  size_t at = 0;
  while (at < listing.size()) {
    size_t end = at;
    while (end < listing.size() && !LineEnd(listing[end]))
      ++end;
    if (end > at) commands.emplace_back(listing.substr(at, end - at));
    at = end + 1;
  }
  return commands;
}

std::string CommandOfLine(std::string_view line) {
  std::string command;
  for (char c : line) {
    if (!LineEnd(c)) command.push_back(c);
  }
  return command;
}

std::string KeptSettingsDetails(const KeptSettings& kept) {
  std::string details;
  if (!kept.note.empty()) details += kept.note + "\n\n";
  AppendSection(details, "TAが受け付けなかった設定:", kept.refused);
  AppendSection(details, "TAから応答がなかった設定:", kept.unanswered);
  AppendSection(details, "バージョンアップ前の設定:", ListingCommands(kept.listing));
  while (details.ends_with('\n'))
    details.pop_back();
  return details;
}

std::string SettingsFileText(std::string_view listing) {
  std::string text;
  for (const std::string& command : ListingCommands(listing)) {
    text += command;
    text += '\n';
  }
  return text;
}

}  // namespace verup
