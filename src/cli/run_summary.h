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
  std::string mode;  // "update", "check", "backup" or "restore"
  int exit_code = 0;
  std::string outcome;  // what the exit code means
  std::string file;     // the image (or the settings file of a backup or restore)
  std::string port;
  // From the adapter and the image (UTF-8); empty when not known.
  std::string model;
  std::string adapter_version;
  std::string image_model;
  std::string image_version;
  // The adapter's version after the update's restart, as it reported it; empty until then.
  std::string version_after;
  bool adapter_changed = false;       // the erase was requested
  bool program_written = false;       // the loader confirmed the new program (LOADCOMP)
  std::optional<int64_t> bytes_sent;  // of the image body, during an update that sent any
  int64_t bytes_total = 0;
  double seconds = 0;
  SettingsFate settings = SettingsFate::kUntouched;
  std::vector<std::string> refused;     // settings lines the adapter answered "ERROR"
  std::vector<std::string> unanswered;  // settings lines never answered
  std::string settings_copy;            // the copy kept before the erase; empty when none
};

// One line, ending with a line end.
std::string SummaryLine(const RunSummary& summary);

// A JSON object, ending with a line end: every field of the summary.
std::string SummaryJson(const RunSummary& summary);

// `text` as a JSON string, quotes included.
std::string JsonString(const std::string& text);

}  // namespace verup::cli
