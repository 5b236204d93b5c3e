// The simulated ISDN terminal adapter: fed with the bytes the host sends and with the passing of
// time on a Scheduler, it answers through its HostLine as the adapter does in every phase of an
// update, from the first command through the loader to the write-back of its settings, and
// commits the faults its settings ask for. It keeps what it was given for tests to inspect.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/adapter_settings.h"
#include "sim/at_command.h"
#include "sim/line.h"
#include "sim/scheduler.h"

namespace verup::sim {

class AdapterModel : public Device {
 public:
  enum class Phase {
    Command,         // normal firmware, AT commands
    Restarting,      // after "AT%MLR": silent, ignores what it receives
    LoaderPrompt,    // waiting for "Y" to "Version up? Y/N"
    LoaderModel,     // waiting for "Y" to the model confirmation
    Erasing,         // CTS off, erase marks; ignores what it receives
    AwaitHeader,     // transfer prompt sent, collecting the 10-byte load header
    ReceivingBody,   // collecting the body
    Verifying,       // body complete, verdict pending
    LoadFailed,      // "LOADERR" given; ignores what it receives
    LoadRestarting,  // after "LOADCOMP": silent, ignores what it receives
    Updated,         // new firmware in command mode, before its version was asked
    Replay,          // new firmware; every line is a settings line written back
    Vanished,        // gone from the line
  };

  // What the adapter's flash holds as its program.
  enum class Firmware {
    Old,     // the program it had before the update
    Erased,  // the erase has begun: no whole program until a load is confirmed
    New,     // the loaded program, confirmed with "LOADCOMP"
  };

  // One arrival of a settings line during the replay.
  struct ReplaySend {
    int line = 0;        // which line, from 0; a repeat keeps the number of the line it repeats
    int send = 1;        // 1 for the first arrival, 2 for the first repeat, ...
    std::string bytes;   // exactly as received, leading LF and final CR included
    std::string answer;  // the answer decided for it ("" when none)
  };

  AdapterModel(Scheduler& clock, HostLine& line, AdapterSettings settings);
  ~AdapterModel() override;
  AdapterModel(const AdapterModel&) = delete;
  AdapterModel& operator=(const AdapterModel&) = delete;

  void OnBytesFromHost(std::string_view bytes) override;

  // A short line for every command, answer and change of phase.
  void SetLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }
  // Called once when the dialogue is over from the adapter's side: the last settings line
  // ("AT\T99") answered, the new version answered with nothing to write back, the load refused,
  // or the adapter vanished.
  void SetOnFinished(std::function<void()> on_finished) { on_finished_ = std::move(on_finished); }

  // ---- Observations ----
  const AdapterSettings& settings() const { return settings_; }
  Phase phase() const { return phase_; }
  const char* PhaseName() const { return PhaseName(phase_); }
  static const char* PhaseName(Phase phase);
  const CommandModes& modes() const { return modes_; }
  // Command-mode lines as their text, without a leading LF and the final CR, empty ones left out.
  const std::vector<std::string>& Commands() const { return commands_; }
  const std::string& ReceivedHeader() const { return header_; }
  // The body bytes kept: at most the declared length plus the 4-byte trailer.
  const std::string& ReceivedBody() const { return body_; }
  uint64_t BytesAfterBody() const { return bytes_after_body_; }
  // Bytes that arrived while the adapter was restarting, erasing or otherwise deaf.
  uint64_t IgnoredBytes() const { return ignored_bytes_; }
  const std::vector<ReplaySend>& ReplaySends() const { return replay_sends_; }
  // The first arrival of every settings line, in order.
  std::vector<std::string> ReplayedLines() const;
  // "ATE0Q0V1" lines seen, answered or not (those sent during a restart are not answered).
  int ProbeCount() const { return probe_count_; }
  int AnsweredProbeCount() const { return answered_probe_count_; }
  int RestartCount() const { return restart_count_; }
  int EraseMarksSent() const { return erase_marks_sent_; }
  // "AT\T99" accepted after the settings were stored.
  bool ReplayComplete() const { return replay_complete_; }
  Firmware firmware() const { return firmware_; }
  static const char* FirmwareName(Firmware firmware);
  // The settings in effect, one accepted settings line each, and those kept in flash ("AT&W"):
  // at power-on the listing's commands; the erase loses the stored ones, the restart after the
  // load starts from none.
  const std::vector<std::string>& CurrentSettings() const { return current_settings_; }
  const std::vector<std::string>& StoredSettings() const { return stored_settings_; }
  bool Finished() const { return finished_; }

