/*
 * Turns an adapter's settings listing into text for a person to read and into a settings file, and
 * reads such a file back into commands. ListingCommands does the cutting into lines for both the
 * failure details and the file text. On the way back, ReadSettingsFile refuses unsuitable files
 * first and only then hands the whole text to ParseSettingsFile. SettingsFileText and
 * ParseSettingsFile must agree on the comment mark and on the model line.
 */
#include "core/kept_settings.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/Verup.h"
#include "core/ansi.h"
#include "core/ports.h"
#include "core/settings_file_refusal.h"

namespace verup {

namespace {

bool LineEnd(char c) {
  return c == '\r' || c == '\n';
}

// An empty list adds nothing, so no heading stands without lines under it. The blank line that
// closes a section separates it from the next one.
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

// Each CR or LF ends a line by itself, so CR LF leaves an empty piece between the two, which is
// dropped together with real blank lines: "ATE0\r\n\r\nATQ0" gives two commands.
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
  if (!kept.copy_path.empty()) details += "設定値の控え: " + kept.copy_path + "\n\n";
  if (!kept.note.empty()) details += kept.note + "\n\n";
  AppendSection(details, "TAが受け付けなかった設定:", kept.refused);
  AppendSection(details, "TAから応答がなかった設定:", kept.unanswered);
  AppendSection(details, "バージョンアップ前の設定:", ListingCommands(kept.listing));
  // Each part ends with line ends meant to separate it from a following one; after the last part
  // they are removed.
  while (details.ends_with('\n'))
    details.pop_back();
  return details;
}

std::string KeptSettingsSummary(const KeptSettings& kept) {
  std::string summary;
  // The separator goes before a line, not after it, so the summary has no CR LF at its end
  // whichever lines are left out.
  const auto line = [&summary](const std::string& text) {
    if (!summary.empty()) summary += "\r\n";
    summary += text;
  };
  if (kept.copy_path.empty()) {
    line(text::kNoCopyOnDisk);
  } else {
    line(text::kCopyKeptAt);
    line(kept.copy_path);
  }
  if (!kept.refused.empty()) {
    line(text::kRefusedLineCount + std::to_string(kept.refused.size()) + text::kLinesUnit);
  }
  if (!kept.unanswered.empty()) {
    line(text::kUnansweredLineCount + std::to_string(kept.unanswered.size()) + text::kLinesUnit);
  }
  if (!kept.note.empty()) line(kept.note);
  line(kept.restorable ? text::kWriteBackOffered : text::kRunUpdateAgainFirst);
  return summary;
}

namespace {

// Both written and searched for, so a change here would make settings files already saved read
// back without their model.
constexpr std::string_view kModelKey = "# model: ";

// A value from the adapter on a comment line of its own: no line end or other control byte.
std::string CommentValue(std::string_view value) {
  std::string clean;
  for (const char c : value)
    clean.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
  return clean;
}

bool HeaderEmpty(const SettingsFileHeader& h) {
  return h.model.empty() && h.adapter_version.empty() && h.image_version.empty() &&
         h.port.empty() && h.time.empty();
}

}  // namespace

// The result is a view into the caller's text and must not outlive it.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

std::string SettingsFileText(std::string_view listing, const SettingsFileHeader& header) {
  std::string text;
  if (!HeaderEmpty(header)) {
    text += "# ISDN TA settings (they include phone numbers: keep this file to yourself)\n";
    text += std::string(kModelKey) + CommentValue(header.model) + "\n";
    text += "# adapter version: " + CommentValue(header.adapter_version) + "\n";
    if (!header.image_version.empty()) {
      text += "# image version: " + CommentValue(header.image_version) + "\n";
    }
    text += "# port: " + CommentValue(header.port) + "\n";
    text += "# time: " + CommentValue(header.time) + "\n";
  }
  for (const std::string& command : ListingCommands(listing)) {
    text += command;
    text += '\n';
  }
  return text;
}

SettingsFile ParseSettingsFile(std::string_view text) {
  SettingsFile file;
  int number = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = at;
    while (end < text.size() && !LineEnd(text[end]))
      ++end;
    ++number;
    const std::string_view command = Trimmed(text.substr(at, end - at));
    // CR LF is stepped over as one line end; taken as two, it would count an extra line.
    at = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
    if (command.empty()) continue;
    if (command.front() == '#') {
      // The first model line with a value wins. One without a value has lost its last space to
      // Trimmed, no longer matches the key and is passed over as a plain comment.
      if (file.model.empty() && command.starts_with(kModelKey)) {
        file.model = Trimmed(command.substr(kModelKey.size()));
      }
      continue;
    }
    // Commands and line numbers grow together, so the same index in both belongs to the same line.
    file.commands.emplace_back(command);
    file.line_numbers.push_back(number);
  }
  return file;
}

std::string ListingOfCommands(const std::vector<std::string>& commands) {
  std::string listing;
  for (const std::string& command : commands)
    listing += command + "\r\n";
  return listing;
}

SettingsFile ReadSettingsFile(const std::string& path) {
  // Going through char8_t makes the path count as UTF-8 on every system, rather than in the
  // system's own narrow encoding.
  const std::filesystem::path file_path(std::u8string(path.begin(), path.end()));
  std::error_code error;
  // Asked before opening, because on Linux a folder can be opened as a stream and fails only when
  // read. With the error code given, a missing path does not throw here but is refused by the open
  // below.
  if (std::filesystem::is_directory(file_path, error)) {
    throw ESettingsFileRefused(path + ": is a folder", SettingsFileProblem::kFolder);
  }
  std::ifstream in(file_path, std::ios::binary);
  if (!in) {
    throw ESettingsFileRefused(path + ": cannot be opened", SettingsFileProblem::kUnreadable);
  }
  std::ostringstream content;
  content << in.rdbuf();
  const std::string text = content.str();
  // A settings file is short text: a firmware image or other binary given by mistake is refused
  // before a byte of it reaches the adapter.
  if (text.size() > kMaxSettingsFileBytes) {
    throw ESettingsFileRefused(path + ": too large for a settings file (" +
                                   std::to_string(text.size()) + " bytes, at most " +
                                   std::to_string(kMaxSettingsFileBytes) + ")",
                               SettingsFileProblem::kTooLarge, static_cast<int64_t>(text.size()));
  }
  if (text.find('\0') != std::string::npos) {
    throw ESettingsFileRefused(path + ": not a settings file (it holds binary data)",
                               SettingsFileProblem::kBinary);
  }
  SettingsFile file = ParseSettingsFile(text);
  // An empty file, or one with only blank and comment lines, ends here, so a returned SettingsFile
  // holds at least one command.
  if (file.commands.empty()) {
    throw ESettingsFileRefused(path + ": holds no settings", SettingsFileProblem::kNoSettings);
  }
  return file;
}

}  // namespace verup
