// The transfer of the session over the port over a line model: the load header and the body go
// out paced by transmit-empty, and the far side's CTS holds stop them and let them go on again
// through the CTS change handler, on a UART with and without a FIFO and on USB adapters.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/Verup.h"
#include "line_far_side.h"
#include "line_test_name.h"
#include "loop_timer.h"
#include "queue_dispatcher.h"
#include "serial/posix_com_port.h"
#include "sim/image_maker.h"
#include "sim/line_model.h"
#include "support/fake_views.h"

namespace verup::serial::testing {
namespace {

constexpr size_t kBody = 2000;
// Two holds in the middle of a block and one where a block ends.
const std::vector<FarSide::Hold> kHolds = {
    {10 + 425, sim::Ms(150)}, {10 + 1000, sim::Ms(150)}, {10 + 1610, sim::Ms(150)}};

class LineSessionTest : public ::testing::TestWithParam<sim::LineSettings> {
 protected:
  LineSessionTest() {
    dir_ = std::filesystem::temp_directory_path() /
           ("verup-line-session-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    sim::ImageSpec image;
    image.body_size = kBody;
    image_path_ = (dir_ / "KX550V201.BIN").string();
    sim::WriteImage(image_path_, image);
    std::ifstream file(image_path_, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    body_ = content.str().substr(24);
  }
  ~LineSessionTest() override { std::filesystem::remove_all(dir_); }

  // Runs the user-interface loop with the timers until `done`.
  bool RunUntil(const std::function<bool()>& done) {
    return ui.RunUntil(
        [&] {
          timer2.Tick();
          tm_timeout.Tick();
          return done();
        },
        std::chrono::milliseconds(30000));
  }

  // The session in phase 11, the load header on its way, at 38400 bit/s (a hold lands well
  // inside a block).
  void StartTransfer() {
    form.Bpg_filename = image_path_;
    form.Bpg_size = form.Send_cnt = static_cast<int32_t>(kBody);
    form.Bpg_stamp = ReadImageHeader(image_path_).stamp;
    const uint8_t address[4] = {0x00, 0x01, 0x00, 0x00};
    const uint8_t length[4] = {0x00, 0x00, 0x07, 0xCC};  // the body less its 4-byte trailer
    std::memcpy(form.Bpg_sadr, address, 4);
    std::memcpy(form.Bpg_filesize, length, 4);
    main.bps_index = 0;
    form.Msg_timeout = verup::text::kUpdateFailed;  // as since the erase
    form.Comm1Open();
    ASSERT_TRUE(form.Comm1_Open_flag);
    // The loader's transfer prompt is in the buffer.
    form.Comm_phase = 10;
    std::strcpy(form.Buf, "\r\nCOM\r\n");
    form.Recv_cnt = 7;
    form.Comm1Rx_phase10();
    ASSERT_EQ(form.Comm_phase, 11);
  }

  std::filesystem::path dir_;
  std::string image_path_;
  std::string body_;
  QueueDispatcher ui;
  sim::LineModel line{GetParam(), FarSide::Maker(kHolds, 10 + kBody, "\r\nLOADCOMP\r\n")};
  PosixComPort port{ui, [this](const std::string&) { return line.Open(); }};
  LoopTimer timer2;
  LoopTimer tm_timeout;
  verup::testing::FakeMainView main{[] { return int64_t{0}; }};
  verup::testing::FakeStatusView status;
  verup::testing::FakeVerCheckView ver;
  TMain_Form form{port, timer2, tm_timeout, main, status, ver};
};

TEST_P(LineSessionTest, HoldsStopTheBodyAndRisesGoOnUntilTheLoaderConfirms) {
  StartTransfer();

  // Phase 13 is the restart wait after "LOADCOMP".
  ASSERT_TRUE(RunUntil([&] { return form.Comm_phase == 13 || form.Comm_phase == 0; }))
      << "phase " << form.Comm_phase << ", " << FarSideReceived(line).size() << " bytes across";
  EXPECT_EQ(form.Comm_phase, 13);
  const std::string received = FarSideReceived(line);
  ASSERT_EQ(received.size(), 10 + kBody);
  EXPECT_EQ(received.substr(0, 10), std::string("A\x00\x01\x00\x00\x00\x00\x07\xCC\r", 10));
  EXPECT_TRUE(received.substr(10) == body_) << "the body differs or is out of order";
  int drops = 0;
  line.Inspect([&](sim::Device& device) { drops = static_cast<FarSide&>(device).CtsDrops(); });
  EXPECT_EQ(drops, 3);
}

// The device pulled out under a block: the session ends at once (its response timer would wait
// 60 s), with the loss said in the log and in the failure box, and the body it counts as sent has
// all left the driver (a UART's FIFO or a USB chip may still have held some when the port was
// closed).
TEST_P(LineSessionTest, ADeviceLostUnderABlockEndsTheTransferCountingOnlyWhatWentOut) {
  StartTransfer();
  ASSERT_TRUE(RunUntil([&] { return form.Send_cnt < static_cast<int32_t>(kBody) - 500; }));
  line.LoseOnNextWrite(true);
  ASSERT_TRUE(RunUntil([&] { return form.Comm_phase == 0; }))
      << "phase " << form.Comm_phase << ", " << FarSideReceived(line).size() << " bytes across";
  ASSERT_EQ(main.boxes.size(), 1u);
  // The loss is said with the message, as a program that took the port is.
  EXPECT_TRUE(main.boxes[0].text.starts_with(verup::text::kUpdateFailed)) << main.boxes[0].text;
  EXPECT_NE(main.boxes[0].text.find(verup::text::kPortLost), std::string::npos)
      << main.boxes[0].text;
  EXPECT_NE(main.log.find("# port COM1 is gone (TIOCOUTQ"), std::string::npos) << main.log;
  const int64_t counted = static_cast<int64_t>(kBody) - form.Send_cnt;
  EXPECT_LE(counted, line.BytesLeftTheQueue() - 10);
  EXPECT_FALSE(port.Connected());
}

INSTANTIATE_TEST_SUITE_P(Lines, LineSessionTest,
                         ::testing::Values(sim::LineSettings::Uart(16), sim::LineSettings::Uart(0),
                                           sim::LineSettings::Usb(sim::Ms(1)),
                                           sim::LineSettings::Usb(sim::Ms(16))),
                         LineTestName);

}  // namespace
}  // namespace verup::serial::testing
