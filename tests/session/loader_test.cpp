// Phases 5 to 9: loader entry with and without a restart, the restart wait, and the erase.
#include <gtest/gtest.h>

#include "session/session_rig.h"
#include "support/expected_texts.h"

namespace verup::testing {
namespace {

using sim::Step;

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(LoaderTest, WithoutSecondAreaGoesStraightToTheLoaderAndErases) {
  SessionRig rig;
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntilPhase(7, 60000));
  EXPECT_TRUE(EndsWith(rig.port.Written(), "AT&Vset\r\rAT&Vlup\r"));
  EXPECT_FALSE(rig.status.visible);
  ASSERT_TRUE(rig.RunUntilPhase(9, 10000));
  EXPECT_TRUE(EndsWith(rig.port.Written(), "\rAT&Vlup\rYY"));
  EXPECT_TRUE(rig.status.visible);
  EXPECT_EQ(rig.status.caption, "消去中");
  EXPECT_EQ(rig.status.msg, "機器のプログラムを消去中です。");
  EXPECT_TRUE(rig.status.cancel_enabled);
  EXPECT_EQ(rig.form.Msg_timeout, kUpdateFailed);
  EXPECT_EQ(rig.form.Msg_timeout2, kUpdateFailed);
  ASSERT_TRUE(rig.RunUntilPhase(10, 20000));
  // One mark a tick: 28, 56, then 84 replaced by 100 in the same tick as the erase ends.
  const std::vector<int> expected = {0, 28, 56, 84, 100};
  EXPECT_EQ(rig.status.gauge_history, expected);
}

TEST(LoaderTest, SecondAreaRestartsTheAdapterFirst) {
  sim::AdapterSettings adapter;
  adapter.second_firmware_area = true;
  adapter.mlr_restart = sim::Ms(12000);
  SessionRig rig(adapter);
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntilPhase(6, 60000));
  const int64_t entry = rig.clock.NowMs();
  EXPECT_TRUE(EndsWith(rig.port.Written(), "AT&Vset\rAT%MLR\r"));
  EXPECT_TRUE(rig.status.visible);
  EXPECT_EQ(rig.status.caption, "再起動中");
  EXPECT_EQ(rig.status.msg, "再起動中です。");
  EXPECT_TRUE(rig.status.msg2_visible);
  EXPECT_FALSE(rig.status.gauge_visible);
  EXPECT_FALSE(rig.status.cancel_enabled);
  EXPECT_FALSE(rig.port.Connected());
  ASSERT_TRUE(rig.RunUntilPhase(7, 60000));
  // Probes at 8 s (the adapter still restarting) and 13 s (answered); the answer is seen by the
  // tick 500 ms later.
  EXPECT_EQ(rig.clock.NowMs() - entry, 13500);
  EXPECT_EQ(rig.port.OpenCount(), 3);
  EXPECT_TRUE(EndsWith(rig.port.Written(), "ATE0Q0V1\r\rAT&Vlup\r"));
  EXPECT_FALSE(rig.status.msg2_visible);
  EXPECT_TRUE(rig.status.gauge_visible);
  EXPECT_EQ(rig.status.caption, "再起動中");
  ASSERT_TRUE(rig.RunUntilPhase(10, 20000));
}

// The loader command, with or without the CR before it, straight after the listing or after a
// refused restart request: the loader answers either way and the erase follows.
struct LoaderEntryCase {
  const char* name;
  std::function<void(sim::AdapterSettings&)> adapter;
  const char* written_tail;  // the port's last writes when the loader is asked for
};

class LoaderEntryTest : public ::testing::TestWithParam<LoaderEntryCase> {};

TEST_P(LoaderEntryTest, AsksForTheLoaderWithoutARestart) {
  sim::AdapterSettings adapter;
  GetParam().adapter(adapter);
  SessionRig rig(adapter);
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntilPhase(7, 60000));
  EXPECT_TRUE(EndsWith(rig.port.Written(), GetParam().written_tail)) << rig.port.Written();
  EXPECT_EQ(rig.port.OpenCount(), 1);
  EXPECT_FALSE(rig.status.visible);
  EXPECT_TRUE(rig.status.gauge_visible);
  EXPECT_FALSE(rig.status.msg2_visible);
  EXPECT_TRUE(rig.RunUntilPhase(9, 10000));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoaderEntryTest,
    ::testing::Values(
        LoaderEntryCase{"one_area", [](sim::AdapterSettings&) {}, "AT&Vset\r\rAT&Vlup\r"},
        // A version with "0.0" in it gets the command without the CR before it.
        LoaderEntryCase{"zero_dot_zero_version",
                        [](sim::AdapterSettings& a) { a.version = "0.05"; }, "AT&Vset\rAT&Vlup\r"},
        LoaderEntryCase{"restart_request_refused",
                        [](sim::AdapterSettings& a) {
                          a.second_firmware_area = true;
                          a.error_at = {Step::Mlr};
                        },
                        "AT%MLR\r\rAT&Vlup\r"}),
    [](const auto& test) { return std::string(test.param.name); });

// The restart wait of phase 6 under the faults that decide how it ends.
struct WaitCase {
  const char* name;
  std::function<void(SessionRig&)> at_entry;  // applied when phase 6 begins
  int64_t box_after_ms;
  std::string text;
  int reopens;  // opens after the first one
  bool program_ends;
};

class RestartWaitTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(RestartWaitTest, EndsInTime) {
  const WaitCase& c = GetParam();
  sim::AdapterSettings adapter;
  adapter.second_firmware_area = true;
  adapter.mlr_restart = sim::kNever;
  SessionRig rig(adapter);
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntilPhase(6, 60000));
  const int64_t entry = rig.clock.NowMs();
  const int64_t give_up_ms = rig.form.RestartWaitGiveUpMs();
  c.at_entry(rig);
  const ShownBox* box = rig.RunUntilBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->at_ms - entry, c.box_after_ms);
  // What the terminal program shows as the most the wait can last.
  EXPECT_GE(give_up_ms, c.box_after_ms);
  EXPECT_EQ(box->text, c.text);
  EXPECT_EQ(box->caption, "エラー");
  EXPECT_EQ(rig.port.OpenCount() - 1, c.reopens);
  EXPECT_EQ(rig.main.terminate_requests, c.program_ends ? 1 : 0);
  EXPECT_FALSE(rig.status.visible);
  EXPECT_FALSE(rig.port.Connected());
  EXPECT_EQ(rig.form.Comm_phase, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RestartWaitTest,
    ::testing::Values(
        // Nothing was received: the response timer's first text, 35 s after entry.
        WaitCase{"port_missing", [](SessionRig& rig) { rig.port.SetOpenFails(true); }, 35000,
                 "TAからの応答がありません。接続を確認し、本機TAの電源を\r\n"
                 "一度切ってから再度電源を入れて立ち上げ直してください。",
                 0, false},
        WaitCase{"adapter_silent", [](SessionRig&) {}, 178500, kNoRestart, 35, true},
        // "OK" CR LF alone is 4 bytes: never examined.
        WaitCase{"four_byte_ok",
                 [](SessionRig& rig) {
                   rig.UseScript([](const std::string& line) {
                     return line == "ATE0Q0V1\r" ? std::string("OK\r\n") : std::string();
                   });
                 },
                 178500, kNoRestart, 35, true},
        // Six or more bytes without "OK" count as no answer: the wait still ends.
        WaitCase{"garbage_answer",
                 [](SessionRig& rig) {
                   rig.UseScript([](const std::string& line) {
                     return line == "ATE0Q0V1\r" ? std::string("\r\nERROR\r\n") : std::string();
                   });
                 },
                 178500, kNoRestart, 35, true}),
    [](const auto& test) { return std::string(test.param.name); });

// Erase marks as a script sends them after the second "Y".
class EraseTest : public ::testing::Test {
 protected:
  void StartWith(std::function<void(SessionRig&)> after_second_y) {
    rig.UseScript([this, after_second_y](const std::string& line) -> std::string {
      if (line == "AT&Vlup\r") return "\r\nVersion up? Y/N";
      if (line == "Y" && ++ys_ == 1) return "\r\nKX550 OK? Y/N";
      if (line == "Y") {
        after_second_y(rig);
        return "";
      }
      return PlainAdapterAnswer(line);
    });
    rig.PressJikkou();
    ASSERT_TRUE(rig.RunUntilPhase(9, 60000));
    erase_start_ = rig.clock.NowMs();
  }
  SessionRig rig;
  int ys_ = 0;
  int64_t erase_start_ = 0;
};

TEST_F(EraseTest, OneTickWithThreeBytesAndAMarkEndsTheErase) {
  StartWith([](SessionRig& r) { r.clock.After(sim::Ms(300), [&r] { r.port.SendToHost("*ab"); }); });
  ASSERT_TRUE(rig.RunUntilPhase(10, 20000));
  EXPECT_LE(rig.clock.NowMs() - erase_start_, 500);
  EXPECT_EQ(rig.form.Erase_cnt, 3);
  EXPECT_EQ(rig.status.Gauge(), 100);
}

TEST_F(EraseTest, TextAfterTheLastMarkOfTheEndingTickStaysForThePrompt) {
  // The prompt comes in the same tick as the marks, as a slow line may bring it: the marks are
  // counted and cleared, the prompt is phase 10's, and the load header follows it.
  StartWith([](SessionRig& r) {
    r.clock.After(sim::Ms(300), [&r] { r.port.SendToHost("***\r\nWaiting for data via COM"); });
  });
  ASSERT_TRUE(rig.RunUntilPhase(10, 20000));
  EXPECT_EQ(std::string(rig.form.Received()), "\r\nWaiting for data via COM");
  ASSERT_TRUE(rig.RunUntilPhase(11, 1000));
  // The load header: "A" and the load address.
  EXPECT_NE(rig.port.Written().find(std::string("A\0\1\0\0", 5)), std::string::npos);
}

TEST_F(EraseTest, FiveBytesAtOnceSetTheGaugeBeyondItsRange) {
  StartWith(
      [](SessionRig& r) { r.clock.After(sim::Ms(300), [&r] { r.port.SendToHost("*****"); }); });
  ASSERT_TRUE(rig.RunUntilPhase(10, 20000));
  const std::vector<int> expected = {0, 140, 100};  // the gauge itself shows 140 as 100
  EXPECT_EQ(rig.status.gauge_history, expected);
}

TEST_F(EraseTest, BytesWithoutAMarkOnlyRestartTheTimer) {
  StartWith(
      [](SessionRig& r) { r.clock.After(sim::Ms(10000), [&r] { r.port.SendToHost("ab"); }); });
  const ShownBox* box = rig.RunUntilBox(60000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(rig.form.Erase_cnt, 0);
  // The bytes arrive 10 s into the erase and are seen by the next tick; 15 s after that tick.
  EXPECT_GT(box->at_ms - erase_start_, 25000);
  EXPECT_LE(box->at_ms - erase_start_, 25100);
  EXPECT_EQ(box->text, kUpdateFailed);
  EXPECT_FALSE(rig.status.visible);
}

}  // namespace
}  // namespace verup::testing
