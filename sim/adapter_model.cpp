/*
 * Plays the adapter's side of a firmware update over a simulated serial line. Host bytes enter
 * through OnBytesFromHost, which gives each one to the handler of the current phase; a normal
 * update runs from command mode through the two loader questions, the erase, the load header, the
 * body, its check and a restart to the settings written back. Answers leave through Emit, which
 * adds a step's noise, delay and pause, then through Later on the clock, and then through Send,
 * which may cut them into pieces. The configured faults are asked for by step on the way, and can
 * silence, refuse or end the session. Settings live in two lists, the current one and the stored
 * one, and a restart goes back to the stored one.
 */
#include "sim/adapter_model.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "sim/escape.h"
#include "sim/settings_listing.h"

namespace verup::sim {

namespace {

// A command line longer than this is refused; the bytes beyond it are dropped.
constexpr size_t kMaxLine = 4096;
// One byte 'A', four of address, four of length and a closing '\r': 1 + 4 + 4 + 1.
constexpr size_t kLoadHeaderSize = 10;
constexpr size_t kLogLimit = 96;

// The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the higher
// bits. The bytes 00 01 00 02 give 65538. Callers pass at least four bytes; fewer would give a
// smaller number, not an error.
uint32_t BigEndian32(std::string_view bytes) {
  uint32_t value = 0;
  for (char c : bytes.substr(0, 4))
    value = (value << 8) | static_cast<unsigned char>(c);
  return value;
}

// A host that ends its lines with CR LF leaves the LF at the head of the next line, because a line
// ends here at the CR. Only one LF is taken off.
std::string StripLeadingLf(const std::string& raw) {
  return !raw.empty() && raw[0] == '\n' ? raw.substr(1) : raw;
}

}  // namespace

AdapterModel::AdapterModel(Scheduler& clock, HostLine& line, AdapterSettings settings)
    : clock_(clock), line_(line), settings_(std::move(settings)) {
  modes_.echo = settings_.echo_on_start;
  // A xorshift state of zero stays zero for good, so seed 0 is replaced by 1.
  random_state_ = settings_.cuts.seed == 0 ? 1 : settings_.cuts.seed;
  stored_settings_ = ListingCommands(settings_.listing);
  current_settings_ = stored_settings_;
}

AdapterModel::~AdapterModel() = default;

const char* AdapterModel::PhaseName(Phase phase) {
  switch (phase) {
    case Phase::Command:
      return "command";
    case Phase::Restarting:
      return "restarting";
    case Phase::LoaderPrompt:
      return "loader-prompt";
    case Phase::LoaderModel:
      return "loader-model";
    case Phase::Erasing:
      return "erasing";
    case Phase::AwaitHeader:
      return "await-header";
    case Phase::ReceivingBody:
      return "receiving-body";
    case Phase::Verifying:
      return "verifying";
    case Phase::LoadFailed:
      return "load-failed";
    case Phase::LoadRestarting:
      return "load-restarting";
    case Phase::Updated:
      return "updated";
    case Phase::Replay:
      return "replay";
    case Phase::Vanished:
      return "vanished";
  }
  return "?";
}

const char* AdapterModel::FirmwareName(Firmware firmware) {
  switch (firmware) {
    case Firmware::Old:
      return "old";
    case Firmware::Erased:
      return "erased";
    case Firmware::New:
      return "new";
  }
  return "?";
}

// Resends carry a send number of 2 or more, so taking only the first sends lists each line once,
// in the order the host began them.
std::vector<std::string> AdapterModel::ReplayedLines() const {
  std::vector<std::string> lines;
  for (const auto& send : replay_sends_) {
    if (send.send == 1) lines.push_back(send.bytes);
  }
  return lines;
}

// ---- Plumbing ----

void AdapterModel::SetPhase(Phase phase) {
  if (phase == phase_) return;
  phase_ = phase;
  Log(std::string("phase ") + PhaseName(phase));
}

void AdapterModel::Log(const std::string& text) {
  if (log_) log_(text);
}

void AdapterModel::Later(Micros delay, std::function<void()> task) {
  // A task can come due after the model is gone. The weak pointer is tested first, before phase_
  // is read through this, and the phase test drops whatever was still scheduled when the adapter
  // vanished.
  clock_.After(delay, [this, alive = std::weak_ptr<int>(alive_), task = std::move(task)] {
    if (alive.lock() && phase_ != Phase::Vanished) task();
  });
}

AdapterModel::Fault AdapterModel::FaultAt(Step step) {
  // Each call counts as one occurrence of the step, so a step must ask once per occurrence.
  // Counting starts at 0: a vanish_occurrence of 1 vanishes at the second one. Vanishing goes
  // before silence, and silence before an error.
  const int occurrence = occurrences_[step]++;
  if (settings_.vanish_at == step && occurrence == settings_.vanish_occurrence) {
    return Fault::Vanish;
  }
  if (settings_.silent_at.contains(step)) {
    Log(std::string("silent at ") + StepName(step));
    return Fault::Silent;
  }
  if (settings_.error_at.contains(step)) return Fault::Error;
  return Fault::None;
}

// True means that the fault has dealt with the step and the caller must return without answering.
// With error_answers false an error fault changes nothing and the step goes on as usual, which
// suits steps that have no error answer.
bool AdapterModel::CommitFault(Step step, bool error_answers) {
  switch (FaultAt(step)) {
    case Fault::Vanish:
      DoVanish();
      return true;
    case Fault::Silent:
      return true;
    case Fault::Error:
      if (!error_answers) break;
      Answer(step, ResultCode(false, modes_));
      return true;
    case Fault::None:
      break;
  }
  return false;
}

// Noise goes in front, then after each full group of noise_every bytes except at the very end.
// With noise "#" and a group of 2, "ABCDE" becomes "#AB#CD#E". A group of 0 leaves only the noise
// in front.
std::string AdapterModel::Noisy(Step step, std::string bytes) const {
  if (!settings_.noise_at.contains(step) || settings_.noise.empty()) return bytes;
  std::string noisy = settings_.noise;
  const size_t every = settings_.noise_every > 0 ? static_cast<size_t>(settings_.noise_every) : 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    noisy += bytes[i];
    if (every > 0 && (i + 1) % every == 0 && i + 1 < bytes.size()) noisy += settings_.noise;
  }
  return noisy;
}

