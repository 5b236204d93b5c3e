// An adapter that plays back its side of a recorded dialogue (sim/replay_script.h) instead of
// the adapter model: it waits for each command the log shows, then sends the answers that
// followed it with the delays the log shows, so a slow answer stays slow and a missing one stays
// missing.
//
// Matching: the host's bytes are one stream compared with the commands in order. A command must
// arrive byte for byte, but a load's body is taken by its length: a body of another image of the
// same length is accepted, and its first difference from the log is reported. Bytes the log does
// not expect next are reported and the replay resyncs: when they are a later command of the log,
// the commands between are skipped unanswered; otherwise they are dropped unanswered, up to and
// including their first CR.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "sim/line.h"
#include "sim/replay_script.h"
#include "sim/scheduler.h"

namespace verup::sim {

class LogReplay : public Device {
 public:
  LogReplay(Scheduler& clock, HostLine& line, ReplayScript script);
  ~LogReplay() override;
  LogReplay(const LogReplay&) = delete;
  LogReplay& operator=(const LogReplay&) = delete;

  void OnBytesFromHost(std::string_view bytes) override;

  // A short line for every command matched and answer sent.
  void SetLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }
  // Whatever departs from the log: bytes it does not expect, commands skipped, a body that
  // differs. Meant for standard error.
  void SetWarn(std::function<void(const std::string&)> warn) { warn_ = std::move(warn); }
  // Called once when every command of the log has come and every answer has gone out.
  void SetOnFinished(std::function<void()> on_finished) { on_finished_ = std::move(on_finished); }

  // ---- Observations ----
  // The command waited for next (the number of commands when all have come).
  size_t NextExchange() const { return next_; }
  size_t ExchangeCount() const { return script_.exchanges.size(); }
  int SkippedExchanges() const { return skipped_; }
  // Host bytes dropped because the log did not expect them.
  uint64_t DroppedBytes() const { return dropped_bytes_; }
  // Body bytes that differed from the log's.
  uint64_t BodyDifferences() const { return body_differences_; }
  bool Finished() const { return finished_; }

 private:
  void Match();
  // True when some command from `from` on begins with the pending bytes (wait for the rest).
  bool LaterCommandMayFollow(size_t from) const;
  void TakeBody();
  void Complete();
  void Drop();
  void CheckFinished();
  void Log(const std::string& text);
  void Warn(const std::string& text);

  Scheduler& clock_;
  HostLine& line_;
  ReplayScript script_;
  std::function<void(const std::string&)> log_;
  std::function<void(const std::string&)> warn_;
  std::function<void()> on_finished_;

  std::string pending_;   // host bytes not yet matched
  size_t next_ = 0;       // the command waited for
  bool in_body_ = false;  // its exact bytes came; its body is being taken
  size_t body_taken_ = 0;
  int answers_due_ = 0;  // answers scheduled, not yet sent
  int skipped_ = 0;
  uint64_t dropped_bytes_ = 0;
  uint64_t body_differences_ = 0;
  bool finished_ = false;
  // Tasks on the scheduler hold a weak reference, so none of them runs after the replay is gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace verup::sim
