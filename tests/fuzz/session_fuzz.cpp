// Whole update sessions on the virtual clock against an adapter whose behaviour the fuzzer
// chooses: the simulated adapter's settings and faults, plus a line that drops, replaces, extends
// or delays its answers and delays or withholds its CTS changes. Every question is confirmed.
// Checked on every run: the active buffer within its capacity after every event; the session ends
// within a bounded virtual time (a verdict that never comes is cancelled after an hour, as a user
// would); the body written during the transfer is a prefix of the image's body; and a session that
// reports completion had every settings line answered "OK" by the adapter and none refused.
#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Verup.h"
#include "core/dialogue.h"
#include "sim/adapter_model.h"
#include "sim/image_maker.h"
#include "sim/settings_listing.h"
#include "sim/sim_port.h"
#include "sim/virtual_clock.h"
#include "support/fake_views.h"

namespace {

using namespace verup;
using namespace verup::sim;

// A broken rule: says which, with what the session logged, and stops the run as a finding.
const std::string* session_log = nullptr;
#define REQUIRE(holds) Require(holds, #holds, __LINE__)
void Require(bool holds, const char* rule, int line) {
  if (holds) return;
  std::fprintf(stderr, "session_fuzz: broken rule at line %d: %s\n", line, rule);
  if (session_log != nullptr) {
    const std::string& log = *session_log;
    std::fprintf(stderr, "dialogue log (end):\n%s\n",
                 log.substr(log.size() > 3000 ? log.size() - 3000 : 0).c_str());
  }
  std::abort();
}

struct Image {
  std::string path;
  std::string body;
};

// Images written once per process, removed when it ends: bodies around the block size and a
// usual one.
struct ImageFolder {
  ImageFolder() {
    path = std::filesystem::temp_directory_path() /
           ("verup-session-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    for (const uint32_t size : {1249u, 1u, 50u, 51u, 4u, 0u}) {
      ImageSpec spec;
      spec.body_size = size;
      const auto file = path / ("KX550V201_" + std::to_string(size) + ".BIN");
      WriteImage(file.string(), spec);
      images.push_back({file.string(), MakeImageBody(spec)});
    }
  }
  ~ImageFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
  std::vector<Image> images;
};

const std::vector<Image>& Images() {
  static const ImageFolder folder;
  return folder.images;
}

// The port as the session sees it, noting what is written while the body goes out.
class RecordingPort : public TComPort {
 public:
  explicit RecordingPort(SimPort& port) : port_(port) {}
  void Watch(const int* phase) { phase_ = phase; }
  void SetPort(const std::string& name) override { port_.SetPort(name); }
  void SetBaudRate(int bps) override { port_.SetBaudRate(bps); }
  void Open() override { port_.Open(); }
  void Close() override { port_.Close(); }
  bool Connected() const override { return port_.Connected(); }
  int Write(const char* data, int count) override {
    const int written = port_.Write(data, count);
    if (phase_ != nullptr && *phase_ == 11 && written > 0) {
      body_written.append(data, static_cast<size_t>(written));
    }
    return written;
  }
  int Read(char* data, int count) override { return port_.Read(data, count); }
  void ClearBuffer(bool input, bool output) override { port_.ClearBuffer(input, output); }
  unsigned StateFlags() override { return port_.StateFlags(); }
  void SetEvents(TComPortEvents events) override { port_.SetEvents(std::move(events)); }

  std::string body_written;

 private:
  SimPort& port_;
  const int* phase_ = nullptr;
};

// Between the port and the adapter model: what the host sends goes to the model unchanged; what
// the model sends and its CTS changes are what the fuzzer makes of them. The settings replay's
// answers stay as the model gives them, so that the check of a completed replay holds the model
// to account and not the line.
class FuzzedLine : public HostLine, public Device {
 public:
  FuzzedLine(Scheduler& clock, SimPort& port, FuzzedDataProvider& in)
      : clock_(clock), port_(port), in_(in) {}
  void Attach(AdapterModel* model) { model_ = model; }

  void OnBytesFromHost(std::string_view bytes) override {
    if (model_ != nullptr) model_->OnBytesFromHost(bytes);
  }

