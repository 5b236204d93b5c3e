// Every way the adapter, the line or the user can misbehave, one row each, injected through the
// simulator: the session must end with the right box (or none), closed port, enabled window and
// closed image, and the adapter must hold what the fault leaves it.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <tuple>

#include "session/session_rig.h"
#include "sim/settings_listing.h"
#include "support/expected_texts.h"

namespace verup::testing {
namespace {

using sim::Step;
using Firmware = sim::AdapterModel::Firmware;

// Written back as "ATE0X4Q0V1" CR, LF "ATS0=2" CR, LF "ATS2=43" CR, LF "AT&W" CR, "AT\T99" CR.
const char* const kListing = "ATE1X4Q1V0\r\nATS0=2\r\nATS2=43\r\n";
const std::vector<std::string> kAsListed = {"ATE1X4Q1V0", "ATS0=2", "ATS2=43"};
const std::vector<std::string> kWrittenBack = {"ATE0X4Q0V1", "ATS0=2", "ATS2=43"};
const std::vector<std::string> kNothing = {};

// How a session ends.
enum class End {
  Box,         // a failure or completion box
  BoxAndExit,  // the box, then the program ends
  Silent,      // no box
};

struct Outcome {
  End end;
  const char* text;  // the box's text; nullptr without a box
  bool kept;         // the box offers the captured settings
  Firmware firmware;
  std::vector<std::string> stored;  // the settings the adapter keeps in flash
};

struct FaultRow {
  const char* name;
  std::function<void(sim::AdapterSettings&)> adapter;
  int at_phase;                          // 0: nothing is done during the session
  std::function<void(SessionRig&)> act;  // done once the session reaches `at_phase`
  Outcome outcome;
};

const Outcome kCompleted{End::BoxAndExit, kComplete, false, Firmware::New, kWrittenBack};
// Before the erase nothing on the adapter has changed.
Outcome Before(const char* text) {
  return {End::Box, text, false, Firmware::Old, kAsListed};
}
// After the erase the settings exist only in the utility, which offers them.
Outcome Erased(const char* text) {
  return {End::Box, text, true, Firmware::Erased, kNothing};
}
Outcome Loaded(const char* text, std::vector<std::string> stored = kNothing) {
  return {End::Box, text, true, Firmware::New, std::move(stored)};
}
Outcome Exits(Outcome outcome) {
  outcome.end = End::BoxAndExit;
  return outcome;
}
// A cancel confirmed in the progress dialog: what its はい does.
void Cancel(SessionRig& rig) {
  rig.form.CancelUpdate();
  rig.status.Hide();
}

using Setup = std::function<void(sim::AdapterSettings&)>;
Setup Silent(Step step) {
  return [step](sim::AdapterSettings& a) { a.silent_at = {step}; };
}
Setup Error(Step step) {
  return [step](sim::AdapterSettings& a) { a.error_at = {step}; };
}
Setup SecondArea(Setup more = {}) {
  return [more](sim::AdapterSettings& a) {
    a.second_firmware_area = true;
    if (more) more(a);
  };
}
// Stray bytes put before the answer at `step`.
Setup Garbage(Step step) {
  return [step](sim::AdapterSettings& a) {
    a.noise_at = {step};
    a.noise = "#";
  };
}
// Stray bytes after every 4 bytes of the answer at `step`.
Setup GarbageInside(Step step) {
  return [step](sim::AdapterSettings& a) {
    a.noise_at = {step};
    a.noise = "#";
    a.noise_every = 4;
  };
}
void Nothing(sim::AdapterSettings&) {}
std::function<void(SessionRig&)> Act(std::function<void(SessionRig&)> act) {
  return act;
}

void PrintTo(const FaultRow& row, std::ostream* os) {
  *os << row.name;
}

// The pieces in which the adapter's bytes reach the utility: the outcome must not depend on them.
struct Pieces {
  const char* name;
  size_t bytes;   // 0: each answer whole
  uint32_t seed;  // pieces of random sizes from 1 to 24 bytes from this seed, unless 0
};

const Pieces kPieces[] = {
    {"uart", 16, 0},
    {"bytes", 1, 0},
    {"whole", 0, 0},
    {"random", 0, 0x5EED},
};

void PrintTo(const Pieces& pieces, std::ostream* os) {
  *os << pieces.name;
}

class FaultMatrixTest : public ::testing::TestWithParam<std::tuple<FaultRow, Pieces>> {};

TEST_P(FaultMatrixTest, EndsCleanlyWithTheRightOutcome) {
  const auto& [row, pieces] = GetParam();
  const Outcome& want = row.outcome;
  sim::AdapterSettings adapter;
  adapter.listing = kListing;
  row.adapter(adapter);
  const std::vector<std::string> listed = sim::ListingCommands(adapter.listing);
  SessionRig rig(adapter);
  rig.port.SetReceivePiece(pieces.bytes);
  if (pieces.seed != 0) rig.port.SetReceivePieceRandom(pieces.seed, 24);
  rig.PressJikkou();
  if (row.at_phase != 0) {
    ASSERT_TRUE(rig.RunUntilPhase(row.at_phase, 900000)) << "phase " << rig.form.Comm_phase;
    row.act(rig);
  }
  // The session ends by itself (or was ended by the act) within a bound, and nothing follows.
  ASSERT_TRUE(rig.RunUntil([&] { return rig.form.Comm_phase == 0; }, 900000))
      << "still in phase " << rig.form.Comm_phase;
  rig.clock.AdvanceMs(300000);

  if (want.end == End::Silent) {
    EXPECT_TRUE(rig.main.boxes.empty()) << rig.main.boxes[0].text;
  } else {
    ASSERT_EQ(rig.main.boxes.size(), 1u);
    const ShownBox& box = rig.main.boxes[0];
    EXPECT_EQ(box.text, want.text);
    const bool done = std::string(want.text) == kComplete;
    EXPECT_EQ(box.caption, done ? "完了" : "エラー");
    EXPECT_EQ(box.icon, done ? MsgIcon::Information : MsgIcon::Error);
    EXPECT_EQ(box.kept.has_value(), want.kept);
    // The listing as received: the adapter's, after any stray bytes that came before it.
    if (box.kept) {
      EXPECT_TRUE(box.kept->listing.ends_with(adapter.listing)) << box.kept->listing;
    }
  }
  EXPECT_EQ(rig.main.terminate_requests, want.end == End::BoxAndExit ? 1 : 0);
  EXPECT_TRUE(rig.main.errors.empty()) << rig.main.errors[0];
  EXPECT_EQ(rig.form.Comm_phase, 0);
  EXPECT_FALSE(rig.port.Connected());
  EXPECT_TRUE(rig.main.enabled);
  EXPECT_FALSE(rig.form.Bpg_file.is_open());
  EXPECT_FALSE(rig.status.visible);
  EXPECT_FALSE(rig.status.cancel_locked);
  EXPECT_EQ(rig.timer2.Interval(), 0);
  EXPECT_EQ(rig.tm_timeout.Interval(), 0);
  EXPECT_EQ(rig.adapter->firmware(), want.firmware);
  // Rows before the erase expect the listing as the adapter had it.
  EXPECT_EQ(rig.adapter->StoredSettings(), want.stored == kAsListed ? listed : want.stored);
}

// clang-format off
const FaultRow kSilence[] = {
    // The adapter echoes the command before it keeps silent: something came back.
    {"first_command", Silent(Step::FirstCommand), 0, {}, Before(kBadAnswer)},
    {"identification", Silent(Step::Identification), 0, {}, Before(kNoAnswer)},
    {"version", Silent(Step::Version), 0, {}, Before(kNoAnswer)},
    {"listing", Silent(Step::Listing), 0, {}, Before(kNoAnswer)},
    {"restart_request", SecondArea(Silent(Step::Mlr)), 0, {}, Before(kNoAnswer)},
    // The restart wait probes, gives up after 178.5 s and the program ends.
    {"probe_before_the_loader", SecondArea(Silent(Step::Probe)), 0, {},
     Exits(Before(kNoRestart))},
    {"loader_prompt", Silent(Step::LoaderPrompt), 0, {}, Before(kNoAnswer)},
    {"model_confirmation", Silent(Step::ModelConfirm), 0, {}, Before(kNoAnswer)},
    {"erase", Silent(Step::Erase), 0, {}, Erased(kUpdateFailed)},
    {"transfer_prompt", Silent(Step::TransferPrompt), 0, {}, Erased(kUpdateFailed)},
    // The verdict has no time limit: the session waits for the user, who cancels.
    {"verdict", Silent(Step::Verdict), 12,
     Act([](SessionRig& rig) {
       rig.clock.AdvanceMs(600000);
       EXPECT_EQ(rig.form.Comm_phase, 12);
       EXPECT_TRUE(rig.status.cancel_enabled);
       Cancel(rig);
     }),
     Erased(kUpdateFailed)},
    {"probe_after_the_load", Silent(Step::Probe), 0, {}, Exits(Loaded(kNoRestart))},
    {"new_version", Silent(Step::NewVersion), 0, {}, Loaded(kUpdateFailed)},
    {"first_settings_line", Silent(Step::Replay), 0, {}, Loaded(kRestoreFailed)},
    // The store went through before the restart command was left unanswered.
    {"last_settings_line", [](sim::AdapterSettings& a) { a.replay.unanswered = {4}; }, 0, {},
     Loaded(kRestoreFailed, kWrittenBack)},
};

const FaultRow kErrors[] = {
    {"first_command", Error(Step::FirstCommand), 0, {}, Before(kBadAnswer)},
    {"identification", Error(Step::Identification), 0, {}, Before(kBadAnswer)},
    {"version", Error(Step::Version), 0, {}, Before(kBadAnswer)},
    {"listing", Error(Step::Listing), 0, {}, Before(kBadAnswer)},
    // Without a restart the loader is asked for at once.
    {"restart_request", SecondArea(Error(Step::Mlr)), 0, {}, kCompleted},
    {"probe", SecondArea(Error(Step::Probe)), 0, {}, Exits(Before(kNoRestart))},
    {"loader_prompt", Error(Step::LoaderPrompt), 0, {}, Before(kBadAnswer)},
    {"load_header", Error(Step::Header), 0, {}, Erased(kUpdateFailed)},
    {"verdict", Error(Step::Verdict), 0, {}, Erased(kUpdateFailed)},
    {"new_version", Error(Step::NewVersion), 0, {}, Loaded(kUpdateFailed)},
    // The store is refused too, and so is the restart without it.
    {"every_settings_line", Error(Step::Replay), 0, {}, Exits(Loaded(kRestoreFailed))},
};

// NUL bytes on the line never reach the session: the port drops them, and the simulated port
// here would drop them in its place. Their tests are the ports' own: ReceivedBytesArriveWithoutNul
// (tests/serial/line_port_test.cpp), NulBytesNeverArrive (posix_com_port_data_test.cpp) and the
// Windows port's loader transfer with NUL bytes all through the verdict (win32_transfer_test.cpp).
const FaultRow kGarbage[] = {
    {"before_first_command", Garbage(Step::FirstCommand), 0, {}, kCompleted},
    {"before_identification", Garbage(Step::Identification), 0, {}, kCompleted},
    // The version is read at a fixed place, two bytes in: shifted by one byte it still ends in a
    // digit and passes the check.
    {"before_version", Garbage(Step::Version), 0, {}, kCompleted},
    {"before_restart_answer", SecondArea(Garbage(Step::Mlr)), 0, {}, kCompleted},
    {"before_probe_answer", SecondArea(Garbage(Step::Probe)), 0, {}, kCompleted},
    {"before_loader_prompt", Garbage(Step::LoaderPrompt), 0, {}, kCompleted},
    {"before_model_confirmation", Garbage(Step::ModelConfirm), 0, {}, kCompleted},
    {"before_erase_marks", Garbage(Step::Erase), 0, {}, kCompleted},
    {"before_transfer_prompt", Garbage(Step::TransferPrompt), 0, {}, kCompleted},
    {"before_verdict", Garbage(Step::Verdict), 0, {}, kCompleted},
    // Carried into the captured listing: its first line is no command and is never answered.
    {"before_listing", Garbage(Step::Listing), 0, {}, Loaded(kRestoreFailed)},
    {"before_new_version", Garbage(Step::NewVersion), 0, {}, Loaded(kWrongVersion)},
    {"before_settings_answers", Garbage(Step::Replay), 0, {}, kCompleted},
    {"inside_first_command", GarbageInside(Step::FirstCommand), 0, {}, Before(kBadAnswer)},
    {"inside_identification", GarbageInside(Step::Identification), 0, {}, Before(kBadAnswer)},
    // The version answer's "OK" is broken up: the answer is never whole.
    {"inside_version", GarbageInside(Step::Version), 0, {}, Before(kBadAnswer)},
    {"inside_listing", GarbageInside(Step::Listing), 0, {}, Before(kBadAnswer)},
    {"inside_loader_prompt", GarbageInside(Step::LoaderPrompt), 0, {}, Before(kBadAnswer)},
    // The verdict is judged on its first 8 bytes, "LOADCOMP" broken up among them; the loader
    // has the new program all the same.
    {"inside_verdict", GarbageInside(Step::Verdict), 0, {}, Loaded(kUpdateFailed)},
    {"inside_new_version", GarbageInside(Step::NewVersion), 0, {}, Loaded(kUpdateFailed)},
    {"inside_settings_answers", GarbageInside(Step::Replay), 0, {}, Loaded(kRestoreFailed)},
};

// A restart wait whose probes cannot be written: the first only, or every one.
std::function<void(SessionRig&)> ProbeWritesFail(int writes) {
  return [writes](SessionRig& rig) { rig.port.SetWriteFailures(writes); };
}

const FaultRow kOther[] = {
    // The identification without a blank line, without a space, or with an identifier that does
    // not end within 16 bytes. The long identifiers end in the image's "X550", so that only their
    // length can keep the update from going on: 15 characters are taken, 16 are not.
    {"ident_without_blank_line",
     [](sim::AdapterSettings& a) { a.ident_answer = "\r\nMODEL KX550\r\nOK\r\n"; }, 0, {},
     Before(kWrongProduct)},
    {"ident_without_space",
     [](sim::AdapterSettings& a) { a.ident_answer = "\r\nTA\r\n\r\nKX550\r\n\r\nOK\r\n"; }, 0, {},
     Before(kWrongProduct)},
    {"ident_of_15_characters", [](sim::AdapterSettings& a) { a.model_id = "ABCDEFGHIJKX550"; },
     0, {}, kCompleted},
    {"ident_of_16_characters", [](sim::AdapterSettings& a) { a.model_id = "ABCDEFGHIJKKX550"; },
     0, {}, Before(kWrongProduct)},
    // Fewer than 25 bytes are never read as a version.
    {"version_too_short", [](sim::AdapterSettings& a) { a.version_suffix = " REV"; }, 0, {},
     Before(kBadAnswer)},
    {"new_version_too_short", [](sim::AdapterSettings& a) { a.new_version = "2.01"; a.version_suffix = " R"; },
     0, {}, Before(kBadAnswer)},
    {"listing_longer_than_the_buffer",
     [](sim::AdapterSettings& a) { a.listing = sim::LongListing(12000); a.listing_burst = 12000; },
     0, {}, Before(kBadAnswer)},
    // The loader's confirmation naming the KX420 is taken whatever the adapter's model.
    {"kx420_confirmation",
     [](sim::AdapterSettings& a) { a.model_confirm_text = "\r\nKX420 OK? Y/N"; }, 0, {},
     kCompleted},
    {"other_model_confirmation",
     [](sim::AdapterSettings& a) { a.model_confirm_text = "\r\nKX999 OK? Y/N"; }, 0, {},
     Before(kBadAnswer)},
    {"loaderr_during_the_transfer", [](sim::AdapterSettings& a) { a.loaderr_after_bytes = 500; },
     0, {}, Erased(kUpdateFailed)},
    // Eight stray bytes before the verdict are taken as the verdict; the load itself went on.
    {"stray_bytes_before_the_verdict", Nothing, 11,
     Act([](SessionRig& rig) { rig.port.SendToHost("garbage!"); }),
     {End::Box, kUpdateFailed, true, Firmware::New, kNothing}},
    {"few_stray_bytes_before_the_verdict", Nothing, 11,
     Act([](SessionRig& rig) { rig.port.SendToHost("xx"); }), kCompleted},
    {"cts_never_rises", [](sim::AdapterSettings& a) { a.cts_rise_after_prompt = sim::kNever; },
     0, {}, Erased(kUpdateFailed)},
    {"cts_off_past_35_s", [](sim::AdapterSettings& a) { a.cts_rise_after_prompt = sim::Ms(36000); },
     0, {}, Erased(kUpdateFailed)},
    {"cts_off_within_35_s",
     [](sim::AdapterSettings& a) { a.cts_rise_after_prompt = sim::Ms(34000); }, 0, {},
     kCompleted},
    {"cts_off_mid_body_past_60_s",
     [](sim::AdapterSettings& a) { a.body_hold_every = 500; a.body_hold_time = sim::Ms(61000); },
     0, {}, Erased(kUpdateFailed)},
    {"cts_off_mid_body_within_60_s",
     [](sim::AdapterSettings& a) { a.body_hold_every = 500; a.body_hold_time = sim::Ms(59000); },
     0, {}, kCompleted},
    {"load_header_write_refused", Nothing, 10, ProbeWritesFail(1), Erased(kUpdateFailed)},
    {"load_header_write_takes_nothing", Nothing, 10,
     Act([](SessionRig& rig) { rig.port.SetWriteAcceptLimit(0); }), Erased(kUpdateFailed)},
    {"block_write_refused", Nothing, 11, ProbeWritesFail(1), Erased(kUpdateFailed)},
    {"first_probe_write_refused_before_the_loader",
     SecondArea(), 6, ProbeWritesFail(1), kCompleted},
    {"every_probe_write_refused_before_the_loader",
     SecondArea(), 6, ProbeWritesFail(1000), Exits(Before(kNoRestart))},
    {"first_probe_write_refused_after_the_load", Nothing, 13, ProbeWritesFail(1), kCompleted},
    {"restart_before_the_loader_never_comes",
     SecondArea([](sim::AdapterSettings& a) { a.mlr_restart = sim::kNever; }), 0, {},
     Exits(Before(kNoRestart))},
    {"restart_after_the_load_never_comes",
     [](sim::AdapterSettings& a) { a.load_restart = sim::kNever; }, 0, {},
     Exits(Loaded(kNoRestart))},
    {"port_missing_through_the_wait_after_the_load", Nothing, 13,
     Act([](SessionRig& rig) { rig.port.SetOpenFails(true); }), Exits(Loaded(kNoRestart))},
    {"wrong_version_after_the_restart", [](sim::AdapterSettings& a) { a.new_version = "2.00"; },
     0, {}, Loaded(kWrongVersion)},
    {"settings_line_refused", [](sim::AdapterSettings& a) { a.replay.refuse = {1}; }, 0, {},
     Exits(Loaded(kRestoreFailed, {"ATE0X4Q0V1", "ATS2=43"}))},
    {"settings_line_never_answered", [](sim::AdapterSettings& a) { a.replay.unanswered = {1}; },
     0, {}, Loaded(kRestoreFailed)},
};

// Answers that come late: within the response timer they are taken, past it the session has
// ended; the verdict has no timer.
Setup Late(Step step, int ms) {
  return [step, ms](sim::AdapterSettings& a) { a.delay_at[step] = sim::Ms(ms); };
}

const FaultRow kLate[] = {
    {"identification_within_3_s", Late(Step::Identification, 2500), 0, {}, kCompleted},
    {"identification_past_3_s", Late(Step::Identification, 3500), 0, {}, Before(kNoAnswer)},
    {"listing_within_6_s", Late(Step::Listing, 5500), 0, {}, kCompleted},
    {"listing_past_6_s", Late(Step::Listing, 6500), 0, {}, Before(kNoAnswer)},
    {"new_version_past_3_s", Late(Step::NewVersion, 3500), 0, {}, Loaded(kUpdateFailed)},
    {"verdict_a_minute_late", Late(Step::Verdict, 60000), 0, {}, kCompleted},
    // The first answer comes after the line was sent again: it counts for that line.
    {"settings_line_answered_after_its_resend",
     [](sim::AdapterSettings& a) { a.replay.first_send_delay = {{1, sim::Ms(25000)}}; }, 0, {},
     kCompleted},
};

// The user cancels wherever the progress dialog lets him: from the erase to the verdict. The
// adapter has lost its program and its settings by then: the failure box says so and offers them.
const FaultRow kCancel[] = {
    {"during_the_erase", Nothing, 9, Cancel, Erased(kUpdateFailed)},
    {"before_the_transfer_prompt", Nothing, 10, Cancel, Erased(kUpdateFailed)},
    {"during_the_transfer", Nothing, 11, Cancel, Erased(kUpdateFailed)},
    // The body's last bytes were on the wire already: the loader takes them and confirms.
    {"before_the_verdict", Nothing, 12, Cancel, Loaded(kUpdateFailed)},
};
// clang-format on

std::string RowName(const ::testing::TestParamInfo<std::tuple<FaultRow, Pieces>>& info) {
  return std::string(std::get<0>(info.param).name) + "_in_" + std::get<1>(info.param).name;
}

#define FAULT_ROWS(table) \
  ::testing::Combine(::testing::ValuesIn(table), ::testing::ValuesIn(kPieces))
INSTANTIATE_TEST_SUITE_P(Silence, FaultMatrixTest, FAULT_ROWS(kSilence), RowName);
INSTANTIATE_TEST_SUITE_P(Error, FaultMatrixTest, FAULT_ROWS(kErrors), RowName);
INSTANTIATE_TEST_SUITE_P(Garbage, FaultMatrixTest, FAULT_ROWS(kGarbage), RowName);
INSTANTIATE_TEST_SUITE_P(Other, FaultMatrixTest, FAULT_ROWS(kOther), RowName);
INSTANTIATE_TEST_SUITE_P(Late, FaultMatrixTest, FAULT_ROWS(kLate), RowName);
INSTANTIATE_TEST_SUITE_P(Cancel, FaultMatrixTest, FAULT_ROWS(kCancel), RowName);
#undef FAULT_ROWS

}  // namespace
}  // namespace verup::testing