Micros AdapterModel::DelayAt(Step step) const {
  const auto extra = settings_.delay_at.find(step);
  return extra != settings_.delay_at.end() ? extra->second : 0;
}

void AdapterModel::Emit(std::optional<Step> step, std::string bytes, Micros base,
                        std::function<void()> then) {
  // The nested calls for a pause pass no step, so noise, delay and pause are applied once. The
  // pause point counts noise bytes too, and an answer no longer than that point goes out whole.
  // The follow-up task goes with the second part, so it runs when the whole answer is out.
  if (step) {
    bytes = Noisy(*step, std::move(bytes));
    base += DelayAt(*step);
    if (const auto pause = settings_.pause_at.find(*step);
        pause != settings_.pause_at.end() && pause->second.after_bytes < bytes.size()) {
      std::string rest = bytes.substr(pause->second.after_bytes);
      bytes.resize(pause->second.after_bytes);
      Emit(std::nullopt, std::move(bytes), base);
      Emit(std::nullopt, std::move(rest), base + pause->second.pause, std::move(then));
      return;
    }
  }
  Later(base, [this, bytes = std::move(bytes), then = std::move(then)]() mutable {
    if (!bytes.empty()) Log("adapter: " + EscapeBytes(bytes, kLogLimit));
    Send(std::move(bytes), std::move(then));
  });
}

uint32_t AdapterModel::Random(uint32_t below) {
  // xorshift32: the same pieces for the same seed on every system.
  random_state_ ^= random_state_ << 13;
  // The result lies in 0 to below - 1, or is 0 when below is 0. The state moves on in either case,
  // so the sequence depends only on the seed and the number of draws.
  random_state_ ^= random_state_ >> 17;
  random_state_ ^= random_state_ << 5;
  return below == 0 ? 0 : random_state_ % below;
}

