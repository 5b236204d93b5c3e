// A dialogue log written by `verup-cli --log` read back as the adapter's part of the dialogue:
// the commands the host sent, each with the answers that followed it and their delays, for the
// replaying device (sim/log_replay.h).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/scheduler.h"

namespace verup::sim {

// One line of the log.
struct LogEntry {
  enum class Kind { Sent, Received, Note };
  Kind kind = Kind::Note;
  int line = 0;      // line number in the file, from 1
  int64_t ms = 0;    // the local time stamp as milliseconds (days since 1970 counted in)
  std::string text;  // the bytes (Sent, Received), or the note's text
};

// A malformed log; the message names the line.
class ReplayLogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of an escaped log text: \r \n \\ and \xNN stand for the byte they name; any other
// character for itself. Throws ReplayLogError for an unknown or cut escape.
std::string UnescapeLogBytes(std::string_view text);

// Every line of a log's text, in order; empty lines are skipped and a CR before the line end is
// dropped (a log copied through Windows). Throws ReplayLogError naming the first bad line.
std::vector<LogEntry> ParseDialogueLog(std::string_view text);

// An answer the adapter gave: sent `after` the command was complete.
struct TimedAnswer {
  Micros after = 0;
  std::string bytes;
};

// A command of the host, as one run of `>` lines without other lines between them, and the `<`
// lines up to the next command. Notes of the port's closing and opening end a command but not its
// answers: what followed a reopening belongs to the last command sent.
struct ReplayExchange {
  int line = 0;       // the log line of the command's first bytes
  std::string exact;  // bytes the host must send as they are
  // A load's body: after a load header ('A', address, declared length, CR) the rest of the run is
  // taken by its length; `body` is what the log shows, to report a difference.
  std::string body;
  std::vector<TimedAnswer> answers;
  size_t Size() const { return exact.size() + body.size(); }
};

struct ReplayScript {
  std::vector<ReplayExchange> exchanges;
  // `<` lines before the first command: nothing to time them from, so they are not played.
  int unanchored_answers = 0;
  int openings = 0;  // "# open" notes: how often the host opened the port
};

// The script of a parsed log. A delay is the time from the command's last `>` line to the
// answer's `<` line (never negative: a clock set back during the session counts as no delay).
ReplayScript BuildReplayScript(const std::vector<LogEntry>& entries);

}  // namespace verup::sim
