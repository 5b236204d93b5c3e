// Whole transfers through the Windows port as the session makes them: the load header, then the
// body in blocks of 50 bytes, one on each transmit-empty while CTS is on, and a rise of CTS
// going on at once when no output is held. Over the adapter model, the body must reach its
// loader byte for byte through the erase and the loader's CTS holds; over a plain far side, the
// line must stay busy while the body goes out, measured as the line benchmark measures it.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

#include "line_test_name.h"
#include "sim/adapter_model.h"
#include "sim/image_maker.h"
#include "win32_port_fixture.h"

namespace verup::serial::testing {
namespace {

using std::chrono::milliseconds;

constexpr size_t kBlockSize = 50;

std::string LoadHeader(uint32_t address, uint32_t length) {
  std::string header = "A";
  for (const uint32_t value : {address, length}) {
    for (int shift = 24; shift >= 0; shift -= 8)
      header += static_cast<char>((value >> shift) & 0xFF);
  }
  return header + "\r";
}

// The session's side of the transfer, with the session's rules for transmit-empty and CTS.
class BlockSender {
 public:
  BlockSender(TComPort& port, std::string header, std::string body)
      : port_(port), header_(std::move(header)), body_(std::move(body)) {}

  void Start() {
    started_ = true;
    failed_ = !WriteAll(header_.data(), header_.size());
    if (const std::optional<bool> cts = port_.LineCts()) cts_ = *cts;
  }
  void OnTxEmpty() {
    if (!started_ || failed_ || next_ >= body_.size() || !cts_) return;
    const size_t block = std::min(kBlockSize, body_.size() - next_);
    failed_ = !WriteAll(body_.data() + next_, block);
    next_ += block;
  }
  void OnCts(bool on) {
    if (!on) {
      ++cts_falls_;
      cts_ = false;
      return;
    }
    if (cts_) return;
    cts_ = true;
    if ((port_.StateFlags() & fCtlHold) == 0) OnTxEmpty();
  }
  bool Failed() const { return failed_; }
  size_t Sent() const { return next_; }
  int CtsFalls() const { return cts_falls_; }

 private:
  bool WriteAll(const char* data, size_t count) {
    size_t done = 0;
    while (done < count) {
      const int written = port_.Write(data + done, static_cast<int>(count - done));
      if (written <= 0) return false;
      done += static_cast<size_t>(written);
    }
    return true;
  }

  TComPort& port_;
  const std::string header_;
  const std::string body_;
  size_t next_ = 0;
  bool started_ = false;
  bool cts_ = false;
  bool failed_ = false;
  int cts_falls_ = 0;
};

// Collects what arrives and routes the line events to a sender.
void Connect(TComPort& port, BlockSender& sender, std::string& received) {
  TComPortEvents events;
  events.OnRxChar = [&port, &received](int count) {
    std::string chunk(static_cast<size_t>(count), '\0');
    const int got = port.Read(chunk.data(), count);
    received.append(chunk.data(), static_cast<size_t>(std::max(got, 0)));
  };
  events.OnTxEmpty = [&sender] { sender.OnTxEmpty(); };
  events.OnCTSChange = [&sender](bool on) { sender.OnCts(on); };
  port.SetEvents(std::move(events));
}

// ---- Through the loader of the adapter model ----

class LoaderTransferTest : public ::testing::TestWithParam<int> {
 protected:
  static constexpr uint32_t kHoldEvery = 400;

  static sim::ImageSpec Image() {
    sim::ImageSpec image;
    image.body_size = GetParam() == 38400 ? 3000 : 8000;
    return image;
  }
  // Built before the line, which makes the adapter with them.
  static sim::AdapterSettings Settings() {
    sim::AdapterSettings settings;
    settings.erase_marks = 2;
    settings.erase_pace = sim::Ms(50);
    settings.prompt_pause = sim::Ms(50);
    settings.verdict_delay = sim::Ms(20);
    settings.load_length = Image().body_size - 4;
    settings.body_hold_every = kHoldEvery;
    settings.body_hold_time = sim::Ms(20);
    // NUL bytes all through the verdict: the driver passes them on, the port must not.
    settings.noise_at = {sim::Step::Verdict};
    settings.noise = std::string(1, '\0');
    settings.noise_every = 1;
    return settings;
  }

