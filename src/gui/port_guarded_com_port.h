// The window program's serial port, held against the terminal program's updates: from its first
// opening until it is closed for good (not while it is closed for the adapter's restart), the
// port's lock of one update per port is ours, so that no verup-cli run drives the same adapter
// meanwhile. Runs of verup-cli on other ports go on.
#pragma once

#include <memory>
#include <string>

#include "core/ports.h"
#include "system/port_guard.h"

namespace verup::gui {

class PortGuardedComPort : public TComPort {
 public:
  explicit PortGuardedComPort(std::unique_ptr<TComPort> port) : port_(std::move(port)) {}

  void SetPort(const std::string& name) override;
  void SetBaudRate(int bps) override { port_->SetBaudRate(bps); }
  // Throws EPortNotOurs, the port left closed, when another update holds the port's lock.
  void Open() override;
  void Close() override;
  void CloseKeepingClaim() override { port_->CloseKeepingClaim(); }
  std::string OpenNote() const override { return port_->OpenNote(); }
  bool Connected() const override { return port_->Connected(); }
  int Write(const char* data, int count) override { return port_->Write(data, count); }
  int Read(char* data, int count) override { return port_->Read(data, count); }
  void ClearBuffer(bool input, bool output) override { port_->ClearBuffer(input, output); }
  unsigned StateFlags() override { return port_->StateFlags(); }
  std::optional<bool> LineCts() override { return port_->LineCts(); }
  void SetEvents(TComPortEvents events) override { port_->SetEvents(std::move(events)); }

 private:
  std::unique_ptr<TComPort> port_;
  std::string name_;
  std::unique_ptr<system::PortGuard> guard_;  // from the first Open until Close
};

}  // namespace verup::gui
