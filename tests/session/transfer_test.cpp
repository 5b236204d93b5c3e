// Phases 10 to 12: the load header, the body paced by transmit-empty and CTS, and the verdict.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <optional>
#include <string_view>

#include "session/session_rig.h"
#include "support/expected_texts.h"
#include "support/fake_port.h"

namespace verup::testing {
namespace {

// Runs a session to the end of the body (phase 12) and returns the index of the load header
// among the port's writes.
size_t RunToVerdict(SessionRig& rig) {
  rig.PressJikkou();
  EXPECT_TRUE(rig.RunUntilPhase(11, 120000));
  const size_t header = rig.port.WriteSizes().size() - 1;
  EXPECT_TRUE(rig.RunUntilPhase(12, 120000));
  return header;
}

TEST(TransferTest, CutsTheBodyIntoBlocksOfFifty) {
  SessionRig rig;  // a body of 1249 bytes
  const size_t header = RunToVerdict(rig);
  const std::vector<int>& sizes = rig.port.WriteSizes();
  ASSERT_EQ(sizes[header], 10);
  const std::vector<int> blocks(sizes.begin() + static_cast<long>(header) + 1, sizes.end());
  ASSERT_EQ(blocks.size(), 25u);
  EXPECT_EQ(std::count(blocks.begin(), blocks.end() - 1, 50), 24);
  EXPECT_EQ(blocks.back(), 49);
  // The header: 'A', the address 00 01 00 00, the declared length 1245 = 00 00 04 DD, CR.
  const std::string& w = rig.port.Written();
  const size_t body_start = w.size() - 1249;
  EXPECT_EQ(w.substr(body_start - 10, 10), std::string("A\x00\x01\x00\x00\x00\x00\x04\xDD\r", 10));
  EXPECT_TRUE(w.substr(body_start) == rig.image_body);
  EXPECT_EQ(rig.status.caption, "バージョンアップ中");
  EXPECT_EQ(rig.status.msg, "ファームウェアファイルを転送中です。");
  // The gauge: 0 at the prompt, 5 after the first block (1199 * 100 / 1249 = 95), 100 at the end.
  const auto& gauge = rig.status.gauge_history;
  const auto first = std::find(gauge.begin(), gauge.end(), 5);
  ASSERT_NE(first, gauge.end());
  EXPECT_EQ(*(first - 1), 0);
  EXPECT_EQ(gauge.back(), 100);
  EXPECT_EQ(rig.timer2.Interval(), 50);
  EXPECT_FALSE(rig.form.Bpg_file.is_open());
}

TEST(TransferTest, ABodyOfWholeBlocksEndsWithAFullBlock) {
  sim::ImageSpec image = SessionRig::DefaultImage();
  image.body_size = 1000;
  SessionRig rig({}, image);
  const size_t header = RunToVerdict(rig);
  const std::vector<int>& sizes = rig.port.WriteSizes();
  EXPECT_EQ(sizes.size() - header - 1, 20u);
  EXPECT_TRUE(std::all_of(sizes.begin() + static_cast<long>(header) + 1, sizes.end(),
                          [](int n) { return n == 50; }));
  EXPECT_EQ(rig.form.Send_cnt, 0);
}

TEST(TransferTest, LoaderPausesHoldTheChainUntilCtsRises) {
  sim::AdapterSettings adapter;
  adapter.body_hold_every = 200;  // the loader drops CTS while it writes to flash
  adapter.body_hold_time = sim::Ms(300);
  SessionRig rig(adapter);
  rig.PressJikkou();
  const ShownBox* box = rig.RunUntilBox(300000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->caption, "完了");
  EXPECT_TRUE(rig.adapter->ReceivedBody() == rig.image_body);
}

// Failures during the transfer: each ends the session with the same text, stops the block chain
// and closes the image, and the program goes on.
struct TransferFailure {
  const char* name;
  std::function<void(sim::AdapterSettings&)> adapter;
  int at_phase;  // when `act` is done
  std::function<void(SessionRig&)> act;
};

class TransferFailureTest : public ::testing::TestWithParam<TransferFailure> {};

TEST_P(TransferFailureTest, EndsTheSessionAndTheChain) {
  const TransferFailure& c = GetParam();
  sim::AdapterSettings adapter;
  if (c.adapter) c.adapter(adapter);
  SessionRig rig(adapter);
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntilPhase(c.at_phase, 120000));
  if (c.act) c.act(rig);
  const ShownBox* box = rig.RunUntilBox(120000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, kUpdateFailed);
  EXPECT_EQ(box->caption, "エラー");
  EXPECT_EQ(box->icon, MsgIcon::Error);
  const size_t written = rig.port.Written().size();
  rig.clock.AdvanceMs(5000);
  EXPECT_EQ(rig.port.Written().size(), written);
  EXPECT_EQ(rig.form.Comm_phase, 0);
  EXPECT_TRUE(rig.main.enabled);
  EXPECT_FALSE(rig.status.visible);
  EXPECT_FALSE(rig.form.Bpg_file.is_open());
  EXPECT_EQ(rig.main.terminate_requests, 0);
  EXPECT_TRUE(rig.main.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, TransferFailureTest,
    ::testing::Values(TransferFailure{"load_error_mid_body",
                                      [](sim::AdapterSettings& a) { a.loaderr_after_bytes = 500; },
                                      11,
                                      {}},
                      // Eight bytes without the word are taken as the verdict.
                      TransferFailure{"stray_bytes_without_the_word",
                                      {},
                                      11,
                                      [](SessionRig& rig) { rig.port.SendToHost("garbage!"); }},
                      // The write time limit passes with nothing sent.
                      TransferFailure{"write_that_sends_nothing",
                                      {},
                                      11,
                                      [](SessionRig& rig) { rig.port.SetWriteAcceptLimit(0); }},
                      TransferFailure{
                          "image_gone_before_the_prompt",
                          {},
                          9,
                          [](SessionRig& rig) { std::filesystem::remove(rig.image_path); }}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(TransferTest, ConfirmedCancelMidBodyStopsTheChain) {
  SessionRig rig;
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntilPhase(11, 120000));
  ASSERT_TRUE(rig.RunUntil([&] { return rig.form.Send_cnt < 700; }, 10000));
  // What the progress dialog's はい does.
  rig.form.Comm_Terminate();
  rig.status.Hide();
  const size_t written = rig.port.Written().size();
  rig.clock.AdvanceMs(70000);
  EXPECT_EQ(rig.port.Written().size(), written);
  EXPECT_TRUE(rig.main.boxes.empty());
  EXPECT_TRUE(rig.main.enabled);
  EXPECT_FALSE(rig.port.Connected());
  EXPECT_FALSE(rig.form.Bpg_file.is_open());
  // 実行 starts a new session.
  rig.PressJikkou();
  EXPECT_EQ(rig.form.Comm_phase, 1);
}

TEST(TransferTest, BlockWriteCutShortIsContinued) {
  SessionRig rig;
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntilPhase(11, 120000));
  rig.port.SetWriteAcceptLimit(7);
  ASSERT_TRUE(rig.RunUntilPhase(12, 120000));
  rig.port.SetWriteAcceptLimit(-1);
  ASSERT_TRUE(rig.RunUntilBox(300000));
  EXPECT_EQ(rig.main.boxes.back().caption, "完了");
  EXPECT_TRUE(rig.adapter->ReceivedBody() == rig.image_body);
}

// The adapter's line, except that CTS stays on whatever the adapter does with it.
class CtsAlwaysOnLine : public sim::HostLine {
 public:
  explicit CtsAlwaysOnLine(sim::HostLine& line) : line_(line) {}
  void SendToHost(std::string_view bytes) override { line_.SendToHost(bytes); }
  void SetCts(bool) override {}
  void Vanish() override { line_.Vanish(); }

