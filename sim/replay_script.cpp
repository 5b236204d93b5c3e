/*
 * Turns the text of a dialogue log into a replay script in two steps. ParseDialogueLog splits it
 * into entries with a time in milliseconds and unescaped bytes, and refuses a malformed line with
 * an error that gives its number. BuildReplayScript then groups the entries into commands, each
 * with the answers that followed and their delays. Times are only subtracted from each other, so
 * no time zone is needed.
 */
#include "sim/replay_script.h"

#include <algorithm>
#include <charconv>

namespace verup::sim {

namespace {

// "YYYY-MM-DD HH:MM:SS.mmm", as the log writes its local time.
constexpr size_t kStampSize = 23;

std::string At(int line) {
  return "log line " + std::to_string(line) + ": ";
}

// Fails unless the conversion uses exactly `count` characters, so "7:" read as two is refused. On
// failure `value` may be left unset.
bool Digits(std::string_view text, size_t at, size_t count, int& value) {
  if (at + count > text.size()) return false;
  const char* begin = text.data() + at;
  const auto [ptr, ec] = std::from_chars(begin, begin + count, value);
  return ec == std::errc() && ptr == begin + count;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, so that a session across
// midnight or the end of a month keeps its delays.
int64_t DaysFromCivil(int year, int month, int day) {
  // Years are counted from March, which puts the leap day last: 1970-01-01 becomes day 306 of year
  // 1969, giving 719468 before the final subtraction and 0 after it.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

int64_t StampMs(std::string_view stamp, int line) {
  int year, month, day, hour, minute, second, milli;
  const bool ok = stamp.size() == kStampSize && Digits(stamp, 0, 4, year) && stamp[4] == '-' &&
                  Digits(stamp, 5, 2, month) && stamp[7] == '-' && Digits(stamp, 8, 2, day) &&
                  stamp[10] == ' ' && Digits(stamp, 11, 2, hour) && stamp[13] == ':' &&
                  Digits(stamp, 14, 2, minute) && stamp[16] == ':' &&
                  Digits(stamp, 17, 2, second) && stamp[19] == '.' && Digits(stamp, 20, 3, milli);
  // !ok has to come first: after a failed field the later ones hold no value and must not be read.
  // A second of 60 passes, as in a leap second.
  if (!ok || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 60) {
    throw ReplayLogError(At(line) + "no time stamp \"YYYY-MM-DD HH:MM:SS.mmm\"");
  }
  // 23:59:59.900 and 00:00:00.250 on the next day come out 350 ms apart.
  const int64_t seconds =
      DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return seconds * 1000 + milli;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A load header as the host sends it: 'A', the 4-byte address, the 4-byte declared length, CR.
constexpr size_t kLoadHeaderSize = 10;

bool StartsWithLoadHeader(const std::string& bytes) {
  // Needs at least one byte past the header; a header on its own stays a plain command without a
  // body.
  return bytes.size() > kLoadHeaderSize && bytes[0] == 'A' && bytes[kLoadHeaderSize - 1] == '\r';
}

}  // namespace

std::string UnescapeLogBytes(std::string_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes += text[i];
      continue;
    }
    if (i + 1 == text.size()) throw ReplayLogError("a lone \\ at the end");
    const char kind = text[++i];
    if (kind == 'r') {
      bytes += '\r';
    } else if (kind == 'n') {
      bytes += '\n';
    } else if (kind == '\\') {
      bytes += '\\';
    } else if (kind == 'x') {
      const int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
      if (high < 0 || low < 0) throw ReplayLogError("\\x needs two hexadecimal digits");
      // \x0D gives 0 * 16 + 13 = 13, a CR.
      bytes += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      throw ReplayLogError(std::string("unknown escape \\") + kind);
    }
  }
  return bytes;
}

std::vector<LogEntry> ParseDialogueLog(std::string_view text) {
  std::vector<LogEntry> entries;
  int number = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // Counted before blank lines are skipped, so messages give the line's true place in the log.
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;

    LogEntry entry;
    entry.line = number;
    entry.ms = StampMs(line.substr(0, std::min(line.size(), kStampSize)), number);
    // The stamp, a space, the mark, and (but for an empty note) a space before the text.
    if (line.size() < kStampSize + 2 || line[kStampSize] != ' ') {
      throw ReplayLogError(At(number) + "no mark after the time stamp");
    }
    // The stamp fills positions 0 to 22, so the space is at 23, the mark at 24 and the text starts
    // at 26.
    const char mark = line[kStampSize + 1];
    std::string_view rest = line.substr(kStampSize + 2);
    if (!rest.empty()) {
      if (rest[0] != ' ') throw ReplayLogError(At(number) + "no space after the mark");
      rest.remove_prefix(1);
    }
    if (mark == '#') {
      entry.kind = LogEntry::Kind::Note;
      entry.text = rest;
    } else if (mark == '>' || mark == '<') {
      entry.kind = mark == '>' ? LogEntry::Kind::Sent : LogEntry::Kind::Received;
      try {
        entry.text = UnescapeLogBytes(rest);
      } catch (const ReplayLogError& e) {
        throw ReplayLogError(At(number) + e.what());
      }
      // Keeps empty commands out of the script; LogReplay would match one against whatever bytes
      // came.
      if (entry.text.empty()) throw ReplayLogError(At(number) + "no bytes");
    } else {
      throw ReplayLogError(At(number) + "unknown mark '" + std::string(1, mark) + "'");
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

ReplayScript BuildReplayScript(const std::vector<LogEntry>& entries) {
  ReplayScript script;
  bool in_command = false;  // the last line was a `>` line
  int64_t command_ms = 0;   // the time of the current command's last `>` line
  std::string run;          // the bytes of the current command so far
  // Runs only while in_command is set, so back() is the command that `run` belongs to. A load of
  // 138 bytes becomes 10 exact bytes and a body of 128.
  const auto close_run = [&] {
    ReplayExchange& exchange = script.exchanges.back();
    if (StartsWithLoadHeader(run)) {
      exchange.exact = run.substr(0, kLoadHeaderSize);
      exchange.body = run.substr(kLoadHeaderSize);
    } else {
      exchange.exact = run;
    }
    run.clear();
  };
  for (const LogEntry& entry : entries) {
    switch (entry.kind) {
      case LogEntry::Kind::Note:
        // The port closed or opened between two writes: they are two commands.
        if (in_command) close_run();
        in_command = false;
        if (entry.text.starts_with("open ") && entry.text.find(" failed") == std::string::npos) {
          ++script.openings;
        }
        break;
      case LogEntry::Kind::Sent:
        if (!in_command) {
          script.exchanges.push_back(ReplayExchange{entry.line, {}, {}, {}});
          in_command = true;
        }
        run += entry.text;
        // Moves with each `>` line, since the replay counts delays from the end of the command:
        // writes at 100 and 140 ms and an answer at 190 ms give a delay of 50 ms.
        command_ms = entry.ms;
        break;
      case LogEntry::Kind::Received:
        if (in_command) close_run();
        in_command = false;
        // An answer before the first command has nothing to trigger it, so it is counted but not
        // played.
        if (script.exchanges.empty()) {
          ++script.unanchored_answers;
          break;
        }
        // An answer after a note still belongs to the last command. If the log's clock was set
        // back in between, the negative delay becomes 0.
        script.exchanges.back().answers.push_back(
            {Ms(std::max<int64_t>(entry.ms - command_ms, 0)), entry.text});
        break;
    }
  }
  // The log may end on a `>` line, with no later entry to close the command.
  if (in_command) close_run();
  return script;
}

}  // namespace verup::sim
