// The faults the adapter commits on request: each setting has its effect at its step.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "core/dialogue.h"
#include "scripted_host.h"

namespace verup::sim::testing {
namespace {

// The device's side of the line as it is, before any driver drops NUL bytes.
class RecordingLine : public HostLine {
 public:
  // Appends by length, so NUL bytes are kept and can be counted by the tests.
  void SendToHost(std::string_view bytes) override { sent.append(bytes); }
  void SetCts(bool on) override { cts.push_back(on); }
  void Vanish() override { vanished = true; }
  std::string sent;
  std::vector<bool> cts;
  bool vanished = false;
};

// Joins the model straight to the recording line with no port between them, so the tests see the
// bytes exactly as the adapter sends them.
class Rig {
 public:
  explicit Rig(AdapterSettings settings) : model(clock, line, std::move(settings)) {}
  // Drops what came before, hands over the bytes at once, lets the virtual time pass and returns
  // what was sent meanwhile. An answer due after `ms` is not lost: it turns up in a later Feed,
  // even one with no bytes.
  std::string Feed(std::string_view bytes, int64_t ms = 500) {
    line.sent.clear();
    model.OnBytesFromHost(bytes);
    clock.AdvanceMs(ms);
    return std::exchange(line.sent, {});
  }
  // The clock and the line must stay declared before the model. Members are built in this order,
  // and the model's constructor is given both.
  VirtualClock clock;
  RecordingLine line;
  AdapterModel model;
};

struct StepCommand {
  Step step;
  const char* command;
};

enum class FaultKind { Silent, Error, Vanish, Garbage, Nul, Delay };

// The second firmware area is needed because AT%MLR is answered with ERROR without it. The usual
// answer at that step would then equal the injected error, and the Error case would prove nothing.
AdapterSettings FaultBase() {
  AdapterSettings s = QuickSettings();
  s.echo_on_start = false;
  s.second_firmware_area = true;
  return s;
}

class CommandStepFaultTest : public ::testing::TestWithParam<std::tuple<StepCommand, FaultKind>> {};

// First takes the usual answer from an adapter without faults, then sends the same command to one
// with a single fault and states the difference between the two. No answer text has to be written
// out for each step.
TEST_P(CommandStepFaultTest, ChangesTheAnswerAtItsStepOnly) {
  const auto [at, kind] = GetParam();
  const std::string usual = Rig(FaultBase()).Feed(at.command);
  // An empty usual answer would let the Silent and Vanish cases pass without any fault at work.
  ASSERT_FALSE(usual.empty());

  AdapterSettings s = FaultBase();
  switch (kind) {
    case FaultKind::Silent:
      s.silent_at = {at.step};
      break;
    case FaultKind::Error:
      s.error_at = {at.step};
      break;
    case FaultKind::Vanish:
      s.vanish_at = at.step;
      break;
    case FaultKind::Garbage:
      s.noise_at = {at.step};
      // The noise comes once, ahead of the answer, since noise_every keeps its default here. The
      // Nul case sets it to 1 and gets one noise byte for each byte of the answer.
      s.noise = "#~";
      break;
    case FaultKind::Nul:
      s.noise_at = {at.step};
      // Built with an explicit length because assigning the literal "\0" would stop at the
      // terminator and give an empty string.
      s.noise = std::string(1, '\0');
      s.noise_every = 1;
      break;
    case FaultKind::Delay:
      s.delay_at[at.step] = Ms(3000);
      break;
  }
  Rig rig(s);
  // Another step first: it is answered as usual.
  EXPECT_EQ(rig.Feed("AT\r"), kOk);

  // A delayed answer is looked for in two steps. After 2000 ms of the 3000 ms delay nothing may
  // have come; the further 1500 ms below pass the due time by 500 ms, the span in which the
  // undelayed answer arrives.
  const std::string answer = rig.Feed(at.command, kind == FaultKind::Delay ? 2000 : 500);
  switch (kind) {
    case FaultKind::Silent:
      EXPECT_EQ(answer, "");
      break;
    case FaultKind::Error:
      EXPECT_EQ(answer, kError);
      break;
    case FaultKind::Vanish:
      EXPECT_EQ(answer, "");
      EXPECT_TRUE(rig.line.vanished);
      EXPECT_EQ(rig.model.phase(), AdapterModel::Phase::Vanished);
      // A vanished adapter stays gone, so even a command whose step has no fault gets no answer.
      EXPECT_EQ(rig.Feed("AT\r"), "");
      break;
    case FaultKind::Garbage:
      EXPECT_EQ(answer, "#~" + usual);
      break;
    case FaultKind::Nul: {
      EXPECT_EQ(std::count(answer.begin(), answer.end(), '\0'),
                static_cast<std::ptrdiff_t>(usual.size()));
      std::string clean = answer;
      // Counting the NULs is not enough. With them removed, the answer must match the usual one
      // byte for byte, so the noise has replaced nothing.
      std::erase(clean, '\0');
      EXPECT_EQ(clean, usual);
      break;
    }
    case FaultKind::Delay:
      EXPECT_EQ(answer, "");
      EXPECT_EQ(rig.Feed("", 1500), usual);
      break;
  }
}

// Seven steps by six faults give 42 tests. FirstCommand and Probe differ only in the "\Q3" at the
// end, and the adapter must tell them apart by it. FirstCommand is also recognised although "AT"
// was sent before it.
INSTANTIATE_TEST_SUITE_P(
    Steps, CommandStepFaultTest,
    ::testing::Combine(::testing::Values(StepCommand{Step::FirstCommand, "ATE0Q0V1\\Q3\r"},
                                         StepCommand{Step::Identification, "ATI3\\I1\r"},
                                         StepCommand{Step::Version, "AT\\I\r"},
                                         StepCommand{Step::Listing, "AT&Vset\r"},
                                         StepCommand{Step::Mlr, "AT%MLR\r"},
                                         StepCommand{Step::Probe, "ATE0Q0V1\r"},
                                         StepCommand{Step::LoaderPrompt, "AT&Vlup\r"}),
                       ::testing::Values(FaultKind::Silent, FaultKind::Error, FaultKind::Vanish,
                                         FaultKind::Garbage, FaultKind::Nul, FaultKind::Delay)));

TEST(VanishTest, AtTheSecondProbeTheHostCanNeitherWriteNorReopen) {
  AdapterSettings s = QuickSettings();
  s.vanish_at = Step::Probe;
  // Occurrences count from zero, so 1 lets the first probe be answered and strikes at the second.
  s.vanish_occurrence = 1;
  ScriptedHost host(s);
  EXPECT_EQ(host.Exchange("ATE0Q0V1\r"), "ATE0Q0V1\r" + kOk);
  host.Exchange("ATE0Q0V1\r");
  EXPECT_EQ(host.model.phase(), AdapterModel::Phase::Vanished);
  EXPECT_THROW(host.Send("AT\r"), EComPort);
  // Closing must still work on a vanished device; it is the write before it and the reopening
  // after it that throw.
  host.port.Close();
  EXPECT_THROW(host.port.Open(), EComPort);
}

// The "Y" goes unanswered and does not move the loader on either: the phase is still LoaderPrompt
// after 5 s, where an answered "Y" leads to LoaderModel.
TEST(LoaderFaultTest, SilentModelConfirmationLeavesTheLoaderWaiting) {
  AdapterSettings s = QuickSettings();
  s.silent_at = {Step::ModelConfirm};
  ScriptedHost host(s);
  host.Exchange("ATE0Q0V1\\Q3\r");
  ASSERT_TRUE(dialogue::Contains(host.Exchange("\rAT&Vlup\r"), "Version up? Y/N"));
  EXPECT_EQ(host.Exchange("Y", 5000), "");
  EXPECT_EQ(host.model.phase(), AdapterModel::Phase::LoaderPrompt);
}

TEST(LoaderFaultTest, SilentEraseKeepsCtsOffForever) {
  AdapterSettings s = QuickSettings();
  s.silent_at = {Step::Erase};
  ScriptedHost host(s);
  host.Exchange("ATE0Q0V1\\Q3\r");
  host.Exchange("\rAT&Vlup\r");
  host.Exchange("Y");
  // The first "Y" accepts the update, and the second confirms the model and starts the erase. CTS
  // falls as the erase begins, but in a whole minute neither a mark nor the rise follows.
  EXPECT_EQ(host.Exchange("Y", 60000), "");
  ASSERT_EQ(host.cts.size(), 1u);
  EXPECT_FALSE(host.cts[0].on);
  EXPECT_EQ(host.model.EraseMarksSent(), 0);
}

TEST(LoaderFaultTest, SilentTransferPromptEndsTheEraseWithoutCom) {
  AdapterSettings s = QuickSettings();
  s.silent_at = {Step::TransferPrompt};
  ScriptedHost host(s);
  host.Exchange("ATE0Q0V1\\Q3\r");
  host.Exchange("\rAT&Vlup\r");
  host.Exchange("Y");
  // All five marks arrive and CTS rises again, yet "COM" stays out. A host can't take the rise of
  // CTS as a sign that the prompt has come.
  EXPECT_EQ(host.Exchange("Y", 60000), std::string(5, '*'));
  ASSERT_EQ(host.cts.size(), 2u);
  EXPECT_TRUE(host.cts[1].on);
}

struct VerdictCase {
  const char* name;
  std::function<void(AdapterSettings&)> configure;
  const char* answer;  // what the host reads after sending the whole body
  size_t body_kept;    // of the 1249 body bytes
  AdapterModel::Phase phase;
};

class VerdictFaultTest : public ::testing::TestWithParam<VerdictCase> {};

// Sends the header and the full body whatever the fault, then checks the answer, the part of the
// body that was kept, and the phase. The last two separate cases whose answer is the same
// "LOADERR".
TEST_P(VerdictFaultTest, GivesItsVerdict) {
  ImageSpec spec;
  spec.body_size = 1249;
  const std::string image = MakeImage(spec);
  AdapterSettings s = QuickSettings();
  GetParam().configure(s);
  ScriptedHost host(s);
  DriveToTransferPrompt(host);
  host.Send(LoadHeaderFor(image));
  try {
    host.Send(std::string_view(image).substr(kImageHeaderSize));
    // Shorter than the 8000 ms of DelayedVerdict, so that case must still be without an answer and
    // in Verifying, just like NoVerdict.
    host.Wait(5000);
  } catch (const EComPort&) {
    // Caught here because an exception would end the test early. This failure is not fatal, so the
    // checks below still run and show how far the adapter got.
    ADD_FAILURE() << "the port refused the body";
  }
  EXPECT_EQ(host.Take(), GetParam().answer);
  EXPECT_EQ(host.model.ReceivedBody(), MakeImageBody(spec).substr(0, GetParam().body_kept));
  EXPECT_EQ(host.model.phase(), GetParam().phase);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerdictFaultTest,
    ::testing::Values(
        VerdictCase{"Loaderr", [](AdapterSettings& s) { s.error_at = {Step::Verdict}; },
                    "LOADERR\r\n", 1249, AdapterModel::Phase::LoadFailed},
        VerdictCase{"NoVerdict", [](AdapterSettings& s) { s.silent_at = {Step::Verdict}; }, "",
                    1249, AdapterModel::Phase::Verifying},
        VerdictCase{"LoaderrMidTransfer", [](AdapterSettings& s) { s.loaderr_after_bytes = 500; },
                    "LOADERR\r\n", 500, AdapterModel::Phase::LoadFailed},
        VerdictCase{"HeaderRefused", [](AdapterSettings& s) { s.error_at = {Step::Header}; },
                    "LOADERR\r\n", 0, AdapterModel::Phase::LoadFailed},
        VerdictCase{"DelayedVerdict",
                    [](AdapterSettings& s) { s.delay_at[Step::Verdict] = Ms(8000); }, "", 1249,
                    AdapterModel::Phase::Verifying}),
    [](const ::testing::TestParamInfo<VerdictCase>& param) {
      return std::string(param.param.name);
    });

// The port takes the first 600 bytes although the adapter keeps only 300 of them. The host learns
// of the loss at its next write, which throws.
TEST(LoaderFaultTest, VanishingMidBodyRefusesTheRestOfTheTransfer) {
  ImageSpec spec;
  spec.body_size = 1249;
  const std::string image = MakeImage(spec);
  AdapterSettings s = QuickSettings();
  s.vanish_after_bytes = 300;
  ScriptedHost host(s);
  DriveToTransferPrompt(host);
  host.Send(LoadHeaderFor(image));
  host.Send(std::string_view(image).substr(kImageHeaderSize, 600));
  host.Wait(1000);
  EXPECT_EQ(host.model.phase(), AdapterModel::Phase::Vanished);
  EXPECT_EQ(host.model.ReceivedBody().size(), 300u);
  EXPECT_THROW(host.Send(std::string_view(image).substr(kImageHeaderSize + 600)), EComPort);
  EXPECT_TRUE(host.model.Finished());
}

class EndlessRestartTest : public ::testing::TestWithParam<bool> {};

TEST_P(EndlessRestartTest, NoProbeIsEverAnswered) {
  const bool after_load = GetParam();
  AdapterSettings s = QuickSettings();
  // Without the second area AT%MLR would answer ERROR, and the check for OK in the other branch
  // would fail.
  s.second_firmware_area = true;
  (after_load ? s.load_restart : s.mlr_restart) = kNever;
  ScriptedHost host(s);
  if (after_load) {
    DriveToTransferPrompt(host);
    const std::string image = MakeImage(ImageSpec{});
    host.Send(LoadHeaderFor(image));
    host.Send(std::string_view(image).substr(kImageHeaderSize));
    ASSERT_TRUE(host.WaitFor("LOADCOMP", 10000));
  } else {
    host.Exchange("ATE0Q0V1\\Q3\r");
    ASSERT_EQ(host.Exchange("AT%MLR\r"), kOk);
  }
  host.Take();
  // The utility's restart wait: a reopen and a probe every 5 s.
  for (int probe = 0; probe < 36; ++probe) {
    host.Reopen();
    // 36 rounds of 5 s cover three minutes of virtual time. The adapter counts probes it is deaf
    // to, which is why the totals below are 36 and 0.
    EXPECT_EQ(host.Exchange("ATE0Q0V1\r", 5000), "") << probe;
  }
  EXPECT_EQ(host.model.ProbeCount(), 36);
  EXPECT_EQ(host.model.AnsweredProbeCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(AfterMlrAndAfterLoad, EndlessRestartTest, ::testing::Bool());

TEST(NewVersionFaultTest, AWrongVersionIsReportedAfterTheLoad) {
  AdapterSettings s = QuickSettings();
  // Overrides the version in the image, so the load succeeds and the adapter still reports
  // something other than 2.01.
  s.new_version = "2.00";
  s.silent_at = {Step::Replay};
  ScriptedHost host(s);
  ImageSpec spec;  // version 2.01
  DriveToTransferPrompt(host);
  const std::string image = MakeImage(spec);
  host.Send(LoadHeaderFor(image));
  host.Send(std::string_view(image).substr(kImageHeaderSize));
  ASSERT_TRUE(host.WaitFor("LOADCOMP", 10000));
  host.clock.Advance(s.load_restart);
  // The restart brings echo back on. This probe turns it off; otherwise the echoed "AT\I" would
  // stand in front of the answer and shift the version away from offsets 2 to 5.
  host.Exchange("ATE0Q0V1\r");
  EXPECT_EQ(dialogue::VersionInAnswer(host.Exchange("AT\\I\r")), "2.00");
}

}  // namespace
}  // namespace verup::sim::testing