 private:
  sim::HostLine& line_;
};

TEST(TransferTest, AnAdapterKeepingCtsOnThroughTheEraseGetsTheBody) {
  SessionRig rig;
  CtsAlwaysOnLine line(rig.port);
  rig.adapter = std::make_unique<sim::AdapterModel>(rig.clock, line, sim::AdapterSettings{});
  rig.port.AttachDevice(rig.adapter.get());
  rig.PressJikkou();
  const ShownBox* box = rig.RunUntilBox(300000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->caption, "完了");
  EXPECT_TRUE(rig.adapter->ReceivedBody() == rig.image_body);
}

// The CTS rules, with line events fired by hand.
class CtsTest : public ::testing::Test {
 protected:
  CtsTest() {
    form.Bpg_filename = rig.image_path;
    form.Bpg_file.open(rig.image_path, std::ios::binary);
    form.Bpg_file.seekg(24);
    form.Bpg_size = form.Send_cnt = 1249;
    form.Bpg_stamp = ReadImageHeader(rig.image_path).stamp;
    form.Comm1Open();
    form.Comm_phase = 11;
  }
  SessionRig rig;
  FakeComPort port;
  TMain_Form form{port, rig.timer2, rig.tm_timeout, rig.main, rig.status, rig.ver};
};

TEST_F(CtsTest, TransmitEmptyWithoutCtsSendsNothingAndTheRiseGoesOn) {
  port.events.OnTxEmpty();
  EXPECT_TRUE(port.written.empty());
  port.events.OnCTSChange(true);
  EXPECT_EQ(port.written.size(), 50u);
}

TEST_F(CtsTest, TwoRisesWithoutAFallSendOneBlock) {
  port.events.OnCTSChange(true);
  port.events.OnCTSChange(true);
  EXPECT_EQ(port.written.size(), 50u);
  port.events.OnCTSChange(false);
  port.events.OnTxEmpty();
  EXPECT_EQ(port.written.size(), 50u);
}

TEST_F(CtsTest, RiseWhileOutputIsHeldOnlySetsTheFlag) {
  port.flags = fCtlHold;
  port.events.OnCTSChange(true);
  EXPECT_TRUE(form.Comm1_CTS_flag);
  EXPECT_TRUE(port.written.empty());
  port.flags = 0;
  port.events.OnTxEmpty();
  EXPECT_EQ(port.written.size(), 50u);
}

// When the load header goes out, the flag takes the line's CTS where the port can tell it.
TEST_F(CtsTest, TheLoadHeaderTakesTheFlagFromTheLine) {
  struct Case {
    bool flag_before;
    std::optional<bool> line_cts;
    bool flag_after;
  };
  const Case cases[] = {
      {false, true, true},
      {true, false, false},
      {false, std::nullopt, false},
      {true, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "flag " << c.flag_before << ", line "
                                      << (c.line_cts ? (*c.line_cts ? "on" : "off") : "unknown"));
    port.written.clear();
    form.Send_cnt = 1249;
    form.Comm_phase = 10;
    form.Comm1_CTS_flag = c.flag_before;
    port.line_cts = c.line_cts;
    std::strcpy(form.Buf, "\r\nCOM\r\n");
    form.Recv_cnt = 7;
    form.Comm1Rx_phase10();
    ASSERT_EQ(form.Comm_phase, 11);
    ASSERT_EQ(port.written.size(), 10u);  // the load header
    EXPECT_EQ(form.Comm1_CTS_flag, c.flag_after);
    // The transmit-empty after the header sends the first block only with the flag set.
    port.events.OnTxEmpty();
    EXPECT_EQ(port.written.size(), c.flag_after ? 60u : 10u);
  }
}

}  // namespace
}  // namespace verup::testing
