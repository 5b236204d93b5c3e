// The logged port beneath the terminal program's session: what the opening says goes to --log,
// and a closing for the restart wait reaches the port as such, so that its claim is kept.
#include "cli/logged_com_port.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "cli/dialogue_log.h"
#include "temp_folder.h"

namespace verup::cli {
namespace {

namespace fs = std::filesystem;

// The port beneath: open or closed, claimed or not, and what its opening says.
class InnerPort : public verup::TComPort {
 public:
  void SetPort(const std::string&) override {}
  void SetBaudRate(int) override {}
  void Open() override {
    if (!refusal.empty()) throw verup::EPortNotOurs(refusal, "minicom (PID 4321)");
    open = true;
  }
  void Close() override {
    open = false;
    claimed = false;
  }
  void CloseKeepingClaim() override {
    open = false;
    claimed = true;
  }
  std::string OpenNote() const override { return note; }
  bool Connected() const override { return open; }
  int Write(const char*, int count) override { return count; }
  int Read(char*, int) override { return 0; }
  void ClearBuffer(bool, bool) override {}
  unsigned StateFlags() override { return 0; }
  void SetEvents(verup::TComPortEvents) override {}

  bool open = false;
  bool claimed = false;
  std::string note;
  std::string refusal;
};

std::string ReadWhole(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

TEST(CliLoggedPort, OpeningsNoteAndRestartClosingReachTheLog) {
  testing::TempFolder temp;
  const fs::path file = temp.Path() / "dialogue.log";
  InnerPort inner;
  inner.note = "no lock file for /dev/ttyUSB0: cannot write in /run/lock: Permission denied";
  {
    const std::unique_ptr<DialogueLog> log = DialogueLog::Create(file.string());
    LoggedComPort port(inner, log.get());
    port.SetPort("COM1");
    port.SetBaudRate(115200);
    port.Open();
    port.CloseKeepingClaim();
    EXPECT_TRUE(inner.claimed) << "the claim was not kept beneath the log";
    inner.refusal = "COM1 (/dev/ttyUSB0) is open in minicom (PID 4321)";
    EXPECT_THROW(port.Open(), verup::EPortNotOurs);
    port.Close();
    EXPECT_FALSE(inner.claimed);
  }
  const std::string text = ReadWhole(file);
  for (const char* line : {
           "# open COM1 at 115200 bps\n",
           "# no lock file for /dev/ttyUSB0: cannot write in /run/lock: Permission denied\n",
           "# close COM1 for the restart wait\n",
           "# open COM1 failed: COM1 (/dev/ttyUSB0) is open in minicom (PID 4321)\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << "missing: " << line << "in:\n" << text;
  }
}

}  // namespace
}  // namespace verup::cli
