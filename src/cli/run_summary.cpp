/*
 * Renders a finished run twice, as a translated line for people and as JSON with fixed words for
 * scripts. Both take the settings' fate from one table and format the duration alike. The line
 * leaves out versions and byte counts that are not known, while the JSON writes its full set of
 * keys in each run, with "", null or [] for what is missing.
 */
#include "cli/run_summary.h"

#include <cstdio>
#include <optional>

#include "cli/translation.h"
#include "cli/version_order.h"

namespace verup::cli {
namespace {

// Scripts may compare `name`, so it stays untranslated and changing it breaks them; `text` can be
// reworded freely.
struct FateWords {
  SettingsFate fate;
  const char* name;  // in the JSON
  const char* text;  // in the closing line (translated there)
};

// A new SettingsFate needs a row here, or WordsOf reports it as untouched.
constexpr FateWords kFates[] = {
    {SettingsFate::kUntouched, "untouched", N_("settings: unchanged")},
    {SettingsFate::kRestored, "restored", N_("settings: written back")},
    {SettingsFate::kNotRestored, "not_restored", N_("settings: not written back")},
    {SettingsFate::kSaved, "saved", N_("settings: saved")},
};

// The reference points into the static table, so it stays valid after the call.
const FateWords& WordsOf(SettingsFate fate) {
  for (const FateWords& words : kFates) {
    if (words.fate == fate) return words;
  }
  return kFates[0];
}

// Items are quoted here, so callers pass raw text: a and b give ["a", "b"], no items give [].
std::string JsonList(const std::vector<std::string>& items) {
  std::string list = "[";
  for (size_t i = 0; i < items.size(); ++i)
    list += (i > 0 ? ", " : "") + JsonString(items[i]);
  return list + "]";
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

// What the run came to, in a word or two, first in the closing line: a check only looked, a
// refusal and a cancel changed nothing (a cancel after the erase aside, as its code says).
std::string Verdict(const RunSummary& s) {
  // Tested before the exit code: a check that ends with 13 still reads "check only", and the code
  // at the line's end tells the rest.
  if (s.mode == "check" || s.mode == "identify") return Tr("check only");
  switch (s.exit_code) {
    case 0:
      return Tr("completed");
    case 10:
      return Tr("partly failed");
    case 19:
    case 21:
      return Tr("cancelled");
    case 13:
    case 18:
    case 20:
    case 22:
      return Tr("nothing changed");
    // Codes such as 14 do not tell by themselves whether the adapter was touched, so the erase
    // request decides.
    default:
      return s.adapter_changed ? Tr("failed") : Tr("failed, nothing changed");
  }
}

// The model and its versions: from the adapter's to the image's once the new program went in,
// else the adapter's beside the file's and how they stand.
std::string Versions(const RunSummary& s) {
  // With the model unknown too, this is empty and SummaryLine drops the part.
  if (s.model.empty() || s.adapter_version.empty()) return s.model;
  const std::string adapter = s.model + " " + s.adapter_version;
  if (s.image_version.empty()) return adapter;
  if (s.program_written) {
    std::string versions = adapter + " → " + s.image_version;
    // Shown only when the restarted adapter reported a version other than the image's; before any
    // report version_after is empty and adds nothing.
    if (!s.version_after.empty() && s.version_after != s.image_version) {
      versions += " " + Fill(Tr("(the adapter reports %s)"), {s.version_after});
    }
    return versions;
  }
  const bool other_model = !s.image_model.empty() && s.image_model != s.model;
  const std::string image = (other_model ? s.image_model + " " : "") + s.image_version;
  // Versions of different models are not compared. The result then names both models, as in "A
  // 1.0, file B 2.0", without a word on their order.
  const std::optional<VersionOrder> order =
      other_model ? std::nullopt : ImageVersionOrder(s.adapter_version, s.image_version);
  if (!order) return Fill(Tr("%s, file %s"), {adapter, image});
  const char* word = *order == VersionOrder::kNewer  ? N_("newer")
                     : *order == VersionOrder::kSame ? N_("same")
                                                     : N_("older");
  return Fill(Tr("%s, file %s (%s)"), {adapter, image, Tr(word)});
}

std::string FileName(const std::string& path) {
  // Both separators count on either system. A path without one is returned whole.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    // Where char is signed, the bytes of UTF-8 text beyond ASCII are negative and would pass the
    // test for control characters below. As unsigned values they are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string SummaryLine(const RunSummary& s) {
  std::string line = Fill(Tr("Result: %s"), {Verdict(s)}) + "  " + FileName(s.file);
  if (const std::string versions = Versions(s); !versions.empty()) line += "  " + versions;
  // The count appears only once the erase was requested. A total that is not known prints as 0
  // here, but as null in the JSON.
  if (s.bytes_sent && s.adapter_changed) {
    line += "  " + Fill(Tr("%s / %s bytes"),
                        {std::to_string(*s.bytes_sent), std::to_string(s.bytes_total.value_or(0))});
  }
  line += "  " + Fill(Tr("%s s"), {Seconds(s.seconds)}) + "  " + Tr(WordsOf(s.settings).text);
  // Only the numbers of lines go here; the JSON carries their text.
  if (!s.refused.empty()) {
    line += " " + Fill(Tr("(lines refused: %s)"), {std::to_string(s.refused.size())});
  }
  if (!s.unanswered.empty()) {
    line += " " + Fill(Tr("(lines unanswered: %s)"), {std::to_string(s.unanswered.size())});
  }
  return line + "  " + Fill(Tr("exit code %s"), {std::to_string(s.exit_code)}) + "\n";
}

// Looks for a row of this mode first, then for one that fits any mode, so the order of the rows
// does not matter. Code 13 gives "other_model" for a restore, "does_not_fit" for a check and
// "wrong_model" for an update.
std::string OutcomeName(const std::string& mode, int exit_code) {
  struct ModeOutcome {
    const char* mode;  // nullptr: any mode
    int code;
    const char* name;
  };
  static constexpr ModeOutcome kOutcomes[] = {
      {"update", 0, "updated"},
      {"update", 10, "updated_settings_not_restored"},
      {"check", 0, "fits"},
      {"check", 13, "does_not_fit"},
      {"backup", 0, "settings_saved"},
      {"restore", 0, "settings_restored"},
      {"restore", 10, "settings_not_all_restored"},
      {"restore", 13, "other_model"},
      {"identify", 0, "identified"},
      {nullptr, 1, "internal_error"},
      {nullptr, 2, "usage"},
      {nullptr, 3, "another_update_running"},
      {nullptr, 11, "no_answer"},
      {nullptr, 12, "bad_answer"},
      {nullptr, 13, "wrong_model"},
      {nullptr, 14, "update_failed"},
      {nullptr, 15, "no_restart"},
      {nullptr, 16, "wrong_version"},
      {nullptr, 17, "port_unusable"},
      {nullptr, 18, "file_problem"},
      {nullptr, 19, "cancelled"},
      {nullptr, 20, "no_settings_copy"},
      {nullptr, 21, "cancelled_after_erase"},
      {nullptr, 22, "not_newer"},
  };
  for (const ModeOutcome& o : kOutcomes) {
    // The null test must precede the comparison: a std::string cannot be compared with a null
    // pointer.
    if (o.code == exit_code && o.mode != nullptr && mode == o.mode) return o.name;
  }
  for (const ModeOutcome& o : kOutcomes) {
    if (o.code == exit_code && o.mode == nullptr) return o.name;
  }
  // Reached when neither pass matches: code 10 in a check gives "exit_code_10".
  return "exit_code_" + std::to_string(exit_code);
}

std::string SummaryJson(const RunSummary& s) {
  std::string json = "{\n";
  // `value` must already be JSON: text goes through JsonString first, numbers and null go in bare.
  // `last` drops the comma, so a new field belongs before the final call.
  const auto field = [&json](const char* name, const std::string& value, bool last = false) {
    json += std::string("  \"") + name + "\": " + value + (last ? "\n" : ",\n");
  };
  const auto number = [](const std::optional<int64_t>& n) {
    return n ? std::to_string(*n) : std::string("null");
  };
  // An image model that is not known counts as the same model here, as in Versions; a different
  // one makes the order null.
  const std::optional<VersionOrder> order =
      s.image_model.empty() || s.image_model == s.model
          ? ImageVersionOrder(s.adapter_version, s.image_version)
          : std::nullopt;
  field("exit_code", std::to_string(s.exit_code));
  field("outcome", JsonString(OutcomeName(s.mode, s.exit_code)));
  field("mode", JsonString(s.mode));
  field("file", JsonString(s.file));
  field("port", JsonString(s.port));
  field("model", JsonString(s.model));
  field("adapter_version", JsonString(s.adapter_version));
  field("image_model", JsonString(s.image_model));
  field("image_version", JsonString(s.image_version));
  field("image_version_order", order ? JsonString(VersionOrderName(*order)) : "null");
  field("version_after", JsonString(s.version_after));
  field("bytes_sent", number(s.bytes_sent));
  field("bytes_total", number(s.bytes_total));
  field("duration_s", Seconds(s.seconds));
  field("settings", JsonString(WordsOf(s.settings).name));
  field("refused_lines", JsonList(s.refused));
  field("unanswered_lines", JsonList(s.unanswered));
  field("settings_copy", s.settings_copy.empty() ? "null" : JsonString(s.settings_copy), true);
  return json + "}\n";
}

}  // namespace verup::cli