void AdapterModel::Send(std::string bytes, std::function<void()> then) {
  const AnswerCuts& cuts = settings_.cuts;
  const Micros now = clock_.Now();
  // The direct way is open only while no piece is waiting; otherwise even a single byte has to
  // queue, or it would overtake an earlier answer.
  if (pieces_.empty() && (cuts.within <= 0 || bytes.size() < 2)) {
    if (!bytes.empty()) line_.SendToHost(bytes);
    if (then) then();
    return;
  }
  // The pieces queue up behind those still on their way: one line carries them in order.
  const Micros start = pieces_.empty() ? now : std::max(now, pieces_.back().at);
  // Each entry is the offset where a piece begins. Cuts fall between 1 and size - 1, so no piece
  // is empty once duplicates are gone: for 10 bytes, cuts at 7, 3 and 7 leave starts 0, 3 and 7,
  // hence pieces of 3, 4 and 3 bytes.
  std::vector<size_t> starts = {0};
  if (cuts.within > 0) {
    const uint32_t cut_count = Random(static_cast<uint32_t>(std::max(cuts.max_cuts, 0)) + 1);
    for (uint32_t i = 0; i < cut_count && bytes.size() > 1; ++i)
      starts.push_back(1 + Random(static_cast<uint32_t>(bytes.size() - 1)));
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  }
  Micros at = start;
  const bool was_idle = pieces_.empty();
  for (size_t i = 0; i < starts.size(); ++i) {
    if (i > 0) {
      // What is left of the window after the gaps so far, so the last piece is never later than
      // cuts.within after the first. With a window of 5000 and a first gap of 3000, the next gap
      // is 0, 1000 or 2000.
      const Micros room = cuts.within - (at - start);
      at += static_cast<Micros>(Random(static_cast<uint32_t>(room / 1000) + 1)) * 1000;
    }
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : bytes.size();
    const bool last = i + 1 == starts.size();
    pieces_.push_back(Piece{at, bytes.substr(starts[i], end - starts[i]),
                            last ? std::move(then) : std::function<void()>()});
  }
  if (was_idle) SendNextPiece();
}

void AdapterModel::SendNextPiece() {
  // Piece times are absolute, so a piece whose time has already passed goes with no further wait.
  const Micros wait = std::max<Micros>(0, pieces_.front().at - clock_.Now());
  Later(wait, [this] {
    Piece piece = std::move(pieces_.front());
    pieces_.pop_front();
    line_.SendToHost(piece.bytes);
    if (piece.then) piece.then();
    if (!pieces_.empty()) SendNextPiece();
  });
}

void AdapterModel::Answer(Step step, std::string bytes, std::function<void()> then) {
  Emit(step, std::move(bytes), settings_.answer_delay, std::move(then));
}

void AdapterModel::DoVanish() {
  // The phase comes first, since it is what makes Later drop the pending tasks. The echo is
  // cleared because OnBytesFromHost may still reach its echo step after the byte that caused this.
  SetPhase(Phase::Vanished);
  echo_.clear();
  line_.Vanish();
  Finish();
}

// Several paths can end a session, and a resent last line can end it again; the callback runs for
// the first only.
void AdapterModel::Finish() {
  if (finished_) return;
  finished_ = true;
  if (on_finished_) on_finished_();
}

// ---- Bytes from the host ----

void AdapterModel::OnBytesFromHost(std::string_view bytes) {
  // The phase is read anew for each byte because a byte can change it. If 12 bytes arrive while
  // the header is awaited, ten complete it and the last two already count as body.
  for (char c : bytes) {
    switch (phase_) {
      case Phase::Command:
      case Phase::Updated:
      case Phase::Replay:
        CommandByte(c);
        break;
      case Phase::Restarting:
      case Phase::LoadRestarting:
        RestartByte(c);
        break;
      case Phase::LoaderPrompt:
      case Phase::LoaderModel:
        LoaderByte(c);
        break;
      case Phase::AwaitHeader:
        HeaderByte(c);
        break;
      case Phase::ReceivingBody:
        BodyByte(c);
        break;
      case Phase::Verifying:
        ++bytes_after_body_;
        ++ignored_bytes_;
        break;
      case Phase::Erasing:
      case Phase::LoadFailed:
        ++ignored_bytes_;
        break;
      case Phase::Vanished:
        return;
    }
  }
  // The echo of the whole chunk goes out in one Send. A moved-from string has no specified
  // content, hence the clear.
  if (!echo_.empty()) {
    Send(std::move(echo_));
    echo_.clear();
  }
}

