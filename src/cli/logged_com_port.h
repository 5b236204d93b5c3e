// The serial port with the dialogue log beneath the session: what the session writes and reads
// is logged as it passes, with why the port failed to open in the port's own words (the session
// tells the user the reason in Japanese).
#pragma once

#include <string>

#include "cli/dialogue_log.h"
#include "core/ports.h"

namespace verup::cli {

class LoggedComPort : public verup::TComPort {
 public:
  // `log`: nullptr when no log is kept.
  LoggedComPort(verup::TComPort& port, DialogueLog* log) : port_(port), log_(log) {}

  void SetPort(const std::string& name) override;
  void SetBaudRate(int bps) override;
  void Open() override;
  void Close() override;
  void CloseKeepingClaim() override;
  std::string OpenNote() const override { return port_.OpenNote(); }
  bool Connected() const override { return port_.Connected(); }
  int Write(const char* data, int count) override;
  int Read(char* data, int count) override;
  void ClearBuffer(bool input, bool output) override { port_.ClearBuffer(input, output); }
  unsigned StateFlags() override { return port_.StateFlags(); }
  std::optional<bool> LineCts() override { return port_.LineCts(); }
  // The loss of the device is logged before the session hears of it.
  void SetEvents(verup::TComPortEvents events) override;

 private:
  verup::TComPort& port_;
  DialogueLog* log_;
  std::string name_;
  int bps_ = 0;
};

}  // namespace verup::cli
