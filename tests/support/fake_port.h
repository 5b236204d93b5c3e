// A port whose line events a test fires by hand, for the rules that hinge on one exact event.
#pragma once

#include <optional>
#include <string>

#include "core/ports.h"

namespace verup::testing {

class FakeComPort : public TComPort {
 public:
  void SetPort(const std::string&) override {}
  void SetBaudRate(int) override {}
  void Open() override { open = true; }
  void Close() override { open = false; }
  bool Connected() const override { return open; }
  int Write(const char* data, int count) override {
    written.append(data, static_cast<size_t>(count));
    return count;
  }
  int Read(char*, int) override { return 0; }
  void ClearBuffer(bool, bool) override {}
  unsigned StateFlags() override { return flags; }
  std::optional<bool> LineCts() override { return line_cts; }
  void SetEvents(TComPortEvents e) override { events = std::move(e); }

  bool open = false;
  unsigned flags = 0;
  std::optional<bool> line_cts;  // nothing: the port cannot tell
  std::string written;
  TComPortEvents events;
};

}  // namespace verup::testing
