// What a run of the terminal program came to, once it is over: a closing line for the person at
// the terminal, and the same as JSON (--json) for scripts that update many adapters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace verup::cli {

// What became of the adapter's settings.
enum class SettingsFate {
  kUntouched,    // the adapter was not erased (or nothing was to be written back)
  kRestored,     // written back and stored
  kNotRestored,  // some or all were not written back: see the kept copy
  kSaved,        // a backup: saved to its file
};

struct RunSummary {
  std::string mode;  // "update", "check", "backup", "restore" or "identify"
  int exit_code = 0;
  std::string file;  // the image, the settings file of a backup or restore; empty: none
  std::string port;
  // From the adapter and the image (UTF-8); empty when not known.
  std::string model;
  std::string adapter_version;
  std::string image_model;
  std::string image_version;
  // The adapter's version after the update's restart, as it reported it; empty until then.
  std::string version_after;
  bool adapter_changed = false;  // the erase was requested
  bool program_written = false;  // the loader confirmed the new program (LOADCOMP)
  // Of the image's body: sent to the adapter (an update only), and all of it (its header read).
  std::optional<int64_t> bytes_sent;
  std::optional<int64_t> bytes_total;
  double seconds = 0;
  SettingsFate settings = SettingsFate::kUntouched;
  std::vector<std::string> refused;     // settings lines the adapter answered "ERROR"
  std::vector<std::string> unanswered;  // settings lines never answered
  std::string settings_copy;            // the copy kept before the erase; empty when none
};

// One line, ending with a line end.
std::string SummaryLine(const RunSummary& summary);

// A JSON object, ending with a line end: every field of the summary, as the manual page
// verup-cli(1) describes it.
std::string SummaryJson(const RunSummary& summary);

// What the run came to, as one word for scripts: by the mode for the codes whose meaning depends
// on it, else by the exit code alone.
std::string OutcomeName(const std::string& mode, int exit_code);

// `text` as a JSON string, quotes included.
std::string JsonString(const std::string& text);

}  // namespace verup::cli