// ---- Command mode ----

void AdapterModel::CommandByte(char c) {
  // A command is echoed as it arrives, before it is carried out.
  if (modes_.echo) echo_ += c;
  if (c != '\r') {
    if (line_buf_.size() < kMaxLine) {
      line_buf_ += c;
    } else {
      // The flag stays up until the CR, where the line is refused whole instead of being carried
      // out in its shortened form.
      line_overflow_ = true;
    }
    return;
  }
  const std::string raw = std::move(line_buf_);
  line_buf_.clear();
  const bool overflow = std::exchange(line_overflow_, false);
  // A session's first command ends the replay: whoever sends it talks to the adapter's command
  // mode again (a restore after a replay that did not finish, say).
  if (phase_ == Phase::Replay && StripLeadingLf(raw) == "ATE0Q0V1\\Q3") {
    Log("host: a new session, the replay is over");
    SetPhase(Phase::Command);
  }
  if (phase_ == Phase::Replay) {
    if (raw.find_first_not_of('\n') == std::string::npos) {
      Log("host: an empty line, ignored");  // a line without a command gets no answer
      return;
    }
    // The raw bytes serve to recognise a resend, which must match to the byte; the stripped text
    // is what the rules and the command parser look at.
    ReplayLine(raw + '\r', StripLeadingLf(raw));
    return;
  }
  const std::string text = StripLeadingLf(raw);
  if (text.empty()) return;
  commands_.push_back(text);
  Log("host: " + EscapeBytes(text, kLogLimit));
  if (overflow) {
    Emit(std::nullopt, ResultCode(false, modes_), settings_.answer_delay);
    return;
  }
  CommandLine(text);
}

// The session's fixed commands are matched as whole lines before the general settings parser sees
// them. A text that the parser does not take for a command gets no answer at all.
void AdapterModel::CommandLine(const std::string& text) {
  if (text == "ATE0Q0V1\\Q3") {
    BasicCommand(Step::FirstCommand, text);
  } else if (text == "ATE0Q0V1") {
    ++probe_count_;
    BasicCommand(Step::Probe, text);
  } else if (text == "ATI3\\I1" || text == "AT\\I1") {
    Identification(text);
  } else if (text == "AT\\I") {
    const bool updated = phase_ == Phase::Updated;
    // A later session (a restore) finds the new program's version as well.
    const bool new_program = updated || firmware_ == Firmware::New;
    // The question has its own step before and after the update, so a fault can be aimed at
    // either. The phase moves on only when the answer is out; if a fault takes the answer, the
    // host can ask again.
    VersionAnswer(updated ? Step::NewVersion : Step::Version,
                  new_program ? settings_.new_version : settings_.version, [this, updated] {
                    if (!updated) return;
                    // With nothing listed there is nothing to write back: the update is over.
                    if (settings_.listing.empty()) {
                      Finish();
                    } else {
                      SetPhase(Phase::Replay);
                    }
                  });
  } else if (text == "AT&Vset") {
    Listing();
  } else if (text == "AT%MLR") {
    Mlr();
  } else if (text == "AT&Vlup") {
    LoaderCommand();
  } else if (const std::optional<bool> ok = SettingsCommand(text)) {
    Emit(std::nullopt, ResultCode(*ok, modes_), settings_.answer_delay);
  }
}

