// The command line of verup-sim.
#include "sim/sim_options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "sim/image_maker.h"
#include "sim/settings_listing.h"

namespace verup::sim {
namespace {

struct OptionCase {
  // The arguments as they follow the program name, which is not among them.
  std::vector<std::string> args;
  // Each case brings its own check, because the options set fields of different types in different
  // parts of SimOptions.
  std::function<bool(const SimOptions&)> holds;
};

class SimOptionsTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(SimOptionsTest, SetsWhatItNames) {
  EXPECT_TRUE(GetParam().holds(ParseSimOptions(GetParam().args)));
}

// No name generator is given, so the cases are reported by their position in this table, counted
// from 0.
INSTANTIATE_TEST_SUITE_P(
    Table, SimOptionsTest,
    ::testing::Values(
        OptionCase{{},
                   [](const SimOptions& o) {
                     // With no arguments the defaults must hold, among them the built-in listing,
                     // the load address 0x00010000 and a checked body sum.
                     return o.adapter.model_id == "KX550" && !o.server.verbose && !o.help &&
                            o.adapter.listing == BuiltInListing() &&
                            o.adapter.load_address == 0x00010000u && o.adapter.check_body_sum &&
                            !o.adapter.cts_rise_after_prompt && o.adapter.ident_answer.empty();
                   }},
        OptionCase{{"--model", "KX350", "--version=0.05", "--new-version", "2.00"},
                   [](const SimOptions& o) {
                     // A value may follow its option after "=" or as the next argument, and both
                     // forms can be mixed on one command line.
                     return o.adapter.model_id == "KX350" && o.adapter.version == "0.05" &&
                            o.adapter.new_version == "2.00";
                   }},
        OptionCase{{"--second-area", "--ident", "one-line", "--no-echo"},
                   [](const SimOptions& o) {
                     // --second-area and --no-echo take no value, so the argument after
                     // --second-area is read as an option of its own.
                     return o.adapter.second_firmware_area &&
                            o.adapter.ident_shape == IdentShape::OneLine &&
                            !o.adapter.echo_on_start;
                   }},
        OptionCase{{"--cut-answers", "150"},
                   [](const SimOptions& o) {
                     // The seed may be left out and is then 1. The later case 2500:77 gives both
                     // parts.
                     return o.adapter.cuts.within == Ms(150) && o.adapter.cuts.seed == 1;
                   }},
        OptionCase{{"--pause", "version:25:150"},
                   [](const SimOptions& o) {
                     // The three parts are the step, the number of bytes sent before the pause,
                     // and the pause in milliseconds.
                     const AnswerPause& p = o.adapter.pause_at.at(Step::Version);
                     return p.after_bytes == 25 && p.pause == Ms(150);
                   }},
        OptionCase{{"--cut-answers=2500:77"},
                   [](const SimOptions& o) {
                     return o.adapter.cuts.within == Ms(2500) && o.adapter.cuts.seed == 77;
                   }},
        OptionCase{{"--mlr-restart", "never", "--load-restart", "1500"},
                   [](const SimOptions& o) {
                     // "never" stands where a number of milliseconds is expected and gives the
                     // special value kNever.
                     return o.adapter.mlr_restart == kNever && o.adapter.load_restart == Ms(1500);
                   }},
        OptionCase{{"--silent", "erase,verdict", "--error", "listing", "--delay", "version:700"},
                   [](const SimOptions& o) {
                     // --silent takes a list of steps separated by commas. The sets are compared
                     // whole, so a step that was not named would fail the case as well.
                     return o.adapter.silent_at == std::set<Step>{Step::Erase, Step::Verdict} &&
                            o.adapter.error_at == std::set<Step>{Step::Listing} &&
                            o.adapter.delay_at.at(Step::Version) == Ms(700);
                   }},
        OptionCase{{"--noise", "first-command", "--noise-bytes", "\\0#\\x7F", "--noise-every", "3"},
                   [](const SimOptions& o) {
                     // The zero byte makes the explicit length 3 necessary. The short form \0 is
                     // accepted here, although UnescapeLogBytes refuses it in a dialogue log.
                     return o.adapter.noise == std::string("\0#\x7F", 3) &&
                            o.adapter.noise_every == 3 &&
                            o.adapter.noise_at.contains(Step::FirstCommand);
                   }},
        OptionCase{{"--load-address", "a0f0", "--loaderr-after", "500", "--vanish", "probe:2",
                    "--body-hold", "1000:30"},
                   [](const SimOptions& o) {
                     // The address is read as hexadecimal without a prefix: a0f0 is 0xA0F0. In
                     // probe:2 the number is the occurrence of the step, and 1000:30 is a count of
                     // bytes and a time in milliseconds.
                     return o.adapter.load_address == 0xA0F0u &&
                            o.adapter.loaderr_after_bytes == 500u &&
                            o.adapter.vanish_at == Step::Probe &&
                            o.adapter.vanish_occurrence == 2 && o.adapter.body_hold_every == 1000 &&
                            o.adapter.body_hold_time == Ms(30);
                   }},
        OptionCase{{"--refuse-line", "1,3", "--refuse-line", "7", "--unanswered-line", "2",
                    "--answer-on-send", "4:3", "--refuse-text", "AT&W"},
                   [](const SimOptions& o) {
                     // A repeated --refuse-line adds to the set instead of replacing it, so "1,3"
                     // and then "7" give {1, 3, 7}. In 4:3 the first number is the key and the
                     // second its value.
                     const ReplayRules& r = o.adapter.replay;
                     return r.refuse == std::set<int>{1, 3, 7} &&
                            r.unanswered == std::set<int>{2} && r.answer_on_send.at(4) == 3 &&
                            r.refuse_text.contains("AT&W");
                   }},
        OptionCase{{"--listing-bytes", "9000"},
                   [](const SimOptions& o) { return o.adapter.listing.size() >= 9000; }},
        OptionCase{{"--listing-spread", "--no-body-check", "--cts-late", "never", "--load-address",
                    "any", "--ident-answer", "\\r\\nMODEL KX550\\r\\nOK\\r\\n"},
                   [](const SimOptions& o) {
                     // The word "any" leaves no particular load address to compare with. The
                     // escapes in --ident-answer are decoded to real CR and LF bytes before they
                     // are stored.
                     return o.adapter.listing == SpreadListing() && !o.adapter.check_body_sum &&
                            o.adapter.cts_rise_after_prompt == kNever && !o.adapter.load_address &&
                            o.adapter.ident_answer == "\r\nMODEL KX550\r\nOK\r\n";
                   }},
        OptionCase{{"--cts-late", "2500"},
                   [](const SimOptions& o) { return o.adapter.cts_rise_after_prompt == Ms(2500); }},
        OptionCase{{"--listing-empty"},
                   [](const SimOptions& o) { return o.adapter.listing.empty(); }},
        OptionCase{{"--verbose", "--exit-after-complete", "--report", "r.txt", "--body-out",
                    "b.bin", "--lines-out", "l.txt", "--linger", "100"},
                   [](const SimOptions& o) {
                     return o.server.verbose && o.server.exit_after_complete &&
                            o.server.report.summary == "r.txt" && o.server.report.body == "b.bin" &&
                            o.server.report.lines == "l.txt" && o.server.linger == Ms(100);
                   }},
        OptionCase{{"--replay=field.log"},
                   [](const SimOptions& o) { return o.replay == "field.log"; }}));

TEST(SimOptionsImageTest, TheHeaderMustAnnounceTheImage) {
  const auto path = std::filesystem::path(::testing::TempDir()) / "verup_sim_options_image.bin";
  ImageSpec spec;
  spec.load_address = 0x0002A0F0;
  spec.body_size = 3000;
  // The image must be on disk before the options are parsed, because --image reads the address and
  // length from it.
  WriteImage(path.string(), spec);
  const SimOptions o = ParseSimOptions({"--image", path.string()});
  EXPECT_EQ(o.adapter.load_address, 0x0002A0F0u);
  // The header announces four bytes less than the body size: 3000 - 4 = 2996.
  EXPECT_EQ(o.adapter.load_length, 2996u);
  // The checks above are EXPECT and not ASSERT, so the file is removed even when one of them
  // fails.
  std::filesystem::remove(path);
}

TEST(SimOptionsErrorTest, NamesTheOptionAtFault) {
  // Each entry pairs the arguments with the option the message must name. It need not be the first
  // argument: in the last two cases --replay is combined with an output option, in either order,
  // and --replay is named both times.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--bogus"}, "--bogus"},
      {{"--model"}, "--model"},
      {{"--silent", "nowhere"}, "--silent"},
      {{"--erase-marks", "x"}, "--erase-marks"},
      {{"--ident", "square"}, "--ident"},
      {{"--verbose=1"}, "--verbose"},
      {{"--answer-on-send", "4"}, "--answer-on-send"},
      {{"--noise-bytes", "\\x4"}, "--noise-bytes"},
      {{"--cut-answers", "fast"}, "--cut-answers"},
      {{"--pause", "version:25"}, "--pause"},
      {{"--pause", "nowhere:25:150"}, "--pause"},
      {{"--cut-answers", "150:x"}, "--cut-answers"},
      {{"--listing", "/nonexistent/listing.txt"}, "--listing"},
      {{"--image", "/nonexistent/KX550V201.BIN"}, "--image"},
      {{"--replay", "field.log", "--body-out", "b.bin"}, "--replay"},
      {{"--report", "r.txt", "--replay", "field.log"}, "--replay"},
  };
  for (const auto& [args, option] : cases) {
    try {
      // Only std::invalid_argument is caught below. Any other exception leaves the loop and fails
      // the test, so a malformed escape or an unreadable file must be reported with that type too.
      ParseSimOptions(args);
      ADD_FAILURE() << args[0] << " was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_TRUE(std::string(e.what()).find(option) != std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace verup::sim
