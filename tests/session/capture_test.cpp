// Phase 4: the settings listing captured into Valbuf.
#include <gtest/gtest.h>

#include "session/session_rig.h"
#include "support/expected_texts.h"

namespace verup::testing {
namespace {

using sim::Step;

std::string Repeat(const std::string& line, size_t total) {
  std::string out;
  while (out.size() + line.size() <= total)
    out += line;
  out.append(total - out.size(), 'x');
  return out;
}

struct CaptureCase {
  const char* name;
  std::string listing;  // what the adapter lists before its final CR LF "OK" CR LF
  size_t burst;
  int pause_ms;
  std::string text;  // the captured configuration text
};

class CaptureTest : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(CaptureTest, KeepsTheListingWithTrailerAndPatches) {
  const CaptureCase& c = GetParam();
  sim::AdapterSettings adapter;
  adapter.listing = c.listing;
  adapter.listing_burst = c.burst;
  adapter.listing_pause = sim::Ms(c.pause_ms);
  SessionRig rig(adapter);
  rig.PressJikkou();
  ASSERT_TRUE(rig.RunUntilPhase(7, 60000))
      << (rig.main.boxes.empty() ? "" : rig.main.boxes[0].text);
  EXPECT_EQ(rig.form.Val_recvcnt, static_cast<int32_t>(c.text.size()));
  const std::string text(rig.form.Valbuf, static_cast<size_t>(rig.form.Val_recvcnt));
  EXPECT_TRUE(text == c.text) << "captured " << text.size() << " bytes, ending "
                              << text.substr(text.size() > 20 ? text.size() - 20 : 0);
  // The receive buffer is Buf again, and the loader command followed the listing.
  EXPECT_EQ(rig.form.Rbuf, rig.form.Buf);
  EXPECT_EQ(rig.form.Rbuf_maxlen, 256);
  EXPECT_FALSE(rig.status.msg2_visible);
  EXPECT_TRUE(rig.status.gauge_visible);
  EXPECT_FALSE(rig.status.visible);
}

// Its first line holds no E, Q or V digit to patch.
const std::string kLong = "ATE2X4Q3V4\r\n" + Repeat("ATS12=345\r\n", 9994 - 12);

INSTANTIATE_TEST_SUITE_P(
    Table, CaptureTest,
    ::testing::Values(
        CaptureCase{"empty", "", 256, 40, ""},
        CaptureCase{"patched", "ATE1X4Q1V0\r\nATS0=2\r\n", 256, 40,
                    "ATE0X4Q0V1\r\nATS0=2\r\nAT&W\rAT\\T99\r"},
        CaptureCase{"unpatched", "ATE2X4Q3V4\r\n", 256, 40, "ATE2X4Q3V4\r\nAT&W\rAT\\T99\r"},
        // The last line ends with a CR of its own, so that the store command stays apart.
        CaptureCase{"no_final_line_end", "ATE1X4Q1V0\r\nATS0=2", 256, 40,
                    "ATE0X4Q0V1\r\nATS0=2\rAT&W\rAT\\T99\r"},
        // Bursts 2.5 s apart: every tick with new bytes comes within 3 s of the previous one.
        CaptureCase{"slow_bursts", "ATE1X4Q1V0\r\nATS0=2\r\nATS2=43\r\n", 10, 2500,
                    "ATE0X4Q0V1\r\nATS0=2\r\nATS2=43\r\nAT&W\rAT\\T99\r"},
        // A listing that fills the buffer to its capacity, cut in the middle of a line, keeps
        // its trailer and the CR that ends its last line.
        CaptureCase{"full_buffer", kLong, 256, 5, kLong + "\rAT&W\rAT\\T99\r"}),
    [](const auto& test) { return std::string(test.param.name); });

struct FailCase {
  const char* name;
  std::function<void(sim::AdapterSettings&)> setup;
  int64_t after_command_ms;  // when the box comes, from the listing request
};

class CaptureFailureTest : public ::testing::TestWithParam<FailCase> {};

TEST_P(CaptureFailureTest, EndsTheSessionWithTheStartTexts) {
  sim::AdapterSettings adapter;
  GetParam().setup(adapter);
  SessionRig rig(adapter);
  int64_t sent_at = -1;
  rig.ver.while_open = [&] { sent_at = rig.clock.NowMs(); };
  rig.PressJikkou();
  const ShownBox* box = rig.RunUntilBox(120000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, kBadAnswer);
  EXPECT_EQ(box->caption, "エラー");
  EXPECT_EQ(box->at_ms - sent_at, GetParam().after_command_ms);
  EXPECT_TRUE(rig.main.enabled);
  EXPECT_FALSE(rig.port.Connected());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CaptureFailureTest,
    ::testing::Values(
        // "ERROR" is more than 5 new bytes: the tick at 100 ms restarts the timer at 3000 ms.
        FailCase{"error_answer", [](sim::AdapterSettings& a) { a.error_at = {Step::Listing}; },
                 3100},
        // The first burst at 10 ms is seen by the tick at 100 ms; the next comes 3.5 s later.
        FailCase{"pause_too_long",
                 [](sim::AdapterSettings& a) {
                   a.listing = "ATE1X4Q1V0\r\nATS0=2\r\nATS2=43\r\n";
                   a.listing_burst = 12;
                   a.listing_pause = sim::Ms(3500);
                 },
                 3100},
        // 12000 bytes: the buffer is full after about 880 ms of line time; the tick at 900 ms is
        // the last to see it grow.
        FailCase{"overlong",
                 [](sim::AdapterSettings& a) {
                   a.listing = Repeat("ATS12=345\r\n", 12000);
                   a.listing_burst = 12000;
                 },
                 3900}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(CaptureTest, FiveBytesAreNeverExamined) {
  SessionRig rig;
  rig.UseScript([](const std::string& line) {
    return line == "AT&Vset\r" ? std::string("\r\nOK\r") : PlainAdapterAnswer(line);
  });
  int64_t sent_at = -1;
  rig.ver.while_open = [&] { sent_at = rig.clock.NowMs(); };
  rig.PressJikkou();
  const ShownBox* box = rig.RunUntilBox(60000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->at_ms - sent_at, 6000);
  EXPECT_EQ(box->text, kBadAnswer);
}

}  // namespace
}  // namespace verup::testing