// True stands for OK, false for an error code and nothing for no answer. Command mode and the
// replay share this, so both judge a line alike.
std::optional<bool> AdapterModel::SettingsCommand(const std::string& text) {
  if (text == "AT&W") {
    StoreSettings();
    return true;
  }
  // Restarting without storing would throw the settings away: only after a store.
  if (text == "AT\\T99") return phase_ != Phase::Replay || stored_since_restart_;
  switch (JudgeCommandLine(text)) {
    case LineVerdict::NoAnswer:
      Log("not a command, no answer");
      return std::nullopt;
    case LineVerdict::Refused:
      return false;
    case LineVerdict::Accepted:
      break;
  }
  // The modes change before the caller builds the result code, so the answer already follows them.
  ApplySettingsLine(text, modes_);
  // The same line again (a resend) sets nothing new: it is kept once, where it was last applied.
  if (text != "AT") {
    std::erase(current_settings_, text);
    current_settings_.push_back(text);
  }
  return true;
}

// Only what is copied here survives a restart. The flag is what lets the replay's closing AT\T99
// succeed, and a restart lowers it again.
void AdapterModel::StoreSettings() {
  stored_settings_ = current_settings_;
  stored_since_restart_ = true;
  Log("settings stored: " + std::to_string(stored_settings_.size()) + " lines");
}

void AdapterModel::BasicCommand(Step step, const std::string& text) {
  if (CommitFault(step)) return;
  ApplyBasicCommands(text, modes_);
  // Counts only probes that were accepted; a probe met by silence, an error fault or a restart
  // shows in probe_count_ alone.
  if (step == Step::Probe) ++answered_probe_count_;
  Answer(step, ResultCode(true, modes_));
}

void AdapterModel::Identification(const std::string& text) {
  if (CommitFault(Step::Identification)) return;
  // A configured answer replaces everything, the result code included.
  if (!settings_.ident_answer.empty()) {
    Answer(Step::Identification, settings_.ident_answer);
    return;
  }
  const std::string ok = ResultCode(true, modes_);
  // This shape gives the combined command a bare OK, so the host learns the model only by asking
  // with AT\I1.
  if (settings_.ident_shape == IdentShape::OkOnlyToAti3 && text == "ATI3\\I1") {
    Answer(Step::Identification, ok);
    return;
  }
  std::string info = "\r\n";
  if (settings_.ident_shape != IdentShape::OneLine) info += settings_.ident_title + "\r\n\r\n";
  info += settings_.ident_label + " " + settings_.model_id + "\r\n";
  if (settings_.second_firmware_area) info += "Firm area : 1\r\n";
  Answer(Step::Identification, info + ok);
}

void AdapterModel::VersionAnswer(Step step, const std::string& version,
                                 std::function<void()> then) {
  if (CommitFault(step)) return;
  Answer(step, "\r\n" + version + settings_.version_suffix + "\r\n" + ResultCode(true, modes_),
         std::move(then));
}

void AdapterModel::Listing() {
  if (CommitFault(Step::Listing)) return;
  // Noise is laid over the whole listing before it is cut, and the bursts go out without a step,
  // so that neither noise nor delay is repeated per burst. With 250 bytes, a burst of 100 and a
  // pause of 20 ms, parts of 100, 100 and 50 bytes leave 0, 20 and 40 ms after the first delay.
  const std::string all = Noisy(Step::Listing, settings_.listing + ResultCode(true, modes_));
  const size_t burst = settings_.listing_burst > 0 ? settings_.listing_burst : all.size();
  Micros when = settings_.answer_delay + DelayAt(Step::Listing);
  for (size_t at = 0; at < all.size(); at += burst) {
    Emit(std::nullopt, all.substr(at, burst), when);
    when += settings_.listing_pause;
  }
}

void AdapterModel::Mlr() {
  if (CommitFault(Step::Mlr)) return;
  if (!settings_.second_firmware_area) {
    Answer(Step::Mlr, ResultCode(false, modes_));
    return;
  }
  // From here the adapter takes nothing in; the restart time counts from its "OK".
  SetPhase(Phase::Restarting);
  Answer(Step::Mlr, ResultCode(true, modes_), [this] {
    StartRestart(Phase::Restarting, settings_.mlr_restart, [this] { SetPhase(Phase::Command); });
  });
}

// ---- Restarts ----

