// The adapter refuses what a real one refuses: settings lines are judged by their content, only a
// store keeps them and only a store allows the restart, the loader checks the body against its
// trailer and the header against its flash, and its bytes reach the host in any pieces.
#include <gtest/gtest.h>

#include <numeric>
#include <set>

#include "scripted_host.h"
#include "sim/run_report.h"
#include "sim/settings_listing.h"

namespace verup::sim::testing {
namespace {

const std::string kListing = "ATE1X4Q1V0&C1\r\nATS0=000\r\n";

// Echo is off from the start so that Exchange returns the answer alone. With echo on, the command
// itself would come back in front of it and the exact comparisons below would fail.
AdapterSettings Quiet() {
  AdapterSettings s = QuickSettings();
  s.listing = kListing;
  s.echo_on_start = false;
  return s;
}

// `line` carries its own CR, and `answer` is the complete expected reply. An empty `answer` means
// the adapter stays silent, which is a different outcome from ERROR.
struct LineCase {
  const char* name;
  const char* line;
  const char* answer;
};

class ReplayContentTest : public ::testing::TestWithParam<LineCase> {};

// Uses two hosts for each line: one driven through the whole update into the replay phase, and a
// fresh one still in command mode. Both must give the identical answer, so a rule changed for one
// phase alone fails here.
TEST_P(ReplayContentTest, IsAnsweredAsCommandModeAnswersIt) {
  ScriptedHost host(Quiet());
  DriveToReplay(host, MakeImage(ImageSpec{}));
  ASSERT_EQ(host.model.phase(), AdapterModel::Phase::Replay);
  EXPECT_EQ(host.Exchange(GetParam().line), GetParam().answer);

  // Command mode judges the same line the same way.
  ScriptedHost command_mode(Quiet());
  EXPECT_EQ(command_mode.Exchange(GetParam().line), GetParam().answer);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Lines, ReplayContentTest,
    ::testing::Values(
        LineCase{"settings", "ATS0=000S2=043&C1\\Q3%C1*N1\r", "\r\nOK\r\n"},
        LineCase{"after_a_line_end", "\nAT&Z1=0312345678\r", "\r\nOK\r\n"},
        LineCase{"bare_at", "AT\r", "\r\nOK\r\n"},
        LineCase{"no_at", "S0=000\r", ""},
        LineCase{"garbage_before_at", "#ATS0=000\r", ""},
        LineCase{"lower_case", "ats0=000\r", ""},
        LineCase{"unknown_command", "ATS0=000FOO\r", "\r\nERROR\r\n"},
        LineCase{"echo_out_of_range", "ATE2\r", "\r\nERROR\r\n"},
        LineCase{"register_without_number", "ATS=5\r", "\r\nERROR\r\n"},
        // A listing line run together with the store command is no command the adapter knows.
        LineCase{"store_run_into_a_line", "ATS0=2AT&W\r", "\r\nERROR\r\n"}),
    [](const auto& test) { return std::string(test.param.name); });
// clang-format on

TEST(AdapterSettingsStoreTest, OnlyTheStoreKeepsTheSettingsAndAllowsTheRestart) {
  ScriptedHost host(Quiet());
  // The store starts out holding the listing's lines, cut at their line ends: no CR or LF is kept
  // in an entry.
  EXPECT_EQ(host.model.StoredSettings(), (std::vector<std::string>{"ATE1X4Q1V0&C1", "ATS0=000"}));
  EXPECT_EQ(host.model.firmware(), AdapterModel::Firmware::Old);
  DriveToReplay(host, MakeImage(ImageSpec{}));
  EXPECT_EQ(host.model.firmware(), AdapterModel::Firmware::New);
  EXPECT_TRUE(host.model.StoredSettings().empty());  // lost with the erase

  // The listing's E1, Q1 and V0 are turned into E0, Q0 and V1 here. Written back as listed, Q1
  // would silence the answers that the following checks wait for.
  EXPECT_EQ(host.Exchange("ATE0X4Q0V1&C1\r"), kOk);
  EXPECT_EQ(host.Exchange("\nATS0=000\r"), kOk);
  EXPECT_EQ(host.Exchange("\nATS0=000\r"), kOk);  // sent again: no second setting
  // Entries are told apart by their whole text, not by register: `ATS0=` stands beside `ATS0=000`
  // instead of replacing it.
  EXPECT_EQ(host.Exchange("\nATS0=\r"), kOk);
  EXPECT_TRUE(host.model.StoredSettings().empty());
  // The same restart line is refused here and accepted after the store, so the order AT&W, then
  // AT\T99, is what completes the replay.
  EXPECT_EQ(host.Exchange("AT\\T99\r"), kError);  // the settings would be lost
  EXPECT_FALSE(host.model.ReplayComplete());
  EXPECT_EQ(host.Exchange("\nAT&W\r"), kOk);
  EXPECT_EQ(host.Exchange("AT\\T99\r"), kOk);
  EXPECT_TRUE(host.model.ReplayComplete());
  // Entries keep the order of their first arrival. Neither the store command nor the restart
  // becomes an entry, so three remain from the six accepted lines.
  const std::vector<std::string> stored = {"ATE0X4Q0V1&C1", "ATS0=000", "ATS0="};
  EXPECT_EQ(host.model.StoredSettings(), stored);
  EXPECT_EQ(host.model.CurrentSettings(), stored);

  const std::string report = ReportSummary(host.model);
  EXPECT_NE(report.find("firmware: new\n"), std::string::npos) << report;
  EXPECT_NE(report.find("stored-settings: 3\nstored: ATE0X4Q0V1&C1\nstored: ATS0=000\n"
                        "stored: ATS0=\n"),
            std::string::npos)
      << report;
}

TEST(AdapterSettingsStoreTest, RefusedAndUnansweredLinesTakeNoEffect) {
  ScriptedHost host(Quiet());
  DriveToReplay(host, MakeImage(ImageSpec{}));
  // The part before FOO would be valid alone, but a line is taken or refused as a whole, so S0
  // must not turn up in the store.
  EXPECT_EQ(host.Exchange("ATS0=000FOO\r"), kError);
  EXPECT_EQ(host.Exchange("S7=060\r"), "");
  EXPECT_EQ(host.Exchange("\nATS7=060\r"), kOk);
  EXPECT_EQ(host.Exchange("\nAT&W\r"), kOk);
  // Only the accepted line is left. The listing's old entries went with the erase, and S7 comes
  // from the line that began with AT.
  EXPECT_EQ(host.model.StoredSettings(), std::vector<std::string>{"ATS7=060"});
}

TEST(AdapterSettingsStoreTest, TheEraseLosesTheStoredSettingsEvenWhenTheLoadFails) {
  AdapterSettings s = Quiet();
  // Forces the failure at the verdict, so the image itself can stay intact.
  s.error_at = {Step::Verdict};
  ScriptedHost host(s);
  const std::string image = MakeImage(ImageSpec{});
  DriveToTransferPrompt(host);
  // The erase is already done when the prompt appears, before a single image byte is sent. A load
  // that fails afterwards therefore has no old firmware or settings to fall back on.
  EXPECT_EQ(host.model.firmware(), AdapterModel::Firmware::Erased);
  EXPECT_TRUE(host.model.StoredSettings().empty());
  host.Send(LoadHeaderFor(image));
  host.Send(std::string_view(image).substr(kImageHeaderSize));
  ASSERT_TRUE(host.WaitFor("LOADERR\r\n", 10000));
  EXPECT_EQ(host.model.firmware(), AdapterModel::Firmware::Erased);
}

// `verdict` is the loader's whole output and `firmware` the state it leaves behind: New after
// LOADCOMP, Erased after LOADERR. Old is no possible result, because the erase comes before the
// transfer.
struct BodyCase {
  const char* name;
  // Changes the image (header and body as the file holds them) before it is sent.
  std::function<void(std::string&)> damage;
  const char* verdict;
  AdapterModel::Firmware firmware;
};

class LoaderCheckTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(LoaderCheckTest, BodyMustMatchItsTrailerAndTheHeaderTheFlash) {
  std::string image = MakeImage(ImageSpec{});
  GetParam().damage(image);
  ScriptedHost host;  // default settings: the header's address is checked
  DriveToTransferPrompt(host);
  // The load header is built from the image after the damage, so a changed address digit reaches
  // the loader. For example, 0000A0F0 with byte 20 set to '8' becomes 000080F0. The file's own
  // header is not sent; the body follows from kImageHeaderSize on.
  host.Send(LoadHeaderFor(image));
  host.Send(std::string_view(image).substr(kImageHeaderSize));
  host.Wait(3000);
  // Comparing everything received also proves that there is just one verdict, even where the
  // header is already wrong and the body still follows.
  EXPECT_EQ(host.Take(), GetParam().verdict);
  EXPECT_EQ(host.model.firmware(), GetParam().firmware);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Images, LoaderCheckTest,
    ::testing::Values(
        BodyCase{"intact", [](std::string&) {}, "LOADCOMP\r\n", AdapterModel::Firmware::New},
        BodyCase{"body_byte_changed", [](std::string& i) { i[kImageHeaderSize + 100] ^= 0x01; },
                 "LOADERR\r\n", AdapterModel::Firmware::Erased},
        BodyCase{"trailer_changed", [](std::string& i) { i.back() ^= 0x40; },
                 "LOADERR\r\n", AdapterModel::Firmware::Erased},
        // Two bytes swapped keep the sum: a sum cannot tell, and the adapter takes it.
        BodyCase{"bytes_swapped",
                 [](std::string& i) { std::swap(i[kImageHeaderSize], i[kImageHeaderSize + 1]); },
                 "LOADCOMP\r\n", AdapterModel::Firmware::New},
        BodyCase{"other_address", [](std::string& i) { i[20] = '8'; }, "LOADERR\r\n",
                 AdapterModel::Firmware::Erased}),
    [](const auto& test) { return std::string(test.param.name); });
// clang-format on

TEST(LoaderCheckTest, DeclaredLengthIsCheckedWhenTheAdapterKnowsIt) {
  const ImageSpec spec;
  const std::string image = MakeImage(spec);
  AdapterSettings s = QuickSettings();
  s.load_length = spec.body_size;  // four bytes more than the header declares
  ScriptedHost host(s);
  DriveToTransferPrompt(host);
  host.Send(LoadHeaderFor(image));
  // No body is sent: the refusal has to come from the header alone.
  host.Wait(1000);
  EXPECT_EQ(host.Take(), "LOADERR\r\n");
}

TEST(LoaderCheckTest, CtsCanStayOffPastThePrompt) {
  AdapterSettings s = QuickSettings();
  s.cts_rise_after_prompt = Ms(2000);
  ScriptedHost host(s);
  DriveToTransferPrompt(host);
  // `cts` records the changes of the line with their times. One entry, off, means that CTS dropped
  // before the prompt and has not risen since.
  ASSERT_EQ(host.cts.size(), 1u);
  EXPECT_FALSE(host.cts[0].on);
  const Micros prompt_seen = host.clock.Now();
  host.Wait(3000);
  ASSERT_EQ(host.cts.size(), 2u);
  EXPECT_TRUE(host.cts[1].on);
  EXPECT_GT(host.cts[1].at, prompt_seen);

  // The first host keeps the settings it was built with; the changed delay is for the second one.
  s.cts_rise_after_prompt = kNever;
  ScriptedHost never(s);
  DriveToTransferPrompt(never);
  // Ten minutes on the simulated clock, far beyond the two seconds used above, and still no second
  // change.
  never.Wait(600000);
  ASSERT_EQ(never.cts.size(), 1u);
  EXPECT_FALSE(never.cts[0].on);
}

// The configured text is sent as it stands, with its own OK, and nothing is added. Two different
// identification commands get the same bytes.
TEST(IdentAnswerTest, ReplacesTheShapedAnswerWhole) {
  AdapterSettings s = QuickSettings();
  s.echo_on_start = false;
  s.ident_answer = "\r\nMODEL KX550\r\nOK\r\n";
  ScriptedHost host(s);
  EXPECT_EQ(host.Exchange("ATI3\\I1\r"), "\r\nMODEL KX550\r\nOK\r\n");
  EXPECT_EQ(host.Exchange("AT\\I1\r"), "\r\nMODEL KX550\r\nOK\r\n");
}

// The pieces in which the host reads a long answer.
std::vector<size_t> PiecesOf(uint32_t seed, size_t max, std::string* whole = nullptr) {
  AdapterSettings s = QuickSettings();
  s.echo_on_start = false;
  s.listing = LongListing(2000);
  s.listing_burst = 0;
  ScriptedHost host(s);
  host.port.SetReceivePieceRandom(seed, max);
  // Drops the chunks recorded so far, so that only the pieces of the listing's answer are counted.
  host.chunks.clear();
  host.Send("AT&Vset\r");
  host.Wait(2000);
  std::vector<size_t> sizes;
  for (const auto& chunk : host.chunks)
    sizes.push_back(chunk.bytes.size());
  if (whole) *whole = host.Take();
  return sizes;
}

TEST(RandomPiecesTest, SizesVaryWithinTheBoundAndRepeatForTheSameSeed) {
  std::string whole;
  const std::vector<size_t> sizes = PiecesOf(7, 23, &whole);
  EXPECT_EQ(whole, LongListing(2000) + kOk);
  // The sizes must add up to the whole answer, so cutting it into pieces neither loses nor repeats
  // a byte.
  EXPECT_EQ(std::accumulate(sizes.begin(), sizes.end(), size_t{0}), whole.size());
  const std::set<size_t> distinct(sizes.begin(), sizes.end());
  // Guards against a cut that ignores the seed and uses one fixed size, which would still pass the
  // bounds below. The set is sorted, so its first and last elements are the smallest and largest
  // piece.
  EXPECT_GT(distinct.size(), 10u);
  EXPECT_GE(*distinct.begin(), 1u);
  EXPECT_LE(*distinct.rbegin(), 23u);
  // Each call builds a new host, so equal sizes can come only from the seed and not from state
  // left by an earlier run.
  EXPECT_EQ(PiecesOf(7, 23), sizes);
  EXPECT_NE(PiecesOf(8, 23), sizes);
}

TEST(SpreadListingTest, HasAnEmptyLineAndALastLineWithoutItsEnd) {
  const std::string listing = SpreadListing();
  EXPECT_TRUE(listing.starts_with("ATE1X4Q1V0"));
  EXPECT_NE(listing.find("\r\n\r\n"), std::string::npos);
  EXPECT_FALSE(listing.ends_with("\n"));
  const std::vector<std::string> commands = ListingCommands(listing);
  EXPECT_EQ(commands.size(), 9u);
  // The last command has no line end in the listing; finding it here shows that the cutting does
  // not drop an unfinished last line.
  EXPECT_EQ(commands.back(), "AT\\G0\\J0\\X0");
  // Each listed command must be one the adapter accepts, or writing the listing back would end in
  // ERROR or silence.
  for (const auto& command : commands)
    EXPECT_EQ(JudgeCommandLine(command), LineVerdict::Accepted) << command;
  for (const auto& command : ListingCommands(BuiltInListing()))
    EXPECT_EQ(JudgeCommandLine(command), LineVerdict::Accepted) << command;
}

}  // namespace
}  // namespace verup::sim::testing
