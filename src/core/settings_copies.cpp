#include "core/settings_copies.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "core/ports.h"

namespace verup {
namespace {

namespace fs = std::filesystem;

// The folder could not be made or kept private: the system's words, and its errno value where the
// error has one, for the user's own words.
EInOutError FolderFailure(const std::string& folder, const std::error_code& error) {
  const std::error_condition condition = error.default_error_condition();
  return EInOutError(folder + ": " + error.message(),
                     condition.category() == std::generic_category() ? condition.value() : 0);
}

constexpr std::string_view kCopyPrefix = "settings-";
constexpr std::string_view kCopySuffix = ".txt";
constexpr std::string_view kOutcomeKey = "# outcome: ";

// The outcome lines' words. A later restore adds its time after the words.
struct OutcomeWords {
  CopyOutcome outcome;
  std::string_view words;
};
constexpr OutcomeWords kOutcomeWords[] = {
    {CopyOutcome::kInProgress, "update in progress, settings not yet written back"},
    {CopyOutcome::kNotWrittenBack,
     "NOT WRITTEN BACK: the update did not end with these settings stored on the adapter"},
    {CopyOutcome::kStored, "written back and stored by the update"},
    {CopyOutcome::kRestoredLater, "written back and stored later by a restore"},
    {CopyOutcome::kNotErased,
     "not needed: the update stopped before the erase and the adapter kept its settings"},
};

fs::path PathOfUtf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8OfPath(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string LocalTime(std::chrono::system_clock::time_point when, const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  const std::tm local = LocalCalendarTime(seconds);
  char text[64];
  const size_t n = std::strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

// The model as part of a file name: the adapter names it, so only letters, digits, '-' and '_'.
std::string NamePart(std::string_view model) {
  std::string part;
  for (const char c : model.substr(0, 16)) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    part.push_back(plain ? c : '_');
  }
  return part.empty() ? "TA" : part;
}

bool IsCopyName(const std::string& name) {
  return name.starts_with(kCopyPrefix) && name.ends_with(kCopySuffix);
}

std::string OutcomeLine(CopyOutcome outcome, std::chrono::system_clock::time_point when) {
  std::string line(kOutcomeKey);
  for (const OutcomeWords& w : kOutcomeWords) {
    if (w.outcome == outcome) line += w.words;
  }
  if (outcome == CopyOutcome::kRestoredLater) line += ", " + SettingsFileTime(when);
  return line;
}

// `text` with its outcome line replaced where it stands, or put after the comment lines at its
// top.
std::string WithOutcome(std::string_view text, CopyOutcome outcome,
                        std::chrono::system_clock::time_point when) {
  const std::string outcome_line = OutcomeLine(outcome, when) + "\n";
  std::string marked;
  bool placed = false;
  for (size_t at = 0; at < text.size();) {
    const size_t lf = text.find('\n', at);
    const size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    const std::string_view line = text.substr(at, end - at);
    at = end;
    if (!placed && (line.starts_with(kOutcomeKey) || !line.starts_with('#'))) {
      marked += outcome_line;
      placed = true;
      if (line.starts_with(kOutcomeKey)) continue;
    }
    marked += line;
  }
  if (!placed) marked += outcome_line;
  return marked;
}

// A copy is small text; nothing when it cannot be opened.
std::optional<std::string> ReadCopy(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The settled copies beyond the newest go; the names begin with their time, so they sort by age.
// A copy whose settings were not written back stays whatever its age.
void RemoveOldCopies(const fs::path& folder) {
  std::error_code error;
  std::vector<fs::path> settled;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = Utf8OfPath(entry.path().filename());
    if (!IsCopyName(name) || !entry.is_regular_file(error)) continue;
    // One that cannot be read counts as unsettled and stays.
    const std::optional<std::string> text = ReadCopy(entry.path());
    if (text && CopySettled(OutcomeOfCopy(*text))) settled.push_back(entry.path());
  }
  if (settled.size() <= static_cast<size_t>(kKeptSettingsCopies)) return;
  std::sort(settled.begin(), settled.end());
  const size_t excess = settled.size() - static_cast<size_t>(kKeptSettingsCopies);
  for (size_t i = 0; i < excess; ++i)
    fs::remove(settled[i], error);
}

}  // namespace

std::string SettingsFileTime(std::chrono::system_clock::time_point when) {
  return LocalTime(when, "%Y-%m-%d %H:%M:%S");
}

CopyOutcome OutcomeOfCopy(std::string_view file_text) {
  for (const std::string& line : ListingCommands(file_text)) {
    if (!line.starts_with(kOutcomeKey)) continue;
    const std::string_view words = std::string_view(line).substr(kOutcomeKey.size());
    for (const OutcomeWords& w : kOutcomeWords) {
      if (words.starts_with(w.words)) return w.outcome;
    }
  }
  return CopyOutcome::kInProgress;
}

bool CopySettled(CopyOutcome outcome) {
  return outcome == CopyOutcome::kStored || outcome == CopyOutcome::kRestoredLater ||
         outcome == CopyOutcome::kNotErased;
}

void MarkSettingsCopy(const std::string& path, CopyOutcome outcome,
                      std::chrono::system_clock::time_point when) {
  std::ostringstream content;
  {
    // Closed before the new text is moved over it: Windows replaces no file that is open.
    std::ifstream in(PathOfUtf8(path), std::ios::binary);
    if (!in) throw EInOutError(path + ": cannot be opened");
    content << in.rdbuf();
  }
  SaveSettingsFile(path, WithOutcome(content.str(), outcome, when));
}

namespace {

// "YYYYmmdd-HHMMSS" at the start of a copy's name after its prefix, as "YYYY-MM-DD HH:MM:SS";
// empty when the name holds no such stamp.
std::string TimeOfCopyName(std::string_view name) {
  name.remove_prefix(kCopyPrefix.size());
  if (name.size() < 15 || name[8] != '-') return {};
  for (const size_t at : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14}) {
    if (name[at] < '0' || name[at] > '9') return {};
  }
  const std::string d(name.substr(0, 15));
  return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + " " + d.substr(9, 2) + ":" +
         d.substr(11, 2) + ":" + d.substr(13, 2);
}

// What the comment lines at the top of a copy say; a line edited by hand is taken as it reads.
KeptCopyEntry EntryOfCopy(std::string_view text) {
  KeptCopyEntry entry;
  entry.outcome = OutcomeOfCopy(text);
  for (const std::string& line : ListingCommands(text)) {
    if (!line.starts_with('#')) break;
    const std::string_view l(line);
    const auto value = [&l](std::string_view key, std::string& into) {
      if (into.empty() && l.starts_with(key)) into = Trimmed(l.substr(key.size()));
    };
    value("# model: ", entry.model);
    value("# adapter version: ", entry.adapter_version);
    value("# time: ", entry.time);
    if (entry.outcome == CopyOutcome::kRestoredLater && l.starts_with(kOutcomeKey)) {
      const size_t comma = l.rfind(", ");
      if (comma != std::string_view::npos) {
        entry.restored_time = Trimmed(l.substr(comma + 2));
      }
    }
  }
  return entry;
}

}  // namespace

std::vector<KeptCopyEntry> ListSettingsCopies(const std::string& folder) {
  struct Found {
    std::string name;
    KeptCopyEntry entry;
  };
  std::vector<Found> found;
  if (folder.empty()) return {};
  std::error_code error;
  for (const fs::directory_entry& file : fs::directory_iterator(PathOfUtf8(folder), error)) {
    const std::string name = Utf8OfPath(file.path().filename());
    if (!IsCopyName(name) || !file.is_regular_file(error)) continue;
    const std::optional<std::string> text = ReadCopy(file.path());
    if (!text) continue;
    KeptCopyEntry entry = EntryOfCopy(*text);
    entry.path = Utf8OfPath(file.path());
    if (entry.time.empty()) entry.time = TimeOfCopyName(name);
    found.push_back({name, std::move(entry)});
  }
  // The names begin with the time the copy was kept, to the millisecond; of two in the same
  // millisecond the later has a number added to its name.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    const std::string_view stamp_a = std::string_view(a.name).substr(0, kCopyPrefix.size() + 19);
    const std::string_view stamp_b = std::string_view(b.name).substr(0, kCopyPrefix.size() + 19);
    if (stamp_a != stamp_b) return stamp_a > stamp_b;
    if (a.name.size() != b.name.size()) return a.name.size() > b.name.size();
    return a.name > b.name;
  });
  std::vector<KeptCopyEntry> copies;
  copies.reserve(found.size());
  for (Found& f : found)
    copies.push_back(std::move(f.entry));
  return copies;
}