void AdapterModel::StartRestart(Phase phase, Micros duration, std::function<void()> after) {
  SetPhase(phase);
  ++restart_count_;
  // Drops a half-received command, so that RestartByte begins with an empty line when it looks for
  // probes.
  line_buf_.clear();
  // The phase is left as it is, so from here on host bytes are only counted.
  if (duration == kNever) {
    Log("the restart never ends");
    return;
  }
  Later(duration, [this, after = std::move(after)] {
    // The adapter comes back with its power-on modes and an empty command line.
    modes_ = CommandModes{};
    modes_.echo = settings_.echo_on_start;
    line_buf_.clear();
    line_overflow_ = false;
    // Settings that were not stored before the restart are lost here.
    current_settings_ = stored_settings_;
    stored_since_restart_ = false;
    after();
  });
}

// Nothing is answered during a restart. Lines are put together only to count the probes the host
// sends while it waits.
void AdapterModel::RestartByte(char c) {
  ++ignored_bytes_;
  if (c != '\r') {
    if (line_buf_.size() < kMaxLine) line_buf_ += c;
    return;
  }
  if (StripLeadingLf(line_buf_) == "ATE0Q0V1") ++probe_count_;
  line_buf_.clear();
}

// ---- Loader ----

void AdapterModel::LoaderCommand() {
  if (CommitFault(Step::LoaderPrompt)) return;
  // The phase changes before the delayed prompt goes out, so a Y that arrives early is already
  // taken as the answer.
  SetPhase(Phase::LoaderPrompt);
  Answer(Step::LoaderPrompt, "\r\nVersion up? Y/N");
}

void AdapterModel::LoaderByte(char c) {
  // N leaves the loader at either question. Y to the first question asks for the model, and Y to
  // the second starts the erase.
  if (c == 'N') {
    SetPhase(Phase::Command);
    Emit(std::nullopt, ResultCode(true, modes_), settings_.answer_delay);
    return;
  }
  if (c != 'Y') {
    ++ignored_bytes_;
    return;
  }
  if (phase_ == Phase::LoaderModel) {
    StartErase();
    return;
  }
  if (CommitFault(Step::ModelConfirm, /*error_answers=*/false)) return;
  SetPhase(Phase::LoaderModel);
  std::string text = settings_.model_confirm_text;
  if (text.empty()) text = "\r\n" + settings_.model_id + " OK? Y/N";
  Answer(Step::ModelConfirm, text);
}

void AdapterModel::StartErase() {
  // CommitFault would not do here: a silent erase must still wipe the program and drop CTS, and
  // only then say nothing more. An error fault has no effect on this step.
  const Fault fault = FaultAt(Step::Erase);
  if (fault == Fault::Vanish) {
    DoVanish();
    return;
  }
  // Erasing the flash keeps the loader busy: it holds the host off with CTS. The settings kept
  // in flash go with the program.
  SetPhase(Phase::Erasing);
  firmware_ = Firmware::Erased;
  stored_settings_.clear();
  current_settings_.clear();
  Log("CTS off");
  line_.SetCts(false);
  if (fault == Fault::Silent) return;
  const Micros start = DelayAt(Step::Erase);
  // With a pace of 100 ms and three marks, the marks leave at 100, 200 and 300 ms and the erase
  // ends at 300 ms. With no marks it still takes one pace.
  for (int i = 0; i < settings_.erase_marks; ++i) {
    Later(start + settings_.erase_pace * (i + 1), [this] {
      ++erase_marks_sent_;
      Emit(std::nullopt, Noisy(Step::Erase, "*"), 0);
    });
  }
  const Micros done = start + settings_.erase_pace * std::max(settings_.erase_marks, 1);
  Later(done, [this] { EraseDone(); });
}

void AdapterModel::EraseDone() {
  // Without this setting CTS rises before the prompt. With it CTS stays off past the prompt, for
  // good when the value is kNever, so the host holds permission to send in words but not yet on
  // the line.
  const std::optional<Micros> late_cts = settings_.cts_rise_after_prompt;
  if (!late_cts) {
    Log("CTS on");
    line_.SetCts(true);
  }
  // The pause keeps the marks and the prompt apart, so the host sees the end of the erase first.
  Later(settings_.prompt_pause + DelayAt(Step::TransferPrompt), [this, late_cts] {
    if (CommitFault(Step::TransferPrompt, /*error_answers=*/false)) return;
    // The header must start empty, as its fields are found by their position.
    header_.clear();
    SetPhase(Phase::AwaitHeader);
    Emit(std::nullopt, Noisy(Step::TransferPrompt, settings_.transfer_prompt), 0);
    if (late_cts && *late_cts != kNever) {
      Later(*late_cts, [this] {
        Log("CTS on");
        line_.SetCts(true);
      });
    }
  });
}

