// The replaying adapter on the virtual clock behind the simulated port: answers with the log's
// delays, resends and reopenings, the body taken by its length, and bytes the log does not expect.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sim/log_replay.h"
#include "sim/sim_port.h"
#include "sim/virtual_clock.h"

namespace verup::sim {
namespace {

class LogReplayTest : public ::testing::Test {
 protected:
  struct Chunk {
    Micros at;
    std::string bytes;
  };

  void Start(const std::string& log) {
    replay_ = std::make_unique<LogReplay>(clock_, port_, BuildReplayScript(ParseDialogueLog(log)));
    replay_->SetWarn([this](const std::string& text) { warnings_.push_back(text); });
    replay_->SetOnFinished([this] { ++finished_; });
    port_.AttachDevice(replay_.get());
    port_.SetReceivePiece(0);  // each answer whole, to see its time
    TComPortEvents events;
    events.OnRxChar = [this](int count) {
      std::string bytes(static_cast<size_t>(count), '\0');
      bytes.resize(static_cast<size_t>(port_.Read(bytes.data(), count)));
      chunks_.push_back({clock_.Now(), bytes});
    };
    port_.SetEvents(std::move(events));
    port_.Open();
  }
  // Writes `bytes` and lets the port carry them; the moment the adapter has all of them.
  Micros Send(const std::string& bytes) {
    port_.Write(bytes.data(), static_cast<int>(bytes.size()));
    const Micros arrived = clock_.Now() + port_.PieceTime(bytes.size());
    clock_.Advance(port_.PieceTime(bytes.size()));
    return arrived;
  }
  std::string Received() const {
    std::string all;
    for (const Chunk& chunk : chunks_)
      all += chunk.bytes;
    return all;
  }

