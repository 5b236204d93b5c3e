// verup-sim as the end-to-end test runs it: a subprocess serving a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/dialogue.h"
#include "sim/image_maker.h"
#include "support/tool_process.h"

namespace verup::sim {
namespace {

// Generous bounds that only turn a hang into a failure.
constexpr int kReadLimitMs = 10000;

// The host's end: the slave device opened raw, as a serial port.
class Slave {
 public:
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process,
  // so the tool's end cannot send it a hangup or an interrupt.
  explicit Slave(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {
    termios raw{};
    if (fd_ >= 0 && ::tcgetattr(fd_, &raw) == 0) {
      // Raw mode turns off the terminal's own echo, line buffering and CR/LF translation. Without
      // it the driver would echo the tool's answers back as commands and the byte-exact
      // comparisons below would fail.
      cfmakeraw(&raw);
      ::tcsetattr(fd_, TCSANOW, &raw);
    }
  }
  ~Slave() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The object owns the descriptor. A copy would close it a second time, perhaps after the number
  // had been reused.
  Slave(const Slave&) = delete;
  Slave& operator=(const Slave&) = delete;
  bool Open() const { return fd_ >= 0; }
  void Write(std::string_view bytes) {
    // A short write fails too, not just an error. ASSERT_EQ needs a function returning void, and
    // it leaves only Write: the calling test goes on.
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until the received bytes end with `end`, or `limit_ms` has passed.
  std::string ReadUntil(std::string_view end, int limit_ms = kReadLimitMs) {
    std::string got;
    char buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    // The match is on the tail of everything received, so bytes that arrive in the same read after
    // `end` keep the loop waiting until the limit.
    while (!got.ends_with(end)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd fd{fd_, POLLIN, 0};
      // The remaining time is worked out anew each round, so `limit_ms` bounds the whole call and
      // not each wait. On a timeout the partial text is returned and shows up in the caller's
      // failed comparison.
      if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

 private:
  int fd_;
};

// A file that is missing or cannot be opened gives an empty string, so the caller's comparison
// fails instead of this function.
std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

TEST(PtyToolTest, AnswersOnTheSlaveAndSurvivesItsClosingAndReopening) {
  const auto report = std::filesystem::path(::testing::TempDir()) / "verup_sim_report.txt";
  // A report left by an earlier run could otherwise satisfy the checks at the end.
  std::filesystem::remove(report);
  testing::ToolProcess tool(VERUP_SIM_TOOL, {"--report", report.string()});
  ASSERT_TRUE(tool.Started());
  const std::string path = tool.FirstLine();
  ASSERT_TRUE(path.starts_with("/dev/pts/")) << path;
  {
    Slave slave(path);
    ASSERT_TRUE(slave.Open());
    slave.Write("ATE0Q0V1\\Q3\r");
    // Echo is on at power-on: the command comes back before its answer.
    EXPECT_EQ(slave.ReadUntil("OK\r\n"), "ATE0Q0V1\\Q3\r\r\nOK\r\n");
  }
  {
    Slave slave(path);
    ASSERT_TRUE(slave.Open());
    slave.Write("AT\r");
    // No "AT\r" comes back before the answer: the E0 sent through the first Slave still holds
    // after the port was closed and reopened.
    EXPECT_EQ(slave.ReadUntil("OK\r\n"), "\r\nOK\r\n");
  }
  // The report is read only after Finish, once the tool has been told to stop. Its two commands
  // are the one sent through each Slave.
  EXPECT_EQ(tool.Finish(SIGTERM), 0);
  const std::string summary = ReadWhole(report);
  EXPECT_NE(summary.find("commands: 2\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("phase: command\n"), std::string::npos) << summary;
}

TEST(PtyToolTest, AWholeShortUpdateLeavesTheBodyAndTheLinesAndEndsByItself) {
  const auto dir = std::filesystem::path(::testing::TempDir());
  const auto body_out = dir / "verup_sim_body.bin";
  const auto lines_out = dir / "verup_sim_lines.bin";
  const auto report = dir / "verup_sim_update_report.txt";
  std::filesystem::remove(body_out);
  std::filesystem::remove(lines_out);
  std::filesystem::remove(report);
  testing::ToolProcess tool(
      VERUP_SIM_TOOL,
      {"--no-echo", "--answer-delay", "1", "--erase-marks", "3", "--erase-pace", "20",
       "--prompt-pause", "150", "--load-restart", "100", "--exit-after-complete", "--body-out",
       body_out.string(), "--lines-out", lines_out.string(), "--report", report.string()});
  const std::string path = tool.FirstLine();
  ImageSpec spec;
  spec.body_size = 3000;
  const std::string body = MakeImageBody(spec);
  // Cut after each CR, this makes four writes; the LF after a CR goes out at the head of the next
  // one. AT\T99 comes after AT&W, so it is received but not among the stored settings.
  const std::string lines = "ATE0X4Q0V1&C1\r\nATS0=000\r\nAT&W\rAT\\T99\r";
  {
    Slave slave(path);
    ASSERT_TRUE(slave.Open());
    slave.Write("\rAT&Vlup\r");
    EXPECT_TRUE(slave.ReadUntil("Y/N").ends_with("Version up? Y/N"));
    slave.Write("Y");
    EXPECT_TRUE(dialogue::Contains(slave.ReadUntil("Y/N"), "KX550"));
    slave.Write("Y");
    EXPECT_EQ(slave.ReadUntil("COM").substr(0, 3), "***");
    // The explicit length 10 is needed because the header holds zero bytes, at which a plain
    // literal would end. 0x0BB4 is 2996, four less than the 3000 bytes of the body.
    slave.Write(std::string("A\x00\x01\x00\x00\x00\x00\x0B\xB4\r", 10));  // 2996 declared
    slave.Write(body);
    EXPECT_EQ(slave.ReadUntil("\r\n"), "LOADCOMP\r\n");
  }
  {
    Slave slave(path);
    ASSERT_TRUE(slave.Open());
    // Probes until the restart is over, as the utility does.
    std::string answer;
    // An unanswered probe costs 500 ms and leaves `answer` empty, so twenty of them allow about
    // ten seconds for the restart.
    for (int probe = 0; probe < 20 && answer.empty(); ++probe) {
      slave.Write("ATE0Q0V1\r");
      answer = slave.ReadUntil("OK\r\n", 500);
    }
    EXPECT_EQ(answer, "\r\nOK\r\n");
    slave.Write("AT\\I\r");
    EXPECT_TRUE(slave.ReadUntil("OK\r\n").starts_with("\r\n2.01"));
    for (size_t at = 0; at < lines.size();) {
      // `end` is one past the CR. The text must end with a CR, or find would give npos and the sum
      // would wrap to 0.
      const size_t end = lines.find('\r', at) + 1;
      slave.Write(std::string_view(lines).substr(at, end - at));
      EXPECT_EQ(slave.ReadUntil("\r\n"), "\r\nOK\r\n");
      at = end;
    }
  }
  // The host closed the port after the last answer: the tool ends by itself.
  EXPECT_EQ(tool.Finish(0), 0);
  EXPECT_EQ(ReadWhole(body_out), body);
  EXPECT_EQ(ReadWhole(lines_out), lines);
  // The report says what the adapter holds: the new program and the settings it stored.
  const std::string summary = ReadWhole(report);
  // Two settings are stored, the lines before AT&W, and they are listed without their line ends.
  EXPECT_NE(summary.find("firmware: new\nstored-settings: 2\nstored: ATE0X4Q0V1&C1\n"
                         "stored: ATS0=000\n"),
            std::string::npos)
      << summary;
}

}  // namespace
}  // namespace verup::sim