  explicit LoaderTransferTest(LineCommDriver::Options options = {.keeps_nul = true})
      : driver_(options) {
    driver_.Attach("COM1", line_);
  }

  // Sends `command` and runs the user-interface thread until `answer` has come.
  void Dialogue(const std::string& command, const std::string& answer) {
    ASSERT_EQ(port_.Write(command.data(), static_cast<int>(command.size())),
              static_cast<int>(command.size()));
    ASSERT_TRUE(ui_.RunUntil([&] { return received_.find(answer) != std::string::npos; }))
        << "no \"" << answer << "\" after \"" << command << "\": " << received_;
    received_.clear();
  }

  // The loader's prompts answered; the erase holds CTS off, then the transfer prompt comes.
  void ToTheTransferPrompt() {
    Dialogue("ATE0Q0V1\\Q3\r", "OK");
    Dialogue("AT&Vlup\r", "Version up? Y/N");
    Dialogue("Y", "OK? Y/N");
    Dialogue("Y", "COM");
  }

  const sim::ImageSpec image_ = Image();
  const sim::AdapterSettings settings_ = Settings();
  QueueDispatcher ui_;
  sim::LineModel line_{sim::LineSettings::Uart(16),
                       [this](sim::Scheduler& clock, sim::HostLine& host) {
                         return std::make_unique<sim::AdapterModel>(clock, host, settings_);
                       }};
  LineCommDriver driver_;
  Win32ComPort port_{ui_, driver_};
  std::string received_;
};

TEST_P(LoaderTransferTest, BodyReachesTheLoaderWholeThroughItsCtsHolds) {
  const std::string body = sim::MakeImageBody(image_);
  BlockSender sender(port_, LoadHeader(sim::kDefaultLoadAddress, image_.body_size - 4), body);
  Connect(port_, sender, received_);
  port_.SetPort("COM1");
  port_.SetBaudRate(GetParam());
  port_.Open();

  ASSERT_NO_FATAL_FAILURE(ToTheTransferPrompt());
  sender.Start();
  ASSERT_TRUE(ui_.RunUntil([&] { return received_.find("LOADCOMP") != std::string::npos; },
                           milliseconds(20000)))
      << sender.Sent() << " body bytes handed over; received: " << received_;
  EXPECT_FALSE(sender.Failed());
  EXPECT_EQ(received_.find('\0'), std::string::npos);

  std::string header;
  std::string loaded;
  line_.Inspect([&](sim::Device& device) {
    const auto& adapter = static_cast<sim::AdapterModel&>(device);
    header = adapter.ReceivedHeader();
    loaded = adapter.ReceivedBody();
  });
  EXPECT_EQ(header, LoadHeader(sim::kDefaultLoadAddress, image_.body_size - 4));
  ASSERT_EQ(loaded.size(), body.size());
  EXPECT_TRUE(loaded == body) << "the body differs or is out of order";
  // The erase and every hold of the loader went through the CTS handler.
  EXPECT_EQ(sender.CtsFalls(), 1 + static_cast<int>((image_.body_size - 1) / kHoldEvery));
}

INSTANTIATE_TEST_SUITE_P(Speeds, LoaderTransferTest, ::testing::Values(38400, 115200));

// A driver that never reports EV_CTS, and a port opened while the adapter still holds CTS off (it
// is starting up): no event ever says that CTS rose, and a port that waits for one never sends
// the next block.
class NoCtsEventTransferTest : public LoaderTransferTest {
 protected:
  NoCtsEventTransferTest() : LoaderTransferTest({.keeps_nul = true, .reports_cts = false}) {}
};

TEST_P(NoCtsEventTransferTest, BodyReachesTheLoaderAlthoughNoCtsChangeIsReported) {
  const std::string body = sim::MakeImageBody(image_);
  BlockSender sender(port_, LoadHeader(sim::kDefaultLoadAddress, image_.body_size - 4), body);
  Connect(port_, sender, received_);
  line_.SetCts(false);
  port_.SetPort("COM1");
  port_.SetBaudRate(GetParam());
  port_.Open();
  ASSERT_EQ(port_.LineCts(), std::optional<bool>(false));
  ui_.RunFor(milliseconds(30));
  line_.SetCts(true);

  ASSERT_NO_FATAL_FAILURE(ToTheTransferPrompt());
  sender.Start();
  ASSERT_TRUE(ui_.RunUntil([&] { return received_.find("LOADCOMP") != std::string::npos; },
                           milliseconds(20000)))
      << sender.Sent() << " body bytes handed over; received: " << received_;
  EXPECT_FALSE(sender.Failed());
  std::string loaded;
  line_.Inspect([&](sim::Device& device) {
    loaded = static_cast<sim::AdapterModel&>(device).ReceivedBody();
  });
  EXPECT_TRUE(loaded == body) << loaded.size() << " of " << body.size() << " body bytes loaded";
}

INSTANTIATE_TEST_SUITE_P(Speeds, NoCtsEventTransferTest, ::testing::Values(38400, 115200));

// ---- How busy the line stays ----

// The body's line time over the time from the first block handed to the port to the last byte
// off the wire (1.0: the line never idled), as the line benchmark reports it for the POSIX port.
double TransferEfficiency(const sim::LineSettings& settings, uint32_t body_size) {
  const std::string body = sim::MakeImageBody(sim::ImageSpec{.body_size = body_size});
  QueueDispatcher ui;
  sim::LineModel line(settings, FarSide::Maker({}, 10 + body_size, "\r\nLOADCOMP\r\n"));
  LineCommDriver driver;
  driver.Attach("COM1", line);
  Win32ComPort port(ui, driver);
  BlockSender sender(port, LoadHeader(sim::kDefaultLoadAddress, body_size - 4), body);
  std::string received;
  Connect(port, sender, received);
  port.SetPort("COM1");
  port.SetBaudRate(115200);
  port.Open();
  sender.Start();
  const bool done = ui.RunUntil([&] { return received.find("LOADCOMP") != std::string::npos; },
                                milliseconds(60000));
  port.Close();
  const sim::WireRecord record = line.Record();
  if (!done || sender.Failed() || record.writes.size() < 3) return 0;
  // writes[0] is the load header, the rest are the blocks.
  const int64_t first_block = record.writes[1].handed_ns;
  const double line_ns = static_cast<double>(body_size) * static_cast<double>(record.byte_ns);
  return line_ns / static_cast<double>(record.last_end_ns - first_block);
}

struct EfficiencyCase {
  sim::LineSettings line;
  double least;
};

void PrintTo(const EfficiencyCase& c, std::ostream* os) {
  *os << c.line.Name();
}

class TransferEfficiencyTest : public ::testing::TestWithParam<EfficiencyCase> {};

// The figure depends on how soon the watcher and the user-interface thread run on a busy
// machine: the best of a few transfers counts, so that one stall of the machine does not decide.
TEST_P(TransferEfficiencyTest, LineStaysBusyWhileTheBodyGoesOut) {
  constexpr int kAttempts = 3;
  double best = 0;
  for (int attempt = 0; attempt < kAttempts && best < GetParam().least; ++attempt) {
    const double efficiency = TransferEfficiency(GetParam().line, 16384);
    std::printf("transfer efficiency %s 115200: %.3f\n", GetParam().line.Name().c_str(),
                efficiency);
    best = std::max(best, efficiency);
  }
  RecordProperty("efficiency", std::to_string(best));
  EXPECT_GE(best, GetParam().least);
}

// On USB lines the chip's buffer hides the time the threads take to hand a transmit-empty on,
// and the port reaches the 0.95 that the POSIX port's line benchmark reaches there. On a UART
// the line idles unless the next block comes within the FIFO's last bytes (about 0.26 ms at
// 115200 with 50-byte blocks; none without a FIFO), so the figure follows how fast threads wake
// on this machine, which under Wine is slower than natively; the floors there catch a port that
// waits for a timer of its own instead of the driver's event (a 10 ms look makes about 0.4).
INSTANTIATE_TEST_SUITE_P(Lines, TransferEfficiencyTest,
                         ::testing::Values(EfficiencyCase{sim::LineSettings::Uart(16), 0.55},
                                           EfficiencyCase{sim::LineSettings::Uart(0), 0.55},
                                           EfficiencyCase{sim::LineSettings::Usb(sim::Ms(1)), 0.95},
                                           EfficiencyCase{sim::LineSettings::Usb(sim::Ms(16)),
                                                          0.95}),
                         [](const ::testing::TestParamInfo<EfficiencyCase>& param_info) {
                           return LineTestName({param_info.param.line, param_info.index});
                         });

}  // namespace
}  // namespace verup::serial::testing
