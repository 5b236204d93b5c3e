/*
 * Fixed strings go through the text functions of core/dialogue.h and the results are compared, so
 * no port is opened and no state passes from test to test. Larger tables run as parameterised
 * suites with a named test per row, smaller ones as loops inside a test. The capture suite needs
 * an order of calls: a listing is judged complete first, and only then finished in its buffer.
 */
#include "core/dialogue.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace verup::dialogue {
namespace {

struct IdCase {
  // Also names the generated test, so it must be unique in its table and hold only letters, digits
  // and underscores.
  const char* name;
  std::string answer;
  // nullopt means that no identifier was found, an empty string that one was found with nothing in
  // it: the two spaces of "Model  KX550" enclose an empty identifier.
  std::optional<std::string> id;
};

class FindModelIdTest : public ::testing::TestWithParam<IdCase> {};

TEST_P(FindModelIdTest, FindsTheIdentifierOrFails) {
  // The search goes past a blank line, on to the first space after it, and takes what stands
  // before the next space or control character: "Model KX550 rev3" gives KX550. Fifteen characters
  // are still taken, sixteen give nullopt.
  EXPECT_EQ(FindModelId(GetParam().answer), GetParam().id);
}

// The cases read as a table.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, FindModelIdTest,
    ::testing::Values(
        IdCase{"word_after_blank_line", "\r\nISDN TA\r\n\r\nModel KX550\r\n\r\nOK\r\n", "KX550"},
        IdCase{"second_word_ended_by_space", "\r\nTA\r\n\r\nModel KX550 rev3\r\n\r\nOK\r\n",
               "KX550"},
        IdCase{"with_second_area", "\r\nTA\r\n\r\nModel KX550\r\nFirm area : 1\r\n\r\nOK\r\n",
               "KX550"},
        // The only blank line is the one before "OK": the first space of the answer decides.
        IdCase{"one_line_falls_back", "\r\nModel KX350\r\n\r\nOK\r\n", "KX350"},
        IdCase{"controls_and_spaces_skipped", "\r\n\r\n \t\r\n  Model KX550\r\n\r\nOK\r\n",
               "KX550"},
        IdCase{"fifteen_chars", "\r\nTA\r\n\r\nModel ABCDEFGHIJKLMNO\r\n\r\nOK\r\n",
               "ABCDEFGHIJKLMNO"},
        IdCase{"sixteen_chars", "\r\nTA\r\n\r\nModel ABCDEFGHIJKLMNOP\r\n\r\nOK\r\n",
               std::nullopt},
        IdCase{"empty_identifier", "\r\nTA\r\n\r\nModel  KX550\r\n\r\nOK\r\n", ""},
        IdCase{"no_blank_line", "\r\nModel KX550\r\nOK\r\n", std::nullopt},
        IdCase{"no_space", "\r\nKX550\r\n\r\nOK\r\n", std::nullopt},
        IdCase{"only_ok", "\r\nOK\r\n", std::nullopt},
        IdCase{"nothing_after_blank_line", "\r\nModel KX550\r\n\r\n", std::nullopt},
        // The identifier runs to the end of what was received: not taken.
        IdCase{"runs_to_end", "\r\n\r\nModel KX550", std::nullopt},
        IdCase{"high_bytes_skipped", "\r\n\r\n\xA0\xFFModel KX550\r\n", "KX550"}),
    [](const auto& test) { return std::string(test.param.name); });
// clang-format on

struct FitCase {
  const char* name;
  // Adapter first, image second. Swapping them changes the answer: a KX350 takes a KX550 image,
  // but not the other way round.
  std::string ta_id, ta_ver, bpg_id, bpg_ver;
  bool fits;
};

class ImageFitsTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(ImageFitsTest, Decides) {
  const FitCase& c = GetParam();
  // With equal ids the fourth character of each version decides: two digits fit, even from 2.09
  // down to 1.00, and two letters fit only when they are the same. A KX350 with a KX550 image, or
  // ids that share their last four characters, fit even from a letter to a digit. An image version
  // without a fourth character is refused.
  EXPECT_EQ(ImageFits(c.ta_id, c.ta_ver, c.bpg_id, c.bpg_ver), c.fits);
}