  void SendToHost(std::string_view bytes) override {
    if (model_ != nullptr && Replaying()) {
      port_.SendToHost(bytes);
      return;
    }
    // After the load the adapter's stray bytes must not make up a result code, nor arrive once
    // the replay has begun: a settings line cannot be told from a stray "OK" (no adapter answers
    // its restart probe or its version a minute late).
    const bool after_load = model_ != nullptr && model_->phase() == AdapterModel::Phase::Updated;
    const auto fuzzed = [&](size_t max) {
      std::string extra = in_.ConsumeRandomLengthString(max);
      if (after_load) std::erase_if(extra, [](char c) { return c == 'K' || c == 'R'; });
      return extra;
    };
    std::string out(bytes);
    switch (in_.ConsumeIntegral<uint8_t>() % 8) {
      case 4:
        return;  // lost
      case 5:
        out = fuzzed(64);
        break;
      case 6:
        out += fuzzed(16);
        break;
      case 7: {
        const Micros late = Ms(in_.ConsumeIntegralInRange<int64_t>(0, 40000));
        clock_.After(late, [this, out, after_load] {
          if (!(after_load && Replaying())) port_.SendToHost(out);
        });
        return;
      }
      default:
        break;
    }
    port_.SendToHost(out);
  }

  void SetCts(bool on) override {
    switch (in_.ConsumeIntegral<uint8_t>() % 6) {
      case 4:
        if (on) return;  // a rise that never comes
        break;
      case 5: {
        const Micros late = Ms(in_.ConsumeIntegralInRange<int64_t>(0, 70000));
        clock_.After(late, [this, on] { port_.SetCts(on); });
        return;
      }
      default:
        break;
    }
    port_.SetCts(on);
  }

  void Vanish() override { port_.Vanish(); }

 private:
  bool Replaying() const { return model_->phase() == AdapterModel::Phase::Replay; }

  Scheduler& clock_;
  SimPort& port_;
  FuzzedDataProvider& in_;
  AdapterModel* model_ = nullptr;
};

// The main window's stand-in, keeping only the end of the diagnostic log: the session logs the
// whole receive buffer after every arrival, which for a long listing in small pieces would make
// the harness, not the session, the slow part.
class FuzzMainView : public testing::FakeMainView {
 public:
  using FakeMainView::FakeMainView;
  void AppendLog(const std::string& utf8) override {
    log += utf8;
    if (log.size() > 2 * kKept) log.erase(0, log.size() - kKept);
  }