  VirtualClock clock_;
  SimPort port_{clock_};
  std::unique_ptr<LogReplay> replay_;
  std::vector<Chunk> chunks_;
  std::vector<std::string> warnings_;
  int finished_ = 0;
};

const char* const kIdentLog =
    "2026-12-16 10:00:00.000 # open /dev/pts/1 at 115200 bps\n"
    "2026-12-16 10:00:00.000 > ATE0Q0V1\\\\Q3\\r\n"
    "2026-12-16 10:00:00.005 < ATE0Q0V1\\\\Q3\\r\n"
    "2026-12-16 10:00:00.018 < \\r\\nOK\\r\\n\n"
    "2026-12-16 10:00:00.100 > AT\\\\I\\r\n"
    "2026-12-16 10:00:02.600 < \\r\\n1.00 2004/06/15 REV.B\\r\\n\\r\\nOK\\r\\n\n";

TEST_F(LogReplayTest, AnswersEachCommandAfterTheLogsDelayAndNotBefore) {
  Start(kIdentLog);
  clock_.AdvanceMs(5000);
  EXPECT_TRUE(chunks_.empty()) << "nothing is said before its command";

  const Micros first = Send("ATE0Q0V1\\Q3\r");
  clock_.AdvanceMs(100);
  ASSERT_EQ(chunks_.size(), 2u);
  EXPECT_EQ(chunks_[0].bytes, "ATE0Q0V1\\Q3\r");
  EXPECT_EQ(chunks_[1].bytes, "\r\nOK\r\n");
  // Each answer leaves its delay after the command, then takes its time on the line.
  EXPECT_EQ(chunks_[0].at, first + Ms(5) + port_.PieceTime(12));
  EXPECT_EQ(chunks_[1].at, first + Ms(18) + port_.PieceTime(6));

  const Micros version = Send("AT\\I\r");
  clock_.AdvanceMs(2000);
  EXPECT_EQ(chunks_.size(), 2u) << "a slow answer stays slow";
  EXPECT_EQ(finished_, 0);
  clock_.AdvanceMs(1000);
  ASSERT_EQ(chunks_.size(), 3u);
  EXPECT_EQ(chunks_[2].at, version + Ms(2500) + port_.PieceTime(chunks_[2].bytes.size()));
  EXPECT_EQ(finished_, 1);
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(LogReplayTest, ACommandInPiecesIsAnsweredOnceWhole) {
  Start(kIdentLog);
  Send("ATE0Q0");
  clock_.AdvanceMs(500);
  EXPECT_TRUE(chunks_.empty());
  Send("V1\\Q3\r");
  clock_.AdvanceMs(100);
  EXPECT_EQ(Received(), "ATE0Q0V1\\Q3\r\r\nOK\r\n");
  EXPECT_TRUE(warnings_.empty());
}

// A silent restart: the probes the log shows, each unanswered, and answers only where it shows
// them, after a reopening.
TEST_F(LogReplayTest, ResentProbesAcrossReopeningsGetTheLogsAnswersInTurn) {
  Start(
      "2026-12-16 10:00:00.000 > ATE0Q0V1\\r\n"
      "2026-12-16 10:00:05.000 # close /dev/pts/0\n"
      "2026-12-16 10:00:05.020 # open /dev/pts/0 at 115200 bps\n"
      "2026-12-16 10:00:05.020 > ATE0Q0V1\\r\n"
      "2026-12-16 10:00:05.031 < \\r\\nOK\\r\\n\n"
      "2026-12-16 10:00:05.500 > ATE0Q0V1\\r\n");
  Send("ATE0Q0V1\r");
  clock_.AdvanceMs(5000);
  EXPECT_TRUE(chunks_.empty());
  port_.Close();
  port_.Open();
  Send("ATE0Q0V1\r");
  clock_.AdvanceMs(100);
  EXPECT_EQ(Received(), "\r\nOK\r\n");
  EXPECT_EQ(replay_->NextExchange(), 2u);
  Send("ATE0Q0V1\r");
  clock_.AdvanceMs(1000);
  EXPECT_EQ(Received(), "\r\nOK\r\n");
  EXPECT_EQ(finished_, 1);
  // One probe more than the log shows: reported, unanswered.
  Send("ATE0Q0V1\r");
  clock_.AdvanceMs(1000);
  EXPECT_EQ(Received(), "\r\nOK\r\n");
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_NE(warnings_[0].find("after the end of the log"), std::string::npos) << warnings_[0];
}

const char* const kLoadLog =
    "2026-12-16 10:00:00.000 > A\\x00\\x01\\x00\\x00\\x00\\x00\\x00\\x04\\r\n"
    "2026-12-16 10:00:00.000 > \\x01\\x02\\x03\\x04\n"
    "2026-12-16 10:00:00.001 > \\x00\\x00\\x00\\x0A\n"
    "2026-12-16 10:00:00.201 < LOADCOMP\\r\\n\n";
const std::string kHeader("A\x00\x01\x00\x00\x00\x00\x00\x04\r", 10);

struct BodyCase {
  const char* name;
  std::string body;
  bool verdict;        // LOADCOMP comes
  size_t differences;  // bytes reported as differing
};

void PrintTo(const BodyCase& c, std::ostream* os) {
  *os << c.name;
}

class LogReplayBodyTest : public LogReplayTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(LogReplayBodyTest, TakesTheBodyByItsLengthAndReportsADifference) {
  Start(kLoadLog);
  Send(kHeader);
  for (const char c : GetParam().body)
    Send(std::string(1, c));  // byte by byte: the pieces do not matter
  clock_.AdvanceMs(1000);
  EXPECT_EQ(Received(), GetParam().verdict ? "LOADCOMP\r\n" : "");
  EXPECT_EQ(replay_->BodyDifferences(), GetParam().differences);
  EXPECT_EQ(warnings_.empty(), GetParam().differences == 0) << ::testing::PrintToString(warnings_);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, LogReplayBodyTest,
    ::testing::Values(
        BodyCase{"SameImage", std::string("\x01\x02\x03\x04\x00\x00\x00\x0A", 8), true, 0},
        BodyCase{"OtherImageSameLength", std::string("\x01\x02\x03\x05\x00\x00\x00\x0B", 8), true,
                 2},
        BodyCase{"Shorter", std::string("\x01\x02\x03\x04\x00\x00\x00", 7), false, 0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(LogReplayTest, AnotherLoadHeaderIsNotTaken) {
  Start(kLoadLog);
  Send(std::string("A\x00\x01\x00\x00\x00\x00\x00\x08\r", 10));  // another declared length
  Send(std::string(12, '\x01'));
  clock_.AdvanceMs(1000);
  EXPECT_EQ(Received(), "");
  EXPECT_FALSE(warnings_.empty());
  EXPECT_EQ(replay_->NextExchange(), 0u);
}

const char* const kWriteBackLog =
    "2026-12-16 10:00:00.000 > \\nATS0=000\\r\n"
    "2026-12-16 10:00:00.010 < \\r\\nOK\\r\\n\n"
    "2026-12-16 10:00:00.100 > \\nATS12=050\\r\n"
    "2026-12-16 10:00:00.110 < \\r\\nERROR\\r\\n\n"
    "2026-12-16 10:00:00.200 > \\nAT&W\\r\n"
    "2026-12-16 10:00:00.210 < \\r\\nOK\\r\\n\n"
    "2026-12-16 10:00:00.300 > AT\\\\T99\\r\n"
    "2026-12-16 10:00:00.310 < \\r\\nOK\\r\\n\n";

TEST_F(LogReplayTest, ACommandTheLogHasLaterSkipsTheOnesBetween) {
  Start(kWriteBackLog);
  Send("\nATS0=000\r");
  Send("\nAT&W\r");  // the refused line never sent
  clock_.AdvanceMs(100);
  EXPECT_EQ(Received(), "\r\nOK\r\n\r\nOK\r\n") << "no ERROR: its command never came";
  EXPECT_EQ(replay_->SkippedExchanges(), 1);
  EXPECT_EQ(replay_->NextExchange(), 3u);
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_NE(warnings_[0].find("skipping"), std::string::npos) << warnings_[0];
}

TEST_F(LogReplayTest, BytesTheLogNeverExpectsAreDroppedToTheirCrAndTheReplayGoesOn) {
  Start(kWriteBackLog);
  Send("\nATS0=000\r");
  Send("ATX9\rY");  // a command the log does not have, then a byte it does not have either
  Send("\nATS12=050\r");
  clock_.AdvanceMs(100);
  EXPECT_EQ(Received(), "\r\nOK\r\n\r\nERROR\r\n");
  EXPECT_EQ(replay_->DroppedBytes(), 6u);
  EXPECT_EQ(replay_->SkippedExchanges(), 0);
  EXPECT_EQ(warnings_.size(), 2u);
}

TEST_F(LogReplayTest, AnswersStillDueAreNotSentAfterTheReplayIsGone) {
  Start(kIdentLog);
  Send("ATE0Q0V1\\Q3\r");
  replay_.reset();
  clock_.AdvanceMs(100);  // would crash or send if a task outlived the replay
  EXPECT_TRUE(chunks_.empty());
}

}  // namespace
}  // namespace verup::sim