// The cases read as a table.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, ImageFitsTest,
    ::testing::Values(
        FitCase{"row1_digit_digit", "KX550", "1.00", "KX550", "2.07", true},
        FitCase{"row1_any_digit_even_older", "KX550", "2.09", "KX550", "1.00", true},
        FitCase{"row2_digit_letter", "KX550", "1.00", "KX550", "2.0a", false},
        FitCase{"row3_same_letter", "KX550", "1.0b", "KX550", "2.0b", true},
        FitCase{"row4_other_letter", "KX550", "1.0b", "KX550", "2.0c", false},
        FitCase{"row4_letter_digit", "KX550", "1.0b", "KX550", "2.01", false},
        FitCase{"row5_350_takes_550", "KX350", "1.0b", "KX550", "2.01", true},
        FitCase{"row5_one_way_only", "KX550", "1.00", "KX350", "2.01", false},
        FitCase{"row6_short_adapter_id", "X50", "1.00", "KX550", "2.01", false},
        FitCase{"row6_short_image_id", "KX550", "1.00", "550", "2.01", false},
        FitCase{"row7_same_last_four", "TA-X550", "1.0a", "KX550", "2.01", true},
        FitCase{"row8_other_model", "KX420", "1.00", "KX550", "2.01", false},
        FitCase{"short_image_version_same_id", "KX550", "1.00", "KX550", "2.0", false},
        FitCase{"short_image_version_row5", "KX350", "1.00", "KX550", "2.", false}),
    [](const auto& test) { return std::string(test.param.name); });
// clang-format on

TEST(VersionInAnswerTest, TakesBytesTwoToFive) {
  EXPECT_EQ(VersionInAnswer("\r\n2.01 1999/04/01 KX550\r\n\r\nOK\r\n"), "2.01");
  EXPECT_EQ(VersionInAnswer("\r\n"), "");
}

TEST(LoaderCommandTest, ChoosesByZeroDotZero) {
  // "0.0" is looked for anywhere in the version, not compared as a number: 10.0 holds it from its
  // second character and gets the same command as 0.05. 1.00 does not hold it, and its command
  // starts with an extra CR.
  EXPECT_EQ(LoaderCommand("0.05"), "AT&Vlup\r");
  EXPECT_EQ(LoaderCommand("10.0"), "AT&Vlup\r");
  EXPECT_EQ(LoaderCommand("1.00"), "\rAT&Vlup\r");
}

struct CaptureCase {
  const char* name;
  std::string received;
  bool complete;
  std::string text;  // the captured configuration text when complete
};

class CaptureTest : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(CaptureTest, CompletesTrailsAndPatches) {
  const CaptureCase& c = GetParam();
  EXPECT_EQ(ListingComplete(c.received), c.complete);
  if (!c.complete) return;
  // Seven spare bytes cover the largest growth in the table: the closing CR LF OK CR LF (6 bytes)
  // goes, two commands (12 bytes) come, and a last line left without its end needs one CR more, so
  // 24 bytes become 31. The 0x7f filler shows up in the comparison if the returned length is too
  // great.
  std::vector<char> buffer(c.received.size() + 7, '\x7f');
  std::copy(c.received.begin(), c.received.end(), buffer.begin());
  // Works in place. The buffer has no terminating 0, so the returned length alone tells where the
  // text ends. An empty listing gives 0, without the two commands.
  const int32_t length = FinishCapture(buffer.data(), static_cast<int32_t>(c.received.size()));
  EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(length)), c.text);
}

