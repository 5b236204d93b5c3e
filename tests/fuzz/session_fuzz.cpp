// Whole update sessions on the virtual clock against an adapter whose behaviour the fuzzer
// chooses: the simulated adapter's settings and faults, plus a line that drops, replaces, extends
// or delays its answers and delays or withholds its CTS changes, and a user who may decline the
// version question or cancel in the progress dialog. Checked on every run:
// - the active buffer within its capacity after every event;
// - no error reaches the standard error box except a write the port refused (the adapter
//   vanished): any other exception a handler let out is a fault;
// - the session ends within a bounded virtual time (a verdict that never comes is cancelled after
//   an hour, as a user would), and ends clean: port closed, image file closed, both timers
//   stopped, window enabled, progress dialog hidden, and nothing more happens after it;
// - exactly one box, none only when the user declined, or cancelled while no captured settings
//   were at risk; once the adapter was told to erase, a failure box offers the captured settings;
// - the body written during the transfer is a prefix of the image's body;
// - a completed replay wrote every settings line back in order, and none whose refusal the
//   session received. When the line leaves the replay's answers alone, a completed replay also
//   had every line answered "OK" by the adapter; when it may lose, delay or garble them (or
//   invent result codes with its noise) that cannot be asked of the session, which cannot tell
//   an invented "OK" from the adapter's;
// - a failure box after the erase offers no write-back while the adapter sits in its loader.
// Some runs only cut the adapter's answers, at places and with delays the fuzzer chooses within
// the phases' timers: such a session runs twice, whole and cut, and any difference between the
// two (the bytes sent, the boxes, the copy kept, the settings written back and stored) is a
// finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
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

// The port as the session sees it, noting what the session writes during the replay (whole, as
// asked: a write the port cuts short is the port's doing), what goes out while the body is sent,
// whether the erase was asked for, and every write refused while the port was open. Whether it
// tells the CTS line's state, as the system's ports do, is the fuzzer's choice.
class RecordingPort : public TComPort {
 public:
  RecordingPort(SimPort& port, bool reports_cts) : port_(port), reports_cts_(reports_cts) {}
  void Watch(const TMain_Form* form) { form_ = form; }
  void SetPort(const std::string& name) override { port_.SetPort(name); }
  void SetBaudRate(int bps) override { port_.SetBaudRate(bps); }
  void Open() override { port_.Open(); }
  void Close() override { port_.Close(); }
  bool Connected() const override { return port_.Connected(); }
  int Write(const char* data, int count) override {
    const std::string_view asked(data, static_cast<size_t>(std::max(count, 0)));
    if (form_ != nullptr && form_->Comm_phase == 15) replay_asked.append(asked);
    // The loader's second "Y" lets the adapter erase its program, and with it its settings.
    if (form_ != nullptr && asked == "Y" && ++yes_asked == 2) {
      settings_captured_at_erase = form_->Val_recvcnt > 0;
    }
    const bool open = port_.Connected();
    int written = 0;
    try {
      written = port_.Write(data, count);
    } catch (const EComPort& refused) {
      if (open) refusals.emplace_back(refused.what());
      throw;
    }
    if (form_ != nullptr && form_->Comm_phase == 11 && written > 0) {
      body_written.append(data, static_cast<size_t>(written));
    } else if (written > 0) {
      commands.append(data, static_cast<size_t>(written));
    }
    return written;
  }
  int Read(char* data, int count) override { return port_.Read(data, count); }
  void ClearBuffer(bool input, bool output) override { port_.ClearBuffer(input, output); }
  unsigned StateFlags() override { return port_.StateFlags(); }
  std::optional<bool> LineCts() override { return reports_cts_ ? port_.LineCts() : std::nullopt; }
  void SetEvents(TComPortEvents events) override { port_.SetEvents(std::move(events)); }

  bool EraseAsked() const { return yes_asked >= 2; }

  std::string body_written;
  std::string commands;  // everything else written
  std::string replay_asked;
  std::vector<std::string> refusals;  // the texts of the writes refused while open
  int yes_asked = 0;
  bool settings_captured_at_erase = false;

 private:
  SimPort& port_;
  const bool reports_cts_;
  const TMain_Form* form_ = nullptr;
};

