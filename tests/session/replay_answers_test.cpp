// The settings replay judges every line by its own answer, whatever pieces the adapter's bytes
// come in and however late they come, and a listing's shape never costs the store command.
#include <gtest/gtest.h>

#include <algorithm>

#include "session/session_rig.h"
#include "sim/settings_listing.h"
#include "support/expected_texts.h"

namespace verup::testing {
namespace {

using sim::Step;

// The built-in listing's commands in the order they are written back (line 0 patched).
const std::vector<std::string> kBuiltInCommands = {
    "ATE0X4Q0V1&C1&D2&K3\\Q3\\V2\\N3%C1",
    "ATS0=000S2=043S3=013S4=010S5=008S6=002S7=060S8=002S10=014",
    "ATS12=050S18=000S25=005S30=000S34=001S40=000S45=000S46=000",
    "AT&E0&L0&O0&P0&R0&S0&T0&Y0",
};

// Pieces in which the adapter's bytes reach the utility: one byte, a few, a UART's 16, whole.
constexpr size_t kPieces[] = {1, 5, 16, 0};

struct Outcome {
  std::string text;
  std::vector<std::string> refused;
};

Outcome RunUpdate(sim::AdapterSettings adapter, size_t piece) {
  SessionRig rig(std::move(adapter));
  rig.port.SetReceivePiece(piece);
  rig.PressJikkou();
  const ShownBox* box = rig.RunUntilBox(900000);
  if (box == nullptr) return {"(no box)", {}};
  return {box->text, box->kept ? box->kept->refused : std::vector<std::string>{}};
}

TEST(ReplayAnswersTest, EveryLineAcceptedCompletesInAnyPieces) {
  for (const size_t piece : kPieces) {
    SCOPED_TRACE("piece " + std::to_string(piece));
    const Outcome outcome = RunUpdate({}, piece);
    EXPECT_EQ(outcome.text, kComplete);
  }
}

// The version answer's final "OK" comes late: it must not be taken for a settings line's answer,
// least of all beside a refusal in the same buffer.
TEST(ReplayAnswersTest, RefusalIsReportedWhenTheVersionAnswerEndsLate) {
  for (const size_t piece : kPieces) {
    for (const int pause_ms : {0, 40, 130, 170, 230}) {
      for (const int refused : {0, 1, 2}) {
        // The refused line's answer comes at once, or after the version answer's end.
        for (const int answer_ms : {0, 250}) {
          SCOPED_TRACE("piece " + std::to_string(piece) + ", pause " + std::to_string(pause_ms) +
                       " ms, refused line " + std::to_string(refused) + " answered after " +
                       std::to_string(answer_ms) + " ms");
          sim::AdapterSettings adapter;
          adapter.pause_at[Step::NewVersion] = {25, sim::Ms(pause_ms)};
          adapter.replay.refuse = {refused};
          adapter.replay.delay = {{refused, sim::Ms(answer_ms)}};
          const Outcome outcome = RunUpdate(adapter, piece);
          EXPECT_EQ(outcome.text, kRestoreFailed);
          EXPECT_EQ(outcome.refused, std::vector<std::string>{kBuiltInCommands[refused]});
        }
      }
    }
  }
}

// A line's first answer comes after it was sent again: both answers belong to it, and a later
// line's refusal is still seen, as the refusal of that line. With a slow adapter the first answer
// can come just after the resend and the resend's own answer only after the next poll: taken for
// the next line's, that answer would stand in for it, every later answer would be charged to the
// line after its own, a refusal to the wrong line, and the last line's refusal would never be
// read at all (the update would be reported complete).
TEST(ReplayAnswersTest, LateAnswerToAnEarlierSendIsNotTakenForTheNextLine) {
  // Every line written back: the listing's (the first patched), the store, then the restart.
  const std::vector<std::string> commands = [] {
    std::vector<std::string> all = sim::ListingCommands(sim::BuiltInListing());
    std::copy(kBuiltInCommands.begin(), kBuiltInCommands.end(), all.begin());
    all.insert(all.end(), {"AT&W", "AT\\T99"});
    return all;
  }();
  const int last = static_cast<int>(commands.size()) - 1;
  for (const size_t piece : kPieces) {
    for (const int answer_ms : {10, 150}) {
      // When line 1's first answer arrives, counted from its first send; the resend goes at 20 s.
      for (const int arrives_ms : {20040, 20090, 20140, 20190}) {
        for (const int refused : {2, last}) {
          SCOPED_TRACE("piece " + std::to_string(piece) + ", answers after " +
                       std::to_string(answer_ms) + " ms, first answer at " +
                       std::to_string(arrives_ms) + " ms, refused line " + std::to_string(refused));
          sim::AdapterSettings adapter;
          adapter.answer_delay = sim::Ms(answer_ms);
          adapter.replay.first_send_delay = {{1, sim::Ms(arrives_ms - answer_ms)}};
          adapter.replay.refuse = {refused};
          const Outcome outcome = RunUpdate(adapter, piece);
          EXPECT_EQ(outcome.text, kRestoreFailed);
          EXPECT_EQ(outcome.refused,
                    std::vector<std::string>{commands[static_cast<size_t>(refused)]});
        }
      }
    }
  }
}

// Every answer is preceded by a stray "OK": a refusal sharing the buffer with it still counts.
TEST(ReplayAnswersTest, ErrorBesideOkInOneBufferStillCountsAsRefused) {
  for (const size_t piece : kPieces) {
    SCOPED_TRACE("piece " + std::to_string(piece));
    sim::AdapterSettings adapter;
    adapter.noise_at = {Step::Replay};
    adapter.noise = "\r\nOK\r\n";
    adapter.replay.refuse = {1};
    const Outcome outcome = RunUpdate(adapter, piece);
    EXPECT_EQ(outcome.text, kRestoreFailed);
    EXPECT_EQ(outcome.refused, std::vector<std::string>{kBuiltInCommands[1]});
  }
}

// The order of sends is in restart_replay_test; here the time: the first send got no answer, so
// the line waits for an answer to each send until its resend's window has passed (20 s after the
// resend), and only then does the next line go out.
TEST(ReplayAnswersTest, LineAnsweredOnlyAfterItsResendGoesOnWhenItsWindowEnds) {
  sim::AdapterSettings adapter;
  adapter.replay.answer_on_send = {{0, 2}};
  SessionRig rig(adapter);
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntilPhase(15, 600000));
  const int64_t first_send = rig.clock.NowMs();
  const std::string line0 = rig.form.Send_cmd;
  ASSERT_TRUE(rig.RunUntil([&] { return rig.form.Send_retrycnt == 1; }, 60000));
  EXPECT_EQ(rig.clock.NowMs() - first_send, 20000);
  ASSERT_TRUE(rig.RunUntil([&] { return rig.form.Send_cmd != line0; }, 60000));
  EXPECT_EQ(rig.clock.NowMs() - first_send, 40000);
  const ShownBox* box = rig.RunUntilBox(900000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, kComplete);
}

struct ShapeCase {
  const char* name;
  std::string listing;
  // Every line written back, as it went out.
  std::vector<std::string> written;
};

class ListingShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ListingShapeTest, StoreCommandGoesOutOnItsOwnAndTheUpdateCompletes) {
  sim::AdapterSettings adapter;
  adapter.listing = GetParam().listing;
  SessionRig rig(adapter);
  rig.PressJikkou();
  const ShownBox* box = rig.RunUntilBox(900000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, kComplete);
  EXPECT_EQ(rig.adapter->ReplayedLines(), GetParam().written);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Shapes, ListingShapeTest,
    ::testing::Values(
        ShapeCase{"empty_line", "ATE1X4Q1V0\r\n\r\nATS0=2\r\n",
                  {"ATE0X4Q0V1\r", "\nATS0=2\r", "\nAT&W\r", "AT\\T99\r"}},
        ShapeCase{"empty_lines_at_the_end", "ATE1X4Q1V0\r\nATS0=2\r\n\r\n\r\n",
                  {"ATE0X4Q0V1\r", "\nATS0=2\r", "\nAT&W\r", "AT\\T99\r"}},
        ShapeCase{"no_final_line_end", "ATE1X4Q1V0\r\nATS0=2",
                  {"ATE0X4Q0V1\r", "\nATS0=2\r", "AT&W\r", "AT\\T99\r"}}),
    [](const auto& test) { return std::string(test.param.name); });
// clang-format on

}  // namespace
}  // namespace verup::testing