// The cases read as a table.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, CaptureTest,
    ::testing::Values(
        CaptureCase{"empty_listing", "\r\nOK\r\n", true, ""},
        CaptureCase{"patched_digits", "ATE1X4Q1V0\r\nATS0=2\r\n\r\nOK\r\n", true,
                    "ATE0X4Q0V1\r\nATS0=2\r\nAT&W\rAT\\T99\r"},
        CaptureCase{"other_digits_kept", "ATE2X4Q9V7\r\n\r\nOK\r\n", true,
                    "ATE2X4Q9V7\r\nAT&W\rAT\\T99\r"},
        // A first line of another shape keeps its digits, whatever stands at the patch's offsets.
        CaptureCase{"first_line_of_another_shape", "ATX1&C1Q1V0\r\n\r\nOK\r\n", true,
                    "ATX1&C1Q1V0\r\nAT&W\rAT\\T99\r"},
        // Shorter than 10 bytes: offsets 7 and 9 fall in the trailer, which holds no 0 or 1.
        CaptureCase{"short_listing", "ATE1\r\n\r\nOK\r\n", true, "ATE0\r\nAT&W\rAT\\T99\r"},
        // The store command must stay a command of its own.
        CaptureCase{"no_final_line_end", "ATE1X4Q1V0\r\nATS0=2\r\nOK\r\n", true,
                    "ATE0X4Q0V1\r\nATS0=2\rAT&W\rAT\\T99\r"},
        CaptureCase{"last_line_ends_with_cr", "ATE1\r\r\nOK\r\n", true, "ATE0\rAT&W\rAT\\T99\r"},
        CaptureCase{"last_line_ends_with_lf_only", "ATE1\n\r\nOK\r\n", true,
                    "ATE0\n\rAT&W\rAT\\T99\r"},
        CaptureCase{"ok_not_ended", "ATE1\r\n\r\nOK\r", false, ""},
        CaptureCase{"error_answer", "\r\nERROR\r\n", false, ""},
        CaptureCase{"five_bytes", "OK\r\n\r", false, ""},
        CaptureCase{"still_coming", "ATE1X4Q1V0\r\nATS0=2\r\n", false, ""}),
    [](const auto& test) { return std::string(test.param.name); });
// clang-format on

// An answer is acted on only once whole; the loader's texts have no result code, and are whole
// with their last words.
TEST(WholeAnswerTest, FinalResultCodeOrTheTextsLastWords) {
  EXPECT_TRUE(AnswerWhole("\r\n1.00 2004/06/15 REV.B\r\n\r\nOK\r\n"));
  EXPECT_TRUE(AnswerWhole("\r\nERROR\r\n"));
  EXPECT_FALSE(AnswerWhole("\r\n1.00 2004/06/15 REV.B\r\n\r\nOK"));
  EXPECT_FALSE(AnswerWhole("\r\n1.00 2004/06/15 REV.B\r\n"));
  EXPECT_FALSE(AnswerWhole("O#K\r\n"));

  EXPECT_TRUE(ModelConfirmationWhole("\r\nKX550 OK? Y/N", "KX550"));
  // A question about the KX420 is whole too when KX550 is given; one about KX999 is not.
  EXPECT_TRUE(ModelConfirmationWhole("\r\nKX420 OK? Y/N", "KX550"));
  EXPECT_FALSE(ModelConfirmationWhole("\r\nKX550 OK?", "KX550"));
  EXPECT_FALSE(ModelConfirmationWhole("Y/N \r\nKX550 OK?", "KX550"));  // the question after it
  EXPECT_FALSE(ModelConfirmationWhole("\r\nKX999 OK? Y/N", "KX550"));

  // True while the text ends in the unfinished beginning of a verdict: the L of "xxxxxxxxL" may
  // still grow into LOADCOMP. LOADCOMX below has left that word, so there is nothing to wait for.
  for (const char* partial : {"LOADC", "xxxxxxxxL", "#LOADCOM", "\r\nLOADCO"})
    EXPECT_TRUE(VerdictMayFollow(partial)) << partial;
  for (const char* settled : {"", "LOADERR\r\n", "#LOADCOMP", "xxxxxxxxx", "LOADCOMX"})
    EXPECT_FALSE(VerdictMayFollow(settled)) << settled;
}