 private:
  static constexpr size_t kKept = 3000;
};

std::set<Step> StepSet(uint16_t mask) {
  std::set<Step> steps;
  for (int i = 0; i < 14; ++i) {
    if ((mask >> i) & 1) steps.insert(static_cast<Step>(i));
  }
  return steps;
}

std::set<int> LineSet(uint16_t mask) {
  std::set<int> lines;
  for (int i = 0; i < 16; ++i) {
    if ((mask >> i) & 1) lines.insert(i);
  }
  return lines;
}

template <class T>
T Pick(FuzzedDataProvider& in, std::initializer_list<T> choices) {
  const size_t at = in.ConsumeIntegralInRange<size_t>(0, choices.size() - 1);
  return *(choices.begin() + at);
}

AdapterSettings FuzzedAdapter(FuzzedDataProvider& in) {
  AdapterSettings s;
  s.second_firmware_area = in.ConsumeBool();
  s.ident_shape = Pick(in, {IdentShape::Standard, IdentShape::OneLine, IdentShape::OkOnlyToAti3});
  s.version = Pick<std::string>(in, {"1.00", "2.01", "0.01", "1.0A", "2.0A"});
  s.new_version = Pick<std::string>(in, {"2.01", "2.00", "2.0"});
  s.version_suffix = Pick<std::string>(in, {" 2004/06/15 REV.B", "", " REV.C"});
  s.echo_on_start = !in.ConsumeBool();
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 1:
      s.listing = "";
      break;
    case 2:
      s.listing = in.ConsumeRandomLengthString(300);
      break;
    case 3:
      s.listing = "ATE1X4Q1V0\r\n\r\nATS0=2\r\nATS2=43";
      break;
    case 4:
      s.listing = LongListing(Pick<size_t>(in, {2000, 9994, 12000}));
      break;
    default:
      break;
  }
  s.listing_burst = Pick<size_t>(in, {256, 1, 7, 1024});
  // The session logs its whole receive buffer after every arrival: a long listing in tiny pieces
  // costs time squared in the log, which says nothing new about the session.
  if (s.listing.size() > 1000) s.listing_burst = std::max<size_t>(s.listing_burst, 256);
  s.listing_pause = Ms(Pick<int64_t>(in, {40, 0, 500, 2900, 3100}));
  s.erase_marks = in.ConsumeIntegralInRange(0, 8);
  s.erase_pace = Ms(Pick<int64_t>(in, {400, 0, 14000, 16000}));
  s.body_hold_every = Pick<uint32_t>(in, {0, 50, 700, 1});
  s.body_hold_time = Ms(Pick<int64_t>(in, {50, 36000, 61000}));
  s.mlr_restart = Pick<Micros>(in, {Ms(12000), kNever, Ms(0), Ms(80000), Ms(300000)});
  s.load_restart = Pick<Micros>(in, {Ms(20000), kNever, Ms(0), Ms(45000), Ms(76000)});
  s.answer_delay = Ms(Pick<int64_t>(in, {10, 0, 2900, 5500, 7000}));
  s.silent_at = StepSet(in.ConsumeIntegral<uint16_t>());
  s.error_at = StepSet(in.ConsumeIntegral<uint16_t>());
  s.noise_at = StepSet(in.ConsumeIntegral<uint16_t>());
  s.noise = in.ConsumeRandomLengthString(8);
  if (s.noise.empty()) s.noise = std::string(1, '\0');
  // Noise must not make up a result code for a settings line the adapter did not answer.
  if (s.noise_at.contains(Step::Replay))
    std::erase_if(s.noise, [](char c) { return c == 'K' || c == 'R'; });
  s.noise_every = in.ConsumeIntegralInRange(0, 20);
  s.replay.refuse = LineSet(in.ConsumeIntegral<uint16_t>());
  s.replay.unanswered = LineSet(in.ConsumeIntegral<uint16_t>());
  if (in.ConsumeBool()) {
    s.replay.answer_on_send[in.ConsumeIntegralInRange(0, 15)] = in.ConsumeIntegralInRange(2, 6);
  }
  // Settings lines are answered within their 20 s; a later answer cannot be told from the
  // answer to the line sent after it.
  if (in.ConsumeBool()) {
    s.replay.delay[in.ConsumeIntegralInRange(0, 15)] = Ms(in.ConsumeIntegralInRange(0, 15000));
  }
  if (in.ConsumeBool()) {
    s.replay.first_send_delay[in.ConsumeIntegralInRange(0, 15)] =
        Ms(in.ConsumeIntegralInRange(0, 15000));
  }
  if (in.ConsumeBool()) s.loaderr_after_bytes = in.ConsumeIntegralInRange<uint32_t>(0, 1300);
  if (in.ConsumeBool()) {
    s.vanish_at = static_cast<Step>(in.ConsumeIntegralInRange(0, 13));
    s.vanish_occurrence = in.ConsumeIntegralInRange(0, 3);
  }
  if (in.ConsumeBool()) s.vanish_after_bytes = in.ConsumeIntegralInRange<uint32_t>(0, 1300);
  return s;
}

int CountOf(std::string_view text, char c) {
  return static_cast<int>(std::count(text.begin(), text.end(), c));
}

// The lines the replay must write back, in order: the captured text cut at each CR, blank ones
// left out.
std::vector<std::string> LinesToWriteBack(const TMain_Form& form) {
  const std::string_view text(form.Valbuf, static_cast<size_t>(form.Val_recvcnt));
  std::vector<std::string> lines;
  for (int32_t at = 0; at < form.Val_recvcnt;) {
    const int32_t end = dialogue::ReplayLineEnd(text, at);
    const std::string_view line =
        text.substr(static_cast<size_t>(at), static_cast<size_t>(end - at + 1));
    if (!dialogue::BlankReplayLine(line)) lines.emplace_back(line);
    at = end + 1;
  }
  return lines;
}

void CheckBuffer(const TMain_Form& form) {
  const bool buf = form.Rbuf == form.Buf && form.Rbuf_maxlen == TMain_Form::kBufCapacity;
  const bool valbuf = form.Rbuf == form.Valbuf && form.Rbuf_maxlen == TMain_Form::kValbufCapacity;
  REQUIRE(buf || valbuf);
  REQUIRE(form.Recv_cnt >= 0 && form.Recv_cnt <= form.Rbuf_maxlen);
  REQUIRE(form.Rbuf[form.Recv_cnt] == 0);
}

