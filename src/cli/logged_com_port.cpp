/*
 * Calls are forwarded to the wrapped port, with notes added when there is a log. SetPort and
 * SetBaudRate keep the name and speed for later notes, so they belong before Open. A failed open
 * or write is noted and rethrown, so the caller still handles the exception.
 */
#include "cli/logged_com_port.h"

#include <string_view>

namespace verup::cli {

void LoggedComPort::SetPort(const std::string& name) {
  name_ = name;
  port_.SetPort(name);
}

void LoggedComPort::SetBaudRate(int bps) {
  bps_ = bps;
  port_.SetBaudRate(bps);
}

void LoggedComPort::Open() {
  // Sampled before the call, because afterwards a port that was already open looks the same as one
  // just opened.
  const bool was_open = port_.Connected();
  try {
    port_.Open();
  } catch (const verup::EComPort& e) {
    if (log_) log_->Note("open " + name_ + " failed: " + e.what());
    throw;
  }
  if (!log_ || was_open) return;
  log_->Note("open " + name_ + " at " + std::to_string(bps_) + " bps");
  if (const std::string note = port_.OpenNote(); !note.empty()) log_->Note(note);
}

void LoggedComPort::Close() {
  const bool was_open = port_.Connected();
  port_.Close();
  if (log_ && was_open) log_->Note("close " + name_);
}

void LoggedComPort::CloseKeepingClaim() {
  const bool was_open = port_.Connected();
  port_.CloseKeepingClaim();
  if (log_ && was_open) log_->Note("close " + name_ + " for the restart wait");
}

int LoggedComPort::Write(const char* data, int count) {
  int written = 0;
  try {
    written = port_.Write(data, count);
  } catch (const verup::EComPort& e) {
    if (log_) log_->Note("write to " + name_ + " refused: " + e.what());
    throw;
  }
  // Only the part the port accepted is logged: with count 10 and written 4, the first 4 bytes.
  if (log_ && written > 0) log_->Sent(std::string_view(data, static_cast<size_t>(written)));
  return written;
}

void LoggedComPort::SetEvents(verup::TComPortEvents events) {
  if (log_ && events.OnLost) {
    // The lambda holds the log pointer itself, so the log must outlive the handler. An empty
    // OnLost stays empty.
    events.OnLost = [log = log_, lost = std::move(events.OnLost)](const std::string& what) {
      log->Note(what);
      lost(what);
    };
  }
  port_.SetEvents(std::move(events));
}

int LoggedComPort::Read(char* data, int count) {
  const int got = port_.Read(data, count);
  if (log_ && got > 0) log_->Received(std::string_view(data, static_cast<size_t>(got)));
  return got;
}

}  // namespace verup::cli
