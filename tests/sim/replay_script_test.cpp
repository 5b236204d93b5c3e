// Reading a verup-cli dialogue log back: escapes, time stamps, notes, malformed lines, and the
// commands with their answers and delays.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/replay_script.h"

namespace verup::sim {
namespace {

struct EscapeCase {
  const char* name;
  const char* text;
  // A std::string rather than a C string, because the Hex case contains a zero byte.
  std::string bytes;
};

// GoogleTest calls this to show a parameter; the case name reads better in a failure than a dump
// of the struct.
void PrintTo(const EscapeCase& c, std::ostream* os) {
  *os << c.name;
}

class UnescapeLogBytesTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(UnescapeLogBytesTest, GivesTheBytesTheLogNamed) {
  EXPECT_EQ(UnescapeLogBytes(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnescapeLogBytesTest,
    ::testing::Values(EscapeCase{"Backslash", "AT\\\\I\\r", "AT\\I\r"},
                      EscapeCase{"LineEnds", "\\r\\nOK\\r\\n", "\r\nOK\r\n"},
                      EscapeCase{"Hex", "\\x00\\x01\\xCC", std::string("\x00\x01\xCC", 3)},
                      EscapeCase{"LowerCaseHex", "\\xcc\\x7f", "\xCC\x7F"},
                      EscapeCase{"Space", "a b", "a b"},
                      // An escaped backslash ends there: what follows is itself.
                      EscapeCase{"BackslashBeforeX", "\\\\x41", "\\x41"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(UnescapeLogBytesTest, RefusesWhatTheLogNeverWrites) {
  // In turn: a backslash with nothing after it, an unknown letter, one hex digit where two are
  // needed, a digit that is not hex, and a zero byte not written as \x00.
  for (const char* bad : {"\\", "AT\\q", "\\x4", "\\xG1", "\\0"}) {
    EXPECT_THROW(UnescapeLogBytes(bad), ReplayLogError) << bad;
  }
}

TEST(ParseDialogueLogTest, ReadsKindsTimesAndTexts) {
  const std::string log =
      "2026-12-16 19:55:53.502 # open /dev/pts/1 at 115200 bps\n"
      "2026-12-16 19:55:53.502 > ATE0Q0V1\\\\Q3\\r\n"
      "\n"
      "2026-12-16 19:55:53.520 <  \\r\\nOK\\r\\n\r\n"  // CR LF line end; a leading space byte
      "2026-12-16 23:59:59.999 #\n"                    // an empty note
      "2026-12-17 00:00:00.001 > Y";                   // past midnight, no final LF
  // Six lines give five entries, since the empty one is skipped.
  const auto entries = ParseDialogueLog(log);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].kind, LogEntry::Kind::Note);
  EXPECT_EQ(entries[0].text, "open /dev/pts/1 at 115200 bps");
  EXPECT_EQ(entries[1].kind, LogEntry::Kind::Sent);
  EXPECT_EQ(entries[1].text, "ATE0Q0V1\\Q3\r");
  EXPECT_EQ(entries[2].kind, LogEntry::Kind::Received);
  // Only the first space after the mark is a separator; the second belongs to the data. The real
  // CR LF that ends the log line is dropped, while the escaped one stays as bytes.
  EXPECT_EQ(entries[2].text, " \r\nOK\r\n");
  EXPECT_EQ(entries[2].line, 4);  // the empty line is counted
  EXPECT_EQ(entries[2].ms - entries[1].ms, 18);
  EXPECT_EQ(entries[3].text, "");
  EXPECT_EQ(entries[4].ms - entries[3].ms, 2);
  // From 19:55:53.502 to 00:00:00.001 on the next day is 4 h 4 min 6 s and 499 ms. A parser that
  // ignored the date would give a negative difference.
  EXPECT_EQ(entries[4].ms - entries[0].ms, ((4 * 60 + 4) * 60 + 6) * 1000 + 499);
}

TEST(ParseDialogueLogTest, TimesCountWholeDaysAcrossAMonthsEnd) {
  const auto entries = ParseDialogueLog(
      "2024-02-28 12:00:00.000 > A\n2024-03-01 12:00:00.000 > B\n2024-12-31 23:59:59.000 > C\n"
      "2025-01-01 00:00:00.000 > D\n");
  ASSERT_EQ(entries.size(), 4u);
  // Noon on 28 February to noon on 1 March passes 29 February, hence two days; in a common year it
  // would be one.
  EXPECT_EQ(entries[1].ms - entries[0].ms, 2 * 86400000);  // 2024 is a leap year
  EXPECT_EQ(entries[3].ms - entries[2].ms, 1000);
}

TEST(ParseDialogueLogTest, NamesTheFirstBadLine) {
  struct Bad {
    const char* line;
    const char* why;
  };
  // Each `why` is a fragment the message must contain, so the rows check the reason for the
  // refusal and not just that there was one.
  const std::vector<Bad> table = {
      {"2026-12-16 19:55:53 > AT\\r", "time stamp"},  // no milliseconds
      {"2026-13-16 19:55:53.502 > AT\\r", "time stamp"},
      {"garbage", "time stamp"},
      {"2026-12-16 19:55:53.502 ! AT\\r", "unknown mark"},
      {"2026-12-16 19:55:53.502 >AT\\r", "no space"},
      {"2026-12-16 19:55:53.502 > AT\\q", "unknown escape"},
      {"2026-12-16 19:55:53.502 <", "no bytes"},
  };
  for (const Bad& bad : table) {
    const std::string log = "2026-12-16 19:55:53.000 # open\n" + std::string(bad.line) + "\n";
    try {
      ParseDialogueLog(log);
      ADD_FAILURE() << "accepted: " << bad.line;
    } catch (const ReplayLogError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("log line 2: "), std::string::npos) << what;
      EXPECT_NE(what.find(bad.why), std::string::npos) << what;
    }
  }
}

// The script of a log shaped as verup-cli writes them.
ReplayScript ScriptOf(const std::string& log) {
  return BuildReplayScript(ParseDialogueLog(log));
}

TEST(BuildReplayScriptTest, AnswersFollowTheirCommandWithDelaysFromItsLastWrite) {
  const ReplayScript script = ScriptOf(
      "2026-12-16 10:00:00.000 # open /dev/pts/1 at 115200 bps\n"
      "2026-12-16 10:00:00.100 > AT&Vset\\r\n"
      "2026-12-16 10:00:00.117 < ATE1\\r\\n\n"
      "2026-12-16 10:00:00.152 < OK\\r\\n\n"
      "2026-12-16 10:00:01.000 > \\rAT&V\n"  // one command written in two pieces
      "2026-12-16 10:00:01.004 > lup\\r\n"
      "2026-12-16 10:00:01.014 < \\r\\nVersion up? Y/N\n");
  ASSERT_EQ(script.exchanges.size(), 2u);
  EXPECT_EQ(script.openings, 1);
  const ReplayExchange& listing = script.exchanges[0];
  EXPECT_EQ(listing.line, 2);
  EXPECT_EQ(listing.exact, "AT&Vset\r");
  ASSERT_EQ(listing.answers.size(), 2u);
  EXPECT_EQ(listing.answers[0].after, Ms(17));
  EXPECT_EQ(listing.answers[0].bytes, "ATE1\r\n");
  // Both delays count from the command at .100: the second answer came at .152, so it is 52 ms and
  // not the 35 ms since the first answer.
  EXPECT_EQ(listing.answers[1].after, Ms(52));
  const ReplayExchange& loader = script.exchanges[1];
  // The two pieces are joined, and the CR at the start does not end the command.
  EXPECT_EQ(loader.exact, "\rAT&Vlup\r");
  ASSERT_EQ(loader.answers.size(), 1u);
  // Counted from the second piece, 1.004 to 1.014; from the first it would be 14 ms.
  EXPECT_EQ(loader.answers[0].after, Ms(10));
}

TEST(BuildReplayScriptTest, AClosingAndReopeningSeparatesCommandsButNotAnswers) {
  const ReplayScript script = ScriptOf(
      "2026-12-16 10:00:00.000 > ATE0Q0V1\\r\n"
      "2026-12-16 10:00:05.000 # close /dev/pts/0\n"
      "2026-12-16 10:00:05.020 # open /dev/pts/0 at 115200 bps\n"
      "2026-12-16 10:00:05.020 > ATE0Q0V1\\r\n"
      "2026-12-16 10:00:05.500 # close /dev/pts/0\n"
      "2026-12-16 10:00:06.000 # open /dev/pts/0 at 115200 bps\n"
      "2026-12-16 10:00:06.100 < \\r\\nOK\\r\\n\n"
      "2026-12-16 10:00:07.000 # open /dev/pts/0 failed: busy\n");
  // The same command was sent twice with no answer in between. The two must stay separate
  // exchanges and not merge into one longer command.
  ASSERT_EQ(script.exchanges.size(), 2u);
  EXPECT_EQ(script.exchanges[0].exact, "ATE0Q0V1\r");
  EXPECT_TRUE(script.exchanges[0].answers.empty());  // a probe left unanswered stays so
  ASSERT_EQ(script.exchanges[1].answers.size(), 1u);
  // The delay runs from the write at 5.020 to the answer at 6.100, straight across the closing and
  // reopening between them.
  EXPECT_EQ(script.exchanges[1].answers[0].after, Ms(1080));
  EXPECT_EQ(script.openings, 2);  // a failed opening is no opening
}

TEST(BuildReplayScriptTest, ALoadIsItsHeaderExactAndItsBodyByLength) {
  const ReplayScript script = ScriptOf(
      "2026-12-16 10:00:00.000 > A\\x00\\x01\\x00\\x00\\x00\\x00\\x00\\x04\\r\n"
      "2026-12-16 10:00:00.000 > \\x01\\x02\\x03\\x04\n"
      "2026-12-16 10:00:00.001 > \\x00\\x00\\x00\\x0A\n"
      "2026-12-16 10:00:00.201 < LOADCOMP\\r\\n\n"
      "2026-12-16 10:00:30.000 > AT\\r\n");
  ASSERT_EQ(script.exchanges.size(), 2u);
  // The length is given because of the zero bytes. The header declares 4 bytes, and the body that
  // follows is 8 long: the declared 4 and 4 more, gathered from two writes.
  EXPECT_EQ(script.exchanges[0].exact, std::string("A\x00\x01\x00\x00\x00\x00\x00\x04\r", 10));
  EXPECT_EQ(script.exchanges[0].body, std::string("\x01\x02\x03\x04\x00\x00\x00\x0A", 8));
  // Measured from the last piece of the body at .001, not from the header at .000.
  EXPECT_EQ(script.exchanges[0].answers.at(0).after, Ms(200));
  EXPECT_TRUE(script.exchanges[1].body.empty());  // a command that is no load
}

TEST(BuildReplayScriptTest, AnswersBeforeAnyCommandAndAClockSetBackAreKeptHarmless) {
  const ReplayScript script = ScriptOf(
      "2026-12-16 10:00:00.000 < \\x00garbage\n"
      "2026-12-16 10:00:01.000 > AT\\r\n"
      "2026-12-16 09:59:59.000 < \\r\\nOK\\r\\n\n");
  // An answer with no command before it has no exchange to belong to, so it is only counted.
  EXPECT_EQ(script.unanchored_answers, 1);
  ASSERT_EQ(script.exchanges.size(), 1u);
  // The answer is stamped two seconds before its command. The delay becomes 0 instead of negative,
  // so the answer can still be scheduled.
  EXPECT_EQ(script.exchanges[0].answers.at(0).after, 0);
}

}  // namespace
}  // namespace verup::sim