// Every line was written back, in order, and the adapter's last answer to each was "OK". A line
// sent again after an answer the utility could not read (noise inside its result code) is the
// same line: consecutive sends of the same bytes are taken together, on both sides.
void CheckCompletedReplay(const TMain_Form& form, const AdapterModel& adapter) {
  std::vector<std::string> sent;
  std::vector<std::string> last_answer;
  for (const AdapterModel::ReplaySend& send : adapter.ReplaySends()) {
    if (sent.empty() || sent.back() != send.bytes) {
      sent.push_back(send.bytes);
      last_answer.emplace_back();
    }
    if (!send.answer.empty()) last_answer.back() = send.answer;
  }
  std::vector<std::string> expected = LinesToWriteBack(form);
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  if (std::getenv("VERUP_FUZZ_TRACE") != nullptr) {
    for (const AdapterModel::ReplaySend& send : adapter.ReplaySends()) {
      std::fprintf(stderr, "adapter: line %d send %d [%s] answered [%s]\n", send.line, send.send,
                   send.bytes.c_str(), send.answer.c_str());
    }
    for (const std::string& line : expected)
      std::fprintf(stderr, "expected [%s]\n", line.c_str());
  }
  REQUIRE(sent == expected);
  for (const std::string& answer : last_answer) {
    REQUIRE(dialogue::Contains(answer, dialogue::kOk));
    REQUIRE(!dialogue::Contains(answer, dialogue::kError));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const Image& image = Images()[in.ConsumeIntegralInRange<size_t>(0, Images().size() - 1)];
  AdapterSettings settings = FuzzedAdapter(in);
  const size_t listing_bursts =
      settings.listing.size() / std::max<size_t>(1, settings.listing_burst) + 1;
  const Micros listing_time =
      static_cast<Micros>(listing_bursts) * (settings.listing_pause + Ms(1000));
  const Micros hold_time =
      settings.body_hold_every == 0
          ? 0
          : static_cast<Micros>(image.body.size() / settings.body_hold_every + 1) *
                (settings.body_hold_time + Ms(1000));

  VirtualClock clock;
  SimPort sim_port(clock);
  sim_port.SetReceivePiece(Pick<size_t>(in, {16, 1, 3, 0, 7, 64}));
  if (in.ConsumeBool()) sim_port.SetWriteAcceptLimit(in.ConsumeIntegralInRange(0, 60));
  FuzzedLine line(clock, sim_port, in);
  AdapterModel adapter(clock, line, settings);
  line.Attach(&adapter);
  sim_port.AttachDevice(&line);
  RecordingPort port(sim_port);
  VirtualTimer timer2(clock);
  VirtualTimer tm_timeout(clock);
  FuzzMainView main([&clock] { return clock.NowMs(); });
  testing::FakeStatusView status;
  testing::FakeVerCheckView ver;
  TMain_Form form(port, timer2, tm_timeout, main, status, ver);
  port.Watch(&form.Comm_phase);
  session_log = &main.log;

  form.FormCreate(image.path);
  main.boxes.clear();
  form.HandleEvent([&form] { form.Bt_jikkouClick(); });

  Micros in_phase12_since = -1;
  const auto ended = [&] {
    CheckBuffer(form);
    if (form.Comm_phase == 12) {
      if (in_phase12_since < 0) in_phase12_since = clock.Now();
      if (clock.Now() - in_phase12_since > Ms(3600 * 1000)) form.CancelUpdate();
    } else {
      in_phase12_since = -1;
    }
    // The settings lines' share of the bound is counted only once the rest of it has passed.
    const Micros base = Ms(4 * 3600 * 1000) + listing_time + hold_time;
    if (clock.Now() > base) {
      const std::string_view captured(form.Valbuf,
                                      static_cast<size_t>(std::max(0, form.Val_recvcnt)));
      REQUIRE(clock.Now() <= base + CountOf(captured, '\r') * Ms(130000));
    }
    return form.Comm_phase == 0 || main.terminate_requests > 0;
  };
  REQUIRE(clock.RunUntil(ended, Ms(int64_t{48} * 3600 * 1000)));

  if (std::getenv("VERUP_FUZZ_TRACE") != nullptr) {  // what a finding did, for a person
    std::fprintf(stderr,
                 "ended at %lld s virtual, phase %d, listing %zu bytes burst %zu pause %lld ms, "
                 "captured %d\n",
                 static_cast<long long>(clock.Now() / 1000000), form.Comm_phase,
                 settings.listing.size(), settings.listing_burst,
                 static_cast<long long>(settings.listing_pause / 1000), form.Val_recvcnt);
    for (const auto& box : main.boxes)
      std::fprintf(stderr, "box at %lld: %s\n", static_cast<long long>(box.at_ms),
                   box.text.c_str());
  }
  REQUIRE(image.body.substr(0, port.body_written.size()) == port.body_written);
  for (const testing::ShownBox& box : main.boxes) {
    if (box.caption == text::kCaptionDone) CheckCompletedReplay(form, adapter);
  }
  return 0;
}
