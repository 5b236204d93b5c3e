// The two ends of a simulated serial line. A Device (the adapter model) is driven by the bytes the
// host sends; it answers through its HostLine, which carries its bytes to the host at line rate
// and its CTS output to the host's CTS input.
#pragma once

#include <string_view>

namespace verup::sim {

class HostLine {
 public:
  virtual ~HostLine() = default;
  // Queues bytes for the host. Bytes sent while the host's port is closed are lost.
  virtual void SendToHost(std::string_view bytes) = 0;
  // The device's flow-control output: the host transmits only while it is on.
  virtual void SetCts(bool on) = 0;
  // The device disappears (a USB adapter pulled out): opens fail and writes are refused from now.
  virtual void Vanish() = 0;
};

class Device {
 public:
  virtual ~Device() = default;
  // Bytes from the host, as they arrive at the device.
  virtual void OnBytesFromHost(std::string_view bytes) = 0;
};

}  // namespace verup::sim