void AdapterModel::HeaderByte(char c) {
  header_ += c;
  if (header_.size() < kLoadHeaderSize) return;
  const uint32_t address = BigEndian32(std::string_view(header_).substr(1, 4));
  const uint32_t length = BigEndian32(std::string_view(header_).substr(5, 4));
  Log("load header " + EscapeBytes(header_));
  const Fault fault = FaultAt(Step::Header);
  if (fault == Fault::Vanish) {
    DoVanish();
    return;
  }
  // The address and the length are compared only when the settings name an expected value; the
  // upper limit on the length applies in any case.
  const bool good = header_[0] == 'A' && header_[9] == '\r' &&
                    (!settings_.load_address || *settings_.load_address == address) &&
                    (!settings_.load_length || *settings_.load_length == length) &&
                    length <= settings_.max_load_length && fault != Fault::Error;
  if (!good) {
    SetPhase(Phase::LoadFailed);
    // A good header gets no answer, so silence at this step shows only with a bad one, whose
    // LOADERR it holds back.
    if (fault != Fault::Silent) Answer(Step::Header, "LOADERR\r\n", [this] { Finish(); });
    return;
  }
  // The 4-byte image trailer travels after the declared length.
  body_expected_ = uint64_t{length} + 4;
  body_.clear();
  body_count_ = 0;
  SetPhase(Phase::ReceivingBody);
  // Checked at count 0 as well, so a fault set for 0 bytes strikes before the first body byte.
  CheckBodyFaults();
}

void AdapterModel::BodyByte(char c) {
  body_ += c;
  ++body_count_;
  CheckBodyFaults();
  // A fault at this very byte has already ended the load; going on could start the check of a body
  // that has failed.
  if (phase_ != Phase::ReceivingBody) return;
  if (body_count_ == body_expected_) {
    Log("body complete: " + std::to_string(body_count_) + " bytes");
    SetPhase(Phase::Verifying);
    Later(settings_.verdict_delay + DelayAt(Step::Verdict), [this] { Verdict(); });
    return;
  }
  // A hold every 4096 bytes drops CTS at 4096, 8192 and so on. The last byte never causes one, as
  // a complete body has returned above.
  if (settings_.body_hold_every > 0 && body_count_ % settings_.body_hold_every == 0) {
    line_.SetCts(false);
    Later(settings_.body_hold_time, [this] { line_.SetCts(true); });
  }
}

void AdapterModel::CheckBodyFaults() {
  // When both faults are set for the same count, vanishing wins.
  if (settings_.vanish_after_bytes && body_count_ == *settings_.vanish_after_bytes) {
    DoVanish();
    return;
  }
  if (settings_.loaderr_after_bytes && body_count_ == *settings_.loaderr_after_bytes) {
    Log("LOADERR after " + std::to_string(body_count_) + " body bytes");
    SetPhase(Phase::LoadFailed);
    Emit(Step::Verdict, "LOADERR\r\n", settings_.answer_delay, [this] { Finish(); });
  }
}

bool AdapterModel::BodyMatchesTrailer() const {
  if (body_.size() < 4) return false;
  // The number of bytes before the trailer. The trailer holds their sum modulo 2^32, high byte
  // first: 01 02 FF adds up to 258, so 00 00 01 02 must follow.
  const size_t filler = body_.size() - 4;
  uint32_t sum = 0;
  for (size_t i = 0; i < filler; ++i)
    sum += static_cast<unsigned char>(body_[i]);
  return sum == BigEndian32(std::string_view(body_).substr(filler));
}