// The echo, quiet and verbose digits are set only where their letters stand on a first line of
// the listing's shape, and only inside that line.
TEST(PatchAnswerModesTest, OnlyWhereTheLettersStand) {
  struct Case {
    std::string line;
    std::string patched;
  };
  // The digits sit at offsets 3, 7 and 9, behind E, Q and V. Z1W0 stays while E1 before it becomes
  // E0, but without an E at offset 2 nothing changes: ATS0=1Q1V0 has Q and V in place and is still
  // kept. Digits other than 0 and 1 are left alone.
  for (const Case& c : {Case{"ATE1X4Q1V0&C1", "ATE0X4Q0V1&C1"}, Case{"ATE1", "ATE0"},
                        Case{"ATE0X4Q1V1", "ATE0X4Q0V1"}, Case{"ATX1&C1Q1V0", "ATX1&C1Q1V0"},
                        Case{"ATS0=1Q1V0", "ATS0=1Q1V0"}, Case{"ATE1X4Z1W0", "ATE0X4Z1W0"},
                        Case{"ATE2X4Q9V7", "ATE2X4Q9V7"}}) {
    std::string line = c.line;
    PatchAnswerModes(line.data(), line.size());
    EXPECT_EQ(line, c.patched) << c.line;
  }
  std::string short_line = "ATE1X4Q1V0";
  PatchAnswerModes(short_line.data(), 8);  // the line ends before the V digit
  EXPECT_EQ(short_line, "ATE0X4Q0V0");
}

TEST(ReplayLineEndTest, CutsAtEachCarriageReturn) {
  const std::string text = "ATE0\r\nATS0=2\r\n\r\r\nAT&W\rAT\\T99\r";
  std::vector<std::string> lines;
  for (int32_t at = 0; at < static_cast<int32_t>(text.size());) {
    // The end is the index of the CR itself, so the line includes it and the next one starts one
    // past it. The first end is 4; the LF at 5 then opens the second line, which is why later
    // lines carry a leading LF.
    const int32_t end = ReplayLineEnd(text, at);
    lines.push_back(text.substr(static_cast<size_t>(at), static_cast<size_t>(end - at + 1)));
    at = end + 1;
  }
  const std::vector<std::string> expected = {"ATE0\r", "\nATS0=2\r", "\n\r",
                                             "\r",     "\nAT&W\r",   "AT\\T99\r"};
  EXPECT_EQ(lines, expected);
}

TEST(BlankReplayLineTest, OnlyLinesWithoutACommandAreBlank) {
  for (const char* blank : {"\r", "\n\r", "\n \t\r", ""})
    EXPECT_TRUE(BlankReplayLine(blank)) << blank;
  for (const char* line : {"\nAT&W\r", "ATE0\r", "\nx\r"})
    EXPECT_FALSE(BlankReplayLine(line)) << line;
}

TEST(CountResultsTest, CountsEveryCompleteResultCode) {
  struct Case {
    const char* received;
    int ok, error;
  };
  // A code counts once its CR LF is in, and two codes in a row need no empty line between them.
  for (const Case& c : {Case{"", 0, 0}, Case{"\r\nOK\r", 0, 0}, Case{"\r\nOK\r\n", 1, 0},
                        Case{"\r\nERROR\r\n", 0, 1}, Case{"\r\nOK\r\n\r\nERROR\r\n", 1, 1},
                        Case{"\r\nERROR\r\n\r\nOK\r\n\r\nOK\r\n", 2, 1}, Case{"ERROR\r", 0, 0},
                        Case{"OK\r\nOK\r\n", 2, 0}}) {
    const ResultCount count = CountResults(c.received);
    EXPECT_EQ(count.ok, c.ok) << c.received;
    EXPECT_EQ(count.error, c.error) << c.received;
  }
}

TEST(GaugeTest, MatchesTheFormulaAndNeverOverflows) {
  // The first argument is what is left: 1199 of 1249 is 95 percent rounded down, and 100 - 95 = 5.
  EXPECT_EQ(TransferGauge(1199, 1249), 5);
  EXPECT_EQ(TransferGauge(0, 1249), 100);
  EXPECT_EQ(TransferGauge(2147483600, 2147483647), 1);  // the plain 32-bit product would overflow
  EXPECT_EQ(ShareGauge(50, 200), 25);
  // Here the first argument is the part done, and 24.5 is cut to 24.
  EXPECT_EQ(ShareGauge(49, 200), 24);
  EXPECT_EQ(ShareGauge(2147483647, 2147483647), 100);
}

}  // namespace
}  // namespace verup::dialogue
