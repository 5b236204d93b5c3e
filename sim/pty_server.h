// Serves one simulated adapter on a pseudo-terminal in real time: the utility opens the slave
// side as its serial port (VERUP_COMn), the server reads the master side into the model and
// writes the model's answers back. A pseudo-terminal carries no CTS, so the model's CTS changes
// are only logged.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "sim/adapter_model.h"
#include "sim/line.h"
#include "sim/log_replay.h"
#include "sim/realtime_scheduler.h"
#include "sim/run_report.h"

namespace verup::sim {

struct ServerOptions {
  bool verbose = false;              // a line on stderr for every command, answer and phase
  bool exit_after_complete = false;  // stop once the dialogue is over (AdapterModel::Finished)
  // After the dialogue is over: how long to wait for the host to close the port before stopping.
  Micros linger = Ms(2000);
  ReportPaths report;  // written when the dialogue is over and again on exit
};

class PtyServer : private HostLine {
 public:
  // Opens the pseudo-terminal pair (raw mode) and blocks SIGINT and SIGTERM, which Run takes as
  // the request to stop. Throws std::runtime_error when the pair cannot be opened.
  PtyServer(AdapterSettings settings, ServerOptions options);
  // The same, with the adapter's side of a recorded dialogue played back instead of the model;
  // no report is written (there is no model to report on).
  PtyServer(ReplayScript script, ServerOptions options);
  ~PtyServer() override;
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // The slave device to put in VERUP_COMn.
  const std::string& SlavePath() const { return slave_path_; }
  // Serves until SIGINT or SIGTERM, or the end of the dialogue with exit_after_complete; writes
  // the report and returns the process exit code.
  int Run();
  // nullptr when a log is played back.
  const AdapterModel* model() const { return model_.get(); }

 private:
  void SendToHost(std::string_view bytes) override;
  void SetCts(bool on) override;
  void Vanish() override;

  explicit PtyServer(ServerOptions options);  // opens the pair; the device comes after
  void OnFinished();
  void ReadFromHost();
  void Flush();
  bool HostHasPortOpen() const;
  void Log(const std::string& text) const;
  void WriteReport() const;

  ServerOptions options_;
  RealtimeScheduler clock_;
  std::unique_ptr<AdapterModel> model_;
  std::unique_ptr<LogReplay> replay_;
  Device* device_ = nullptr;  // the one of the two that serves
  int master_ = -1;
  int signal_fd_ = -1;
  std::string slave_path_;
  std::string out_;         // answers not yet taken by the pseudo-terminal
  bool host_open_ = false;  // whether the host held the slave open at the last look
  bool stop_ = false;
  Micros finished_at_ = -1;
};

}  // namespace verup::sim
