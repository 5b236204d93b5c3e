// The adapter in command mode: result codes, echo, identification shapes, version, listing.
#include <gtest/gtest.h>

#include "core/dialogue.h"
#include "scripted_host.h"
#include "sim/settings_listing.h"

namespace verup::sim::testing {
namespace {

// Echo off from power-on means that what Exchange returns is the adapter's answer alone, so the
// expected strings below need not begin with the command sent.
AdapterSettings NoEcho() {
  AdapterSettings s = QuickSettings();
  s.echo_on_start = false;
  return s;
}

// One row sends a text that may hold several command lines and gives the whole answer to all of
// them, with "" where the adapter must stay silent.
struct CommandCase {
  const char* sent;
  const char* answer;
};

class CommandModeTest : public ::testing::TestWithParam<CommandCase> {};

// Each row gets a fresh host, so a mode set by one row, such as ATV0 or ATQ1, can't reach the
// next. The comparison is exact: one surplus result code fails the row.
TEST_P(CommandModeTest, AnswersAsTheAdapterDoes) {
  ScriptedHost host(NoEcho());
  EXPECT_EQ(host.Exchange(GetParam().sent), GetParam().answer);
}

// Two rows show that a mode already governs the result code of the line that sets it. "ATV0" is
// answered "0" rather than "OK", and "ATQ1" silences its own result too, so two commands yield
// nothing at all.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandModeTest,
    ::testing::Values(CommandCase{"ATE0Q0V1\\Q3\r", "\r\nOK\r\n"},
                      CommandCase{"AT\r", "\r\nOK\r\n"}, CommandCase{"ATX4\\Q0\r", "\r\nOK\r\n"},
                      CommandCase{"ATFOO\r", "\r\nERROR\r\n"},
                      CommandCase{"ATE2\r", "\r\nERROR\r\n"},
                      CommandCase{"at\r", ""},                   // no "AT": no command
                      CommandCase{"\r", ""},                     // an empty line is ignored
                      CommandCase{"\nAT\r", "\r\nOK\r\n"},       // a leading LF is ignored
                      CommandCase{"\r\nAT\r", "\r\nOK\r\n"},     // CR LF between lines
                      CommandCase{"AT%MLR\r", "\r\nERROR\r\n"},  // no second firmware area
                      CommandCase{"AT&W\r", "\r\nOK\r\n"}, CommandCase{"AT\\T99\r", "\r\nOK\r\n"},
                      CommandCase{"ATV0\rATFOO\r", "0\r4\r"},  // numeric result codes
                      CommandCase{"ATQ1\rAT\r", ""},           // quiet: no result codes
                      CommandCase{"AT\\I\r", "\r\n1.00 2004/06/15 REV.B\r\n\r\nOK\r\n"}));

// Echo works the other way round from the result modes: a line is echoed under the mode in force
// when it arrives. The line with E0 therefore still comes back, and the line with E1 does not.
TEST(AdapterEchoTest, EchoesCommandsUntilE0) {
  ScriptedHost host;  // echo on at power-on
  EXPECT_EQ(host.Exchange("ATE0Q0V1\\Q3\r"), "ATE0Q0V1\\Q3\r\r\nOK\r\n");
  EXPECT_EQ(host.Exchange("AT\r"), "\r\nOK\r\n");
  EXPECT_EQ(host.Exchange("ATE1\r"), "\r\nOK\r\n");
  EXPECT_EQ(host.Exchange("AT\r"), "AT\r\r\nOK\r\n");
}

struct IdentCase {
  IdentShape shape;
  // Sets the adapter up and is also the expected result of the search for "Firm area : 1".
  bool second_area;
  // Whether a space follows the first blank line: the search's usual way; else its fallback to
  // the first space of the whole answer.
  bool space_after_blank_line;
};

class IdentificationTest : public ::testing::TestWithParam<IdentCase> {};

// The answer is not compared as a whole, because its layout differs by shape. The utility's own
// search functions are run on it, and the model and the firmware area must come out the same for
// every shape.
TEST_P(IdentificationTest, TheUtilitysSearchFindsTheModelAndTheFirmArea) {
  AdapterSettings s = NoEcho();
  s.ident_shape = GetParam().shape;
  s.second_firmware_area = GetParam().second_area;
  s.model_id = "KX350";
  ScriptedHost host(s);

  std::string answer = host.Exchange("ATI3\\I1\r");
  if (GetParam().shape == IdentShape::OkOnlyToAti3) {
    EXPECT_EQ(answer, kOk);  // exactly 6 bytes: the utility asks again with "AT\I1"
    answer = host.Exchange("AT\\I1\r");
  }
  ASSERT_TRUE(answer.ends_with(kOk)) << answer;
  EXPECT_EQ(dialogue::FindModelId(answer), std::optional<std::string>("KX350"));
  EXPECT_EQ(dialogue::Contains(answer, "Firm area : 1"), GetParam().second_area);
  // The blank line must exist before the space check. With npos as the start, find would return
  // npos too, and a missing blank line would pass for a shape that relies on the fallback.
  const size_t blank = answer.find("\r\n\r\n");
  ASSERT_NE(blank, std::string::npos);
  EXPECT_EQ(answer.find(' ', blank) != std::string::npos, GetParam().space_after_blank_line);
}

INSTANTIATE_TEST_SUITE_P(Shapes, IdentificationTest,
                         ::testing::Values(IdentCase{IdentShape::Standard, false, true},
                                           IdentCase{IdentShape::Standard, true, true},
                                           IdentCase{IdentShape::OneLine, false, false},
                                           IdentCase{IdentShape::OneLine, true, false},
                                           IdentCase{IdentShape::OkOnlyToAti3, false, true},
                                           IdentCase{IdentShape::OkOnlyToAti3, true, true}));

// The answer opens with CR LF at offsets 0 and 1, so the four characters of "0.05" fall on offsets
// 2 to 5.
TEST(AdapterVersionTest, VersionSitsAtOffsetsTwoToFiveOfAtLeast25Bytes) {
  AdapterSettings s = NoEcho();
  s.version = "0.05";
  ScriptedHost host(s);
  const std::string answer = host.Exchange("AT\\I\r");
  EXPECT_GE(answer.size(), 25u) << answer;
  EXPECT_EQ(dialogue::VersionInAnswer(answer), "0.05");
  EXPECT_TRUE(answer.ends_with(kOk));
}

// Without the suffix the answer is 2 + 4 + 2 + 6 = 14 bytes, below the 25 checked above. With the
// suffix seen in the command table it is 31.
TEST(AdapterVersionTest, AnEmptySuffixMakesAnAnswerTooShortForTheUtility) {
  AdapterSettings s = NoEcho();
  s.version_suffix.clear();
  ScriptedHost host(s);
  EXPECT_EQ(host.Exchange("AT\\I\r"), "\r\n1.00\r\n\r\nOK\r\n");
}

// A reader that took a pause for the end would cut the listing short. The test therefore checks
// both that the pauses are there and that no prefix received before the final chunk looks
// complete.
TEST(AdapterListingTest, ComesInBurstsWithPausesAndEndsWithOk) {
  AdapterSettings s = NoEcho();
  s.listing = LongListing(1000);
  s.listing_burst = 100;
  s.listing_pause = Ms(50);
  ScriptedHost host(s);
  host.Send("AT&Vset\r");
  host.Wait(2000);

  EXPECT_EQ(host.received, s.listing + kOk);
  // Bursts are told apart by the pauses between the pieces that arrive.
  int pauses = 0;
  for (size_t i = 1; i < host.chunks.size(); ++i) {
    // 20 ms lies between the spacing of pieces within a burst and the 50 ms pause, so only real
    // pauses are counted.
    if (host.chunks[i].at - host.chunks[i - 1].at > Ms(20)) ++pauses;
  }
  // Rounds up, and counts the closing OK as part of the data: 1006 bytes would make 11 bursts,
  // with 10 pauses between them.
  const size_t bursts = (host.received.size() + 99) / 100;
  EXPECT_EQ(pauses, static_cast<int>(bursts) - 1);
  // Until the last burst the data never ends like a complete listing.
  std::string so_far;
  for (size_t i = 0; i + 1 < host.chunks.size(); ++i) {
    so_far += host.chunks[i].bytes;
    EXPECT_FALSE(dialogue::ListingComplete(so_far)) << "after chunk " << i;
  }
}

TEST(AdapterListingTest, EmptyListingIsTheOkLineAlone) {
  AdapterSettings s = NoEcho();
  s.listing.clear();
  ScriptedHost host(s);
  EXPECT_EQ(host.Exchange("AT&Vset\r"), kOk);
}

// The digits sit at offsets 3, 5, 7 and 9 of "ATE1X4Q1V0". Any change to the start of the listing
// moves them. The long listing must begin with the built-in one for the same reason.
TEST(SettingsListingTest, BuiltInListingCarriesTheDigitsThatArePatched) {
  const std::string listing = BuiltInListing();
  ASSERT_GT(listing.size(), 10u);
  EXPECT_EQ(listing.substr(0, 10), "ATE1X4Q1V0");
  EXPECT_TRUE(listing.ends_with("\r\n"));
  EXPECT_EQ(listing.find("\r\n\r\n"), std::string::npos);  // no empty line by default
  const std::string long_one = LongListing(9000);
  EXPECT_GE(long_one.size(), 9000u);
  EXPECT_TRUE(long_one.starts_with(listing));
  EXPECT_TRUE(long_one.ends_with("\r\n"));
}

// A bare LF becomes CR LF, an existing CR LF is not doubled, and a last line without an end gains
// one. Empty lines survive, while empty text stays empty instead of turning into a lone line end.
TEST(SettingsListingTest, TextLinesGetCrLfEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"ATS0=0", "ATS0=0\r\n"},
      {"ATE1\nATS0=0\n", "ATE1\r\nATS0=0\r\n"},
      {"ATE1\r\nATS0=0", "ATE1\r\nATS0=0\r\n"},
      {"ATE1\n\nAT&K3\n", "ATE1\r\n\r\nAT&K3\r\n"},
  };
  for (const auto& [text, listing] : cases)
    EXPECT_EQ(ListingFromText(text), listing) << text;
}

}  // namespace
}  // namespace verup::sim::testing