// Between the port and the adapter model: what the host sends goes to the model unchanged; what
// the model sends and its CTS changes are what the fuzzer makes of them. Unless `mess_replay`, the
// settings replay's answers stay as the model gives them, and nothing else may make up a result
// code once the load is done, so that the check of a completed replay holds the model to account
// and not the line.
class FuzzedLine : public HostLine, public Device {
 public:
  FuzzedLine(Scheduler& clock, SimPort& port, FuzzedDataProvider& in, bool mess_replay)
      : clock_(clock), port_(port), in_(in), mess_replay_(mess_replay) {}
  void Attach(AdapterModel* model) { model_ = model; }

  void OnBytesFromHost(std::string_view bytes) override {
    if (model_ != nullptr) model_->OnBytesFromHost(bytes);
  }

  void SendToHost(std::string_view bytes) override {
    if (model_ != nullptr && Replaying() && !mess_replay_) {
      port_.SendToHost(bytes);
      return;
    }
    // After the load the adapter's stray bytes must not make up a result code, nor arrive once
    // the replay has begun: a settings line cannot be told from a stray "OK" (no adapter answers
    // its restart probe or its version a minute late).
    const bool after_load =
        !mess_replay_ && model_ != nullptr && model_->phase() == AdapterModel::Phase::Updated;
    const auto fuzzed = [&](size_t max) {
      // Where the line may mess up the replay, a stray result code is as likely as any noise.
      if (mess_replay_ && in_.ConsumeIntegralInRange(0, 3) == 0) {
        return std::string(in_.ConsumeBool() ? "\r\nOK\r\n" : "\r\nERROR\r\n");
      }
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
        out = in_.ConsumeBool() ? out + fuzzed(16) : fuzzed(16) + out;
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
  const bool mess_replay_;
  AdapterModel* model_ = nullptr;
};

// A folder of this process's own for the settings copies, on a memory file system where there is
// one, so that keeping a copy before every erase costs the fuzzer little.
const std::string& CopiesFolder() {
  static const std::string folder = [] {
    const std::filesystem::path shm = "/dev/shm";
    std::error_code error;
    const std::filesystem::path base =
        std::filesystem::is_directory(shm, error) ? shm : std::filesystem::temp_directory_path();
    return (base / ("verup-fuzz-settings-" + std::to_string(::getpid()))).string();
  }();
  return folder;
}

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

AdapterSettings FuzzedAdapter(FuzzedDataProvider& in, bool mess_replay) {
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
  s.answer_delay = Ms(Pick<int64_t>(in, {10, 0, 150, 2900, 5500, 7000}));
  s.silent_at = StepSet(in.ConsumeIntegral<uint16_t>());
  s.error_at = StepSet(in.ConsumeIntegral<uint16_t>());
  s.noise_at = StepSet(in.ConsumeIntegral<uint16_t>());
  s.noise = in.ConsumeRandomLengthString(8);
  if (s.noise.empty()) s.noise = std::string(1, '\0');
  // Noise must not make up a result code for a settings line the adapter did not answer.
  if (s.noise_at.contains(Step::Replay) && !mess_replay)
    std::erase_if(s.noise, [](char c) { return c == 'K' || c == 'R'; });
  s.noise_every = in.ConsumeIntegralInRange(0, 20);
  s.replay.refuse = LineSet(in.ConsumeIntegral<uint16_t>());
  s.replay.unanswered = LineSet(in.ConsumeIntegral<uint16_t>());
  if (in.ConsumeBool()) {
    s.replay.answer_on_send[in.ConsumeIntegralInRange(0, 15)] = in.ConsumeIntegralInRange(2, 6);
  }
  // Settings lines are answered within their 20 s, unless the line may mess up the replay: a
  // later answer cannot be told from the answer to the line sent after it.
  const int64_t latest_answer_ms = mess_replay ? 45000 : 15000;
  if (in.ConsumeBool()) {
    s.replay.delay[in.ConsumeIntegralInRange(0, 15)] =
        Ms(in.ConsumeIntegralInRange<int64_t>(0, latest_answer_ms));
  }
  if (in.ConsumeBool()) {
    s.replay.first_send_delay[in.ConsumeIntegralInRange(0, 15)] =
        Ms(in.ConsumeIntegralInRange<int64_t>(0, latest_answer_ms));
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

// The lines written back, in order: the bytes the session asked to write during the replay, cut
// after each CR. A line sent again after an answer the utility could not read is the same line:
// consecutive sends of the same bytes are taken together.
std::vector<std::string> LinesWritten(std::string_view written) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < written.size();) {
    const size_t cr = written.find('\r', at);
    const size_t end = cr == std::string_view::npos ? written.size() : cr + 1;
    const std::string line(written.substr(at, end - at));
    if (lines.empty() || lines.back() != line) lines.push_back(line);
    at = end;
  }
  return lines;
}

// Every line was written back, in order. With the replay's answers as the adapter gave them, its
// last answer to each line was also "OK", and none was "ERROR".
void CheckCompletedReplay(const TMain_Form& form, const AdapterModel& adapter,
                          const RecordingPort& port, bool answers_untouched) {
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
  REQUIRE(LinesWritten(port.replay_asked) == expected);
  if (!answers_untouched) return;
  std::vector<std::string> sent;
  std::vector<std::string> last_answer;
  for (const AdapterModel::ReplaySend& send : adapter.ReplaySends()) {
    if (sent.empty() || sent.back() != send.bytes) {
      sent.push_back(send.bytes);
      last_answer.emplace_back();
    }
    if (!send.answer.empty()) last_answer.back() = send.answer;
  }
  REQUIRE(sent == expected);
  for (const std::string& answer : last_answer) {
    REQUIRE(dialogue::Contains(answer, dialogue::kOk));
    REQUIRE(!dialogue::Contains(answer, dialogue::kError));
  }
}

// Every error shown in the standard error box is the text of a write the port refused, one box
// for each refusal at most: the session lets nothing else escape its handlers.
void CheckErrors(const std::vector<std::string>& errors, std::vector<std::string> refusals) {
  for (const std::string& error : errors) {
    const auto refusal = std::find(refusals.begin(), refusals.end(), error);
    if (refusal == refusals.end()) {
      std::fprintf(stderr, "session_fuzz: error box: %s\n", error.c_str());
    }
    REQUIRE(refusal != refusals.end());
    refusals.erase(refusal);
  }
}

// The state every ended session leaves: nothing open, nothing running, the window usable.
void CheckEndedCleanly(const TMain_Form& form, const SimPort& port, const VirtualTimer& timer2,
                       const VirtualTimer& tm_timeout, const testing::FakeMainView& main,
                       const testing::FakeStatusView& status) {
  REQUIRE(form.Comm_phase == 0);
  REQUIRE(!port.Connected());
  REQUIRE(!form.Bpg_file.is_open());
  REQUIRE(timer2.Interval() == 0);
  REQUIRE(tm_timeout.Interval() == 0);
  REQUIRE(main.enabled);
  REQUIRE(!status.visible);
}

// What one run came to, as the adapter and the user can tell: every byte sent outside the body's
// blocks (how much of a body a loader's late "LOADERR" let through depends on its timing), the
// boxes with their settings, the copy kept (its time lines left out), and what the adapter was
// given, stored and runs.
struct RunRecord {
  std::string commands;
  std::vector<std::string> boxes;
  std::vector<std::string> errors;
  std::string copy;
  std::vector<std::string> written_back;
  std::vector<std::string> stored;
  int firmware = 0;
  int ends = 0;
  bool operator==(const RunRecord&) const = default;
};

std::string CopyWithoutTimes(const std::string& path) {
  if (path.empty()) return "(none)";
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::string kept;
  while (std::getline(in, line)) {
    if (line.starts_with("# time:")) continue;
    if (line.starts_with("# outcome: written back and stored later")) line.resize(41);
    kept += line + "\n";
  }
  return kept;
}

// The choices that make one run: the adapter, the line between, and the user.
struct RunChoices {
  const Image* image = nullptr;
  AdapterSettings settings;
  bool mess_replay = false;
  bool declines = false;
  Micros cancel_from = -1;
  size_t receive_piece = 16;
  std::optional<int> write_accept_limit;
  bool reports_cts = true;
  int copy_choice = 0;
};

// One whole session as the choices make it, with every rule above checked. `in` feeds a line that
// messes with the adapter's answers; without it the answers reach the port as the adapter sends
// them (its own cuts included).
RunRecord RunSession(const RunChoices& c, FuzzedDataProvider* in) {
  const Image& image = *c.image;
  const AdapterSettings& settings = c.settings;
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
  sim_port.SetReceivePiece(c.receive_piece);
  if (c.write_accept_limit) sim_port.SetWriteAcceptLimit(*c.write_accept_limit);
  std::optional<FuzzedLine> fuzzed_line;
  if (in != nullptr) fuzzed_line.emplace(clock, sim_port, *in, c.mess_replay);
  HostLine& line = fuzzed_line ? static_cast<HostLine&>(*fuzzed_line) : sim_port;
  AdapterModel adapter(clock, line, settings);
  if (fuzzed_line) {
    fuzzed_line->Attach(&adapter);
    sim_port.AttachDevice(&*fuzzed_line);
  } else {
    sim_port.AttachDevice(&adapter);
  }
  RecordingPort port(sim_port, c.reports_cts);
  VirtualTimer timer2(clock);
  VirtualTimer tm_timeout(clock);
  FuzzMainView main([&clock] { return clock.NowMs(); });
  testing::FakeStatusView status;
  testing::FakeVerCheckView ver;
  ver.answer = c.declines ? 0 : 1;
  // The copy of the settings before the erase: kept, or not to be written (a folder that cannot
  // be made), and then the user goes on without it or stops there.
  main.go_on_without_copy = c.copy_choice == 2;
  TMain_Form form(port, timer2, tm_timeout, main, status, ver);
  form.Settings_copies_folder = c.copy_choice <= 1 ? CopiesFolder() : std::string();
  port.Watch(&form);
  session_log = &main.log;

  form.FormCreate(image.path);
  main.boxes.clear();
  form.HandleEvent([&form] { form.Bt_jikkouClick(); });

  bool cancelled = false;
  // What はい does in the progress dialog; not offered while the update cannot be cancelled.
  const auto cancel = [&] {
    cancelled = true;
    form.HandleEvent([&form] { form.CancelUpdate(); });
    status.Hide();
  };
  bool refusal_received = false;
  Micros in_phase12_since = -1;
  const auto ended = [&] {
    CheckBuffer(form);
    if (form.Comm_phase == 15 && dialogue::Contains(form.Received(), dialogue::kError)) {
      refusal_received = true;
    }
    if (!cancelled && c.cancel_from >= 0 && clock.Now() >= c.cancel_from && form.Comm_phase != 0 &&
        status.visible && !status.cancel_locked) {
      cancel();
    }
    if (form.Comm_phase == 12) {
      if (in_phase12_since < 0) in_phase12_since = clock.Now();
      if (clock.Now() - in_phase12_since > Ms(3600 * 1000)) cancel();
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
                 "captured %d, replay answers %s, cuts within %lld ms, %s\n",
                 static_cast<long long>(clock.Now() / 1000000), form.Comm_phase,
                 settings.listing.size(), settings.listing_burst,
                 static_cast<long long>(settings.listing_pause / 1000), form.Val_recvcnt,
                 c.mess_replay ? "messed with" : "untouched",
                 static_cast<long long>(settings.cuts.within / 1000),
                 c.declines ? "declined" : (cancelled ? "cancelled" : "not cancelled"));
    for (const auto& box : main.boxes)
      std::fprintf(stderr, "box at %lld: %s\n", static_cast<long long>(box.at_ms),
                   box.text.c_str());
  }
  CheckEndedCleanly(form, sim_port, timer2, tm_timeout, main, status);
  // Nothing follows the end: no tick, no box, no write.
  const size_t boxes = main.boxes.size();
  const std::string written = sim_port.Written();
  clock.AdvanceMs(600000);
  CheckEndedCleanly(form, sim_port, timer2, tm_timeout, main, status);
  REQUIRE(main.boxes.size() == boxes);
  REQUIRE(sim_port.Written() == written);

  CheckErrors(main.errors, port.refusals);
  const bool at_risk = port.EraseAsked() && port.settings_captured_at_erase;
  // Stopped for want of a copy: before the erase, and without a box (nothing failed).
  if (form.No_copy_stop_flag) REQUIRE(c.copy_choice == 3 && !port.EraseAsked());
  if (c.copy_choice <= 1 && port.EraseAsked() && port.settings_captured_at_erase) {
    REQUIRE(!form.Val_copy_path.empty());
  }
  const bool quiet_end =
      (c.declines && ver.shown > 0) || (cancelled && !at_risk) || form.No_copy_stop_flag;
  REQUIRE(main.boxes.size() == (quiet_end ? 0u : 1u));
  REQUIRE(image.body.substr(0, port.body_written.size()) == port.body_written);
  for (const testing::ShownBox& box : main.boxes) {
    if (box.caption == text::kCaptionDone) {
      REQUIRE(!refusal_received);
      CheckCompletedReplay(form, adapter, port, !c.mess_replay);
    } else if (at_risk) {
      REQUIRE(box.kept.has_value() && !box.kept->listing.empty());
      if (refusal_received) REQUIRE(!box.kept->refused.empty());
      // With its program erased and not yet loaded again, the adapter is offered no write-back.
      REQUIRE(box.kept->restorable == (form.Load_done_flag || !form.Erase_begun_flag));
    }
  }

  RunRecord record;
  record.commands = port.commands;
  for (const testing::ShownBox& box : main.boxes) {
    std::string shown = box.caption + ": " + box.text;
    if (box.kept) {
      for (const std::string& line : box.kept->refused)
        shown += "\nrefused " + line;
      for (const std::string& line : box.kept->unanswered)
        shown += "\nunanswered " + line;
      shown += "\nlisting " + box.kept->listing + (box.kept->restorable ? "" : "\nin the loader");
    }
    record.boxes.push_back(shown);
  }
  record.errors = main.errors;
  record.copy = CopyWithoutTimes(form.Val_copy_path);
  record.written_back = adapter.ReplayedLines();
  record.stored = adapter.StoredSettings();
  record.firmware = static_cast<int>(adapter.firmware());
  record.ends = main.terminate_requests;
  return record;
}

// The adapter of a run whose answers are cut: its timing kept clear of its phases' timers by
// more than the cuts may add (2.5 s), so that the whole-answer run's outcome is the one to
// expect; its listing without result codes of its own, which no adapter lists and which no
// session could tell from the listing's end.
void KeepClearOfTheTimers(AdapterSettings& s) {
  if (s.answer_delay > Ms(150)) s.answer_delay = Ms(10);
  if (s.listing_pause > Ms(500)) s.listing_pause = Ms(40);
  if (s.erase_pace > Ms(400)) s.erase_pace = Ms(400);
  s.body_hold_time = Ms(50);
  if (s.mlr_restart != kNever && s.mlr_restart != Ms(0)) s.mlr_restart = Ms(12000);
  if (s.load_restart != kNever && s.load_restart != Ms(0)) s.load_restart = Ms(20000);
  std::erase(s.listing, 'K');
  std::erase(s.noise, 'K');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  RunChoices choices;
  choices.image = &Images()[in.ConsumeIntegralInRange<size_t>(0, Images().size() - 1)];
  // Either a line that loses, garbles and delays the adapter's answers, or one that only cuts
  // them, run twice: whole and cut, with the same outcome to come of both.
  const bool cut_answers = in.ConsumeIntegralInRange(0, 3) == 0;
  choices.mess_replay = !cut_answers && in.ConsumeBool();
  choices.settings = FuzzedAdapter(in, choices.mess_replay);
  // The user: answers the version question, and may press 中止 and confirm it once the progress
  // dialog lets him, at the first chance from a moment of the fuzzer's choosing.
  choices.declines = in.ConsumeIntegralInRange(0, 7) == 7;
  const bool may_cancel = in.ConsumeBool();
  const Micros cancel_at = Ms(in.ConsumeIntegralInRange<int64_t>(0, 900000));
  if (may_cancel && !cut_answers) choices.cancel_from = cancel_at;
  choices.receive_piece = Pick<size_t>(in, {16, 1, 3, 0, 7, 64});
  if (in.ConsumeBool()) choices.write_accept_limit = in.ConsumeIntegralInRange(0, 60);
  choices.reports_cts = in.ConsumeBool();
  choices.copy_choice = in.ConsumeIntegralInRange(0, 3);
  if (!cut_answers) {
    RunSession(choices, &in);
    return 0;
  }
  KeepClearOfTheTimers(choices.settings);
  const RunRecord whole = RunSession(choices, nullptr);
  choices.settings.cuts = {Ms(in.ConsumeIntegralInRange<int64_t>(0, 2500)),
                           in.ConsumeIntegral<uint32_t>(), in.ConsumeIntegralInRange(1, 6)};
  const RunRecord cut = RunSession(choices, nullptr);
  if (!(cut == whole)) {
    std::fprintf(stderr, "cut answers: %zu/%zu command bytes, %zu/%zu boxes\n", cut.commands.size(),
                 whole.commands.size(), cut.boxes.size(), whole.boxes.size());
    for (const std::string& box : whole.boxes)
      std::fprintf(stderr, "whole: %s\n", box.c_str());
    for (const std::string& box : cut.boxes)
      std::fprintf(stderr, "cut: %s\n", box.c_str());
  }
  REQUIRE(cut == whole);
  return 0;
}