 private:
  // What a step does instead of its usual answer.
  enum class Fault { None, Silent, Error, Vanish };

  void SetPhase(Phase phase);
  void Log(const std::string& text);
  // Runs `task` after `delay` unless the model is gone or has vanished meanwhile.
  void Later(Micros delay, std::function<void()> task);
  Fault FaultAt(Step step);
  // Commits the vanish, silence or (where the step has one) "ERROR" set for `step`; true when it
  // took the place of the usual answer.
  bool CommitFault(Step step, bool error_answers = true);
  // `bytes` with the noise that the settings mix in at `step`.
  std::string Noisy(Step step, std::string bytes) const;
  // The extra delay the settings ask for at `step`.
  Micros DelayAt(Step step) const;
  // Sends `bytes` (with the step's noise) after `base` plus the step's extra delay; `then` runs
  // right after they are sent.
  // Without a step, no fault setting applies.
  void Emit(std::optional<Step> step, std::string bytes, Micros base,
            std::function<void()> then = {});
  void Answer(Step step, std::string bytes, std::function<void()> then = {});
  // Sends `bytes` to the host now, or in pieces after what is still on its way (AnswerCuts);
  // `then` runs when the last of them has gone.
  void Send(std::string bytes, std::function<void()> then = {});
  // Sends the first piece of the queue when its time comes, then the next.
  void SendNextPiece();
  uint32_t Random(uint32_t below);
  void DoVanish();
  void Finish();

  void CommandByte(char c);
  void CommandLine(const std::string& text);
  void RestartByte(char c);
  void ReplayLine(const std::string& bytes, const std::string& text);
  // The answer a line other than the dialogue's own commands gets, as command mode judges its
  // content; nothing for a line that is no command. Accepted settings take effect.
  std::optional<bool> SettingsCommand(const std::string& text);
  void StoreSettings();
  bool BodyMatchesTrailer() const;
  void BasicCommand(Step step, const std::string& text);
  void Identification(const std::string& text);
  void VersionAnswer(Step step, const std::string& version, std::function<void()> then);
  void Listing();
  void Mlr();
  void LoaderCommand();
  void LoaderByte(char c);
  void StartErase();
  void EraseMark(int index);
  void EraseDone();
  void HeaderByte(char c);
  void BodyByte(char c);
  void CheckBodyFaults();
  void Verdict();
  void StartRestart(Phase phase, Micros duration, std::function<void()> after);
  void RestartDone();

  Scheduler& clock_;
  HostLine& line_;
  AdapterSettings settings_;
  std::function<void(const std::string&)> log_;
  std::function<void()> on_finished_;

  Phase phase_ = Phase::Command;
  CommandModes modes_;
  std::string line_buf_;  // command line being received, without its CR
  bool line_overflow_ = false;
  std::string echo_;  // echo collected during one arrival, sent at its end
  std::map<Step, int> occurrences_;

  std::vector<std::string> commands_;
  std::string header_;
  std::string body_;
  uint64_t body_expected_ = 0;
  uint64_t body_count_ = 0;
  uint64_t bytes_after_body_ = 0;
  uint64_t ignored_bytes_ = 0;
  std::vector<ReplaySend> replay_sends_;
  int replay_lines_ = 0;
  bool last_replay_answered_ = true;  // the answer to the latest replay line has gone out
  int probe_count_ = 0;
  int answered_probe_count_ = 0;
  int restart_count_ = 0;
  int erase_marks_sent_ = 0;
  bool replay_complete_ = false;
  bool finished_ = false;
  Firmware firmware_ = Firmware::Old;
  std::vector<std::string> current_settings_;
  std::vector<std::string> stored_settings_;
  bool stored_since_restart_ = false;
  uint32_t random_state_ = 1;
  // Pieces on their way to the host, in order, each with its time and what follows it.
  struct Piece {
    Micros at;
    std::string bytes;
    std::function<void()> then;
  };
  std::deque<Piece> pieces_;
  // Tasks on the scheduler hold a weak reference, so none of them runs after the model is gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace verup::sim