bool IsSettingsCopy(const std::string& folder, const std::string& path) {
  if (folder.empty() || path.empty()) return false;
  const fs::path file = PathOfUtf8(path);
  std::error_code error;
  return fs::equivalent(file.parent_path(), PathOfUtf8(folder), error) &&
         IsCopyName(Utf8OfPath(file.filename()));
}

std::string KeepSettingsCopy(const std::string& folder, const SettingsFileHeader& header,
                             std::string_view listing, std::chrono::system_clock::time_point when) {
  if (folder.empty()) throw EInOutError("no folder for the settings copies (HOME is not set)");
  const fs::path dir = PathOfUtf8(folder);
  std::error_code error;
  if (!fs::is_directory(dir, error)) {
    fs::create_directories(dir, error);
    if (error) throw FolderFailure(folder, error);
  }
  // The folder holds phone numbers and the like: the owner's alone, also when it was there before.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, error);
  if (error) throw FolderFailure(folder, error);

  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
  const std::string stamp = LocalTime(when, "%Y%m%d-%H%M%S");
  fs::path file;
  // Two copies within the same millisecond (a second update at once) get names of their own.
  for (int n = 0;; ++n) {
    char ms[16];
    std::snprintf(ms, sizeof ms, "%03d", static_cast<int>(millis));
    std::string name = std::string(kCopyPrefix) + stamp + "-" + ms + "-" + NamePart(header.model);
    if (n > 0) name += "-" + std::to_string(n);
    file = dir / PathOfUtf8(name + std::string(kCopySuffix));
    if (!fs::exists(file, error)) break;
    if (n == 99) throw EInOutError(folder + ": no free name for a copy");
  }
  const std::string path = Utf8OfPath(file);
  SaveSettingsFile(path,
                   WithOutcome(SettingsFileText(listing, header), CopyOutcome::kInProgress, when));
  RemoveOldCopies(dir);
  return path;
}

}  // namespace verup