void AdapterModel::Verdict() {
  // Comes before FaultAt, so a body with a wrong sum does not use up an occurrence of the verdict
  // step.
  if (settings_.check_body_sum && !BodyMatchesTrailer()) {
    Log("the body does not match its trailer");
    SetPhase(Phase::LoadFailed);
    Emit(Step::Verdict, "LOADERR\r\n", 0, [this] { Finish(); });
    return;
  }
  switch (FaultAt(Step::Verdict)) {
    case Fault::Vanish:
      DoVanish();
      return;
    case Fault::Silent:
      return;
    case Fault::Error:
      SetPhase(Phase::LoadFailed);
      Emit(std::nullopt, Noisy(Step::Verdict, "LOADERR\r\n"), 0, [this] { Finish(); });
      return;
    case Fault::None:
      break;
  }
  firmware_ = Firmware::New;
  // BodyByte has already waited out this step's delay, so only the noise is added here. The erase
  // emptied the stored settings, and the adapter therefore comes back from this restart with none.
  Emit(std::nullopt, Noisy(Step::Verdict, "LOADCOMP\r\n"), 0, [this] {
    StartRestart(Phase::LoadRestarting, settings_.load_restart,
                 [this] { SetPhase(Phase::Updated); });
  });
}

// ---- Settings written back after the update ----

void AdapterModel::ReplayLine(const std::string& bytes, const std::string& text) {
  // The same bytes count as a resend only while the last line's answer has not gone out. After an
  // answer they are a new line with its own number, so a listing may hold the same line twice in a
  // row.
  const bool repeat =
      !replay_sends_.empty() && !last_replay_answered_ && replay_sends_.back().bytes == bytes;
  const int line = repeat ? replay_sends_.back().line : replay_lines_++;
  const int send = repeat ? replay_sends_.back().send + 1 : 1;
  replay_sends_.push_back(ReplaySend{line, send, bytes, {}});
  last_replay_answered_ = false;
  Log("replay line " + std::to_string(line) + " send " + std::to_string(send) + ": " +
      EscapeBytes(bytes, kLogLimit));

  const Fault fault = FaultAt(Step::Replay);
  if (fault == Fault::Vanish) {
    DoVanish();
    return;
  }
  const ReplayRules& rules = settings_.replay;
  if (fault == Fault::Silent || rules.unanswered.contains(line)) return;
  // A value of 3 leaves sends 1 and 2 without an answer and lets the third through.
  if (const auto it = rules.answer_on_send.find(line);
      it != rules.answer_on_send.end() && send < it->second) {
    return;
  }
  const bool refused_by_rule =
      fault == Fault::Error || rules.refuse.contains(line) || rules.refuse_text.contains(text);
  // A line the rules let through is judged by its content, as command mode judges it; an
  // accepted one takes effect before its result code is framed.
  const std::optional<bool> ok =
      refused_by_rule ? std::optional<bool>(false) : SettingsCommand(text);
  if (!ok) return;
  std::string answer = ResultCode(*ok, modes_);
  replay_sends_.back().answer = answer;
  // Nothing goes out, so the line stays unanswered and the same bytes again count as a resend.
  if (answer.empty()) return;
  const auto delay = rules.delay.find(line);
  // Both delays add up on the first send: 100 ms for the line and 400 ms for its first send make
  // 500 ms, while a resend waits only the 100 ms.
  Micros extra = delay != rules.delay.end() ? delay->second : 0;
  if (const auto late = rules.first_send_delay.find(line);
      send == 1 && late != rules.first_send_delay.end()) {
    extra += late->second;
  }
  const bool last = text == "AT\\T99";
  const bool restarts = last && *ok;
  Emit(Step::Replay, std::move(answer), settings_.answer_delay + extra,
       [this, line, last, restarts] {
         // A late answer to an earlier line must not mark a newer line as answered, or the newer
         // line's resend would be counted as another line.
         if (line == replay_lines_ - 1) last_replay_answered_ = true;
         if (restarts && !replay_complete_) {
           replay_complete_ = true;
           Log("replay complete");
         }
         // The session ends after the answer to the last line even when that was refused; only an
         // accepted one makes the replay complete.
         if (last) Finish();
       });
}

}  // namespace verup::sim
